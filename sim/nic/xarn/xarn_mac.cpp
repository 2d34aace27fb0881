/*
 * Builds the MAC core of the xarn controllers. Make checks the personality and the PCI Express
 * keys, writes each function's Express and MSI-X capabilities, then attaches one XarnMacBlock Port
 * per function. Each port declares CTRL and STATUS, a list of kept registers, statistics counter
 * runs and alias windows. Completion bits settle lazily when CTRL, STATUS or SECRXSTAT are read,
 * by comparing the clock with deadlines kept in the Port. A CTRL write with bit 26 returns the
 * port to power-on and then runs the callbacks other blocks registered for that register file
 * through XarnOnDeviceReset.
 */
#include "sim/nic/xarn/xarn_mac.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

// CTRL is split so that link reset and device reset self-clear while the other bits are kept; the
// fields together cover bits 31:0.
constexpr NicField kCtrlLow{"control", 1, 0, NicAccess::kReadWrite};
constexpr NicField kMasterDisable{"master_disable", 2, 2, NicAccess::kReadWrite};
constexpr NicField kLinkReset{"link_reset", 3, 3, NicAccess::kSelfClearing};
constexpr NicField kCtrlMiddle{"control", 25, 4, NicAccess::kReadWrite};
constexpr NicField kDeviceReset{"device_reset", 26, 26, NicAccess::kSelfClearing};
constexpr NicField kCtrlHigh{"control", 31, 27, NicAccess::kReadWrite};
// STATUS bits 3:2 carry the function number, fixed at power-on.
constexpr NicField kFunction{"function", 3, 2, NicAccess::kReadOnly};
// Set at power-on and while master disable is clear; Settle clears it once the quiet time has
// passed.
constexpr NicField kRequestsPending{"requests_pending", 19, 19, NicAccess::kReadOnly};
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Statistics counters are read-to-clear: the first read after power-on returns stats_seed.
constexpr NicField kReadClear{"count", 31, 0, NicAccess::kReadToClear};
constexpr NicField kSecRxLow{"control", 0, 0, NicAccess::kReadWrite};
// Bit 1 of SECRXCTRL is watched by the write hook; its change starts the ready delay.
constexpr NicField kSecRxDisable{"rx_disable", 1, 1, NicAccess::kReadWrite};
constexpr NicField kSecRxHigh{"control", 31, 2, NicAccess::kReadWrite};
constexpr NicField kSecRxReady{"ready", 0, 0, NicAccess::kReadOnly};
constexpr NicField kLanSwap{"lan_function_swap", 30, 30, NicAccess::kReadOnly};
constexpr NicField kManagementClockGated{"mngcg", 29, 29, NicAccess::kReadOnly};
constexpr NicField kFirmwareMode{"fw_mode", 3, 1, NicAccess::kReadOnly};
constexpr NicField kThermalSensorPresent{"ts_present", 0, 0, NicAccess::kReadOnly};
constexpr NicField kFirmwareValid{"fw_valid", 15, 15, NicAccess::kReadOnly};
constexpr NicField kOverTemp{"over_temp", 20, 20, NicAccess::kReadOnly};
constexpr NicField kPhyResetBlocked{"phy_reset_blocked", 0, 0, NicAccess::kReadOnly};
// 0x05010 is declared only with eeprom_semaphore_bypass; otherwise nothing is there.
constexpr uint32_t kSemaphoreBypassProbe = 0x05010, kManagementControl = 0x042D0;
constexpr uint32_t kFirmwarePassThrough = 2;
constexpr uint32_t kMancReceiveTco = 0x00020000u;
// Bit 31 of the high receive-address word marks the entry valid; LoadStationAddress sets it.
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint16_t kErasedWord = 0xFFFF;
// Configuration words.
constexpr uint16_t kTransactionsPending = 0x0020;
// The link word carries the speed in bits 3:0 and the width from bit 4; for example speed 2 and
// width 8 give 0x82.
constexpr uint32_t kLinkWidthShift = 4;
constexpr uint16_t kCompletionTimeoutBits = 0x001F;  // the value and its disable bit
constexpr uint64_t kMaxPcieSpeed = 3, kMaxCompletionTimeout = 0xF;

// kNone means the block is not built at all.
enum class Personality { kNone, kXvam, kXvbe, kXvdo, kXveu };
struct PersonalityName {
  const char *name;
  Personality personality;
};
// Make looks the board's text up here; a name not listed is refused.
constexpr PersonalityName kPersonalities[] = {{"none", Personality::kNone},
                                              {"xvam", Personality::kXvam},
                                              {"xvbe", Personality::kXvbe},
                                              {"xvdo", Personality::kXvdo},
                                              {"xveu", Personality::kXveu}};

// The statistics counters: a run of count registers from first, stride bytes apart.
struct CounterRun {
  // For example {0x01030, 16, 64} declares 16 counters at 0x01030, 0x01070, and so on up to
  // 0x013F0.
  uint32_t first, count, stride;
};
constexpr uint32_t kStatsQueues = 16;
// Counters present on every personality; one of the two lists below is added depending on xvam.
const std::vector<CounterRun> kCountersOfAll = {
    {0x04000, 3, 4},  {0x04010, 1, 4},  {0x03FA0, 8, 4},  {0x04034, 2, 4},  {0x04040, 1, 4},
    {0x03F60, 1, 4},  {0x03F68, 1, 4},  {0x03F00, 8, 4},  {0x03F20, 8, 4},  {0x0405C, 10, 4},
    {0x04088, 4, 4},  {0x040A4, 6, 4},  {0x0CF90, 1, 4},  {0x040C0, 2, 4},  {0x040D0, 10, 4},
    {0x01030, kStatsQueues, 64},        {0x06030, kStatsQueues, 64},        {0x01034, kStatsQueues, 64},
};
const std::vector<CounterRun> kCountersOfXvam = {
    {0x0CF60, 1, 4}, {0x0CF68, 1, 4}, {0x0CF00, 8, 4}, {0x0CF20, 8, 4}, {0x03FC0, 8, 4},
    {0x06034, kStatsQueues, 64},
};
const std::vector<CounterRun> kCountersOfLater = {
    {0x041A4, 2, 4},  {0x04140, 8, 4}, {0x04160, 8, 4}, {0x03240, 8, 4}, {0x01038, kStatsQueues, 64},
    {0x08700, kStatsQueues, 8}, {0x08704, kStatsQueues, 8}, {0x01430, kStatsQueues, 64},
};

struct Config {
  Personality personality = Personality::kNone;
  uint32_t stats_seed = 0;
  bool lan_swap = false;
  bool master_pending = false;
  bool sec_rx_never_ready = false;
  bool fw_keeps_link = false;
  bool thermal_present = false;
  bool eeprom_semaphore_bypass = false;
  bool phy_reset_blocked = false;
  bool fw_valid = false;
  bool over_temp = false;
  bool link_reset_stuck = false;
};

// A function-local static, built on first use; each register file may have several callbacks.
std::map<NicRegisterFile *, std::vector<std::function<void()>>> &DeviceResetListeners() {
  static std::map<NicRegisterFile *, std::vector<std::function<void()>>> listeners;
  return listeners;
}

// One block per controller with one Port per PCI function; all timing is deadline-based and
// evaluated on reads.
class XarnMacBlock : public NicBlock {
 public:
  XarnMacBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        mac_resets_(section + ".mac.resets"),
        link_resets_(section + ".link.resets") {}

  // Unlike the link block, the power-on values are applied only when every register was accepted;
  // the reset hook is registered regardless.
  bool Attach(NicRegisterFile &file, unsigned function) {
    ports_.push_back(std::make_unique<Port>());
    Port &port = *ports_.back();
    port.file = &file;
    port.function = function;
    bool ok = Declare(port);
    Port *p = &port;
    file.OnReset([this, p] { PowerOnPort(*p); });
    if (ok) PowerOnPort(port);
    return ok;
  }

 private:
  struct Port {
    NicRegisterFile *file = nullptr;
    unsigned function = 0;
    std::vector<NicRegister *> registers;  // every register of this block, for the device reset
    NicRegister *ctrl = nullptr, *status = nullptr, *sec_rx_ctrl = nullptr;
    // Deadlines in clock nanoseconds; 0 after reset, so a pending bit clears at the first check.
    uint64_t master_quiet_ns = 0, device_reset_done_ns = 0, link_reset_done_ns = 0, security_ns = 0;
  };

  bool Xvam() const { return config_.personality == Personality::kXvam; }
  // xvam has fewer queues and uses the legacy receive-address table; these drive the register
  // counts in Declare.
  uint32_t TxQueues() const { return Xvam() ? 32 : 128; }
  uint32_t RxQueues() const { return Xvam() ? 64 : 128; }
  uint32_t AddressTable() const { return Xvam() ? XarnMac::kReceiveAddressLegacy : XarnMac::kReceiveAddress; }
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // NicAddNoted records each accepted register in port.registers for PowerOnPort.
  NicRegister *Add(Port &port, const NicRegisterSpec &spec) {
    return NicAddNoted(*port.file, spec, &port.registers);
  }

  // A range that shows registers declared elsewhere in the file: offset o of the window is the
  // register at target(o).
  bool AddAlias(Port &port, const char *name, uint32_t offset, uint32_t size, std::function<uint32_t(uint32_t)> target) {
    // Reads and writes of the window go to the register at target(o); a write changes only the
    // bits in mask. The target must be declared before the window is used.
    NicRegisterFile *file = port.file;
    return file->AddWindow({name, offset, size, [file, target](uint32_t o) { return file->Find(target(o))->value(); },
                            [file, target](uint32_t o, uint32_t data, uint32_t mask) {
                              NicRegister *r = file->Find(target(o));
                              r->Set((r->value() & ~mask) | (data & mask));
                            }});
  }

  // Kept registers are declared before the alias windows that point into them.
  bool Declare(Port &port) {
    Port *p = &port;
    bool ok = true;
    p->ctrl = Add(port, {"CTRL", XarnMac::kCtrl, 0, {kCtrlLow, kMasterDisable, kLinkReset, kCtrlMiddle, kDeviceReset, kCtrlHigh},
                         [this, p](NicRegister &) { Settle(*p); },
                         [this, p](NicRegister &r, const NicWrite &w) { ControlWritten(*p, r, w); }});
    // Power-on STATUS has requests pending, the function number and over_temp; for function 1
    // without over_temp that is 0x00080000 | 0x4 = 0x00080004.
    p->status = Add(port, {"STATUS", XarnMac::kStatus,
                           kOverTemp.Put(kFunction.Put(kRequestsPending.Put(0, 1), port.function), config_.over_temp),
                           {kFunction, kRequestsPending, kOverTemp}, [this, p](NicRegister &) { Settle(*p); }});
    ok = p->ctrl && p->status;
    struct Kept {
      const char *name;
      uint32_t offset, count, stride;
    };
    const uint32_t q = XarnMac::kQueueStride;
    // Each entry declares count registers stride bytes apart, all 0 at power-on and read-write.
    std::vector<Kept> kept = {
        {"CTRL_EXT", XarnMac::kCtrlExt, 1, 4},
        {"LEDCTL", XarnMac::kLedctl, 1, 4},
        {"RXCTRL", XarnMac::kRxctrl, 1, 4},
        {"RTRUP2TC", XarnMac::kRtrup2tc, 1, 4},
        {"HLREG0", XarnMac::kHlreg0, 1, 4},
        {"FCRTL", 0x03220, 8, Xvam() ? 8u : 4u},
        {"FCRTH", 0x03260, 8, Xvam() ? 8u : 4u},
        {"FCTTV", 0x03200, 4, 4},
        {"FCRTV", 0x032A0, 1, 4},
        {"MFLCN", 0x04294, 1, 4},
        {"FCCFG", 0x03D00, 1, 4},
        {"FCTRL", 0x05080, 1, 4},
        {"MCSTCTRL", 0x05090, 1, 4},
        {"MTA", 0x05200, 128, 4},
        {"VFTA", 0x0A000, 128, 4},
        {"TXQ_SELECT", XarnMac::kTxqSelect, 1, 4},
        {"TXQ_SELECTED", XarnMac::kTxqSelected, 1, 4},
        {"PCIE_CONTROL", XarnMac::kPcieControl, 1, 4},
        {"RXPBSIZE", XarnMac::kRxPbSize, XarnMac::kPacketBuffers, 4},
        {"TXPBSIZE", XarnMac::kTxPbSize, XarnMac::kPacketBuffers, 4},
        {"TXPBTHRESH", XarnMac::kTxPbThreshold, XarnMac::kPacketBuffers, 4},
        {"TXDCTL", XarnMac::kTxdctl, TxQueues(), q},
        {"DCA_TXCTRL", XarnMac::kDcaTxctrl, TxQueues(), q},
        {"RXDCTL", XarnMac::kRxdctl, XarnMac::kLowQueues, q},
        {"DCA_RXCTRL", XarnMac::kDcaRxctrl, XarnMac::kLowQueues, q},
        {"RA", AddressTable(), 2 * (Xvam() ? XarnMac::kLegacyAddresses : XarnMac::kAddresses), 4},
    };
    // Receive queues above kLowQueues live in a second block of registers.
    if (RxQueues() > XarnMac::kLowQueues) {
      kept.push_back({"RXDCTL", XarnMac::kRxdctlHigh, RxQueues() - XarnMac::kLowQueues, q});
      kept.push_back({"DCA_RXCTRL", XarnMac::kDcaRxctrlHigh, RxQueues() - XarnMac::kLowQueues, q});
    }
    if (Xvam()) {
      kept.push_back({"VFTAVIND", XarnMac::kVlanPoolTables, 4 * 128, 4});
      kept.push_back({"DCA_TXCTRL", XarnMac::kDcaTxctrlLegacy, XarnMac::kLegacyQueues, 4});
      kept.push_back({"GCR", XarnMac::kGcr, 1, 4});
      kept.push_back({"ANALOG_CLEANUP", XarnMac::kAnalogCleanup, 1, 4});
    } else {
      if (config_.personality == Personality::kXvdo || config_.personality == Personality::kXveu)
        kept.push_back({"LED_OVERRIDE", XarnMac::kLedOverride, 1, 4});
      if (config_.personality == Personality::kXveu) {
        kept.push_back({"DMACR", XarnMac::kDmaCoalescing, 1, 4});
        kept.push_back({"DMCTH", XarnMac::kDmaThresholds, XarnMac::kPacketBuffers, 4});
        kept.push_back({"PM_CONTROL", XarnMac::kPowerManagement, 1, 4});
      }
      kept.push_back({"MPSAR", XarnMac::kPoolSelect, 2 * XarnMac::kAddresses, 4});
      kept.push_back({"UTA", 0x0F400, 128, 4});
      kept.push_back({"VLVF", 0x0F100, 64, 4});
      kept.push_back({"VLVFB", 0x0F200, 128, 4});
      kept.push_back({"VT_CTL", 0x051B0, 1, 4});
      kept.push_back({"SPOOF", 0x08200, 8, 4});
    }
    for (const Kept &k : kept) ok = ok && Add(port, {k.name, k.offset, 0, {kKept}, nullptr, nullptr, k.count, k.stride});
    // Each 4 bytes of the legacy window map to one queue; for example offset 8 is queue 2, at
    // kDcaRxctrl + 2 * kQueueStride.
    ok = ok && AddAlias(port, "DCA_RXCTRL", XarnMac::kDcaRxctrlLegacy, 4 * XarnMac::kLegacyQueues,
                        [](uint32_t o) { return XarnMac::kDcaRxctrl + (o / 4) * XarnMac::kQueueStride; });
    // On later parts the legacy receive-address range shows the new table at the same offset.
    if (!Xvam())
      ok = ok && AddAlias(port, "RA", XarnMac::kReceiveAddressLegacy, 8 * XarnMac::kLegacyAddresses,
                          [](uint32_t o) { return XarnMac::kReceiveAddress + o; });
    // Toggling bit 1 sets a deadline kSecurityNs ahead; SecurityRead copies bit 1 into ready only
    // after it.
    p->sec_rx_ctrl = Add(port, {"SECRXCTRL", XarnMac::kSecRxCtrl, 0, {kSecRxLow, kSecRxDisable, kSecRxHigh}, nullptr,
                                [this, p](NicRegister &r, const NicWrite &w) {
                                  if (r.Get(kSecRxDisable) != kSecRxDisable.Get(w.before))
                                    p->security_ns = Now() + XarnMac::kSecurityNs;
                                }});
    ok = ok && p->sec_rx_ctrl &&
         Add(port, {"SECRXSTAT", XarnMac::kSecRxStat, 0, {kSecRxReady}, [this, p](NicRegister &r) { SecurityRead(*p, r); }});
    // FACTPS reports lan_swap in bit 30, and bit 29 is set unless the firmware keeps the link.
    ok = ok && Add(port, {"FACTPS", XarnMac::kFactps,
                          kManagementClockGated.Put(kLanSwap.Put(0, config_.lan_swap), !config_.fw_keeps_link),
                          {kLanSwap, kManagementClockGated}});
    ok = ok && Add(port, {"MNGCTL", kManagementControl, kPhyResetBlocked.Put(0, config_.phy_reset_blocked),
                          {kPhyResetBlocked}});
    if (config_.eeprom_semaphore_bypass) ok = ok && Add(port, {"SEMAPHORE_BYPASS", kSemaphoreBypassProbe, 0, {kKept}});
    // A controller reporting over-temperature has its sensor, so over_temp lights bit 0 as well.
    ok = ok && Add(port, {"FWSM", XarnMac::kFwsm,
                          kThermalSensorPresent.Put(
                              kFirmwareValid.Put(kFirmwareMode.Put(0, config_.fw_keeps_link ? kFirmwarePassThrough : 0),
                                                 config_.fw_valid),
                              config_.thermal_present || config_.over_temp),
                          {kThermalSensorPresent, kFirmwareMode, kFirmwareValid}});
    // MANC starts with bit 17 when the firmware keeps the link, and is kept after that.
    ok = ok && Add(port, {"MANC", XarnMac::kManc, config_.fw_keeps_link ? kMancReceiveTco : 0, {kKept}});
    // Every counter run is seeded with stats_seed again at each reset.
    for (const std::vector<CounterRun> *runs : {&kCountersOfAll, Xvam() ? &kCountersOfXvam : &kCountersOfLater})
      for (const CounterRun &run : *runs)
        ok = ok && Add(port, {"STATISTICS", run.first, config_.stats_seed, {kReadClear}, nullptr, nullptr, run.count,
                              run.stride});
    return ok;
  }

  // Power-on and device reset alike: the port's registers hold their power-on values and the
  // station address is loaded.
  void PowerOnPort(Port &port) {
    // The reset values go first so the station address loaded afterwards overwrites receive
    // address 0.
    for (NicRegister *r : port.registers) r->Reset();
    port.master_quiet_ns = port.device_reset_done_ns = port.link_reset_done_ns = port.security_ns = 0;
    LoadStationAddress(port);
  }

  // Receive address 0 from the port's LAN block of the EEPROM: words 1-3 of the block.
  void LoadStationAddress(Port &port) {
    // Only functions 0 and 1 have a LAN block pointer; other functions and failed reads leave the
    // address at 0.
    uint16_t pointer = 0, words[3];
    if (port.function >= 2 || !NicEepromPeek(machine_, number_, XarnMac::kLanBlockPointer[port.function], &pointer))
      return;
    // A pointer of 0 or 0xFFFF means no LAN block.
    if (pointer == 0 || pointer == kErasedWord) return;
    for (uint32_t i = 0; i < 3; ++i)
      if (!NicEepromPeek(machine_, number_, pointer + 1u + i, &words[i])) return;
    // For example, words 0x1100, 0x3322 and 0x5544 give a low word of 0x33221100 and a high word
    // of 0x80005544.
    port.file->Find(AddressTable())->Set(words[0] | uint32_t{words[1]} << 16);
    port.file->Find(AddressTable() + 4)->Set(words[2] | kAddressValid);
  }

  // A device reset is handled alone: the port and the registered blocks go back to power-on, and
  // the rest of this write is dropped since the reset erased it.
  void ControlWritten(Port &port, NicRegister &r, const NicWrite &w) {
    if (NicWrote(w, kDeviceReset)) {
      machine_.Count(mac_resets_);
      PowerOnPort(port);
      auto listeners = DeviceResetListeners().find(port.file);
      if (listeners != DeviceResetListeners().end())
        for (const std::function<void()> &listener : listeners->second) listener();
      // Needed because PowerOnPort cleared CTRL; bit 26 then reads 1 until kResetNs have passed.
      port.ctrl->Set(kDeviceReset, 1);
      port.device_reset_done_ns = Now() + XarnMac::kResetNs;
      return;
    }
    if (NicWrote(w, kLinkReset)) {
      machine_.Count(link_resets_);
      port.link_reset_done_ns = Now() + XarnMac::kResetNs;
    }
    // Master disable going from 0 to 1 starts the quiet time; clearing it sets requests pending
    // again.
    bool disable = r.Get(kMasterDisable) != 0;
    if (disable && !kMasterDisable.Get(w.before)) port.master_quiet_ns = Now() + XarnMac::kMasterQuietNs;
    if (!disable) port.status->Set(kRequestsPending, 1);
  }

  // Runs before CTRL and STATUS reads, so each bit clears at the first read after its deadline.
  void Settle(Port &port) {
    uint64_t now = Now();
    if (port.ctrl->Get(kDeviceReset) && now >= port.device_reset_done_ns) port.ctrl->Set(kDeviceReset, 0);
    // With link_reset_stuck bit 3 stays set for good.
    if (port.ctrl->Get(kLinkReset) && now >= port.link_reset_done_ns && !config_.link_reset_stuck)
      port.ctrl->Set(kLinkReset, 0);
    // With master_pending requests never stop being pending.
    if (port.ctrl->Get(kMasterDisable) && now >= port.master_quiet_ns && !config_.master_pending)
      port.status->Set(kRequestsPending, 0);
  }

  void SecurityRead(Port &port, NicRegister &r) {
    // Ready mirrors the disable bit; for example, after bit 1 is set at time t, ready reads 1 from
    // t + kSecurityNs on and keeps its old value until then.
    if (Now() >= port.security_ns && !config_.sec_rx_never_ready) r.Set(kSecRxReady, port.sec_rx_ctrl->Get(kSecRxDisable));
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string mac_resets_, link_resets_;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string name = c.board.Text(c.section, "xarn");
  const PersonalityName *found = nullptr;
  // The names are distinct, so at most one entry matches.
  for (const PersonalityName &p : kPersonalities)
    if (name == p.name) found = &p;
  auto refuse = [&](const char *key, const std::string &text) {
    *error = c.board.Where(c.section, key) + "[" + c.section + "] " + text;
    return nullptr;
  };
  if (!found) return refuse("xarn", "xarn must be none, xvam, xvbe, xvdo or xveu");
  // none is valid and means no 10 GbE MAC, so no block and no error.
  if (found->personality == Personality::kNone) return nullptr;
  // Only one MAC personality may be chosen for a section.
  for (const char *other : {"gigabit", "family"})
    if (c.board.Text(c.section, other) != "none")
      return refuse("xarn", "xarn = " + name + " and " + other + " = " + c.board.Text(c.section, other) +
                                " cannot both be set");
  uint64_t speed = c.board.Number(c.section, "pcie_speed"), width = c.board.Number(c.section, "pcie_width");
  uint64_t timeout = c.board.Number(c.section, "completion_timeout");
  uint64_t vectors = c.board.Number(c.section, "msix_vectors");
  // Each key is checked before any capability is written, so a refusal leaves the functions
  // untouched.
  if (speed == 0 || speed > kMaxPcieSpeed) return refuse("pcie_speed", "pcie_speed must be 1, 2 or 3");
  if (width != 1 && width != 2 && width != 4 && width != 8) return refuse("pcie_width", "pcie_width must be 1, 2, 4 or 8");
  if (timeout > kMaxCompletionTimeout) return refuse("completion_timeout", "completion_timeout must be 0 to 15");
  if (vectors == 0 || vectors > XarnMac::kMaxMsixVectors) return refuse("msix_vectors", "msix_vectors must be 1 to 512");
  Config config;
  config.personality = found->personality;
  config.stats_seed = static_cast<uint32_t>(c.board.Number(c.section, "stats_seed"));
  config.lan_swap = c.board.Number(c.section, "lan_swap") != 0;
  config.master_pending = c.board.Number(c.section, "fault_master_pending") != 0;
  config.sec_rx_never_ready = c.board.Number(c.section, "fault_sec_rx_never_ready") != 0;
  config.fw_keeps_link = c.board.Number(c.section, "fw_keeps_link") != 0;
  config.thermal_present = c.board.Number(c.section, "thermal_present") != 0;
  config.eeprom_semaphore_bypass = c.board.Number(c.section, "eeprom_semaphore_bypass") != 0;
  config.phy_reset_blocked = c.board.Number(c.section, "phy_reset_blocked") != 0;
  config.fw_valid = c.board.Number(c.section, "fw_valid") != 0;
  config.over_temp = c.board.Number(c.section, "over_temp") != 0;
  config.link_reset_stuck = c.board.Number(c.section, "fault_link_reset_stuck") != 0;
  const uint16_t link = static_cast<uint16_t>(speed | width << kLinkWidthShift);
  const bool transactions_pending = c.board.Number(c.section, "fault_transactions_pending") != 0;
  // Device control 2 gets the time-out value, and kCompletionTimeoutBits limits which bits it
  // sets.
  std::vector<NicConfigWord> words{{XarnMac::kDeviceStatus, transactions_pending ? kTransactionsPending : uint16_t{0}},
                                   {XarnMac::kLinkCapabilities, link},
                                   {XarnMac::kLinkStatus, link},
                                   {XarnMac::kDeviceControl2, static_cast<uint16_t>(timeout), kCompletionTimeoutBits}};
  // The newest family decodes 256 KB of registers; its MSI-X table must then lie outside them.
  if (config.personality == Personality::kXveu) {
    const uint64_t registers = c.board.Number(c.section, "register_bar"), msix = c.board.Number(c.section, "msix_bar");
    // register_bar must be a multiple of 256 KB.
    if (registers % XarnMac::kRegisterSpaceXveu != 0)
      return refuse("register_bar", "register_bar must be a multiple of 256 KB with xarn = xveu");
    // The MSI-X range [msix, msix + kMsixSize) must not overlap the functions' register ranges;
    // the check is skipped when either base is 0.
    if (msix != 0 && registers != 0 && msix < registers + c.pci.size() * XarnMac::kRegisterSpaceXveu &&
        msix + NicFunction::kMsixSize > registers)
      return refuse("msix_bar", "msix_bar lies inside the 256 KB register ranges of xarn = xveu");
    // Each function gets its own consecutive range; for example, register_bar 0x100000 with two
    // functions gives 0x100000 and 0x140000.
    for (size_t f = 0; f < c.pci.size(); ++f)
      c.pci[f]->SetMemoryRanges(registers ? registers + f * XarnMac::kRegisterSpaceXveu : 0,
                                XarnMac::kRegisterSpaceXveu, NicFunction::kMsixSize);
  }
  for (NicFunction *function : c.pci) {
    function->PlaceExpressCapability(NicFunction::kExpressCap, words);
    // The MSI-X capability sits at a different offset on xvam; the table size comes from
    // msix_vectors.
    function->PlaceMsixCapability(config.personality == Personality::kXvam ? XarnMac::kMsixCapXvam : XarnMac::kMsixCap,
                                  static_cast<uint16_t>(vectors));
  }
  auto block = std::make_unique<XarnMacBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], static_cast<unsigned>(f));
  return block;
}

// Declares the MAC's keys; the section's remaining keys belong to the other blocks' registrations.
NicBlockRegistration registration({
    "nic-xarn",
    20,
    {{"xarn", BoardKeyKind::kText, "none", "10 GbE MAC personality: none, xvam, xvbe, xvdo or xveu; not with gigabit or family"},
     {"pcie_speed", BoardKeyKind::kNumber, "2", "xarn: PCI Express link speed: 1 2.5, 2 5, 3 8 GT/s"},
     {"pcie_width", BoardKeyKind::kNumber, "8", "xarn: PCI Express link width: 1, 2, 4 or 8 lanes"},
     {"completion_timeout", BoardKeyKind::kNumber, "0", "xarn: completion time-out value of device control 2 at power-on"},
     {"msix_vectors", BoardKeyKind::kNumber, "64", "xarn: MSI-X table size, 1 to 512"},
     {"lan_swap", BoardKeyKind::kNumber, "0", "xarn: 1 the two LAN functions are swapped (FACTPS bit 30)"},
     {"stats_seed", BoardKeyKind::kNumber, "0", "xarn: every statistics counter's value at power-on"},
     {"fw_keeps_link", BoardKeyKind::kNumber, "0",
      "xarn: 1 the management firmware keeps the link (FWSM mode 2, MANC bit 17, FACTPS bit 29 clear)"},
     {"thermal_present", BoardKeyKind::kNumber, "0", "xarn: 1 the PHY's thermal sensor is reported present (FWSM bit 0)"},
     {"fault_transactions_pending", BoardKeyKind::kNumber, "0", "xarn: 1 PCI Express transactions stay pending"},
     {"eeprom_semaphore_bypass", BoardKeyKind::kNumber, "0",
      "xarn: 1 register 0x5010 keeps what is written (software may pass the EEPROM semaphore by)"},
     {"over_temp", BoardKeyKind::kNumber, "0", "xarn: 1 the controller is over temperature (STATUS bit 20, FWSM bit 0)"},
     {"fault_link_reset_stuck", BoardKeyKind::kNumber, "0", "xarn: 1 a link reset (CTRL bit 3) never finishes"},
     {"fault_sec_rx_never_ready", BoardKeyKind::kNumber, "0", "xarn: 1 the receive security path never reports ready"}},
    Make,
});

}  // namespace

// Callbacks run in the order they were registered, each time a CTRL write sets bit 26 on that
// file.
void XarnOnDeviceReset(NicRegisterFile *file, std::function<void()> callback) {
  DeviceResetListeners()[file].push_back(std::move(callback));
}

// Removes every callback registered for the file, whichever block registered it.
void XarnForgetDeviceReset(NicRegisterFile *file) { DeviceResetListeners().erase(file); }

}  // namespace sim
