/*
 * Fills the register table that the base class serves: the two interrupt words accept stores,
 * while revision and bootstrap are read-only.
 */
#include "sim/reset_misc_block.h"

namespace boardsim {

ResetMiscBlock::ResetMiscBlock(SocAccessLog log)
    : SocRegisterFile("reset", kPhysicalBase,
                      {
                          {kMiscIntStatus, "MISC_INT_STATUS", 0, true},
                          {kMiscIntEnable, "MISC_INT_ENABLE", 0, true},
                          {kRevId, "REV_ID", kRevIdMajorQca956x | kRevision, false},
                          {kBootstrap, "BOOTSTRAP", kBootstrapValue, false},
                      },
                      std::move(log))
{
    // Setting the 40 MHz bit in kBootstrapValue stops the build here.
    static_assert((kBootstrapValue & kBootstrapRefClk40) == 0);
}

} // namespace boardsim
