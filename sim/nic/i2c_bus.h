// A two-wire (I2C) bus as the simulated controllers let software bit-bang it, and the devices on
// it that are a register pointer into 256 byte registers (a temperature chip, an SFP module's ID
// EEPROM at 0xA0 and its diagnostics at 0xA2).
//
// Both lines are open drain: a line is high only while nobody pulls it low. Software drives its
// two outputs through a controller register; when one write moves both, the data line moves
// first, then the clock.
//
// A device answers one address (the 8-bit form, bit 0 the read/write bit). It samples the data
// line on the clock's rising edge and changes its own output only while the clock is low. A data
// change while the clock is high is a start (falling) or stop (rising) condition, which ends any
// byte in progress: a transfer that breaks the protocol is ignored, as real devices ignore it.
//   write: the first byte after the address sets the register pointer, each further byte
//          writes the register at the pointer and moves it on
//   read:  the register at the pointer, then the next for as long as the master acknowledges;
//          a missing acknowledge ends the transfer
// A device acknowledges its address and every byte written to it, unless it was made not to
// answer. A device given a stretch holds the clock low for that long after each acknowledge clock
// of a transfer it takes part in; the clock rises once the master has let go of it too.
//
// The bus counts the bytes its devices took or gave (their address bytes included) and the bus
// clears it saw: nine or more clock pulses with the data line high that end in a start
// condition (what a master does to free a device stuck in the middle of a byte). It keeps a trace
// of what went over it: "S" a start, "P" a stop, and each byte after a start as two hex digits
// with "+" when the ninth clock found the data line low (acknowledged) and "-" when high, all
// separated by blanks ("S A0+ 00+ S A1+ 03- P"); the newest kTraceLimit characters are kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class I2cRegisterDevice {
 public:
  static constexpr unsigned kRegisters = 256;

  // address: the 8-bit form with bit 0 clear; answers: false makes it ignore every transfer.
  I2cRegisterDevice(uint8_t address, const std::array<uint8_t, kRegisters> &registers, bool answers = true,
                    uint64_t stretch_ns = 0);

  uint8_t address() const { return address_; }
  uint8_t Register(uint8_t index) const { return registers_[index]; }
  bool PullsDataLow() const { return pulls_data_low_; }
  bool HoldsClockLow(uint64_t now_ns) const { return now_ns < clock_held_until_ns_; }

  // The lines as the bus has them now; answers the bytes this change completed (0 or 1).
  unsigned Lines(bool data, bool clock, uint64_t now_ns);
  // Back to an idle bus; the registers keep what they hold.
  void Reset();

 private:
  enum class State { kIdle, kAddress, kWrite, kSend };

  void Start();
  void Rising();
  unsigned Falling(uint64_t now_ns);
  void Load();
  void Drive();

  uint8_t address_;
  bool answers_;
  uint64_t stretch_ns_;
  std::array<uint8_t, kRegisters> registers_;
  State state_ = State::kIdle;
  bool data_ = true, clock_ = true, pulls_data_low_ = false;
  uint64_t clock_held_until_ns_ = 0;
  unsigned bit_ = 0;
  uint8_t shift_ = 0, out_ = 0, pointer_ = 0;
  bool reading_ = false, pointer_set_ = false, master_acked_ = false;
};

class I2cBus {
 public:
  void Add(const I2cRegisterDevice &device) { devices_.push_back(device); }
  // The device that answers at address, or null.
  const I2cRegisterDevice *Find(uint8_t address) const {
    for (const I2cRegisterDevice &d : devices_)
      if (d.address() == address) return &d;
    return nullptr;
  }
  // Software's two outputs after a write (true: released, false: pulled low).
  void Drive(bool data_released, bool clock_released, uint64_t now_ns);
  // The lines as they are now: a device's stretch may have ended since the last change.
  bool Data(uint64_t now_ns);
  bool Clock(uint64_t now_ns);
  uint64_t bytes() const { return bytes_; }
  uint64_t bus_clears() const { return bus_clears_; }
  const std::string &trace() const { return trace_; }
  // A device that holds the data line low for good (a fault of the board).
  void HoldDataLow(bool held) { data_held_ = held; }
  // Idle, with software's outputs released.
  void Reset();

  static constexpr size_t kTraceLimit = 65536;

 private:
  static constexpr unsigned kBusClearClocks = 9;
  static constexpr unsigned kClocksPerByte = 9;  // eight bits and the acknowledge

  bool DataLine() const;
  bool ClockLine(uint64_t now_ns) const;
  // Hands every change of the lines to the devices until the lines stay as they are.
  void Settle(uint64_t now_ns);
  void Watch(bool data, bool clock);
  void Trace(const std::string &item);

  std::vector<I2cRegisterDevice> devices_;
  bool master_data_ = true, master_clock_ = true;
  bool data_ = true, clock_ = true;  // as last handed to the devices
  unsigned high_clocks_ = 0;         // clock pulses with the data line high since the last condition
  bool data_held_ = false;
  bool in_transfer_ = false;  // between a start and a stop
  unsigned clocks_ = 0;       // of the byte on the bus
  uint8_t shift_ = 0;
  uint64_t bytes_ = 0, bus_clears_ = 0;
  std::string trace_;
};

// The temperature chip of the controllers' boards: it answers at 0xF8; registers 0x00, 0x01, 0x23
// and 0x2A hold its four sensors' temperatures, 0x20, 0x19, 0x1A and 0x30 their limits; every
// register keeps what is written (the limits start at 0).
constexpr uint8_t kI2cTemperatureChipAddress = 0xF8;
constexpr unsigned kI2cTemperatureSensors = 4;
I2cRegisterDevice I2cTemperatureChip(const std::array<uint8_t, kI2cTemperatureSensors> &temps, bool answers = true,
                                     uint64_t stretch_ns = 0);
// The board key's form of the four temperatures: values 0 to 255, comma-separated.
bool ParseSensorTemps(const std::string &text, std::array<uint8_t, kI2cTemperatureSensors> *temps);

}  // namespace sim
