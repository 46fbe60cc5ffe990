// Streams from two encoders written elsewhere, the lzma_alone program and liblzma, go through
// the loader's real header step and decoding glue and must give back exactly the bytes they were
// made from, for lc/lp/pb across the range and with and without an end-of-stream marker.
//
// Both encoders write an unknown decoded size (all 64 bits set) when they write a marker. The
// header step refuses that size; the stream is then run with its header's size set to the true
// size (decoding stops there, before the marker) and to more (the marker ends decoding early and
// the bytes behind it stay as they were).
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "loader/decode.h"
#include "loader/layout.h"
#include "loader/stream_header.h"
#include "stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRoom = 0x17A'0000;       // the room below the link address in the real layout
constexpr uint8_t kUntouched = 0xE7;         // fills the output before each decode
constexpr size_t kGuard = 64;                // output bytes past kernel_size that must stay untouched
constexpr uint32_t kBeyondTheMarker = 4096;  // header size above the true size for marker streams
constexpr uint32_t kDictSize = 1u << 20;

// ---- Data: a few hundred KB that look like a kernel ----

void put_be32(Bytes &out, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(w >> shift));
}

// Functions of MIPS-like words: a prologue and epilogue around loads, stores, ALU operations,
// calls and branches with random fields.
void code(Bytes &out, std::mt19937 &rng, size_t bytes)
{
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        const uint32_t frame = 8 * (2 + rng() % 12);
        put_be32(out, 0x27BD'0000 | (-frame & 0xFFFF)); // addiu sp, sp, -frame
        put_be32(out, 0xAFBF'0000 | (frame - 4));        // sw ra, frame-4(sp)
        for (unsigned i = 0, n = 4 + rng() % 40; i < n; ++i) {
            const uint32_t rs = rng() % 32, rt = rng() % 32, rd = rng() % 32;
            switch (rng() % 6) {
            case 0: put_be32(out, 0x8C00'0000 | rs << 21 | rt << 16 | (rng() % 64) * 4); break; // lw
            case 1: put_be32(out, 0xAC00'0000 | rs << 21 | rt << 16 | (rng() % 64) * 4); break; // sw
            case 2: put_be32(out, rs << 21 | rt << 16 | rd << 11 | 0x21); break;              // addu
            case 3: put_be32(out, 0x0C00'0000 | ((0x8010'0000 + rng() % 0x10'0000) >> 2 & 0x03FF'FFFF)); break;
            case 4: put_be32(out, 0x1000'0000 | rs << 21 | rt << 16 | (rng() % 32)); break;    // beq
            default: put_be32(out, 0); break;                                                   // nop
            }
        }
        put_be32(out, 0x8FBF'0000 | (frame - 4)); // lw ra, frame-4(sp)
        put_be32(out, 0x03E0'0008);              // jr ra
        put_be32(out, 0x27BD'0000 | frame);      // addiu sp, sp, frame
    }
}

// Message strings from a small vocabulary, NUL-terminated.
void strings(Bytes &out, std::mt19937 &rng, size_t bytes)
{
    static const char *const words[] = {"device", "probe",  "failed", "irq",    "memory", "cache",
                                        "line",   "mapped", "at",     "driver", "reset",  "clock",
                                        "bus",    "enable", "%d",     "0x%08x", "ready",  "timeout"};
    static const char *const levels[] = {"<3>", "<4>", "<6>", "<7>"};
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        std::string s = levels[rng() % 4];
        s += words[rng() % std::size(words)];
        s += ": ";
        for (unsigned i = 0, n = 2 + rng() % 7; i < n; ++i)
            s += std::string(words[rng() % std::size(words)]) + (i + 1 < n ? " " : "\n");
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
}

// 32-byte records: an id, a few flag values, a pointer and a padded name.
void records(Bytes &out, std::mt19937 &rng, size_t bytes)
{
    static const uint32_t flags[] = {0x0000'0001, 0x0000'0011, 0x8000'0001, 0x0000'0400};
    for (uint32_t id = 0; id < bytes / 32; ++id) {
        put_be32(out, id);
        put_be32(out, flags[rng() % 4]);
        put_be32(out, 0x8020'0000 + id * 0x40);
        char name[20] = {};
        snprintf(name, sizeof name, "dev%04u", unsigned(id));
        out.insert(out.end(), name, name + sizeof name);
    }
}

const Bytes &kernel_like_data()
{
    static const Bytes data = [] {
        std::mt19937 rng(0x6B65'726E);
        Bytes out;
        for (int round = 0; round < 4; ++round) {
            code(out, rng, 40 * 1024);
            strings(out, rng, 16 * 1024);
            records(out, rng, 16 * 1024);
            for (int i = 0; i < 8 * 1024; ++i)
                out.push_back(uint8_t(rng())); // noise: compressed data, keys
            out.insert(out.end(), 4 * 1024, 0); // zero padding between sections
        }
        return out;
    }();
    return data;
}

// ---- The two encoders ----

enum class Encoder { lzma_alone, liblzma };

Bytes read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

bool lzma_alone_available() { return std::string_view(LZMA_ALONE_EXECUTABLE) != ""; }

Bytes lzma_alone_encode(const Bytes &data, unsigned lc, unsigned lp, unsigned pb, bool eos)
{
    // Named per process: ctest runs the cases as parallel processes sharing one directory.
    static int counter = 0;
    const std::string base = ::testing::TempDir() + "encoder_cross_test." + std::to_string(::getpid()) + "." +
                             std::to_string(++counter);
    const std::string in = base + ".bin", out = base + ".lzma";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    }
    const std::string command = std::string(LZMA_ALONE_EXECUTABLE) + " e " + in + " " + out + " -d20" +
                                " -lc" + std::to_string(lc) + " -lp" + std::to_string(lp) + " -pb" +
                                std::to_string(pb) + (eos ? " -eos" : "") + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    Bytes stream = status == 0 ? read_all(out) : Bytes{};
    std::remove(in.c_str());
    std::remove(out.c_str());
    EXPECT_EQ(status, 0) << command;
    return stream;
}

Bytes run_liblzma(lzma_stream &strm, const Bytes &data)
{
    Bytes out(data.size() + data.size() / 8 + 4096);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    EXPECT_EQ(ret, LZMA_STREAM_END);
    out.resize(strm.total_out);
    lzma_end(&strm);
    return out;
}

// With a marker: liblzma's .lzma encoder, which writes the marker and an unknown size. Without:
// its raw LZMA1 encoder with the marker turned off, behind a header with the exact size.
Bytes liblzma_encode(const Bytes &data, unsigned lc, unsigned lp, unsigned pb, bool eos)
{
    lzma_options_lzma opt;
    EXPECT_FALSE(lzma_lzma_preset(&opt, 6));
    opt.dict_size = kDictSize;
    opt.lc = lc;
    opt.lp = lp;
    opt.pb = pb;
    lzma_stream strm = LZMA_STREAM_INIT;
    if (eos) {
        EXPECT_EQ(lzma_alone_encoder(&strm, &opt), LZMA_OK);
        return run_liblzma(strm, data);
    }
    opt.ext_flags = 0; // no end marker
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
    const Bytes raw = run_liblzma(strm, data);
    return lzmatest::make_stream({lzmatest::props_byte(lc, lp, pb), kDictSize, data.size()}, raw);
}

// ---- The loader's two steps ----

uint64_t header_size(const Bytes &stream)
{
    uint64_t v = 0;
    for (int i = 12; i >= 5; --i)
        v = v << 8 | stream[size_t(i)];
    return v;
}

Bytes with_header_size(Bytes stream, uint64_t size)
{
    for (int i = 0; i < 8; ++i)
        stream[size_t(5 + i)] = uint8_t(size >> (8 * i));
    return stream;
}

size_t table_entries(unsigned lc, unsigned lp) { return 1846 + (size_t(768) << (lc + lp)); }

// The header step, then the decoding step, over the stream where the link would place it.
struct Boot {
    bool halted = false; // in the header step
    bool decoded = false;
    Bytes output;        // kernel_size bytes and the guard behind them
    std::vector<uint32_t> table;

    explicit Boot(const Bytes &stream)
    {
        const uint32_t size = uint32_t(header_size(stream));
        output.assign(size <= kRoom ? size + kGuard : kGuard, kUntouched);
        const unsigned p = stream[0];
        table.assign(table_entries(p % 9, p % 45 / 9), 0);
        fake_reset();
        fake_set_payload(stream.data(), stream.data() + stream.size());
        fake_set_prob_table(table.data());
        fake_set_kernel(output.data(), kRoom);
        try {
            read_stream_header();
        } catch (const Halted &) {
            halted = true;
            return;
        }
        decoded = decode_payload();
    }
};

// ---- Cases ----

struct CrossCase {
    Encoder encoder;
    unsigned lc, lp, pb;
    bool eos;
};

std::string case_name(const CrossCase &c)
{
    return std::string(c.encoder == Encoder::lzma_alone ? "lzma_alone" : "liblzma") + "_lc" +
           std::to_string(c.lc) + "_lp" + std::to_string(c.lp) + "_pb" + std::to_string(c.pb) +
           (c.eos ? "_eos" : "");
}

void PrintTo(const CrossCase &c, std::ostream *os) { *os << case_name(c); }

class EncoderCross : public ::testing::TestWithParam<CrossCase> {};

::testing::AssertionResult untouched_from(const Bytes &output, size_t from)
{
    for (size_t i = from; i < output.size(); ++i)
        if (output[i] != kUntouched)
            return ::testing::AssertionFailure() << "byte " << i << " written; decoding should stop at " << from;
    return ::testing::AssertionSuccess();
}

TEST_P(EncoderCross, DecodesExactlyThroughTheHeaderStepAndTheGlue)
{
    const CrossCase &c = GetParam();
    if (c.encoder == Encoder::lzma_alone && !lzma_alone_available())
        GTEST_SKIP() << "lzma_alone not installed (scripts/setup.sh installs it)";
    const Bytes &data = kernel_like_data();
    const Bytes stream = c.encoder == Encoder::lzma_alone ? lzma_alone_encode(data, c.lc, c.lp, c.pb, c.eos)
                                                          : liblzma_encode(data, c.lc, c.lp, c.pb, c.eos);
    ASSERT_GT(stream.size(), lzmatest::kHeaderSize);
    ASSERT_EQ(stream[0], lzmatest::props_byte(c.lc, c.lp, c.pb)) << "the encoder took other properties";
    ASSERT_LT(stream.size(), data.size()) << "the data should compress";

    std::vector<uint64_t> sizes; // header sizes to run the stream with
    if (!c.eos) {
        ASSERT_EQ(header_size(stream), data.size());
        sizes = {data.size()};
    } else {
        const uint64_t given = header_size(stream);
        ASSERT_TRUE(given == data.size() || given == lzmatest::kUnknownDecodedSize) << given;
        if (given == lzmatest::kUnknownDecodedSize) {
            const Boot refused(stream);
            EXPECT_TRUE(refused.halted) << "an unknown size is beyond the room";
            EXPECT_EQ(fake_uart_sent(), "Decoded kernel size too large!\n\r\n\rSystem halted!\n\r");
        }
        sizes = {data.size(), data.size() + kBeyondTheMarker};
    }

    for (const uint64_t size : sizes) {
        SCOPED_TRACE("kernel_size " + std::to_string(size));
        const Boot b(with_header_size(stream, size));
        ASSERT_FALSE(b.halted) << fake_uart_sent();
        EXPECT_EQ(lzma_lc, c.lc);
        EXPECT_EQ(lzma_lp, c.lp);
        EXPECT_EQ(lzma_pb, c.pb);
        EXPECT_EQ(kernel_size, size);
        ASSERT_TRUE(b.decoded) << "data error";
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.output.begin())) << "decoded bytes differ";
        EXPECT_TRUE(untouched_from(b.output, data.size()));
    }
}

constexpr CrossCase kCases[] = {
    {Encoder::lzma_alone, 3, 0, 2, false},
    {Encoder::lzma_alone, 3, 0, 2, true},
    {Encoder::lzma_alone, 1, 2, 2, false},
    {Encoder::lzma_alone, 1, 2, 2, true},
    {Encoder::lzma_alone, 0, 0, 0, false},
    {Encoder::lzma_alone, 0, 4, 4, true},
    {Encoder::lzma_alone, 8, 0, 0, false},
    {Encoder::lzma_alone, 4, 4, 0, true},
    {Encoder::lzma_alone, 5, 1, 3, false},
    {Encoder::lzma_alone, 8, 4, 4, false},
    {Encoder::lzma_alone, 8, 4, 4, true},
    {Encoder::liblzma, 3, 0, 2, false},
    {Encoder::liblzma, 3, 0, 2, true},
    {Encoder::liblzma, 1, 2, 2, false},
    {Encoder::liblzma, 1, 2, 2, true},
    {Encoder::liblzma, 0, 0, 0, true},
    {Encoder::liblzma, 4, 0, 4, false},
    {Encoder::liblzma, 0, 4, 0, true},
    {Encoder::liblzma, 2, 2, 4, false},
    {Encoder::liblzma, 1, 3, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Table, EncoderCross, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return case_name(info.param); });

} // namespace
