// The loader's memory layout as the link settled it, read from the linked loader's symbols,
// and the limits an image must keep because the loader itself tests none of them.
#pragma once

#include "image/elf32_reader.h"

#include <cstdint>
#include <optional>
#include <string>

struct LoaderLayout {
    uint32_t image_load;    // where the boot monitor places the image
    uint32_t kernel_load;   // where the kernel is decoded and entered
    uint32_t link_start;    // where the loader runs after moving itself
    uint32_t startup;       // the entry, which must be the image's first byte
    uint32_t code_end;
    uint32_t strings_start;
    uint32_t strings_end;
    uint32_t payload_start;
    uint32_t payload_end;   // end of the loader image
    uint32_t globals_start; // end of the self-copy
    uint32_t globals_end;
    uint32_t stack_top;
    uint32_t prob_table;

    uint32_t image_size() const { return payload_end - link_start; }
    uint32_t payload_size() const { return payload_end - payload_start; }
    // Bytes the self-copy reads: the image and what lies behind it up to the global words.
    uint32_t copy_size() const { return globals_start - link_start; }
    uint32_t carried_bytes() const { return globals_start - payload_end; }
    // The decoded kernel must end at or below the relocated loader.
    uint64_t kernel_room() const { return uint64_t(link_start) - kernel_load; }
};

// Throws elf32::Elf32Error naming the first symbol the link did not define.
LoaderLayout read_loader_layout(const elf32::File &linked_loader);

// Each returns a message naming the problem, or nothing when the limit holds.
std::optional<std::string> check_kernel_size(uint64_t decoded_size, const LoaderLayout &layout);
std::optional<std::string> check_self_copy(const LoaderLayout &layout);
std::optional<std::string> check_image_shape(const LoaderLayout &layout);
