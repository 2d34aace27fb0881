// A byte-wide parallel NOR flash behind the controller's flash BAR (memory BAR 4 of function 0).
//
// The part answers byte reads of its cells and takes commands as byte writes; which command set
// it speaks follows its two ID bytes, as the real parts do:
// - JEDEC parts (every ID below that is not program-verify): unlock cycles 0xAA at 0x5555 and
//   0x55 at 0x2AAA, then at 0x5555: 0x90 autoselect (maker at offset 0, device at 1, until 0xF0),
//   0xA0 program (the next write programs one byte), 0x80 erase set-up followed by 0xAA, 0x55 and
//   0x10 (chip erase). A 0xF0 anywhere returns to reading. On the page-write parts (0x1F35,
//   0x1FBA, 0x1FDC, 0xBF3D) 0xA0 opens a page load instead: the writes that follow fill one page
//   (256 bytes on 0x1FBA, 64 on 0x1FDC, 128 otherwise) and the page programs when the writes
//   pause (a read, or 150 microseconds without a write).
// - Program-verify parts (0x012A, 0x2002, 0x31B4, 0x31B8, 0x31B9, 0x31BD, 0x89B4, 0x89BD): one
//   command byte per write, no unlock: 0x90 identifier (as autoselect), 0x20 0x20 erases the
//   part, 0xA0 at an address makes the next read show that cell (erase verify), 0x40 then a write
//   of the data programs, 0xC0 makes the next read show the programmed cell (program verify).
//   Any other byte returns to reading.
// A controller that drives the part's write line gates the writes (parallel_flash.h): the fast-
// Ethernet controller lets them through only while its flash control enables them.
// Programs only clear bits; erases set every byte to 0xFF. While a program or erase runs the
// part answers every read with its status: bit 6 toggles from one read to the next (bit 7 the
// complement of the data being written), for the typical datasheet times below.
//
// Keys of [nicN]: flash_bar (BAR 4 address, 0: no window), parallel_flash_id (0: no part),
// parallel_flash_size, the contents in flash_image (the serial port's key; a controller carries
// one flash or the other), fault_parallel_busy_forever (bit 6 never stops toggling once a program
// or erase starts), fault_parallel_no_effect (programs and erases change no cell).
// Counters: nicN.parallel.commands (command cycles, unlock cycles included),
// nicN.parallel.programs (bytes programmed), nicN.parallel.pages (pages programmed),
// nicN.parallel.erases (chip erases).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/parallel_flash.h"

namespace sim {

namespace {

std::map<std::pair<Machine *, unsigned>, std::function<bool()>> &Gates() {
  static std::map<std::pair<Machine *, unsigned>, std::function<bool()>> gates;
  return gates;
}

constexpr uint32_t kUnlock1Address = 0x5555, kUnlock2Address = 0x2AAA;
constexpr uint8_t kUnlock1 = 0xAA, kUnlock2 = 0x55;
constexpr uint8_t kAutoselect = 0x90, kProgram = 0xA0, kEraseSetup = 0x80, kChipErase = 0x10, kReset = 0xF0;
constexpr uint8_t kPvErase = 0x20, kPvEraseVerify = 0xA0, kPvProgram = 0x40, kPvProgramVerify = 0xC0;
constexpr uint8_t kToggleBit = 0x40, kDataPollingBit = 0x80;
constexpr uint8_t kErased = 0xFF;

// Typical datasheet figures.
constexpr uint64_t kByteProgramNs = 14000;
constexpr uint64_t kPageProgramNs = 5000000;
constexpr uint64_t kChipEraseNs = 70000000;
constexpr uint64_t kPvProgramNs = 10000;
constexpr uint64_t kPvEraseNs = 10000000;
// Byte-load window of the page-write parts: a longer pause ends the load.
constexpr uint64_t kPageLoadWindowNs = 150000;
constexpr uint32_t kLargestPart = 1u << 20;
constexpr uint32_t kSmallestBar = 16;

constexpr uint16_t kProgramVerifyIds[] = {0x012A, 0x2002, 0x31B4, 0x31B8, 0x31B9, 0x31BD, 0x89B4, 0x89BD};
constexpr uint16_t kPageWriteIds[] = {0x1F35, 0x1FBA, 0x1FDC, 0xBF3D};
constexpr uint16_t kLargePageId = 0x1FBA, kSmallPageId = 0x1FDC;
constexpr uint32_t kLargePage = 256, kSmallPage = 64, kDefaultPage = 128;

template <size_t N>
bool Listed(const uint16_t (&ids)[N], uint16_t id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

class ParallelFlash : public NicBlock, public MmioDevice {
 public:
  bool Build(NicBlockContext &c, std::string *error) {
    const std::string &s = c.section;
    machine_ = &c.machine;
    const uint64_t bar = c.board.Number(s, "flash_bar");
    const uint64_t id = c.board.Number(s, "parallel_flash_id");
    const uint64_t size = c.board.Number(s, "parallel_flash_size");
    if (id > 0xFFFF) {
      *error = c.board.Where(s, "parallel_flash_id") + "[" + s + "] parallel_flash_id has more than 16 bits";
      return false;
    }
    if (size < kSmallestBar || size > kLargestPart || (size & (size - 1)) != 0) {
      *error = c.board.Where(s, "parallel_flash_size") + "[" + s +
               "] parallel_flash_size must be a power of two up to 1 MB";
      return false;
    }
    if (bar > 0xFFFFFFFFu || (bar & (size - 1)) != 0) {
      *error = c.board.Where(s, "flash_bar") + "[" + s + "] flash_bar must be a 32-bit address aligned to the size";
      return false;
    }
    if (id != 0 && (c.board.Number(s, "spi_flash_jedec_id") != 0 || c.board.Given(s, "spi_flash_legacy_id"))) {
      *error = c.board.Where(s, "parallel_flash_id") + "[" + s + "] carries a parallel and a serial flash part";
      return false;
    }
    number_ = c.number;
    id_ = static_cast<uint16_t>(id);
    size_ = static_cast<uint32_t>(size);
    program_verify_ = Listed(kProgramVerifyIds, id_);
    page_write_ = Listed(kPageWriteIds, id_);
    page_ = id_ == kLargePageId ? kLargePage : id_ == kSmallPageId ? kSmallPage : kDefaultPage;
    busy_forever_ = c.board.Number(s, "fault_parallel_busy_forever") != 0;
    no_effect_ = c.board.Number(s, "fault_parallel_no_effect") != 0;
    commands_ = s + ".parallel.commands";
    programs_ = s + ".parallel.programs";
    pages_ = s + ".parallel.pages";
    erases_ = s + ".parallel.erases";
    cells_.assign(size_, kErased);
    if (id_ != 0) {
      const std::string image = c.board.Text(s, "flash_image");
      if (!image.empty() && image[0] == '/') path_ = image;
      else if (!c.board.Dir().empty()) path_ = c.board.StatePath(image);
      if (!path_.empty()) Load();
    }
    c.pci[0]->AddFlashBar(static_cast<uint32_t>(bar), size_, this);
    return true;
  }

  void Save(Board &) override {
    if (path_.empty()) return;
    if (FILE *f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(cells_.data(), 1, cells_.size(), f);
      std::fclose(f);
    }
  }
  void Reset(ResetKind) override {
    Settle();
    ReadArray();
  }

  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{ReadByte(static_cast<uint32_t>(offset + i))} << (8 * i);
    return value;
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    for (unsigned i = 0; i < width; ++i) WriteByte(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }

 private:
  enum class Mode { kRead, kAutoselect, kEraseVerify, kProgramVerify };
  enum class Step { kIdle, kUnlocked1, kUnlocked2, kEraseSetup, kEraseUnlocked1, kEraseUnlocked2, kProgramNext, kPageLoad,
                    kPvProgramNext, kPvEraseSetup };

  uint64_t Now() const { return machine_->clock().NowNs(); }
  bool Busy() const { return busy_stuck_ || Now() < busy_until_; }
  void ReadArray() {
    mode_ = Mode::kRead;
    step_ = Step::kIdle;
  }

  void Load() {
    FILE *f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return;
    size_t got = std::fread(cells_.data(), 1, cells_.size(), f);
    (void)got;  // a short file leaves the rest erased
    std::fclose(f);
  }

  void StartWork(uint64_t ns, uint8_t data) {
    busy_until_ = Now() + ns;
    busy_data_ = data;
    if (busy_forever_) busy_stuck_ = true;
  }
  void ProgramCell(uint32_t at, uint8_t data) {
    if (at >= size_) return;
    if (!no_effect_) {
      cells_[at] &= data;
      machine_->Count(programs_);
    }
  }
  void EraseAll(uint64_t ns) {
    if (!no_effect_) std::fill(cells_.begin(), cells_.end(), kErased);
    machine_->Count(erases_);
    StartWork(ns, kErased);
  }

  // A page load ends when the writes pause: the bytes loaded program together.
  void Settle() {
    if (step_ != Step::kPageLoad || !page_loaded_) return;
    if (Now() - last_write_ < kPageLoadWindowNs && !force_settle_) return;
    for (auto &[at, data] : page_data_) ProgramCell(at, data);
    machine_->Count(pages_);
    uint8_t last = page_data_.empty() ? kErased : page_data_.back().second;
    page_data_.clear();
    page_loaded_ = false;
    step_ = Step::kIdle;
    StartWork(kPageProgramNs, last);
  }

  uint8_t ReadByte(uint32_t at) {
    force_settle_ = true;
    Settle();
    force_settle_ = false;
    if (id_ == 0) return kErased;
    if (Busy()) {
      toggle_ ^= kToggleBit;
      return static_cast<uint8_t>(toggle_ | (~busy_data_ & kDataPollingBit));
    }
    at %= size_;
    switch (mode_) {
      case Mode::kAutoselect:
        return at % 2 == 0 ? static_cast<uint8_t>(id_ >> 8) : static_cast<uint8_t>(id_);
      case Mode::kEraseVerify:
      case Mode::kProgramVerify: {
        // The verify shows one cell, then the part reads its array again.
        const uint8_t cell = cells_[verify_at_];
        mode_ = Mode::kRead;
        return cell;
      }
      case Mode::kRead: break;
    }
    return cells_[at];
  }

  // The controller's write line: a gated write never reaches the part.
  bool WritesReach() const {
    auto gate = Gates().find({machine_, number_});
    return gate == Gates().end() || gate->second();
  }

  void WriteByte(uint32_t at, uint8_t data) {
    Settle();
    if (id_ == 0 || !WritesReach()) return;
    // A running program or erase ignores commands; the load of a page goes on below.
    if (Busy() && step_ != Step::kPageLoad) return;
    at %= size_;
    if (program_verify_) {
      ProgramVerifyWrite(at, data);
    } else {
      JedecWrite(at, data);
    }
    last_write_ = Now();
  }

  void ProgramVerifyWrite(uint32_t at, uint8_t data) {
    if (step_ == Step::kPvProgramNext) {
      ProgramCell(at, data);
      verify_at_ = at;
      step_ = Step::kIdle;
      StartWork(kPvProgramNs, data);
      return;
    }
    machine_->Count(commands_);
    if (step_ == Step::kPvEraseSetup) {
      step_ = Step::kIdle;
      if (data == kPvErase) {
        EraseAll(kPvEraseNs);
        return;
      }
    }
    switch (data) {
      case kAutoselect: mode_ = Mode::kAutoselect; return;
      case kPvErase: step_ = Step::kPvEraseSetup; return;
      case kPvEraseVerify:
        verify_at_ = at;
        mode_ = Mode::kEraseVerify;
        return;
      case kPvProgram: step_ = Step::kPvProgramNext; return;
      case kPvProgramVerify: mode_ = Mode::kProgramVerify; return;
      default: ReadArray(); return;
    }
  }

  void JedecWrite(uint32_t at, uint8_t data) {
    if (step_ == Step::kProgramNext) {
      ProgramCell(at, data);
      step_ = Step::kIdle;
      StartWork(kByteProgramNs, data);
      return;
    }
    if (step_ == Step::kPageLoad) {
      if (!page_loaded_) {
        page_base_ = at - at % page_;
        page_loaded_ = true;
      }
      // A write outside the page that is loading is not part of it.
      if (at - at % page_ == page_base_) page_data_.emplace_back(at, data);
      return;
    }
    machine_->Count(commands_);
    if (data == kReset) {
      ReadArray();
      return;
    }
    const bool first = at == kUnlock1Address, second = at == kUnlock2Address;
    switch (step_) {
      case Step::kIdle: step_ = first && data == kUnlock1 ? Step::kUnlocked1 : Step::kIdle; return;
      case Step::kUnlocked1: step_ = second && data == kUnlock2 ? Step::kUnlocked2 : Step::kIdle; return;
      case Step::kUnlocked2:
        step_ = Step::kIdle;
        if (!first) return;
        if (data == kAutoselect) mode_ = Mode::kAutoselect;
        else if (data == kProgram) step_ = page_write_ ? Step::kPageLoad : Step::kProgramNext;
        else if (data == kEraseSetup) step_ = Step::kEraseSetup;
        return;
      case Step::kEraseSetup: step_ = first && data == kUnlock1 ? Step::kEraseUnlocked1 : Step::kIdle; return;
      case Step::kEraseUnlocked1: step_ = second && data == kUnlock2 ? Step::kEraseUnlocked2 : Step::kIdle; return;
      case Step::kEraseUnlocked2:
        step_ = Step::kIdle;
        if (first && data == kChipErase) EraseAll(kChipEraseNs);
        return;
      default: step_ = Step::kIdle; return;
    }
  }

  Machine *machine_ = nullptr;
  unsigned number_ = 0;
  std::string path_, commands_, programs_, pages_, erases_;
  std::vector<uint8_t> cells_;
  uint16_t id_ = 0;
  uint32_t size_ = 0, page_ = kDefaultPage;
  bool program_verify_ = false, page_write_ = false, busy_forever_ = false, no_effect_ = false;
  Mode mode_ = Mode::kRead;
  Step step_ = Step::kIdle;
  uint64_t busy_until_ = 0, last_write_ = 0;
  bool busy_stuck_ = false;
  uint8_t busy_data_ = kErased, toggle_ = 0;
  uint32_t verify_at_ = 0;
  uint32_t page_base_ = 0;
  bool page_loaded_ = false, force_settle_ = false;
  std::vector<std::pair<uint32_t, uint8_t>> page_data_;
};

NicBlockRegistration registration({
    "parallel-flash",
    31,
    {{"flash_bar", BoardKeyKind::kNumber, "0", "address of the flash window (memory BAR 4 of function 0), 0 none"},
     {"parallel_flash_id", BoardKeyKind::kNumber, "0", "the parallel part's two autoselect bytes (maker << 8 | device), 0 none"},
     {"parallel_flash_size", BoardKeyKind::kNumber, "0x10000", "size of the parallel part in bytes"},
     {"fault_parallel_busy_forever", BoardKeyKind::kNumber, "0", "1: bit 6 never stops toggling once a program or erase starts"},
     {"fault_parallel_no_effect", BoardKeyKind::kNumber, "0", "1: programs and erases leave the cells as they were"}},
    [](NicBlockContext &c, std::string *error) -> std::unique_ptr<NicBlock> {
      if (c.board.Number(c.section, "flash_bar") == 0) return nullptr;  // no window
      auto flash = std::make_unique<ParallelFlash>();
      if (!flash->Build(c, error)) return nullptr;
      return flash;
    },
});

}  // namespace

void ParallelFlashSetWriteGate(Machine &machine, unsigned number, std::function<bool()> open) {
  if (open) {
    Gates()[{&machine, number}] = std::move(open);
  } else {
    Gates().erase({&machine, number});
  }
}

}  // namespace sim
