// The parts of the seed corpus generator (fuzz_seed_corpus): plain inputs, streams from real
// encoders, and crafted streams from the test stream writer,
// and the saved inputs of earlier findings. Every part writes its streams,
// header and compressed data, one per file through put().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The dictionary size the generated streams carry, unless a case says otherwise.
inline constexpr uint32_t kSeedDict = 1u << 16;

// Writes one stream as a corpus file.
void put(const std::string &name, const Bytes &stream);

// Plain inputs for the encoders, made from fixed seeds.
struct Plain {
    const char *name;
    Bytes bytes;
};
Bytes text(size_t n, uint32_t seed);
Bytes noise(size_t n, uint32_t seed);
const std::vector<Plain> &plains();
const Plain &plain(const char *name);

// The stream with header bytes 5 to 12, the 64-bit decoded size, replaced.
Bytes with_size(Bytes stream, uint64_t size);

void lzma_alone_seeds(const std::string &program);
void liblzma_seeds();
void crafted_seeds();
// Each DIR/*.hex file: the stream as hex digits; whitespace and lines from '#' are ignored.
void regression_seeds(const std::string &dir);
