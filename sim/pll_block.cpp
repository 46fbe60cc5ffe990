/*
 * Describes the PLL registers as a table of offset, name and value and passes it to
 * SocRegisterFile; the log it forwards is the one make_register_blocks also gives to
 * ResetMiscBlock.
 */
#include "sim/pll_block.h"

namespace boardsim {

PllBlock::PllBlock(SocAccessLog log)
    : SocRegisterFile("pll", kPhysicalBase,
                      {
                          {kCpuPllConfig, "CPU_PLL_CONFIG", kCpuPllConfigValue, false},
                          {kCpuPllConfig1, "CPU_PLL_CONFIG1", kCpuPllConfig1Value, false},
                          {kDdrPllConfig, "DDR_PLL_CONFIG", kDdrPllConfigValue, false},
                          {kDdrPllConfig1, "DDR_PLL_CONFIG1", kDdrPllConfig1Value, false},
                          {kCpuDdrClkCtrl, "CPU_DDR_CLK_CTRL", kCpuDdrClkCtrlValue, false},
                      },
                      std::move(log))
{
}

} // namespace boardsim
