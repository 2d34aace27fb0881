/*
 * Keeps the shadow RAM of a flash-less gigabit controller. When a flash is fitted, it also models
 * the timed copy of that RAM back to the flash and the firmware's timed verdict on a new image.
 * Make builds one FlashlessBlock per controller and attaches SRWR, FLASHMODE, FLASHCFG and
 * FWUPDATE to each function's register file. The block registers itself by machine and controller
 * number, so the free functions at the end can reach it from the MAC's EECD hooks. Each timed
 * action only records a deadline, and Settle or a register's read hook completes it later, once
 * the clock has passed that deadline. The shadow is filled from the EEPROM model at construction
 * and again on every reset.
 */
#include "sim/nic/gigabit/gigabit_flashless.h"

#include <bit>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"

namespace sim {

namespace {

using F = GigabitFlashless;

// SRWR fields: start launches a timed write of the data half into the shadow word named by the
// address bits, and done stays clear until that write lands.
constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
constexpr NicField kAddress{"address", 15, 2, NicAccess::kReadWrite};
constexpr NicField kData{"data", 31, 16, NicAccess::kReadWrite};
// Register 0x1C as the flash-less part shows its flash.
constexpr NicField kProgramming{"programming", 6, 6, NicAccess::kReadOnly};
// Holds log2 of the flash size in 64 KB units, so 64 KB shows 0 and 8 MB (128 units) shows 7.
constexpr NicField kFlashSize{"flash_size", 19, 17, NicAccess::kReadOnly};
constexpr uint64_t kFlashSizeUnit = 64 * 1024;
// 0x12108: the firmware's own update of its module.
constexpr NicField kAuthDone{"done", 29, 29, NicAccess::kReadOnly};
constexpr NicField kAuthFailed{"failed", 30, 30, NicAccess::kReadOnly};
constexpr NicField kAuthStart{"start", 31, 31, NicAccess::kSelfClearing};
// Scales fw_auth_ms to the clock's nanoseconds: the default 100 ms puts the verdict 100,000,000 ns
// after the start.
constexpr uint64_t kNsPerMs = 1000000;
// The shadow-RAM words that point at the firmware and at the free area.
constexpr uint32_t kFirmwarePointerWord = 0x10, kFreeAreaPointerWord = 0x40;

// Per-controller settings, each field filled by Make from a [nicN] key before the block is built.
struct FlashSettings {
  bool present = false;
  uint32_t mode = 0;
  uint64_t size = 0;
  bool dump_done = true;
  uint64_t auth_ms = 0;
  bool image_good = true;
  bool auth_never_done = false;
};

class FlashlessBlock;
// Live blocks keyed by machine and controller number, constructed on first use; the constructor
// adds an entry and the destructor removes it.
std::map<std::pair<Machine *, unsigned>, FlashlessBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, FlashlessBlock *> blocks;
  return blocks;
}

class FlashlessBlock : public NicBlock {
 public:
  // The two fault flags leave a started SRWR write or a started flash copy unfinished for ever.
  FlashlessBlock(Machine &machine, unsigned number, const std::string &section, const FlashSettings &settings,
                 bool srwr_never_done, bool update_never_done)
      : machine_(machine),
        number_(number),
        flash_(settings.present),
        settings_(settings),
        srwr_never_done_(srwr_never_done),
        update_never_done_(update_never_done),
        shadow_writes_(section + ".shadow.writes"),
        updates_(section + ".flash.updates"),
        auth_runs_(section + ".fw_auth.runs") {
    // A second block for the same machine and number would replace this entry, leaving only the
    // later block reachable.
    Blocks()[{&machine_, number_}] = this;
    LoadShadow();
  }
  ~FlashlessBlock() override {
    // Withdraws the shadow vector from the EEPROM model before the vector is destroyed, so EERD
    // stops reading it.
    NicEepromShadow(machine_, number_, nullptr);
    Blocks().erase({&machine_, number_});
  }

  bool Attach(NicRegisterFile &file) {
    // Bit 6 reports separately updatable modules, which is flash_mode 0.
    uint32_t flash = kProgramming.Put(0, settings_.mode == 0 ? 1 : 0);
    // E.g. spi_flash_size 2 MB is 32 units: bit_width 6, minus 1, gives 5; a size between two
    // powers of two shows the lower one, so 192 KB shows 1 (128 KB).
    flash = kFlashSize.Put(flash, static_cast<uint32_t>(std::bit_width(settings_.size / kFlashSizeUnit)) - 1);
    // Without a flash the register reads 0, so the value computed above matters only when a flash
    // is present.
    bool ok = file.Add({"FLASHMODE", F::kFlashMode, flash_ ? flash : 0, {kProgramming, kFlashSize}}) != nullptr;
    ok = ok && file.Add({"FLASHCFG", F::kFlashConfig, 0}) != nullptr;
    // Each file gets its own FWUPDATE, but the authentication state belongs to the block, so the
    // first FWUPDATE read after the deadline receives the verdict.
    NicRegister *auth = file.Add({"FWUPDATE", F::kFirmwareUpdate, kAuthDone.Put(0, 1), {kAuthDone, kAuthFailed, kAuthStart},
                                  [this](NicRegister &r) { SettleAuthentication(r); },
                                  [this](NicRegister &r, const NicWrite &w) {
                                    if (NicWrote(w, kAuthStart)) StartAuthentication(r);
                                  }});
    ok = ok && auth != nullptr;
    // Each file gets its own Write slot. The hooks capture its index, not a reference, because
    // later push_backs may move the vector's elements.
    srwr_.push_back({});
    size_t index = srwr_.size() - 1;
    NicRegister *reg = file.Add({"SRWR", F::kSrwr, kDone.Put(0, 1), {kStart, kDone, kAddress, kData},
                                 [this, index](NicRegister &) { SettleWrite(index); },
                                 [this, index](NicRegister &r, const NicWrite &w) {
                                   if (NicWrote(w, kStart)) StartWrite(index, r);
                                 }});
    srwr_[index].reg = reg;
    // A register-file reset drops this file's pending write, so the write never lands after the
    // reset.
    file.OnReset([this, index] { srwr_[index].pending = false; });
    // ok already covers the three earlier registers; the SRWR register is checked here.
    return ok && reg;
  }

  // Settles first, so a copy whose time has passed reports done in this very read. While a copy
  // runs only the update bit shows; otherwise the done bit follows nvm_dump_done.
  uint32_t Eecd() {
    Settle();
    uint32_t bits = flash_ ? F::kEecdFlashPresent : 0;
    if (updating_) return bits | F::kEecdFlashUpdate;
    return bits | (settings_.dump_done ? F::kEecdFlashUpdateDone : 0);
  }

  // Settles before the check, so a copy that has already finished is closed and a new one can
  // start. A start during a running copy keeps the earlier deadline.
  void StartUpdate() {
    Settle();
    if (updating_) return;
    updating_ = true;
    update_done_ns_ = machine_.clock().NowNs() + F::kFlashUpdateNs;
  }

  // Writes that are due land before the word is read. A word past the shadow, or any word when the
  // EEPROM gave no shape, returns false.
  bool ShadowWord(uint32_t word, uint16_t *value) {
    Settle();
    if (word >= shadow_.size()) return false;
    *value = shadow_[word];
    return true;
  }

  void Reset(ResetKind) override {
    // A power cycle reloads the shadow RAM from the flash; what was not copied out is lost.
    updating_ = false;
    // Rebuilding the shadow here also drops every SRWR word that was not yet copied to the flash.
    LoadShadow();
  }

 private:
  // One per attached register file: the file's SRWR register, whether a write is running, and when
  // it lands.
  struct Write {
    NicRegister *reg = nullptr;
    bool pending = false;
    uint64_t done_ns = 0;
  };

  // The firmware judges the image in the free area some time after it is asked.
  void StartAuthentication(NicRegister &r) {
    machine_.Count(auth_runs_);
    r.Set(kAuthDone, 0);
    r.Set(kAuthFailed, 0);
    authenticating_ = true;
    // E.g. fw_auth_ms 100 started at 5,000 ns completes at the first read from 100,005,000 ns on.
    auth_done_ns_ = machine_.clock().NowNs() + settings_.auth_ms * kNsPerMs;
  }
  void SettleAuthentication(NicRegister &r) {
    // Nothing changes before the deadline; under the fault key, done stays clear and start stays
    // set for ever.
    if (!authenticating_ || settings_.auth_never_done || machine_.clock().NowNs() < auth_done_ns_) return;
    authenticating_ = false;
    // Start reads set for the whole run and clears only when the verdict is posted.
    r.Set(kAuthStart, 0);
    r.Set(kAuthFailed, settings_.image_good ? 0 : 1);
    r.Set(kAuthDone, 1);
    // A trusted image becomes the running firmware: it lives where the free area was.
    if (settings_.image_good && shadow_.size() > kFreeAreaPointerWord) shadow_[kFirmwarePointerWord] = shadow_[kFreeAreaPointerWord];
  }

  // Starts from an empty vector, so a reload never keeps words from before.
  void LoadShadow() {
    shadow_.clear();
    uint32_t words = 0;
    bool microwire = false;
    if (!flash_) {
      // Without a flash the shadow RAM starts empty; only the OTP loads it.
      shadow_.assign(F::kShadowWords, 0);
      return;
    }
    // Without an EEPROM shape the shadow stays empty, and every SRWR write is dropped.
    if (!NicEepromShape(machine_, number_, &words, &microwire)) return;
    shadow_.resize(words);
    for (uint32_t i = 0; i < words; ++i) NicEepromPeek(machine_, number_, i, &shadow_[i]);
    // Hands the filled vector to the EEPROM model. Reloads refill the same vector object, so the
    // pointer stays valid until the destructor withdraws it.
    NicEepromShadow(machine_, number_, &shadow_);
  }

  void StartWrite(size_t index, NicRegister &r) {
    Write &w = srwr_[index];
    r.Set(kDone, 0);
    w.pending = true;
    // kSrwrNs is 3000, so done returns 3 µs after start.
    w.done_ns = machine_.clock().NowNs() + F::kSrwrNs;
  }

  void SettleWrite(size_t index) {
    Write &w = srwr_[index];
    // Under the fault key the write never lands: done stays clear and start stays set.
    if (!w.pending || srwr_never_done_ || machine_.clock().NowNs() < w.done_ns) return;
    w.pending = false;
    // Address and word are read from the register at completion, so they are the values it holds
    // then.
    uint32_t address = w.reg->Get(kAddress);
    // The address field reaches 16383, but without a flash the shadow holds 2048 words. A write
    // past the end is dropped, yet it still completes and sets done.
    if (address < shadow_.size()) {
      shadow_[address] = static_cast<uint16_t>(w.reg->Get(kData));
      machine_.Count(shadow_writes_.c_str());
    }
    w.reg->Set(kStart, 0);
    w.reg->Set(kDone, 1);
  }

  // Settles every SRWR write first, so a copy finishing in the same call includes every write
  // already due.
  void Settle() {
    for (size_t i = 0; i < srwr_.size(); ++i) SettleWrite(i);
    if (!updating_ || update_never_done_ || machine_.clock().NowNs() < update_done_ns_) return;
    updating_ = false;
    machine_.Count(updates_.c_str());
    // Only words that differ from the EEPROM are poked, and a word the EEPROM cannot peek is
    // skipped.
    for (uint32_t i = 0; i < shadow_.size(); ++i) {
      uint16_t old = 0;
      if (NicEepromPeek(machine_, number_, i, &old) && old != shadow_[i]) NicEepromPoke(machine_, number_, i, shadow_[i]);
    }
  }

  Machine &machine_;
  unsigned number_;
  bool flash_;
  FlashSettings settings_;
  bool srwr_never_done_, update_never_done_;
  std::string shadow_writes_, updates_, auth_runs_;
  bool authenticating_ = false;
  uint64_t auth_done_ns_ = 0;
  std::vector<uint16_t> shadow_;
  std::vector<Write> srwr_;
  bool updating_ = false;
  uint64_t update_done_ns_ = 0;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Any other personality gets no block and no error.
  if (c.board.Text(c.section, "gigabit") != "flashless") return nullptr;
  FlashSettings settings;
  settings.present = c.board.Number(c.section, "flash_present") != 0;
  settings.mode = static_cast<uint32_t>(c.board.Number(c.section, "flash_mode"));
  settings.size = c.board.Number(c.section, "spi_flash_size");
  settings.dump_done = c.board.Number(c.section, "nvm_dump_done") != 0;
  settings.auth_ms = c.board.Number(c.section, "fw_auth_ms");
  settings.image_good = c.board.Number(c.section, "fw_image_good") != 0;
  settings.auth_never_done = c.board.Number(c.section, "fault_fw_auth_never_done") != 0;
  // flash_mode is checked even without a flash, because FlashSettings carries it either way.
  if (settings.mode > 1) {
    *error = c.board.Where(c.section, "flash_mode") + "[" + c.section + "] flash_mode must be 0 or 1";
    return nullptr;
  }
  // 64 KB is 1 unit (bit_width 1) and 8 MB is 128 units (bit_width 8). The size is checked only
  // when a flash is present, since FLASHMODE reads 0 otherwise.
  if (settings.present && (settings.size < kFlashSizeUnit || std::bit_width(settings.size / kFlashSizeUnit) > 8)) {
    *error = c.board.Where(c.section, "spi_flash_size") + "[" + c.section + "] spi_flash_size of a flash-less controller must be 64 KB to 8 MB";
    return nullptr;
  }
  // The constructor already loads the shadow, so Attach finds the block registered and filled.
  auto block = std::make_unique<FlashlessBlock>(c.machine, c.number, c.section, settings,
                                                c.board.Number(c.section, "fault_srwr_never_done") != 0,
                                                c.board.Number(c.section, "fault_flash_update_never_done") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

// Lists this block's [nicN] keys with defaults and help; the gigabit key it reads is declared by
// the MAC block's registration.
NicBlockRegistration registration({
    "nic-gigabit-flashless",
    15,
    {{"flash_present", BoardKeyKind::kNumber, "0", "1: a flash-less controller has a flash (EECD bit 19)"},
     {"fault_srwr_never_done", BoardKeyKind::kNumber, "0", "1: a shadow-RAM write never finishes"},
     {"fault_flash_update_never_done", BoardKeyKind::kNumber, "0", "1: a started flash update never finishes (flashless EECD bit 23, pcie bit 19)"},
     {"flash_mode", BoardKeyKind::kNumber, "0", "flash-less with a flash: 0 separately updatable modules (0x1C bit 6 set), 1 one whole image"},
     {"nvm_dump_done", BoardKeyKind::kNumber, "1", "flash-less: 0 the last copy of the NVM never completed (EECD bit 26 clear)"},
     {"fw_auth_ms", BoardKeyKind::kNumber, "100", "flash-less: milliseconds the firmware takes to judge a new image (0x12108)"},
     {"fw_image_good", BoardKeyKind::kNumber, "1", "flash-less: 0 the firmware rejects every new image (0x12108 bit 30)"},
     {"fault_fw_auth_never_done", BoardKeyKind::kNumber, "0", "1: a started firmware authentication never ends (0x12108 bit 29 stays clear)"}},
    Make,
});

}  // namespace

// Returns 0 when the controller has no flash-less block, and the MAC then shows all three flash
// bits clear.
uint32_t GigabitFlashlessEecd(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  return block == Blocks().end() ? 0 : block->second->Eecd();
}

// Does nothing when the controller has no flash-less block.
void GigabitFlashlessStartUpdate(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->StartUpdate();
}

}  // namespace sim

namespace sim {

// Returns false both when there is no block and when the word lies outside the shadow.
bool GigabitFlashlessShadowWord(Machine &machine, unsigned number, uint32_t word, uint16_t *value) {
  auto block = Blocks().find({&machine, number});
  return block != Blocks().end() && block->second->ShadowWord(word, value);
}

}  // namespace sim
