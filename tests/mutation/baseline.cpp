/*
 * Boots the undamaged image once, demands a handoff without findings, then judges that same report
 * again against inputs that are each wrong in one respect. The judge has to object to each of
 * them, which shows that its checks can fail at all. A second boot, cut short by a tiny step
 * limit, covers the hang. The first condition that does not hold throws, so a returned prefix
 * means they all held.
 */
#include "baseline.h"

#include "expected_end.h"
#include "run_checks.h"

#include <algorithm>
#include <stdexcept>

namespace mutation {

namespace {

constexpr std::array<uint32_t, 4> kBootArgs = {0x0000'0001, 0x8000'0000, 0xFFFF'FFFF, 0x1234'5678};
// Far too few instructions for any boot: the run must count as a hang.
constexpr uint64_t kStarvedStepLimit = 10'000;

bool has(const RunVerdict &v, Violation what)
{
    return std::any_of(v.findings.begin(), v.findings.end(), [&](const Finding &f) { return f.what == what; });
}

// The message is built before the call even when ok holds, so it must be valid to evaluate on
// success too; hence the findings.empty() test ahead of front() below.
void require(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error("baseline: " + what);
}

} // namespace

std::string check_baseline(const systest::Image &image, const Bytes &stream, uint32_t kernel_room, uint64_t step_limit)
{
    boardsim::Options o;
    o.program = image.program;
    o.layout = image.layout;
    o.step_limit = step_limit;
    o.entry_state.a = kBootArgs;
    boardsim::Board board(o);
    const boardsim::Report r = board.run();

    const size_t at = r.console.find("Decompressing kernel... ");
    // rfind from position 0 can match only at the start, so the banner must be the very first
    // output.
    require(at != std::string::npos && r.console.rfind(systest::kBannerOnWire, 0) == 0,
            "the default image printed no banner and progress message");
    const std::string prefix = r.console.substr(0, at);
    // The expectation is decoded over what the load area held beforehand, so bytes that an early
    // end marker leaves unwritten keep their old values.
    const ExpectedEnd expected = expected_end(stream, kernel_room, [&](uint32_t n) { return board.read_initial(image.layout.kernel_load, n); });
    const RunInput in{expected, image.program, image.layout, kBootArgs, stream.size(), prefix};

    const RunVerdict clean = judge_run(in, r, board);
    require(clean.end == End::Handoff && clean.findings.empty(),
            std::string("the default image does not boot cleanly: ") + end_name(clean.end) +
                (clean.findings.empty() ? "" : ", " + clean.findings.front().detail));

    // The same boot judged against what it did not do.
    RunInput other_args = in;
    // 0xFFFFFFFF becomes 0xFFFFFFFE: a single changed bit must be enough.
    other_args.boot_args[2] ^= 1;
    require(has(judge_run(other_args, r, board), Violation::HandoffState), "changed boot arguments went unseen");

    ExpectedEnd other_bytes = expected;
    other_bytes.kernel_area.back() ^= 0x80;
    const RunInput changed_area{other_bytes, in.program, in.layout, in.boot_args, in.stream_size, in.prefix};
    require(has(judge_run(changed_area, r, board), Violation::KernelBytes), "a wrong kernel byte went unseen");

    ExpectedEnd other_end = expected;
    other_end.end = End::DataErrorHalt;
    const RunInput wrong_end{other_end, in.program, in.layout, in.boot_args, in.stream_size, in.prefix};
    require(has(judge_run(wrong_end, r, board), Violation::UnexpectedEnd), "a wrong end went unseen");

    const std::string other_prefix = prefix + "\n\r";
    const RunInput wrong_banner{expected, in.program, in.layout, in.boot_args, in.stream_size, other_prefix};
    require(judge_run(wrong_banner, r, board).end == End::Other, "a wrong transcript went unseen");

    // A boot that never ends.
    o.step_limit = kStarvedStepLimit;
    // Every other option stays as in the clean boot, so only the limit can account for the
    // different end.
    boardsim::Board starved(o);
    const boardsim::Report hang = starved.run();
    require(has(judge_run(in, hang, starved), Violation::OtherEnd), "a run cut by the step limit went unseen");
    return prefix;
}

} // namespace mutation
