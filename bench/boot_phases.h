// Where a boot's instructions go: the phases of one boot, each a set of loader functions
// counted within a window of the run, and startup split into its copy and its cache pass.
#pragma once

#include "sim/board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The part of the run a phase counts in. The kernel cache pass's first operation divides the
// main flow: console output before it is the banner and the progress messages, after it the
// hand-off message; boot_main's own instructions after it are the kernel cache pass, which
// boot_main holds inlined.
enum class Window { WholeRun, BeforeKernelPass, FromKernelPass };

struct Phase {
    const char *label;
    Window window;
    std::vector<std::string> functions; // base names (no C++ scope or parameters); "X*" is a prefix
    bool decoder_work = false;          // done for the decoder: the rest is the loader's overhead
};

// The boot's phases in the order they run; their counts add up to the instructions to the hand-off
// when every loader function is in one of them.
const std::vector<Phase> &boot_phases();

// The decoder's functions, for its code size.
const std::vector<std::string> &decoder_functions();

// The two parts startup is split into, as functions of the layout given to the board.
inline constexpr char kStartupCopy[] = "startup:copy";
inline constexpr char kStartupCachePass[] = "startup:cache_pass";

struct StartupSplit {
    boardsim::LoaderLayout layout; // startup replaced by its two parts
    uint32_t boundary;             // link address where the cache pass part begins
    std::string how;               // what the boundary was found from
};

// The copy part runs from startup's entry through the copy loop, the cache pass part from there
// to startup's end (cache pass, sync, global words, stack pointer, jump). The boundary is the
// symbol `startup_cache_pass` where the loader has one, else the instruction behind the delay
// slot of startup's first backward branch, the copy loop's. Both are where a new translation
// block starts, so the board's block counts split exactly there. Throws if neither is found.
StartupSplit split_startup(const boardsim::LoaderLayout &layout, const boardsim::Program &program);

// The first cache operation outside startup (at its run or its link address): where the kernel
// cache pass begins. Nothing if the run never got there.
std::optional<uint32_t> kernel_pass_pc(const boardsim::Report &r, const boardsim::LoaderLayout &layout,
                                       uint32_t run_base);

// Whether every start-up cache operation ran in the cache pass part: the check that the split
// found the right boundary.
bool startup_ops_in_cache_pass(const boardsim::Report &r, const StartupSplit &split, uint32_t run_base);

// The symbol without C++ scope and parameters: "_Z18read_stream_headerv" -> "read_stream_header".
std::string base_name(const std::string &symbol);

bool matches(const std::vector<std::string> &patterns, const std::string &symbol);

// Instructions per phase, from the run to the hand-off and from a run of the same boot stopped at
// the kernel cache pass (none: the whole run counts as before the pass).
std::vector<uint64_t> count_phases(const std::vector<Phase> &phases, const boardsim::Report &full,
                                   const boardsim::Report *before_kernel_pass);

// Loader functions that ran but belong to no phase.
std::vector<std::string> unphased_functions(const std::vector<Phase> &phases, const boardsim::Report &full);

} // namespace bench
