// The gigabit module's PHY, SFP and media answers, on top of the controller code's PHY layer.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"

namespace {

constexpr uint32_t kNoPhyAddress = 0xFFFFFFFFu;
constexpr uint32_t kPhyAddressLimit = 32;
// What setting a PHY address answers, whether or not the address was taken.
constexpr AdlStatus kSetPhyAddressAnswer = 1;
// The MACs below type 6 reach the PHY only with these extended-control bits set.
constexpr uint32_t kOldPhyAccessBelowType = 6;

// Page-select registers: m88 PHYs select with register 22 (low byte) and 29 (low six bits), the
// PHY type 15 with register 22 as written, every other PHY with register 31 (page above bit 5).
constexpr uint32_t kM88PageRegister = 22, kM88SecondPageRegister = 29, kPageRegister = 31;
constexpr uint16_t kM88PageMask = 0xFF, kM88SecondPageMask = 0x3F;
constexpr uint32_t kPageShift = 5;

struct MediaRow {
  uint32_t PhyMedia;
  uint32_t LibraryMedia;
};
// Closed by a row of the undefined media type.
constexpr MediaRow kMedia[] = {
    {GAVRA_MEDIA_COPPER, 0}, {GAVRA_MEDIA_FIBER, 1}, {GAVRA_MEDIA_INTERNAL_SERDES, 3}, {GAVRA_MEDIA_UNDEFINED, 0}};
constexpr uint32_t kNoMedia = 0xFFFF;

AdlStatus HardwareFailure() { return _AdlGavraError(ADL_GAVRA_ERROR_HARDWARE, "Hardware Failure"); }

// The PHY registers of the oldest MACs are reached through the extended control register.
void OpenOldPhyAccess(AdlAdapterHandle *Handle) {
  if (_AdlGavraType(Handle) >= kOldPhyAccessBelowType) return;
  uint32_t Value = 0;
  if (AdlReadMacRegister32(Handle, GAVRA_CTRL_EXT, &Value) != ADL_SUCCESS) return;
  (void)AdlWriteMacRegister32(Handle, GAVRA_CTRL_EXT, Value | ADL_GAVRA_CTRL_EXT_OLD_PHY_ACCESS);
}

}  // namespace

uint32_t _AdlGavraGetPhyAddress(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return kNoPhyAddress;
  _AdlGavraIdentifyPhy(Handle);
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  return Hw->phy.id != 0 ? Hw->phy.addr : kNoPhyAddress;
}

AdlStatus _AdlGavraSetPhyAddress(AdlAdapterHandle *Handle, uint32_t PhyAddress) {
  if (AdlIsHandleValid(Handle, __FILE__, __LINE__) && PhyAddress < kPhyAddressLimit) {
    _AdlGavraHw(Handle)->phy.addr = PhyAddress;
  }
  return kSetPhyAddressAnswer;
}

AdlStatus _AdlGavraGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || PhyId == nullptr) return ADL_INVALID_PARAMETER;
  _AdlGavraIdentifyPhy(Handle);
  *PhyId = _AdlGavraHw(Handle)->phy.id;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  OpenOldPhyAccess(Handle);
  _AdlGavraIdentifyPhy(Handle);
  // A PHY layer without a read routine answers success without a value: the caller gets 0.
  uint16_t Data = 0;
  if (gavra_read_phy_reg(_AdlGavraHw(Handle), Register, &Data) != GAVRA_SUCCESS) return HardwareFailure();
  *Value = Data;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  OpenOldPhyAccess(Handle);
  _AdlGavraIdentifyPhy(Handle);
  if (gavra_write_phy_reg(_AdlGavraHw(Handle), Register, Value) != GAVRA_SUCCESS) return HardwareFailure();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraDecodePhyPageSelect(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  // Not checked against the handle table, but never read through a null pointer.
  if (Handle == nullptr || Handle->AdapterInterface == nullptr || Value == nullptr) return 0;
  const uint32_t PhyType = _AdlGavraHw(Handle)->phy.type;
  if (PhyType == gavra_phy_m88) {
    if (Register == kM88PageRegister) {
      *Value &= kM88PageMask;
      return 1;
    }
    if (Register == kM88SecondPageRegister) {
      *Value &= kM88SecondPageMask;
      return 1;
    }
    return 0;
  }
  if (PhyType == gavra_phy_gvxa) return Register == kM88PageRegister ? 1 : 0;
  if (Register != kPageRegister) return 0;
  *Value = (uint16_t)(*Value >> kPageShift);
  return 1;
}

AdlStatus _AdlGavraReadSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t *Value) {
  if (Handle == nullptr || Handle->AdapterInterface == nullptr || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (gavra_read_sfp_data_byte(_AdlGavraHw(Handle), Offset, Value) != GAVRA_SUCCESS) {
    return _AdlGavraError(ADL_GAVRA_ERROR_SFP_EEPROM, "SFP EEPROM access failed.");
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Value) {
  if (Handle == nullptr || Handle->AdapterInterface == nullptr) return ADL_INVALID_PARAMETER;
  if (gavra_write_sfp_data_byte(_AdlGavraHw(Handle), Offset, Value) != GAVRA_SUCCESS) {
    return _AdlGavraError(ADL_GAVRA_ERROR_SFP_EEPROM, "SFP EEPROM access failed.");
  }
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetMediaType(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return kNoMedia;
  const uint32_t Media = _AdlGavraHw(Handle)->phy.media_type;
  for (const MediaRow *Row = kMedia; Row->PhyMedia != GAVRA_MEDIA_UNDEFINED; ++Row) {
    if (Row->PhyMedia == Media) return Row->LibraryMedia;
  }
  return kNoMedia;
}
