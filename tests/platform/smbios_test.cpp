// SMBIOS table access on a simulated machine whose firmware publishes tables built per test.
#include "platform/smbios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/tables/smbios_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A machine whose firmware publishes the given table; the library is started on it and left
// without a table again afterwards.
class SmbiosMachine {
 public:
  // The firmware is built on the machine, which works because machine is declared before firmware
  // and so is constructed first.
  SmbiosMachine() : firmware(machine) {}
  // The destructor body runs before the members are destroyed, so the library is reset while the
  // firmware it was started on still exists.
  ~SmbiosMachine() { SmbiosInitialize(nullptr, nullptr); }

  // An ASSERT in this helper returns only from the helper; the calling test goes on, with the
  // failure already recorded.
  void Publish(const sim::SmbiosTableBuilder &table) {
    std::string error;
    ASSERT_TRUE(tables.Install(machine, firmware, table, &error)) << error;
  }
  // Installs the given entry point bytes, damaged or not, in place of one built from a table.
  void PublishEntryPoint(const Bytes &entry_point) {
    std::string error;
    ASSERT_TRUE(tables.InstallEntryPoint(machine, firmware, entry_point, &error)) << error;
  }
  EFI_STATUS Start() { return SmbiosInitialize(firmware.ImageHandle(), firmware.SystemTable()); }

  sim::Machine machine;
  sim::Firmware firmware;
  sim::SmbiosTables tables;
};

// Formatted area of length L (header included) filled with a pattern, so a field copied from the
// wrong offset shows.
Bytes Pattern(size_t length) {
  // The vector covers the bytes from offset 4 onward, since the 4-byte header is written by the
  // caller. Each byte holds 0x40 plus its offset in the structure, so offset 0x10 holds 0x50. A
  // length below 4 would wrap the size.
  Bytes f(length - 4);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(0x40 + i + 4);
  return f;
}

uint16_t HandleOfRecord(const void *record) {
  const auto *b = static_cast<const uint8_t *>(record);
  // The handle is the little-endian word at offsets 2 and 3: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(b[2] | b[3] << 8);
}

// Reads up to the first NUL at the given offset, so the record must hold a terminator there.
std::string Slot(const void *record, size_t at) { return std::string(static_cast<const char *>(record) + at); }

class SmbiosAccess : public ::testing::Test {
 protected:
  // 0 BIOS, 17 (handle 1), 4, 17 (3), 17 (4), 40 (5), 127.
  void SetUp() override {
    Bytes bios = Pattern(0x18);
    bios[0] = 1;  // vendor at +4
    bios[1] = 2;  // version at +5
    bios[4] = 3;  // release date at +8
    // Handles are given in the order structures are added, so each handle equals the structure's
    // position in the table, which StructureBytes relies on.
    table.Add(0, bios, {"Vendor", "Version 1", "01/02/2026"});
    for (int i = 0; i < 3; ++i) {
      // Offset 16 names string 1, so each memory device carries its own name, "DIMM0" to "DIMM2".
      Bytes memory(0x1B - 4, 0);
      memory[16 - 4] = 1;
      table.Add(17, memory, {"DIMM" + std::to_string(i)});
      // A processor structure placed right after the first memory device, so a type search has to
      // step over a structure of another type between two matches.
      if (i == 0) table.Add(4, Bytes(0x1A - 4, 0));
    }
    table.Add(40, {0x11, 0x22, 0x33}, {"additional"});
    table.Add(127, {});
    sim.Publish(table);
    ASSERT_EQ(sim.Start(), EFI_SUCCESS);
  }

  // The structure's bytes as the table holds them.
  Bytes StructureBytes(uint16_t handle) const {
    const Bytes &all = table.Bytes();
    size_t at = 0;
    for (uint16_t h = 0; h <= handle; ++h) {
      // Skips the formatted area by its length byte, then scans for the double zero that closes
      // the string set. A structure without strings ends at its own two zero bytes: 4 + 2 = 6
      // bytes for the end-of-table structure.
      size_t end = at + all[at + 1];
      while (!(all[end] == 0 && all[end + 1] == 0)) ++end;
      end += 2;
      if (h == handle) return Bytes(all.begin() + at, all.begin() + end);
      at = end;
    }
    return {};
  }

  sim::SmbiosTableBuilder table;
  SmbiosMachine sim;
};

TEST(SmbiosStart, WithoutATableStartIsNoTableAndEverySearchNotFound) {
  SmbiosMachine sim;
  EXPECT_EQ(sim.Start(), SmbiosStatusNoTable);
  // Non-null and non-zero sentinels, so the test shows that a failed search writes null, zero and
  // the start cursor.
  uint8_t *copy = reinterpret_cast<uint8_t *>(1);
  EXPECT_EQ(SmbiosGetEntryPoint(&copy), SmbiosStatusNotFound);
  EXPECT_EQ(copy, nullptr);
  void *record = nullptr;
  uint16_t size = 7, cursor = 0;
  EXPECT_EQ(SmbiosGetStructure(kSmbiosAny, kSmbiosAny, &record, &size, &cursor), SmbiosStatusNotFound);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(cursor, kSmbiosCursorStart);
}

TEST(SmbiosStart, StatusValuesAreTheLibrarysOwn) {
  // Compared as numbers, so any change to the values the library defines shows here.
  EXPECT_EQ(SmbiosStatusStringTooLong, 0xC000000000030001ull);
  EXPECT_EQ(SmbiosStatusNotFound, 0xC000000000030002ull);
  EXPECT_EQ(SmbiosStatusNotExpanded, 0xC000000000030003ull);
  EXPECT_EQ(SmbiosStatusNoTable, 0xC000000000030004ull);
  EXPECT_EQ(SmbiosStatusNoMemory, 0x8000000000000005ull);
}

TEST_F(SmbiosAccess, EntryPointCopyHoldsTheFirmwaresBytes) {
  // Counts the pool blocks live before the copy, so the test can show the copy is a single pool
  // block that SmbiosFreePool returns.
  uint64_t held = sim.firmware.pool().LiveBlocks();
  uint8_t *copy = nullptr;
  ASSERT_EQ(SmbiosGetEntryPoint(&copy), EFI_SUCCESS);
  ASSERT_NE(copy, nullptr);
  Bytes published(kSmbiosEntryPointLength);
  std::memcpy(published.data(), reinterpret_cast<const void *>(sim.tables.entry_point()), published.size());
  EXPECT_EQ(Bytes(copy, copy + kSmbiosEntryPointLength), published);
  SmbiosFreePool(copy);
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held);
}

TEST(SmbiosEntryPoint, DamagedEntryPointsAreNotFound) {
  struct Case {
    const char *name;
    size_t at;
    uint8_t value;
    bool copy_given;
  } cases[] = {
      {"wrong anchor", 2, 'N', true},
      {"length one short of the table fields", kSmbiosEntryLengthOffset, 0x1E, false},
      {"length zero", kSmbiosEntryLengthOffset, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SmbiosMachine sim;
    // Each case starts from a valid entry point and changes one byte of it, on a fresh machine.
    auto good = sim::BuildSmbiosEntryPoint(0x1000, 0x100, 3, 0x40);
    Bytes entry(good.begin(), good.end());
    entry[c.at] = c.value;
    sim.PublishEntryPoint(entry);
    ASSERT_EQ(sim.Start(), EFI_SUCCESS);
    uint8_t *copy = nullptr;
    EXPECT_EQ(SmbiosGetEntryPoint(&copy), SmbiosStatusNotFound);
    // A wrong anchor still hands back a copy, while a damaged length gives none. Either way the
    // search fails with NotFound and no block stays live.
    EXPECT_EQ(copy != nullptr, c.copy_given);
    SmbiosFreePool(copy);
    void *record = nullptr;
    uint16_t size = 0;
    // A null cursor is accepted.
    EXPECT_EQ(SmbiosGetStructure(kSmbiosAny, kSmbiosAny, &record, &size, nullptr), SmbiosStatusNotFound);
    EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u);
  }
}

TEST_F(SmbiosAccess, SearchingType17WithTheCursorVisitsEveryMemoryDeviceInOrder) {
  uint16_t cursor = kSmbiosCursorStart;
  std::vector<uint16_t> handles;
  // Five steps for three memory devices: the fourth search fails, sets the cursor back to the
  // start and writes a null record, and the loop stops.
  for (int step = 0; step < 5; ++step) {
    void *record = nullptr;
    uint16_t size = 0;
    EFI_STATUS status = SmbiosGetStructure(17, kSmbiosAny, &record, &size, &cursor);
    if (status != EFI_SUCCESS) {
      EXPECT_EQ(status, SmbiosStatusNotFound);
      EXPECT_EQ(cursor, kSmbiosCursorStart);
      EXPECT_EQ(record, nullptr);
      break;
    }
    // 405 is the expanded record size of a memory device of length 0x1B, the same as in the layout
    // size table below.
    EXPECT_EQ(size, 405);
    EXPECT_EQ(Slot(record, 4 + 10 + 2), "DIMM" + std::to_string(handles.size()));
    handles.push_back(HandleOfRecord(record));
    SmbiosFreePool(record);
  }
  // Handle 2, the processor between the first two devices, is skipped.
  EXPECT_EQ(handles, (std::vector<uint16_t>{1, 3, 4}));
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u) << "each search returns its copies";
}

TEST_F(SmbiosAccess, SearchingAHandleStartsAtTheTablesBeginningWhateverTheCursor) {
  uint16_t cursor = static_cast<uint16_t>(table.Bytes().size() - 4);  // near the end
  void *record = nullptr;
  uint16_t size = 0;
  ASSERT_EQ(SmbiosGetStructure(kSmbiosAny, 1, &record, &size, &cursor), EFI_SUCCESS);
  EXPECT_EQ(HandleOfRecord(record), 1);
  // The cursor is a byte offset: after the handle search it points just past handle 1, so it
  // equals the combined sizes of structures 0 and 1.
  EXPECT_EQ(cursor, StructureBytes(0).size() + StructureBytes(1).size());
  SmbiosFreePool(record);
}

TEST_F(SmbiosAccess, TypesWithoutLayoutGiveARawCopyOrNothing) {
  void *record = nullptr;
  uint16_t size = 0;
  // Type 40 has no layout, so the type search returns NotExpanded together with a raw copy of the
  // whole structure.
  ASSERT_EQ(SmbiosGetStructure(40, kSmbiosAny, &record, &size, nullptr), SmbiosStatusNotExpanded);
  ASSERT_NE(record, nullptr);
  Bytes expected = StructureBytes(5);
  ASSERT_EQ(size, expected.size());
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(record), static_cast<uint8_t *>(record) + size), expected);
  SmbiosFreePool(record);

  // Found through its handle, the structure is expanded, and its type has no layout.
  record = reinterpret_cast<void *>(1);
  EXPECT_EQ(SmbiosGetStructure(kSmbiosAny, 5, &record, &size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(size, 0);

  // The raw search copies any type whole, formatted area and strings.
  ASSERT_EQ(SmbiosGetRawStructure(17, kSmbiosAny, &record, &size, nullptr), EFI_SUCCESS);
  expected = StructureBytes(1);
  ASSERT_EQ(size, expected.size());
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(record), static_cast<uint8_t *>(record) + size), expected);
  SmbiosFreePool(record);
}

TEST_F(SmbiosAccess, BiosInformationOf0x18BytesExpandsTo214WithSixExtensionBytes) {
  void *record = nullptr;
  uint16_t size = 0;
  ASSERT_EQ(SmbiosGetStructure(0, kSmbiosAny, &record, &size, nullptr), EFI_SUCCESS);
  // 214 = 4 header + 64 vendor slot + 64 version slot + 2 bytes + 64 date slot + 1 + 8 + 1 count +
  // 6 extension bytes. The same structure with length 0x12 has no extension bytes and gives 208.
  ASSERT_EQ(size, 214);
  const auto *r = static_cast<const uint8_t *>(record);
  Bytes structure = StructureBytes(0);
  EXPECT_EQ(Bytes(r, r + 4), Bytes(structure.begin(), structure.begin() + 4));
  EXPECT_EQ(Slot(r, 4), "Vendor");
  EXPECT_EQ(Slot(r, 68), "Version 1");
  // Offsets 6 and 7 come next, at 132. The string at offset 8 fills the slot at 134, and offset 9
  // lands at 198.
  EXPECT_EQ(Bytes(r + 132, r + 134), Bytes(structure.begin() + 6, structure.begin() + 8));
  EXPECT_EQ(Slot(r, 134), "01/02/2026");
  EXPECT_EQ(r[198], structure[9]);
  EXPECT_EQ(Bytes(r + 199, r + 207), Bytes(structure.begin() + 10, structure.begin() + 18));
  // The record stores the count of extension bytes present, 0x18 - 0x12 = 6, ahead of the bytes
  // themselves.
  EXPECT_EQ(r[207], 6);
  EXPECT_EQ(Bytes(r + 208, r + 214), Bytes(structure.begin() + 18, structure.begin() + 24));
  SmbiosFreePool(record);
}

// Record sizes of every layout, for a structure whose formatted area holds all its fields.
TEST(SmbiosExpand, EveryLayoutGivesItsRecordSize) {
  SmbiosMachine sim;
  sim.Start();  // pool access only
  struct Case {
    uint8_t type;
    uint8_t length;
    uint16_t record_size;
    // For layouts whose size depends on a count in the structure, count_at is the count's offset
    // and count its value. Type 12 with count 1 gives 4 + 1 + 64 = 69, and type 11 with count 2
    // gives 4 + 1 + 2 * 64 = 133.
    uint8_t count_at = 0, count = 0;
  } cases[] = {
      {0, 0x18, 214},         {0, 0x12, 208},  {1, 0x19, 277},         {2, 0x08, 260},  {3, 0x11, 269},
      {4, 0x23, 413},         {5, 0x12, 18},   {6, 0x0C, 75},          {7, 0x13, 82},   {8, 0x09, 135},
      {9, 0x0D, 76},          {10, 0x45, 69},  {11, 0x05, 133, 4, 2},  {12, 0x05, 69, 4, 1},
      {13, 0x16, 86, 4, 1},   {14, 0x08, 71},  {15, 0x1D, 29, 21, 3},  {16, 0x0F, 15}, {17, 0x1B, 405},
      {18, 0x17, 23},         {19, 0x0F, 15},  {20, 0x13, 19},         {21, 0x07, 7},   {22, 0x1A, 531},
      {23, 0x0D, 13},         {24, 0x05, 5},   {25, 0x09, 9},          {26, 0x16, 85},  {27, 0x0E, 14},
      {28, 0x18, 87},         {29, 0x16, 85},  {30, 0x06, 69},         {32, 0x0B, 11},  {33, 0x1F, 31},
      {34, 0x0B, 74},         {35, 0x0B, 74},  {36, 0x10, 16},         {37, 0x0D, 13, 6, 2},
      {38, 0x12, 18},         {38, 0x10, 18},  {39, 0x16, 527},        {126, 0x04, 4},  {127, 0x04, 4},
      {31, 0x08, 0},          {40, 0x08, 0},   {125, 0x08, 0},         {128, 0x08, 0},  {221, 0x38, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << int(c.length));
    // The handle bytes 0x34, 0x12 give handle 0x1234 in the copied header.
    Bytes structure = {c.type, c.length, 0x34, 0x12};
    Bytes formatted = Pattern(c.length);
    structure.insert(structure.end(), formatted.begin(), formatted.end());
    // count_at counts from the structure's first byte, header included, and 0 means the case has
    // no count.
    if (c.count_at) structure[c.count_at] = c.count;
    // String numbers in the pattern name strings that are not there: empty slots.
    structure.push_back(0);
    structure.push_back(0);
    // Non-null, so a type without layout must write null for the result to match.
    void *record = reinterpret_cast<void *>(1);
    EXPECT_EQ(SmbiosExpandStructure(c.type, &record, structure.data(), static_cast<uint32_t>(structure.size())),
              c.record_size);
    EXPECT_EQ(record == nullptr, c.record_size == 0);
    if (record) {
      EXPECT_EQ(Bytes(static_cast<uint8_t *>(record), static_cast<uint8_t *>(record) + 4),
                Bytes(structure.begin(), structure.begin() + 4));
      SmbiosFreePool(record);
    }
  }
}

// A processor structure of SMBIOS 2.0 ends at 0x1A: the fields after it are no part of it, and
// the strings that follow must not be read as fields.
TEST(SmbiosExpand, FieldsBeyondTheFormattedLengthReadAsZerosAndEmptyStrings) {
  SmbiosMachine sim;
  sim.Start();
  Bytes structure = {4, 0x1A, 0, 0};
  // Pattern bytes fill every field, so any field read past 0x1A would show up as a non-zero byte
  // in the record.
  Bytes formatted = Pattern(0x1A);
  formatted[4 - 4] = 1;   // socket: string 1
  formatted[7 - 4] = 2;   // manufacturer: string 2
  formatted[16 - 4] = 0;  // version: none
  structure.insert(structure.end(), formatted.begin(), formatted.end());
  for (const char *s : {"Socket", "Maker"}) structure.insert(structure.end(), s, s + strlen(s) + 1);
  structure.push_back(0);
  void *record = nullptr;
  // The layout size of 413 comes from the type, not from the short formatted length.
  ASSERT_EQ(SmbiosExpandStructure(4, &record, structure.data(), static_cast<uint32_t>(structure.size())), 413);
  const auto *r = static_cast<const uint8_t *>(record);
  EXPECT_EQ(Slot(r, 4), "Socket");
  // 70 = 4 + 64 socket slot + the bytes at offsets 5 and 6. The manufacturer slot is followed by
  // the eight bytes at offsets 8 to 15, so the version slot starts at 70 + 64 + 8 = 142.
  EXPECT_EQ(Slot(r, 70), "Maker");
  EXPECT_EQ(Slot(r, 142), "");
  // +18 to +25 are inside; +26, +28 and +30 and the three strings after them are not.
  const size_t inside = 4 + 64 + 1 + 1 + 64 + 8 + 64 + 1;
  EXPECT_EQ(Bytes(r + inside, r + inside + 8), Bytes(structure.begin() + 18, structure.begin() + 26));
  EXPECT_EQ(Bytes(r + inside + 8, r + 413), Bytes(413 - inside - 8, 0));
  SmbiosFreePool(record);
}

TEST(SmbiosStrings, SlotsHoldSixtyThreeCharactersAndReportALongerString) {
  const std::string s63(63, 'a'), s64(64, 'b');
  // Type 11 with length 5; the byte at offset 4 is a count of 3, matching the three strings that
  // follow.
  Bytes structure = {11, 5, 0, 0, 3};
  for (const std::string *s : {&s63, &s64}) structure.insert(structure.end(), s->c_str(), s->c_str() + s->size() + 1);
  structure.insert(structure.end(), {'x', 0, 0});
  struct Case {
    const char *name;
    uint8_t number;
    EFI_STATUS status;
    std::string slot;
  } cases[] = {
      {"63 characters fit", 1, EFI_SUCCESS, s63},
      {"64 characters are cut", 2, SmbiosStatusStringTooLong, std::string(63, 'b')},
      {"a short string after a long one", 3, EFI_SUCCESS, "x"},
      {"number 0 is no string", 0, EFI_SUCCESS, ""},
      {"a number beyond the strings present", 4, EFI_SUCCESS, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char slot[kSmbiosStringSlotSize];
    // Filling the slot with '#' makes a missing terminator or an unwritten slot show in the
    // compared string.
    std::memset(slot, '#', sizeof slot);
    // A slot holds 63 characters and the terminator. A 64-character string is cut to 63 and
    // reported as too long, while the strings after it are still found.
    EXPECT_EQ(SmbiosCopyString(structure.data(), c.number, slot, static_cast<uint32_t>(structure.size())), c.status);
    EXPECT_EQ(std::string(slot), c.slot);
  }
}

// Sized exactly, so the sanitizer sees any read past the structure's end.
TEST(SmbiosStrings, StringsAndSizesNeverRunPastTheBytesGiven) {
  // Type 1 of length 5: string 1 is "ab" with no NUL and no closing double zero.
  const uint8_t unterminated[] = {1, 5, 0, 0, 1, 'a', 'b'};
  auto bytes = std::make_unique<uint8_t[]>(sizeof unterminated);
  std::memcpy(bytes.get(), unterminated, sizeof unterminated);
  // A sentinel, so the test shows a failed size is written as 0.
  uint16_t size = 9;
  EXPECT_EQ(SmbiosStructureSize(bytes.get(), &size, sizeof unterminated), SmbiosStatusNotFound);
  EXPECT_EQ(size, 0);
  char slot[kSmbiosStringSlotSize];
  // The copy stops at the last byte given, so the unterminated string still reads as "ab", and
  // string 2 reads as empty.
  EXPECT_EQ(SmbiosCopyString(bytes.get(), 1, slot, sizeof unterminated), EFI_SUCCESS);
  EXPECT_STREQ(slot, "ab");
  EXPECT_EQ(SmbiosCopyString(bytes.get(), 2, slot, sizeof unterminated), EFI_SUCCESS);
  EXPECT_STREQ(slot, "");

  const uint8_t closed[] = {1, 5, 0, 0, 1, 'a', 0, 0};
  EXPECT_EQ(SmbiosStructureSize(closed, &size, sizeof closed), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof closed);
  // A structure without strings is its 4-byte header plus two zero bytes: 6 bytes.
  const uint8_t no_strings[] = {127, 4, 0, 0, 0, 0};
  EXPECT_EQ(SmbiosStructureSize(no_strings, &size, sizeof no_strings), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof no_strings);
}

TEST(SmbiosSearch, AStructureRunningPastTheTablesEndEndsTheSearch) {
  SmbiosMachine sim;
  sim::SmbiosTableBuilder table;
  table.Add(17, Bytes(0x1B - 4, 0), {"DIMM0"});
  // Type 4, length 6, handle 9, with "CPU" left open at the table's end.
  table.AddRaw({4, 6, 9, 0, 1, 1, 'C', 'P', 'U'});  // its string set is never closed
  sim.Publish(table);
  ASSERT_EQ(sim.Start(), EFI_SUCCESS);
  void *record = nullptr;
  uint16_t size = 0, cursor = kSmbiosCursorStart;
  ASSERT_EQ(SmbiosGetStructure(17, kSmbiosAny, &record, &size, &cursor), EFI_SUCCESS);
  SmbiosFreePool(record);
  // The search past the memory device reaches the unclosed structure and ends with NotFound
  // instead of reading on.
  EXPECT_EQ(SmbiosGetStructure(17, kSmbiosAny, &record, &size, &cursor), SmbiosStatusNotFound);
  EXPECT_EQ(SmbiosGetRawStructure(4, kSmbiosAny, &record, &size, nullptr), SmbiosStatusNotFound);
  EXPECT_EQ(SmbiosGetRawStructure(kSmbiosAny, 1, &record, &size, nullptr), SmbiosStatusNotFound);
}

// The last structure ends the table before its handle: a search by handle or type must not read
// the handle bytes past the table (the copy is a pool block, so the sanitizer sees them).
TEST(SmbiosSearch, AStructureShorterThanItsHeaderEndsTheSearch) {
  const struct Case {
    const char *name;
    Bytes tail;
  } cases[] = {{"two bytes", {0, 0}}, {"three bytes", {0, 0, 0x55}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SmbiosMachine sim;
    sim::SmbiosTableBuilder table;
    table.Add(17, Bytes(0x1B - 4, 0), {"DIMM0"});
    table.AddRaw(c.tail);
    sim.Publish(table);
    ASSERT_EQ(sim.Start(), EFI_SUCCESS);
    void *record = nullptr;
    uint16_t size = 0;
    // Neither a handle search nor a search for the tail's type matches anything.
    EXPECT_EQ(SmbiosGetRawStructure(kSmbiosAny, 0x1234, &record, &size, nullptr), SmbiosStatusNotFound);
    EXPECT_EQ(SmbiosGetStructure(0, kSmbiosAny, &record, &size, nullptr), SmbiosStatusNotFound);
    // Handle 0 is the memory device added first.
    ASSERT_EQ(SmbiosGetRawStructure(kSmbiosAny, 0, &record, &size, nullptr), EFI_SUCCESS);
    EXPECT_EQ(static_cast<const uint8_t *>(record)[0], 17) << "the structures before it are still found";
    SmbiosFreePool(record);
    EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u);
  }
}

TEST_F(SmbiosAccess, AnEmptyPoolGivesNoCopy) {
  // The next pool allocation fails, which is the entry point copy.
  sim.firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  uint8_t *copy = nullptr;
  EXPECT_EQ(SmbiosGetEntryPoint(&copy), SmbiosStatusNoMemory);
  EXPECT_EQ(copy, nullptr);
  // Entry point and table copies are made; the record's allocation fails.
  sim.firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 2);
  void *record = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(SmbiosGetRawStructure(17, kSmbiosAny, &record, &size, nullptr), SmbiosStatusNoMemory);
  EXPECT_EQ(record, nullptr);
  // No block stays live: the copies made before the failed one are given back.
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u);
}

TEST(SmbiosLayouts, ExpandableTypesAreJudgedOnTheLowByte) {
  struct Case {
    uint16_t type;
    bool expandable;
  } cases[] = {{0, true},     {30, true},    {31, false},  {32, true},    {39, true},     {40, false},
               {125, false},  {126, true},   {127, true},  {128, false},  {255, false},   {0x0100, true},
               {0x011F, false}, {0xFF7F, true}};
  // Only the low byte counts: 0x0100 reads as type 0 and 0xFF7F as 127, both with layouts, while
  // 0x011F reads as 31, which has none.
  for (const Case &c : cases) EXPECT_EQ(SmbiosIsExpandable(c.type), c.expandable) << c.type;
}

TEST(SmbiosDump, BytesGoToTheConsoleTwentyToALine) {
  SmbiosMachine sim;
  sim.Start();
  uint8_t data[21];
  // 21 bytes, one more than a full line: 0xE0 to 0xF4.
  for (int i = 0; i < 21; ++i) data[i] = static_cast<uint8_t>(0xE0 + i);
  EXPECT_EQ(SmbiosDumpBytes(data, sizeof data), EFI_SUCCESS);
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    char b[8];
    snprintf(b, sizeof b, "%02x ", 0xE0 + i);
    expected += b;
  }
  // Each byte is printed as two hex digits and a space, and every 20 bytes end with CR LF. The
  // 21st byte, 0xF4, goes on a line of its own, which the last partial line also ends with CR LF.
  expected += "\r\nf4 \r\n";
  EXPECT_EQ(sim.firmware.console().Text(), expected);
}

}  // namespace
