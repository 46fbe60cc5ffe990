// The seam between lp_Print and console_output. host_tests is linked with
// --wrap=console_output, so every call lp_Print makes lands in a recorder first and is
// then passed on to the real console_output and the fake port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConsolePiece {
    const void *addr;
    int32_t len;
    std::string bytes; // copied at the call: the field buffer is reused by the next field
};

// The calls since the last clear, in order.
const std::vector<ConsolePiece> &console_pieces();
void console_pieces_clear();
