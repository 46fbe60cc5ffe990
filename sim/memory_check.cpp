/*
 * Works out what a run wrote by comparing two copies of RAM. fill_pattern sets the starting
 * content, allowed_write_regions lists the ranges that may change, and find_bad_writes compares
 * the copies everywhere else. stack_depth uses the same kind of copies to see how far the stack
 * grew. A write that stores the value already there leaves no trace, and a pseudo-random start
 * makes that unlikely.
 */
#include "sim/memory_check.h"

#include "sim/board.h"

#include <algorithm>
#include <cstring>

namespace boardsim {

namespace {
constexpr uint32_t kKseg0 = 0x8000'0000;

// splitmix64: cheap, and every seed gives a different sequence.
uint64_t next(uint64_t &state)
{
    uint64_t z = (state += 0x9E37'79B9'7F4A'7C15);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
    return z ^ (z >> 31);
}

struct Span {
    uint64_t begin, end; // physical
};
} // namespace

void fill_pattern(uint8_t *ram, uint32_t bytes, uint64_t seed)
{
    uint64_t state = seed;
    // The last step copies only what is left: for 12 bytes, the second value supplies 4.
    for (uint32_t i = 0; i < bytes; i += 8) {
        const uint64_t v = next(state);
        std::memcpy(ram + i, &v, std::min<uint32_t>(8, bytes - i));
    }
}

std::vector<Region> allowed_write_regions(const LoaderLayout &l, const std::optional<PayloadHeader> &h)
{
    std::vector<Region> r;
    // Without a header the decoded size is unknown, so there is no kernel region. The end is
    // summed in 64 bits and capped, so a huge kernel_size cannot wrap round to a low address.
    if (h)
        r.push_back({"kernel", l.kernel_load, uint32_t(std::min<uint64_t>(uint64_t(l.kernel_load) + h->kernel_size, 0xC000'0000))});
    r.push_back({"loader", l.link_start, l.globals_start});
    r.push_back({"globals", l.globals_start, l.globals_end});
    r.push_back({"stack", l.globals_end, l.stack_top});
    if (h && h->properties_valid())
        r.push_back({"prob_table", l.prob_table, uint32_t(std::min<uint64_t>(l.prob_table + h->prob_table_bytes(), 0xC000'0000))});
    return r;
}

WriteCheck find_bad_writes(const uint8_t *before, const uint8_t *after, uint32_t ram_bytes,
                           const std::vector<Region> &allowed, size_t max_ranges)
{
    std::vector<Span> ok;
    // Empty or reversed regions are dropped, since their unsigned length would be zero or wrap.
    for (const Region &a : allowed)
        if (a.end > a.begin)
            ok.push_back({physical(a.begin), uint64_t(physical(a.begin)) + (a.end - a.begin)});
    std::sort(ok.begin(), ok.end(), [](const Span &x, const Span &y) { return x.begin < y.begin; });

    WriteCheck out;
    auto changed = [&](uint64_t i) {
        ++out.bad_bytes;
        // Bytes arrive in ascending order, so only the last range can grow: changes at 0x100,
        // 0x101 and 0x103 give two ranges.
        if (!out.bad.empty() && out.bad.back().end == kKseg0 + i) {
            ++out.bad.back().end;
        } else if (out.bad.size() < max_ranges) {
            out.bad.push_back({"", uint32_t(kKseg0 + i), uint32_t(kKseg0 + i + 1)});
        } else {
            out.truncated = true;
        }
    };
    auto scan = [&](uint64_t from, uint64_t to) {
        constexpr uint64_t kChunk = 4096;
        for (uint64_t c = from; c < to; c += kChunk) {
            const uint64_t e = std::min(to, c + kChunk);
            if (std::memcmp(before + c, after + c, e - c) == 0)
                continue;
            for (uint64_t i = c; i < e; ++i)
                if (before[i] != after[i])
                    changed(i);
        }
    };
    uint64_t at = 0;
    for (const Span &s : ok) {
        if (s.begin > at)
            scan(at, std::min<uint64_t>(s.begin, ram_bytes));
        // Regions may overlap; max keeps the mark from moving back when one lies inside an earlier
        // one.
        at = std::max(at, s.end);
        if (at >= ram_bytes)
            break;
    }
    if (at < ram_bytes)
        scan(at, ram_bytes);
    return out;
}

uint32_t stack_depth(const uint8_t *before, const uint8_t *after, uint32_t ram_bytes,
                     uint32_t stack_bottom, uint32_t stack_top)
{
    const uint64_t lo = physical(stack_bottom), hi = std::min<uint64_t>(uint64_t(lo) + (stack_top - stack_bottom), ram_bytes);
    // Going upward, the first changed word is the deepest: in a 0x1000-byte stack, a change at
    // offset 0xF00 gives 0x100.
    for (uint64_t p = lo; p + 4 <= hi; p += 4)
        if (std::memcmp(before + p, after + p, 4) != 0)
            return uint32_t(hi - p);
    return 0;
}

} // namespace boardsim
