#include "sdk_decode.h"

extern "C" {
#include "LzmaDec.h"
}
#include <cstdlib>

namespace image_test {

namespace {
void *alloc(void *, size_t size) { return std::malloc(size); }
void release(void *, void *address) { std::free(address); }
ISzAlloc allocator = {alloc, release};
} // namespace

SdkDecode sdk_decode(std::span<const uint8_t> stream)
{
    SdkDecode d;
    if (stream.size() < LZMA_PROPS_SIZE + 8)
        return d;
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = size << 8 | stream[LZMA_PROPS_SIZE + i];
    d.out.resize(size);
    SizeT out_len = size;
    SizeT in_len = stream.size() - 13;
    ELzmaStatus status;
    const SRes res = LzmaDecode(d.out.data(), &out_len, stream.data() + 13, &in_len, stream.data(),
                                LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &allocator);
    d.ok = res == SZ_OK && out_len == size;
    d.ended_by_size = status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
    d.unread = stream.size() - 13 - in_len;
    d.out.resize(out_len);
    return d;
}

} // namespace image_test
