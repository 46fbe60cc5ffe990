// board-sim: boot an image on the emulated board from the command line.
#include "sim/board.h"
#include "sim/command_line.h"
#include "sim/report_json.h"
#include "sim/report_text.h"

#include <cstdio>
#include <exception>

using namespace boardsim;

int main(int argc, char **argv)
{
    CommandLine c;
    try {
        // Parsed in its own try block so that a malformed command line also prints the usage text;
        // a UsageError raised later, such as an unknown stop symbol, prints only its message.
        c = parse_command_line(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "board-sim: %s\n\n%s", e.what(), usage_text());
        return 1;
    }
    if (c.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    try {
        Options &o = c.options;
        o.program = read_boot_image(c.image);
        if (!c.loader_elf.empty())
            o.layout = read_loader_elf(c.loader_elf);
        // Has to follow the loading of image and layout, since a symbolic stop address is looked
        // up in their symbol tables.
        if (!c.stop_at.empty())
            o.stop_at = resolve_address(c.stop_at, o);
        // With --json no sink is installed, which keeps console bytes out of the JSON on stdout.
        if (!c.json)
            o.console_sink = [](uint8_t b) {
                std::fputc(b, stdout);
                if (b == '\n')
                    std::fflush(stdout);
            };
        Board board(o);
        const Report r = board.run();
        // Pushes out an unfinished last console line before the summary goes to stderr.
        std::fflush(stdout);
        if (c.json)
            std::fputs(report_json(r, {c.uart_log, c.cache_log}).c_str(), stdout);
        else
            std::fputs(("\n" + report_summary(r)).c_str(), stderr);
        const bool ended_well = r.end == EndKind::Handoff || r.end == EndKind::Halt || r.end == EndKind::StopAt
                                || r.end == EndKind::ConsoleText;
        // A good ending alone is not enough: a hand-off whose report is not clean still returns 2.
        return ended_well && r.clean() ? 0 : 2;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "board-sim: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "board-sim: %s\n", e.what());
        return 1;
    }
}
