/*
 * Builds the byte images of the firmware tables that low-memory scanners look for and, as a board
 * part, places them at power-on. Each builder sizes a zeroed vector, writes fields little-endian
 * at fixed offsets and computes its checksum last, once every other byte is final. AcpiTablesPart
 * validates the [tables] keys and attaches the legacy BIOS area. It first places the tables the
 * RSDT lists, so their addresses are known, then the RSDT, and writes the root pointer at its
 * configured address last; it detaches the area when destroyed.
 */
#include "sim/tables/acpi_tables.h"

#include <cstring>
#include <memory>

#include "sim/board/board.h"
#include "sim/board/board_part.h"
#include "sim/core/machine.h"
#include "sim/tables/bios_area.h"

namespace sim {

namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kRsdpSize = 20;
constexpr size_t kRsdpChecksum = 8;
constexpr size_t kTableChecksum = 9;
constexpr char kOemId[] = "KIVSIM";
constexpr char kOemTableId[] = "KIVBOARD";
constexpr size_t kPirHeaderSize = 32;
constexpr size_t kPirChecksum = 31;
constexpr size_t kIbftSize = 512;
constexpr size_t kIbftHeaderSize = 48;
constexpr size_t kIbftControl = 48, kIbftInitiator = 72, kIbftNic1 = 152, kIbftNic2 = 312;
constexpr size_t kIbftNicLength = 102, kIbftNicBdf = 96;
constexpr size_t kIbftControlLength = 18, kIbftInitiatorLength = 74;

// Little-endian store into bytes that must already be sized; nothing here grows the vector.
void Put(std::vector<uint8_t> &bytes, size_t offset, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Pads short text with spaces and cuts long text at width, so an OEM ID longer than 6 characters
// loses its tail.
void PutText(std::vector<uint8_t> &bytes, size_t offset, const std::string &text, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// The byte that makes the range sum to zero.
uint8_t Checksum(const std::vector<uint8_t> &bytes, size_t begin, size_t end, size_t at) {
  // The byte at 'at' is skipped, so a stale value there does not matter: a sum of 0x37 over the
  // rest gives 0xC9, and a sum of 0 gives 0x100, which the cast turns into 0.
  uint8_t sum = 0;
  for (size_t i = begin; i < end; ++i)
    if (i != at) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

}  // namespace

std::vector<uint8_t> BuildAcpiTable(const char signature[4], const std::vector<uint8_t> &body, uint8_t revision) {
  std::vector<uint8_t> t(kHeaderSize);
  std::memcpy(t.data(), signature, 4);
  // Length covers header and body: an RSDT with three entries is 36 + 12 = 48.
  Put(t, 4, kHeaderSize + body.size(), 4);
  t[8] = revision;
  PutText(t, 10, kOemId, 6);
  PutText(t, 16, kOemTableId, 8);
  Put(t, 24, 1, 4);                      // OEM revision
  PutText(t, 28, "KIV ", 4);             // creator ID
  Put(t, 32, 1, 4);                      // creator revision
  t.insert(t.end(), body.begin(), body.end());
  // Computed only after the body is appended, because the checksum covers the whole table.
  t[kTableChecksum] = Checksum(t, 0, t.size(), kTableChecksum);
  return t;
}

std::vector<uint8_t> BuildRsdp(uint32_t rsdt_address) {
  std::vector<uint8_t> p(kRsdpSize);
  std::memcpy(p.data(), "RSD PTR ", 8);
  PutText(p, 9, kOemId, 6);
  // Revision 0 means the 20-byte structure, and the checksum covers all 20 bytes.
  p[15] = 0;  // revision 0: ACPI 1.0, RSDT only
  Put(p, 16, rsdt_address, 4);
  p[kRsdpChecksum] = Checksum(p, 0, kRsdpSize, kRsdpChecksum);
  return p;
}

std::vector<uint8_t> BuildRsdt(const std::vector<uint32_t> &entries) {
  std::vector<uint8_t> body(entries.size() * 4);
  for (size_t i = 0; i < entries.size(); ++i) Put(body, 4 * i, entries[i], 4);
  return BuildAcpiTable("RSDT", body);
}

std::vector<uint8_t> BuildMcfg(uint64_t base, uint32_t bus_count) {
  // bus_count must be at least 1, or the end bus wraps to 255; 256 buses give end bus 255.
  std::vector<uint8_t> body(8 + 16);  // reserved, then one allocation
  Put(body, 8, base, 8);
  Put(body, 16, 0, 2);  // segment
  body[18] = 0;         // start bus
  body[19] = static_cast<uint8_t>(bus_count - 1);
  return BuildAcpiTable("MCFG", body);
}

std::vector<uint8_t> BuildAsf() {
  // One information record (type 0, last-record bit set): watchdog and polling values.
  std::vector<uint8_t> body(20);
  // Record header: a type byte with its top bit set, then the record length 20 at offset 2, the
  // size of the whole body.
  body[0] = 0x80;
  Put(body, 2, 20, 2);
  body[4] = 0xFF;  // minimum watchdog reset value
  body[5] = 0xFF;  // minimum polling interval
  return BuildAcpiTable("ASF!", body, 0x20);
}

std::vector<uint8_t> BuildPir(uint16_t size) {
  // A size under 32 still gets the full header, while the size field keeps the value given.
  std::vector<uint8_t> t(size < kPirHeaderSize ? kPirHeaderSize : size);
  std::memcpy(t.data(), "$PIR", 4);
  Put(t, 4, 0x0100, 2);  // version 1.0
  Put(t, 6, size, 2);
  t[8] = 0;                  // router bus
  t[9] = 31 << 3;            // router device 31, function 0
  Put(t, 12, 0x8086, 2);     // compatible router
  Put(t, 14, 0x2918, 2);
  t[kPirChecksum] = Checksum(t, 0, t.size(), kPirChecksum);
  return t;
}

std::vector<uint8_t> BuildIbft(uint16_t nic1, uint16_t nic2, const std::string &oem_id) {
  std::vector<uint8_t> t(kIbftSize);
  std::memcpy(t.data(), "iBFT", 4);
  Put(t, 4, kIbftSize, 4);
  t[8] = 1;
  PutText(t, 10, oem_id, 6);
  PutText(t, 16, kOemTableId, 8);
  // Control structure: where the initiator and the two NIC structures are.
  t[kIbftControl] = 1;
  t[kIbftControl + 1] = 1;
  Put(t, kIbftControl + 2, kIbftControlLength, 2);
  Put(t, kIbftControl + 8, kIbftInitiator, 2);
  Put(t, kIbftControl + 10, kIbftNic1, 2);
  Put(t, kIbftControl + 14, kIbftNic2, 2);
  t[kIbftInitiator] = 2;
  t[kIbftInitiator + 1] = 1;
  Put(t, kIbftInitiator + 2, kIbftInitiatorLength, 2);
  const size_t nics[2] = {kIbftNic1, kIbftNic2};
  const uint16_t words[2] = {nic1, nic2};
  for (int i = 0; i < 2; ++i) {
    t[nics[i]] = 3;
    t[nics[i] + 1] = 1;
    Put(t, nics[i] + 2, kIbftNicLength, 2);
    t[nics[i] + 4] = static_cast<uint8_t>(i);
    t[nics[i] + 5] = 0x03;  // valid, firmware boot selected
    // 152 + 96 = 248 and 312 + 96 = 408, the kIbftNic1Bdf and kIbftNic2Bdf offsets the header
    // gives scanners.
    Put(t, nics[i] + kIbftNicBdf, words[i], 2);
  }
  t[kTableChecksum] = Checksum(t, 0, t.size(), kTableChecksum);
  return t;
}

namespace {

class AcpiTablesPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    Machine &machine = board.machine();
    uint64_t rsdp = board.Number("tables", "rsdp");
    bool ibft = board.Given("tables", "ibft_nic1") || board.Given("tables", "ibft_nic2");
    uint64_t pir = board.Number("tables", "pir_size");
    // With no table asked for, the BIOS area is never attached and machine_ stays null, so the
    // destructor detaches nothing.
    if (rsdp == 0 && !ibft && pir == 0) return true;
    // The whole 20-byte pointer must fit in the area, so an address within 20 bytes of its end is
    // refused too.
    if (rsdp != 0 && (rsdp < kBiosAreaBase || rsdp + kRsdpSize > kBiosAreaBase + kBiosAreaSize)) {
      *error = board.Where("tables", "rsdp") + "[tables] rsdp must lie in 0xE0000-0xFFFFF";
      return false;
    }
    // Checked before the uint16_t casts below, which would otherwise drop the high bits without
    // notice.
    if (pir > 0xFFFF || board.Number("tables", "ibft_nic1") > 0xFFFF || board.Number("tables", "ibft_nic2") > 0xFFFF) {
      *error = board.Where("tables", "pir_size") + "[tables] pir_size, ibft_nic1 and ibft_nic2 are 16-bit values";
      return false;
    }
    if (!AttachBiosArea(machine)) {
      *error = "the host refused the legacy BIOS area 0xE0000-0xFFFFF";
      return false;
    }
    // Set only after the attach succeeds, so the destructor detaches exactly then, even if placing
    // a table fails afterwards.
    machine_ = &machine;
    if (rsdp != 0 && !PlaceRoot(board, machine, rsdp, error)) return false;
    if (pir != 0 && !Place(BuildPir(static_cast<uint16_t>(pir)), error)) return false;
    if (ibft) {
      auto table = BuildIbft(static_cast<uint16_t>(board.Number("tables", "ibft_nic1")),
                             static_cast<uint16_t>(board.Number("tables", "ibft_nic2")), board.Text("tables", "ibft_oem_id"));
      if (!Place(table, error)) return false;
    }
    return true;
  }
  // The area must not outlive its machine as that machine's RAM.
  ~AcpiTablesPart() override {
    if (machine_ != nullptr) DetachBiosArea(*machine_);
  }

 private:
  Machine *machine_ = nullptr;

  static uint32_t Place(const std::vector<uint8_t> &table, std::string *error) {
    // No room is reported as 0, so callers treat 0 as failure, with error already set.
    uint64_t at = PlaceInBiosArea(table.data(), table.size());
    if (at == 0) *error = "the legacy BIOS area has no room left for the firmware tables";
    return static_cast<uint32_t>(at);
  }

  static bool PlaceRoot(Board &board, Machine &machine, uint64_t rsdp, std::string *error) {
    std::vector<uint32_t> entries;
    // An entry whose table has a zero signature, as firmware leaves for a table it removed.
    uint32_t blank = Place(std::vector<uint8_t>(kHeaderSize, 0), error);
    if (blank == 0) return false;
    entries.push_back(blank);
    // Needs both the key and a nonzero bus count; a disabled window reports zero buses, which
    // would make BuildMcfg's end bus wrap.
    if (board.Number("tables", "mcfg") != 0 && machine.EcamBusCount() != 0) {
      uint32_t mcfg = Place(BuildMcfg(machine.EcamBase(), machine.EcamBusCount()), error);
      if (mcfg == 0) return false;
      entries.push_back(mcfg);
    }
    if (board.Number("tables", "asf") != 0) {
      uint32_t asf = Place(BuildAsf(), error);
      if (asf == 0) return false;
      entries.push_back(asf);
    }
    std::vector<uint8_t> rsdt = BuildRsdt(entries);
    // Written after BuildRsdt computed the checksum, so the checksum still matches the original
    // length, not the override.
    if (board.Given("tables", "fault_rsdt_length")) Put(rsdt, 4, board.Number("tables", "fault_rsdt_length"), 4);
    uint32_t rsdt_at = Place(rsdt, error);
    if (rsdt_at == 0) return false;
    std::vector<uint8_t> pointer = BuildRsdp(rsdt_at);
    // The root pointer goes at the configured address rather than through Place, and only now,
    // because it needs the RSDT's address.
    machine.WritePhysical(rsdp, pointer.data(), pointer.size());
    return true;
  }
};

// Keys with a null default stay unset unless the board gives them, which is what Given tests for
// ibft_nic1, ibft_nic2 and fault_rsdt_length.
BoardPartRegistration registration({
    "acpi-tables",
    15,
    {
        {"tables", "rsdp", BoardKeyKind::kNumber, "0xF0010",
         "address of the ACPI root pointer in 0xE0000-0xFFFFF; 0 none (and no RSDT, MCFG or ASF!)"},
        {"tables", "mcfg", BoardKeyKind::kNumber, "1",
         "1 lists an MCFG table of the host bridge's window (absent while the window is disabled)"},
        {"tables", "asf", BoardKeyKind::kNumber, "0", "1 lists an ASF! table"},
        {"tables", "pir_size", BoardKeyKind::kNumber, "0",
         "size of a $PIR routing table, 0 none (32 or 40: a header scanners must skip)"},
        {"tables", "ibft_nic1", BoardKeyKind::kNumber, nullptr,
         "iSCSI boot table NIC 1 bus/device/function word (bus 15:8, device 7:3, function 2:0); unset: no iBFT"},
        {"tables", "ibft_nic2", BoardKeyKind::kNumber, nullptr, "iSCSI boot table NIC 2 bus/device/function word"},
        {"tables", "ibft_oem_id", BoardKeyKind::kText, "BRENZ", "OEM ID of the iSCSI boot table"},
        {"tables", "fault_rsdt_length", BoardKeyKind::kNumber, nullptr, "overrides the RSDT's length field"},
    },
    [] { return std::make_unique<AcpiTablesPart>(); },
});

}  // namespace

}  // namespace sim
