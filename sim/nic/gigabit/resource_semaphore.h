// The resource semaphore SW_FW_SYNC that the server, flash-less and pcie controllers share
// between software and their firmware: bits 15:0 the resources software holds (kept as written),
// bits 31:16 the firmware's. The firmware stand-in holds its resources for good and never takes
// what software holds. Every write counts in the controller's "nicN.swfw.writes".
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"

namespace sim {

class ResourceSemaphore {
 public:
  static constexpr NicField kSoftwareHolds{"software", 15, 0, NicAccess::kReadWrite};
  static constexpr NicField kFirmwareHolds{"firmware", 31, 16, NicAccess::kReadOnly};

  // firmware_holds: the software-bit mask of the resources the firmware keeps.
  ResourceSemaphore(Machine &machine, const std::string &section, uint32_t firmware_holds)
      : machine_(machine), writes_(section + ".swfw.writes"),
        firmware_holds_(firmware_holds & kSoftwareHolds.Mask()) {}

  NicWindowSpec Window(uint32_t offset) {
    return {"SW_FW_SYNC", offset, 4, [this](uint32_t) { return Value(); },
            [this](uint32_t, uint32_t data, uint32_t mask) { Written(data, mask); }};
  }
  void Reset() { software_ = 0; }

 private:
  uint32_t Value() const { return kSoftwareHolds.Put(0, software_) | kFirmwareHolds.Put(0, firmware_holds_); }
  void Written(uint32_t data, uint32_t mask) {
    machine_.Count(writes_.c_str());
    uint32_t software = kSoftwareHolds.Mask() & mask;
    software_ = (software_ & ~software) | (data & software);
  }

  Machine &machine_;
  std::string writes_;
  uint32_t firmware_holds_;
  uint32_t software_ = 0;
};

}  // namespace sim
