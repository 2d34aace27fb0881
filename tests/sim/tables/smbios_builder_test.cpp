// The simulated SMBIOS tables: where the board puts them, what the default table holds, and the
// [smbios] keys.
#include "sim/tables/smbios_builder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/chipset/chipset_board.h"
#include "sim/tables/bios_area.h"
#include "uefi/cpu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One structure: its type, its formatted area including the header (byte 1 gives the length), and
// its string set in order.
struct Structure {
  uint8_t type;
  Bytes formatted;  // header included
  std::vector<std::string> strings;
};

// Splits a table into structures the way the format defines them; stops at a structure that does
// not end within the table.
std::vector<Structure> Parse(const Bytes &table) {
  std::vector<Structure> out;
  size_t at = 0;
  // A structure needs at least a four-byte header to be parsed.
  while (at + 4 <= table.size()) {
    Structure s{table[at], Bytes(table.begin() + at, table.begin() + at + table[at + 1]), {}};
    size_t p = at + table[at + 1];
    std::string current;
    bool closed = false;
    // Each single NUL ends a string. A NUL pair ends the set. A set with no strings is just the
    // pair, and then nothing is pushed. For example, "abc\0\0" yields one string, "abc".
    for (; p + 1 < table.size(); ++p) {
      if (table[p] == 0 && table[p + 1] == 0) {
        if (!current.empty()) s.strings.push_back(current);
        closed = true;
        break;
      }
      if (table[p] == 0) {
        s.strings.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(table[p]);
      }
    }
    // A structure with no closing pair ends the parse, so it and anything after it are left out.
    if (!closed) break;
    out.push_back(s);
    at = p + 2;
  }
  return out;
}

// Little-endian field reads from a byte pointer.
uint32_t Dword(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint16_t Word(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

Bytes Read(uint64_t address, size_t length) {
  Bytes b(length);
  CpuReadPhysical(address, b.data(), length);
  return b;
}

// The configuration table's SMBIOS entry point, 0 when there is none.
uint64_t EntryPointOf(sim::Board &board) {
  EFI_SYSTEM_TABLE *st = board.firmware().SystemTable();
  EFI_GUID guid = SMBIOS_TABLE_GUID;
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (std::memcmp(&st->ConfigurationTable[i].VendorGuid, &guid, sizeof guid) == 0)
      return reinterpret_cast<uint64_t>(st->ConfigurationTable[i].VendorTable);
  return 0;
}

Bytes TableAt(uint64_t entry) {
  Bytes e = Read(entry, sim::kSmbiosEntryPointSize);
  // Per the SMBIOS 2.x entry point, the table length word is at 0x16 and the table address at
  // 0x18.
  return Read(Dword(&e[0x18]), Word(&e[0x16]));
}

// A board directory of its own (the flash image lands there), with the smallest flash.
class BoardDirectory {
 public:
  BoardDirectory() {
    char pattern[] = "/tmp/kiv-smbios-XXXXXX";
    // mkdtemp replaces the X's in place and creates the directory.
    dir_ = mkdtemp(pattern);
  }
  ~BoardDirectory() { std::filesystem::remove_all(dir_); }
  bool PowerOn(sim::Board &board, const std::string &ini, std::string *error) {
    std::ofstream(dir_ + "/board.ini") << "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n" << ini;
    return board.Load(dir_, error) && board.PowerOn(error);
  }

 private:
  std::string dir_;
};

// A powered board and what its firmware published.
class PublishedTables : public ::testing::Test {
 protected:
  bool PowerOn(const std::string &ini, std::string *error = nullptr) {
    std::string message;
    bool on = directory.PowerOn(board, ini, &message);
    if (error) *error = message;
    return on;
  }
  uint64_t EntryPoint() { return EntryPointOf(board); }
  Bytes Table() { return TableAt(EntryPoint()); }

  BoardDirectory directory;
  sim::Board board;
};

TEST_F(PublishedTables, TheEntryPointSitsOnASixteenByteStepOfTheBiosAreaWithValidChecksums) {
  ASSERT_TRUE(PowerOn(""));
  const uint64_t entry = EntryPoint();
  ASSERT_NE(entry, 0u);
  EXPECT_GE(entry, sim::kBiosAreaBase);
  EXPECT_LT(entry + sim::kSmbiosEntryPointSize, sim::kBiosAreaBase + sim::kBiosAreaSize);
  EXPECT_EQ(entry % 16, 0u);

  Bytes e = Read(entry, sim::kSmbiosEntryPointSize);
  EXPECT_EQ(std::string(e.begin(), e.begin() + 4), "_SM_");
  // An entry point length of 0x1F. The second sum covers only the intermediate part, from the
  // _DMI_ anchor at 0x10 to the end.
  EXPECT_EQ(e[0x05], 0x1F);
  EXPECT_EQ(std::string(e.begin() + 0x10, e.begin() + 0x15), "_DMI_");
  uint8_t sum = 0, intermediate = 0;
  for (size_t i = 0; i < e.size(); ++i) sum = static_cast<uint8_t>(sum + e[i]);
  for (size_t i = 0x10; i < e.size(); ++i) intermediate = static_cast<uint8_t>(intermediate + e[i]);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(intermediate, 0);

  const uint32_t address = Dword(&e[0x18]);
  const uint16_t length = Word(&e[0x16]);
  EXPECT_NE(address, 0u);
  EXPECT_TRUE(board.machine().IsRam(address, length)) << "the table lies in memory below 4 GB";
  std::vector<Structure> structures = Parse(Table());
  // Offset 0x1C holds the structure count.
  EXPECT_EQ(structures.size(), Word(&e[0x1C]));
  size_t largest = 0, at = 0;
  Bytes table = Table();
  for (const Structure &s : structures) {
    size_t size = s.formatted.size();
    // A structure's size is its formatted area, each string plus its NUL, and one final NUL, or
    // two NULs when there are no strings.
    for (const std::string &str : s.strings) size += str.size() + 1;
    size += s.strings.empty() ? 2 : 1;
    largest = std::max(largest, size);
    at += size;
  }
  EXPECT_EQ(at, length) << "the structures fill the table exactly";
  // Offset 0x08 holds the size of the largest structure.
  EXPECT_EQ(Word(&e[0x08]), largest);
}

TEST_F(PublishedTables, TheDefaultTableHoldsTheBoardsStructuresAndTheEngineRecord) {
  ASSERT_TRUE(PowerOn("[engine]\nfwsts1 = 0x90000245\nfwsts6 = 0x40000001\n"));
  std::vector<Structure> s = Parse(Table());
  std::vector<int> types;
  for (const Structure &each : s) types.push_back(each.type);
  // The type 14 group at index 6 points at the type 221 record at index 7.
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 4, 17, 17, 14, 221, 131, 127}));

  EXPECT_EQ(s[0].strings.at(s[0].formatted[4] - 1), "Brenz Corporation");
  EXPECT_GE(s[0].formatted.size(), 22u);

  const Structure &group = s[6];
  EXPECT_EQ(group.strings.at(group.formatted[4] - 1), "$QXI");
  EXPECT_EQ(group.formatted[5], 221);
  EXPECT_EQ(Word(&group.formatted[6]), 7) << "the group names the record's handle";

  const Structure &record = s[7];
  EXPECT_EQ(Word(&record.formatted[2]), 7);
  EXPECT_EQ(record.formatted[4], 1) << "kind";
  ASSERT_EQ(record.formatted[5], 2) << "entries";
  // A six-byte header, then two entries of 25 bytes each: a string index and six dwords.
  ASSERT_EQ(record.formatted.size(), 6u + 2 * 25);
  const uint8_t *second = &record.formatted[6 + 25];
  EXPECT_EQ(record.strings.at(second[0] - 1), "QXI1");
  EXPECT_NE(record.strings.at(record.formatted[6] - 1), "QXI1");
  const uint32_t expected[6] = {0x90000245, 0x60000000, 0x00000020, 0x00004000, 0x00000000, 0x40000001};
  // FWSTS1 and FWSTS6 come from the ini keys, and the other four from the engine's defaults.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Dword(second + 1 + 4 * r), expected[r]) << "FWSTS" << r + 1;

  const Structure &version = s[8];
  ASSERT_GE(version.formatted.size(), 61u);
  EXPECT_EQ(std::string(version.formatted.begin() + 56, version.formatted.begin() + 61), "Zovra");
}

TEST_F(PublishedTables, TheRecordIsACopyFromBootTime) {
  ASSERT_TRUE(PowerOn("[engine]\nhidden = 1\n"));
  // This changes the engine after power-on. The record still holds the value it had at boot.
  sim::ChipsetOf(board)->engine().SetFwsts(1, 0x00030002);
  std::vector<Structure> s = Parse(Table());
  EXPECT_EQ(Dword(&s[7].formatted[6 + 25 + 1]), 0x90000255u);
}

TEST(SmbiosKeys, KeysShapeTheTable) {
  struct Case {
    const char *name;
    const char *ini;
    bool present;
    std::vector<int> types;  // of the structures that end within the table
  } cases[] = {
      {"no table", "[smbios]\npresent = 0\n", false, {}},
      {"no engine record", "[smbios]\nqxi_record = 0\n", true, {0, 1, 2, 4, 17, 17, 131, 127}},
      {"record of type 200", "[smbios]\nqxi_type = 200\n", true, {0, 1, 2, 4, 17, 17, 14, 200, 131, 127}},
      {"unterminated first structure", "[smbios]\nfault_unterminated = 1\n", true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BoardDirectory directory;
    sim::Board each;
    std::string error;
    ASSERT_TRUE(directory.PowerOn(each, c.ini, &error)) << error;
    const uint64_t entry = EntryPointOf(each);
    EXPECT_EQ(entry != 0, c.present);
    if (!c.present) continue;
    Bytes table = TableAt(entry);
    std::vector<int> types;
    for (const Structure &s : Parse(table)) types.push_back(s.type);
    EXPECT_EQ(types, c.types);
    // With an unterminated first structure, Parse lists nothing, and the table must not end in a
    // NUL pair.
    if (c.types.empty()) {
      ASSERT_GE(table.size(), 2u);
      EXPECT_FALSE(table[table.size() - 2] == 0 && table.back() == 0) << "no closing NUL pair at the end";
    }
  }
}

TEST_F(PublishedTables, ARecordTypeBeyondOneByteIsRefused) {
  std::string error;
  EXPECT_FALSE(PowerOn("[smbios]\nqxi_type = 256\n", &error));
  EXPECT_NE(error.find("board.ini:4: [smbios] qxi_type"), std::string::npos) << error;
}

}  // namespace
