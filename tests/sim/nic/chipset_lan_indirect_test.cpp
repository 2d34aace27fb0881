// The chipset LAN's indirect register access and its packet-buffer ECC control.
#include <gtest/gtest.h>

#include <string>

#include "sim/nic/gigabit/chipset_lan_registers.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::ChipsetLanRegisters;
using sim::NicRegisterFile;

// These values are written to the indirect command register, and the command register sets the
// done bit when an access finishes. A finished read therefore reads back as kRead | kDone, which
// is 5.
constexpr uint32_t kRead = 1, kWrite = 3, kDone = 0x4;
constexpr uint32_t kReceiveAddressLow = 0x5400, kLedControl = 0x0E00, kEcc = 0x100C;

// This puts the chipset LAN on nic0, and any extra lines join the nic0 section after the first
// three.
std::string Board(const std::string &nic_lines = "") {
  return "[nic0]\npresent = 1\ngigabit = chipset_lan\n" + nic_lines;
}

// A read writes the offset, then the command. Done and the data appear only after kIndirectNs of
// simulated time. A write sets the offset and the write data before the command, and writing a
// command clears any earlier done.
TEST(ChipsetLanIndirectModel, CommandsReachRegistersWhenDone) {
  nic_test::NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Registers();
  port.Write(kReceiveAddressLow, 0x44332211);
  port.Write(ChipsetLanRegisters::kIndirectOffset, kReceiveAddressLow);
  port.Write(ChipsetLanRegisters::kIndirectCommand, kRead);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand) & kDone, 0u) << "not at once";
  b.Advance(ChipsetLanRegisters::kIndirectNs);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand), kRead | kDone);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectReadData), 0x44332211u);
  port.Write(ChipsetLanRegisters::kIndirectReadData, 0);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectReadData), 0x44332211u) << "read-only";

  port.Write(ChipsetLanRegisters::kIndirectOffset, kLedControl);
  port.Write(ChipsetLanRegisters::kIndirectWriteData, 0x00000E0F);
  port.Write(ChipsetLanRegisters::kIndirectCommand, kWrite);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand) & kDone, 0u) << "a new command clears done";
  b.Advance(ChipsetLanRegisters::kIndirectNs);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand) & kDone, kDone);
  EXPECT_EQ(port.Read(kLedControl), 0x00000E0Fu);

  // The window does not reach itself.
  port.Write(ChipsetLanRegisters::kIndirectOffset, ChipsetLanRegisters::kIndirectWriteData);
  port.Write(ChipsetLanRegisters::kIndirectWriteData, 0x1234);
  port.Write(ChipsetLanRegisters::kIndirectCommand, kWrite);
  b.Advance(ChipsetLanRegisters::kIndirectNs);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand) & kDone, kDone);
  // The command still completes, and the write-data register keeps the value written to it
  // directly.
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectWriteData), 0x1234u);
}

TEST(ChipsetLanIndirectModel, NeverDoneAccessesNothing) {
  nic_test::NicBoard b(Board("fault_indirect_never_done = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Registers();
  port.Write(ChipsetLanRegisters::kIndirectOffset, kLedControl);
  port.Write(ChipsetLanRegisters::kIndirectWriteData, 0x0F0F0F0F);
  port.Write(ChipsetLanRegisters::kIndirectCommand, kWrite);
  // Even a thousand times the usual wait leaves done unset, and the LED register stays at its
  // starting 0.
  b.Advance(1000 * ChipsetLanRegisters::kIndirectNs);
  EXPECT_EQ(port.Read(ChipsetLanRegisters::kIndirectCommand) & kDone, 0u);
  EXPECT_EQ(port.Read(kLedControl), 0u);
}

TEST(ChipsetLanIndirectModel, PacketBufferEccControlIsKept) {
  nic_test::NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  // The ECC control register keeps this value exactly as written.
  b.Registers().Write(kEcc, 0x00010005);
  EXPECT_EQ(b.Registers().Read(kEcc), 0x00010005u);
}

}  // namespace
