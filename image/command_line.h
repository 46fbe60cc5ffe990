// The command line of make-boot-image.
#pragma once

#include "image/loader_link.h"
#include "image/payload_stream.h"

#include <stdexcept>
#include <string>

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string kernel;     // compress this kernel into the payload ...
    std::string payload;    // ... or take this ready-made stream as it is
    std::string output;
    std::string loader_elf; // also write the linked loader, with its symbols, here
    payload_stream::Properties properties;
    Toolchain tools;
    bool quiet = false;
    bool help = false;
};

// Throws UsageError on anything but a complete, consistent command line.
Options parse_command_line(int argc, char **argv);
std::string usage_text();
