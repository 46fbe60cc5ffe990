// Start-up on the emulated board, stopped at boot_main's entry: the self-copy and its cache
// pass for each way the boot monitor can enter the image, the coprocessor 0 state start-up
// sets, and the registers it must hand over untouched.
#include "boot_fixture.h"
#include "system_checks.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "stream_writer.h"

namespace systest {
namespace {

using boardsim::EndKind;

// Fixed by the board and the image format.
constexpr uint32_t kLoadAddress = 0x8006'0000;
constexpr uint32_t kUncachedLoad = 0xA006'0000; // the same memory through kseg1
constexpr uint32_t kLinkAddress = 0x8180'0000;
constexpr uint32_t kKseg0 = 0x8000'0000;

// Coprocessor 0 registers (select 0) and the fields start-up sets.
constexpr uint8_t kCount = 9, kCompare = 11, kStatus = 12, kCause = 13, kConfig = 16, kWatchLo = 18,
                  kWatchHi = 19;
constexpr uint32_t kStatusCu0 = 0x1000'0000;
constexpr uint32_t kStatusLowMode = 0x0000'001F; // KSU, ERL, EXL, IE
constexpr uint32_t kConfigK0 = 0x7;
constexpr uint32_t kK0CachedWriteBack = 3;
constexpr uint32_t kWatchLoEnables = 0x7; // I, R, W

// The eight global words, all cleared by start-up.
const char *const kGlobalWords[] = {"payload_left", "payload_cursor", "lzma_lc",     "lzma_lp",
                                    "lzma_pb",      "lzma_probs",     "kernel_size", "kernel_load_addr"};

// Whether pc lies in startup as it runs at run_base (the image's first byte is startup's).
bool in_startup(uint32_t pc, const Image &image, uint32_t run_base)
{
    const auto &fs = image.layout.functions;
    const auto f = std::find_if(fs.begin(), fs.end(), [](const auto &x) { return x.name == "startup"; });
    if (f == fs.end())
        return false;
    const uint32_t link_pc = pc - run_base + image.layout.link_start;
    return link_pc >= f->begin && link_pc < f->end;
}

// The first RAM byte (kseg0 address) outside [begin, end) that differs from before the run.
std::optional<uint32_t> first_change_outside(const boardsim::Board &board, uint32_t ram_bytes, uint32_t begin,
                                             uint32_t end)
{
    const Bytes before = board.read_initial(kKseg0, ram_bytes), after = board.read(kKseg0, ram_bytes);
    for (auto [from, to] : {std::pair{0u, begin - kKseg0}, std::pair{end - kKseg0, ram_bytes}}) {
        const auto d = std::mismatch(before.begin() + from, before.begin() + to, after.begin() + from);
        if (d.first != before.begin() + to)
            return kKseg0 + uint32_t(d.first - before.begin());
    }
    return std::nullopt;
}

// ---- Images: the build's own, and payloads ending on and one byte past a cache line ----

// A stream of `length` bytes: a header start-up never reads, then filler.
Bytes stream_of_length(uint32_t length, uint32_t seed)
{
    Bytes s = lzmatest::encode_header({lzmatest::props_byte(3, 0, 2), 1u << 23, 4096});
    const Bytes body = random_bytes(length - s.size(), seed);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Payload end = payload start + stream length; the payload start depends only on the loader,
// so the default image's tells where a stream of any length will end.
const Image &payload_ending_past_line(uint32_t past, uint32_t at_least)
{
    const uint32_t start = default_image().layout.payload_start;
    uint32_t length = at_least + (kLine - (start + at_least) % kLine) % kLine + past;
    return image_from_payload(stream_of_length(length, 100 + past));
}

struct ImageCase {
    const char *name;
    std::function<const Image &()> image;
    std::optional<uint32_t> carried; // bytes behind the image the copy takes along
};

void PrintTo(const ImageCase &c, std::ostream *os) { *os << c.name; }

const ImageCase kImages[] = {
    {"default_image", []() -> const Image & { return default_image(); }, std::nullopt},
    {"payload_ends_on_a_line", []() -> const Image & { return payload_ending_past_line(0, 3000); }, 0},
    {"payload_ends_one_byte_past_a_line", []() -> const Image & { return payload_ending_past_line(1, 3000); }, 31},
    // A stream as long as the reference kernel's, ending as far past a line: 20 carried bytes
    // and a copy of about 1.5 million words.
    {"reference_sized_payload", []() -> const Image & { return payload_ending_past_line(12, 6'226'000); }, 20},
};

// ---- Entries: as the boot monitor enters the image ----

struct EntryCase {
    const char *name;
    std::optional<uint32_t> load_at, entry;
    bool copies;
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

const EntryCase kEntries[] = {
    {"at_load_address", std::nullopt, std::nullopt, true},
    {"through_uncached_window", std::nullopt, kUncachedLoad, true},
    {"at_link_address", kLinkAddress, std::nullopt, false},
};

// The fixture's options, stopping at boot_main's entry after the given entry.
class StartupTest : public BootTest {
protected:
    static boardsim::Options stop_at_boot_main(const Image &image, const EntryCase &e)
    {
        auto o = options_for(image);
        o.load_at = e.load_at;
        o.entry = e.entry;
        o.stop_at = image.layout.symbols.at("boot_main");
        return o;
    }
};

// ---- The copy, the cache pass, the global words and the stack, per image and entry ----

class Relocation : public StartupTest, public ::testing::WithParamInterface<std::tuple<ImageCase, EntryCase>> {};

TEST_P(Relocation, MovesTheImageClearsTheGlobalsAndSetsTheStack)
{
    const auto &[ic, ec] = GetParam();
    const Image &image = ic.image();
    const auto &l = image.layout;
    ASSERT_EQ(l.link_start, kLinkAddress);
    ASSERT_EQ(l.globals_start % kLine, 0u);
    ASSERT_EQ(l.globals_end - l.globals_start, 32u);
    ASSERT_EQ(l.payload_end - l.link_start, image.program.bytes.size());
    if (ic.carried)
        ASSERT_EQ(l.globals_start - l.payload_end, *ic.carried) << "the case's payload length is off";

    const auto o = stop_at_boot_main(image, ec);
    const uint32_t ram_bytes = o.ram_bytes;
    const auto &r = boot(o);
    ASSERT_EQ(r.end, EndKind::StopAt) << r.end_detail;
    ASSERT_TRUE(r.stop.has_value());
    const uint32_t run_base = board().entry_address();
    ASSERT_EQ(run_base, ec.entry.value_or(ec.load_at.value_or(kLoadAddress)));

    // The copy: the loaded image and the bytes behind it, byte for byte at the link address.
    const uint32_t copied = l.globals_start - l.link_start;
    const uint32_t image_bytes = uint32_t(image.program.bytes.size());
    const Bytes loaded = board().read_initial(board().load_address(), copied);
    const Bytes before = board().read_initial(kLinkAddress, copied);
    const Bytes after = board().read(kLinkAddress, copied);
    ASSERT_TRUE(same_bytes(Bytes(loaded.begin(), loaded.begin() + image_bytes), image.program.bytes));
    if (ec.copies) {
        ASSERT_FALSE(same_bytes(before, loaded)) << "the link region held the image before the run";
        EXPECT_TRUE(same_bytes(after, loaded));
        EXPECT_TRUE(same_bytes(Bytes(after.begin() + image_bytes, after.end()),
                               board().read_initial(board().load_address() + image_bytes, copied - image_bytes)))
            << "carried bytes";
    }

    // Nothing but the copy's destination and the global words changed: not the loaded image,
    // the stack, the probability table or the kernel's room.
    const uint32_t written_from = ec.copies ? l.link_start : l.globals_start;
    const auto changed = first_change_outside(board(), ram_bytes, written_from, l.globals_end);
    EXPECT_FALSE(changed.has_value()) << "byte changed at 0x" << std::hex << changed.value_or(0);

    // Every copied line written back and invalidated once, ascending, before the one sync;
    // nothing when no copy is needed. All of it from startup where it runs.
    const uint32_t lines = (l.globals_start - l.link_start) / kLine;
    EXPECT_TRUE(same_ops(ops_of(r), ec.copies ? pass_over(l.link_start, lines) : std::vector<Op>{}));
    const auto stray = std::find_if(r.cache_ops.begin(), r.cache_ops.end(),
                                    [&](const auto &c) { return !in_startup(c.pc, image, run_base); });
    EXPECT_TRUE(stray == r.cache_ops.end()) << "cache operation at pc 0x" << std::hex << stray->pc;
    ASSERT_EQ(r.syncs.size(), ec.copies ? 1u : 0u);
    if (ec.copies) {
        EXPECT_EQ(r.syncs[0].cache_ops_before, r.cache_ops.size());
        EXPECT_TRUE(in_startup(r.syncs[0].pc, image, run_base)) << std::hex << r.syncs[0].pc;
    }

    // The global words start at zero whatever RAM held.
    for (const char *name : kGlobalWords) {
        const uint32_t at = l.symbols.at(name);
        ASSERT_TRUE(at >= l.globals_start && at < l.globals_end) << name;
        ASSERT_NE(board().read_initial_word(at), 0u) << name << " was already zero before the run";
        EXPECT_EQ(board().read_word(at), 0u) << name;
    }

    // Entered boot_main at its link address with the o32 argument area below the stack top;
    // r31 holds the run address of start-up's reference instruction, not a return address.
    EXPECT_EQ(r.stop->pc, l.symbols.at("boot_main"));
    EXPECT_EQ(r.stop->sp(), l.stack_top - 16);
    EXPECT_TRUE(in_startup(r.stop->ra(), image, run_base)) << std::hex << r.stop->ra();
}

INSTANTIATE_TEST_SUITE_P(Table, Relocation, ::testing::Combine(::testing::ValuesIn(kImages), ::testing::ValuesIn(kEntries)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Through the uncached window: the same result at the link address ----

struct Outcome {
    Bytes link_region; // copy, carried bytes and global words
    std::vector<Op> ops;
    uint32_t sp, pc;
};

class UncachedEntry : public StartupTest, public ::testing::WithParamInterface<ImageCase> {
protected:
    Outcome run(const EntryCase &e)
    {
        const Image &image = GetParam().image();
        const auto &r = boot(stop_at_boot_main(image, e));
        EXPECT_EQ(r.end, EndKind::StopAt) << r.end_detail;
        return {board().read(kLinkAddress, image.layout.globals_end - kLinkAddress), ops_of(r),
                r.stop ? r.stop->sp() : 0, r.stop ? r.stop->pc : 0};
    }
};

TEST_P(UncachedEntry, SameResultAsAtTheLoadAddress)
{
    const Outcome cached = run(kEntries[0]);
    const Outcome uncached = run(kEntries[1]);
    ASSERT_EQ(board().entry_address(), kUncachedLoad);
    EXPECT_TRUE(same_bytes(uncached.link_region, cached.link_region));
    EXPECT_TRUE(same_ops(uncached.ops, cached.ops));
    EXPECT_EQ(uncached.sp, cached.sp);
    EXPECT_EQ(uncached.pc, cached.pc);
}

INSTANTIATE_TEST_SUITE_P(Table, UncachedEntry, ::testing::ValuesIn(kImages),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Coprocessor 0: the seven writes in order, and the state boot_main starts in ----

struct Cp0Case {
    const char *name;
    std::optional<uint32_t> status, config, cause, watchlo, watchhi; // unset: the reset value
    uint32_t status_after;
};

void PrintTo(const Cp0Case &c, std::ostream *os) { *os << c.name; }

// The reset Status is 0x20400004 (CU1, BEV, ERL); Config resets with K0 = 2, uncached.
const Cp0Case kCp0Cases[] = {
    {"reset_state", {}, {}, {}, {}, {}, 0x3040'0000},
    {"bev_all_im_ie", 0x0040'FF01, {}, {}, {}, {}, 0x1040'FF00},
    {"exl_erl", 0x0000'0006, {}, {}, {}, {}, 0x1000'0000},
    {"user_mode_under_exl_erl", 0x0040'0016, {}, {}, {}, {}, 0x1040'0000},
    {"cu0_already_set_kernel_mode", 0x1000'FF00, {}, {}, {}, {}, 0x1000'FF00},
    // Every Status bit the emulated 74Kf lets software write.
    {"every_writable_status_bit", 0x3778'FF1F, {}, {}, {}, {}, 0x3778'FF00},
    // The emulator holds every Config bit but K0 read-only: the other bits asked for here do
    // not reach the processor, so "unchanged" is checked against the read-only ones it shows.
    {"config_k0_uncached_other_bits_asked", {}, 0xFFFF'FFFA, {}, {}, {}, 0x3040'0000},
    {"config_k0_0", {}, 0x8000'8480, {}, {}, {}, 0x3040'0000},
    {"config_k0_7", {}, 0x8000'8487, {}, {}, {}, 0x3040'0000},
    {"config_k0_already_3", {}, 0x8000'8483, {}, {}, {}, 0x3040'0000},
    {"cause_software_interrupts", {}, {}, 0x0000'0300, {}, {}, 0x3040'0000},
    // A watch exception left pending under EXL must be discarded, not taken once EXL drops.
    // The emulator never raises a deferred watch exception, so the trace's order (Cause
    // cleared before the Status write) is what shows it here.
    {"cause_watch_pending_under_exl", 0x0000'0002, {}, 0x0040'0000, {}, {}, 0x1000'0000},
    {"cause_every_writable_bit", {}, {}, 0x08C0'0300, {}, {}, 0x3040'0000},
    {"watchpoint_armed", {}, {}, {}, kLinkAddress | kWatchLoEnables, 0x40FF'0FF8, 0x3040'0000},
};

class Cp0Setup : public StartupTest, public ::testing::WithParamInterface<Cp0Case> {};

TEST_P(Cp0Setup, WritesInOrderAndLeavesTheKnownState)
{
    const Cp0Case &c = GetParam();
    const Image &image = default_image();
    auto o = stop_at_boot_main(image, kEntries[0]);
    o.entry_state.status = c.status;
    o.entry_state.config = c.config;
    o.entry_state.cause = c.cause;
    o.entry_state.watchlo = c.watchlo;
    o.entry_state.watchhi = c.watchhi;
    const auto &r = boot(o);
    ASSERT_EQ(r.end, EndKind::StopAt) << r.end_detail;
    ASSERT_TRUE(r.stop.has_value());

    // Baseline: the processor really held what the case asks for.
    const auto &in = r.entry.cp0;
    if (c.status)
        ASSERT_EQ(in.status, *c.status);
    if (c.config)
        ASSERT_EQ(in.config & kConfigK0, *c.config & kConfigK0);
    if (c.cause)
        ASSERT_EQ(in.cause, *c.cause);
    // The emulator keeps WatchLo's address but drops its enable bits (watch exceptions are not
    // emulated): the armed watchpoint shows as a nonzero address, and is checked as cleared.
    if (c.watchlo)
        ASSERT_EQ(in.watchlo, *c.watchlo & ~kWatchLoEnables);
    if (c.watchhi)
        ASSERT_EQ(in.watchhi, *c.watchhi);
    const uint32_t config_after = (in.config & ~kConfigK0) | kK0CachedWriteBack;

    // The seven writes and two barriers, in program order, all from startup where it runs.
    struct Event {
        boardsim::Cp0Event::Kind kind;
        uint8_t reg;
        uint32_t value;
        bool operator==(const Event &) const = default;
    };
    using K = boardsim::Cp0Event;
    const std::vector<Event> want = {
        {K::Mtc0, kWatchLo, 0}, {K::Mtc0, kWatchHi, 0},           {K::Mtc0, kCause, 0},
        {K::Mtc0, kStatus, c.status_after}, {K::Ehb, 0, 0},       {K::Mtc0, kConfig, config_after},
        {K::Mtc0, kCount, 0},   {K::Mtc0, kCompare, 0},           {K::Ehb, 0, 0},
    };
    std::vector<Event> got;
    for (const auto &e : r.cp0_trace) {
        got.push_back({e.kind, e.reg, e.value});
        EXPECT_EQ(e.sel, 0u);
        EXPECT_TRUE(in_startup(e.pc, image, kLoadAddress)) << std::hex << e.pc;
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << "event " << i;
        EXPECT_EQ(unsigned(got[i].reg), unsigned(want[i].reg)) << "event " << i;
        EXPECT_EQ(got[i].value, want[i].value) << std::hex << "event " << i << " (register " << unsigned(want[i].reg) << ")";
    }

    // boot_main starts in kernel mode, interrupts off, CU0 on; BEV, IM and the rest as they were.
    const auto &out = r.stop->cp0;
    EXPECT_EQ(out.status, c.status_after) << std::hex << out.status;
    EXPECT_NE(out.status & kStatusCu0, 0u);
    EXPECT_EQ(out.status & kStatusLowMode, 0u);
    EXPECT_EQ(out.status & ~(kStatusCu0 | kStatusLowMode), in.status & ~(kStatusCu0 | kStatusLowMode));
    // K0 cached write-back; the other bits (nonzero in this processor's Config) unchanged.
    ASSERT_NE(in.config & ~kConfigK0, 0u);
    EXPECT_EQ(out.config & kConfigK0, kK0CachedWriteBack);
    EXPECT_EQ(out.config & ~kConfigK0, in.config & ~kConfigK0);
    EXPECT_EQ(out.cause, 0u) << std::hex << out.cause;
    EXPECT_EQ(out.watchlo, 0u) << std::hex << out.watchlo;
    EXPECT_EQ(out.watchhi, 0u) << std::hex << out.watchhi;
    // Count runs from the emulator's clock, not from the instructions, so its value here says
    // little; the write of 0 is in the trace above. Compare stays as written.
    EXPECT_EQ(out.compare, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Cp0Setup, ::testing::ValuesIn(kCp0Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Registers the boot monitor leaves for the kernel, bit for bit ----

// a0-a3, s0-s7, gp, fp.
constexpr unsigned kHandedOver[] = {4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 28, 30};

struct RegisterCase {
    const char *name;
    std::function<uint32_t(unsigned reg)> value;
};

void PrintTo(const RegisterCase &c, std::ostream *os) { *os << c.name; }

const RegisterCase kRegisterCases[] = {
    {"zeros", [](unsigned) { return 0u; }},
    {"all_ones", [](unsigned) { return 0xFFFF'FFFFu; }},
    // A different value in each register, so that a swap shows too.
    {"distinct", [](unsigned reg) { return 0x0101'0101u * reg ^ 0x8000'0000u; }},
    {"alternating", [](unsigned reg) { return reg % 2 ? 0xA5A5'A5A5u : 0x5A5A'5A5Au; }},
    // Addresses start-up itself works with.
    {"loader_addresses", [](unsigned reg) { return kLinkAddress + 4 * reg; }},
};

class HandedOver : public StartupTest,
                   public ::testing::WithParamInterface<std::tuple<RegisterCase, EntryCase>> {};

TEST_P(HandedOver, RegistersReachBootMainBitForBit)
{
    const auto &[rc, ec] = GetParam();
    auto o = stop_at_boot_main(default_image(), ec);
    for (int i = 0; i < 4; ++i)
        o.entry_state.a[size_t(i)] = rc.value(unsigned(4 + i));
    for (unsigned reg : kHandedOver)
        if (reg < 4 || reg > 7)
            o.entry_state.gpr.push_back({reg, rc.value(reg)});
    const auto &r = boot(o);
    ASSERT_EQ(r.end, EndKind::StopAt) << r.end_detail;
    ASSERT_TRUE(r.stop.has_value());
    for (unsigned reg : kHandedOver) {
        ASSERT_EQ(r.entry.gpr[reg], rc.value(reg)) << "the boot monitor did not set r" << reg;
        EXPECT_EQ(r.stop->gpr[reg], rc.value(reg)) << "r" << reg;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HandedOver,
                         ::testing::Combine(::testing::ValuesIn(kRegisterCases), ::testing::ValuesIn(kEntries)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace systest
