// board-sim-speed: how fast the simulator runs. Prints figures, asserts nothing.
//
//   board-sim-speed                       two loops, bare Unicorn and on the board
//   board-sim-speed IMAGE [LOADER_ELF]    also one boot of IMAGE up to the hand-off
//
// The loops are 5-instruction blocks: one of plain arithmetic, one with a store per pass.
// Bare Unicorn runs them with no hook at all; the board adds its block hook (instruction
// count, halt and step-limit checks), which is the cost every boot pays.
#include "sim/board.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

using namespace boardsim;

namespace {

constexpr uint32_t kLoopAt = 0x8000'1000;

struct Loop {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t halt_offset; // the final `b .`
    uint64_t instructions; // up to the halt
};

// 200,000,000 passes of: addiu t1,t1,3; xor t2,t2,t1; addiu t0,t0,-1; bnez t0; addu t3,t3,t2
const Loop kAlu = {"arithmetic loop",
                   {0x3c08'0beb, 0x3508'c200, 0x2529'0003, 0x0149'5026, 0x2508'ffff, 0x1500'fffc, 0x016a'5821,
                    0x1000'ffff, 0x0000'0000},
                   0x1c, 2 + 200'000'000ull * 5};
// 100,000,000 passes of: sw t1,0(s0); addiu t1,t1,3; addiu t0,t0,-1; bnez t0; lw t2,4(s0)
const Loop kStore = {"store loop",
                     {0x3c08'05f5, 0x3508'e100, 0x3c10'8010, 0xae09'0000, 0x2529'0003, 0x2508'ffff, 0x1500'fffc,
                      0x8e0a'0004, 0x1000'ffff, 0x0000'0000},
                     0x20, 3 + 100'000'000ull * 5};

std::vector<uint8_t> big_endian(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(w >> s));
    return b;
}

double bare_unicorn_seconds(const Loop &loop)
{
    uc_engine *uc;
    uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF);
    uc_mem_map(uc, 0, 16u << 20, UC_PROT_ALL);
    const auto bytes = big_endian(loop.words);
    uc_mem_write(uc, physical(kLoopAt), bytes.data(), bytes.size());
    const auto t0 = std::chrono::steady_clock::now();
    uc_emu_start(uc, kLoopAt, kLoopAt + loop.halt_offset, 0, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uc_close(uc);
    return s;
}

void print(const char *what, uint64_t instructions, double seconds)
{
    std::printf("  %-34s %12llu instructions %8.3f s %8.0f MIPS %7.2f s per 10^9\n", what,
                (unsigned long long)instructions, seconds, instructions / seconds / 1e6, seconds * 1e9 / instructions);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::printf("board-sim-speed\n");
        for (const Loop *loop : {&kAlu, &kStore}) {
            std::printf(" %s:\n", loop->name);
            print("bare Unicorn, no hook", loop->instructions, bare_unicorn_seconds(*loop));
            Options o;
            o.program = raw_program(big_endian(loop->words), kLoopAt);
            o.ram_bytes = 16u << 20;
            o.step_limit = ~0ull;
            const Report r = Board(o).run();
            print("board (block hook)", r.instructions, r.wall_seconds);
        }
        if (argc > 1) {
            Options o;
            o.program = read_boot_image(argv[1]);
            if (argc > 2)
                o.layout = read_loader_elf(argv[2]);
            const Report r = Board(o).run();
            std::printf(" boot of %s: ended in %s\n", argv[1], end_kind_name(r.end));
            print("whole run", r.instructions, r.wall_seconds);
            if (const FunctionCount *f = r.function("startup"))
                std::printf("  start-up (copy and cache pass): %llu instructions\n", (unsigned long long)f->instructions);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "board-sim-speed: %s\n", e.what());
        return 1;
    }
}
