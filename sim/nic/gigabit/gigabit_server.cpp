/*
 * Models the server and flash-less gigabit controllers' own registers for each PCI function. Make
 * reads the board section into a Config and builds one ServerBlock, then Attach adds a Port and
 * its registers to each function's register file. Timed behaviour is kept as deadlines in the
 * Port: write hooks arm them, and settle hooks compare them with the machine clock and update the
 * registers. All ports share one I2C bus with its temperature chip and one resource semaphore.
 * PowerOnPort needs the Port's register pointers, so it runs only after Attach has added them, and
 * again on each file reset.
 */
#include "sim/nic/gigabit/gigabit_server.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/resource_semaphore.h"
#include "sim/nic/i2c_bus.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

// Each field gives a name, its highest and lowest bit, and its access; kKept and kReadOnly cover
// the whole 32-bit register.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kReadOnly{"value", 31, 0, NicAccess::kReadOnly};
constexpr NicField kLinkMode{"link_mode", 23, 22, NicAccess::kReadWrite};
constexpr NicField kExternalMdio{"external_mdio", 31, 31, NicAccess::kReadWrite};
constexpr NicField kMdioAddress{"phy_address", 25, 21, NicAccess::kReadWrite};
// Four bits, one per port: SettleConfig writes 1 << function into the field, so function 2 sets
// bit 20, and each port's own EEMNGCTL shows only its own bit.
constexpr NicField kConfigDone{"config_done", 21, 18, NicAccess::kReadOnly};
constexpr NicField kFwMode{"mode", 3, 1, NicAccess::kReadOnly};
constexpr NicField kFwValid{"valid", 15, 15, NicAccess::kReadOnly};
constexpr NicField kHostEnabled{"enabled", 0, 0, NicAccess::kReadOnly};
// HostControlWritten detects a write of this bit through NicWrote, and SettleFirmware clears it
// itself once the command finishes.
constexpr NicField kCommand{"command", 1, 1, NicAccess::kSelfClearing};
constexpr NicField kStatusValid{"status_valid", 2, 2, NicAccess::kReadOnly};
// A restart needs the field to read 3, that is bits 6 and 7 both set; a write of only one of them
// is just stored.
constexpr NicField kFirmwareReset{"firmware_reset", 7, 6, NicAccess::kReadWrite};
constexpr NicField kMemoryBase{"memory_base", 9, 9, NicAccess::kReadOnly};
constexpr NicField kResetDone{"reset_done", 18, 18, NicAccess::kReadOnly};
constexpr NicField kTemperature{"temperature", 7, 0, NicAccess::kReadOnly};
// Thermal status: the alarm bits follow the temperature; a threshold counts while enabled.
constexpr NicField kCritical{"critical", 0, 0, NicAccess::kReadOnly};
constexpr NicField kHigh{"high", 1, 1, NicAccess::kReadOnly};
constexpr NicField kCautionReached{"caution_reached", 13, 13, NicAccess::kReadOnly};
constexpr NicField kMiddleReached{"middle_reached", 21, 21, NicAccess::kReadOnly};
constexpr NicField kMaxReached{"max_reached", 29, 29, NicAccess::kReadOnly};
constexpr NicField kThresholdEnable{"enable", 24, 24, NicAccess::kReadWrite};
constexpr NicField kThreshold{"threshold", 7, 0, NicAccess::kReadWrite};
constexpr uint32_t kSoftwareSemaphoreHeld = 0x2;  // SWSM bit 1, gigabit_mac.h
// I2C parameters: what software drives, and the two lines as they are.
constexpr NicField kI2cDriven{"driven", 11, 8, NicAccess::kReadWrite};  // mode, clock out, data out, data disable
constexpr NicField kI2cData{"data_line", 12, 12, NicAccess::kReadOnly};
constexpr NicField kI2cClockOeN{"clock_output_disable", 13, 13, NicAccess::kReadWrite};
constexpr NicField kI2cClock{"clock_line", 14, 14, NicAccess::kReadOnly};
// Masks for BusWritten: bit 9, bit 10, bit 11 and bit 13 of I2CPARAMS. A line counts as released
// when its output-disable bit or its output bit is set.
constexpr uint32_t kClockOut = 0x200, kDataOut = 0x400, kDataOeN = 0x800, kClockOeN = 0x2000;
// The FWSM mode reported once a firmware restart completes.
constexpr uint32_t kFirmwareLoadedMode = 4;
// PowerOnPort patches this register only if the port's file already holds it.
constexpr uint32_t kMdic = 0x0020;
// The number of UTA registers, consecutive words from 0xA000.
constexpr uint32_t kTableRegisters = 128;

// Board settings for one controller, filled by Make and copied into ServerBlock; temperatures are
// in degrees C.
struct Config {
  uint32_t link_mode = 0;
  bool sgmii_mdio = false;
  uint32_t phy_addr = 1;
  uint32_t fw_mode = 0;
  // A mask handed to the resource semaphore as the resources the firmware holds.
  uint32_t fw_holds = 0;
  bool mng = false;
  bool flashless = false;
  uint32_t temp_c = 45;
  uint32_t temp_critical = 110, temp_high = 90;
  uint64_t silicon_fuses = 0;
  bool fw_valid = false;
  std::array<uint8_t, kI2cTemperatureSensors> sensor_temps{};
  // Fault switches that stop config-done, command completion or chip acknowledgement.
  bool cfg_never_done = false, fw_no_answer = false, i2c_no_ack = false;
};

// One block per controller, with one Port per attached function.
class ServerBlock : public NicBlock {
 public:
  // Counter names take the section as a prefix, so two controllers count separately. The chip
  // acknowledges unless i2c_no_ack is set.
  ServerBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        commands_(section + ".hicr.commands"),
        mac_resets_(section + ".mac.resets"),
        unlocked_reads_(section + ".thermal.unlocked_reads"),
        sync_(machine, section, config.fw_holds) {
    bus_.Add(I2cTemperatureChip(config.sensor_temps, !config.i2c_no_ack));
  }

  // Any failed Add or AddWindow turns the result false, but the remaining registers are still
  // added. Ports are held through unique_ptr, so the p captured by the hooks stays valid when
  // ports_ grows.
  bool Attach(NicRegisterFile &file, unsigned function) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->file = &file;
    p->function = function;
    bool ok = true;
    // Returns the new register, or null when the file refuses it, and records the failure.
    auto add = [&](const NicRegisterSpec &spec) {
      NicRegister *r = file.Add(spec);
      ok = ok && r != nullptr;
      return r;
    };
    // Bits 23:22 start at the board link mode. Writes go on to the MAC handler with this port's
    // file.
    add({"CTRL_EXT", GigabitServer::kCtrlExt, kLinkMode.Put(0, config_.link_mode), {kKept}, nullptr,
         [this, p](NicRegister &r, const NicWrite &w) {
           GigabitMacExtendedControlWritten(machine_, number_, *p->file, r, w);
         }});
    // With sgmii_mdio and phy_addr 1 this gives 1 << 31 | 1 << 21 = 0x80200000.
    uint32_t mdicnfg = config_.sgmii_mdio ? kExternalMdio.Put(kMdioAddress.Put(0, config_.phy_addr), 1) : 0;
    add({"MDICNFG", GigabitServer::kMdicnfg, mdicnfg, {kKept}});
    p->eemngctl = add({"EEMNGCTL", GigabitServer::kEemngctl, 0, {kConfigDone},
                       [this, p](NicRegister &r) { SettleConfig(*p, r); }});
    // count registers starting at offset, stride bytes apart: RXDCTL gives 0x2828, 0x2928, 0x2A28
    // and 0x2B28.
    struct Kept {
      const char *name;
      uint32_t offset, count, stride;
    };
    for (Kept k : {Kept{"PHPM", 0x0E14, 1, 4}, Kept{"EEER", 0x0E30, 1, 4}, Kept{"EEE_SU", 0x0E34, 1, 4},
                   Kept{"IPCNFG", 0x0E38, 1, 4}, Kept{"TCTL_EXT", 0x0404, 1, 4}, Kept{"RXDCTL", 0x2828, 4, 0x100},
                   Kept{"DTXSWC", 0x3500, 1, 4}, Kept{"RLPML", 0x5004, 1, 4}, Kept{"RFCTL", 0x5008, 1, 4},
                   Kept{"VT_CTL", 0x581C, 1, 4}, Kept{"TXSWC", 0x5ACC, 1, 4},
                   Kept{"HIBBA", GigabitServer::kPageSelect, 1, 4}, Kept{"UTA", 0xA000, kTableRegisters, 4}})
      add({k.name, k.offset, 0, {kKept}, nullptr, nullptr, k.count, k.stride});
    add({"MANC2H", 0x5B30, 0, {kReadOnly}});
    // FWSM, FWSTS and HICR share SettleFirmware, so the hook of any of them finishes both the
    // pending command and the pending firmware restart.
    p->fwsm = add({"FWSM", GigabitServer::kFwsm, 0, {kFwMode, kFwValid}, [this, p](NicRegister &) { SettleFirmware(*p); }});
    p->fwsts = add({"FWSTS", GigabitServer::kFirmwareStatus, 0, {kResetDone},
                    [this, p](NicRegister &) { SettleFirmware(*p); }});
    p->hicr = add({"HICR", GigabitServer::kHicr, 0, {kHostEnabled, kCommand, kStatusValid, kFirmwareReset, kMemoryBase},
                   [this, p](NicRegister &) { SettleFirmware(*p); },
                   [this, p](NicRegister &r, const NicWrite &w) { HostControlWritten(*p, r, w); }});
    // offset / 4 picks the word. A write replaces only the bits in mask: with mask 0x0000FF00 and
    // data 0x1234, only byte 1 changes, to 0x12.
    ok = ok && file.AddWindow({"HOST_IF", GigabitServer::kHostMemory, GigabitServer::kHostMemoryBytes,
                               [p](uint32_t offset) { return p->memory[offset / 4]; },
                               [p](uint32_t offset, uint32_t data, uint32_t mask) {
                                 uint32_t &word = p->memory[offset / 4];
                                 word = (word & ~mask) | (data & mask);
                               }});
    // The same semaphore window goes into every port's file.
    ok = ok && file.AddWindow(sync_.Window(GigabitServer::kSwFwSync));
    // At power-on both output-disable bits are set and both lines read high: 0x2000 | 0x800 |
    // 0x1000 | 0x4000 = 0x7800.
    p->i2c = add({"I2CPARAMS", GigabitServer::kI2cParams, kClockOeN | kDataOeN | kI2cData.Put(0, 1) | kI2cClock.Put(0, 1),
                  {kI2cDriven, kI2cData, kI2cClockOeN, kI2cClock},
                  nullptr, [this](NicRegister &r, const NicWrite &) { BusWritten(r); }});
    add({"THSTAT", GigabitServer::kThermalStatus, kTemperature.Put(0, config_.temp_c), {kTemperature}});
    // The thresholds start with bit 24 clear, so no threshold alarm counts until software enables
    // it.
    add({"THMJT", GigabitServer::kThermalMax, GigabitServer::kMaxOperatingC, {kThreshold, kThresholdEnable}});
    add({"THMIDT", GigabitServer::kThermalMiddle, 0, {kThreshold, kThresholdEnable}});
    add({"THLOWTC", GigabitServer::kThermalCaution, GigabitServer::kCautionC, {kThreshold, kThresholdEnable}});
    add({"THALARM", GigabitServer::kThermalAlarms, 0, {kCritical, kHigh, kCautionReached, kMiddleReached, kMaxReached},
         [this, p](NicRegister &r) { SettleAlarms(*p, r); }});
    // The 64-bit fuses are split into the low and high dwords.
    add({"FUSES_LOW", GigabitServer::kFusesLow, static_cast<uint32_t>(config_.silicon_fuses), {kReadOnly}});
    add({"FUSES_HIGH", GigabitServer::kFusesHigh, static_cast<uint32_t>(config_.silicon_fuses >> 32), {kReadOnly}});
    // Each reset of the file puts the port back into its power-on state. The direct call applies
    // that state now.
    file.OnReset([this, p] { PowerOnPort(*p); });
    PowerOnPort(*p);
    return ok;
  }

  // Only the shared semaphore and bus are reset here; per-port state comes back through the
  // OnReset hook that Attach installs.
  void Reset(ResetKind) override {
    sync_.Reset();
    bus_.Reset();
  }

 private:
  // The _ns fields are deadlines on the machine clock.
  struct Port {
    NicRegisterFile *file = nullptr;
    unsigned function = 0;
    NicRegister *eemngctl = nullptr, *fwsm = nullptr, *fwsts = nullptr, *hicr = nullptr, *i2c = nullptr;
    uint64_t config_done_ns = 0;
    // A snapshot of the mac.resets counter, used to detect device resets.
    uint64_t resets_seen = 0;
    bool command_pending = false;
    uint64_t command_done_ns = 0;
    bool firmware_resetting = false;
    uint64_t firmware_ready_ns = 0;
    // The host-interface memory: 0x700 / 4 = 448 words.
    std::array<uint32_t, GigabitServer::kHostMemoryBytes / 4> memory{};
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Returns 0 while the counter has never been counted.
  uint64_t DeviceResets() {
    auto &counters = machine_.counters();
    auto it = counters.find(mac_resets_);
    return it == counters.end() ? 0 : it->second;
  }

  // The snapshot of the reset counter keeps resets counted before power-on from restarting the
  // load. Any pending command or firmware restart is dropped.
  void PowerOnPort(Port &p) {
    // The MDI control register of the older server parts carries the same strap as MDICNFG.
    if (config_.sgmii_mdio)
      if (NicRegister *mdic = p.file->Find(kMdic))
        mdic->Set(mdic->value() | kExternalMdio.Put(kMdioAddress.Put(0, config_.phy_addr), 1));
    // The flash-less part's firmware may also be valid before it reports a mode.
    bool valid = config_.fw_mode != 0 || (config_.flashless && config_.fw_valid);
    // For example, a flash-less part with fw_mode 0 and fw_valid 1 shows bit 15; a server part
    // with fw_mode 0 does not.
    p.fwsm->Set(kFwMode.Put(0, config_.fw_mode) | kFwValid.Put(0, valid));
    // Bit 9 is set only for a flash-less part with mng set.
    p.hicr->Set(kHostEnabled.Put(0, config_.mng) | kMemoryBase.Put(0, config_.mng && config_.flashless));
    p.config_done_ns = Now() + GigabitServer::kConfigDoneNs;
    p.resets_seen = DeviceResets();
    p.command_pending = false;
    p.firmware_resetting = false;
  }

  // A device reset (the MAC's bit 26) starts the port's configuration load again.
  void SettleConfig(Port &p, NicRegister &r) {
    // Several resets counted between two runs restart the load only once.
    uint64_t resets = DeviceResets();
    if (resets != p.resets_seen) {
      p.resets_seen = resets;
      r.Set(kConfigDone, 0);
      p.config_done_ns = Now() + GigabitServer::kConfigDoneNs;
    }
    // Powered on at 0 ns, the bit appears on the first run at or after 3000000 ns; cfg_never_done
    // keeps it clear.
    if (Now() >= p.config_done_ns && !config_.cfg_never_done) r.Set(kConfigDone, 1u << p.function);
  }

  void HostControlWritten(Port &p, NicRegister &r, const NicWrite &w) {
    // A written command clears status-valid and arms the kCommandNs deadline; the host memory is
    // left as written.
    if (NicWrote(w, kCommand)) {
      machine_.Count(commands_);
      r.Set(kStatusValid, 0);
      p.command_pending = true;
      p.command_done_ns = Now() + GigabitServer::kCommandNs;
    }
    // The restart is edge-triggered: before 1 and after 3 starts it, but writing 3 again while the
    // field already reads 3 does not. Until the deadline, FWSTS bit 18 and FWSM both read 0.
    if (r.Get(kFirmwareReset) == 3 && kFirmwareReset.Get(w.before) != 3) {
      p.firmware_resetting = true;
      p.firmware_ready_ns = Now() + GigabitServer::kFirmwareResetNs;
      p.fwsts->Set(kResetDone, 0);
      p.fwsm->Set(0);
    }
  }

  void SettleFirmware(Port &p) {
    // With fw_no_answer the command never completes, so bit 1 stays set and bit 2 stays clear.
    if (p.command_pending && Now() >= p.command_done_ns && !config_.fw_no_answer) {
      p.command_pending = false;
      p.hicr->Set(kCommand, 0);
      p.hicr->Set(kStatusValid, 1);
    }
    // After kFirmwareResetNs the reset bits clear, bit 18 sets and FWSM shows mode 4 with bit 15.
    if (p.firmware_resetting && Now() >= p.firmware_ready_ns) {
      p.firmware_resetting = false;
      p.hicr->Set(kFirmwareReset, 0);
      p.fwsts->Set(kResetDone, 1);
      p.fwsm->Set(kFwMode.Put(0, kFirmwareLoadedMode) | kFwValid.Put(0, 1));
    }
  }

  // The sensor's alarms as the temperature stands; the firmware shares the register, so software
  // should read it only while it holds the semaphore.
  void SettleAlarms(Port &p, NicRegister &r) {
    // Counts each run of this hook while SWSM bit 1 is clear.
    if (!(GigabitMacSemaphore(machine_, number_) & kSoftwareSemaphoreHeld)) machine_.Count(unlocked_reads_);
    // The temperature comes from the board, not from the THSTAT register.
    uint32_t t = config_.temp_c;
    // A threshold counts only when its register exists, bit 24 is set and t is at or above it.
    // With t = 45, an enabled THLOWTC of 100 does not count, but an enabled THMIDT of 0 does.
    auto reached = [&](uint32_t offset) {
      NicRegister *threshold = p.file->Find(offset);
      return threshold != nullptr && threshold->Get(kThresholdEnable) && t >= threshold->Get(kThreshold);
    };
    // Critical and high ignore the threshold registers and compare against the board values.
    uint32_t v = kCritical.Put(0, t >= config_.temp_critical) | kHigh.Put(0, t >= config_.temp_high);
    v = kCautionReached.Put(v, reached(GigabitServer::kThermalCaution));
    v = kMiddleReached.Put(v, reached(GigabitServer::kThermalMiddle));
    r.Set(kMaxReached.Put(v, reached(GigabitServer::kThermalMax)));
  }

  // Example: writing 0x0200 releases the clock (output bit set) and pulls the data line low, since
  // neither data bit is set.
  void BusWritten(NicRegister &r) {
    uint32_t v = r.value();
    bool clock_released = (v & kClockOeN) || (v & kClockOut);
    bool data_released = (v & kDataOeN) || (v & kDataOut);
    bus_.Drive(data_released, clock_released, Now());
    // Both lines are read back at the same instant and copied into every port's I2CPARAMS, because
    // all ports share the bus.
    bool sda = bus_.Data(Now()), scl = bus_.Clock(Now());
    for (auto &port : ports_) {
      port->i2c->Set(kI2cData, sda);
      port->i2c->Set(kI2cClock, scl);
    }
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string commands_, mac_resets_, unlocked_reads_;
  std::vector<std::unique_ptr<Port>> ports_;
  I2cBus bus_;  // the temperature chip on it
  ResourceSemaphore sync_;  // the controller's
};

// Returns null and leaves error untouched when the section's gigabit value is neither server nor
// flashless. Values are masked to their field widths, so a temp_c of 300 becomes 44.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "gigabit");
  if (personality != "server" && personality != "flashless") return nullptr;
  Config config;
  config.flashless = personality == "flashless";
  config.link_mode = static_cast<uint32_t>(c.board.Number(c.section, "link_mode"));
  if (config.link_mode > 3) {
    *error = c.board.Where(c.section, "link_mode") + "[" + c.section + "] link_mode must be 0 to 3";
    return nullptr;
  }
  config.sgmii_mdio = c.board.Number(c.section, "sgmii_mdio") != 0;
  config.phy_addr = static_cast<uint32_t>(c.board.Number(c.section, "phy_addr")) & 0x1F;
  config.fw_mode = static_cast<uint32_t>(c.board.Number(c.section, "fw_mode")) & 0x7;
  config.fw_holds = static_cast<uint32_t>(c.board.Number(c.section, "fw_holds")) & 0xFFFF;
  config.mng = c.board.Number(c.section, "mng") != 0;
  config.temp_c = static_cast<uint32_t>(c.board.Number(c.section, "temp_c")) & 0xFF;
  config.temp_critical = static_cast<uint32_t>(c.board.Number(c.section, "temp_critical"));
  config.temp_high = static_cast<uint32_t>(c.board.Number(c.section, "temp_high"));
  config.silicon_fuses = c.board.Number(c.section, "silicon_fuses");
  config.fw_valid = c.board.Number(c.section, "fw_valid") != 0;
  if (!ParseSensorTemps(c.board.Text(c.section, "sensor_temps"), &config.sensor_temps)) {
    *error = c.board.Where(c.section, "sensor_temps") + "[" + c.section +
             "] sensor_temps must be four values 0 to 255, comma-separated";
    return nullptr;
  }
  config.cfg_never_done = c.board.Number(c.section, "fault_port_cfg_never_done") != 0;
  config.fw_no_answer = c.board.Number(c.section, "fault_fw_no_answer") != 0;
  config.i2c_no_ack = c.board.Number(c.section, "fault_i2c_no_ack") != 0;
  auto block = std::make_unique<ServerBlock>(c.machine, c.number, c.section, config);
  // Function f of the controller becomes port f, which selects its configuration-done bit.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], static_cast<unsigned>(f));
  return block;
}

// Registers the block under its name together with its board keys, each with a kind, a default
// text and a description.
NicBlockRegistration registration({
    "nic-gigabit-server",
    30,
    {{"link_mode", BoardKeyKind::kNumber, "0", "server link mode at power-on: 0 copper, 1 KX, 2 SGMII, 3 SerDes"},
     {"sgmii_mdio", BoardKeyKind::kNumber, "0", "1: the SGMII PHY is on the external MDIO pins (MDICNFG bit 31)"},
     {"manc", BoardKeyKind::kNumber, "0", "manageability control at power-on (bit 17 pass-through, 18 PHY resets blocked)"},
     {"fw_mode", BoardKeyKind::kNumber, "0", "firmware mode in FWSM bits 3:1 (0 no firmware)"},
     {"fw_holds", BoardKeyKind::kNumber, "0", "SW_FW_SYNC resources the firmware holds for good (software-bit mask)"},
     {"mng", BoardKeyKind::kNumber, "0", "1: the manageability host interface is enabled"},
     {"temp_c", BoardKeyKind::kNumber, "45", "internal thermal sensor, degrees C"},
     {"temp_critical", BoardKeyKind::kNumber, "110", "the thermal status shows critical (0x8110 bit 0) from this temperature"},
     {"temp_high", BoardKeyKind::kNumber, "90", "the thermal status shows high (0x8110 bit 1) from this temperature"},
     {"silicon_fuses", BoardKeyKind::kNumber, "0", "the 64-bit identification fuses in 0x5B7C (low) and 0x5B80 (high)"},
     {"sensor_temps", BoardKeyKind::kText, "40,41,42,43", "the temperature chip's four sensors, comma-separated"},
     {"fault_port_cfg_never_done", BoardKeyKind::kNumber, "0", "1: EEMNGCTL's configuration-done bits never set"},
     {"fault_fw_no_answer", BoardKeyKind::kNumber, "0", "1: host-interface commands are never answered"},
     {"fault_i2c_no_ack", BoardKeyKind::kNumber, "0", "1: the temperature chip never acknowledges"}},
    Make,
});

}  // namespace

}  // namespace sim
