// mutation-campaign: boots the default image with its payload stream damaged in seeded ways
// and checks that every boot ends in one of the system's ends, with no write outside the
// loader's regions, no read past the stream, no UART violation, no exception and no hang.
#include "baseline.h"
#include "campaign_options.h"
#include "campaign_summary.h"
#include "donors.h"
#include "expected_end.h"
#include "fixed_cases.h"
#include "image_pool.h"
#include "mutations.h"
#include "run_checks.h"
#include "saved_case.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace mutation {

namespace {

// The boot monitor's argument registers differ per run; the kernel must get them unchanged.
constexpr uint64_t kArgsStream = 0xA0A1'A2A3'0000'0000;
constexpr unsigned kMaxDefaultJobs = 8;

// State shared by the worker threads. opt, ctx and prefix are filled before the threads start and
// only read afterwards; pool locks itself, and save_mutex lets one thread at a time save a failing
// case.
struct Campaign {
    CampaignOptions opt;
    ImagePool pool;
    MutationContext ctx;
    std::string prefix; // the banner lines, as the clean boot sent them
    std::mutex save_mutex;
};

RunRecord boot_case(Campaign &c, const std::string &label, const std::string &kind, const std::string &description,
                    const Bytes &stream, uint64_t args_seed, std::string *console_out = nullptr)
{
    RunRecord r;
    r.label = label;
    r.kind = kind;
    r.description = description;
    const PooledImage image = c.pool.image_for(stream);
    r.relinked = image.relinked;
    // A refused stream is never booted: its record goes back without findings. Only the first line
    // of the message is kept; without a line break, find gives npos and substr takes it all.
    if (!image.linked) {
        r.refused = true;
        r.description += " (refused: " + image.refusal.substr(0, image.refusal.find('\n')) + ")";
        return r;
    }

    boardsim::Options o;
    o.program = image.program;
    o.layout = image.linked->layout;
    o.step_limit = c.opt.step_limit;
    // make_case seeds its generator with the same seed and index; the XOR keeps the register
    // values from repeating the draws that shaped the stream.
    Rng args(c.opt.seed ^ kArgsStream, args_seed);
    for (uint32_t &a : o.entry_state.a)
        a = args.word();
    // Copied now, because o is moved into the board on the next statement and the verdict still
    // needs these values.
    const std::array<uint32_t, 4> boot_args = o.entry_state.a;

    boardsim::Board board(std::move(o));
    const boardsim::Report rep = board.run();
    r.instructions = rep.instructions;
    const uint32_t kernel_load = image.linked->layout.kernel_load;
    // The boot is already over here, so the callback must use read_initial: the host has to decode
    // over the bytes that were there before the loader wrote.
    const ExpectedEnd expected = expected_end(stream, c.ctx.kernel_room,
                                              [&](uint32_t n) { return board.read_initial(kernel_load, n); });
    r.expected = expected.end;
    const RunInput in{expected, image.program, image.linked->layout, boot_args, stream.size(), c.prefix};
    r.verdict = judge_run(in, rep, board);
    if (console_out)
        *console_out = rep.console;
    if (!r.verdict.findings.empty() && !c.opt.save_failures.empty()) {
        std::lock_guard lock(c.save_mutex);
        save_case(c.opt.save_failures, c.opt.seed, r, stream, image, rep.console);
    }
    return r;
}

// Checks the setup before booting any case: a throw from the link, patch or baseline checks ends
// the campaign. Returns 1 if a case has findings, otherwise 0.
int run_campaign(const CampaignOptions &opt)
{
    Campaign c;
    c.opt = opt;
    const systest::Image &image = systest::default_image();
    c.ctx.kernel_room = image.layout.link_start - image.layout.kernel_load;
    const Bytes default_stream = payload_of(image);
    c.ctx.donors = make_donors(default_stream);
    // This call also puts the default stream's length into the pool, which the patch check on the
    // next statement requires.
    if (c.pool.image_for(default_stream).program.bytes != image.program.bytes)
        throw std::runtime_error("the fixture's link of the default stream differs from the build's image");
    c.pool.check_patching_matches_link(default_stream);
    c.prefix = check_baseline(image, default_stream, c.ctx.kernel_room, opt.step_limit);

    // The index counts random runs only, so a fixed case cannot be picked this way.
    if (opt.only) {
        const Case k = make_case(opt.seed, *opt.only, c.ctx);
        std::string console;
        const RunRecord r = boot_case(c, "run " + std::to_string(*opt.only), k.kind, k.description, k.stream, *opt.only, &console);
        std::fputs(case_text(opt.seed, r, console).c_str(), stdout);
        return r.verdict.findings.empty() ? 0 : 1;
    }

    const auto &fixed = fixed_cases();
    const size_t total = fixed.size() + opt.runs;
    std::vector<RunRecord> records(total);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::string error;
    std::mutex error_mutex;
    // The atomic counter gives each case number to one thread, and that thread alone writes
    // records[i], so the vector needs no lock. With seven fixed cases, i = 9 is random run 2.
    auto worker = [&] {
        for (size_t i; !failed && (i = next++) < total;) {
            try {
                if (i < fixed.size()) {
                    const FixedCase &f = fixed[i];
                    const std::string label = "fixed " + std::to_string(i);
                    RunRecord r = boot_case(c, label, "fixed cases", f.name, f.make(default_stream, c.ctx.kernel_room), ~uint64_t(i));
                    // The boot and the host's prediction are each held against the end named by
                    // hand, so a mistake shared by both still shows. A case without a named end
                    // skips both tests.
                    if (f.end && r.verdict.end != *f.end)
                        r.verdict.findings.push_back({Violation::UnexpectedEnd, std::string("the case calls for ") + end_name(*f.end)});
                    if (f.end && r.expected != f.end)
                        r.verdict.findings.push_back({Violation::UnexpectedEnd, "the host's prediction disagrees with the case"});
                    records[i] = std::move(r);
                } else {
                    const uint64_t index = i - fixed.size();
                    const Case k = make_case(opt.seed, index, c.ctx);
                    records[i] = boot_case(c, "run " + std::to_string(index), k.kind, k.description, k.stream, index);
                }
            } catch (const std::exception &e) {
                // Setting failed stops the other workers once their current case is done. If
                // several throw, the last message stays.
                std::lock_guard lock(error_mutex);
                error = "case " + std::to_string(i) + ": " + e.what();
                failed = true;
            }
        }
    };

    // hardware_concurrency may return 0 when the count is unknown, which the clamp lifts to 1; 16
    // becomes 8. A count from the options is taken unclamped.
    const unsigned jobs = opt.jobs ? opt.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultJobs);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j)
        threads.emplace_back(worker);
    for (auto &t : threads)
        t.join();
    // All threads are joined, so error can be read without its lock. After a failure some records
    // were never filled, hence no summary.
    if (failed)
        throw std::runtime_error(error);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Records are indexed by case number, so the log's order does not depend on which thread
    // finished first.
    if (!opt.log.empty()) {
        std::FILE *log = std::fopen(opt.log.c_str(), "w");
        if (!log)
            throw std::runtime_error("cannot write " + opt.log);
        for (const RunRecord &r : records)
            print_run_line(log, r);
        std::fclose(log);
    }
    for (const RunRecord &r : records)
        if (!r.verdict.findings.empty())
            print_run_line(stdout, r);
    const size_t failing = print_summary(stdout, records, {opt.seed, jobs, opt.step_limit, wall, c.pool.links()});
    return failing ? 1 : 0;
}

} // namespace

} // namespace mutation

// Exit status: 0 for help or a campaign without findings, 1 for findings or an error while
// running, 2 for a bad command line.
int main(int argc, char **argv)
{
    mutation::CampaignOptions opt;
    try {
        opt = mutation::parse_options(argc, argv);
    } catch (const mutation::UsageError &e) {
        std::fprintf(stderr, "mutation-campaign: %s\n%s", e.what(), mutation::usage_text());
        return 2;
    }
    if (opt.help) {
        std::fputs(mutation::usage_text(), stdout);
        return 0;
    }
    try {
        return mutation::run_campaign(opt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mutation-campaign: %s\n", e.what());
        return 1;
    }
}
