// The SoC's PLL block, read once by a QCA956x kernel's clock set-up. The kernel divides by
// the reference dividers without a zero check, so each register reads a working
// configuration: 25 MHz reference, CPU PLL nint 31 (775 MHz), DDR PLL nint 26 (650 MHz), no
// bypass, CPU and DDR from their own PLLs undivided, AHB from the CPU PLL divided by 3
// (258.3 MHz). The CP0 timer then runs at half the CPU clock, 387.5 MHz. Read-only here: the
// board models no clock changes.
#pragma once

#include "sim/soc_register_file.h"

namespace boardsim {

class PllBlock final : public SocRegisterFile {
public:
    static constexpr uint32_t kPhysicalBase = 0x1805'0000;
    static constexpr uint32_t kCpuPllConfig = 0x00;
    static constexpr uint32_t kCpuPllConfig1 = 0x04;
    static constexpr uint32_t kDdrPllConfig = 0x08;
    static constexpr uint32_t kDdrPllConfig1 = 0x0C;
    static constexpr uint32_t kCpuDdrClkCtrl = 0x10;

    static constexpr uint32_t kCpuPllConfigValue = 1u << 12;   // refdiv 1 (bits 16..12), outdiv 0
    static constexpr uint32_t kCpuPllConfig1Value = 31u << 18; // nint 31, no fraction
    static constexpr uint32_t kDdrPllConfigValue = 1u << 16;   // refdiv 1 (bits 20..16), outdiv 0
    static constexpr uint32_t kDdrPllConfig1Value = 26u << 18; // nint 26, no fraction
    static constexpr uint32_t kCpuDdrClkCtrlValue = 2u << 15;  // AHB post-divider 2 (bits 19..15)

    explicit PllBlock(SocAccessLog log);
};

} // namespace boardsim
