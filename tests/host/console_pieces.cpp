/*
 * With the linker's --wrap option, calls to console_output arrive at the __wrap_ name, and the
 * __real_ name reaches the original.
 */
#include "tests/host/console_pieces.h"

namespace {
std::vector<ConsolePiece> pieces;
}

extern "C" void __real_console_output(void *arg, const char *bytes, int32_t len);

extern "C" void __wrap_console_output(void *arg, const char *bytes, int32_t len)
{
    // A negative length would turn into a huge size_t in the string constructor, so it is recorded
    // with empty bytes.
    pieces.push_back({bytes, len, len > 0 ? std::string(bytes, len) : std::string()});
    __real_console_output(arg, bytes, len);
}

const std::vector<ConsolePiece> &console_pieces() { return pieces; }
void console_pieces_clear() { pieces.clear(); }
