// What a boot of a payload stream must do, worked out on the host: the header's verdict, and
// for a header that passes, the outcome and the bytes of the SDK's decoder built for the host
// and driven by the decoding contract (the first start byte ignored, the whole output as the
// dictionary, an end-of-stream marker before the decoded size a success).
#pragma once

#include "system_end.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mutation {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kHeaderBytes = 13;

struct ExpectedEnd {
    // Nothing for a stream shorter than its header: the header step cannot take its fields
    // from the stream, so no end is predicted (and reading them is a violation of its own).
    std::optional<End> end;
    uint32_t kernel_size = 0; // header bytes 5..8, little-endian
    uint8_t properties = 0;
    // The kernel area, kernel_size bytes, as the boot must leave it: what it held before,
    // with the decoded bytes over its start. Empty when kernel_size is beyond the room.
    Bytes kernel_area;
};

// `kernel_room`: the bytes from the kernel load address to the loader's link address.
// `area_before(n)`: the first n bytes of the kernel area before the boot. The SDK does not
// say how far it wrote before a data error, so the host decodes over the same bytes.
ExpectedEnd expected_end(const Bytes &stream, uint32_t kernel_room,
                         const std::function<Bytes(uint32_t n)> &area_before);

} // namespace mutation
