// The payload stream: a .lzma stream (13-byte header, then LZMA data) that the loader decodes
// to the kernel load address. The header always carries the exact decoded size and the data
// carries no end-of-stream marker: the loader stops at the decoded size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace payload_stream {

constexpr uint32_t HEADER_SIZE = 13;
constexpr unsigned LC_MAX = 8, LP_MAX = 4, PB_MAX = 4;
constexpr uint32_t DICT_MIN = 1u << 12, DICT_MAX = 1u << 30;

// What the header announces; the loader uses lc, lp, pb and the size.
struct Properties {
    unsigned lc = 1;
    unsigned lp = 2;
    unsigned pb = 2;
    uint32_t dict_size = 8u << 20;
};

// How hard the encoder searches. It changes the data, never the header; one place to tune.
struct Effort {
    int level = 9;
    int fast_bytes = 64;          // longest match the optimum parser considers
    uint32_t match_cycles = 152;  // binary-tree search depth
    int hash_bytes = 3;           // bt3 match finder: 3-byte matches are common in MIPS code
};

struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Called now and then with the kernel bytes read and stream bytes written so far;
// returning false stops the encoder with EncodeError.
using Progress = std::function<bool(uint64_t read, uint64_t written)>;

std::vector<uint8_t> encode(std::span<const uint8_t> kernel, const Properties &props,
                            const Effort &effort = {}, const Progress &progress = {});

struct Header {
    uint8_t properties;
    uint32_t dict_size;
    uint64_t decoded_size;
    bool properties_valid() const { return properties < (PB_MAX + 1) * 45; }
    unsigned lc() const { return properties % 9; }
    unsigned lp() const { return properties % 45 / 9; }
    unsigned pb() const { return properties / 45; }
};

// The header of a stream at least 13 bytes long.
std::optional<Header> read_header(std::span<const uint8_t> stream);

uint8_t properties_byte(unsigned lc, unsigned lp, unsigned pb);

} // namespace payload_stream
