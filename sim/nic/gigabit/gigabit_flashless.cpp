#include "sim/nic/gigabit/gigabit_flashless.h"

#include <cstdio>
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

constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
constexpr NicField kAddress{"address", 15, 2, NicAccess::kReadWrite};
constexpr NicField kData{"data", 31, 16, NicAccess::kReadWrite};
constexpr uint32_t kInvmBytes = F::kInvmDwords * 4;

class FlashlessBlock;
std::map<std::pair<Machine *, unsigned>, FlashlessBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, FlashlessBlock *> blocks;
  return blocks;
}

class FlashlessBlock : public NicBlock {
 public:
  FlashlessBlock(Machine &machine, unsigned number, const std::string &section, std::vector<uint32_t> invm,
                 bool flash, bool srwr_never_done, bool update_never_done)
      : machine_(machine),
        number_(number),
        invm_(std::move(invm)),
        flash_(flash),
        srwr_never_done_(srwr_never_done),
        update_never_done_(update_never_done),
        shadow_writes_(section + ".shadow.writes"),
        updates_(section + ".flash.updates") {
    Blocks()[{&machine_, number_}] = this;
    LoadShadow();
  }
  ~FlashlessBlock() override {
    NicEepromShadow(machine_, number_, nullptr);
    Blocks().erase({&machine_, number_});
  }

  bool Attach(NicRegisterFile &file) {
    bool ok = file.AddWindow({"INVM_DATA", F::kInvm, kInvmBytes, [this](uint32_t offset) { return invm_[offset / 4]; },
                              [](uint32_t, uint32_t, uint32_t) {}});
    srwr_.push_back({});
    size_t index = srwr_.size() - 1;
    NicRegister *reg = file.Add({"SRWR", F::kSrwr, kDone.Put(0, 1), {kStart, kDone, kAddress, kData},
                                 [this, index](NicRegister &) { SettleWrite(index); },
                                 [this, index](NicRegister &r, const NicWrite &w) {
                                   if (NicWrote(w, kStart)) StartWrite(index, r);
                                 }});
    srwr_[index].reg = reg;
    file.OnReset([this, index] { srwr_[index].pending = false; });
    return ok && reg;
  }

  uint32_t Eecd() {
    Settle();
    uint32_t bits = flash_ ? F::kEecdFlashPresent : 0;
    return bits | (updating_ ? F::kEecdFlashUpdate : F::kEecdFlashUpdateDone);
  }

  void StartUpdate() {
    Settle();
    if (updating_) return;
    updating_ = true;
    update_done_ns_ = machine_.clock().NowNs() + F::kFlashUpdateNs;
  }

  void Reset(ResetKind) override {
    // A power cycle reloads the shadow RAM from the flash; what was not copied out is lost.
    updating_ = false;
    LoadShadow();
  }

 private:
  struct Write {
    NicRegister *reg = nullptr;
    bool pending = false;
    uint64_t done_ns = 0;
  };

  void LoadShadow() {
    shadow_.clear();
    uint32_t words = 0;
    bool microwire = false;
    if (!flash_ || !NicEepromShape(machine_, number_, &words, &microwire)) return;
    shadow_.resize(words);
    for (uint32_t i = 0; i < words; ++i) NicEepromPeek(machine_, number_, i, &shadow_[i]);
    NicEepromShadow(machine_, number_, &shadow_);
  }

  void StartWrite(size_t index, NicRegister &r) {
    Write &w = srwr_[index];
    r.Set(kDone, 0);
    w.pending = true;
    w.done_ns = machine_.clock().NowNs() + F::kSrwrNs;
  }

  void SettleWrite(size_t index) {
    Write &w = srwr_[index];
    if (!w.pending || srwr_never_done_ || machine_.clock().NowNs() < w.done_ns) return;
    w.pending = false;
    uint32_t address = w.reg->Get(kAddress);
    // Without a flash there is no shadow RAM to take the word; the write still completes.
    if (address < shadow_.size()) {
      shadow_[address] = static_cast<uint16_t>(w.reg->Get(kData));
      machine_.Count(shadow_writes_.c_str());
    }
    w.reg->Set(kStart, 0);
    w.reg->Set(kDone, 1);
  }

  void Settle() {
    for (size_t i = 0; i < srwr_.size(); ++i) SettleWrite(i);
    if (!updating_ || update_never_done_ || machine_.clock().NowNs() < update_done_ns_) return;
    updating_ = false;
    machine_.Count(updates_.c_str());
    for (uint32_t i = 0; i < shadow_.size(); ++i) {
      uint16_t old = 0;
      if (NicEepromPeek(machine_, number_, i, &old) && old != shadow_[i]) NicEepromPoke(machine_, number_, i, shadow_[i]);
    }
  }

  Machine &machine_;
  unsigned number_;
  std::vector<uint32_t> invm_;
  bool flash_, srwr_never_done_, update_never_done_;
  std::string shadow_writes_, updates_;
  std::vector<uint16_t> shadow_;
  std::vector<Write> srwr_;
  bool updating_ = false;
  uint64_t update_done_ns_ = 0;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "flashless") return nullptr;
  std::string image = c.board.Text(c.section, "invm_image");
  std::string path = !image.empty() && image[0] == '/' ? image : c.board.StatePath(image);
  std::vector<uint32_t> invm(F::kInvmDwords, 0);
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    std::vector<uint8_t> bytes(kInvmBytes + 1, 0);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got > kInvmBytes) {
      *error = c.board.Where(c.section, "invm_image") + "[" + c.section + "] invm_image " + path +
               " holds more than 256 bytes";
      return nullptr;
    }
    for (uint32_t i = 0; i < F::kInvmDwords; ++i)
      invm[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | uint32_t{bytes[4 * i + 3]} << 24;
  }
  auto block = std::make_unique<FlashlessBlock>(c.machine, c.number, c.section, std::move(invm),
                                                c.board.Number(c.section, "flash_present") != 0,
                                                c.board.Number(c.section, "fault_srwr_never_done") != 0,
                                                c.board.Number(c.section, "fault_flash_update_never_done") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-flashless",
    15,
    {{"invm_image", BoardKeyKind::kText, "nicN-invm.bin",
      "flash-less controller's iNVM: 64 dwords, low byte first, in the board directory unless absolute"},
     {"flash_present", BoardKeyKind::kNumber, "0", "1: a flash-less controller has a flash (EECD bit 19)"},
     {"fault_srwr_never_done", BoardKeyKind::kNumber, "0", "1: a shadow-RAM write never finishes"},
     {"fault_flash_update_never_done", BoardKeyKind::kNumber, "0", "1: a started flash update never finishes (flashless EECD bit 23, pcie bit 19)"}},
    Make,
});

}  // namespace

uint32_t GigabitFlashlessEecd(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  return block == Blocks().end() ? 0 : block->second->Eecd();
}

void GigabitFlashlessStartUpdate(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->StartUpdate();
}

}  // namespace sim
