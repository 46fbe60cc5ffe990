/* Coprocessor 0 register numbers, Status/Config fields and cache operation codes.
 * Plain #defines: included by the start-up assembly as well as by C++. */
#pragma once

/* Coprocessor 0 registers (all select 0). */
#define CP0_COUNT    9
#define CP0_COMPARE  11
#define CP0_STATUS   12
#define CP0_CAUSE    13
#define CP0_CONFIG   16
#define CP0_WATCHLO  18
#define CP0_WATCHHI  19

/* Status: CU0 lets kernel code use coprocessor 0 whatever the mode bits say. */
#define ST0_CU0      0x10000000
/* Status bits 4..0: KSU (2 bits), ERL, EXL, IE; cleared together for kernel mode, interrupts off. */
#define ST0_LOW_MODE 0x0000001F

/* Config.K0, the cache attribute of kernel segment 0. */
#define CONF_K0_MASK 0x7
#define CONF_CM_CACHABLE_NONCOHERENT_WB 3

/* CACHE instruction operations on the primary caches, by address (hit type). */
#define HIT_INVALIDATE_I    0x10
#define HIT_WRITEBACK_INV_D 0x15

/* Cache line size of the build; the processor's geometry is never read. */
#define CACHE_LINE_SIZE 32
