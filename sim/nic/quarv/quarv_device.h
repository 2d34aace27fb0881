// The device-wide registers of a simulated 40 GbE controller and the per-PF registers around
// them that the firmware's rings do not cover: the core and global resets with their status, the
// NVM's load status, the hardware configuration registers, the filter capacities, the PF count
// and multi-function mode, and each PF's queue allocation, port number, filter control, wake-up
// and FCoE receive registers (the register map is at the top of quarv_controller.h).
//
// Device-wide registers are one register however many functions show it: each function's file
// declares it, and every access goes to the one value kept here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"

namespace sim {

struct QuarvDeviceConfig {
  std::string counter_prefix = "nic0";
  uint32_t queues = 64;  // per PF
  uint32_t pf_count = 1;
  bool mfp_mode = false;
  uint32_t fcoe_filters_max = 4096;
  uint32_t hash_capacity = 0x10000;
  uint64_t reset_ns = 500000000;       // a core or global reset is busy this long
  uint64_t core_reset_ns = 200000000;  // and reports its core done this long after the trigger
  bool reset_stuck = false;            // the reset status never clears
  bool core_reset_never_done = false;  // the core-done bit never comes back
  bool pe_enabled = false;             // 0xB81A0 bit 0 at power-on (quarv_pe.h)
  uint32_t wake_status = 0;            // 0x6B600 at power-on: what woke the board
};

class QuarvDevice {
 public:
  // on_reset: what a core (global false) or global reset does to the rest of the controller at
  // its trigger (rings, firmware, NVM state).
  QuarvDevice(Machine &machine, const QuarvDeviceConfig &config, std::function<void(bool global)> on_reset);

  // Declares the device-wide registers and those of PF pf on one function's file.
  bool AttachPf(NicRegisterFile &file, unsigned pf);
  // Power-on: no reset in progress, the core done, the kept registers at 0.
  void Reset();

 private:
  void Trigger(bool global);
  bool Busy() const;
  bool CoreDone() const;
  // A read-write register whose value the device keeps once for all functions.
  NicRegister *AddShared(NicRegisterFile &file, const char *name, uint32_t offset, uint32_t count = 1);

  Machine &machine_;
  QuarvDeviceConfig config_;
  std::function<void(bool)> on_reset_;
  std::string core_counter_, global_counter_;
  std::map<uint32_t, uint32_t> shared_;  // offset -> value
  uint32_t reset_kind_ = 0;              // the trigger bits of the reset in progress
  uint64_t busy_until_ns_ = 0, core_done_ns_ = 0;
};

}  // namespace sim
