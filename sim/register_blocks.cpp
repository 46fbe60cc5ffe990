// The board's table of register blocks. A new SoC block (reset control at physical
// 0x18060000, PLL at 0x18050000, ...) is one RegisterBlock class and one line here.
#include "sim/board.h"
#include "sim/uart16550.h"

namespace boardsim {

std::vector<std::unique_ptr<RegisterBlock>> make_register_blocks(const Options &options)
{
    std::vector<std::unique_ptr<RegisterBlock>> blocks;
    blocks.push_back(std::make_unique<Uart16550>(options.uart_busy_polls, options.console_sink));
    return blocks;
}

} // namespace boardsim
