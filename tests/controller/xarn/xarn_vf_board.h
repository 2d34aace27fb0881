// A second-generation controller with its SR-IOV mirrors, and beside the physical function's
// record a virtual function's: a second handle on the same controller whose register slots
// translate each VF offset to the PF's mirror of VF `vf` and go through the PF handle's slots, as
// module 3's virtual-function handle does. The accesses the fixture notes are the PF's offsets.
#pragma once

#include <memory>
#include <string>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_vf.h"
#include "tests/controller/xarn/xarn_board.h"

namespace xarn_test {

constexpr uint64_t kVfMac = 0x021122334455;
constexpr uint8_t kVfMacBytes[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class XarnVfBoard {
 public:
  // keys: extra [nic0] lines (pf_agent, faults).
  explicit XarnVfBoard(uint32_t vf_number, const std::string &keys = "")
      : board(NicBoard("xvbe", "vf_mac = " + std::to_string(kVfMac) + "\n" + keys), 0x10FB), vf(vf_number) {
    if (!board.ok()) return;
    board.hw->mac.type = xarn_mac_xvbe;
    xarn_init_mbx_params_pf(board.hw.get());
    if (AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &vf_handle, 0) != ADL_SUCCESS) return;
    current_ = this;
    vf_handle->Operations.ReadMacRegister32 = VfRead;
    vf_handle->Operations.WriteMacRegister32 = VfWrite;
    vf_hw = std::make_unique<xarn_hw>();
    std::memset(vf_hw.get(), 0, sizeof(xarn_hw));
    vf_hw->adapter = vf_handle;
    vf_hw->vendor_id = kVendor;
    vf_hw->device_id = 0x10ED;
    vf_hw->adapter_stopped = true;
    EXPECT_EQ(xarn_init_shared_code(vf_hw.get()), XARN_SUCCESS);
    xarn_init_mbx_params_vf(vf_hw.get());
  }
  ~XarnVfBoard() {
    current_ = nullptr;
    if (vf_handle != nullptr) AdlReleaseAdapter(vf_handle);
  }
  bool ok() const { return vf_hw != nullptr; }
  xarn_hw *pf() { return board.hw.get(); }
  xarn_hw *hw() { return vf_hw.get(); }

  // The test as the PF: claim VF vf's buffer, put a message there and tell the VF.
  void PfSends(std::initializer_list<uint32_t> words) {
    board.SetBar0(XARN_PFMAILBOX(vf), XARN_PFMAILBOX_PFU);
    uint32_t i = 0;
    for (uint32_t w : words) board.SetBar0(XARN_PFMBMEM(vf) + 4 * i++, w);
    board.SetBar0(XARN_PFMAILBOX(vf), XARN_PFMAILBOX_STS);
  }
  uint32_t Word(uint32_t i) { return board.Bar0(XARN_PFMBMEM(vf) + 4 * i); }
  void StartVfReset() { board.SetBar0(0x300 + 4 * vf, XARN_VFCTRL_RST); }

  XarnBoard board;
  uint32_t vf;
  AdlAdapterHandle *vf_handle = nullptr;
  std::unique_ptr<xarn_hw> vf_hw;

 private:
  static AdlStatus VfRead(AdlAdapterHandle *, uint32_t offset, uint32_t *value) {
    AdlAdapterHandle *pf = current_->board.handle;
    return pf->Operations.ReadMacRegister32(pf, xarn_vf_register_to_pf_offset(offset, current_->vf), value);
  }
  static AdlStatus VfWrite(AdlAdapterHandle *, uint32_t offset, uint32_t value) {
    AdlAdapterHandle *pf = current_->board.handle;
    return pf->Operations.WriteMacRegister32(pf, xarn_vf_register_to_pf_offset(offset, current_->vf), value);
  }
  static inline XarnVfBoard *current_ = nullptr;
};

}  // namespace xarn_test
