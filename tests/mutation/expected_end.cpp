#include "expected_end.h"

#include "LzmaDec.h"

namespace mutation {

namespace {

constexpr unsigned kPropertiesLimit = 9 * 5 * 5; // lc < 9, lp < 5, pb < 5
constexpr uint32_t kDecoderProbsBase = 1846;    // probabilities other than the literal coders
constexpr uint32_t kLiteralCoderProbs = 768;
// What the SDK leaves in remainLen once it has decoded an end-of-stream marker.
constexpr unsigned kEndMarkerRemainLen = 2 + 8 + 8 + 256;

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

} // namespace

ExpectedEnd expected_end(const Bytes &stream, uint32_t kernel_room, const std::function<Bytes(uint32_t n)> &area_before)
{
    ExpectedEnd e;
    if (stream.size() < kHeaderBytes)
        return e;
    e.properties = stream[0];
    e.kernel_size = le32(&stream[5]);
    if (e.kernel_size > kernel_room) {
        e.end = e.properties >= kPropertiesLimit ? End::PropertiesHalt : End::OversizeHalt;
        return e;
    }
    e.kernel_area = area_before(e.kernel_size);
    if (e.properties >= kPropertiesLimit) {
        e.end = End::PropertiesHalt;
        return e;
    }

    CLzmaDec dec;
    dec.prop.lc = e.properties % 9;
    dec.prop.lp = e.properties % 45 / 9;
    dec.prop.pb = e.properties / 45;
    dec.prop.dicSize = 0xFFFF'FFFF; // never reached: distances are limited by the bytes written
    std::vector<CLzmaProb> probs(kDecoderProbsBase + (kLiteralCoderProbs << (dec.prop.lc + dec.prop.lp)));
    dec.probs = probs.data();
    dec.dic = e.kernel_area.data();
    dec.dicBufSize = e.kernel_size;
    LzmaDec_Init(&dec);

    // The input is the whole rest of the stream; its first byte takes no part in decoding,
    // but the SDK refuses any value but 0 there.
    Bytes input(stream.begin() + kHeaderBytes, stream.end());
    if (!input.empty())
        input[0] = 0;
    SizeT input_len = input.size();
    ELzmaStatus status;
    const SRes res = LzmaDec_DecodeToDic(&dec, e.kernel_size, input.data(), &input_len, LZMA_FINISH_ANY, &status);
    const bool ok = res == SZ_OK ? status != LZMA_STATUS_NEEDS_MORE_INPUT : dec.remainLen == kEndMarkerRemainLen;
    e.end = ok ? End::Handoff : End::DataErrorHalt;
    return e;
}

} // namespace mutation
