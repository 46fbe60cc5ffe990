/*
 * Turns the argument vector into a CommandLine and reports bad input by throwing UsageError.
 * Numeric text goes through number, whose 64-bit result word and byte_size narrow to 32 bits,
 * while register_number maps a register name to its index. parse_command_line opens no files: it
 * keeps the image, the loader ELF and the stop address as strings. That is why resolve_address is
 * a separate, later step, to be called once the caller has filled in the program and layout whose
 * symbols it searches.
 */
#include "sim/command_line.h"

#include <cstdlib>
#include <map>

namespace boardsim {

// Printed by main on stdout for --help and on stderr after a parse error. The option list has to
// be kept in step with the chain in parse_command_line, and the exit status paragraph with the
// return values in main.
const char *usage_text()
{
    return "usage: board-sim IMAGE [options]\n"
           "Boots IMAGE (ELF32 big-endian MIPS, one loadable segment) on the emulated board the way\n"
           "the boot monitor does, prints the serial console on stdout and a summary on stderr.\n"
           "\n"
           "  --loader-elf FILE      the linked loader ELF: enables cache/sync/CP0 tracing, the check\n"
           "                         for writes outside the loader's regions, per-function counts\n"
           "  --a0 V .. --a3 V       argument registers at entry (default 0)\n"
           "  --reg NAME=V           any other register at entry: s0-s7, gp, fp, ra, t0, ... or r0-r31\n"
           "  --status V --config V --cause V --watchlo V --watchhi V\n"
           "                         coprocessor 0 at entry (default: the processor's reset state)\n"
           "  --load-at ADDR         place the segment there instead of at its address (and enter\n"
           "                         there too, unless --entry says otherwise)\n"
           "  --entry ADDR           jump there, e.g. 0xA0060000 for the uncached window\n"
           "  --ram-size N           bytes, or with K/M suffix (default 64M)\n"
           "  --seed N               seed of the pattern RAM is filled with before the run\n"
           "  --uart-busy-polls N    the line status reads busy N times after each byte\n"
           "  --step-limit N         stop after about N instructions (default 4000000000)\n"
           "  --stop-at ADDR|SYMBOL  stop before that instruction runs, e.g. --stop-at boot_main\n"
           "  --run-kernel           after the hand-off, run the kernel on to a halt or the limit\n"
           "  --until-console TEXT   end the run with the console line that holds TEXT (at the next\n"
           "                         line feed), e.g. --run-kernel --until-console 'Linux version'\n"
           "  --json                 a JSON report on stdout instead of console and summary\n"
           "  --uart-log             with --json: every UART access, not only violations\n"
           "  --cache-log            with --json: every cache operation, not only a summary\n"
           "  --help\n"
           "\n"
           "Exit status: 0 when the run ended in the hand-off, a halt, the stop address or the console\n"
           "text with no UART violation and no bad write; 2 for an exception, the step limit, a UART\n"
           "violation by the loader or a write outside the loader's regions (judged at the hand-off\n"
           "when there is one); 1 for a usage or file error.\n";
}

namespace {

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten. The option name is
// passed along only to start the error message.
uint64_t number(const std::string &opt, const std::string &text)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Text left over after the digits, as in 12x, is an error. The minus sign needs its own test
    // because strtoull accepts it and returns the negated value as a huge unsigned number.
    if (text.empty() || *end || errno || text[0] == '-')
        throw UsageError(opt + ": not a number: " + text);
    return v;
}

uint32_t word(const std::string &opt, const std::string &text)
{
    const uint64_t v = number(opt, text);
    if (v > 0xFFFF'FFFFu)
        throw UsageError(opt + ": more than 32 bits: " + text);
    return uint32_t(v);
}

uint32_t byte_size(const std::string &opt, std::string text)
{
    uint64_t scale = 1;
    for (const auto &[suffix, s] : {std::pair{"KiB", 1u << 10}, {"MiB", 1u << 20}, {"K", 1u << 10}, {"M", 1u << 20}})
        if (text.size() > std::string(suffix).size() && text.ends_with(suffix)) {
            text.resize(text.size() - std::string(suffix).size());
            scale = s;
            break;
        }
    // For example, 64M becomes 64 * 1048576 = 67108864, while 4096M comes to exactly 2^32 and
    // fails the check below.
    const uint64_t v = number(opt, text) * scale;
    if (v > 0xFFFF'FFFFu)
        throw UsageError(opt + ": too large");
    return uint32_t(v);
}

unsigned register_number(const std::string &name)
{
    static const std::map<std::string, unsigned> names = {
        {"at", 1}, {"v0", 2}, {"v1", 3}, {"a0", 4}, {"a1", 5}, {"a2", 6}, {"a3", 7}, {"t0", 8}, {"t1", 9},
        {"t2", 10}, {"t3", 11}, {"t4", 12}, {"t5", 13}, {"t6", 14}, {"t7", 15}, {"s0", 16}, {"s1", 17},
        {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23}, {"t8", 24}, {"t9", 25},
        {"k0", 26}, {"k1", 27}, {"gp", 28}, {"sp", 29}, {"fp", 30}, {"s8", 30}, {"ra", 31}};
    std::string n = name;
    if (!n.empty() && n[0] == '$')
        n.erase(0, 1);
    // Names are tried before the r-number form because ra also starts with r and would otherwise
    // be parsed as the number "a". A leading $ has already been removed, so $s0 and s0 both give
    // 16.
    if (auto it = names.find(n); it != names.end())
        return it->second;
    if (n.size() >= 2 && n[0] == 'r') {
        const uint64_t v = number("--reg", n.substr(1));
        if (v >= 1 && v <= 31)
            return unsigned(v);
    }
    throw UsageError("--reg: unknown register " + name);
}

} // namespace

CommandLine parse_command_line(int argc, char **argv)
{
    CommandLine c;
    // The coprocessor 0 fields are optional and stay empty unless their option appears;
    // apply_entry_state skips empty ones, which leaves those registers as the processor has them.
    EntryState &es = c.options.entry_state;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and advances it, so the loop does not see the value as an
        // argument of its own. Call it once per option. The next argument is taken even if it
        // begins with a dash, which makes "--a0 --json" fail in word as not a number.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // Parsing goes on after --help, so a later unknown option still throws. Options holding a
        // single value keep the last one given.
        if (arg == "--help" || arg == "-h") c.help = true;
        else if (arg == "--loader-elf") c.loader_elf = value();
        else if (arg == "--a0" || arg == "--a1" || arg == "--a2" || arg == "--a3") es.a[arg[3] - '0'] = word(arg, value());
        else if (arg == "--reg") {
            const std::string v = value();
            // Splits at the first equals sign: s0=0x10 is stored as register 16 with value 16.
            // Repeated --reg options accumulate in command-line order.
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                throw UsageError("--reg takes NAME=VALUE");
            es.gpr.emplace_back(register_number(v.substr(0, eq)), word(arg, v.substr(eq + 1)));
        }
        else if (arg == "--status") es.status = word(arg, value());
        else if (arg == "--config") es.config = word(arg, value());
        else if (arg == "--cause") es.cause = word(arg, value());
        else if (arg == "--watchlo") es.watchlo = word(arg, value());
        else if (arg == "--watchhi") es.watchhi = word(arg, value());
        else if (arg == "--load-at") c.options.load_at = word(arg, value());
        else if (arg == "--entry") c.options.entry = word(arg, value());
        else if (arg == "--ram-size") c.options.ram_bytes = byte_size(arg, value());
        else if (arg == "--seed") c.options.fill_seed = number(arg, value());
        else if (arg == "--uart-busy-polls") c.options.uart_busy_polls = word(arg, value());
        else if (arg == "--step-limit") c.options.step_limit = number(arg, value());
        else if (arg == "--stop-at") c.stop_at = value();
        else if (arg == "--run-kernel") c.options.run_kernel = true;
        else if (arg == "--until-console") {
            c.options.stop_on_console = value();
            // An empty text would silently turn the stop off, since on_console returns early when
            // there is nothing to match.
            if (c.options.stop_on_console.empty())
                throw UsageError("--until-console needs a non-empty text");
        }
        else if (arg == "--json") c.json = true;
        else if (arg == "--uart-log") c.uart_log = true;
        else if (arg == "--cache-log") c.cache_log = true;
        else if (arg.starts_with("-")) throw UsageError("unknown option " + arg);
        else if (c.image.empty()) c.image = arg;
        else throw UsageError("more than one image: " + arg);
    }
    // Checked after the loop because the image may stand anywhere among the options; --help works
    // without one.
    if (!c.help && c.image.empty())
        throw UsageError("no image given");
    return c;
}

uint32_t resolve_address(const std::string &text, const Options &o)
{
    // A leading digit decides that the text is an address, so hexadecimal needs its 0x prefix:
    // A0060000 would be looked up as a symbol.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        return word("--stop-at", text);
    // The loader's symbols come first, so a name found in both tables resolves to the loader's
    // address.
    if (o.layout)
        if (auto it = o.layout->symbols.find(text); it != o.layout->symbols.end())
            return it->second;
    if (auto it = o.program.symbols.find(text); it != o.program.symbols.end())
        return it->second;
    // The hint about --loader-elf is added only when no layout was loaded, as that is when
    // supplying one could help.
    throw UsageError("--stop-at: no symbol " + text + (o.layout ? "" : " (give --loader-elf for the loader's symbols)"));
}

} // namespace boardsim
