/*
 * Exercises the platform layer's PCI configuration access. The tests cover index checks, how
 * masked writes split, status mapping, routing to the root bridge that decodes a bus, bus walks
 * and scans, capability searches and header copies. RecordingFunction is a simulated configuration
 * space that logs every access reaching it, so tests compare exactly the reads and writes the
 * layer made. AddFunction gives each function vendor 0x8086, device 0x1000 plus its device number,
 * and a writable dword at 0x40. PciLocationTest tests add their root bridges before Start and
 * deinitialize in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "sim/pci/device_io.h"
#include "tests/platform/sim_platform.h"
#include "tests/support/platform_globals.h"

namespace {

// Only the location word is set; every other field, the tag included, is zero.
AdlDeviceLocation At(uint8_t segment, uint8_t bus, uint8_t device, uint8_t function) {
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(segment, bus, device, function);
  return location;
}

// A configuration space that records the accesses reaching it.
class RecordingFunction : public sim::PciFunction {
 public:
  struct Access {
    bool write;
    unsigned width;
    uint16_t offset;
    uint32_t value;
    bool operator==(const Access &o) const {
      return write == o.write && width == o.width && offset == o.offset && value == o.value;
    }
  };
  using sim::PciFunction::PciFunction;
  // The logged value is what the base space returned, so logged reads show the data the layer saw.
  uint32_t ConfigRead(uint16_t offset, unsigned width) override {
    uint32_t value = sim::PciFunction::ConfigRead(offset, width);
    log.push_back({false, width, offset, value});
    return value;
  }
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override {
    log.push_back({true, width, offset, value});
    sim::PciFunction::ConfigWrite(offset, width, value);
  }
  std::vector<Access> log;
};
using Access = RecordingFunction::Access;

class PciLocationTest : public ::testing::Test {
 protected:
  void Start() { ASSERT_EQ(sim.Start(), 0u); }
  void TearDown() override { AdlOsDeinitialize(); }

  RecordingFunction &AddFunction(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                                 bool multi_function = false) {
    functions.push_back(std::make_unique<RecordingFunction>(0x8086, 0x1000 + device));
    RecordingFunction &f = *functions.back();
    // Bit 7 of the header-type byte at 0x0E marks a multi-function device, which makes a bus walk
    // probe that device's other functions.
    if (multi_function) f.Set(0x0E, 1, 0x80);
    // The dword at 0x40 is writable, so write tests can read back what reached it.
    f.SetWritable(0x40, 4, 0xFFFFFFFF);
    sim.machine.AddPciFunction({segment, bus, device, function}, &f);
    return f;
  }
  // Counts configuration reads and writes through the root bridges, to show that refused calls
  // never reached the firmware.
  uint64_t ConfigurationCalls() {
    return sim.firmware.Calls("PciRootBridgeIo.Pci.Read") + sim.firmware.Calls("PciRootBridgeIo.Pci.Write");
  }

  platform_test::SimPlatform sim;
  std::vector<std::unique_ptr<RecordingFunction>> functions;
  // The layer's globals go back as this test found them.
  testing_support::PlatformGlobals platform_globals_;
};

}  // namespace

TEST_F(PciLocationTest, DwordReadBuildsTheFirmwareAddressAndChecksTheIndex) {
  sim.AddRootBridge(0, 0, 0xFF);
  RecordingFunction &f = AddFunction(0, 3, 0x1F, 2);
  f.Set(0x40, 4, 0xDEADBEEF);
  f.Set(0xFC, 4, 0x0BADF00D);
  Start();
  uint32_t value = 0;
  // The index counts dwords: 0x10 reads offset 0x40, and 63 reads 0xFC, the last dword of the
  // 256-byte space.
  ASSERT_EQ(AdlOsReadPciConfig32(At(0, 3, 0x1F, 2), 0x10, &value), 0u);
  EXPECT_EQ(value, 0xDEADBEEFu);
  ASSERT_EQ(AdlOsReadPciConfig32(At(0, 3, 0x1F, 2), 63, &value), 0u);
  EXPECT_EQ(value, 0x0BADF00Du);
  EXPECT_EQ(f.log, (std::vector<Access>{{false, 4, 0x40, 0xDEADBEEF}, {false, 4, 0xFC, 0x0BADF00D}}));
  uint64_t calls = ConfigurationCalls();
  // Index 64, a null output, a 16-bit index of 256, and the out-of-range write and masked-write
  // indexes each give 1. None of them makes a firmware call or a logged access.
  EXPECT_EQ(AdlOsReadPciConfig32(At(0, 3, 0x1F, 2), 64, &value), 1u);
  EXPECT_EQ(AdlOsReadPciConfig32(At(0, 3, 0x1F, 2), 0, nullptr), 1u);
  EXPECT_EQ(AdlOsWritePciConfig32(At(0, 3, 0x1F, 2), 64, 0), 1u);
  EXPECT_EQ(AdlOsWritePciConfig32Masked(At(0, 3, 0x1F, 2), 64, 0xF, 0), 1u);
  EXPECT_EQ(AdlOsWritePciConfig16(At(0, 3, 0x1F, 2), 256, 0), 1u);
  EXPECT_EQ(ConfigurationCalls(), calls);
  EXPECT_EQ(f.log.size(), 2u);
}

TEST_F(PciLocationTest, MaskedWritesSplitIntoTheNarrowestWholeAccesses) {
  sim.AddRootBridge(0, 0, 0xFF);
  RecordingFunction &f = AddFunction(0, 0, 2, 0);
  Start();
  // Mask bits 0 to 3 pick bytes of the dword at 0x40. A whole aligned word or the whole dword goes
  // out as one wide write, and other bytes go one at a time. For example, 0x6 keeps bytes 1 and 2,
  // which straddle two words, so the layer makes two byte writes of 0x22 and 0x33.
  struct Case {
    uint32_t mask;
    std::vector<Access> writes;
  } cases[] = {
      {0xF, {{true, 4, 0x40, 0x44332211}}},
      {0x3, {{true, 2, 0x40, 0x2211}}},
      {0xC, {{true, 2, 0x42, 0x4433}}},
      {0x6, {{true, 1, 0x41, 0x22}, {true, 1, 0x42, 0x33}}},
      {0x9, {{true, 1, 0x40, 0x11}, {true, 1, 0x43, 0x44}}},
      {0x10F, {{true, 4, 0x40, 0x44332211}}},  // only the low 8 bits count
      {0x0, {}},
  };
  for (const Case &c : cases) {
    f.log.clear();
    // The data 0x44332211 puts 0x11 in byte 0 through 0x44 in byte 3.
    EXPECT_EQ(AdlOsWritePciConfig32Masked(At(0, 0, 2, 0), 0x10, c.mask, 0x44332211), 0u);
    EXPECT_EQ(f.log, c.writes) << c.mask;
  }
}

TEST_F(PciLocationTest, SixteenBitWritesAndMaskedReads) {
  sim.AddRootBridge(0, 0, 0xFF);
  RecordingFunction &f = AddFunction(0, 0, 2, 0);
  Start();
  // Writing the high word first and then the low word gives 0xABCD1234, with neither write
  // disturbing the other.
  ASSERT_EQ(AdlOsWritePciConfig16(At(0, 0, 2, 0), 0x42, 0xABCD), 0u);
  ASSERT_EQ(AdlOsWritePciConfig16(At(0, 0, 2, 0), 0x40, 0x1234), 0u);
  EXPECT_EQ(f.Get(0x40, 4), 0xABCD1234u);
  ASSERT_EQ(AdlOsWritePciConfig16(At(0, 0, 2, 0), 0x41, 0x5678), 0u);  // odd offsets address the high word
  EXPECT_EQ(f.Get(0x40, 4), 0x56781234u);

  f.Set(0x40, 4, 0x44332211);
  uint32_t value = 0;
  // Mask 0x5 keeps bytes 0 and 2, so 0x44332211 reads back as 0x00330011.
  ASSERT_EQ(AdlOsReadPciConfig32Masked(At(0, 0, 2, 0), 0x10, 0x5, &value), 0u);
  EXPECT_EQ(value, 0x00330011u);
}

TEST_F(PciLocationTest, FirmwareStatusesMapToLayerStatuses) {
  sim.AddRootBridge(0, 0, 0xFF);
  Start();
  struct Case {
    EFI_STATUS firmware;
    AdlStatus expected;
  } cases[] = {{EFI_UNSUPPORTED, 0xC86A4002u}, {EFI_DEVICE_ERROR, 0xC86A4003u}, {EFI_INVALID_PARAMETER, 1u}};
  for (const Case &c : cases) {
    sim.firmware.InjectFailure("PciRootBridgeIo.Pci.Read", c.firmware);
    sim.firmware.InjectFailure("PciRootBridgeIo.Pci.Write", c.firmware);
    uint32_t value = 0;
    EXPECT_EQ(AdlOsReadPciConfig32(At(0, 0, 0, 0), 0, &value), c.expected);
    EXPECT_EQ(AdlOsWritePciConfig32(At(0, 0, 0, 0), 0, 0), c.expected);
  }
  EXPECT_STREQ(AdlGetStatusText(0xC86A4002u), "Invalid PCI Slot");
  EXPECT_STREQ(AdlGetStatusText(0xC86A4003u), "PCI Config is not available");
}

namespace {
// Notes which root bridge each configuration read reaches.
struct ReachedBridge {
  static inline EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM read = nullptr;
  // Protocol used by the most recent read; the test clears it before each case.
  static inline EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *last = nullptr;
  static void Install(platform_test::SimPlatform &sim) {
    for (auto &bridge : sim.bridges) {
      read = bridge->Protocol()->Pci.Read;
      bridge->Protocol()->Pci.Read = Read;
    }
  }
  // Stores which bridge protocol the read was called on, then forwards the read unchanged.
  static EFI_STATUS EFIAPI Read(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                UINT64 Address, UINTN Count, VOID *Buffer) {
    last = This;
    return read(This, Width, Address, Count, Buffer);
  }
};
}  // namespace

TEST_F(PciLocationTest, AccessGoesToTheRootBridgeDecodingTheBus) {
  // A root bridge refuses buses outside its range and reaches only its own segment, so each
  // device answers only through the right bridge.
  sim.AddRootBridge(0, 0x00, 0x7F);
  sim.AddRootBridge(0, 0x80, 0xFF);
  sim.AddRootBridge(1, 0x00, 0xFF);
  sim.AddRootBridge(2, 0x10, 0x1F);
  sim.AddRootBridge(2, 0x40, 0x4F);
  // Each device number makes the answering ID distinct; for example, device 1 reads 0x10018086.
  AddFunction(0, 0x85, 1, 0);
  AddFunction(0, 0x05, 2, 0);
  AddFunction(1, 0x85, 3, 0);
  AddFunction(2, 0x45, 4, 0);
  Start();
  ReachedBridge::Install(sim);
  // The bridge chosen is one on the location's segment whose bus range holds the bus. If none
  // does, the segment's first bridge is used, and if the segment has no bridge, table entry 0 is
  // used.
  struct Case {
    uint8_t segment, bus, device;
    size_t bridge;  // the root bridge the read reaches, in table order
    uint32_t status, id;
  } cases[] = {{0, 0x85, 1, 1, 0, 0x10018086},
               {0, 0x05, 2, 0, 0, 0x10028086},
               {1, 0x85, 3, 2, 0, 0x10038086},
               {2, 0x45, 4, 4, 0, 0x10048086},  // the segment's second bridge decodes the bus
               {2, 0x30, 4, 3, 1, 0},  // no bridge of the segment decodes it: the segment's first one refuses it
               {7, 0x05, 2, 0, 0, 0x10028086}};  // no root bridge serves segment 7: the first one takes it
  for (const Case &c : cases) {
    SCOPED_TRACE("segment " + std::to_string(c.segment) + ", bus " + std::to_string(c.bus));
    uint32_t value = 0;
    ReachedBridge::last = nullptr;
    EXPECT_EQ(AdlOsReadPciConfig32(At(c.segment, c.bus, c.device, 0), 0, &value), c.status);
    EXPECT_EQ(value, c.id);
    EXPECT_EQ(ReachedBridge::last, sim.bridges[c.bridge]->Protocol());
  }
  // Returns the index of a segment's first bridge, and 0 for a segment no bridge serves, which
  // matches where that segment's reads went.
  EXPECT_EQ(AdlOsFindRootBridgeIndex(1), 2);
  EXPECT_EQ(AdlOsFindRootBridgeIndex(2), 3);
  EXPECT_EQ(AdlOsFindRootBridgeIndex(9), 0);
}

// The platform layer's globals go back as each test found them.
class PciLocationDeviceIoTest : public ::testing::Test {
  testing_support::PlatformGlobals platform_globals_;
};

TEST_F(PciLocationDeviceIoTest, DeviceIoFirmwareReadsConfigurationThroughDeviceIo) {
  // Revision 1.2 firmware: the configuration read goes through a single Device I/O read, and no
  // root bridge is added.
  platform_test::SimPlatform old(0x00010002);
  sim::DeviceIo device_io(old.firmware);
  sim::PciFunction f(0x8086, 0x1502);
  old.machine.AddPciFunction({0, 0, 25, 0}, &f);
  ASSERT_EQ(old.Start(), 0u);
  uint32_t value = 0;
  ASSERT_EQ(AdlOsReadPciConfig32(At(0, 0, 25, 0), 0, &value), 0u);
  EXPECT_EQ(value, 0x15028086u);
  EXPECT_EQ(old.firmware.Calls("DeviceIo.Pci.Read"), 1u);
  AdlOsDeinitialize();
}

TEST_F(PciLocationTest, WalkCountsPresentFunctionsOnEveryRootBridge) {
  // Bridge 0 covers buses 0 and 1 of segment 0, and bridge 1 covers bus 0 of segment 1.
  sim.AddRootBridge(0, 0x00, 0x01);
  sim.AddRootBridge(1, 0x00, 0x00);
  AddFunction(0, 0, 0, 0);
  RecordingFunction &hidden = AddFunction(0, 0, 0, 1);  // behind a single-function device: never probed
  AddFunction(0, 1, 3, 0, true);
  AddFunction(0, 1, 3, 3);
  AddFunction(1, 0, 7, 0);
  Start();
  // Four functions are found: device 0 on bus 0, functions 0 and 3 of multi-function device 3 on
  // bus 1, and device 7 on segment 1.
  EXPECT_EQ(AdlOsCountPciFunctions(), 4);
  EXPECT_TRUE(hidden.log.empty()) << "function 1 of device 0 probed";
  // The walk moves through both bridges but leaves the current bridge back at 0.
  EXPECT_EQ(AdlOsGlobals.CurrentRootBridge, 0);

  AdlDeviceLocation list[5];
  // The 0xEE fill shows which fields the list writes.
  std::memset(list, 0xEE, sizeof(list));
  uint16_t count = 5;
  ASSERT_EQ(AdlOsListPciFunctions(list, &count), 0u);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(list[1].LocationWord, ADL_LOCATION_WORD(0, 1, 3, 0));
  EXPECT_EQ(list[2].LocationWord, ADL_LOCATION_WORD(0, 1, 3, 3));
  EXPECT_EQ(list[3].LocationWord, ADL_LOCATION_WORD(1, 0, 7, 0));
  EXPECT_EQ(list[3].Tag, 0xEEEEEEEEu) << "only the location word is written";
}

TEST_F(PciLocationTest, ListStopsAtItsCapacityAndResetsTheCurrentRootBridge) {
  sim.AddRootBridge(0, 0x00, 0x00);
  sim.AddRootBridge(0, 0x01, 0x01);
  for (uint8_t device = 0; device < 3; ++device) AddFunction(0, 1, device, 0);
  AddFunction(0, 0, 4, 0);
  AddFunction(0, 0, 5, 0);
  Start();
  AdlDeviceLocation list[3] = {};
  // Capacity 2 is reached on the first bridge with bus 0's devices 4 and 5. Bus 1's three devices
  // are never listed, and the third entry stays zero.
  uint16_t count = 2;
  ASSERT_EQ(AdlOsListPciFunctions(list, &count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0].LocationWord, ADL_LOCATION_WORD(0, 0, 4, 0));
  EXPECT_EQ(list[1].LocationWord, ADL_LOCATION_WORD(0, 0, 5, 0));
  EXPECT_EQ(list[2].LocationWord, 0u);
  EXPECT_EQ(AdlOsGlobals.CurrentRootBridge, 0);
}

TEST_F(PciLocationTest, ScanCountsWithoutAnArrayAndRetriesAnEmptyBus) {
  sim.AddRootBridge(0, 0, 0);
  Start();
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kiv-scan-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string log = (dir / "scan.log").string();
  // Only the PCI trace class is logged, so the log holds just the retry messages counted below.
  AdlDebugSetMask(ADL_DEBUG_MASK_PCI);
  ASSERT_EQ(AdlDebugOpenLogFile(log.c_str()), 0u);

  uint32_t count = 0x12345678;
  AdlDeviceLocation list[4];
  EXPECT_EQ(AdlOsScanPciBus(list, &count), 0u);
  // The scan writes only the low 16 bits, so on an empty bus 0x12345678 becomes 0x12340000.
  EXPECT_EQ(count, 0x12340000u);
  AdlDebugCloseLogFile();
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t traces = 0;
  for (size_t at = 0; (at = text.find("Reattempting scan of PCI bus - no devices were located.\n", at)) != std::string::npos;
       ++at)
    ++traces;
  // Five retry messages are logged before the empty scan finishes with a count of 0.
  EXPECT_EQ(traces, 5u);
  fs::remove_all(dir);

  AddFunction(0, 0, 1, 0);
  AddFunction(0, 0, 2, 0);
  count = 0;
  // With no array, the scan still counts the two functions and returns the layer's status. A null
  // count gives 1.
  EXPECT_EQ(AdlOsScanPciBus(nullptr, &count), 0xC86A0002u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(AdlOsScanPciBus(nullptr, nullptr), 1u);
}

TEST_F(PciLocationTest, CapabilitySearchFollowsTheListAndEndsOnALoop) {
  // The header is 256 bytes. Bit 4 of the status word at offset 6 says a capability list exists,
  // and 0x34 points to the first entry at 0x40, which has ID 1 and next pointer 0x50. The entry at
  // 0x50 has ID 0x10 and next pointer 0, which ends the list.
  uint8_t header[256] = {};
  header[6] = 0x10;
  header[0x34] = 0x40;
  header[0x40] = 0x01;
  header[0x41] = 0x50;
  header[0x50] = 0x10;
  header[0x51] = 0x00;
  uint32_t offset = 0;
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x10, &offset), &header[0x50]);
  EXPECT_EQ(offset, 0x50u);
  // ID 5 is absent and ID 0 is never matched. A null offset pointer is accepted.
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x05, nullptr), nullptr);
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x00, nullptr), nullptr);
  header[0x51] = 0x40;  // 0x50 points back to 0x40
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x05, nullptr), nullptr);
  header[0x41] = 0x41;  // a capability that points at its own next pointer
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x05, nullptr), nullptr);
  // With the status bit clear the list is not followed, so even ID 1 at 0x40 is not found.
  header[6] = 0;
  EXPECT_EQ(AdlOsFindPciCapabilityInHeader(header, 0x01, nullptr), nullptr);
}

TEST_F(PciLocationTest, CapabilityOfAFunctionReadsItsHeader) {
  sim.AddRootBridge(0, 0, 0xFF);
  RecordingFunction &f = AddFunction(0, 2, 0, 0);
  // Sets the capability-list bit in the status word and puts the first entry at 0x60.
  f.Set(0x06, 2, 0x0010);
  f.Set(0x34, 1, 0x60);
  f.Set(0x60, 2, 0x0007);  // PCI-X, end of list
  Start();
  AdlDeviceLocation full = At(0, 2, 0, 0);
  full.Tag = ADL_FULL_LOCATION_TAG;
  full.Device.PciIo = reinterpret_cast<void *>(0x1234);
  uint32_t offset = 0;
  // The capability is found at 0x60 for a full-location record too.
  EXPECT_TRUE(AdlOsFindPciCapability(full, 0x07, &offset));
  EXPECT_EQ(offset, 0x60u);
  EXPECT_TRUE(AdlOsIsPciXDevice(At(0, 2, 0, 0), 0));
  // Device 1 on bus 2 is absent, so it is not PCI-X.
  EXPECT_FALSE(AdlOsIsPciXDevice(At(0, 2, 1, 0), 0));

  uint32_t header[64];
  // Up to 64 dwords, the whole 256-byte space, can be copied. A count of 65 or 0, or a null
  // buffer, gives 1.
  ASSERT_EQ(AdlOsReadPciConfigSpace(At(0, 2, 0, 0), header, 64), 0u);
  EXPECT_EQ(header[0], 0x10008086u);
  EXPECT_EQ(AdlOsReadPciConfigSpace(At(0, 2, 0, 0), header, 65), 1u);
  EXPECT_EQ(AdlOsReadPciConfigSpace(At(0, 2, 0, 0), header, 0), 1u);
  EXPECT_EQ(AdlOsReadPciConfigSpace(At(0, 2, 0, 0), nullptr, 4), 1u);
}

TEST_F(PciLocationTest, HeaderCopyCarriesAKnownReplacementDeviceIdAndZeroForUnreadDwords) {
  sim.AddRootBridge(0, 0, 0xFF);
  RecordingFunction &f = AddFunction(0, 4, 0, 0);
  f.Set(0x08, 4, 0x02000001);
  AddFunction(0, 4, 1, 0);
  Start();
  // A replacement-ID entry for bus 4 device 0 changes the device ID in the copy's first dword, so
  // 0x10008086 becomes 0x10ED8086.
  AdlVirtualDeviceIdTable[3].DeviceId = 0x10ED;
  AdlVirtualDeviceIdTable[3].Location = At(0, 4, 0, 0);

  uint32_t header[4];
  ASSERT_EQ(AdlOsReadPciConfigSpace(At(0, 4, 0, 0), header, 4), 0u);
  EXPECT_EQ(header[0], 0x10ED8086u);
  EXPECT_EQ(header[2], 0x02000001u);
  ASSERT_EQ(AdlOsReadPciConfigSpace(At(0, 4, 1, 0), header, 4), 0u);
  EXPECT_EQ(header[0], 0x10018086u) << "a function without a replacement keeps its own IDs";

  // Single reads that fail are not reported; their dwords read 0.
  for (uint32_t &dword : header) dword = 0xA5A5A5A5;
  // One configuration read in the copy fails: its dword, header[1], comes back 0, and the copy
  // still returns 0.
  sim.firmware.InjectFailure("PciRootBridgeIo.Pci.Read", EFI_DEVICE_ERROR, 1, 1);
  ASSERT_EQ(AdlOsReadPciConfigSpace(At(0, 4, 1, 0), header, 4), 0u);
  EXPECT_EQ(header[0], 0x10018086u);
  EXPECT_EQ(header[1], 0u);
}

TEST_F(PciLocationTest, ExpressEntriesWithoutAWindowTableAndVirtualFunctionsAnswerTheirStatuses) {
  sim.AddRootBridge(0, 0, 0xFF);
  Start();
  uint64_t calls = ConfigurationCalls();
  uint32_t value = 0;
  uint8_t bytes[4] = {};
  // With no enhanced-configuration window table, every PCIe access returns the same layer status
  // without any configuration or memory read.
  EXPECT_EQ(AdlOsReadPciExConfig32(At(0, 0, 0, 0), 0, &value), 0xC86A1002u);
  EXPECT_EQ(AdlOsWritePciExConfig32(At(0, 0, 0, 0), 0, 0), 0xC86A1002u);
  EXPECT_EQ(AdlOsReadPciExConfigSpace(At(0, 0, 0, 0), 0, 4, bytes), 0xC86A1002u);
  EXPECT_EQ(AdlOsWritePciExConfigSpace(At(0, 0, 0, 0), 0, 4, bytes), 0xC86A1002u);
  EXPECT_EQ(AdlOsFindPciExpressCapability(At(0, 0, 0, 0), 0), 0xC86A1002u);
  EXPECT_EQ(ConfigurationCalls(), calls);
  EXPECT_EQ(sim.firmware.Calls("PciRootBridgeIo.Mem.Read"), 0u);

  AdlDeviceLocation vf = At(0, 0, 0, 0);
  // Builds a virtual-function record whose parent location, bus 3 device 0, has no function behind
  // it.
  vf.Device.Virtual = {ADL_LOCATION_WORD(0, 3, 0, 0), 3, 1, 0};
  ADL_DEVICE device = {};
  // Both modules build VF records from the parent, which is not there: the lookup's own status.
  EXPECT_EQ(Module0GetVirtualDeviceInformation(vf, &device), 0xC86A4006u);
  EXPECT_EQ(Module3GetVirtualDeviceInformation(vf, &device), 0xC86A4006u);
}
