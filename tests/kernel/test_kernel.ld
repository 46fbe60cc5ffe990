/* The test kernel runs where the loader decodes it. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80060000;
  .text : {
    KEEP(*(.text.head))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  _end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note*) *(.comment) }
}
