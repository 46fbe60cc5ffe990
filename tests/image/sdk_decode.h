// The LZMA SDK's own decoder, built for the host: the one decoder that reads every lc/lp
// the header allows (liblzma stops at lc + lp = 4).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace image_test {

struct SdkDecode {
    bool ok = false;           // no data error
    bool ended_by_size = false; // stopped at the decoded size with no end marker seen
    size_t unread = 0;         // stream bytes the decoder did not take
    std::vector<uint8_t> out;
};

// Decodes a whole .lzma stream into the header's decoded size.
SdkDecode sdk_decode(std::span<const uint8_t> stream);

} // namespace image_test
