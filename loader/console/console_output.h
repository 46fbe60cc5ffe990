// The system's one output callback: the formatting engine hands it every piece it prints.
#pragma once

#include <cstdint>

// Sends len bytes from bytes to the port, each line feed followed by a carriage return.
// arg is ignored (always null in this system). A one-byte run holding NUL (the engine's
// end-of-format call) and a length of 0 or below send nothing and read nothing else.
extern "C" void console_output(void *arg, const char *bytes, int32_t len);
