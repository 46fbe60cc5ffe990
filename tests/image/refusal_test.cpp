// Input the builder refuses: each case must exit non-zero with a message naming the problem,
// create no output file, leave an existing one as it was, and leave no temporary file behind.
#include "image_test_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace image_test;

namespace {

// Sets up the inputs in dir and returns the tool's arguments; "IMAGE" stands for the output.
using Setup = std::function<std::vector<std::string>(const TempDir &dir)>;

struct Refusal {
    const char *name;
    Setup setup;
    int status;
    std::vector<std::string> message; // each must appear in the output
};

std::vector<std::string> kernel_of(const TempDir &dir, size_t size)
{
    std::vector<uint8_t> k(size, 0);
    write_file(dir.file("kernel.bin"), k);
    return {"--kernel", dir.file("kernel.bin"), "-o", "IMAGE"};
}

// A payload that makes the image, with the carried bytes, one 32-byte line longer than the
// room between the load address and the link address.
std::vector<std::string> overlapping_payload(const TempDir &dir)
{
    const LoaderLayout &l = empty_payload_layout();
    const uint32_t prefix = l.payload_start - l.link_start;
    write_file(dir.file("big.lzma"), synthetic_stream(l.link_start - l.image_load - prefix + 1));
    return {"--payload", dir.file("big.lzma"), "-o", "IMAGE"};
}

const Refusal refusals[] = {
    {"MissingKernel", [](const TempDir &d) { return std::vector<std::string>{"--kernel", d.file("none.bin"), "-o", "IMAGE"}; },
     1, {"cannot read kernel", "none.bin", "No such file"}},
    {"KernelIsADirectory",
     [](const TempDir &d) {
         std::filesystem::create_directory(d.file("kdir"));
         return std::vector<std::string>{"--kernel", d.file("kdir"), "-o", "IMAGE"};
     },
     1, {"cannot read kernel", "kdir", "not a regular file"}},
    {"EmptyKernel", [](const TempDir &d) { return kernel_of(d, 0); }, 1, {"kernel", "is empty"}},
    {"KernelOneByteTooLarge", [](const TempDir &d) { return kernel_of(d, KERNEL_ROOM + 1); }, 1,
     {"24772609", "at most 24772608 bytes", "0x81800000"}},
    {"MissingPayload", [](const TempDir &d) { return std::vector<std::string>{"--payload", d.file("none.lzma"), "-o", "IMAGE"}; },
     1, {"cannot read payload", "none.lzma", "No such file"}},
    {"SelfCopyOverLinkAddress", overlapping_payload, 1, {"self-copy", "0x81800000"}},
    {"OutputDirectoryMissing",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", d.file("nodir/boot.img")};
     },
     1, {"cannot write image", "nodir", "No such file"}},
    {"OutputIsADirectory",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         std::filesystem::create_directory(d.file("outdir"));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", d.file("outdir")};
     },
     1, {"cannot write image", "outdir", "Is a directory"}},
    {"LoaderElfNotWritable",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", "IMAGE", "--loader-elf",
                                         d.file("nodir/loader.elf")};
     },
     1, {"cannot write loader ELF", "nodir"}},
    {"MissingLinkerScript",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", "IMAGE", "--linker-script",
                                         d.file("none.ld")};
     },
     1, {"cannot read linker script", "none.ld"}},
    {"MissingCrossTools",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", "IMAGE", "--cross-prefix",
                                         "no-such-target-"};
     },
     1, {"no-such-target-objcopy", "failed"}},
    {"PropertyOutOfRange", [](const TempDir &d) { auto a = kernel_of(d, 100); a.insert(a.end(), {"--lc", "9"}); return a; },
     2, {"--lc", "up to 8"}},
    {"PropertiesWithPayload",
     [](const TempDir &d) {
         write_file(d.file("p.lzma"), synthetic_stream(100));
         return std::vector<std::string>{"--payload", d.file("p.lzma"), "-o", "IMAGE", "--pb", "1"};
     },
     2, {"--kernel only"}},
    {"BothInputs",
     [](const TempDir &d) {
         auto a = kernel_of(d, 100);
         a.insert(a.end(), {"--payload", d.file("kernel.bin")});
         return a;
     },
     2, {"exactly one of --kernel"}},
    {"NoOutput", [](const TempDir &d) { return std::vector<std::string>{"--kernel", d.file("kernel.bin")}; }, 2, {"-o IMAGE"}},
    {"UnknownOption", [](const TempDir &d) { auto a = kernel_of(d, 100); a.push_back("--fast"); return a; }, 2,
     {"unknown argument '--fast'"}},
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<std::tuple<Refusal, bool>> {};

TEST_P(Refused, ExitsWithMessageAndWritesNothing)
{
    const auto &[refusal, output_exists] = GetParam();
    TempDir dir;
    std::vector<std::string> args = refusal.setup(dir);
    const std::string image = dir.file("boot.img");
    for (auto &a : args)
        if (a == "IMAGE")
            a = image;
    const std::string previous = "an image from an earlier build";
    if (output_exists)
        write_file(image, previous);
    const auto before = directory_entries(dir.path());

    const ProcessResult r = run_tool(args);

    EXPECT_EQ(r.status, refusal.status) << r.output;
    for (const auto &m : refusal.message)
        EXPECT_NE(r.output.find(m), std::string::npos) << "no '" << m << "' in: " << r.output;
    EXPECT_EQ(directory_entries(dir.path()), before) << "files created or removed";
    if (output_exists) {
        const auto bytes = read_file(image);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), previous);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::Combine(::testing::ValuesIn(refusals), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_OverExistingOutput" : "_NoOutputYet");
                         });

TEST(Refused, UnreadableKernel)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";
    TempDir dir;
    write_file(dir.file("kernel.bin"), synthetic_stream(100));
    std::filesystem::permissions(dir.file("kernel.bin"), std::filesystem::perms::none);
    const ProcessResult r = run_tool({"--kernel", dir.file("kernel.bin"), "-o", dir.file("boot.img")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
    EXPECT_FALSE(file_exists(dir.file("boot.img")));
}

// The limits are sharp: the largest image and the largest kernel that fit are built.
TEST(Accepted, ImageWhoseCopyEndsAtTheLinkAddress)
{
    const LoaderLayout &empty = empty_payload_layout();
    const uint32_t room = empty.link_start - empty.image_load;
    TempDir dir;
    const BuiltImage img = build_from_payload(dir, synthetic_stream(room - (empty.payload_start - empty.link_start)));
    EXPECT_EQ(img.layout.copy_size(), room);
    EXPECT_EQ(img.layout.carried_bytes(), 0u);
}

TEST(Accepted, OversizeHeaderInAReadyMadePayloadOnlyWarns)
{
    // The loader's own handling of such a header is tested on the target, so the builder
    // must be able to make the image.
    TempDir dir;
    write_file(dir.file("p.lzma"), synthetic_stream(100, KERNEL_ROOM + 1));
    const ProcessResult r = run_tool({"--payload", dir.file("p.lzma"), "-o", dir.file("boot.img"), "-q"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("24772609"), std::string::npos) << r.output;
    EXPECT_TRUE(file_exists(dir.file("boot.img")));
}

} // namespace
