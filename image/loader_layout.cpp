/*
 * Turns the linked loader's symbols into a LoaderLayout and tests that layout against the limits
 * the loader depends on. read_loader_layout must run first; the three checks are independent of
 * each other and work on its result alone. They report a broken limit as text, leaving the caller
 * to decide whether it is an error or just a warning.
 */
#include "image/loader_layout.h"

#include <cstdio>

namespace {

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

LoaderLayout read_loader_layout(const elf32::File &elf)
{
    // A missing symbol throws at once, so a layout that is returned has each of its fields set
    // from the link.
    const auto get = [&](const char *name) {
        if (auto v = elf.symbol_value(name))
            return *v;
        throw elf32::Elf32Error(std::string("the linked loader defines no symbol ") + name);
    };
    LoaderLayout l{};
    l.image_load = get("__image_load");
    l.kernel_load = get("__kernel_load");
    l.link_start = get("__link_start");
    l.startup = get("startup");
    l.code_end = get("__code_end");
    l.strings_start = get("__strings_start");
    l.strings_end = get("__strings_end");
    l.payload_start = get("__payload_start");
    l.payload_end = get("__payload_end");
    l.globals_start = get("__globals_start");
    l.globals_end = get("__globals_end");
    l.stack_top = get("__stack_top");
    l.prob_table = get("__prob_table");
    return l;
}

std::optional<std::string> check_kernel_size(uint64_t decoded_size, const LoaderLayout &l)
{
    // An exact fit passes: the kernel's end is exclusive and may equal the link address. The size
    // stays 64 bits wide, so a huge value from a stream header is not cut down to one that seems
    // to fit.
    if (decoded_size <= l.kernel_room())
        return std::nullopt;
    return "decoded kernel of " + std::to_string(decoded_size) + " bytes does not fit below the loader: " +
           "at most " + std::to_string(l.kernel_room()) + " bytes fit from " + hex(l.kernel_load) +
           " up to the link address " + hex(l.link_start);
}

std::optional<std::string> check_self_copy(const LoaderLayout &l)
{
    // The copy runs upward, word by word: a source below the destination must end at or
    // below it, or the copy overwrites words it has yet to read. An image loaded at or
    // above the link address is safe (or not copied at all).
    if (l.image_load >= l.link_start)
        return std::nullopt;
    // The sum is 64 bits wide so that it cannot wrap past the 32-bit address range. With an image
    // loaded at 0x1000 and linked at 0x5000, a copy of 0x4000 bytes just fits and one more word
    // does not.
    const uint64_t copy_end = uint64_t(l.image_load) + l.copy_size();
    if (copy_end <= l.link_start)
        return std::nullopt;
    return "loader image too large: the self-copy would read " + std::to_string(l.copy_size()) +
           " bytes from " + hex(l.image_load) + " up to " + hex(copy_end) +
           ", over the link address " + hex(l.link_start) + " (at most " +
           std::to_string(l.link_start - l.image_load) + " bytes)";
}

std::optional<std::string> check_image_shape(const LoaderLayout &l)
{
    if (l.startup != l.link_start)
        return "startup lies at " + hex(l.startup) + ", not at the image's first byte " + hex(l.link_start);
    // Together the three tests allow only the payload end rounded up to 32. A payload ending at
    // 0x1005 needs globals at 0x1020, with 27 bytes carried; one ending at 0x1020 needs them right
    // there, with none.
    if (l.globals_start % 32 != 0 || l.globals_start < l.payload_end || l.carried_bytes() >= 32)
        return "global words at " + hex(l.globals_start) +
               " are not at the first multiple of 32 behind the payload end " + hex(l.payload_end);
    if (l.payload_start != l.strings_end || l.strings_start != l.code_end)
        return "code, strings and payload do not follow one another directly";
    return std::nullopt;
}
