/*
 * Tests for the platform layer's firmware table lookups: the root pointer scan, the MCFG window
 * base, ASF, SMBIOS, PCI IRQ routing and iSCSI boot tables. Each test builds a simulated PciBoard
 * from INI text whose sections change or remove tables. It then calls the lookups directly and
 * checks their results, the status codes whose texts they register, and the trace lines they
 * write. Pool failures are injected through the board's firmware to reach the allocation paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/adl_tables.h"
#include "sim/tables/acpi_tables.h"
#include "sim/tables/bios_area.h"
#include "tests/support/pci_board.h"
#include "uefi/cpu.h"

namespace {

using pci_test::PciBoard;

class TablesTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, so a board whose INI is rejected is reported and still returned;
  // the test then goes on against it.
  std::unique_ptr<PciBoard> Board(const std::string &ini) {
    auto pci = std::make_unique<PciBoard>(ini);
    EXPECT_TRUE(pci->ok()) << pci->error();
    return pci;
  }
};

}  // namespace

// The scan steps through memory 16 bytes at a time from its start. A pointer at 0xF0018 lies
// between two steps and is missed, while one at 0xFFFE0 still sits on a step inside the area.
TEST_F(TablesTest, TheRootPointerIsFoundOnlyOnSixteenByteStepsInsideTheScan) {
  struct Case {
    const char *name;
    uint64_t address;
    uint64_t found;
  } cases[] = {{"default", 0xF0010, 0xF0010}, {"area_end", 0xFFFE0, 0xFFFE0}, {"off_step", 0xF0018, 0}};
  for (const Case &c : cases) {
    auto pci = Board("[tables]\nrsdp = " + std::to_string(c.address) + "\n");
    EXPECT_EQ(AdlFindRsdp(ADL_LEGACY_SCAN_START), c.found) << c.name;
  }
  // Below the scan: the same pointer one step under its start.
  auto pci = Board("[tables]\nrsdp = 0xE0400\n");
  // A scan that starts at 0xE0410 begins above the pointer at 0xE0400 and never reaches it;
  // starting at 0xE0400 finds it on the first step.
  EXPECT_EQ(AdlFindRsdp(0xE0410), 0u);
  EXPECT_EQ(AdlFindRsdp(0xE0400), 0xE0400u);
}

TEST_F(TablesTest, TheMcfgBaseComesFromTheFirstAllocationPastAZeroSignatureEntry) {
  auto pci = Board("");
  // The default board's MCFG gives a base of 0xE0000000. Only one "Some signature found" line
  // appears because the entry with a zero signature is passed over without a trace line.
  EXPECT_EQ(_AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START), 0xE0000000u);
  std::string trace = pci->TakeTrace();
  EXPECT_NE(trace.find("Rsdp entry found in SMBIOS table!!\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("max entries in hex 2\n"), std::string::npos) << trace;
  EXPECT_EQ(PciBoard::Occurrences(trace, "Some signature found\n"), 1u) << "the zero signature is skipped silently";
  EXPECT_EQ(AdlIsMcfgTablePresent(), 0u);
}

TEST_F(TablesTest, ShortOrAbsentRootTablesListNothing) {
  struct Case {
    const char *name;
    const char *ini;
    uint32_t presence;
  } cases[] = {
      {"no_root_pointer", "[tables]\nrsdp = 0\n", 0xC86A1001u},
      {"header_only", "[tables]\nfault_rsdt_length = 36\n", 0xC86A1002u},
      {"shorter_than_header", "[tables]\nfault_rsdt_length = 20\n", 0xC86A1002u},
      {"mcfg_left_out", "[tables]\nmcfg = 0\n", 0xC86A1002u},
      {"window_disabled", "[chipset]\npciex_enabled = 0\n", 0xC86A1002u},
  };
  for (const Case &c : cases) {
    auto pci = Board(c.ini);
    // Every case ends with no base. The presence check tells a missing root pointer (0xC86A1001)
    // apart from a root table that lists no usable MCFG (0xC86A1002).
    EXPECT_EQ(_AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START), 0u) << c.name;
    EXPECT_EQ(AdlIsMcfgTablePresent(), c.presence) << c.name;
    AdlDeviceLocation location = {};
    // A sentinel value, so the test can show that a failed lookup leaves the caller's address
    // untouched.
    uint32_t address = 0x12345678;
    EXPECT_EQ(AdlGetPciExpressConfigAddress(&location, &address), 0xC86A1002u) << c.name;
    EXPECT_EQ(address, 0x12345678u);
    // The found flag stays clear after a failure, so a later call looks again instead of using a
    // cached base.
    EXPECT_FALSE(AdlMcfgBaseFound);
    EXPECT_STREQ(AdlGetStatusText(c.presence), c.presence == 0xC86A1001u ? "RSDP BIOS Table was not found"
                                                                          : "ACPI BIOS Table was not found")
        << c.name;
  }
}

TEST_F(TablesTest, ARootTableCopyThatCannotBeAllocatedIsAbsent) {
  auto pci = Board("");
  // With the root table copy's allocation made to fail, the lookup reports no base. After the
  // failures are cleared the same call finds the base, so the failed attempt left nothing behind.
  pci->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, -1);
  EXPECT_EQ(_AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START), 0u);
  pci->board.firmware().ClearFailures();
  EXPECT_EQ(_AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START), 0xE0000000u);
}

TEST_F(TablesTest, TheWindowAddressIsCachedAfterTheFirstFind) {
  auto pci = Board("");
  AdlDeviceLocation location = pci_test::At(2, 3, 1, 9);
  uint32_t address = 0;
  ASSERT_EQ(AdlGetPciExpressConfigAddress(&location, &address), 0u);
  // Built from the cached base plus bus << 20, device << 15 and function << 12: 0xE0000000 +
  // 0x200000 + 0x18000 + 0x1000 = 0xE0219000.
  EXPECT_EQ(address, 0xE0219000u);
  pci->TakeTrace();
  ASSERT_EQ(AdlGetPciExpressConfigAddress(&location, &address), 0u);
  std::string trace = pci->TakeTrace();
  // The second call writes no root pointer trace lines and reports the cached base instead, so the
  // tables are walked only once.
  EXPECT_EQ(trace.find("Rsdp"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Mcfg ACPI table Base Address was already found = E0000000\n"), std::string::npos);
  // A null location is rejected with status 1 before any address is written.
  EXPECT_EQ(AdlGetPciExpressConfigAddress(nullptr, &address), 1u);
}

TEST_F(TablesTest, TheAsfTableIsFoundWithItsLength) {
  {
    auto pci = Board("[tables]\nasf = 1\n");
    uint32_t length = 0;
    uint64_t table = _AdlFindAsfTable(&length, ADL_LEGACY_SCAN_START);
    ASSERT_NE(table, 0u);
    char signature[4];
    CpuReadPhysical(table, signature, 4);
    EXPECT_EQ(std::memcmp(signature, "ASF!", 4), 0);
    // The length is returned through the pointer alongside the table's physical address. The trace
    // shows that the MCFG entry listed before ASF was checked and passed over.
    EXPECT_EQ(length, 56u);
    EXPECT_EQ(AdlIsAsfTablePresent(), 0u);
    std::string trace = pci->TakeTrace();
    EXPECT_NE(trace.find("Rsdp entry found in SMBIOS table\n"), std::string::npos);
    EXPECT_NE(trace.find("ASF signature doesnt match.\n"), std::string::npos) << "the MCFG entry before it";
  }
  {
    auto pci = Board("");
    EXPECT_EQ(AdlIsAsfTablePresent(), 0xC86A1002u);
  }
  {
    auto pci = Board("[tables]\nrsdp = 0\n");
    EXPECT_EQ(AdlIsAsfTablePresent(), 0xC86A1001u);
    // With no root pointer, the lookup returns 0 even when given a null length pointer.
    EXPECT_EQ(_AdlFindAsfTable(nullptr, ADL_LEGACY_SCAN_START), 0u);
    EXPECT_NE(pci->TakeTrace().find("Rsdp entry not found in SMBIOS table\n"), std::string::npos);
  }
}

TEST_F(TablesTest, TheSmbiosEntryPointGivesItsStructureTable) {
  // The board's own SMBIOS table stays out so the anchor found is the one placed here.
  auto pci = Board("[smbios]\npresent = 0\n");
  // With the board's SMBIOS left out, no anchor is found, and the table copy fails with 0xC86A0003
  // before any buffer argument is used.
  EXPECT_EQ(AdlFindSmbiosEntryPoint(), 0u);
  uint8_t entry[ADL_SMBIOS_ENTRY_POINT_SIZE];
  EXPECT_EQ(AdlGetSmbiosTable(entry, nullptr, nullptr), 0xC86A0003u);

  const uint8_t structures[] = {127, 4, 0, 0, 0, 0};  // end-of-table structure
  uint64_t table = sim::PlaceInBiosArea(structures, sizeof structures);
  uint8_t anchor[ADL_SMBIOS_ENTRY_POINT_SIZE] = {'_', 'S', 'M', '_'};
  // Offsets 0x16 and 0x18 of the entry point hold the structure table's length and its 32-bit
  // address, so the anchor here points at the structures placed just above.
  anchor[0x16] = sizeof structures;
  std::memcpy(anchor + 0x18, &table, 4);
  uint64_t at = sim::PlaceInBiosArea(anchor, sizeof anchor);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(AdlFindSmbiosEntryPoint(), at);

  // Calls follow the usual size query order. A null entry gives 1. An entry alone copies the entry
  // point. A length without a buffer, or with too small a value, gives 0xC86A0002 and sets the
  // length needed (6). A buffer without a length gives 1. Only a buffer together with a large
  // enough length receives the structures.
  EXPECT_EQ(AdlGetSmbiosTable(nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(AdlGetSmbiosTable(entry, nullptr, nullptr), 0u);
  EXPECT_EQ(std::memcmp(entry, anchor, sizeof anchor), 0);
  uint32_t length = 0;
  EXPECT_EQ(AdlGetSmbiosTable(entry, nullptr, &length), 0xC86A0002u);
  EXPECT_EQ(length, sizeof structures);
  uint8_t buffer[sizeof structures] = {};
  EXPECT_EQ(AdlGetSmbiosTable(entry, buffer, nullptr), 1u);
  length = 0;
  EXPECT_EQ(AdlGetSmbiosTable(entry, buffer, &length), 0xC86A0002u);
  EXPECT_EQ(length, sizeof structures);
  EXPECT_EQ(AdlGetSmbiosTable(entry, buffer, &length), 0u);
  EXPECT_EQ(std::memcmp(buffer, structures, sizeof structures), 0);
}

TEST_F(TablesTest, RoutingTableHeadersOfThirtyTwoOrFortyBytesAreSkipped) {
  struct Case {
    const char *name;
    int size;
    uint32_t result;
  } cases[] = {{"header_only", 32, 0xC86A0003u}, {"not_a_multiple", 40, 0xC86A0003u}, {"one_slot", 48, 0u}};
  for (const Case &c : cases) {
    auto pci = Board("[tables]\npir_size = " + std::to_string(c.size) + "\n");
    std::vector<uint8_t> buffer(64);
    uint32_t length = 64;
    EXPECT_EQ(AdlGetPciIrqRoutingTable(buffer.data(), &length), c.result) << c.name;
    std::string trace = pci->TakeTrace();
    if (c.result == 0) {
      EXPECT_EQ(length, 48u);
      EXPECT_EQ(std::memcmp(buffer.data(), "$PIR", 4), 0);
    } else {
      EXPECT_NE(trace.find("IRQ table size of " + std::to_string(c.size) + " bytes not valid.\n"), std::string::npos)
          << c.name;
    }
  }
  auto pci = Board("[tables]\npir_size = 48\n");
  uint32_t length = 0;
  uint8_t small[16];
  // A length of 0 is too small: the call fails with 0xC86A0002 and reports the 48 bytes needed. A
  // null buffer or a null length is rejected with 1.
  EXPECT_EQ(AdlGetPciIrqRoutingTable(small, &length), 0xC86A0002u);
  EXPECT_EQ(length, 48u);
  EXPECT_EQ(AdlGetPciIrqRoutingTable(nullptr, &length), 1u);
  EXPECT_EQ(AdlGetPciIrqRoutingTable(small, nullptr), 1u);
  uint64_t live = pci->board.firmware().pool().LiveBlocks();
  EXPECT_EQ(AdlGetPciIrqRoutingTable(nullptr, &length), 1u);
  // Even the null-buffer call, which fails, gives its header copy back to the pool.
  EXPECT_EQ(pci->board.firmware().pool().LiveBlocks(), live) << "the header copy goes back";
}

TEST_F(TablesTest, TheIscsiBootTableNamesTheBootAdapters) {
  {
    // Each NIC is a bus number in the high byte and device << 3 | function in the low byte. 0x0218
    // is bus 2 with 0x18 = device 3, function 0, and 0x0509 is bus 5 with 9 = device 1, function
    // 1, as the trace lines below confirm.
    auto pci = Board("[tables]\nibft_nic1 = 0x0218\nibft_nic2 = 0x0509\n");
    uint64_t table = AdlFindIscsiBootTable();
    ASSERT_NE(table, 0u);
    struct Case {
      uint8_t bus, device, function;
      bool boot;
    } cases[] = {{2, 3, 0, true}, {5, 1, 1, true}, {2, 3, 1, false}, {3, 2, 0, false}};
    for (const Case &c : cases) {
      uint32_t word = pci_test::At(c.bus, c.device, c.function, 4).LocationWord;
      EXPECT_EQ(AdlIsIscsiBootAdapter(&word), c.boot) << int(c.bus) << "." << int(c.device) << "." << int(c.function);
    }
    EXPECT_FALSE(AdlIsIscsiBootAdapter(nullptr));
    std::string trace = pci->TakeTrace();
    EXPECT_NE(trace.find("Scanning low mem for iBFT table in 393216 byte chunks\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Testing against nic 1 @ b/d/f = 2/3/0\n"), std::string::npos);
    EXPECT_NE(trace.find("Testing against nic 2 @ b/d/f = 5/1/1\n"), std::string::npos);
    EXPECT_NE(trace.find("iSCSI table was Found\n"), std::string::npos);
    EXPECT_NE(trace.find("iSCSI table was Not Found\n"), std::string::npos);
  }
  {
    auto pci = Board("[tables]\nibft_nic1 = 0x0218\nibft_oem_id = OTHER\n");
    // A table whose OEM ID differs is not accepted, even though it lists a NIC.
    EXPECT_EQ(AdlFindIscsiBootTable(), 0u);
    EXPECT_NE(pci->TakeTrace().find("OEM ID did not match (KIVBOARD)\n"), std::string::npos);
  }
  {
    auto pci = Board("");
    uint32_t word = pci_test::At(2, 3, 0).LocationWord;
    EXPECT_FALSE(AdlIsIscsiBootAdapter(&word));
    // The lookup registers its mapping failure's text whether or not a mapping fails.
    EXPECT_STREQ(AdlGetStatusText(0xC86A8004u), "Memory Mapping Failed");
  }
}

// Address 0 reads as zero without touching memory, while 0xF0010 on the default board reads the
// root pointer's first signature dword.
TEST_F(TablesTest, ReadingADwordOfNullIsZero) {
  auto pci = Board("");
  EXPECT_EQ(_AdlReadDword(0), 0u);
  EXPECT_EQ(_AdlReadDword(0xF0010), 0x20445352u);  // "RSD "
}
