// Shared helpers of the boot image tests: run make-boot-image on synthetic inputs and read
// back what it wrote.
#pragma once

#include "image/elf32_reader.h"
#include "image/loader_layout.h"
#include "image/process.h"
#include "image/temp_dir.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image_test {

// Room for the decoded kernel: the link address minus the kernel load address.
constexpr uint32_t KERNEL_ROOM = 24'772'608;

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, std::span<const uint8_t> bytes);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);
// Names in a directory, sorted: shows leftover temporary files.
std::vector<std::string> directory_entries(const std::string &dir);

uint32_t be32(std::span<const uint8_t> b, size_t at);
uint16_t be16(std::span<const uint8_t> b, size_t at);

// make-boot-image with the test build's loader object and the given arguments.
ProcessResult run_tool(std::vector<std::string> args);

// A .lzma header (lc 1, lp 2, pb 2, 8 MiB, the given decoded size) followed by filler up to
// `length` bytes; shorter lengths cut the header. Only the bytes matter to the layout.
std::vector<uint8_t> synthetic_stream(size_t length, uint64_t decoded_size = 0x10000);

// Kernel-like test data: text, repeated structures and noise, deterministic.
std::vector<uint8_t> kernel_like(size_t length);

struct BuiltImage {
    std::vector<uint8_t> file;       // the boot image file
    elf32::File loader_elf;          // the linked loader, from --loader-elf
    LoaderLayout layout;
    std::vector<uint8_t> payload() const; // the stream as it lies in the file
};

// Builds an image in dir from a payload stream (--payload) or a kernel (--kernel, with extra
// arguments); fails the test, with the tool's output, if the tool fails.
BuiltImage build_from_payload(const TempDir &dir, std::span<const uint8_t> stream);
BuiltImage build_from_kernel(const TempDir &dir, std::span<const uint8_t> kernel,
                             const std::vector<std::string> &extra_args = {});

// The layout of the loader linked with an empty payload: where the payload starts.
const LoaderLayout &empty_payload_layout();

} // namespace image_test
