// Before any mutated boot: the build's own image must boot cleanly, and each check must be
// seen to fire on a run made to fail it, so that a campaign of zero findings means something.
#pragma once

#include "boot_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mutation {

using Bytes = std::vector<uint8_t>;

// Returns the banner lines of the clean boot, the prefix of every transcript. Throws
// std::runtime_error naming what did not hold.
std::string check_baseline(const systest::Image &image, const Bytes &stream, uint32_t kernel_room, uint64_t step_limit);

} // namespace mutation
