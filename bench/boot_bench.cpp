// boot-bench: boots images on the emulated board and prints where the instructions go, phase
// by phase, with the loader's sizes, its deepest stack use and the simulator's speed. Figures
// only: it asserts nothing.
//
//   boot-bench                                     the build's default image
//   boot-bench IMAGE LOADER_ELF [IMAGE LOADER_ELF ...]   one column per image
//
// Each image boots twice: once to the hand-off, and once stopped where the kernel cache pass
// begins, which splits the main flow's console output and boot_main's own instructions into
// before and after it (see bench/README.md).
#include "bench/boot_phases.h"

#include "sim/board.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bench;

struct BenchImage {
    std::string image, loader_elf;
};

// One image's figures, in printing order; every column has the same labels.
struct Column {
    std::string header;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> notes;
};

std::string grouped(uint64_t n)
{
    std::string s = std::to_string(n);
    for (int at = int(s.size()) - 3; at > 0; at -= 3)
        s.insert(size_t(at), ",");
    return s;
}

std::string fixed(double v, int decimals)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

uint32_t code_bytes(const boardsim::LoaderLayout &l, const std::vector<std::string> &patterns)
{
    uint32_t n = 0;
    for (const auto &f : l.functions)
        if (matches(patterns, f.name))
            n += f.end - f.begin;
    return n;
}

Column measure(const BenchImage &in)
{
    Column c;
    c.header = std::filesystem::path(in.image).filename().string();
    const boardsim::Program program = boardsim::read_boot_image(in.image);
    const boardsim::LoaderLayout layout = boardsim::read_loader_elf(in.loader_elf);
    const StartupSplit split = split_startup(layout, program);
    const auto header = boardsim::read_payload_header(layout, program);
    const uint32_t kernel_size = header ? header->kernel_size : 0;

    boardsim::Options o;
    o.program = program;
    o.layout = split.layout;
    boardsim::Board board(o);
    const boardsim::Report full = board.run();
    if (full.end != boardsim::EndKind::Handoff)
        c.notes.push_back("the run ended in " + std::string(end_kind_name(full.end)) + " (" + full.end_detail +
                          "), not the hand-off");

    std::optional<boardsim::Report> before;
    if (const auto pass = kernel_pass_pc(full, layout, board.entry_address())) {
        o.stop_at = *pass;
        boardsim::Board stopped(o);
        before = stopped.run();
        if (before->end != boardsim::EndKind::StopAt) {
            c.notes.push_back("the run to the kernel cache pass did not stop there");
            before.reset();
        }
    } else {
        c.notes.push_back("no kernel cache pass: the main flow's counts are all before it");
    }
    if (!startup_ops_in_cache_pass(full, split, board.entry_address()))
        c.notes.push_back("start-up's cache operations do not all lie behind its split point");
    c.notes.push_back("start-up split at " + hex(split.boundary) + " (" + split.how + ")");
    for (const auto &f : unphased_functions(boot_phases(), full))
        c.notes.push_back("in no phase: " + f);

    const uint64_t total = full.instructions_at_handoff.value_or(full.instructions);
    const std::vector<uint64_t> counts = count_phases(boot_phases(), full, before ? &*before : nullptr);
    uint64_t phased = 0, decoding = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        c.rows.push_back({std::string("  ") + boot_phases()[i].label, grouped(counts[i])});
        phased += counts[i];
        if (boot_phases()[i].functions == decoder_functions())
            decoding = counts[i];
    }
    c.rows.push_back({"  everything else", grouped(total - phased)});
    c.rows.push_back({"  total to the hand-off", grouped(total)});
    c.rows.push_back({"decoded kernel, bytes", grouped(kernel_size)});
    c.rows.push_back({"decoding instructions per decoded byte",
                      kernel_size ? fixed(double(decoding) / kernel_size, 2) : "-"});
    c.rows.push_back({"decoder code (LzmaDec_*, decode_payload), bytes", grouped(code_bytes(layout, decoder_functions()))});
    c.rows.push_back({"loader code, bytes", grouped(layout.code_end - layout.link_start)});
    c.rows.push_back({"loader strings, bytes", grouped(layout.payload_start - layout.code_end)});
    c.rows.push_back({"payload stream, bytes", grouped(layout.payload_end - layout.payload_start)});
    c.rows.push_back({"stack, deepest use, bytes", grouped(full.stack_depth)});
    c.rows.push_back({"simulator wall time, s", fixed(full.wall_seconds, 3)});
    c.rows.push_back({"simulator, s per 10^9 instructions",
                      full.instructions ? fixed(full.wall_seconds / double(full.instructions) * 1e9, 2) : "-"});
    return c;
}

void print(const std::vector<Column> &columns)
{
    constexpr int kLabel = 50, kCell = 18;
    std::printf("%-*s", kLabel, "instructions per phase");
    for (const Column &c : columns)
        std::printf("%*s", kCell, c.header.c_str());
    std::printf("\n");
    for (size_t r = 0; r < columns.front().rows.size(); ++r) {
        std::printf("%-*s", kLabel, columns.front().rows[r].first.c_str());
        for (const Column &c : columns)
            std::printf("%*s", kCell, c.rows[r].second.c_str());
        std::printf("\n");
    }
    for (const Column &c : columns)
        for (const std::string &n : c.notes)
            std::printf("%s: %s\n", c.header.c_str(), n.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<BenchImage> images;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool help = !args.empty() && (args[0] == "-h" || args[0] == "--help");
    if (help || args.size() % 2) {
        std::fprintf(help ? stdout : stderr,
                     "usage: boot-bench [IMAGE LOADER_ELF]...\n"
                     "Boots each image (default: the build's own) and prints instructions per boot\n"
                     "phase, the loader's sizes, its stack use and the simulator's speed.\n");
        return help ? 0 : 2;
    }
    if (args.empty())
        images.push_back({DEFAULT_BOOT_IMAGE, DEFAULT_LOADER_ELF});
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        images.push_back({args[i], args[i + 1]});
    try {
        std::vector<Column> columns;
        for (const BenchImage &b : images)
            columns.push_back(measure(b));
        print(columns);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "boot-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
