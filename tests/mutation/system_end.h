// The ends a boot may reach, whatever its payload: the hand-off, or one of the three halts
// with its messages. Anything else is a failure of the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mutation {

enum class End : uint8_t {
    Handoff,        // the stream decoded; the kernel was entered
    PropertiesHalt, // properties byte 225 or more
    DataErrorHalt,  // the decoder gave up
    OversizeHalt,   // decoded size beyond the room below the running loader
    Other,          // none of the above: an exception, the step limit, a wrong transcript
};
inline constexpr size_t kEndCount = size_t(End::Other) + 1;

const char *end_name(End e);

// The console bytes of a whole boot that reaches `end`, as they arrive on the wire (each line
// feed followed by a carriage return). `prefix` is what every boot prints before the header
// step: both banner lines.
std::string transcript(End end, const std::string &prefix, uint32_t kernel_load);

} // namespace mutation
