// Cases every campaign boots before its random ones, each with its end named by hand: one
// anchor per end of the system, which shows that each end is reached and told apart, and the
// regressions of faults that campaigns found.
#pragma once

#include "system_end.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mutation {

using Bytes = std::vector<uint8_t>;

struct FixedCase {
    const char *name;
    Bytes (*make)(const Bytes &default_stream, uint32_t kernel_room);
    // The end the case must reach; nothing where the system's end is still to be decided
    // (then only the violations count).
    std::optional<End> end;
};

const std::vector<FixedCase> &fixed_cases();

} // namespace mutation
