/*
 * startup: the image's first instruction. Runs wherever the boot monitor placed the image,
 * so everything up to the final jump is position-independent: branches are PC-relative and
 * link addresses are used only as data.
 *
 * Hands over untouched: a0-a3 (the boot monitor's arguments, for the kernel), s0-s8, gp.
 * Writes only t0-t3, ra (by the bal) and sp. Enters boot_main (loader/boot_main.h).
 */
#include "loader/mips_regs.h"

	.section .text.entry, "ax", @progbits
	.set	noreorder
	.set	noat
	.globl	startup
	.type	startup, @function
startup:
	/* Known processor state. Cause is cleared before Status lowers EXL/ERL, so a watch
	 * exception the boot monitor left pending (WP) is discarded, not taken. */
	mtc0	$zero, $CP0_WATCHLO
	mtc0	$zero, $CP0_WATCHHI
	mtc0	$zero, $CP0_CAUSE
	mfc0	$t0, $CP0_STATUS
	lui	$t1, %hi(ST0_CU0 | ST0_LOW_MODE)
	ori	$t1, $t1, %lo(ST0_CU0 | ST0_LOW_MODE)
	or	$t0, $t0, $t1
	xori	$t0, $t0, ST0_LOW_MODE		/* CU0 set; KSU, ERL, EXL, IE clear */
	mtc0	$t0, $CP0_STATUS
	ehb
	mfc0	$t0, $CP0_CONFIG
	li	$t1, ~CONF_K0_MASK
	and	$t0, $t0, $t1
	ori	$t0, $t0, CONF_CM_CACHABLE_NONCOHERENT_WB	/* kseg0 cached write-back */
	mtc0	$t0, $CP0_CONFIG
	nop
	mtc0	$zero, $CP0_COUNT
	mtc0	$zero, $CP0_COMPARE		/* drops a pending timer interrupt */
	ehb

	/* Run address: ra gets where the reference instruction really is. */
	lui	$t0, %hi(1f)
	addiu	$t0, $t0, %lo(1f)
	bal	1f
	nop
1:	subu	$t2, $ra, $t0			/* relocation offset */
	beqz	$t2, 4f
	nop

	/* Copy upward, word by word, up to the global words. The range read ends below the
	 * link address, so the copy never overwrites a word it has yet to read. Both ends are
	 * word-aligned, so "below the end" is "not yet at the end"; the store sits in the
	 * branch delay slot, one word per pass. */
	lui	$t0, %hi(__link_start)
	addiu	$t0, $t0, %lo(__link_start)	/* destination */
	addu	$t1, $t0, $t2			/* source: where the image runs now */
	lui	$t3, %hi(__globals_start)
	addiu	$t3, $t3, %lo(__globals_start)
2:	lw	$t2, 0($t1)
	addiu	$t1, $t1, 4
	addiu	$t0, $t0, 4
	bne	$t0, $t3, 2b
	sw	$t2, -4($t0)

	/* The copy went through the write-back data cache: push it to memory, and drop any
	 * stale instruction lines, before anything is fetched at the link address. */
	.globl	startup_cache_pass
startup_cache_pass:
	lui	$t0, %hi(__link_start)
	addiu	$t0, $t0, %lo(__link_start)
	li	$t1, ~(CACHE_LINE_SIZE - 1)
	and	$t0, $t0, $t1
	and	$t3, $t3, $t1
	beq	$t0, $t3, 5f
	nop
3:	cache	HIT_WRITEBACK_INV_D, 0($t0)
	cache	HIT_INVALIDATE_I, 0($t0)
	addiu	$t0, $t0, CACHE_LINE_SIZE
	bne	$t0, $t3, 3b
	nop
5:	sync

	/* The global words start at zero whatever RAM held. */
4:	lui	$t0, %hi(__globals_start)
	addiu	$t0, $t0, %lo(__globals_start)
	lui	$t1, %hi(__globals_end)
	addiu	$t1, $t1, %lo(__globals_end)
6:	beq	$t0, $t1, 7f
	nop
	sw	$zero, 0($t0)
	b	6b
	addiu	$t0, $t0, 4

	/* sp leaves the o32 argument save area of 16 bytes below the stack top. */
7:	lui	$sp, %hi(__stack_top - 16)
	addiu	$sp, $sp, %lo(__stack_top - 16)

	/* The first and only transfer to a link address. */
	lui	$t0, %hi(boot_main)
	addiu	$t0, $t0, %lo(boot_main)
	jr	$t0
	nop
	.size	startup, . - startup
