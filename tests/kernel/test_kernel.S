/*
 * A small kernel for the system tests. Laid out like the payload the board expects: linked and
 * entered at its first byte, 0x400 bytes of no-op words, then a jump to the entry code.
 * The entry code checks the hand-off from the inside: it reports a0-a3, sp, Status, Config,
 * Cause and a checksum of its own bytes on the UART, one "key=value" per field, then halts.
 *
 * Checksum: h = 5381; for each byte b of the kernel: h = (h * 33) ^ b   (32-bit)
 */
	.set	noreorder
	.set	noat

#define UART_BASE	0xB8020000	/* uncached window onto the UART */
#define UART_THR	0x00
#define UART_LSR	0x14
#define LSR_THRE	0x20

	.section .text.head, "ax", @progbits
	.globl	_start
_start:
	.fill	0x400 / 4, 4, 0		/* no-op words, where a real kernel keeps room for vectors */
	j	entry
	nop

	.text
entry:
	/* Keep what arrived before anything else touches a register. */
	move	$s0, $a0
	move	$s1, $a1
	move	$s2, $a2
	move	$s3, $a3
	move	$s4, $sp
	mfc0	$s5, $12		/* Status */
	mfc0	$s6, $16		/* Config */
	mfc0	$s7, $13		/* Cause */

	/* Checksum of the kernel's own bytes, _start up to _end. */
	la	$t0, _start
	la	$t1, _end
	li	$t8, 5381
1:	lbu	$t2, 0($t0)
	sll	$t3, $t8, 5
	addu	$t8, $t3, $t8
	xor	$t8, $t8, $t2
	addiu	$t0, $t0, 1
	bne	$t0, $t1, 1b
	nop
	move	$fp, $t8

	la	$a0, msg_hello
	bal	puts
	nop
	la	$a0, key_a0
	bal	put_field
	move	$a1, $s0
	la	$a0, key_a1
	bal	put_field
	move	$a1, $s1
	la	$a0, key_a2
	bal	put_field
	move	$a1, $s2
	la	$a0, key_a3
	bal	put_field
	move	$a1, $s3
	la	$a0, key_sp
	bal	put_field
	move	$a1, $s4
	la	$a0, key_status
	bal	put_field
	move	$a1, $s5
	la	$a0, key_config
	bal	put_field
	move	$a1, $s6
	la	$a0, key_cause
	bal	put_field
	move	$a1, $s7
	la	$a0, key_sum
	bal	put_field
	move	$a1, $fp
	la	$t0, _end
	la	$t1, _start
	subu	$a1, $t0, $t1
	la	$a0, key_size
	bal	put_field
	nop
	la	$a0, msg_bye
	bal	puts
	nop
halt:	b	halt
	nop

/* put_field(a0 = key string, a1 = value): "key=XXXXXXXX\r\n". Uses t0-t7, v0, v1. */
put_field:
	move	$v1, $ra
	bal	puts
	move	$t7, $a1
	li	$t6, 28
2:	srlv	$t4, $t7, $t6
	andi	$t4, $t4, 0xf
	sltiu	$t5, $t4, 10
	bnez	$t5, 3f
	addiu	$a0, $t4, '0'
	addiu	$a0, $t4, 'a' - 10
3:	bal	putc
	nop
	bnez	$t6, 2b
	addiu	$t6, $t6, -4
	li	$a0, '\r'
	bal	putc
	nop
	li	$a0, '\n'
	bal	putc
	nop
	jr	$v1
	nop

/* puts(a0 = NUL-terminated string). Uses t0-t3, v0. */
puts:
	move	$v0, $ra
	move	$t3, $a0
4:	lbu	$a0, 0($t3)
	beqz	$a0, 5f
	nop
	bal	putc
	addiu	$t3, $t3, 1
	b	4b
	nop
5:	jr	$v0
	nop

/* putc(a0 = byte): full 32-bit accesses only, as the UART's bus needs. Uses t0, t1. */
putc:
	li	$t0, UART_BASE
6:	lw	$t1, UART_LSR($t0)
	andi	$t1, $t1, LSR_THRE
	beqz	$t1, 6b
	nop
	jr	$ra
	sw	$a0, UART_THR($t0)

	.section .rodata, "a"
msg_hello:	.asciz	"test-kernel: running\r\n"
msg_bye:	.asciz	"test-kernel: halted\r\n"
key_a0:		.asciz	"a0="
key_a1:		.asciz	"a1="
key_a2:		.asciz	"a2="
key_a3:		.asciz	"a3="
key_sp:		.asciz	"sp="
key_status:	.asciz	"status="
key_config:	.asciz	"config="
key_cause:	.asciz	"cause="
key_sum:	.asciz	"checksum="
key_size:	.asciz	"size="

	/* Some bulk that compresses like code and data do, so the decoder meets literals,
	 * matches and repeats: a word pattern with short and long repetitions. */
	.balign	4
	.set	i, 0
	.rept	12288
	.word	((i % 61) * 0x00010203) ^ (((i / 256) % 5) << 26) ^ ((i * 0x9E3779B1) & 0x0000C000)
	.set	i, i + 1
	.endr
