#include "liblzma_reference.h"

#include <lzma.h>

#include <stdexcept>
#include <vector>

#include "fuzz_room.h"

namespace {

constexpr uint64_t kSizeNotGiven = ~uint64_t{0};

// One decoder for every run: with the same dictionary size each time, liblzma keeps its
// dictionary from one initialisation to the next instead of allocating it afresh.
constexpr uint32_t kDict = kFuzzKernelRoom;
lzma_stream decoder = LZMA_STREAM_INIT;
std::vector<uint8_t> stream;
std::vector<uint8_t> out(kDict);

} // namespace

std::optional<ReferenceDecode> liblzma_reference(unsigned lc, unsigned lp, unsigned pb,
                                                 uint32_t out_size, const uint8_t *data,
                                                 size_t len)
{
    if (lc + lp > LZMA_LCLP_MAX)
        return std::nullopt;
    if (out_size > kDict)
        throw std::logic_error("liblzma_reference: output larger than its dictionary");

    stream.clear();
    stream.push_back(static_cast<uint8_t>((pb * 5 + lp) * 9 + lc));
    for (int i = 0; i < 4; ++i)
        stream.push_back(static_cast<uint8_t>(kDict >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        stream.push_back(static_cast<uint8_t>(kSizeNotGiven >> (8 * i)));
    const size_t data_start = stream.size();
    stream.insert(stream.end(), data, data + len);
    if (len > 0)
        stream[data_start] = 0;

    if (lzma_alone_decoder(&decoder, UINT64_MAX) != LZMA_OK)
        return std::nullopt;
    decoder.next_in = stream.data();
    decoder.avail_in = stream.size();
    decoder.next_out = out.data();
    decoder.avail_out = out_size;
    lzma_ret ret;
    do
        ret = lzma_code(&decoder, LZMA_FINISH);
    while (ret == LZMA_OK); // ends in LZMA_BUF_ERROR once neither buffer moves
    const size_t data_read = decoder.total_in > data_start ? size_t(decoder.total_in) - data_start : 0;
    return ReferenceDecode{out.data(), size_t(decoder.total_out), ret == LZMA_STREAM_END, data_read};
}
