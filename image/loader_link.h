// Links the loader object with a payload stream through the cross binutils and takes the
// loader image out of the result.
#pragma once

#include "image/elf32_reader.h"
#include "image/loader_layout.h"
#include "image/temp_dir.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct Toolchain {
    std::string cross_prefix;  // e.g. mips-linux-gnu-: prefix of objcopy and ld
    std::string loader_object; // the combined relocatable loader
    std::string linker_script;
};

struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LinkedLoader {
    std::string elf_path;        // the linked loader.elf, with its symbols, in the work directory
    elf32::File elf;
    LoaderLayout layout;
    std::vector<uint8_t> image;  // the bytes from the link address up to the payload end
};

// Links in work/<name>/. Throws LinkError naming the failed step and its output.
LinkedLoader link_loader(const Toolchain &tools, const TempDir &work, const std::string &name,
                         std::span<const uint8_t> payload);
