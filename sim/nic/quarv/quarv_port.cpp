/*
 * Emulates a controller port's per-PF registers: MDIO access to PHYs, a time-sync clock with
 * transmit and receive stamps, statistics windows, register-test arrays and VF admin queue
 * registers. AttachPf creates a Function that holds one PF's MDIO and clock state, then adds each
 * block's registers to that PF's register file, whose hooks work on that state. The PHYs and the
 * statistics belong to the port and are shared by its PFs. Transmitted and Received add to the
 * statistics and latch stamps in the clock of the PF named. Reset and the register file's reset
 * hook return MDIO and clocks to idle.
 */
#include "sim/nic/quarv/quarv_port.h"

namespace sim {

namespace {

// Field layouts given as bit ranges, high to low. MDIO_COMMAND carries a 30-bit command with busy
// at bit 30, and MDIO_DATA takes writes in bits 15:0 and answers reads in 31:16. Within the
// command, the PHY address is bits 25:21, the register or clause-45 device 20:16, the operation
// 27:26 and the start code 29:28.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kCommand{"command", 29, 0, NicAccess::kReadWrite};
constexpr NicField kBusy{"busy", 30, 30, NicAccess::kSelfClearing};
constexpr NicField kWriteData{"write_data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kReadData{"read_data", 31, 16, NicAccess::kReadOnly};
constexpr NicField kAddress{"address", 15, 0, NicAccess::kReadWrite};
constexpr NicField kRegister{"register", 20, 16, NicAccess::kReadWrite};
constexpr NicField kPhyAddress{"phy_address", 25, 21, NicAccess::kReadWrite};
constexpr NicField kOperation{"operation", 27, 26, NicAccess::kReadWrite};
constexpr NicField kStart{"start", 29, 28, NicAccess::kReadWrite};
constexpr NicField kIncrementHigh{"increment_high", 5, 0, NicAccess::kReadWrite};
constexpr NicField kTxLatched{"latched", 4, 4, NicAccess::kReadOnly};
constexpr NicField kRxSlots{"slots", 3, 0, NicAccess::kReadOnly};
constexpr NicField kStamp{"stamp", 31, 0, NicAccess::kReadOnly};
constexpr NicField kTimeSyncOn{"on", 31, 31, NicAccess::kReadWrite};

// Port p has its command register at 0x8818C + 4p and its data register at 0x8819C + 4p.
constexpr uint32_t kMdioCommand = 0x8818C, kMdioData = 0x8819C;
constexpr uint32_t kClause22 = 1, kClause45 = 0;
// Operation codes used with both start codes; a write is 1 under either clause.
constexpr uint32_t kOpAddress = 0, kOpWrite = 1, kOpRead22 = 2, kOpRead45 = 3;
constexpr uint32_t kPhyIdHigh = 2, kPhyIdLow = 3;
// The clause-45 devices that answer. Any other device reads kNoDevice, and writes to it are
// dropped.
constexpr uint32_t kClause45Devices[] = {1, 3, 7};
constexpr uint16_t kNoDevice = 0xFFFF;

constexpr uint32_t kSystemTimeLow = 0x1E4100, kSystemTimeHigh = 0x1E4120, kIncrementLow = 0x1E4040,
                   kIncrementHighReg = 0x1E4060, kAdjust = 0x1E4280, kTxControl = 0x1E4200, kRxControl = 0x85020,
                   kTxStatus = 0x1E4220, kTxLow = 0x1E41C0, kTxHigh = 0x1E41E0, kRxStatus = 0x85140,
                   kRxLow = 0x850C0, kRxHigh = 0x85040, kRxStride = 32, kRxSlotCount = 4;
// PRTTSYN_ADJ holds the sign in bit 31 and the magnitude in bits 30:0.
constexpr uint32_t kAdjustNegative = 0x80000000u, kAdjustMagnitude = 0x7FFFFFFFu;

// Statistics live at byte offsets: PF n's copy of a counter sits kPortStride * n bytes after that
// counter's base.
constexpr uint32_t kStatisticsBase = 0x300000, kStatisticsSize = 0xB00, kStatisticsExtra = 0x375400,
                   kStatisticsExtraSize = 0x20, kPortStride = 8;
constexpr uint32_t kRxBytes = 0x3005A0, kRxFrames = 0x3005C0, kTxBytes = 0x300680, kTxFrames = 0x3009C0,
                   kCrcErrors = 0x300080;

// One register-test array: its first offset, its writable bits, its register count and its stride,
// where a stride of 0 means 4. The row with reg 0 ends the table.
struct TestRow {
  uint32_t reg, mask, count, stride;
};
constexpr TestRow kTestRows[] = {
    {0x104000, 0xFFBF, 64, 4}, {0x38000, 0xFFF, 3, 128},   {0x30000, 0xFFF, 64, 4},    {0x30800, 0xFFF, 64, 4},
    {0x31000, 0xFFF, 64, 4},   {0x38400, 0xC, 1, 0},       {0x38500, 0x1FFF, 1, 0},    {0x35000, 0x7FF, 511, 4},
    {0x3C000, 0xFF, 1536, 4},  {0x3A000, 0xFF, 1536, 4},   {0x38800, 0xF7F20000, 1, 0}, {0, 0, 0, 0},
};

constexpr uint32_t kVfBases[] = {0x81000, 0x80800, 0x81800, 0x82000, 0x82800,
                                 0x81400, 0x80C00, 0x81C00, 0x82400, 0x82C00};
constexpr uint32_t kVfCount = 256;

// The read-write fields of a mask: one per run of set bits.
std::vector<NicField> FieldsOf(uint32_t mask) {
  std::vector<NicField> fields;
  for (unsigned lo = 0; lo < 32;) {
    if ((mask >> lo & 1) == 0) {
      ++lo;
      continue;
    }
    unsigned hi = lo;
    while (hi + 1 < 32 && (mask >> (hi + 1) & 1) != 0) ++hi;
    fields.push_back({"bits", hi, lo, NicAccess::kReadWrite});
    lo = hi + 1;
  }
  return fields;
}

}  // namespace

QuarvPort::QuarvPort(Machine &machine, const QuarvPortConfig &config)
    : machine_(machine),
      config_(config),
      reads_counter_(config.counter_prefix + ".mdio.reads"),
      writes_counter_(config.counter_prefix + ".mdio.writes") {
  Reset();
}

// Each PHY gets its identifier back in clause-22 registers 2 (the high half of phy_id) and 3 (the
// low half). Each PF's clock restarts at 0 with increment 0, so it stands still until an increment
// is written, and every statistic reads 0 again.
void QuarvPort::Reset() {
  for (Phy &phy : phys_) {
    phy = Phy{};
    phy.clause22[kPhyIdHigh] = static_cast<uint16_t>(config_.phy_id >> 16);
    phy.clause22[kPhyIdLow] = static_cast<uint16_t>(config_.phy_id);
  }
  for (auto &f : functions_) {
    for (Mdio &m : f.second->mdio) m.done_ns = Clock::kNever;
    Time &t = f.second->time;
    t.base = 0;
    t.base_ns = machine_.clock().NowNs();
    t.latched_high = 0;
    t.increment = 0;
  }
  statistics_.clear();
}

// MDIO.

void QuarvPort::Complete(Mdio &m) {
  // Runs once a transaction's time has passed. It clears busy and carries out the command latched
  // in MDIO_COMMAND, using the value in MDIO_DATA's write bits.
  m.done_ns = Clock::kNever;
  const uint32_t command = m.command->value();
  m.command->Set(kBusy, 0);
  const uint32_t address = kPhyAddress.Get(command), field = kRegister.Get(command);
  const uint32_t operation = kOperation.Get(command), start = kStart.Get(command);
  // A PHY address of kPorts or more reaches no PHY: reads answer kNoDevice, and writes and address
  // operations go nowhere.
  Phy *phy = address < kPorts ? &phys_[address] : nullptr;
  const uint16_t value = static_cast<uint16_t>(m.data->Get(kWriteData));
  auto device_known = [&](uint32_t device) {
    for (uint32_t d : kClause45Devices)
      if (d == device) return true;
    return false;
  };
  uint16_t answer = kNoDevice;
  bool read = false;
  // Under clause 22 the register field names the PHY register. Under clause 45 it names the
  // device, and the register comes from the address last set for that device by an address
  // operation.
  if (start == kClause22 && operation == kOpRead22) {
    read = true;
    if (phy) answer = phy->clause22[field];
  } else if (start == kClause22 && operation == kOpWrite) {
    machine_.Count(writes_counter_);
    // The identifier registers are read-only: writes to them are counted but dropped.
    if (phy && field != kPhyIdHigh && field != kPhyIdLow) phy->clause22[field] = value;
  } else if (start == kClause45 && operation == kOpAddress) {
    // The address operation sets the register that the next clause-45 read or write of that device
    // uses, and it counts as neither a read nor a write.
    if (phy) phy->address[field] = static_cast<uint16_t>(kAddress.Get(command));
  } else if (start == kClause45 && operation == kOpRead45) {
    read = true;
    if (phy && device_known(field)) answer = phy->clause45[field][phy->address[field]];
  } else if (start == kClause45 && operation == kOpWrite) {
    machine_.Count(writes_counter_);
    if (phy && device_known(field)) phy->clause45[field][phy->address[field]] = value;
  }
  // A read's answer goes to MDIO_DATA bits 31:16. Any start and operation pair not matched above
  // only clears busy.
  if (read) {
    machine_.Count(reads_counter_);
    m.data->Set(kReadData, answer);
  }
}

bool QuarvPort::AttachMdio(NicRegisterFile &file, Function &f) {
  bool ok = true;
  for (uint32_t p = 0; p < kPorts; ++p) {
    Mdio *m = &f.mdio[p];
    // Completion is lazy: reading either register settles a transaction whose time has come, so
    // software polling busy sees it clear once kMdioBusyNs have passed.
    auto settle = [this, m](NicRegister &) {
      if (m->done_ns <= machine_.clock().NowNs()) Complete(*m);
    };
    m->command = file.Add({"MDIO_COMMAND", kMdioCommand + 4 * p, 0, {kCommand, kBusy}, settle,
                           [this, m](NicRegister &, const NicWrite &w) {
                             // Only a write that touches busy starts a transaction, and not while
                             // one is pending. With mdio_busy_fault the completion time is
                             // Clock::kNever - 1, so busy stays set for as long as the clock stays
                             // below that time.
                             if (!NicWrote(w, kBusy) || m->done_ns != Clock::kNever) return;
                             m->done_ns = config_.mdio_busy_fault ? Clock::kNever - 1 : machine_.clock().NowNs() + kMdioBusyNs;
                           }});
    m->data = file.Add({"MDIO_DATA", kMdioData + 4 * p, 0, {kWriteData, kReadData}, settle});
    ok = ok && m->command != nullptr && m->data != nullptr;
  }
  return ok;
}

// Time synchronisation.

uint64_t QuarvPort::SystemTime(Time &t) const { return t.base + t.increment * (machine_.clock().NowNs() - t.base_ns); }

// Makes value the time at this instant. SystemTime then adds the increment times the nanoseconds
// elapsed, so base 1000 with increment 2 reads 1100 fifty nanoseconds later.
void QuarvPort::Rebase(Time &t, uint64_t value) {
  t.base = value;
  t.base_ns = machine_.clock().NowNs();
}

bool QuarvPort::AttachTime(NicRegisterFile &file, Function &f) {
  Time *t = &f.time;
  t->base_ns = machine_.clock().NowNs();
  bool ok = true;
  auto add = [&](const NicRegisterSpec &spec) {
    NicRegister *r = file.Add(spec);
    ok = ok && r != nullptr;
    return r;
  };
  // A new increment counts from its write on: what the old one counted stays.
  auto take_increment = [this, t](NicRegister &, const NicWrite &) {
    // The clock is rebased with the old increment first, then the 38-bit increment is rebuilt from
    // both halves as they stand, whichever half was written.
    Rebase(*t, SystemTime(*t));
    t->increment = uint64_t{t->increment_high->Get(kIncrementHigh)} << 32 | t->increment_low->value();
  };
  t->increment_low = add({"PRTTSYN_INC_L", kIncrementLow, 0, {kKept}, nullptr, take_increment});
  t->increment_high = add({"PRTTSYN_INC_H", kIncrementHighReg, 0, {kIncrementHigh}, nullptr, take_increment});
  // The time registers' hooks are added only once both increment registers exist.
  if (!ok) return false;
  add({"PRTTSYN_TIME_L", kSystemTimeLow, 0, {kKept},
       [this, t](NicRegister &r) {
         const uint64_t now = SystemTime(*t);
         r.Set(static_cast<uint32_t>(now));
         t->latched_high = static_cast<uint32_t>(now >> 32);
       },
       [this, t](NicRegister &r, const NicWrite &) {
         // Replaces only the low 32 bits of the running time. A write to TIME_H replaces the high
         // 32 bits and also becomes the latched value.
         Rebase(*t, (SystemTime(*t) & ~0xFFFFFFFFull) | r.value());
       }});
  add({"PRTTSYN_TIME_H", kSystemTimeHigh, 0, {kKept}, [t](NicRegister &r) { r.Set(t->latched_high); },
       [this, t](NicRegister &r, const NicWrite &) {
         Rebase(*t, (SystemTime(*t) & 0xFFFFFFFFull) | uint64_t{r.value()} << 32);
         t->latched_high = r.value();
       }});
  add({"PRTTSYN_ADJ", kAdjust, 0, {kKept}, nullptr, [this, t](NicRegister &r, const NicWrite &) {
         // For example, 0x80000010 moves the clock back by 16 and 0x10 moves it forward by 16.
         const uint64_t magnitude = r.value() & kAdjustMagnitude;
         const uint64_t now = SystemTime(*t);
         Rebase(*t, (r.value() & kAdjustNegative) != 0 ? now - magnitude : now + magnitude);
       }});
  // PRTTSYN_CTL only keeps its value; transmit stamping follows the stamp flag passed to
  // Transmitted.
  add({"PRTTSYN_CTL", kTxControl, 0, {kKept}});
  t->rx_control = add({"PRTTSYN_RX_CTL", kRxControl, 0, {kKept}});
  t->tx_status = add({"PRTTSYN_STAT", kTxStatus, 0, {kTxLatched}});
  t->tx_low = add({"PRTTSYN_TXTIME_L", kTxLow, 0, {kStamp}});
  t->tx_high = add({"PRTTSYN_TXTIME_H", kTxHigh, 0, {kStamp},
                    [t](NicRegister &) { t->tx_status->Set(kTxLatched, 0); }});
  t->rx_status = add({"PRTTSYN_RX_STAT", kRxStatus, 0, {kRxSlots}});
  for (uint32_t i = 0; i < kRxSlotCount; ++i) {
    t->rx_low[i] = add({"PRTTSYN_RXTIME_L", kRxLow + kRxStride * i, 0, {kStamp}});
    t->rx_high[i] = add({"PRTTSYN_RXTIME_H", kRxHigh + kRxStride * i, 0, {kStamp}, [t, i](NicRegister &) {
                           // Reading slot i's high half frees slot i.
                           t->rx_status->Set(kRxSlots, t->rx_status->Get(kRxSlots) & ~(1u << i));
                         }});
  }
  return ok;
}

// Statistics.

void QuarvPort::Add32(uint32_t offset, uint64_t delta) { statistics_[offset] += static_cast<uint32_t>(delta); }

void QuarvPort::Add64(uint32_t offset, uint64_t delta) {
  // A 64-bit statistic is two 32-bit words, low at offset and high at offset + 4. For example, a
  // low word of 0xFFFFFFFF plus 1 gives a low word of 0 and raises the high word by one.
  const uint64_t value = (uint64_t{statistics_[offset + 4]} << 32 | statistics_[offset]) + delta;
  statistics_[offset] = static_cast<uint32_t>(value);
  statistics_[offset + 4] = static_cast<uint32_t>(value >> 32);
}

void QuarvPort::Transmitted(unsigned pf, size_t bytes, bool stamp) {
  // Bytes and frames are counted even for a PF without a Function; only the stamp needs one.
  Add64(kTxBytes + kPortStride * pf, bytes);
  Add64(kTxFrames + kPortStride * pf, 1);
  auto f = functions_.find(pf);
  if (!stamp || f == functions_.end()) return;
  Time &t = f->second->time;
  // One stamp at a time: a latched one waits to be read.
  if (t.tx_status->Get(kTxLatched) != 0) return;
  const uint64_t now = SystemTime(t);
  t.tx_low->Set(static_cast<uint32_t>(now));
  t.tx_high->Set(static_cast<uint32_t>(now >> 32));
  t.tx_status->Set(kTxLatched, 1);
}

void QuarvPort::Received(unsigned pf, size_t bytes, bool crc_error) {
  // A frame with a CRC error counts only as an error and not in the byte and frame counts, yet it
  // can still be stamped.
  if (crc_error) {
    Add32(kCrcErrors + kPortStride * pf, 1);
  } else {
    Add64(kRxBytes + kPortStride * pf, bytes);
    Add64(kRxFrames + kPortStride * pf, 1);
  }
  auto f = functions_.find(pf);
  if (f == functions_.end()) return;
  Time &t = f->second->time;
  // Only slot 0 is ever filled here. Stamping needs bit 31 of PRTTSYN_RX_CTL set and slot 0 free;
  // otherwise the frame goes unstamped.
  if (t.rx_control->Get(kTimeSyncOn) == 0 || (t.rx_status->Get(kRxSlots) & 1) != 0) return;
  const uint64_t now = SystemTime(t);
  t.rx_low[0]->Set(static_cast<uint32_t>(now));
  t.rx_high[0]->Set(static_cast<uint32_t>(now >> 32));
  t.rx_status->Set(kRxSlots, t.rx_status->Get(kRxSlots) | 1);
}

bool QuarvPort::AttachStatistics(NicRegisterFile &file) {
  // Statistics never written read 0, and writes to either window are dropped.
  auto read = [this](uint32_t base) {
    return [this, base](uint32_t offset) {
      auto v = statistics_.find(base + offset);
      return v == statistics_.end() ? 0u : v->second;
    };
  };
  auto drop = [](uint32_t, uint32_t, uint32_t) {};
  // Both windows are tried even if the first fails, and the result is false if either fails.
  bool ok = file.AddWindow({"GLPRT_STATISTICS", kStatisticsBase, kStatisticsSize, read(kStatisticsBase), drop});
  return file.AddWindow({"GLPRT_STATISTICS_EXTRA", kStatisticsExtra, kStatisticsExtraSize, read(kStatisticsExtra), drop}) && ok;
}

// Register test.

bool QuarvPort::AttachRegisterTest(NicRegisterFile &file, bool *stuck_found) {
  bool ok = true;
  for (const TestRow *row = kTestRows; row->reg != 0; ++row) {
    const std::vector<NicField> fields = FieldsOf(row->mask);
    const uint32_t stride = row->stride != 0 ? row->stride : 4;
    // Runs of registers no other block declares, each run one array; the stuck one alone.
    for (uint32_t j = 0; j < row->count;) {
      const uint32_t first = row->reg + j * stride;
      // An offset that another block already declared keeps that block's register and is skipped.
      if (file.Find(first) != nullptr) {
        ++j;
        continue;
      }
      const bool stuck = config_.has_stuck && first == config_.stuck_offset;
      uint32_t count = 1;
      // A run stops before an offset declared elsewhere or before the stuck offset; the stuck
      // offset then starts a one-register array of its own.
      while (!stuck && j + count < row->count) {
        const uint32_t next = row->reg + (j + count) * stride;
        if (file.Find(next) != nullptr || (config_.has_stuck && next == config_.stuck_offset)) break;
        ++count;
      }
      NicReadHook hook = nullptr;
      if (stuck) {
        *stuck_found = true;
        const uint32_t bits = config_.stuck_bits;
        // The stuck register reads with stuck_bits cleared, whatever was written to it.
        hook = [bits](NicRegister &r) { r.Set(r.value() & ~bits); };
      }
      // Declares count registers, stride bytes apart from first, that share the row's fields and
      // the hook.
      ok = file.Add({"REGISTER_TEST", first, 0, fields, hook, nullptr, count, stride}) != nullptr && ok;
      j += count;
    }
  }
  return ok;
}

bool QuarvPort::AttachVfQueues(NicRegisterFile &file) {
  bool ok = true;
  for (uint32_t base : kVfBases) ok = file.Add({"VF_ADMIN_QUEUE", base, 0, {kKept}, nullptr, nullptr, kVfCount}) != nullptr && ok;
  return ok;
}

bool QuarvPort::AttachPf(NicRegisterFile &file, unsigned pf, std::string *stuck_error) {
  // functions_ owns the Function through a unique_ptr, which keeps its address fixed, so the
  // register hooks and the reset callback can hold a pointer or a reference to it.
  auto function = std::make_unique<Function>();
  Function &f = *function;
  functions_[pf] = std::move(function);
  bool ok = AttachMdio(file, f);
  ok = AttachTime(file, f) && ok;
  ok = AttachStatistics(file) && ok;
  bool stuck_found = false;
  ok = AttachRegisterTest(file, &stuck_found) && ok;
  ok = AttachVfQueues(file) && ok;
  // An error is reported only when a stuck register was asked for, no test row offered it, and the
  // caller passed somewhere to put the message.
  if (config_.has_stuck && !stuck_found && stuck_error != nullptr)
    *stuck_error = "fault_reg_stuck names no register-test register of this controller";
  // A register-file reset idles MDIO and stops the clock at 0 like Reset does, but leaves the
  // PHYs, the latched high time and the statistics as they are.
  file.OnReset([this, &f] {
    for (Mdio &m : f.mdio) m.done_ns = Clock::kNever;
    f.time.base = 0;
    f.time.base_ns = machine_.clock().NowNs();
    f.time.increment = 0;
  });
  return ok;
}

}  // namespace sim
