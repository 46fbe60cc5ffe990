// RAM before and after a run: the seeded fill pattern, the regions the loader may write,
// and the bytes it changed elsewhere.
#pragma once

#include "sim/program.h"
#include "sim/report.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace boardsim {

// Fills RAM with a pseudo-random pattern that depends only on the seed.
void fill_pattern(uint8_t *ram, uint32_t bytes, uint64_t seed);

// The loader's writable regions, in kseg0 addresses: decoded kernel, relocated loader with
// the carried bytes, global words, stack and probability table (the last only with a
// valid properties byte, since otherwise the loader halts before decoding).
std::vector<Region> allowed_write_regions(const LoaderLayout &layout, const std::optional<PayloadHeader> &header);

struct WriteCheck {
    std::vector<Region> bad;   // kseg0 addresses of changed bytes outside the allowed regions
    uint64_t bad_bytes = 0;
    bool truncated = false;    // more ranges than max_ranges; bad_bytes still counts them all
};
WriteCheck find_bad_writes(const uint8_t *before, const uint8_t *after, uint32_t ram_bytes,
                           const std::vector<Region> &allowed, size_t max_ranges = 1000);

// Bytes from the stack top down to the lowest changed word of [stack_bottom, stack_top).
uint32_t stack_depth(const uint8_t *before, const uint8_t *after, uint32_t ram_bytes,
                     uint32_t stack_bottom, uint32_t stack_top);

} // namespace boardsim
