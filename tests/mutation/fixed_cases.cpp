#include "fixed_cases.h"

#include "stream_writer.h"

#include <algorithm>

namespace mutation {

namespace {

constexpr size_t kHeaderBytes = 13, kSizeLowAt = 5;

Bytes with_size(Bytes s, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        s[kSizeLowAt + i] = uint8_t(size >> (8 * i));
    return s;
}
Bytes cut(Bytes s, size_t n)
{
    s.resize(n);
    return s;
}

// The longest decoding a header can ask for: the largest probability table (lc 8, lp 4), then
// the whole room below the loader filled from long repeats, a few bits each. Its count of
// instructions is what the step limit must stay well above.
Bytes whole_room_of_repeats(const Bytes &, uint32_t room)
{
    constexpr unsigned lc = 8, lp = 4, pb = 4;
    lzmatest::StreamWriter w(lc, lp, pb);
    w.literal(0x5A);
    for (uint32_t left = room - 1; left > 0;) {
        // A last piece of one byte cannot be a repeat: end on two pieces of at least two.
        uint32_t n = std::min(left, lzmatest::StreamWriter::kMaxMatchLength);
        if (left - n == 1)
            --n;
        w.rep(0, n);
        left -= n;
    }
    return lzmatest::make_stream({lzmatest::props_byte(lc, lp, pb), 1u << 23, room}, w.finish());
}

const std::vector<FixedCase> kCases = {
    // Anchors: one per end.
    {"anchor: the default stream", [](const Bytes &s, uint32_t) { return s; }, End::Handoff},
    {"anchor: properties byte 225", [](const Bytes &s, uint32_t) { Bytes m = s; m[0] = 225; return m; }, End::PropertiesHalt},
    {"anchor: decoded size one past the room", [](const Bytes &s, uint32_t room) { return with_size(s, room + 1); }, End::OversizeHalt},
    {"anchor: four compressed bytes", [](const Bytes &s, uint32_t) { return cut(s, kHeaderBytes + 4); }, End::DataErrorHalt},
    {"anchor: the whole room from repeats, lc 8 lp 4", whole_room_of_repeats, End::Handoff},

    // Regressions. A stream shorter than its header: the header step reads past the stream's
    // end, and the decoder is handed a count that wrapped below zero (found by seed 1, runs
    // 474 "cut to 12 bytes" and 338 "cut to 0 bytes"). Which end it must reach is not settled.
    {"regression: stream cut to 12 bytes", [](const Bytes &s, uint32_t) { return cut(s, kHeaderBytes - 1); }, std::nullopt},
    {"regression: empty stream", [](const Bytes &s, uint32_t) { return cut(s, 0); }, std::nullopt},
};

} // namespace

const std::vector<FixedCase> &fixed_cases() { return kCases; }

} // namespace mutation
