/*
 * Models a gigabit MAC in one of the personalities chosen by [nicN] gigabit: one GigabitBlock per
 * controller, holding a Port for each PCI function's register file. Make reads the board keys,
 * builds the block and calls Attach, which declares each port's registers together with their read
 * and write hooks. Reads of STATUS, ICR and EECD call Settle, which finishes timed events whose
 * deadline has passed. Writes to CTRL, EECD, EXTCNF_CTRL and SWSM change block state. The
 * semaphore, the extended configuration and the software flag are shared by all ports, while link
 * state, timers and byte tables belong to each port. Per-controller registries let other blocks
 * reach the MAC and subscribe to device resets, CTRL writes and receive-address locks.
 */
#include "sim/nic/gigabit/gigabit_mac.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/gigabit/gigabit_flashless.h"
#include "sim/nic/gigabit/gigabit_pci.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

// CTRL is split around the bits that act when written: master disable, device reset and PHY reset.
constexpr NicField kCtrlLow{"control", 1, 0, NicAccess::kReadWrite};
constexpr NicField kMasterDisable{"master_disable", 2, 2, NicAccess::kReadWrite};
constexpr NicField kCtrlMiddle{"control", 25, 3, NicAccess::kReadWrite};
constexpr NicField kDeviceReset{"device_reset", 26, 26, NicAccess::kSelfClearing};
constexpr NicField kCtrlHigh{"control", 30, 27, NicAccess::kReadWrite};
// server, flashless: bit 29 resets the whole controller; STATUS bit 20 tells that a reset came.
constexpr NicField kCtrlHighLow{"control", 28, 27, NicAccess::kReadWrite};
constexpr NicField kGlobalReset{"global_reset", 29, 29, NicAccess::kSelfClearing};
constexpr NicField kCtrlBit30{"control", 30, 30, NicAccess::kReadWrite};
// Set by a device or global reset on these parts, and cleared by software writing 1.
constexpr NicField kResetSignalled{"reset_signalled", 20, 20, NicAccess::kWrite1Clear};
constexpr NicField kPhyReset{"phy_reset", 31, 31, NicAccess::kReadWrite};
// STATUS bits 3:2 give the port's function number, set at reset.
constexpr NicField kFunction{"function", 3, 2, NicAccess::kReadOnly};
// Bus-master requests: set whenever master disable is written clear, and cleared by Settle once
// kMasterQuietNs have passed after disabling.
constexpr NicField kRequestsPending{"requests_pending", 19, 19, NicAccess::kReadOnly};
// chipset_lan: the LAN's initialisation after a reset and the PHY reset it saw; software clears
// each by writing 0 (a written 1 leaves it).
constexpr NicField kLanInitDone{"lan_init_done", 9, 9, NicAccess::kReadOnly};
constexpr NicField kPhyResetAsserted{"phy_reset_asserted", 10, 10, NicAccess::kReadOnly};
// The link as the medium shows it (gigabit_phy.h).
constexpr NicField kLinkFullDuplex{"full_duplex", 0, 0, NicAccess::kReadOnly};
constexpr NicField kLinkUp{"link_up", 1, 1, NicAccess::kReadOnly};
constexpr NicField kLinkSpeed{"speed", 7, 6, NicAccess::kReadOnly};
// pci: the bus the controller sits on (gigabit_pci.h), from [nicN] pci_bus.
constexpr NicField kBus{"bus", 15, 11, NicAccess::kReadOnly};
// EECD bits 2:0 are the EEPROM pins, handed on to the EEPROM only while software holds the grant.
constexpr NicField kEecdPins{"pins", 2, 0, NicAccess::kReadWrite};
constexpr NicField kEecdDataOut{"data_out", 3, 3, NicAccess::kReadOnly};
constexpr NicField kEecdKept{"control", 5, 4, NicAccess::kReadWrite};
constexpr NicField kEecdRequest{"request", 6, 6, NicAccess::kReadWrite};
constexpr NicField kEecdGrant{"grant", 7, 7, NicAccess::kReadOnly};
// Parts without request/grant keep bits 7:6 as plain storage instead.
constexpr NicField kEecdKeptHigh{"control", 7, 6, NicAccess::kReadWrite};
constexpr NicField kEecdPresent{"present", 8, 8, NicAccess::kReadOnly};
// Sets once the settings load after a reset is due. pci has no such bit; its bit 9 is the
// Microwire-256 flag.
constexpr NicField kAutoReadDone{"auto_read_done", 9, 9, NicAccess::kReadOnly};
// pci: bit 9 a 256-word Microwire part, bit 10 16-bit SPI addresses or a 256-word Microwire
// part, bit 13 SPI. pcie, server, flashless: bit 10 16-bit SPI addresses, bits 11-14 the size
// code (log2 words - 6).
constexpr NicField kEecdMicrowire256{"microwire_256", 9, 9, NicAccess::kReadOnly};
constexpr NicField kEecdWide{"wide", 10, 10, NicAccess::kReadOnly};
// Bits 14:11 overlap the pci SPI bit 13; EecdFields gives a part one or the other, never both.
constexpr NicField kEecdSize{"size", 14, 11, NicAccess::kReadOnly};
constexpr NicField kEecdSpi{"spi", 13, 13, NicAccess::kReadOnly};
// flashless: the flash and its update (gigabit_flashless.h).
constexpr NicField kEecdFlashPresent{"flash_present", 19, 19, NicAccess::kReadOnly};
constexpr NicField kEecdFlashUpdate{"flash_update", 23, 23, NicAccess::kSelfClearing};
constexpr NicField kEecdFlashUpdateDone{"flash_update_done", 26, 26, NicAccess::kReadOnly};
// pcie with [nicN] nvm_flash = 1: bits 15-16 a flash behind the controller, bit 19 a commit of
// the shadow words to the flash (set by software, cleared when done), bit 20 kept.
constexpr NicField kEecdFlash{"flash", 16, 15, NicAccess::kReadOnly};
// Shares bit 19 with flash_present, but one needs pcie and the other flashless, so a port declares
// at most one of them.
constexpr NicField kEecdFlashCommit{"flash_update", 19, 19, NicAccess::kSelfClearing};
constexpr NicField kEecdSectorValid{"sector_valid", 20, 20, NicAccess::kReadWrite};
// With [nicN] flash_configured = 1 too: bit 25, the NVM's configuration names the flash part.
constexpr NicField kEecdFlashConfigured{"flash_configured", 25, 25, NicAccess::kReadOnly};
// The size code is log2(words) - 6, so 64 words show 0 and 4096 words show 6. SPI parts from 512
// words up show 16-bit addresses.
constexpr uint32_t kSmallestEepromLog2 = 6, kWideSpiWords = 512, kLargeMicrowireWords = 256;
// Each indirect register takes a byte at an 8-bit offset and drops ready for kEightBitReadyNs.
constexpr NicField kByteData{"data", 7, 0, NicAccess::kReadWrite};
constexpr NicField kByteOffset{"offset", 15, 8, NicAccess::kReadWrite};
constexpr NicField kByteReady{"ready", 31, 31, NicAccess::kReadOnly};
constexpr NicField kReadClear{"count", 31, 0, NicAccess::kReadToClear};
// ICR bit 2, raised by Settle whenever the link it last saw changes.
constexpr uint32_t kIcrLinkStatusChange = 1u << 2;
constexpr NicField kWriteOnly{"mask_clear", 31, 0, NicAccess::kWriteOnly};
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kExtcnfLow{"control", 4, 0, NicAccess::kReadWrite};
// The flag bit is computed on each read from software_flag_ and the held fault, never taken from
// the stored value.
constexpr NicField kSoftwareFlag{"software_flag", 5, 5, NicAccess::kReadOnly};
constexpr NicField kExtcnfHigh{"control", 31, 6, NicAccess::kReadWrite};
constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2;
// Receive-address high bit 31: the loaded station address is valid.
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint32_t kEightBitTableSize = 256;
// The packet buffer: the receive share is written, the transmit share is what is left.
constexpr NicField kPbaReceive{"receive", 15, 0, NicAccess::kReadWrite};
constexpr NicField kPbaTransmit{"transmit", 31, 16, NicAccess::kReadOnly};

enum class Personality { kNone, kFirstGen, kEarly, kPci, kPcie, kServer, kFlashless, kChipsetLan };

struct PersonalityName {
  const char *name;
  Personality personality;
  uint32_t pba;  // the packet-buffer allocation at power-on unless [nicN] pba says otherwise
};
// PBA is transmit KB in the upper half and receive KB in the lower, so 0x00100030 is 16 KB
// transmit and 48 KB receive.
constexpr PersonalityName kPersonalities[] = {
    {"none", Personality::kNone, 0},
    {"first_gen", Personality::kFirstGen, 0x00100030},
    {"early", Personality::kEarly, 0x00100030},
    {"pci", Personality::kPci, 0x00100030},
    {"pcie", Personality::kPcie, 0x00140014},
    {"server", Personality::kServer, 0x00100020},
    {"flashless", Personality::kFlashless, 0x00100020},
    {"chipset_lan", Personality::kChipsetLan, 0x000E0012},
};

// Where the tables and thresholds sit.
struct Layout {
  uint32_t multicast, receive_addresses, vlan, threshold_low, threshold_high;
};
// Only first_gen uses the oldest offsets, chosen through layout().
constexpr Layout kCurrentLayout{0x5200, 0x5400, 0x5600, 0x2160, 0x2168};
constexpr Layout kOldestLayout{0x0200, 0x0040, 0x0600, 0x0168, 0x0160};
// A second receive-address table, declared only for the server personality.
constexpr uint32_t kSecondReceiveAddresses = 0x54E0;
constexpr uint32_t kTableRegisters = 128;

// Fault flags, all off by default; each one either holds a timed event back for ever or changes
// how a semaphore, flag or grant answers.
struct Faults {
  bool auto_read_never_done = false;
  bool master_pending = false;
  bool smbi_stuck = false;
  bool swesmbi_held = false;
  bool swflag_held = false;
  bool eight_bit_never_ready = false;
  bool eeprom_grant_never = false;
  bool smbi_held = false;
  bool flash_update_never_done = false;
  bool swflag_refused = false;
  bool lan_init_never_done = false;
};

class GigabitBlock;
// The MAC block of each controller, for the services other blocks call (CTRL_EXT).
std::map<std::pair<Machine *, unsigned>, GigabitBlock *> &Blocks() {
  // Keyed by machine and controller number; the constructor adds the block and the destructor
  // removes it.
  static std::map<std::pair<Machine *, unsigned>, GigabitBlock *> blocks;
  return blocks;
}

// The device-reset listeners of each controller (GigabitMacOnDeviceReset).
std::map<std::pair<Machine *, unsigned>, std::vector<std::function<void(unsigned)>>> &ResetListeners() {
  // Listeners are appended and called in order with the function number of the port whose CTRL
  // device-reset bit was written.
  static std::map<std::pair<Machine *, unsigned>, std::vector<std::function<void(unsigned)>>> listeners;
  return listeners;
}

// What other blocks of a controller ask of its MAC (GigabitMacOnControlWritten,
// GigabitMacLockReceiveAddresses).
struct MacHooks {
  // Each CTRL write that is not a reset calls every listener with the function and the register
  // value before and after.
  std::vector<std::function<void(unsigned, uint32_t, uint32_t)>> control;
  // A single predicate, so a later GigabitMacLockReceiveAddresses replaces the earlier one.
  std::function<bool(unsigned, uint32_t)> address_locked;
};
std::map<std::pair<Machine *, unsigned>, MacHooks> &Hooks() {
  static std::map<std::pair<Machine *, unsigned>, MacHooks> hooks;
  return hooks;
}

class GigabitBlock : public NicBlock {
 public:
  // bus fills STATUS bits 15:11, and mphy drops the mPHY control register from the eight-bit set.
  // nvm_flash adds the pcie flash bits, and pba is both the power-on PBA and the total a receive
  // share is taken from.
  GigabitBlock(Machine &machine, unsigned number, const std::string &section, Personality personality,
               const Faults &faults, bool mphy, uint32_t bus, bool nvm_flash, uint32_t pba)
      : bus_(bus),
        machine_(machine),
        number_(number),
        personality_(personality),
        faults_(faults),
        mac_resets_(section + ".mac.resets"),
        phy_resets_(section + ".phy.resets"),
        reloads_(section + ".eeprom.reloads"),
        driver_loaded_(section + ".driver_loaded"),
        mphy_(mphy),
        nvm_flash_(nvm_flash),
        pba_(pba) {
    // A driver that died holding SMBI leaves it set until software writes it free.
    if (faults_.smbi_held) swsm_ = kSmbi;
    // A later block for the same machine and number replaces this entry.
    Blocks()[{&machine_, number_}] = this;
  }
  ~GigabitBlock() override {
    // The destructor also removes the listeners and hooks other blocks registered for this
    // controller, so none outlive the block.
    ResetListeners().erase({&machine_, number_});
    Hooks().erase({&machine_, number_});
    Blocks().erase({&machine_, number_});
  }

  // The firmware's view of the drivers: one count per port that shows one loaded.
  void Save(Board &) override {
    uint64_t loaded = 0;
    for (auto &port : ports_) loaded += DriverLoaded(*port) ? 1 : 0;
    // Assigns rather than adds, so each save replaces the previous count.
    machine_.counters()[driver_loaded_] = loaded;
  }

  // CTRL_EXT bit 13: the settings load runs again and the bit clears when it is done.
  void ExtendedControlWritten(NicRegisterFile &file, NicRegister &ctrl_ext, const NicWrite &w) {
    // Only a write that sets bit 13 reloads; writing 0 there does nothing.
    if (!(w.data & w.mask & GigabitMac::kCtrlExtReload)) return;
    // The reload finishes at once for each port on this file, so the bit is already clear when the
    // write returns.
    for (auto &port : ports_) {
      if (port->file != &file) continue;
      machine_.Count(reloads_);
      LoadStationAddress(*port);
    }
    ctrl_ext.Set(ctrl_ext.value() & ~GigabitMac::kCtrlExtReload);
  }

  // Reads SWSM without SemaphoreRead's side effect, so another block can look without taking SMBI.
  uint32_t Semaphore() const { return swsm_ | (faults_.smbi_stuck ? kSmbi : 0); }

  // The manageability setting the server parts load at power-on, before the ports attach.
  void SetMancReset(uint32_t value) { manc_reset_ = value; }
  // Must run before Attach, like SetMancReset: Declare reads manc_reset_ for MANC, and EecdFields
  // and EecdReset read this flag. Without nvm_flash the flag stays false.
  void SetFlashConfigured(bool configured) { flash_configured_ = configured && nvm_flash_; }

  bool Attach(NicRegisterFile &file, unsigned function) {
    // Ports sit behind unique_ptr because the register hooks capture the Port's address, which
    // must survive ports_ growing.
    ports_.push_back(std::make_unique<Port>());
    Port &port = *ports_.back();
    port.file = &file;
    port.function = function;
    bool ok = Declare(port);
    if (ok) {
      // PhyResetAsserted follows PowerOnPort, whose register reset would otherwise clear STATUS
      // bit 10 again.
      PowerOnPort(port);
      PhyResetAsserted(port);
    }
    return ok;
  }

  void Reset(ResetKind) override {
    // The register files are back at their reset values: the controller starts again.
    software_flag_ = false;
    // Clears SMBI even when smbi_held set it at construction, so that fault lasts only until the
    // first reset.
    swsm_ = 0;
    extcnf_ = 0;
    for (auto &port : ports_) {
      PowerOnPort(*port);
      PhyResetAsserted(*port);
    }
  }

 private:
  struct Port {
    NicRegisterFile *file = nullptr;
    unsigned function = 0;
    std::vector<NicRegister *> registers;  // every register of this block, for the device reset
    NicRegister *ctrl = nullptr, *status = nullptr, *eecd = nullptr, *icr = nullptr;
    bool link_seen = false;  // the link STATUS showed last; a change raises ICR bit 2
    // Requests may stop pending from this time on; it is set when master disable goes from clear
    // to set.
    uint64_t master_quiet_ns = 0;
    bool auto_read_pending = false;
    uint64_t auto_read_ns = 0;
    bool flash_update_pending = false;
    uint64_t flash_update_ns = 0;
    bool init_pending = false;  // chipset_lan: STATUS bit 9 sets at init_ns
    uint64_t init_ns = 0;
    // Per eight-bit register: when ready returns, and the byte written at each offset.
    std::array<uint64_t, 4> byte_ready_ns{};
    std::array<std::array<uint8_t, kEightBitTableSize>, 4> byte_tables{};
    bool swsm_driver_loaded = false;  // SWSM bit 3, the port's own
  };

  // CTRL_EXT is not declared by this block, so either lookup may find nothing, and a missing
  // register counts as not loaded.
  bool DriverLoaded(const Port &port) const {
    const NicRegister *ctrl_ext = port.file->Find(GigabitMac::kCtrlExt);
    const NicRegister *manc = port.file->Find(GigabitMac::kManc);
    return port.swsm_driver_loaded || (ctrl_ext && (ctrl_ext->value() & GigabitMac::kCtrlExtDriverLoaded)) ||
           (manc && (manc->value() & GigabitMac::kMancDriverLoaded));
  }

  // A written receive share leaves the rest of the buffer to transmit.
  void PacketBufferWritten(NicRegister &r) {
    // The total comes from the configured power-on value, not the register. With 0x00100030 the
    // total is 64 KB, so writing receive 40 leaves transmit 24, and receive 80 leaves 0.
    const uint32_t total = kPbaReceive.Get(pba_) + kPbaTransmit.Get(pba_);
    const uint32_t receive = r.Get(kPbaReceive);
    r.Set(kPbaTransmit, receive > total ? 0 : total - receive);
  }

  uint64_t Now() const { return machine_.clock().NowNs(); }

  // first_gen uses the oldest offsets; every other personality uses the current ones.
  const Layout &layout() const { return personality_ == Personality::kFirstGen ? kOldestLayout : kCurrentLayout; }

  // NicAddNoted records each register in the port's list, which PowerOnPort resets.
  NicRegister *Add(Port &port, const NicRegisterSpec &spec) {
    return NicAddNoted(*port.file, spec, &port.registers);
  }

  bool Declare(Port &port) {
    Port *p = &port;
    bool ok = true;
    std::vector<NicField> ctrl_fields{kCtrlLow, kMasterDisable, kCtrlMiddle, kDeviceReset, kCtrlHigh, kPhyReset};
    std::vector<NicField> status_fields{kLinkFullDuplex, kLinkUp, kFunction, kLinkSpeed, kRequestsPending};
    // Server and flash-less parts split CTRL bits 30:27 to make room for global reset, and STATUS
    // gains the reset-signalled bit.
    if (Server()) {
      ctrl_fields = {kCtrlLow, kMasterDisable, kCtrlMiddle, kDeviceReset, kCtrlHighLow, kGlobalReset, kCtrlBit30, kPhyReset};
      status_fields.push_back(kResetSignalled);
    }
    p->ctrl = Add(port, {"CTRL", GigabitMac::kCtrl, 0, ctrl_fields,
                         [this, p](NicRegister &r) { GigabitPhyDeviceControlRead(machine_, number_, p->function, r); },
                         [this, p](NicRegister &r, const NicWrite &w) { ControlWritten(*p, r, w); }});
    // STATUS powers on with the function number, requests pending and the bus bits; only pci
    // declares the bus field.
    uint32_t status_reset = kFunction.Put(0, port.function) | kRequestsPending.Put(0, 1) | kBus.Put(0, bus_);
    if (personality_ == Personality::kPci) status_fields.push_back(kBus);
    NicWriteHook status_written = nullptr;
    if (personality_ == Personality::kChipsetLan) {
      status_fields.push_back(kLanInitDone);
      status_fields.push_back(kPhyResetAsserted);
      // The two chipset LAN bits are read-only fields, so this hook clears one only where the
      // write covers it with a 0.
      status_written = [](NicRegister &r, const NicWrite &w) {
        for (const NicField &f : {kLanInitDone, kPhyResetAsserted})
          if ((w.mask & f.Mask()) && !(w.data & f.Mask())) r.Set(f, 0);
      };
    }
    p->status = Add(port, {"STATUS", GigabitMac::kStatus, status_reset, status_fields,
                           [this, p](NicRegister &) { Settle(*p); }, status_written});
    // EECD powers on showing the fitted part; reads add data out and the flash-less bits, and
    // writes route the pins and the grant.
    p->eecd = Add(port, {"EECD", GigabitMac::kEecd, EecdReset(), EecdFields(), [this, p](NicRegister &r) { EecdRead(*p, r); },
                         [this, p](NicRegister &r, const NicWrite &w) {
                           EecdWritten(r, w);
                           // Only pcie with nvm_flash has the commit bit; a write setting it
                           // starts the timed commit.
                           if (nvm_flash_ && NicWrote(w, kEecdFlashCommit)) FlashUpdateStarted(*p);
                         }});
    ok = ok && p->ctrl && p->status && p->eecd;
    for (unsigned i = 0; i < 4; ++i) {
      // A chipset LAN with an mPHY has its mPHY control there instead (gigabit_phy.h).
      if (GigabitMac::kEightBitRegisters[i] == GigabitMac::kMphyControl && mphy_) continue;
      ok = ok && Add(port, {"EIGHT_BIT_CTRL", GigabitMac::kEightBitRegisters[i], kByteReady.Put(0, 1),
                            {kByteData, kByteOffset, kByteReady},
                            [this, p, i](NicRegister &r) { ByteSettle(*p, i, r); },
                            [this, p, i](NicRegister &r, const NicWrite &w) { ByteWritten(*p, i, r, w); }});
    }
    // ICR clears on read. Its read hook settles the port, so a link change that is due raises bit
    // 2.
    p->icr = Add(port, {"ICR", GigabitMac::kIcr, 0, {kReadClear}, [this, p](NicRegister &) { Settle(*p); }});
    ok = ok && p->icr;
    ok = ok && Add(port, {"IMC", GigabitMac::kImc, 0, {kWriteOnly}});
    struct Kept {
      const char *name;
      uint32_t offset;
      uint32_t count;
    };
    const Layout &l = layout();
    for (Kept k : {Kept{"RCTL", GigabitMac::kRctl, 1}, Kept{"TCTL", GigabitMac::kTctl, 1},
                   Kept{"AIT", GigabitMac::kAit, 1}, Kept{"LEDCTL", GigabitMac::kLedctl, 1},
                   Kept{"MANC", GigabitMac::kManc, 1}, Kept{"GCR", GigabitMac::kGcr, 1},
                   Kept{"FCRTL", l.threshold_low, 1}, Kept{"FCRTH", l.threshold_high, 1},
                   Kept{"FCAL", GigabitMac::kFcal, 1}, Kept{"FCAH", GigabitMac::kFcah, 1},
                   Kept{"FCT", GigabitMac::kFct, 1}, Kept{"FCTTV", GigabitMac::kFcttv, 1},
                   Kept{"MTA", l.multicast, kTableRegisters},
                   Kept{"RA", l.receive_addresses, 2 * GigabitMac::kReceiveAddressEntries},
                   Kept{"VFTA", l.vlan, kTableRegisters}}) {
      // MANC powers on with the value SetMancReset stored; every other kept register powers on at
      // 0.
      uint32_t reset = k.offset == GigabitMac::kManc ? manc_reset_ : 0;
      NicWriteHook written = nullptr;
      // An entry the firmware holds keeps its value (GigabitMacLockReceiveAddresses).
      if (k.offset == l.receive_addresses)
        written = [this, p](NicRegister &r, const NicWrite &w) {
          auto hooks = Hooks().find({&machine_, number_});
          if (hooks != Hooks().end() && hooks->second.address_locked &&
              hooks->second.address_locked(p->function, r.offset()))
            r.Set(w.before);
        };
      // The count registers sit 4 bytes apart; RA has two per entry, low and high.
      ok = ok && Add(port, {k.name, k.offset, reset, {kKept}, nullptr, written, k.count, 4});
    }
    if (personality_ == Personality::kServer) {
      ok = ok && Add(port, {"RA2", kSecondReceiveAddresses, 0, {kKept}, nullptr, nullptr,
                            2 * GigabitMac::kReceiveAddressEntries, 4});
    }
    // The server and flash-less parts have their PCS registers among the statistics (gigabit_phy.h).
    bool pcs = personality_ == Personality::kServer || personality_ == Personality::kFlashless;
    // With PCS the statistics range is cut around kPcsFirst..kPcsLast. The first part runs to
    // kPcsFirst - 4 inclusive, hence +1. The second starts at kPcsLast + 4, whose inclusive count
    // (kStatisticsLast - kPcsLast - 4) / 4 + 1 reduces to the expression below.
    uint32_t last = pcs ? GigabitMac::kPcsFirst - 4 : GigabitMac::kStatisticsLast;
    ok = ok && Add(port, {"STATISTICS", GigabitMac::kStatisticsFirst, 0, {kReadClear}, nullptr, nullptr,
                          (last - GigabitMac::kStatisticsFirst) / 4 + 1, 4});
    if (pcs)
      ok = ok && Add(port, {"STATISTICS", GigabitMac::kPcsLast + 4, 0, {kReadClear}, nullptr, nullptr,
                            (GigabitMac::kStatisticsLast - GigabitMac::kPcsLast) / 4, 4});
    if (personality_ == Personality::kPcie || personality_ == Personality::kChipsetLan) {
      // Only pcie and chipset LAN have EXTCNF_CTRL. Each read recomputes it from extcnf_ and the
      // flag, so the value is shared by all ports.
      ok = ok && Add(port, {"EXTCNF_CTRL", GigabitMac::kExtcnfCtrl, 0, {kExtcnfLow, kSoftwareFlag, kExtcnfHigh},
                            [this](NicRegister &r) { r.Set(ExtendedControl()); },
                            [this](NicRegister &r, const NicWrite &w) { ExtendedControlWritten(r, w); }});
    }
    // Only the receive share is writable; the hook recomputes transmit after each write.
    ok = ok && Add(port, {"PBA", GigabitMac::kPba, pba_, {kPbaReceive, kPbaTransmit}, nullptr,
                          [this](NicRegister &r, const NicWrite &) { PacketBufferWritten(r); }});
    // SWSM is a window, not a stored register: each read runs SemaphoreRead, which can take SMBI,
    // and adds this port's own driver-loaded bit.
    ok = ok && port.file->AddWindow({"SWSM", GigabitMac::kSwsm, 4,
                                     [this, p](uint32_t) {
                                       const uint32_t loaded = p->swsm_driver_loaded ? GigabitMac::kSwsmDriverLoaded : 0;
                                       return SemaphoreRead() | loaded;
                                     },
                                     [this, p](uint32_t, uint32_t data, uint32_t mask) {
                                       SemaphoreWritten(data, mask);
                                       // The driver-loaded bit is per port, while the semaphore
                                       // bits belong to the controller.
                                       if (mask & GigabitMac::kSwsmDriverLoaded)
                                         p->swsm_driver_loaded = (data & GigabitMac::kSwsmDriverLoaded) != 0;
                                     }});
    return ok;
  }

  // Power-on and device reset alike: the port's registers hold their power-on values; the
  // settings load runs.
  void PowerOnPort(Port &port) {
    port.master_quiet_ns = 0;
    port.swsm_driver_loaded = false;
    port.link_seen = false;
    port.byte_ready_ns = {};
    for (NicRegister *r : port.registers) r->Reset();
    // Drives the pins to 0, handed to the EEPROM only on parts without request/grant, because a
    // grant part's grant resets to clear.
    NicEepromDrive(machine_, number_, 0, !HasGrant());
    LoadStationAddress(port);
    // The settings load counts as running until kAutoReadNs from now; Settle then sets EECD bit 9.
    port.auto_read_pending = true;
    port.auto_read_ns = Now() + GigabitMac::kAutoReadNs;
    LanInitStarted(port);
  }

  // chipset_lan: the LAN initialises again after every device and PHY reset.
  void LanInitStarted(Port &port) {
    // Other personalities have no LAN init bit, so nothing is scheduled.
    if (personality_ != Personality::kChipsetLan) return;
    port.init_pending = true;
    port.init_ns = Now() + GigabitMac::kLanInitNs;
  }

  void PhyResetAsserted(Port &port) {
    if (personality_ == Personality::kChipsetLan) port.status->Set(kPhyResetAsserted, 1);
  }

  void LoadStationAddress(Port &port) {
    uint16_t words[3];
    // EEPROM words 0 to 2 form the station address; if any of them cannot be read, RA is left as
    // it is.
    for (uint32_t i = 0; i < 3; ++i)
      if (!NicEepromPeek(machine_, number_, i, &words[i])) return;
    NicRegister *low = port.file->Find(layout().receive_addresses);
    NicRegister *high = port.file->Find(layout().receive_addresses + 4);
    // E.g. words 0x1100, 0x3322 and 0x5544 give RAL 0x33221100 and RAH 0x80005544.
    low->Set(words[0] | uint32_t{words[1]} << 16);
    high->Set(words[2] | kAddressValid);
  }

  // The personalities with software request/grant of the EEPROM.
  bool HasGrant() const { return personality_ != Personality::kFirstGen && personality_ != Personality::kEarly; }

  std::vector<NicField> EecdFields() const {
    // Pins, data out and bits 5:4 are common to every part; the rest depends on personality, flash
    // and configuration.
    std::vector<NicField> fields{kEecdPins, kEecdDataOut, kEecdKept};
    if (HasGrant()) {
      fields.push_back(kEecdRequest);
      fields.push_back(kEecdGrant);
    } else {
      fields.push_back(kEecdKeptHigh);
    }
    if (personality_ != Personality::kChipsetLan) fields.push_back(kEecdPresent);
    if (personality_ == Personality::kPci) {
      for (const NicField &f : {kEecdMicrowire256, kEecdWide, kEecdSpi}) fields.push_back(f);
    } else {
      fields.push_back(kAutoReadDone);
      if (personality_ == Personality::kPcie || personality_ == Personality::kServer ||
          personality_ == Personality::kFlashless) {
        fields.push_back(kEecdWide);
        fields.push_back(kEecdSize);
      }
      if (personality_ == Personality::kFlashless)
        for (const NicField &f : {kEecdFlashPresent, kEecdFlashUpdate, kEecdFlashUpdateDone}) fields.push_back(f);
      if (nvm_flash_) {
        for (const NicField &f : {kEecdFlash, kEecdFlashCommit, kEecdSectorValid}) fields.push_back(f);
        if (flash_configured_) fields.push_back(kEecdFlashConfigured);
      }
    }
    return fields;
  }

  // How the fitted part shows in EECD.
  uint32_t EecdReset() const {
    uint32_t words = 0;
    bool microwire = false;
    uint32_t flash = personality_ == Personality::kFlashless ? GigabitFlashlessEecd(machine_, number_) : 0;
    // A chipset LAN, or a part with no EEPROM shape, shows only the flash-less bits, which are 0
    // on other personalities.
    if (personality_ == Personality::kChipsetLan || !NicEepromShape(machine_, number_, &words, &microwire)) return flash;
    uint32_t value = kEecdPresent.Put(flash, 1);
    if (personality_ == Personality::kPci) {
      // A 256-word Microwire part shows SPI 0, wide 1 and Microwire-256 1; a 512-word SPI part
      // shows SPI 1 and wide 1.
      bool large_microwire = microwire && words >= kLargeMicrowireWords;
      value = kEecdSpi.Put(value, microwire ? 0 : 1);
      value = kEecdWide.Put(value, microwire ? large_microwire : words >= kWideSpiWords);
      value = kEecdMicrowire256.Put(value, large_microwire);
    } else if (personality_ == Personality::kPcie || personality_ == Personality::kServer ||
               personality_ == Personality::kFlashless) {
      uint32_t log2 = 0;
      while ((1u << (log2 + 1)) <= words) ++log2;
      value = kEecdSize.Put(value, log2 - kSmallestEepromLog2);
      value = kEecdWide.Put(value, !microwire && words >= kWideSpiWords);
      // With nvm_flash, bits 16:15 show 3 and sector valid is set.
      if (nvm_flash_) value = kEecdSectorValid.Put(kEecdFlash.Put(value, 3), 1);
      if (flash_configured_) value = kEecdFlashConfigured.Put(value, 1);
    }
    return value;
  }

  // Software holds the pins while it has the grant (always, where there is no request/grant).
  bool PinsPassed(const NicRegister &r) const { return !HasGrant() || r.Get(kEecdGrant); }

  void EecdRead(Port &port, NicRegister &r) {
    // Settles first, so auto-read done and a finished commit show in this read.
    Settle(port);
    // Data out reads 0 while software lacks the grant.
    r.Set(kEecdDataOut, PinsPassed(r) && NicEepromDataOut(machine_, number_) ? 1 : 0);
    if (personality_ == Personality::kFlashless) FlashBits(r);
  }

  // The three flash-less bits always come from the flash-less block and override the stored value,
  // including a self-clearing bit 23 that was just written.
  void FlashBits(NicRegister &r) {
    uint32_t bits = GigabitFlashlessEecd(machine_, number_);
    r.Set(kEecdFlashPresent, kEecdFlashPresent.Get(bits));
    r.Set(kEecdFlashUpdate, kEecdFlashUpdate.Get(bits));
    r.Set(kEecdFlashUpdateDone, kEecdFlashUpdateDone.Get(bits));
  }

  void EecdWritten(NicRegister &r, const NicWrite &w) {
    if (personality_ == Personality::kFlashless) {
      if (NicWrote(w, kEecdFlashUpdate)) GigabitFlashlessStartUpdate(machine_, number_);
      FlashBits(r);
    }
    // The grant follows the request at once, unless the never-grant fault holds it at 0.
    if (HasGrant()) r.Set(kEecdGrant, r.Get(kEecdRequest) && !faults_.eeprom_grant_never ? 1 : 0);
    // The pins go to the EEPROM model on each write, marked passed only while software holds them.
    NicEepromDrive(machine_, number_, r.Get(kEecdPins), PinsPassed(r));
  }

  bool Server() const { return personality_ == Personality::kServer || personality_ == Personality::kFlashless; }
  void FlashUpdateStarted(Port &port) {
    // A commit already running keeps its deadline.
    if (port.flash_update_pending) return;
    port.flash_update_pending = true;
    port.flash_update_ns = Now() + GigabitMac::kFlashUpdateNs;
  }

  void ControlWritten(Port &port, NicRegister &r, const NicWrite &w) {
    // A global reset re-powers every port and the PHYs, then returns before the device-reset, PHY
    // and listener paths below.
    if (Server() && NicWrote(w, kGlobalReset)) {
      // Every port of the controller starts again.
      software_flag_ = false;
      for (auto &each : ports_) {
        machine_.Count(mac_resets_.c_str());
        PowerOnPort(*each);
        // Set after PowerOnPort, whose STATUS reset would otherwise clear it again.
        each->status->Set(kResetSignalled, 1);
      }
      GigabitPhyPowerOnAll(machine_, number_);
      return;
    }
    // A device reset re-powers only this port and returns, so control listeners and the PHY's CTRL
    // hook are not called.
    if (NicWrote(w, kDeviceReset)) {
      machine_.Count(mac_resets_.c_str());
      software_flag_ = false;
      PowerOnPort(port);
      // The chipset LAN resets its PHY with the MAC when the same write asserts the PHY reset.
      if (personality_ == Personality::kChipsetLan && NicWrote(w, kPhyReset) && !kPhyReset.Get(w.before)) {
        machine_.Count(phy_resets_.c_str());
        PhyResetAsserted(port);
      }
      if (Server()) port.status->Set(kResetSignalled, 1);
      // Device-reset listeners receive this port's function number.
      auto listeners = ResetListeners().find({&machine_, number_});
      if (listeners != ResetListeners().end())
        for (auto &listener : listeners->second) listener(port.function);
      return;
    }
    // Counted only on the write that takes bit 31 from clear to set, so writes that keep it set do
    // not count again.
    if (NicWritten(w, kPhyReset) && !kPhyReset.Get(w.before)) {
      machine_.Count(phy_resets_.c_str());
      PhyResetAsserted(port);
    }
    // Bit 31 was set before and this write does not set it: the PHY leaves reset, and the chipset
    // LAN initialises again.
    if (!NicWritten(w, kPhyReset) && kPhyReset.Get(w.before)) LanInitStarted(port);
    auto hooks = Hooks().find({&machine_, number_});
    if (hooks != Hooks().end())
      for (auto &listener : hooks->second.control) listener(port.function, w.before, r.value());
    bool disable = r.Get(kMasterDisable) != 0;
    // Only the rising edge of master disable starts the quiet period; writing it set again keeps
    // the deadline.
    if (disable && !kMasterDisable.Get(w.before)) port.master_quiet_ns = Now() + GigabitMac::kMasterQuietNs;
    // Clearing master disable makes requests pending again at once.
    if (!disable) port.status->Set(kRequestsPending, 1);
    GigabitPhyDeviceControlWritten(machine_, number_, port.function, r, w.before);
  }

  void Settle(Port &port) {
    uint64_t now = Now();
    GigabitPhyLink link{};
    // The link bits update only when the PHY model reports a link for this port.
    if (GigabitPhyMacLink(machine_, number_, port.function, port.ctrl->value(), &link)) {
      static constexpr uint32_t kSpeedField[] = {0, 1, 2};  // 10, 100, 1000 Mb/s
      port.status->Set(kLinkUp, link.up);
      port.status->Set(kLinkFullDuplex, link.full_duplex);
      // E.g. 100 Mb/s selects index 1 and 2500 selects 2; anything under 100 shows 0.
      port.status->Set(kLinkSpeed, kSpeedField[link.speed_mbps >= 1000 ? 2 : link.speed_mbps >= 100 ? 1 : 0]);
      if (link.up != port.link_seen) {
        port.link_seen = link.up;
        // ORed in, so a change that has not been read yet stays until ICR is read.
        if (port.icr) port.icr->Set(port.icr->value() | kIcrLinkStatusChange);
      }
    }
    // Requests stop pending only while master disable is still set and its quiet time has passed.
    if (port.ctrl->Get(kMasterDisable) && now >= port.master_quiet_ns && !faults_.master_pending)
      port.status->Set(kRequestsPending, 0);
    if (port.init_pending && now >= port.init_ns && !faults_.lan_init_never_done) {
      port.init_pending = false;
      port.status->Set(kLanInitDone, 1);
    }
    if (port.auto_read_pending && now >= port.auto_read_ns && !faults_.auto_read_never_done) {
      port.auto_read_pending = false;
      // pci has no auto-read bit; its bit 9 is the Microwire-256 flag.
      if (personality_ != Personality::kPci) port.eecd->Set(kAutoReadDone, 1);
    }
    if (port.flash_update_pending && now >= port.flash_update_ns && !faults_.flash_update_never_done) {
      port.flash_update_pending = false;
      // The commit writes through to the EEPROM model, then bit 19 clears to report done.
      NicEepromCommit(machine_, number_);
      port.eecd->Set(kEecdFlashCommit, 0);
    }
  }

  void ByteWritten(Port &port, unsigned i, NicRegister &r, const NicWrite &w) {
    // A write that touches neither data nor offset stores nothing and leaves ready as it is.
    if (!(w.mask & (kByteData.Mask() | kByteOffset.Mask()))) return;
    // The offset field is 8 bits wide, matching the 256-entry table.
    port.byte_tables[i][r.Get(kByteOffset)] = static_cast<uint8_t>(r.Get(kByteData));
    r.Set(kByteReady, 0);
    port.byte_ready_ns[i] = Now() + GigabitMac::kEightBitReadyNs;
  }

  void ByteSettle(Port &port, unsigned i, NicRegister &r) {
    if (!r.Get(kByteReady) && Now() >= port.byte_ready_ns[i] && !faults_.eight_bit_never_ready) r.Set(kByteReady, 1);
  }

  uint32_t ExtendedControl() const {
    // A held flag reads set even though software never gets it.
    bool flag = software_flag_ || faults_.swflag_held;
    return kSoftwareFlag.Put(extcnf_, flag ? 1 : 0);
  }

  void ExtendedControlWritten(NicRegister &r, const NicWrite &w) {
    // The stored value never keeps bit 5; ExtendedControl adds it back on each read.
    extcnf_ = kSoftwareFlag.Put(r.value(), 0);
    if (w.mask & kSoftwareFlag.Mask())
      software_flag_ = (w.data & kSoftwareFlag.Mask()) && !faults_.swflag_held && !faults_.swflag_refused;
    r.Set(ExtendedControl());
  }

  uint32_t SemaphoreRead() {
    uint32_t value = swsm_ | (faults_.smbi_stuck ? kSmbi : 0);
    // The reader that finds SMBI clear owns it from now on.
    if (!(value & kSmbi)) swsm_ |= kSmbi;
    return value;
  }

  void SemaphoreWritten(uint32_t data, uint32_t mask) {
    // Writing 1 to SMBI never sets it: only a read takes it, and writing 0 releases it.
    if ((mask & kSmbi) && !(data & kSmbi)) swsm_ &= ~kSmbi;
    // Only pcie keeps the patch-request bit as written.
    if (personality_ == Personality::kPcie && (mask & GigabitMac::kSwsmPatchRequest))
      swsm_ = (swsm_ & ~GigabitMac::kSwsmPatchRequest) | (data & GigabitMac::kSwsmPatchRequest);
    // SWESMBI is taken by writing 1 and freed by writing 0; under the held fault a written 1 is
    // ignored.
    if (mask & kSwesmbi) {
      if (!(data & kSwesmbi))
        swsm_ &= ~kSwesmbi;
      else if (!faults_.swesmbi_held)
        swsm_ |= kSwesmbi;
    }
  }

  uint32_t bus_;
  Machine &machine_;
  unsigned number_;
  Personality personality_;
  Faults faults_;
  std::string mac_resets_, phy_resets_, reloads_, driver_loaded_;
  bool mphy_;
  bool nvm_flash_;
  uint32_t pba_;
  uint32_t manc_reset_ = 0;
  bool flash_configured_ = false;
  // Ports in attach order; the index of each file in c.functions is also its port's function
  // number.
  std::vector<std::unique_ptr<Port>> ports_;
  // The controller's: shared by its ports.
  uint32_t swsm_ = 0;
  uint32_t extcnf_ = 0;
  bool software_flag_ = false;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string name = c.board.Text(c.section, "gigabit");
  const PersonalityName *found = nullptr;
  for (const PersonalityName &p : kPersonalities)
    if (name == p.name) found = &p;
  if (!found) {
    *error = c.board.Where(c.section, "gigabit") + "[" + c.section +
             "] gigabit must be none, first_gen, early, pci, pcie, server, flashless or chipset_lan";
    return nullptr;
  }
  // none builds no block and reports no error.
  if (found->personality == Personality::kNone) return nullptr;
  Faults faults;
  faults.auto_read_never_done = c.board.Number(c.section, "fault_auto_read_never_done") != 0;
  faults.master_pending = c.board.Number(c.section, "fault_master_pending") != 0;
  faults.smbi_stuck = c.board.Number(c.section, "fault_smbi_stuck") != 0;
  faults.swesmbi_held = c.board.Number(c.section, "fault_swesmbi_held") != 0;
  faults.swflag_held = c.board.Number(c.section, "fault_swflag_held") != 0;
  faults.swflag_refused = c.board.Number(c.section, "fault_swflag_refused") != 0;
  faults.eight_bit_never_ready = c.board.Number(c.section, "fault_8bit_ctrl_never_ready") != 0;
  faults.eeprom_grant_never = c.board.Number(c.section, "fault_eeprom_grant_never") != 0;
  faults.smbi_held = c.board.Number(c.section, "smbi_held") != 0;
  faults.lan_init_never_done = c.board.Number(c.section, "fault_lan_init_never_done") != 0;
  // mphy is honoured only on chipset LAN and server.
  bool mphy = (found->personality == Personality::kChipsetLan || found->personality == Personality::kServer) &&
              c.board.Number(c.section, "mphy") != 0;
  uint32_t bus = 0;
  if (!GigabitPciBusBits(c.board, c.section, &bus, error)) return nullptr;
  // nvm_flash applies only to pcie, and its fault key is read only when nvm_flash is on.
  bool nvm_flash = found->personality == Personality::kPcie && c.board.Number(c.section, "nvm_flash") != 0;
  faults.flash_update_never_done = nvm_flash && c.board.Number(c.section, "fault_flash_update_never_done") != 0;
  // An unset pba takes the personality's default; a set one must fit 32 bits.
  uint64_t pba = c.board.Text(c.section, "pba").empty() ? found->pba : c.board.Number(c.section, "pba");
  if (pba > 0xFFFFFFFFu) {
    *error = c.board.Where(c.section, "pba") + "[" + c.section + "] pba is too large for its register";
    return nullptr;
  }
  uint64_t power_state = c.board.Number(c.section, "power_state");
  if (power_state > GigabitMac::kMaxPowerState) {
    *error = c.board.Where(c.section, "power_state") + "[" + c.section + "] power_state must be 0 to 3";
    return nullptr;
  }
  // Every PCI function starts in the configured power state, 0 to kMaxPowerState.
  for (NicFunction *pci : c.pci) pci->SetPowerState(static_cast<uint8_t>(power_state));
  auto block = std::make_unique<GigabitBlock>(c.machine, c.number, c.section, found->personality, faults, mphy,
                                              bus, nvm_flash, static_cast<uint32_t>(pba));
  // Only server and flash-less parts take the manc key, and it is set before Attach so that MANC's
  // reset value has it.
  if (found->personality == Personality::kServer || found->personality == Personality::kFlashless)
    block->SetMancReset(static_cast<uint32_t>(c.board.Number(c.section, "manc")));
  block->SetFlashConfigured(c.board.Number(c.section, "flash_configured") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], static_cast<unsigned>(f));
  return block;
}

// Declares the gigabit key, which the flash-less block also reads, together with the fault and
// setting keys and their defaults.
NicBlockRegistration registration({
    "nic-gigabit",
    20,
    {{"gigabit", BoardKeyKind::kText, "none",
      "gigabit MAC personality: none, first_gen, early, pci, pcie, server, flashless or chipset_lan"},
     {"fault_auto_read_never_done", BoardKeyKind::kNumber, "0", "1: EECD bit 9 never sets after a reset"},
     {"fault_master_pending", BoardKeyKind::kNumber, "0", "1: bus-master requests stay pending"},
     {"fault_smbi_stuck", BoardKeyKind::kNumber, "0", "1: the SMBI semaphore bit reads set"},
     {"fault_swesmbi_held", BoardKeyKind::kNumber, "0", "1: the firmware holds SWESMBI"},
     {"fault_swflag_held", BoardKeyKind::kNumber, "0", "1: the firmware holds the EXTCNF_CTRL software flag"},
     {"fault_swflag_refused", BoardKeyKind::kNumber, "0", "1: a 1 written to the EXTCNF_CTRL software flag never sticks"},
     {"fault_8bit_ctrl_never_ready", BoardKeyKind::kNumber, "0", "1: the indirect 8-bit registers never show ready"},
     {"fault_eeprom_grant_never", BoardKeyKind::kNumber, "0", "1: an EECD request for the EEPROM is never granted"},
     {"smbi_held", BoardKeyKind::kNumber, "0", "1: SMBI is set at power-on, as a driver that died holding it left it"},
     {"fault_lan_init_never_done", BoardKeyKind::kNumber, "0", "chipset_lan: 1 STATUS bit 9 never sets after a reset"},
     {"pci_bus", BoardKeyKind::kText, "pci33",
      "pci (and family tundo): the bus in STATUS: pci33, pci66, pcix66, pcix100 or pcix133"},
     {"pba", BoardKeyKind::kNumber, nullptr,
      "packet-buffer allocation at power-on (transmit KB << 16 | receive KB); unset: the personality's own"},
     {"power_state", BoardKeyKind::kNumber, "0", "power state (0 D0 ... 3 D3) every function starts in"}},
    Make,
});

}  // namespace

void GigabitMacExtendedControlWritten(Machine &machine, unsigned number, NicRegisterFile &file, NicRegister &ctrl_ext,
                                      const NicWrite &w) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->ExtendedControlWritten(file, ctrl_ext, w);
}

// Returns 0 when no MAC block exists for the controller.
uint32_t GigabitMacSemaphore(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  return block != Blocks().end() ? block->second->Semaphore() : 0;
}

// Listeners accumulate, and each device reset calls all of them in registration order; the block's
// destructor drops them.
void GigabitMacOnDeviceReset(Machine &machine, unsigned number, std::function<void(unsigned function)> listener) {
  ResetListeners()[{&machine, number}].push_back(std::move(listener));
}

void GigabitMacOnControlWritten(Machine &machine, unsigned number,
                                std::function<void(unsigned function, uint32_t before, uint32_t after)> listener) {
  Hooks()[{&machine, number}].control.push_back(std::move(listener));
}

// Replaces any earlier predicate for the controller.
void GigabitMacLockReceiveAddresses(Machine &machine, unsigned number,
                                    std::function<bool(unsigned function, uint32_t offset)> locked) {
  Hooks()[{&machine, number}].address_locked = std::move(locked);
}

}  // namespace sim
