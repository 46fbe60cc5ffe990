// make-boot-image: kernel (or ready-made payload stream) -> linked loader -> boot image file.
#include "image/boot_image_file.h"
#include "image/command_line.h"
#include "image/layout_report.h"
#include "image/loader_layout.h"
#include "image/loader_link.h"
#include "image/output_file.h"
#include "image/payload_stream.h"
#include "image/progress_meter.h"
#include "image/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// 130 follows the shell convention of 128 plus the signal number, here 2 for SIGINT. A stop by
// SIGTERM returns it as well.
constexpr int EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_INTERRUPTED = 130;

// Ctrl-C stops the work at the next step or progress call, so the temporary files go too.
volatile std::sig_atomic_t interrupt_signal = 0;
// Only stores the number, since very little is allowed inside a signal handler. The throwing is
// left to check_interrupt() in normal control flow.
void on_interrupt(int sig) { interrupt_signal = sig; }

// Not derived from std::exception, so the general handler in main does not report it as an error.
struct Interrupted {};

void check_interrupt()
{
    if (interrupt_signal)
        throw Interrupted{};
}

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// stat comes first because opening proves too little: on Linux a directory can be opened for
// reading, and opening a FIFO would wait for a writer.
std::vector<uint8_t> read_input(const std::string &path, const char *what)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw BuildError(std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw BuildError(std::string("cannot read ") + what + " " + path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw BuildError(std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw BuildError(std::string("cannot read ") + what + " " + path + ": read error");
    return bytes;
}

void warn(const std::string &text) { std::fprintf(stderr, "make-boot-image: warning: %s\n", text.c_str()); }

// A ready-made stream is used as it is; what the loader will make of it is only reported.
void warn_about_payload(const std::string &path, const std::optional<payload_stream::Header> &h,
                        const LoaderLayout &layout)
{
    // Without a header there is nothing more to test, and the code below relies on having one.
    if (!h) {
        warn("payload " + path + " is shorter than the 13-byte stream header");
        return;
    }
    if (!h->properties_valid())
        warn("payload " + path + " has properties byte " + std::to_string(h->properties) +
             ", out of range (225 or more)");
    if (auto problem = check_kernel_size(h->decoded_size, layout))
        warn("payload " + path + ": " + *problem);
}

int build(const Options &o)
{
    // Refuse an output that can never be written before minutes of compression.
    check_output_path(o.output, "image");
    if (!o.loader_elf.empty())
        check_output_path(o.loader_elf, "loader ELF");

    // Declared ahead of both links because their files live in it, in the subdirectories "probe"
    // and "link". Leaving build() by an exception destroys it too.
    TempDir work;
    std::vector<uint8_t> payload;
    if (!o.kernel.empty()) {
        const std::vector<uint8_t> kernel = read_input(o.kernel, "kernel");
        if (kernel.empty())
            throw BuildError("kernel " + o.kernel + " is empty");
        // The room below the link address is the script's, known without the payload.
        const LinkedLoader probe = link_loader(o.tools, work, "probe", {});
        // The uncompressed size is what the loader will have to decode, so a kernel that is too
        // large is turned away before the slow compression begins.
        if (auto problem = check_kernel_size(kernel.size(), probe.layout))
            throw BuildError("kernel " + o.kernel + ": " + *problem);
        check_interrupt();

        ProgressMeter meter("compressing kernel", kernel.size());
        // Returning false once a signal has arrived asks the encoder to stop.
        payload = payload_stream::encode(kernel, o.properties, {}, [&](uint64_t done, uint64_t written) {
            meter.update(done, written);
            return interrupt_signal == 0;
        });
        meter.finish(payload.size());
    } else {
        payload = read_input(o.payload, "payload");
    }
    // Also keeps a payload from a compression that was told to stop from being linked.
    check_interrupt();

    const LinkedLoader linked = link_loader(o.tools, work, "link", payload);
    const LoaderLayout &layout = linked.layout;
    // Read for both kinds of input, since the printed report uses it. The warnings are for a
    // ready-made stream only; a kernel's size was already enforced above.
    const auto header = payload_stream::read_header(payload);
    if (!o.payload.empty())
        warn_about_payload(o.payload, header, layout);
    // Can be tested only now, because the length of the copy depends on the payload just linked.
    // Unlike the warnings, it is fatal for a ready-made stream as well.
    if (auto problem = check_self_copy(layout))
        throw BuildError(*problem);

    const std::vector<uint8_t> file = boot_image::wrap_loader_image(linked.image, layout.image_load);
    check_interrupt();

    // Both outputs are staged before either replaces an existing file.
    StagedOutput image(o.output, file);
    std::unique_ptr<StagedOutput> elf;
    if (!o.loader_elf.empty())
        elf = std::make_unique<StagedOutput>(o.loader_elf, linked.elf.bytes());
    // The last point where an interrupt stops the run with both destinations untouched. There is
    // no check between the commits, so a signal arriving there does not separate the two outputs.
    check_interrupt();
    // The ELF goes first: if its commit throws, the boot image has not been replaced yet.
    if (elf)
        elf->commit();
    image.commit();

    if (!o.quiet)
        print_layout(stdout, o.output, uint32_t(file.size()), layout, header);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = parse_command_line(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "make-boot-image: %s\nTry 'make-boot-image --help'.\n", e.what());
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }

    // Installed only now, so help and usage errors run with the default signal handling.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    try {
        return build(options);
    } catch (const Interrupted &) {
    } catch (const std::exception &e) {
        // Once a signal was seen, a failure is taken as its effect. Ctrl-C in a terminal also
        // reaches the child tools, so a killed ld can surface as a LinkError before
        // check_interrupt() runs; that ends as an interruption, not as an error.
        if (!interrupt_signal) {
            std::fprintf(stderr, "make-boot-image: error: %s\n", e.what());
            return EXIT_FAILED;
        }
    }
    std::fprintf(stderr, "\nmake-boot-image: interrupted, nothing written\n");
    return EXIT_INTERRUPTED;
}
