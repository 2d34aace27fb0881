// Clause 45 (MMD) registers of the server and flash-less controllers' copper PHYs, reached the
// indirect way IEEE 802.3 defines through clause 22 registers 13 and 14. Register 13: bits 4:0
// the device, bits 15:14 the function (0 address, 1 data, 2-3 data with post-increment);
// register 14: the device's register address (function 0) or that register's data.
//   device 3 (PCS)  register 1 status (read-only): bits 11:10 low-power idle received, set while
//                   the copper link is up and device 7 register 60 advertises EEE at that speed
//   device 7 (AN)   register 60 EEE advertisement: bit 1 100BASE-TX, bit 2 1000BASE-T; kept
// Every other register of devices 3 and 7 is kept; other devices read 0xFFFF and drop writes.
// The state goes back to zero when the PHY powers on.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kControl = 13, kAddressData = 14;
constexpr uint16_t kDeviceMask = 0x1F;
constexpr unsigned kFunctionShift = 14;
constexpr uint16_t kFunctionAddress = 0;
constexpr uint16_t kFunctionPostIncrement = 2;
constexpr uint16_t kDevicePcs = 3, kDeviceAn = 7;
constexpr uint16_t kPcsStatus = 1, kEeeAdvertisement = 60;
constexpr uint16_t kEee100 = 0x0002, kEee1000 = 0x0004;
constexpr uint16_t kLpiReceived = 0x0C00;
constexpr uint16_t kAbsent = 0xFFFF;
constexpr uint32_t kSpeed100 = 100, kSpeed1000 = 1000;

class MmdAccess : public GigabitPhyExtension {
 public:
  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.address != phy.address()) return false;
    if (a.reg == kControl) {
      *value = control_;
      return true;
    }
    if (a.reg != kAddressData) return false;
    if (Function() == kFunctionAddress) {
      *value = address_[Device()];
      return true;
    }
    *value = Answer(phy, Device(), address_[Device()]);
    Advance();
    return true;
  }

  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t value) override {
    if (a.address != phy.address()) return false;
    if (a.reg == kControl) {
      control_ = value;
      return true;
    }
    if (a.reg != kAddressData) return false;
    uint16_t device = Device();
    if (Function() == kFunctionAddress) {
      address_[device] = value;
      return true;
    }
    if (Present(device) && !(device == kDevicePcs && address_[device] == kPcsStatus))
      registers_[{device, address_[device]}] = value;
    Advance();
    return true;
  }

  void PowerOn(GigabitPhyView &) override {
    control_ = 0;
    address_.clear();
    registers_.clear();
  }

 private:
  uint16_t Device() const { return control_ & kDeviceMask; }
  uint16_t Function() const { return control_ >> kFunctionShift; }
  static bool Present(uint16_t device) { return device == kDevicePcs || device == kDeviceAn; }

  void Advance() {
    if (Function() >= kFunctionPostIncrement) ++address_[Device()];
  }

  uint16_t Stored(uint16_t device, uint16_t reg) {
    auto it = registers_.find({device, reg});
    return it == registers_.end() ? 0 : it->second;
  }

  uint16_t Answer(GigabitPhyView &phy, uint16_t device, uint16_t reg) {
    if (!Present(device)) return kAbsent;
    if (device == kDevicePcs && reg == kPcsStatus) {
      uint16_t advertised = Stored(kDeviceAn, kEeeAdvertisement);
      uint32_t speed = phy.LinkUp() ? phy.SpeedMbps() : 0;
      bool lpi = (speed == kSpeed1000 && (advertised & kEee1000)) || (speed == kSpeed100 && (advertised & kEee100));
      return lpi ? kLpiReceived : 0;
    }
    return Stored(device, reg);
  }

  uint16_t control_ = 0;
  std::map<uint16_t, uint16_t> address_;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> registers_;
};

GigabitPhyExtensionRegistration registration({
    "phy-mmd",
    5,
    0x00000000,
    0xFFFFFFF0,
    {"server", "flashless"},
    {},
    [](GigabitPhyExtensionContext &, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<MmdAccess>();
    },
});

}  // namespace
}  // namespace sim
