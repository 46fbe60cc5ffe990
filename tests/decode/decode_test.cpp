// The decoding step: the SDK's decoder through the loader's glue, against the loader's contract.
// Crafted streams come from the test-side stream writer; where the SDK on its own would decide
// otherwise than the contract, a baseline shows the SDK's own answer first.
#include <gtest/gtest.h>

#include <LzmaDec.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "loader/decode.h"
#include "loader/layout.h"
#include "stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lzmatest::StreamWriter;

constexpr uint8_t kMarker = 0xE7;          // fills the output before each decode
constexpr uint32_t kTableMarker = 0xDEAD'BEEF;

size_t table_entries(unsigned lc, unsigned lp) { return 1846 + (size_t(768) << (lc + lp)); }

// One decoding step over `data` (compressed bytes, no header) into kernel_size bytes.
struct Decode {
    Bytes output;
    std::vector<uint32_t> table;
    bool ok = false;

    Decode(const Bytes &data, uint32_t size, unsigned lc = 0, unsigned lp = 0, unsigned pb = 0,
           size_t slack = 64)
        : output(size + slack, kMarker), table(table_entries(lc, lp) + 16, kTableMarker)
    {
        fake_reset();
        fake_set_prob_table(table.data());
        fake_set_kernel(output.data(), 0x17A'0000);
        lzma_lc = lc;
        lzma_lp = lp;
        lzma_pb = pb;
        kernel_size = size;
        payload_cursor = data.data();
        payload_left = uint32_t(data.size());
        const auto *cursor = payload_cursor;
        const uint32_t left = payload_left;
        ok = decode_payload();
        EXPECT_EQ(lzma_probs, table.data());
        EXPECT_EQ(payload_cursor, cursor); // read once, never written
        EXPECT_EQ(payload_left, left);
    }
    size_t written() const // leading bytes that no longer hold the marker
    {
        size_t n = output.size();
        while (n > 0 && output[n - 1] == kMarker)
            --n;
        return n;
    }
    bool untouched_from(size_t pos) const
    {
        for (size_t i = pos; i < output.size(); ++i)
            if (output[i] != kMarker)
                return false;
        return true;
    }
};

// The SDK's own one-call decoder with the stream's header, for baselines.
SRes sdk_alone(const Bytes &data, uint32_t size, uint32_t dict, unsigned lc = 0, unsigned lp = 0,
               unsigned pb = 0)
{
    const unsigned char props[5] = {uint8_t((pb * 5 + lp) * 9 + lc), uint8_t(dict), uint8_t(dict >> 8),
                                    uint8_t(dict >> 16), uint8_t(dict >> 24)};
    Bytes out(size + 1);
    SizeT out_len = size, in_len = data.size();
    ELzmaStatus status;
    ISzAlloc alloc = {[](void *, size_t n) { return malloc(n); }, [](void *, void *p) { free(p); }};
    const SRes res = LzmaDecode(out.data(), &out_len, data.data(), &in_len, props, 5, LZMA_FINISH_ANY,
                                &status, &alloc);
    if (res == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT)
        return SZ_ERROR_INPUT_EOF;
    return res;
}

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

// A crafted stream: symbols written by `script`, then flushed.
struct Crafted {
    Bytes data;
    Bytes expected; // what a decoder produces
    Crafted(const std::function<void(StreamWriter &)> &script, unsigned lc = 0, unsigned lp = 0,
            unsigned pb = 0)
    {
        StreamWriter w(lc, lp, pb);
        script(w);
        data = w.finish();
        expected = w.output();
    }
};

void literals(StreamWriter &w, const Bytes &bytes)
{
    for (uint8_t b : bytes)
        w.literal(b);
}

// ---- Outcomes: each case says what the glue must answer and what the output then holds. ----

struct OutcomeCase {
    const char *name;
    std::function<void(StreamWriter &)> script;
    int cut; // bytes removed from the end of the flushed stream (negative: bytes appended)
    uint32_t size;
    bool ok;
    size_t written; // bytes of output written
};

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, MatchesTheContract)
{
    const OutcomeCase &c = GetParam();
    Crafted s(c.script);
    Bytes data = s.data;
    if (c.cut >= 0)
        data.resize(size_t(c.cut) >= data.size() ? 0 : data.size() - size_t(c.cut));
    else
        data.insert(data.end(), size_t(-c.cut), 0xA5);

    Decode d(data, c.size);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(d.written(), c.written);
    EXPECT_TRUE(std::equal(d.output.begin(), d.output.begin() + long(c.written), s.expected.begin()));
    EXPECT_TRUE(d.untouched_from(c.size)); // never a byte past kernel_size
}

const Bytes kSix = {'a', 'b', 'c', 'd', 'e', 'f'};

INSTANTIATE_TEST_SUITE_P(
    Table, Outcome,
    ::testing::Values(
        OutcomeCase{"literals_to_size", [](auto &w) { literals(w, kSix); }, 0, 6, true, 6},
        OutcomeCase{"one_literal_then_distance_1_length_5",
                    [](auto &w) { w.literal('x'); w.match(1, 5); }, 0, 6, true, 6},
        OutcomeCase{"match_first", [](auto &w) { w.match(1, 2); }, 0, 2, false, 0},
        OutcomeCase{"long_rep0_first", [](auto &w) { w.rep(0, 2); }, 0, 2, false, 0},
        OutcomeCase{"long_rep3_first", [](auto &w) { w.rep(3, 4); }, 0, 4, false, 0},
        OutcomeCase{"short_rep_first", [](auto &w) { w.short_rep(); }, 0, 1, false, 0},
        OutcomeCase{"distance_2_after_one_literal", [](auto &w) { w.literal('x'); w.match(2, 2); },
                    0, 3, false, 1},
        OutcomeCase{"short_rep_after_literal", [](auto &w) { w.literal('q'); w.short_rep(); }, 0, 2,
                    true, 2},
        OutcomeCase{"end_marker_first", [](auto &w) { w.end_marker(); }, 0, 10, true, 0},
        OutcomeCase{"end_marker_before_size", [](auto &w) { literals(w, kSix); w.end_marker(); }, 0,
                    40, true, 6},
        OutcomeCase{"end_marker_after_size", [](auto &w) { literals(w, kSix); w.end_marker(); }, 0, 6,
                    true, 6},
        OutcomeCase{"match_runs_past_size", [](auto &w) { w.literal('z'); w.match(1, 200); }, 0, 50,
                    true, 50},
        OutcomeCase{"bytes_after_the_last_symbol", [](auto &w) { literals(w, kSix); }, -100, 6, true,
                    6},
        OutcomeCase{"size_zero", [](auto &w) { literals(w, kSix); }, 0, 0, true, 0},
        OutcomeCase{"empty_input", [](auto &w) { literals(w, kSix); }, 1000, 6, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeInput, FewerThanFiveStartBytesIsAnErrorWithNothingWritten)
{
    for (size_t n = 0; n < 5; ++n) {
        Decode d(Bytes(n, 0), 0);
        EXPECT_FALSE(d.ok) << n << " start bytes";
        EXPECT_EQ(d.written(), 0u);
    }
    Decode five(Bytes{0x5A, 0x11, 0x22, 0x33, 0x44}, 0); // any values, decoded size 0
    EXPECT_TRUE(five.ok);
    EXPECT_EQ(five.written(), 0u);
}

TEST(DecodeInput, AStreamCutShortIsAnErrorAndKeepsWhatWasDecoded)
{
    const Bytes text = random_bytes(4000, 7);
    Crafted s([&](auto &w) { literals(w, text); });
    Bytes cut(s.data.begin(), s.data.begin() + long(s.data.size() / 2));
    Decode d(cut, uint32_t(text.size()));
    EXPECT_FALSE(d.ok);
    ASSERT_GT(d.written(), 1000u);
    EXPECT_LT(d.written(), text.size());
    EXPECT_TRUE(std::equal(d.output.begin(), d.output.begin() + long(d.written()), text.begin()));
}

// A stream whose last bit leaves the range below 2^24: the normalisation after the last symbol
// needs the stream's final byte although every output byte is already decoded.
TEST(DecodeInput, TheFinalNormalisationRunningOutOfInputIsAnError)
{
    for (uint32_t seed = 0;; ++seed) {
        ASSERT_LT(seed, 1000u) << "no stream ending in a normalisation found";
        const Bytes text = random_bytes(1 + seed % 13, seed);
        StreamWriter w(0, 0, 0);
        literals(w, text);
        Bytes data = w.finish();
        if (!w.ends_with_normalisation())
            continue;
        ASSERT_EQ(w.decoder_input_bytes(), data.size());
        EXPECT_TRUE(Decode(data, uint32_t(text.size())).ok);
        data.pop_back();
        ASSERT_EQ(sdk_alone(data, uint32_t(text.size()), 1 << 20), SZ_ERROR_INPUT_EOF);
        EXPECT_FALSE(Decode(data, uint32_t(text.size())).ok);
        break;
    }
}

// ---- The four places where the SDK alone is stricter than the contract. ----

TEST(DecodeGaps, AnyFirstStartByteDecodesTheSame)
{
    const Bytes text = random_bytes(300, 3);
    StreamWriter w(1, 2, 2);
    literals(w, text);
    w.match(300, 273);
    w.set_first_byte(0x5A);
    const Bytes data = w.finish();
    ASSERT_EQ(sdk_alone(data, uint32_t(w.output().size()), 1 << 20, 1, 2, 2), SZ_ERROR_DATA);
    Decode d(data, uint32_t(w.output().size()), 1, 2, 2);
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(std::equal(w.output().begin(), w.output().end(), d.output.begin()));
}

TEST(DecodeGaps, AMatchMayReachBackBeyondTheHeadersDictionarySize)
{
    const Bytes text = random_bytes(9000, 4);
    Crafted s([&](auto &w) { literals(w, text); w.match(9000, 100); });
    ASSERT_EQ(sdk_alone(s.data, uint32_t(s.expected.size()), 4096), SZ_ERROR_DATA);
    Decode d(s.data, uint32_t(s.expected.size()));
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(std::equal(s.expected.begin(), s.expected.end(), d.output.begin()));
}

// After a marker the SDK also wants the range coder's code to be 0; the contract takes any marker.
TEST(DecodeGaps, AnEndMarkerIsSuccessWhateverTheCodeAfterIt)
{
    for (uint32_t seed = 0;; ++seed) {
        ASSERT_LT(seed, 1000u) << "no marker stream ending in a normalisation found";
        const Bytes text = random_bytes(1 + seed % 17, seed);
        StreamWriter w(0, 0, 0);
        literals(w, text);
        w.end_marker();
        Bytes data = w.finish();
        if (!w.ends_with_normalisation())
            continue;
        data.back() ^= 1; // read only by the last normalisation: the decoded symbols stay the same
        ASSERT_EQ(sdk_alone(data, uint32_t(text.size()) + 5, 1 << 20), SZ_ERROR_DATA);
        Decode d(data, uint32_t(text.size()) + 5);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.written(), text.size());
        break;
    }
}

TEST(DecodeGaps, RunningOutOfInputIsADataErrorNotAStatus)
{
    const Bytes text = random_bytes(100, 5);
    Crafted s([&](auto &w) { literals(w, text); });
    const Bytes cut(s.data.begin(), s.data.begin() + 30);
    ASSERT_EQ(sdk_alone(cut, 100, 1 << 20), SZ_ERROR_INPUT_EOF);
    EXPECT_FALSE(Decode(cut, 100).ok);
}

// ---- The probability table ----

struct TableCase {
    unsigned lc, lp, pb;
};

class Table : public ::testing::TestWithParam<TableCase> {};

TEST_P(Table, IsExactlyItsSizeAndEveryPropertyCombinationDecodes)
{
    const auto [lc, lp, pb] = GetParam();
    const Bytes text = random_bytes(500, lc * 25 + lp * 5 + pb);
    Crafted s([&](auto &w) { literals(w, text); w.match(250, 40); w.rep(0, 3); w.literal(1); w.short_rep(); },
              lc, lp, pb);
    Decode d(s.data, uint32_t(s.expected.size()), lc, lp, pb);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(std::equal(s.expected.begin(), s.expected.end(), d.output.begin()));
    const size_t n = table_entries(lc, lp);
    size_t untouched = 0;
    for (size_t i = 0; i < n; ++i)
        untouched += d.table[i] == kTableMarker;
    EXPECT_EQ(untouched, 0u) << "every entry is set before decoding";
    for (size_t i = n; i < d.table.size(); ++i)
        EXPECT_EQ(d.table[i], kTableMarker) << "entry " << i << " is past the table";
}

INSTANTIATE_TEST_SUITE_P(Props, Table,
                         ::testing::Values(TableCase{1, 2, 2}, TableCase{0, 0, 0}, TableCase{8, 0, 0},
                                           TableCase{0, 4, 4}, TableCase{3, 0, 2}, TableCase{8, 4, 4}));

} // namespace
