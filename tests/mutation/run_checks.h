// One boot of a mutated image judged: which of the system's ends it reached, and every sign
// that must never show, whatever the payload.
#pragma once

#include "expected_end.h"
#include "sim/board.h"
#include "system_end.h"

#include <array>
#include <string>
#include <vector>

namespace mutation {

enum class Violation : uint8_t {
    OtherEnd,        // not one of the system's ends: exception, step limit, wrong transcript
    UnexpectedEnd,   // one of them, but not the one the stream calls for
    Exception,
    UartViolation,   // a UART access of the wrong width or register
    BadWrite,        // a byte changed outside the loader's regions
    StreamRead,      // the header step read past the stream, or left cursor and count apart
    LoaderChanged,   // the running loader image (code, strings, payload) was overwritten
    HandoffState,    // the kernel entered at the wrong place or with the wrong registers
    KernelBytes,     // the kernel area differs from the host's decoding over the same bytes
};
inline constexpr size_t kViolationCount = size_t(Violation::KernelBytes) + 1;
const char *violation_name(Violation v);

struct Finding {
    Violation what;
    std::string detail;
};

struct RunInput {
    const ExpectedEnd &expected;
    const boardsim::Program &program; // as booted
    const boardsim::LoaderLayout &layout;
    std::array<uint32_t, 4> boot_args;
    size_t stream_size;
    const std::string &prefix;        // the banner lines every boot prints first
};

struct RunVerdict {
    End end = End::Other;
    std::vector<Finding> findings;
};

RunVerdict judge_run(const RunInput &in, const boardsim::Report &r, const boardsim::Board &board);

} // namespace mutation
