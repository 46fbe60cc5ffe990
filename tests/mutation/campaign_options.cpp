/*
 * Turns the command line into a CampaignOptions, starting from the struct's defaults and
 * overwriting a field for each option met. Options are read left to right, so a repeated one keeps
 * its last value. Bad input of any kind leaves as a UsageError, and the caller gets either a
 * complete set of options or none.
 */
#include "campaign_options.h"

#include <string_view>

namespace mutation {

namespace {

// Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8. The whole text must
// be consumed, so "12x" fails with used at 2 of 3 characters. Empty and too large values make
// stoull throw, and both paths meet at the UsageError.
uint64_t number(const std::string &opt, const char *text)
{
    try {
        size_t used = 0;
        const uint64_t v = std::stoull(text, &used, 0);
        if (used == std::string_view(text).size())
            return v;
    } catch (const std::exception &) {
    }
    throw UsageError(opt + " needs a number, not '" + text + "'");
}

} // namespace

const char *usage_text()
{
    // The defaults quoted here are typed by hand and must be kept equal to the initial values in
    // CampaignOptions.
    return "usage: mutation-campaign [options]\n"
           "Damages the default boot image's payload stream in seeded ways, boots each image on the\n"
           "board simulator and checks that it ends in one of the system's ends with nothing bad seen.\n"
           "\n"
           "  --runs N            random cases to boot (default 200), after the fixed cases\n"
           "  --seed S            campaign seed (default 1); a run depends only on seed and index\n"
           "  --jobs J            boots in parallel (default: one per processor, at most 8)\n"
           "  --save-failures DIR write each failing case there: payload, image, loader ELF, report\n"
           "  --log FILE          one line per run: index, mutation, end, instructions, findings\n"
           "  --only I            boot only random case I and print it in full\n"
           "  --step-limit N      instructions per boot before it counts as a hang (default 1000000000)\n"
           "  --help\n"
           "\n"
           "Exit status: 0 when every run reached its end with no violation, 1 otherwise, 2 for a\n"
           "usage error.\n";
}

CampaignOptions parse_options(int argc, char **argv)
{
    CampaignOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own i, so the next pass starts after the value. The value is taken
        // as it stands, even if it looks like an option: "--log --help" logs to a file named
        // "--help".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--runs")
            o.runs = number(a, value());
        else if (a == "--seed")
            o.seed = number(a, value());
        else if (a == "--jobs") {
            o.jobs = unsigned(number(a, value()));
            // 0 is the field's mark for "choose by processor count", so it cannot be given
            // explicitly.
            if (o.jobs == 0)
                throw UsageError("--jobs must be at least 1");
        } else if (a == "--save-failures")
            o.save_failures = value();
        else if (a == "--log")
            o.log = value();
        else if (a == "--only")
            o.only = number(a, value());
        else if (a == "--step-limit")
            o.step_limit = number(a, value());
        else if (a == "--help")
            o.help = true;
        else
            throw UsageError("unknown option " + a);
    }
    return o;
}

} // namespace mutation
