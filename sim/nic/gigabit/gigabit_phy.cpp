/*
 * Models the PHY behind each port of a gigabit-family controller and the registers the controller
 * uses to reach it. Make turns a board section into a Config and builds one PhyBlock per
 * controller, which attaches a Port (holding a Phy) to each function's register file and records
 * itself in Blocks() under its machine and controller number, so the free functions at the end can
 * find it. Register writes start timed commands (MDIC, I2CCMD, the interconnect, the mPHY) whose
 * replies are posted by the read handler once the delay has passed. Phy negotiates its link
 * lazily: Settle runs on each access and completes a negotiation whose deadline has passed.
 * Registered extensions get the first say on every register access and can narrow the negotiated
 * modes.
 */
#include "sim/nic/gigabit/gigabit_phy.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

// MDIC layout: data 15:0, register 20:16, PHY address 25:21, opcode 27:26. Ready and error are
// marked read-only; only Command and Settle change them, through r.Set.
constexpr NicField kData{"data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kRegister{"register", 20, 16, NicAccess::kReadWrite};
constexpr NicField kAddress{"address", 25, 21, NicAccess::kReadWrite};
constexpr NicField kOpcode{"opcode", 27, 26, NicAccess::kReadWrite};
constexpr NicField kReady{"ready", 28, 28, NicAccess::kReadOnly};
constexpr NicField kError{"error", 30, 30, NicAccess::kReadOnly};
// Server parts of the older kind strap their management bus to the external MDIO pins at power-on.
constexpr NicField kExternalDestination{"external_mdio", 31, 31, NicAccess::kReadOnly};
// Opcodes 0 and 3 are neither; Command answers them with the error bit and never reaches the PHY.
constexpr uint32_t kOpWrite = 1, kOpRead = 2;
// I2CCMD has two views of the same bits: a PHY on the I2C port uses register 23:16 and address
// 26:24, while the SFP module uses the 9-bit offset 24:16, which overlaps the address's low bit
// and reaches all 512 module bytes.
constexpr NicField kI2cData{"data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kI2cOffset{"offset", 24, 16, NicAccess::kReadWrite};  // an SFP byte offset
constexpr NicField kI2cRegister{"register", 23, 16, NicAccess::kReadWrite};
constexpr NicField kI2cAddress{"address", 26, 24, NicAccess::kReadWrite};
constexpr NicField kI2cReadOp{"read", 27, 27, NicAccess::kReadWrite};
constexpr NicField kI2cReady{"ready", 29, 29, NicAccess::kReadOnly};
constexpr NicField kI2cError{"error", 31, 31, NicAccess::kReadOnly};
constexpr NicField kSirlData{"data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kSirlRegister{"register", 20, 16, NicAccess::kReadWrite};
constexpr NicField kSirlReadEnable{"read_enable", 21, 21, NicAccess::kReadWrite};
// The interconnect has 32 registers. Register 0x1F is seeded from interconnect_1f at attach and
// again on every Reset; the rest start at 0.
constexpr uint32_t kSirlRegisters = 32;
constexpr uint32_t kSirlRevisionRegister = 0x1F;
// Size of the SFP image. Offsets wrap modulo this, so a word read at 511 takes its high byte from
// offset 0.
constexpr uint32_t kSfpBytes = 512;
// mPHY control: the address 15:0 selects the word that MPHY_DATA reads and writes as a whole 32
// bits; the disabled bit is set at attach, so access starts closed.
constexpr NicField kMphyAddress{"address", 15, 0, NicAccess::kReadWrite};
constexpr NicField kMphyBusy{"busy", 16, 16, NicAccess::kReadOnly};
constexpr NicField kMphyEnable{"enable_access", 30, 30, NicAccess::kReadWrite};
constexpr NicField kMphyDisabled{"access_disabled", 31, 31, NicAccess::kReadOnly};
constexpr NicField kMphyData{"data", 31, 0, NicAccess::kReadWrite};
// Register numbers from external frames and from the I2C port are reduced modulo 32 before they
// reach the Phy.
constexpr uint32_t kRegisterCount = 32;
// What a read returns when no PHY answers the frame, and what the I2C port returns for a PHY that
// is asleep or absent.
constexpr uint16_t kNobody = 0xFFFF;
constexpr uint32_t kCtrl = 0x0000, kCtrlPhyReset = 0x80000000u;
// Where a controller family keeps its management register and its PHY's reset line: the gigabit
// personalities MDIC and CTRL bit 31, beside their optical side; the fast-Ethernet controllers
// ([nicN] family = pelto) put the same frame in their MDI control register at 0x10 and hold the
// PHY in reset with general control bit 3 (byte 0x1C), and have no optical side.
// The queue-pair 10 GbE controllers ([nicN] family = sepra with phy_kind = c22) carry clause-22
// frames in their own MDIO frame register (GigabitPhyFrame) and have no reset line.
struct BusLayout {
  // false means no MDIC register is added; frames then reach the PHY only through GigabitPhyFrame.
  bool management_register;
  uint32_t mdic;
  // false means PhyAwake never checks a register for a held reset and only looks at the reset
  // counter.
  bool reset_line;
  uint32_t reset_register, reset_bit;
  bool optical;
};
constexpr BusLayout kGigabitBus{true, GigabitPhy::kMdic, true, kCtrl, kCtrlPhyReset, true};
constexpr BusLayout kPeltoBus{true, 0x0010, true, 0x001C, 0x08, false};
constexpr BusLayout kSepraBus{false, 0, false, 0, 0, false};
// CTRL_EXT bit 7 powers the SFP cage down and bit 25 enables the I2C interface; I2cCommand checks
// both on every command.
constexpr uint32_t kCtrlExt = 0x0018, kCtrlExtCagePowerDown = 0x00000080u, kCtrlExtI2cEnable = 0x02000000u;
// Device control bits of the link.
constexpr uint32_t kCtrlFullDuplex = 0x00000001u, kCtrlLinkReset = 0x00000008u, kCtrlSetLinkUp = 0x00000040u,
                   kCtrlSpeedMask = 0x00000300u, kCtrlForceSpeed = 0x00000800u, kCtrlForceDuplex = 0x00001000u,
                   kCtrlSignalPin = 0x00080000u;
// CTRL bits 9:8 index kCtrlSpeeds. Both 2 and 3 mean 1000, so ctrl 0x300 gives 1000 Mb/s just as
// 0x200 does.
constexpr unsigned kCtrlSpeedShift = 8;
constexpr uint32_t kCtrlSpeeds[] = {10, 100, 1000, 1000};
// The optical/SerDes side: configuration words and the PCS.
constexpr NicField kTxcwAutoneg{"autoneg", 31, 31, NicAccess::kReadWrite};
// TXCW bits 30:0 are only kept. Bit 31 is the port's wish to negotiate, and writing it set
// restarts the optical timer.
constexpr NicField kTxcwKept{"config", 30, 0, NicAccess::kReadWrite};
// RXCW is wholly computed by ReceiveConfigRead on each read; nothing written to it is kept.
constexpr NicField kRxcwWord{"config_word", 15, 0, NicAccess::kReadOnly};
constexpr NicField kRxcwInvalid{"invalid_symbol", 27, 27, NicAccess::kReadOnly};
constexpr NicField kRxcwConfig{"config", 29, 29, NicAccess::kReadOnly};
constexpr NicField kRxcwSync{"synchronised", 30, 30, NicAccess::kReadOnly};
// The field of the PCS registers that are only stored words.
constexpr NicField kKeptWord{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kPcsLinkOk{"link_ok", 0, 0, NicAccess::kReadOnly};
constexpr NicField kPcsSpeed{"speed", 2, 1, NicAccess::kReadOnly};
constexpr NicField kPcsDuplex{"full_duplex", 3, 3, NicAccess::kReadOnly};
constexpr NicField kPcsSync{"sync_ok", 4, 4, NicAccess::kReadOnly};
constexpr NicField kPcsAutonegDone{"autoneg_complete", 16, 16, NicAccess::kReadOnly};
constexpr NicField kPcsPartnerFull{"full_duplex", 5, 5, NicAccess::kReadOnly};
constexpr NicField kPcsPartnerPause{"pause", 7, 7, NicAccess::kReadOnly};
constexpr NicField kPcsPartnerAsym{"asym_pause", 8, 8, NicAccess::kReadOnly};
// The value of the PCS speed field that means 1000 Mb/s, the only speed the optical side links at.
constexpr uint32_t kPcsSpeed1000 = 2;
// The partner's base page as the configuration word carries it: full duplex, pause bits.
constexpr uint16_t kConfigFullDuplex = 0x0020, kConfigPause = 0x0080, kConfigAsymPause = 0x0100;
enum class Media { kCopper, kFiber, kSerdes };

// IEEE clause 22 registers and bits.
constexpr uint32_t kControl = 0, kStatusReg = 1, kIdHigh = 2, kIdLow = 3, kAdvertise = 4, kPartnerAbility = 5,
                   kExpansion = 6, kGigControl = 9, kGigStatus = 10, kFirstVendor = 16;
// The clause-22 speed is two bits, MSB bit 6 and LSB bit 13. ForcedSpeedModes lets the MSB win
// over the LSB.
constexpr uint16_t kControlReset = 0x8000, kControlLoopback = 0x4000, kControlSpeedLsb = 0x2000,
                   kControlAutoneg = 0x1000, kControlPowerDown = 0x0800, kControlRestart = 0x0200,
                   kControlSpeedMsb = 0x0040, kControlDuplex = 0x0100;
// kControlDefault is autoneg enable with 1000 full; kAdvertiseDefault is selector 1, all four
// 10/100 modes in bits 5-8, and both pause bits; kGigControlDefault advertises 1000 half and full.
constexpr uint16_t kControlDefault = 0x1140, kAdvertiseDefault = 0x0DE1, kGigControlDefault = 0x0300;
constexpr uint16_t kStatusAbilities = 0x7949, kStatusAutonegDone = 0x0020, kStatusLink = 0x0004;
constexpr uint16_t kSelector = 0x0001, kPauseSymmetric = 0x0400, kPauseAsymmetric = 0x0800, kAcknowledge = 0x4000;
// The page-received bit clears when register 6 is read; the partner-able bit stays until the link
// drops.
constexpr uint16_t kExpansionPartnerAble = 0x0001, kExpansionPageReceived = 0x0002;
// kGigReceiversOk is set only when the common modes include a 1000 Mb/s mode.
constexpr uint16_t kGigPartnerFull = 0x0800, kGigPartnerHalf = 0x0400, kGigReceiversOk = 0x3000;
constexpr uint16_t kGigAdvertiseFull = 0x0200, kGigAdvertiseHalf = 0x0100;
// Link modes in the 0x01-0x20 mask form of the link_partner key.
constexpr uint32_t kMode10Half = 0x01, kMode10Full = 0x02, kMode100Half = 0x04, kMode100Full = 0x08,
                   kMode1000Half = 0x10, kMode1000Full = 0x20;
constexpr uint32_t kModes10 = kMode10Half | kMode10Full, kModes100 = kMode100Half | kMode100Full,
                   kModes1000 = kMode1000Half | kMode1000Full;
// Shifting by 5 maps the mask onto register 4: kMode100Full 0x08 << 5 is 0x100, register 4 bit 8.
constexpr unsigned kAdvertiseModeShift = 5;  // register 4 bits 5-8 are the four 10/100 modes
constexpr uint32_t kPartnerPauseSymmetric = 0x1, kPartnerPauseAsymmetric = 0x2;
// Where frames turn back (GigabitLoopbackLevel): the receive control's loopback field and, on
// the parts with the serial interconnect, its register 3 bits 13:12.
constexpr uint32_t kRctl = 0x0100, kRctlLoopbackShift = 6, kRctlLoopbackMask = 0x3;
constexpr uint32_t kRctlMacLoopback = 1, kRctlTransceiverLoopback = 3;
// Either bit of interconnect register 3 bits 13:12 puts the MAC in loopback (MacLoopback).
constexpr uint32_t kSirlLoopbackRegister = 3;
constexpr uint16_t kSirlLoopbackBits = 0x3000;
// Pages of the two-address generation.
constexpr uint32_t kPageShift = 5;
// The wakeup window opens only while page 800 is selected and the word stored for page 769
// register 17 has bit 2 set. Register 17 then takes the window address and register 18 the data.
constexpr uint32_t kWakeupControlPage = 769, kWakeupPage = 800, kWakeupControlRegister = 17,
                   kWakeupAddressRegister = 17, kWakeupDataRegister = 18;
constexpr uint16_t kWakeupEnable = 0x0004;
// Register 31 selects the page as value >> 5 under the whole31 and two-address schemes; register
// 22 takes the page as written under the two-address and page22 schemes.
constexpr uint32_t kPageRegisterWhole = 31, kPageRegisterPlain = 22;
// Under the two-address scheme the PHY also answers at address 2. There, the debug port register
// selects one of 64 words (low 6 bits) and the register after it reads and writes that word.
constexpr uint32_t kDebugAddress = 2, kDebugRegisters = 64, kDebugAddressMask = 0x3F;

enum class Scheme { kPlain, kWhole31, kTwoAddress, kPage22 };

// One range of PHY identifiers and the page scheme they use; the zero row ends the table.
struct SchemeRow {
  uint32_t id;    // the identifier without its revision
  uint32_t last;  // the last identifier of the row's range
  Scheme scheme;
  uint32_t debug_port;  // address port of the debug window (two_address)
};
// Rows are compared with the identifier's revision nibble cleared, first match wins. For example
// 0x01540095 becomes 0x01540090, which falls in the 0x01540090-0x015400A0 row: two-address, debug
// port 16.
constexpr SchemeRow kSchemes[] = {
    {0x02A80310, 0x02A80330, Scheme::kWhole31, 0},     {0x02A80380, 0x02A80390, Scheme::kWhole31, 0},
    {0x001378E0, 0x001378E0, Scheme::kWhole31, 0},     {0x01410CB0, 0x01410CB0, Scheme::kTwoAddress, 16},
    {0x004DD040, 0x004DD040, Scheme::kTwoAddress, 29}, {0x004DD3A0, 0x004DD3A0, Scheme::kTwoAddress, 29},
    {0x01540050, 0x01540050, Scheme::kTwoAddress, 16}, {0x01540090, 0x015400A0, Scheme::kTwoAddress, 16},
    {0x015403A0, 0x015403A0, Scheme::kPage22, 0},      {0, 0, Scheme::kPlain, 0},
};

// Everything Make reads from the controller's section. PhyBlock keeps its own copy, each Phy
// refers to that copy, and I2C writes change the copy's sfp bytes rather than the image file.
struct Config {
  Board *board = nullptr;
  std::string section, personality;
  BusLayout bus = kGigabitBus;
  uint32_t address = GigabitPhy::kDefaultAddress;
  uint32_t id = 0;
  uint32_t partner = GigabitPhy::kDefaultPartner;
  uint32_t partner_pause = 1;
  bool partner_autoneg = true;
  uint32_t cable_m = GigabitPhy::kDefaultCableMetres;
  bool cable_reversed = false, cable_crossed = false;
  Media media = Media::kCopper;
  bool plug = false;  // the cable ends in a loopback plug
  bool signal_inverted = false, invalid_symbols = false, pcs = false;
  Scheme scheme = Scheme::kPlain;
  uint32_t debug_port = 0;
  bool never_ready = false, error = false, wrong_register = false;
  uint32_t read_error_registers = 0;  // bit r: a read of register r ends with the error bit
  bool reset_stuck = false;  // a reset through register 0 never ends
  bool i2c = false, phy_on_i2c = false, i2c_never_ready = false;
  bool interconnect = false;
  uint16_t interconnect_1f = 0;  // power-on value of interconnect register 0x1F ([nicN] sirel_1f)
  bool mphy = false, mphy_busy = false;
  bool sfp_fitted = false;
  std::vector<uint8_t> sfp;
};

// An identifier with no row, including 0 for no PHY, gets the plain scheme and debug port 0.
Scheme SchemeOf(uint32_t id, uint32_t *debug_port) {
  uint32_t base = id & ~0xFu;
  for (const SchemeRow &row : kSchemes) {
    if (row.id == 0) break;
    if (base >= row.id && base <= row.last) {
      *debug_port = row.debug_port;
      return row.scheme;
    }
  }
  *debug_port = 0;
  return Scheme::kPlain;
}

// A function-local static, so the list exists before the first registration's constructor appends
// to it, whatever order static objects across files are initialised in.
std::vector<GigabitPhyExtensionInfo> &Extensions() {
  static std::vector<GigabitPhyExtensionInfo> extensions;
  return extensions;
}

// first_id and last_id both 0 means any identifier. Otherwise the identifier must lie in the
// range, with revision nibbles cleared on all three. An empty personality list accepts every
// personality.
bool ExtensionFits(const GigabitPhyExtensionInfo &info, uint32_t id, const std::string &personality) {
  uint32_t base = id & ~0xFu;
  if ((info.first_id || info.last_id) && (base < (info.first_id & ~0xFu) || base > (info.last_id & ~0xFu)))
    return false;
  if (info.personalities.empty()) return true;
  for (const std::string &p : info.personalities)
    if (p == personality) return true;
  return false;
}

// One port's PHY.
class Phy : public GigabitPhyView {
 public:
  // extensions_ is still empty when this PowerOn runs, so MakeExtensions gives the extensions
  // their own PowerOn once they exist.
  Phy(Machine &machine, const Config &config) : machine_(machine), config_(config) { PowerOn(); }

  // The extensions that fit this port, asked in their order.
  bool MakeExtensions(NicRegisterFile &file, unsigned number, unsigned function, std::string *error) {
    // No PHY fitted: no extension is asked and attaching goes on.
    if (config_.id == 0) return true;
    std::vector<const GigabitPhyExtensionInfo *> fitting;
    for (const GigabitPhyExtensionInfo &info : Extensions())
      if (ExtensionFits(info, config_.id, config_.personality)) fitting.push_back(&info);
    // stable_sort keeps registration order among extensions of equal order.
    std::stable_sort(fitting.begin(), fitting.end(),
                     [](const GigabitPhyExtensionInfo *a, const GigabitPhyExtensionInfo *b) { return a->order < b->order; });
    for (const GigabitPhyExtensionInfo *info : fitting) {
      GigabitPhyExtensionContext context{*config_.board, machine_, config_.section, number, function,
                                         file, config_.personality, config_.id};
      std::unique_ptr<GigabitPhyExtension> extension = info->make(context, error);
      // An extension that declines returns nullptr with *error empty; any text in *error stops the
      // attach. *error must therefore be empty on entry.
      if (!error->empty()) return false;
      if (extension) extensions_.push_back(std::move(extension));
    }
    // All extensions are made before any sees PowerOn, so each finds the full set already in
    // place.
    for (auto &extension : extensions_) extension->PowerOn(*this);
    return true;
  }

  // Called after CTRL is written, for every extension of this port in order.
  void DeviceControlWritten(NicRegister &ctrl) {
    for (auto &extension : extensions_) extension->DeviceControlWritten(*this, ctrl);
  }

  // Any single extension can take the PHY off the management bus. Command then answers with the
  // error bit, and external frames find nobody.
  bool OnManagementBus() {
    for (auto &extension : extensions_)
      if (!extension->OnManagementBus(*this)) return false;
    return true;
  }

  // GigabitPhyView
  Machine &machine() override { return machine_; }
  Board &board() override { return *config_.board; }
  const std::string &section() const override { return config_.section; }
  const std::string &personality() const override { return config_.personality; }
  uint32_t id() const override { return config_.id; }
  uint32_t address() const override { return config_.address; }
  uint32_t page() const override { return page_; }
  uint64_t NowNs() const override { return Now(); }
  // Each link query settles first, so a negotiation whose deadline has passed completes at that
  // query, even if no frame has reached the PHY.
  bool LinkUp() override {
    Settle();
    return link_;
  }
  uint32_t SpeedMbps() override {
    Settle();
    return link_ ? speed_ : 0;
  }
  bool FullDuplex() override {
    Settle();
    return link_ && full_duplex_;
  }
  uint64_t LinkChanges() {
    Settle();
    return link_changes_;
  }
  uint16_t Control() const { return control_; }
  uint32_t CableMetres() const override { return config_.cable_m; }
  bool CableReversed() const override { return config_.cable_reversed; }
  bool CableCrossed() const override { return config_.cable_crossed; }
  // The frame path offered to extensions. It answers only at this PHY's addresses, returns 0xFFFF
  // otherwise, and echoes a write's data.
  uint16_t Frame(bool write, uint32_t address, uint32_t reg, uint16_t data) override {
    if (!Answers(address)) return kNobody;
    reg %= kRegisterCount;
    if (!write) return Read(address, reg);
    Write(address, reg, data);
    return data;
  }
  // Direct access to the paged storage by explicit page. It ignores the Key rules that exempt the
  // page-select registers, and a word never stored reads 0.
  uint16_t Stored(uint32_t page, uint32_t reg) override {
    auto it = stored_.find(page << kPageShift | reg);
    return it == stored_.end() ? 0 : it->second;
  }
  void Store(uint32_t page, uint32_t reg, uint16_t value) override { stored_[page << kPageShift | reg] = value; }

  // PHY register 0 bit 14: the PHY turns what the MAC sends back to it.
  bool InLoopback() const { return (control_ & kControlLoopback) && !(control_ & kControlPowerDown); }

  // A PHY moved onto the I2C port is off the MDIO bus entirely. The two-address scheme adds
  // address 2 for its debug window.
  bool Answers(uint32_t address) const {
    if (config_.id == 0 || config_.phy_on_i2c) return false;
    return address == config_.address || (config_.scheme == Scheme::kTwoAddress && address == kDebugAddress);
  }

  // Power-on counts a link that was up as a change but, unlike Drop, latches nothing. Its Restart
  // starts negotiation kAutonegNs from now, because the default control has power-down clear.
  void PowerOn() {
    stored_.clear();
    wakeup_.clear();
    debug_.fill(0);
    page_ = 0;
    wakeup_address_ = 0;
    debug_address_ = 0;
    control_ = kControlDefault;
    advertise_ = kAdvertiseDefault;
    gig_control_ = kGigControlDefault;
    if (link_) ++link_changes_;
    link_ = false;
    latched_low_ = false;
    Restart();
    for (auto &extension : extensions_) extension->PowerOn(*this);
  }

  // The order is extensions first (the first that claims the register answers), then registers
  // 0-15 from the modelled state, then the debug and wakeup windows, then paged storage. A
  // register never written reads 0.
  uint16_t Read(uint32_t address, uint32_t reg) {
    Settle();
    GigabitPhyAccess access{address, page_, reg};
    uint16_t answer = 0;
    for (auto &extension : extensions_)
      if (extension->Read(*this, access, &answer)) return answer;
    if (reg < kFirstVendor) return ReadIeee(reg);
    if (config_.scheme == Scheme::kTwoAddress) {
      // For debug port 16 the data register is 17; for port 29 it is 30. A read of the address
      // register itself falls through to storage.
      if (address == kDebugAddress && reg == config_.debug_port + 1) return debug_[debug_address_];
      if (WakeupOpen() && reg == kWakeupDataRegister) return wakeup_[wakeup_address_];
    }
    auto it = stored_.find(Key(reg));
    return it == stored_.end() ? 0 : it->second;
  }

  void Write(uint32_t address, uint32_t reg, uint16_t value) {
    Settle();
    // A reset that never ends holds the PHY: no link, and no write reaches it until it powers
    // on again.
    if (control_ & kControlReset) return;
    // A stuck reset is caught before any extension sees the write, so nothing else about it
    // happens.
    if (config_.reset_stuck && reg == kControl && (value & kControlReset)) return HoldInReset();
    GigabitPhyAccess access{address, page_, reg};
    for (auto &extension : extensions_)
      if (extension->Write(*this, access, value)) return;
    // Writes to registers 0-15 never reach storage under a page key. Even their default case
    // stores under the bare register number.
    if (reg < kFirstVendor) return WriteIeee(reg, value);
    if (config_.scheme == Scheme::kTwoAddress) {
      if (address == kDebugAddress && reg == config_.debug_port) {
        debug_address_ = value & kDebugAddressMask;
        return;
      }
      if (address == kDebugAddress && reg == config_.debug_port + 1) {
        debug_[debug_address_] = value;
        return;
      }
      if (WakeupOpen() && reg == kWakeupAddressRegister) {
        wakeup_address_ = value;
        return;
      }
      if (WakeupOpen() && reg == kWakeupDataRegister) {
        wakeup_[wakeup_address_] = value;
        return;
      }
    }
    // The value is stored before the page changes. The page-select register is kept under its bare
    // number by Key, and the new page applies from the next access.
    stored_[Key(reg)] = value;
    // Under whole31, writing 25600 (800 << 5) to register 31 selects page 800.
    if (reg == kPageRegisterWhole && config_.scheme != Scheme::kPlain && config_.scheme != Scheme::kPage22)
      page_ = value >> kPageShift;
    if (reg == kPageRegisterPlain && (config_.scheme == Scheme::kTwoAddress || config_.scheme == Scheme::kPage22))
      page_ = value;
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Registers 16-31 live per page; the page-select registers themselves on none.
  uint32_t Key(uint32_t reg) const {
    // Under whole31, register 22 is an ordinary paged register; only register 31 is unpaged.
    if (config_.scheme == Scheme::kPlain || reg == kPageRegisterWhole ||
        (reg == kPageRegisterPlain && config_.scheme != Scheme::kWhole31))
      return reg;
    // Page 3 register 20 is kept under 116. Vendor registers on page 0 keep keys 16-31, so they
    // never meet the bare keys of registers 0-15.
    return page_ << kPageShift | reg;
  }

  // The enable word is looked up under page 769's key, so it counts only if it was written while
  // page 769 was selected, or put there with Store.
  bool WakeupOpen() const {
    if (page_ != kWakeupPage) return false;
    auto it = stored_.find(kWakeupControlPage << kPageShift | kWakeupControlRegister);
    return it != stored_.end() && (it->second & kWakeupEnable);
  }

  // Registers 7, 8 and 11-15 have no model and read back what was last written.
  uint16_t ReadIeee(uint32_t reg) {
    switch (reg) {
      case kControl:
        return control_;
      case kStatusReg: {
        // The link bit latches low. After a drop the first status read shows the link down even if
        // it is back up, and that read clears the latch, so the next read shows the present state.
        bool link = link_ && !latched_low_;
        latched_low_ = false;
        return kStatusAbilities | (autoneg_done_ ? kStatusAutonegDone : 0) | (link ? kStatusLink : 0);
      }
      case kIdHigh:
        // The identifier splits into its halves: 0x01410CB2 reads 0x0141 from register 2 and
        // 0x0CB2 from register 3.
        return static_cast<uint16_t>(config_.id >> 16);
      case kIdLow:
        return static_cast<uint16_t>(config_.id);
      case kAdvertise:
        return advertise_;
      case kPartnerAbility:
        return partner_ability_;
      case kExpansion: {
        uint16_t value = expansion_;
        expansion_ &= static_cast<uint16_t>(~kExpansionPageReceived);
        return value;
      }
      case kGigControl:
        return gig_control_;
      case kGigStatus:
        return gig_status_;
      default: {
        auto it = stored_.find(reg);
        return it == stored_.end() ? 0 : it->second;
      }
    }
  }

  // Status, identifier, partner ability, expansion and gigabit status are computed, so writes to
  // them are dropped.
  void WriteIeee(uint32_t reg, uint16_t value) {
    switch (reg) {
      case kControl:
        return WriteControl(value);
      case kAdvertise:
        advertise_ = value;
        return;
      case kGigControl:
        gig_control_ = value;
        return;
      case kStatusReg:
      case kIdHigh:
      case kIdLow:
      case kPartnerAbility:
      case kExpansion:
      case kGigStatus:
        return;
      default:
        stored_[reg] = value;
        return;
    }
  }

  // A reset restores the defaults, which lack the reset bit, so the reset completes at once; only
  // HoldInReset leaves it set.
  void WriteControl(uint16_t value) {
    if (value & kControlReset) {
      control_ = kControlDefault;
      advertise_ = kAdvertiseDefault;
      gig_control_ = kGigControlDefault;
      Restart();
      return;
    }
    uint16_t before = control_;
    // The restart bit is self-clearing: it acts on this write but never reads back.
    control_ = value & static_cast<uint16_t>(~kControlRestart);
    bool down = control_ & kControlPowerDown;
    // Power-down drops the link and cancels any pending negotiation. The next write that clears it
    // counts as waking and restarts negotiation.
    if (down) {
      Drop();
      pending_ = false;
      return;
    }
    // Loopback sets the link at once, without counting a change and without a negotiation.
    if (control_ & kControlLoopback) return LoopBack();
    bool woke = before & kControlPowerDown;
    bool left_loopback = before & kControlLoopback;
    // With autoneg off, any change to register 0 renegotiates: writing 0x0100 over 0x1140 toggles
    // autoneg and also changes the forced bits, so the link restarts as forced 10 full.
    bool forced_change = !(control_ & kControlAutoneg) && before != control_;
    if (woke || left_loopback || (value & kControlRestart) || ((before ^ control_) & kControlAutoneg) || forced_change)
      Restart();
  }

  // The reset bit stays in control_, so the guard at the top of Write drops every later write
  // until PowerOn clears it. Because pending_ is cleared, Settle never brings the link up.
  void HoldInReset() {
    control_ = kControlDefault | kControlReset;
    advertise_ = kAdvertiseDefault;
    gig_control_ = kGigControlDefault;
    Drop();
    pending_ = false;
  }

  // In loopback the PHY links with its own MAC at once, at the speed and duplex register 0
  // forces, whatever the cable; negotiation is off.
  void LoopBack() {
    pending_ = false;
    autoneg_done_ = false;
    partner_ability_ = 0;
    expansion_ = 0;
    gig_status_ = 0;
    link_ = true;
    // Control 0x6100 (loopback, speed LSB, duplex) gives 100 Mb/s full duplex.
    uint32_t modes = ForcedSpeedModes();
    speed_ = modes == kModes1000 ? 1000 : modes == kModes100 ? 100 : 10;
    full_duplex_ = (control_ & kControlDuplex) != 0;
  }

  // A link that was up reads down once, even when it is back by then.
  void Drop() {
    // Only a link that was up latches low and counts as a change, so repeated drops count once.
    if (link_) {
      latched_low_ = true;
      ++link_changes_;
    }
    link_ = false;
    autoneg_done_ = false;
    partner_ability_ = 0;
    expansion_ = 0;
    gig_status_ = 0;
  }

  void Restart() {
    Drop();
    // A powered-down PHY does not schedule a negotiation. The deadline is only compared by Settle,
    // never acted on by a timer.
    pending_ = !(control_ & kControlPowerDown);
    done_ns_ = Now() + GigabitPhy::kAutonegNs;
  }

  // The modes this PHY advertises, in the link_partner mask form.
  uint32_t Advertised() const {
    // The defaults give 0x0DE1 >> 5 & 0xF = 0xF plus 0x30 from register 9, so the PHY advertises
    // 0x3F.
    uint32_t modes = (advertise_ >> kAdvertiseModeShift) & (kModes10 | kModes100);
    if (gig_control_ & kGigAdvertiseHalf) modes |= kMode1000Half;
    if (gig_control_ & kGigAdvertiseFull) modes |= kMode1000Full;
    return modes;
  }

  uint32_t ForcedSpeedModes() const {
    // Bit 6 means 1000 whatever bit 13 holds, so 0x2040 forces 1000, not 100.
    if (control_ & kControlSpeedMsb) return kModes1000;
    return (control_ & kControlSpeedLsb) ? kModes100 : kModes10;
  }

  // What the other end of the cable has: a loopback plug gives the PHY its own signal back, so
  // it meets what it advertises (and its own pause bits).
  uint32_t Partner() const { return config_.plug ? Advertised() : config_.partner; }
  uint32_t PartnerPause() const {
    // Through a plug the PHY meets its own register 4 pause bits, mapped back into the
    // partner_pause form.
    if (!config_.plug) return config_.partner_pause;
    return ((advertise_ & kPauseSymmetric) ? kPartnerPauseSymmetric : 0) |
           ((advertise_ & kPauseAsymmetric) ? kPartnerPauseAsymmetric : 0);
  }

  void Settle() {
    // Nothing happens at the deadline itself. The first access after it performs the negotiation.
    if (!pending_ || Now() < done_ns_) return;
    pending_ = false;
    Negotiate();
    // Only a dropped link negotiates again, so a link that comes up here is a change.
    if (link_) ++link_changes_;
  }

  void Negotiate() {
    uint32_t partner = Partner();
    // A partner of 0 means no cable: the link stays down as Drop left it. Through a plug the PHY
    // has a partner even then.
    if (partner == 0 && !config_.plug) return;
    if (!(control_ & kControlAutoneg)) {
      // The partner parallel-detects a forced speed it has; a plug returns 10 and 100 Mb/s
      // signalling, but 1000BASE-T does not link without negotiation.
      link_ = config_.plug ? ForcedSpeedModes() != kModes1000 : (partner & ForcedSpeedModes()) != 0;
      speed_ = ForcedSpeedModes() == kModes1000 ? 1000 : ForcedSpeedModes() == kModes100 ? 100 : 10;
      full_duplex_ = (control_ & kControlDuplex) != 0;
      return;
    }
    // Reached only through a plug whose own advertisement is empty; nothing is there to negotiate
    // with.
    if (partner == 0) return;
    if (!config_.partner_autoneg && !config_.plug) {
      // A partner that does not negotiate is parallel-detected at its 10/100 speed, half duplex,
      // when this PHY advertises that speed at all; negotiation completes without its pages.
      autoneg_done_ = true;
      // Partner 0x0C advertised against 0x3F gives 100 half. A gigabit-only partner, 0x30, gives
      // speed 0 and no link; speed_ becomes 10, but SpeedMbps reports 0 while the link is down.
      uint32_t speed = (partner & kModes100) ? kModes100 : (partner & kModes10) ? kModes10 : 0;
      link_ = (Advertised() & speed) != 0;
      speed_ = speed == kModes100 ? 100 : 10;
      full_duplex_ = false;
      return;
    }
    // Partner 0x2F with symmetric pause gives 0x4001 | 0x0F << 5 | 0x0400 = 0x45E1 in register 5.
    partner_ability_ =
        static_cast<uint16_t>(kSelector | kAcknowledge | ((partner & (kModes10 | kModes100)) << kAdvertiseModeShift) |
                              ((PartnerPause() & kPartnerPauseSymmetric) ? kPauseSymmetric : 0) |
                              ((PartnerPause() & kPartnerPauseAsymmetric) ? kPauseAsymmetric : 0));
    expansion_ = kExpansionPartnerAble | kExpansionPageReceived;
    gig_status_ = static_cast<uint16_t>(((partner & kMode1000Full) ? kGigPartnerFull : 0) |
                                        ((partner & kMode1000Half) ? kGigPartnerHalf : 0));
    autoneg_done_ = true;
    uint32_t common = Advertised() & partner;
    // Each extension in turn may replace the common modes, for instance to account for the cable;
    // no common mode leaves the link down.
    for (auto &extension : extensions_) common = extension->LinkModes(*this, common);
    link_ = common != 0;
    if (common & kModes1000) gig_status_ |= kGigReceiversOk;
    // The highest common mode, full duplex before half at each speed.
    static constexpr struct {
      uint32_t mode, speed;
      bool full;
    } kPriority[] = {{kMode1000Full, 1000, true}, {kMode1000Half, 1000, false}, {kMode100Full, 100, true},
                     {kMode100Half, 100, false},  {kMode10Full, 10, true},      {kMode10Half, 10, false}};
    // The default 0x3F against partner 0x2F has 0x20 in common, so 1000 full. Against 0x0F it is
    // 100 full. With nothing in common, speed_ keeps its old value but is not reported.
    for (const auto &p : kPriority) {
      if (!(common & p.mode)) continue;
      speed_ = p.speed;
      full_duplex_ = p.full;
      break;
    }
  }

  Machine &machine_;
  // The owning PhyBlock's copy, which must outlive this Phy.
  const Config &config_;
  // Vendor registers under their page keys, the page-select registers and registers 0-15 under
  // bare numbers.
  std::map<uint32_t, uint16_t> stored_;
  // Wakeup window words by their 16-bit address. A read of an unwritten address inserts and
  // returns 0.
  std::map<uint32_t, uint16_t> wakeup_;
  std::array<uint16_t, kDebugRegisters> debug_{};
  std::vector<std::unique_ptr<GigabitPhyExtension>> extensions_;
  uint32_t speed_ = 0;
  bool full_duplex_ = false;
  uint32_t page_ = 0, wakeup_address_ = 0, debug_address_ = 0;
  uint16_t control_ = kControlDefault, advertise_ = kAdvertiseDefault, gig_control_ = kGigControlDefault;
  uint16_t partner_ability_ = 0, expansion_ = 0, gig_status_ = 0;
  // latched_low_ is set by Drop and cleared by a status read or PowerOn. pending_ with done_ns_
  // marks a negotiation waiting for Settle.
  bool link_ = false, latched_low_ = false, autoneg_done_ = false, pending_ = false;
  uint64_t done_ns_ = 0;
  // Counts transitions both up and down, so an even count means the link ends where it started.
  uint64_t link_changes_ = 0;
};

class PhyBlock;
// One block per machine and controller number. The constructor adds the entry and the destructor
// erases it; a later block with the same key replaces the entry.
std::map<std::pair<Machine *, unsigned>, PhyBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, PhyBlock *> blocks;
  return blocks;
}

class PhyBlock : public NicBlock {
 public:
  PhyBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        reads_(section + ".mdio.reads"),
        writes_(section + ".mdio.writes"),
        phy_resets_(section + ".phy.resets"),
        level_counter_(section + ".loopback.level") {
    Blocks()[{&machine_, number_}] = this;
  }
  ~PhyBlock() override { Blocks().erase({&machine_, number_}); }

  bool Attach(NicRegisterFile &file, std::string *error) {
    // Ports are heap-held, so the Port pointer p captured by the register handlers stays valid as
    // ports_ grows. The function number given to extensions is the attach position.
    ports_.push_back(std::make_unique<Port>(machine_, config_));
    Port *p = ports_.back().get();
    p->file = &file;
    if (!p->phy.MakeExtensions(file, number_, static_cast<unsigned>(ports_.size() - 1), error)) return false;
    if (config_.bus.management_register) {
      // Reading MDIC posts a finished cycle's reply; writing it starts a cycle.
      p->mdic = file.Add({"MDIC",
                          config_.bus.mdic,
                          0,
                          {kData, kRegister, kAddress, kOpcode, kReady, kError, kExternalDestination},
                          [this, p](NicRegister &r) { Settle(*p, r); },
                          [this, p](NicRegister &r, const NicWrite &w) { Command(*p, r, w); }});
    }
    // ok turns false at the first refused register. The Adds chained onto ok after that are not
    // attempted, though those assigned to a Port field first are still tried.
    bool ok = !config_.bus.management_register || p->mdic != nullptr;
    if (config_.bus.optical) {
      p->txcw = file.Add({"TXCW", GigabitPhy::kTxcw, 0, {kTxcwKept, kTxcwAutoneg}, nullptr,
                          [this, p](NicRegister &r, const NicWrite &w) {
                            // A write that includes bit 31 and leaves it set restarts the optical
                            // timer; clearing it does not.
                            if (r.Get(kTxcwAutoneg) && NicWritten(w, kTxcwAutoneg)) Renegotiate(*p);
                          }});
      ok = ok && p->txcw &&
           file.Add({"RXCW", GigabitPhy::kRxcw, 0, {kRxcwWord, kRxcwInvalid, kRxcwConfig, kRxcwSync},
                     [this, p](NicRegister &r) { ReceiveConfigRead(*p, r); }});
    }
    if (config_.pcs) {
      // Six PCS words that only keep what is written. Link status and partner ability are computed
      // on read.
      for (uint32_t offset : {GigabitPhy::kPcsConfig, GigabitPhy::kPcsConfig + 4, GigabitPhy::kPcsLinkControl,
                              GigabitPhy::kPcsLinkStatus + 4, GigabitPhy::kPcsLinkStatus + 8,
                              GigabitPhy::kPcsAdvertise})
        ok = ok && file.Add({"PCS", offset, 0, {kKeptWord}});
      ok = ok && file.Add({"PCS_LSTAT", GigabitPhy::kPcsLinkStatus, 0,
                           {kPcsLinkOk, kPcsSpeed, kPcsDuplex, kPcsSync, kPcsAutonegDone},
                           [this, p](NicRegister &r) { PcsStatusRead(*p, r); }});
      ok = ok && file.Add({"PCS_LPAB", GigabitPhy::kPcsPartnerAbility, 0,
                           {kPcsPartnerFull, kPcsPartnerPause, kPcsPartnerAsym},
                           [this, p](NicRegister &r) { PcsPartnerRead(*p, r); }});
    }
    if (config_.i2c) {
      p->i2ccmd = file.Add({"I2CCMD",
                            GigabitPhy::kI2ccmd,
                            0,
                            {kI2cData, kI2cRegister, kI2cAddress, kI2cReadOp, kI2cReady, kI2cError},
                            [this, p](NicRegister &r) { I2cSettle(*p, r); },
                            [this, p](NicRegister &r, const NicWrite &w) { I2cCommand(*p, r, w); }});
      ok = ok && p->i2ccmd;
    }
    if (config_.interconnect) {
      // Seeded before SIRL exists, so the first read of register 0x1F already shows the configured
      // value.
      p->sirl_registers[kSirlRevisionRegister] = config_.interconnect_1f;
      p->sirl = file.Add({"SIRL",
                          GigabitPhy::kInterconnect,
                          0,
                          {kSirlData, kSirlRegister, kSirlReadEnable},
                          [this, p](NicRegister &r) { SirlSettle(*p, r); },
                          [this, p](NicRegister &r, const NicWrite &w) { SirlCommand(*p, r, w); }});
      ok = ok && p->sirl;
    }
    if (config_.mphy) {
      p->mphy_control = file.Add({"MPHY_ADDR_CTRL",
                                  GigabitPhy::kMphyControl,
                                  kMphyDisabled.Put(0, 1),
                                  {kMphyAddress, kMphyBusy, kMphyEnable, kMphyDisabled},
                                  [this, p](NicRegister &r) { MphySettle(*p, r); },
                                  [this, p](NicRegister &r, const NicWrite &w) { MphyControl(*p, r, w); }});
      ok = ok && p->mphy_control &&
           file.Add({"MPHY_DATA",
                     GigabitPhy::kMphyData,
                     0,
                     {kMphyData},
                     [this, p](NicRegister &r) { MphyDataRead(*p, r); },
                     [this, p](NicRegister &r, const NicWrite &) { MphyDataWritten(*p, r); }});
    }
    return ok;
  }

  void Reset(ResetKind) override {
    // Taking the counter's present value means resets counted before this Reset do not power the
    // PHYs on again in PhyAwake.
    resets_seen_ = ResetCount();
    for (auto &port : ports_) {
      port->cycle_pending = false;
      port->i2c_pending = false;
      port->sirl_pending = false;
      // Every reset kind also clears the interconnect (except 0x1F, reseeded), the mPHY words and
      // the frame log.
      port->sirl_registers.fill(0);
      port->sirl_registers[kSirlRevisionRegister] = config_.interconnect_1f;
      port->mphy_registers.clear();
      port->mphy_busy_ns = 0;
      port->frames.clear();
      port->phy.PowerOn();
    }
  }

  // The controller's global reset: every port's PHY back at its power-on state.
  void PowerOnAll() {
    // Unlike Reset, this leaves the interconnect and mPHY state, a pending interconnect read and
    // the frame log as they were.
    for (auto &port : ports_) {
      port->cycle_pending = false;
      port->i2c_pending = false;
      port->phy.PowerOn();
    }
  }

  // nullptr for a function that was never attached.
  const std::vector<MdioFrame> *Frames(unsigned function) const {
    return function < ports_.size() ? &ports_[function]->frames : nullptr;
  }

  Phy *PhyOf(unsigned function) { return function < ports_.size() ? &ports_[function]->phy : nullptr; }

  // A frame from a controller's own management register: the PHY's answer, or 0xFFFF.
  bool ExternalFrame(unsigned function, bool write, uint32_t address, uint32_t reg, uint16_t data,
                     uint16_t *answer) {
    // An unknown function returns false, with nothing counted or logged.
    if (function >= ports_.size()) return false;
    Port &port = *ports_[function];
    // Unlike Command, no cycle delay and no error bit: the answer is immediate, and a PHY that is
    // off the bus just reads 0xFFFF.
    const bool awake = PhyAwake(port) && port.phy.OnManagementBus() && port.phy.Answers(address);
    machine_.Count(write ? writes_ : reads_);
    if (write) {
      if (awake) port.phy.Write(address, reg % kRegisterCount, data);
      *answer = data;
    } else {
      *answer = awake ? port.phy.Read(address, reg % kRegisterCount) : kNobody;
    }
    // The log records the register as given, before reduction, with the answer or the written
    // data.
    port.frames.push_back({write, address, reg, *answer});
    return true;
  }

  // The link the MAC shows in STATUS.
  bool MacLink(unsigned function, uint32_t ctrl, GigabitPhyLink *link) {
    if (function >= ports_.size()) return false;
    Port &port = *ports_[function];
    *link = {};
    if (MacLoopback(port)) {
      // The MAC talks to itself: its link is what device control forces.
      link->up = (ctrl & kCtrlSetLinkUp) != 0;
      // Under MAC loopback, ctrl 0x241 gives link up at 1000 full: bit 6 up, speed index 2, bit 0
      // full.
      link->speed_mbps = kCtrlSpeeds[(ctrl & kCtrlSpeedMask) >> kCtrlSpeedShift];
      link->full_duplex = (ctrl & kCtrlFullDuplex) != 0;
      return true;
    }
    if (config_.media != Media::kCopper) {
      // The optical side knows only 1000 full, and reports speed 0 while the link is down.
      link->up = OpticalLink(port, ctrl);
      link->speed_mbps = link->up ? 1000 : 0;
      link->full_duplex = link->up;
      return true;
    }
    bool phy_up = config_.id != 0 && port.phy.LinkUp();
    // A copper link needs CTRL bit 6 as well as the PHY's link. With no PHY the link is never up,
    // yet a forced speed in CTRL is still reported.
    link->up = (ctrl & kCtrlSetLinkUp) && phy_up;
    link->speed_mbps = (ctrl & kCtrlForceSpeed) ? kCtrlSpeeds[(ctrl & kCtrlSpeedMask) >> kCtrlSpeedShift]
                       : phy_up                 ? port.phy.SpeedMbps()
                                                : 0;
    // ctrl 0x40 with the PHY at 100 full reports up, 100, full. Setting bit 12 with bit 0 clear
    // reports half duplex whatever the PHY has.
    link->full_duplex = (ctrl & kCtrlForceDuplex) ? (ctrl & kCtrlFullDuplex) != 0 : phy_up && port.phy.FullDuplex();
    return true;
  }

  // The optics' signal-detect input on the device control register's pin.
  void DeviceControlRead(unsigned function, NicRegister &ctrl) {
    // Copper ports leave CTRL as it was.
    if (function >= ports_.size() || config_.media == Media::kCopper) return;
    // The early personality inverts the pin: with a signal present, true != true gives false and
    // the bit reads clear.
    bool pin = Signal(*ports_[function]) != config_.signal_inverted;
    ctrl.Set(pin ? ctrl.value() | kCtrlSignalPin : ctrl.value() & ~kCtrlSignalPin);
  }

  // Leaving link reset starts the optical negotiation again.
  void DeviceControlWritten(unsigned function, uint32_t before, uint32_t now) {
    if (function >= ports_.size()) return;
    // Only the edge out of link reset restarts the optical timer; entering it or staying in it
    // does not.
    if ((before & kCtrlLinkReset) && !(now & kCtrlLinkReset)) Renegotiate(*ports_[function]);
  }

  // Where the port's frames turn back, the closest to the MAC first.
  GigabitLoopback Level(unsigned function) {
    if (function >= ports_.size()) return GigabitLoopback::kNone;
    Port &port = *ports_[function];
    if (MacLoopback(port)) return GigabitLoopback::kMac;
    bool optical = config_.media != Media::kCopper;
    if (optical && TransceiverLoopback(port)) return GigabitLoopback::kTransceiver;
    if (!optical && config_.id != 0 && port.phy.InLoopback()) return GigabitLoopback::kPhy;
    if (!config_.plug) return GigabitLoopback::kNone;
    // A plug counts only once the port has linked through it; before that, the level is none.
    bool linked = optical ? OpticalLink(port, ControlOf(port)) : config_.id != 0 && port.phy.LinkUp();
    return linked ? GigabitLoopback::kPlug : GigabitLoopback::kNone;
  }

  // The first port that loops its frames tells the level.
  void Save(Board &) override {
    GigabitLoopback level = GigabitLoopback::kNone;
    for (unsigned f = 0; f < ports_.size() && level == GigabitLoopback::kNone; ++f) level = Level(f);
    // The level is written as the enum's number on every save, so a later save overwrites it.
    machine_.counters()[level_counter_] = static_cast<uint64_t>(level);
  }

 private:
  struct Port {
    Port(Machine &machine, const Config &config) : phy(machine, config) {}
    NicRegisterFile *file = nullptr;
    // Register pointers belong to the register file; the handlers use them to reach their own
    // registers.
    NicRegister *mdic = nullptr;
    Phy phy;
    // MDIC cycle: the reply Command computed, posted by Settle once ready_ns has passed.
    bool cycle_pending = false;
    uint64_t ready_ns = 0;
    uint32_t reply = 0;  // the register's value once ready
    std::vector<MdioFrame> frames;
    NicRegister *i2ccmd = nullptr;
    bool i2c_pending = false;
    uint64_t i2c_ready_ns = 0;
    uint32_t i2c_reply = 0;
    NicRegister *sirl = nullptr;
    // The interconnect registers, indexed by the 5-bit register field, so an index is always below
    // 32.
    std::array<uint16_t, kSirlRegisters> sirl_registers{};
    bool sirl_pending = false;
    uint64_t sirl_ready_ns = 0;
    NicRegister *mphy_control = nullptr;
    // mPHY words by the control register's 16-bit address. A read of an unwritten address inserts
    // and returns 0.
    std::map<uint32_t, uint32_t> mphy_registers;
    uint64_t mphy_busy_ns = 0;
    NicRegister *txcw = nullptr;
    uint64_t negotiated_ns = 0;  // when the optical negotiation completes
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  uint32_t ReceiveLoopback(Port &port) const {
    // With no RCTL in the file, no loopback is selected.
    NicRegister *rctl = port.file->Find(kRctl);
    return rctl ? (rctl->value() >> kRctlLoopbackShift) & kRctlLoopbackMask : 0;
  }

  // The MAC's own loopback: the receive control's field, or the serial interconnect looping at
  // the MAC's side.
  bool MacLoopback(Port &port) const {
    if (ReceiveLoopback(port) == kRctlMacLoopback) return true;
    return config_.interconnect && (port.sirl_registers[kSirlLoopbackRegister] & kSirlLoopbackBits) != 0;
  }

  // The SerDes or optical transceiver loops what it sends back into its receiver.
  bool TransceiverLoopback(Port &port) const { return ReceiveLoopback(port) == kRctlTransceiverLoopback; }

  // Fiber and SerDes: a cable with a partner gives signal; the partner sends /C/ while it
  // negotiates, and the negotiation completes kOpticalAutonegNs after it (re)starts when this
  // port negotiates too (TXCW bit 31, out of link reset). A loopback plug or the transceiver's
  // loopback gives the port its own signal: its partner negotiates exactly when it does.
  bool OwnSignal(Port &port) const { return config_.plug || TransceiverLoopback(port); }
  // Any non-zero partner mask counts as a signal on the optical side, whatever modes it holds.
  bool Signal(Port &port) const { return config_.partner != 0 || OwnSignal(port); }

  // negotiated_ns starts at 0, so before the first restart negotiation counts as complete as soon
  // as its other conditions hold.
  void Renegotiate(Port &port) { port.negotiated_ns = Now() + GigabitPhy::kOpticalAutonegNs; }

  bool Negotiated(Port &port, uint32_t ctrl) {
    // A partner that does not negotiate never completes, except when the port hears its own
    // signal. Then TXCW bit 31 decides both ends.
    return Signal(port) && (config_.partner_autoneg || OwnSignal(port)) && port.txcw && port.txcw->Get(kTxcwAutoneg) &&
           !(ctrl & kCtrlLinkReset) && Now() >= port.negotiated_ns;
  }

  bool OpticalLink(Port &port, uint32_t ctrl) {
    // CTRL bit 6 forces the link without negotiation, but only with a signal and out of link
    // reset.
    return Signal(port) && !(ctrl & kCtrlLinkReset) && (Negotiated(port, ctrl) || (ctrl & kCtrlSetLinkUp));
  }

  uint32_t ControlOf(Port &port) {
    NicRegister *ctrl = port.file->Find(kCtrl);
    // With no CTRL register the control reads 0: not in link reset and not forced up.
    return ctrl ? ctrl->value() : 0;
  }

  uint16_t PartnerConfigWord() const {
    // The word always claims full duplex. partner_pause 3 gives 0x0020 | 0x0080 | 0x0100 = 0x01A0.
    return static_cast<uint16_t>(kConfigFullDuplex |
                                 ((config_.partner_pause & kPartnerPauseSymmetric) ? kConfigPause : 0) |
                                 ((config_.partner_pause & kPartnerPauseAsymmetric) ? kConfigAsymPause : 0));
  }

  void ReceiveConfigRead(Port &port, NicRegister &r) {
    uint32_t ctrl = ControlOf(port);
    bool optical = config_.media != Media::kCopper && Signal(port);
    // A negotiating partner repeats /C/ until both sides have completed.
    bool partner_negotiates = OwnSignal(port) ? port.txcw && port.txcw->Get(kTxcwAutoneg) : config_.partner_autoneg;
    // /C/ with the partner's word shows only while negotiation is still incomplete; afterwards the
    // word reads 0 while sync stays set.
    bool config = optical && partner_negotiates && !Negotiated(port, ctrl);
    r.Set(kRxcwSync, optical);
    r.Set(kRxcwInvalid, optical && config_.invalid_symbols);
    r.Set(kRxcwConfig, config);
    r.Set(kRxcwWord, config ? PartnerConfigWord() : 0);
  }

  void PcsStatusRead(Port &port, NicRegister &r) {
    uint32_t ctrl = ControlOf(port);
    bool optical = config_.media != Media::kCopper;
    // A copper port reads every PCS status bit clear.
    bool up = optical && OpticalLink(port, ctrl);
    r.Set(kPcsLinkOk, up);
    r.Set(kPcsSpeed, up ? kPcsSpeed1000 : 0);
    r.Set(kPcsDuplex, up);
    r.Set(kPcsSync, optical && Signal(port));
    r.Set(kPcsAutonegDone, optical && Negotiated(port, ctrl));
  }

  void PcsPartnerRead(Port &port, NicRegister &r) {
    // The partner's abilities show only after negotiation completes; before that all three bits
    // read clear.
    bool done = config_.media != Media::kCopper && Negotiated(port, ControlOf(port));
    r.Set(kPcsPartnerFull, done);
    r.Set(kPcsPartnerPause, done && (config_.partner_pause & kPartnerPauseSymmetric));
    r.Set(kPcsPartnerAsym, done && (config_.partner_pause & kPartnerPauseAsymmetric));
  }

  // The counter is only read here, never incremented. A missing counter reads 0.
  uint64_t ResetCount() {
    auto &counters = machine_.counters();
    auto it = counters.find(phy_resets_);
    return it == counters.end() ? 0 : it->second;
  }

  // The PHY is silent while the controller holds its reset line and starts afresh once a pulse
  // of the line has passed.
  bool PhyAwake(Port &port) {
    NicRegister *line = config_.bus.reset_line ? port.file->Find(config_.bus.reset_register) : nullptr;
    // While the line is held the count is not consulted, so pulses counted during it are handled
    // at the first frame after release.
    if (line && (line->value() & config_.bus.reset_bit)) return false;
    uint64_t seen = ResetCount();
    if (seen != resets_seen_) {
      resets_seen_ = seen;
      // One pulse powers on the PHYs of every port of the controller, not only the one addressed.
      for (auto &p : ports_) p->phy.PowerOn();
    }
    return true;
  }

  void Command(Port &port, NicRegister &r, const NicWrite &w) {
    // Writes that leave the opcode bits untouched only store their bits and start no cycle.
    if (!(w.mask & kOpcode.Mask())) return;
    uint32_t value = r.value();
    uint32_t op = kOpcode.Get(value), address = kAddress.Get(value), reg = kRegister.Get(value);
    // A new frame starts without the last one's error.
    uint32_t reply = kError.Put(kReady.Put(value, 1), 0);
    if (op != kOpWrite && op != kOpRead) {
      reply = kError.Put(reply, 1);
    } else {
      bool on_bus = port.phy.OnManagementBus();
      // A PHY at another address is not an error: the read simply returns 0xFFFF. Only being off
      // the bus, or a fault key, sets the error bit.
      bool awake = PhyAwake(port) && on_bus && port.phy.Answers(address);
      uint16_t data = static_cast<uint16_t>(kData.Get(value));
      if (op == kOpWrite) {
        machine_.Count(writes_);
        if (awake) port.phy.Write(address, reg, data);
      } else {
        machine_.Count(reads_);
        data = awake ? port.phy.Read(address, reg) : kNobody;
        reply = kData.Put(reply, data);
      }
      port.frames.push_back({op == kOpWrite, address, reg, data});
      // A PHY that does not answer one register fails only the reads of it.
      bool unanswered = op == kOpRead && (config_.read_error_registers >> reg & 1) != 0;
      if (config_.error || !on_bus || unanswered) reply = kError.Put(reply, 1);
      // The reported register is off by one, wrapping: register 31 reads back as 0.
      if (config_.wrong_register) reply = kRegister.Put(reply, (reg + 1) % kRegisterCount);
    }
    // Until the cycle completes, ready and error read clear, even if an earlier cycle's reply was
    // never read.
    r.Set(kReady, 0);
    r.Set(kError, 0);
    port.reply = reply;
    port.cycle_pending = true;
    port.ready_ns = Now() + GigabitPhy::kCycleNs;
  }

  void Settle(Port &port, NicRegister &r) {
    if (!port.cycle_pending || Now() < port.ready_ns || config_.never_ready) return;
    port.cycle_pending = false;
    // The whole reply replaces the register, including any bits software wrote after starting the
    // cycle.
    r.Set(port.reply);
  }

  // The I2C port: a PHY at its address when it sits there, the SFP module's bytes otherwise.
  void I2cCommand(Port &port, NicRegister &r, const NicWrite &w) {
    // Only writes touching bit 27 start a command; others just store their bits.
    if (!(w.mask & kI2cReadOp.Mask())) return;
    // A new command starts without the last one's outcome: ready and error read clear until it
    // completes, and its reply carries only its own error.
    r.Set(kI2cReady, 0);
    r.Set(kI2cError, 0);
    NicRegister *ctrl_ext = port.file->Find(kCtrlExt);
    // Without a CTRL_EXT register the interface counts as enabled and the cage as powered.
    uint32_t ext = ctrl_ext ? ctrl_ext->value() : kCtrlExtI2cEnable;
    if (!(ext & kCtrlExtI2cEnable)) {
      // The interface is off: the command never reaches the wires, so nothing ever finishes it.
      port.i2c_pending = false;
      return;
    }
    uint32_t value = r.value();
    bool read = kI2cReadOp.Get(value) != 0;
    uint32_t reply = kI2cReady.Put(value, 1);
    if (config_.phy_on_i2c && kI2cAddress.Get(value) == config_.address) {
      uint32_t reg = kI2cRegister.Get(value) % kRegisterCount;
      bool awake = PhyAwake(port) && config_.id != 0;
      // Data is byte-swapped both ways: a PHY register holding 0x1140 reads as 0x4011, and a
      // written 0x4011 lands as 0x1140.
      if (read)
        reply = kI2cData.Put(reply, Swap(awake ? port.phy.Read(config_.address, reg) : kNobody));
      else if (awake)
        port.phy.Write(config_.address, reg, Swap(static_cast<uint16_t>(kI2cData.Get(value))));
    } else if (!config_.sfp_fitted || (ext & kCtrlExtCagePowerDown)) {
      // An unpowered cage answers like an empty one.
      reply = kI2cError.Put(reply, 1);
    } else {
      // The word at the offset: its byte in bits 7:0, the next byte in bits 15:8.
      uint32_t offset = kI2cOffset.Get(value) % kSfpBytes, next = (offset + 1) % kSfpBytes;
      std::vector<uint8_t> &sfp = config_.sfp;
      if (read) {
        reply = kI2cData.Put(reply, static_cast<uint32_t>(sfp[offset] | sfp[next] << 8));
      } else {
        // A write changes two bytes of the block's copy; the image file is untouched.
        sfp[offset] = static_cast<uint8_t>(kI2cData.Get(value));
        sfp[next] = static_cast<uint8_t>(kI2cData.Get(value) >> 8);
      }
    }
    port.i2c_reply = reply;
    port.i2c_pending = true;
    port.i2c_ready_ns = Now() + GigabitPhy::kI2cNs;
  }

  void I2cSettle(Port &port, NicRegister &r) {
    // With fault_i2c_never_ready the reply is never posted, so ready stays clear.
    if (!port.i2c_pending || Now() < port.i2c_ready_ns || config_.i2c_never_ready) return;
    port.i2c_pending = false;
    r.Set(port.i2c_reply);
  }

  static uint16_t Swap(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }

  // The serial interconnect: a write stores its data unless it asks for a read, whose data shows
  // kInterconnectNs later.
  void SirlCommand(Port &port, NicRegister &r, const NicWrite &w) {
    uint32_t reg = r.Get(kSirlRegister);
    // Any write with bit 21 set starts a read, whatever else it wrote, and its data is not stored.
    if (r.Get(kSirlReadEnable)) {
      port.sirl_pending = true;
      port.sirl_ready_ns = Now() + GigabitPhy::kInterconnectNs;
      return;
    }
    // Only writes that include the data bits store; writing just the register field selects
    // without storing.
    if (w.mask & kSirlData.Mask()) port.sirl_registers[reg] = static_cast<uint16_t>(r.Get(kSirlData));
  }

  void SirlSettle(Port &port, NicRegister &r) {
    if (!port.sirl_pending || Now() < port.sirl_ready_ns) return;
    port.sirl_pending = false;
    // The register read is the one selected when the data is posted, not when the read was
    // started; the rest of SIRL is left as written.
    r.Set(kSirlData, port.sirl_registers[r.Get(kSirlRegister)]);
  }

  // The mPHY: access is disabled at power-on; a written enable opens it, a written disable
  // without enable closes it; every access keeps the port busy kMphyBusyNs.
  bool MphyOpen(Port &port) { return !port.mphy_control->Get(kMphyDisabled); }

  void MphyStartBusy(Port &port) {
    port.mphy_busy_ns = Now() + GigabitPhy::kMphyBusyNs;
    port.mphy_control->Set(kMphyBusy, 1);
  }

  void MphyControl(Port &port, NicRegister &r, const NicWrite &w) {
    // An enable in the same write as a disable wins. Every control write, an address change
    // included, makes the port busy.
    if (NicWritten(w, kMphyEnable))
      r.Set(kMphyDisabled, 0);
    else if (w.mask & kMphyDisabled.Mask() && (w.data & kMphyDisabled.Mask()))
      r.Set(kMphyDisabled, 1);
    MphyStartBusy(port);
  }

  void MphySettle(Port &port, NicRegister &r) {
    // fault_mphy_busy keeps busy set regardless of time.
    r.Set(kMphyBusy, config_.mphy_busy || Now() < port.mphy_busy_ns ? 1 : 0);
  }

  void MphyDataRead(Port &port, NicRegister &r) {
    // A closed window reads 0 without marking the port busy; reads never mark it busy.
    if (!MphyOpen(port)) return r.Set(0);
    r.Set(port.mphy_registers[port.mphy_control->Get(kMphyAddress)]);
  }

  void MphyDataWritten(Port &port, NicRegister &r) {
    // A write to a closed window is dropped but still makes the port busy.
    if (MphyOpen(port)) port.mphy_registers[port.mphy_control->Get(kMphyAddress)] = r.value();
    MphyStartBusy(port);
  }

  Machine &machine_;
  unsigned number_;
  // A copy the block owns. The Phys of its ports refer to it, so it lives as long as they do.
  Config config_;
  std::string reads_, writes_, phy_resets_, level_counter_;
  // The reset counter's value at the last Reset or PhyAwake pulse; PhyAwake powers the PHYs on
  // when the counter moves past it.
  uint64_t resets_seen_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // An empty or none personality leaves the controller without this block and without an error.
  std::string personality = c.board.Text(c.section, "gigabit");
  // A fast-Ethernet controller carries the same PHY; its extensions know it as personality "pelto".
  bool pelto = c.board.Text(c.section, "family") == "pelto";
  if (pelto) personality = "pelto";
  const bool sepra = c.board.Text(c.section, "family") == "sepra";
  // A sepra controller gets this block only with phy_kind c22; any other phy_kind clears the
  // personality and no block is made.
  if (sepra) personality = c.board.Text(c.section, "phy_kind") == "c22" ? "sepra" : "";
  if (personality.empty() || personality == "none") return nullptr;
  Config config;
  config.board = &c.board;
  config.section = c.section;
  config.personality = personality;
  config.bus = pelto ? kPeltoBus : sepra ? kSepraBus : kGigabitBus;
  config.partner_autoneg = c.board.Number(c.section, "partner_autoneg") != 0;
  config.cable_m = static_cast<uint32_t>(c.board.Number(c.section, "cable_m"));
  config.cable_reversed = c.board.Number(c.section, "cable_reversed") != 0;
  config.cable_crossed = c.board.Number(c.section, "cable_crossed") != 0;
  std::string media = c.board.Text(c.section, "media");
  // An absent media key counts as copper; any other text than the three names is an error.
  if (media == "fiber") {
    config.media = Media::kFiber;
  } else if (media == "serdes") {
    config.media = Media::kSerdes;
  } else if (!media.empty() && media != "copper") {
    *error = c.board.Where(c.section, "media") + "[" + c.section + "] media must be copper, fiber or serdes";
    return nullptr;
  }
  config.plug = c.board.Number(c.section, "loopback_plug") != 0;
  config.signal_inverted = personality == "early";
  config.invalid_symbols = c.board.Number(c.section, "fault_invalid_symbols") != 0;
  // Only the server and flashless personalities get PCS registers and, below, the I2C port.
  config.pcs = personality == "server" || personality == "flashless";
  config.address = static_cast<uint32_t>(c.board.Number(c.section, "phy_addr"));
  config.id = static_cast<uint32_t>(c.board.Number(c.section, "phy_id"));
  config.partner = static_cast<uint32_t>(c.board.Number(c.section, "link_partner"));
  config.partner_pause = static_cast<uint32_t>(c.board.Number(c.section, "partner_pause"));
  // phy_addr must fit the 5-bit MDIO address field.
  if (config.address >= kRegisterCount) {
    *error = c.board.Where(c.section, "phy_addr") + "[" + c.section + "] phy_addr must be 0 to 31";
    return nullptr;
  }
  // The mask may hold only the six mode bits: 0x40 or higher is refused.
  if (config.partner > (kModes10 | kModes100 | kModes1000)) {
    *error = c.board.Where(c.section, "link_partner") + "[" + c.section + "] link_partner must be a mask of 0x01-0x20";
    return nullptr;
  }
  config.scheme = SchemeOf(config.id, &config.debug_port);
  config.i2c = personality == "server" || personality == "flashless";
  config.interconnect = personality == "pcie" || personality == "chipset_lan";
  // sirel_1f is read only for pcie. chipset_lan keeps the interconnect but seeds register 0x1F
  // with 0.
  if (personality == "pcie") config.interconnect_1f = static_cast<uint16_t>(c.board.Number(c.section, "sirel_1f"));
  config.mphy = (personality == "chipset_lan" || personality == "server") && c.board.Number(c.section, "mphy") != 0;
  config.mphy_busy = c.board.Number(c.section, "fault_mphy_busy") != 0;
  config.phy_on_i2c = config.i2c && c.board.Number(c.section, "phy_on_i2c") != 0;
  config.i2c_never_ready = c.board.Number(c.section, "fault_i2c_never_ready") != 0;
  std::string image = c.board.Text(c.section, "sfp_image");
  if (config.i2c && !image.empty()) {
    // A name that does not start with a slash is resolved by the board's StatePath.
    std::string path = image[0] == '/' ? image : c.board.StatePath(image);
    config.sfp.assign(kSfpBytes, 0);
    FILE *f = std::fopen(path.c_str(), "rb");
    size_t got = f ? std::fread(config.sfp.data(), 1, kSfpBytes, f) : 0;
    if (f) std::fclose(f);
    // The file must hold at least 512 bytes; only the first 512 are read, and a shorter file is an
    // error.
    if (got != kSfpBytes) {
      *error = c.board.Where(c.section, "sfp_image") + "[" + c.section + "] sfp_image " + path +
               " must hold the module's 512 bytes";
      return nullptr;
    }
    config.sfp_fitted = true;
  }
  config.never_ready = c.board.Number(c.section, "fault_mdic_never_ready") != 0;
  config.error = c.board.Number(c.section, "fault_mdic_error") != 0;
  config.wrong_register = c.board.Number(c.section, "fault_mdic_wrong_register") != 0;
  config.read_error_registers = static_cast<uint32_t>(c.board.Number(c.section, "fault_mdic_read_error"));
  config.reset_stuck = c.board.Number(c.section, "fault_phy_reset_stuck") != 0;
  // The block is in Blocks() from here on. Returning nullptr below destroys it, and its destructor
  // removes the entry again.
  auto block = std::make_unique<PhyBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) {
    block->Attach(*file, error);
    if (!error->empty()) return nullptr;
  }
  return block;
}

// Key defaults as the board sees them: phy_id 0 means no PHY, and link_partner 0x2F offers every
// mode but 1000 half.
NicBlockRegistration registration({
    "nic-gigabit-phy",
    21,
    {{"phy_addr", BoardKeyKind::kNumber, "1", "management-bus address of the gigabit PHY"},
     {"phy_id", BoardKeyKind::kNumber, "0", "gigabit PHY identifier, revision in bits 3:0; 0 no PHY"},
     {"link_partner", BoardKeyKind::kNumber, "0x2F",
      "link partner's modes: 0x01 10 half, 0x02 10 full, 0x04 100 half, 0x08 100 full, 0x20 1000 full; 0 no cable"},
     {"partner_pause", BoardKeyKind::kNumber, "1", "link partner's pause: bit 0 symmetric, bit 1 asymmetric"},
     {"partner_autoneg", BoardKeyKind::kNumber, "1", "1: the link partner auto-negotiates; 0: it is forced"},
     {"cable_m", BoardKeyKind::kNumber, "10", "cable length in metres"},
     {"media", BoardKeyKind::kText, "copper", "the port's medium: copper, fiber or serdes"},
     {"fault_invalid_symbols", BoardKeyKind::kNumber, "0", "1: the optical receiver sees invalid symbols"},
     {"cable_reversed", BoardKeyKind::kNumber, "0", "1: a pair of the cable is wired with its polarity reversed"},
     {"cable_crossed", BoardKeyKind::kNumber, "0", "1: a crossover cable (the link comes up MDI-X)"},
     {"fault_mdic_never_ready", BoardKeyKind::kNumber, "0", "1: MDIC never shows ready"},
     {"fault_mdic_error", BoardKeyKind::kNumber, "0", "1: every MDIC cycle ends with the error bit"},
     {"fault_mdic_wrong_register", BoardKeyKind::kNumber, "0", "1: MDIC answers with another register number"},
     {"fault_mdic_read_error", BoardKeyKind::kNumber, "0",
      "mask of register numbers: an MDIC read of register r ends with the error bit when bit r is set"},
     {"fault_phy_reset_stuck", BoardKeyKind::kNumber, "0",
      "1: a PHY reset never ends (register 0 bit 15, on xarn 4.0 bit 15, stays set until power-on)"},
     {"phy_on_i2c", BoardKeyKind::kNumber, "0", "1: the PHY answers on the I2C port (server, flashless)"},
     {"sfp_image", BoardKeyKind::kText, nullptr, "the SFP module's 512 bytes; empty: no module"},
     {"fault_i2c_never_ready", BoardKeyKind::kNumber, "0", "1: I2CCMD never shows ready"},
     {"mphy", BoardKeyKind::kNumber, "0", "1: a chipset_lan or server controller with its mPHY registers"},
     {"fault_mphy_busy", BoardKeyKind::kNumber, "0", "1: the mPHY stays busy"}},
    Make,
});

}  // namespace

GigabitPhyExtensionRegistration::GigabitPhyExtensionRegistration(GigabitPhyExtensionInfo info) {
  // The keys join every controller's section through a block that is never fitted.
  NicBlockRegistration keys({info.name, info.order, info.keys,
                             [](NicBlockContext &, std::string *) -> std::unique_ptr<NicBlock> { return nullptr; }});
  // Extensions are kept in registration order; MakeExtensions sorts each port's fitting ones by
  // their order field.
  Extensions().push_back(std::move(info));
}

void GigabitPhyDeviceControlWritten(Machine &machine, unsigned number, unsigned function, NicRegister &ctrl,
                                    uint32_t before) {
  // An unknown machine or controller number does nothing.
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return;
  // The optical side sees the link-reset edge before the port's extensions hear of the write.
  block->second->DeviceControlWritten(function, before, ctrl.value());
  if (Phy *phy = block->second->PhyOf(function)) phy->DeviceControlWritten(ctrl);
}

void GigabitPhyDeviceControlRead(Machine &machine, unsigned number, unsigned function, NicRegister &ctrl) {
  auto block = Blocks().find({&machine, number});
  // Leaves CTRL as it was when no block exists or the port is copper.
  if (block != Blocks().end()) block->second->DeviceControlRead(function, ctrl);
}

void GigabitPhyPowerOnAll(Machine &machine, unsigned number) {
  auto block = Blocks().find({&machine, number});
  // A controller with no PHY block has nothing to power on.
  if (block != Blocks().end()) block->second->PowerOnAll();
}

bool GigabitPhyMacLink(Machine &machine, unsigned number, unsigned function, uint32_t ctrl, GigabitPhyLink *link) {
  auto block = Blocks().find({&machine, number});
  // False when no block exists or the function was never attached; *link is then not written.
  return block != Blocks().end() && block->second->MacLink(function, ctrl, link);
}

bool GigabitPhyLinkState(Machine &machine, unsigned number, unsigned function, GigabitPhyLink *link) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  Phy *phy = block->second->PhyOf(function);
  // No PHY fitted (identifier 0) gives false rather than a down link. Each query below settles the
  // negotiation first.
  if (!phy || phy->id() == 0) return false;
  link->up = phy->LinkUp();
  link->speed_mbps = phy->SpeedMbps();
  link->full_duplex = phy->FullDuplex();
  return true;
}

bool GigabitPhyLinkChanges(Machine &machine, unsigned number, unsigned function, uint64_t *changes) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  Phy *phy = block->second->PhyOf(function);
  if (!phy || phy->id() == 0) return false;
  *changes = phy->LinkChanges();
  return true;
}

bool GigabitPhyControl(Machine &machine, unsigned number, unsigned function, uint16_t *control) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  Phy *phy = block->second->PhyOf(function);
  if (!phy || phy->id() == 0) return false;
  *control = phy->Control();
  return true;
}

GigabitLoopback GigabitLoopbackLevel(Machine &machine, unsigned number, unsigned function) {
  auto block = Blocks().find({&machine, number});
  // Without a block there is no loopback, and an unknown function gives none as well.
  return block == Blocks().end() ? GigabitLoopback::kNone : block->second->Level(function);
}

bool GigabitPhyFrame(Machine &machine, unsigned number, unsigned function, bool write, uint32_t address, uint32_t reg,
                     uint16_t data, uint16_t *answer) {
  auto block = Blocks().find({&machine, number});
  // False for an unknown block or function; then nothing is counted or logged and *answer is not
  // written.
  return block != Blocks().end() && block->second->ExternalFrame(function, write, address, reg, data, answer);
}

bool GigabitPhyFrames(Machine &machine, unsigned number, unsigned function, std::vector<MdioFrame> *frames) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  const std::vector<MdioFrame> *found = block->second->Frames(function);
  if (!found) return false;
  *frames = *found;
  return true;
}

}  // namespace sim
