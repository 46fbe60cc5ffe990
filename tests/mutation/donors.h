// The streams the campaign damages and splices: the default image's own payload, the test
// kernel compressed with other properties, and a crafted stream that ends in an end-of-stream
// marker well before its decoded size.
#pragma once

#include "mutations.h"

namespace mutation {

// Builds images through the fixture: call before any worker thread starts.
std::vector<Donor> make_donors(const Bytes &default_stream);

} // namespace mutation
