#include "sim/nic/nic_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
constexpr NicField kAddress{"address", 15, 2, NicAccess::kReadWrite};
constexpr NicField kReadData{"data", 31, 16, NicAccess::kReadOnly};
constexpr NicField kWriteData{"data", 31, 16, NicAccess::kReadWrite};
constexpr uint64_t kSmallest = 64, kLargest = 32768;
constexpr uint16_t kErased = 0xFFFF;

// One register's operation in flight.
struct Operation {
  NicRegister *reg = nullptr;
  bool write = false;
  bool pending = false;
  uint32_t word = 0;
  uint16_t data = 0;
  uint64_t done_ns = 0;
};

class EepromBlock;
// The fitted parts, by machine and controller number, for NicEepromPeek.
std::map<std::pair<Machine *, unsigned>, EepromBlock *> &Parts() {
  static std::map<std::pair<Machine *, unsigned>, EepromBlock *> parts;
  return parts;
}

class EepromBlock : public NicBlock {
 public:
  EepromBlock(Machine &machine, unsigned number, const std::string &section, std::vector<uint16_t> words,
              std::string path, bool never_done)
      : machine_(machine),
        number_(number),
        words_(std::move(words)),
        path_(std::move(path)),
        never_done_(never_done),
        read_counter_(section + ".eeprom.read"),
        write_counter_(section + ".eeprom.write") {
    Parts()[{&machine_, number_}] = this;
  }
  ~EepromBlock() override { Parts().erase({&machine_, number_}); }

  uint16_t Peek(uint32_t word) {
    SettleAll();
    return words_[word & (words_.size() - 1)];
  }

  bool Attach(NicRegisterFile &file) {
    // Operations live in a list that never moves (hooks keep their index).
    size_t read = operations_.size(), write = read + 1;
    operations_.resize(operations_.size() + 2);
    operations_[read].reg = file.Add({"EERD", NicEeprom::kReadRegister, 0, {kStart, kDone, kAddress, kReadData},
                                      [this](NicRegister &) { SettleAll(); },
                                      [this, read](NicRegister &, const NicWrite &w) { Start(read, w); }});
    operations_[write].write = true;
    operations_[write].reg = file.Add({"EEWR", NicEeprom::kWriteRegister, kDone.Put(0, 1),
                                       {kStart, kDone, kAddress, kWriteData},
                                       [this](NicRegister &) { SettleAll(); },
                                       [this, write](NicRegister &, const NicWrite &w) { Start(write, w); }});
    // A reset of the function ends its register operations; a word the part has taken for
    // writing is written all the same (the part finishes its write cycle on its own).
    file.OnReset([this, read, write] {
      operations_[read].pending = false;
      Operation &op = operations_[write];
      if (op.pending && !never_done_) Store(op);
      op.pending = false;
    });
    return operations_[read].reg && operations_[write].reg;
  }

  void Save(Board &) override {
    SettleAll();
    if (dirty_ && WriteImage(path_, words_)) dirty_ = false;
  }

  static bool WriteImage(const std::string &path, const std::vector<uint16_t> &words) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  void Start(size_t i, const NicWrite &w) {
    Operation &op = operations_[i];
    if (!NicWrote(w, kStart)) return;
    SettleAll();
    if (op.pending) return;
    uint64_t now = machine_.clock().NowNs();
    op.pending = true;
    op.word = op.reg->Get(kAddress) & static_cast<uint32_t>(words_.size() - 1);
    op.data = static_cast<uint16_t>(op.reg->Get(kWriteData));
    op.done_ns = std::max(now, free_ns_) + (op.write ? NicEeprom::kWriteNs : NicEeprom::kReadNs);
    free_ns_ = op.done_ns;
    op.reg->Set(kDone, 0);
  }

  // Finishes every operation whose time has come, in the order the part did them (a read after a
  // write of the same word sees the new word).
  void SettleAll() {
    if (never_done_) return;
    for (;;) {
      Operation *next = nullptr;
      for (Operation &op : operations_)
        if (op.pending && op.done_ns <= machine_.clock().NowNs() && (!next || op.done_ns < next->done_ns)) next = &op;
      if (!next) return;
      Finish(*next);
    }
  }

  void Store(const Operation &op) {
    words_[op.word] = op.data;
    dirty_ = true;
    machine_.Count(write_counter_.c_str());
  }

  void Finish(Operation &op) {
    op.pending = false;
    if (op.write) {
      Store(op);
    } else {
      op.reg->Set(kReadData, words_[op.word]);
      machine_.Count(read_counter_.c_str());
    }
    op.reg->Set(kStart, 0);
    op.reg->Set(kDone, 1);
  }

  Machine &machine_;
  unsigned number_;
  std::vector<uint16_t> words_;
  std::string path_;
  bool never_done_;
  std::string read_counter_, write_counter_;
  std::vector<Operation> operations_;
  uint64_t free_ns_ = 0;
  bool dirty_ = false;
};

}  // namespace

bool NicEepromPeek(Machine &machine, unsigned number, uint32_t word, uint16_t *value) {
  auto part = Parts().find({&machine, number});
  if (part == Parts().end()) return false;
  *value = part->second->Peek(word);
  return true;
}

namespace {

bool IsPartSize(uint64_t words) { return words >= kSmallest && words <= kLargest && (words & (words - 1)) == 0; }

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  uint64_t count = c.board.Number(c.section, "eeprom_words");
  if (count == 0) return nullptr;
  std::string head = c.board.Where(c.section, "eeprom_words") + "[" + c.section + "] ";
  if (!IsPartSize(count)) {
    *error = head + "eeprom_words must be 0 or a power of two from 64 to 32768";
    return nullptr;
  }
  std::string image = c.board.Text(c.section, "eeprom_image");
  std::string path = !image.empty() && image[0] == '/' ? image : c.board.StatePath(image);
  std::string where = c.board.Where(c.section, "eeprom_image") + "[" + c.section + "] eeprom_image " + path;
  std::vector<uint16_t> words(count, kErased);
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    std::vector<uint8_t> bytes(count * 2 + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != count * 2) {
      *error = where + " holds " + std::to_string(got == bytes.size() ? count * 2 + 1 : got) +
               (got == bytes.size() ? " or more" : "") + " bytes, not the " + std::to_string(count * 2) +
               " of eeprom_words";
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  } else if (!EepromBlock::WriteImage(path, words)) {
    *error = where + " cannot be created";
    return nullptr;
  }
  auto block = std::make_unique<EepromBlock>(c.machine, c.number, c.section, std::move(words), path,
                                             c.board.Number(c.section, "fault_eeprom_never_done") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

NicBlockRegistration registration({
    "nic-eeprom",
    10,
    {{"eeprom_words", BoardKeyKind::kNumber, "0",
      "EEPROM size in words behind registers 0x14 and 0x102C: 0 none, else a power of two from 64 to 32768"},
     {"eeprom_image", BoardKeyKind::kText, "nicN-eeprom.bin",
      "EEPROM contents (16-bit words, low byte first), in the board directory unless absolute; created erased"},
     {"fault_eeprom_never_done", BoardKeyKind::kNumber, "0",
      "fault: 1 makes EEPROM reads and writes never finish (done stays 0)"}},
    Make,
});

}  // namespace

}  // namespace sim
