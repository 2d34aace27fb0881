/*
 * Models the per-port link-encryption and IPsec registers of the gigabit controllers as storage
 * plus table rules; no frame is ever transformed. Make builds one SecurityBlock per controller,
 * but only for the chipset_lan and server personalities. Attach adds the block's registers to
 * every function's register file, and the IPsec set only on server. Read and write hooks on those
 * registers move data between the staged receive fields and each port's receive vector, and into
 * the fixed transmit table. The Engines map, keyed by machine and controller number, lets
 * GigabitSecurityFrameSent find the block; the constructor registers in it and the destructor
 * erases.
 */
#include "sim/nic/gigabit/gigabit_security.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

using S = GigabitSecurity;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kIndex{"index", 7, 0, NicAccess::kReadWrite};
// Self-clearing, and ReadEntry also clears it itself once the entry is staged.
constexpr NicField kRead{"read", 31, 31, NicAccess::kSelfClearing};
constexpr NicField kFlags{"flags", 4, 2, NicAccess::kReadWrite};
// Nine bits, so a full table of 256 (0x100) still fits.
constexpr NicField kCount{"count", 16, 8, NicAccess::kReadOnly};
constexpr NicField kValidField{"valid", 30, 30, NicAccess::kReadWrite};
constexpr NicField kBusyField{"busy", 31, 31, NicAccess::kReadOnly};
constexpr NicField kEnables{"enables", 1, 0, NicAccess::kReadWrite};
constexpr NicField kClear{"clear", 2, 2, NicAccess::kSelfClearing};
constexpr NicField kTxModes{"modes", 1, 0, NicAccess::kReadWrite};

struct ReceiveEntry {
  uint32_t salt = 0, spi = 0, flags = 0;
  std::array<uint32_t, S::kKeyWords> key{};
  std::array<uint32_t, S::kAddressWords> address{};
};

struct TransmitEntry {
  uint32_t salt = 0;
  std::array<uint32_t, S::kKeyWords> key{};
};

// State for one function's port; the register pointers point into that function's register file.
struct Port {
  unsigned function = 0;
  NicRegisterFile *file = nullptr;
  NicRegister *rx_index = nullptr, *rx_salt = nullptr, *rx_command = nullptr, *rx_spi = nullptr;
  NicRegister *rx_key = nullptr, *rx_address = nullptr, *control = nullptr, *tx_index = nullptr;
  NicRegister *tx_control = nullptr;
  // IPSRXIDX indexes this vector directly, so a removal shifts the later entries down one index.
  std::vector<ReceiveEntry> receive;  // the entries in use, in order
  // Always kAssociations long, so any 8-bit IPSTXIDX value selects a valid entry.
  std::vector<TransmitEntry> transmit = std::vector<TransmitEntry>(S::kAssociations);
  // -1 means no entry is staged; a remove command then does nothing.
  int last_read = -1;  // the receive entry the last read command staged
  uint64_t busy_until_ns = 0;
};

class SecurityBlock;
// A function-local static, so the map exists before any block registers in it.
std::map<std::pair<Machine *, unsigned>, SecurityBlock *> &Engines() {
  static std::map<std::pair<Machine *, unsigned>, SecurityBlock *> engines;
  return engines;
}

class SecurityBlock : public NicBlock {
 public:
  SecurityBlock(Machine &machine, unsigned number, const std::string &section, bool ipsec, bool busy_stuck)
      : machine_(machine),
        number_(number),
        ipsec_(ipsec),
        busy_stuck_(busy_stuck),
        rx_entries_(section + ".ipsec.rx_entries"),
        secured_(section + ".tx.secured") {
    Engines()[{&machine_, number_}] = this;
  }
  ~SecurityBlock() override { Engines().erase({&machine_, number_}); }

  // Sums the receive entries of all ports; non-IPsec boards write no counter.
  void Save(Board &) override {
    if (!ipsec_) return;
    uint64_t entries = 0;
    for (auto &p : ports_) entries += p->receive.size();
    machine_.counters()[rx_entries_] = entries;
  }

  bool Attach(unsigned function, NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->file = &file;
    // The transmit control with its mode bits first, the rest of the block kept.
    p->tx_control = file.Add({"LSECTXCTRL", S::kTxControl, 0, {kTxModes, {"other", 31, 2, NicAccess::kReadWrite}}});
    // (0xB3FC - 0xB004) / 4 = 254 words, placed from 0xB008 so that the last is 0xB3FC; 0xB004
    // itself is LSECTXCTRL.
    const uint32_t count = (S::kMaclokLast - S::kMaclokFirst) / 4;
    bool ok = p->tx_control && file.Add({"LSEC", S::kMaclokFirst + 4, 0, {kKept}, nullptr, nullptr, count});
    if (ok && ipsec_) ok = AttachIpsec(*p);
    // A register-file reset also empties the tables, not only a device reset.
    file.OnReset([p] { Empty(*p); });
    return ok;
  }

  // A device reset of the port: the engines' registers back to 0, the tables empty.
  void DeviceReset(unsigned function) {
    for (auto &p : ports_) {
      if (p->function != function) continue;
      // Walks every offset from 0xB004 through the last IPSTXKEY word (0xB46C); offsets with no
      // register, including the IPsec ones on chipset_lan, are skipped.
      for (uint32_t offset = S::kMaclokFirst; offset <= S::kTxKey + 4 * (S::kKeyWords - 1); offset += 4) {
        if (NicRegister *r = p->file->Find(offset)) r->Reset();
      }
      Empty(*p);
    }
  }

  void FrameSent(unsigned function) {
    for (auto &p : ports_) {
      if (p->function != function) continue;
      const bool maclok = p->tx_control->Get(kTxModes) != 0;
      // ipsec_ is tested first because p->control is only set when the IPsec registers were added.
      const bool ipsec = ipsec_ && (p->control->value() & S::kTransmitEnable);
      // Counts once per matching port, whichever engine is on.
      if (maclok || ipsec) machine_.Count(secured_);
    }
  }

 private:
  bool AttachIpsec(Port &port) {
    NicRegisterFile &file = *port.file;
    Port *p = &port;
    p->rx_index = file.Add({"IPSRXIDX", S::kRxIndex, 0, {kIndex, kRead}, nullptr,
                            [this, p](NicRegister &r, const NicWrite &w) {
                              if (NicWrote(w, kRead)) ReadEntry(*p, r);
                            }});
    p->rx_salt = file.Add({"IPSRXSALT", S::kRxSalt, 0, {kKept}});
    p->rx_command = file.Add({"IPSRXCMD", S::kRxCommand, 0, {kFlags, kCount, kValidField, kBusyField},
                              [this, p](NicRegister &r) {
                                // Busy is worked out at each read from the clock, so it clears
                                // kBusyNs after the last store or removal with no timer needed.
                                const bool busy = busy_stuck_ || machine_.clock().NowNs() < p->busy_until_ns;
                                r.Set(kBusyField, busy ? 1 : 0);
                              },
                              [this, p](NicRegister &r, const NicWrite &w) {
                                // Only a write whose mask covers bit 30 is a command; other writes
                                // just update the flags.
                                if (!(w.mask & S::kValid)) return;
                                if (NicWritten(w, kValidField))
                                  Store(*p, r);
                                else
                                  Remove(*p, r);
                              }});
    p->rx_spi = file.Add({"IPSRXSPI", S::kRxSpi, 0, {kKept}});
    p->rx_key = file.Add({"IPSRXKEY", S::kRxKey, 0, {kKept}, nullptr, nullptr, S::kKeyWords});
    p->rx_address = file.Add({"IPSRXIPADDR", S::kRxAddress, 0, {kKept}, nullptr, nullptr, S::kAddressWords});
    // A clear empties both tables and zeroes the visible count; Empty also ends any busy time.
    p->control = file.Add({"IPSCTRL", S::kControl, 0, {kEnables, kClear}, nullptr,
                           [p](NicRegister &r, const NicWrite &w) {
                             if (!NicWrote(w, kClear)) return;
                             Empty(*p);
                             r.Set(kClear, 0);
                             p->rx_command->Set(kCount, 0);
                           }});
    p->tx_index = file.Add({"IPSTXIDX", S::kTxIndex, 0, {kIndex}});
    NicRegister *tx_salt = file.Add({"IPSTXSALT", S::kTxSalt, 0, {kKept},
                                     [p](NicRegister &r) { r.Set(p->transmit[p->tx_index->Get(kIndex)].salt); },
                                     [p](NicRegister &r, const NicWrite &) {
                                       p->transmit[p->tx_index->Get(kIndex)].salt = r.value();
                                     }});
    NicRegister *tx_key = file.Add({"IPSTXKEY", S::kTxKey, 0, {kKept},
                                    [p](NicRegister &r) { r.Set(p->transmit[p->tx_index->Get(kIndex)].key[r.index()]); },
                                    [p](NicRegister &r, const NicWrite &) {
                                      p->transmit[p->tx_index->Get(kIndex)].key[r.index()] = r.value();
                                    },
                                    S::kKeyWords});
    // Every register must have been added; a null from a conflicting offset fails the attach.
    return p->rx_index && p->rx_salt && p->rx_command && p->rx_spi && p->rx_key && p->rx_address && p->control &&
           p->tx_index && tx_salt && tx_key;
  }

  static void Empty(Port &p) {
    p.receive.clear();
    // Resets the entries but keeps all 256, which keeps the IPSTXIDX lookups in range.
    p.transmit.assign(S::kAssociations, TransmitEntry{});
    p.last_read = -1;
    p.busy_until_ns = 0;
  }

  // The words of a multi-word register sit 4 bytes apart.
  NicRegister *Word(Port &p, uint32_t first, uint32_t index) { return p.file->Find(first + 4 * index); }

  void ReadEntry(Port &p, NicRegister &index) {
    const uint32_t i = index.Get(kIndex);
    // Copies the entry, or stages an all-zero one when the index is past the entries in use (index
    // 5 with 3 entries reads zeros and valid 0).
    const ReceiveEntry entry = i < p.receive.size() ? p.receive[i] : ReceiveEntry{};
    p.rx_salt->Set(entry.salt);
    p.rx_spi->Set(entry.spi);
    for (uint32_t w = 0; w < S::kKeyWords; ++w) Word(p, S::kRxKey, w)->Set(entry.key[w]);
    for (uint32_t w = 0; w < S::kAddressWords; ++w) Word(p, S::kRxAddress, w)->Set(entry.address[w]);
    p.rx_command->Set(kFlags, entry.flags);
    p.rx_command->Set(kValidField, i < p.receive.size() ? 1 : 0);
    p.last_read = i < p.receive.size() ? static_cast<int>(i) : -1;
    index.Set(kRead, 0);
  }

  void Store(Port &p, NicRegister &command) {
    // A store into a full table adds nothing, but Settle still runs, so the count is rewritten and
    // the table goes busy.
    if (p.receive.size() < S::kAssociations) {
      ReceiveEntry entry;
      entry.salt = p.rx_salt->value();
      entry.spi = p.rx_spi->value();
      entry.flags = command.Get(kFlags);
      for (uint32_t w = 0; w < S::kKeyWords; ++w) entry.key[w] = Word(p, S::kRxKey, w)->value();
      for (uint32_t w = 0; w < S::kAddressWords; ++w) entry.address[w] = Word(p, S::kRxAddress, w)->value();
      p.receive.push_back(entry);
    }
    Settle(p, command);
  }

  void Remove(Port &p, NicRegister &command) {
    // Needs an entry staged by a read that still exists; since last_read is then reset, a second
    // remove without a new read does nothing.
    if (p.last_read < 0 || static_cast<size_t>(p.last_read) >= p.receive.size()) return;
    p.receive.erase(p.receive.begin() + p.last_read);
    p.last_read = -1;
    Settle(p, command);
  }

  // For example, a store into a table of 3 sets the count to 4 and busy until now + 5000 ns.
  void Settle(Port &p, NicRegister &command) {
    command.Set(kCount, static_cast<uint32_t>(p.receive.size()));
    p.busy_until_ns = machine_.clock().NowNs() + S::kBusyNs;
  }

  Machine &machine_;
  unsigned number_;
  bool ipsec_;
  bool busy_stuck_;
  std::string rx_entries_, secured_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// For any other personality it returns no block and sets no error.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  if (personality != "chipset_lan" && personality != "server") return nullptr;
  auto block = std::make_unique<SecurityBlock>(c.machine, c.number, c.section, personality == "server",
                                               c.board.Number(c.section, "fault_ipsec_busy_stuck") != 0);
  for (size_t f = 0; f < c.functions.size(); ++f) {
    if (!block->Attach(static_cast<unsigned>(f), *c.functions[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
  }
  SecurityBlock *engines = block.get();
  // Device resets reach the block through the MAC's hook, which passes the function that was
  // reset.
  GigabitMacOnDeviceReset(c.machine, c.number, [engines](unsigned function) { engines->DeviceReset(function); });
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-security",
    90,
    {{"fault_ipsec_busy_stuck", BoardKeyKind::kNumber, "0",
      "gigabit fault: 1 the IPsec receive table stays busy (0xB408 bit 31 never clears)"}},
    Make,
});

}  // namespace

void GigabitSecurityFrameSent(Machine &machine, unsigned number, unsigned function) {
  auto it = Engines().find({&machine, number});
  // Does nothing for a controller that has no security block.
  if (it != Engines().end()) it->second->FrameSent(function);
}

}  // namespace sim
