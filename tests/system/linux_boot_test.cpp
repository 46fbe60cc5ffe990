// The real payload: a Linux 6.1 kernel for the QCA9563 test board with its device tree
// appended (built by tests/kernel/linux/build-linux-payload.sh through the linux_payload
// test), wrapped by the builder and booted on the board as the boot monitor would, with
// a0-a3 zero: the kernel reads them as the monitor's argc/argv/envp.
//
// One run stops at the hand-off, where the decoded range must be the payload byte for byte
// (the kernel overwrites parts of itself as soon as it runs); another runs the kernel on until
// its own banner line has gone out on the port.
#include "boot_fixture.h"
#include "system_checks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace systest {
namespace {

using boardsim::EndKind;

// Fixed by the board and the image format.
constexpr uint32_t kKernelLoad = 0x8006'0000;
constexpr uint32_t kStatusKsuErlExlIe = 0x0000'001F;
constexpr uint32_t kConfigK0 = 0x7;
constexpr uint32_t kRevIdMajorMask = 0xFFF0;
constexpr uint32_t kRevIdMajorQca956x = 0x1150;
// The loader reaches the hand-off after about 449 million instructions for this payload.
constexpr uint64_t kStepLimit = 2'000'000'000;

const std::string kBannerText = "Linux version 6.1";
const std::string kThroughHandoff = "Decompressing kernel... done!\n\rStarting kernel at 80060000...\n\r\n\r";

const Bytes &payload()
{
    static const Bytes bytes = read_file(LINUX_PAYLOAD);
    return bytes;
}

const Image &linux_image() { return image_from_kernel(payload()); }

// Our whole transcript up to the jump into the kernel.
std::string loader_transcript(const Image &image) { return banner_lines(image) + kThroughHandoff; }

// The kernel's banner as the image holds it, one line; the early console sends "\r\n".
std::string banner_in_payload()
{
    const Bytes &p = payload();
    const auto begin = std::search(p.begin(), p.end(), kBannerText.begin(), kBannerText.end());
    const auto end = std::find(begin, p.end(), uint8_t('\n'));
    return std::string(begin, end);
}

class LinuxBoot : public BootTest {
protected:
    boardsim::Options options(bool run_kernel)
    {
        auto o = options_for(linux_image());
        o.entry_state.a = {0, 0, 0, 0};
        o.step_limit = kStepLimit;
        o.run_kernel = run_kernel;
        if (run_kernel)
            o.stop_on_console = kBannerText;
        return o;
    }
};

TEST_F(LinuxBoot, HandsOffTheDecodedPayloadByTheContract)
{
    const Image &image = linux_image();
    const auto &r = boot(options(false));
    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    ASSERT_TRUE(r.handoff.has_value());
    EXPECT_EQ(r.console, loader_transcript(image));

    const auto &h = *r.handoff;
    EXPECT_EQ(h.pc, kKernelLoad);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.a(i), 0u) << "a" << i;
    EXPECT_EQ(h.sp(), image.layout.stack_top - 16);
    EXPECT_EQ(h.cp0.status & kStatusKsuErlExlIe, 0u) << std::hex << h.cp0.status;
    EXPECT_EQ(h.cp0.config & kConfigK0, 3u);

    EXPECT_TRUE(same_bytes(board().read(kKernelLoad, uint32_t(payload().size())), payload()));

    // After start-up's own pass (its code runs at the load address, then at the link
    // address): every line of the payload written back and invalidated, in order, and nothing else.
    const auto &fs = image.layout.functions;
    const auto startup = std::find_if(fs.begin(), fs.end(), [](const auto &f) { return f.name == "startup"; });
    ASSERT_TRUE(startup != fs.end());
    const uint32_t shift = image.layout.link_start - board().load_address();
    auto in_startup = [&](uint32_t pc) {
        return (pc >= startup->begin && pc < startup->end) || (pc + shift >= startup->begin && pc + shift < startup->end);
    };
    const auto first_after = std::find_if(r.cache_ops.begin(), r.cache_ops.end(),
                                          [&](const auto &c) { return !in_startup(c.pc); });
    EXPECT_TRUE(std::none_of(first_after, r.cache_ops.end(), [&](const auto &c) { return in_startup(c.pc); }));
    std::vector<Op> after;
    for (auto it = first_after; it != r.cache_ops.end(); ++it)
        after.push_back({it->address, it->op});
    const uint32_t lines = (uint32_t(payload().size()) + kLine - 1) / kLine;
    EXPECT_TRUE(same_ops(after, pass_over(kKernelLoad, lines)));
}

TEST_F(LinuxBoot, TheKernelPrintsItsBannerAfterOurTranscript)
{
    const Image &image = linux_image();
    const auto &r = boot(options(true)); // the fixture also judges the loader's writes at the hand-off
    ASSERT_EQ(r.end, EndKind::ConsoleText) << r.end_detail;
    ASSERT_TRUE(r.handoff.has_value());
    EXPECT_EQ(r.handoff->pc, kKernelLoad);
    EXPECT_TRUE(r.writes_checked_at_handoff);
    ASSERT_TRUE(r.instructions_at_handoff.has_value());
    EXPECT_GT(r.instructions, *r.instructions_at_handoff);

    const std::string transcript = loader_transcript(image);
    ASSERT_EQ(r.console.substr(0, transcript.size()), transcript);
    const std::string banner = banner_in_payload();
    ASSERT_TRUE(banner.starts_with(kBannerText)) << "no banner in the payload";
    EXPECT_EQ(r.console.substr(transcript.size()), banner + "\r\n");

    // The kernel's port accesses are its own, after the hand-off; the loader's are all clean.
    const auto kernel_accesses =
        std::count_if(r.uart_log.begin(), r.uart_log.end(), [](const auto &a) { return a.kernel; });
    EXPECT_GE(size_t(kernel_accesses), 2 * (banner.size() + 2)) << "a poll and a store per byte at least";
    EXPECT_TRUE(r.uart_violations.empty());

    // On its way to the banner the kernel reads the SoC's revision id (to pick its early UART)
    // and touches no other SoC register.
    ASSERT_FALSE(r.soc_accesses.empty());
    for (const auto &a : r.soc_accesses) {
        EXPECT_EQ(a.block, "reset");
        EXPECT_EQ(a.reg, "REV_ID");
        EXPECT_FALSE(a.write);
        EXPECT_EQ(a.value & kRevIdMajorMask, kRevIdMajorQca956x);
        EXPECT_TRUE(a.kernel);
        EXPECT_GE(a.pc, kKernelLoad);
        EXPECT_LT(a.pc, kKernelLoad + payload().size());
        EXPECT_EQ(a.address, 0xB806'0090u);
    }
}

} // namespace
} // namespace systest
