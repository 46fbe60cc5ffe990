// The payload stream that --kernel writes: its header, and that decoders independent of the
// encoder (the xz command, liblzma, the SDK's decoder) turn it back into the kernel, with no
// end marker behind the data.
#include "image_test_support.h"
#include "sdk_decode.h"

#include <gtest/gtest.h>
#include <lzma.h>

using namespace image_test;

namespace {

uint64_t le(std::span<const uint8_t> b, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// Decodes the data behind the header as raw LZMA1 of exactly the header's size, with an
// end marker not allowed, so a marker or any other trailing byte stays unread.
struct RawDecode {
    std::vector<uint8_t> out;
    size_t unread = 0;
    lzma_ret ret = LZMA_PROG_ERROR;
};

RawDecode liblzma_decode(std::span<const uint8_t> stream)
{
    RawDecode d;
    const uint8_t props = stream[0];
    const uint64_t size = le(stream, 5, 8);
    lzma_options_lzma opt{};
    opt.dict_size = uint32_t(le(stream, 1, 4));
    opt.lc = props % 9;
    opt.lp = props % 45 / 9;
    opt.pb = props / 45;
    opt.ext_flags = 0;
    opt.ext_size_low = uint32_t(size);
    opt.ext_size_high = uint32_t(size >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    d.ret = lzma_raw_decoder(&s, filters);
    if (d.ret != LZMA_OK)
        return d;
    d.out.resize(size + 1);
    s.next_in = stream.data() + 13;
    s.avail_in = stream.size() - 13;
    s.next_out = d.out.data();
    s.avail_out = d.out.size();
    d.ret = lzma_code(&s, LZMA_FINISH);
    d.out.resize(d.out.size() - s.avail_out);
    d.unread = s.avail_in;
    lzma_end(&s);
    return d;
}

std::vector<uint8_t> xz_decode(const TempDir &dir, std::span<const uint8_t> stream)
{
    write_file(dir.file("extracted.lzma"), stream);
    const ProcessResult r = run_process({XZ, "--format=lzma", "-dc", dir.file("extracted.lzma")},
                                        {{}, dir.file("decoded.bin")});
    EXPECT_TRUE(r.ok()) << "xz: " << r.output;
    return read_file(dir.file("decoded.bin"));
}

TEST(DecodeChecks, SeeAnEndMarker)
{
    // xz writes .lzma with an end marker; with the exact size put into its header, both
    // checks must notice it, or they could not see a marker from the tool either.
    TempDir dir;
    const auto kernel = kernel_like(5000);
    write_file(dir.file("k.bin"), kernel);
    ASSERT_TRUE(run_process({XZ, "--format=lzma", "-c", dir.file("k.bin")}, {{}, dir.file("k.lzma")}).ok());
    auto stream = read_file(dir.file("k.lzma"));
    for (int i = 0; i < 8; ++i)
        stream[5 + i] = uint8_t(uint64_t(kernel.size()) >> (8 * i));
    const RawDecode d = liblzma_decode(stream);
    EXPECT_EQ(d.out, kernel);
    EXPECT_GT(d.unread, 0u);
    const SdkDecode sdk = sdk_decode(stream);
    EXPECT_EQ(sdk.out, kernel);
    EXPECT_FALSE(sdk.ended_by_size && sdk.unread == 0);
}

struct PropertiesCase {
    const char *name;
    std::vector<std::string> args;
    uint8_t properties;
    uint32_t dict_size; // as the header records it
};

void PrintTo(const PropertiesCase &c, std::ostream *os) { *os << c.name; }

class KernelStream : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(KernelStream, HeaderAndDataDecodeBackToTheKernel)
{
    const PropertiesCase &c = GetParam();
    TempDir dir;
    const auto kernel = kernel_like(300'000);
    const BuiltImage img = build_from_kernel(dir, kernel, c.args);
    const auto stream = img.payload();
    ASSERT_GT(stream.size(), 13u);

    EXPECT_EQ(stream[0], c.properties);
    EXPECT_EQ(le(stream, 1, 4), c.dict_size);
    EXPECT_EQ(le(stream, 5, 4), kernel.size()) << "decoded size, low half";
    EXPECT_EQ(le(stream, 9, 4), 0u) << "decoded size, high half";
    EXPECT_LT(stream.size(), kernel.size()) << "kernel-like data should compress";

    const SdkDecode sdk = sdk_decode(stream);
    EXPECT_TRUE(sdk.ok);
    EXPECT_TRUE(sdk.ended_by_size) << "end marker behind the data";
    EXPECT_EQ(sdk.unread, 0u);
    EXPECT_EQ(sdk.out, kernel);

    // liblzma, and xz with it, reads only lc + lp up to 4.
    if (stream[0] % 9 + stream[0] % 45 / 9 > 4)
        return;
    EXPECT_EQ(xz_decode(dir, stream), kernel);
    const RawDecode d = liblzma_decode(stream);
    EXPECT_EQ(d.ret, LZMA_STREAM_END);
    EXPECT_EQ(d.out, kernel);
    EXPECT_EQ(d.unread, 0u) << "bytes behind the data: an end marker or padding";
}

INSTANTIATE_TEST_SUITE_P(
    Options, KernelStream,
    ::testing::Values(PropertiesCase{"Defaults", {}, 0x6D, 8'388'608},
                      PropertiesCase{"Lc3Lp0", {"--lc", "3", "--lp", "0"}, 0x5D, 8'388'608},
                      PropertiesCase{"AllZeroSmallDict", {"--lc", "0", "--lp", "0", "--pb", "0", "--dict", "65536"}, 0x00, 65'536},
                      PropertiesCase{"Largest", {"--lc", "8", "--lp", "4", "--pb", "4", "--dict", "1M"}, 0xE0, 1'048'576},
                      PropertiesCase{"DictRoundedUp", {"--dict", "1000000"}, 0x6D, 1'048'576},
                      PropertiesCase{"DictThreeTimesPower", {"--dict=0x300000", "--pb=0"}, 0x13, 3'145'728}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KernelLimit, KernelFillingTheRoomIsAccepted)
{
    // Highly repetitive, so it compresses in seconds.
    std::vector<uint8_t> kernel(KERNEL_ROOM);
    const auto block = kernel_like(4096);
    for (size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = block[i % block.size()];
    TempDir dir;
    const BuiltImage img = build_from_kernel(dir, kernel);
    EXPECT_EQ(img.layout.kernel_room(), KERNEL_ROOM);
    const auto stream = img.payload();
    EXPECT_EQ(le(stream, 5, 8), KERNEL_ROOM);
    EXPECT_EQ(xz_decode(dir, stream), kernel);
}

} // namespace

#ifdef DEFAULT_KERNEL
TEST(DefaultKernel, ImageCarriesItAsTheDefaultStream)
{
    const auto kernel = read_file(DEFAULT_KERNEL);
    TempDir dir;
    const BuiltImage img = build_from_kernel(dir, kernel);
    const auto stream = img.payload();
    EXPECT_EQ(stream[0], 0x6D);
    EXPECT_EQ(le(stream, 1, 4), 8'388'608u);
    EXPECT_EQ(le(stream, 5, 8), kernel.size());
    EXPECT_EQ(xz_decode(dir, stream), kernel);
    const SdkDecode sdk = sdk_decode(stream);
    EXPECT_TRUE(sdk.ok && sdk.ended_by_size && sdk.unread == 0);
    EXPECT_EQ(img.layout.globals_start, (img.layout.payload_end + 31) / 32 * 32);
}
#endif
