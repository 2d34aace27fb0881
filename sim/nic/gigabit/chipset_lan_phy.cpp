// The LAN PHY of a [nicN] gigabit = chipset_lan controller, beside what gigabit_phy.h gives every
// PHY (the two-address pages, the page 769/800 wake-up window, the debug window at address 2).
//
// Management bus: the PHY answers MDIC frames only while chipset_lan_registers.h lets it (powered,
// off SMBus, CTRL_EXT bit 11 clear); otherwise a frame reaches nothing and ends with the error
// bit.
//
// The two-address PHYs (identifiers 0x004DD040, 0x004DD3A0, 0x01540050, 0x01540090, 0x015400A0)
// keep their port-control registers (page 768) at address 1 with page 0 selected: registers 16-30
// there are not the copper registers of address 2.
//   768/25 OEM bits: kept; bit 6 gigabit disable (no 1000 Mb/s link), bit 2 low-power link-up (the
//          link comes up at the lowest speed both ends have); they take effect at the next
//          auto-negotiation, and a write with bit 10 set restarts it
//   768/26 SMBus address (bits 0-6, frequency bits 8 and 12), 768/30 LED configuration, the other
//          port-control registers: kept
// The PHY forgets them at every power-on, reset line pulse and LANPHYPC power cycle.
// The wake-up registers (page 800 behind 769/17 bit 2) and the interconnect registers (1, 3, 4,
// 7 with its K1 bit 1, 9, 16 through SIRL 0x0034) are gigabit_phy.h's plain storage: nothing the
// controller can observe follows from them here.
//   770/19 (0x6053) the interconnect's K1 and lock status: kept, forgotten at every reset like the
//          others; bit 1 "lock lost" stays clear on a healthy PHY unless software writes it
//
// Faults of [nicN]: fault_interconnect_lock_lost = 1 (every PHY): 770/19 bit 1 reads set through
// any write and any reset, the lock never comes back.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/gigabit/chipset_lan_registers.h"
#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kPortControlAddress = 1, kPortControlPage = 768, kFirstVendor = 16, kPageSelect = 31;
constexpr uint32_t kOemBits = 25;
constexpr uint16_t kOemLplu = 0x0004, kOemGigabitDisable = 0x0040, kOemRestart = 0x0400;
constexpr uint32_t kControl = 0;
constexpr uint16_t kControlAutoneg = 0x1000, kControlRestart = 0x0200;
// Link modes in the link_partner mask form, slowest first.
constexpr uint32_t kModes10 = 0x03, kModes100 = 0x0C, kModes1000 = 0x30;
constexpr uint32_t kSpeeds[] = {kModes10, kModes100, kModes1000};
constexpr uint32_t kTwoAddressIds[] = {0x004DD040, 0x004DD3A0, 0x01540050, 0x01540090, 0x015400A0};
constexpr uint32_t kInterconnectPage = 770, kInterconnectStatus = 19;
constexpr uint16_t kLockLost = 0x0002;

class ChipsetLanPhy : public GigabitPhyExtension {
 public:
  ChipsetLanPhy(unsigned number, unsigned function, bool port_control, bool lock_lost)
      : number_(number), function_(function), port_control_(port_control), lock_lost_(lock_lost) {}

  bool OnManagementBus(GigabitPhyView &phy) override { return ChipsetLanPhyOnMdio(phy.machine(), number_, function_); }

  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (lock_lost_ && a.page == kInterconnectPage && a.reg == kInterconnectStatus) {
      *value = static_cast<uint16_t>(phy.Stored(kInterconnectPage, kInterconnectStatus) | kLockLost);
      return true;
    }
    if (!PortControl(a)) return false;
    *value = phy.Stored(kPortControlPage, a.reg);
    return true;
  }

  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t value) override {
    if (!PortControl(a)) return false;
    phy.Store(kPortControlPage, a.reg, value);
    if (a.reg == kOemBits && (value & kOemRestart)) {
      uint16_t control = phy.Frame(false, a.address, kControl, 0);
      if (control & kControlAutoneg) phy.Frame(true, a.address, kControl, control | kControlRestart);
    }
    return true;
  }

  uint32_t LinkModes(GigabitPhyView &phy, uint32_t common) override {
    if (!port_control_) return common;
    uint16_t oem = phy.Stored(kPortControlPage, kOemBits);
    if (oem & kOemGigabitDisable) common &= ~kModes1000;
    if (oem & kOemLplu)
      for (uint32_t speed : kSpeeds)
        if (common & speed) return common & speed;
    return common;
  }

 private:
  bool PortControl(const GigabitPhyAccess &a) const {
    return port_control_ && a.address == kPortControlAddress && a.page == 0 && a.reg >= kFirstVendor &&
           a.reg != kPageSelect;
  }

  unsigned number_, function_;
  bool port_control_, lock_lost_;
};

GigabitPhyExtensionRegistration registration({
    "phy-chipset-lan",
    30,
    0,
    0,
    {"chipset_lan"},
    {{"fault_interconnect_lock_lost", BoardKeyKind::kNumber, "0",
      "chipset_lan: 1 the PHY's interconnect lock-lost bit (page 770 register 19 bit 1) stays set"}},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      bool two_address = false;
      for (uint32_t id : kTwoAddressIds)
        if ((c.phy_id & ~0xFu) == id) two_address = true;
      bool lock_lost = c.board.Number(c.section, "fault_interconnect_lock_lost") != 0;
      return std::make_unique<ChipsetLanPhy>(c.number, c.function, two_address, lock_lost);
    },
});

}  // namespace
}  // namespace sim
