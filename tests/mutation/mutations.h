// The damage a payload stream can suffer on its way into a boot image: flipped bits, changed
// or erased bytes, a cut or an overlong write, header fields of another stream, bytes put in
// or left out, two streams spliced. Each kind is one seeded function; a case is one base
// stream with one kind applied, sometimes followed by a second.
#pragma once

#include "campaign_rng.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mutation {

using Bytes = std::vector<uint8_t>;

struct Donor {
    std::string name;
    Bytes stream;
};

struct MutationContext {
    std::vector<Donor> donors; // [0]: the default image's payload stream
    uint32_t kernel_room = 0;  // largest decoded size the loader takes
};

struct MutationKind {
    const char *name;
    // Changes `stream` and says how, precisely enough to redo it by hand.
    std::string (*apply)(Rng &rng, Bytes &stream, const MutationContext &ctx);
};

const std::vector<MutationKind> &mutation_kinds();

struct Case {
    size_t donor = 0;
    std::string kind;        // the first kind applied: the row of the summary
    std::string description; // every change, in order
    Bytes stream;
};

// The case of run `index` of a campaign with `seed`.
Case make_case(uint64_t seed, uint64_t index, const MutationContext &ctx);

} // namespace mutation
