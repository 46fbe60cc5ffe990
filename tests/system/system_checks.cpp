/*
 * Flattens a run's report into plain address and opcode pairs, builds the sequence to expect, and
 * compares the two element by element, so order and count matter as well as content. The
 * comparisons return an AssertionResult, leaving the calling test to assert on it.
 */
#include "system_checks.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace systest {

std::vector<Op> ops_of(const boardsim::Report &r)
{
    std::vector<Op> ops;
    for (const auto &c : r.cache_ops)
        ops.push_back({c.address, c.op});
    return ops;
}

std::vector<Op> pass_over(uint32_t first_line, uint32_t lines)
{
    std::vector<Op> ops;
    for (uint32_t i = 0; i < lines; ++i) {
        // Two lines from 0x1000 give 0x15 then 0x10 at 0x1000, then the same pair at 0x1020.
        ops.push_back({first_line + i * kLine, kHitWritebackInvD});
        ops.push_back({first_line + i * kLine, kHitInvalidateI});
    }
    return ops;
}

::testing::AssertionResult same_ops(const std::vector<Op> &got, const std::vector<Op> &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    // The four-iterator form stops at the shorter vector's end, so differing lengths are fine.
    const auto d = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    auto show = [](const std::vector<Op> &v, std::vector<Op>::const_iterator it) {
        // When one list is a prefix of the other, its iterator is at the end and must not be
        // dereferenced.
        if (it == v.end())
            return std::string("(end)");
        char buf[48];
        snprintf(buf, sizeof buf, "op 0x%02X at %08X", it->op, it->address);
        return std::string(buf);
    };
    return ::testing::AssertionFailure() << "got " << got.size() << " operations, want " << want.size()
                                         << "; first difference at " << (d.first - got.begin()) << ": got "
                                         << show(got, d.first) << ", want " << show(want, d.second);
}

::testing::AssertionResult same_bytes(const Bytes &got, const Bytes &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    const auto d = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at offset " << (d.first - got.begin());
}

Bytes random_bytes(size_t n, uint32_t seed)
{
    // The standard fixes mt19937's output, so a seed reproduces the same bytes on any platform.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

} // namespace systest
