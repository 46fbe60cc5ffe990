#include "loader/stream_header.h"

#include "loader/console/console_printf.h"
#include "loader/layout.h"
#include "loader/platform.h"
#include "loader/strings.h"

namespace {

constexpr uint32_t kPropsLimit = 9 * 5 * 5; // lc < 9, lp < 5, pb < 5

[[noreturn]] void header_halt(const char *why)
{
    console_printf(why);
    console_printf(str_halted);
    halt_spin();
}

} // namespace

extern "C" uint32_t payload_getc()
{
    if (payload_left == 0)
        return 0;
    const uint32_t byte = *payload_cursor;
    payload_cursor = payload_cursor + 1;
    payload_left = payload_left - 1;
    return byte;
}

void read_stream_header()
{
    payload_cursor = payload_stream_start();
    payload_left = uint32_t(payload_stream_end() - payload_stream_start());

    // Properties byte and dictionary size; only the properties byte is looked at again.
    unsigned char props_and_dict[5];
    for (auto &b : props_and_dict)
        b = static_cast<unsigned char>(payload_getc());

    // Decoded size, low half, little-endian; stored before anything is tested.
    uint32_t size = payload_getc();
    size |= payload_getc() << 8;
    size |= payload_getc() << 16;
    size |= payload_getc() << 24;
    kernel_size = size;

    // High half of the decoded size: read and dropped.
    for (int i = 0; i < 4; ++i)
        payload_getc();

    uint32_t p = props_and_dict[0];
    if (p >= kPropsLimit)
        header_halt(str_bad_props);

    // A kernel beyond this would be decoded over the running loader.
    if (size > kernel_room())
        header_halt(str_too_large);

    // Split by repeated subtraction: at most four of 45 and four of 9, no division.
    uint32_t pb = 0;
    while (p >= 45) {
        p -= 45;
        ++pb;
    }
    uint32_t lp = 0;
    while (p >= 9) {
        p -= 9;
        ++lp;
    }
    lzma_pb = pb;
    lzma_lp = lp;
    lzma_lc = p;
}
