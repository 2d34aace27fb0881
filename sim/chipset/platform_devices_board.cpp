// Functions of the platform beside the chipset core, as a part of the simulated board: the
// integrated graphics function (bus 0, device 2), the on-board LAN function (bus 0, device 25)
// and a wireless adapter (vendor 0x8086) at device 0 of bus kWlanBus. Each is there only when its
// [chipset] key asks for it; the default board has none of them. They hold only their identity:
// nothing of the tool drives them, it only looks whether they answer.
#include <memory>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/board_part.h"
#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr char kPartName[] = "platform-devices";
constexpr uint16_t kVendor = 0x8086;
constexpr uint16_t kGraphicsDeviceId = 0x5912;
constexpr uint16_t kLanDeviceId = 0x15B8;
constexpr PciAddress kGraphics = {0, 0, 2, 0};
constexpr PciAddress kLan = {0, 0, 25, 0};
constexpr uint8_t kWlanBus = 2;
constexpr PciAddress kWlan = {0, kWlanBus, 0, 0};
constexpr uint64_t kMaxDeviceId = 0xFFFF;

class PlatformDevicesPart : public BoardPart {
 public:
  ~PlatformDevicesPart() override {
    for (const Placed &placed : placed_) machine_->RemovePciFunction(placed.address);
  }

  bool PowerOn(Board &board, std::string *error) override {
    machine_ = &board.machine();
    const uint64_t wlan = board.Number("chipset", "wlan_device_id");
    if (wlan > kMaxDeviceId) {
      *error = board.Where("chipset", "wlan_device_id") + "[chipset] wlan_device_id is a 16-bit device ID";
      return false;
    }
    if (board.Number("chipset", "graphics") != 0) Place(kGraphics, kGraphicsDeviceId);
    if (board.Number("chipset", "lan") != 0) Place(kLan, kLanDeviceId);
    if (wlan != 0) Place(kWlan, static_cast<uint16_t>(wlan));
    return true;
  }

 private:
  struct Placed {
    PciAddress address;
    std::unique_ptr<PciFunction> function;
  };
  void Place(PciAddress address, uint16_t device_id) {
    placed_.push_back({address, std::make_unique<PciFunction>(kVendor, device_id)});
    machine_->AddPciFunction(address, placed_.back().function.get());
  }

  Machine *machine_ = nullptr;
  std::vector<Placed> placed_;
};

BoardPartRegistration registration({
    kPartName,
    11,
    {
        {"chipset", "graphics", BoardKeyKind::kNumber, "0", "1: an integrated graphics function at bus 0, device 2"},
        {"chipset", "lan", BoardKeyKind::kNumber, "0",
         "1: an on-board LAN function at bus 0, device 25 (remote management then serves the wired interface)"},
        {"chipset", "wlan_device_id", BoardKeyKind::kNumber, "0",
         "device ID of a wireless adapter (vendor 0x8086) at bus 2, device 0 (0: none)"},
    },
    [] { return std::make_unique<PlatformDevicesPart>(); },
});

}  // namespace

}  // namespace sim
