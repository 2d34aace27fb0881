// The gigabit module's interrupt masks, its interrupt vectors and the MSI-X table behind the
// handle's MSI-X mapping.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"
#include "src/efi/efidevice_i.h"

namespace {

// The oldest MAC keeps one cause (bit 3) out of the mask clear.
constexpr uint32_t kGvciMaskClear = 0xFFFFFFF7u;
// One bit per MSI-X vector in the pending-bit clear register: 10 vectors on type 60, 5 on type
// 31, 25 from type 62 on.
constexpr uint32_t kGvniVectors = 0x3FFu, kGvmeVectors = 0x1Fu, kServerVectors = 0x1FFFFFFu;
// The vectors each family offers, one bit per vector.
constexpr uint32_t kGvniVectorMask = 0xC0000F0Fu, kNoVectors = 0;
constexpr uint32_t kMsixTableBytes = ADL_GAVRA_MSIX_SPACE, kNoMsixTable = 0;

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

uint32_t _AdlGavraGetInterruptVectorMask(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return kNoVectors;
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type == ADL_GAVRA_GVNI) return kGvniVectorMask;
  if (Type == ADL_GAVRA_GVME || Type > ADL_GAVRA_GVBU) return kGvmeVectors;
  return Type < ADL_GAVRA_GVPO ? kNoVectors : kServerVectors;
}

uint32_t _AdlGavraGetMsixTableSize(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return kNoMsixTable;
  const uint32_t Type = _AdlGavraType(Handle);
  return Type == ADL_GAVRA_GVME || Type >= ADL_GAVRA_GVNI ? kMsixTableBytes : kNoMsixTable;
}

AdlStatus _AdlGavraReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->MsixTableBase != 0) *Value = AdlReadMemory32(Handle, Handle->MsixTableBase + 4ull * Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Handle->MsixTableBase != 0) (void)AdlWriteMemory32(Handle, Handle->MsixTableBase + 4ull * Index, Value);
  return ADL_SUCCESS;
}
