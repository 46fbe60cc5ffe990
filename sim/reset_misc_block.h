// The SoC's reset and miscellaneous block as a QCA956x kernel sees it before its console is
// up: the revision id it picks the SoC (and the early UART) by, the misc interrupt
// controller's status and enable words it clears and sets, and the bootstrap word it reads
// the crystal from. Nothing raises a misc interrupt: the board models no interrupt sources.
#pragma once

#include "sim/soc_register_file.h"

namespace boardsim {

class ResetMiscBlock final : public SocRegisterFile {
public:
    static constexpr uint32_t kPhysicalBase = 0x1806'0000;
    static constexpr uint32_t kMiscIntStatus = 0x10;
    static constexpr uint32_t kMiscIntEnable = 0x14;
    static constexpr uint32_t kRevId = 0x90;
    static constexpr uint32_t kBootstrap = 0xB0;

    static constexpr uint32_t kRevIdMajorQca956x = 0x1150; // bits 15..4; revision in bits 3..0
    static constexpr uint32_t kRevision = 0;
    static constexpr uint32_t kBootstrapRefClk40 = 1u << 2; // clear: 25 MHz crystal, as the device tree says
    static constexpr uint32_t kBootstrapValue = 0;

    explicit ResetMiscBlock(SocAccessLog log);
};

} // namespace boardsim
