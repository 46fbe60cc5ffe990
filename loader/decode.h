// The decoding step: the compressed data behind the header, decoded into the kernel load address.
#pragma once

// One decode over the whole input (payload_cursor, payload_left) into the whole output
// (kernel_size bytes from the kernel load address), which is also the dictionary.
// True on success: kernel_size bytes written, or an end-of-stream marker reached.
// False on a data error.
bool decode_payload();
