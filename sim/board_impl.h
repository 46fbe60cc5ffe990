// The board's engine state, shared by the run orchestration (board.cpp), the Unicorn hooks
// (board_hooks.cpp) and the boot monitor's stubs (boot_monitor.cpp).
#pragma once

#include "sim/board.h"
#include "sim/register_block.h"

#include <unicorn/unicorn.h>

#include <deque>
#include <memory>

namespace boardsim {

struct Board::Impl {
    // Which end a hook asked for; the orchestration acts on it once uc_emu_start returns.
    enum class Pending { None, Handoff, StopAt, Halt, StepLimit, Exception, ConsoleText };

    // A loader instruction that is hooked: CACHE, SYNC, MTC0 or EHB.
    struct Site {
        Impl *impl;
        uint32_t address;
        uint32_t word;
    };

    // Everything the block hook touches, together.
    struct Hot {
        uint64_t total = 0;
        uint64_t limit = 0;
        uint32_t block_pc = 0, block_size = 0;
        // Loader code seen at two places: [0] its link address, [1] where start-up runs.
        uint32_t view_base[2] = {0, 0};
        uint32_t view_len[2] = {0, 0};
        const uint16_t *function_of_word = nullptr; // bucket per word of loader code
        uint64_t *bucket_counts = nullptr;          // [0] loader code outside any function
        bool ran_at_link = false;
        bool in_rom_stub = false;
        const uint8_t *ram = nullptr;
        uint32_t ram_bytes = 0;
    };

    explicit Impl(Options o);
    ~Impl();

    Report run();

    // Orchestration steps (board.cpp).
    void prepare_memory();
    void build_function_table();
    void add_hooks();
    void trace_loader_sites();
    void drop_loader_sites();
    CpuState read_cpu_state();
    void uncount_from(uint32_t pc);
    void locate_fault(ExceptionInfo &e, const std::array<uint32_t, 32> &gpr) const;
    void check_writes();
    void fill_function_counts();

    // Boot monitor (boot_monitor.cpp): runs code from the boot ROM, mapped only meanwhile.
    void run_rom_stub(uint32_t rom_offset, const std::vector<uint32_t> &words);
    void apply_entry_state();
    Cp0State read_cp0();

    // Hooks (board_hooks.cpp).
    static void on_block(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void on_site(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void on_handoff(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void on_stop_at(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void on_interrupt(uc_engine *uc, uint32_t intno, void *user);
    static bool on_invalid(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t value, void *user);
    static uint64_t on_mmio_read(uc_engine *uc, uint64_t offset, unsigned size, void *user);
    static void on_mmio_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value, void *user);
    BusAccess locate_mmio(const RegisterBlock &block, uint64_t offset, unsigned size, bool write);
    void not_decoded(const RegisterBlock &block, const BusAccess &a);
    void request(Pending p);
    void on_console(uint8_t byte);

    uint32_t gpr(unsigned n) const;
    std::array<uint32_t, 32> gprs() const;
    bool ram_word(uint32_t address, uint32_t &word) const;

    Options opt;
    uc_engine *uc = nullptr;
    uint8_t *ram = nullptr;
    uint32_t ram_bytes = 0;
    std::unique_ptr<uint8_t[]> initial;
    uint32_t load = 0, entry = 0, run_base = 0;
    uint32_t kernel_load = kDefaultKernelLoad;
    bool ran = false;

    Hot hot;
    std::vector<uint16_t> function_table;
    std::vector<uint64_t> bucket_counts;
    uint32_t code_len = 0;

    std::vector<std::unique_ptr<RegisterBlock>> blocks;
    struct MmioRoute {
        Impl *impl;
        RegisterBlock *block;
    };
    std::deque<MmioRoute> routes;

    std::deque<Site> sites;
    std::vector<uc_hook> site_hooks;

    Pending pending = Pending::None;
    bool handoff_done = false, stop_done = false;
    uint32_t halt_pc = 0;
    std::optional<ExceptionInfo> exception;

    // The stop on console text: the last bytes sent, as long as the text, until it matched.
    std::string console_tail;
    bool console_text_seen = false;

    // The pass through a block (count and start) of the last MMIO access, and its pc.
    uint64_t mmio_seen_total = ~uint64_t(0);
    uint32_t mmio_seen_block = 0;
    uint32_t mmio_last_pc = 0;

    Report rep;
};

} // namespace boardsim
