// The flash-backed NVM of the integrated-copper and newest 10 GbE controllers ([nicN] xarn =
// xvdo or xveu). The word registers EERD and EEWR (nic_eeprom.h) reach a shadow RAM: the EEPROM
// part of [nicN] eeprom_words words stands for it. At power-on the shadow is loaded from the valid
// bank of the controller's serial flash ([nicN] spi_flash_jedec_id, spi_flash_size, flash_image):
// bank 0 at byte 0, bank 1 right after the shadow's bytes; a bank is valid when the low byte of
// its word 0 has bits 7:6 = 01b (bank 0 wins when both are). Without a valid bank the shadow keeps
// the part's words.
//
//   0x10010 EEC (the controller's; replaces xarn_eeprom.cpp's register for these personalities)
//     bit 8      (read-only) xvdo: set; xveu: set in [nicN] nvm_mode 0 and 1
//     bits 14:11 (read-only) log2(shadow words) - 6
//     bit 23     a written 1 starts an update: the shadow's words go to the other bank (erased
//                and programmed), which becomes the valid one, and the old bank's word 0 loses
//                bit 6, so it is invalid; reads 0
//     bit 25     (read-only) bank 1 is the valid bank
//     bit 26     (read-only) the last update is done: clear from the start of an update until
//                [nicN] flash_update_ms later (never with fault_flash_update_never_done); set at
//                power-on
//     bits 5:4   the flash write enable (10b: the flash window programs, xarn_flash.h), kept
// A controller without a flash part has no banks: an update only runs its time.
//
// Keys of [nicN]: flash_update_ms (5), nvm_mode (0, 1 or 2; xveu); fault_flash_update_never_done
// is read (the gigabit personalities declare it).
// Counters: nicN.nvm.updates (updates started).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/serial_flash_chip.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

constexpr uint32_t kPresent = 0x100, kSizeShift = 11, kSmallestLog2 = 6;
constexpr uint32_t kUpdate = 0x00800000, kBank1Valid = 0x02000000, kUpdateDone = 0x04000000;
constexpr uint32_t kFlashWriteEnable = 0x30;
constexpr uint8_t kSignatureMask = 0xC0, kSignatureValid = 0x40, kSignatureValidBit = 0x40;
constexpr uint32_t kSectorBytes = 4096;
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint64_t kMaxNvmMode = 2;

struct Config {
  bool newest = false;
  uint64_t nvm_mode = 0;
  uint64_t update_ns = 0;
  bool never_done = false;
};

class XarnNvmBlock : public NicBlock {
 public:
  XarnNvmBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine), number_(number), config_(config), updates_(section + ".nvm.updates") {
    bool microwire = false;
    NicEepromShape(machine_, number_, &words_, &microwire);
    Load();
  }

  bool Attach(NicRegisterFile &file) {
    return file.AddWindow({"EEC", XarnMac::kEec, 4, [this](uint32_t) { return Read(); },
                           [this](uint32_t, uint32_t data, uint32_t mask) {
                             const uint32_t kept = kFlashWriteEnable & mask;
                             kept_ = (kept_ & ~kept) | (data & kept);
                             Written(data & mask);
                           }});
  }

 private:
  uint32_t BankBytes() const { return words_ * 2; }

  bool BankValid(const uint8_t *data, uint32_t bank) const {
    return (data[bank * BankBytes()] & kSignatureMask) == kSignatureValid;
  }

  // The shadow RAM from the valid bank.
  void Load() {
    SerialFlashChip *chip = NicSerialFlashChip(machine_, number_);
    if (chip == nullptr || words_ == 0 || 2 * BankBytes() > chip->flash().TotalSize()) return;
    const uint8_t *data = chip->flash().Data();
    for (uint32_t bank = 0; bank < 2; ++bank) {
      if (!BankValid(data, bank)) continue;
      valid_bank_ = static_cast<int>(bank);
      const uint8_t *words = data + bank * BankBytes();
      for (uint32_t i = 0; i < words_; ++i)
        NicEepromPoke(machine_, number_, i, static_cast<uint16_t>(words[2 * i] | words[2 * i + 1] << 8));
      return;
    }
  }

  uint32_t Read() {
    uint32_t log2 = 0;
    while (words_ != 0 && (1u << (log2 + 1)) <= words_) ++log2;
    uint32_t value = kept_ | (words_ != 0 ? (log2 - kSmallestLog2) << kSizeShift : 0);
    if (!config_.newest || config_.nvm_mode <= 1) value |= kPresent;
    if (valid_bank_ == 1) value |= kBank1Valid;
    if (!config_.never_done && machine_.clock().NowNs() >= done_ns_) value |= kUpdateDone;
    return value;
  }

  void Written(uint32_t data) {
    if (!(data & kUpdate)) return;
    machine_.Count(updates_);
    done_ns_ = machine_.clock().NowNs() + config_.update_ns;
    Commit();
  }

  // The shadow to the other bank, which becomes the valid one.
  void Commit() {
    SerialFlashChip *chip = NicSerialFlashChip(machine_, number_);
    if (chip == nullptr || words_ == 0 || 2 * BankBytes() > chip->flash().TotalSize()) return;
    FlashArray &flash = chip->flash();
    const uint32_t target = valid_bank_ == 0 ? 1 : 0;
    std::vector<uint8_t> image(BankBytes());
    for (uint32_t i = 0; i < words_; ++i) {
      uint16_t word = 0xFFFF;
      NicEepromPeek(machine_, number_, i, &word);
      image[2 * i] = static_cast<uint8_t>(word);
      image[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    // Erase the sectors the bank covers, keeping what else they hold.
    const uint32_t start = target * BankBytes(), end = start + BankBytes();
    const uint32_t first = start / kSectorBytes * kSectorBytes;
    const uint32_t last = (end + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    std::vector<uint8_t> sectors(last - first);
    flash.Read(first, sectors.data(), static_cast<uint32_t>(sectors.size()));
    std::memcpy(sectors.data() + (start - first), image.data(), image.size());
    for (uint32_t s = first; s < last; s += kSectorBytes) flash.Erase(s, kSectorBytes);
    flash.Program(first, sectors.data(), static_cast<uint32_t>(sectors.size()));
    if (valid_bank_ >= 0) {
      const uint32_t old = static_cast<uint32_t>(valid_bank_) * BankBytes();
      uint8_t low = 0;
      flash.Read(old, &low, 1);
      low = static_cast<uint8_t>(low & ~kSignatureValidBit);
      flash.Program(old, &low, 1);
    }
    valid_bank_ = static_cast<int>(target);
    flash.Sync();
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string updates_;
  uint32_t words_ = 0;
  int valid_bank_ = -1;
  uint64_t done_ns_ = 0;
  uint32_t kept_ = 0;  // the flash write enable bits
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  if (personality != "xvdo" && personality != "xveu") return nullptr;
  Config config;
  config.newest = personality == "xveu";
  config.nvm_mode = c.board.Number(c.section, "nvm_mode");
  if (config.nvm_mode > kMaxNvmMode) {
    *error = c.board.Where(c.section, "nvm_mode") + "[" + c.section + "] nvm_mode must be 0, 1 or 2";
    return nullptr;
  }
  config.update_ns = c.board.Number(c.section, "flash_update_ms") * kNsPerMs;
  config.never_done = c.board.Number(c.section, "fault_flash_update_never_done") != 0;
  auto block = std::make_unique<XarnNvmBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

// After the serial flash port (30), whose part holds the banks.
NicBlockRegistration registration({
    "nic-xarn-nvm",
    35,
    {{"flash_update_ms", BoardKeyKind::kNumber, "5", "xarn xvdo/xveu: milliseconds an NVM update takes"},
     {"nvm_mode", BoardKeyKind::kNumber, "0",
      "xarn xveu: 0 writes through the flash software interface, 1 word registers, 2 no EEPROM bit"}},
    Make,
});

}  // namespace

}  // namespace sim
