// The flash port of the 10 GbE controllers: see xarn_flash.h.
#include "sim/nic/xarn/xarn_flash.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/serial_flash_chip.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using F = XarnFlash;

constexpr NicField kClock{"clock", 0, 0, NicAccess::kReadWrite};
constexpr NicField kChipSelect{"chip_select", 1, 1, NicAccess::kReadWrite};
constexpr NicField kDataOut{"data_out", 2, 2, NicAccess::kReadWrite};
constexpr NicField kDataIn{"data_in", 3, 3, NicAccess::kReadOnly};
constexpr NicField kRequest{"request", 4, 4, NicAccess::kReadWrite};
constexpr NicField kGrant{"grant", 5, 5, NicAccess::kReadOnly};
constexpr NicField kSoftwareInterface{"software_interface", 6, 6, NicAccess::kReadOnly};
constexpr NicField kSizeLow{"size_low", 14, 12, NicAccess::kReadOnly};
constexpr NicField kSizeHigh{"size_high", 19, 17, NicAccess::kReadOnly};
constexpr NicField kBusy{"busy", 30, 30, NicAccess::kReadOnly};
constexpr NicField kErase{"erase", 31, 31, NicAccess::kSelfClearing};
// Power-on FLA has chip select (bit 1) and data_in (bit 3) set: the pins idle deselected and the
// data line reads high.
constexpr uint32_t kFlaReset = 1u << 1 | 1u << 3;
// Older families show the size code in bits 10:8 and the whole-part bit in bit 13 of their size
// register; xveu uses bits 8:6 and bit 2 of its own.
constexpr NicField kCode{"size_code", 10, 8, NicAccess::kReadOnly};
constexpr NicField kFull{"full", 13, 13, NicAccess::kReadOnly};
constexpr NicField kCodeXveu{"size_code", 8, 6, NicAccess::kReadOnly};
constexpr NicField kFullXveu{"full", 2, 2, NicAccess::kReadOnly};
constexpr NicField kOpcodes{"opcodes", 15, 0, NicAccess::kReadWrite};
constexpr NicField kUpdateCode{"code", 15, 0, NicAccess::kReadWrite};
constexpr NicField kUpdateDone{"done", 29, 29, NicAccess::kReadOnly};
constexpr NicField kUpdateFailed{"failed", 30, 30, NicAccess::kReadOnly};
constexpr NicField kUpdateStart{"start", 31, 31, NicAccess::kSelfClearing};
// Window writes program the part only while EEC bits 5:4 hold 2, i.e. binary 10; the values 0, 1
// and 3 all refuse them.
constexpr uint32_t kEecFlashWriteShift = 4, kEecFlashWriteBits = 3, kWritesEnabled = 2;
constexpr uint64_t kMaxSizeCode = 7;
constexpr uint64_t kNsPerMs = 1000000;
// This is the default firmware authentication time, which Make turns into 1,000,000,000 ns.
constexpr uint64_t kAuthMs = 1000;
// A free-area pointer with bit 15 set counts 4 KB units in its low 15 bits; otherwise it is a byte
// offset. For example, 0x8003 gives 3 << 12 = 0x3000, while 0x0200 stays 0x200.
constexpr uint16_t kPointerInUnits = 0x8000, kPointerUnits = 0x7FFF;
constexpr uint32_t kUnitShift = 12;
// A module whose first four bytes equal this mark, without its terminating zero, fails the update.
constexpr char kRejectMark[] = "BAD!";
// The update codes and the shadow-RAM word that points at each code's module.
struct CodeWord {
  uint32_t code;
  uint32_t word;
};
// For an update code found here, a successful update swaps the named shadow-RAM word with the
// free-area word; a code not listed swaps nothing.
constexpr CodeWord kModuleWords[] = {{1, 0x3A}, {5, 4}, {0xFE, 5}};

struct Config {
  bool newest = false;
  uint64_t size_code = 0;
  bool full = false;
  uint64_t nvm_mode = 0;
  bool grant_never = false;
  uint64_t auth_ns = 0;
  bool auth_never = false;
  bool update_pending = false;
  bool first = false;  // xvam: no size register, the window is a BAR of its own
};

// The block is also an MMIO device, so that xvam's separate flash BAR can reach MmioRead and
// MmioWrite directly.
class XarnFlashBlock : public NicBlock, public MmioDevice {
 public:
  XarnFlashBlock(Machine &machine, unsigned number, const std::string &section, SerialFlashChip *chip, const Config &config)
      : machine_(machine), number_(number), chip_(chip), config_(config),
        refused_(section + ".flash.refused_writes"), updates_(section + ".fw.updates") {
    Reset(ResetKind{});
  }

  bool Attach(NicRegisterFile &file, uint32_t window_offset, uint32_t window_size) {
    files_.push_back(&file);
    // Each function gets its own Port, which holds its own request timer.
    Port *port = &ports_.emplace_back();
    const uint32_t code = static_cast<uint32_t>(config_.size_code);
    uint32_t reset = kFlaReset;
    std::vector<NicField> fields = {kClock, kChipSelect, kDataOut, kDataIn, kRequest, kGrant, kBusy, kErase};
    if (config_.newest) {
      fields.insert(fields.end(), {kSoftwareInterface, kSizeLow, kSizeHigh});
      // The software_interface bit is set only when nvm_mode is 0.
      reset = kSoftwareInterface.Put(reset, config_.nvm_mode == 0);
      // The same size code appears twice in FLA, in bits 14:12 and again in bits 19:17.
      reset = kSizeHigh.Put(kSizeLow.Put(reset, code), code);
    }
    NicRegister *fla = file.Add({"FLA", F::kFla, reset, fields, [this, port](NicRegister &r) { Refresh(*port, r); },
                                 [this, port](NicRegister &r, const NicWrite &w) { Written(*port, r, w); }});
    bool ok = fla != nullptr;
    if (config_.newest) {
      ok = ok && file.Add({"FLASH_SIZE", F::kSizeCodesXveu, kFullXveu.Put(kCodeXveu.Put(0, code), config_.full),
                           {kCodeXveu, kFullXveu}}) != nullptr;
      ok = ok && file.Add({"FW_UPDATE", F::kFirmwareUpdate, 0, {kUpdateCode, kUpdateDone, kUpdateFailed, kUpdateStart},
                           [this](NicRegister &r) { RefreshUpdate(r); },
                           [this](NicRegister &r, const NicWrite &w) { UpdateWritten(r, w); }}) != nullptr;
    } else if (!config_.first) {
      ok = ok && file.Add({"FLASH_SIZE", F::kSizeCodes, kFull.Put(kCode.Put(0, code), config_.full), {kCode, kFull}}) != nullptr;
    }
    ok = ok && file.Add({"FLOP", F::kFlop, 0, {kOpcodes}}) != nullptr;
    // Make passes a window size of 0 when the flash is not mapped into BAR 0, and no window is
    // added then.
    if (ok && window_size != 0) {
      ok = file.AddWindow({"FLASH_WINDOW", window_offset, window_size,
                           [this](uint32_t offset) { return static_cast<uint32_t>(MmioRead(offset, 4)); },
                           [this, &file](uint32_t offset, uint32_t data, uint32_t mask) {
                             WindowWrite(file, offset, data, mask);
                           }});
    }
    // On a function reset the request timer is dropped and the part is deselected, as at power-on.
    file.OnReset([this, port] {
      port->request_since_ns = kNever;
      if (chip_) chip_->SetPins(true, false, false);
    });
    return ok;
  }

  void Reset(ResetKind) override {
    // The update state starts as done, unless fw_update_pending says the previous update has not
    // finished.
    update_done_ = !config_.update_pending;
    update_failed_ = false;
    verdict_ns_ = kNever;
  }

  // The second memory BAR of the first family, and the window's reads.
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    // With no part fitted, every read returns all ones.
    if (chip_ == nullptr) return ~uint64_t{0};
    const uint32_t size = chip_->config().size;
    // Bytes are gathered little-endian, and the offset wraps at the part's size. For example, a
    // 4-byte read at size − 2 returns the last two bytes followed by bytes 0 and 1.
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{chip_->flash().Data()[(offset + i) % size]} << (8 * i);
    return value;
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    if (files_.empty()) return;
    uint32_t mask = 0;
    // The byte mask is built from the access width and capped at 4 bytes, so width 2 gives 0xFFFF
    // and an 8-byte write programs only its low four bytes.
    for (unsigned i = 0; i < width && i < 4; ++i) mask |= 0xFFu << (8 * i);
    // Writes to the separate BAR are gated by the EEC seen through the first attached file.
    WindowWrite(*files_[0], static_cast<uint32_t>(offset), static_cast<uint32_t>(value), mask);
  }

 private:
  static constexpr uint64_t kNever = ~uint64_t{0};
  struct Port {
    // This is the time the request bit was first seen set; kNever means no request is pending.
    uint64_t request_since_ns = kNever;
  };

  // The grant appears kGrantNs after the request and lasts as long as the request stays set;
  // fault_fla_grant_never keeps it away for good.
  bool Granted(const Port &port) const {
    return !config_.grant_never && port.request_since_ns != kNever &&
           machine_.clock().NowNs() >= port.request_since_ns + F::kGrantNs;
  }

  // This runs on every FLA read. Without the grant, data_in reads 1, and busy mirrors the part's
  // status busy bit.
  void Refresh(Port &port, NicRegister &r) {
    const bool granted = r.Get(kRequest) != 0 && Granted(port);
    r.Set(kGrant, granted ? 1 : 0);
    r.Set(kDataIn, chip_ == nullptr || !granted || chip_->DataOut() ? 1 : 0);
    r.Set(kBusy, chip_ != nullptr && (chip_->Status() & SerialFlashChip::kStatusBusy) ? 1 : 0);
  }

  void Written(Port &port, NicRegister &r, const NicWrite &w) {
    // Rewriting FLA with the request still set keeps the original start time, so the wait for the
    // grant does not restart; clearing the request cancels it.
    if (r.Get(kRequest) == 0) port.request_since_ns = kNever;
    else if (port.request_since_ns == kNever) port.request_since_ns = machine_.clock().NowNs();
    if (chip_) {
      // Without the grant the pins stay the firmware's: the part sees itself deselected.
      if (Granted(port)) chip_->SetPins(r.Get(kChipSelect) != 0, r.Get(kClock) != 0, r.Get(kDataOut) != 0);
      else chip_->SetPins(true, false, false);
      // The erase bit erases the whole part whether or not the grant has come.
      if (NicWrote(w, kErase)) chip_->EraseWhole();
    }
    r.Set(kErase, 0);
    Refresh(port, r);
  }

  void WindowWrite(NicRegisterFile &file, uint32_t offset, uint32_t data, uint32_t mask) {
    const uint32_t eec = file.Read(XarnMac::kEec);
    const bool enabled = (eec >> kEecFlashWriteShift & kEecFlashWriteBits) == kWritesEnabled;
    for (uint32_t i = 0; i < 4; ++i) {
      // Only bytes enabled in the mask are programmed. For example, mask 0x0000FF00 programs
      // offset + 1 alone.
      if (!(mask & 0xFFu << (8 * i))) continue;
      const uint8_t byte = static_cast<uint8_t>(data >> (8 * i));
      // Each refused byte counts once, whether the cause is a missing part, writes not enabled, or
      // ProgramByte declining it.
      if (chip_ == nullptr || !enabled || !chip_->ProgramByte(offset + i, byte)) machine_.Count(refused_);
    }
  }

  void RefreshUpdate(NicRegister &r) {
    // The verdict is taken lazily, on the first FW_UPDATE read or write at or after verdict_ns_,
    // and it uses the code field as it stands at that moment; fault_fw_auth_never keeps done at 0
    // indefinitely.
    if (verdict_ns_ != kNever && !config_.auth_never && machine_.clock().NowNs() >= verdict_ns_) {
      verdict_ns_ = kNever;
      Judge(r.Get(kUpdateCode));
      update_done_ = true;
    }
    r.Set(kUpdateDone, update_done_ ? 1 : 0);
    r.Set(kUpdateFailed, update_failed_ ? 1 : 0);
  }

  void UpdateWritten(NicRegister &r, const NicWrite &w) {
    if (NicWrote(w, kUpdateStart)) {
      machine_.Count(updates_);
      update_done_ = false;
      update_failed_ = false;
      // A start while a judgment is still pending reschedules it; with auth_ns 0, the
      // RefreshUpdate that follows judges within the same write.
      verdict_ns_ = machine_.clock().NowNs() + config_.auth_ns;
    }
    r.Set(kUpdateStart, 0);
    RefreshUpdate(r);
  }

  // The firmware's check of the module in the free area, and its switch to a module it took.
  void Judge(uint32_t code) {
    uint16_t free_word = 0;
    NicEepromPeek(machine_, number_, F::kFreeAreaWord, &free_word);
    // The module's offset comes from the free-area word; for example, 0x8002 gives 0x2000.
    const uint32_t offset = free_word & kPointerInUnits ? static_cast<uint32_t>(free_word & kPointerUnits) << kUnitShift : free_word;
    uint8_t head[sizeof(kRejectMark) - 1] = {};
    // If the module lies beyond the part, or no part is fitted, the head stays zero and so does
    // not match the reject mark.
    if (chip_ != nullptr && offset + sizeof(head) <= chip_->config().size)
      std::memcpy(head, chip_->flash().Data() + offset, sizeof(head));
    update_failed_ = std::memcmp(head, kRejectMark, sizeof(head)) == 0;
    if (update_failed_) return;
    for (const CodeWord &entry : kModuleWords) {
      if (entry.code != code) continue;
      uint16_t module_word = 0;
      NicEepromPeek(machine_, number_, entry.word, &module_word);
      // The module word now points at the new module in the free area, and the free-area word
      // takes the module it replaced.
      NicEepromPoke(machine_, number_, entry.word, free_word);
      NicEepromPoke(machine_, number_, F::kFreeAreaWord, module_word);
    }
  }

  Machine &machine_;
  unsigned number_;
  SerialFlashChip *chip_;
  Config config_;
  std::string refused_, updates_;
  std::vector<NicRegisterFile *> files_;
  std::vector<Port> ports_;
  bool update_done_ = true, update_failed_ = false;
  uint64_t verdict_ns_ = kNever;
};

// This returns the smallest power of two that is at least value. For example, 0x30000 gives
// 0x40000, and both 0 and 1 give 1.
uint64_t PowerOfTwoAtLeast(uint64_t value) {
  uint64_t size = 1;
  while (size < value) size <<= 1;
  return size;
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  if (personality == "none") return nullptr;
  auto refuse = [&](const char *key, const std::string &why) -> std::unique_ptr<NicBlock> {
    *error = c.board.Where(c.section, key) + "[" + c.section + "] " + why;
    return nullptr;
  };
  Config config;
  config.newest = personality == "xveu";
  config.size_code = c.board.Number(c.section, "flash_size_code");
  if (config.size_code > kMaxSizeCode) return refuse("flash_size_code", "flash_size_code must be 0 to 7");
  config.full = c.board.Number(c.section, "flash_full") != 0;
  config.nvm_mode = c.board.Number(c.section, "nvm_mode");
  config.grant_never = c.board.Number(c.section, "fault_fla_grant_never") != 0;
  // The key is shared with the flash-less gigabit firmware, whose default is its own.
  const uint64_t auth_ms = c.board.Given(c.section, "fw_auth_ms") ? c.board.Number(c.section, "fw_auth_ms") : kAuthMs;
  config.auth_ns = auth_ms * kNsPerMs;
  config.auth_never = c.board.Number(c.section, "fault_fw_auth_never") != 0;
  config.update_pending = c.board.Number(c.section, "fw_update_pending") != 0;
  const bool first = personality == "xvam";
  config.first = first;
  SerialFlashChip *chip = NicSerialFlashChip(c.machine, c.number);
  auto block = std::make_unique<XarnFlashBlock>(c.machine, c.number, c.section, chip, config);
  uint32_t window_offset = 0, window_size = 0;
  // The NVM's size settings map the window: with neither a size code nor the whole-part bit the
  // controller shows no flash (and BAR 0 keeps its register size).
  if (!first && chip != nullptr && (config.size_code != 0 || config.full)) {
    window_offset = config.newest ? F::kWindowOffsetXveu : F::kWindowOffset;
    window_size = chip->config().size;
    // The BAR covers the registers up to the end of the window, rounded up to a power of two.
    const uint64_t bar = PowerOfTwoAtLeast(uint64_t{window_offset} + window_size);
    const uint64_t registers = c.board.Number(c.section, "register_bar");
    const uint64_t msix = c.board.Number(c.section, "msix_bar");
    // A register_bar of 0 passes this check, and each function's BAR then stays at 0.
    if (registers % bar != 0) return refuse("register_bar", "register_bar must be aligned to the flash BAR's size");
    // Function f's BAR starts at registers + f × bar, so the MSI-X range must miss the span from
    // registers up to registers + functions × bar; the check applies only when both addresses are
    // nonzero.
    if (msix != 0 && registers != 0 && msix + NicFunction::kMsixSize > registers && msix < registers + c.pci.size() * bar)
      return refuse("msix_bar", "msix_bar must lie outside the functions' register and flash ranges");
    // For example, with registers 0xF0000000, a bar of 0x40000 and two functions, the BARs sit at
    // 0xF0000000 and 0xF0040000.
    for (size_t f = 0; f < c.pci.size(); ++f)
      c.pci[f]->SetMemoryRanges(registers ? registers + f * bar : 0, bar, NicFunction::kMsixSize);
  }
  for (NicRegisterFile *file : c.functions) {
    // A refused register shows as the file's conflict, which stops the power-on.
    if (!block->Attach(*file, window_offset, window_size)) return block;
  }
  const uint64_t flash_bar = c.board.Number(c.section, "xvam_flash_bar");
  if (flash_bar != 0) {
    if (!first) return refuse("xvam_flash_bar", "xvam_flash_bar needs xarn = xvam (the others show the flash in BAR 0)");
    if (chip == nullptr) return refuse("xvam_flash_bar", "xvam_flash_bar needs a serial flash part (spi_flash_jedec_id)");
    const uint32_t size = chip->config().size;
    // For example, with a 0x100000-byte part and two functions, the address must be a multiple of
    // 0x200000; the functions' windows then follow each other at size steps, and every window
    // reads the same part.
    if (flash_bar > 0xFFFFFFFFu || flash_bar % (uint64_t{size} * c.pci.size()) != 0)
      return refuse("xvam_flash_bar", "xvam_flash_bar must be an address below 4 GB aligned to the part's size times the functions");
    for (size_t f = 0; f < c.pci.size(); ++f)
      c.pci[f]->SetFlashWindow(static_cast<uint32_t>(flash_bar + f * size), block.get(), size);
  }
  return block;
}

// After the MAC (20), which sizes xveu's register range, the serial flash port (30), whose part
// this is, and the NVM (35), whose EEC bits 5:4 the window reads.
NicBlockRegistration registration({
    "nic-xarn-flash",
    36,
    {{"flash_size_code", BoardKeyKind::kNumber, "0",
      "xarn: the flash size code (64 KB << code) in 0x110F4 bits 10:8, xveu 0x11048 bits 8:6 and FLA"},
     {"flash_full", BoardKeyKind::kNumber, "0", "xarn: 1 sets 0x110F4 bit 13 (xveu 0x11048 bit 2): the whole part is usable"},
     {"xvam_flash_bar", BoardKeyKind::kNumber, "0", "xarn xvam: the flash window's address (second memory BAR), 0 none"},
     {"fw_update_pending", BoardKeyKind::kNumber, "0", "xarn xveu: 1 the previous update has not finished (0x15F54 bit 29 clear)"},
     {"fault_fw_auth_never", BoardKeyKind::kNumber, "0", "xarn xveu: 1 the firmware never judges an update"}},
    Make,
});

}  // namespace

}  // namespace sim
