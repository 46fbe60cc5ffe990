/*
 * Small programs for the self-tests of the SoC register blocks and of the kernel's side of
 * the board (soc_selftest.cpp). Each lives in its own section `.text.NAME`, is loaded as a
 * raw blob and entered at its first byte; global labels mark the instructions a test checks.
 * Only PC-relative branches and constants: the object is never linked.
 */
	.set	noreorder
	.set	noat
	.set	mips32r2

#define RESET	0xB8060000
#define PLL	0xB8050000
#define UART	0xB8020000
#define THR	0x00
#define IER	0x04
#define IIR	0x08
#define LCR	0x0C
#define MCR	0x10
#define LSR	0x14
#define MSR	0x18
#define SCR	0x1C
#define IDLE	0x60	/* THRE | TEMT */

/* What a QCA956x kernel does with the reset/misc and PLL blocks, in its order. */
	.section .text.soc_registers, "ax"
	li	$s0, RESET
	li	$s1, PLL
	.globl	soc_rev_id
soc_rev_id:
	lw	$t0, 0x90($s0)
	.globl	soc_int_enable_0
soc_int_enable_0:
	sw	$zero, 0x14($s0)
	.globl	soc_int_status_0
soc_int_status_0:
	sw	$zero, 0x10($s0)
	.globl	soc_int_enable_rmw
soc_int_enable_rmw:
	lw	$t7, 0x14($s0)
	li	$t8, 0x10000000
	or	$t7, $t7, $t8
	.globl	soc_int_enable_set
soc_int_enable_set:
	sw	$t7, 0x14($s0)
	.globl	soc_bootstrap
soc_bootstrap:
	lw	$t1, 0xB0($s0)
	.globl	soc_pll_0
soc_pll_0:
	lw	$t2, 0x00($s1)
	lw	$t3, 0x04($s1)
	lw	$t4, 0x08($s1)
	lw	$t5, 0x0C($s1)
	.globl	soc_pll_4
soc_pll_4:
	lw	$t6, 0x10($s1)
	.globl	soc_int_enable_back
soc_int_enable_back:
	lw	$s2, 0x14($s0)
	li	$t8, 0x8
	.globl	soc_int_status_8
soc_int_status_8:
	sw	$t8, 0x10($s0)
	.globl	soc_int_status_back
soc_int_status_back:
	lw	$s3, 0x10($s0)
	b	.
	nop

/* One access each that no modelled register answers: the labelled one ends the run. */
.macro	no_register name, base, insn:vararg
	.section .text.\name, "ax"
	li	$s0, \base
	li	$t0, 0x1234
	.globl	\name\()_at
\name\()_at:
	\insn
	b	.
	nop
.endm
	no_register reset_module_load,   RESET,      lw   $t1, 0x1C($s0)
	no_register rev_id_store,        RESET,      sw   $t0, 0x90($s0)
	no_register rev_id_byte_load,    RESET,      lbu  $t1, 0x93($s0)
	no_register rev_id_cached_load,  0x98060000, lw   $t1, 0x90($s0)
	no_register pll_store,           PLL,        sw   $t0, 0x00($s0)
	no_register pll_past_the_table,  PLL,        lw   $t1, 0x14($s0)
	no_register gpio_load,           0xB8040000, lw   $t1, 0x00($s0)
	no_register ddr_load,            0xB8000000, lw   $t1, 0x00($s0)

/*
 * A loader run at its link address: a narrow store to the UART (a violation by the loader
 * rule), then it writes the kernel to 0x80060000 and jumps in. The kernel programs the port
 * as an 8250 driver does, reads registers back into s1-s6 and t8, writes a word of RAM that
 * belongs to no loader region, prints "Hi\nMore\n" with full-word polls and stores, and
 * then, chosen by s7 (set at entry; the loader leaves it alone), makes one access that the
 * kernel's port does not decode, or halts.
 */
#define KLOAD	0x80060000
	.section .text.kernel_port, "ax"
kp_start:
	li	$s0, UART
	li	$t1, 'L'
	.globl	kp_loader_narrow
kp_loader_narrow:
	sb	$t1, THR+3($s0)
	bal	1f
	nop
1:	addiu	$t0, $ra, kp_kernel - 1b
	li	$t1, KLOAD
	li	$t3, KLOAD
	addiu	$t3, $t3, kp_kernel_end - kp_kernel
2:	lw	$t4, 0($t0)
	addiu	$t0, $t0, 4
	sw	$t4, 0($t1)
	addiu	$t1, $t1, 4
	bne	$t1, $t3, 2b
	nop
	li	$t1, KLOAD
	jr	$t1
	nop

	.globl	kp_kernel
kp_kernel:
	li	$s0, UART
	li	$t0, 0x83
	sw	$t0, LCR($s0)		/* divisor latch on */
	li	$t0, 14
	sw	$t0, THR($s0)		/* DLL */
	sw	$zero, IER($s0)		/* DLM */
	lw	$s1, THR($s0)		/* DLL back */
	li	$t0, 0x03
	sw	$t0, LCR($s0)		/* 8N1, latch off */
	li	$t0, 0x05
	sw	$t0, IER($s0)
	lw	$s2, IER($s0)
	li	$t0, 0x81
	sw	$t0, IIR($s0)		/* FCR: FIFOs on */
	lw	$s3, IIR($s0)
	li	$t0, 0x0B
	sw	$t0, MCR($s0)
	li	$t0, 0x5A
	sw	$t0, SCR($s0)
	lw	$s4, SCR($s0)
	lw	$s5, LCR($s0)
	lw	$s6, MSR($s0)
	lw	$t8, THR($s0)		/* RBR: nothing received */
	li	$t1, 0x80001000
	li	$t0, 0x12345678
	sw	$t0, 0($t1)
	bal	3f
	nop
3:	addiu	$t2, $ra, kp_text - 3b
4:	lbu	$t1, 0($t2)
	beqz	$t1, 6f
	nop
5:	lw	$t0, LSR($s0)
	andi	$t0, $t0, IDLE
	xori	$t0, $t0, IDLE
	bnez	$t0, 5b
	nop
	sw	$t1, THR($s0)
	b	4b
	addiu	$t2, $t2, 1
6:	li	$t0, 1			/* branches to global labels would need the linker */
	beq	$s7, $t0, 7f
	li	$t0, 2
	beq	$s7, $t0, 8f
	li	$t0, 3
	beq	$s7, $t0, 9f
	li	$t0, 4
	beq	$s7, $t0, 10f
	nop
	.globl	kp_halt
kp_halt:
	b	.
	nop
	.globl	kp_narrow
kp_narrow:
7:	sb	$t1, THR+3($s0)
	b	.
	nop
8:	li	$s1, UART - 0x20000000
	.globl	kp_cached_at
kp_cached_at:
	lw	$t0, LSR($s1)
	b	.
	nop
	.globl	kp_lsr_store
kp_lsr_store:
9:	sw	$t1, LSR($s0)
	b	.
	nop
	.globl	kp_past_scr
kp_past_scr:
10:	lw	$t0, SCR+4($s0)
	b	.
	nop
kp_text:
	.asciz	"Hi\nMore\n"
	.align	2
kp_kernel_end:
	.globl	kp_payload
kp_payload:				/* .lzma header: lc 3, lp 0, pb 2; size = the kernel's */
	.byte	0x5D, 0, 0, 0x80, 0
	.byte	(kp_kernel_end - kp_kernel) & 0xFF, (kp_kernel_end - kp_kernel) >> 8, 0, 0, 0, 0, 0, 0
	.align	2
