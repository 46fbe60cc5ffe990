/*
 * Builds boot images for the tests by running the image tool on a payload or a kernel. The input
 * is written to a temporary directory, the tool runs as a process, and the image and loader ELF
 * are read back together with the layout taken from that ELF. Deterministic generators supply
 * input data, and small file and big-endian helpers serve the checks. File names in the directory
 * are fixed, so a second build there overwrites the first.
 */
#include "image_test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>

namespace image_test {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the check brings out errors still held in the buffer; a failed open also
    // ends up here.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string &path, const std::string &text)
{
    write_file(path, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

std::vector<std::string> directory_entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t be32(std::span<const uint8_t> b, size_t at)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint16_t be16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

ProcessResult run_tool(std::vector<std::string> args)
{
    args.insert(args.begin(), {MAKE_BOOT_IMAGE, "--loader-object", LOADER_OBJECT});
    return run_process(args);
}

std::vector<uint8_t> synthetic_stream(size_t length, uint64_t decoded_size)
{
    std::vector<uint8_t> s(length);
    uint8_t header[13] = {0x6D, 0x00, 0x00, 0x80, 0x00};
    for (int i = 0; i < 8; ++i)
        header[5 + i] = uint8_t(decoded_size >> (8 * i));
    // A length under 13 cuts the header short, and 0 gives an empty stream.
    std::copy_n(header, std::min<size_t>(13, length), s.begin());
    for (size_t i = 13; i < length; ++i)
        s[i] = uint8_t(i * 131 + (i >> 8)); // no run of zeros that could hide a misplaced byte
    return s;
}

std::vector<uint8_t> kernel_like(size_t length)
{
    std::vector<uint8_t> k;
    k.reserve(length);
    // The fixed seed makes the output repeatable, and a shorter result is a prefix of a longer
    // one.
    uint32_t x = 0x12345678;
    const std::string text = "Linux version 5.4 mips: console=ttyS0,115200 rootfstype=squashfs ";
    for (size_t block = 0; k.size() < length; ++block) {
        switch (block % 3) {
        case 0: // code-like words with repeated opcodes
            for (int i = 0; i < 256; ++i) {
                x = x * 1103515245 + 12345;
                const uint32_t w = 0x27BD0000u | (x >> 16 & 0x3F) << 2;
                for (int s = 24; s >= 0; s -= 8)
                    k.push_back(uint8_t(w >> s));
            }
            break;
        case 1:
            k.insert(k.end(), text.begin(), text.end());
            break;
        default: // noise
            for (int i = 0; i < 512; ++i) {
                x = x * 1103515245 + 12345;
                // The low bits of this generator repeat quickly, so the noise is taken from higher
                // ones.
                k.push_back(uint8_t(x >> 23));
            }
        }
    }
    // Blocks are added whole, so the last one may overshoot and is cut here.
    k.resize(length);
    return k;
}

std::vector<uint8_t> BuiltImage::payload() const
{
    // Turns an address into a file offset: a payload 0x800 bytes past link_start is at 0x1800.
    const size_t at = 0x1000 + (layout.payload_start - layout.link_start);
    return {file.begin() + long(at), file.begin() + long(at + layout.payload_size())};
}

namespace {

BuiltImage build(const TempDir &dir, std::vector<std::string> args)
{
    const std::string image = dir.file("boot.img"), elf = dir.file("loader.elf");
    args.insert(args.end(), {"-o", image, "--loader-elf", elf, "-q"});
    const ProcessResult r = run_tool(args);
    if (!r.ok())
        throw std::runtime_error("make-boot-image failed (" + std::to_string(r.status) + "): " + r.output);
    elf32::File loader = elf32::File::load(elf);
    // The layout has to be read before loader is moved into the result.
    const LoaderLayout layout = read_loader_layout(loader);
    return {read_file(image), std::move(loader), layout};
}

} // namespace

BuiltImage build_from_payload(const TempDir &dir, std::span<const uint8_t> stream)
{
    write_file(dir.file("payload.lzma"), stream);
    return build(dir, {"--payload", dir.file("payload.lzma")});
}

BuiltImage build_from_kernel(const TempDir &dir, std::span<const uint8_t> kernel,
                             const std::vector<std::string> &extra_args)
{
    write_file(dir.file("kernel.bin"), kernel);
    std::vector<std::string> args{"--kernel", dir.file("kernel.bin")};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return build(dir, args);
}

const LoaderLayout &empty_payload_layout()
{
    // The tool runs on the first call only; later calls return the same layout. If that build
    // throws, the next call tries again.
    static const LoaderLayout layout = [] {
        TempDir dir;
        return build_from_payload(dir, {}).layout;
    }();
    return layout;
}

} // namespace image_test
