/*
 * Builds a damaged payload stream that a seed and a run index fully determine. make_case copies a
 * donor's stream and hands it to one or two functions from kKinds, which change it in place and
 * return a text of what they did. They all draw from one Rng, so adding, dropping or reordering a
 * draw, or moving a table entry, changes which case an index stands for. Each function must accept
 * a stream of any length, even an empty one, because an earlier change may have cut it.
 */
#include "mutations.h"

#include <algorithm>
#include <cstdio>

namespace mutation {

namespace {

// Header fields: properties byte, dictionary size, decoded size in two little-endian halves.
constexpr size_t kPropertiesAt = 0, kDictionaryAt = 1, kSizeLowAt = 5, kSizeHighAt = 9;
constexpr size_t kHeaderBytes = 13;
constexpr size_t kRangeStartBytes = 5;   // the range decoder's start bytes follow the header
constexpr uint32_t kLongestRun = 64;     // bytes put in, left out or erased at once
constexpr uint32_t kLongestTail = 4096;  // bytes appended: a write past the stream's end

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}
std::string dec(uint64_t v) { return std::to_string(v); }

// Little-endian; the caller makes sure four bytes exist at `at`. The top byte is widened to
// unsigned first, since shifting 0x80 or more left by 24 as an int would reach the sign bit.
uint32_t get32(const Bytes &s, size_t at) { return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24; }
void put32(Bytes &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = uint8_t(v >> (8 * i));
}
void random_bytes(Rng &rng, uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = rng.byte();
}

// A word value from `choices`, or, when the draw falls past them, a random one.
uint32_t pick(Rng &rng, std::initializer_list<uint32_t> choices, uint32_t random_below = 0)
{
    // There is one outcome more than there are choices: with two choices, 0 and 1 select them and
    // 2 means a random value. That value lies below random_below, or is a full 32-bit word when
    // random_below is 0.
    const size_t i = rng.below(choices.size() + 1);
    if (i < choices.size())
        return choices.begin()[i];
    return random_below ? uint32_t(rng.below(random_below)) : rng.word();
}

// Flips one to eight bits within the first span bytes. Positions read byte.bit with bit 0 the
// lowest, so 13.7 toggles 0x80 in byte 13. The same bit can come up twice, which restores it; the
// text lists both flips.
std::string bit_flips(Rng &rng, Bytes &s, size_t span)
{
    if (span == 0)
        return "no bit to flip";
    std::string d = "flip";
    for (uint64_t n = rng.between(1, 8); n > 0; --n) {
        const size_t at = rng.below(span);
        const unsigned bit = unsigned(rng.below(8));
        s[at] ^= uint8_t(1u << bit);
        d += " " + dec(at) + "." + dec(bit);
    }
    return d;
}

std::string flips_anywhere(Rng &rng, Bytes &s, const MutationContext &) { return bit_flips(rng, s, s.size()); }

std::string flips_in_header(Rng &rng, Bytes &s, const MutationContext &)
{
    // Limits the flips to the first 18 bytes, or to the whole stream if it is shorter.
    return bit_flips(rng, s, std::min(s.size(), kHeaderBytes + kRangeStartBytes));
}

std::string byte_changes(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.empty())
        return "no byte to change";
    std::string d = "set";
    for (uint64_t n = rng.between(1, 4); n > 0; --n) {
        const size_t at = rng.below(s.size());
        s[at] = uint8_t(pick(rng, {0x00, 0xFF}, 256));
        d += " [" + dec(at) + "]=" + hex(s[at]);
    }
    return d;
}

std::string truncate(Rng &rng, Bytes &s, const MutationContext &)
{
    // One cut in four lands in the header or the range decoder's start, where the boundaries are.
    const size_t near_start = std::min(s.size(), kHeaderBytes + kRangeStartBytes + 7);
    // near_start is at most 13 + 5 + 7 = 25, so a near cut keeps 0 to 25 bytes. The + 1 in both
    // draws allows keeping everything, which leaves the stream unchanged.
    const size_t keep = rng.percent(25) ? rng.below(near_start + 1) : rng.below(s.size() + 1);
    s.resize(std::min(keep, s.size()));
    return "cut to " + dec(s.size()) + " bytes";
}

std::string kernel_size(Rng &rng, Bytes &s, const MutationContext &ctx)
{
    if (s.size() < kSizeLowAt + 4)
        return "no size field";
    // The neighbours are computed in 32 bits and wrap: a size of 0 gives 0xFFFFFFFF for size - 1.
    // Passing room + 1 as the bound makes room itself the largest random value.
    const uint32_t size = get32(s, kSizeLowAt), room = ctx.kernel_room;
    // Random values mostly within the room: beyond it only the refusal is reached.
    const uint32_t v = rng.percent(80)
        ? pick(rng, {0, 1, size - 1, size + 1, size / 2, size * 2, room, room + 1, 0xFFFF'FFFF}, room + 1)
        : rng.word();
    put32(s, kSizeLowAt, v);
    return "kernel_size " + hex(size) + " -> " + hex(v);
}

std::string dictionary_size(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.size() < kDictionaryAt + 4)
        return "no dictionary field";
    // No bound is given, so the fifth outcome is any 32-bit word.
    const uint32_t v = pick(rng, {0, 1, 0xFFFF'FFFF, 1u << 12});
    put32(s, kDictionaryAt, v);
    return "dictionary size -> " + hex(v);
}

std::string size_high_half(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.size() < kSizeHighAt + 4)
        return "no high size half";
    const uint32_t v = pick(rng, {1, 0xFFFF'FFFF});
    put32(s, kSizeHighAt, v);
    return "size high half -> " + hex(v);
}

std::string properties(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.empty())
        return "no properties byte";
    const uint8_t was = s[kPropertiesAt];
    // The edges of the range, its neighbours, any valid triple, any byte.
    const uint32_t v = pick(rng, {224, 225, 255, 0, 8, 9, 44, 45, uint32_t(was + 1), uint32_t(was - 1), uint32_t(rng.below(225))}, 256);
    // The cast wraps the neighbours into a byte: a properties byte of 0 has 255 below it, and 255
    // has 0 above it. The text reads the stored byte back, not v.
    s[kPropertiesAt] = uint8_t(v);
    return "properties " + dec(was) + " -> " + dec(s[kPropertiesAt]);
}

std::string random_tail(Rng &rng, Bytes &s, const MutationContext &)
{
    // `at` is the old length, taken before the resize. n is at least 1, so s[at] exists even when
    // the stream was empty.
    const size_t n = rng.between(1, kLongestTail), at = s.size();
    s.resize(at + n);
    random_bytes(rng, &s[at], n);
    return "append " + dec(n) + " random bytes";
}

std::string overwrite_tail(Rng &rng, Bytes &s, const MutationContext &)
{
    // from may equal the length; then nothing is overwritten.
    const size_t from = rng.below(s.size() + 1);
    random_bytes(rng, s.data() + from, s.size() - from);
    return "random bytes from " + dec(from) + " on";
}

std::string insert(Rng &rng, Bytes &s, const MutationContext &)
{
    // `at` may equal the length, which appends the run.
    const size_t at = rng.below(s.size() + 1), n = rng.between(1, kLongestRun);
    Bytes run(n);
    random_bytes(rng, run.data(), n);
    s.insert(s.begin() + at, run.begin(), run.end());
    return "insert " + dec(n) + " random bytes at " + dec(at);
}

std::string erase(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.empty())
        return "nothing to delete";
    // `at` lies inside the stream, so at least one byte goes. The run is clipped at the end: from
    // 90 in a stream of 100, a drawn 64 becomes 10.
    const size_t at = rng.below(s.size()), n = std::min<size_t>(rng.between(1, kLongestRun), s.size() - at);
    s.erase(s.begin() + at, s.begin() + at + n);
    return "delete " + dec(n) + " bytes at " + dec(at);
}

std::string blank_run(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.empty())
        return "nothing to blank";
    // An erased flash page reads all ones; a zeroed buffer all zeros.
    const uint8_t fill = rng.percent(50) ? 0xFF : 0x00;
    const size_t at = rng.below(s.size()), n = std::min<size_t>(rng.between(1, kLongestRun * 4), s.size() - at);
    std::fill_n(s.begin() + at, n, fill);
    return "fill " + dec(n) + " bytes at " + dec(at) + " with " + hex(fill);
}

std::string duplicate_run(Rng &rng, Bytes &s, const MutationContext &)
{
    if (s.size() < 2)
        return "nothing to duplicate";
    const size_t from = rng.below(s.size()), to = rng.below(s.size());
    const size_t n = std::min<size_t>({rng.between(1, kLongestRun * 4), s.size() - from, s.size() - to});
    // The source goes through a temporary because the two ranges may overlap: copying in place
    // from 0 to 1 would smear the first byte along the run.
    std::copy_n(Bytes(s.begin() + from, s.begin() + from + n).begin(), n, s.begin() + to);
    return "copy " + dec(n) + " bytes from " + dec(from) + " to " + dec(to);
}

std::string splice(Rng &rng, Bytes &s, const MutationContext &ctx)
{
    // The donor may be the one this case started from. The two cut points are independent, so the
    // result can be shorter or longer than either stream, or empty.
    const Donor &other = ctx.donors[rng.below(ctx.donors.size())];
    const size_t keep = rng.below(s.size() + 1), from = rng.below(other.stream.size() + 1);
    s.resize(keep);
    s.insert(s.end(), other.stream.begin() + from, other.stream.end());
    return "first " + dec(keep) + " bytes, then " + other.name + " from " + dec(from);
}

const std::vector<MutationKind> kKinds = {
    {"bit-flips", flips_anywhere},
    {"header-bit-flips", flips_in_header},
    {"byte-changes", byte_changes},
    {"truncate", truncate},
    {"kernel-size", kernel_size},
    {"dictionary-size", dictionary_size},
    {"size-high-half", size_high_half},
    {"properties", properties},
    {"random-tail", random_tail},
    {"overwrite-tail", overwrite_tail},
    {"insert", insert},
    {"delete", erase},
    {"blank-run", blank_run},
    {"duplicate-run", duplicate_run},
    {"splice", splice},
};

} // namespace

const std::vector<MutationKind> &mutation_kinds() { return kKinds; }

// ctx.donors needs at least two entries, since the other donors are drawn from size() - 1. With
// four donors, below(3) gives 0 to 2, hence donors 1 to 3.
Case make_case(uint64_t seed, uint64_t index, const MutationContext &ctx)
{
    Rng rng(seed, index);
    Case c;
    // Mostly the default image's stream; the other donors bring other properties and an
    // end-of-stream marker.
    c.donor = rng.percent(70) ? 0 : 1 + rng.below(ctx.donors.size() - 1);
    c.stream = ctx.donors[c.donor].stream;
    c.description = ctx.donors[c.donor].name + ": ";
    const MutationKind &first = kKinds[rng.below(kKinds.size())];
    c.kind = first.name;
    c.description += first.apply(rng, c.stream, ctx);
    // One case in four takes a second blow.
    if (rng.percent(25)) {
        // The second kind may equal the first and works on the stream as the first left it, so it
        // can find its field already cut off and only report that.
        const MutationKind &second = kKinds[rng.below(kKinds.size())];
        c.description += std::string("; ") + second.name + ": " + second.apply(rng, c.stream, ctx);
    }
    return c;
}

} // namespace mutation
