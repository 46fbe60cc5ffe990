/*
 * Small programs that exercise the board simulator without the real loader. Each lives in
 * its own section `.text.NAME`, is loaded as a raw blob and entered at its first byte.
 * Global labels inside a section mark the instructions a test checks (their offsets).
 * Only PC-relative branches and constants: the object is never linked.
 */
	.set	noreorder
	.set	noat
	.set	mips32r2
	.set	dsp

#define UART	0xB8020000
#define THR	0x00
#define LSR	0x14
#define THRE	0x20

/* Two bytes through the UART the way the loader sends one: wait, store, wait. */
	.section .text.uart_two_bytes, "ax"
	li	$s0, UART
	li	$t1, 'O'
1:	lw	$t0, LSR($s0)
	andi	$t0, $t0, THRE
	beqz	$t0, 1b
	nop
	.globl	uart_store_1
uart_store_1:
	sw	$t1, THR($s0)
	li	$t1, 'K'
	.globl	uart_poll_2
uart_poll_2:
2:	lw	$t0, LSR($s0)
	andi	$t0, $t0, THRE
	beqz	$t0, 2b
	nop
	sw	$t1, THR($s0)
	b	.
	nop

/* Two equal polls and a store in one straight run, so in one emulator block. */
	.section .text.uart_one_block, "ax"
	li	$s0, UART
	li	$t1, 'A'
	.globl	one_block_poll_1
one_block_poll_1:
	lw	$t0, LSR($s0)
	.globl	one_block_poll_2
one_block_poll_2:
	lw	$t0, LSR($s0)
	.globl	one_block_store
one_block_store:
	sw	$t1, THR($s0)
	b	.
	nop

/* Accesses the UART must flag: each labelled one is a violation, nothing is sent. */
	.section .text.uart_violations, "ax"
	li	$s0, UART
	li	$t1, 'x'
	.globl	bad_sb_thr
bad_sb_thr:
	sb	$t1, THR($s0)
	.globl	bad_sb_thr_low
bad_sb_thr_low:
	sb	$t1, THR+3($s0)
	.globl	bad_lw_other
bad_lw_other:
	lw	$t2, 0x08($s0)
	.globl	bad_sh_lsr
bad_sh_lsr:
	sh	$t1, LSR($s0)
	.globl	bad_lbu_lsr
bad_lbu_lsr:
	lbu	$t3, LSR+3($s0)
	.globl	bad_lw_thr
bad_lw_thr:
	lw	$t4, THR($s0)
	li	$s1, UART - 0x20000000	/* the same port through cached kseg0 */
	.globl	bad_sw_cached
bad_sw_cached:
	sw	$t1, THR($s1)
	.globl	bad_lw_cached
bad_lw_cached:
	lw	$t5, LSR($s1)
	b	.
	nop

/* Eight straight-line instructions, then a halt. */
	.section .text.straight_line, "ax"
	addiu	$s0, $zero, 1
	addiu	$s0, $s0, 1
	addiu	$s0, $s0, 1
	addiu	$s0, $s0, 1
	.globl	straight_mid
straight_mid:
	addiu	$s1, $s0, 10
	addiu	$s1, $s1, 1
	addiu	$s2, $s1, 1
	addiu	$s3, $s2, 1
	.globl	straight_halt
straight_halt:
	b	.
	nop

/* Ways to spin for ever: each halt label is a branch to itself. */
	.section .text.halt_after_loop, "ax"
	li	$t0, 10
1:	addiu	$t0, $t0, -1
	bnez	$t0, 1b
	nop
	.globl	halt_b
halt_b:
	b	.
	nop

	.section .text.halt_beq_same_reg, "ax"
	li	$t0, 3
	.globl	halt_beq
halt_beq:
	beq	$t0, $t0, .
	addiu	$t1, $t1, 1		/* the delay slot may do work: still a spin */

	.section .text.halt_bal, "ax"
	nop
	.globl	halt_bal
halt_bal:
	bal	.
	nop

/* A loop that never ends but is no branch to itself. */
	.section .text.endless_loop, "ax"
1:	addiu	$t0, $t0, 1
	addiu	$t1, $t1, 2
	b	1b
	nop

/* Faults: each ends at its label `fault_*`, after three plain instructions. */
	.section .text.fault_unmapped_load, "ax"
	li	$t1, 0xB0000000
	addiu	$t2, $zero, 1
	.globl	fault_unmapped_load
fault_unmapped_load:
	lw	$t0, 4($t1)
	b	.
	nop

	.section .text.fault_unmapped_store, "ax"
	li	$t1, 0xB0000000
	addiu	$t2, $zero, 1
	.globl	fault_unmapped_store
fault_unmapped_store:
	sw	$t0, 8($t1)
	b	.
	nop

	.section .text.fault_unmapped_fetch, "ax"
	li	$t1, 0xB0000000
	jr	$t1
	nop

	.section .text.fault_dsp, "ax"
	li	$t1, 0x01020304
	addiu	$t2, $zero, 1
	.globl	fault_dsp
fault_dsp:
	addu.qb	$t3, $t1, $t2		/* traps while Status.MX is clear */
	b	.
	nop

	.section .text.fault_break, "ax"
	li	$t1, 0x01020304
	addiu	$t2, $zero, 1
	.globl	fault_break
fault_break:
	break
	b	.
	nop

	.section .text.fault_syscall, "ax"
	li	$t1, 0x01020304
	addiu	$t2, $zero, 1
	.globl	fault_syscall
fault_syscall:
	syscall
	b	.
	nop

	.section .text.fault_trap, "ax"
	li	$t1, 0x01020304
	addiu	$t2, $zero, 1
	.globl	fault_trap
fault_trap:
	teq	$zero, $zero
	b	.
	nop

	.section .text.fault_misaligned, "ax"
	li	$t1, 0x80001000
	addiu	$t2, $zero, 1
	.globl	fault_misaligned
fault_misaligned:
	lw	$t0, 2($t1)
	b	.
	nop

	.section .text.fault_reserved, "ax"
	li	$t1, 0x01020304
	addiu	$t2, $zero, 1
	.globl	fault_reserved
fault_reserved:
	.word	0xFC000000		/* opcode 0x3F: reserved on MIPS32 */
	b	.
	nop

/* Cache operations with distinct addresses and ops, then one sync. */
	.section .text.cache_and_sync, "ax"
	li	$t0, 0x81800000
	.globl	cache_first
cache_first:
	cache	0x15, 0($t0)
	cache	0x10, 0($t0)
	cache	0x15, 0x20($t0)
	addiu	$t0, $t0, 0x40
	cache	0x10, -0x20($t0)
	.globl	sync_here
sync_here:
	sync
	li	$t1, 0x1234
	.globl	mtc0_here
mtc0_here:
	mtc0	$t1, $18		/* WatchLo */
	ehb
	b	.
	nop

/* Sets t0-t8 and Status, then halts: the end state must read back exactly this. */
	.section .text.set_regs_and_status, "ax"
	li	$t0, 0x10000000
	mtc0	$t0, $12		/* Status: CU0 only */
	ehb
	li	$t0, 0x11111111
	li	$t1, 0x22222222
	li	$t2, 0x33333333
	li	$t3, 0x44444444
	li	$t4, 0x55555555
	li	$t5, 0x66666666
	li	$t6, 0x77777777
	li	$t7, 0x88888888
	li	$t8, 0x99999999
	b	.
	nop

/* Flips every byte of: one word in the stack, one byte below the image, one word high in
 * RAM through the uncached window. The flip makes each byte differ from the fill pattern. */
	.section .text.scribble, "ax"
	li	$t1, 0x81DF3660		/* stack top 0x81DF36A0 minus 0x40 */
	lw	$t0, 0($t1)
	nor	$t0, $t0, $zero
	sw	$t0, 0($t1)
	li	$t1, 0x80001000
	lbu	$t0, 0($t1)
	xori	$t0, $t0, 0xFF
	sb	$t0, 0($t1)
	li	$t1, 0xA1000000		/* physical 0x01000000 */
	lw	$t0, 0($t1)
	nor	$t0, $t0, $zero
	sw	$t0, 0($t1)
	b	.
	nop

/*
 * A loader in miniature. At the load address it copies itself to 0x81800000, writes that
 * line back and enters its second stage there, which writes the kernel at 0x80060000 (over
 * the first stage), invalidates its line and jumps in. The kernel prints 'K' and halts.
 * The stream header behind it gives the kernel's size to the write check.
 */
#define LINK	0x81800000
#define KLOAD	0x80060000
	.section .text.mini_loader, "ax"
mini_start:
	bal	1f
	nop
1:	addiu	$t0, $ra, -8			/* run address of mini_start */
	li	$t1, LINK
	li	$t3, LINK			/* the assembler drops a constant added to a */
	addiu	$t3, $t3, mini_end - mini_start	/* forward label difference inside `li` */
2:	lw	$t4, 0($t0)
	addiu	$t0, $t0, 4
	sw	$t4, 0($t1)
	addiu	$t1, $t1, 4
	bne	$t1, $t3, 2b
	nop
	li	$t1, LINK
	.globl	mini_cache_1
mini_cache_1:
	cache	0x15, 0($t1)
	sync
	li	$t5, LINK
	addiu	$t5, $t5, mini_stage2 - mini_start
	jr	$t5
	nop
	.globl	mini_stage2
mini_stage2:
	li	$t0, LINK
	addiu	$t0, $t0, mini_kernel - mini_start
	li	$t1, KLOAD
	li	$t3, KLOAD
	addiu	$t3, $t3, mini_kernel_end - mini_kernel
3:	lw	$t4, 0($t0)
	addiu	$t0, $t0, 4
	sw	$t4, 0($t1)
	addiu	$t1, $t1, 4
	bne	$t1, $t3, 3b
	nop
	li	$t1, KLOAD
	.globl	mini_cache_2
mini_cache_2:
	cache	0x10, 0($t1)
	jr	$t1
	nop
	.globl	mini_kernel
mini_kernel:
	li	$s0, UART
	li	$t1, 'K'
	sw	$t1, THR($s0)
	.globl	mini_kernel_halt
mini_kernel_halt:
	b	.
	nop
mini_kernel_end:
	.globl	mini_payload
mini_payload:					/* .lzma header: lc 3, lp 0, pb 2; size = the kernel's */
	.byte	0x5D, 0, 0, 0x80, 0
	.byte	(mini_kernel_end - mini_kernel), 0, 0, 0, 0, 0, 0, 0
	.align	2
mini_end:
