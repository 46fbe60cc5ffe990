#include "donors.h"

#include "boot_fixture.h"
#include "image_pool.h"
#include "stream_writer.h"

namespace mutation {

namespace {

// Literals, new matches, all four repeats and short repeats, then the marker with 256 bytes
// of the announced size still to come.
Bytes marker_stream()
{
    constexpr unsigned lc = 3, lp = 0, pb = 2;
    lzmatest::StreamWriter w(lc, lp, pb);
    for (char c : std::string("damaged payloads end in one of four ways. "))
        w.literal(uint8_t(c));
    w.match(20, 40);
    w.rep(0, 10);
    w.literal('!');
    w.match(7, 273);
    w.rep(1, 33);
    w.short_rep();
    w.rep(2, 5);
    w.rep(3, 9);
    for (uint8_t b = 0; b < 32; ++b)
        w.literal(b);
    w.match(300, 100);
    w.end_marker();
    const Bytes data = w.finish();
    const uint64_t announced = w.output().size() + 256;
    return lzmatest::make_stream({lzmatest::props_byte(lc, lp, pb), 1u << 16, announced}, data);
}

} // namespace

std::vector<Donor> make_donors(const Bytes &default_stream)
{
    const systest::Image &other_props = systest::image_from_kernel(systest::test_kernel(), {"--lc", "0", "--lp", "0", "--pb", "0"});
    return {
        {"default", default_stream},
        {"kernel-lc0-lp0-pb0", payload_of(other_props)},
        {"marker-stream", marker_stream()},
    };
}

} // namespace mutation
