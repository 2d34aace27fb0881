// The DSP side of the first yopa silicon (0x02A80380): what its PCI family adjusts after link
// changes, and the idle errors it counts. The controller code's register number N is register
// N & 0x1F of page N >> 5.
//
//   0x1172, 0x1272, 0x1472, 0x1872 (register 18 of pages 0x8B, 0x93, 0xA3, 0xC3): read-only,
//         bits 13:7 the channel's cable value: the first index of the cable table below whose
//         metres are nearest [nicN] cable_m, the same on all four channels
//   0x1171, 0x1271, 0x1471, 0x1871 (register 17 of the same pages): DSP settings, kept,
//         power-on 0xC000 (bits 15:14 the short-cable setting)
//   0x1F35 (page 0xF9 register 21): the FFE setting, kept, power-on 0x002A
//   0x1F33 (TTL), 0x2F5B (test mode): kept like every other register
//   10    1000BASE-T status: bits 7:0 count [nicN] idle_errors idle errors at each read
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kChannelPages[] = {0x8B, 0x93, 0xA3, 0xC3};
constexpr uint32_t kChannelReg = 18, kDspReg = 17;
constexpr uint16_t kDspPowerOn = 0xC000;
constexpr unsigned kChannelShift = 7;
constexpr uint32_t kFfePage = 0xF9, kFfeReg = 21;
constexpr uint16_t kFfePowerOn = 0x002A;
constexpr uint32_t k1000Status = 10;
constexpr uint16_t kIdleErrorMask = 0x00FF;

// Metres by cable value, as the PHY's receivers are calibrated.
struct Run {
  uint16_t last;
  uint16_t metres;
};
constexpr Run kCableRuns[] = {{16, 5},  {23, 10}, {28, 20}, {35, 25}, {39, 30},  {48, 40},   {55, 50},
                              {64, 60}, {70, 70}, {76, 80}, {85, 90}, {99, 100}, {117, 110}, {127, 120}};

uint16_t MetresAt(uint16_t index) {
  for (const Run &r : kCableRuns)
    if (index <= r.last) return r.metres;
  return kCableRuns[sizeof kCableRuns / sizeof kCableRuns[0] - 1].metres;
}

// A dead channel reads 0, so the first usable value is 1.
uint16_t ChannelValueFor(uint32_t metres) {
  uint16_t best = 1;
  for (uint16_t i = 1; i <= kCableRuns[sizeof kCableRuns / sizeof kCableRuns[0] - 1].last; ++i)
    if (std::abs(int(MetresAt(i)) - int(metres)) < std::abs(int(MetresAt(best)) - int(metres))) best = i;
  return best;
}

class YopaDsp : public GigabitPhyExtension {
 public:
  explicit YopaDsp(uint16_t idle_errors) : idle_errors_(idle_errors) {}

  void PowerOn(GigabitPhyView &phy) override {
    phy.Store(kFfePage, kFfeReg, kFfePowerOn);
    for (uint32_t page : kChannelPages) phy.Store(page, kDspReg, kDspPowerOn);
  }

  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.reg == k1000Status && !inside_) {
      // The status bits are the PHY's own; only the idle-error count is this silicon's.
      inside_ = true;
      uint16_t status = phy.Frame(false, a.address, k1000Status, 0);
      inside_ = false;
      *value = static_cast<uint16_t>((status & ~kIdleErrorMask) | (idle_errors_ & kIdleErrorMask));
      return true;
    }
    if (a.reg != kChannelReg) return false;
    for (uint32_t page : kChannelPages) {
      if (a.page != page) continue;
      *value = static_cast<uint16_t>(ChannelValueFor(phy.CableMetres()) << kChannelShift);
      return true;
    }
    return false;
  }

  bool Write(GigabitPhyView &, const GigabitPhyAccess &a, uint16_t) override {
    if (a.reg != kChannelReg) return false;
    for (uint32_t page : kChannelPages)
      if (a.page == page) return true;  // read-only
    return false;
  }

 private:
  uint16_t idle_errors_;
  bool inside_ = false;
};

GigabitPhyExtensionRegistration registration({
    "phy-yopa-dsp",
    20,
    0x02A80380,
    0x02A80380,
    {},
    {{"idle_errors", BoardKeyKind::kNumber, "0", "first yopa PHY: idle errors register 10 counts at each read"}},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<YopaDsp>(static_cast<uint16_t>(c.board.Number(c.section, "idle_errors")));
    },
});

}  // namespace
}  // namespace sim
