// The m88 PHY of the server controllers that carries a copper and a fiber side (identifier
// 0x01410C90): register 22 selects the page, 0 the copper side, 1 the fiber side, 2 the MAC
// side. Page 1's register 1 is the fiber side's status, link (bit 2) when [nicN] fiber_side_link
// is 1; page 2's register 16 holds the media mode in bits 9:7 (2 and 3: the PHY swaps to the
// side that has link by itself), [nicN] media_swap_mode at power-on. Registers 16-31 of pages 1
// and 2 keep what is written; every other access is the PHY's page 0 (registers 0-15 are the
// same on every page, as on the other PHYs).
//
// Keys of [nicN]: media_swap_mode (0), fiber_side_link (0).
#include <cstdint>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {

namespace {

constexpr uint32_t kMediaSwapId = 0x01410C90;
constexpr uint32_t kPageSelect = 22, kStatus = 1, kMacControl = 16, kFirstPaged = 16;
constexpr uint16_t kFiberPage = 1, kMacPage = 2;
constexpr uint16_t kStatusLink = 0x0004;
constexpr uint32_t kModeShift = 7;
constexpr uint16_t kModeMask = 0x0380;

class MediaSwapPages : public GigabitPhyExtension {
 public:
  MediaSwapPages(uint16_t mode, bool fiber_link) : mode_(mode), fiber_link_(fiber_link) {}

  void PowerOn(GigabitPhyView &phy) override {
    page_ = 0;
    for (uint32_t reg = kFirstPaged; reg < 32; ++reg) {
      phy.Store(kFiberPage, reg, 0);
      phy.Store(kMacPage, reg, 0);
    }
    phy.Store(kMacPage, kMacControl, static_cast<uint16_t>((mode_ << kModeShift) & kModeMask));
  }

  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.address != phy.address() || page_ == 0 || a.reg == kPageSelect) return false;
    if (page_ == kFiberPage && a.reg == kStatus) {
      *value = fiber_link_ ? kStatusLink : 0;
      return true;
    }
    if (a.reg < kFirstPaged) return false;
    *value = phy.Stored(page_, a.reg);
    return true;
  }

  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t value) override {
    if (a.address != phy.address()) return false;
    if (a.reg == kPageSelect) {
      page_ = value;
      return false;  // the register keeps the page as any other
    }
    if (page_ == 0 || a.reg < kFirstPaged) return false;
    phy.Store(page_, a.reg, value);
    return true;
  }

 private:
  uint16_t mode_;
  bool fiber_link_;
  uint16_t page_ = 0;
};

GigabitPhyExtensionRegistration registration({
    "m88-media-swap",
    20,
    kMediaSwapId,
    kMediaSwapId,
    {"server"},
    {{"media_swap_mode", BoardKeyKind::kNumber, "0",
      "the 0x01410C90 PHY's media mode (page 2 register 16 bits 9:7) at power-on; 2, 3: it swaps sides"},
     {"fiber_side_link", BoardKeyKind::kNumber, "0", "1: the 0x01410C90 PHY's fiber side has link"}},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<MediaSwapPages>(static_cast<uint16_t>(c.board.Number(c.section, "media_swap_mode")),
                                              c.board.Number(c.section, "fiber_side_link") != 0);
    },
});

}  // namespace

}  // namespace sim
