// A plain I2C master for the bus models' tests: each step sets both of its outputs (data, then
// clock) through the function the test gives, and reads the data line back through the other.
// Steps are whole: a test that wants to break the protocol calls Lines itself.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace i2c_test {

class Master {
 public:
  Master(std::function<void(bool data, bool clock)> lines, std::function<bool()> data_line)
      : lines_(std::move(lines)), data_line_(std::move(data_line)) {}

  void Lines(bool data, bool clock) { lines_(data, clock); }
  void Start() {
    Lines(true, true);
    Lines(false, true);
    Lines(false, false);
  }
  void Stop() {
    Lines(false, false);
    Lines(false, true);
    Lines(true, true);
  }
  // True when the device acknowledged.
  bool Write(uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
      bool bit = (byte >> i) & 1;
      Lines(bit, false);
      Lines(bit, true);
      Lines(bit, false);
    }
    return Acknowledged();
  }
  // ack: whether the master acknowledges (asks for another byte).
  uint8_t Read(bool ack) {
    uint8_t byte = 0;
    for (int i = 7; i >= 0; --i) {
      Lines(true, false);
      Lines(true, true);
      byte = static_cast<uint8_t>(byte << 1 | (data_line_() ? 1 : 0));
    }
    Lines(true, false);
    Lines(!ack, false);
    Lines(!ack, true);
    Lines(!ack, false);
    return byte;
  }
  // The random read of one register; false when a byte went unacknowledged.
  bool ReadRegister(uint8_t device, uint8_t reg, uint8_t *value) {
    Start();
    bool ok = Write(device) && Write(reg);
    Start();
    ok = ok && Write(static_cast<uint8_t>(device | 1));
    *value = ok ? Read(false) : 0;
    Stop();
    return ok;
  }
  bool WriteRegister(uint8_t device, uint8_t reg, uint8_t value) {
    Start();
    bool ok = Write(device) && Write(reg) && Write(value);
    Stop();
    return ok;
  }

 private:
  bool Acknowledged() {
    Lines(true, false);
    Lines(true, true);
    bool ack = !data_line_();
    Lines(true, false);
    return ack;
  }

  std::function<void(bool, bool)> lines_;
  std::function<bool()> data_line_;
};

}  // namespace i2c_test
