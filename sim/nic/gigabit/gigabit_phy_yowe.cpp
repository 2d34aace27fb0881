// The yowe PHY of the pcie personality (identifier 0x01410CA0): registers are numbered page ×
// 32 + register; a page written to register 22 selects registers 0-29, one written to register
// 29 selects registers 30-31. Page 0 is the PHY's own register set (IEEE registers 0-15 and the
// plain registers above); every other page keeps what is written. Both page registers read back
// the page they hold.
//
// Key of [nicN]: fault_page_readback (1: register 22 reads back another page than it holds).
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {

namespace {

constexpr uint32_t kYoweId = 0x01410CA0;
constexpr uint32_t kPageLow = 22, kPageHigh = 29, kFirstHigh = 30;
constexpr uint16_t kWrongPage = 0x1;

class YowePages : public GigabitPhyExtension {
 public:
  explicit YowePages(bool wrong_readback) : wrong_readback_(wrong_readback) {}

  void PowerOn(GigabitPhyView &) override { low_ = high_ = 0; }

  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.address != phy.address()) return false;
    if (a.reg == kPageLow) {
      *value = wrong_readback_ ? static_cast<uint16_t>(low_ ^ kWrongPage) : low_;
      return true;
    }
    if (a.reg == kPageHigh) {
      *value = high_;
      return true;
    }
    uint16_t page = PageOf(a.reg);
    if (page == 0) return false;
    *value = phy.Stored(page, a.reg);
    return true;
  }

  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t value) override {
    if (a.address != phy.address()) return false;
    if (a.reg == kPageLow) {
      low_ = value;
      return true;
    }
    if (a.reg == kPageHigh) {
      high_ = value;
      return true;
    }
    uint16_t page = PageOf(a.reg);
    if (page == 0) return false;
    phy.Store(page, a.reg, value);
    return true;
  }

 private:
  uint16_t PageOf(uint32_t reg) const { return reg >= kFirstHigh ? high_ : low_; }

  bool wrong_readback_;
  uint16_t low_ = 0, high_ = 0;
};

GigabitPhyExtensionRegistration registration({
    "yowe-pages",
    20,
    kYoweId,
    kYoweId,
    {"pcie"},
    {{"fault_page_readback", BoardKeyKind::kNumber, "0", "1: the yowe PHY's register 22 reads back another page"}},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<YowePages>(c.board.Number(c.section, "fault_page_readback") != 0);
    },
});

}  // namespace

}  // namespace sim
