// Checks shared by the system tests: byte and cache-operation comparisons that report the first
// difference instead of printing millions of elements, and the expected cache passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/report.h"

namespace systest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kLine = 32;
inline constexpr uint8_t kHitWritebackInvD = 0x15;
inline constexpr uint8_t kHitInvalidateI = 0x10;

struct Op {
    uint32_t address;
    uint8_t op;
    bool operator==(const Op &) const = default;
};

// Every cache operation of the run, in order.
std::vector<Op> ops_of(const boardsim::Report &r);

// D then I on each of `lines` lines from first_line, ascending: what both passes must do.
std::vector<Op> pass_over(uint32_t first_line, uint32_t lines);

::testing::AssertionResult same_ops(const std::vector<Op> &got, const std::vector<Op> &want);
::testing::AssertionResult same_bytes(const Bytes &got, const Bytes &want);

Bytes random_bytes(size_t n, uint32_t seed);

} // namespace systest
