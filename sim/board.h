// The emulated board: RAM from physical 0, the SoC's register blocks, a boot monitor that
// loads a program, sets the entry state and jumps in, and a record of what happened.
//
//   boardsim::Options o;
//   o.program = boardsim::read_boot_image("boot.img");
//   o.layout = boardsim::read_loader_elf("loader.elf");   // optional: layout checks
//   o.stop_at = o.layout->symbols.at("boot_main");          // optional
//   boardsim::Board board(o);
//   boardsim::Report r = board.run();
//   auto words = board.read(0x81DF1680, 32);                // RAM after the run
#pragma once

#include "sim/program.h"
#include "sim/report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

// What the boot monitor leaves in the processor. Unset coprocessor 0 fields keep the
// processor's reset value (Status 0x20400004: CU1, BEV, ERL; Config K0 = 2).
struct EntryState {
    std::array<uint32_t, 4> a{};               // a0-a3
    std::vector<std::pair<unsigned, uint32_t>> gpr; // any other register by number (s0-s7, gp, fp, ra)
    std::optional<uint32_t> status, config, cause, watchlo, watchhi;
};

struct Options {
    Program program;
    std::optional<LoaderLayout> layout;   // enables cache/sync/CP0 tracing, write checks, per-function counts
    uint32_t ram_bytes = 64u << 20;
    uint64_t fill_seed = 0x5eed'b0a2'd51d'0001;
    std::optional<uint32_t> load_at;      // default: the program's load address
    std::optional<uint32_t> entry;        // default: the program's entry, moved with load_at
    EntryState entry_state;
    unsigned uart_busy_polls = 0;         // LSR reads "busy" this many times after each byte
    uint64_t step_limit = 4'000'000'000;  // instructions; the run stops before a block would pass it
    std::optional<uint32_t> stop_at;      // stop before executing this address, the first time
    bool run_kernel = false;              // after the hand-off, run on to a halt or the limit
    // Non-empty: once the console holds this text, the run ends (EndKind::ConsoleText) with
    // the line it is on: at the first line feed sent from the text's last byte on, at the end
    // of the emulator block holding that store.
    std::string stop_on_console;
    std::function<void(uint8_t)> console_sink; // each transmitted byte, as it is sent
};

class Board {
public:
    // Throws std::runtime_error for options the board cannot honour (RAM size, program
    // outside RAM, ...).
    explicit Board(Options options);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // One boot, from the boot monitor's jump to the end; call once.
    Report run();

    // RAM through a kseg0/kseg1 address (or a physical one below 0x20000000), after the run
    // and as it was before the run's first instruction. Throws std::out_of_range outside RAM.
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> read_initial(uint32_t address, uint32_t length) const;
    uint32_t read_word(uint32_t address) const;         // big-endian
    uint32_t read_initial_word(uint32_t address) const;

    // Where the boot monitor placed the program and where it entered it.
    uint32_t load_address() const;
    uint32_t entry_address() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Physical address behind a kseg0/kseg1 address; others pass unchanged.
constexpr uint32_t physical(uint32_t address)
{
    return (address >= 0x8000'0000 && address < 0xC000'0000) ? address & 0x1FFF'FFFF : address;
}

} // namespace boardsim
