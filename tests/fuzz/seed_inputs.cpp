// Plain inputs for the encoders: text, instruction-like words, a long run, noise, and the two
// smallest inputs.
#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>

#include "seeds.h"

namespace {

// Big-endian instruction-like words: a few opcodes with varying registers and immediates.
Bytes code(size_t words, uint32_t seed)
{
    static const uint32_t ops[] = {0x8C00'0000, 0xAC00'0000, 0x2400'0000, 0x0000'0021, 0x1000'0000};
    std::mt19937 rng(seed);
    Bytes b;
    for (size_t i = 0; i < words; ++i) {
        // The draws fill bits 21 to 25, bits 16 to 20 and, for about one word in four, the low 16
        // bits. For example 0x8C000000 with 2, 3 and 0x10 gives 0x8C430010, pushed as 8C 43 00 10.
        const uint32_t w = ops[rng() % std::size(ops)] | (rng() % 32) << 21 | (rng() % 32) << 16 |
                           (rng() % 4 == 0 ? rng() & 0xFFFF : 0x10);
        for (int k = 3; k >= 0; --k)
            b.push_back(uint8_t(w >> (8 * k)));
    }
    return b;
}

} // namespace

Bytes text(size_t n, uint32_t seed)
{
    static const char *const words[] = {"kernel", "loader", "cache", "line", "the", "of", "a",
                                        "decode", "payload", "stream", "0x80060000", "halt"};
    std::mt19937 rng(seed);
    std::string s;
    // Whole words are added until there are at least n characters; the cut below then makes the
    // length exact, often in mid-word.
    while (s.size() < n)
        s += std::string(words[rng() % std::size(words)]) + (rng() % 9 == 0 ? ".\n" : " ");
    return Bytes(s.begin(), s.begin() + long(n));
}

Bytes noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

const std::vector<Plain> &plains()
{
    // Built on the first call and kept until exit, so references handed out by plain() stay valid.
    static const std::vector<Plain> all = {
        {"text", text(6000, 1)},    {"text512", text(512, 2)}, {"code", code(1024, 3)},
        {"zeros", Bytes(65536, 0)}, {"noise", noise(1024, 4)}, {"empty", {}},
        {"one", Bytes{0x42}},
    };
    return all;
}

const Plain &plain(const char *name)
{
    for (const Plain &p : plains())
        if (std::string(p.name) == name)
            return p;
    throw std::logic_error(std::string("no plain input ") + name);
}

// Works on its own copy, so one encoded stream can be given several sizes. The size is stored low
// byte first: 6000 (0x1770) puts 70 17 in bytes 5 and 6, then six zeros. A stream shorter than 13
// bytes makes at() throw.
Bytes with_size(Bytes stream, uint64_t size)
{
    for (size_t i = 0; i < 8; ++i)
        stream.at(5 + i) = uint8_t(size >> (8 * i));
    return stream;
}
