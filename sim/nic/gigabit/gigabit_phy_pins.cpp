// The management interface of the early personality on device-control pins: software clocks
// IEEE 802.3 clause 22 frames through CTRL bit 20 (data), 21 (clock), 24 (data is an output)
// and 25 (clock is an output), and the PHY answers on the same data pin.
//
// The PHY samples the data pin on each rising clock edge while software drives it (bit 24 set).
// A frame starts only after at least 32 preamble ones: 01 (start), the opcode (10 read, 01
// write), the 5-bit PHY address and the 5-bit register. A write goes on with the turnaround 10
// and 16 data bits, then reaches the PHY. After a read request the PHY drives the pin on the
// rising edges that follow while bit 24 is clear: the turnaround 0 on the first, then the 16
// data bits, most significant first; the edge after them ends the frame. A start bit without
// the full preamble, or another opcode, is ignored. While CTRL_EXT bit 8 is set with bit 4 low
// the PHY is held in reset and ignores the pins. Each frame that reached the PHY counts
// nicN.mdio.pin_frames.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_registers.h"

namespace sim {
namespace {

constexpr uint32_t kCtrlData = 0x00100000u, kCtrlClock = 0x00200000u, kCtrlDataOut = 0x01000000u;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kResetPin = 0x0010u, kResetPinOut = 0x0100u;
constexpr uint32_t kPreambleOnes = 32;
constexpr uint32_t kHeaderBits = 14, kWriteFrameBits = 32;
constexpr uint32_t kStart = 0x1, kOpRead = 0x2, kOpWrite = 0x1;
constexpr uint32_t kStartShift = 12, kOpShift = 10, kAddressShift = 5, kFieldMask = 0x1F, kTwoBits = 0x3;
constexpr uint32_t kDataBits = 16;
constexpr uint16_t kDataMask = 0xFFFF;

class PinInterface : public GigabitPhyExtension {
 public:
  PinInterface(NicRegisterFile &file, const std::string &section) : file_(file), counter_(section + ".mdio.pin_frames") {}

  void PowerOn(GigabitPhyView &) override { Idle(); }

  void DeviceControlWritten(GigabitPhyView &phy, NicRegister &ctrl) override {
    uint32_t value = ctrl.value();
    bool clock = (value & kCtrlClock) != 0;
    bool rising = clock && !clock_;
    clock_ = clock;
    if (!rising || HeldInReset()) return;
    bool driven = (value & kCtrlDataOut) != 0;
    if (phase_ == Phase::kAnswer && !driven) {
      Answer(ctrl);
      return;
    }
    if (!driven) return;
    Sample(phy, (value & kCtrlData) != 0);
  }

 private:
  enum class Phase { kPreamble, kHeader, kWriteData, kAnswer };

  bool HeldInReset() const {
    NicRegister *ext = file_.Find(kCtrlExt);
    return ext && (ext->value() & kResetPinOut) && !(ext->value() & kResetPin);
  }

  void Idle() {
    phase_ = Phase::kPreamble;
    ones_ = 0;
    bits_ = 0;
    shift_ = 0;
    answer_edge_ = 0;
  }

  void Sample(GigabitPhyView &phy, bool bit) {
    switch (phase_) {
      case Phase::kAnswer:  // software took the pin back: the read is abandoned
        Idle();
        [[fallthrough]];
      case Phase::kPreamble:
        if (bit) {
          ++ones_;
        } else if (ones_ >= kPreambleOnes) {
          phase_ = Phase::kHeader;
          shift_ = 0;
          bits_ = 1;  // the start's first bit
        } else {
          ones_ = 0;
        }
        return;
      case Phase::kHeader:
      case Phase::kWriteData:
        shift_ = shift_ << 1 | (bit ? 1 : 0);
        ++bits_;
        if (phase_ == Phase::kHeader && bits_ == kHeaderBits) Header(phy);
        else if (phase_ == Phase::kWriteData && bits_ == kWriteFrameBits) {
          phy.Frame(true, address_, reg_, static_cast<uint16_t>(shift_ & kDataMask));
          phy.machine().Count(counter_.c_str());
          Idle();
        }
        return;
    }
  }

  void Header(GigabitPhyView &phy) {
    uint32_t start = (shift_ >> kStartShift) & kTwoBits, op = (shift_ >> kOpShift) & kTwoBits;
    address_ = (shift_ >> kAddressShift) & kFieldMask;
    reg_ = shift_ & kFieldMask;
    if (start != kStart || (op != kOpRead && op != kOpWrite)) {
      Idle();
      return;
    }
    if (op == kOpWrite) {
      phase_ = Phase::kWriteData;
      return;
    }
    answer_ = phy.Frame(false, address_, reg_, 0);
    phy.machine().Count(counter_.c_str());
    phase_ = Phase::kAnswer;
    answer_edge_ = 0;
  }

  void Answer(NicRegister &ctrl) {
    bool bit = false;
    if (answer_edge_ == 0) {
      bit = false;  // the turnaround
    } else if (answer_edge_ <= kDataBits) {
      bit = (answer_ >> (kDataBits - answer_edge_)) & 1;
    } else {
      bit = true;  // released: the line idles high
      Idle();
    }
    ++answer_edge_;
    uint32_t value = ctrl.value();
    ctrl.Set(bit ? value | kCtrlData : value & ~kCtrlData);
  }

  NicRegisterFile &file_;
  std::string counter_;
  bool clock_ = false;
  Phase phase_ = Phase::kPreamble;
  uint32_t ones_ = 0, bits_ = 0, shift_ = 0, address_ = 0, reg_ = 0, answer_edge_ = 0;
  uint16_t answer_ = 0;
};

GigabitPhyExtensionRegistration registration({
    "phy-early-pins",
    10,
    0x00000000,
    0xFFFFFFF0,
    {"early"},
    {},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<PinInterface>(c.file, c.section);
    },
});

}  // namespace
}  // namespace sim
