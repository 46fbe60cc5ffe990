/*
 * Turns an emulator exception number into text by using it as an index into a fixed table, so the
 * order of the strings has to follow the numbering of the kExcp constants.
 */
#include "sim/exception_names.h"

namespace boardsim {

const char *exception_name(uint32_t code)
{
    // Position is meaning: entry 12 matches kExcpAdEL and entry 33 kExcpDspDisabled. An insertion
    // in the middle would shift every later name.
    static const char *const names[] = {
        "reset", "soft reset", "debug single step", "debug interrupt", "debug data break (load)",
        "debug data break (store)", "NMI", "machine check", "interrupt", "debug data watch",
        "debug instruction break", "instruction watch", "address error (load/fetch)",
        "address error (store)", "TLB refill", "bus error (fetch)", "debug breakpoint",
        "system call", "breakpoint", "coprocessor unusable", "reserved instruction",
        "integer overflow", "trap", "floating point", "data watch", "TLB modified",
        "TLB miss (load/fetch)", "TLB miss (store)", "bus error (data)", "thread",
        "MDMX unusable", "coprocessor 2", "cache error", "DSP disabled", "MSA disabled",
        "MSA floating point", "TLB execute inhibit", "TLB read inhibit",
    };
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown exception";
}

} // namespace boardsim
