// The firmware's own network drivers as a tool meets them: each sits on a handle of its own and
// publishes the driver-stop protocol, through which a tool that takes over an adapter stops the
// driver and starts it again afterwards. A driver is running or stopped; stopping a stopped driver
// or starting a running one is refused as a real driver refuses it.
//
// Keys: [firmware] network_drivers (how many, all running at power-on) and
// fault_network_driver_refuses (1: every stop and start answers EFI_DEVICE_ERROR and changes
// nothing). Counters: firmware.network_driver.stop and .start count every call,
// firmware.network_driver.running is the number running after the last call.
#include <memory>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/board_part.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "uefi/driver_stop.h"

namespace sim {
namespace {

constexpr uint64_t kMaxDrivers = 16;

class NetworkDriversPart;

struct Driver {
  KIV_DRIVER_STOP_PROTOCOL protocol;  // first: the interface pointer leads back to the driver
  NetworkDriversPart *owner;
  bool running;
  EFI_HANDLE handle;
};

class NetworkDriversPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    uint64_t count = board.Number("firmware", "network_drivers");
    if (count > kMaxDrivers) {
      *error = board.Where("firmware", "network_drivers") + "[firmware] network_drivers is more than the firmware holds";
      return false;
    }
    refuses_ = board.Number("firmware", "fault_network_driver_refuses") != 0;
    firmware_ = &board.firmware();
    machine_ = &board.machine();
    EFI_GUID guid = KIV_DRIVER_STOP_PROTOCOL_GUID;
    for (uint64_t n = 0; n < count; ++n) {
      auto driver = std::make_unique<Driver>();
      driver->protocol = {Stop, Start};
      driver->owner = this;
      driver->running = true;
      driver->handle = firmware_->handles().Install(nullptr, guid, &driver->protocol);
      drivers_.push_back(std::move(driver));
    }
    machine_->counters()["firmware.network_driver.stop"] += 0;
    machine_->counters()["firmware.network_driver.start"] += 0;
    UpdateRunning();
    return true;
  }
  ~NetworkDriversPart() override {
    EFI_GUID guid = KIV_DRIVER_STOP_PROTOCOL_GUID;
    for (auto &d : drivers_) firmware_->handles().Uninstall(d->handle, guid);
  }

 private:
  static Driver *From(KIV_DRIVER_STOP_PROTOCOL *This) { return reinterpret_cast<Driver *>(This); }

  static EFI_STATUS EFIAPI Stop(KIV_DRIVER_STOP_PROTOCOL *This) { return From(This)->owner->Change(From(This), false); }
  static EFI_STATUS EFIAPI Start(KIV_DRIVER_STOP_PROTOCOL *This) { return From(This)->owner->Change(From(This), true); }

  EFI_STATUS Change(Driver *driver, bool run) {
    machine_->Count(run ? "firmware.network_driver.start" : "firmware.network_driver.stop");
    EFI_STATUS status = EFI_SUCCESS;
    if (refuses_) {
      status = EFI_DEVICE_ERROR;
    } else if (driver->running == run) {
      status = run ? EFI_ALREADY_STARTED : EFI_NOT_STARTED;
    } else {
      driver->running = run;
    }
    UpdateRunning();
    return status;
  }

  void UpdateRunning() {
    uint64_t running = 0;
    for (auto &d : drivers_) running += d->running ? 1 : 0;
    machine_->counters()["firmware.network_driver.running"] = running;
  }

  Firmware *firmware_ = nullptr;
  Machine *machine_ = nullptr;
  bool refuses_ = false;
  std::vector<std::unique_ptr<Driver>> drivers_;
};

BoardPartRegistration registration({
    "network-drivers",
    55,
    {{"firmware", "network_drivers", BoardKeyKind::kNumber, "0",
      "firmware network drivers that publish the driver-stop protocol (all running at power-on)"},
     {"firmware", "fault_network_driver_refuses", BoardKeyKind::kNumber, "0",
      "1: the network drivers answer every stop and start with EFI_DEVICE_ERROR"}},
    [] { return std::make_unique<NetworkDriversPart>(); },
});

}  // namespace
}  // namespace sim
