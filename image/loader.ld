/* Link layout of the loader image. Every address the loader uses is defined here, once:
 * the code and the start-up take them as linker symbols.
 *
 *   link address:  code (startup first), strings, payload stream   -> the loader image
 *   then, at run time only: global words (32-byte aligned), 8 KiB stack, probability table
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

__image_load  = 0x80060000;   /* where the boot monitor places the image */
__kernel_load = 0x80060000;   /* where the kernel is decoded and entered */
__link_start  = 0x81800000;   /* where the loader runs after moving itself */
STACK_SIZE    = 0x2000;
GLOBALS_SIZE  = 32;

SECTIONS
{
  . = __link_start;
  .text : {
    KEEP(*(.text.entry))                  /* startup: the image's first byte */
    *(.text .text.*)
    __code_end = .;
    __strings_start = .;
    *(.rodata .rodata.*)                  /* the loader strings, each 4-aligned, zero-padded */
    . = ALIGN(4);
    __strings_end = .;
    __payload_start = .;
    KEEP(*(.payload))                     /* the .lzma stream, the image's last bytes */
    __payload_end = .;
  }

  __globals_start = ALIGN(__payload_end, 32);
  payload_left     = __globals_start + 0;
  payload_cursor   = __globals_start + 4;
  lzma_lc          = __globals_start + 8;
  lzma_lp          = __globals_start + 12;
  lzma_pb          = __globals_start + 16;
  lzma_probs       = __globals_start + 20;
  kernel_size      = __globals_start + 24;
  kernel_load_addr = __globals_start + 28;
  __globals_end    = __globals_start + GLOBALS_SIZE;
  __stack_top      = __globals_end + STACK_SIZE;
  __prob_table     = __stack_top;

  /* Anything writable would be a second copy of state the layout does not have. */
  .forbidden (NOLOAD) : {
    *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
    *(.init_array* .fini_array* .ctors* .dtors* .got .got.*)
  }
  ASSERT(SIZEOF(.forbidden) == 0, "loader has writable data, static constructors or a GOT")

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note .note.*) *(.gnu.attributes)
    *(.eh_frame .eh_frame_hdr .gcc_except_table) *(.mdebug.*) *(.MIPS.options)
  }
}
