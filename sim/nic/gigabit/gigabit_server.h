// The server and flash-less gigabit controllers' own registers ([nicN] gigabit = server or
// flashless): the resource semaphore shared with a firmware stand-in, the manageability host
// interface, the link-mode and MDIO configuration, the per-port configuration-done bits, the
// energy-efficient-Ethernet registers, the bit-banged two-wire bus with a temperature chip, and
// the internal thermal sensor.
//
// Register map ("kept": read-write storage)
//   0x0018 CTRL_EXT   kept (bit 13 reloads the settings, gigabit_mac.h); bits 23:22 the link mode at power-on from [nicN] link_mode (0 copper,
//                     1 1000BASE-KX, 2 SGMII, 3 SerDes); bit 7 powers the SFP cage down (the
//                     module's bytes then answer with the I2C error bit); bit 25 enables the I2C
//                     command register (clear at power-on: commands are not carried); see
//                     gigabit_phy.h
//   0x0E04 MDICNFG    kept; at power-on bit 31 (external MDIO) and bits 25:21 = [nicN] phy_addr
//                     when [nicN] sgmii_mdio = 1; MDIC 0x0020 shows the same bits at power-on
//                     (its bit 31 read-only), as the older server parts keep them there
//   0x0E14 PHPM, 0x0E30 EEER, 0x0E34 EEE_SU, 0x0E38 IPCNFG, 0x0404 TCTL_EXT, 0x2828 + 0x100 n
//   RXDCTL (4), 0x3500 DTXSWC, 0x5004 RLPML, 0x5008 RFCTL, 0x581C VT_CTL, 0x5ACC TXSWC,
//   0x8F40 HIBBA (firmware page), 0xA000 UTA (128)   kept
//   0x1010 EEMNGCTL   bits 21:18 configuration done of ports 0-3 (read-only): clear at power-on
//                     and after a device reset, set kConfigDoneNs later
//   0x5820 MANC       (the MAC's kept register) power-on and reset value [nicN] manc (device,
//                     global and board resets alike): bit 17 the firmware receives manageability
//                     traffic, bit 18 PHY resets blocked
//   0x5B30 MANC2H state, reads 0 (pass-through not turned off)
//   0x5B54 FWSM       (read-only) bits 3:1 the firmware mode [nicN] fw_mode, bit 15 once the
//                     firmware runs (fw_mode not 0, or after a firmware load); flashless: bit 15
//                     also at power-on with [nicN] fw_valid = 1 (declared by chipset_lan_registers)
//   0x5B5C SW_FW_SYNC (the controller's) bits 15:0 resources software holds (kept); bits 31:16
//                     the firmware's: [nicN] fw_holds << 16, held for good. The firmware stand-in
//                     never takes what software holds.
//   0x8F00 HICR       bit 0 interface enabled ([nicN] mng = 1; read-only); bit 1 command pending:
//                     a written 1 starts the command, which the firmware finishes kCommandNs later
//                     (bit 1 clears, bit 2 status valid sets; the memory is left as written);
//                     bit 2 read-only; bits 6, 7 firmware reset: bits 6 and 7 written together
//                     restart the firmware, 0x1500 bit 18 sets kFirmwareResetNs later and FWSM
//                     shows mode 4 with bit 15; bit 9 memory base enable (read-only, flashless
//                     with mng = 1)
//   0x8800-0x8EFF     host-interface memory (1792 bytes), kept
//   0x1500 FWSTS      bit 18 firmware reset done (read-only)
//   0x102C I2CPARAMS  the two-wire bus: bit 9 clock out, 10 data out, 11 data output disable,
//                     13 clock output disable (kept), 12 the data line, 14 the clock line (read):
//                     a line is low when either side pulls it low (open drain). A write moves the
//                     data line first, then the clock. On the bus a temperature chip answers at
//                     0xF8: a write sets its register pointer (then writes the register), a read
//                     answers the register at the pointer; registers 0x00, 0x01, 0x23, 0x2A the
//                     four temperatures of [nicN] sensor_temps, 0x20, 0x19, 0x1A, 0x30 their
//                     limits (kept).
//   0x8100 THSTAT     bits 7:0 [nicN] temp_c
//   0x8104 THMJT, 0x8108 THMIDT, 0x810C THLOWTC   thresholds: bits 7:0 the temperature (power-on
//                     110, 0, 100), bit 24 enables the threshold's alarm; kept
//   0x8110 THALARM    (read-only) bit 0 temp_c at or above [nicN] temp_critical (110), bit 1 at or
//                     above temp_high (90); bits 13, 21, 29 temp_c at or above the enabled
//                     threshold of 0x810C, 0x8108, 0x8104. The firmware shares the sensor: a read
//                     while software does not hold SWSM bit 1 counts nicN.thermal.unlocked_reads
//   0x5B7C, 0x5B80    the identification fuses (read-only): [nicN] silicon_fuses, low and high
//                     dword
//
// Faults of [nicN]: fault_port_cfg_never_done (EEMNGCTL's bits never set), fault_fw_no_answer
// (a command's pending bit never clears), fault_i2c_no_ack (the chip never acknowledges).
// Counters: nicN.swfw.writes (software writes of SW_FW_SYNC), nicN.hicr.commands,
// nicN.thermal.unlocked_reads.
#pragma once

#include <cstdint>

namespace sim {

struct GigabitServer {
  static constexpr uint32_t kCtrlExt = 0x0018, kMdicnfg = 0x0E04, kEemngctl = 0x1010, kI2cParams = 0x102C;
  static constexpr uint32_t kFwsm = 0x5B54, kSwFwSync = 0x5B5C, kHicr = 0x8F00, kHostMemory = 0x8800;
  static constexpr uint32_t kHostMemoryBytes = 0x700, kFirmwareStatus = 0x1500, kPageSelect = 0x8F40;
  static constexpr uint32_t kThermalStatus = 0x8100, kThermalMax = 0x8104, kThermalCaution = 0x810C;
  static constexpr uint32_t kThermalMiddle = 0x8108, kThermalAlarms = 0x8110;
  static constexpr uint32_t kFusesLow = 0x5B7C, kFusesHigh = 0x5B80;
  static constexpr uint64_t kConfigDoneNs = 3000000;
  static constexpr uint64_t kCommandNs = 2000000;
  static constexpr uint64_t kFirmwareResetNs = 10000000;
  static constexpr uint32_t kSensorAddress = 0xF8;
  static constexpr uint32_t kMaxOperatingC = 110, kCautionC = 100;
};

}  // namespace sim
