/*
 * Turns a payload stream into a bootable image, linking only for a length not seen before. The
 * pool looks the length up in a map, links on a miss, then copies the stream over the payload
 * bytes of its own copy of that image's program, so the shared linked image stays as it was. One
 * mutex covers the map and the fixture calls; the patching itself runs outside it.
 */
#include "image_pool.h"

#include "image/boot_image_file.h"

#include <algorithm>
#include <stdexcept>

namespace mutation {

namespace {
constexpr size_t kStreamHeaderBytes = 13;
} // namespace

uint32_t payload_offset(const boardsim::LoaderLayout &layout) { return layout.payload_start - layout.link_start; }

Bytes payload_of(const systest::Image &image)
{
    const auto from = image.program.bytes.begin() + payload_offset(image.layout);
    return Bytes(from, from + (image.layout.payload_end - image.layout.payload_start));
}

const systest::Image *ImagePool::linked_for(const Bytes &stream, bool &relinked, std::string &refusal)
{
    // The fixture's image cache is not made for threads: every link goes through this lock.
    std::lock_guard lock(mutex_);
    if (auto it = by_length_.find(stream.size()); it != by_length_.end()) {
        relinked = false;
        return it->second;
    }
    const systest::Image *image;
    try {
        // The map keeps this address, so the fixture's image must stay alive and in place as long
        // as the pool is used.
        image = &systest::image_from_payload(stream);
    } catch (const std::runtime_error &e) {
        // A refusal is accepted only below 13 bytes. It is not stored, so the next stream of that
        // length asks the builder again.
        if (stream.size() >= kStreamHeaderBytes)
            throw;
        refusal = e.what();
        return nullptr;
    }
    by_length_.emplace(stream.size(), image);
    relinked = true;
    return image;
}

PooledImage ImagePool::image_for(const Bytes &stream)
{
    PooledImage p;
    p.linked = linked_for(stream, p.relinked, p.refusal);
    if (!p.linked)
        return p;
    p.program = p.linked->program;
    const boardsim::LoaderLayout &l = p.linked->layout;
    // The first test catches an image laid out for another length, the second keeps the copy below
    // inside the segment.
    if (l.payload_end - l.payload_start != stream.size() || payload_offset(l) + stream.size() > p.program.bytes.size())
        throw std::logic_error("linked image does not hold a stream of this length");
    std::copy(stream.begin(), stream.end(), p.program.bytes.begin() + payload_offset(l));
    return p;
}

Bytes ImagePool::image_file(const PooledImage &image)
{
    return boot_image::wrap_loader_image(image.program.bytes, image.program.load_address);
}

void ImagePool::check_patching_matches_link(const Bytes &stream)
{
    // With each byte inverted, a payload byte the patch failed to replace is sure to differ from
    // the link.
    Bytes other = stream;
    for (uint8_t &b : other)
        b = uint8_t(~b);
    const PooledImage patched = image_for(other); // into the image linked for `stream`'s length
    const systest::Image *linked_ptr;
    {
        std::lock_guard lock(mutex_);
        // Goes round by_length_, which would only hand back the image linked for the original
        // bytes.
        linked_ptr = &systest::image_from_payload(other);
    }
    const systest::Image &linked = *linked_ptr;
    if (patched.relinked)
        throw std::logic_error("patch check: no image of this length was linked before");
    if (patched.program.bytes != linked.program.bytes || patched.program.load_address != linked.program.load_address ||
        patched.program.entry != linked.program.entry)
        throw std::runtime_error("patching a stream into a linked image differs from linking it");
    if (image_file(patched) != systest::read_file(linked.path))
        throw std::runtime_error("the boot image file rebuilt from the segment differs from the builder's");
}

size_t ImagePool::links() const
{
    std::lock_guard lock(mutex_);
    return by_length_.size();
}

} // namespace mutation
