/*
 * Tests the UEFI layer of the adapter library: DMA buffers taken from a PCI I/O protocol's
 * AllocateBuffer and tracked in AdlDmaAllocationTable, the register and port accessors held in the
 * global AdlDeviceAccessors table, the fixed answers of the OS hooks, and stopping and restarting
 * network drivers when firmware services fail. The DMA tests give a zeroed handle a record whose
 * PciIo is FakePciIo, whose static fields record every allocate and free call. The other tests
 * build an AdapterBoard and inspect its firmware call counters and trace. Tests that swap
 * AdlDeviceAccessors save it first and restore it at the end. The DMA fixture resets the library
 * globals before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;

// A PCI I/O protocol that hands out a chosen host address and records what it was asked.
struct FakePciIo {
  // Only AllocateBuffer and FreeBuffer are filled in; every other member stays null.
  EFI_PCI_IO_PROTOCOL protocol{};
  // State is static and so shared by all instances; the constructor resets host, answer and the
  // three lists, but memory_type and max_address are only overwritten by the next allocation.
  static inline uint64_t host = 0x1000;
  static inline EFI_STATUS answer = EFI_SUCCESS;
  static inline std::vector<UINTN> allocated_pages, freed_pages;
  static inline std::vector<uint64_t> freed_hosts;
  static inline EFI_MEMORY_TYPE memory_type;
  static inline uint64_t max_address;

  FakePciIo() {
    protocol.AllocateBuffer = Allocate;
    protocol.FreeBuffer = Free;
    allocated_pages.clear();
    freed_pages.clear();
    freed_hosts.clear();
    host = 0x1000;
    answer = EFI_SUCCESS;
  }
  // Records the page count before checking answer, so failed calls are counted too; for
  // AllocateMaxAddress the incoming *address is the ceiling and is read before it is replaced with
  // host.
  static EFI_STATUS EFIAPI Allocate(EFI_PCI_IO_PROTOCOL *, EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory, UINTN pages,
                                    VOID **address, UINT64) {
    allocated_pages.push_back(pages);
    memory_type = memory;
    max_address = type == AllocateMaxAddress ? (uint64_t)(uintptr_t)*address : 0;
    if (answer != EFI_SUCCESS) return answer;
    *address = (void *)(uintptr_t)host;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Free(EFI_PCI_IO_PROTOCOL *, UINTN pages, VOID *address) {
    freed_pages.push_back(pages);
    freed_hosts.push_back((uint64_t)(uintptr_t)address);
    return EFI_SUCCESS;
  }
};

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_test::ResetAdapterGlobals();
    // The DMA functions reach the fake through handle_.OsRecord->PciIo.
    record_.PciIo = &fake_.protocol;
    handle_.OsRecord = &record_;
  }
  void TearDown() override { adapter_test::ResetAdapterGlobals(); }
  FakePciIo fake_;
  AdlOsAdapterRecord record_ = {};
  AdlAdapterHandle handle_ = {};
};

}  // namespace

TEST_F(DmaTest, PagesAndAlignment) {
  // The expected pages follow (size + alignment) / 4096 rounded up, and the handed-out address is
  // host rounded up to the alignment: 4096 with alignment 0x10000 takes (0x1000 + 0x10000) /
  // 0x1000 = 17 pages and gives 0x10000, while 0xFFFFF000 + 0x2000 = 0x100001000 needs more than
  // 32 bits and gives 0x100001 pages, with 0x3000 aligned up to 0x4000.
  struct Case {
    const char *name;
    uint64_t host;
    uint32_t size, alignment;
    UINTN pages;
    uint64_t handed_out;
  } cases[] = {
      {"4096, no alignment", 0x1000, 4096, 0, 1, 0x1000},
      {"4096, aligned host kept", 0x1000, 4096, 4096, 2, 0x1000},
      {"aligned up past the host address", 0x1000, 4096, 0x10000, 17, 0x10000},
      {"one byte", 0x3000, 1, 0, 1, 0x3000},
      {"a page and a byte", 0x3000, 4097, 0, 2, 0x3000},
      {"wraps in 32 bits", 0x3000, 0xFFFFF000u, 0x2000, 0x100001, 0x4000},
  };
  for (const Case &c : cases) {
    FakePciIo::host = c.host;
    uint64_t out = 0;
    // The return value and the out parameter both carry the aligned address.
    EXPECT_EQ(_AdlOsAllocateDmaBuffer(&handle_, c.size, c.alignment, &out), c.handed_out) << c.name;
    EXPECT_EQ(out, c.handed_out) << c.name;
    EXPECT_EQ(FakePciIo::allocated_pages.back(), c.pages) << c.name;
    // Freeing by the aligned address must give back the original host address and page count, so
    // the library has to look the aligned address up to find what was allocated.
    _AdlOsFreeDmaBuffer(&handle_, c.handed_out);
    EXPECT_EQ(FakePciIo::freed_hosts.back(), c.host) << c.name << ": the pages as allocated are given back";
    EXPECT_EQ(FakePciIo::freed_pages.back(), c.pages) << c.name;
  }
  // Checked after the last case only: buffers come from EfiRuntimeServicesData and, through
  // AllocateMaxAddress, lie at or below 0xFFFFFFFF.
  EXPECT_EQ(FakePciIo::memory_type, EfiRuntimeServicesData);
  EXPECT_EQ(FakePciIo::max_address, 0xFFFFFFFFu);
}

TEST_F(DmaTest, FailuresTakeNoRowAndUnknownAddressesAreIgnored) {
  FakePciIo::answer = EFI_OUT_OF_RESOURCES;
  // A failed allocation returns 0 and leaves row 0 free; a null out pointer is accepted.
  EXPECT_EQ(_AdlOsAllocateDmaBuffer(&handle_, 64, 0, nullptr), 0u);
  EXPECT_EQ(AdlDmaAllocationTable[0].InUse, 0u);
  FakePciIo::answer = EFI_SUCCESS;
  ASSERT_EQ(_AdlOsAllocateDmaBuffer(&handle_, 64, 0, nullptr), 0x1000u);
  EXPECT_EQ(AdlDmaAllocationTable[0].InUse, 1u);
  // Neither 0x2000 nor 0 matches a row, so no FreeBuffer call is made and the row stays in use.
  _AdlOsFreeDmaBuffer(&handle_, 0x2000);
  _AdlOsFreeDmaBuffer(&handle_, 0);
  EXPECT_TRUE(FakePciIo::freed_pages.empty());
  EXPECT_EQ(AdlDmaAllocationTable[0].InUse, 1u);

  // With every row in use, allocation returns 0 without calling AllocateBuffer, as the unchanged
  // call count shows.
  for (auto &row : AdlDmaAllocationTable) row.InUse = 1;
  size_t calls = FakePciIo::allocated_pages.size();
  EXPECT_EQ(_AdlOsAllocateDmaBuffer(&handle_, 64, 0, nullptr), 0u) << "a full table";
  EXPECT_EQ(FakePciIo::allocated_pages.size(), calls);
  EXPECT_EQ(_AdlOsAllocateDmaBuffer(nullptr, 64, 0, nullptr), 0u);
}

TEST(AdapterFirmwarePartTest, AccessorsReachTheAdapterThroughItsProtocol) {
  auto b = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard, true);
  ASSERT_TRUE(b->ok()) << b->error();
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, 0), 0u);
  ASSERT_NE(handle->OsRecord->PciIo, nullptr);
  // Initialisation calls the protocol's Attributes exactly once.
  EXPECT_EQ(b->board.firmware().Calls("PciIo.Attributes"), 1u);
  // An adapter reached through PCI I/O installs the _AdlPciIo accessors.
  EXPECT_EQ(AdlDeviceAccessors.ReadMemory32, _AdlPciIoReadMemory32);
  // The register BAR decodes once the attributes enabled memory space.
  ASSERT_NE(b->Registers(1, 0, 0).Add({"SCRATCH", 0x10}), nullptr);
  // Offset 0x10 in the window at 0xF7E00000, which is the SCRATCH register just added.
  uint64_t reg = 0xF7E00000u + 0x10;
  uint64_t writes = b->board.firmware().Calls("PciIo.Mem.Write");
  // Each 32-bit write is one PciIo.Mem.Write call.
  EXPECT_TRUE(AdlWriteMemory32(handle, reg, 0x12345678u));
  EXPECT_EQ(b->board.firmware().Calls("PciIo.Mem.Write"), writes + 1);
  EXPECT_EQ(AdlReadMemory32(handle, reg), 0x12345678u);
  // Narrower reads of the same register see little-endian lanes: the low half 0x5678 at offset 0
  // and the top byte 0x12 at offset 3.
  EXPECT_EQ(AdlReadMemory16(handle, reg), 0x5678u);
  EXPECT_EQ(AdlReadMemory8(handle, reg + 3), 0x12u);
  EXPECT_TRUE(AdlWriteIoPort32(handle, 0xE000, 0xCAFE));
  EXPECT_EQ(AdlReadIoPort32(handle, 0xE000), 0xCAFEu);

  // A failed protocol call: reads keep all ones, writes answer false.
  b->board.firmware().InjectFailure("PciIo.Mem.Read", EFI_DEVICE_ERROR);
  EXPECT_EQ(AdlReadMemory32(handle, reg), 0xFFFFFFFFu);
  b->board.firmware().InjectFailure("PciIo.Mem.Write", EFI_DEVICE_ERROR);
  EXPECT_FALSE(AdlWriteMemory32(handle, reg, 1));

  // The direct variants, which the library installs nowhere, reach the same register by plain
  // loads and stores, each width in its own lanes, without a protocol call.
  const AdlDeviceAccessorTable saved = AdlDeviceAccessors;
  AdlDeviceAccessors.ReadMemory8 = _AdlDirectReadMemory8;
  AdlDeviceAccessors.ReadMemory16 = _AdlDirectReadMemory16;
  AdlDeviceAccessors.ReadMemory32 = _AdlDirectReadMemory32;
  AdlDeviceAccessors.WriteMemory8 = _AdlDirectWriteMemory8;
  AdlDeviceAccessors.WriteMemory16 = _AdlDirectWriteMemory16;
  AdlDeviceAccessors.WriteMemory32 = _AdlDirectWriteMemory32;
  const uint64_t calls = b->board.firmware().Calls("PciIo.Mem.Write") + b->board.firmware().Calls("PciIo.Mem.Read");
  EXPECT_TRUE(AdlWriteMemory32(handle, reg, 0x11223344u));
  EXPECT_TRUE(AdlWriteMemory16(handle, reg + 2, 0xBEEF));
  EXPECT_TRUE(AdlWriteMemory8(handle, reg, 0x5A));
  // 0x11223344 with 0xBEEF written at +2 and then 0x5A at +0 gives 0xBEEF335A; byte 1 keeps 0x33.
  EXPECT_EQ(AdlReadMemory32(handle, reg), 0xBEEF335Au);
  EXPECT_EQ(AdlReadMemory16(handle, reg + 2), 0xBEEFu);
  EXPECT_EQ(AdlReadMemory8(handle, reg + 1), 0x33u);
  EXPECT_EQ(b->board.firmware().Calls("PciIo.Mem.Write") + b->board.firmware().Calls("PciIo.Mem.Read"), calls);
  // AdlDeviceAccessors is global, so the protocol accessors must be back in place for later tests.
  AdlDeviceAccessors = saved;

  uint64_t dma = 0;
  // 8192 bytes on a 4096 boundary; the non-zero return is the same address that is written to dma.
  ASSERT_NE(_AdlOsAllocateDmaBuffer(handle, 8192, 4096, &dma), 0u);
  EXPECT_EQ(dma % 4096, 0u);
  _AdlOsFreeDmaBuffer(handle, dma);
  EXPECT_EQ(b->board.firmware().Calls("PciIo.FreeBuffer"), 1u);
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
}

TEST(AdapterFirmwarePartTest, AHandleWithoutFirmwarePartReadsAllOnes) {
  AdlAdapterHandle orphan = {};  // its firmware part was released by a failed initialise
  AdlDeviceAccessorTable saved = AdlDeviceAccessors;
  // Both the PCI I/O table and the device I/O table are checked, each with a null handle and with
  // a handle whose OsRecord is null.
  const AdlDeviceAccessorTable variants[] = {
      {_AdlPciIoReadPort8, _AdlPciIoReadPort16, _AdlPciIoReadPort32, _AdlPciIoWritePort8, _AdlPciIoWritePort16,
       _AdlPciIoWritePort32, _AdlPciIoReadMemory8, _AdlPciIoReadMemory16, _AdlPciIoReadMemory32,
       _AdlPciIoWriteMemory8, _AdlPciIoWriteMemory16, _AdlPciIoWriteMemory32},
      {_AdlDevIoReadPort8, _AdlDevIoReadPort16, _AdlDevIoReadPort32, _AdlDevIoWritePort8, _AdlDevIoWritePort16,
       _AdlDevIoWritePort32, _AdlDevIoReadMemory8, _AdlDevIoReadMemory16, _AdlDevIoReadMemory32,
       _AdlDevIoWriteMemory8, _AdlDevIoWriteMemory16, _AdlDevIoWriteMemory32},
  };
  for (const AdlDeviceAccessorTable &v : variants) {
    AdlDeviceAccessors = v;
    for (AdlAdapterHandle *h : {(AdlAdapterHandle *)nullptr, &orphan}) {
      EXPECT_EQ(AdlReadIoPort8(h, 0xE000), 0xFF);
      EXPECT_EQ(AdlReadIoPort16(h, 0xE000), 0xFFFF);
      EXPECT_EQ(AdlReadIoPort32(h, 0xE000), 0xFFFFFFFFu);
      EXPECT_EQ(AdlReadMemory8(h, 0x1000), 0xFF);
      EXPECT_EQ(AdlReadMemory16(h, 0x1000), 0xFFFF);
      EXPECT_EQ(AdlReadMemory32(h, 0x1000), 0xFFFFFFFFu);
      EXPECT_FALSE(AdlWriteIoPort8(h, 0xE000, 1));
      EXPECT_FALSE(AdlWriteIoPort16(h, 0xE000, 1));
      EXPECT_FALSE(AdlWriteIoPort32(h, 0xE000, 1));
      EXPECT_FALSE(AdlWriteMemory8(h, 0x1000, 1));
      EXPECT_FALSE(AdlWriteMemory16(h, 0x1000, 1));
      EXPECT_FALSE(AdlWriteMemory32(h, 0x1000, 1));
    }
  }
  // The direct variants answer all ones to reads but true to writes, even with a null handle.
  EXPECT_EQ(_AdlDirectReadMemory8(nullptr, 0x1000), 0xFFu);
  EXPECT_EQ(_AdlDirectReadMemory16(nullptr, 0x1000), 0xFFFFu);
  EXPECT_EQ(_AdlDirectReadMemory32(nullptr, 0x1000), 0xFFFFFFFFu);
  EXPECT_TRUE(_AdlDirectWriteMemory8(nullptr, 0x1000, 1));
  EXPECT_TRUE(_AdlDirectWriteMemory16(nullptr, 0x1000, 1));
  EXPECT_TRUE(_AdlDirectWriteMemory32(nullptr, 0x1000, 1));
  AdlDeviceAccessors = saved;
}

TEST(AdapterFirmwarePartTest, FixedAnswersAndFailures) {
  auto b = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard);
  ASSERT_TRUE(b->ok()) << b->error();
  AdlAdapterHandle handle = {};
  // Interrupts are not implemented: enable and disable return the same status as
  // _AdlOsNotImplemented.
  EXPECT_EQ(_AdlOsEnableInterrupt(&handle), 0xC86A0003u);
  EXPECT_EQ(_AdlOsDisableInterrupt(&handle), 0xC86A0003u);
  EXPECT_FALSE(_AdlOsHasInterruptOccurred(nullptr));
  EXPECT_FALSE(_AdlOsHasInterruptOccurred(&handle));
  EXPECT_FALSE(_AdlOsIsDriverConnectionLost());
  EXPECT_FALSE(_AdlOsMarkAdapterInUse(&handle, At(1, 0, 0), 1));
  EXPECT_EQ(_AdlOsNotImplemented(), 0xC86A0003u);
  EXPECT_EQ(_AdlInitializeAdapterOs(At(1, 0, 0), nullptr, nullptr, 0), 0xC86A2001u);
  EXPECT_EQ(_AdlReleaseAdapterOs(nullptr), 0xC86A2001u);

  // Out of pool memory for the record is a resource failure, not a bad handle.
  b->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  // A failed pool allocation yields 0xC86A2013 and leaves OsRecord null.
  EXPECT_EQ(_AdlInitializeAdapterOs(At(1, 0, 0), nullptr, &handle, 0), 0xC86A2013u);
  EXPECT_EQ(handle.OsRecord, nullptr);

  // Without bit 28 no driver-stop protocol call is made.
  ASSERT_EQ(_AdlInitializeAdapterOs(At(1, 0, 0), nullptr, &handle, 0), 0u);
  ASSERT_EQ(_AdlReleaseAdapterOs(&handle), 0u);
  EXPECT_EQ(b->board.firmware().Calls("LocateHandleBuffer"), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop") + b->Counter("firmware.network_driver.start"), 0u);
}

TEST(AdapterFirmwarePartTest, DriverBindingSurvivesFailingServices) {
  auto b = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard);
  ASSERT_TRUE(b->ok()) << b->error();
  // Discards earlier trace so the checks below see only these calls.
  b->TakeTrace();
  b->board.firmware().InjectFailure("LocateHandleBuffer", EFI_NOT_FOUND);
  // A failed LocateHandleBuffer still lets the stop return 0.
  EXPECT_EQ(_AdlStopNetworkDrivers(), 0u);
  b->board.firmware().InjectFailure("OpenProtocol", EFI_UNSUPPORTED);
  // With OpenProtocol failing, the stop still returns 0, and the counter shows one driver stopped.
  EXPECT_EQ(_AdlStopNetworkDrivers(), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 1u) << "the second driver still stops";
  // Restart succeeds and both drivers end up running.
  EXPECT_TRUE(_AdlRestartNetworkDrivers());
  EXPECT_EQ(b->Counter("firmware.network_driver.running"), 2u);
  std::string trace = b->TakeTrace();
  // The trace prints statuses in hex: EFI_NOT_FOUND is error 14, shown as e, and EFI_UNSUPPORTED
  // is error 3.
  EXPECT_NE(trace.find("LocateHandleBuffer returns e\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Open protocol returns 3\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StartDriver returns 0\n"), std::string::npos) << trace;
}

TEST(AdapterFirmwarePartTest, OldFirmwareBindsThroughDeviceIo) {
  // Revision 0x00010002 selects the device I/O path, as the trace line about EFI v1.02 confirms.
  auto b = std::make_unique<AdapterBoard>(std::string(adapter_test::kPlainNicBoard) + "revision = 0x00010002\n", true);
  ASSERT_TRUE(b->ok()) << b->error();
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), 0u);
  ASSERT_NE(handle->OsRecord->DeviceIo, nullptr);
  // At(1, 0, 0) becomes 0x01000000, with bus 1 in the top byte of the device I/O address.
  EXPECT_EQ(handle->OsRecord->PciAddress, 0x01000000u);
  EXPECT_EQ(AdlDeviceAccessors.ReadMemory32, _AdlDevIoReadMemory32);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 0u) << "only the PCI I/O path stops drivers";
  ASSERT_NE(b->Registers(1, 0, 0).Add({"SCRATCH", 0x10}), nullptr);
  EXPECT_TRUE(AdlWriteMemory32(handle, 0xF7E00010u, 0xA5A5A5A5u));
  EXPECT_EQ(AdlReadMemory32(handle, 0xF7E00010u), 0xA5A5A5A5u);
  // The narrow widths take their own lanes: a byte through memory, a half through the I/O
  // BAR's data port (its address port holding the register's offset).
  const uint64_t writes = b->board.firmware().Calls("DeviceIo.Mem.Write");
  EXPECT_TRUE(AdlWriteMemory8(handle, 0xF7E00011u, 0x5A));
  EXPECT_EQ(b->board.firmware().Calls("DeviceIo.Mem.Write"), writes + 1);
  // 0x5A at +1 of 0xA5A5A5A5 gives 0xA5A55AA5, after exactly one device I/O memory write.
  EXPECT_EQ(AdlReadMemory32(handle, 0xF7E00010u), 0xA5A55AA5u);
  EXPECT_TRUE(AdlWriteIoPort32(handle, 0xE000, 0x10));
  EXPECT_TRUE(AdlWriteIoPort16(handle, 0xE004, 0xBEEF));
  // The half written through port 0xE004 replaces the low 16 bits 0x5AA5, giving 0xA5A5BEEF.
  EXPECT_EQ(AdlReadMemory32(handle, 0xF7E00010u), 0xA5A5BEEFu);
  b->board.firmware().InjectFailure("DeviceIo.Io.Write", EFI_DEVICE_ERROR);
  // With failures injected, each write answers false.
  EXPECT_FALSE(AdlWriteIoPort16(handle, 0xE004, 1));
  b->board.firmware().InjectFailure("DeviceIo.Mem.Write", EFI_DEVICE_ERROR);
  EXPECT_FALSE(AdlWriteMemory8(handle, 0xF7E00011u, 1));
  EXPECT_EQ(AdlReadMemory32(handle, 0xF7E00010u), 0xA5A5BEEFu) << "refused writes change nothing";
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  // No drivers were stopped, so release starts none.
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 0u);
  std::string trace = b->TakeTrace();
  EXPECT_NE(trace.find("EFI v1.02 or lower, using device protocol\n"), std::string::npos);
  EXPECT_NE(trace.find("                      EFI PCI Addr: 0x00000000'01000000\n"), std::string::npos) << trace;

  b->board.firmware().InjectFailure("LocateDevicePath", EFI_NOT_FOUND);
  // When LocateDevicePath fails, initialisation returns 0xC86A8001 and traces that the IO protocol
  // could not be found.
  EXPECT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, 0), 0xC86A8001u);
  EXPECT_NE(b->TakeTrace().find("Failed to get IO protocol for PCI device 0x"), std::string::npos);
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
}
