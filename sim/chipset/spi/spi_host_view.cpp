#include "sim/chipset/spi/spi_host_view.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kDone = 1u << 0, kFcerr = 1u << 1, kAel = 1u << 2, kStatusBits = 7;
constexpr uint32_t kBusy = 1u << 5, kDescriptorValid = 1u << 14, kLockDown = 1u << 15;
constexpr uint32_t kGo = 1u << 16;
constexpr uint32_t kAllLanes = 0xF;
constexpr uint32_t kAddressMask = 0x07FFFFFF;  // FADDR bits 0-26

uint32_t LaneMask(uint32_t lanes) {
  uint32_t mask = 0;
  for (unsigned i = 0; i < 4; ++i)
    if (lanes >> i & 1) mask |= 0xFFu << (8 * i);
  return mask;
}

// Accesses other than one whole register, kept out of MmioRead and MmioWrite so that their
// whole-register path (every access a driver makes) costs no more than the register itself.
// Reads take each byte from the register that holds it.
[[gnu::noinline]] uint64_t ReadBytes(const SpiHostView &view, uint64_t offset, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    uint64_t at = offset + i;
    uint32_t word = view.ReadRegister(static_cast<uint32_t>(at & ~3ull));
    value |= static_cast<uint64_t>((word >> (8 * (at & 3))) & 0xFF) << (8 * i);
  }
  return value;
}

// Gathers the bytes per register first, so a 32-bit write reaches each register once.
[[gnu::noinline]] void WriteBytes(SpiHostView &view, uint64_t offset, unsigned width, uint64_t value) {
  uint64_t first = offset & ~3ull, last = (offset + width - 1) & ~3ull;
  for (uint64_t reg = first; reg <= last; reg += 4) {
    uint32_t word = 0, lanes = 0;
    for (unsigned i = 0; i < width; ++i) {
      uint64_t at = offset + i;
      if ((at & ~3ull) != reg) continue;
      word |= static_cast<uint32_t>((value >> (8 * i)) & 0xFF) << (8 * (at & 3));
      lanes |= 1u << (at & 3);
    }
    view.WriteRegister(static_cast<uint32_t>(reg), word, lanes);
  }
}

}  // namespace

// What each 32-bit word of the window is, worked out once: a register access finds its register
// by one table look-up instead of a chain of range comparisons.
namespace {

enum class Register : uint8_t {
  kNone, kBfpr, kHsfsts, kFaddr, kData, kFracc, kFreg, kProtectedRange, kOptype, kOpmenuLow, kOpmenuHigh,
  kVscc0, kVscc1,
};

struct Slot {
  Register reg = Register::kNone;
  uint8_t index = 0;  // byte offset into the data window, FREG number or protected range number
};

using RegisterMap = std::array<Slot, SpiHostView::kWindowSize / 4>;

constexpr RegisterMap BuildRegisterMap() {
  RegisterMap map{};
  auto at = [&map](uint32_t offset) -> Slot & { return map[offset / 4]; };
  at(SpiHostView::kBfpr).reg = Register::kBfpr;
  at(SpiHostView::kHsfsts).reg = Register::kHsfsts;
  at(SpiHostView::kFaddr).reg = Register::kFaddr;
  for (uint32_t i = 0; i < 64; i += 4) at(SpiHostView::kFdata + i) = {Register::kData, static_cast<uint8_t>(i)};
  at(SpiHostView::kFracc).reg = Register::kFracc;
  for (uint32_t n = 0; n < 12; ++n) at(SpiHostView::kFreg0 + 4 * n) = {Register::kFreg, static_cast<uint8_t>(n)};
  for (uint32_t n = 12; n < 16; ++n)
    at(SpiHostView::kFreg12 + 4 * (n - 12)) = {Register::kFreg, static_cast<uint8_t>(n)};
  for (uint32_t i = 0; i < kProtectedRanges; ++i)
    at(SpiHostView::kPr0 + 4 * i) = {Register::kProtectedRange, static_cast<uint8_t>(i)};
  at(SpiHostView::kOptype).reg = Register::kOptype;
  at(SpiHostView::kOpmenu).reg = Register::kOpmenuLow;
  at(SpiHostView::kOpmenu + 4).reg = Register::kOpmenuHigh;
  at(SpiHostView::kVscc0).reg = Register::kVscc0;
  at(SpiHostView::kVscc0 + 4).reg = Register::kVscc1;
  return map;
}

constexpr RegisterMap kRegisterMap = BuildRegisterMap();

}  // namespace

void SpiHostView::Reset() {
  control_ = 0;
  address_ = 0;
  data_.fill(0);
}

inline uint32_t SpiHostView::StatusWord() const {
  const SpiController &core = *core_;
  const SpiStatus &status = core.Status(SpiMaster::kHost);
  uint32_t word = (status.done ? kDone : 0) | (status.fcerr ? kFcerr : 0) | (status.ael ? kAel : 0);
  const FlashArray &flash = core.flash();
  word |= (flash.Component(0).erase_granularity == kFlashSectorSize ? 1u : 3u) << 3;
  if (core.Busy()) word |= kBusy;
  if (core.DescriptorValid()) word |= kDescriptorValid;
  if (core.Locked()) word |= kLockDown;
  if ((control_ >> 17 & 0xF) == kCycleBlockErase || core.faults().cycle_type_readback)
    return word | ControlReadBack();
  return word | control_;
}

// The control half when its cycle type field reads back other than written.
uint32_t SpiHostView::ControlReadBack() const {
  uint32_t control = control_;
  // A block erase takes its size from the chip at the flash address: the cycle type field
  // says which erase the controller will issue.
  if ((control >> 17 & 0xF) == kCycleBlockErase && BlockEraseKind() == SpiCycleKind::kErase64k)
    control = (control & ~(0xFu << 17)) | kCycle64kErase << 17;
  if (core_->faults().cycle_type_readback)
    control = (control & ~(0xFu << 17)) | (*core_->faults().cycle_type_readback & 0xFu) << 17;
  return control;
}

uint32_t SpiHostView::ReadRegister(uint32_t offset) const {
  core_->Settle();
  return offset < kWindowSize ? static_cast<uint32_t>(ReadSettled(offset)) : 0;
}

uint64_t SpiHostView::ReadSettled(uint32_t offset) const {
  const Slot slot = kRegisterMap[offset / 4];
  const SpiController &core = *core_;
  switch (slot.reg) {
    case Register::kData: return DataWord(slot.index);
    case Register::kHsfsts: return StatusWord();
    case Register::kFaddr: return address_;
    case Register::kBfpr: return core.Freg(1);
    case Register::kFreg: return slot.index < core.RegionCount() ? core.Freg(slot.index) : 0;
    case Register::kProtectedRange: return core.ProtectedRange(slot.index);
    case Register::kFracc: return core.Fracc();
    case Register::kOptype: return core.OpcodeType();
    case Register::kOpmenuLow: return static_cast<uint32_t>(core.OpcodeMenu());
    case Register::kOpmenuHigh: return static_cast<uint32_t>(core.OpcodeMenu() >> 32);
    case Register::kVscc0: return core.Vscc(0);
    case Register::kVscc1: return core.Vscc(1);
    case Register::kNone: break;
  }
  return 0;
}

void SpiHostView::WriteRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  // A write of all four lanes replaces the register; only a partial one keeps the other lanes.
  // Either way the cycle in flight settles first, as at any access.
  if (lanes == kAllLanes) {
    WriteWord(offset, value);
    return;
  }
  const uint32_t mask = LaneMask(lanes);
  const uint32_t merged = (ReadRegister(offset) & ~mask) | (value & mask);
  if (offset >= kWindowSize) return;
  const Slot slot = kRegisterMap[offset / 4];
  if (slot.reg == Register::kHsfsts) {
    if (lanes & 1) AcknowledgeStatus(value, (lanes & 4) && (value & kGo));
    if ((lanes & 2) && (value & kLockDown)) core_->Lock();
    control_ = (control_ & ~(mask & 0xFFFF0000u)) | (value & mask & 0xFFFE0000u);
    if ((lanes & 4) && (value & kGo)) StartCycle();
    return;
  }
  WriteSettled(offset, merged);
}

void SpiHostView::WriteWord(uint32_t offset, uint32_t value) {
  // Settling is a call: kept off the path of the writes that find nothing in flight.
  if (core_->CycleInFlight()) return SettleAndWriteWord(offset, value);
  WriteWordSettled(offset, value);
}

void SpiHostView::SettleAndWriteWord(uint32_t offset, uint32_t value) {
  core_->Settle();
  WriteWordSettled(offset, value);
}

void SpiHostView::WriteWordSettled(uint32_t offset, uint32_t value) {
  if (offset >= kWindowSize) return;
  if (offset == kHsfsts) {
    const bool go = (value & kGo) != 0;
    AcknowledgeStatus(value, go);
    if (value & kLockDown) core_->Lock();
    control_ = value & 0xFFFE0000u;
    if (go) StartCycle();
    return;
  }
  WriteSettled(offset, value);
}

// The status byte of a write: write-1-to-clear, or all three latched bits acknowledged by zeros
// when none is written and go is not set.
void SpiHostView::AcknowledgeStatus(uint32_t value, bool go) {
  SpiStatus &status = core_->Status(SpiMaster::kHost);
  uint32_t clear = value & kStatusBits;
  if (clear == 0 && !go) clear = kStatusBits;
  if (clear & kDone) status.done = false;
  if (clear & kFcerr) status.fcerr = false;
  if (clear & kAel) status.ael = false;
}

// A whole new value of a register other than HSFSTS, at an offset inside the window.
void SpiHostView::WriteSettled(uint32_t offset, uint32_t value) {
  const Slot slot = kRegisterMap[offset / 4];
  switch (slot.reg) {
    case Register::kData: std::memcpy(&data_[slot.index], &value, 4); return;
    case Register::kFaddr: address_ = value & kAddressMask; return;
    case Register::kProtectedRange: core_->SetProtectedRange(slot.index, value); return;
    case Register::kOptype: core_->SetOpcodeType(value); return;
    case Register::kOpmenuLow: core_->SetOpcodeMenu((core_->OpcodeMenu() & ~0xFFFFFFFFull) | value); return;
    case Register::kOpmenuHigh:
      core_->SetOpcodeMenu((core_->OpcodeMenu() & 0xFFFFFFFFull) | static_cast<uint64_t>(value) << 32);
      return;
    case Register::kVscc0: core_->SetVscc(0, value); return;
    case Register::kVscc1: core_->SetVscc(1, value); return;
    case Register::kHsfsts:  // the callers' own
    case Register::kBfpr:
    case Register::kFreg:
    case Register::kFracc:
    case Register::kNone: return;  // read-only or unused
  }
}

void SpiHostView::StartCycle() {
  SpiCycleKind kind;
  switch ((control_ >> 17) & 0xF) {
    case 0: kind = SpiCycleKind::kRead; break;
    case 2: kind = SpiCycleKind::kWrite; break;
    case kCycleBlockErase: kind = BlockEraseKind(); break;
    case 4: kind = SpiCycleKind::kErase64k; break;
    case 6: kind = SpiCycleKind::kJedecId; break;
    default: kind = SpiCycleKind::kInvalid; break;
  }
  uint32_t length = ((control_ >> 24) & 0x3F) + 1;
  core_->RunCycle(SpiMaster::kHost, kind, address_, length, data_.data());
}

SpiCycleKind SpiHostView::BlockEraseKind() const {
  const FlashArray &flash = core_->flash();
  int component = flash.ComponentAt(address_);
  return component >= 0 && flash.Component(component).erase_granularity == kFlashBlockSize ? SpiCycleKind::kErase64k
                                                                                            : SpiCycleKind::kErase4k;
}

// The data window of a read cycle is most of what drivers read: that path is a leaf of a bounds
// check, a table look-up and a copy, and every other read leaves it at once.
uint64_t SpiHostView::MmioRead(uint64_t offset, unsigned width) {
  if (width == 4 && (offset & 3) == 0) {
    if (offset - kFdata < 64 && !core_->CycleInFlight()) return DataWord(static_cast<unsigned>(offset - kFdata));
    if (offset == kHsfsts) return PollStatus();
    if (offset < kWindowSize && !core_->CycleInFlight())
      return ReadSettled(static_cast<uint32_t>(offset));
  }
  return ReadAccess(offset, width);
}

// A read cycle's bytes are read back as a run of dwords across the data window. With no cycle in
// flight the window holds still, so the run is answered by one copy.
bool SpiHostView::MmioRead32Run(uint64_t offset, void *buffer, size_t count) {
  if ((offset & 3) != 0 || offset < kFdata || offset - kFdata >= data_.size() ||
      count > (data_.size() - (offset - kFdata)) / 4 || core_->CycleInFlight())
    return false;
  // The whole window, as a read cycle of 64 bytes leaves it, is one fixed-size copy.
  if (count == data_.size() / 4)
    std::memcpy(buffer, data_.data(), data_.size());
  else
    std::memcpy(buffer, &data_[offset - kFdata], 4 * count);
  return true;
}

// Software reads the status to wait on the controller: the time passes that nothing could change
// before.
uint64_t SpiHostView::PollStatus() {
  core_->Settle();
  const uint32_t value = StatusWord();
  core_->Poll();
  return value;
}

uint64_t SpiHostView::ReadAccess(uint64_t offset, unsigned width) {
  // A whole register, as drivers read them: once, not once per byte.
  const uint64_t value = width == 4 && (offset & 3) == 0 ? ReadRegister(static_cast<uint32_t>(offset))
                                                         : ReadBytes(*this, offset, width);
  if (offset <= kHsfsts + 3 && offset + width > kHsfsts) core_->Poll();
  return value;
}

void SpiHostView::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  if (width == 4 && (offset & 3) == 0) {
    WriteWord(static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
    return;
  }
  WriteBytes(*this, offset, width, value);
}

}  // namespace sim
