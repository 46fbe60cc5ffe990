// The board's table of register blocks. A new SoC block is one RegisterBlock class (for a
// table of plain registers, a SocRegisterFile) and one line here.
#include "sim/board.h"
#include "sim/pll_block.h"
#include "sim/reset_misc_block.h"
#include "sim/uart16550.h"

namespace boardsim {

std::vector<std::unique_ptr<RegisterBlock>> make_register_blocks(const Options &options,
                                                                 std::function<void(uint8_t)> console)
{
    const auto soc_log = std::make_shared<std::vector<SocAccess>>();
    std::vector<std::unique_ptr<RegisterBlock>> blocks;
    blocks.push_back(std::make_unique<Uart16550>(options.uart_busy_polls, std::move(console)));
    blocks.push_back(std::make_unique<PllBlock>(soc_log));
    blocks.push_back(std::make_unique<ResetMiscBlock>(soc_log));
    return blocks;
}

} // namespace boardsim
