// The module I2C bus of a 10 GbE controller's ports with the SFP module and the temperature chip
// ([nicN] xarn, see xarn_i2c.h).
#include "sim/nic/xarn/xarn_i2c.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/i2c_bus.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

// The four I2CCTL fields: bits 0 and 2 are read-only mirrors of the lines as the bus sees them,
// and bits 1 and 3 are software's open-drain outputs, where 1 releases the line and 0 pulls it
// low.
constexpr NicField kClockLine{"clock_line", 0, 0, NicAccess::kReadOnly};
constexpr NicField kClockOut{"clock_out", 1, 1, NicAccess::kReadWrite};
constexpr NicField kDataLine{"data_line", 2, 2, NicAccess::kReadOnly};
constexpr NicField kDataOut{"data_out", 3, 3, NicAccess::kReadWrite};
constexpr uint32_t kReleased = 0xF;  // both outputs released, both lines high
// Scales fault_i2c_clock_held_us to the nanoseconds the bus and devices work in; for example, 5 us
// becomes 5000 ns.
constexpr uint64_t kNsPerUs = 1000;

using SfpImage = std::vector<uint8_t>;  // empty: no module

// Settings are read once from the board section in Make and copied into the block. Each port
// rebuilds its devices from them at power-on and at every reset.
struct Config {
  // sfp[0] serves port 0 and sfp[1] serves port 1; any further function falls back to sfp[0]. An
  // empty vector leaves that port's bus without the module.
  SfpImage sfp[2];
  bool thermal_chip = false;
  std::array<uint8_t, kI2cTemperatureSensors> sensor_temps{};
  // False when fault_i2c_no_ack is set. Every device built from this Config gets this flag.
  bool answers = true;
  uint64_t stretch_ns = 0;
  bool data_held = false;
};

class XarnI2cBlock;
// Lets the free functions XarnI2cTrace and XarnSfpByte find a controller's block by machine and
// controller number. The constructor adds the entry and the destructor erases it, so a lookup
// never reaches a destroyed block.
std::map<std::pair<Machine *, unsigned>, XarnI2cBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, XarnI2cBlock *> blocks;
  return blocks;
}

// The module's two pages as devices of their own.
I2cRegisterDevice SfpPage(uint8_t address, const SfpImage &image, size_t first, const Config &config) {
  // Copies I2cRegisterDevice::kRegisters bytes starting at `first`, so the device holds its own
  // copy and writes to it leave config_ untouched. PowerOnPort passes 0 and kRegisters, so the two
  // pages take consecutive slices of the image, which LoadImage always sizes at kSfpBytes.
  std::array<uint8_t, I2cRegisterDevice::kRegisters> registers{};
  for (size_t i = 0; i < registers.size(); ++i) registers[i] = image[first + i];
  return I2cRegisterDevice(address, registers, config.answers, config.stretch_ns);
}

// One block per controller, with one Port per function. I2CCTL's read and write hooks drive and
// sample that port's bus at the machine's current time.
class XarnI2cBlock : public NicBlock {
 public:
  XarnI2cBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        bytes_(section + ".i2c.bytes"),
        bus_clears_(section + ".i2c.bus_clears") {
    Blocks()[{&machine_, number_}] = this;
  }
  ~XarnI2cBlock() override { Blocks().erase({&machine_, number_}); }

  // ports_ is indexed in Attach order. Make attaches functions 0, 1, … in order, so the index
  // equals the function number; an index past the last port gives null.
  const std::string *TraceOf(unsigned function) const {
    return function < ports_.size() ? &ports_[function]->bus.trace() : nullptr;
  }
  const I2cRegisterDevice *DeviceOf(unsigned function, uint8_t address) const {
    return function < ports_.size() ? ports_[function]->bus.Find(address) : nullptr;
  }

  bool Attach(NicRegisterFile &file, unsigned function) {
    // Each Port lives on the heap and is never moved, so the pointer `p` captured by the hooks
    // stays valid as ports_ grows.
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->i2cctl = file.Add({"I2CCTL", XarnI2c::kI2cctl, kReleased, {kClockLine, kClockOut, kDataLine, kDataOut},
                          [this, p](NicRegister &r) { ShowLines(*p, r); },
                          [this, p](NicRegister &r, const NicWrite &) { OutputsWritten(*p, r); }});
    file.OnReset([this, p] { PowerOnPort(*p); });
    // Also powered on here, so the bus has its devices before the file's first reset.
    PowerOnPort(*p);
    return p->i2cctl != nullptr;
  }

 private:
  struct Port {
    unsigned function = 0;
    NicRegister *i2cctl = nullptr;
    I2cBus bus;
    // Bus totals already added to the machine counters; ShowLines adds only the difference.
    uint64_t bytes_counted = 0, clears_counted = 0;
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Power-on and board reset: the devices start from an idle bus with the image's bytes.
  void PowerOnPort(Port &p) {
    // A fresh bus drops every device, the trace and the bus totals. The counted values are zeroed
    // with it; otherwise the next difference in ShowLines would wrap below zero.
    p.bus = I2cBus();
    p.bus.HoldDataLow(config_.data_held);
    p.bytes_counted = p.clears_counted = 0;
    const SfpImage &image = config_.sfp[p.function < 2 ? p.function : 0];
    if (!image.empty()) {
      p.bus.Add(SfpPage(XarnI2c::kSfpIdAddress, image, 0, config_));
      p.bus.Add(SfpPage(XarnI2c::kSfpDiagnosticsAddress, image, I2cRegisterDevice::kRegisters, config_));
    }
    // The temperature chip sits only on function 0's bus.
    if (p.function == 0 && config_.thermal_chip)
      p.bus.Add(I2cTemperatureChip(config_.sensor_temps, config_.answers, config_.stretch_ns));
  }

  void OutputsWritten(Port &p, NicRegister &r) {
    // A set output bit means released. ShowLines follows at once, so the register already shows a
    // line a device pulls low in answer.
    p.bus.Drive(r.Get(kDataOut) != 0, r.Get(kClockOut) != 0, Now());
    ShowLines(p, r);
  }

  // Runs on every read and after every write, so the read-only bits follow the lines over time,
  // for example while a device stretches the clock. Counter example: bus bytes 7 with 5 counted
  // adds 2 to nicN.i2c.bytes, then records 7.
  void ShowLines(Port &p, NicRegister &r) {
    r.Set(kClockLine, p.bus.Clock(Now()));
    r.Set(kDataLine, p.bus.Data(Now()));
    machine_.Count(bytes_, p.bus.bytes() - p.bytes_counted);
    machine_.Count(bus_clears_, p.bus.bus_clears() - p.clears_counted);
    p.bytes_counted = p.bus.bytes();
    p.clears_counted = p.bus.bus_clears();
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string bytes_, bus_clears_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// An image key's 512 bytes; an unset key leaves the cage empty.
bool LoadImage(NicBlockContext &c, const char *key, SfpImage *image, std::string *error) {
  // An unset or empty key returns true and leaves the image empty, which means an empty cage.
  std::string name = c.board.Text(c.section, key);
  if (name.empty()) return true;
  // A name starting with '/' is used as a path; any other name is resolved through the board's
  // StatePath.
  std::string path = name[0] == '/' ? name : c.board.StatePath(name);
  // The image is zero-filled to 512 bytes first. A missing or shorter file fails, while a longer
  // file succeeds with only its first 512 bytes.
  image->assign(XarnI2c::kSfpBytes, 0);
  FILE *f = std::fopen(path.c_str(), "rb");
  size_t got = f ? std::fread(image->data(), 1, XarnI2c::kSfpBytes, f) : 0;
  if (f) std::fclose(f);
  if (got == XarnI2c::kSfpBytes) return true;
  *error = c.board.Where(c.section, key) + "[" + c.section + "] " + key + " " + path + " must hold the module's 512 bytes";
  return false;
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "xarn");
  // The MAC core checks the personality's name and refuses a bad one.
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  Config config;
  if (!LoadImage(c, "sfp_image", &config.sfp[0], error)) return nullptr;
  // Port 1 starts as a copy of port 0's image; sfp_image_port1 replaces it only when that key is
  // set.
  config.sfp[1] = config.sfp[0];
  if (!c.board.Text(c.section, "sfp_image_port1").empty() && !LoadImage(c, "sfp_image_port1", &config.sfp[1], error))
    return nullptr;
  // sfp_present = 0 empties both cages even when images loaded.
  if (c.board.Number(c.section, "sfp_present") == 0) {
    config.sfp[0].clear();
    config.sfp[1].clear();
  }
  config.thermal_chip = c.board.Number(c.section, "thermal_chip") != 0;
  if (!ParseSensorTemps(c.board.Text(c.section, "sensor_temps"), &config.sensor_temps)) {
    *error = c.board.Where(c.section, "sensor_temps") + "[" + c.section +
             "] sensor_temps must be four values 0 to 255, comma-separated";
    return nullptr;
  }
  config.answers = c.board.Number(c.section, "fault_i2c_no_ack") == 0;
  // For example, fault_i2c_clock_held_us = 5 gives stretch_ns 5000.
  config.stretch_ns = c.board.Number(c.section, "fault_i2c_clock_held_us") * kNsPerUs;
  config.data_held = c.board.Number(c.section, "fault_i2c_data_held") != 0;
  auto block = std::make_unique<XarnI2cBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], static_cast<unsigned>(f));
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-i2c",
    23,
    {{"sfp_image_port1", BoardKeyKind::kText, nullptr, "xarn: port 1's SFP module's 512 bytes; empty: sfp_image's"},
     {"sfp_present", BoardKeyKind::kNumber, "1", "xarn: 0 the SFP cages are empty"},
     {"thermal_chip", BoardKeyKind::kNumber, "0", "xarn: 1 the temperature chip sits on port 0's I2C bus at 0xF8"},
     {"fault_i2c_clock_held_us", BoardKeyKind::kNumber, "0",
      "xarn: microseconds every I2C device holds the clock low after each acknowledge"},
     {"fault_i2c_data_held", BoardKeyKind::kNumber, "0", "xarn: 1 a device holds the I2C data line low for good"},
     {"fault_i2c_grant_never", BoardKeyKind::kNumber, "0", "xarn: 1 device 0x1558's I2C bus request is never granted"}},
    Make,
});

}  // namespace

// Returns false for an unknown controller or for a function beyond its ports; otherwise it copies
// the bus trace out.
bool XarnI2cTrace(Machine &machine, unsigned number, unsigned function, std::string *trace) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  const std::string *found = block->second->TraceOf(function);
  if (!found) return false;
  *trace = *found;
  return true;
}

bool XarnSfpByte(Machine &machine, unsigned number, unsigned function, uint8_t address, uint8_t offset,
                 uint8_t *value) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  // Find returns null when no device answers at that address, which happens when the cage is
  // empty. The register read is the device's current byte, including anything software wrote.
  const I2cRegisterDevice *device = block->second->DeviceOf(function, address);
  if (!device) return false;
  *value = device->Register(offset);
  return true;
}

}  // namespace sim
