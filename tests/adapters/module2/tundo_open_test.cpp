// Module 2 opened through the adapter library: the device check, initialise (PCI-X, the register
// window, the operation table), both register paths, start, stop, reset and release, the LED,
// interrupt and unit switches, the packet-buffer window and the device names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/adl_module.h"
#include "adapters/module_branding.h"
#include "tests/adapters/module2/tundo_board.h"

namespace {

using tundo_module_test::Interface;
using tundo_module_test::TundoAdapterBoard;
namespace t = tundo_module_test;

// Plain substring search, used to look for expected lines anywhere in a trace; an empty `what`
// always matches.
bool Contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Seeds the output with a value the read must overwrite, and uses EXPECT rather than ASSERT so a
// failed read is reported with its offset in hex while the caller goes on comparing what came
// back.
uint32_t Read(AdlAdapterHandle *handle, uint32_t offset) {
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(AdlReadMacRegister32(handle, offset, &value), ADL_SUCCESS) << std::hex << offset;
  return value;
}

// Only the first four bytes of the 256-byte header are filled: vendor ID at bytes 0-1 and device
// ID at 2-3, copied in host byte order. The rest stay zero.
TEST(TundoDeviceTest, TheFourDeviceIdsOfTheVendorAreSupported) {
  struct Case {
    uint16_t vendor, device;
    bool supported;
  } cases[] = {{0x8086, 0x1048, true},  {0x8086, 0x109E, true},  {0x8086, 0x1A48, true}, {0x8086, 0x1B48, true},
               {0x8086, 0x1049, false}, {0x8086, 0x10C6, false}, {0x8087, 0x1048, false}};
  // Both IDs must match: the 0x8087 row pairs a supported device ID with another vendor and is
  // still rejected.
  for (const Case &c : cases) {
    uint8_t header[256] = {};
    std::memcpy(header, &c.vendor, 2);
    std::memcpy(header + 2, &c.device, 2);
    EXPECT_EQ(_AdlTundoIsDeviceSupported(header), c.supported) << std::hex << c.vendor << ":" << c.device;
  }
  // A null header is answered with false rather than dereferenced.
  EXPECT_FALSE(_AdlTundoIsDeviceSupported(nullptr));
}

TEST(TundoDeviceTest, SlotTwoNamesItsDevicesFromTwelveRows) {
  // Slot 2's table has twelve rows, and the last one holds the fallback name "Unknown Device".
  AdlModuleBrandingTable table = AdlGetModuleBrandingTable(2);
  ASSERT_EQ(table.RowCount, 12u);
  EXPECT_STREQ(table.Rows[11].DeviceName, "Unknown Device");
  struct Case {
    const char *lines;
    const char *name;
  } cases[] = {
      {"", "First-generation 10 GbE adapter (device 0x1048)"},
      {"subsystem_vendor_id = 0x8086\nsubsystem_id = 0x0002\n",
       "First-generation 10 GbE adapter, long-reach optics (device 0x1048)"},
      {"subsystem_vendor_id = 0x8086\nsubsystem_id = 0x0007\n", "First-generation 10 GbE adapter (device 0x1048)"},
  };
  // With no subsystem lines the generic name for device 0x1048 comes back. Subsystem 0x8086:0x0002
  // picks the long-reach row. Subsystem 0x0007 has no row of its own, so it falls back to the
  // generic device name, not to the unknown row.
  for (const Case &c : cases) {
    TundoAdapterBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    char name[128] = {};
    uint32_t length = sizeof(name);
    // The length goes in as the 128-byte buffer size; the name is written into `name`.
    EXPECT_EQ(AdlModuleGetDeviceName(TundoAdapterBoard::Location(), name, &length, 2), ADL_SUCCESS);
    EXPECT_STREQ(name, c.name);
  }
}

TEST(TundoOpenTest, AFullOpenSetsUpThePciXBusAndStartProgramsTheRingsAndUnits) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlGetMacType(h), 0x20001u);
  EXPECT_EQ(AdlGetModuleId(h), 2);
  EXPECT_EQ(h->MaxPacketSize, 16384u);
  EXPECT_EQ(h->PciXMode, 1u);
  EXPECT_EQ(Interface(h)->Hardware.mac_type, 1u);
  EXPECT_EQ(Interface(h)->Hardware.adapter_stopped, 1u);
  // After a full open the upper half of config dword 0x39 reads 0x002E. The trace line below shows
  // the open wrote it.
  EXPECT_EQ(b.ConfigDword(0x39), 0x002E0000u);
  const std::string trace = b.TakeTrace();
  EXPECT_TRUE(Contains(trace, "Setting pci dword 0x39 = 0x002e0000\n")) << trace;
  EXPECT_TRUE(Contains(trace, "PCI-X mode detected - adapter is in PCI-X mode\n"));
  EXPECT_TRUE(Contains(trace, "Hardware physical address: 0x00000000'f7e00000\n"));
  EXPECT_TRUE(Contains(trace, "Hardware Port I/O address: 0xe000\n"));
  EXPECT_EQ(h->LinkSettings.AutoNegAdvertisedSpeedDuplex, 128u);
  EXPECT_EQ(h->LinkSettings.LoopbackMode, 0u);
  uint64_t physical = 0;
  // Returns the virtual register base held in the handle and stores the physical address through
  // the pointer.
  EXPECT_EQ(AdlGetRegisterSetAddress(h, &physical), h->RegisterBase);
  EXPECT_EQ(physical, 0xF7E00000u);
  // Preset to a nonzero value so the check below can see that a null handle clears the output
  // rather than leaving it alone.
  physical = 5;
  EXPECT_EQ(AdlTundoGetRegisterSetAddress(nullptr, &physical), 0u);
  EXPECT_EQ(physical, 0u) << "a bad handle stores none";

  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(h->HardwareInitialized, 1u);
  // The reset counter shows the controller initialisation ran exactly once during this start.
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u) << "the controller's initialisation ran once";
  struct Expected {
    uint32_t offset, value;
  } expected[] = {
      {ADL_TUNDO_RX_LENGTH, 0x400},  {ADL_TUNDO_TX_LENGTH, 0x400},       {ADL_TUNDO_RX_HEAD, 0},
      {ADL_TUNDO_RX_TAIL, 63},       {ADL_TUNDO_TX_HEAD, 0},             {ADL_TUNDO_TX_TAIL, 0},
      {TUNDO_TRANSMIT_CONTROL, 5},   {ADL_TUNDO_REGISTER_0020, 0xFFFF0000},
      {ADL_TUNDO_RX_BASE_LOW, static_cast<uint32_t>(Interface(h)->ReceiveRing.RingPhysical)},
      {ADL_TUNDO_TX_BASE_LOW, static_cast<uint32_t>(Interface(h)->TransmitRing.RingPhysical)},
  };
  // Each ring register is compared as programmed by start. The receive tail of 63 goes with the 64
  // receive buffers checked in the buffer-exhaustion case. The ring base registers must hold the
  // low 32 bits of each ring's physical address.
  for (const Expected &e : expected) EXPECT_EQ(b.Reg(e.offset), e.value) << std::hex << e.offset;
  // Start sets all of these receive-control bits but leaves the receive enable bit clear, so
  // turning the receiver on is left to the unit switch.
  EXPECT_EQ(b.Reg(TUNDO_RECEIVE_CONTROL) & 0x04038018u, 0x04038018u);
  EXPECT_EQ(b.Reg(TUNDO_RECEIVE_CONTROL) & TUNDO_RECEIVE_ENABLE, 0u) << "the units are the unit slots' business";
  EXPECT_NE(b.Reg(TUNDO_CONTROL0) & 0x10u, 0u);
  EXPECT_EQ(Interface(h)->Hardware.adapter_stopped, 0u);

  // The I/O pair reaches the same registers.
  uint32_t by_memory[4] = {};
  const uint32_t offsets[4] = {ADL_TUNDO_RX_TAIL, TUNDO_TRANSMIT_CONTROL, TUNDO_RECEIVE_CONTROL, TUNDO_RAR_LOW(0)};
  // First pass reads through the memory path, which is the default after open, so the values can
  // be compared after switching.
  for (int i = 0; i < 4; ++i) by_memory[i] = Read(h, offsets[i]);
  // Method 1 swaps the read operation in the handle's table for the I/O-port routine without
  // touching the flags recorded at open.
  ASSERT_EQ(AdlSetRegisterAccessMethod(h, 1, 0), ADL_SUCCESS);
  EXPECT_EQ(h->Operations.ReadMacRegister32, AdlTundoReadIoRegister32);
  EXPECT_EQ(h->InitFlags, t::kFullFlags) << "the access method leaves the open's flags";
  // Each of the four offsets must read the same through the I/O path as through memory.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Read(h, offsets[i]), by_memory[i]) << std::hex << offsets[i];
  EXPECT_EQ(AdlWriteMacRegister32(h, TUNDO_PAUSE_TIME, 0x1234), ADL_SUCCESS);
  EXPECT_EQ(b.Reg(TUNDO_PAUSE_TIME), 0x1234u);

  // Release stops the transmitter and frees every pool block the open and start took. The pool
  // count returns to the board's starting level.
  EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "rings, buffers and the private block are all given back";
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL) & TUNDO_TRANSMIT_ENABLE, 0u);
}

TEST(TundoOpenTest, ThePciXCommandIsSetOnlyWhenItLacksABitAndOnlyWhenAsked) {
  struct Case {
    const char *name;
    uint32_t power_on;
    uint32_t flags;
    uint32_t expected;
  } cases[] = {
      {"all clear", 0x00, t::kFullFlags, 0x2E},
      {"other bits give way", 0xC1, t::kFullFlags, 0x2E},
      {"bit 21 missing", 0x0E, t::kFullFlags, 0x2E},
      {"bits 17-19 and 21 set, with more", 0x3F, t::kFullFlags, 0x3F},
      {"not asked", 0x00, ADL_INIT_FULL, 0x00},
  };
  // `expected` is the byte written into bits 16-23 of dword 0x39. 0x2E covers bits 17-19 and 21,
  // so 0xC1 loses its other bits and 0x0E gains bit 21. 0x3F already has all four bits set and is
  // left as is. Without the PCI-X flag (plain ADL_INIT_FULL) nothing is written.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoAdapterBoard b("pcix_command = " + std::to_string(c.power_on) + "\n");
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_NE(b.Open(c.flags), nullptr);
    EXPECT_EQ(b.ConfigDword(0x39), c.expected << 16);
    // The "Setting pci dword" trace line appears only when the value actually changed: for 0x3F
    // the expected value equals the power-on value, so no line is expected.
    EXPECT_EQ(Contains(b.TakeTrace(), "Setting pci dword 0x39"), c.expected != c.power_on);
  }
  // On a conventional 66 MHz bus the open records PciXMode 0 and traces the not-detected message.
  TundoAdapterBoard pci("pci_bus = pci66\n");
  ASSERT_TRUE(pci.ok()) << pci.error();
  AdlAdapterHandle *h = pci.Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->PciXMode, 0u);
  EXPECT_TRUE(Contains(pci.TakeTrace(), "PCI-X mode is not detected - adapter is not in PCI-X mode\n"));
}

TEST(TundoOpenTest, RegisterOffsetsEndAtTheWindowAndTheIoPathNeedsItsBar) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  // Both access methods share the same bounds: 0x1FFFF is the last accepted offset and 0x20000 is
  // the first rejected one.
  for (uint32_t method : {0u, 1u}) {
    SCOPED_TRACE(method == 1 ? "I/O path" : "memory path");
    ASSERT_EQ(AdlSetRegisterAccessMethod(h, method, 0), ADL_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(AdlReadMacRegister32(h, 0x1FFFF, &value), ADL_SUCCESS);
    EXPECT_EQ(AdlWriteMacRegister32(h, 0x1FFFF, 0), ADL_SUCCESS);
    EXPECT_EQ(AdlReadMacRegister32(h, 0x20000, &value), t::kInvalidMacRegister);
    EXPECT_EQ(AdlWriteMacRegister32(h, 0x20000, 0), t::kInvalidMacRegister);
    // With a null output and a bad offset, ADL_INVALID_PARAMETER wins, so the output pointer is
    // checked before the offset.
    EXPECT_EQ(h->Operations.ReadMacRegister32(h, 0x20000, nullptr), ADL_INVALID_PARAMETER) << "output first";
    EXPECT_EQ(AdlReadMacRegister16(h, 0, nullptr), ADL_INVALID_PARAMETER);
    uint16_t narrow = 0;
    // A 16-bit read with a valid output still fails with a fixed status on either path, because
    // nothing fills the 16-bit operation slots.
    EXPECT_EQ(AdlReadMacRegister16(h, 0, &narrow), 0xC86A0003u) << "the narrow slots are empty";
  }

  // With the I/O BAR zeroed the open still succeeds and reports an I/O base of 0.
  TundoAdapterBoard no_io("io_bar = 0\n");
  ASSERT_TRUE(no_io.ok()) << no_io.error();
  AdlAdapterHandle *g = no_io.Open();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(AdlGetIoBaseAddress(g), 0u);
  // Switching to the I/O path is accepted anyway; only the register accesses themselves then fail
  // with kIoFailure.
  ASSERT_EQ(AdlSetRegisterAccessMethod(g, 1, 2), ADL_SUCCESS);
  uint32_t value = 0;
  EXPECT_EQ(AdlReadMacRegister32(g, TUNDO_STATUS, &value), t::kIoFailure);
  EXPECT_EQ(AdlWriteMacRegister32(g, TUNDO_PAUSE_TIME, 1), t::kIoFailure);
  // The null-output check still comes first on the failing I/O path.
  EXPECT_EQ(g->Operations.ReadMacRegister32(g, TUNDO_STATUS, nullptr), ADL_INVALID_PARAMETER);
  // Switching back to method 0 restores working memory-path reads.
  ASSERT_EQ(AdlSetRegisterAccessMethod(g, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlReadMacRegister32(g, TUNDO_STATUS, &value), ADL_SUCCESS) << "back on the memory path";
}

TEST(TundoOpenTest, AFailedOpenIsGivenBackWholeByTheRelease) {
  {
    TundoAdapterBoard b("register_bar = 0\n");
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = nullptr;
    // Initialisation fails on the missing register BAR, yet the handle is still handed back to the
    // caller, who must release it.
    EXPECT_EQ(AdlInitializeAdapter(TundoAdapterBoard::Location(), nullptr, &h, t::kFullFlags), t::kInitializationFailed);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Contains(b.TakeTrace(), "Register set address is NULL. Cannot continue init\n"));
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "the private block goes with the handle";
  }
  // The open's pool allocations fail one at a time, from the last back, until the one that fails
  // is the module's private block (the module allocates last).
  uint64_t allocations = 0;
  {
    TundoAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // Counts the pool allocations one complete open makes, measured from the board's own baseline,
    // so the loop below knows how many positions to fail.
    const uint64_t before = b.board.firmware().Calls("AllocatePool");
    ASSERT_NE(b.Open(), nullptr);
    allocations = b.board.firmware().Calls("AllocatePool") - before;
  }
  bool reached = false;
  // The post-decrement makes the first pass skip `allocations - 1` calls, so the last allocation
  // fails first. With five allocations, for example, skip runs 4, 3, 2, 1, 0. The loop stops once
  // the module's own allocation has been hit.
  for (uint64_t skip = allocations; skip-- > 0 && !reached;) {
    TundoAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, static_cast<int>(skip), 1);
    AdlAdapterHandle *h = nullptr;
    const AdlStatus status = AdlInitializeAdapter(TundoAdapterBoard::Location(), nullptr, &h, t::kFullFlags);
    // Earlier failures end the open before the module, or leave it a device record without IDs.
    reached = status == t::kAllocationFailed && Contains(b.TakeTrace(), "Entering _AdlTundoInitializeAdapter");
    // A failed open may or may not return a handle. Whenever one comes back, releasing it must
    // leave no pool blocks behind.
    if (h != nullptr) {
      EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    }
    EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "skip " << skip;
  }
  EXPECT_TRUE(reached);
}

TEST(TundoOpenTest, AStartWhoseBuffersRunOutGivesThemBackAndTheNextStartWorks) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  // Baseline after open, so the start's failures can be shown to give back exactly what they took.
  const int64_t opened = b.ExtraPoolBlocks();
  // The transmit ring, then its buffers: the tenth DMA allocation is the ninth buffer.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 9, 1);
  EXPECT_EQ(AdlStartAdapter(h), t::kAllocationFailed);
  EXPECT_EQ(b.ExtraPoolBlocks(), opened) << "the transmit direction is given back whole";
  // After the transmit failure the ring pointer is cleared, which lets the next start allocate the
  // ring again.
  EXPECT_EQ(Interface(h)->TransmitRing.RingVirtual, nullptr);
  EXPECT_TRUE(Contains(b.TakeTrace(), "AdlTundoStartAdapter failed to allocate TX resources\n"));
  // A later allocation fails on the receive side. Transmit resources from this start are kept, and
  // the third start succeeds with 64 receive buffers and tail 63.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 70, 1);
  EXPECT_EQ(AdlStartAdapter(h), t::kAllocationFailed);
  EXPECT_TRUE(Contains(b.TakeTrace(), "AdlTundoStartAdapter failed to allocate RX resources\n"));
  EXPECT_NE(Interface(h)->TransmitRing.RingVirtual, nullptr) << "the transmit side stays";
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(Interface(h)->ReceiveRing.BufferCount, 64u);
  EXPECT_EQ(b.Reg(ADL_TUNDO_RX_TAIL), 63u);
}

TEST(TundoOpenTest, AStartWhoseInitialisationFailedLeavesTheAdapterStoppedSoTheNextStartTriesAgain) {
  // The board is built with an EEPROM image whose checksum is bad.
  TundoAdapterBoard b("", t::EepromImage(0, false));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  // The bad checksum fails the controller's initialisation: the rings are programmed, the
  // transmit and receive control registers are not.
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(h->HardwareInitialized, 0u);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(b.Reg(ADL_TUNDO_RX_TAIL), 63u);
  // Transmit control is still 0 because the register setup was skipped, while the ring tail was
  // programmed before that point.
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL), 0u);
  EXPECT_TRUE(Contains(b.TakeTrace(), "Skipping TX/RX register setup.\n"));
  EXPECT_EQ(Interface(h)->Hardware.adapter_stopped, 1u);

  // With the checksum repaired the next start runs the initialisation again and finishes the job.
  ASSERT_EQ(AdlUpdateEepromChecksum(h), ADL_SUCCESS);
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u);
  EXPECT_EQ(h->HardwareInitialized, 1u);
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL), 5u);
  EXPECT_EQ(b.Reg(TUNDO_RECEIVE_CONTROL) & 0x04038018u, 0x04038018u);
  EXPECT_EQ(Interface(h)->Hardware.adapter_stopped, 0u);
  // A third start on a running, initialised adapter does not reset again.
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u) << "a running adapter is left alone";
}

TEST(TundoOpenTest, StartAfterStopReprogramsTheRingsWithoutAnotherInitialisationAndResetRunsItAgain) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(b.Counter("nic0.mac.resets"), 1u);

  // A second start without a stop leaves the running rings alone.
  b.SetReg(ADL_TUNDO_RX_TAIL, 17);
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Reg(ADL_TUNDO_RX_TAIL), 17u);

  // Stop clears both unit enables and the interrupt mask.
  EXPECT_EQ(AdlStopAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL) & TUNDO_TRANSMIT_ENABLE, 0u);
  EXPECT_EQ(b.Reg(TUNDO_RECEIVE_CONTROL) & TUNDO_RECEIVE_ENABLE, 0u);
  EXPECT_EQ(b.Reg(TUNDO_INTERRUPT_MASK_SET), 0u);
  // Transmit control is cleared by hand so the value 5 afterwards proves the restart rewrote it.
  b.SetReg(TUNDO_TRANSMIT_CONTROL, 0);
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Reg(ADL_TUNDO_RX_TAIL), 63u);
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL), 5u);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u) << "the hardware-initialised flag holds";
  // The restart reprograms rings and control without initialising, so adapter_stopped keeps the 1
  // that stop set.
  EXPECT_EQ(Interface(h)->Hardware.adapter_stopped, 1u) << "only the controller's initialisation clears the mark";

  // A non-default flow-control setting lets the reset show it restores defaults: the reset count
  // goes to 2 and both flow-control fields read 0.
  h->LinkSettings.AutoNegAdvertisedFlowControl = 3;
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u);
  EXPECT_EQ(h->LinkSettings.AutoNegAdvertisedFlowControl, 0u) << "the defaults come back";
  EXPECT_EQ(Interface(h)->Hardware.fc_type, 0u);
  EXPECT_EQ(h->HardwareInitialized, 1u);
}

TEST(TundoOpenTest, WithoutFullOperationAStartProgramsNothing) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Flags 0 leave out full operation: start allocates no rings, does no reset, and traces the
  // skip.
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 0u);
  EXPECT_EQ(Interface(h)->TransmitRing.RingVirtual, nullptr);
  EXPECT_TRUE(Contains(b.TakeTrace(), "Skipping TX/RX register setup.\n"));
  EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  // Release writes nothing to transmit control when the adapter was never started, and it still
  // frees every block.
  EXPECT_EQ(b.Reg(TUNDO_TRANSMIT_CONTROL), 0u) << "nor does the release stop what it never started";
  EXPECT_EQ(b.ExtraPoolBlocks(), 0);
}

TEST(TundoOpenTest, ASwitchTouchesOnlyItsBit) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  struct Case {
    const char *name;
    AdlStatus (*call)(AdlAdapterHandle *, uint8_t);
    uint8_t value;
    uint32_t offset, bit;
    bool set;
  } cases[] = {
      {"LED off", AdlSetAdapterLed, 0, TUNDO_CONTROL0, TUNDO_CONTROL0_LED_OFF, true},
      {"LED on", AdlSetAdapterLed, 7, TUNDO_CONTROL0, TUNDO_CONTROL0_LED_OFF, false},
      {"transmitter on", AdlSetTransmitUnit, 2, TUNDO_TRANSMIT_CONTROL, TUNDO_TRANSMIT_ENABLE, true},
      {"transmitter off", AdlSetTransmitUnit, 0, TUNDO_TRANSMIT_CONTROL, TUNDO_TRANSMIT_ENABLE, false},
      {"receiver on", AdlSetReceiveUnit, 1, TUNDO_RECEIVE_CONTROL, TUNDO_RECEIVE_ENABLE, true},
      {"store bad packets", AdlSetStoreBadPackets, 1, TUNDO_RECEIVE_CONTROL, 0x4, true},
      {"store bad packets only for 1", AdlSetStoreBadPackets, 2, TUNDO_RECEIVE_CONTROL, 0x4, false},
      {"interrupts on", AdlSetInterrupts, 1, TUNDO_INTERRUPT_MASK_SET, 0xFFFFFFFF, true},
      {"interrupts: 2 changes nothing", AdlSetInterrupts, 2, TUNDO_INTERRUPT_MASK_SET, 0xFFFFFFFF, true},
      {"interrupts off", AdlSetInterrupts, 0, TUNDO_INTERRUPT_MASK_SET, 0xFFFFFFFF, false},
  };
  // Unrelated bits are seeded in CONTROL0 and receive control; the checks after the loop show each
  // switch preserves them.
  b.SetReg(TUNDO_CONTROL0, 0x00000100);
  b.SetReg(TUNDO_RECEIVE_CONTROL, 0x00010000);
  // The cases run in order on the same handle, so each result builds on the one before. LED value
  // 0 sets the LED-off bit and 7 clears it. Any nonzero value turns the transmitter on.
  // Store-bad-packets sets its bit only for 1, so 2 clears it. Interrupt value 2 leaves the mask
  // as the previous case set it.
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(h, c.value), ADL_SUCCESS) << c.name;
    EXPECT_EQ(b.Reg(c.offset) & c.bit, c.set ? c.bit : 0u) << c.name;
  }
  EXPECT_EQ(b.Reg(TUNDO_CONTROL0) & 0x100u, 0x100u) << "other bits kept";
  EXPECT_EQ(b.Reg(TUNDO_RECEIVE_CONTROL) & 0x10000u, 0x10000u);
  uint32_t speeds = 0;
  EXPECT_EQ(AdlGetSupportedSpeeds(h, &speeds), ADL_SUCCESS);
  // The supported-speeds value matches the AutoNegAdvertisedSpeedDuplex of 128 seen after open.
  EXPECT_EQ(speeds, 128u);
  EXPECT_EQ(AdlGetMediaType(h), 1u);
}

TEST(TundoOpenTest, ThePacketBufferWindowCoversBothRegions) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlGetFifoSize(h), 0x48000u);
  uint32_t first = 9, end = 9;
  // Region 0 spans [0, 0x10000) and region 5 spans [0x10000, 0x12000); the end value is exclusive.
  EXPECT_EQ(AdlGetFifoRegion(h, 0, &first, &end), ADL_SUCCESS);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 0x10000u);
  EXPECT_EQ(AdlGetFifoRegion(h, 5, &first, &end), ADL_SUCCESS);
  EXPECT_EQ(first, 0x10000u);
  EXPECT_EQ(end, 0x12000u);

  // Through the windows, as the controller keeps them: the last dword of each region.
  b.SetReg(0x4058, 0x3F000);
  b.SetReg(0x5FFC, 0x11223344);
  b.SetReg(0x4060, 0x7000);
  b.SetReg(0x6FFC, 0x55667788);
  b.SetReg(0x4058, 0);
  b.SetReg(0x4060, 0);
  uint32_t value = 0;
  EXPECT_EQ(AdlReadFifo32(h, 0xFFFF, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x11223344u);
  EXPECT_EQ(b.Reg(0x4058), 0x3F000u) << "the page the read chose";
  EXPECT_EQ(AdlReadFifo32(h, 0x11FFF, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x55667788u);
  EXPECT_EQ(b.Reg(0x4060), 0x7000u);
  // 0x12000 is the exclusive end of region 5 and is rejected. An offset far past the window fails
  // too, instead of wrapping back into a region.
  EXPECT_EQ(AdlReadFifo32(h, 0x12000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadFifo32(h, 0x40000000, &value), ADL_INVALID_PARAMETER) << "no wrap of the byte offset";
  // A null output is rejected even at the valid offset 0.
  EXPECT_EQ(h->Operations.ReadFifo32(h, 0, nullptr), ADL_INVALID_PARAMETER);
}

}  // namespace
