// The rules that follow from the sizes, over payload lengths: where the global words, stack
// and probability table land, how many bytes the self-copy carries, and that the symbols and
// the segment agree on the image's size.
#include "image/elf32_format.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

using namespace image_test;

namespace {

struct LengthCase {
    const char *name;
    int end_past_boundary; // the payload ends this many bytes past a 32-byte boundary
    uint32_t carried;      // bytes the self-copy reads behind the image
};

void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

class PayloadLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PayloadLength, RegionsFollowFromThePayloadEnd)
{
    const LengthCase &c = GetParam();
    const LoaderLayout &empty = empty_payload_layout();
    const uint32_t boundary = (empty.payload_start + 31) / 32 * 32 + 64;
    const size_t length = boundary + c.end_past_boundary - empty.payload_start;

    TempDir dir;
    const BuiltImage img = build_from_payload(dir, synthetic_stream(length));
    const LoaderLayout &l = img.layout;
    const auto &f = img.file;

    EXPECT_EQ(l.payload_start, empty.payload_start) << "the payload moves the code or strings";
    EXPECT_EQ(l.payload_end - l.payload_start, length);
    EXPECT_EQ(l.payload_end, boundary + c.end_past_boundary);
    EXPECT_EQ(l.globals_start - l.payload_end, c.carried);
    EXPECT_EQ(l.globals_start % 32, 0u);

    // The eight global words in their order, then the stack and the table above them.
    const char *words[] = {"payload_left", "payload_cursor", "lzma_lc",     "lzma_lp",
                           "lzma_pb",      "lzma_probs",     "kernel_size", "kernel_load_addr"};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(img.loader_elf.symbol_value(words[i]), l.globals_start + 4 * i) << words[i];
    EXPECT_EQ(l.globals_end, l.globals_start + 32);
    EXPECT_EQ(l.stack_top, l.globals_end + 8192);
    EXPECT_EQ(l.prob_table, l.stack_top);

    // One size, five ways: the symbols, the segment and the section.
    const uint32_t size = l.payload_end - l.link_start;
    const uint32_t symtab = (0x1000 + size + 3) / 4 * 4;
    const uint32_t bin_size = be32(f, symtab + 3 * 16 + 4);
    const uint32_t bin_start = be32(f, symtab + 4 * 16 + 4);
    const uint32_t bin_end = be32(f, symtab + 5 * 16 + 4);
    EXPECT_EQ(bin_end - bin_start, size);
    EXPECT_EQ(bin_size, size);
    EXPECT_EQ(be32(f, 52 + 16), size) << "p_filesz";
    EXPECT_EQ(be32(f, 52 + 20), size) << "p_memsz";
    EXPECT_EQ(be32(f, be32(f, 32) + 40 + 20), size) << ".text size";
    EXPECT_EQ(img.payload(), synthetic_stream(length));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PayloadLength,
    ::testing::Values(LengthCase{"OnBoundary", 0, 0}, LengthCase{"OneBytePast", 1, 31},
                      LengthCase{"OneByteShort", -1, 1}, LengthCase{"WordPast", 4, 28},
                      LengthCase{"HalfLinePast", 16, 16}, LengthCase{"ThirtyOnePast", 31, 1}),
    [](const auto &info) { return std::string(info.param.name); });

class LinkedLoader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        image_ = new BuiltImage(build_from_payload(*dir_, synthetic_stream(777)));
    }
    static void TearDownTestSuite()
    {
        delete image_;
        delete dir_;
    }
    static TempDir *dir_;
    static BuiltImage *image_;
};
TempDir *LinkedLoader::dir_;
BuiltImage *LinkedLoader::image_;

TEST_F(LinkedLoader, EntryIsTheFirstWordOfStartup)
{
    // The boot monitor jumps to the segment's first byte, so the first word there must be
    // the first instruction of startup as the loader object has it.
    const elf32::File object = elf32::File::load(LOADER_OBJECT);
    const auto *entry_section = object.section(".text.entry");
    ASSERT_NE(entry_section, nullptr) << "the loader object has no .text.entry";
    const auto *startup = object.symbol("startup");
    ASSERT_NE(startup, nullptr);
    const auto code = object.contents(*entry_section);
    ASSERT_GE(code.size(), startup->value + 4);

    const auto &f = image_->file;
    EXPECT_EQ(be32(f, 24), be32(f, 52 + 8)) << "entry is not the segment start";
    EXPECT_EQ(image_->loader_elf.symbol_value("startup"), image_->layout.link_start);
    EXPECT_EQ(be32(f, 0x1000), be32(code, startup->value));
}

TEST_F(LinkedLoader, StringsAreNulPaddedToWords)
{
    const LoaderLayout &l = image_->layout;
    ASSERT_EQ(l.strings_start % 4, 0u);
    ASSERT_EQ(l.strings_end % 4, 0u);
    ASSERT_LT(l.strings_start, l.strings_end) << "no strings at all";
    const auto text = image_->loader_elf.contents(*image_->loader_elf.section(".text"));
    const auto region = text.subspan(l.strings_start - l.link_start, l.strings_end - l.strings_start);

    // Each string starts on a word, ends in a NUL, and only zeros fill up to the next word.
    size_t at = 0;
    int strings = 0;
    while (at < region.size()) {
        size_t nul = at;
        while (nul < region.size() && region[nul] != 0)
            ++nul;
        ASSERT_LT(nul, region.size()) << "string at +" << at << " runs past the strings' end";
        const size_t next = (nul + 4) / 4 * 4;
        for (size_t i = nul + 1; i < next; ++i)
            ASSERT_EQ(region[i], 0) << "non-zero padding behind the string at +" << at;
        at = next;
        ++strings;
    }
    EXPECT_EQ(at, region.size());
    EXPECT_GE(strings, 2);
}

TEST_F(LinkedLoader, ImageIsCodeStringsAndPayloadOnly)
{
    const elf32::File &elf = image_->loader_elf;
    for (const char *name : {".MIPS.abiflags", ".reginfo", ".pdr", ".data", ".bss", ".got", ".eh_frame"})
        EXPECT_EQ(elf.section(name), nullptr) << name << " in the linked loader";
    for (const auto &s : elf.sections()) {
        if (s.flags & elf32::SHF_ALLOC && s.size != 0) {
            EXPECT_EQ(s.name, ".text") << "allocated section besides .text";
        }
    }
    const LoaderLayout &l = image_->layout;
    EXPECT_EQ(l.code_end, l.strings_start);
    EXPECT_EQ(l.strings_end, l.payload_start);
    EXPECT_EQ(elf.section(".text")->addr, l.link_start);
    EXPECT_EQ(elf.section(".text")->size, l.payload_end - l.link_start);
}

} // namespace
