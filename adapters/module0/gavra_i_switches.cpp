// The gigabit module's small per-family switches: K1 of the chipset LAN, the jumbo-frame
// workaround of two chipset-LAN generations, the packet buffer's ECC, the energy-efficient
// Ethernet fields and switches of the server families, and the chipset LAN's indirect register
// access. (The CSR window set-up and check are with the register paths.)
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_gvni_link.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "controller/gavra/gavra_xmdio.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"

namespace {

constexpr uint32_t kK1TraceArea = 0x100000, kJumboTraceArea = 0x800;

// Receive addresses: 16 entries at 0x5400, the rest at 0x54E0 (entry 16) and on.
constexpr uint32_t kReceiveAddressLow = 0x5400, kReceiveAddressLowUpper = 0x5460, kReceiveAddressEntryBytes = 8;
constexpr uint32_t kReceiveAddressHighOffset = 4, kLastLowerEntry = 15;
constexpr uint32_t kAddressValid = 0x80000000u, kAllOnes = 0xFFFFFFFFu, kHighAllOnes = 0xFFFF;
constexpr uint32_t kCtrlExtJumboWorkaround = 0x1000;

constexpr uint32_t kPacketBufferEcc = 0x100C, kPacketBufferEccEnable = 0x10000;

// The EEE fields of 0xE30 and 0xE34, by identifier; closed by a row of identifier 0.
constexpr uint32_t kEeeControl = 0x0E30, kEeeSetup = 0x0E34;
struct EeeField {
  uint32_t Id;
  uint32_t Register;
  uint32_t Shift;
  uint32_t Mask;  // of the value, before the shift
  bool Settable;
};
constexpr EeeField kEeeFields[] = {
    {1, kEeeControl, 16, 0x1, true},  {2, kEeeControl, 17, 0x1, true},  {3, kEeeControl, 18, 0x1, true},
    {4, kEeeControl, 19, 0x1, true},  {5, kEeeControl, 28, 0x1, true},  {6, kEeeControl, 29, 0x1, false},
    {7, kEeeControl, 31, 0x1, false}, {8, kEeeControl, 30, 0x1, false}, {9, kEeeSetup, 8, 0xFF, true},
    {10, kEeeSetup, 0, 0xFF, true},   {11, kEeeSetup, 16, 0x3F, true},  {12, kEeeSetup, 22, 0x1, true},
    {13, kEeeSetup, 23, 0x1, true},   {14, kEeeSetup, 24, 0x3, true},   {15, kEeeSetup, 26, 0x3F, true},
    {0, 0, 0, 0, false},
};
// The defaults, in the order they are set.
struct EeeDefault {
  uint32_t Id, Value;
};
constexpr EeeDefault kEeeDefaults[] = {{10, 33}, {10, 60}, {11, 0}, {12, 1}, {13, 1}, {14, 3}, {15, 2}, {0, 0}};
// Extended MDIO register 60 of device 7: the EEE advertisement (bit 1 100BASE-TX, bit 2 1000BASE-T).
constexpr uint16_t kEeeAdvertisementRegister = 60, kEeeAdvertised = 0x6;
constexpr uint8_t kAutonegDevice = 7;

// The chipset LAN's indirect access: the offset, then the command (1 read, 3 write) whose bit 2
// tells it is done; the data in 0x5B68 (read) or 0x5B6C (write).
constexpr uint32_t kIndirectCommand = 0x5B60, kIndirectOffset = 0x5B64, kIndirectReadData = 0x5B68;
constexpr uint32_t kIndirectWriteData = 0x5B6C, kIndirectRead = 1, kIndirectWrite = 3, kIndirectDone = 0x4;
constexpr uint32_t kIndirectPolls = 50, kIndirectPollUs = 2;

uint32_t ReceiveAddressLow(uint32_t Index) {
  const uint32_t Base = Index <= kLastLowerEntry ? kReceiveAddressLow : kReceiveAddressLowUpper;
  return Base + kReceiveAddressEntryBytes * Index;
}

const EeeField *FindEeeField(uint32_t Id) {
  for (const EeeField *Field = kEeeFields; Field->Id != 0; ++Field)
    if (Field->Id == Id) return Field;
  return nullptr;
}

// Runs a command of the indirect access and waits for it to be done.
AdlStatus IndirectCommand(AdlAdapterHandle *Handle, uint32_t Command) {
  _AdlGavraWriteMac32(Handle, kIndirectCommand, Command);
  for (uint32_t Poll = 0; Poll < kIndirectPolls; ++Poll) {
    if (_AdlGavraReadMac32(Handle, kIndirectCommand) & kIndirectDone) return ADL_SUCCESS;
    (void)AdlOsDelayMicroseconds(kIndirectPollUs);
  }
  return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error");
}

}  // namespace

AdlStatus _AdlGavraSetK1(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(kK1TraceArea, "K1 %s\n", Enable ? "enabled" : "disabled");
  if (gavra_configure_k1_oxalan(_AdlGavraHw(Handle), Enable != 0) != GAVRA_SUCCESS) return _AdlGavraInvalidHandle();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetJumboFrameWorkaround(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(kJumboTraceArea, "Jumbo Frames workaround %s\n", Enable == 1 ? "enabled" : "disabled");
  gavra_hw *Hw = _AdlGavraHw(Handle);
  if (Enable == 1) {
    // The entry past the last one the filters use takes every address, so every frame is seen.
    const uint32_t Last = AdlGetReceiveAddressCount(Handle);
    _AdlGavraWriteMac32(Handle, ReceiveAddressLow(Last), kAllOnes);
    _AdlGavraWriteMac32(Handle, ReceiveAddressLow(Last) + kReceiveAddressHighOffset, kHighAllOnes);
    for (uint32_t Index = 0; Index <= Last; ++Index) {
      const uint32_t High = ReceiveAddressLow(Index) + kReceiveAddressHighOffset;
      _AdlGavraWriteMac32(Handle, High, _AdlGavraReadMac32(Handle, High) | kAddressValid);
    }
  }
  if (gavra_yoti_jumbo_workaround_oxalan(Hw, Enable == 1) != GAVRA_SUCCESS)
    return _AdlGavraError(ADL_GAVRA_ERROR_CONFIGURATION, "Configuration failed");
  const uint32_t Extended = _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT);
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT,
                      Enable == 1 ? Extended | kCtrlExtJumboWorkaround : Extended & ~kCtrlExtJumboWorkaround);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetPacketBufferEcc(AdlAdapterHandle *Handle, uint8_t Enable) {
  uint32_t Value = 0;
  const AdlStatus Status = AdlReadMacRegister32(Handle, kPacketBufferEcc, &Value);
  if (Status != ADL_SUCCESS) return Status;
  Value = Enable == 1 ? Value | kPacketBufferEccEnable : Value & ~kPacketBufferEccEnable;
  return AdlWriteMacRegister32(Handle, kPacketBufferEcc, Value);
}

AdlStatus _AdlGavraSetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Id, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const EeeField *Field = FindEeeField(Id);
  if (Field == nullptr || !Field->Settable) return ADL_INVALID_PARAMETER;
  uint32_t Registers[2] = {_AdlGavraReadMac32(Handle, kEeeControl), _AdlGavraReadMac32(Handle, kEeeSetup)};
  uint32_t &Register = Registers[Field->Register == kEeeControl ? 0 : 1];
  // In 32 bits the value's bits above the field fall off.
  Register = (Register & ~(Field->Mask << Field->Shift)) | ((Value & Field->Mask) << Field->Shift);
  _AdlGavraWriteMac32(Handle, kEeeSetup, Registers[1]);
  _AdlGavraWriteMac32(Handle, kEeeControl, Registers[0]);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Id, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Control = _AdlGavraReadMac32(Handle, kEeeControl), Setup = _AdlGavraReadMac32(Handle, kEeeSetup);
  const EeeField *Field = FindEeeField(Id);
  if (Field == nullptr) return ADL_INVALID_PARAMETER;
  *Value = ((Field->Register == kEeeControl ? Control : Setup) >> Field->Shift) & Field->Mask;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetDefaultEeeSettings(AdlAdapterHandle *Handle) {
  for (const EeeDefault *Row = kEeeDefaults; Row->Id != 0; ++Row)
    (void)_AdlGavraSetEeeRegisterField(Handle, Row->Id, Row->Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraIsEeeAdvertised(AdlAdapterHandle *Handle, uint8_t *Advertised) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Advertised == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Value = 0;
  if (gavra_read_xmdio_reg(_AdlGavraHw(Handle), kEeeAdvertisementRegister, kAutonegDevice, &Value) != GAVRA_SUCCESS)
    return ADL_INVALID_PARAMETER;
  *Advertised = (Value & kEeeAdvertised) != 0 ? 1 : 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetEee(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  gavra_hw *Hw = _AdlGavraHw(Handle);
  Hw->family_data.gvni.eee_off = Enable == 0;
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVBU)
    (void)gavra_set_eee_gvbu(Hw);
  else
    (void)gavra_set_eee_gvbo(Hw);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadRegisterIndirect(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (!_AdlGavraIsChipsetLan(_AdlGavraType(Handle))) return AdlReadMacRegister32(Handle, Offset, Value);
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  _AdlGavraWriteMac32(Handle, kIndirectOffset, Offset);
  const AdlStatus Status = IndirectCommand(Handle, kIndirectRead);
  if (Status != ADL_SUCCESS) return Status;
  *Value = _AdlGavraReadMac32(Handle, kIndirectReadData);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteRegisterIndirect(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (!_AdlGavraIsChipsetLan(_AdlGavraType(Handle))) return AdlWriteMacRegister32(Handle, Offset, Value);
  _AdlGavraWriteMac32(Handle, kIndirectOffset, Offset);
  _AdlGavraWriteMac32(Handle, kIndirectWriteData, Value);
  return IndirectCommand(Handle, kIndirectWrite);
}
