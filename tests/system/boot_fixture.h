// The one fixture of the system tests: builds boot images with the real builder and boots them
// in the board simulator. Every run is checked for the bad signs a clean boot never shows (an
// exception, a UART access of the wrong width or register, a write outside the loader's regions,
// a second banner); a test that expects one of them says so in its Expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"

namespace systest {

using Bytes = std::vector<uint8_t>;

// A boot image file and the linked loader beside it.
struct Image {
    std::string path;
    std::string loader_elf;
    boardsim::Program program;
    boardsim::LoaderLayout layout;
};

// Images are built once per distinct input within a test process.
// `loader_object` empty: the real loader; else a loader object built for a test.
const Image &image_from_payload(const Bytes &stream, const std::string &loader_object = "");
const Image &image_from_kernel(const Bytes &kernel, const std::vector<std::string> &args = {});
const Image &default_image(); // the build's own image of the test kernel
const Bytes &test_kernel();   // the test kernel's bytes

Bytes read_file(const std::string &path);

// The first banner line as it reaches the port.
inline constexpr char kBannerOnWire[] = "\n\r\n\rTessmar kernel loader for AR7XXX/AR9XXX\n\r";

// Text as it reaches the port: every line feed followed by a carriage return.
std::string on_wire(const std::string &text);
// The notice line as the image's loader strings hold it.
std::string notice_line(const Image &image);
// What every boot prints first, on the wire: the banner and the notice line.
std::string banner_lines(const Image &image);

struct Expect {
    bool exception = false;
    bool uart_violations = false;
    bool bad_writes = false;
};

class BootTest : public ::testing::Test {
protected:
    // Options for booting `image` as the boot monitor would: program and loader layout set.
    static boardsim::Options options_for(const Image &image);

    // Boots and checks the bad signs; the board stays for reading memory afterwards.
    const boardsim::Report &boot(boardsim::Options options, Expect expect = {});
    const boardsim::Report &boot(const Image &image, Expect expect = {})
    {
        return boot(options_for(image), expect);
    }

    boardsim::Board &board() { return *board_; }
    const boardsim::Report &report() const { return report_; }

private:
    std::unique_ptr<boardsim::Board> board_;
    boardsim::Report report_;
};

// Splits "key=value" lines of the test kernel's report.
uint32_t kernel_field(const std::string &console, const std::string &key);
// The test kernel's checksum over bytes: h = 5381; h = h * 33 ^ b.
uint32_t kernel_checksum(const Bytes &bytes);

} // namespace systest
