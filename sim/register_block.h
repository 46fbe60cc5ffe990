// A block of SoC registers mapped at a physical address. The board maps every block of its
// table (register_blocks.cpp) with uc_mmio_map and routes each access here with the address
// of the instruction that made it; any other physical address outside RAM ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

struct Options;
struct Report;

class RegisterBlock {
public:
    virtual ~RegisterBlock() = default;
    virtual const char *name() const = 0;
    virtual uint32_t physical_base() const = 0;
    virtual uint32_t size() const = 0;
    // offset from the block's base; size in bytes (1, 2, 4 or 8); pc of the access.
    virtual uint32_t read(uint32_t offset, unsigned size, uint32_t pc) = 0;
    virtual void write(uint32_t offset, unsigned size, uint32_t value, uint32_t pc) = 0;
    // Moves what the block recorded into the run's report.
    virtual void report(Report &out) = 0;
};

// The board's register blocks, configured from the run's options.
std::vector<std::unique_ptr<RegisterBlock>> make_register_blocks(const Options &options);

} // namespace boardsim
