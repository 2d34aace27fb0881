// The PHY of the fast-Ethernet controllers (pelto_controller.h), joined to the gigabit PHY model
// through its extension seam: a 10/100 part, so auto-negotiation settles on 10 or 100 Mb/s only.
// Register 16 bits 1:0 report the link (bit 1 100 Mb/s, bit 0 full duplex; 0 without link),
// its other bits keep what is written. The PHYs 0x00154061 and 0x004DD061 report the link in
// register 17 instead: bit 10 up, bits 14:13 the same speed and duplex code; the register's other
// bits read 0 and writes leave it. Every other register, 25, 27 and 28 among them, keeps the
// model's default handling (registers 16-31 keep what is written).
#include <cstdint>
#include <memory>
#include <string>

#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kLinkCodeRegister = 16, kVendorStatus = 17;
constexpr uint16_t kLinkCodeMask = 0x0003;
constexpr uint16_t kCodeFullDuplex = 0x1, kCode100 = 0x2;
constexpr unsigned kVendorLinkBit = 10, kVendorCodeShift = 13;
constexpr uint32_t kVendorStatusIds[] = {0x00154060, 0x004DD060};
// Link modes in the link_partner mask form: 10 and 100 Mb/s, half and full duplex.
constexpr uint32_t kFastModes = 0x0F;
constexpr uint32_t kSpeed100 = 100;

class FastEthernetPhy : public GigabitPhyExtension {
 public:
  explicit FastEthernetPhy(bool vendor_status) : vendor_status_(vendor_status) {}

  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.reg == kLinkCodeRegister) {
      *value = static_cast<uint16_t>((phy.Stored(a.page, a.reg) & ~kLinkCodeMask) | Code(phy));
      return true;
    }
    if (a.reg == kVendorStatus && vendor_status_) {
      *value = phy.LinkUp() ? static_cast<uint16_t>(1u << kVendorLinkBit | Code(phy) << kVendorCodeShift) : 0;
      return true;
    }
    return false;
  }

  bool Write(GigabitPhyView &, const GigabitPhyAccess &a, uint16_t) override {
    return a.reg == kVendorStatus && vendor_status_;  // read-only
  }

  uint32_t LinkModes(GigabitPhyView &, uint32_t common) override { return common & kFastModes; }

 private:
  static uint16_t Code(GigabitPhyView &phy) {
    if (!phy.LinkUp()) return 0;
    return static_cast<uint16_t>((phy.SpeedMbps() == kSpeed100 ? kCode100 : 0) |
                                 (phy.FullDuplex() ? kCodeFullDuplex : 0));
  }

  bool vendor_status_;
};

GigabitPhyExtensionRegistration registration({
    "phy-pelto",
    45,  // before the gigabit vendor status registers, which one of these PHYs' IDs also falls under
    0x00000000,
    0xFFFFFFF0,
    {"pelto"},
    {},
    [](GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      bool vendor_status = false;
      for (uint32_t id : kVendorStatusIds) vendor_status = vendor_status || (c.phy_id & ~0xFu) == id;
      return std::make_unique<FastEthernetPhy>(vendor_status);
    },
});

}  // namespace
}  // namespace sim
