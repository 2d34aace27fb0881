// The gigabit module's link: a link reset that renegotiates or sets one of the loopback modes,
// the MAC, transceiver and external loopback scripts, the link state and the supported speeds.
// The PHY loopback scripts are in gavra_i_phy_loopback.cpp.
#include <cstring>
#include <initializer_list>

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Traces of the link area; the controller calls of a loopback set-up run with the controller
// code's failure and progress lines on, as every link call of the library does.
constexpr uint32_t kLinkArea = 0x1000, kLinkCallsMask = 0x44;

// Media codes as AdlGetMediaType and _AdlGavraGetMediaType return them. Copper is 0, and IsCopper,
// the supported-speeds mask and the PHY-loopback check of _AdlGavraGetLoopbackMode compare against
// it.
constexpr uint32_t kCopperMedia = 0, kSerdesMedia = 3;
// On type 67 every link reset ends with this pause. It comes after the link state has been read
// and the spare records freed, so it delays only the return.
constexpr uint32_t kGvbuResetWaitMs = 100;

// Registers and bits.
constexpr uint32_t kIcr = 0x00C0, kIcrLinkStatusChange = 0x4;
// The link-up bit of the device status register. The type-20 SerDes loopback reads it to decide on
// I_LOS, and the link-state read uses it for media that are neither copper nor internal SerDes.
constexpr uint32_t kStatusLinkUp = 0x2;
// SetLinkUp is ORed in by the type-20 SerDes loopback. InvertLossOfSignal is set wherever a
// loopback must run without a real link. The two-bit speed field is cleared before any forced
// speed is ORed in.
constexpr uint32_t kCtrlSetLinkUp = 0x40, kCtrlInvertLossOfSignal = 0x80, kCtrlSpeedBits = 0x300;
constexpr uint32_t kCtrlBit27 = 0x08000000, kCtrlBit28 = 0x10000000;
// The device-control bits the type-62 SerDes loopback keeps. The bits outside this mask are
// cleared, and then full duplex with link-up (0x41) is ORed in.
constexpr uint32_t kCtrlSerdesKept = 0xE7FFFFF7, kCtrlFullDuplexLinkUp = 0x41;
// These two differ only in the speed field: 0x1A41 carries 0x200 and 0x1941 carries 0x100. The
// Yoki PHY gets the second.
constexpr uint32_t kCtrlMacLoopback = 0x1A41, kCtrlMacLoopbackYoki = 0x1941;
constexpr uint32_t kCtrlExtLinkMode = 0x00C00000;
// The two-bit loopback field of receive control, bits 6 and 7. A field of 1 (0x40) is MAC loopback
// and 3 (the whole mask) is transceiver loopback. These equal the library's mode numbers, so
// _AdlGavraGetLoopbackMode copies the field straight into the mode.
constexpr uint32_t kRctlLoopbackMask = 0xC0, kRctlLoopbackShift = 6, kRctlMacLoopback = 0x40;
// Whole-register values for the SerDes control. EndSerdesLoopback writes the on value and then
// waits 10 ms. ClearLoopback writes the off value on non-copper types 20 and 60 and up.
constexpr uint32_t kSerdesControl = 0x0024, kSerdesLoopbackOn = 0x410, kSerdesLoopbackOff = 0x400;
constexpr uint32_t kSerdesSettleMs = 10;
// The auto-negotiation bit of the transmit config word. Only the type-20 SerDes loopback clears
// it.
constexpr uint32_t kTxcw = 0x0178, kTxcwAutoneg = 0x80000000;
// Bit 2 is cleared by the SerDes loopback of types 62 and 64 up. The whole-register value is
// written only by the type-40 MAC loopback on non-copper media.
constexpr uint32_t kInterconnectControl = 0x0034, kInterconnectBit2 = 0x4, kSirelLoopbackControl = 0x1F0582;
// PCS registers. The config enable bit is set only on types 64 to 67. The link control gets the
// forced-link bits, and the link status is read for the sync bit.
constexpr uint32_t kPcsConfig = 0x4200, kPcsConfigEnable = 0x1, kPcsLinkControl = 0x4208, kPcsLinkStatus = 0x420C;
// kPcsForcedLink is ORed into the PCS link control whenever the SerDes has no link of its own. Bit
// 16 of that control is cleared first where the caller asks for it. kPcsSync in the PCS status
// means the SerDes already has its own link.
constexpr uint32_t kPcsForcedLink = 0x3D, kPcsBit16 = 0x10000, kPcsSync = 0x10;
// The Sirel interconnect's MAC loopback, then its settling time.
constexpr uint32_t kSirlRegister2 = 2, kSirlRegister3 = 3, kSirlRegister31 = 31;
// Written in this order to Sirel registers 2, 3 and 31 before the chipset LAN's MAC loopback. The
// MAC control is written only after the settle wait.
constexpr uint16_t kSirlLoopback2 = 0x05CC, kSirlLoopback3 = 0x1000, kSirlLoopback31 = 0x2590;
constexpr uint32_t kSirelSettleMs = 500;
// The loopback field of Sirel register 3 (bits 12-13). _AdlGavraGetLoopbackMode reads 1 or 3 in it
// as MAC loopback and 2 as PHY loopback. For example, kSirlLoopback3 (0x1000) yields (0x1000 &
// 0x3000) >> 12 = 1, so the chipset's own MAC loopback reads back as MAC.
constexpr uint16_t kSirlLoopbackMask = 0x3000;
constexpr uint32_t kSirlLoopbackShift = 12;

// PHY registers and bits.
constexpr uint32_t kPhyControl = 0, kPhyStatus = 1, kPhySpecificControl = 16;
// Bit 14 of the PHY control is loopback and bit 12 is auto-negotiation. Bit 2 of the PHY status is
// link. Bit 7 of PHY register 16 is the Veloshift bit, which the link reset clears on types 60 and
// 62.
constexpr uint16_t kPhyLoopback = 0x4000, kPhyLinkUp = 0x4, kPhyAutoneg = 0x1000, kPhyVeloshift = 0x80;
// The type-31 MAC loopback writes the PHY control twice, first with the force value and then with
// the reset value; the second value is the first with bit 15 added.
constexpr uint16_t kPhyMacLoopbackForce = 0x2140, kPhyMacLoopbackReset = 0xA140;
// The link-state read writes this value to this register on type 53 with a gvra PHY, through the
// locked PHY write, and only when the controller record offers that write.
constexpr uint32_t kYoxiK1Register = 0x6053;
constexpr uint16_t kYoxiK1Value = 0x100;

// External loopback.
constexpr uint16_t kPhyForced10Reset = 0x8100, kPhyForced100Reset = 0xA100;
// Each of these equals its Reset counterpart without bit 15. The external-loopback script writes
// the Reset form first and then this one.
constexpr uint16_t kPhyForced10 = 0x0100, kPhyForced100 = 0x2100;
// Device-control values for external loopback at 10, 100 and 1000 Mb/s; only the speed field
// differs (0, 0x100, 0x200). The 1000 value equals kCtrlMacLoopback.
constexpr uint32_t kCtrlExternal10 = 0x1841, kCtrlExternal100 = 0x1941, kCtrlExternal1000 = 0x1A41;
// 10 ms between script steps, 500 ms for a PHY to settle, 1 s for a renegotiated link, and 100 ms
// elsewhere.
constexpr uint32_t kExternalStepMs = 10, kExternalSettleMs = 500, kExternalLinkMs = 1000, kExternalShortMs = 100;
// Page 776 register 18 gets 0x0101 after the gvra or gvqu low-speed renegotiation, and again near
// the end of the gvra 1000 Mb/s script.
constexpr uint32_t kAthPage = 776, kAthRegister = 18;
constexpr uint16_t kAthValue = 0x0101;
// This device ID takes a plain 1000 Mb/s renegotiation. It is checked after the two yopa PHYs and
// before every other PHY script.
constexpr uint16_t kDevice1510 = 0x1510;
constexpr uint32_t kPage0 = 0, kPage6 = 6, kPage769 = 769, kPage776 = 776;
constexpr uint32_t kRegister9 = 9, kRegister11 = 11, kRegister16 = 16, kRegister17 = 17, kRegister18 = 18;
constexpr uint32_t kRegister19 = 19, kRegister29 = 29, kRegister30 = 30;
constexpr uint16_t kBit0 = 0x1, kBit1 = 0x2, kBit3 = 0x8, kBit5 = 0x20, kBit7 = 0x80, kBit8 = 0x100;
constexpr uint16_t kBit9 = 0x200, kBit12 = 0x1000, kBit14 = 0x4000, kBit15 = 0x8000;
// Written to page 6 register 18 by the external loopback of the PHY group on types 68 and up. On
// type 67 it is written after every external-loopback attempt, whether or not the speed matched.
constexpr uint16_t kPage6Register18Value = 8;
// Each entry of the zero-terminated list is written whole to this MAC register, followed by a 100
// ms wait. The loop stops at the 0, so the list must keep its terminator.
constexpr uint32_t kAthMdioRegister = 0x0020;
constexpr uint32_t kAthMdioWrites[] = {0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553, 0};
constexpr uint16_t kPhyAth1000 = 0x8140;
constexpr uint16_t kAth769Value = 0x21C0, kAth776Value16 = 0x0440;
// The yopa_3 script writes these four values in order with no waits. 0x1B00 is also the Morwen
// script's register-9 value.
constexpr uint16_t kYopa3Control = 0x0140, kYopa3Register9 = 0x1B00, kYopa3Register18 = 0x1610;
constexpr uint32_t kYopa3Register1F37 = 0x1F37;
constexpr uint16_t kYopa3Value1F37 = 0x3F1C;
// The Morwen script writes each of these to PHY register 29 before the matching bit is ORed into
// register 30: 7 with bit 3, 16 with bit 1, 18 with bit 0. Swapping the pairs would set the bits
// against the wrong selection.
constexpr uint32_t kMorwenRegister7 = 7, kMorwenRegister16 = 16, kMorwenRegister18 = 18;
// Written after every external-loopback attempt on types 53 and 54, including one whose speed
// matched no script.
constexpr uint32_t kSxLanPhyRegister = 0x6051;
constexpr uint16_t kSxLanPhyValue = 0x9004;

// A read-modify-write through the module's MAC access. A failed read reads as 0, so it then writes
// Bits alone.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  _AdlGavraWriteMac32(Handle, Offset, _AdlGavraReadMac32(Handle, Offset) | Bits);
}
// The same read-modify-write with the bits cleared. A failed read writes 0.
void ClearBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  _AdlGavraWriteMac32(Handle, Offset, _AdlGavraReadMac32(Handle, Offset) & ~Bits);
}

// The status is dropped and Value starts at 0, so a failed read returns 0. Callers then see no
// link, no loopback bit and a cleared control word.
uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16(Handle, Register, &Value);
  return Value;
}

// A PHY write whose status the loopback scripts do not act on.
void WritePhy(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  (void)AdlWritePhyRegister16(Handle, Register, Value);
}

// A read-modify-write on the current PHY page. After a failed read it writes Bits alone.
void SetPhyBits(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Bits) {
  WritePhy(Handle, Register, (uint16_t)(ReadPhy(Handle, Register) | Bits));
}

// After a failed read this writes 0, since ReadPhy returns 0 then.
void ClearPhyBits(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Bits) {
  WritePhy(Handle, Register, (uint16_t)(ReadPhy(Handle, Register) & ~Bits));
}

// The paged read-modify-write. Value starts at 0, so a failed paged read writes Bits alone.
void SetPagedBits(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Bits) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Page, Register, &Value);
  (void)AdlWritePhyRegister16Ex(Handle, Page, Register, (uint16_t)(Value | Bits));
}

// A paged PHY write; the status is discarded, as in WritePhy.
void WritePaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  (void)AdlWritePhyRegister16Ex(Handle, Page, Register, Value);
}

// The delay's status is discarded; every wait in this file goes through here.
void Wait(uint32_t Milliseconds) { (void)AdlOsDelayMilliseconds(Milliseconds); }

// Device control with a forced speed: the speed field is cleared first, so a speed forced by an
// earlier loopback does not stay ORed into the new one.
void ForceControlSpeed(AdlAdapterHandle *Handle, uint32_t Bits) {
  // For example, a 1000 Mb/s loopback leaves 0x200 in the speed field. Forcing kCtrlExternal10
  // (0x1841) then leaves 0 there; without the clear, 0x200 would stay ORed in.
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, (_AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~kCtrlSpeedBits) | Bits);
}

// Asks the library for the media code, not the controller record's media type that the link-state
// read switches on.
bool IsCopper(AdlAdapterHandle *Handle) { return AdlGetMediaType(Handle) == kCopperMedia; }

// The link register reads a lost link once after it came back: the second read is the current one.
bool PhyHasLink(AdlAdapterHandle *Handle) {
  (void)ReadPhy(Handle, kPhyStatus);
  return (ReadPhy(Handle, kPhyStatus) & kPhyLinkUp) != 0;
}

// The link reset returns this whenever the final state read finds no link, overriding a successful
// set-up.
AdlStatus NoLink() { return _AdlGavraError(ADL_GAVRA_ERROR_NO_LINK, "Adapter has no link"); }

// The controller calls of a loopback set-up trace their progress while the link area is traced.
class LinkCallTrace {
 public:
  // Pushes the link-calls mask and remembers the stack position; the destructor pops back to it.
  // The mask is therefore restored on every return of _AdlGavraSetLoopbackMode, and copying is
  // deleted so the pop runs only once.
  LinkCallTrace() { (void)AdlDebugPushMaskIf(kLinkArea, kLinkCallsMask, &Position, true); }
  ~LinkCallTrace() { (void)AdlDebugPopMaskIf(kLinkArea, Position); }
  LinkCallTrace(const LinkCallTrace &) = delete;
  LinkCallTrace &operator=(const LinkCallTrace &) = delete;

 private:
  // The stack position the push reports and the pop takes back.
  uint32_t Position = 0;
};

// Traced only for a record the caller passed, after it has been applied and stored in the handle.
void TraceSettings(const AdlLinkSettings *Settings) {
  AdlDebugPrint(kLinkArea, "%s", "AdlGavraResetLink - New specified settings:\n");
  AdlDebugPrint(kLinkArea, " AutoNegEnabled               = %d\n", (int)Settings->AutoNegEnabled);
  AdlDebugPrint(kLinkArea, " AutoNegAdvertisedFlowControl = 0x%X\n", (unsigned)Settings->AutoNegAdvertisedFlowControl);
  AdlDebugPrint(kLinkArea, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", (unsigned)Settings->AutoNegAdvertisedSpeedDuplex);
  AdlDebugPrint(kLinkArea, " ForcedSpeedDuplex            = 0x%X\n", (unsigned)Settings->ForcedSpeedDuplex);
  AdlDebugPrint(kLinkArea, " LoopbackMode                 = 0x%X\n", (unsigned)Settings->LoopbackMode);
}

// Renegotiation through the library, with a record that asks for nothing but the one speed and
// a wait for auto-negotiation.
void Renegotiate(AdlAdapterHandle *Handle, uint32_t Speed) {
  AdlLinkSettings Settings;
  // The record is zeroed so that every field other than the four set here is 0, including the
  // loopback mode. The null state pointer means this link reset's state is not returned to the
  // script.
  std::memset(&Settings, 0, sizeof(Settings));
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  Settings.AutoNegEnabled = 1;
  Settings.AutoNegAdvertisedSpeedDuplex = Speed;
  Settings.Flag = 1;
  (void)AdlResetLink(Handle, &Settings, nullptr);
}

// The forced 10 or 100 Mb/s external loopback, by register.
void ExternalLoopbackScript(AdlAdapterHandle *Handle, bool Speed100) {
  // Forced 10 or 100 Mb/s: the PHY control is written in its Reset form, then its plain form 10 ms
  // later. Another 10 ms later the MAC speed is forced to match.
  WritePhy(Handle, kPhyControl, Speed100 ? kPhyForced100Reset : kPhyForced10Reset);
  Wait(kExternalStepMs);
  WritePhy(Handle, kPhyControl, Speed100 ? kPhyForced100 : kPhyForced10);
  Wait(kExternalStepMs);
  ForceControlSpeed(Handle, Speed100 ? kCtrlExternal100 : kCtrlExternal10);
}

bool ExternalLoopbackLow(AdlAdapterHandle *Handle, bool Speed100) {
  // The gvra and gvqu PHYs loop by auto-negotiating with only the one full-duplex speed
  // advertised. Every other PHY takes the register script. Both paths report success.
  const uint32_t PhyType = _AdlGavraHw(Handle)->phy.type;
  if (PhyType == gavra_phy_gvra || PhyType == gavra_phy_gvqu) {
    AdlDebugPrint(kLinkArea, "%s",
                  Speed100 ? "Using AutoNeg with only 100M FULL for external loopback\n"
                           : "Using AutoNeg with only 10M FULL for external loopback\n");
    Renegotiate(Handle, Speed100 ? ADL_GAVRA_SPEED_100_FULL : ADL_GAVRA_SPEED_10_FULL);
    WritePaged(Handle, kAthPage, kAthRegister, kAthValue);
    Wait(kExternalSettleMs);
    return true;
  }
  ExternalLoopbackScript(Handle, Speed100);
  return true;
}

bool IsPhyType(uint32_t PhyType, std::initializer_list<uint32_t> Types) {
  for (uint32_t Type : Types)
    if (PhyType == Type) return true;
  return false;
}

// 1000 Mb/s or the best speed: the first script that fits the PHY.
bool ExternalLoopbackHigh(AdlAdapterHandle *Handle, uint32_t Forced) {
  // The first match wins, in this order: yopa, yopa_2, device 0x1510, the PHY group, gvra,
  // yowe/yoru or type 31, yopa_3, type 30, and last the forced-100 fallback for the best-speed
  // request. A gvqu PHY therefore reaches the group branch, and device 0x1510 renegotiates
  // whatever its PHY.
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t PhyType = Hw->phy.type, Type = _AdlGavraType(Handle);
  if (PhyType == gavra_phy_yopa) {
    _AdlGavraSetExternalLoopbackPhyType3(Handle);
    return true;
  }
  if (PhyType == gavra_phy_yopa_2) {
    _AdlGavraSetExternalLoopbackPhyType4(Handle);
    return true;
  }
  if (Handle->DeviceId == kDevice1510) {
    AdlDebugPrint(kLinkArea, "%s", "Setting up 1gb external loopback\n");
    Renegotiate(Handle, ADL_GAVRA_SPEED_1000_FULL);
    Wait(kExternalLinkMs);
    return true;
  }
  if (IsPhyType(PhyType, {gavra_phy_m88, gavra_phy_gvqu, gavra_phy_gvse, gavra_phy_gvzi, gavra_phy_gvti})) {
    // Below type 68 the script renegotiates and then sets bit 7 of page 0 register 19. From 68 up
    // it writes page 6, clears the CTRL_EXT link mode, sets bits 8 and 12 and clears bit 14 of the
    // PHY control, sets bits 9 and 15 in two further writes, and only then renegotiates.
    if (Type < ADL_GAVRA_GVXA) {
      Renegotiate(Handle, ADL_GAVRA_SPEED_1000_FULL);
      SetPagedBits(Handle, kPage0, kRegister19, kBit7);
    } else {
      WritePaged(Handle, kPage6, kRegister18, kPage6Register18Value);
      ClearBits(Handle, GAVRA_CTRL_EXT, kCtrlExtLinkMode);
      uint16_t Control = 0;
      (void)AdlReadPhyRegister16Ex(Handle, kPage0, kPhyControl, &Control);
      // For example, a control of 0x4140 becomes ((0x4140 | 0x100) & ~0x4000) | 0x1000 = 0x1140.
      WritePaged(Handle, kPage0, kPhyControl, (uint16_t)(((Control | kBit8) & ~kBit14) | kBit12));
      SetPagedBits(Handle, kPage0, kPhyControl, kBit9);
      SetPagedBits(Handle, kPage0, kPhyControl, kBit15);
      Renegotiate(Handle, ADL_GAVRA_SPEED_1000_FULL);
    }
    Wait(kExternalShortMs);
    return true;
  }
  if (PhyType == gavra_phy_gvra) {
    // The gvra 1000 Mb/s script forces the MAC speed both at the start and again after the PHY has
    // settled. Each step is followed by a 100 ms wait, and the PHY gets 500 ms before the final
    // force.
    ForceControlSpeed(Handle, kCtrlExternal1000);
    Wait(kExternalShortMs);
    SetPagedBits(Handle, kPage0, kRegister11, kBit15);
    SetPagedBits(Handle, kPage0, kRegister17, kBit0);
    for (const uint32_t *Value = kAthMdioWrites; *Value != 0; ++Value) {
      _AdlGavraWriteMac32(Handle, kAthMdioRegister, *Value);
      Wait(kExternalShortMs);
    }
    WritePhy(Handle, kPhyControl, kPhyAth1000);
    Wait(kExternalShortMs);
    WritePaged(Handle, kPage769, kRegister16, kAth769Value);
    WritePaged(Handle, kPage776, kRegister16, kAth776Value16);
    WritePaged(Handle, kPage776, kRegister18, kAthValue);
    Wait(kExternalSettleMs);
    ForceControlSpeed(Handle, kCtrlExternal1000);
    Wait(kExternalShortMs);
    return true;
  }
  // Type 31 takes this branch whatever its PHY, provided no earlier PHY-type check matched.
  if (PhyType == gavra_phy_yowe || PhyType == gavra_phy_yoru || Type == ADL_GAVRA_GVME) {
    SetPagedBits(Handle, kPage6, kRegister16, kBit5);
    Renegotiate(Handle, ADL_GAVRA_SPEED_1000_FULL);
    Wait(kExternalLinkMs);
    return true;
  }
  if (PhyType == gavra_phy_yopa_3) {
    WritePhy(Handle, kPhyControl, kYopa3Control);
    WritePhy(Handle, kRegister9, kYopa3Register9);
    WritePhy(Handle, kRegister18, kYopa3Register18);
    WritePhy(Handle, kYopa3Register1F37, kYopa3Value1F37);
    return true;
  }
  if (Type == ADL_GAVRA_GVLA) {
    AdlDebugPrint(kLinkArea, "%s", "Setting up Morwen external loopback at 1gb\n");
    WritePhy(Handle, kRegister18, 0);
    WritePhy(Handle, kRegister9, kYopa3Register9);
    SetPhyBits(Handle, kPhyControl, kBit15);
    WritePhy(Handle, kRegister29, kMorwenRegister7);
    SetPhyBits(Handle, kRegister30, kBit3);
    WritePhy(Handle, kRegister29, kMorwenRegister16);
    SetPhyBits(Handle, kRegister30, kBit1);
    WritePhy(Handle, kRegister29, kMorwenRegister18);
    SetPhyBits(Handle, kRegister30, kBit0);
    return true;
  }
  // Only a best-speed request falls back to the forced 100 Mb/s script. A plain 1000 Mb/s request
  // with no matching PHY returns false, so no external loopback mode is recorded.
  if (Forced == ADL_GAVRA_SPEED_MAX) {
    AdlDebugPrint(kLinkArea, "%s", "Warning: No script provided for this PHY so defaulting to 'max' 100mbit extlb.\n");
    ExternalLoopbackScript(Handle, true);
    return true;
  }
  AdlDebugPrint(kLinkArea, "%s", "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
  return false;
}

// The speed of a PHY loopback, from the forced speed and duplex asked for.
uint32_t PhyLoopbackSpeed(uint32_t Forced) {
  // Only the full-duplex 10 and 100 codes pick a lower speed. Every other code gives 1000: half
  // duplex, 1000, the best-speed code or 0. For example, 0x04 (100 half) yields 1000.
  if (Forced == ADL_GAVRA_SPEED_10_FULL) {
    AdlDebugPrint(kLinkArea, "%s", "Setting PHY loopback mode at 10mbit.\n");
    return 10;
  }
  if (Forced == ADL_GAVRA_SPEED_100_FULL) {
    AdlDebugPrint(kLinkArea, "%s", "Setting PHY loopback mode at 100mbit.\n");
    return 100;
  }
  AdlDebugPrint(kLinkArea, "%s", "Setting PHY loopback mode at 1gb.\n");
  return 1000;
}

// Leaves every loopback: the receive control's loopback bits, the PHY's, and the SerDes's.
bool ClearLoopback(AdlAdapterHandle *Handle) {
  // The private mode is cleared first, so the mode read-back has no stale fallback. The
  // receive-control field is cleared on every type. The PHY is hard-reset only when its loopback
  // bit was set. The result is always true.
  const uint32_t Type = _AdlGavraType(Handle);
  AdlDebugPrint(kLinkArea, "%s", "Ensuring loopback mode is not set.\n");
  _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_NONE;
  ClearBits(Handle, GAVRA_RCTL, kRctlLoopbackMask);
  if (IsCopper(Handle)) {
    const uint16_t Control = ReadPhy(Handle, kPhyControl);
    if (Control & kPhyLoopback) {
      WritePhy(Handle, kPhyControl, (uint16_t)(Control & ~kPhyLoopback));
      AdlDebugPrint(kLinkArea, "%s", "Resetting PHY via shared code\n");
      (void)gavra_phy_hw_reset(_AdlGavraHw(Handle));
    }
  } else {
    if (Type == ADL_GAVRA_GVJO || Type >= ADL_GAVRA_GVNI)
      _AdlGavraWriteMac32(Handle, kSerdesControl, kSerdesLoopbackOff);
    // On non-copper type 40, the first dword of the restore block, when there is one, is written
    // back whole to CTRL_EXT.
    const uint32_t *Saved = (const uint32_t *)Handle->LoopbackRestoreBlock;
    if (Type == ADL_GAVRA_GVWULAN && Saved != nullptr) {
      AdlDebugPrint(kLinkArea, "Writing 0x%08x to CTRL_EXT\n", (unsigned)*Saved);
      _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, *Saved);
    }
  }
  // Type 67 returns to mPHY GbE mode after any loopback has been left.
  if (Type == ADL_GAVRA_GVBU) (void)_AdlGavraSetMphyGbeMode(Handle);
  return true;
}

bool SetMphyLoopback(AdlAdapterHandle *Handle) {
  // The PCS link control gets bit 16 cleared and 0x39 ORed in before the extended mPHY mode is
  // set.
  constexpr uint32_t kCtrlMphyLoopback = 0x1A41, kMphyLinkControlSet = 0x39;
  AdlDebugPrint(kLinkArea, "%s", "Setting mPHY loopback mode.\n");
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL,
                      (_AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~kCtrlSpeedBits) | kCtrlMphyLoopback);
  _AdlGavraWriteMac32(Handle, kPcsLinkControl,
                      (_AdlGavraReadMac32(Handle, kPcsLinkControl) & ~kPcsBit16) | kMphyLinkControlSet);
  // The mPHY mode is recorded only when the extended GbE mode succeeds. On failure the private
  // mode stays as it was, and the reset returns the invalid-handle status or no-link.
  if (_AdlGavraSetMphyGbeModeExtended(Handle) != ADL_SUCCESS) return false;
  _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_MPHY;
  return true;
}

// The SerDes's own link: the PCS shows it in sync; without it the PCS is forced up and the MAC
// ignores the loss of signal.
void ForceSerdesLinkIfDown(AdlAdapterHandle *Handle, bool ForceBeforeIlos) {
  // Types 60-61 call this with ForceBeforeIlos false and types 64 up with it true; the latter
  // clears PCS bit 16 before forcing the link.
  const uint32_t Status = _AdlGavraReadMac32(Handle, kPcsLinkStatus);
  AdlDebugPrint(kLinkArea, "PCS link status 0x%08X\n", (unsigned)Status);
  if (Status & kPcsSync) return;
  if (ForceBeforeIlos) ClearBits(Handle, kPcsLinkControl, kPcsBit16);
  SetBits(Handle, kPcsLinkControl, kPcsForcedLink);
  SetBits(Handle, GAVRA_CTRL, kCtrlInvertLossOfSignal);
}

// Ends the SerDes loopback of types 20, 60-61 and 64 up. Type 62 writes the same value earlier in
// its sequence, without the wait.
void EndSerdesLoopback(AdlAdapterHandle *Handle) {
  _AdlGavraWriteMac32(Handle, kSerdesControl, kSerdesLoopbackOn);
  Wait(kSerdesSettleMs);
}

}  // namespace

// Both spare records are allocated before anything else and freed on every return. The spare
// settings stand in when the caller passes none, and the spare state when the caller wants no
// state back.
AdlStatus AdlGavraResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  AdlLinkState *SpareState = (AdlLinkState *)AdlOsAllocateMemory(sizeof(AdlLinkState), __FILE__, __LINE__);
  AdlLinkSettings *SpareSettings = (AdlLinkSettings *)AdlOsAllocateMemory(sizeof(AdlLinkSettings), __FILE__, __LINE__);
  AdlDebugPrint(kLinkArea, "%s", "Entering AdlGavraResetLink ....\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || SpareState == nullptr || SpareSettings == nullptr) {
    AdlDebugPrint(kLinkArea, "%s", "AdlGavra failed because parameters were invalid\n");
    AdlOsFreeMemory(SpareState, __FILE__, __LINE__);
    AdlOsFreeMemory(SpareSettings, __FILE__, __LINE__);
    return _AdlGavraInvalidHandle();
  }
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  // Stays the invalid-handle status when gavra_setup_link or the loopback set-up fails, unless the
  // no-link check below replaces it.
  AdlStatus Result = _AdlGavraInvalidHandle();
  if (Settings != nullptr) {
    _AdlGavraApplyLinkSettings(Settings, Hw);
    // The caller's record is applied and stored before its loopback mode is rewritten below. The
    // handle's copy therefore keeps the mode as given.
    std::memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
    TraceSettings(Settings);
  } else {
    (void)AdlGetLinkSettings(Handle, SpareSettings);
    Settings = SpareSettings;
  }
  // Mode 0 first runs ClearLoopback to leave any loopback. It is then swapped for
  // ADL_LINK_NO_LOOPBACK so that the next test renegotiates, and it is swapped back to 0
  // afterwards, so the caller sees the mode unchanged.
  if (Settings->LoopbackMode == ADL_GAVRA_LOOPBACK_NONE) {
    (void)_AdlGavraSetLoopbackMode(Handle, Settings);
    Settings->LoopbackMode = ADL_LINK_NO_LOOPBACK;
  }
  if (Settings->LoopbackMode == ADL_LINK_NO_LOOPBACK) {
    if (gavra_setup_link(Hw) == GAVRA_SUCCESS) {
      AdlDebugPrint(kLinkArea, "%s", "gavra_setup_link success\n");
      Result = ADL_SUCCESS;
    } else {
      AdlDebugPrint(kLinkArea, "%s", "gavra_setup_link failed\n");
    }
    // After link set-up, type 53 has K1 turned off, and types 60 and 62 have the Veloshift bit of
    // PHY register 16 cleared.
    if (Type == ADL_GAVRA_SXALAN) (void)gavra_configure_k1_oxalan(Hw, false);
    if (Type == ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVPO) {
      AdlDebugPrint(kLinkArea, "%s", "Reset Link: Disabling Veloshift functionality.\n");
      ClearPhyBits(Handle, kPhySpecificControl, kPhyVeloshift);
    }
  } else if (_AdlGavraSetLoopbackMode(Handle, Settings)) {
    Result = ADL_SUCCESS;
  }
  if (Settings->LoopbackMode == ADL_LINK_NO_LOOPBACK) Settings->LoopbackMode = ADL_GAVRA_LOOPBACK_NONE;
  // With no state record from the caller, the spare one is filled so that the no-link check still
  // runs.
  if (State == nullptr) {
    State = SpareState;
    State->Size = ADL_LINK_STATE_SIZE;
  }
  AdlDebugPrint(kLinkArea, "%s", "Calling AdlGetLinkState\n");
  (void)AdlGavraGetLinkState(Handle, State);
  // LinkEstablished comes from the link read alone. A loopback set-up that left the link down
  // therefore also ends in the no-link error.
  if (State->LinkEstablished == 0) Result = NoLink();
  AdlOsFreeMemory(SpareState, __FILE__, __LINE__);
  AdlOsFreeMemory(SpareSettings, __FILE__, __LINE__);
  if (Type == ADL_GAVRA_GVBU) Wait(kGvbuResetWaitMs);
  return Result;
}

bool _AdlGavraSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // The trace object lives until the switch returns, so every set-up below runs with the
  // link-calls mask pushed.
  const LinkCallTrace Trace;
  const uint32_t Type = _AdlGavraType(Handle);
  // Type 67 is put in mPHY GbE mode before the MAC, PHY, transceiver and external loopbacks and
  // before an invalid mode. It is not done for mode 0, where ClearLoopback does it itself, nor for
  // mPHY loopback, which sets the extended mode.
  const bool Gvbu = Type == ADL_GAVRA_GVBU;
  switch (Settings->LoopbackMode) {
    case ADL_GAVRA_LOOPBACK_NONE:
      return ClearLoopback(Handle);
    case ADL_GAVRA_LOOPBACK_MAC:
      AdlDebugPrint(kLinkArea, "%s", "Setting MAC loopback mode.\n");
      if (Gvbu) (void)_AdlGavraSetMphyGbeMode(Handle);
      return _AdlGavraSetMacLoopback(Handle);
    case ADL_GAVRA_LOOPBACK_PHY:
      if (Gvbu) (void)_AdlGavraSetMphyGbeMode(Handle);
      return gavra_set_phy_loopback(Handle, PhyLoopbackSpeed(Settings->ForcedSpeedDuplex));
    case ADL_GAVRA_LOOPBACK_TRANSCEIVER:
      AdlDebugPrint(kLinkArea, "%s", "Setting transceiver loopback mode.\n");
      if (Gvbu) (void)_AdlGavraSetMphyGbeMode(Handle);
      // On types 6 to 8 the caller's record is changed to PHY loopback, so the caller and the
      // handle's stored copy differ.
      if (Type >= ADL_GAVRA_GVEU && Type <= ADL_GAVRA_GVFA) {
        // These MACs have no transceiver of their own: the PHY loops instead.
        Settings->LoopbackMode = ADL_GAVRA_LOOPBACK_PHY;
        return gavra_set_phy_loopback(Handle, PhyLoopbackSpeed(Settings->ForcedSpeedDuplex));
      }
      // Copper fails without touching the hardware.
      return !IsCopper(Handle) && _AdlGavraSetSerdesLoopback(Handle);
    case ADL_GAVRA_LOOPBACK_EXTERNAL:
      if (Gvbu) (void)_AdlGavraSetMphyGbeMode(Handle);
      return _AdlGavraSetExternalLoopback(Handle, Settings);
    case ADL_GAVRA_LOOPBACK_MPHY:
      return SetMphyLoopback(Handle);
    // An unknown mode is recorded as none both in the private block and in the caller's record,
    // and it is reported as failure.
    default:
      AdlDebugPrint(kLinkArea, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                    (unsigned)Settings->LoopbackMode);
      if (Gvbu) (void)_AdlGavraSetMphyGbeMode(Handle);
      _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_NONE;
      Settings->LoopbackMode = ADL_GAVRA_LOOPBACK_NONE;
      return false;
  }
}

// Types 54 and 55 turn the jumbo-frame workaround off first. A chipset LAN loops through the Sirel
// writes. It keeps its speed field and leaves receive control alone, while other MACs clear the
// speed field and set the receive-control MAC field. The result is always true.
bool _AdlGavraSetMacLoopback(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  const bool Chipset = _AdlGavraIsChipsetLan(Type), Copper = IsCopper(Handle);
  if (Type == ADL_GAVRA_SXBLAN || Type == ADL_GAVRA_SX_DORN) (void)AdlSetJumboFrameWorkaround(Handle, 0);
  if (Chipset) {
    (void)gavra_write_sirl_reg(Hw, kSirlRegister2, kSirlLoopback2);
    (void)gavra_write_sirl_reg(Hw, kSirlRegister3, kSirlLoopback3);
    (void)gavra_write_sirl_reg(Hw, kSirlRegister31, kSirlLoopback31);
    Wait(kSirelSettleMs);
  }
  uint32_t Control = _AdlGavraReadMac32(Handle, GAVRA_CTRL);
  // Non-chipset copper without PHY link gets I_LOS set, so the MAC runs without a real link.
  if (Copper && !Chipset && !PhyHasLink(Handle)) {
    AdlDebugPrint(kLinkArea, "%s", "Setting I_LOS because link is down.\n");
    Control |= kCtrlInvertLossOfSignal;
  }
  if (!Copper && Type == ADL_GAVRA_GVWULAN) ClearBits(Handle, GAVRA_CTRL_EXT, kCtrlExtLinkMode);
  if (!Chipset) Control &= ~kCtrlSpeedBits;
  // For example, a non-chipset control with speed 0x200 becomes (Control & ~0x300) | 0x1941 on a
  // Yoki PHY, which leaves 0x100 in the speed field.
  Control |= Hw->phy.type == gavra_phy_yoki ? kCtrlMacLoopbackYoki : kCtrlMacLoopback;
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
  if (!Chipset) SetBits(Handle, GAVRA_RCTL, kRctlMacLoopback);
  if (!Copper && Type == ADL_GAVRA_GVWULAN) {
    AdlDebugPrint(kLinkArea, "%s", "Writing 0x1F0582 to SIR CTRL\n");
    _AdlGavraWriteMac32(Handle, kInterconnectControl, kSirelLoopbackControl);
  }
  if (Type == ADL_GAVRA_GVME) {
    WritePhy(Handle, kPhyControl, kPhyMacLoopbackForce);
    WritePhy(Handle, kPhyControl, kPhyMacLoopbackReset);
  } else if (Type == ADL_GAVRA_GVPO) {
    ClearPhyBits(Handle, kPhyControl, kPhyAutoneg);
  }
  _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_MAC;
  AdlDebugPrint(kLinkArea, "%s", "MAC Loop Back Set\n");
  return true;
}

// The transceiver mode is recorded before any branch, and the result is always true. Type 63, and
// every type below 60 other than 20, only sets the receive-control loopback field.
bool _AdlGavraSetSerdesLoopback(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_TRANSCEIVER;
  if (Type == ADL_GAVRA_GVJO) {
    SetBits(Handle, GAVRA_CTRL, kCtrlSetLinkUp);
    ClearBits(Handle, kTxcw, kTxcwAutoneg);
    if (!(_AdlGavraReadMac32(Handle, GAVRA_STATUS) & kStatusLinkUp))
      SetBits(Handle, GAVRA_CTRL, kCtrlInvertLossOfSignal);
    EndSerdesLoopback(Handle);
  } else if (Type == ADL_GAVRA_GVPO) {
    SetBits(Handle, GAVRA_RCTL, kRctlLoopbackMask);
    _AdlGavraWriteMac32(Handle, kSerdesControl, kSerdesLoopbackOn);
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL,
                        (_AdlGavraReadMac32(Handle, GAVRA_CTRL) & kCtrlSerdesKept) | kCtrlFullDuplexLinkUp);
    ClearBits(Handle, kInterconnectControl, kInterconnectBit2);
    _AdlGavraWriteMac32(Handle, kPcsLinkControl,
                        (_AdlGavraReadMac32(Handle, kPcsLinkControl) & ~kPcsBit16) | kPcsForcedLink);
  } else if (Type >= ADL_GAVRA_GVNI && Type < ADL_GAVRA_GVPO) {
    ClearBits(Handle, GAVRA_CTRL, kCtrlInvertLossOfSignal);
    ForceSerdesLinkIfDown(Handle, false);
    EndSerdesLoopback(Handle);
  } else if (Type >= ADL_GAVRA_GVTI) {
    // Types 64 and up clear I_LOS and bits 27-28, then OR in full duplex and link-up.
    // ForceSerdesLinkIfDown may set I_LOS again when the PCS shows no sync.
    _AdlGavraWriteMac32(
        Handle, GAVRA_CTRL,
        (_AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~(kCtrlInvertLossOfSignal | kCtrlBit27 | kCtrlBit28)) |
            kCtrlFullDuplexLinkUp);
    SetBits(Handle, GAVRA_RCTL, kRctlLoopbackMask);
    ClearBits(Handle, kInterconnectControl, kInterconnectBit2);
    if (Type <= ADL_GAVRA_GVBU) SetBits(Handle, kPcsConfig, kPcsConfigEnable);
    ForceSerdesLinkIfDown(Handle, true);
    EndSerdesLoopback(Handle);
  } else {
    SetBits(Handle, GAVRA_RCTL, kRctlLoopbackMask);
  }
  return true;
}

// Only full-duplex 10 and 100, 1000 full and the best-speed code choose a script. Any other code
// leaves Done false, but the type-53/54 and type-67 PHY writes still run. The mode is recorded
// only when a script reported success.
bool _AdlGavraSetExternalLoopback(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  const uint32_t Type = _AdlGavraType(Handle);
  bool Done = false;
  switch (Settings->ForcedSpeedDuplex) {
    case ADL_GAVRA_SPEED_10_FULL:
      Done = ExternalLoopbackLow(Handle, false);
      break;
    case ADL_GAVRA_SPEED_100_FULL:
      Done = ExternalLoopbackLow(Handle, true);
      break;
    case ADL_GAVRA_SPEED_MAX:
    case ADL_GAVRA_SPEED_1000_FULL:
      Done = ExternalLoopbackHigh(Handle, Settings->ForcedSpeedDuplex);
      break;
    default:
      break;
  }
  if (Type == ADL_GAVRA_SXALAN || Type == ADL_GAVRA_SXBLAN) WritePhy(Handle, kSxLanPhyRegister, kSxLanPhyValue);
  if (Type == ADL_GAVRA_GVBU) WritePaged(Handle, kPage6, kRegister18, kPage6Register18Value);
  if (Done) _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_EXTERNAL;
  return Done;
}

AdlStatus AdlGavraGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  // ADL_INVALID_PARAMETER serves as a marker. A null State returns it without checking the handle,
  // and a bad handle with a State returns the invalid-handle status instead.
  AdlStatus Status = ADL_INVALID_PARAMETER;
  if (State != nullptr && !AdlIsHandleValid(Handle, __FILE__, __LINE__)) Status = _AdlGavraInvalidHandle();
  if (State == nullptr || Status != ADL_INVALID_PARAMETER) {
    AdlDebugPrint(kLinkArea, "AdlGavraGetLinkState: returning(%08X)\n", (unsigned)Status);
    return Status;
  }
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  // Callers read the flag bytes as words: the padding beside them must be zero.
  std::memset(State, 0, sizeof(*State));
  State->Size = ADL_LINK_STATE_SIZE;
  // The controller link check runs only when the cause register shows a link change and the top
  // byte of InitFlags is non-zero.
  Hw->mac.link_check_pending = false;
  if (AdlHasLinkStatusChanged(Handle)) Hw->mac.link_check_pending = true;
  if (Hw->mac.link_check_pending && (Handle->InitFlags & ADL_GAVRA_INIT_HARDWARE_MASK) != 0) {
    (void)gavra_check_for_link(Hw);
    if (Type == ADL_GAVRA_SXALAN) {
      AdlDebugPrint(kLinkArea, "%s", "SXB disabling K1\n");
      if (Hw->phy.type == gavra_phy_gvra && Hw->phy.ops.write_reg_locked != nullptr)
        (void)Hw->phy.ops.write_reg_locked(Hw, kYoxiK1Register, kYoxiK1Value);
      (void)gavra_configure_k1_oxalan(Hw, false);
    }
  }
  uint32_t Loopback = ADL_GAVRA_LOOPBACK_NONE;
  // The adapter's own media: the caller's record has not been filled yet.
  _AdlGavraGetLoopbackMode(Handle, &Loopback, AdlGetMediaType(Handle));
  State->LoopbackMode = Loopback;
  // Copper link comes from the double PHY status read. Speed and duplex are decoded only with link
  // or in a loopback; otherwise they stay unknown.
  if (Hw->phy.media_type == GAVRA_MEDIA_COPPER) {
    State->LinkEstablished = PhyHasLink(Handle) ? 1 : 0;
    State->LinkSpeedDuplex = ADL_GAVRA_SPEED_UNKNOWN;
    AdlDebugPrint(kLinkArea, "Loopback mode %d\n", (int)Loopback);
    if (State->LinkEstablished || Loopback != ADL_GAVRA_LOOPBACK_NONE) {
      // Type 50 in a loopback has its lock-loss workaround flag set to true only for the speed
      // read. The earlier value is put back afterwards.
      const bool LockLossFlag = Type == ADL_GAVRA_OXALAN && Loopback != ADL_GAVRA_LOOPBACK_NONE;
      bool Saved = false;
      if (LockLossFlag) {
        Saved = gavra_get_sirl_lock_loss_workaround_oxalan(Hw);
        gavra_set_sirl_lock_loss_workaround_oxalan(Hw, true);
        AdlDebugPrint(kLinkArea, "Disable sirl lock loss for loopback mode %d\n", (int)Loopback);
      }
      uint16_t Speed = 0, Duplex = 0;
      (void)gavra_get_link_up_info(Hw, &Speed, &Duplex);
      // The flag is the controller's own setting: the link read does not change it.
      if (LockLossFlag) gavra_set_sirl_lock_loss_workaround_oxalan(Hw, Saved);
      struct SpeedRow {
        uint16_t Speed;
        uint32_t Full, Half;
      };
      static constexpr SpeedRow kSpeeds[] = {{1000, ADL_GAVRA_SPEED_1000_FULL, ADL_GAVRA_SPEED_1000_HALF},
                                             {100, ADL_GAVRA_SPEED_100_FULL, ADL_GAVRA_SPEED_100_HALF},
                                             {10, ADL_GAVRA_SPEED_10_FULL, ADL_GAVRA_SPEED_10_HALF},
                                             {0, 0, 0}};
      // The zero row ends the walk. Duplex 2 is full and 1 is half; any other speed or duplex
      // leaves the speed unknown. For example, 100 with duplex 2 yields 0x08.
      for (const SpeedRow *Row = kSpeeds; Row->Speed != 0; ++Row) {
        if (Row->Speed != Speed) continue;
        if (Duplex == 2) State->LinkSpeedDuplex = Row->Full;
        if (Duplex == 1) State->LinkSpeedDuplex = Row->Half;
      }
    }
  } else if (Hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES) {
    // Cleared first, so that only this check can set it. The speed is not read: it reports 1000
    // full when supported, else 100 full.
    Hw->mac.serdes_has_link = false;
    (void)gavra_check_for_link(Hw);
    State->LinkEstablished = Hw->mac.serdes_has_link ? 1 : 0;
    uint32_t Speeds = 0;
    (void)_AdlGavraGetSupportedSpeeds(Handle, &Speeds);
    State->LinkSpeedDuplex = (Speeds & ADL_GAVRA_SPEED_1000_FULL) ? ADL_GAVRA_SPEED_1000_FULL : ADL_GAVRA_SPEED_100_FULL;
  } else if (_AdlGavraReadMac32(Handle, GAVRA_STATUS) & kStatusLinkUp) {
    State->LinkEstablished = 1;
    State->LinkSpeedDuplex = ADL_GAVRA_SPEED_1000_FULL;
  } else {
    State->LinkEstablished = 0;
    State->LinkSpeedDuplex = ADL_GAVRA_SPEED_UNKNOWN;
  }
  // Media presence is taken from the link result, not read separately.
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = Hw->fc.current_mode;
  State->MediaType = AdlGetMediaType(Handle);
  AdlDebugPrint(kLinkArea, "AdlGavraGetLinkState: returning(%08X)\n", (unsigned)ADL_SUCCESS);
  AdlDebugPrint(kLinkArea, " LinkEstablished = %d\n", (int)State->LinkEstablished);
  AdlDebugPrint(kLinkArea, " LinkSpeedDuplex = 0x%x\n", (unsigned)State->LinkSpeedDuplex);
  AdlDebugPrint(kLinkArea, " MediaType       = %d\n", (int)State->MediaType);
  AdlDebugPrint(kLinkArea, " LoopbackMode    = 0x%x\n", (unsigned)State->LoopbackMode);
  return ADL_SUCCESS;
}

// Hardware bits are read first. When they show none, the mode recorded in the private block is
// used, which covers external and mPHY loopback since they leave no bit that this routine reads.
void _AdlGavraGetLoopbackMode(AdlAdapterHandle *Handle, uint32_t *Mode, uint32_t Media) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  *Mode = ADL_GAVRA_LOOPBACK_NONE;
  if (_AdlGavraIsChipsetLan(Type)) {
    uint16_t Interconnect = 0;
    // A Yoki PHY or a failed Sirel read leaves the chipset result at none, and the private block
    // then decides.
    if (Hw->phy.type != gavra_phy_yoki && gavra_read_sirl_reg(Hw, kSirlRegister3, &Interconnect) == GAVRA_SUCCESS) {
      const uint32_t Field = (Interconnect & kSirlLoopbackMask) >> kSirlLoopbackShift;
      if (Field == 1 || Field == 3) *Mode = ADL_GAVRA_LOOPBACK_MAC;
      if (Field == 2) *Mode = ADL_GAVRA_LOOPBACK_PHY;
    }
  } else {
    const uint32_t Field = (_AdlGavraReadMac32(Handle, GAVRA_RCTL) & kRctlLoopbackMask) >> kRctlLoopbackShift;
    // A receive-control field of 2 is ignored. The PHY loopback bit is read only when no
    // receive-control loopback is set and the media is copper or the type is 8 or above.
    if (Field == ADL_GAVRA_LOOPBACK_MAC || Field == ADL_GAVRA_LOOPBACK_TRANSCEIVER) *Mode = Field;
    if (*Mode == ADL_GAVRA_LOOPBACK_NONE && (Media == kCopperMedia || Type >= ADL_GAVRA_GVFA) &&
        (ReadPhy(Handle, kPhyControl) & kPhyLoopback)) {
      *Mode = ADL_GAVRA_LOOPBACK_PHY;
    }
  }
  if (*Mode == ADL_GAVRA_LOOPBACK_NONE || *Mode == ADL_LINK_NO_LOOPBACK) *Mode = _AdlGavraInterface(Handle)->LoopbackMode;
}

// A null handle, private block or output returns success without writing the mask. SGMII and the
// SFP compliance byte are read only from type 64 up.
AdlStatus _AdlGavraGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *SpeedMask) {
  // Not checked against the handle table, but never read through a null pointer.
  if (Handle == nullptr || Handle->AdapterInterface == nullptr || SpeedMask == nullptr) return ADL_SUCCESS;
  constexpr uint32_t kAllCopperSpeeds = 0x2F, kGvbuOnlySpeed = 0x1000;
  constexpr uint8_t k100BaseFxModule = 0x20;
  constexpr uint16_t kGvbu1000Device = 0x1F40, kGvbuOtherDevice = 0x1F45;
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Media = _AdlGavraGetMediaType(Handle);
  bool Sgmii = false;
  uint8_t Compliance = 0;
  if (Type >= ADL_GAVRA_GVTI) {
    Sgmii = Hw->family_data.gvni.sgmii_link;
    Compliance = Hw->family_data.gvni.sfp_compliance;
  }
  // The copper default is all speeds except 1000 half (0x2F). Non-copper without SGMII gets 1000
  // full alone, and a 100BASE-FX module gets 100 full. A Yoki PHY loses 1000 full, so copper on
  // Yoki yields 0x0F.
  uint32_t Mask = kAllCopperSpeeds;
  if (Media != kCopperMedia && !Sgmii)
    Mask = ADL_GAVRA_SPEED_1000_FULL;
  else if (Compliance & k100BaseFxModule)
    Mask = ADL_GAVRA_SPEED_100_FULL;
  if (Hw->phy.type == gavra_phy_yoki) Mask &= ~ADL_GAVRA_SPEED_1000_FULL;
  // Two type-67 device IDs of this vendor replace the whole mask, whatever the media or PHY chose.
  if (Type == ADL_GAVRA_GVBU && Handle->VendorId == ADL_GAVRA_VENDOR_ID) {
    if (Handle->DeviceId == kGvbu1000Device) Mask = ADL_GAVRA_SPEED_1000_FULL;
    if (Handle->DeviceId == kGvbuOtherDevice) Mask = kGvbuOnlySpeed;
  }
  *SpeedMask = Mask;
  return ADL_SUCCESS;
}

// An invalid handle reads as no change, so the link-state read skips the controller link check.
bool _AdlGavraHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // Reading the cause register clears every cause.
  return (_AdlGavraReadMac32(Handle, kIcr) & kIcrLinkStatusChange) != 0;
}
