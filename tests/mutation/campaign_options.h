// The campaign's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace mutation {

struct CampaignOptions {
    uint64_t runs = 200;
    uint64_t seed = 1;
    unsigned jobs = 0;                // 0: one per processor, at most 8
    std::string save_failures;       // directory for failing cases; empty: none saved
    std::string log;                 // one line per run; empty: none
    std::optional<uint64_t> only;    // boot just this run and print it in full
    // A clean boot takes about a million instructions; see README.md for why this bound holds
    // any payload's decoding with room to spare.
    uint64_t step_limit = 1'000'000'000;
    bool help = false;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

CampaignOptions parse_options(int argc, char **argv); // throws UsageError
const char *usage_text();

} // namespace mutation
