#include "sim/chipset/spi/spi_host_view.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kDone = 1u << 0, kFcerr = 1u << 1, kAel = 1u << 2, kStatusBits = 7;
constexpr uint32_t kBusy = 1u << 5, kDescriptorValid = 1u << 14, kLockDown = 1u << 15;
constexpr uint32_t kGo = 1u << 16;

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

void SpiHostView::Reset() {
  control_ = 0;
  address_ = 0;
  data_.fill(0);
}

uint32_t SpiHostView::ReadRegister(uint32_t offset) const {
  core_->Settle();
  const SpiController &core = *core_;
  if (offset >= kFdata && offset < kFdata + 64) {
    uint32_t word;
    std::memcpy(&word, &data_[offset - kFdata], 4);
    return word;
  }
  if (offset >= kFreg0 && offset < kPr0) {
    unsigned n = (offset - kFreg0) / 4;
    return n < core.RegionCount() ? core.Freg(n) : 0;
  }
  if (offset >= kFreg12 && offset < kFreg12 + 16) {
    unsigned n = 12 + (offset - kFreg12) / 4;
    return n < core.RegionCount() ? core.Freg(n) : 0;
  }
  if (offset >= kPr0 && offset < kPr0 + 4 * kProtectedRanges) return core.ProtectedRange((offset - kPr0) / 4);
  switch (offset) {
    case kBfpr: return core.Freg(1);
    case kHsfsts: {
      const SpiStatus &status = core.Status(SpiMaster::kHost);
      uint32_t word = (status.done ? kDone : 0) | (status.fcerr ? kFcerr : 0) | (status.ael ? kAel : 0);
      const FlashArray &flash = core.flash();
      word |= (flash.Component(0).erase_granularity == kFlashSectorSize ? 1u : 3u) << 3;
      if (core.Busy()) word |= kBusy;
      if (core.DescriptorValid()) word |= kDescriptorValid;
      if (core.Locked()) word |= kLockDown;
      uint32_t control = control_;
      // A block erase takes its size from the chip at the flash address: the cycle type field
      // says which erase the controller will issue.
      if ((control >> 17 & 0xF) == kCycleBlockErase && BlockEraseKind() == SpiCycleKind::kErase64k)
        control = (control & ~(0xFu << 17)) | kCycle64kErase << 17;
      if (core.faults().cycle_type_readback)
        control = (control & ~(0xFu << 17)) | (*core.faults().cycle_type_readback & 0xFu) << 17;
      return word | control;
    }
    case kFaddr: return address_;
    case kFracc: return core.Fracc();
    case kOptype: return core.OpcodeType();
    case kOpmenu: return static_cast<uint32_t>(core.OpcodeMenu());
    case kOpmenu + 4: return static_cast<uint32_t>(core.OpcodeMenu() >> 32);
    case kVscc0: return core.Vscc(0);
    case kVscc0 + 4: return core.Vscc(1);
    default: return 0;
  }
}

void SpiHostView::WriteRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  // A write of all four lanes replaces the register; only a partial one keeps the other lanes.
  // Either way the cycle in flight settles first, as at any access.
  constexpr uint32_t kAllLanes = 0xF;
  uint32_t mask = lanes == kAllLanes ? 0xFFFFFFFFu : LaneMask(lanes);
  if (lanes == kAllLanes) core_->Settle();
  uint32_t merged = lanes == kAllLanes ? value : (ReadRegister(offset) & ~mask) | (value & mask);
  if (offset >= kFdata && offset < kFdata + 64) {
    std::memcpy(&data_[offset - kFdata], &merged, 4);
    return;
  }
  if (offset >= kPr0 && offset < kPr0 + 4 * kProtectedRanges) {
    core_->SetProtectedRange((offset - kPr0) / 4, merged);
    return;
  }
  switch (offset) {
    case kHsfsts: {
      if (lanes & 1) {
        SpiStatus &status = core_->Status(SpiMaster::kHost);
        bool go = (lanes & 4) && (value & kGo);
        uint32_t written = value & kStatusBits;
        uint32_t clear = written;
        if (written == 0 && !go) clear = kStatusBits;
        if (clear & kDone) status.done = false;
        if (clear & kFcerr) status.fcerr = false;
        if (clear & kAel) status.ael = false;
      }
      if ((lanes & 2) && (value & kLockDown)) core_->Lock();
      control_ = (control_ & ~(mask & 0xFFFF0000u)) | (value & mask & 0xFFFE0000u);
      if ((lanes & 4) && (value & kGo)) StartCycle();
      return;
    }
    case kFaddr: address_ = merged & 0x07FFFFFF; return;
    case kOptype: core_->SetOpcodeType(merged); return;
    case kOpmenu: core_->SetOpcodeMenu((core_->OpcodeMenu() & ~0xFFFFFFFFull) | merged); return;
    case kOpmenu + 4:
      core_->SetOpcodeMenu((core_->OpcodeMenu() & 0xFFFFFFFFull) | static_cast<uint64_t>(merged) << 32);
      return;
    case kVscc0: core_->SetVscc(0, merged); return;
    case kVscc0 + 4: core_->SetVscc(1, merged); return;
    default: return;  // read-only or unused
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

uint64_t SpiHostView::MmioRead(uint64_t offset, unsigned width) {
  // A whole register, as drivers read them: once, not once per byte.
  uint64_t value = width == 4 && (offset & 3) == 0 ? ReadRegister(static_cast<uint32_t>(offset))
                                                   : ReadBytes(*this, offset, width);
  // Software reads the status to wait on the controller: the time passes that nothing could
  // change before.
  if (offset <= kHsfsts + 3 && offset + width > kHsfsts) core_->Poll();
  return value;
}

void SpiHostView::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  if (width == 4 && (offset & 3) == 0) {
    WriteRegister(static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
    return;
  }
  WriteBytes(*this, offset, width, value);
}

}  // namespace sim
