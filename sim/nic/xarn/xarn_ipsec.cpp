/*
 * Models the IPsec security-association tables of the xvbe, xvdo and xveu personalities. Each
 * function gets staging registers that just keep what software writes, plus two index registers.
 * Setting load or store on an index register copies the staging words out of or into one entry of
 * that port's tables: transmit SAs, receive IP addresses, SPIs and keys. A command keeps its bit
 * set for kBusyNs, and a read of the index register after that time clears it. Counters follow the
 * entries in use, and every table empties on a file reset or a device reset.
 */
#include "sim/nic/xarn/xarn_ipsec.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using S = XarnIpsec;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kEnable{"enable", 0, 0, NicAccess::kReadWrite};
constexpr NicField kTable{"table", 2, 1, NicAccess::kReadWrite};
// Selects the entry: 10 bits, 0 to 1023. kTable (bits 2:1) picks which receive table IPSRXIDX
// addresses.
constexpr NicField kIndex{"index", 12, 3, NicAccess::kReadWrite};
// These read 1 until Settle clears them once the command's busy time has passed.
constexpr NicField kLoad{"load", 30, 30, NicAccess::kSelfClearing};
constexpr NicField kStore{"store", 31, 31, NicAccess::kSelfClearing};
constexpr uint32_t kKeyWords = 4, kAddressWords = 4;

struct TxEntry {
  std::array<uint32_t, kKeyWords> key{};
  uint32_t salt = 0;
};
struct SpiEntry {
  uint32_t spi = 0, ip_index = 0;
};
struct KeyEntry {
  std::array<uint32_t, kKeyWords> key{};
  uint32_t salt = 0, mode = 0;
};

// A transmit entry counts as in use only when a key word is nonzero; for example, a zero key with
// salt 5 does not count.
bool InUse(const TxEntry &e) { return (e.key[0] | e.key[1] | e.key[2] | e.key[3]) != 0; }
bool InUse(const SpiEntry &e) { return e.spi != 0; }
bool InUse(const std::array<uint32_t, kAddressWords> &a) { return (a[0] | a[1] | a[2] | a[3]) != 0; }

// `registers` collects every register this block adds, so a device reset can reset exactly those.
struct Port {
  NicRegisterFile *file = nullptr;
  std::vector<NicRegister *> registers;
  NicRegister *tx_index = nullptr, *rx_index = nullptr;
  uint64_t tx_done_ns = 0, rx_done_ns = 0;
  std::vector<TxEntry> tx = std::vector<TxEntry>(S::kSaEntries);
  std::vector<std::array<uint32_t, kAddressWords>> ip = std::vector<std::array<uint32_t, kAddressWords>>(S::kIpEntries);
  std::vector<SpiEntry> spi = std::vector<SpiEntry>(S::kSaEntries);
  std::vector<KeyEntry> key = std::vector<KeyEntry>(S::kSaEntries);
};

class IpsecBlock : public NicBlock {
 public:
  IpsecBlock(Machine &machine, const std::string &section, bool busy_forever)
      : machine_(machine),
        busy_forever_(busy_forever),
        tx_sa_(section + ".ipsec.tx_sa"),
        rx_sa_(section + ".ipsec.rx_sa"),
        ip_entries_(section + ".ipsec.ip_entries") {}
  ~IpsecBlock() override {
    // Unregisters each file's device-reset callback, which captures this block.
    for (auto &p : ports_) XarnForgetDeviceReset(p->file);
  }

  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->file = &file;
    // Because of &&, the first refused staging register skips the later Kept calls. The index
    // registers are still added.
    bool ok = Kept(*p, "SECTXCTRL", S::kSecurityTxControl, 1) && Kept(*p, "SECTXBUFFAF", S::kSecurityTxBuffer, 1) &&
              Kept(*p, "MACLOK_TX", S::kMaclokTx, S::kMaclokTxWords) &&
              Kept(*p, "MACLOK_RX", S::kMaclokRx, S::kMaclokRxWords) && Kept(*p, "IPSTXSALT", S::kTxSalt, 1) &&
              Kept(*p, "IPSTXKEY", S::kTxKey, kKeyWords) && Kept(*p, "IPSRXIPADDR", S::kRxAddress, kAddressWords) &&
              Kept(*p, "IPSRXSPI", S::kRxSpi, 1) && Kept(*p, "IPSRXIPIDX", S::kRxIpIndex, 1) &&
              Kept(*p, "IPSRXKEY", S::kRxKey, kKeyWords) && Kept(*p, "IPSRXSALT", S::kRxSalt, 1) &&
              Kept(*p, "IPSRXMOD", S::kRxMode, 1);
    p->tx_index = Add(*p, {"IPSTXIDX", S::kTxIndex, 0, {kEnable, kIndex, kLoad, kStore},
                           [this, p](NicRegister &r) { Settle(r, p->tx_done_ns); },
                           [this, p](NicRegister &r, const NicWrite &w) { TxCommand(*p, r, w); }});
    p->rx_index = Add(*p, {"IPSRXIDX", S::kRxIndex, 0, {kEnable, kTable, kIndex, kLoad, kStore},
                           [this, p](NicRegister &r) { Settle(r, p->rx_done_ns); },
                           [this, p](NicRegister &r, const NicWrite &w) { RxCommand(*p, r, w); }});
    ok = ok && p->tx_index && p->rx_index;
    // A file reset clears only the tables. A device reset also returns every register noted in
    // p->registers to its reset value.
    file.OnReset([this, p] { Clear(*p); });
    XarnOnDeviceReset(&file, [this, p] {
      for (NicRegister *r : p->registers) r->Reset();
      Clear(*p);
    });
    return ok;
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  NicRegister *Add(Port &p, const NicRegisterSpec &spec) {
    return NicAddNoted(*p.file, spec, &p.registers);
  }
  // Adds `count` whole-word registers, which the commands read as offset + 4 * i.
  bool Kept(Port &p, const char *name, uint32_t offset, uint32_t count) {
    return Add(p, {name, offset, 0, {kKept}, nullptr, nullptr, count, 4}) != nullptr;
  }
  // Reads the word software left in a staging register; Stage writes a table word back for a load.
  uint32_t Staged(Port &p, uint32_t offset) { return p.file->Find(offset)->value(); }
  void Stage(Port &p, uint32_t offset, uint32_t value) { p.file->Find(offset)->Set(value); }

  // A command's bit reads 1 until its time is over (for good with the fault).
  void Settle(NicRegister &r, uint64_t done_ns) {
    // For example, a store at t = 100 keeps its bit set on reads until t = 100 + kBusyNs. With
    // busy_forever_, the bits are never cleared.
    if (busy_forever_ || Now() < done_ns) return;
    r.Set(kLoad, 0);
    r.Set(kStore, 0);
  }

  void TxCommand(Port &p, NicRegister &r, const NicWrite &w) {
    const bool store = NicWrote(w, kStore), load = NicWrote(w, kLoad);
    // A write that sets neither bit only changes the stored fields. When both are set, the store
    // runs.
    if (!store && !load) return;
    // The busy time starts even under the fault; with the fault, the tables are never touched.
    p.tx_done_ns = Now() + S::kBusyNs;
    if (busy_forever_) return;
    TxEntry &e = p.tx[r.Get(kIndex)];
    if (store) {
      const bool was = InUse(e);
      for (uint32_t i = 0; i < kKeyWords; ++i) e.key[i] = Staged(p, S::kTxKey + 4 * i);
      e.salt = Staged(p, S::kTxSalt);
      Follow(tx_sa_, was, InUse(e));
    } else {
      for (uint32_t i = 0; i < kKeyWords; ++i) Stage(p, S::kTxKey + 4 * i, e.key[i]);
      Stage(p, S::kTxSalt, e.salt);
    }
  }

  void RxCommand(Port &p, NicRegister &r, const NicWrite &w) {
    const bool store = NicWrote(w, kStore), load = NicWrote(w, kLoad);
    if (!store && !load) return;
    p.rx_done_ns = Now() + S::kBusyNs;
    if (busy_forever_) return;
    const uint32_t index = r.Get(kIndex);
    switch (r.Get(kTable)) {
      case S::kTableIp: {
        // Only the IP table's index is checked. An out-of-range index leaves just the busy time.
        if (index >= S::kIpEntries) return;
        auto &address = p.ip[index];
        if (store) {
          const bool was = InUse(address);
          for (uint32_t i = 0; i < kAddressWords; ++i) address[i] = Staged(p, S::kRxAddress + 4 * i);
          Follow(ip_entries_, was, InUse(address));
        } else {
          for (uint32_t i = 0; i < kAddressWords; ++i) Stage(p, S::kRxAddress + 4 * i, address[i]);
        }
        return;
      }
      case S::kTableSpi: {
        SpiEntry &e = p.spi[index];
        if (store) {
          const bool was = InUse(e);
          e.spi = Staged(p, S::kRxSpi);
          e.ip_index = Staged(p, S::kRxIpIndex);
          Follow(rx_sa_, was, InUse(e));
        } else {
          Stage(p, S::kRxSpi, e.spi);
          Stage(p, S::kRxIpIndex, e.ip_index);
        }
        return;
      }
      case S::kTableKey: {
        KeyEntry &e = p.key[index];
        if (store) {
          for (uint32_t i = 0; i < kKeyWords; ++i) e.key[i] = Staged(p, S::kRxKey + 4 * i);
          e.salt = Staged(p, S::kRxSalt);
          e.mode = Staged(p, S::kRxMode);
        } else {
          for (uint32_t i = 0; i < kKeyWords; ++i) Stage(p, S::kRxKey + 4 * i, e.key[i]);
          Stage(p, S::kRxSalt, e.salt);
          Stage(p, S::kRxMode, e.mode);
        }
        return;
      }
      // The fourth table value starts the busy time and changes nothing else.
      default:
        return;
    }
  }

  // A counter follows the number of entries in use: one more, one fewer or the same.
  void Follow(const std::string &counter, bool was, bool is) {
    if (is && !was) machine_.Count(counter);
    // Passes the all-ones amount, which takes one away when the counter adds in unsigned 64-bit
    // arithmetic.
    if (was && !is) machine_.Count(counter, ~uint64_t{0});
  }

  void Clear(Port &p) {
    // Takes one off the counter for each entry still in use before zeroing it; three transmit
    // entries in use lower tx_sa by 3.
    for (TxEntry &e : p.tx) Follow(tx_sa_, InUse(e), false), e = {};
    for (auto &a : p.ip) Follow(ip_entries_, InUse(a), false), a = {};
    for (SpiEntry &e : p.spi) Follow(rx_sa_, InUse(e), false), e = {};
    // Key entries have no counter, so they are only zeroed.
    for (KeyEntry &e : p.key) e = {};
    // A zero done time lets the next read of either index register clear its bits.
    p.tx_done_ns = p.rx_done_ns = 0;
  }

  Machine &machine_;
  bool busy_forever_;
  std::string tx_sa_, rx_sa_, ip_entries_;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  if (personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  // fault_ipsec_busy makes every index command stay busy for good.
  auto block = std::make_unique<IpsecBlock>(c.machine, c.section, c.board.Number(c.section, "fault_ipsec_busy") != 0);
  for (NicRegisterFile *file : c.functions) {
    if (!block->Attach(*file)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-ipsec",
    90,
    {{"fault_ipsec_busy", BoardKeyKind::kNumber, "0", "xarn fault: 1 an IPsec index command never finishes"}},
    Make,
});

}  // namespace

}  // namespace sim
