// The chipset LAN's own registers, its LANPHYPC pin, the firmware's hold on the shared receive
// addresses and its platform latency maxima: chipset_lan_registers.h.
#include "sim/nic/gigabit/chipset_lan_registers.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

using R = ChipsetLanRegisters;
// CTRL_EXT is split around bit 2, so bit 2 is read-only while the bits on both sides stay
// read-write.
constexpr NicField kCtrlExtLow{"control", 1, 0, NicAccess::kReadWrite};
constexpr NicField kLanPhyPcDone{"lanphypc_done", 2, 2, NicAccess::kReadOnly};
constexpr NicField kCtrlExtHigh{"control", 31, 3, NicAccess::kReadWrite};
constexpr NicField kFwsmValue{"value", 31, 0, NicAccess::kReadOnly};
// The lock occupies FWSM bits 9:7, so its largest value is 7. Make checks shra_lock against this.
constexpr NicField kFwsmLock{"shra_lock", 9, 7, NicAccess::kReadOnly};
constexpr uint32_t kResetAllowed = 1u << 6, kFirmwareValid = 1u << 15;
// Sixteen 4-byte registers from 0x5F50 end at 0x5F8C.
constexpr uint32_t kCrcRegisters = 16;
constexpr uint32_t kLockNone = 0, kLockAll = 1;
constexpr uint64_t kWordMax = 0xFFFF;

// A run of count plain registers 4 bytes apart. For example, LTR_OBFF with count 3 covers 0x00F0,
// 0x00F4 and 0x00F8.
struct Kept {
  const char *name;
  uint32_t offset;
  uint32_t count;
};
constexpr Kept kKept[] = {
    {"SMBUS_SETTINGS", 0x000C, 1}, {"FEXTNVM3", 0x003C, 1},
    {"LTR_OBFF", 0x00F0, 3},       {"LCD_CONFIG_LENGTH", 0x0F08, 1},     {"PHY_CTRL", 0x0F10, 1},
    {"PBECCSTS", 0x100C, 1},
    {"ERT", 0x2008, 1},            {"REFRESH_TIME", 0x5F40, 1},          {"RA_CRC", 0x5F50, kCrcRegisters},
};

// Where the shared receive-address entries sit: entry k (1-based) at first + stride * (k - 1).
struct SharedLayout {
  const char *name;
  uint32_t first, entries;
};
// Each shared entry is a low word and a high word, so both offset +0 and offset +4 map to the same
// entry.
constexpr uint32_t kEntryBytes = 8;
// With "ra", 11 entries span 0x5408-0x545F. With "shra", 4 entries span 0x5438-0x5457.
constexpr SharedLayout kLayouts[] = {{"ra", 0x5408, 11}, {"shra", 0x5438, 4}};

class ChipsetLanBlock;
// Maps a machine and controller number to its live block, so ChipsetLanPhyOnMdio can find it. The
// constructor adds the entry and the destructor erases it.
std::map<std::pair<Machine *, unsigned>, ChipsetLanBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, ChipsetLanBlock *> blocks;
  return blocks;
}

class ChipsetLanBlock : public NicBlock {
 public:
  struct Settings {
    bool smbus = false, done_never = false, smbus_stuck = false;
    uint32_t lock = 0;
    SharedLayout layout = kLayouts[0];
  };

  ChipsetLanBlock(Machine &machine, unsigned number, const std::string &section, const Settings &settings)
      : machine_(machine), number_(number), settings_(settings), toggles_(section + ".lanphypc.toggles") {
    Blocks()[{&machine_, number_}] = this;
  }
  ~ChipsetLanBlock() override { Blocks().erase({&machine_, number_}); }

  // Ports are appended in attach order, and ControlWritten and OnMdio index them by function
  // number. Make therefore attaches c.functions in order. The CTRL_EXT read hook sets bit 2
  // lazily, and its write hook passes writes on to the MAC core.
  void Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->smbus = settings_.smbus;
    p->ctrl_ext = file.Add({"CTRL_EXT", R::kCtrlExt, 0, {kCtrlExtLow, kLanPhyPcDone, kCtrlExtHigh},
                            [this, p](NicRegister &r) { Settle(*p, r); },
                            [this, f = &file](NicRegister &r, const NicWrite &w) {
                              GigabitMacExtendedControlWritten(machine_, number_, *f, r, w);
                            }});
  }

  // Runs after every Attach. Device-control writes then reach ControlWritten, and the MAC core
  // asks Locked before it writes a receive address.
  void Listen() {
    GigabitMacOnControlWritten(machine_, number_, [this](unsigned function, uint32_t before, uint32_t after) {
      if (function < ports_.size()) ControlWritten(*ports_[function], before, after);
    });
    GigabitMacLockReceiveAddresses(machine_, number_, [this](unsigned, uint32_t offset) { return Locked(offset); });
  }

  // Rebuilds each port from settings, keeping only its CTRL_EXT. After this a phy_smbus board is
  // back on SMBus, the PHY is powered and answers at once, and no done bit is pending.
  void Reset(ResetKind) override {
    for (auto &port : ports_) *port = Port{port->ctrl_ext, settings_.smbus};
  }

  // A function with no port is treated as reachable. Otherwise the PHY must be off SMBus, powered,
  // past its power-up delay, and not forced onto SMBus by CTRL_EXT bit 11.
  bool OnMdio(unsigned function) {
    if (function >= ports_.size()) return true;
    Port &port = *ports_[function];
    return !port.smbus && !port.unpowered && machine_.clock().NowNs() >= port.powered_ns &&
           !(port.ctrl_ext && (port.ctrl_ext->value() & R::kCtrlExtForceSmbus));
  }

 private:
  struct Port {
    NicRegister *ctrl_ext = nullptr;
    bool smbus = false;       // the PHY talks SMBus only
    bool unpowered = false;   // LANPHYPC held low
    uint64_t powered_ns = 0;  // the PHY answers from then on
    bool done_pending = false;
  };

  // The pin is low only while the override (bit 16) is set and the value (bit 17) is clear. Bits
  // 16 and 17 both set, or bit 16 clear, mean high.
  static bool Low(uint32_t ctrl) { return (ctrl & R::kCtrlLanPhyPcOverride) && !(ctrl & R::kCtrlLanPhyPcValue); }

  // Acts only on edges. High to low powers the PHY off and clears the done bit. Low to high powers
  // it up. Writes that leave the pin level unchanged do nothing.
  void ControlWritten(Port &port, uint32_t before, uint32_t after) {
    if (!Low(before) && Low(after)) {
      port.unpowered = true;
      port.done_pending = false;
      if (port.ctrl_ext) port.ctrl_ext->Set(kLanPhyPcDone, 0);
      return;
    }
    if (!Low(before) || Low(after)) return;
    // The pin is high again: the PHY powers up from scratch, on its MDIO interface.
    machine_.Count(toggles_);
    port.unpowered = false;
    // kPhyPowerUpNs is 20000000 ns. A rising edge at 1000000 ns gives MDIO access and the done bit
    // from 21000000 ns.
    port.powered_ns = machine_.clock().NowNs() + R::kPhyPowerUpNs;
    port.done_pending = !settings_.done_never;
    // Under fault_phy_smbus_stuck the PHY keeps whatever SMBus state it had.
    if (!settings_.smbus_stuck) port.smbus = false;
    GigabitPhyPowerOnAll(machine_, number_);
  }

  // Bit 2 is set on the first CTRL_EXT read at or after powered_ns, not when that time passes.
  void Settle(Port &port, NicRegister &r) {
    if (port.done_pending && machine_.clock().NowNs() >= port.powered_ns) {
      port.done_pending = false;
      r.Set(kLanPhyPcDone, 1);
    }
  }

  // Entries are 1-based. The range check comes first, so offsets outside the layout are never
  // locked. For example, with "ra" and lock 3, offset 0x5428 gives (0x20 / 8) + 1 = 5 > 3, which
  // is locked. Offset 0x5410 gives entry 2, which is not.
  bool Locked(uint32_t offset) const {
    const SharedLayout &l = settings_.layout;
    if (offset < l.first || offset >= l.first + l.entries * kEntryBytes) return false;
    uint32_t entry = (offset - l.first) / kEntryBytes + 1;
    if (settings_.lock == kLockNone) return false;
    return settings_.lock == kLockAll || entry > settings_.lock;
  }

  Machine &machine_;
  unsigned number_;
  Settings settings_;
  std::string toggles_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// Builds the message from the key's board location and section, and returns no block.
std::unique_ptr<NicBlock> Fail(NicBlockContext &c, const char *key, const std::string &what, std::string *error) {
  *error = c.board.Where(c.section, key) + "[" + c.section + "] " + key + " " + what;
  return nullptr;
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "chipset_lan") return nullptr;
  uint64_t lock = c.board.Number(c.section, "shra_lock");
  // kFwsmLock.Get(kFwsmLock.Mask()) is the field's largest value, 7.
  if (lock > kFwsmLock.Get(kFwsmLock.Mask())) return Fail(c, "shra_lock", "must be 0 to 7", error);
  uint64_t snoop = c.board.Number(c.section, "ltr_max_snoop"), nosnoop = c.board.Number(c.section, "ltr_max_nosnoop");
  if (snoop > kWordMax) return Fail(c, "ltr_max_snoop", "must fit 16 bits", error);
  if (nosnoop > kWordMax) return Fail(c, "ltr_max_nosnoop", "must fit 16 bits", error);
  ChipsetLanBlock::Settings settings;
  settings.lock = static_cast<uint32_t>(lock);
  std::string layout = c.board.Text(c.section, "shared_addresses");
  const SharedLayout *found = nullptr;
  for (const SharedLayout &l : kLayouts)
    if (layout == l.name) found = &l;
  if (!found) return Fail(c, "shared_addresses", "must be ra or shra", error);
  settings.layout = *found;
  settings.smbus = c.board.Number(c.section, "phy_smbus") != 0;
  settings.done_never = c.board.Number(c.section, "fault_lanphypc_never_done") != 0;
  settings.smbus_stuck = c.board.Number(c.section, "fault_phy_smbus_stuck") != 0;
  // For example, lock 3 gives 3 << 7 = 0x180. Bit 15 and bit 6 are then added from fw_valid and
  // phy_reset_blocked.
  uint32_t fwsm = kFwsmLock.Put(0, settings.lock);
  if (c.board.Number(c.section, "fw_valid") != 0) fwsm |= kFirmwareValid;
  if (c.board.Number(c.section, "phy_reset_blocked") == 0) fwsm |= kResetAllowed;
  auto block = std::make_unique<ChipsetLanBlock>(c.machine, c.number, c.section, settings);
  // On each function the kept registers and CTRL_EXT come before FWSM, whose value is the same
  // fixed word on every function.
  for (NicRegisterFile *file : c.functions) {
    for (const Kept &k : kKept) file->Add({k.name, k.offset, 0, {}, nullptr, nullptr, k.count, 4});
    block->Attach(*file);
    file->Add({"FWSM", R::kFwsm, fwsm, {kFwsmValue}});
  }
  block->Listen();
  // Both values were checked against 0xFFFF above, so the narrowing keeps them whole.
  std::vector<NicConfigWord> words{{R::kLtrMaxSnoop, static_cast<uint16_t>(snoop)},
                                   {R::kLtrMaxNoSnoop, static_cast<uint16_t>(nosnoop)}};
  for (NicFunction *function : c.pci) function->PlaceExpressCapability(R::kExpressCap, words);
  return block;
}

NicBlockRegistration registration({
    "nic-chipset-lan-registers",
    26,
    {{"fw_valid", BoardKeyKind::kNumber, "0", "chipset_lan, flashless: 1 the manageability firmware is valid (FWSM bit 15)"},
     {"phy_reset_blocked", BoardKeyKind::kNumber, "0", "chipset_lan: 1 the firmware blocks PHY resets (FWSM bit 6 clear)"},
     {"shra_lock", BoardKeyKind::kNumber, "0",
      "chipset_lan: the firmware's receive-address lock, FWSM bits 7-9 (0 none, 1 all, n entries above n)"},
     {"shared_addresses", BoardKeyKind::kText, "ra",
      "chipset_lan: where the shared receive addresses are: ra (entries 1-11) or shra (SHRA 1-4 at 0x5438)"},
     {"phy_smbus", BoardKeyKind::kNumber, "0", "chipset_lan: 1 the PHY starts on SMBus, off MDIO until a LANPHYPC cycle"},
     {"ltr_max_snoop", BoardKeyKind::kNumber, "0x1003", "chipset_lan: configuration word 0xA8, the platform's snoop latency maximum"},
     {"ltr_max_nosnoop", BoardKeyKind::kNumber, "0x1003",
      "chipset_lan: configuration word 0xAA, the platform's no-snoop latency maximum"},
     {"fault_lanphypc_never_done", BoardKeyKind::kNumber, "0", "chipset_lan: 1 CTRL_EXT bit 2 never sets after a LANPHYPC cycle"},
     {"fault_phy_smbus_stuck", BoardKeyKind::kNumber, "0", "chipset_lan: 1 a LANPHYPC cycle leaves the PHY on SMBus"}},
    Make,
});

}  // namespace

// Returns true when no chipset LAN block exists for this machine and number, so other controllers
// always count as on MDIO.
bool ChipsetLanPhyOnMdio(Machine &machine, unsigned number, unsigned function) {
  auto block = Blocks().find({&machine, number});
  return block == Blocks().end() || block->second->OnMdio(function);
}

}  // namespace sim
