/*
 * Builds a loader around a payload by running objcopy and ld in a directory of its own, then reads
 * back what they made. The payload is wrapped as an object file and linked with the loader object,
 * and the .text section is taken out as the raw image. The symbols of the linked ELF give the
 * layout, and the last checks compare it with the raw bytes, so the caller gets either a
 * consistent LinkedLoader or an exception. An empty payload links the loader alone, which still
 * settles its addresses.
 */
#include "image/loader_link.h"

#include "image/elf32_format.h"
#include "image/process.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The tool's own output is added to the message when there is some, since the status alone seldom
// explains a failed link.
void run_step(const std::vector<std::string> &argv, const std::string &cwd)
{
    const ProcessResult r = run_process(argv, {cwd, {}});
    if (!r.ok())
        throw LinkError(command_text(argv) + " failed (status " + std::to_string(r.status) + ")" +
                        (r.output.empty() ? "" : ":\n" + r.output));
}

// Flushing before the test makes a full disk show up here; left to the destructor, the failed
// write would go unnoticed.
void write_bytes(const std::string &path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush())
        throw LinkError("cannot write " + path + ": " + std::strerror(errno));
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw LinkError("cannot read " + path + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_readable(const std::string &path, const char *what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw LinkError(std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno));
}

} // namespace

LinkedLoader link_loader(const Toolchain &tools, const TempDir &work, const std::string &name,
                         std::span<const uint8_t> payload)
{
    // Testing the inputs first gives a message that says which one is unreadable, before a
    // directory is made or a tool started.
    check_readable(tools.loader_object, "loader object");
    check_readable(tools.linker_script, "linker script");
    // Use a different name for each link in the same TempDir: an existing directory is accepted,
    // and a second run would overwrite the first one's loader.elf.
    const std::string dir = work.file(name);
    std::filesystem::create_directory(dir);

    // A prefix with a directory in it is a path, which must not depend on the work directory.
    const std::string prefix = tools.cross_prefix.find('/') == std::string::npos
                                   ? tools.cross_prefix
                                   : std::filesystem::absolute(tools.cross_prefix).string();

    // objcopy names the object's symbols after the input path, so it runs in the directory.
    // It refuses an empty file; an empty payload is simply no payload object.
    std::vector<std::string> objects{std::filesystem::absolute(tools.loader_object).string()};
    if (!payload.empty()) {
        write_bytes(dir + "/payload.bin", payload);
        // objcopy puts raw binary input into .data; the rename gives it the section name .payload
        // and makes it read-only.
        run_step({prefix + "objcopy", "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips",
                  "--rename-section", ".data=.payload,alloc,load,readonly,data,contents", "payload.bin",
                  "payload.o"},
                 dir);
        // A relative name works here because ld runs in dir. The loader object and the script were
        // made absolute for the same reason.
        objects.push_back("payload.o");
    }
    const std::string script = std::filesystem::absolute(tools.linker_script).string();
    std::vector<std::string> ld{prefix + "ld", "-EB", "-T", script, "--gc-sections", "-o", "loader.elf"};
    ld.insert(ld.end(), objects.begin(), objects.end());
    run_step(ld, dir);
    // Only .text goes into loader.bin. That is why another non-empty allocated section is refused
    // further down: its bytes would be absent from the image.
    run_step({prefix + "objcopy", "-O", "binary", "-j", ".text", "loader.elf", "loader.bin"}, dir);

    LinkedLoader linked{dir + "/loader.elf", elf32::File::load(dir + "/loader.elf"), {},
                        read_bytes(dir + "/loader.bin")};
    // The layout is filled in afterwards because it is read from the symbols of linked.elf.
    linked.layout = read_loader_layout(linked.elf);
    const LoaderLayout &l = linked.layout;

    // --gc-sections would drop an unreferenced entry; its absence is a broken loader object.
    if (!linked.elf.symbol("startup") || linked.elf.header().entry != l.startup)
        throw LinkError("the linked loader has no entry `startup`");
    for (const auto &s : linked.elf.sections())
        if ((s.flags & elf32::SHF_ALLOC) && s.size != 0 && s.name != ".text")
            throw LinkError("the linked loader has section " + s.name +
                            " outside the loader image; the linker script must place or discard it");
    if (auto problem = check_image_shape(l))
        throw LinkError("unexpected link layout: " + *problem);
    // With 200 bytes of code and strings and a payload of 1000, the symbols must span 1000 bytes
    // for the payload and loader.bin must hold 1200. Padding added by the link or a short
    // loader.bin breaks one of the two equalities.
    if (l.payload_size() != payload.size() || linked.image.size() != l.image_size())
        throw LinkError("the linked loader image is " + std::to_string(linked.image.size()) +
                        " bytes, not code, strings and the " + std::to_string(payload.size()) +
                        "-byte payload up to __payload_end");
    return linked;
}
