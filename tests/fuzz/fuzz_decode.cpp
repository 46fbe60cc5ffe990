// libFuzzer target: one payload stream (header and compressed data) through the header step and
// the decoding glue, with the SDK's decoder, as the loader runs them. Every region the two steps
// touch (the stream, the probability table, the output) is exactly its size between poisoned
// guards, so a read outside the stream or a write outside the output or the table is reported at
// the access. Each run must end in one of the loader's ends (a header halt with its message,
// success or data error) with the global words as the contract leaves them; where liblzma can
// decode the stream too, the bytes it decodes must be the bytes written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_platform.h"
#include "fuzz_room.h"
#include "guarded_region.h"
#include "liblzma_reference.h"
#include "loader/decode.h"
#include "loader/layout.h"
#include "loader/stream_header.h"

namespace {

constexpr size_t kHeaderBytes = 13;
constexpr uint32_t kPropsLimit = 225;
constexpr uint32_t kMaxLcPlusLp = 8 + 4;
constexpr size_t kRangeStartBytes = 5;
constexpr uint8_t kUnwritten = 0xE7; // output fill: a decoder that stops early leaves it
constexpr uint8_t kTableFill = 0x5A; // the decoder sets every entry itself

// What the port carries on each header halt: every line feed is followed by a carriage return.
const std::string kBadPropsTranscript = "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r";
const std::string kTooLargeTranscript = "Decoded kernel size too large!\n\r\n\rSystem halted!\n\r";

// The regions, kept from run to run (fresh pages for a 12 MiB table or a 1 MiB output on every
// run would cost more than the decode) and set to their exact size and contents at each run.
GuardedRegion<unsigned char> stream;
GuardedRegion<unsigned char> output;
std::array<GuardedRegion<uint32_t>, kMaxLcPlusLp + 1> tables; // one per lc + lp

#define CHECK(cond)                                                                          \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "fuzz_decode.cpp:%d: check failed: %s\n", __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

size_t table_entries(uint32_t lc, uint32_t lp) { return 1846 + (size_t(768) << (lc + lp)); }

bool all_unwritten(const unsigned char *p, size_t n)
{
    return std::all_of(p, p + n, [](unsigned char b) { return b == kUnwritten; });
}

// The decoding step over the words the header step left, and every check of its outcome.
void decode_and_check(const uint8_t *input, size_t size)
{
    const uint32_t lc = lzma_lc, lp = lzma_lp, pb = lzma_pb;
    const uint32_t out_size = kernel_size;
    const unsigned char *const cursor = payload_cursor;
    const uint32_t left = payload_left;

    GuardedRegion<uint32_t> &table = tables.at(lc + lp);
    table.resize(table_entries(lc, lp), kTableFill);
    output.resize(out_size, kUnwritten);
    fake_set_prob_table(table.data());
    fake_set_kernel(output.data(), kFuzzKernelRoom);

    const bool ok = decode_payload();

    // The step reads its words once and writes only lzma_probs; it prints nothing.
    CHECK(lzma_probs == table.data());
    CHECK(payload_cursor == cursor && payload_left == left);
    CHECK(kernel_size == out_size);
    CHECK(lzma_lc == lc && lzma_lp == lp && lzma_pb == pb);
    CHECK(fake_mmio_log().empty());
    CHECK(std::memcmp(stream.data(), input, size) == 0); // the input is never written
    CHECK(stream.guards_intact() && table.guards_intact() && output.guards_intact());

    const size_t header_len = std::min(size, kHeaderBytes);
    const size_t data_len = size - header_len;
    if (data_len < kRangeStartBytes)
        CHECK(!ok);
    else if (out_size == 0)
        CHECK(ok);

    const auto ref = liblzma_reference(lc, lp, pb, out_size, input + header_len, data_len);
    if (!ref)
        return;
    // A marker liblzma accepts (code finished) the loader accepts too, with no more input; and
    // where liblzma decodes the whole output with input to spare, the loader, which reads at
    // most one byte more (its normalisation after the last symbol), succeeds too.
    if (ref->ended_by_marker)
        CHECK(ok);
    if (out_size > 0 && ref->out_len == out_size && ref->data_read < data_len)
        CHECK(ok);
    if (!ok)
        return; // the output then holds what was decoded up to the failure, whose place is unknown
    CHECK(std::equal(ref->out, ref->out + ref->out_len, output.data()));
    if (ref->ended_by_marker)
        CHECK(all_unwritten(output.data() + ref->out_len, out_size - ref->out_len));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size > UINT32_MAX)
        return 0;

    fake_reset();
    stream.resize(size, 0);
    std::memcpy(stream.data(), input, size);
    fake_set_payload(stream.data(), stream.data() + size);
    fake_set_kernel(nullptr, kFuzzKernelRoom); // the output is placed once its size is known

    bool halted = false;
    try {
        read_stream_header();
    } catch (const Halted &) {
        halted = true;
    }

    // A stream shorter than its header reads as if zeros followed it, and is not read past.
    uint8_t header[kHeaderBytes] = {};
    const size_t header_len = std::min(size, kHeaderBytes);
    std::memcpy(header, input, header_len);
    const uint32_t props = header[0];
    const uint32_t size_low = le32(header + 5);
    CHECK(kernel_size == size_low); // stored before either test
    CHECK(payload_cursor == stream.data() + header_len);
    CHECK(payload_left == size - header_len);

    if (props >= kPropsLimit || size_low > kFuzzKernelRoom) {
        // Properties are tested first; the bit counts stay unwritten on either halt.
        CHECK(halted);
        CHECK(fake_uart_sent() == (props >= kPropsLimit ? kBadPropsTranscript : kTooLargeTranscript));
        CHECK(lzma_lc == 0 && lzma_lp == 0 && lzma_pb == 0);
        CHECK(stream.guards_intact());
        return 0;
    }
    CHECK(!halted);
    CHECK(fake_mmio_log().empty());
    CHECK(lzma_lc == props % 9 && lzma_lp == props / 9 % 5 && lzma_pb == props / 45);

    decode_and_check(input, size);
    return 0;
}
