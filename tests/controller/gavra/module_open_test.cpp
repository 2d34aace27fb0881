// The controller code under the gigabit module: a device of each simulated personality opened
// through the adapter library with full transmit/receive initialisation, which sets the
// controller code up, gives the library MAC type and queue counts and splits the packet buffer.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module0/gavra_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFull = 0x80000000u, kPba = 0x1000, kEarlyReceive = 0x2008;

TEST(GavraModuleOpenTest, EachPersonalityThroughModule0) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type, transmit_queues, receive_queues;
    uint32_t receive_kb;  // the packet buffer's receive share after the open
    gavra_mac_type controller_type;
  } cases[] = {
      {"first_gen", 0x1000, 1, 1, 1, 48, gavra_gvci},   // no split for the oldest MAC
      {"early", 0x1004, 3, 1, 1, 40, gavra_gvdo},
      {"pci", 0x1019, 13, 1, 1, 24, gavra_gvhi},
      {"pcie", 0x10D3, 31, 2, 2, 20, gavra_gvme},
      {"server", 0x10A7, 60, 4, 4, 32, gavra_gvni},
      {"flashless", 0x1533, 68, 4, 4, 32, gavra_gvxa},  // no split from type 62 on
      {"chipset_lan", 0x10BD, 51, 1, 1, 6, gavra_oxblan},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFull), ADL_SUCCESS);
    EXPECT_EQ(AdlGetMacType(b.handle), c.type);
    const ADL_GAVRA_ADAPTER_INTERFACE *block = _AdlGavraInterface(b.handle);
    EXPECT_EQ(block->Hw.mac.type, c.controller_type);
    EXPECT_EQ(block->Hw.reg_base, gigabit_module_test::kRegisterBar);
    EXPECT_NE(block->Hw.mac.ops.reset_hw, nullptr) << "the family's operations are in place";
    EXPECT_EQ(block->TransmitQueueCount, c.transmit_queues);
    EXPECT_EQ(block->ReceiveQueueCount, c.receive_queues);
    EXPECT_EQ(b.Bar0(kPba) & 0xFFFF, c.receive_kb);
    if (c.type == 51) {
      EXPECT_EQ(b.Bar0(kEarlyReceive), 0x100u) << "the early receive threshold set first";
    }
    uint32_t size = 0;
    ASSERT_EQ(AdlGetMaxPacketSize(b.handle, &size), ADL_SUCCESS);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  }
}

}  // namespace
