/*
 * Turns the arguments into an Options value and supplies the help text. Each option is handled in
 * one pass over argv, with small lambdas fetching its value and parse_number() checking the
 * numeric ones. Rules that involve several options are tested only after the loop, so the order of
 * options does not matter. Every rejected input ends in a UsageError with a message naming the
 * problem; nothing is read or written here.
 */
#include "image/command_line.h"

#include <cstdlib>
#include <string_view>

// Defaults compiled in by the build (image/CMakeLists.txt).
#ifndef DEFAULT_LOADER_OBJECT
#error "DEFAULT_LOADER_OBJECT must be defined by the build"
#endif

namespace {

constexpr unsigned long long KiB = 1024;

// Decimal or 0x-hex; with allow_suffix also K, M or G (binary multiples).
unsigned long long parse_number(const std::string &option, const std::string &text, unsigned long long max,
                                bool allow_suffix)
{
    // Receives how many characters std::stoull consumed; anything left over is either a suffix or
    // an error.
    size_t used = 0;
    unsigned long long v = 0;
    // std::stoull accepts "-1" and returns it wrapped to a huge value, so a leading minus is
    // refused beforehand.
    bool ok = !text.empty() && text[0] != '-';
    if (ok) {
        try {
            // The base is chosen here and not left to std::stoull, which would read a leading zero
            // as octal: "010" is 10. A bare "0x" is too short for hex; it parses as 0 with the x
            // left over and is refused.
            const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            v = std::stoull(text, &used, hex ? 16 : 10);
        } catch (const std::exception &) {
            // Covers both text without digits and a number too large for the type.
            ok = false;
        }
    }
    // Exactly one character may follow the digits: "64K" qualifies, while "64KB" skips this block
    // and fails the length test below.
    if (ok && used < text.size() && allow_suffix && used + 1 == text.size()) {
        const char s = text[used];
        const unsigned long long mult = (s == 'K' || s == 'k') ? KiB : (s == 'M' || s == 'm') ? KiB * KiB
                                      : (s == 'G' || s == 'g') ? KiB * KiB * KiB : 0;
        // Testing against max / mult avoids an overflowing product: with a maximum of 1G, "2G"
        // fails as 2 > 1. An unknown suffix has mult 0, and the first test keeps that from
        // becoming a division by zero.
        ok = mult != 0 && v <= max / mult;
        v *= mult;
        used = text.size();
    }
    // A limit of ~0ull means no limit worth mentioning, so the message then leaves it out.
    if (!ok || used != text.size() || v > max)
        throw UsageError(option + ": expected a number" + (max != ~0ull ? " up to " + std::to_string(max) : "") +
                         ", got '" + text + "'");
    return v;
}

} // namespace

std::string usage_text()
{
    using payload_stream::Properties;
    // The defaults shown are read from a default-constructed object, so the text follows when they
    // change.
    const Properties d;
    // The tool defaults are joined to the text as adjacent literals, so the build has to define
    // those macros as quoted strings.
    return std::string(
               "Usage: make-boot-image --kernel FILE -o IMAGE [--lc N] [--lp N] [--pb N] [--dict BYTES]\n"
               "                       [--loader-elf OUT] [TOOL OPTIONS]\n"
               "       make-boot-image --payload STREAM -o IMAGE [--loader-elf OUT] [TOOL OPTIONS]\n"
               "\n"
               "Builds the boot image file: compresses the kernel into a .lzma payload stream (exact\n"
               "decoded size in the header, no end marker), links the loader with it and wraps the\n"
               "loader image into an ELF executable loaded and entered at the image load address.\n"
               "\n"
               "  --kernel FILE        kernel image to compress into the payload\n"
               "  --payload STREAM     ready-made .lzma stream, used byte for byte as it is, even if\n"
               "                       malformed (for tests); problems are only warned about\n"
               "  -o, --output IMAGE   boot image file to write\n"
               "  --lc N               literal context bits, 0 to 8 (default ") +
           std::to_string(d.lc) + ")\n" +
           "  --lp N               literal position bits, 0 to 4 (default " + std::to_string(d.lp) + ")\n" +
           "  --pb N               position bits, 0 to 4 (default " + std::to_string(d.pb) + ")\n" +
           "  --dict BYTES         dictionary size, 4K to 1G, K/M/G suffixes allowed (default " +
           std::to_string(d.dict_size) +
           ");\n"
           "                       the header records it rounded up to 2^n or 3*2^n\n"
           "  --loader-elf OUT     also write the linked loader ELF, with all its symbols\n"
           "  -q, --quiet          do not print the layout\n"
           "  -h, --help           show this help\n"
           "\n"
           "Tool options:\n"
           "  --loader-object PATH relocatable loader object (default " DEFAULT_LOADER_OBJECT ")\n"
           "  --linker-script PATH link layout (default " DEFAULT_LINKER_SCRIPT ")\n"
           "  --cross-prefix PRE   prefix of the cross objcopy and ld (default " DEFAULT_CROSS_PREFIX ")\n"
           "\n"
           "Exit status: 0 on success, 1 if the image cannot be built, 2 on a usage error.\n"
           "On failure no output file is created and an existing one is left as it was.\n";
}

Options parse_command_line(int argc, char **argv)
{
    Options o;
    // Filled by position: prefix, object, script.
    o.tools = {DEFAULT_CROSS_PREFIX, DEFAULT_LOADER_OBJECT, DEFAULT_LINKER_SCRIPT};
    // Records that a compression option was given, even with its default value, which could not be
    // seen from the properties afterwards.
    bool props_given = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first "=", so "--kernel=a=b" gives the value "a=b". Only long options
            // are split; "-o=x" stays whole and is reported as unknown.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                // Needed beside the value itself: "--kernel=" has an empty inline value and must
                // not take the next argument instead.
                has_inline_value = true;
            }
        }
        const auto take_value = [&]() -> std::string {
            if (has_inline_value)
                return value;
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            // Advances the main loop's index so that the value is not parsed as an option, which
            // means each option may call this only once.
            return argv[++i];
        };
        const auto take_bits = [&](unsigned max) {
            props_given = true;
            return unsigned(parse_number(arg, take_value(), max, false));
        };
        const auto take_path = [&](std::string &into) {
            // An empty string stands for "not given", here and in the checks after the loop, so an
            // empty path has to be refused too. As -o and --output share a field, using both
            // counts as twice.
            if (!into.empty())
                throw UsageError(arg + " given twice");
            into = take_value();
            if (into.empty())
                throw UsageError(arg + ": empty path");
        };

        if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg == "-q" || arg == "--quiet")
            o.quiet = true;
        else if (arg == "--kernel")
            take_path(o.kernel);
        else if (arg == "--payload")
            take_path(o.payload);
        else if (arg == "-o" || arg == "--output")
            take_path(o.output);
        else if (arg == "--loader-elf")
            take_path(o.loader_elf);
        else if (arg == "--lc")
            o.properties.lc = take_bits(payload_stream::LC_MAX);
        else if (arg == "--lp")
            o.properties.lp = take_bits(payload_stream::LP_MAX);
        else if (arg == "--pb")
            o.properties.pb = take_bits(payload_stream::PB_MAX);
        else if (arg == "--dict") {
            // The limit is checked before the narrowing; the help text gives it as 1G, which fits
            // in 32 bits.
            o.properties.dict_size = uint32_t(parse_number(arg, take_value(), payload_stream::DICT_MAX, true));
            if (o.properties.dict_size < payload_stream::DICT_MIN)
                throw UsageError("--dict: at least " + std::to_string(payload_stream::DICT_MIN) + " bytes");
            props_given = true;
        } else if (arg == "--loader-object")
            o.tools.loader_object = take_value();
        else if (arg == "--linker-script")
            o.tools.linker_script = take_value();
        else if (arg == "--cross-prefix")
            o.tools.cross_prefix = take_value();
        else
            throw UsageError("unknown argument '" + std::string(argv[i]) + "'");
    }

    // Help needs no kernel or output, so it returns before those checks. Faulty arguments have
    // already thrown by then, even next to -h.
    if (o.help)
        return o;
    // The two are equally empty when both or neither were given, so one comparison catches both
    // mistakes.
    if (o.kernel.empty() == o.payload.empty())
        throw UsageError("give exactly one of --kernel FILE and --payload STREAM");
    if (o.output.empty())
        throw UsageError("no output: give -o IMAGE");
    // A ready-made stream is not compressed again, so these options could have no effect; they are
    // refused rather than ignored.
    if (props_given && !o.payload.empty())
        throw UsageError("--lc, --lp, --pb and --dict apply to --kernel only; a --payload stream is used as it is");
    if (!o.loader_elf.empty() && o.loader_elf == o.output)
        throw UsageError("--loader-elf and -o name the same file");
    return o;
}
