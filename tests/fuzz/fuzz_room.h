// The room below the loader as the fuzz target sets it: far smaller than the board's, so every
// accepted stream fits the fuzzer's memory. Larger decoded sizes take the header's refusal.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFuzzKernelRoom = 1u << 20;
