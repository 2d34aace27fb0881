/*
 * Builds the flash block of the early, pci, pcie and server personalities. Each function's
 * register file gets an FLA register whose writes drive the serial part's chip select, clock and
 * data pins and whose reads refresh data in, grant and erase busy. FlashAccess is also the device
 * behind the optional flash window and the I/O flash port: reads return the part's bytes, and
 * writes program bytes only while function 0's EECD write bits read 10b. Make checks the board
 * keys, builds the registers, then hands the block to the PCI functions.
 */
#include "sim/nic/gigabit/gigabit_flash_access.h"

#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

namespace {

using F = GigabitFlashAccess;

// Fields list a name, then the high and low bit, then the access.
constexpr NicField kClock{"clock", 0, 0, NicAccess::kReadWrite};
constexpr NicField kChipSelect{"chip_select", 1, 1, NicAccess::kReadWrite};
constexpr NicField kDataOut{"data_out", 2, 2, NicAccess::kReadWrite};
constexpr NicField kDataIn{"data_in", 3, 3, NicAccess::kReadOnly};
constexpr NicField kRequest{"request", 4, 4, NicAccess::kReadWrite};
constexpr NicField kGrant{"grant", 5, 5, NicAccess::kReadOnly};
constexpr NicField kProgramming{"programming", 6, 6, NicAccess::kReadWrite};
constexpr NicField kBusy{"busy", 30, 30, NicAccess::kReadOnly};
constexpr NicField kErase{"erase", 31, 31, NicAccess::kSelfClearing};
constexpr NicField kPresent{"flash_present", 10, 8, NicAccess::kReadOnly};
// Reset value: chip select deselected (bit 1) and data in (bit 3) both read 1, as an idle part
// leaves them.
constexpr uint32_t kFlaReset = 1u << 1 | 1u << 3;
constexpr uint32_t kEecd = 0x0010;
constexpr NicField kEecdFlashWrite{"flash_write", 5, 4, NicAccess::kReadWrite};
// 10b in EECD bits 5:4 is the only value that lets the window program the part.
constexpr uint32_t kWritesEnabled = 2;
// Sets all three present bits 10:8.
constexpr uint32_t kAllPresent = 7;

class FlashAccess : public NicBlock, public MmioDevice {
 public:
  FlashAccess(Machine &machine, SerialFlashChip *chip, bool server, bool whole_erase, bool grant_never,
              bool erase_busy, const std::string &prefix)
      : machine_(machine), chip_(chip), server_(server), whole_erase_(whole_erase), grant_never_(grant_never),
        erase_busy_(erase_busy), refused_counter_(prefix + ".flash.refused_writes") {}

  // FLOP is added only when no other block has declared it. On reset the part's pins return to
  // deselected with clock and data low.
  bool Build(NicBlockContext &c) {
    for (NicRegisterFile *file : c.functions) {
      std::vector<NicField> fields = {kClock, kChipSelect, kDataOut, kDataIn, kRequest, kGrant, kProgramming};
      if (whole_erase_) {
        fields.push_back(kBusy);
        fields.push_back(kErase);
      }
      NicRegister *fla = file->Add({"FLA", F::kFla, kFlaReset, fields, [this](NicRegister &r) { Refresh(r); },
                                    [this](NicRegister &r, const NicWrite &w) { Written(r, w); }});
      // Returning here skips the remaining functions and leaves eecd_file_ unset, so every later
      // window write is refused.
      if (fla == nullptr) return true;  // the file reports the overlap
      if (file->Find(F::kFlop) == nullptr) file->Add({"FLOP", F::kFlop, 0});
      if (server_) {
        // Without a fitted part both present registers read 0.
        const uint32_t present = chip_ ? kPresent.Put(0, kAllPresent) : 0;
        file->Add({"FLASH_PRESENT_GVTI", F::kFlashPresentGvti, present, {kPresent}});
        file->Add({"FLASH_PRESENT", F::kFlashPresent, present, {kPresent}});
      }
      file->OnReset([this] {
        if (chip_) chip_->SetPins(true, false, false);
      });
    }
    // The write enable is always taken from function 0's EECD, whichever function the write came
    // through.
    eecd_file_ = c.functions.empty() ? nullptr : c.functions[0];
    return true;
  }

  // The memory window and the I/O window onto the part.
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    // Bytes are assembled little-endian and the offset wraps at the part's size. For example, with
    // size 0x100000, a 4-byte read at 0xFFFFF takes bytes 0xFFFFF, 0, 1 and 2. Make installs this
    // device only when a part is fitted, so chip_ is not null here.
    uint64_t value = 0;
    const uint32_t size = chip_->config().size;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{chip_->flash().Data()[(offset + i) % size]} << (8 * i);
    return value;
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    NicRegister *eecd = eecd_file_ ? eecd_file_->Find(kEecd) : nullptr;
    // The enable is sampled once per write, but each refused byte counts on its own, so a refused
    // dword write adds 4 to the counter.
    const bool enabled = eecd != nullptr && eecd->Get(kEecdFlashWrite) == kWritesEnabled;
    for (unsigned i = 0; i < width; ++i) {
      if (!enabled || !chip_->ProgramByte(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i))))
        machine_.Count(refused_counter_);
    }
  }

 private:
  void Refresh(NicRegister &r) {
    // With no part fitted, data in reads 1, as an undriven line does.
    r.Set(kDataIn, chip_ == nullptr || chip_->DataOut() ? 1 : 0);
    r.Set(kGrant, r.Get(kRequest) != 0 && !grant_never_ ? 1 : 0);
    // Busy holds while an erase has started and either the fault key is set or the clock has not
    // yet reached erase_done_ns_.
    if (whole_erase_) r.Set(kBusy, erasing_ && (erase_busy_ || machine_.clock().NowNs() < erase_done_ns_) ? 1 : 0);
  }
  void Written(NicRegister &r, const NicWrite &w) {
    // The pins follow every write whether or not the grant is held.
    if (chip_) chip_->SetPins(r.Get(kChipSelect) != 0, r.Get(kClock) != 0, r.Get(kDataOut) != 0);
    // The erase is applied to the part at once; only the busy bit models its duration. Clearing
    // the bit here gives the self-clearing read, and the Refresh below updates busy immediately.
    if (whole_erase_ && NicWrote(w, kErase)) {
      if (chip_) chip_->EraseWhole();
      erasing_ = true;
      erase_done_ns_ = machine_.clock().NowNs() + F::kWholeEraseNs;
      r.Set(kErase, 0);
    }
    Refresh(r);
  }

  Machine &machine_;
  SerialFlashChip *chip_;
  bool server_, whole_erase_, grant_never_, erase_busy_;
  std::string refused_counter_;
  NicRegisterFile *eecd_file_ = nullptr;
  bool erasing_ = false;
  uint64_t erase_done_ns_ = 0;
};

bool Fitted(const std::string &personality) {
  return personality == "early" || personality == "pci" || personality == "pcie" || personality == "server";
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  const uint64_t window = c.board.Number(c.section, "flash_window");
  // Unfitted personalities get no block; the window key is an error for them unless the section is
  // a quarv one.
  if (!Fitted(personality)) {
    // A 40 GbE controller reads the key as its own switch (quarv_block.cpp).
    if (window != 0 && c.board.Number(c.section, "quarv") == 0) *error = c.board.Where(c.section, "flash_window") + "[" + c.section + "] flash_window needs gigabit = pcie or server";
    return nullptr;
  }
  SerialFlashChip *chip = NicSerialFlashChip(c.machine, c.number);
  const bool server = personality == "server";
  // The pcie parts whose flash the controller configures erase it whole as the server parts do.
  const bool whole_erase = server || personality == "pcie";
  auto block = std::make_unique<FlashAccess>(c.machine, chip, server, whole_erase,
                                             c.board.Number(c.section, "fault_fla_grant_never") != 0,
                                             c.board.Number(c.section, "fault_flash_erase_busy") != 0, c.section);
  if (!block->Build(c)) return nullptr;
  if (window != 0) {
    // early and pci reach this check only after their registers are built, and the error then
    // discards the block.
    if (personality != "pcie" && !server) {
      *error = c.board.Where(c.section, "flash_window") + "[" + c.section + "] flash_window needs gigabit = pcie or server";
      return nullptr;
    }
    if (chip == nullptr) {
      *error = c.board.Where(c.section, "flash_window") + "[" + c.section + "] flash_window needs a serial flash part (spi_flash_jedec_id)";
      return nullptr;
    }
    const uint32_t size = chip->config().size;
    // The alignment test assumes a power-of-two size. With size 0x200000, 0xFE000000 passes but
    // 0xFE100000 fails.
    if (window > 0xFFFFFFFFu || (window & (size - 1)) != 0) {
      *error = c.board.Where(c.section, "flash_window") + "[" + c.section +
               "] flash_window must be an address below 4 GB aligned to the part's size";
      return nullptr;
    }
    // The window is attached only to the first PCI function.
    if (!c.pci.empty()) c.pci[0]->SetFlashWindow(static_cast<uint32_t>(window), block.get(), size);
  }
  // Every function gets the I/O flash port, but only when a part is fitted.
  if (chip != nullptr)
    for (NicFunction *function : c.pci) function->SetIoFlash(block.get());
  return block;
}

// Both fault keys default to "0", which leaves their faults off.
NicBlockRegistration registration({
    "nic-gigabit-flash-access",
    35,
    {{"flash_window", BoardKeyKind::kNumber, nullptr,
      "pcie, server: BAR 1 becomes a window of the serial flash part's size at this address (none when "
      "not given); quarv: 0 hides BAR 0's flash window (0xBE484 bit 3), shown when not given"},
     {"fault_fla_grant_never", BoardKeyKind::kNumber, "0", "1: the flash access register's request is never granted"},
     {"fault_flash_erase_busy", BoardKeyKind::kNumber, "0",
      "server, pcie: 1 the whole-part erase stays busy (FLA bit 30) for ever"}},
    Make,
});

}  // namespace

}  // namespace sim
