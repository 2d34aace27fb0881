// The 10 GbE module's register paths: the memory BAR and the I/O BAR reach the same registers,
// both refuse offsets past the register space, the I/O path refuses an adapter without I/O BAR
// first, device 0xF0C7 flushes every write with a read, and the MSI-X table stays inside its
// mapping.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// Each test opens a simulated board and drives registers through the Adl API, the adapter's
// Operations table or the module's own _AdlXarn functions. The results are checked against BAR0,
// the MSI-X mapping and the simulator's counters. Open selects the path: 0 installs the memory
// functions and ADL_INIT_REGISTERS_BY_IO_BAR installs the I/O ones, and SetRegisterAccessMethod
// can swap them later. kInvalidRegister answers an offset past the register space, and kIoFailure
// answers an I/O call on an adapter without I/O BAR.
constexpr AdlStatus kInvalidRegister = 0xC86A2006u, kIoFailure = 0xC86A8002u;
constexpr uint32_t kLedControl = 0x00200;

TEST(XarnRegisterPathTest, BothPathsStopAtTheRegisterSpace) {
  for (uint32_t path : {0u, ADL_INIT_REGISTERS_BY_IO_BAR}) {
    SCOPED_TRACE(path);
    ModuleBoard b(Board("xvbe", 0x10F8));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(path), ADL_SUCCESS);
    EXPECT_EQ(b.handle->Operations.ReadMacRegister32,
              path == 0 ? _AdlXarnReadMacRegister32 : _AdlXarnReadMacRegister32Io);
    EXPECT_EQ(AdlGetIoBaseAddress(b.handle), 0xE000u) << "the board's I/O BAR";
    // A write through the chosen path shows in BAR0, and a word set in BAR0 reads back through it,
    // so both paths reach the same register file.
    ASSERT_EQ(AdlWriteMacRegister32(b.handle, kLedControl, 0x00C0FFEEu), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kLedControl), 0x00C0FFEEu);
    b.SetBar0(kLedControl, 0x00ABCDEFu);
    uint32_t value = 0;
    ASSERT_EQ(AdlReadMacRegister32(b.handle, kLedControl, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0x00ABCDEFu);
    // This family's space is 0x20000 bytes. 0x1FFFC is its last 32-bit word, and 0x20000 is
    // refused on read and on write.
    EXPECT_EQ(AdlReadMacRegister32(b.handle, 0x1FFFC, &value), ADL_SUCCESS);
    EXPECT_EQ(AdlReadMacRegister32(b.handle, 0x20000, &value), kInvalidRegister);
    EXPECT_EQ(AdlWriteMacRegister32(b.handle, 0x20000, 0), kInvalidRegister);
  }
}

TEST(XarnRegisterPathTest, TheNewestFamilyReachesTheWholeQuarterMegabyte) {
  ModuleBoard b(Board("xveu", 0x1563));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(b.handle->MsixTableBasePhysical, xarn_module_test::kMsixBarXveu);
  // Counters are snapshots; the difference shows how many accesses the simulator saw during the
  // call.
  const uint64_t unclaimed = b.Counter("nic0.reg.unclaimed");
  uint32_t value = 0xFFFFFFFFu;
  // This family's space is 0x40000 bytes, so 0x3FFFC is still accepted.
  ASSERT_EQ(AdlReadMacRegister32(b.handle, 0x3FFFC, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0u) << "an offset nobody declares reads 0";
  EXPECT_EQ(b.Counter("nic0.reg.unclaimed") - unclaimed, 1u) << "the read reached the register file";
  EXPECT_EQ(AdlReadMacRegister32(b.handle, 0x40000, &value), kInvalidRegister);
}

TEST(XarnRegisterPathTest, TheIoPathWithoutIoBarFailsBeforeTheOffsetIsChecked) {
  ModuleBoard b(Board("xvbe", 0x10F8, "io_bar = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // The board has io_bar = 0, so no I/O base is recorded; the memory path opened the adapter
  // regardless.
  EXPECT_EQ(AdlGetIoBaseAddress(b.handle), 0u);
  uint32_t value = 0;
  // Offset 0x20000 is out of range, yet the status is the I/O failure, so the I/O BAR is checked
  // before the offset.
  EXPECT_EQ(_AdlXarnReadMacRegister32Io(b.handle, 0x20000, &value), kIoFailure);
  EXPECT_EQ(_AdlXarnWriteMacRegister32Io(b.handle, 0, 0), kIoFailure);
}

TEST(XarnRegisterPathTest, TheAccessMethodSwapsThePairAndRefusesKindOne) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlAdapterOperations &ops = b.handle->Operations;
  // Method 1 installs the I/O pair, as the write pointer shows.
  EXPECT_EQ(ops.SetRegisterAccessMethod(b.handle, 1, 0), ADL_SUCCESS);
  EXPECT_EQ(ops.WriteMacRegister32, _AdlXarnWriteMacRegister32Io);
  // A nonzero third argument is answered with AdlNotImplemented, yet the memory pair is installed
  // back. A null handle gets the same status.
  EXPECT_EQ(ops.SetRegisterAccessMethod(b.handle, 0, 1), AdlNotImplemented()) << "the pair is swapped all the same";
  EXPECT_EQ(ops.WriteMacRegister32, _AdlXarnWriteMacRegister32);
  EXPECT_EQ(_AdlXarnSetRegisterAccessMethod(nullptr, 0, 0), AdlNotImplemented());
  uint64_t physical = 0;
  // The call returns the mapped register base and writes the register BAR's physical address
  // through its pointer.
  EXPECT_EQ(ops.GetRegisterSetAddress(b.handle, &physical), b.handle->RegisterBase);
  EXPECT_EQ(physical, xarn_module_test::kRegisterBar);
}

TEST(XarnRegisterPathTest, Device0xF0C7FlushesEveryWriteWithARead) {
  for (uint16_t device : {0x1563, 0xF0C7}) {
    SCOPED_TRACE(device);
    ModuleBoard b(Board("xveu", device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Device 0xF0C7 adds one register read after each write; 0x1563 adds none.
    const uint64_t flushes = device == 0xF0C7 ? 1 : 0;
    uint64_t reads = b.Counter("nic0.reg.read");
    ASSERT_EQ(AdlWriteMacRegister32(b.handle, kLedControl, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.reg.read") - reads, flushes);
    reads = b.Counter("nic0.reg.read");
    // 0x40000 is past this family's space: the write is refused, but the following read still
    // happens.
    EXPECT_EQ(AdlWriteMacRegister32(b.handle, 0x40000, 1), kInvalidRegister);
    EXPECT_EQ(b.Counter("nic0.reg.read") - reads, flushes) << "a refused offset is flushed too";
  }
}

TEST(XarnRegisterPathTest, TheMsixTableStaysInsideItsMapping) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlAdapterOperations &ops = b.handle->Operations;
  // The table maps 0x4000 bytes and indexes count 32-bit words, so 0xFFF is the last index, at
  // byte 0x3FFC.
  EXPECT_EQ(ops.GetMsixTableSize(b.handle), 0x4000u);
  ASSERT_EQ(ops.WriteMsixTable32(b.handle, 0xFFF, 0x5A5A5A5Au), ADL_SUCCESS);
  EXPECT_EQ(b.Msix(0x3FFC), 0x5A5A5A5Au);
  uint32_t value = 0;
  ASSERT_EQ(ops.ReadMsixTable32(b.handle, 0xFFF, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x5A5A5A5Au);
  // Past the table: refused, and the word behind the mapping is left alone.
  value = 0x11111111u;
  // Index 0x1000 reaches byte 0x4000, the first past the mapping; the sentinel shows the output is
  // left unchanged.
  EXPECT_EQ(ops.ReadMsixTable32(b.handle, 0x1000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(value, 0x11111111u);
  EXPECT_EQ(ops.WriteMsixTable32(b.handle, 0x1000, 0), ADL_INVALID_PARAMETER);
}

}  // namespace
