// The SMBIOS reader of the engine's records, on a simulated machine whose firmware publishes a
// table built per test.
#include "runtime/engine_smbios.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flash/global_context.h"
#include "platform/smbios.h"
#include "runtime/console.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/tables/smbios_builder.h"
#include "tests/support/runtime_console_capture.h"
#include "uefi/entry.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fwsts = std::array<uint32_t, 6>;

// Register values put in the entry the reader should pick; results are compared with their
// little-endian bytes.
constexpr Fwsts kBootFwsts = {0x90000255, 0x60000000, 0x00000020, 0x00004000, 0x00000000, 0x40000000};

// Texts of numbered messages; tests look for them in the output to tell which failure path the
// reader took.
const std::string kMessage77 = "Incorrect SM BIOS table format found\n";
const std::string kMessage79 = "SM BIOS table entry point structure not found\n";
const std::string kMessage69 = "Underline SM BIOS infrastructure is not available\n";

// Lays the six registers out as 24 little-endian bytes, the form the reader copies out; 0x90000255
// becomes 55 02 00 90.
Bytes Le(const Fwsts &r) {
  Bytes b;
  for (uint32_t v : r)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// The formatted area (after the header) of an engine record: kind, count, then entries of a name
// string number and six registers.
Bytes EngineRecord(uint8_t kind, const std::vector<std::pair<uint8_t, Fwsts>> &entries) {
  // The kind comes first, then the entry count, then for each entry one string number and 24
  // register bytes, so one entry gives 2 + 25 = 27 bytes.
  Bytes f = {kind, static_cast<uint8_t>(entries.size())};
  for (const auto &[name, registers] : entries) {
    f.push_back(name);
    Bytes r = Le(registers);
    f.insert(f.end(), r.begin(), r.end());
  }
  return f;
}

// Formatted area of a type 14 group structure: string 1 as the group name, the item type the
// reader then looks for, and a zero item handle.
Bytes Group(uint8_t item_type) { return {1, item_type, 0, 0}; }

// A second machine for one case of a table, made current for the reader while it lives.
struct CaseMachine {
  // Saves the fixture's globals and points them at this machine; the destructor first unbinds the
  // SMBIOS library from this firmware and then restores the fixture's globals.
  CaseMachine() : firmware(machine), saved_st(gST), saved_image(gImageHandle) {
    gST = firmware.SystemTable();
    gImageHandle = firmware.ImageHandle();
  }
  ~CaseMachine() {
    SmbiosInitialize(nullptr, nullptr);
    gST = saved_st;
    gImageHandle = saved_image;
  }
  void Publish(const sim::SmbiosTableBuilder &table) {
    std::string error;
    ASSERT_TRUE(tables.Install(machine, firmware, table, &error)) << error;
    SmbiosInitialize(firmware.ImageHandle(), firmware.SystemTable());
  }
  sim::Machine machine;
  sim::Firmware firmware;
  sim::SmbiosTables tables;
  EFI_SYSTEM_TABLE *saved_st;
  EFI_HANDLE saved_image;
};

class EngineSmbios : public ::testing::Test {
 protected:
  // Swaps in this machine's system table and image handle and sends console output to the capture;
  // the destructor undoes each step and also clears both verbose settings and the SMBIOS library.
  EngineSmbios() : firmware(machine) {
    saved_st = gST;
    saved_image = gImageHandle;
    gST = firmware.SystemTable();
    gImageHandle = firmware.ImageHandle();
    SetConsoleOutput(capture.Console());
  }
  ~EngineSmbios() override {
    SetConsoleOutput(nullptr);
    SetVerboseOutput(0);
    VerboseOption = 0;
    SmbiosInitialize(nullptr, nullptr);
    gST = saved_st;
    gImageHandle = saved_image;
  }

  // Publishes the table and points the SMBIOS library at this machine's firmware (the reader
  // starts the library only once per run).
  void Publish(const sim::SmbiosTableBuilder &table) {
    std::string error;
    ASSERT_TRUE(tables.Install(machine, firmware, table, &error)) << error;
    SmbiosInitialize(firmware.ImageHandle(), firmware.SystemTable());
  }
  // VerboseOption and the console's verbose flag are separate settings; verbose-only messages need
  // both, and the destructor clears both.
  void Verbose() {
    VerboseOption = 1;
    SetVerboseOutput(1);
  }
  // Reads the registers; the bytes read, or empty on failure with the status in *status.
  Bytes Read(ToolStatus *status) {
    uint8_t out[24];
    // The 0xEE fill keeps unwritten bytes visible, and the result is returned only on status 0.
    std::memset(out, 0xEE, sizeof out);
    *status = ReadFwstsFromSmbios(out, sizeof out);
    return *status == 0 ? Bytes(out, out + 24) : Bytes();
  }

  sim::Machine machine;
  sim::Firmware firmware;
  sim::SmbiosTables tables;
  testing_support::RuntimeConsoleCapture capture;
  EFI_SYSTEM_TABLE *saved_st;
  EFI_HANDLE saved_image;
};

TEST_F(EngineSmbios, TheDefaultTableGivesTheRegistersOfTheEntryNamedQxi1) {
  sim::SmbiosContent content;
  content.fwsts = {0x90000245, 0x30470000, 1, 2, 3, 4};
  Publish(sim::DefaultSmbiosTable(content));
  ToolStatus status = -1;
  // The default table carries these registers under the entry named QXI1, and reading them prints
  // nothing.
  EXPECT_EQ(Read(&status), Le(content.fwsts));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture.Output(), "");
}

TEST_F(EngineSmbios, WithoutTheGroupTheRecordIsNotFound) {
  sim::SmbiosContent content;
  // Without the group record the walk finds nothing: status 7, printed quietly by default.
  content.qxi_record = false;
  Publish(sim::DefaultSmbiosTable(content));
  ToolStatus status = 0;
  Read(&status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(capture.Output(), "") << "quiet without the verbose option";

  Verbose();
  Read(&status);
  EXPECT_EQ(status, 7);
  // In verbose mode only message 79 appears; the table is well formed, so 77 is absent.
  EXPECT_EQ(capture.Output().find(kMessage77), std::string::npos);
  EXPECT_NE(capture.Output().find(kMessage79), std::string::npos) << capture.Output();
}

// One table per case: a group, then the structures, then the end.
TEST_F(EngineSmbios, GroupAndRecordCases) {
  // Values for entries that must not be picked; they differ from kBootFwsts in the first register.
  const Fwsts other = {0x11111111, 0, 0, 0, 0, 0};
  // Each case gives the group name and the item type it names, the type of the record actually
  // added, and that record's bytes and strings; found says whether kBootFwsts comes back. The
  // cases show the rules: names compare without regard to case, the record type must equal the
  // item type, the kind must be 1, there may be at most three entries, and the count must fit the
  // formatted area.
  struct Case {
    const char *name;
    std::string group_name;  // empty: no group
    uint8_t item_type;
    uint8_t record_type;
    Bytes record;
    std::vector<std::string> strings;
    bool found;
  } cases[] = {
      {"second entry named QXI1", "$QXI", 221, 221, EngineRecord(1, {{1, other}, {2, kBootFwsts}}), {"QXI0", "QXI1"}, true},
      {"group name in lower case", "$qxi", 221, 221, EngineRecord(1, {{1, kBootFwsts}}), {"QXI1"}, true},
      {"entry name in lower case", "$QXI", 221, 221, EngineRecord(1, {{1, kBootFwsts}}), {"qxi1"}, true},
      {"three entries, the last", "$QXI", 200, 200,
       EngineRecord(1, {{1, other}, {1, other}, {2, kBootFwsts}}), {"QXI0", "QXI1"}, true},
      {"other group name", "QXI", 221, 221, EngineRecord(1, {{1, kBootFwsts}}), {"QXI1"}, false},
      {"other entry name", "$QXI", 221, 221, EngineRecord(1, {{1, kBootFwsts}}), {"QXI2"}, false},
      {"entry name missing", "$QXI", 221, 221, EngineRecord(1, {{3, kBootFwsts}}), {"QXI1"}, false},
      {"record of another type", "$QXI", 221, 222, EngineRecord(1, {{1, kBootFwsts}}), {"QXI1"}, false},
      {"kind 2", "$QXI", 221, 221, EngineRecord(2, {{1, kBootFwsts}}), {"QXI1"}, false},
      {"four entries", "$QXI", 221, 221,
       EngineRecord(1, {{1, kBootFwsts}, {1, kBootFwsts}, {1, kBootFwsts}, {1, kBootFwsts}}), {"QXI1"}, false},
      {"formatted length 5", "$QXI", 221, 221, Bytes{1}, {"QXI1"}, false},
      {"count beyond the formatted area", "$QXI", 221, 221, [&] {
         // The count is raised to 2 while only one entry's bytes follow, so it reaches past the
         // formatted area.
         Bytes r = EngineRecord(1, {{1, kBootFwsts}});
         r[1] = 2;
         return r;
       }(), {"QXI1"}, false},
      // Without a group the item type stays 255, and a record of type 255 is tried.
      {"no group, record of type 255", "", 0, 255, EngineRecord(1, {{1, kBootFwsts}}), {"QXI1"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine per case, so the table published for one case cannot be seen by the next.
    CaseMachine each;
    sim::SmbiosTableBuilder table;
    // Type 0 structure of 0x18 bytes; the bytes passed to Add leave out the four header bytes.
    table.Add(0, Bytes(0x18 - 4, 0), {"Vendor"});
    if (!c.group_name.empty()) table.Add(14, Group(c.item_type), {c.group_name});
    table.Add(c.record_type, c.record, c.strings);
    table.Add(127, {});
    each.Publish(table);
    ToolStatus status = -1;
    Bytes read = Read(&status);
    // Every case that finds nothing ends with status 7.
    EXPECT_EQ(status, c.found ? 0 : 7);
    if (c.found) {
      EXPECT_EQ(read, Le(kBootFwsts));
    }
  }
}

TEST_F(EngineSmbios, AFormattedLengthOf0EndsTheWalk) {
  sim::SmbiosTableBuilder table;
  table.Add(0, Bytes(0x18 - 4, 0), {"Vendor"});
  // A type 8 structure with formatted length 0, handle 2 and the two zero bytes that end its
  // strings; the walk stops here and never reaches the group and record after it.
  table.AddRaw({8, 0, 2, 0, 0, 0});
  table.Add(14, Group(221), {"$QXI"});
  table.Add(221, EngineRecord(1, {{1, kBootFwsts}}), {"QXI1"});
  table.Add(127, {});
  Publish(table);
  Verbose();
  ToolStatus status = 0;
  Read(&status);
  EXPECT_EQ(status, 7);
  // Both messages appear: 77 for the zero length, then 79 because no record was found.
  EXPECT_NE(capture.Output().find(kMessage77), std::string::npos) << capture.Output();
  EXPECT_NE(capture.Output().find(kMessage79), std::string::npos);
}

TEST_F(EngineSmbios, AnUnterminatedFirstStructureIsAMalformedTable) {
  sim::SmbiosContent content;
  content.fault_unterminated = true;
  Publish(sim::DefaultSmbiosTable(content));
  ToolStatus status = 0;
  Read(&status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(capture.Output(), "") << "message 77 is a verbose-only level";
  Verbose();
  Read(&status);
  EXPECT_EQ(status, 7);
  EXPECT_NE(capture.Output().find(kMessage77), std::string::npos) << capture.Output();
}

TEST_F(EngineSmbios, WithoutATableInTheConfigurationTableTheResultIs7) {
  // Nothing is published, so the configuration table has no SMBIOS entry, and message 69 is
  // printed.
  Verbose();
  ToolStatus status = 0;
  Read(&status);
  EXPECT_EQ(status, 7);
  EXPECT_NE(capture.Output().find(kMessage69), std::string::npos) << capture.Output();
  uint16_t length = 5;
  // Besides returning 0, GetSmbiosTable sets the length to 0, overwriting the 5.
  EXPECT_EQ(GetSmbiosTable(&length), 0u);
  EXPECT_EQ(length, 0);
}

TEST_F(EngineSmbios, ANullOutputOrZeroLengthIs3) {
  uint8_t out[24];
  // Status 3 comes from the argument check alone; no table is published in this test.
  EXPECT_EQ(ReadFwstsFromSmbios(nullptr, 24), 3);
  EXPECT_EQ(ReadFwstsFromSmbios(out, 0), 3);
  EXPECT_EQ(ReadSmbiosInfo(0, 0, nullptr, 10), 3);
  char text[4];
  EXPECT_EQ(ReadSmbiosInfo(0, 0, text, 0), 3);
}

TEST_F(EngineSmbios, TheTableComesFromTheEntryPoint) {
  sim::SmbiosTableBuilder table = sim::DefaultSmbiosTable({});
  Publish(table);
  uint16_t length = 0;
  EXPECT_EQ(GetSmbiosTable(&length), tables.table_address());
  EXPECT_EQ(length, table.Bytes().size());
  // The reader copies the entry point into the firmware pool and frees the copy again, so no block
  // stays allocated.
  EXPECT_EQ(firmware.pool().LiveBlocks(), 0u) << "the entry point copy goes back";
}

// The buffers are sized exactly, so the sanitizer sees a step past the table's end.
TEST(SmbiosWalk, StepsNeverPassTheTablesEnd) {
  // First structure: type 1, length 4, handle 0, string a and the double zero, 7 bytes in all.
  // Second: type 2, length 5, handle 1, one formatted byte, then b and c with no terminator before
  // the buffer ends.
  const Bytes bytes = {1, 4, 0, 0, 'a', 0, 0, /* second: unterminated */ 2, 5, 1, 0, 1, 'b', 'c'};
  auto table = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(table.get(), bytes.data(), bytes.size());
  uint8_t type = 0;
  const uint8_t *structure = nullptr;
  uint32_t size = 0, formatted = 0;
  ASSERT_EQ(NextSmbiosStructure(table.get(), &type, &structure, &size, &formatted,
                                static_cast<uint16_t>(bytes.size())), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(structure, table.get());
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(formatted, 4u);
  // A null table continues from the previous structure; the unterminated second one gives -1,
  // although its type is still reported.
  EXPECT_EQ(NextSmbiosStructure(nullptr, &type, &structure, &size, &formatted, static_cast<uint16_t>(bytes.size())),
            -1);
  EXPECT_EQ(type, 2);
  // A zero table length also ends the walk with -1.
  EXPECT_EQ(NextSmbiosStructure(nullptr, &type, nullptr, &size, &formatted, 0), -1);
}

TEST(SmbiosWalk, StringsAreFoundOnlyWithinTheStructure) {
  // Type 11 with length 5: one formatted byte, then the strings one and two and the double zero,
  // 14 bytes.
  const Bytes bytes = {11, 5, 0, 0, 3, 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0};
  auto s = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(s.get(), bytes.data(), bytes.size());
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // size is the structure size passed in. Three less ends the area inside two, so two is not
  // returned; a size of 5, no more than the formatted length, leaves no string area at all.
  struct Case {
    const char *name;
    uint8_t number;
    uint32_t size;
    const char *string;  // null: none
  } cases[] = {
      {"number 0", 0, size, nullptr},
      {"first", 1, size, "one"},
      {"second", 2, size, "two"},
      {"beyond the set", 4, size, nullptr},
      {"size cuts the second string", 2, size - 3, nullptr},
      {"formatted length not below the size", 1, 5, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char *found = GetSmbiosString(s.get(), c.number, c.size);
    if (c.string == nullptr)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_STREQ(found, c.string);
  }
  // A null structure gives no string.
  EXPECT_EQ(GetSmbiosString(nullptr, 1, size), nullptr);
}

TEST_F(EngineSmbios, BiosInformationStringsBySelector) {
  Publish(sim::DefaultSmbiosTable({}));
  struct Case {
    uint8_t selector;
    ToolStatus status;
    std::string text;
  } cases[] = {{kBiosInfoVendor, 0, "Brenz Corporation"},
               {kBiosInfoVersion, 0, "KVBRD.86B.0042.2026.1104"},
               {kBiosInfoReleaseDate, 0, "11/04/2026"},
               {3, 7, ""}};
  for (const Case &c : cases) {
    char text[64];
    // The '#' fill shows that even a failing selector leaves an empty, terminated string.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(ReadSmbiosInfo(kSmbiosBiosInformationType, c.selector, text, sizeof text), c.status) << int(c.selector);
    EXPECT_EQ(std::string(text), c.text) << int(c.selector);
  }
  // A string that does not fit with its terminator is not copied.
  char small[11];
  EXPECT_EQ(ReadSmbiosInfo(kSmbiosBiosInformationType, kBiosInfoReleaseDate, small, sizeof small), 7);
  EXPECT_EQ(capture.Output(), "");
}

TEST_F(EngineSmbios, EngineBiosExtensionVersion) {
  Publish(sim::DefaultSmbiosTable({}));
  Verbose();
  char text[32];
  ASSERT_EQ(ReadSmbiosInfo(kSmbiosQxbxVersionType, 0, text, sizeof text), 0);
  // The version is built from the extension record, and the verbose line reports the same text.
  EXPECT_STREQ(text, "16.1.30.2255");
  EXPECT_NE(capture.Output().find("        QXBx Version found is 16.1.30.2255 \n"), std::string::npos)
      << capture.Output();
  char cut[6];
  // The version is cut to fit, unlike the BIOS strings: five characters and the terminator, still
  // with status 0.
  ASSERT_EQ(ReadSmbiosInfo(kSmbiosQxbxVersionType, 0, cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "16.1.");
}

TEST_F(EngineSmbios, VersionRecordsNeedTheirMarkerWithinTheFormattedArea) {
  struct Case {
    const char *name;
    uint8_t length;
    const char *marker;
    ToolStatus status;
  } cases[] = {{"marker in lower case", 0x40, "zovra", 0},
               {"61 bytes hold the marker", 61, "Zovra", 0},
               {"60 bytes cut it", 60, "Zovra", 7},
               {"another brand", 0x40, "Zebra", 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CaseMachine each;
    // The formatted area is zero except structure offset 8, set to 2, and offset 14, set to 7;
    // these read back as 2.0.0.0007.
    Bytes formatted(c.length - 4, 0);
    formatted[8 - 4] = 2;
    formatted[14 - 4] = 7;
    // The marker sits at structure offset 56; at length 61 it ends exactly at the area's end,
    // while at 60 only four of its five bytes fit. The comparison ignores case.
    std::memcpy(&formatted[56 - 4], c.marker, std::min<size_t>(5, c.length - 56));
    sim::SmbiosTableBuilder table;
    table.Add(131, formatted);
    table.Add(127, {});
    each.Publish(table);
    char text[32] = {};
    EXPECT_EQ(ReadSmbiosInfo(kSmbiosQxbxVersionType, 0, text, sizeof text), c.status);
    if (c.status == 0) {
      EXPECT_STREQ(text, "2.0.0.0007");
    }
  }
}

TEST_F(EngineSmbios, OtherTypesAreOnlyNamed) {
  Publish(sim::DefaultSmbiosTable({}));
  char text[8];
  // Other types are only announced by name and give 7; the expected output holds that line twice.
  EXPECT_EQ(ReadSmbiosInfo(17, 0, text, sizeof text), 7);
  EXPECT_EQ(capture.Output(), "Found SM BIOS table type 17\nFound SM BIOS table type 17\n");
}

}  // namespace
