// The emulator's MIPS exception numbers, as its interrupt hook reports them. These are
// Unicorn's (QEMU's) own numbering, not the Cause register's ExcCode.
#pragma once

#include <cstdint>

namespace boardsim {

constexpr uint32_t kExcpExtInterrupt = 8;
constexpr uint32_t kExcpAdEL = 12;     // address error on load or fetch
constexpr uint32_t kExcpAdES = 13;     // address error on store
constexpr uint32_t kExcpSyscall = 17;
constexpr uint32_t kExcpBreak = 18;
constexpr uint32_t kExcpCpU = 19;      // coprocessor unusable
constexpr uint32_t kExcpRI = 20;       // reserved instruction
constexpr uint32_t kExcpOverflow = 21;
constexpr uint32_t kExcpTrap = 22;
constexpr uint32_t kExcpDspDisabled = 33; // DSP extension instruction with Status.MX clear

const char *exception_name(uint32_t code);

} // namespace boardsim
