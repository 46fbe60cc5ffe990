// Boot images for mutated payload streams. A stream of a length already linked is patched
// into that image's payload bytes (the link places every stream of one length alike); a new
// length is linked by the builder through the system-test fixture. Safe to call from several
// threads.
#pragma once

#include "boot_fixture.h"

#include <map>
#include <mutex>

namespace mutation {

using Bytes = std::vector<uint8_t>;

struct PooledImage {
    boardsim::Program program;          // the image's segment with this stream as its payload
    const systest::Image *linked = nullptr; // the image whose link it shares; null if refused
    bool relinked = false;              // linked for this stream, not patched
    std::string refusal;                // the builder's message when it refused the stream
};

class ImagePool {
public:
    // A stream shorter than its header may be refused by the builder (the image's build keeps
    // that limit); any other refusal throws.
    PooledImage image_for(const Bytes &stream);

    // The boot image file, byte for byte what the builder writes for the stream.
    static Bytes image_file(const PooledImage &image);

    // Patching must give what a link gives: checked once on one stream, throws if not.
    void check_patching_matches_link(const Bytes &stream);

    size_t links() const;

private:
    const systest::Image *linked_for(const Bytes &stream, bool &relinked, std::string &refusal);

    mutable std::mutex mutex_;
    std::map<size_t, const systest::Image *> by_length_;
};

// Offset of the payload stream in the image's segment (the segment is the loader image from
// its link address on).
uint32_t payload_offset(const boardsim::LoaderLayout &layout);
// The payload stream an image carries.
Bytes payload_of(const systest::Image &image);

} // namespace mutation
