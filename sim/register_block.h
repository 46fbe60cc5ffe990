// A block of SoC registers mapped at a physical address. The board maps every block of its
// table (register_blocks.cpp) with uc_mmio_map and routes each access here with the address
// of the instruction that made it; any other physical address outside RAM ends the run, and
// so does an access a block does not decode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

struct Options;
struct Report;

// One access as the bus sees it, with where it came from.
struct BusAccess {
    uint32_t offset;  // from the block's base
    unsigned size;    // bytes: 1, 2, 4 or 8
    uint32_t pc;      // the instruction that made it
    uint32_t address; // its effective address (kseg0 or kseg1); 0 where it could not be found
    bool write;
    bool kernel;      // made after the hand-off
    bool cached() const { return address >= 0x8000'0000 && address < 0xA000'0000; }
};

class RegisterBlock {
public:
    virtual ~RegisterBlock() = default;
    virtual const char *name() const = 0;
    virtual uint32_t physical_base() const = 0;
    virtual uint32_t size() const = 0;
    // False: no register the board models answers this access, and the run ends as it does
    // for an address outside every block. read/write are not called for it.
    virtual bool decodes(const BusAccess &a) const = 0;
    virtual uint32_t read(const BusAccess &a) = 0;
    virtual void write(const BusAccess &a, uint32_t value) = 0;
    // Moves what the block recorded into the run's report.
    virtual void report(Report &out) = 0;
};

// The board's register blocks, configured from the run's options; `console` receives each
// byte the UART transmits.
std::vector<std::unique_ptr<RegisterBlock>> make_register_blocks(const Options &options,
                                                                 std::function<void(uint8_t)> console);

} // namespace boardsim
