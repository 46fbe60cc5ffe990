// The payload stream header step: the 13 .lzma header bytes read through the payload cursor.
#pragma once

#include <cstdint>

// The next payload byte, 0..255, moving the cursor on. Makes no test of payload_left.
extern "C" uint32_t payload_getc();

// Sets up the payload cursor, reads the header, stores kernel_size and the three bit counts.
// A properties byte of 225 or more, or a decoded size beyond the room below the loader,
// prints its message and halts.
void read_stream_header();
