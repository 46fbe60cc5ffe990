// Glue between the loader and the LZMA SDK's single-call decoder (LzmaDec.c, unchanged).
// The SDK is stricter than the loader's decoding contract in four places; each is closed here.
#include "loader/decode.h"

#include "LzmaDec.h"
#include "loader/layout.h"

namespace {

// What the SDK leaves in remainLen once it has decoded an end-of-stream marker.
constexpr unsigned kEndMarkerRemainLen = 2 + 8 + 8 + 256;

// The whole output is the dictionary, so no distance is limited by the header's
// dictionary size; with this size the SDK limits distances by the bytes written so far.
constexpr UInt32 kWholeOutputIsDictionary = 0xFFFF'FFFF;

} // namespace

bool decode_payload()
{
    lzma_probs = prob_table();

    CLzmaDec dec;
    dec.prop.lc = lzma_lc;
    dec.prop.lp = lzma_lp;
    dec.prop.pb = lzma_pb;
    dec.prop.dicSize = kWholeOutputIsDictionary;
    dec.probs = lzma_probs;
    dec.dic = kernel_load_address();
    dec.dicBufSize = kernel_size;
    LzmaDec_Init(&dec);

    const unsigned char *src = payload_cursor;
    SizeT src_len = payload_left;
    // The first range-coder start byte takes no part in decoding, but the SDK refuses a
    // nonzero one: hand it a zero in its place.
    if (src_len > 0) {
        dec.tempBuf[0] = 0;
        dec.tempBufSize = 1;
        ++src;
        --src_len;
    }

    ELzmaStatus status;
    const SRes res = LzmaDec_DecodeToDic(&dec, kernel_size, src, &src_len, LZMA_FINISH_ANY, &status);
    if (res == SZ_OK)
        return status != LZMA_STATUS_NEEDS_MORE_INPUT; // input ran out: a data error
    // An end-of-stream marker is success whatever the range coder's code holds after it.
    return dec.remainLen == kEndMarkerRemainLen;
}
