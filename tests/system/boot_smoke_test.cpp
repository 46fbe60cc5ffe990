// The default image boots to the test kernel's report, and the kernel sees what it should.
#include "boot_fixture.h"

namespace systest {
namespace {

TEST_F(BootTest, DefaultImageBootsToTheTestKernel)
{
    auto o = options_for(default_image());
    o.run_kernel = true;
    o.entry_state.a = {0x0000'0001, 0x8000'0000, 0xFFFF'FFFF, 0x1234'5678};
    const auto &r = boot(o);
    ASSERT_EQ(r.end, boardsim::EndKind::Halt);
    ASSERT_TRUE(r.handoff.has_value());
    EXPECT_EQ(r.handoff->pc, 0x8006'0000u);
    EXPECT_EQ(kernel_field(r.console, "a0"), 0x0000'0001u);
    EXPECT_EQ(kernel_field(r.console, "a1"), 0x8000'0000u);
    EXPECT_EQ(kernel_field(r.console, "a2"), 0xFFFF'FFFFu);
    EXPECT_EQ(kernel_field(r.console, "a3"), 0x1234'5678u);
    EXPECT_EQ(kernel_field(r.console, "checksum"), kernel_checksum(test_kernel()));
    EXPECT_EQ(kernel_field(r.console, "size"), test_kernel().size());
}

} // namespace
} // namespace systest
