/*
 * Gives each end of a boot its short name and the console text that goes with it. transcript puts
 * the messages of the chosen end after the caller's prefix, using the fixture's on_wire for the
 * line ends.
 */
#include "system_end.h"

#include <cstdio>

#include "boot_fixture.h"

namespace mutation {

using systest::on_wire;

const char *end_name(End e)
{
    switch (e) {
    case End::Handoff: return "hand-off";
    case End::PropertiesHalt: return "props-halt";
    case End::DataErrorHalt: return "data-error";
    case End::OversizeHalt: return "oversize";
    case End::Other: return "other";
    }
    return "?";
}

// The prefix must already be in wire form: only the text added here passes through on_wire, and a
// second pass would double the carriage returns.
std::string transcript(End end, const std::string &prefix, uint32_t kernel_load)
{
    static constexpr char kHalted[] = "\nSystem halted!\n";
    static constexpr char kDecompressing[] = "Decompressing kernel... ";
    switch (end) {
    case End::Handoff: {
        char starting[48];
        std::snprintf(starting, sizeof starting, "Starting kernel at %08x...\n\n", kernel_load);
        return prefix + on_wire(std::string(kDecompressing) + "done!\n" + starting);
    }
    case End::PropertiesHalt:
        return prefix + on_wire(std::string("Incorrect LZMA stream properties!\n") + kHalted);
    case End::DataErrorHalt:
        return prefix + on_wire(std::string(kDecompressing) + "failed, data error!\n" + kHalted);
    case End::OversizeHalt:
        return prefix + on_wire(std::string("Decoded kernel size too large!\n") + kHalted);
    case End::Other: break;
    }
    // Other has no fixed text, so even the prefix is left out.
    return {};
}

} // namespace mutation
