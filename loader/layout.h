// Addresses settled by the link (image/loader.ld) and the eight global words.
// Declared once here and always used by address; no address is kept by hand.
#pragma once

#include <cstdint>

extern "C" {
// Regions fixed by the link.
extern const unsigned char __payload_start[]; // first byte of the payload stream
extern const unsigned char __payload_end[];   // first byte past it: the end of the loader image
extern unsigned char __stack_top[];           // first byte past the stack
extern uint32_t __prob_table[];               // decoder probability table, at the stack top
extern unsigned char __kernel_load[];         // where the kernel is decoded and entered
extern const unsigned char __link_start[];    // the loader's link address

// The global words, in this order from the first multiple of 32 at or above the payload end.
extern uint32_t payload_left;                // payload bytes not yet read
extern const unsigned char *payload_cursor;  // next payload byte
extern uint32_t lzma_lc;                     // the decoder's state record: lc, lp, pb, probs
extern uint32_t lzma_lp;
extern uint32_t lzma_pb;
extern uint32_t *lzma_probs;
extern uint32_t kernel_size;                 // decoded size from the stream header
extern uintptr_t kernel_load_addr;           // set by the main flow
}

// Accessors for the regions, so host tests can put them where they like.
#if defined(__mips__)
inline const unsigned char *payload_stream_start() { return __payload_start; }
inline const unsigned char *payload_stream_end() { return __payload_end; }
inline uint32_t *prob_table() { return __prob_table; }
inline unsigned char *kernel_load_address() { return __kernel_load; }
// The decoded kernel must end at or below the running loader.
inline uint32_t kernel_room() { return uint32_t(__link_start - __kernel_load); }
#else // host build: the test fake defines these
const unsigned char *payload_stream_start();
const unsigned char *payload_stream_end();
uint32_t *prob_table();
unsigned char *kernel_load_address();
uint32_t kernel_room();
#endif

