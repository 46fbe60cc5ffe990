/*
 * Compresses a byte span with the LZMA SDK into a header followed by data, and reads such a header
 * back. encode() checks the properties, configures an encoder handle, fills the header bytes, then
 * compresses straight into the space behind them. One SRes runs through the SDK steps: after a
 * failure the later ones are skipped, the handle is destroyed, and the code is thrown as an
 * EncodeError.
 */
#include "image/payload_stream.h"

#include "image/byte_order.h"

#include <cstdlib>
#include <string>

extern "C" {
#include "LzmaEnc.h"
}

namespace payload_stream {

namespace {

void *sdk_alloc(void *, size_t size) { return std::malloc(size); }
void sdk_free(void *, void *address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// Lets the SDK's C callback reach a std::function; the pointer is borrowed, so the function must
// outlive the encoding call.
struct ProgressBridge {
    ICompressProgress vtable; // first member: the SDK passes &vtable back
    const Progress *progress;
};

SRes progress_bridge(void *p, UInt64 read, UInt64 written)
{
    auto *bridge = static_cast<ProgressBridge *>(p);
    // A false return travels back out of LzmaEnc_MemEncode as this code and ends up as the
    // "interrupted" error.
    return (*bridge->progress)(read, written) ? SZ_OK : SZ_ERROR_PROGRESS;
}

std::string sdk_error(SRes res)
{
    switch (res) {
    case SZ_ERROR_MEM: return "out of memory";
    case SZ_ERROR_PARAM: return "stream properties out of range";
    case SZ_ERROR_OUTPUT_EOF: return "output buffer too small";
    case SZ_ERROR_PROGRESS: return "interrupted";
    default: return "encoder error " + std::to_string(res);
    }
}

} // namespace

uint8_t properties_byte(unsigned lc, unsigned lp, unsigned pb)
{
    // Mixed-radix packing that Header's accessors undo: lc 1, lp 2, pb 2 give (2 * 5 + 2) * 9 + 1
    // = 109, and 109 % 9 = 1, 109 % 45 / 9 = 2, 109 / 45 = 2.
    return uint8_t((pb * 5 + lp) * 9 + lc);
}

std::vector<uint8_t> encode(std::span<const uint8_t> kernel, const Properties &props,
                            const Effort &effort, const Progress &progress)
{
    if (props.lc > LC_MAX || props.lp > LP_MAX || props.pb > PB_MAX)
        throw EncodeError(sdk_error(SZ_ERROR_PARAM));
    if (props.dict_size < DICT_MIN || props.dict_size > DICT_MAX)
        throw EncodeError("dictionary size out of range");

    CLzmaEncProps p;
    LzmaEncProps_Init(&p);
    p.level = effort.level;
    p.dictSize = props.dict_size; // reduceSize stays unset: the header shows this dictionary
    p.lc = int(props.lc);
    p.lp = int(props.lp);
    p.pb = int(props.pb);
    p.algo = 1;
    p.btMode = 1;
    p.fb = effort.fast_bytes;
    p.numHashBytes = effort.hash_bytes;
    p.mc = effort.match_cycles;
    p.writeEndMark = 0;
    p.numThreads = 1;

    CLzmaEncHandle enc = LzmaEnc_Create(&sdk_allocator);
    if (!enc)
        throw EncodeError(sdk_error(SZ_ERROR_MEM));

    // LZMA expands incompressible data by a small fraction at most.
    const size_t capacity = kernel.size() + kernel.size() / 32 + 4096;
    std::vector<uint8_t> stream(HEADER_SIZE + capacity);

    SRes res = LzmaEnc_SetProps(enc, &p);
    SizeT props_size = LZMA_PROPS_SIZE;
    if (res == SZ_OK)
        res = LzmaEnc_WriteProperties(enc, stream.data(), &props_size);
    // The size follows the properties byte and the four dictionary bytes: offset 5 plus 8 bytes
    // fills the 13-byte header.
    byte_order::put_le(stream, LZMA_PROPS_SIZE, 8, kernel.size());

    ProgressBridge bridge{{progress_bridge}, &progress};
    // Holds the room available going in and the bytes produced coming out, which the final resize
    // uses to cut the unused tail.
    SizeT out_size = capacity;
    if (res == SZ_OK)
        res = LzmaEnc_MemEncode(enc, stream.data() + HEADER_SIZE, &out_size, kernel.data(),
                                kernel.size(), 0 /* no end marker */,
                                progress ? &bridge.vtable : nullptr, &sdk_allocator, &sdk_allocator);
    LzmaEnc_Destroy(enc, &sdk_allocator, &sdk_allocator);
    if (res != SZ_OK)
        throw EncodeError(sdk_error(res));
    stream.resize(HEADER_SIZE + out_size);
    return stream;
}

std::optional<Header> read_header(std::span<const uint8_t> stream)
{
    // Only the length is checked; judging the properties byte is left to properties_valid().
    if (stream.size() < HEADER_SIZE)
        return std::nullopt;
    return Header{stream[0], uint32_t(byte_order::get_le(stream, 1, 4)),
                  byte_order::get_le(stream, 5, 8)};
}

} // namespace payload_stream
