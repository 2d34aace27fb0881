// The gigabit module's interrupt masks.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"

namespace {

// The oldest MAC keeps one cause (bit 3) out of the mask clear.
constexpr uint32_t kGvciMaskClear = 0xFFFFFFF7u;
// One bit per MSI-X vector in the pending-bit clear register: 10 vectors on type 60, 5 on type
// 31, 25 from type 62 on.
constexpr uint32_t kGvniVectors = 0x3FFu, kGvmeVectors = 0x1Fu, kServerVectors = 0x1FFFFFFu;

}  // namespace

AdlStatus _AdlGavraSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  if (Enable == 1) {
    (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_IMS, GAVRA_ALL_INTERRUPTS);
  } else if (Enable == 0) {
    (void)AdlWriteMacRegister32(Handle, GAVRA_IMC, Type == ADL_GAVRA_GVCI ? kGvciMaskClear : GAVRA_ALL_INTERRUPTS);
    if (Type == ADL_GAVRA_GVNI) {
      (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_EIMC, GAVRA_ALL_INTERRUPTS);
      (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_MSIX_PENDING_CLEAR, kGvniVectors);
    } else if (Type == ADL_GAVRA_GVME) {
      (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_MSIX_PENDING_CLEAR, kGvmeVectors);
    } else if (Type >= ADL_GAVRA_GVPO) {
      (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_EIMC, GAVRA_ALL_INTERRUPTS);
      (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_MSIX_PENDING_CLEAR, kServerVectors);
    }
  }
  return ADL_SUCCESS;
}
