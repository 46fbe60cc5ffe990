// What a campaign prints at the end: runs per mutation kind and end, violations per kind of
// check, and the throughput.
#pragma once

#include "run_checks.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mutation {

struct RunRecord {
    std::string label;       // "fixed 2", "run 117"
    std::string kind;        // the summary row: the first mutation kind, or "fixed cases"
    std::string description;
    std::optional<End> expected;
    RunVerdict verdict;
    uint64_t instructions = 0;
    bool relinked = false;
    bool refused = false;    // the builder made no image of the stream: nothing booted
};

struct CampaignFigures {
    uint64_t seed = 0;
    unsigned jobs = 0;
    uint64_t step_limit = 0;
    double wall_seconds = 0;
    size_t links = 0;
};

// Returns the number of runs with a finding.
size_t print_summary(std::FILE *out, const std::vector<RunRecord> &runs, const CampaignFigures &f);

// One line per run for --log.
void print_run_line(std::FILE *out, const RunRecord &r);

} // namespace mutation
