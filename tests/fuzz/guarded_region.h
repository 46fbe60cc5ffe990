// A heap region of exactly n elements between guards, kept from run to run so that large regions
// cost no fresh pages each time. Everything in the block outside the region is poisoned for
// AddressSanitizer, so a touch is reported at the access itself; the kGuardBytes on either side of
// the region also hold canaries that guards_intact() checks afterwards, which catches a stray write
// in a build without the sanitizer too.
#pragma once

#include <sanitizer/asan_interface.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

template <typename T>
class GuardedRegion {
public:
    static constexpr size_t kGuardBytes = 4096;
    static constexpr uint8_t kCanary = 0xC5;

    GuardedRegion() = default;
    ~GuardedRegion() { release(); }
    GuardedRegion(const GuardedRegion &) = delete;
    GuardedRegion &operator=(const GuardedRegion &) = delete;

    // Makes the region exactly n elements, every byte set to fill.
    void resize(size_t n, uint8_t fill)
    {
        bytes_ = n * sizeof(T);
        if (base_ == nullptr || bytes_ > capacity_) {
            release();
            capacity_ = bytes_;
            base_ = static_cast<unsigned char *>(std::malloc(block_bytes()));
            if (base_ == nullptr)
                throw std::bad_alloc();
        }
        ASAN_UNPOISON_MEMORY_REGION(base_, 2 * kGuardBytes + bytes_);
        std::memset(base_, kCanary, kGuardBytes);
        std::memset(base_ + kGuardBytes, fill, bytes_);
        std::memset(base_ + kGuardBytes + bytes_, kCanary, kGuardBytes);
        poison_outside();
    }

    T *data() { return reinterpret_cast<T *>(base_ + kGuardBytes); }
    size_t size() const { return bytes_ / sizeof(T); }

    bool guards_intact()
    {
        static const auto canaries = [] {
            std::array<unsigned char, kGuardBytes> a;
            a.fill(kCanary);
            return a;
        }();
        ASAN_UNPOISON_MEMORY_REGION(base_, 2 * kGuardBytes + bytes_);
        const bool intact = std::memcmp(base_, canaries.data(), kGuardBytes) == 0 &&
                            std::memcmp(base_ + kGuardBytes + bytes_, canaries.data(), kGuardBytes) == 0;
        poison_outside();
        return intact;
    }

private:
    size_t block_bytes() const { return 2 * kGuardBytes + capacity_; }

    // The left guard, and everything from the region's end to the block's end.
    void poison_outside()
    {
        ASAN_POISON_MEMORY_REGION(base_, kGuardBytes);
        ASAN_POISON_MEMORY_REGION(base_ + kGuardBytes + bytes_, block_bytes() - kGuardBytes - bytes_);
    }

    void release()
    {
        if (base_ != nullptr)
            ASAN_UNPOISON_MEMORY_REGION(base_, block_bytes());
        std::free(base_);
        base_ = nullptr;
    }

    unsigned char *base_ = nullptr;
    size_t capacity_ = 0;
    size_t bytes_ = 0;
};
