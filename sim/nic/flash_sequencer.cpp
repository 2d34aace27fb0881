// The flash software-sequencing block: three registers through which the host has the controller
// run whole flash cycles on the serial part of the bit-banged port (serial_flash_port.cpp), the
// controller clocking the part itself.
//
// Registers, on every function, all driving the one part:
//   0x12048 FLSWCTL  bits 23:0 flash byte address, 27:24 command (0 read, 1 write, 2 erase the
//                    4 KB sector holding the address, 3 erase the whole part), 28 accepted (read-only: set when the last
//                    command written was taken), 29 cycle running, 30 done, 31 error (read-only).
//                    Idle it reads done. Writing a command while a cycle runs, a command above 3,
//                    or any command with no part fitted is refused (bit 28 clear, nothing runs).
//                    An accepted command sets bits 28 and 29; the cycle's steps end with bit 30
//                    set and bit 29 clear once the part's busy time has passed.
//   0x1204C FLSWDATA the cycle's data. A read cycle loads the first dword when it is accepted and
//                    the next one after each read of this register; a write cycle programs each
//                    dword written here (the last one may be short), at the address that follows
//                    the previous one.
//   0x12050 FLSWCNT  bits 11:0 the byte count of the next cycle.
// A newest-family 10 GbE controller ([nicN] xarn = xveu) has them at 0x15F48, 0x15F4C, 0x15F50.
// A cycle whose bytes reach past the part ends at once with bits 31 and 30 set.
//
// Keys of [nicN]: fault_flsw_reject (bit 28 stays clear and nothing runs), fault_flsw_never_done
// (an accepted cycle never leaves bit 29). Counters: nicN.flsw.commands (accepted),
// nicN.flsw.rejected, nicN.flsw.erases.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

namespace {

constexpr uint32_t kControlOffset = 0x12048, kDataOffset = 0x1204C, kCountOffset = 0x12050;
// The newest 10 GbE controllers ([nicN] xarn = xveu) have the three registers 0x3F00 higher.
constexpr uint32_t kXveuShift = 0x15F48 - kControlOffset;
constexpr NicField kAddress{"address", 23, 0, NicAccess::kReadWrite};
constexpr NicField kCommand{"command", 27, 24, NicAccess::kReadWrite};
constexpr NicField kAccepted{"accepted", 28, 28, NicAccess::kReadOnly};
constexpr NicField kRunning{"running", 29, 29, NicAccess::kReadOnly};
constexpr NicField kDone{"done", 30, 30, NicAccess::kReadOnly};
constexpr NicField kError{"error", 31, 31, NicAccess::kReadOnly};
constexpr NicField kCount{"count", 11, 0, NicAccess::kReadWrite};
constexpr uint32_t kControlReset = 1u << 30;

constexpr uint32_t kRead = 0, kWrite = 1, kErase = 2, kEraseAll = 3;
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kPageSize = 256;
// The controller clocks a dword's frame in about a microsecond.
constexpr uint64_t kTransferNs = 1000;

constexpr uint8_t kSpiRead = 0x03, kSpiPageProgram = 0x02, kSpiWriteEnable = 0x06, kSpiSectorErase = 0x20,
                  kSpiChipErase = 0xC7;

class FlashSequencer : public NicBlock {
 public:
  bool Build(NicBlockContext &c) {
    machine_ = &c.machine;
    chip_ = NicSerialFlashChip(c.machine, c.number);
    reject_ = c.board.Number(c.section, "fault_flsw_reject") != 0;
    never_done_ = c.board.Number(c.section, "fault_flsw_never_done") != 0;
    commands_ = c.section + ".flsw.commands";
    rejected_ = c.section + ".flsw.rejected";
    erases_ = c.section + ".flsw.erases";
    const uint32_t shift = c.board.Text(c.section, "xarn") == "xveu" ? kXveuShift : 0;
    for (NicRegisterFile *file : c.functions) {
      NicRegister *count = file->Add({"FLSWCNT", kCountOffset + shift, 0, {kCount}});
      NicRegister *control = file->Add({"FLSWCTL", kControlOffset + shift, kControlReset,
                                        {kAddress, kCommand, kAccepted, kRunning, kDone, kError},
                                        [this](NicRegister &r) { Update(r); },
                                        [this, count](NicRegister &r, const NicWrite &) { Command(r, *count); }});
      if (control == nullptr || count == nullptr) return true;  // the file reports the overlap
      file->AddWindow({"FLSWDATA", kDataOffset + shift, kDwordBytes, [this](uint32_t) { return ReadData(); },
                       [this](uint32_t, uint32_t data, uint32_t mask) { WriteData(data, mask); }});
      file->OnReset([this] { cycle_ = kNone; });
    }
    return true;
  }
  void Reset(ResetKind) override {
    cycle_ = kNone;
    pending_.clear();
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  uint64_t Now() const { return machine_->clock().NowNs(); }

  // One frame on the part: the bytes sent, then answer bytes clocked in (SPI mode 0, sampled
  // before each rising edge).
  std::vector<uint8_t> Frame(const std::vector<uint8_t> &out, size_t answer) {
    std::vector<uint8_t> in;
    chip_->SetPins(false, false, false);
    for (size_t i = 0; i < out.size() + answer; ++i) {
      const uint8_t byte = i < out.size() ? out[i] : 0;
      uint8_t got = 0;
      for (int bit = 7; bit >= 0; --bit) {
        const bool level = ((byte >> bit) & 1) != 0;
        got = static_cast<uint8_t>(got << 1 | (chip_->DataOut() ? 1 : 0));
        chip_->SetPins(false, true, level);
        chip_->SetPins(false, false, level);
      }
      if (i >= out.size()) in.push_back(got);
    }
    chip_->SetPins(true, false, false);
    return in;
  }
  std::vector<uint8_t> WithAddress(uint8_t opcode, uint32_t address) {
    return {opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  }
  bool ChipBusy() const { return (chip_->Status() & SerialFlashChip::kStatusBusy) != 0; }

  void Update(NicRegister &r) {
    if (!r.Get(kRunning) || never_done_) return;
    if (Now() < ready_at_ || ChipBusy()) return;
    if (!pending_.empty()) {
      // The rest of a dword that crossed into the next page.
      Program(pending_address_, pending_);
      pending_.clear();
      return;
    }
    if (cycle_ == kRead && loading_) {
      const uint32_t n = std::min(remaining_, kDwordBytes);
      std::vector<uint8_t> bytes = Frame(WithAddress(kSpiRead, address_), n);
      data_ = 0;
      for (uint32_t i = 0; i < n; ++i) data_ |= uint32_t{bytes[i]} << (8 * i);
      address_ += n;
      remaining_ -= n;
      loading_ = false;
    }
    if (cycle_ != kWrite && remaining_ == 0) cycle_ = kNone;
    r.Set(kRunning, 0);
    r.Set(kDone, 1);
  }

  void Command(NicRegister &r, const NicRegister &count_register) {
    const uint32_t command = r.Get(kCommand);
    const uint32_t address = r.Get(kAddress);
    control_ = &r;
    if (reject_ || r.Get(kRunning) || command > kEraseAll || chip_ == nullptr) {
      r.Set(kAccepted, 0);
      machine_->Count(rejected_);
      return;
    }
    machine_->Count(commands_);
    r.Set(kAccepted, 1);
    r.Set(kError, 0);
    const uint32_t count = count_register.Get(kCount);
    const uint32_t size = chip_->config().size;
    const uint32_t span = command >= kErase ? 1 : std::max(count, 1u);
    if (static_cast<uint64_t>(address) + span > size) {
      cycle_ = kNone;
      r.Set(kRunning, 0);
      r.Set(kDone, 1);
      r.Set(kError, 1);
      return;
    }
    r.Set(kDone, 0);
    r.Set(kRunning, 1);
    ready_at_ = Now() + kTransferNs;
    cycle_ = command;
    address_ = address;
    remaining_ = command >= kErase ? 0 : count;
    loading_ = command == kRead && remaining_ > 0;
    if (command == kErase) {
      machine_->Count(erases_);
      Frame({kSpiWriteEnable}, 0);
      Frame(WithAddress(kSpiSectorErase, address - address % kSectorSize), 0);
    } else if (command == kEraseAll) {
      machine_->Count(erases_);
      Frame({kSpiWriteEnable}, 0);
      Frame({kSpiChipErase}, 0);
    }
  }

  void Program(uint32_t address, const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> frame = WithAddress(kSpiPageProgram, address);
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    Frame({kSpiWriteEnable}, 0);
    Frame(frame, 0);
  }

  uint32_t ReadData() {
    const uint32_t value = data_;
    if (cycle_ == kRead && control_ != nullptr && control_->Get(kDone) && remaining_ > 0) {
      loading_ = true;
      ready_at_ = Now() + kTransferNs;
      control_->Set(kDone, 0);
      control_->Set(kRunning, 1);
    }
    return value;
  }

  void WriteData(uint32_t data, uint32_t mask) {
    data_ = (data_ & ~mask) | (data & mask);
    if (cycle_ != kWrite || control_ == nullptr || !control_->Get(kDone) || remaining_ == 0) return;
    const uint32_t n = std::min(remaining_, kDwordBytes);
    // A program stays inside its page: the bytes past the page go once the part is ready again.
    const uint32_t first = std::min(n, kPageSize - address_ % kPageSize);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(data_ >> (8 * i)));
    pending_.assign(bytes.begin() + first, bytes.end());
    pending_address_ = address_ + first;
    bytes.resize(first);
    Program(address_, bytes);
    address_ += n;
    remaining_ -= n;
    if (remaining_ == 0) cycle_ = kNone;
    ready_at_ = Now() + kTransferNs;
    control_->Set(kDone, 0);
    control_->Set(kRunning, 1);
  }

  Machine *machine_ = nullptr;
  SerialFlashChip *chip_ = nullptr;
  bool reject_ = false, never_done_ = false;
  std::string commands_, rejected_, erases_;
  NicRegister *control_ = nullptr;
  uint32_t cycle_ = kNone, address_ = 0, remaining_ = 0, data_ = 0;
  bool loading_ = false;
  std::vector<uint8_t> pending_;
  uint32_t pending_address_ = 0;
  uint64_t ready_at_ = 0;
};

NicBlockRegistration registration({
    "flash-sequencer",
    32,
    {{"fault_flsw_reject", BoardKeyKind::kNumber, "0", "1: the software-sequencing block takes no command (bit 28 stays clear)"},
     {"fault_flsw_never_done", BoardKeyKind::kNumber, "0", "1: an accepted software-sequencing cycle never finishes"}},
    [](NicBlockContext &c, std::string *) -> std::unique_ptr<NicBlock> {
      auto sequencer = std::make_unique<FlashSequencer>();
      sequencer->Build(c);
      return sequencer;
    },
});

}  // namespace

}  // namespace sim
