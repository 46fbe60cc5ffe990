/*
 * Reduces the finished runs to a table of ends per mutation kind, a count per violation and
 * throughput figures, and formats single runs for the log. One pass over the records gathers all
 * totals before anything is printed. Refused streams never booted, so they are kept out of the
 * table and reported on a line of their own.
 */
#include "campaign_summary.h"

#include <algorithm>
#include <array>
#include <map>

namespace mutation {

namespace {

using EndCounts = std::array<uint64_t, kEndCount>;

// The widths, 22 for the name and 10 per count, must match the header printed in print_summary or
// the columns drift apart.
void print_row(std::FILE *out, const std::string &name, const EndCounts &c, uint64_t failing)
{
    std::fprintf(out, "  %-22s", name.c_str());
    for (uint64_t n : c)
        std::fprintf(out, " %10llu", static_cast<unsigned long long>(n));
    std::fprintf(out, " %10llu\n", static_cast<unsigned long long>(failing));
}

} // namespace

// Fields are separated by tabs, and each finding adds one more at the end, so the number of fields
// varies from line to line. A refused run has no end of its own, so the word "refused" takes that
// place.
void print_run_line(std::FILE *out, const RunRecord &r)
{
    std::fprintf(out, "%s\t%s\t%s\t", r.label.c_str(), r.kind.c_str(), r.refused ? "refused" : end_name(r.verdict.end));
    std::fprintf(out, "%llu\t%zu\t%s", static_cast<unsigned long long>(r.instructions), r.verdict.findings.size(), r.description.c_str());
    for (const Finding &f : r.verdict.findings)
        std::fprintf(out, "\t[%s: %s]", violation_name(f.what), f.detail.c_str());
    std::fputc('\n', out);
}

size_t print_summary(std::FILE *out, const std::vector<RunRecord> &runs, const CampaignFigures &f)
{
    // Rows in the order kinds first appear, so fixed cases lead.
    std::vector<std::string> order;
    // The map sorts by name, so the separate order vector is what keeps first-seen order for
    // printing.
    std::map<std::string, std::pair<EndCounts, uint64_t>> rows;
    EndCounts total{};
    std::array<uint64_t, kViolationCount> by_check{};
    size_t failing = 0;
    uint64_t max_instructions = 0, sum_instructions = 0, relinked = 0, refused = 0;
    for (const RunRecord &r : runs) {
        // Leaves before the verdict is read, since a run that never booted would otherwise be
        // counted under some end.
        if (r.refused) {
            ++refused;
            continue;
        }
        // Must come before rows[r.kind], which creates the row, with all counts at zero, on first
        // use.
        if (!rows.count(r.kind))
            order.push_back(r.kind);
        auto &row = rows[r.kind];
        ++row.first[size_t(r.verdict.end)];
        ++total[size_t(r.verdict.end)];
        // Counts runs, while by_check counts findings: a run with three findings adds 1 here and 3
        // there.
        if (!r.verdict.findings.empty()) {
            ++row.second;
            ++failing;
        }
        for (const Finding &x : r.verdict.findings)
            ++by_check[size_t(x.what)];
        max_instructions = std::max(max_instructions, r.instructions);
        sum_instructions += r.instructions;
        relinked += r.relinked;
    }

    const size_t boots = runs.size() - refused;
    std::fprintf(out, "\nmutation campaign, seed %llu: %zu boots\n", static_cast<unsigned long long>(f.seed), boots);
    std::fprintf(out, "  %-22s", "runs per end");
    // Relies on the values of End running from 0 to kEndCount - 1, as does the indexing of the
    // counts above.
    for (size_t e = 0; e < kEndCount; ++e)
        std::fprintf(out, " %10s", end_name(End(e)));
    std::fprintf(out, " %10s\n", "failing");
    for (const std::string &k : order)
        print_row(out, k, rows[k].first, rows[k].second);
    print_row(out, "total", total, failing);

    std::fprintf(out, "\n  violations (each must be 0):\n");
    for (size_t v = 0; v < kViolationCount; ++v)
        std::fprintf(out, "    %-28s %llu\n", violation_name(Violation(v)), static_cast<unsigned long long>(by_check[v]));
    std::fprintf(out, "    %-28s %s\n", "reads by the decoder", "not observed: the simulator has no read hook");

    const double minutes = f.wall_seconds / 60;
    std::fprintf(out, "\n  instructions per boot: mean %llu, max %llu (step limit %llu)\n",
                 static_cast<unsigned long long>(runs.empty() ? 0 : sum_instructions / runs.size()),
                 static_cast<unsigned long long>(max_instructions), static_cast<unsigned long long>(f.step_limit));
    // Refused runs are in neither number, so linked and patched images add up to boots: 50 boots
    // with 12 relinked leave 38 patched.
    std::fprintf(out, "  images: %llu linked for a new stream length (%zu lengths), %llu patched\n",
                 static_cast<unsigned long long>(relinked), f.links, static_cast<unsigned long long>(boots - relinked));
    if (refused)
        std::fprintf(out, "  streams shorter than their header that the builder refused: %llu\n",
                     static_cast<unsigned long long>(refused));
    // 120 boots in 30 s are 0.5 minutes and print as 240; a zero time prints 0 instead of dividing
    // by it.
    std::fprintf(out, "  boots per minute: %.0f (%zu boots in %.1f s, %u jobs)\n", minutes > 0 ? boots / minutes : 0.0,
                 boots, f.wall_seconds, f.jobs);
    std::fprintf(out, "  result: %s\n", failing ? "FAILED" : "every run reached its end with no violation");
    return failing;
}

} // namespace mutation
