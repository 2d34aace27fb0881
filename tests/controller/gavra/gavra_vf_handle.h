// A second gavra_hw on a virtual function of the GavraBoard's controller: VF n is PCI function
// 1 + n, its register range the PF's plus (1 + n) steps. The handle is opened by the same test
// module and reaches BAR 0 through the board's register slots, so the board's trace, answers
// and on_read see the VF's accesses too.
#pragma once

#include <cstring>
#include <memory>

#include "controller/gavra/gavra_hw.h"
#include "tests/controller/gavra/gavra_board.h"

namespace gavra_test {

constexpr uint64_t kFunctionStride = 0x40000;

class VfHandle {
 public:
  VfHandle(GavraBoard &board, unsigned n) {
    AdlDeviceLocation location = adapter_test::At(1, 0, static_cast<uint8_t>(1 + n));
    if (AdlInitializeAdapter(location, nullptr, &handle, 0) != ADL_SUCCESS) return;
    handle->RegisterBase = kRegisterBar + (1 + n) * kFunctionStride;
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
