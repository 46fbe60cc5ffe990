// board-sim's command line.
#pragma once

#include "sim/board.h"

#include <stdexcept>
#include <string>

namespace boardsim {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    bool help = false;
    std::string image;
    std::string loader_elf;
    std::string stop_at;     // address or symbol, resolved once the ELF files are read
    bool json = false;
    bool uart_log = false;  // --uart-log: every UART access in the JSON report
    bool cache_log = false; // --cache-log: every cache operation in the JSON report
    Options options;         // everything but program, layout and stop_at
};

const char *usage_text();
// Throws UsageError.
CommandLine parse_command_line(int argc, char **argv);
// A number (0x..., decimal) or a symbol of the loader ELF or the image. Throws UsageError.
uint32_t resolve_address(const std::string &text, const Options &o);

} // namespace boardsim
