/*
 * Writes one run to a directory of its own, with all that is needed to boot it again by hand.
 * save_case turns the label into the directory name, puts the stream, boot image and loader ELF
 * there, and ends with case_text's report plus the replay command. A failed write throws and
 * leaves the files already written in place.
 */
#include "saved_case.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace mutation {

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Line ends shown, one console line per text line.
std::string printable(const std::string &s)
{
    // On the wire a carriage return follows each line feed, so the real line break goes in after
    // the return: "done!\n\r" shows both escapes at the end of its own line.
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r\n") : std::string(1, c);
    return out;
}

} // namespace

std::string case_text(uint64_t seed, const RunRecord &r, const std::string &console)
{
    std::string t = r.label + " of seed " + std::to_string(seed) + "\nmutation: " + r.description +
                    "\nexpected end: " + (r.expected ? end_name(*r.expected) : "(none predicted)") +
                    "\nobserved end: " + end_name(r.verdict.end) + "\ninstructions: " + std::to_string(r.instructions) + "\n";
    for (const Finding &f : r.verdict.findings)
        t += "violation: " + std::string(violation_name(f.what)) + ": " + f.detail + "\n";
    return t + "console:\n" + printable(console) + "\n";
}

void save_case(const std::string &dir, uint64_t seed, const RunRecord &r, const Bytes &stream, const PooledImage &image,
               const std::string &console)
{
    std::string name = r.label;
    std::replace(name.begin(), name.end(), ' ', '-');
    const fs::path at = fs::path(dir) / name;
    fs::create_directories(at);
    write_file(at / "payload.lzma", std::string(stream.begin(), stream.end()));
    const Bytes file = ImagePool::image_file(image);
    write_file(at / "boot.img", std::string(file.begin(), file.end()));
    // Without overwrite_existing, saving a label a second time would fail on the loader.elf
    // already there.
    fs::copy_file(image.linked->loader_elf, at / "loader.elf", fs::copy_options::overwrite_existing);
    write_file(at / "case.txt", case_text(seed, r, console) + "replay: board-sim " + (at / "boot.img").string() +
                                    " --loader-elf " + (at / "loader.elf").string() + "\n");
}

} // namespace mutation
