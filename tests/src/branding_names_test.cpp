// Branding names: row matching, the lookup's buffer rules, the names by location, configuration
// header and handle, and the module tables' shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module_branding.h"
#include "platform/adl_enumerate.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/branding_names.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;

// The lookup's answer when the buffer cannot hold the name and its terminator.
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
// A row field holding one of these values matches any ID or revision.
constexpr uint16_t kAny = ADL_BRANDING_ANY_ID;
constexpr uint8_t kAnyRevision = ADL_BRANDING_ANY_REVISION;

// Rows are tried in order and the first match wins, so the revision-2 row sits above the rows that
// leave revision open. The row with a null name matches but names nothing, and the all-wildcard
// last row is the fallback.
const AdlBrandingRow kRows[] = {
    {0x8086, 0x10D3, 0x8086, 0x1000, 2, 0xFF, "revision 2 of 8086/1000", ""},
    {0x8086, 0x10D3, kAny, 0x2000, kAnyRevision, 0x00, "any vendor's 2000", ""},
    {0x8086, 0x10D3, kAny, kAny, kAnyRevision, 0x80, "open row", ""},
    {0x8086, 0x10D4, kAny, kAny, kAnyRevision, 0xFF, nullptr, ""},
    {kAny, kAny, kAny, kAny, kAnyRevision, 0xFF, "fallback", ""},
};

// Revision 3 misses the first row and the second row's subsystem 0x2000, so it lands on the open
// row. The last case passes every ID as the wildcard value, which no earlier row matches, and
// still gets the fallback: the last row is returned when nothing before it answers. The length out
// is the chosen name's strlen.
TEST(BrandingRows, FirstMatchingRowWinsAndTheLastRowIsTheFallback) {
  struct Case {
    const char *name;
    AdlBrandingIds ids;
    const char *expected;
  };
  const Case cases[] = {
      {"specific row first", {0x8086, 0x10D3, 0x8086, 0x1000, 2}, "revision 2 of 8086/1000"},
      {"other revision falls to the open row", {0x8086, 0x10D3, 0x8086, 0x1000, 3}, "open row"},
      {"open subsystem vendor", {0x8086, 0x10D3, 0x1028, 0x2000, 0}, "any vendor's 2000"},
      {"other device", {0x8086, 0x1111, 0, 0, 0}, "fallback"},
      {"matching row without a name", {0x8086, 0x10D4, 0, 0, 0}, "fallback"},
      {"all-ones IDs are not the fallback's match", {kAny, kAny, kAny, kAny, kAnyRevision}, "fallback"},
  };
  for (const Case &c : cases) {
    uint32_t length = 0;
    // The row count is passed separately; 5 covers the fallback row.
    EXPECT_STREQ(_AdlFindBrandingRow(&c.ids, &length, kRows, 5), c.expected) << c.name;
    EXPECT_EQ(length, std::strlen(c.expected)) << c.name;
  }
}

// Every module slot's table has at least one row. Slot 4's last row names a real device, and every
// other slot ends on a wildcard "Unknown Device" row.
TEST(BrandingRows, TablesEndWithTheirFallbackRow) {
  EXPECT_STREQ(AdlGenericBrandingTable[ADL_GENERIC_BRANDING_ROWS - 1].DeviceName, "Unknown Device");
  for (uint32_t slot = 0; slot < ADL_MODULE_SLOT_COUNT; ++slot) {
    const AdlModuleBrandingTable table = AdlGetModuleBrandingTable(slot);
    ASSERT_GE(table.RowCount, 1u) << slot;
    const AdlBrandingRow &last = table.Rows[table.RowCount - 1];
    if (slot == 4) {
      EXPECT_EQ(last.VendorId, 0x1678);  // a real device is this slot's fallback
      EXPECT_EQ(last.DeviceId, 0x0110);
    } else {
      EXPECT_STREQ(last.DeviceName, "Unknown Device") << slot;
      EXPECT_EQ(last.VendorId, kAny) << slot;
    }
  }
  EXPECT_EQ(AdlGetModuleBrandingTable(4).RowCount, 6u);
  EXPECT_EQ(AdlGetModuleBrandingTable(6).RowCount, 3u);
  EXPECT_EQ(AdlGetModuleBrandingTable(8).RowCount, 1u);
}

// The ID lines must end in a newline, since the text goes straight before the next section header;
// the firmware section declares two network drivers.
std::string NicBoard(const std::string &ids) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + ids + "[firmware]\nnetwork_drivers = 2\n";
}

class BrandingBoardTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE here returns only from Open, so a caller keeps running on a board that failed.
  void Open(const std::string &ids) {
    board_ = std::make_unique<adapter_test::AdapterBoard>(NicBoard(ids));
    ASSERT_TRUE(board_->ok()) << board_->error();
  }
  // The 'Z' fill exposes any byte the call does not write, and the length going in is the buffer
  // size. On return the length must equal the strlen of what was written.
  std::string NameAt(AdlDeviceLocation location, AdlStatus expected = ADL_SUCCESS) {
    char buffer[80];
    std::memset(buffer, 'Z', sizeof(buffer));
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(AdlGetDeviceNameFromLocation(&location, buffer, &length), expected);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
};

TEST_F(BrandingBoardTest, NamesComeFromTheClaimingModuleOrTheGenericTable) {
  struct Case {
    const char *name;
    const char *ids;
    const char *expected;
  };
  const Case cases[] = {
      {"no table holds it", "", "Unknown Device"},
      {"generic table", "vendor_id = 0x8086\ndevice_id = 0x1085\n", "Network Connection (device 0x1085)"},
      {"switch module", "vendor_id = 0x8086\ndevice_id = 0x15A4\n", "Switch physical function (device 0x15A4)"},
  };
  // Each case builds a fresh board and drops it before the next, so only one board exists at a
  // time.
  for (const Case &c : cases) {
    Open(c.ids);
    EXPECT_EQ(NameAt(At(1, 0, 0)), c.expected) << c.name;
    board_.reset();
  }
}

// An enumerated location carries the full-location tag. Naming from it, from At's plain location,
// or from the first 16 configuration dwords all give the same name, and a null header answers 1.
TEST_F(BrandingBoardTest, FullLocationsAndHeadersFindTheSameName) {
  Open("vendor_id = 0x8086\ndevice_id = 0x108E\n");
  AdlDeviceLocation locations[16] = {};
  uint32_t count = 16;
  ASSERT_EQ(AdlEnumeratePciDevices(locations, &count), ADL_SUCCESS);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (locations[i].LocationWord != At(1, 0, 0).LocationWord) continue;
    found = true;
    EXPECT_EQ(locations[i].Tag, ADL_FULL_LOCATION_TAG);
    EXPECT_EQ(NameAt(locations[i]), "Network Connection (device 0x108E)");
  }
  EXPECT_TRUE(found);

  PCI_DEVICE header = {};
  ASSERT_EQ(AdlOsReadPciConfigSpace(At(1, 0, 0), header.Dwords, 16), ADL_SUCCESS);
  char buffer[64] = {};
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlGetDeviceNameFromPciDevice(&header, buffer, &length), ADL_SUCCESS);
  EXPECT_STREQ(buffer, "Network Connection (device 0x108E)");
  EXPECT_EQ(AdlGetDeviceNameFromPciDevice(nullptr, buffer, &length), 1u);
}

// The name has 34 characters. A 34-byte buffer gets the first 33 plus a terminator and
// kNotEnoughSpace, 35 bytes succeed, and a 1-byte buffer holds only the terminator. The length out
// is 34 every time.
TEST_F(BrandingBoardTest, BufferMustHoldTheNameAndItsTerminator) {
  Open("vendor_id = 0x8086\ndevice_id = 0x1085\n");
  const std::string name = "Network Connection (device 0x1085)";
  const AdlDeviceLocation location = At(1, 0, 0);
  struct Case {
    uint32_t size;
    AdlStatus answer;
    std::string held;
  };
  const Case cases[] = {
      {static_cast<uint32_t>(name.size()), kNotEnoughSpace, name.substr(0, name.size() - 1)},
      {static_cast<uint32_t>(name.size() + 1), ADL_SUCCESS, name},
      {1, kNotEnoughSpace, ""},
  };
  for (const Case &c : cases) {
    // Sized exactly, so a write past the end is caught.
    std::vector<char> buffer(c.size, 'Z');
    uint32_t length = c.size;
    EXPECT_EQ(AdlLookupBrandingString(&location, buffer.data(), &length, AdlGenericBrandingTable,
                                      ADL_GENERIC_BRANDING_ROWS),
              c.answer)
        << c.size;
    EXPECT_EQ(std::string(buffer.data()), c.held) << c.size;
    EXPECT_EQ(length, name.size()) << c.size;
  }
  // A buffer of no bytes receives nothing.
  char guard[2] = {'A', 'B'};
  uint32_t length = 0;
  EXPECT_EQ(AdlLookupBrandingString(&location, guard + 1, &length, AdlGenericBrandingTable, ADL_GENERIC_BRANDING_ROWS),
            kNotEnoughSpace);
  EXPECT_EQ(guard[0], 'A');
  EXPECT_EQ(guard[1], 'B');
  EXPECT_EQ(length, name.size());
  // A table of zero rows, or a null location, answers 1.
  EXPECT_EQ(AdlLookupBrandingString(&location, guard, &length, AdlGenericBrandingTable, 0), 1u);
  EXPECT_EQ(AdlLookupBrandingString(nullptr, guard, &length, AdlGenericBrandingTable, 6), 1u);
}

// Slot 8's device-name call refuses this device with 0xC86A201F. The lookup underneath returns a
// slot's last row when nothing else matches, so in slot 4 the 1678/0101 device gets the name of
// device 0x0110, while slot 6 gives "Unknown Device".
TEST_F(BrandingBoardTest, EmptySlotsNameNothingAndASlotsFallbackNamesWhatItsRowsDoNot) {
  Open("vendor_id = 0x1678\ndevice_id = 0x0101\n");  // a device ID no row of slot 4 names
  char buffer[64] = {};
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlModuleGetDeviceName(At(1, 0, 0), buffer, &length, 8), 0xC86A201Fu);
  EXPECT_EQ(_AdlModuleLookupDeviceName(At(1, 0, 0), buffer, &length, 4), ADL_SUCCESS);
  EXPECT_STREQ(buffer, "Queue-pair 10 GbE adapter (device 0x0110)");
  length = sizeof(buffer);
  EXPECT_EQ(_AdlModuleLookupDeviceName(At(1, 0, 0), buffer, &length, 6), ADL_SUCCESS);
  EXPECT_STREQ(buffer, "Unknown Device");
}

// The dual-port board is named by its EEPROM: with bit 11 of word 3 clear it gets the fixed name.
uint16_t word3 = 0;
// Answers word3 for word 3 and 0 for any other word, always with success, so the cases steer the
// name through word3 alone.
AdlStatus ReadWord(AdlAdapterHandle *, uint32_t word, uint16_t *value) {
  *value = word == 3 ? word3 : 0;
  return ADL_SUCCESS;
}

// The handle is built by hand and placed in AdlHandleTable slot 5 so the name call accepts it
// without an initialise. The fixed name is used only when InitFlags includes ADL_INIT_EEPROM and
// bit 11 (0x0800) of word 3 is clear; otherwise the table name comes back.
TEST_F(BrandingBoardTest, DualPortBoardTakesItsFixedNameFromTheEeprom) {
  Open("vendor_id = 0x8086\ndevice_id = 0x107B\nsubsystem_vendor_id = 0x1028\nsubsystem_id = 0x018A\n");
  AdlAdapterHandle handle{};
  AdlHandleTable[5] = &handle;
  handle.DeviceLocation = At(1, 0, 0);
  handle.VendorId = 0x8086;
  handle.DeviceId = 0x107B;
  handle.SubsystemVendorId = 0x1028;
  handle.SubsystemId = 0x018A;
  handle.Operations.ReadEeprom16 = ReadWord;
  handle.EepromInfo.SizeInWords = 64;
  char table_name[64] = {};
  uint32_t table_length = sizeof(table_name);
  // The table's name for these IDs, used as the expected answer when the fixed name does not
  // apply.
  ASSERT_EQ(AdlGetDeviceNameFromLocation(&handle.DeviceLocation, table_name, &table_length), ADL_SUCCESS);
  struct Case {
    const char *name;
    uint32_t init_flags;
    uint16_t word;
    bool fixed;
  };
  const Case cases[] = {
      {"bit 11 clear", ADL_INIT_EEPROM, 0x0000, true},
      {"bit 11 set", ADL_INIT_EEPROM, 0x0800, false},
      {"EEPROM not opened", 0, 0x0000, false},
  };
  for (const Case &c : cases) {
    handle.InitFlags = c.init_flags;
    word3 = c.word;
    char buffer[64] = {};
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(AdlGetDeviceName(&handle, buffer, &length), ADL_SUCCESS) << c.name;
    if (c.fixed) {
      EXPECT_STREQ(buffer, "Dual-port gigabit adapter (device 0x107B)") << c.name;
    } else {
      EXPECT_STREQ(buffer, table_name) << c.name;
    }
    EXPECT_EQ(length, table_length) << c.name;  // the table name's length either way
  }
  // The fixed name is cut to the buffer given; a buffer too small for the table name fails first.
  handle.InitFlags = ADL_INIT_EEPROM;
  word3 = 0;
  // Twenty bytes take the fixed name's first 19 characters and a terminator. A length one short of
  // room for the table name's terminator fails with kNotEnoughSpace, and a null handle answers 1.
  char small[20];
  uint32_t length = sizeof(small);
  EXPECT_EQ(AdlGetDeviceName(&handle, small, &length), ADL_SUCCESS);
  EXPECT_STREQ(small, "Dual-port gigabit a");
  length = static_cast<uint32_t>(std::strlen(table_name));
  EXPECT_EQ(AdlGetDeviceName(&handle, small, &length), kNotEnoughSpace);
  EXPECT_EQ(AdlGetDeviceName(nullptr, small, &length), 1u);
}

}  // namespace
