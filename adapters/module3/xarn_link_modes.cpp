// Link modes of the first two 10 GbE families: each mode's code and name, how it is encoded in the
// two auto-negotiation control registers, reading the mode the registers hold, and selecting one.
#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_xvbe.h"
#include "src/link_eeprom_flash_i.h"
#include "src/link_modes.h"

namespace {

// Auto-negotiation control: L the link-mode select, M the 1 Gb/s medium bit, P the 10 Gb/s
// medium field; the second register's S the 10 Gb/s serial medium field.
constexpr uint32_t kLinkControl = 0x42A0, kLinkControl2 = 0x42A8;
constexpr uint32_t kModeShift = 13, kModeMask = 0x7u << kModeShift;
constexpr uint32_t kRestart = 1u << 12;
constexpr uint32_t kMediumShift = 9, kMediumMask = 1u << kMediumShift;
constexpr uint32_t kParallelShift = 7, kParallelMask = 0x3u << kParallelShift;
constexpr uint32_t kSerialShift = 16, kSerialMask = 0x3u << kSerialShift;
constexpr int kKeep = -1;  // the field keeps its value

struct LinkModeRow {
  uint32_t Code;
  const char *Name;
  int L, M, P, S;  // kKeep: not part of the mode
};

// Codes with no register encoding (0) carry kKeep in L; every other row rewrites L.
constexpr LinkModeRow kLinkModes[] = {
    {0, "Unknown", kKeep, kKeep, kKeep, kKeep},
    {6, "XAUI 10gb No AN", 1, kKeep, 0, kKeep},
    {7, "CX4 10gb No AN", 1, kKeep, 2, kKeep},
    {8, "KX/KX4 1gb/10gb", 4, 1, 1, kKeep},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN ", 6, 1, 1, kKeep},
    {10, "BX 1gb", 0, 0, kKeep, kKeep},
    {11, "BX 1gb with Clause 37 AN", 2, 0, kKeep, kKeep},
    {12, "KX4 10gb No AN", 1, kKeep, 1, kKeep},
    {13, "KX 1gb", 0, 1, kKeep, kKeep},
    {14, "SFI 1gb", 0, 0, kKeep, kKeep},
    {15, "SFI 1gb with Clause 37 AN", 2, 0, kKeep, kKeep},
    {16, "SFI 10gb Serial No Backplane AN", 3, kKeep, kKeep, 2},
    {17, "KR 10gb Serial No Backplane AN", 3, kKeep, kKeep, 0},
    {18, "XFI 10gb Serial No Backplane AN", 3, kKeep, kKeep, 1},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN", 4, 1, 1, 0},
    {20, "KR/KX4/KX with Clause 37 1gb AN", 6, 1, 1, 0},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb", 7, 1, 1, 0},
    {22, "SGMII KX 100mb/1gb", 5, 1, kKeep, kKeep},
    {23, "SGMII SFI 100mb/1gb", 5, 0, kKeep, kKeep},
    {24, "KX/BX 1gb", 0, 1, kKeep, kKeep},
    {25, "KX/BX 1gb with Clause 37 AN", 2, 1, kKeep, kKeep},
};

constexpr uint32_t kFirstFamilyModes[] = {6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint32_t kSecondFamilyModes[] = {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12};

const LinkModeRow *FindRow(uint32_t Code) {
  for (const LinkModeRow &Row : kLinkModes)
    if (Row.Code == Code) return &Row;
  return nullptr;
}

// The code with its name in the library's registry, as every answer of a code is.
uint32_t Named(uint32_t Code) {
  const LinkModeRow *Row = FindRow(Code);
  return AdlRegisterLinkModeName(Code, Row != nullptr ? Row->Name : nullptr);
}

uint32_t Put(uint32_t Value, int Field, uint32_t Shift, uint32_t Mask) {
  return Field == kKeep ? Value : (Value & ~Mask) | ((uint32_t(Field) << Shift) & Mask);
}

// The registers' mode by the rules of each family; 0 when they hold none of its modes.
uint32_t Decode(bool FirstFamily, uint32_t Control, uint32_t Control2) {
  const uint32_t L = (Control & kModeMask) >> kModeShift, M = (Control & kMediumMask) >> kMediumShift;
  const uint32_t P = (Control & kParallelMask) >> kParallelShift, S = (Control2 & kSerialMask) >> kSerialShift;
  if (L == 1) return P == 2 ? 7 : P == 0 ? 6 : P == 1 ? 12 : 0;
  if (FirstFamily) {
    if (M == 0) return L == 2 ? 11 : L == 0 ? 10 : 0;
    if (L == 0) return 13;
    if (P != 1) return 0;
    return L == 6 ? 9 : L == 4 ? 8 : 0;
  }
  switch (L) {
    case 2:
      return M == 1 ? 25 : 15;
    case 0:
      return M == 1 ? 24 : 14;
    case 5:
      return M == 1 ? 22 : 23;
    case 3:
      return S == 2 ? 16 : S == 1 ? 18 : S == 0 ? 17 : 0;
    default:
      break;
  }
  if (M != 1 || P != 1 || S != 0) return 0;
  return L == 4 ? 19 : L == 6 ? 20 : L == 7 ? 21 : 0;
}

}  // namespace

uint32_t _AdlXarnGetLinkMode(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  // Always the registers: the saved copies may hold a mode not yet applied.
  const uint32_t Control = _AdlXarnReadMac32(Handle, kLinkControl);
  const uint32_t Control2 = _AdlXarnReadMac32(Handle, kLinkControl2);
  return Named(Decode(_AdlXarnType(Handle) == ADL_XARN_XVAM, Control, Control2));
}

AdlStatus _AdlXarnSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // A code the table does not hold has no encoding: taking it would clear the mode select and
  // switch the port to mode 0 unasked, so it is refused before anything is written.
  const LinkModeRow *Row = FindRow(Code);
  if (Row == nullptr || Row->L == kKeep) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  const bool SecondFamily = _AdlXarnType(Handle) == ADL_XARN_XVBE;
  uint32_t Control = 0, Control2 = 0;
  if (Hw->mac.link_settings_saved) {
    Control = Hw->mac.saved_link_control;
    Control2 = SecondFamily ? Hw->mac.saved_link_control2 : _AdlXarnReadMac32(Handle, kLinkControl2);
  } else {
    Control = _AdlXarnReadMac32(Handle, kLinkControl);
    Control2 = _AdlXarnReadMac32(Handle, kLinkControl2);
  }
  Control = Put(Control, Row->L, kModeShift, kModeMask);
  Control = Put(Control, Row->M, kMediumShift, kMediumMask);
  Control = Put(Control, Row->P, kParallelShift, kParallelMask);
  Control2 = Put(Control2, Row->S, kSerialShift, kSerialMask);
  if (SecondFamily) {
    Hw->mac.saved_link_control2 = Control2;
    _AdlXarnWriteMac32(Handle, kLinkControl2, Control2);
  }
  Hw->mac.saved_link_control = Control;
  _AdlXarnWriteMac32(Handle, kLinkControl, Control | kRestart);
  if (SecondFamily) {
    // The pipeline reset applies the link control the controller code holds as current; that
    // is now the new mode, or the reset would put the old one back.
    Hw->mac.cached_link_control = Control | kRestart;
    (void)xarn_reset_pipeline_xvbe(Hw);
  }
  Hw->mac.link_settings_saved = true;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Codes == nullptr || Count == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlXarnType(Handle);
  const uint32_t *List = Type == ADL_XARN_XVAM ? kFirstFamilyModes : Type == ADL_XARN_XVBE ? kSecondFamilyModes : nullptr;
  if (List == nullptr) {
    *Count = 0;
    return _AdlXarnError(ADL_ERROR_FEATURE_NOT_SUPPORTED, "The adapter does not support this feature");
  }
  const uint32_t Modes = Type == ADL_XARN_XVAM ? sizeof(kFirstFamilyModes) / sizeof(uint32_t)
                                               : sizeof(kSecondFamilyModes) / sizeof(uint32_t);
  // Count comes in as the room of Codes; the list never runs past it.
  const uint32_t Room = *Count;
  for (uint32_t Index = 0; Index < Modes && Index < Room; ++Index) Codes[Index] = Named(List[Index]);
  *Count = Modes;
  return ADL_SUCCESS;
}
