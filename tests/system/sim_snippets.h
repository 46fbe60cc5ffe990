// Support for the simulator's self-tests: small hand-written programs assembled into one object,
// one section per program, global labels as offsets into it.
#pragma once

#include "image/elf32_reader.h"
#include "sim/board.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtest {

inline constexpr uint32_t kLoad = 0x8006'0000;
inline constexpr uint32_t kLink = 0x8180'0000;

class Snippets {
public:
    // The object the test executable was built with (SNIPPETS_OBJECT).
    static const Snippets &get()
    {
        static const Snippets s;
        return s;
    }

    std::vector<uint8_t> bytes(const std::string &name) const
    {
        const elf32::Section *s = elf_.section(".text." + name);
        if (!s)
            throw std::runtime_error("no snippet " + name);
        const auto c = elf_.contents(*s);
        return {c.begin(), c.end()};
    }

    uint32_t offset(const std::string &label) const
    {
        const elf32::Symbol *s = elf_.symbol(label);
        if (!s)
            throw std::runtime_error("no label " + label);
        return s->value;
    }

private:
    Snippets() : elf_(elf32::File::load(SNIPPETS_OBJECT)) {}
    elf32::File elf_;
};

// A label's address with its snippet placed at base.
inline uint32_t at(const std::string &label, uint32_t base = kLoad) { return base + Snippets::get().offset(label); }

// Options that boot one snippet as a raw program.
inline boardsim::Options snippet(const std::string &name, uint32_t load = kLoad)
{
    boardsim::Options o;
    o.program = boardsim::raw_program(Snippets::get().bytes(name), load);
    o.ram_bytes = 32u << 20;
    o.step_limit = 1'000'000;
    return o;
}

} // namespace simtest
