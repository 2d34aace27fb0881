// The clause 45 management interface of a 10 GbE controller's port and the PHY on it ([nicN]
// xarn, see xarn_phy.h).
#include "sim/nic/xarn/xarn_phy.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/xarn/xarn_i2c.h"

namespace sim {

namespace {

// MSCA fields: register address in 15:0, device in 20:16, PHY address in 25:21, operation in
// 27:26, two kept bits, and busy at bit 30, which Settle clears when the frame ends.
constexpr NicField kRegisterAddress{"register_address", 15, 0, NicAccess::kReadWrite};
constexpr NicField kDevice{"device", 20, 16, NicAccess::kReadWrite};
constexpr NicField kPhyAddress{"phy_address", 25, 21, NicAccess::kReadWrite};
constexpr NicField kOperation{"operation", 27, 26, NicAccess::kReadWrite};
constexpr NicField kCommandKept{"command", 29, 28, NicAccess::kReadWrite};
constexpr NicField kBusy{"busy", 30, 30, NicAccess::kSelfClearing};
// MSRWD holds the data to write in its low half and the last read's result in its read-only upper
// half.
constexpr NicField kWriteData{"write_data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kReadData{"read_data", 31, 16, NicAccess::kReadOnly};
// Operation 3 has no name here: Carry treats it as a plain read that leaves the register address
// unchanged.
constexpr uint32_t kOpAddress = 0, kOpWrite = 1, kOpReadIncrement = 2;

constexpr uint32_t kDevices = 32, kAddresses = 32;
// The value a read returns when no PHY answers at the frame's address.
constexpr uint16_t kAbsent = 0xFFFF;
// Devices and their registers.
constexpr uint32_t kPmaPmd = 1, kPhyXs = 4, kAutoneg = 7, kVendor = 30;
constexpr uint32_t kIdHigh = 2, kIdLow = 3, kSpeedAbility = 4, kExtendedAbility = 11, kAlarms = 0x9005;
constexpr uint32_t kControl = 0, kStatus = 1;
constexpr uint32_t kAdvertisement = 0x10, kAdvertisement1g = 0x17, kAdvertisement10g = 0x20,
                   kAdvertisement1gOther = 0xC400, kPartnerAbility = 0x13;
constexpr uint32_t kLinkStatus = 1, kFirmwareVersion = 0xB, kFirmwareVersionOther = 0x20;
// The copper PHY's external loopback (1.0xE400 bit 15) and its state machine (7.0xC810 bits
// 13:9): 4 while the loopback is on, 2 (auto-negotiation) otherwise.
constexpr uint32_t kExternalLoopbackControl = 0xE400, kPhyState = 0xC810;
constexpr uint16_t kExternalLoopback = 0x8000;
constexpr uint16_t kStateShift = 9, kStateExternalLoopback = 4, kStateAutoneg = 2;
// The integrated copper PHY's temperature and its two thresholds, each in the upper byte.
constexpr uint32_t kTemperature = 0xC820, kCautionThreshold = 0xC421, kMaxThreshold = 0xC423;
constexpr uint32_t kThermalShift = 8;
// The reset bit of 4.0 and the restart bit of 7.0 are acted on and never stored.
constexpr uint16_t kReset = 0x8000, kRestartAutoneg = 0x0200;
constexpr uint16_t kAutonegAble = 0x0008, kAutonegComplete = 0x0020, kAutonegLink = 0x0004;
constexpr uint16_t kOvertemp = 0x0008;
// Ability bits of 1.4 (the phy_abilities key); PowerOn and Read derive the advertisement and
// extended ability registers from them.
constexpr uint16_t kAbility10g = 0x0001, kAbility1g = 0x0010, kAbility100 = 0x0020;
constexpr uint16_t kExtended10gBaseT = 0x0004, kExtended1000BaseT = 0x0020, kExtended100BaseTx = 0x0080;
// The partner's base page: its pause bits (partner_pause bit 0 symmetric, bit 1 asymmetric).
constexpr uint16_t kPartnerPauseShift = 10;
// The advertisement bits that PowerOn sets and LinkStatus checks, each in its own register of
// device 7.
constexpr uint16_t kSelector = 0x0001, kAdvertise100 = 0x0180, kAdvertise1g = 0x4000, kAdvertise1gOther = 0x8000,
                   kAdvertise10g = 0x1000;
// LinkStatus results: link up, plus bit 4 when the speed is 1 Gb/s.
constexpr uint16_t kLinkUp = 0x0008, kLink1g = 0x0010;
constexpr uint64_t kNsPerMs = 1000000;
// The PHY of identifier 0x03429050 (first generation): its link bits and the module EEPROM it
// reads on the controller's behalf (device 1 registers).
constexpr uint32_t kModulePhyId = 0x03429050;
constexpr uint32_t kModuleLink = 0xC79F, kModuleFault = 0xC00C, kModuleCommand = 0xC30A, kModuleData = 0xC30B,
                   kModuleStatus = 0xC30C;
constexpr uint16_t kModuleRead = 0x0100, kModuleOffsetMask = 0x00FF, kModuleAddressMask = 0xFE00;
// Module command status values; Read reports kModuleBusy until the read's time has run out.
constexpr uint16_t kModuleIdle = 0, kModulePass = 1, kModuleFail = 2, kModuleBusy = 3;
constexpr uint64_t kModuleReadNs = XarnPhy::kModuleReadNs;

// Packs device and register into one map key; e.g. Key(7, 0x20) is 0x70020, and 16-bit register
// numbers keep the keys distinct.
constexpr uint32_t Key(uint32_t device, uint32_t reg) { return device << 16 | reg; }

// A PHY's settings, read from the board section by Make; every port of the controller gets a copy.
struct Config {
  uint32_t address = 0;
  uint32_t id = 0;
  uint16_t abilities = 0;
  bool overtemp = false;
  uint64_t autoneg_ns = 0;
  uint16_t fw_version = 0;
  uint8_t temperature = 0, caution_threshold = 0, max_threshold = 0;
  uint16_t partner_pause = 0;
  // busy_forever keeps MSCA busy forever; reset_stuck keeps bit 15 of 4.0 set once a reset has
  // been written.
  bool busy_forever = false;
  bool reset_stuck = false;
};

// The PHY of one port: its registers as the frames reach them.
class Phy {
 public:
  explicit Phy(const Config &config) : config_(config) {}
  // Where the port's SFP cage is (the module this PHY reads).
  void PlaceCage(Machine *machine, unsigned number, unsigned function) {
    machine_ = machine;
    number_ = number;
    function_ = function;
  }

  // An id of 0 means there is no PHY, so every frame misses.
  bool Present() const { return config_.id != 0; }
  uint32_t address() const { return config_.address; }
  // Each device's current register address, set by address frames and advanced by read-increment
  // frames.
  uint16_t &AddressOf(uint32_t device) { return address_[device % kDevices]; }

  // Runs at attach, on the file's reset and on a written PHY reset. It clears every written
  // register and address, then seeds the advertisement registers from the abilities; e.g. the
  // default 0x31 gives 7.0x10 = 0x0181, 7.0x17 = 0x4000, 7.0xC400 = 0x8000 and 7.0x20 = 0x1000.
  void PowerOn(uint64_t now_ns) {
    stored_.clear();
    address_.fill(0);
    // With reset_until_ns_ at 0, a reset_stuck PHY stops reporting reset after a file reset.
    reset_until_ns_ = 0;
    autoneg_done_ns_ = now_ns + config_.autoneg_ns;
    const uint16_t a = config_.abilities;
    stored_[Key(kAutoneg, kAdvertisement)] = kSelector | (a & kAbility100 ? kAdvertise100 : 0);
    stored_[Key(kAutoneg, kAdvertisement1g)] = a & kAbility1g ? kAdvertise1g : 0;
    stored_[Key(kAutoneg, kAdvertisement1gOther)] = a & kAbility1g ? kAdvertise1gOther : 0;
    stored_[Key(kAutoneg, kAdvertisement10g)] = a & kAbility10g ? kAdvertise10g : 0;
    module_status_ = kModuleIdle;
    module_data_ = 0;
    module_done_ns_ = 0;
  }

  // The module PHY's own registers are checked first, then the registers every PHY computes;
  // anything else reads back what was written, or 0.
  uint16_t Read(uint32_t device, uint32_t reg, uint64_t now_ns) {
    if (config_.id == kModulePhyId) {
      switch (Key(device, reg)) {
        case Key(kPmaPmd, kModuleLink): return AutonegComplete(now_ns) && ModulePresent() ? 1 : 0;
        case Key(kPmaPmd, kModuleFault): return ModulePresent() ? 0 : 1;
        case Key(kPmaPmd, kModuleStatus): return now_ns < module_done_ns_ ? kModuleBusy : module_status_;
        // The EEPROM byte sits in the upper byte; e.g. byte 0x03 reads 0x0300.
        case Key(kPmaPmd, kModuleData): return now_ns < module_done_ns_ ? 0 : static_cast<uint16_t>(module_data_ << 8);
        default: break;
      }
    }
    switch (Key(device, reg)) {
      case Key(kPmaPmd, kIdHigh): return static_cast<uint16_t>(config_.id >> 16);
      case Key(kPmaPmd, kIdLow): return static_cast<uint16_t>(config_.id);
      case Key(kPmaPmd, kSpeedAbility): return config_.abilities;
      case Key(kPmaPmd, kExtendedAbility):
        // For example, abilities 0x31 give 0x00A4.
        return (config_.abilities & kAbility10g ? kExtended10gBaseT : 0) |
               (config_.abilities & kAbility1g ? kExtended1000BaseT : 0) |
               (config_.abilities & kAbility100 ? kExtended100BaseTx : 0);
      case Key(kPmaPmd, kAlarms): return config_.overtemp ? kOvertemp : 0;
      case Key(kPhyXs, kControl):
        // The reset bit reads 1 while the reset lasts, though it is never stored.
        return static_cast<uint16_t>(Stored(kPhyXs, kControl) | (Resetting(now_ns) ? kReset : 0));
      case Key(kAutoneg, kStatus):
        return kAutonegAble | (AutonegComplete(now_ns) ? kAutonegComplete : 0) |
               (LinkStatus(now_ns) != 0 ? kAutonegLink : 0);
      case Key(kVendor, kLinkStatus): return LinkStatus(now_ns);
      case Key(kAutoneg, kPartnerAbility):
        if (!AutonegComplete(now_ns)) return 0;
        // For example, partner_pause 3 gives 0x0C01.
        return static_cast<uint16_t>(kSelector | config_.partner_pause << kPartnerPauseShift);
      case Key(kVendor, kFirmwareVersion):
      case Key(kVendor, kFirmwareVersionOther): return config_.fw_version;
      case Key(kAutoneg, kPhyState):
        // Reads 0x0800 when the loopback bit of 1.0xE400 is set and 0x0400 otherwise.
        return static_cast<uint16_t>(((Stored(kPmaPmd, kExternalLoopbackControl) & kExternalLoopback)
                                          ? kStateExternalLoopback
                                          : kStateAutoneg)
                                     << kStateShift);
      // For example, phy_temp 45 reads 0x2D00.
      case Key(kVendor, kTemperature): return static_cast<uint16_t>(config_.temperature << kThermalShift);
      case Key(kVendor, kCautionThreshold): return static_cast<uint16_t>(config_.caution_threshold << kThermalShift);
      case Key(kVendor, kMaxThreshold): return static_cast<uint16_t>(config_.max_threshold << kThermalShift);
      default: return Stored(device, reg);
    }
  }

  // True when the write reset the PHY.
  bool Write(uint32_t device, uint32_t reg, uint16_t value, uint64_t now_ns) {
    // Only the module PHY intercepts 1.0xC30A; on other PHYs it is an ordinary stored register.
    if (config_.id == kModulePhyId && Key(device, reg) == Key(kPmaPmd, kModuleCommand)) {
      ModuleCommand(value, now_ns);
      return false;
    }
    switch (Key(device, reg)) {
      // Computed registers ignore writes, so Read keeps deriving them.
      case Key(kPmaPmd, kIdHigh):
      case Key(kPmaPmd, kIdLow):
      case Key(kPmaPmd, kSpeedAbility):
      case Key(kPmaPmd, kExtendedAbility):
      case Key(kPmaPmd, kAlarms):
      case Key(kAutoneg, kStatus):
      case Key(kAutoneg, kPartnerAbility):
      case Key(kVendor, kLinkStatus):
      case Key(kVendor, kFirmwareVersion):
      case Key(kVendor, kFirmwareVersionOther):
      case Key(kAutoneg, kPhyState):
      case Key(kVendor, kTemperature):
      case Key(kVendor, kCautionThreshold):
      case Key(kVendor, kMaxThreshold): return false;
      case Key(kPhyXs, kControl):
        // A reset restores the power-on state, holds the reset bit for kResetNs and starts
        // auto-negotiation only after that.
        if (value & kReset) {
          PowerOn(now_ns);
          reset_until_ns_ = now_ns + XarnPhy::kResetNs;
          autoneg_done_ns_ = reset_until_ns_ + config_.autoneg_ns;
        }
        // This store comes after PowerOn cleared the map, so the written value survives the reset,
        // minus its reset bit.
        stored_[Key(device, reg)] = value & ~kReset;
        return (value & kReset) != 0;
      case Key(kAutoneg, kControl):
        // A restart moves completion to now plus autoneg_ms, so link status and partner ability
        // read 0 until then.
        if (value & kRestartAutoneg) autoneg_done_ns_ = now_ns + config_.autoneg_ns;
        stored_[Key(device, reg)] = value & ~kRestartAutoneg;
        return false;
      default: stored_[Key(device, reg)] = value; return false;
    }
  }

 private:
  // Unwritten registers read 0.
  uint16_t Stored(uint32_t device, uint32_t reg) const {
    auto it = stored_.find(Key(device, reg));
    return it == stored_.end() ? 0 : it->second;
  }
  bool AutonegComplete(uint64_t now_ns) const { return now_ns >= autoneg_done_ns_; }

  // A module counts as present when byte 0 of the identification EEPROM can be read through the
  // cage; with no cage placed it is absent.
  bool ModulePresent() const {
    uint8_t byte = 0;
    return machine_ != nullptr && XarnSfpByte(*machine_, number_, function_, XarnI2c::kSfpIdAddress, 0, &byte);
  }

  // A module EEPROM read: (device address << 8) + byte offset, plus the read bit. It runs
  // kModuleReadNs; an empty cage fails it. Only reads are carried out.
  void ModuleCommand(uint16_t command, uint64_t now_ns) {
    // The status is decided now, but Read shows busy until module_done_ns_; e.g. command 0xA114
    // reads offset 0x14 of device 0xA0.
    module_done_ns_ = now_ns + kModuleReadNs;
    module_data_ = 0;
    const uint8_t address = static_cast<uint8_t>((command & kModuleAddressMask) >> 8);
    const bool read = (command & kModuleRead) != 0;
    module_status_ = read && machine_ != nullptr &&
                             XarnSfpByte(*machine_, number_, function_, address,
                                         static_cast<uint8_t>(command & kModuleOffsetMask), &module_data_)
                         ? kModulePass
                         : kModuleFail;
  }
  bool Resetting(uint64_t now_ns) const {
    // With reset_stuck, any reset written since the last power-on keeps the bit set.
    return now_ns < reset_until_ns_ || (config_.reset_stuck && reset_until_ns_ != 0);
  }

  // The partner has every speed: the link comes up at the best speed this PHY has and advertises.
  uint16_t LinkStatus(uint64_t now_ns) const {
    // For example, the default abilities with every advertisement give 0x0008; clearing bit 12 of
    // 7.0x20 gives 0x0018, link up at 1 Gb/s.
    if (!AutonegComplete(now_ns)) return 0;
    const uint16_t a = config_.abilities;
    if ((a & kAbility10g) && (Stored(kAutoneg, kAdvertisement10g) & kAdvertise10g)) return kLinkUp;
    if ((a & kAbility1g) && ((Stored(kAutoneg, kAdvertisement1g) & kAdvertise1g) ||
                             (Stored(kAutoneg, kAdvertisement1gOther) & kAdvertise1gOther)))
      return kLinkUp | kLink1g;
    // 100 Mb/s reports link up with no speed bit, the same as 10 Gb/s.
    if ((a & kAbility100) && (Stored(kAutoneg, kAdvertisement) & kAdvertise100)) return kLinkUp;
    return 0;
  }

  Config config_;
  // Written values keyed by Key, cleared on each power-on.
  std::map<uint32_t, uint16_t> stored_;
  std::array<uint16_t, kDevices> address_{};
  // reset_until_ns_ is 0 when no reset has been written since the last power-on.
  uint64_t reset_until_ns_ = 0, autoneg_done_ns_ = 0;
  Machine *machine_ = nullptr;
  unsigned number_ = 0, function_ = 0;
  uint16_t module_status_ = kModuleIdle;
  uint8_t module_data_ = 0;
  uint64_t module_done_ns_ = 0;
};

// Serves the MSCA/MSRWD pair of each function. A write with busy set starts a frame, which
// completes on the first read of either register after kCycleNs and is then carried to the port's
// PHY.
class XarnPhyBlock : public NicBlock {
 public:
  // The counters for reads, writes and PHY resets are named after the board section.
  XarnPhyBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        reads_(section + ".mdio.reads"),
        writes_(section + ".mdio.writes"),
        resets_(section + ".phy.resets") {}

  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>(config_));
    Port *p = ports_.back().get();
    // The function number given to the cage is the port's attach index.
    p->phy.PlaceCage(&machine_, number_, static_cast<unsigned>(ports_.size() - 1));
    p->msca = file.Add({"MSCA", XarnPhy::kMsca, 0, {kRegisterAddress, kDevice, kPhyAddress, kOperation, kCommandKept, kBusy},
                        [this, p](NicRegister &) { Settle(*p); },
                        [this, p](NicRegister &r, const NicWrite &w) { CommandWritten(*p, r, w); }});
    p->msrwd = file.Add({"MSRWD", XarnPhy::kMsrwd, 0, {kWriteData, kReadData}, [this, p](NicRegister &) { Settle(*p); }});
    // A reset of the register file re-powers the PHY and drops any frame in flight.
    file.OnReset([this, p] { PowerOnPort(*p); });
    PowerOnPort(*p);
    // Make ignores this result; a refused register shows as the file's conflict instead.
    return p->msca && p->msrwd;
  }

 private:
  struct Port {
    explicit Port(const Config &config) : phy(config) {}
    NicRegister *msca = nullptr, *msrwd = nullptr;
    bool pending = false;
    uint64_t done_ns = 0;
    Phy phy;
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  void PowerOnPort(Port &p) {
    p.pending = false;
    p.phy.PowerOn(Now());
  }

  void CommandWritten(Port &p, NicRegister &r, const NicWrite &w) {
    if (p.pending) {  // the interface is busy with a frame: the write is lost
      r.Set(w.before);
      return;
    }
    // A write without the busy bit only changes fields and sends nothing.
    if (!NicWrote(w, kBusy)) return;
    p.pending = true;
    // The frame runs in simulated time, and nothing happens when that time passes until a register
    // read calls Settle.
    p.done_ns = Now() + XarnPhy::kCycleNs;
  }

  void Settle(Port &p) {
    // Carries the frame before clearing busy, so software polling busy finds MSRWD already holding
    // the read result.
    if (!p.pending || Now() < p.done_ns || config_.busy_forever) return;
    p.pending = false;
    Carry(p);
    p.msca->Set(kBusy, 0);
  }

  // The frame of the command in MSCA, as the PHY at its address takes it.
  void Carry(Port &p) {
    const uint32_t command = p.msca->value();
    const uint32_t operation = kOperation.Get(command), device = kDevice.Get(command);
    // A frame to another address, or with no PHY, is not taken: address frames and writes are
    // dropped, and reads give 0xFFFF.
    const bool here = p.phy.Present() && kPhyAddress.Get(command) == p.phy.address();
    if (operation == kOpAddress) {
      if (here) p.phy.AddressOf(device) = static_cast<uint16_t>(kRegisterAddress.Get(command));
      return;
    }
    if (operation == kOpWrite) {
      // Writes and reads are counted whether or not a PHY answers; address frames are not counted.
      machine_.Count(writes_);
      // The register written is the device's current address, set by an earlier address frame.
      if (here && p.phy.Write(device, p.phy.AddressOf(device), static_cast<uint16_t>(p.msrwd->Get(kWriteData)), Now()))
        machine_.Count(resets_);
      return;
    }
    machine_.Count(reads_);
    uint16_t value = kAbsent;
    if (here) {
      uint16_t &address = p.phy.AddressOf(device);
      value = p.phy.Read(device, address, Now());
      // Operation 2 advances the device's address after the read, so successive reads walk
      // consecutive registers; operation 3 leaves it.
      if (operation == kOpReadIncrement) ++address;
    }
    // The read data field gets the result even when no PHY answered.
    p.msrwd->Set(kReadData, value);
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string reads_, writes_, resets_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// Returns null without an error for an unknown personality, and with an error when a key is out of
// range.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "xarn");
  // The MAC core checks the personality's name and refuses a bad one.
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  // The error text carries the key's location from the board file and the section name.
  auto refuse = [&](const char *key, const std::string &text) {
    *error = c.board.Where(c.section, key) + "[" + c.section + "] " + text;
    return nullptr;
  };
  uint64_t address = c.board.Number(c.section, "phy_addr"), id = c.board.Number(c.section, "phy_id");
  uint64_t abilities = c.board.Number(c.section, "phy_abilities"), version = c.board.Number(c.section, "phy_fw_version");
  // The range checks come before the values are narrowed to their fields.
  if (address >= kAddresses) return refuse("phy_addr", "phy_addr must be 0 to 31");
  if (id > 0xFFFFFFFFu) return refuse("phy_id", "phy_id must fit 32 bits");
  if (abilities > 0xFFFF) return refuse("phy_abilities", "phy_abilities must fit 16 bits");
  if (version > 0xFFFF) return refuse("phy_fw_version", "phy_fw_version must fit 16 bits");
  Config config;
  config.address = static_cast<uint32_t>(address);
  config.id = static_cast<uint32_t>(id);
  config.abilities = static_cast<uint16_t>(abilities);
  config.overtemp = c.board.Number(c.section, "phy_overtemp") != 0;
  // For example, the default 300 ms becomes 300,000,000 ns.
  config.autoneg_ns = c.board.Number(c.section, "autoneg_ms") * kNsPerMs;
  config.fw_version = static_cast<uint16_t>(version);
  for (const char *key : {"phy_temp", "phy_temp_caution", "phy_temp_max"})
    if (c.board.Number(c.section, key) > 0xFF) return refuse(key, std::string(key) + " must fit 8 bits");
  config.temperature = static_cast<uint8_t>(c.board.Number(c.section, "phy_temp"));
  config.caution_threshold = static_cast<uint8_t>(c.board.Number(c.section, "phy_temp_caution"));
  config.max_threshold = static_cast<uint8_t>(c.board.Number(c.section, "phy_temp_max"));
  // Only the two pause bits are kept.
  config.partner_pause = static_cast<uint16_t>(c.board.Number(c.section, "partner_pause") & 0x3);
  config.busy_forever = c.board.Number(c.section, "fault_mdio_busy") != 0;
  config.reset_stuck = c.board.Number(c.section, "fault_phy_reset_stuck") != 0;
  auto block = std::make_unique<XarnPhyBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-phy",
    22,
    {{"phy_abilities", BoardKeyKind::kNumber, "0x31", "xarn: PHY register 1.4: bit 0 10 Gb/s, bit 4 1 Gb/s, bit 5 100 Mb/s"},
     {"phy_overtemp", BoardKeyKind::kNumber, "0", "xarn: 1 the PHY reports over temperature (1.0x9005 bit 3)"},
     {"autoneg_ms", BoardKeyKind::kNumber, "300", "xarn: milliseconds the PHY's auto-negotiation takes"},
     {"phy_fw_version", BoardKeyKind::kNumber, "0", "xarn: the PHY's firmware version (30.0xB, 30.0x20)"},
     {"phy_temp", BoardKeyKind::kNumber, "0", "xarn: the PHY's temperature in degrees (30.0xC820 upper byte)"},
     {"phy_temp_caution", BoardKeyKind::kNumber, "0", "xarn: the PHY's caution threshold (30.0xC421 upper byte)"},
     {"phy_temp_max", BoardKeyKind::kNumber, "0", "xarn: the PHY's maximum operating threshold (30.0xC423 upper byte)"},
     {"fault_mdio_busy", BoardKeyKind::kNumber, "0", "xarn: 1 management frames never finish (MSCA bit 30 stays set)"}},
    Make,
});

}  // namespace

}  // namespace sim
