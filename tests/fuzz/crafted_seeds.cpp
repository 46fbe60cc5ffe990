// Crafted streams from the test stream writer, each on an edge of the header step or of the
// decoding contract: invalid first symbols, markers before, at and after the size, matches past
// the size or beyond the header's dictionary, the ignored header fields, the properties limit,
// the room limit, too few start bytes and a starved final normalisation.
#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

#include "fuzz_room.h"
#include "seeds.h"
#include "stream_writer.h"

namespace {

using lzmatest::StreamWriter;

constexpr uint64_t kSizeOfOutput = ~uint64_t{0} - 1; // stands for the written output's size

struct Crafted {
    const char *name;
    std::function<void(StreamWriter &)> script;
    unsigned lc = 0, lp = 0, pb = 0;
    uint64_t size = kSizeOfOutput; // the header's decoded size, all 64 bits
    int cut = 0;                   // compressed bytes removed from the end (negative: appended)
    uint32_t dict = kSeedDict;
    int first_byte = -1;           // overwrites the range coder's first byte
    int props = -1;                // overwrites the properties byte
};

void literals(StreamWriter &w, const Bytes &bytes)
{
    for (uint8_t b : bytes)
        w.literal(b);
}

// Literals, then a mix of matches, repeats and short repeats over them.
void mixed(StreamWriter &w, uint32_t seed)
{
    std::mt19937 rng(seed);
    literals(w, text(64, seed));
    for (int i = 0; i < 60; ++i) {
        const auto n = uint32_t(w.output().size());
        switch (rng() % 4) {
        case 0: w.literal(uint8_t(rng())); break;
        case 1: w.match(1 + rng() % n, 2 + rng() % 40); break;
        case 2: w.rep(rng() % 4, 2 + rng() % 20); break;
        default: w.short_rep(); break;
        }
    }
}

// A literal, then repeats of distance 1 up to exactly the room.
void fill_room(StreamWriter &w)
{
    w.literal(0x11);
    while (w.output().size() + StreamWriter::kMaxMatchLength <= kFuzzKernelRoom)
        w.rep(0, StreamWriter::kMaxMatchLength);
    w.rep(0, uint32_t(kFuzzKernelRoom - w.output().size()));
}

// Past 64 KiB of output cheaply, then a match back to the first byte.
void reach_back_to_first_byte(StreamWriter &w)
{
    w.literal('a');
    w.literal('b');
    while (w.output().size() < 70'000)
        w.rep(0, StreamWriter::kMaxMatchLength);
    w.literal('c');
    w.match(uint32_t(w.output().size()), 50);
}

const Bytes kSix = {'a', 'b', 'c', 'd', 'e', 'f'};

const std::vector<Crafted> &cases()
{
    static const std::vector<Crafted> all = {
        {.name = "literals", .script = [](auto &w) { literals(w, kSix); }},
        {.name = "dist1-len5-after-literal", .script = [](auto &w) { w.literal('x'); w.match(1, 5); }},
        {.name = "match-first", .script = [](auto &w) { w.match(1, 2); }},
        {.name = "rep3-first", .script = [](auto &w) { w.rep(3, 4); }},
        {.name = "short-rep-first", .script = [](auto &w) { w.short_rep(); }},
        {.name = "dist2-after-one-literal", .script = [](auto &w) { w.literal('x'); w.match(2, 2); },
         .size = 3},
        {.name = "marker-first", .script = [](auto &w) { w.end_marker(); }, .size = 10},
        {.name = "marker-before-size", .script = [](auto &w) { literals(w, kSix); w.end_marker(); },
         .size = 40},
        {.name = "marker-after-size", .script = [](auto &w) { literals(w, kSix); w.end_marker(); }},
        {.name = "match-past-size", .script = [](auto &w) { w.literal('z'); w.match(1, 200); },
         .size = 50},
        {.name = "bytes-after-last-symbol", .script = [](auto &w) { literals(w, kSix); }, .cut = -100},
        {.name = "size-zero", .script = [](auto &w) { literals(w, kSix); }, .size = 0},
        {.name = "cut-in-the-middle", .script = [](auto &w) { literals(w, text(4000, 5)); },
         .cut = 1500},
        // Far matches with a spare byte after them, so that where liblzma decodes the whole output
        // the fuzz target knows the loader must succeed too.
        {.name = "far-match-beyond-dict",
         .script = [](auto &w) { literals(w, noise(5000, 6)); w.match(5000, 100); }, .cut = -1,
         .dict = 4096},
        {.name = "match-to-first-byte-past-64k", .script = reach_back_to_first_byte, .cut = -1,
         .dict = 4096},
        {.name = "first-byte-nonzero",
         .script = [](auto &w) { literals(w, text(300, 7)); w.match(300, 273); }, .lc = 1, .lp = 2,
         .pb = 2, .first_byte = 0x5A},
        {.name = "dict-zero", .script = [](auto &w) { mixed(w, 8); }, .lc = 3, .pb = 2, .dict = 0},
        {.name = "dict-all-ones", .script = [](auto &w) { mixed(w, 9); }, .lc = 3, .pb = 2,
         .dict = 0xFFFF'FFFF},
        {.name = "size-high-half-set", .script = [](auto &w) { literals(w, kSix); },
         .size = (uint64_t{1} << 32) | 6},
        {.name = "size-open", .script = [](auto &w) { literals(w, kSix); w.end_marker(); },
         .size = lzmatest::kUnknownDecodedSize},
        {.name = "props-224", .script = [](auto &w) { mixed(w, 10); }, .lc = 8, .lp = 4, .pb = 4},
        {.name = "props-image", .script = [](auto &w) { mixed(w, 11); }, .lc = 1, .lp = 2, .pb = 2},
        {.name = "props-0-4-4", .script = [](auto &w) { mixed(w, 12); }, .lp = 4, .pb = 4},
        {.name = "props-225", .script = [](auto &w) { literals(w, kSix); }, .props = 225},
        {.name = "props-255", .script = [](auto &w) { literals(w, kSix); }, .props = 255},
        {.name = "fills-the-room", .script = fill_room},
        {.name = "one-past-the-room", .script = [](auto &w) { literals(w, kSix); },
         .size = kFuzzKernelRoom + 1},
    };
    return all;
}

Bytes header_and(const Bytes &data, uint64_t size, uint8_t props = 0x5D)
{
    return lzmatest::make_stream({props, kSeedDict, size}, data);
}

// Streams whose last symbol leaves the range below 2^24, so the final normalisation reads the
// last byte: complete, cut by that byte, and (with a marker) with that byte changed, which leaves
// the range coder's code nonzero after the marker.
void normalisation_seeds()
{
    bool plain_done = false, marker_done = false;
    for (uint32_t seed = 0; seed < 1000 && !marker_done; ++seed) {
        const bool marker = plain_done;
        StreamWriter w(0, 0, 0);
        literals(w, noise(1 + seed % 17, seed));
        if (marker)
            w.end_marker();
        Bytes data = w.finish();
        if (!w.ends_with_normalisation())
            continue;
        if (!marker) {
            put("crafted-final-normalisation", header_and(data, w.output().size()));
            data.pop_back();
            put("crafted-final-normalisation-starved", header_and(data, w.output().size()));
            plain_done = true;
        } else {
            data.back() ^= 1;
            put("crafted-marker-code-nonzero", header_and(data, w.output().size() + 5));
            marker_done = true;
        }
    }
    if (!marker_done)
        throw std::runtime_error("no stream ending in a normalisation found");
}

} // namespace

void crafted_seeds()
{
    for (const Crafted &c : cases()) {
        StreamWriter w(c.lc, c.lp, c.pb);
        c.script(w);
        if (c.first_byte >= 0)
            w.set_first_byte(uint8_t(c.first_byte));
        Bytes data = w.finish();
        if (c.cut > 0)
            data.resize(data.size() - std::min(data.size(), size_t(c.cut)));
        else
            data.insert(data.end(), size_t(-c.cut), 0xA5);
        const uint64_t size = c.size == kSizeOfOutput ? w.output().size() : c.size;
        Bytes stream = lzmatest::make_stream({lzmatest::props_byte(c.lc, c.lp, c.pb), c.dict, size}, data);
        if (c.props >= 0)
            stream[0] = uint8_t(c.props);
        put(std::string("crafted-") + c.name, stream);
    }
    for (size_t n = 0; n < 5; ++n) // fewer compressed bytes than the range coder's start
        put("crafted-start-bytes-" + std::to_string(n), header_and(Bytes(n, 0), 0));
    normalisation_seeds();
}
