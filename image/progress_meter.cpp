/*
 * Redraws one terminal line in place while work runs, then overwrites it with a summary. The
 * constructor decides once whether to draw, and update() and finish() return at once if not. The
 * label pointer is kept, not copied, so its text must outlive the meter.
 */
#include "image/progress_meter.h"

#include <cstdio>
#include <unistd.h>

namespace {
// Kernels below this compress in well under a second; no display for them.
constexpr uint64_t MIN_TOTAL = 1u << 20;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr double MiB = 1024.0 * 1024.0;
} // namespace

ProgressMeter::ProgressMeter(const char *what, uint64_t total)
    : what_(what), total_(total), enabled_(total >= MIN_TOTAL && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()), last_draw_(start_)
{
}

void ProgressMeter::update(uint64_t done, uint64_t written)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < REDRAW_INTERVAL)
        return;
    last_draw_ = now;
    // The division is sound because enabled_ implies total_ is at least MIN_TOTAL.
    std::fprintf(stderr, "\r%s: %3d%%  %.1f of %.1f MiB read, %.1f MiB written ", what_,
                 int(done * 100 / total_), double(done) / MiB, double(total_) / MiB, double(written) / MiB);
    std::fflush(stderr);
}

void ProgressMeter::finish(uint64_t written)
{
    if (!enabled_)
        return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    // The escape sequence erases the old line, whose tail could otherwise show past a shorter
    // summary.
    std::fprintf(stderr, "\r\033[K%s: %.1f MiB -> %.1f MiB in %.1f s\n", what_, double(total_) / MiB,
                 double(written) / MiB, took.count());
}
