// The module I2C bus of the simulated 10 GbE controllers ([nicN] xarn, every family) and the
// devices on it, and the pin control register that shares the bus on device 0x1558. Each port
// has its own bus; the bus itself (open-drain lines, how devices answer, stretch and count) is
// sim/nic/i2c_bus.h.
//
//   0x00028 I2CCTL  bit 0 the clock line as it is (read-only), bit 1 clock output (set releases
//                   the line, clear pulls it low), bit 2 the data line as it is (read-only), bit
//                   3 data output (likewise); both outputs released at power-on
// The pin control register (ESDP 0x00020) with device 0x1558's bus grant is xarn_link.h's.
//
// On each port's bus:
//   0xA0, 0xA2   the SFP module: its ID EEPROM answers the first 256 bytes of [nicN] sfp_image
//                (a file of 512 bytes beside board.ini, or a path), its diagnostics the other 256
//                (port 1: [nicN] sfp_image_port1 when set). No image, or [nicN] sfp_present = 0:
//                the cage is empty. Bytes written to the module stay until the board powers on or resets again.
//   0xF8         (port 0, [nicN] thermal_chip = 1) the temperature chip: [nicN] sensor_temps
//                (declared by the gigabit server) in its temperature registers, limits kept
//
// Keys of [nicN]: sfp_image (declared by the gigabit PHY), sfp_image_port1, sfp_present (1),
// thermal_chip (0), sensor_temps, and the faults fault_i2c_no_ack (declared by the gigabit
// server: no device acknowledges), fault_i2c_clock_held_us (every device holds the clock low
// that long after each acknowledge), fault_i2c_data_held (a device holds the data line low for
// good), fault_i2c_grant_never.
// Counters: nicN.i2c.bytes (bytes the devices took or gave), nicN.i2c.bus_clears. The trace of
// each port's bus: XarnI2cTrace below.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Machine;

struct XarnI2c {
  static constexpr uint32_t kI2cctl = 0x00028, kEsdp = 0x00020;
  static constexpr uint64_t kGrantNs = 1000000;
  static constexpr uint16_t kSharedBusDevice = 0x1558;
  static constexpr uint32_t kSfpBytes = 512;
  static constexpr uint8_t kSfpIdAddress = 0xA0, kSfpDiagnosticsAddress = 0xA2;
};

// What went over port `function`'s bus of controller `number` since power-on (the bus trace of
// i2c_bus.h); false when that controller has no 10 GbE I2C bus.
bool XarnI2cTrace(Machine &machine, unsigned number, unsigned function, std::string *trace);

// Register offset of the SFP module's page at device address (0xA0 or 0xA2) on that port's bus,
// as the module holds it now (bytes software wrote included); false when the cage is empty.
bool XarnSfpByte(Machine &machine, unsigned number, unsigned function, uint8_t address, uint8_t offset,
                 uint8_t *value);

}  // namespace sim
