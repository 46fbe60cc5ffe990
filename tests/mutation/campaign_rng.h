// Seeded random numbers that depend only on the campaign seed and the run's index, so a run
// mutates and boots the same way whatever the number of threads and on every host.
#pragma once

#include <cstdint>

namespace mutation {

class Rng {
public:
    // One independent sequence per (seed, stream): a run uses its index as the stream.
    Rng(uint64_t seed, uint64_t stream) : state_(seed)
    {
        state_ ^= mix(stream + 0x6A09'E667'F3BC'C909);
        next();
    }

    uint64_t next() { return mix(state_ += 0x9E37'79B9'7F4A'7C15); }

    // 0 .. n-1; n must be above 0. The multiply-shift keeps the bias below 2^-32 for the sizes
    // used here.
    uint64_t below(uint64_t n) { return uint64_t((unsigned __int128)next() * n >> 64); }
    // lo .. hi, both included.
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    bool percent(unsigned p) { return below(100) < p; }
    uint8_t byte() { return uint8_t(next()); }
    uint32_t word() { return uint32_t(next() >> 32); }

private:
    // splitmix64's finaliser.
    static uint64_t mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
        return z ^ (z >> 31);
    }

    uint64_t state_;
};

} // namespace mutation
