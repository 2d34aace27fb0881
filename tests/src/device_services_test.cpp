/*
 * Checks the adapter library's device services against a simulated board: DMA allocation and its
 * trace, PCI command register updates, interrupt hooks, PCI identity and its overrides, handle
 * accessors, and the information calls that defer to the handle's operation table. SetUp gives
 * each test a fresh board and an adapter opened with ADL_INIT_EEPROM. It also empties the trace,
 * so every test reads only its own prints through Trace, which drops banners and the time field.
 * stranger_ is a zeroed handle that was never opened, used to see how each call treats a handle
 * the library did not hand out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "src/adldebug.h"
#include "src/device_services.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;
using adapter_test::Occurrences;

// Distinct from ADL_INVALID_PARAMETER: calls differ in which of the two they give for an unopened
// handle or a null output.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
// The NIC's PCI address: the same four values DeviceIdentity expects in the adapter's location
// word.
constexpr sim::PciAddress kNic = {0, 1, 0, 0};
// Offset of the standard PCI command register in configuration space; it is read and written 2
// bytes wide.
constexpr uint16_t kCommand = 0x04;

// The trace since the last look, one "mask: text" line per print, without banners and times.
std::string Trace(AdapterBoard &board) {
  std::string kept, text = board.TakeTrace();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    start = end;
    if (line.rfind("-------------", 0) == 0) continue;
    // Characters 8 to 13 form a time field between two colons and are cut out, so
    // "00200000:hhmmss: text" becomes "00200000: text". Shorter lines, or lines without both
    // colons, pass through whole.
    kept += line.size() > 16 && line[8] == ':' && line[14] == ':' ? line.substr(0, 8) + line.substr(14) : line;
  }
  return kept;
}

class DeviceServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, ADL_INIT_EEPROM), ADL_SUCCESS);
    // Only DMA and PCI command prints are enabled, so the traces the tests compare hold nothing
    // else.
    AdlDebugSetMask(ADL_DEBUG_MASK_DMA | ADL_DEBUG_MASK_PCI_COMMAND);
    // Discards the output of board creation and initialization.
    board_->TakeTrace();
  }
  void TearDown() override {
    // The adapter is released while the simulated board still exists; the board is destroyed only
    // after.
    if (handle_ != nullptr) (void)AdlReleaseAdapter(handle_);
    board_.reset();
  }
  sim::PciFunction &Nic() { return *board_->board.machine().FindPciFunction(kNic); }

  std::unique_ptr<AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
  AdlAdapterHandle stranger_ = {};
};

TEST_F(DeviceServicesTest, DmaTracesTheCallingLineOnlyWhenItChanges) {
  uint64_t physical = 0;
  void *blocks[3] = {};
  for (int i = 0; i < 2; ++i) blocks[i] = AdlAllocateDmaMemory(handle_, 100, 4096, &physical, "ring.c", 10);
  blocks[2] = AdlAllocateDmaMemory(handle_, 100, 4096, nullptr, "ring.c", 20);
  for (void *block : blocks) ASSERT_NE(block, nullptr);
  // On this board the physical address handed back equals the virtual pointer.
  EXPECT_EQ((uint64_t)(uintptr_t)blocks[1], physical);
  const std::string trace = Trace(*board_);
  EXPECT_EQ(Occurrences(trace, "Device DMA memory allocation called from file ring.c line 10\n"), 1u) << trace;
  EXPECT_EQ(Occurrences(trace, "Device DMA memory allocation called from file ring.c line 20\n"), 1u);
  char line[128];
  // The 64-bit physical address is printed as its high and low 32-bit halves, split by an
  // apostrophe.
  snprintf(line, sizeof(line), "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: 100, Alignment: 4096",
           (unsigned)(physical >> 32), (unsigned)physical, blocks[1]);
  EXPECT_NE(trace.find(line), std::string::npos) << trace;

  // A null block or a null handle frees nothing and prints nothing.
  AdlFreeDmaMemory(handle_, nullptr, "ring.c", 30);
  AdlFreeDmaMemory(nullptr, blocks[0], "ring.c", 30);
  EXPECT_EQ(Trace(*board_), "") << "nothing to free";
  for (void *block : blocks) AdlFreeDmaMemory(handle_, block, "ring.c", 40);
  snprintf(line, sizeof(line), "00200000: File ring.c, Line 40, Freeing virtual address %p\n", blocks[0]);
  EXPECT_NE(Trace(*board_).find(line), std::string::npos);
  // Every row of the shared allocation table must be back out of use, or a later test would see
  // leftover rows.
  for (const AdlDmaAllocationRow &row : AdlDmaAllocationTable) ASSERT_EQ(row.InUse, 0u);

  EXPECT_EQ(AdlAllocateDmaMemory(nullptr, 100, 4096, nullptr, "ring.c", 50), nullptr);
  // The next firmware buffer allocation fails, so the call returns null after printing its header.
  board_->board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AdlAllocateDmaMemory(handle_, 100, 4096, nullptr, "ring.c", 50), nullptr);
  // Of the two line-50 calls, only one header appears, followed by the failure line.
  EXPECT_EQ(Trace(*board_),
            "00200000: Device DMA memory allocation called from file ring.c line 50\n"
            "00200000: Allocation failed\n");
}

// The update always turns on bits 1 and 2 (memory space and bus master). It turns on bit 0 (I/O
// space) only when the second argument is exactly 1, keeps every other bit, and writes and traces
// only when the value changes. For example, 0x0006 with I/O asked for becomes 0x0007 in one write.
TEST_F(DeviceServicesTest, TheCommandRegisterIsWrittenOnlyWhenItChanges) {
  struct Case {
    const char *name;
    uint16_t before;
    uint8_t io;
    uint16_t after;
    bool written;
  } cases[] = {
      {"memory and bus master already on", 0x0006, 0, 0x0006, false},
      {"I/O asked for", 0x0006, 1, 0x0007, true},
      {"all off, no I/O", 0x0000, 0, 0x0006, true},
      {"other bits kept", 0x0407, 1, 0x0407, false},
      {"any other enable value is no I/O", 0x0000, 2, 0x0006, true},
  };
  AdlDeviceLocation location = handle_->DeviceLocation;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the register directly in the simulator, which is not counted as a config write.
    Nic().Set(kCommand, 2, c.before);
    const uint64_t writes = board_->Counter("pci.config.write");
    EXPECT_EQ(AdlUpdatePciCommandRegister(&location, c.io), ADL_SUCCESS);
    EXPECT_EQ(Nic().Get(kCommand, 2), c.after);
    // The write counter tells a real write from a skipped one.
    EXPECT_EQ(board_->Counter("pci.config.write") - writes, c.written ? 1u : 0u);
    char line[64];
    snprintf(line, sizeof(line), "00400200: Updating PCI command register to %04X.\n", c.after);
    EXPECT_EQ(Trace(*board_), c.written ? std::string(line) : "");
  }
  EXPECT_EQ(AdlUpdatePciCommandRegister(nullptr, 1), ADL_INVALID_PARAMETER);
  // A function that does not answer: failures go unreported.
  AdlDeviceLocation nowhere = At(7, 3, 0);
  // At(7, 3, 0) has no function behind it, yet the call still returns success.
  EXPECT_EQ(AdlUpdatePciCommandRegister(&nowhere, 1), ADL_SUCCESS);
}

TEST_F(DeviceServicesTest, FixedHooksOfTheFirmwareEnvironment) {
  // In this environment the interrupt hooks give a fixed answer for a valid handle, and
  // ADL_INVALID_PARAMETER for an unopened or null one.
  EXPECT_EQ(AdlEnableInterrupt(handle_), kNotImplemented);
  EXPECT_EQ(AdlDisableInterrupt(handle_), kNotImplemented);
  EXPECT_EQ(AdlEnableInterrupt(&stranger_), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlDisableInterrupt(nullptr), ADL_INVALID_PARAMETER);
  EXPECT_FALSE(AdlHasInterruptOccurred(handle_));
  EXPECT_FALSE(AdlHasInterruptOccurred(&stranger_));
  EXPECT_FALSE(AdlIsDriverConnectionLost());
}

// Builds a configuration-space image: dword 0 holds vendor and device ID, dword 2 holds class code
// network controller with revision 3, and dword 11 holds subsystem vendor and subsystem ID.
PCI_DEVICE ImageWith(uint16_t vendor, uint16_t device) {
  PCI_DEVICE image = {};
  image.Dwords[0] = (uint32_t)device << 16 | vendor;
  image.Dwords[2] = 0x02000003;  // revision 3
  image.Dwords[11] = 0x00118086;  // subsystem 0x0011 of vendor 0x8086
  return image;
}

TEST_F(DeviceServicesTest, DeviceIdentity) {
  for (uint16_t device : {0x1014, 0x1078, 0x1209, 0x2459, 0x245D}) {
    PCI_DEVICE image = ImageWith(0x8086, device);
    EXPECT_TRUE(AdlIsDeviceIdListed(&image)) << device;
    EXPECT_FALSE(AdlIsDeviceIdExcluded(&image)) << device;
  }
  PCI_DEVICE other = ImageWith(0x8086, 0x10D3);
  EXPECT_FALSE(AdlIsDeviceIdListed(&other));
  EXPECT_FALSE(AdlIsDeviceIdListed(nullptr));
  EXPECT_FALSE(AdlIsDeviceIdExcluded(nullptr));

  PCI_DEVICE image = ImageWith(0x8086, 0x1000);
  // Fields in order are vendor, device, subsystem vendor, subsystem and revision. 0xFFFF in a
  // 16-bit field and 0xFF in the revision leave that field as it is, so only the device ID and the
  // subsystem ID change here.
  const AdlDeviceIds ids = {0xFFFF, 0x10D3, 0xFFFF, 0x0001, 0xFF};
  EXPECT_EQ(AdlApplyDeviceIdOverride(&image, &ids), ADL_SUCCESS);
  PCI_DEVICE want = ImageWith(0x8086, 0x10D3);
  want.Dwords[11] = 0x00018086;
  EXPECT_EQ(std::memcmp(&image, &want, sizeof(want)), 0) << "only device and subsystem IDs change";
  const AdlDeviceIds all = {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x42};
  EXPECT_EQ(AdlApplyDeviceIdOverride(&image, &all), ADL_SUCCESS);
  EXPECT_EQ(image.Dwords[0], 0x56781234u);
  EXPECT_EQ(image.Dwords[2], 0x02000042u);
  EXPECT_EQ(image.Dwords[11], 0xDEF09ABCu);
  EXPECT_EQ(AdlApplyDeviceIdOverride(nullptr, &ids), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlApplyDeviceIdOverride(&image, nullptr), ADL_INVALID_PARAMETER);

  AdlDeviceIds got = {};
  EXPECT_EQ(AdlGetDeviceIds(handle_, &got), ADL_SUCCESS);
  // These are the IDs the plain board's NIC reports through the opened handle.
  EXPECT_EQ(got.VendorId, 0xFFFE);
  EXPECT_EQ(got.DeviceId, 0x0001);
  EXPECT_EQ(got.SubsystemVendorId, 0xFFFE);
  EXPECT_EQ(got.SubsystemId, 0x0001);
  EXPECT_EQ(got.RevisionId, 0);
  EXPECT_EQ(AdlGetDeviceIds(&stranger_, &got), kInvalid);
  EXPECT_EQ(AdlGetDeviceIds(handle_, nullptr), ADL_INVALID_PARAMETER);

  AdlDeviceLocation location = {};
  EXPECT_EQ(AdlGetDeviceLocation(handle_, &location), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&location, &handle_->DeviceLocation, sizeof(location)), 0);
  EXPECT_EQ(location.LocationWord, ADL_LOCATION_WORD(0, 1, 0, 0));
  EXPECT_EQ(AdlGetDeviceLocation(&stranger_, &location), kInvalid);
  EXPECT_EQ(AdlGetDeviceLocation(handle_, nullptr), ADL_INVALID_PARAMETER);
}

TEST_F(DeviceServicesTest, HandleFields) {
  uint32_t flags = 0;
  EXPECT_EQ(AdlGetInitFlags(handle_, &flags), ADL_SUCCESS);
  EXPECT_EQ(flags, ADL_INIT_EEPROM);
  EXPECT_EQ(AdlGetInitFlags(handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetInitFlags(&stranger_, &flags), ADL_INVALID_PARAMETER);

  int interface_record = 0;
  // The accessor returns whatever pointer is stored in the handle, here a local marker.
  handle_->AdapterInterface = &interface_record;
  EXPECT_EQ(AdlGetAdapterInterface(handle_), &interface_record);
  EXPECT_EQ(AdlGetAdapterInterface(&stranger_), nullptr);
  EXPECT_EQ(AdlGetTransmitBufferPool(handle_), &handle_->TransmitBufferPool);
  EXPECT_EQ(AdlGetTransmitBufferPool(nullptr), nullptr);

  EXPECT_EQ(AdlGetTransmitBufferEntry(handle_, 0), nullptr) << "empty pool";
  AdlTransmitBufferEntry entries[3] = {};
  handle_->TransmitBufferPool.Entries = entries;
  handle_->TransmitBufferPool.Count = 3;
  EXPECT_EQ(AdlGetTransmitBufferEntry(handle_, 2), &entries[2]);
  // Indexes are accepted only below Count.
  EXPECT_EQ(AdlGetTransmitBufferEntry(handle_, 3), nullptr) << "index equal to the count";
  EXPECT_EQ(AdlGetTransmitBufferEntry(&stranger_, 0), nullptr);
  // The pool is emptied again so that the handle keeps no pointer to the local array once TearDown
  // releases it.
  handle_->TransmitBufferPool.Entries = nullptr;
  handle_->TransmitBufferPool.Count = 0;
}

// A module hook that stores a new size in the handle and returns a failure status.
AdlStatus RefreshMaxPacket(AdlAdapterHandle *h) {
  h->MaxPacketSize = 9018;
  return kNotImplemented;
}
// A module hook that checks the record arrives zeroed, even though the caller filled it with 0xAB
// first.
AdlStatus Silicon(AdlAdapterHandle *, void *record) {
  auto *info = (AdlSiliconInfo *)record;
  EXPECT_EQ(info->RawFuseValue, 0u) << "the record reaches the module cleared";
  info->Valid = 1;
  info->FieldD = 0x155;
  return ADL_SUCCESS;
}
// A module hook that fills the outputs but returns a non-success status, which the caller passes
// back.
AdlStatus Pools(AdlAdapterHandle *, uint32_t *a, uint32_t *b, uint8_t *c) {
  *a = 4;
  *b = 2;
  *c = 0;
  return 0xC86A2002u;
}
AdlStatus MsiFromModule(AdlAdapterHandle *, uint32_t *offset, uint8_t *present) {
  *offset = 0x50;
  *present = 1;
  return ADL_SUCCESS;
}

TEST_F(DeviceServicesTest, InformationCallsNeverLeaveAnOutputUndefined) {
  uint32_t size = 0;
  handle_->MaxPacketSize = 1518;
  EXPECT_EQ(AdlGetMaxPacketSize(handle_, &size), ADL_SUCCESS);
  EXPECT_EQ(size, 1518u);
  handle_->Operations.GetMaxPacketSize = RefreshMaxPacket;
  // The size is read from the handle after the hook runs, so the hook's 9018 is returned with
  // success.
  EXPECT_EQ(AdlGetMaxPacketSize(handle_, &size), ADL_SUCCESS) << "the refresh's answer is not looked at";
  EXPECT_EQ(size, 9018u);
  EXPECT_EQ(AdlGetMaxPacketSize(handle_, nullptr), kInvalid);

  // Outputs start at 9 so the test can see that a call with no module hook sets them to zero
  // rather than leaving them as they were.
  uint32_t mask = 9, offset = 9, capability = 9;
  uint64_t table = 9;
  uint8_t present = 9;
  EXPECT_EQ(AdlGetMsixInfo(handle_, &mask, &table, &offset, &capability, &present), kNotImplemented);
  EXPECT_EQ(mask | offset | capability | present, 0u);
  EXPECT_EQ(table, 0u);
  EXPECT_EQ(AdlGetMsixInfo(handle_, &mask, &table, nullptr, &capability, &present), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetMsixInfo(&stranger_, &mask, &table, &offset, &capability, &present), ADL_INVALID_PARAMETER);

  capability = 9;
  present = 9;
  EXPECT_EQ(AdlGetMsiInfo(handle_, &capability, &present), kNotImplemented);
  EXPECT_EQ(capability | present, 0u);
  // Null outputs are rejected before the handle is checked. With valid outputs, the same unopened
  // handle gives kInvalid instead.
  EXPECT_EQ(AdlGetMsiInfo(&stranger_, nullptr, &present), ADL_INVALID_PARAMETER) << "outputs first";
  EXPECT_EQ(AdlGetMsiInfo(&stranger_, &capability, &present), kInvalid);
  handle_->Operations.GetMsiInfo = MsiFromModule;
  EXPECT_EQ(AdlGetMsiInfo(handle_, &capability, &present), ADL_SUCCESS);
  EXPECT_EQ(capability, 0x50u);

  AdlSiliconInfo info;
  // The 0xAB fill shows whether the call clears the whole record when no hook is set.
  std::memset(&info, 0xAB, sizeof(info));
  EXPECT_EQ(AdlGetSiliconInfo(handle_, &info), kNotImplemented);
  AdlSiliconInfo zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0) << "left cleared";
  std::memset(&info, 0xAB, sizeof(info));
  handle_->Operations.GetSiliconInfo = Silicon;
  EXPECT_EQ(AdlGetSiliconInfo(handle_, &info), ADL_SUCCESS);
  EXPECT_EQ(info.Valid, 1);
  EXPECT_EQ(info.FieldD, 0x155);
  EXPECT_EQ(info.FieldK, 0);
  EXPECT_EQ(AdlGetSiliconInfo(handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetSiliconInfo(&stranger_, &info), ADL_INVALID_PARAMETER);

  uint32_t pools = 0, value = 0;
  uint8_t enabled = 0;
  // With no hook, the defaults are one pool, a value of 1 and enabled.
  EXPECT_EQ(AdlGetPoolConfiguration(handle_, &pools, &value, &enabled), ADL_SUCCESS);
  EXPECT_EQ(pools, 1u);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(AdlGetPoolConfiguration(&stranger_, &pools, nullptr, nullptr), ADL_SUCCESS);
  handle_->Operations.GetPoolConfiguration = Pools;
  // The hook's status and outputs are passed through unchanged.
  EXPECT_EQ(AdlGetPoolConfiguration(handle_, &pools, &value, &enabled), 0xC86A2002u);
  EXPECT_EQ(pools, 4u);
}

}  // namespace
