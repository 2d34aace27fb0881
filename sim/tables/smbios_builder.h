// The SMBIOS 2.x tables a board's firmware publishes: a structure table in low memory below 4 GB
// and the 31-byte entry point ("_SM_" ... "_DMI_") on a 16-byte step of the legacy BIOS area,
// registered in the configuration table under the SMBIOS table GUID.
//
// Structure layout (SMBIOS 2.x): a 4-byte header (type, formatted length, handle), the rest of
// the formatted area, then the string set: NUL-terminated strings numbered from 1, closed by one
// more NUL (two NULs when there are no strings). Type 127 ends the table.
//
// The default content is what a board of this family publishes: BIOS, system and baseboard
// information, a processor, two memory devices, the "$QXI" group whose item type names the
// engine's status record, that record (kind 1, entries of a name and FWSTS1-6 as the engine
// reported them when the firmware booted), the engine BIOS extension version record (type 131,
// brand marker "Zovra" at offset 56) and the end structure.
//
// Board keys, section [smbios]: present, qxi_record, qxi_type, fault_unterminated (see the
// registration in smbios_builder.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Machine;
class Firmware;

constexpr uint8_t kSmbiosEngineRecordDefaultType = 221;
constexpr uint8_t kSmbiosQxbxType = 131;
constexpr size_t kSmbiosEntryPointSize = 31;

class SmbiosTableBuilder {
 public:
  // Appends a structure; formatted holds the bytes after the 4-byte header. Returns its handle
  // (handles count from 0 in table order).
  uint16_t Add(uint8_t type, const std::vector<uint8_t> &formatted, const std::vector<std::string> &strings = {});
  // Appends bytes as they are (for malformed tables); they count as one structure.
  void AddRaw(const std::vector<uint8_t> &bytes);

  const std::vector<uint8_t> &Bytes() const { return bytes_; }
  uint16_t Count() const { return count_; }
  uint16_t LargestStructure() const { return largest_; }

 private:
  std::vector<uint8_t> bytes_;
  uint16_t count_ = 0;
  uint16_t largest_ = 0;
};

struct SmbiosContent {
  bool qxi_record = true;               // the "$QXI" group and the engine's record
  uint8_t qxi_type = kSmbiosEngineRecordDefaultType;
  bool fault_unterminated = false;      // the first structure's string set is never closed
  std::array<uint32_t, 6> fwsts = {};   // FWSTS1-6 for the record's "QXI1" entry
};

// The default structure table for the content.
SmbiosTableBuilder DefaultSmbiosTable(const SmbiosContent &content);

// The 31-byte entry point of a table, with both checksums.
std::array<uint8_t, kSmbiosEntryPointSize> BuildSmbiosEntryPoint(uint32_t table_address, uint16_t table_length,
                                                                 uint16_t structure_count, uint16_t largest_structure);

// Installed tables: the low memory holding the structure table (RAM of the machine while this
// lives) and the entry point in the BIOS area.
class SmbiosTables {
 public:
  SmbiosTables() = default;
  ~SmbiosTables();
  SmbiosTables(const SmbiosTables &) = delete;
  SmbiosTables &operator=(const SmbiosTables &) = delete;

  // Places the table and its entry point and registers the entry point with the firmware. False
  // with a message when the host refuses the memory or the BIOS area is full.
  bool Install(Machine &machine, Firmware &firmware, const SmbiosTableBuilder &table, std::string *error);
  // Writes the entry point's bytes as they are (to model a damaged one) and registers them.
  bool InstallEntryPoint(Machine &machine, Firmware &firmware, const std::vector<uint8_t> &entry_point,
                         std::string *error);

  uint64_t entry_point() const { return entry_point_; }
  uint64_t table_address() const { return table_; }

 private:
  bool MapTable(Machine &machine, const std::vector<uint8_t> &bytes, std::string *error);

  Machine *machine_ = nullptr;
  void *mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint64_t table_ = 0;
  uint64_t entry_point_ = 0;
};

}  // namespace sim
