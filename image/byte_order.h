// Big- and little-endian field access on byte buffers. ELF files for the target are
// big-endian; the .lzma stream header is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace byte_order {

inline uint16_t get_be16(std::span<const uint8_t> b, size_t at)
{
    return uint16_t(b[at] << 8 | b[at + 1]);
}

inline uint32_t get_be32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

inline void put_be16(std::span<uint8_t> b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

inline void put_be32(std::span<uint8_t> b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

inline uint64_t get_le(std::span<const uint8_t> b, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

inline void put_le(std::span<uint8_t> b, size_t at, int width, uint64_t v)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace byte_order
