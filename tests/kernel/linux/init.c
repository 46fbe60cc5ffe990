/*
 * The initramfs's only program, /init: proves that user space runs by printing one line on
 * the console, waits until the UART has sent it, and powers the board off.
 *
 * Freestanding (no C library, o32 system calls made directly) so that a CPU-only board
 * simulator runs a few dozen user instructions and four system calls, nothing more.
 * Built with: mips-linux-gnu-gcc -static -nostdlib -ffreestanding -fno-pic -mno-abicalls -G0
 */

/* o32 system call numbers (asm/unistd.h: __NR_Linux is 4000). */
enum {
	SYS_write = 4004,
	SYS_open = 4005,
	SYS_pause = 4029,
	SYS_ioctl = 4054,
	SYS_reboot = 4088,
};

enum {
	O_WRONLY = 0x0001,
	O_NOCTTY = 0x0800, /* MIPS value */
	TCSBRK = 0x5405,   /* MIPS value; with a non-zero argument it only drains output */
	REBOOT_MAGIC1 = (int)0xfee1dead,
	REBOOT_MAGIC2 = 672274793,
	REBOOT_CMD_POWER_OFF = 0x4321fedc,
};

/*
 * The kernel returns the result in v0 and sets a3 on failure; it may clobber at, v1, t0-t9,
 * hi and lo, and keeps s0-s7, gp, sp and fp.
 */
static long syscall4(long number, long arg0, long arg1, long arg2, long arg3)
{
	register long v0 __asm__("$2") = number;
	register long a0 __asm__("$4") = arg0;
	register long a1 __asm__("$5") = arg1;
	register long a2 __asm__("$6") = arg2;
	register long a3 __asm__("$7") = arg3;

	__asm__ volatile("syscall"
			 : "+r"(v0), "+r"(a3)
			 : "r"(a0), "r"(a1), "r"(a2)
			 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
			   "$24", "$25", "hi", "lo", "memory");
	return a3 ? -v0 : v0;
}

static const char message[] = "init: hello from the initramfs\n";

void __start(void)
{
	long fd = syscall4(SYS_open, (long)"/dev/console", O_WRONLY | O_NOCTTY, 0, 0);

	if (fd < 0)
		fd = 1; /* the console the kernel opened for init */
	syscall4(SYS_write, fd, (long)message, sizeof message - 1, 0);
	/* The tty sends from its buffer under interrupts; power-off would cut it short. */
	syscall4(SYS_ioctl, fd, TCSBRK, 1, 0);
	syscall4(SYS_reboot, REBOOT_MAGIC1, REBOOT_MAGIC2, REBOOT_CMD_POWER_OFF, 0);

	/* init must never exit: that panics the kernel. */
	for (;;)
		syscall4(SYS_pause, 0, 0, 0, 0);
}
