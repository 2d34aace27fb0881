#include "sim/chipset/spi/spi_controller.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim {

namespace {

// A region or protected-range word: base / 4096 in bits 0-14, limit / 4096 in bits 16-30.
uint32_t SpanBase(uint32_t word) { return (word & 0x7FFF) << 12; }
uint32_t SpanLimit(uint32_t word) { return (((word >> 16) & 0x7FFF) << 12) | 0xFFF; }
bool SpanPresent(uint32_t word) { return ((word >> 16) & 0x7FFF) >= (word & 0x7FFF); }

uint32_t DefaultVscc(const FlashComponentConfig &c) { return DefaultComponentVscc(c); }

}  // namespace

uint32_t DefaultComponentVscc(const FlashComponentConfig &c) {
  bool sector = c.erase_granularity == kFlashSectorSize;
  return (sector ? 1u : 3u) | 1u << 2 | (sector ? 0x20u : 0xD8u) << 8;
}

const char *SpiCycleKindName(SpiCycleKind kind) {
  switch (kind) {
    case SpiCycleKind::kRead: return "read";
    case SpiCycleKind::kWrite: return "write";
    case SpiCycleKind::kErase4k: return "erase4k";
    case SpiCycleKind::kErase64k: return "erase64k";
    case SpiCycleKind::kJedecId: return "jedec";
    case SpiCycleKind::kInvalid: break;
  }
  return "invalid";
}

const char *SpiCycleResultName(SpiCycleResult result) {
  switch (result) {
    case SpiCycleResult::kDone: return "done";
    case SpiCycleResult::kFcerr: return "fcerr";
    case SpiCycleResult::kAel: return "ael";
    case SpiCycleResult::kLost: break;
  }
  return "lost";
}

SpiController::SpiController(Machine *machine, FlashArray *flash, uint32_t signature_address,
                             uint32_t region_count)
    : machine_(machine),
      flash_(flash),
      signature_address_(signature_address),
      region_count_(std::min<uint32_t>(region_count, kMaxRegions)) {}

uint32_t SpiController::ReadWord(uint32_t address) const {
  if (address > flash_->TotalSize() || flash_->TotalSize() - address < 4) return 0xFFFFFFFF;
  uint32_t word;
  std::memcpy(&word, flash_->Data() + address, 4);  // the descriptor is little-endian, as the host
  return word;
}

void SpiController::PowerOn() {
  descriptor_valid_ = ReadWord(signature_address_) == kDescriptorSignature;
  if (overrides_.descriptor_valid) descriptor_valid_ = *overrides_.descriptor_valid;

  freg_.fill(0);
  read_grants_.fill(0);
  write_grants_.fill(0);
  if (descriptor_valid_) {
    uint32_t flmap0 = ReadWord(signature_address_ + 4);
    uint32_t flmap1 = ReadWord(signature_address_ + 8);
    uint32_t region_base = ((flmap0 >> 16) & 0xFF) << 4;
    uint32_t master_base = (flmap1 & 0xFF) << 4;
    for (uint32_t n = 0; n < region_count_; ++n) freg_[n] = ReadWord(region_base + 4 * n) & 0x7FFF7FFF;
    for (unsigned m = 0; m < 3; ++m) {
      uint32_t word = ReadWord(master_base + 4 * m);
      // Regions 0-11 in bits 8-19 (read) and 20-31 (write); the 16-region generations keep the
      // grants of regions 12-15 in the low byte, read in bits 0-3 and write in bits 4-7.
      read_grants_[m] = static_cast<uint16_t>((word >> 8 & 0xFFF) | (region_count_ > 12 ? (word & 0xF) << 12 : 0));
      write_grants_[m] =
          static_cast<uint16_t>((word >> 20 & 0xFFF) | (region_count_ > 12 ? (word >> 4 & 0xF) << 12 : 0));
    }
  }
  for (unsigned n = 0; n < kMaxRegions; ++n)
    if (overrides_.freg[n]) freg_[n] = *overrides_.freg[n] & 0x7FFF7FFF;
  if (overrides_.fracc) {
    read_grants_[0] = static_cast<uint16_t>(*overrides_.fracc & 0xFF);
    write_grants_[0] = static_cast<uint16_t>((*overrides_.fracc >> 8) & 0xFF);
  }

  region_cache_ = {};
  locked_ = overrides_.lockdown;
  pr_ = overrides_.protected_ranges;
  UpdateGuards();
  opcode_type_ = 0;
  opcode_menu_ = 0;
  vscc_[0] = DefaultVscc(flash_->Component(0));
  vscc_[1] = DefaultVscc(flash_->Component(flash_->ComponentCount() - 1));
  status_.fill(SpiStatus{});
  cycles_by_kind_.fill(0);
  flight_ = InFlight{};
  stuck_ = false;
  waits_for_ever_ = false;
}

uint32_t SpiController::Fracc() const {
  return (read_grants_[0] & 0xFFu) | (write_grants_[0] & 0xFFu) << 8;
}

void SpiController::SetProtectedRange(unsigned i, uint32_t value) {
  if (!locked_ && i < kProtectedRanges) pr_[i] = value;
  UpdateGuards();
}

void SpiController::SetOpcodeType(uint32_t value) {
  if (!locked_) opcode_type_ = value & 0xFFFF;
}

void SpiController::SetOpcodeMenu(uint64_t value) {
  if (!locked_) opcode_menu_ = value;
}

void SpiController::SetVscc(unsigned i, uint32_t value) {
  if (!locked_ && i < 2) vscc_[i] = value;
}

// start and end (exclusive) span the bytes the cycle touches; the caller checked the bounds.
inline SpiCycleResult SpiController::Check(SpiMaster master, SpiCycleKind kind, uint32_t start,
                                    uint32_t end) const {
  bool writing = kind == SpiCycleKind::kWrite || kind == SpiCycleKind::kErase4k ||
                 kind == SpiCycleKind::kErase64k;
  if (kind == SpiCycleKind::kJedecId) return SpiCycleResult::kDone;

  bool touches_bios = !descriptor_valid_;
  if (descriptor_valid_) {
    unsigned m = static_cast<unsigned>(master);
    // A master always reaches its own region (host BIOS 1, QX 2, GbE 3), whatever its access
    // word says; the word grants the others.
    uint16_t grants = static_cast<uint16_t>((writing ? write_grants_[m] : read_grants_[m]) | 1u << (m + 1));
    for (uint64_t unit = start & ~0xFFFull; unit < end; unit += kFlashSectorSize) {
      unsigned n = RegionOfUnit(static_cast<uint32_t>(unit));
      if (n == region_count_ || !(grants >> n & 1)) return SpiCycleResult::kAel;
      touches_bios |= n == 1;
    }
  }
  // The chipset's BIOS write enable is asked only where it matters: a host program or erase that
  // reaches the BIOS region.
  if (writing && touches_bios && master == SpiMaster::kHost && bios_write_enable_ && !bios_write_enable_())
    return SpiCycleResult::kFcerr;

  // Protected ranges guard the host's path only; other masters have their own regions.
  if (master == SpiMaster::kHost) {
    for (unsigned guards = writing ? write_guards_ : read_guards_; guards != 0; guards &= guards - 1) {
      const uint32_t pr = pr_[std::countr_zero(guards)];
      if (start <= SpanLimit(pr) && end - 1 >= SpanBase(pr)) return SpiCycleResult::kFcerr;
    }
  }
  return SpiCycleResult::kDone;
}

// Cycles come in long runs inside one 4 KB unit (a read of a unit is 64 cycles), so the region of
// the last unit asked about is kept; the region words change only at power-on.
unsigned SpiController::RegionOfUnit(uint32_t unit) const {
  if (unit == region_cache_.unit) return region_cache_.region;
  unsigned n = 0;
  while (n < region_count_ && !(SpanPresent(freg_[n]) && unit >= SpanBase(freg_[n]) && unit <= SpanLimit(freg_[n])))
    ++n;
  region_cache_ = {unit, n};
  return n;
}

void SpiController::UpdateGuards() {
  read_guards_ = write_guards_ = 0;
  for (unsigned i = 0; i < kProtectedRanges; ++i) {
    if (pr_[i] >> 15 & 1) read_guards_ |= 1u << i;
    if (pr_[i] >> 31 & 1) write_guards_ |= 1u << i;
  }
}

uint32_t SpiController::CycleCount(std::optional<SpiCycleKind> kind) const {
  if (kind) return cycles_by_kind_[static_cast<unsigned>(*kind)];
  uint32_t count = 0;
  for (uint32_t c : cycles_by_kind_) count += c;
  return count;
}

bool SpiController::FaultMatches(const SpiFaultRule &rule, SpiCycleKind kind, uint32_t start,
                                 uint32_t end) const {
  if (rule.kind && *rule.kind != kind) return false;
  if (rule.address && (*rule.address < start || *rule.address >= end)) return false;
  if (rule.nth == 0) return true;
  uint32_t count = 0;
  if (rule.kind) {
    count = cycles_by_kind_[static_cast<unsigned>(kind)];
  } else {
    for (uint32_t c : cycles_by_kind_) count += c;
  }
  return count == rule.nth;
}

inline void SpiController::Account(SpiMaster master, SpiCycleKind kind, uint32_t address, uint32_t length,
                            SpiCycleResult result, uint64_t busy_ns) {
  if (tracing_ && trace_.size() < kTraceLimit) {
    trace_.push_back({machine_ ? machine_->clock().NowNs() : 0, master, kind, address, length, result});
  } else if (tracing_ && machine_) {
    machine_->Count("spi.trace.dropped");
  }
  if (!machine_) return;
  bool ok = result == SpiCycleResult::kDone || result == SpiCycleResult::kLost;
  if (kind != SpiCycleKind::kInvalid) machine_->Count(cycle_counters_[static_cast<unsigned>(kind)]);
  if (!ok) {
    machine_->Count(failed_counter_);
    return;
  }
  if (busy_ns == 0) return;  // a program or erase that did not stick
  switch (kind) {
    case SpiCycleKind::kRead: machine_->Count(bytes_read_counter_, length); break;
    case SpiCycleKind::kWrite: machine_->Count(bytes_programmed_counter_, length); break;
    case SpiCycleKind::kErase4k:
    case SpiCycleKind::kErase64k: machine_->Count(bytes_erased_counter_, length); break;
    default: break;
  }
  busy_ns_ += busy_ns;
  uint64_t busy_us = busy_ns_ / 1000;
  machine_->Count(busy_us_counter_, busy_us - busy_us_reported_);
  busy_us_reported_ = busy_us;
}

// The cycle a dump or a verify makes over and over: a host read of 1-64 bytes inside one 4 KB unit
// of the flash, in a region the host may read, with no fault rule, no read-protected range and no
// trace to keep. It is what the general path below does for such a cycle, without the questions
// whose answers are known; any other cycle answers false having changed nothing.
bool SpiController::QuickRead(uint32_t address, uint32_t length, uint8_t *data) {
  Settle();
  if (!machine_ || tracing_ || Busy() || faults_.done_never_sets || !faults_.rules.empty() || read_guards_ != 0)
    return false;
  if (length == 0 || length > 64 || (address ^ (address + length - 1)) >= kFlashSectorSize) return false;
  if (flash_->ComponentAt(address) < 0 || static_cast<uint64_t>(address) + length > flash_->TotalSize()) return false;
  if (descriptor_valid_) {
    const unsigned n = RegionOfUnit(address & ~(kFlashSectorSize - 1));
    const unsigned host = static_cast<unsigned>(SpiMaster::kHost);
    if (n == region_count_ || !((read_grants_[host] | 1u << (host + 1)) >> n & 1)) return false;
  }
  waits_for_ever_ = false;
  ++cycles_by_kind_[static_cast<unsigned>(SpiCycleKind::kRead)];
  const uint64_t busy_ns = flash_->Read(address, flight_.data.data(), length);
  Account(SpiMaster::kHost, SpiCycleKind::kRead, address, length, SpiCycleResult::kDone, busy_ns);
  flight_.active = true;
  flight_.master = SpiMaster::kHost;
  flight_.result = SpiCycleResult::kDone;
  flight_.sets_done = true;
  flight_.out = data;
  flight_.length = length;
  flight_.end_ns = machine_->clock().NowNs() + (charge_clock_ ? busy_ns : 0);
  Settle();
  return true;
}

SpiCycleResult SpiController::RunCycle(SpiMaster master, SpiCycleKind kind, uint32_t address,
                                       uint32_t length, uint8_t *data) {
  if (kind == SpiCycleKind::kRead && master == SpiMaster::kHost && QuickRead(address, length, data))
    return SpiCycleResult::kDone;
  Settle();
  SpiStatus &status = Status(master);
  // A go while busy is refused outright, with FCERR alone: the cycle in flight still owns done.
  if (Busy()) {
    status.fcerr = true;
    Account(master, kind, address, length, SpiCycleResult::kFcerr, 0);
    return SpiCycleResult::kFcerr;
  }
  waits_for_ever_ = false;
  // An unknown cycle type completes at once with an error.
  if (kind == SpiCycleKind::kInvalid) {
    status.fcerr = true;
    if (faults_.done_never_sets) waits_for_ever_ = true;
    else status.done = true;
    Account(master, kind, address, length, SpiCycleResult::kFcerr, 0);
    return SpiCycleResult::kFcerr;
  }
  ++cycles_by_kind_[static_cast<unsigned>(kind)];

  // The bytes the cycle touches, and the faults the flash part itself would raise.
  uint64_t start = address, end = address;
  bool fault = false;
  int component = flash_->ComponentAt(address);
  switch (kind) {
    case SpiCycleKind::kRead:
    case SpiCycleKind::kWrite:
    case SpiCycleKind::kJedecId: {
      fault = length == 0 || length > 64;
      end = start + (kind == SpiCycleKind::kJedecId ? 1 : length);
      uint32_t boundary = kind == SpiCycleKind::kWrite ? kFlashPageSize : kFlashSectorSize;
      if (kind != SpiCycleKind::kJedecId && start / boundary != (end - 1) / boundary) fault = true;
      break;
    }
    case SpiCycleKind::kErase4k:
      start = address & ~(kFlashSectorSize - 1);
      end = start + kFlashSectorSize;
      if (component >= 0 && flash_->Component(component).erase_granularity > kFlashSectorSize) fault = true;
      break;
    case SpiCycleKind::kErase64k:
      start = address & ~(kFlashBlockSize - 1);
      end = start + kFlashBlockSize;
      break;
    case SpiCycleKind::kInvalid: break;
  }
  // Nothing drives the data lines of a chip select without a chip: an identification there
  // completes and reads all ones.
  bool no_chip = kind == SpiCycleKind::kJedecId && component < 0 && !fault;
  if (!no_chip && (component < 0 || end > flash_->TotalSize())) fault = true;

  SpiCycleResult result = fault ? SpiCycleResult::kFcerr
                                : Check(master, kind, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  bool sticks = true, runs = true, sets_done = !faults_.done_never_sets;
  if (result == SpiCycleResult::kDone) {
    for (const SpiFaultRule &rule : faults_.rules) {
      if (!FaultMatches(rule, kind, static_cast<uint32_t>(start), static_cast<uint32_t>(end))) continue;
      switch (rule.action) {
        case SpiFaultAction::kFcerr: result = SpiCycleResult::kFcerr; break;
        case SpiFaultAction::kAel: result = SpiCycleResult::kAel; break;
        case SpiFaultAction::kNoEffect: sticks = false; break;
        case SpiFaultAction::kStuckBusy: stuck_ = true; runs = false; break;
        case SpiFaultAction::kDoneNeverSets: sets_done = false; break;
        case SpiFaultAction::kFcerrWithoutDone:
          result = SpiCycleResult::kFcerr;
          sets_done = false;
          break;
      }
      break;
    }
  }
  uint32_t traced_length =
      kind == SpiCycleKind::kRead || kind == SpiCycleKind::kWrite || kind == SpiCycleKind::kJedecId
          ? length
          : static_cast<uint32_t>(end - start);
  if (!runs) {
    Account(master, kind, static_cast<uint32_t>(start), traced_length, SpiCycleResult::kLost, 0);
    return SpiCycleResult::kLost;
  }

  // Every field of the cycle is set below; the data bytes are written before they are handed
  // over, so the 64 bytes need no clearing per cycle.
  uint64_t busy_ns = 0;
  if (result == SpiCycleResult::kDone) {
    switch (kind) {
      case SpiCycleKind::kRead: busy_ns = flash_->Read(address, flight_.data.data(), length); break;
      case SpiCycleKind::kJedecId:
        if (no_chip) flight_.data.fill(0xFF);
        else busy_ns = flash_->ReadId(address, flight_.data.data(), length);
        break;
      case SpiCycleKind::kWrite:
        if (sticks) busy_ns = flash_->Program(address, data, length);
        break;
      case SpiCycleKind::kErase4k:
      case SpiCycleKind::kErase64k:
        if (sticks) busy_ns = flash_->Erase(address, static_cast<uint32_t>(end - start));
        break;
      case SpiCycleKind::kInvalid: break;
    }
  }
  if (result == SpiCycleResult::kDone && !sets_done) result = SpiCycleResult::kLost;
  Account(master, kind, static_cast<uint32_t>(start), traced_length, result, busy_ns);

  flight_.active = true;
  flight_.master = master;
  flight_.result = result;
  flight_.sets_done = sets_done;
  bool delivers = (result == SpiCycleResult::kDone || result == SpiCycleResult::kLost) &&
                  (kind == SpiCycleKind::kRead || kind == SpiCycleKind::kJedecId);
  flight_.out = delivers ? data : nullptr;
  flight_.length = std::min<uint32_t>(length, 64);
  uint64_t now = machine_ ? machine_->clock().NowNs() : 0;
  flight_.end_ns = now + (charge_clock_ && machine_ ? busy_ns : 0);
  Settle();
  return result;
}

void SpiController::SettleInFlight() {
  flight_.active = false;
  SpiStatus &status = Status(flight_.master);
  status.fcerr |= flight_.result == SpiCycleResult::kFcerr;
  status.ael |= flight_.result == SpiCycleResult::kAel;
  if (flight_.sets_done) status.done = true;
  else waits_for_ever_ = true;
  if (flight_.out) CopyCycleData(flight_.out, flight_.data.data(), flight_.length);
}

void SpiController::PollWaiting() {
  if (!machine_) return;
  Settle();
  uint64_t now = machine_->clock().NowNs();
  if (flight_.active) {
    machine_->clock().Advance(flight_.end_ns - now);
    Settle();
  } else if (faults_.stuck_busy || stuck_ || waits_for_ever_) {
    machine_->clock().Advance(kStuckPollStepNs);
  }
}

bool SpiController::WriteTrace(const std::string &path) const {
  static const char *const kMasters[] = {"host", "qx", "gbe"};
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const SpiTraceEntry &e : trace_)
    std::fprintf(f, "%llu %s %s 0x%07X %u %s\n", static_cast<unsigned long long>(e.time_ns / 1000),
                 kMasters[static_cast<unsigned>(e.master)], SpiCycleKindName(e.kind), e.address, e.length,
                 SpiCycleResultName(e.result));
  return std::fclose(f) == 0;
}

}  // namespace sim
