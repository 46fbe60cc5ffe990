/*
 * Turns payloads or kernels into boot images with the external builder, boots them on a simulated
 * board and checks the result. The image functions write their input to a work directory and go
 * through build, which runs the builder once per key and keeps the parsed image for the process.
 * BootTest::boot then runs a board and holds it with its report, while the remaining helpers
 * derive the console text and kernel values that tests compare against.
 */
#include "boot_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "image/process.h"
#include "image/temp_dir.h"

namespace systest {

namespace {

// Made on first use and kept until the process ends, because the cached images hold paths into it.
TempDir &work_dir()
{
    static TempDir dir;
    return dir;
}

void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// make-boot-image on one input; the result is kept for the rest of the process.
const Image &build(const std::string &key, const std::vector<std::string> &args)
{
    // Map nodes don't move on insertion, so references handed out earlier stay valid as more
    // images are added.
    static std::map<std::string, Image> built;
    if (auto it = built.find(key); it != built.end())
        return it->second;
    // Nothing is ever erased, so the map's size is a fresh number for each image kept. A failed
    // build throws before it is stored, and the next call with that key tries again.
    const std::string name = "image" + std::to_string(built.size());
    Image image;
    image.path = work_dir().file(name + ".img");
    image.loader_elf = work_dir().file(name + ".loader.elf");
    std::vector<std::string> argv = {MAKE_BOOT_IMAGE, "-q", "-o", image.path, "--loader-elf", image.loader_elf};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    if (!r.ok())
        throw std::runtime_error("make-boot-image failed: " + command_text(argv) + "\n" + r.output);
    image.program = boardsim::read_boot_image(image.path);
    image.layout = boardsim::read_loader_elf(image.loader_elf);
    return built.emplace(key, std::move(image)).first->second;
}

} // namespace

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the bytes raw, whitespace included; an empty file gives an
    // empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const Image &image_from_payload(const Bytes &stream, const std::string &loader_object)
{
    // The loader object is part of the key, so one stream linked with two loaders gives two
    // images. The "payload:" and "kernel:" prefixes keep equal bytes of the two kinds apart.
    const std::string key = "payload:" + loader_object + ":" + std::string(stream.begin(), stream.end());
    const std::string file = work_dir().file("payload" + std::to_string(std::hash<std::string>{}(key)));
    write_file(file, stream);
    std::vector<std::string> args = {"--payload", file};
    args.insert(args.end(), {"--loader-object", loader_object.empty() ? LOADER_OBJECT : loader_object});
    return build(key, args);
}

const Image &image_from_kernel(const Bytes &kernel, const std::vector<std::string> &args)
{
    std::string key = "kernel:" + std::string(kernel.begin(), kernel.end());
    for (const auto &a : args)
        key += "\n" + a;
    const std::string file = work_dir().file("kernel" + std::to_string(std::hash<std::string>{}(key)));
    write_file(file, kernel);
    std::vector<std::string> all = {"--kernel", file, "--loader-object", LOADER_OBJECT};
    all.insert(all.end(), args.begin(), args.end());
    return build(key, all);
}

const Image &default_image()
{
    // Read from ready-made files without running the builder. If a read throws, the static stays
    // unset and the next call tries again.
    static const Image image = [] {
        Image i;
        i.path = DEFAULT_BOOT_IMAGE;
        i.loader_elf = DEFAULT_LOADER_ELF;
        i.program = boardsim::read_boot_image(i.path);
        i.layout = boardsim::read_loader_elf(i.loader_elf);
        return i;
    }();
    return image;
}

const Bytes &test_kernel()
{
    static const Bytes bytes = read_file(TEST_KERNEL_BIN);
    return bytes;
}

std::string on_wire(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += '\r';
    }
    return out;
}

std::string notice_line(const Image &image)
{
    // The program bytes are indexed from the link start: a string linked at link_start + 0x120 is
    // read from offset 0x120, up to its zero byte. A missing symbol makes at() throw.
    const uint32_t at = image.layout.symbols.at("str_notice") - image.layout.link_start;
    const auto &bytes = image.program.bytes;
    const auto end = std::find(bytes.begin() + at, bytes.end(), uint8_t(0));
    return std::string(bytes.begin() + at, end);
}

std::string banner_lines(const Image &image) { return kBannerOnWire + on_wire(notice_line(image)); }

boardsim::Options BootTest::options_for(const Image &image)
{
    boardsim::Options o;
    o.program = image.program;
    o.layout = image.layout;
    o.step_limit = 200'000'000;
    return o;
}

// The checks are EXPECTs, so a failed one doesn't stop the others and the report is still
// returned. Each boot replaces the board and overwrites report_, so a reference from an earlier
// boot shows the newest run.
const boardsim::Report &BootTest::boot(boardsim::Options options, Expect expect)
{
    board_ = std::make_unique<boardsim::Board>(std::move(options));
    report_ = board_->run();
    const auto &r = report_;

    // The comparison works both ways: a sign the test asked for but didn't get fails as well.
    EXPECT_EQ(r.exception.has_value(), expect.exception)
        << "run ended: " << boardsim::end_kind_name(r.end) << " " << r.end_detail;
    EXPECT_EQ(!r.uart_violations.empty(), expect.uart_violations)
        << r.uart_violations.size() << " UART accesses of the wrong width or register";
    // An empty bad_writes list means something only if the writes were checked at all.
    EXPECT_TRUE(r.writes_checked);
    EXPECT_EQ(!r.bad_writes.empty(), expect.bad_writes)
        << r.bad_write_bytes << " bytes written outside the loader's regions"
        << (r.bad_writes.empty() ? "" : ", first at 0x" + [&] {
               char buf[16];
               snprintf(buf, sizeof buf, "%08X", r.bad_writes.front().begin);
               return std::string(buf);
           }());
    size_t banners = 0;
    for (size_t at = r.console.find(kBannerOnWire); at != std::string::npos;
         at = r.console.find(kBannerOnWire, at + 1))
        ++banners;
    // None is allowed too, since a run may end before the banner is out.
    EXPECT_LE(banners, 1u) << "the loader started twice";
    return report_;
}

uint32_t kernel_field(const std::string &console, const std::string &key)
{
    // The leading line feed ties the key to the start of a line, so "size" doesn't match inside
    // "kernel_size=". Eight hex digits are then read: "a1=80000000" gives 0x80000000.
    const std::string k = "\n" + key + "=";
    const size_t at = console.find(k);
    if (at == std::string::npos)
        throw std::runtime_error("test kernel reported no " + key);
    return uint32_t(std::stoul(console.substr(at + k.size(), 8), nullptr, 16));
}

uint32_t kernel_checksum(const Bytes &bytes)
{
    // Unsigned 32-bit arithmetic wraps on overflow. No bytes give 5381; the single byte 1 gives
    // 5381 * 33 = 177573, then 177572 after the exclusive or.
    uint32_t h = 5381;
    for (uint8_t b : bytes)
        h = (h * 33) ^ b;
    return h;
}

} // namespace systest
