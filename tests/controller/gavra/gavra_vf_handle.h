// A second gavra_hw on a virtual function of the GavraBoard's controller: VF n is PCI function
// 1 + n. The PF's SR-IOV capability switches the VFs on first (the board gives VF BAR 0 with
// kVfLines), so VF n's registers sit n 16 KB steps into VF BAR 0. The handle is opened by the
// same test module and reaches its registers through the board's register slots, so the board's
// trace, answers and on_read see the VF's accesses too.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "controller/gavra/gavra_hw.h"
#include "tests/controller/gavra/gavra_board.h"

namespace gavra_test {

constexpr uint64_t kVfBar0 = 0xF0000000, kVfStride = 0x4000;
// The [nic0] lines of a server controller with `count` VFs behind VF BAR 0.
inline std::string VfLines(unsigned count) {
  return "vf_functions = " + std::to_string(count) + "\nvf_bar0 = " + std::to_string(kVfBar0) + "\n";
}

class VfHandle {
 public:
  VfHandle(GavraBoard &board, unsigned n) {
    // NumVFs (0x170) covers VF n; VF enable with VF memory space in the control word (0x168).
    sim::PciFunction *pf = board.board.machine().FindPciFunction({0, 1, 0, 0});
    if (pf->ConfigRead(0x170, 2) <= n) pf->ConfigWrite(0x170, 2, n + 1);
    pf->ConfigWrite(0x168, 2, 0x19);
    AdlDeviceLocation location = adapter_test::At(1, 0, static_cast<uint8_t>(1 + n));
    if (AdlInitializeAdapter(location, nullptr, &handle, 0) != ADL_SUCCESS) return;
    handle->RegisterBase = kVfBar0 + n * kVfStride;
    handle->RegisterBasePhysical = handle->RegisterBase;
    handle->Operations.ReadMacRegister32 = board.handle->Operations.ReadMacRegister32;
    handle->Operations.WriteMacRegister32 = board.handle->Operations.WriteMacRegister32;
    hw = std::make_unique<gavra_hw>();
    std::memset(hw.get(), 0, sizeof(gavra_hw));
    hw->adapter = handle;
    hw->reg_base = handle->RegisterBase;
    hw->mac.type = gavra_vf;
  }
  ~VfHandle() {
    if (handle != nullptr) AdlReleaseAdapter(handle);
  }
  bool ok() const { return handle != nullptr; }

  AdlAdapterHandle *handle = nullptr;
  std::unique_ptr<gavra_hw> hw;
};

}  // namespace gavra_test
