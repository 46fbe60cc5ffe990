// The boot image file, field by field: ELF header, the one program header, the five sections,
// the six symbols, the string tables and the padding between the parts. Offsets are read
// directly from the bytes, not through the tool's own ELF code.
#include "image/boot_image_file.h"
#include "image_test_support.h"

#include <gtest/gtest.h>
#include <regex>

using namespace image_test;

namespace {

// This address is also the entry point, the address of .text and the value of three symbols. The
// patterns in BinutilsReadelfAgrees spell it out as 80060000, so a change here has to be made
// there too.
constexpr uint32_t LOAD = 0x80060000;

// offset counts from the start of the file, so checks on a table entry add the entry's own
// position first.
struct Field {
    const char *name;
    uint32_t offset;
    int width; // 1, 2 or 4 bytes, big-endian
    uint32_t expected;
};

uint32_t field_value(std::span<const uint8_t> f, const Field &field)
{
    return field.width == 1 ? f[field.offset] : field.width == 2 ? be16(f, field.offset) : be32(f, field.offset);
}

// EXPECT rather than ASSERT keeps the loop going, so one run reports each wrong field.
void expect_fields(std::span<const uint8_t> f, const std::vector<Field> &fields, const std::string &where)
{
    for (const auto &field : fields)
        EXPECT_EQ(field_value(f, field), field.expected) << where << ": " << field.name << " at 0x" << std::hex
                                                         << field.offset;
}

// The range is half open: (9, 16) covers bytes 9 to 15. An empty range passes.
bool all_zero(std::span<const uint8_t> f, size_t from, size_t to)
{
    return std::all_of(f.begin() + long(from), f.begin() + long(to), [](uint8_t b) { return b == 0; });
}

// The explicit length is needed because the literal starts with a NUL, where the plain constructor
// would stop. Symbol names are offsets into this string: startup is at 1, the size symbol at 9,
// start at 33 and end at 58.
const std::string STRTAB("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81);
// Section names index this string: .symtab is at 1, .strtab at 9, .shstrtab at 17 and .text at 27.
const std::string SHSTRTAB("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33);

// Building the image runs the tool as a process, so it happens once for the suite and the result
// is shared through static members. The tests only read it and so do not depend on their order.
class SmallImage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An image whose size is not a multiple of 4, so the padding before the symbols shows.
        const LoaderLayout &empty = empty_payload_layout();
        const uint32_t prefix = empty.payload_start - empty.link_start;
        // With prefix = 3 mod 4, (6 - 3) % 4 = 3 gives length 1003, and prefix + length is 2 mod
        // 4. This relies on the payload ending the image; the ASSERT in the first test checks the
        // outcome.
        const size_t length = 1000 + (6 - prefix % 4) % 4; // image size = 2 mod 4
        dir_ = new TempDir;
        stream_ = new std::vector<uint8_t>(synthetic_stream(length));
        image_ = new BuiltImage(build_from_payload(*dir_, *stream_));
    }
    static void TearDownTestSuite()
    {
        delete image_;
        delete stream_;
        delete dir_;
    }
    static TempDir *dir_;
    static std::vector<uint8_t> *stream_;
    static BuiltImage *image_;
};
// These are null until SetUpTestSuite fills them, so deleting one that was never set does nothing.
// The directory must last as long as the tests because readelf opens boot.img in it.
TempDir *SmallImage::dir_;
std::vector<uint8_t> *SmallImage::stream_;
BuiltImage *SmallImage::image_;

TEST_F(SmallImage, HeaderAndProgramHeaderFields)
{
    const auto &f = image_->file;
    const uint32_t size = image_->layout.image_size();
    ASSERT_EQ(size % 4, 2u);
    // The symbols start at the next multiple of 4 after the loader image; 6 symbols of 16 bytes
    // and the two string tables follow, then another rounding up. With size 0x1002 the symbols
    // start at 0x2004, the strings end at 0x20D6 and shoff is 0x20D8.
    const uint32_t shoff = ((0x1000 + size + 3) / 4 * 4 + 96 + 81 + 33 + 3) / 4 * 4;

    // Type 2 is an executable, machine 8 is MIPS and p_flags 5 is read plus execute. Equal file
    // and memory sizes leave nothing to zero-fill after the segment.
    expect_fields(f,
                  {{"magic", 0, 4, 0x7F454C46},
                   {"class", 4, 1, 1},
                   {"data encoding", 5, 1, 2},
                   {"identification version", 6, 1, 1},
                   {"OS/ABI", 7, 1, 0},
                   {"ABI version", 8, 1, 0},
                   {"type", 16, 2, 2},
                   {"machine", 18, 2, 8},
                   {"version", 20, 4, 1},
                   {"entry", 24, 4, LOAD},
                   {"phoff", 28, 4, 52},
                   {"shoff", 32, 4, shoff},
                   {"flags", 36, 4, 0},
                   {"ehsize", 40, 2, 52},
                   {"phentsize", 42, 2, 32},
                   {"phnum", 44, 2, 1},
                   {"shentsize", 46, 2, 40},
                   {"shnum", 48, 2, 5},
                   {"shstrndx", 50, 2, 4},
                   {"p_type", 52, 4, 1},
                   {"p_offset", 56, 4, 0x1000},
                   {"p_vaddr", 60, 4, LOAD},
                   {"p_paddr", 64, 4, LOAD},
                   {"p_filesz", 68, 4, size},
                   {"p_memsz", 72, 4, size},
                   {"p_flags", 76, 4, 5},
                   {"p_align", 80, 4, 0x1000}},
                  "header");
    EXPECT_TRUE(all_zero(f, 9, 16)) << "identification padding";
    EXPECT_TRUE(all_zero(f, 84, 0x1000)) << "gap before the loader image";
    EXPECT_EQ(f.size(), shoff + 5 * 40);
}

TEST_F(SmallImage, SectionsSymbolsAndStringTables)
{
    const auto &f = image_->file;
    const uint32_t size = image_->layout.image_size();
    const uint32_t symtab = (0x1000 + size + 3) / 4 * 4, strtab = symtab + 96, shstrtab = strtab + 81;
    const uint32_t shoff = be32(f, 32);
    // The section checks below are placed by the value read from the file, so a mismatch has to
    // stop the test here.
    ASSERT_EQ(shoff, (shstrtab + 33 + 3) / 4 * 4);

    EXPECT_TRUE(all_zero(f, 0x1000 + size, symtab)) << "padding before the symbols";
    EXPECT_EQ(std::string(f.begin() + strtab, f.begin() + strtab + 81), STRTAB);
    EXPECT_EQ(std::string(f.begin() + shstrtab, f.begin() + shstrtab + 33), SHSTRTAB);
    EXPECT_TRUE(all_zero(f, shstrtab + 33, shoff)) << "padding before the section headers";

    struct Shdr { uint32_t name, type, flags, addr, offset, size, link, info, align, entsize; };
    // For .symtab, link 3 is the index of .strtab and info 2 is the index of the first global
    // symbol, as ELF puts local symbols first. Reordering sections or adding a local symbol
    // changes these numbers. Flags 6 on .text combine allocated (2) and executable (4).
    const Shdr sections[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, LOAD, 0x1000, size, 0, 0, 1, 0},  // .text
        {1, 2, 0, 0, symtab, 96, 3, 2, 4, 16},       // .symtab
        {9, 3, 0, 0, strtab, 81, 0, 0, 1, 0},        // .strtab
        {17, 3, 0, 0, shstrtab, 33, 0, 0, 1, 0},     // .shstrtab
    };
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t at = shoff + i * 40;
        const Shdr &s = sections[i];
        expect_fields(f,
                      {{"name", at, 4, s.name}, {"type", at + 4, 4, s.type}, {"flags", at + 8, 4, s.flags},
                       {"addr", at + 12, 4, s.addr}, {"offset", at + 16, 4, s.offset},
                       {"size", at + 20, 4, s.size}, {"link", at + 24, 4, s.link},
                       {"info", at + 28, 4, s.info}, {"addralign", at + 32, 4, s.align},
                       {"entsize", at + 36, 4, s.entsize}},
                      "section " + std::to_string(i));
    }

    struct Sym { uint32_t name, value; uint8_t info; uint16_t shndx; };
    // info holds the binding in its high four bits and the type in its low four: 0x10 is global
    // without a type, 0x03 a local section symbol. Index 0xFFF1 marks the size symbol as absolute,
    // so its value is a plain number, not an address in .text.
    const Sym symbols[6] = {
        {0, 0, 0x00, 0},                     // null
        {0, LOAD, 0x03, 1},                  // section symbol of .text
        {1, LOAD, 0x10, 1},                  // startup
        {9, size, 0x10, 0xFFF1},             // _binary_loader_bin_size, absolute
        {33, LOAD, 0x10, 1},                 // _binary_loader_bin_start
        {58, LOAD + size, 0x10, 1},          // _binary_loader_bin_end
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t at = symtab + i * 16;
        const Sym &s = symbols[i];
        expect_fields(f,
                      {{"name", at, 4, s.name}, {"value", at + 4, 4, s.value}, {"size", at + 8, 4, 0},
                       {"info", at + 12, 1, s.info}, {"other", at + 13, 1, 0}, {"shndx", at + 14, 2, s.shndx}},
                      "symbol " + std::to_string(i));
    }
}

// The linked loader ELF comes from the same tool run, so its .text is the reference for the bytes
// from 0x1000 on. The payload check then shows that the stream sits where the loader's layout puts
// it.
TEST_F(SmallImage, LoaderImageIsWrappedUnchanged)
{
    const auto &f = image_->file;
    const auto *text = image_->loader_elf.section(".text");
    ASSERT_NE(text, nullptr);
    const auto linked = image_->loader_elf.contents(*text);
    ASSERT_EQ(linked.size(), image_->layout.image_size());
    EXPECT_TRUE(std::equal(linked.begin(), linked.end(), f.begin() + 0x1000));
    EXPECT_EQ(image_->payload(), *stream_);
}

// The -W option keeps each table row on one line, which the patterns depend on.
std::string readelf(const std::string &path)
{
    const ProcessResult r = run_process({READELF, "-W", "-h", "-l", "-S", "-s", path});
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
}

TEST_F(SmallImage, BinutilsReadelfAgrees)
{
    const std::string out = readelf(dir_->file("boot.img"));
    char size_hex[16];
    // At least five digits, as in the program header table: 0x7d2 becomes 0x007d2. The section and
    // symbol tables pad wider and omit the 0x, hence substr(2) and the 0* before it.
    std::snprintf(size_hex, sizeof size_hex, "0x%05x", image_->layout.image_size());
    const std::string size_hex_s = size_hex;
    const std::vector<std::string> patterns = {
        R"(Class:\s+ELF32)",
        R"(Data:\s+2's complement, big endian)",
        R"(Type:\s+EXEC)",
        R"(Machine:\s+MIPS)",
        R"(Entry point address:\s+0x80060000)",
        R"(Number of program headers:\s+1\b)",
        R"(Number of section headers:\s+5\b)",
        R"(Section header string table index:\s+4)",
        R"(LOAD\s+0x001000 0x80060000 0x80060000 )" + size_hex_s + " " + size_hex_s + R"( R E 0x1000)",
        R"(\[ 1\] \.text\s+PROGBITS\s+80060000 001000 0*)" + size_hex_s.substr(2) + R"( 00\s+AX\s+0\s+0\s+1)",
        R"(\[ 2\] \.symtab\s+SYMTAB\s+00000000 [0-9a-f]+ 000060 10\s+3\s+2\s+4)",
        R"(\[ 3\] \.strtab\s+STRTAB\s+00000000 [0-9a-f]+ 000051 00\s+0\s+0\s+1)",
        R"(\[ 4\] \.shstrtab\s+STRTAB\s+00000000 [0-9a-f]+ 000021 00\s+0\s+0\s+1)",
        R"(1: 80060000\s+0 SECTION LOCAL\s+DEFAULT\s+1 \.text)",
        R"(2: 80060000\s+0 NOTYPE\s+GLOBAL DEFAULT\s+1 startup)",
        R"(3: 0*)" + size_hex_s.substr(2) + R"(\s+0 NOTYPE\s+GLOBAL DEFAULT\s+ABS _binary_loader_bin_size)",
        R"(4: 80060000\s+0 NOTYPE\s+GLOBAL DEFAULT\s+1 _binary_loader_bin_start)",
    };
    for (const auto &p : patterns)
        EXPECT_TRUE(std::regex_search(out, std::regex(p))) << "readelf lacks /" << p << "/ in:\n" << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

// Where each part of the file lands, by the loader image's size. The first row is the
// reference image: 0x5F166C bytes of loader image.
struct FileLayoutCase {
    uint32_t image_size, symtab, strtab, shstrtab, shoff, file_size;
};

class FileLayoutBySize : public ::testing::TestWithParam<FileLayoutCase> {};

// Calling wrap_loader_image directly allows sizes down to one byte without a tool run.
TEST_P(FileLayoutBySize, PartsLandWhereTheSizesPutThem)
{
    const FileLayoutCase &c = GetParam();
    std::vector<uint8_t> image(c.image_size, 0xA5);
    const auto file = boot_image::wrap_loader_image(image, LOAD);
    EXPECT_EQ(file.size(), c.file_size);
    EXPECT_EQ(be32(file, 32), c.shoff);
    // A section header is 40 bytes with its file offset at byte 16.
    EXPECT_EQ(be32(file, c.shoff + 2 * 40 + 16), c.symtab);
    EXPECT_EQ(be32(file, c.shoff + 3 * 40 + 16), c.strtab);
    EXPECT_EQ(be32(file, c.shoff + 4 * 40 + 16), c.shstrtab);
}

// The first size is already aligned; one byte more moves the symbols up by 4, and sizes up to
// 0x5F1670 share that result. With one byte, the image ends at 0x1001, the symbols start at
// 0x1004, the strings end at 0x10D6 and the headers start at 0x10D8.
INSTANTIATE_TEST_SUITE_P(Sizes, FileLayoutBySize,
                         ::testing::Values(FileLayoutCase{0x5F166C, 0x5F266C, 0x5F26CC, 0x5F271D, 0x5F2740, 6'236'168},
                                           FileLayoutCase{0x5F166D, 0x5F2670, 0x5F26D0, 0x5F2721, 0x5F2744, 6'236'172},
                                           FileLayoutCase{0x5F166F, 0x5F2670, 0x5F26D0, 0x5F2721, 0x5F2744, 6'236'172},
                                           FileLayoutCase{0x5F1670, 0x5F2670, 0x5F26D0, 0x5F2721, 0x5F2744, 6'236'172},
                                           FileLayoutCase{1, 0x1004, 0x1064, 0x10B5, 0x10D8, 0x10D8 + 200}));

} // namespace
