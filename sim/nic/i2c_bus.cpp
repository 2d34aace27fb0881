/*
 * Models an open-drain I2C bus. The master releases or pulls its two lines, and each device pulls
 * data low or stretches the clock; the bus settles the wired-AND levels and feeds every change to
 * each register device. I2cRegisterDevice is a slave with a register pointer: the first written
 * byte sets the pointer, later written bytes store at it and advance it, and reads start at the
 * pointer and advance it. The bus also traces start, stop and each byte with its acknowledge,
 * counts completed bytes, and counts bus-clear sequences.
 */
#include "sim/nic/i2c_bus.h"

#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

constexpr unsigned kByteBits = 8;
constexpr uint8_t kReadBit = 0x01;
// A device's reaction to an edge moves the data line at most once more; a bound keeps a change
// that feeds itself from looping.
constexpr unsigned kSettleRounds = 4;
// Sensor i of the temperature chip reads at register kTemperatureRegisters[i].
constexpr uint8_t kTemperatureRegisters[kI2cTemperatureSensors] = {0x00, 0x01, 0x23, 0x2A};
// The largest value a register byte can hold.
constexpr unsigned long kMaxTemperature = 255;

}  // namespace

I2cRegisterDevice::I2cRegisterDevice(uint8_t address, const std::array<uint8_t, kRegisters> &registers, bool answers,
                                     uint64_t stretch_ns)
    : address_(static_cast<uint8_t>(address & ~kReadBit)),
      answers_(answers),
      stretch_ns_(stretch_ns),
      registers_(registers) {}

// A data change while the clock is high is a start (falling) or a stop (rising); while the clock
// is low it is only recorded. Data is handled before the clock, and the return value counts the
// bytes that ended at this falling clock.
unsigned I2cRegisterDevice::Lines(bool data, bool clock, uint64_t now_ns) {
  unsigned bytes = 0;
  if (data != data_) {
    if (clock_) {
      if (!data) {
        Start();
      } else {
        state_ = State::kIdle;  // stop
        pulls_data_low_ = false;
      }
    }
    data_ = data;
  }
  if (clock != clock_) {
    clock_ = clock;
    if (clock)
      Rising();
    else
      bytes = Falling(now_ns);
  }
  return bytes;
}

// Both lines are taken as released (high), and no clock is held.
void I2cRegisterDevice::Reset() {
  state_ = State::kIdle;
  pulls_data_low_ = false;
  data_ = clock_ = true;
  clock_held_until_ns_ = 0;
}

void I2cRegisterDevice::Start() {
  // A device that does not answer goes idle, so it never acknowledges. A repeated start clears
  // pointer_set_ but keeps pointer_, so a write that sets the pointer, then a restart and a read,
  // reads from that pointer.
  state_ = answers_ ? State::kAddress : State::kIdle;
  bit_ = 0;
  shift_ = 0;
  pointer_set_ = false;
  pulls_data_low_ = false;
}

// The first eight rising clocks of a received byte shift in the data line. In send, the ninth
// samples the master's acknowledge (data low).
void I2cRegisterDevice::Rising() {
  if (state_ == State::kIdle) return;
  if (bit_ < kByteBits && state_ != State::kSend) shift_ = static_cast<uint8_t>(shift_ << 1 | (data_ ? 1 : 0));
  if (bit_ == kByteBits && state_ == State::kSend) master_acked_ = !data_;
  ++bit_;
}

// bit_ counts the rising clocks of the current byte.
unsigned I2cRegisterDevice::Falling(uint64_t now_ns) {
  if (state_ == State::kIdle) return 0;
  if (bit_ == kByteBits) {  // the byte's last clock is over: the acknowledge clock comes
    if (state_ == State::kSend) {
      // After the device has sent eight bits it lets go of data, so that the master can drive the
      // acknowledge.
      pulls_data_low_ = false;  // the master acknowledges
      return 0;
    }
    if (state_ == State::kAddress) {
      if ((shift_ & ~kReadBit) != address_) {
        state_ = State::kIdle;
        return 0;
      }
      reading_ = (shift_ & kReadBit) != 0;
    } else if (!pointer_set_) {
      pointer_ = shift_;
      pointer_set_ = true;
    } else {
      // pointer_ wraps from 255 to 0 through its uint8_t type.
      registers_[pointer_] = shift_;
      pointer_ = static_cast<uint8_t>(pointer_ + 1);
    }
    // Every byte that is kept, whether address, pointer or data, is acknowledged by pulling data
    // low through the ninth clock.
    pulls_data_low_ = true;
    return 0;
  }
  if (bit_ > kByteBits) {  // the acknowledge clock is over
    pulls_data_low_ = false;
    bit_ = 0;
    shift_ = 0;
    if (state_ == State::kAddress) {
      state_ = reading_ ? State::kSend : State::kWrite;
    } else if (state_ == State::kSend) {
      // A master that did not acknowledge ends the read. The byte still counts.
      if (!master_acked_) {
        state_ = State::kIdle;
        return 1;
      }
      pointer_ = static_cast<uint8_t>(pointer_ + 1);
    }
    // Each completed byte holds the clock low for stretch_ns_ from now.
    clock_held_until_ns_ = now_ns + stretch_ns_;
    // A read begins here right after the address, loading the register at the pointer.
    if (state_ == State::kSend) Load();
    return 1;
  }
  // After each falling clock bit_ bits are out, so Drive puts bit 7 - bit_ on the line; the most
  // significant bit goes first, right after Load.
  if (state_ == State::kSend) Drive();
  return 0;
}

void I2cRegisterDevice::Load() {
  out_ = registers_[pointer_];
  Drive();
}

// A 0 bit pulls data low, and a 1 bit releases it to the pull-up.
void I2cRegisterDevice::Drive() { pulls_data_low_ = !((out_ >> (kByteBits - 1 - bit_)) & 1); }

// Data changes before clock, with a settle around each step, so that when the master moves both
// lines the devices see the data edge under the old clock level. That is how a start or stop with
// the clock high is seen. The first settle catches up on a clock stretch that has expired.
void I2cBus::Drive(bool data_released, bool clock_released, uint64_t now_ns) {
  Settle(now_ns);
  master_data_ = data_released;
  Settle(now_ns);
  master_clock_ = clock_released;
  Settle(now_ns);
}

bool I2cBus::Data(uint64_t now_ns) {
  // Settling first lets a clock stretch that ended by now_ns release the lines before they are
  // read.
  Settle(now_ns);
  return data_;
}

bool I2cBus::Clock(uint64_t now_ns) {
  Settle(now_ns);
  return clock_;
}

void I2cBus::Reset() {
  for (I2cRegisterDevice &device : devices_) device.Reset();
  master_data_ = master_clock_ = data_ = clock_ = true;
  high_clocks_ = 0;
  in_transfer_ = false;
}

bool I2cBus::DataLine() const {
  // The wired-AND: high only when the master releases the line, data_held_ is clear, and no device
  // pulls it low.
  if (!master_data_ || data_held_) return false;
  for (const I2cRegisterDevice &device : devices_)
    if (device.PullsDataLow()) return false;
  return true;
}

bool I2cBus::ClockLine(uint64_t now_ns) const {
  if (!master_clock_) return false;
  for (const I2cRegisterDevice &device : devices_)
    if (device.HoldsClockLow(now_ns)) return false;
  return true;
}

void I2cBus::Settle(uint64_t now_ns) {
  // A change is traced and passed to every device. A device's reaction, such as pulling data low
  // to acknowledge, can move the line again, so the bus recomputes it until it is stable, for at
  // most kSettleRounds rounds.
  for (unsigned round = 0; round < kSettleRounds; ++round) {
    bool data = DataLine(), clock = ClockLine(now_ns);
    if (data == data_ && clock == clock_) return;
    Watch(data, clock);
    data_ = data;
    clock_ = clock;
    for (I2cRegisterDevice &device : devices_) bytes_ += device.Lines(data, clock, now_ns);
  }
}

void I2cBus::Watch(bool data, bool clock) {
  // Called before data_ and clock_ take the new levels, so they still hold the old ones. A start
  // that follows at least kBusClearClocks rising clocks with data high counts as a bus clear.
  if (data != data_ && clock_) {  // a start or stop condition
    if (!data && high_clocks_ >= kBusClearClocks) ++bus_clears_;
    high_clocks_ = 0;
    in_transfer_ = !data;
    clocks_ = 0;
    shift_ = 0;
    Trace(data ? "P" : "S");
  }
  if (!clock || clock_) return;
  // high_clocks_ counts consecutive rising clocks with data high; a clock with data low, a start
  // or a stop restarts it.
  high_clocks_ = data ? high_clocks_ + 1 : 0;
  if (!in_transfer_) return;
  if (++clocks_ < kClocksPerByte) {
    shift_ = static_cast<uint8_t>(shift_ << 1 | (data ? 1 : 0));
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  // On the byte's last clock the data line is the acknowledge: '+' for low, '-' for high. An
  // acknowledged byte 0xA0 traces as "A0+".
  Trace(std::string{kHex[shift_ >> 4], kHex[shift_ & 0xF], data ? '-' : '+'});
  clocks_ = 0;
  shift_ = 0;
}

void I2cBus::Trace(const std::string &item) {
  if (!trace_.empty()) trace_ += ' ';
  trace_ += item;
  // Only the newest kTraceLimit characters are kept, dropped from the front.
  if (trace_.size() > kTraceLimit) trace_.erase(0, trace_.size() - kTraceLimit);
}

I2cRegisterDevice I2cTemperatureChip(const std::array<uint8_t, kI2cTemperatureSensors> &temps, bool answers,
                                     uint64_t stretch_ns) {
  // Registers that are not temperature registers read 0.
  std::array<uint8_t, I2cRegisterDevice::kRegisters> registers{};
  for (unsigned i = 0; i < kI2cTemperatureSensors; ++i) registers[kTemperatureRegisters[i]] = temps[i];
  return I2cRegisterDevice(kI2cTemperatureChipAddress, registers, answers, stretch_ns);
}

// Expects exactly kI2cTemperatureSensors comma-separated numbers. strtoul with base 0 accepts 0x
// and leading-0 octal forms. An empty item, an extra item, trailing characters or a value over 255
// fail, possibly after some entries of temps are written.
bool ParseSensorTemps(const std::string &text, std::array<uint8_t, kI2cTemperatureSensors> *temps) {
  std::stringstream in(text);
  std::string item;
  unsigned i = 0;
  while (std::getline(in, item, ',')) {
    if (i == kI2cTemperatureSensors || item.empty()) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(item.c_str(), &end, 0);
    if (*end != '\0' || v > kMaxTemperature) return false;
    (*temps)[i++] = static_cast<uint8_t>(v);
  }
  return i == kI2cTemperatureSensors;
}

}  // namespace sim
