// A whole boot through the main flow: the console transcript of every way a boot ends, the
// hand-off contract at the kernel's first instruction, the kernel cache pass over each range
// that matters, and payloads at the edges (an early end marker, the widest literal context,
// the reference kernel's size).
#include "boot_fixture.h"
#include "system_checks.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stream_writer.h"

namespace systest {
namespace {

using boardsim::EndKind;
using lzmatest::StreamWriter;

// Fixed by the board and the image format.
constexpr uint32_t kKernelLoad = 0x8006'0000;
constexpr uint32_t kLinkStart = 0x8180'0000;
constexpr uint32_t kKernelRoom = kLinkStart - kKernelLoad; // 24,772,608 bytes

// Status and Config fields.
constexpr uint32_t kStatusCu0 = 0x1000'0000;
constexpr uint32_t kStatusBev = 0x0040'0000;
constexpr uint32_t kStatusIm = 0x0000'FF00;
constexpr uint32_t kStatusKsuErlExlIe = 0x0000'001F;
constexpr uint32_t kConfigK0 = 0x7;

// The 19,856,034-byte payload of the reference kernel's size, when another job has made it.
constexpr char kReferencePayload[] = BENCH_PAYLOAD;

const std::string kThroughDone = "Decompressing kernel... done!\n\r";
const std::string kHandoffMessage = "Starting kernel at 80060000...\n\r\n\r";

// A payload stream of the writer's symbols with the given decoded size in its header.
Bytes stream_of(StreamWriter &w, uint64_t decoded_size, uint8_t props = lzmatest::props_byte(3, 0, 2))
{
    return lzmatest::make_stream({props, 1u << 23, decoded_size}, w.finish());
}

// Cache operations split at the end of start-up's own pass over the copied loader. Start-up
// runs at the load address, so its operations are the ones from its code there or at the link
// address; they must all come first.
struct CacheOps {
    std::vector<Op> startup, after;
};

CacheOps split_cache_ops(const boardsim::Report &r, const Image &image, uint32_t load_address)
{
    const auto &fs = image.layout.functions;
    const auto f = std::find_if(fs.begin(), fs.end(), [](const auto &x) { return x.name == "startup"; });
    EXPECT_TRUE(f != fs.end()) << "no startup function in the layout";
    const uint32_t shift = image.layout.link_start - load_address;
    auto in_startup = [&](uint32_t pc) {
        return f != fs.end() && ((pc >= f->begin && pc < f->end) || (pc + shift >= f->begin && pc + shift < f->end));
    };
    CacheOps ops;
    for (const auto &c : r.cache_ops) {
        if (in_startup(c.pc)) {
            EXPECT_TRUE(ops.after.empty()) << "a start-up cache operation after the loader's own";
            ops.startup.push_back({c.address, c.op});
        } else {
            ops.after.push_back({c.address, c.op});
        }
    }
    return ops;
}

// ---- How a boot ends: the transcript byte for byte ----

struct EndCase {
    const char *name;
    std::function<const Image &()> image;
    std::string tail; // after the banner lines, as on the wire
    EndKind end;
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

const std::string kPropsHalt = "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r";
const std::string kDataError = "Decompressing kernel... failed, data error!\n\r\n\rSystem halted!\n\r";
const std::string kTooLarge = "Decoded kernel size too large!\n\r\n\rSystem halted!\n\r";

const Image &literals_then_marker(uint8_t props, uint64_t decoded_size)
{
    StreamWriter w(3, 0, 2);
    for (uint8_t b : random_bytes(64, 1))
        w.literal(b);
    w.end_marker();
    return image_from_payload(stream_of(w, decoded_size, props));
}

const EndCase kEndCases[] = {
    {"success_default_image", []() -> const Image & { return default_image(); }, kThroughDone + kHandoffMessage,
     EndKind::Handoff},
    {"properties_225", []() -> const Image & { return literals_then_marker(225, 64); }, kPropsHalt, EndKind::Halt},
    {"properties_255", []() -> const Image & { return literals_then_marker(255, 64); }, kPropsHalt, EndKind::Halt},
    {"data_error_match_first",
     []() -> const Image & {
         StreamWriter w(3, 0, 2);
         w.match(1, 2);
         return image_from_payload(stream_of(w, 2));
     },
     kDataError, EndKind::Halt},
    {"data_error_stream_cut_short",
     []() -> const Image & {
         StreamWriter w(3, 0, 2);
         for (uint8_t b : random_bytes(4000, 2))
             w.literal(b);
         Bytes stream = stream_of(w, 4000);
         stream.resize(stream.size() / 2);
         return image_from_payload(stream);
     },
     kDataError, EndKind::Halt},
    {"data_error_header_only",
     []() -> const Image & { return image_from_payload(lzmatest::encode_header({0x5D, 1u << 23, 100})); },
     kDataError, EndKind::Halt},
    {"size_one_above_the_room", []() -> const Image & { return literals_then_marker(0x5D, kKernelRoom + 1ull); },
     kTooLarge, EndKind::Halt},
    {"size_unknown_marker", []() -> const Image & { return literals_then_marker(0x5D, lzmatest::kUnknownDecodedSize); },
     kTooLarge, EndKind::Halt},
};

class BootEnd : public BootTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BootEnd, TranscriptByteForByte)
{
    const EndCase &c = GetParam();
    const Image &image = c.image();
    const auto &r = boot(image);
    EXPECT_EQ(r.console, banner_lines(image) + c.tail);
    EXPECT_EQ(r.end, c.end) << r.end_detail;
    EXPECT_EQ(r.handoff.has_value(), c.end == EndKind::Handoff);
    const CacheOps ops = split_cache_ops(r, image, board().load_address());
    EXPECT_FALSE(ops.startup.empty());
    EXPECT_EQ(ops.after.empty(), c.end != EndKind::Handoff) << "kernel cache pass on a halt";
}

INSTANTIATE_TEST_SUITE_P(Table, BootEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NoticeLine, IsOneLineWithNoDirective)
{
    const std::string notice = notice_line(default_image());
    ASSERT_FALSE(notice.empty());
    EXPECT_EQ(notice.back(), '\n');
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
    EXPECT_EQ(notice.find('%'), std::string::npos);
    EXPECT_LE(notice.size(), 256u);
    EXPECT_TRUE(std::all_of(notice.begin(), notice.end() - 1, [](char c) { return c >= 0x20 && c < 0x7F; }));
}

// ---- The hand-off contract, at the kernel's first instruction and as the kernel sees it ----

struct HandoffCase {
    const char *name;
    std::array<uint32_t, 4> a;
    std::optional<uint32_t> status, config, cause; // at entry; unset: the processor's reset value
};

void PrintTo(const HandoffCase &c, std::ostream *os) { *os << c.name; }

const HandoffCase kHandoffCases[] = {
    {"zeros_reset_state", {0, 0, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
    {"all_ones_bev_im_exl_ie_user_mode",
     {0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF},
     0x0040'A513, std::nullopt, 0x0000'0300},
    {"mixed_bev_all_im_erl", {0x0000'0001, 0x8000'0000, 0xFFFF'FFFF, 0x1234'5678}, 0x1040'FF04, 0x8000'8482,
     std::nullopt},
    {"pattern_bev_clear_k0_uncached", {0xDEAD'BEEF, 0xA5A5'A5A5, 0x5A5A'5A5A, 0x8006'0000}, 0x0000'5506,
     0x8000'8480, 0x0000'0100},
};

class Handoff : public BootTest, public ::testing::WithParamInterface<HandoffCase> {
protected:
    boardsim::Options options(bool run_kernel)
    {
        const HandoffCase &c = GetParam();
        auto o = options_for(default_image());
        o.entry_state.a = c.a;
        o.entry_state.status = c.status;
        o.entry_state.config = c.config;
        o.entry_state.cause = c.cause;
        o.run_kernel = run_kernel;
        return o;
    }
};

TEST_P(Handoff, AtTheFirstKernelInstruction)
{
    const HandoffCase &c = GetParam();
    const Image &image = default_image();
    const auto &r = boot(options(false));
    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    ASSERT_TRUE(r.handoff.has_value());
    const auto &h = *r.handoff;

    EXPECT_EQ(h.pc, kKernelLoad);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.a(i), c.a[size_t(i)]) << "a" << i;
    EXPECT_EQ(h.sp(), image.layout.stack_top - 16);

    const uint32_t entered = r.entry.cp0.status, status = h.cp0.status;
    EXPECT_EQ(status & kStatusKsuErlExlIe, 0u) << std::hex << status << ": kernel mode, IE/EXL/ERL clear";
    EXPECT_NE(status & kStatusCu0, 0u);
    EXPECT_EQ(status & kStatusBev, entered & kStatusBev);
    EXPECT_EQ(status & kStatusIm, entered & kStatusIm);
    EXPECT_EQ(h.cp0.config & kConfigK0, 3u);

    EXPECT_TRUE(same_bytes(board().read(kKernelLoad, uint32_t(test_kernel().size())), test_kernel()));

    // Every line of the kernel written back and invalidated once, after start-up's pass, with
    // nothing between the pass and the jump; the one sync is start-up's.
    const CacheOps ops = split_cache_ops(r, image, board().load_address());
    const uint32_t lines = (uint32_t(test_kernel().size()) + kLine - 1) / kLine;
    EXPECT_TRUE(same_ops(ops.after, pass_over(kKernelLoad, lines)));
    for (const auto &s : r.syncs)
        EXPECT_LE(s.cache_ops_before, ops.startup.size()) << "sync after the kernel cache pass";

    // The main flow writes no coprocessor 0 register: every write is start-up's, at the load address.
    for (const auto &e : r.cp0_trace)
        EXPECT_LT(e.pc, image.layout.link_start) << "CP0 event at " << std::hex << e.pc;

    // The port: the hand-off message's two line ends went last, and the loader saw the
    // transmit holding register empty again after them.
    ASSERT_GE(r.console.size(), 4u);
    EXPECT_EQ(r.console.substr(r.console.size() - 4), "\n\r\n\r");
    ASSERT_FALSE(r.uart_log.empty());
    const auto &last = r.uart_log.back();
    EXPECT_FALSE(last.write);
    EXPECT_EQ(last.offset, 0x14u);
    EXPECT_NE(last.value & 0x20, 0u);
}

TEST_P(Handoff, TheKernelReportsWhatItFound)
{
    const HandoffCase &c = GetParam();
    const auto &r = boot(options(true));
    ASSERT_EQ(r.end, EndKind::Halt) << r.end_detail;
    ASSERT_TRUE(r.handoff.has_value());
    const char *keys[] = {"a0", "a1", "a2", "a3"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(kernel_field(r.console, keys[i]), c.a[i]) << keys[i];
    EXPECT_EQ(kernel_field(r.console, "sp"), default_image().layout.stack_top - 16);
    EXPECT_EQ(kernel_field(r.console, "status"), r.handoff->cp0.status);
    EXPECT_EQ(kernel_field(r.console, "config") & kConfigK0, 3u);
    EXPECT_EQ(kernel_field(r.console, "cause"), 0u) << "start-up clears Cause, and nothing sets it again";
    EXPECT_EQ(kernel_field(r.console, "checksum"), kernel_checksum(test_kernel()));
    EXPECT_EQ(kernel_field(r.console, "size"), test_kernel().size());
}

INSTANTIATE_TEST_SUITE_P(Table, Handoff, ::testing::ValuesIn(kHandoffCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Order: the pass starts after "done!" and the hand-off message waits for its last line ----

struct OrderCase {
    const char *name;
    std::function<const Image &()> image;
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class PassOrder : public BootTest, public ::testing::WithParamInterface<OrderCase> {};

// Stops before each distinct cache instruction of the pass the first time it runs. On a
// one-line kernel the invalidate is the pass's last operation: the hand-off message must
// still be unsent there.
TEST_P(PassOrder, StartsAfterDoneAndEndsBeforeTheHandoffMessage)
{
    const Image &image = GetParam().image();
    const auto &full = boot(image);
    ASSERT_EQ(full.end, EndKind::Handoff);
    const size_t startup_ops = split_cache_ops(full, image, board().load_address()).startup.size();
    std::vector<std::pair<uint32_t, size_t>> first_runs; // pc, operations before its first run
    std::set<uint32_t> seen;
    for (size_t i = startup_ops; i < full.cache_ops.size(); ++i)
        if (seen.insert(full.cache_ops[i].pc).second)
            first_runs.push_back({full.cache_ops[i].pc, i - startup_ops});
    ASSERT_EQ(first_runs.size(), 2u) << "one writeback and one invalidate instruction in the pass";

    for (const auto &[pc, before] : first_runs) {
        SCOPED_TRACE(::testing::Message() << "stop at " << std::hex << pc);
        auto o = options_for(image);
        o.stop_at = pc;
        const auto &r = boot(o);
        ASSERT_EQ(r.end, EndKind::StopAt);
        EXPECT_EQ(r.console, banner_lines(image) + kThroughDone);
        EXPECT_EQ(split_cache_ops(r, image, board().load_address()).after.size(), before);
    }
}

const OrderCase kOrderCases[] = {
    {"one_line_kernel", []() -> const Image & { return image_from_kernel(random_bytes(1, 11)); }},
    {"two_line_kernel", []() -> const Image & { return image_from_kernel(random_bytes(33, 12)); }},
    {"default_image", []() -> const Image & { return default_image(); }},
};

INSTANTIATE_TEST_SUITE_P(Table, PassOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The kernel cache pass over each range that matters ----

struct RangeCase {
    const char *name;
    uint32_t size;
    uint32_t lines;     // lines the pass must cover
    uint32_t last_line; // address of its last line (when lines > 0)
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

const RangeCase kRangeCases[] = {
    {"size_0", 0, 0, 0},
    {"size_1", 1, 1, 0x8006'0000},
    {"size_16", 16, 1, 0x8006'0000},
    {"size_32", 32, 1, 0x8006'0000},
    {"size_33", 33, 2, 0x8006'0020},
    {"size_64", 64, 2, 0x8006'0020},
    // The room below the loader, up to the link address: the last line lies just under it.
    {"size_24772608_the_room", kKernelRoom, 774'144, 0x817F'FFE0},
};

// Small kernels of noise; the largest of zeros, so that it compresses to almost nothing.
Bytes range_kernel(uint32_t size) { return size > 64 ? Bytes(size, 0) : random_bytes(size, size); }

class PassRange : public BootTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(PassRange, CoversExactlyTheLinesOfTheKernel)
{
    const RangeCase &c = GetParam();
    const Bytes kernel = range_kernel(c.size);
    // The builder refuses an empty kernel: a size of 0 comes from a crafted stream with no symbols.
    StreamWriter none(3, 0, 2);
    const Image &image = c.size == 0 ? image_from_payload(stream_of(none, 0)) : image_from_kernel(kernel);
    auto o = options_for(image);
    o.step_limit = 1'000'000'000;
    const auto &r = boot(o);

    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    EXPECT_EQ(r.handoff->pc, kKernelLoad);
    EXPECT_EQ(r.console, banner_lines(image) + kThroughDone + kHandoffMessage);
    EXPECT_EQ(board().read_word(image.layout.symbols.at("kernel_size")), c.size);

    const CacheOps ops = split_cache_ops(r, image, board().load_address());
    EXPECT_TRUE(same_ops(ops.after, pass_over(kKernelLoad, c.lines)));
    if (c.lines > 0) {
        ASSERT_FALSE(ops.after.empty());
        EXPECT_EQ(ops.after.back().address, c.last_line);
        EXPECT_LT(ops.after.back().address, image.layout.link_start);
    }
    if (c.size > 0)
        EXPECT_TRUE(same_bytes(board().read(kKernelLoad, c.size), kernel));
}

INSTANTIATE_TEST_SUITE_P(Table, PassRange, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

class MainFlow : public BootTest {};

// An end-of-stream marker before kernel_size ends decoding early; the kernel is still all
// kernel_size bytes for the pass, and the bytes behind the marker keep what they held.
TEST_F(MainFlow, EndMarkerBeforeTheSizeStillPassesOverTheWholeSize)
{
    constexpr uint32_t kSize = 5400; // lines 0x80060000 up to 0x80061500
    StreamWriter w(3, 0, 2);
    for (uint8_t b : random_bytes(300, 21))
        w.literal(b);
    w.match(200, 100);
    w.end_marker();
    const Bytes stream = stream_of(w, kSize);
    const Bytes decoded = w.output();
    ASSERT_EQ(decoded.size(), 400u);
    const Image &image = image_from_payload(stream);

    const auto &r = boot(image);
    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    EXPECT_EQ(r.console, banner_lines(image) + kThroughDone + kHandoffMessage);
    const CacheOps ops = split_cache_ops(r, image, board().load_address());
    EXPECT_TRUE(same_ops(ops.after, pass_over(kKernelLoad, 169)));
    EXPECT_TRUE(same_bytes(board().read(kKernelLoad, 400), decoded));
    const uint32_t behind = kKernelLoad + 400;
    EXPECT_TRUE(same_bytes(board().read(behind, kSize - 400), board().read_initial(behind, kSize - 400)));
}

// lc 8, lp 4, pb 4: the largest probability table, 12,590,296 bytes above the stack.
TEST_F(MainFlow, WidestLiteralContextBootsWithItsTableInRam)
{
    const Image &image = image_from_kernel(test_kernel(), {"--lc", "8", "--lp", "4", "--pb", "4"});
    const auto header = boardsim::read_payload_header(image.layout, image.program);
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(header->properties, 224);
    ASSERT_EQ(header->prob_table_bytes(), 12'590'296u);
    auto o = options_for(image);
    o.run_kernel = true;
    const uint64_t ram_end = 0x8000'0000ull + o.ram_bytes; // the default 64 MiB
    EXPECT_LE(image.layout.prob_table + header->prob_table_bytes(), ram_end);

    const auto &r = boot(o); // the fixture also checks that nothing outside the regions changed
    ASSERT_EQ(r.end, EndKind::Halt) << r.end_detail;
    ASSERT_TRUE(r.handoff.has_value());
    EXPECT_TRUE(same_bytes(board().read(kKernelLoad, uint32_t(test_kernel().size())), test_kernel()));
    EXPECT_EQ(kernel_field(r.console, "checksum"), kernel_checksum(test_kernel()));
    const auto word = [&](const char *name) { return board().read_word(image.layout.symbols.at(name)); };
    EXPECT_EQ(word("lzma_lc"), 8u);
    EXPECT_EQ(word("lzma_lp"), 4u);
    EXPECT_EQ(word("lzma_pb"), 4u);
    // The table's last entry was set, so the table really reaches that far.
    const uint32_t last_entry = image.layout.prob_table + uint32_t(header->prob_table_bytes()) - 4;
    EXPECT_NE(board().read_word(last_entry), board().read_initial_word(last_entry));
}

// ---- The reference kernel's size (slow: compressing ~18 s, booting ~13 s) ----
// Kept out of quick runs with: ctest -E SlowReferencePayload

class SlowReferencePayload : public BootTest {};

TEST_F(SlowReferencePayload, BootsAndDecodesExactly)
{
    if (!std::filesystem::exists(kReferencePayload))
        GTEST_SKIP() << kReferencePayload << " not made yet (shared/reference/make-bench-payload.sh)";
    const Bytes kernel = read_file(kReferencePayload);
    ASSERT_EQ(kernel.size(), 19'856'034u);
    const Image &image = image_from_kernel(kernel);
    auto o = options_for(image);
    o.step_limit = 4'000'000'000;
    const auto &r = boot(o);

    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    EXPECT_EQ(r.console, banner_lines(image) + kThroughDone + kHandoffMessage);
    const Bytes decoded = board().read(kKernelLoad, uint32_t(kernel.size()));
    EXPECT_EQ(kernel_checksum(decoded), kernel_checksum(kernel));
    EXPECT_TRUE(same_bytes(decoded, kernel));
    const CacheOps ops = split_cache_ops(r, image, board().load_address());
    EXPECT_TRUE(same_ops(ops.after, pass_over(kKernelLoad, 620'502)));
    ASSERT_FALSE(ops.after.empty());
    EXPECT_EQ(ops.after.back().address, 0x8134'FAA0u);
}

} // namespace
} // namespace systest
