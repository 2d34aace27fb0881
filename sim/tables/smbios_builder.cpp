/*
 * Builds the default SMBIOS 2.x structure table from a board's settings and installs it with its
 * entry point. DefaultSmbiosTable assembles structures through SmbiosTableBuilder, which appends
 * header, formatted bytes and strings and counts handles; BuildSmbiosEntryPoint then describes the
 * finished table. SmbiosTables copies the table into fresh host pages below 4 GB, adds them as
 * machine RAM at their own address, puts the entry point into the shared BIOS area and registers
 * that address with the firmware. The board part runs this at power-on and holds the SmbiosTables,
 * so the memory stays machine RAM until the part is destroyed.
 */
#include "sim/tables/smbios_builder.h"

#include <sys/mman.h>

#include <cstring>
#include <memory>

#include "sim/board/board.h"
#include "sim/board/board_part.h"
#include "sim/chipset/chipset_board.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/tables/bios_area.h"
#include "uefi/uefi.h"

namespace sim {

namespace {

// Mapping granule for the structure table: its size is rounded up to whole pages.
constexpr uint64_t kPageSize = 4096;

// Structure types of the default table.
constexpr uint8_t kTypeBios = 0;
constexpr uint8_t kTypeSystem = 1;
constexpr uint8_t kTypeBaseboard = 2;
constexpr uint8_t kTypeProcessor = 4;
constexpr uint8_t kTypeGroup = 14;
constexpr uint8_t kTypeMemoryDevice = 17;
constexpr uint8_t kTypeEnd = 127;

// Kind byte at offset 4 of the engine record; kind 1 means each entry carries FWSTS1-6.
constexpr uint8_t kEngineRecordKindFwsts = 1;

// Little-endian store of a 16-bit value at byte index at; v must already hold both bytes.
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t value) {
  v[at] = static_cast<uint8_t>(value);
  v[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Little-endian store of four bytes, lowest first: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Returns the byte that makes the sum of all bytes plus itself 0 modulo 256: bytes summing to 0x2F
// give 0xD1. When the sum is already 0, the cast turns 0x100 into 0.
uint8_t Checksum(const uint8_t *bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

// Formatted areas are given from offset 4 on; F(offset) addresses them by structure offset.
struct Formatted {
  // The vector skips the 4-byte header: Formatted(0x18) holds 20 bytes, and f[4] is bytes[0].
  explicit Formatted(size_t length) : bytes(length - 4, 0) {}
  uint8_t &operator[](size_t offset) { return bytes[offset - 4]; }
  void Word(size_t offset, uint16_t value) { Put16(bytes, offset - 4, value); }
  void Dword(size_t offset, uint32_t value) { Put32(bytes, offset - 4, value); }
  std::vector<uint8_t> bytes;
};

// Type 0 formatted area of length 0x18; its string numbers 1-3 refer to the three strings
// DefaultSmbiosTable passes with it.
std::vector<uint8_t> BiosInformation() {
  Formatted f(0x18);
  f[4] = 1;  // vendor
  f[5] = 2;  // version
  f.Word(6, 0xE800);
  f[8] = 3;     // release date
  f[9] = 0xFF;  // ROM size: 16 MB and more
  f.Dword(10, 0x0BCB9880);
  f[18] = 0x03;
  f[19] = 0x0D;
  f[20] = 5;  // system BIOS release
  f[21] = 26;
  f[22] = 0xFF;  // no embedded controller firmware
  f[23] = 0xFF;
  return f.bytes;
}

// Type 1 area of length 0x1B; string numbers 1-4 at offsets 4-7 and 5-6 at offsets 25-26 match the
// six strings given with it.
std::vector<uint8_t> SystemInformation() {
  Formatted f(0x1B);
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(i + 1);
  const uint8_t uuid[16] = {0x3A, 0x61, 0x0D, 0x7E, 0x51, 0x92, 0x4C, 0x11, 0x8E, 0x0B, 0x00, 0x1F, 0x5B, 0x2D, 0x77, 0x10};
  for (int i = 0; i < 16; ++i) f[8 + i] = uuid[i];
  f[24] = 6;  // woken by the power switch
  f[25] = 5;  // SKU
  f[26] = 6;  // family
  return f.bytes;
}

// Type 2 area; string numbers 1-5 at offsets 4-8 match the first five of the six strings passed
// with it.
std::vector<uint8_t> BaseboardInformation() {
  Formatted f(0x0F);
  for (int i = 0; i < 5; ++i) f[4 + i] = static_cast<uint8_t>(i + 1);
  f[9] = 0x09;  // hosting board, replaceable
  f[10] = 6;    // location in chassis
  f.Word(11, 0xFFFF);
  f[13] = 0x0A;  // motherboard
  return f.bytes;
}

// Type 4 area of length 0x2A; its string numbers 1-6 match the six strings passed with it in
// DefaultSmbiosTable.
std::vector<uint8_t> Processor() {
  Formatted f(0x2A);
  f[4] = 1;     // socket
  f[5] = 3;     // central processor
  f[6] = 0xC6;  // family
  f[7] = 2;     // manufacturer
  f.Dword(8, 0x000906EA);
  f.Dword(12, 0xBFEBFBFF);
  f[16] = 3;  // version
  f[17] = 0x8B;
  f.Word(18, 100);
  f.Word(20, 4700);
  f.Word(22, 3600);
  f[24] = 0x41;  // populated, enabled
  f[25] = 0x01;
  f.Word(26, 0xFFFF);
  f.Word(28, 0xFFFF);
  f.Word(30, 0xFFFF);
  f[32] = 4;  // serial number
  f[33] = 5;  // asset tag
  f[34] = 6;  // part number
  f[35] = 8;
  f[36] = 8;
  f[37] = 16;
  f.Word(38, 0x00FC);
  f.Word(40, 0x00C6);
  return f.bytes;
}

// Type 17 area of length 0x28 with the size in megabytes at offset 12; both devices pass 8192.
// String numbers 1-6 match the six strings given per device.
std::vector<uint8_t> MemoryDevice(uint16_t size_mb) {
  Formatted f(0x28);
  f.Word(4, 0xFFFE);  // no array structure
  f.Word(6, 0xFFFE);
  f.Word(8, 64);
  f.Word(10, 64);
  f.Word(12, size_mb);
  f[14] = 0x09;  // DIMM
  f[16] = 1;     // locator
  f[17] = 2;     // bank locator
  f[18] = 0x1A;  // DDR4
  f.Word(19, 0x0080);
  f.Word(21, 2666);
  f[23] = 3;  // manufacturer
  f[24] = 4;  // serial number
  f[25] = 5;  // asset tag
  f[26] = 6;  // part number
  f[27] = 1;
  f.Word(32, 2666);
  f.Word(34, 1200);
  f.Word(36, 1200);
  f.Word(38, 1200);
  return f.bytes;
}

// Type 131 area of length 0x40 with the marker's five bytes at offsets 56-60 and no terminating
// NUL; it is added without strings.
std::vector<uint8_t> QxbxVersion() {
  Formatted f(0x40);
  f[4] = 0x01;  // record revision
  f.Word(8, 16);
  f.Word(10, 1);
  f.Word(12, 30);
  f.Word(14, 2255);
  std::memcpy(&f[56], "Zovra", 5);
  return f.bytes;
}

// The engine's record: kind 1 and its entries, each the number of its name string and FWSTS1-6.
std::vector<uint8_t> EngineRecord(const std::vector<std::array<uint32_t, 6>> &entries) {
  // Two bytes of kind and entry count, then 25 bytes per entry (a string number and six dwords):
  // two entries give a formatted length of 6 + 50 = 56. The count is stored in one byte.
  Formatted f(6 + 25 * entries.size());
  f[4] = kEngineRecordKindFwsts;
  f[5] = static_cast<uint8_t>(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    size_t at = 6 + 25 * e;
    // Entry e names string e + 1, so entries map to the strings in the order the caller passes
    // them.
    f[at] = static_cast<uint8_t>(e + 1);
    for (int r = 0; r < 6; ++r) f.Dword(at + 1 + 4 * r, entries[e][r]);
  }
  return f.bytes;
}

std::vector<uint8_t> StructureBytes(uint8_t type, uint16_t handle, const std::vector<uint8_t> &formatted,
                                    const std::vector<std::string> &strings, bool close_strings) {
  // The length byte counts the header, so a 20-byte formatted vector gives 0x18; the handle bytes
  // are filled just after.
  std::vector<uint8_t> out = {type, static_cast<uint8_t>(4 + formatted.size()), 0, 0};
  Put16(out, 2, handle);
  out.insert(out.end(), formatted.begin(), formatted.end());
  for (const std::string &s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  // Left open, the structure ends right after the last string's own NUL.
  if (!close_strings) return out;
  // A structure without strings still needs two NULs; with strings, one extra NUL follows the last
  // string's.
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

uint16_t SmbiosTableBuilder::Add(uint8_t type, const std::vector<uint8_t> &formatted,
                                 const std::vector<std::string> &strings) {
  // Handles come from the count before AddRaw raises it, so the first structure gets 0.
  uint16_t handle = count_;
  AddRaw(StructureBytes(type, handle, formatted, strings, true));
  return handle;
}

void SmbiosTableBuilder::AddRaw(const std::vector<uint8_t> &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  ++count_;
  // The largest size counts the whole structure, strings included, and feeds the entry point's
  // maximum-structure field.
  if (bytes.size() > largest_) largest_ = static_cast<uint16_t>(bytes.size());
}

SmbiosTableBuilder DefaultSmbiosTable(const SmbiosContent &content) {
  SmbiosTableBuilder table;
  const std::vector<std::string> bios_strings = {"Brenz Corporation", "KVBRD.86B.0042.2026.1104", "11/04/2026"};
  // Only the cut BIOS structure is added: no end structure follows, and the entry point counts one
  // structure.
  if (content.fault_unterminated) {
    // The firmware cut the table inside the first structure's string set.
    table.AddRaw(StructureBytes(kTypeBios, 0, BiosInformation(), bios_strings, false));
    return table;
  }
  table.Add(kTypeBios, BiosInformation(), bios_strings);
  table.Add(kTypeSystem, SystemInformation(),
            {"Brenz Corporation", "KV-SXB Reference Board", "1.0", "KVB2611040042", "KVB-REF-01", "SXB"});
  table.Add(kTypeBaseboard, BaseboardInformation(),
            {"Brenz Corporation", "KVBRD", "1.0", "BQKV26110400", "Base Board Asset Tag", "Part Component"});
  table.Add(kTypeProcessor, Processor(), {"CPU0", "Brenz", "Brenz Core Processor", "To Be Filled", "Asset", "Part"});
  table.Add(kTypeMemoryDevice, MemoryDevice(8192), {"DIMM0", "CHANNEL A", "Brenz", "00000001", "DIMM0_AssetTag", "KV8G2666"});
  table.Add(kTypeMemoryDevice, MemoryDevice(8192), {"DIMM1", "CHANNEL B", "Brenz", "00000002", "DIMM1_AssetTag", "KV8G2666"});
  if (content.qxi_record) {
    // The group comes first and names the record that follows it.
    const uint16_t record_handle = static_cast<uint16_t>(table.Count() + 1);
    // Formatted length 8: string 1 names the group at offset 4, then one item holding the record's
    // type and handle.
    Formatted group(8);
    group[4] = 1;
    group[5] = content.qxi_type;
    group.Word(6, record_handle);
    table.Add(kTypeGroup, group.bytes, {"$QXI"});
    // The first entry is the engine's other firmware unit, which does not report these registers.
    const std::array<uint32_t, 6> other = {};
    // Entry 1 (string "QXI0") is all zero; entry 2 (string "QXI1") holds the registers read at
    // power-on.
    table.Add(content.qxi_type, EngineRecord({other, content.fwsts}), {"QXI0", "QXI1"});
  }
  // Added without strings, so StructureBytes closes it with two NULs.
  table.Add(kSmbiosQxbxType, QxbxVersion());
  // The end structure has no formatted bytes: its header length is 4.
  table.Add(kTypeEnd, {});
  return table;
}

std::array<uint8_t, kSmbiosEntryPointSize> BuildSmbiosEntryPoint(uint32_t table_address, uint16_t table_length,
                                                                 uint16_t structure_count, uint16_t largest_structure) {
  // Zero-filled, so both checksum bytes are 0 while the checksums are summed.
  std::vector<uint8_t> e(kSmbiosEntryPointSize, 0);
  std::memcpy(&e[0], "_SM_", 4);
  // Entry point length, 31.
  e[0x05] = kSmbiosEntryPointSize;
  e[0x06] = 2;  // version 2.8
  e[0x07] = 8;
  Put16(e, 0x08, largest_structure);
  std::memcpy(&e[0x10], "_DMI_", 5);
  Put16(e, 0x16, table_length);
  Put32(e, 0x18, table_address);
  Put16(e, 0x1C, structure_count);
  // BCD form of the same 2.8 revision.
  e[0x1E] = 0x28;
  // The intermediate checksum covers "_DMI_" to the end; the whole one all 31 bytes.
  e[0x15] = Checksum(&e[0x10], kSmbiosEntryPointSize - 0x10);
  // Computed after the intermediate checksum, because the whole sum covers byte 0x15 as well.
  e[0x04] = Checksum(e.data(), kSmbiosEntryPointSize);
  std::array<uint8_t, kSmbiosEntryPointSize> out;
  std::memcpy(out.data(), e.data(), out.size());
  return out;
}

SmbiosTables::~SmbiosTables() {
  if (machine_ != nullptr) {
    // The range leaves the machine's RAM before munmap below releases its pages.
    if (mapping_ != nullptr) machine_->RemoveRam(table_);
    // Acts only when this machine is still the one attached to the BIOS area.
    DetachBiosArea(*machine_);
  }
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
}

bool SmbiosTables::MapTable(Machine &machine, const std::vector<uint8_t> &bytes, std::string *error) {
  machine_ = &machine;
  // Rounded up to whole pages: 1000 bytes take 4096 and 4097 take 8192; an empty table still gets
  // one page.
  mapping_size_ = (bytes.size() + kPageSize - 1) / kPageSize * kPageSize;
  if (mapping_size_ == 0) mapping_size_ = kPageSize;
  // MAP_32BIT asks for an address in the low 2 GB, so the 32-bit address cast in Install keeps it
  // whole.
  void *p = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) {
    if (error) *error = "smbios: no host memory below 4 GB for the structure table";
    return false;
  }
  mapping_ = p;
  // The host address doubles as the guest physical address, as with the BIOS area.
  table_ = reinterpret_cast<uint64_t>(p);
  std::memcpy(p, bytes.data(), bytes.size());
  machine.AddRam(table_, mapping_size_);
  return true;
}

bool SmbiosTables::Install(Machine &machine, Firmware &firmware, const SmbiosTableBuilder &table, std::string *error) {
  // The table must be placed first, because the entry point carries its address.
  if (!MapTable(machine, table.Bytes(), error)) return false;
  auto entry = BuildSmbiosEntryPoint(static_cast<uint32_t>(table_), static_cast<uint16_t>(table.Bytes().size()),
                                     table.Count(), table.LargestStructure());
  return InstallEntryPoint(machine, firmware, std::vector<uint8_t>(entry.begin(), entry.end()), error);
}

bool SmbiosTables::InstallEntryPoint(Machine &machine, Firmware &firmware, const std::vector<uint8_t> &entry_point,
                                     std::string *error) {
  machine_ = &machine;
  // Attaching may clear the area and restart placement when another machine held it.
  if (!AttachBiosArea(machine)) {
    if (error) *error = "smbios: the host refuses the BIOS area at 0xE0000";
    return false;
  }
  // Lands on the next 16-byte step; 0 means the area is detached or full.
  entry_point_ = PlaceInBiosArea(entry_point.data(), entry_point.size());
  if (entry_point_ == 0) {
    if (error) *error = "smbios: no room for the entry point in the BIOS area";
    return false;
  }
  EFI_GUID guid = SMBIOS_TABLE_GUID;
  // Registers the entry point's address under the SMBIOS table GUID, so software finds it through
  // the configuration table as well as by scanning.
  firmware.AddConfigurationTable(guid, reinterpret_cast<void *>(entry_point_));
  return true;
}

namespace {

// Name under which the part registers; its settings live in the [smbios] section.
constexpr char kPartName[] = "smbios";

class SmbiosPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    // A board with present = 0 powers on without SMBIOS.
    if (board.Number("smbios", "present") == 0) return true;
    SmbiosContent content;
    content.qxi_record = board.Number("smbios", "qxi_record") != 0;
    uint64_t type = board.Number("smbios", "qxi_type");
    // The key is read as 64 bits; a value above one byte is refused rather than truncated.
    if (type > 0xFF) {
      if (error) *error = board.Where("smbios", "qxi_type") + "[smbios] qxi_type is not a structure type (0-255)";
      return false;
    }
    content.qxi_type = static_cast<uint8_t>(type);
    content.fault_unterminated = board.Number("smbios", "fault_unterminated") != 0;
    // The firmware copies the registers once, while it boots; later changes do not reach the table.
    if (Chipset *chipset = ChipsetOf(board))
      for (int i = 0; i < 6; ++i) content.fwsts[i] = chipset->engine().Fwsts(i + 1);
    // The table is rebuilt from the settings read above and installed through tables_, whose
    // lifetime bounds the machine RAM it adds.
    return tables_.Install(board.machine(), board.firmware(), DefaultSmbiosTable(content), error);
  }

 private:
  SmbiosTables tables_;
};

// After the chipset and the engine, so the record holds what the engine reported at power-on.
BoardPartRegistration registration({
    kPartName,
    45,
    {
        {"smbios", "present", BoardKeyKind::kNumber, "1", "0 leaves the SMBIOS table out of the configuration table"},
        {"smbios", "qxi_record", BoardKeyKind::kNumber, "1",
         "0 leaves out the \"$QXI\" group and the engine's status record"},
        {"smbios", "qxi_type", BoardKeyKind::kNumber, "221", "structure type of the engine's status record"},
        {"smbios", "fault_unterminated", BoardKeyKind::kNumber, "0",
         "fault: the first structure's strings have no closing double NUL before the table's end"},
    },
    [] { return std::make_unique<SmbiosPart>(); },
});

}  // namespace

}  // namespace sim
