// The payload stream header step: the 13 .lzma header bytes read through the payload cursor.
#pragma once

#include <cstdint>

// The next payload byte, 0..255, moving the cursor on. Past the stream's end it reads 0 and
// stays there, so a stream shorter than its header never makes the loader read beyond it.
extern "C" uint32_t payload_getc();

// Sets up the payload cursor, reads the header, stores kernel_size and the three bit counts.
// A properties byte of 225 or more, or a decoded size beyond the room below the loader,
// prints its message and halts.
void read_stream_header();
