// boot-bench: boots images on the emulated board and prints where the instructions go, phase
// by phase, with the loader's sizes, its deepest stack use and the simulator's speed. Figures
// only: it asserts nothing.
//
//   boot-bench                                           the build's default image
//   boot-bench IMAGE LOADER_ELF [IMAGE LOADER_ELF ...]   one column per image
//   boot-bench --figures FILE ...                        also the last image's figures, for scripts
//
// Each image boots twice: once to the hand-off, and once stopped where the kernel cache pass
// begins, which splits the main flow's console output and boot_main's own instructions into
// before and after it (see bench/README.md).
#include "bench/boot_phases.h"

#include "sim/board.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bench;

// The two files belong together: measure() takes function ranges and code and payload bounds from
// the loader ELF and applies them to the image's bytes, so a mismatched pair gives meaningless
// figures.
struct BenchImage {
    std::string image, loader_elf;
};

std::string grouped(uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three, but not before the first
        // digit: 1234567 gets one at i = 1 (6 left) and one at i = 4 (3 left), giving 1,234,567.
        if (i && (digits.size() - i) % 3 == 0)
            s += ',';
        s += digits[i];
    }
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

// One image's figures, in printing order; every column has the same labels. The figures a script
// reads are also kept unformatted, under a name each.
struct Column {
    std::string header;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::pair<std::string, std::string>> figures;
    std::vector<std::string> notes;

    void row(std::string label, std::string shown) { rows.push_back({std::move(label), std::move(shown)}); }
    void figure(std::string label, const char *name, uint64_t n)
    {
        row(std::move(label), grouped(n));
        figures.push_back({name, std::to_string(n)});
    }
    // Without a value both the table and the script's copy show "-". The script's copy carries two
    // more decimals: 2.34567 with decimals = 2 is shown as 2.35 and kept as 2.3457.
    void figure(std::string label, const char *name, std::optional<double> v, int decimals)
    {
        row(std::move(label), v ? fixed(*v, decimals) : "-");
        figures.push_back({name, v ? fixed(*v, decimals + 2) : "-"});
    }
};

uint32_t code_bytes(const boardsim::LoaderLayout &l, const std::vector<std::string> &patterns)
{
    uint32_t n = 0;
    for (const auto &f : l.functions)
        if (matches(patterns, f.name))
            n += f.end - f.begin;
    return n;
}

// Adds the same rows in the same order whatever happens in the runs, because print() takes the
// labels from the first column only. Anything unusual about a run goes into the notes instead of
// adding or dropping a row.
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
    // The board gets the layout with startup already divided, so that its report counts the two
    // parts as separate functions, which the two start-up phases look up by name.
    o.layout = split.layout;
    boardsim::Board board(o);
    const boardsim::Report full = board.run();
    // An early end is only noted; the figures are still worked out from whatever the run reached.
    if (full.end != boardsim::EndKind::Handoff)
        c.notes.push_back("the run ended in " + std::string(end_kind_name(full.end)) + " (" + full.end_detail +
                          "), not the hand-off");

    std::optional<boardsim::Report> before;
    // This takes the undivided layout, since kernel_pass_pc() looks for a function named "startup"
    // and would throw on the split one.
    if (const auto pass = kernel_pass_pc(full, layout, board.entry_address())) {
        o.stop_at = *pass;
        // The second board has the same program and layout and differs only in its stop address.
        // count_phases() subtracts one run from the other, which works only if this run is the
        // beginning of the first.
        boardsim::Board stopped(o);
        before = stopped.run();
        if (before->end != boardsim::EndKind::StopAt) {
            c.notes.push_back("the run to the kernel cache pass did not stop there");
            // Dropping the report makes count_phases() fall back to treating the whole run as
            // before the pass, rather than splitting it at a wrong place.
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

    // A run that never handed off has no count for that point, so all its instructions stand in
    // for the total.
    const uint64_t total = full.instructions_at_handoff.value_or(full.instructions);
    const std::vector<uint64_t> counts = count_phases(boot_phases(), full, before ? &*before : nullptr);
    uint64_t phased = 0, decoding = 0, decoder_work = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const Phase &p = boot_phases()[i];
        const std::string label = std::string("  ") + p.label;
        // The decoding phase is recognised by its function list, not by its label, so the phase
        // table has to keep using exactly this list. Without a match, decoding would stay 0 and
        // the figures named decoding_* would be missing or "-".
        if (p.functions == decoder_functions()) {
            c.figure(label, "decoding_instructions", counts[i]);
            decoding = counts[i];
        } else {
            c.row(label, grouped(counts[i]));
        }
        // Console functions and boot_main each appear in two phases, but the windows are
        // complementary, so adding all phases counts their instructions once.
        phased += counts[i];
        if (p.decoder_work)
            decoder_work += counts[i];
    }
    // The memcpy and memset phase is marked as decoder work too, so it is taken off here, although
    // the decoding count used as the divisor below leaves it out.
    const uint64_t overhead = total - decoder_work;
    // A zero divisor, such as the kernel size when no payload header could be read, gives no
    // value, which is printed as "-".
    const auto ratio = [](double n, double d) { return d ? std::optional<double>(n / d) : std::nullopt; };
    c.row("  everything else", grouped(total - phased));
    c.figure("  total to the hand-off", "total_instructions", total);
    c.figure("all but the decoder's work, instructions", "overhead_instructions", overhead);
    c.figure("all but the decoder's work, % of decoding", "overhead_percent",
             ratio(100.0 * overhead, double(decoding)), 2);
    c.figure("decoded kernel, bytes", "decoded_bytes", kernel_size);
    c.figure("decoding instructions per decoded byte", "decoding_per_byte", ratio(double(decoding), kernel_size), 2);
    c.figure("decoder code (LzmaDec_*, decode_payload), bytes", "decoder_code_bytes",
             code_bytes(layout, decoder_functions()));
    // The loader's sizes come from consecutive bounds at link time: code up to code_end, strings
    // from there to payload_start, then the payload stream up to payload_end.
    c.figure("loader code, bytes", "loader_code_bytes", layout.code_end - layout.link_start);
    c.figure("loader strings, bytes", "loader_strings_bytes", layout.payload_start - layout.code_end);
    c.figure("payload stream, bytes", "payload_bytes", layout.payload_end - layout.payload_start);
    c.figure("stack, deepest use, bytes", "stack_bytes", full.stack_depth);
    c.figure("simulator wall time, s", "wall_seconds", full.wall_seconds, 3);
    // The divisor is the run's own instruction count, not the total to the hand-off. A run of
    // 500,000,000 instructions in 2 s gives 4 s per 10^9.
    c.figure("simulator, s per 10^9 instructions", "seconds_per_gigainstruction",
             ratio(full.wall_seconds * 1e9, double(full.instructions)), 2);
    return c;
}

// Needs at least one column, which main() ensures by falling back to the default image. The widths
// are minimums: a longer file name is printed whole and pushes the rest of its line to the right.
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

// NAME=VALUE a line: what a script driving the bench reads back.
void write_figures(const std::string &path, const Column &c)
{
    std::ofstream out(path);
    out << "image=" << c.header << "\n";
    for (const auto &[name, value] : c.figures)
        out << name << "=" << value << "\n";
    // A failed open also shows up here: the stream stays in its failed state, the writes above do
    // nothing and the flush reports it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool help = !args.empty() && (args[0] == "-h" || args[0] == "--help");
    std::string figures_path;
    // The option counts only as the first argument and with a file name behind it. A lone
    // --figures stays in the list, makes its length odd and so ends in the usage message with
    // status 2.
    if (!help && args.size() >= 2 && args[0] == "--figures") {
        figures_path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (help || args.size() % 2) {
        std::fprintf(help ? stdout : stderr,
                     "usage: boot-bench [--figures FILE] [IMAGE LOADER_ELF]...\n"
                     "Boots each image (default: the build's own) and prints instructions per boot\n"
                     "phase, the loader's sizes, its stack use and the simulator's speed.\n"
                     "--figures FILE also writes the last image's figures, NAME=VALUE a line.\n");
        return help ? 0 : 2;
    }
    std::vector<BenchImage> images;
    // Also reached by "--figures FILE" alone, since those two arguments have been removed by now;
    // the loop below then adds nothing.
    if (args.empty())
        images.push_back({DEFAULT_BOOT_IMAGE, DEFAULT_LOADER_ELF});
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        images.push_back({args[i], args[i + 1]});
    try {
        std::vector<Column> columns;
        // Every image is measured before anything is printed, so an exception on a later image
        // leaves no partial table, only the message and status 1.
        for (const BenchImage &b : images)
            columns.push_back(measure(b));
        print(columns);
        if (!figures_path.empty())
            write_figures(figures_path, columns.back());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "boot-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
