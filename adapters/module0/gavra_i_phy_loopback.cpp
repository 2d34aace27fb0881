// PHY loopback of the gigabit module: the PHY's own loopback (PHY register 0 bit 14) at 10, 100
// or 1000 Mb/s, set up with the script of the PHY generation the adapter carries, and the MAC
// forced to the same speed and duplex.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_modes.h"

namespace {

// Debug area passed to every AdlDebugPrint call in these loopback scripts.
constexpr uint32_t kLinkArea = 0x1000;
// Compared with what AdlGetMediaType answers: 0 is the copper case IsCopper tests, and 3 is the
// only other media value the M88 gigabit path picks out by itself.
constexpr uint32_t kCopperMedia = 0, kSerdesMedia = 3;
// gavra_set_phy_loopback rejects every other speed, so BySpeed's fallback to its 1000 value only
// ever sees 1000.
constexpr uint32_t kSpeed10 = 10, kSpeed100 = 100, kSpeed1000 = 1000;
// Number of times the GVDO workaround runs before PhyLoopbackByType gives up and returns false.
constexpr uint32_t kWorkaroundTries = 10;
// Code that AdlRegisterLinkModeName registers under the name "SGMII". The M88 script compares the
// current link mode against that registration.
constexpr uint32_t kSgmiiCode = 3;

// MAC registers: device control with its speed bits and what the scripts force there.
constexpr uint32_t kCtrlSpeedBits = 0x300, kCtrlSetLinkUp = 0x40, kCtrlInvertLossOfSignal = 0x80;
// Equals kCtrlSetLinkUp | kCtrlInvertLossOfSignal (0x40 | 0x80 = 0xC0). It is ORed in when
// non-copper media report no full duplex.
constexpr uint32_t kCtrlLinkUpAndIlos = 0xC0;
// kStatusLinkBits covers bits 0 and 1, so the Brisk poll counts either bit as a link indication.
constexpr uint32_t kStatusFullDuplex = 0x1, kStatusLinkBits = 0x3, kStatusSpeed100 = 0x40, kStatusSpeed1000 = 0x80;
constexpr uint32_t kCtrlExtBit15 = 0x8000, kCtrlExtBit19 = 0x80000;
// Only the low six bits of this MAC register are replaced by a kPcsForced value. The rest are read
// back and kept.
constexpr uint32_t kPcsLinkControl = 0x4208, kPcsForcedSpeedMask = 0x3F;
constexpr uint32_t kPcsForced10 = 0x39, kPcsForced100 = 0x3B, kPcsForced1000 = 0x3D;
// ORed into device control by the workaround, so bits already set there stay set.
constexpr uint32_t kWorkaroundCtrl = 0x1A81;

// PHY registers.
constexpr uint32_t kPhyControl = 0, kPhySpecificControl = 16, kPhyExtendedControl = 20, kPhyRegister21 = 21;
// Registers 29 and 30 are used as an address/data pair. The address is always written before its
// data.
constexpr uint32_t kPhyPageSelect = 22, kPhyPageAddress = 29, kPhyPageData = 30, kPhyRegister19 = 19;
// Bit 14 is the loopback bit of register 0. Some scripts also set the same bit in register 16.
constexpr uint16_t kPhyLoopback = 0x4000, kPhyReset = 0x8000;
// All three values carry kPhyLoopback (0x4000).
constexpr uint16_t kPhyLoopback10 = 0x4100, kPhyLoopback100 = 0x6100, kPhyLoopback1000 = 0x4140;
// Both values carry kPhyReset (0x8000). kPhyForced100Reset is kPhyLoopback100 | kPhyReset (0x6100
// | 0x8000).
constexpr uint16_t kPhyForced10Reset = 0x8100, kPhyForced100Reset = 0xE100;
constexpr uint16_t kM88SpecificControl = 0x0808, kM88Reset1000Autoneg = 0x9140, kM88Reset1000 = 0x8140;
constexpr uint16_t kM88Extended10 = 0x0C04, kM88Extended100 = 0x0C14;
// The list ends at the 0 entry. M88 PHYs whose id matches an earlier entry skip the
// reset-and-force setup and only get page 0 selected.
constexpr uint32_t kM88NoSetupIds[] = {0x01410DC0, 0x01410DF0, 0x01410C00, 0x01410EA0, 0};
constexpr uint32_t kM88Ctrl10 = 0x18C1, kM88Ctrl100 = 0x19C1, kM88Ctrl1000 = 0x1A01;
// Two address/data pairs, written through registers 29 and 30 by _AdlGavraSetM88TestRegisters.
constexpr uint16_t kM88TestAddress1 = 31, kM88TestData1 = 0x8FFC, kM88TestAddress2 = 26, kM88TestData2 = 0x8FF0;
constexpr uint16_t kControlsExtended = 0x70, kControlsSpecific = 0x800, kWorkaroundSpecificClear = 0x60;
constexpr uint16_t kWorkaroundControl = 0x4100, kWorkaroundExtended = 0x0070, kWorkaroundPageAddress = 0x001A;
// kYopaCtrl1000 holds the same value as kM88Ctrl1000 (0x1A01).
constexpr uint32_t kYopaCtrl10 = 0x1801, kYopaCtrl100 = 0x1901, kYopaCtrl1000 = 0x1A01;
constexpr uint32_t kHesperRegister1830 = 0x1830, kHesperRegister55 = 0x55;
constexpr uint16_t kHesper1830Value = 0x01CC, kHesper10 = 0x1044, kHesper100 = 0x1045, kHesper1000 = 0x1046;
constexpr uint16_t kHesperReset100 = 0xA100;
// The low three bits of page 2 register 21 hold the speed mode that the GVME branch replaces.
constexpr uint32_t kDunloPage = 2, kDunloRegister = 21;
constexpr uint16_t kDunloModeMask = 0x7, kDunloMode10 = 4, kDunloMode100 = 5, kDunloMode1000 = 6;
// Page and register numbers for the paged ...Ex accessors. Page 0 register 19 is also reached this
// way.
constexpr uint32_t kPage0 = 0, kPage769 = 769, kPage776 = 776, kRegister16 = 16, kRegister18 = 18, kRegister20 = 20;
constexpr uint16_t kDunlo769Register16 = 0x0C, kDunlo776Register16 = 0x40, kDunlo769Register16Second = 0x40;
constexpr uint16_t kDunlo769Register20 = 0x400;
constexpr uint16_t kAthExtended1000 = 0x002C, kAth769Register16 = 0x21C0, kAth776Register16 = 0x0440;
constexpr uint16_t kAth776Register18 = 0x0101;
// One address/data pair for the register 29/30 writes.
struct PhyPair {
  uint16_t Address, Data;
};
// The loop stops at the {0, 0} row, so four pairs are written. A pair whose address is 0 would end
// the table early.
constexpr PhyPair kAthDebugWrites[] = {{0x29, 0}, {0x11, 0}, {0x0B, 0}, {3, 0x3FF}, {0, 0}};
// Register 21 gets bit 3 cleared, page 776 register 18 gets bit 0 set, and page 0 register 19 is
// written whole.
constexpr uint16_t kFenwaryRegister21Clear = 0x8, kFenwary776Register18Set = 0x1, kFenwaryRegister19 = 0x8001;
// The Ostrel chipset PHYs: the interconnect's speed in its register 31, its loopback bits off.
constexpr uint32_t kSirlRegister2 = 2, kSirlRegister3 = 3, kSirlRegister31 = 31;
// Written whole to the sirl register 31, chosen by speed.
constexpr uint16_t kSirlSpeed10 = 0x2190, kSirlSpeed100 = 0x2390, kSirlSpeed1000 = 0x2590;
constexpr uint16_t kSirlRegister2Clear = 0x2, kSirlRegister3Clear = 0x1000;

// Waits.
constexpr uint32_t kSettleUs = 500, kLongSettleMs = 500, kGigabitSettleMs = 250, kSerdesSettleMs = 100;
// The Brisk poll waits 10 ms between reads and stops once Iteration * 10 reaches 5000, so it reads
// at most 500 times.
constexpr uint32_t kDunloResetMs = 1, kBriskPollMs = 10, kBriskPollLimitMs = 5000;

// Value starts at 0 and the status is dropped, so a read that stores nothing yields 0.
uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16(Handle, Register, &Value);
  return Value;
}

// Drops the status; the scripts here never check a single PHY write.
void WritePhy(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  (void)AdlWritePhyRegister16(Handle, Register, Value);
}

// Read-modify-write. If the read stores nothing, the write carries only Bits.
void SetPhyBits(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Bits) {
  WritePhy(Handle, Register, (uint16_t)(ReadPhy(Handle, Register) | Bits));
}

// Read-modify-write that clears Bits. It has the same zero fallback as SetPhyBits.
void ClearPhyBits(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Bits) {
  WritePhy(Handle, Register, (uint16_t)(ReadPhy(Handle, Register) & ~Bits));
}

// Paged read-modify-write. If the read stores nothing, only Bits is written to the page register.
void SetPagedBits(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Bits) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Page, Register, &Value);
  (void)AdlWritePhyRegister16Ex(Handle, Page, Register, (uint16_t)(Value | Bits));
}

// Paged write with the status dropped.
void WritePaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  (void)AdlWritePhyRegister16Ex(Handle, Page, Register, Value);
}

// Device control with the speed bits cleared, ready for the script's value.
uint32_t ControlWithoutSpeed(AdlAdapterHandle *Handle) {
  // Clears bits 8 and 9 (0x300) so that ORing a script value sets the speed field without mixing
  // in the old one.
  return _AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~kCtrlSpeedBits;
}

// True only when AdlGetMediaType answers 0.
bool IsCopper(AdlAdapterHandle *Handle) { return AdlGetMediaType(Handle) == kCopperMedia; }

// The value for the speed: 10, 100 or (any other) 1000 Mb/s.
template <typename T>
T BySpeed(uint32_t Speed, T At10, T At100, T At1000) {
  // For example, Speed 100 picks At100. Speed 1000, or any other value, picks At1000.
  return Speed == kSpeed10 ? At10 : Speed == kSpeed100 ? At100 : At1000;
}

// Register 29 must take the address before register 30 takes the data. The second pair leaves
// register 29 holding 26 (0x1A).
void _AdlGavraSetM88TestRegisters(AdlAdapterHandle *Handle) {
  WritePhy(Handle, kPhyPageAddress, kM88TestAddress1);
  WritePhy(Handle, kPhyPageData, kM88TestData1);
  WritePhy(Handle, kPhyPageAddress, kM88TestAddress2);
  WritePhy(Handle, kPhyPageData, kM88TestData2);
}

// Sets bits 4 to 6 of register 20 and bit 11 of register 16, keeping their other bits.
void _AdlGavraSetPhyLoopbackControls(AdlAdapterHandle *Handle) {
  SetPhyBits(Handle, kPhyExtendedControl, kControlsExtended);
  SetPhyBits(Handle, kPhySpecificControl, kControlsSpecific);
}

// Each read goes through ReadPhy, so a failed read is traced as 0x0000.
void TraceM88Registers(AdlAdapterHandle *Handle) {
  AdlDebugPrint(kLinkArea, "PHY 0 = 0x%04X, PHY 16 = 0x%04X, PHY 20 = 0x%04X\n", (unsigned)ReadPhy(Handle, kPhyControl),
                (unsigned)ReadPhy(Handle, kPhySpecificControl), (unsigned)ReadPhy(Handle, kPhyExtendedControl));
}

// True only when registers 0, 20 and 29 read back exactly 0x4100, 0x70 and 0x1A. The last two are
// what kControlsExtended and the last test-register address leave. PhyLoopbackByType reruns the
// whole script on a mismatch.
bool _AdlGavraPhyLoopbackWorkaround(AdlAdapterHandle *Handle) {
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, _AdlGavraReadMac32(Handle, GAVRA_CTRL) | kWorkaroundCtrl);
  // Clears bits 5 and 6 of register 16 before the software reset.
  ClearPhyBits(Handle, kPhySpecificControl, kWorkaroundSpecificClear);
  (void)gavra_phy_sw_reset(_AdlGavraHw(Handle));
  // The controls are set again after the reset, after the forced write and after the loopback bit,
  // so each step leaves them set.
  _AdlGavraSetPhyLoopbackControls(Handle);
  WritePhy(Handle, kPhyControl, kPhyForced10Reset);
  (void)AdlOsDelayMicroseconds(kSettleUs);
  _AdlGavraSetPhyLoopbackControls(Handle);
  _AdlGavraSetM88TestRegisters(Handle);
  // Adds bit 14 to whatever register 0 holds after the forced 10 Mb/s write and the wait.
  SetPhyBits(Handle, kPhyControl, kPhyLoopback);
  _AdlGavraSetPhyLoopbackControls(Handle);
  return ReadPhy(Handle, kPhyControl) == kWorkaroundControl &&
         ReadPhy(Handle, kPhyExtendedControl) == kWorkaroundExtended &&
         ReadPhy(Handle, kPhyPageAddress) == kWorkaroundPageAddress;
}

// Always returns true. Every register step drops its status.
bool _AdlGavraSetM88PhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // Marks the controller state as not autonegotiating before the PHY is forced.
  Hw->mac.autoneg = false;
  if (AdlGetLinkMode(Handle) == AdlRegisterLinkModeName(kSgmiiCode, "SGMII")) {
    // For example, Speed 100 puts 0x3B into the low six bits of the PCS register.
    const uint32_t Forced = BySpeed(Speed, kPcsForced10, kPcsForced100, kPcsForced1000);
    _AdlGavraWriteMac32(Handle, kPcsLinkControl,
                        (_AdlGavraReadMac32(Handle, kPcsLinkControl) & ~kPcsForcedSpeedMask) | Forced);
  }
  bool NoSetup = false;
  // ORs over the list until the 0 terminator. A match anywhere sets NoSetup.
  for (const uint32_t *Id = kM88NoSetupIds; *Id != 0; ++Id) NoSetup = NoSetup || Hw->phy.id == *Id;
  if (NoSetup) {
    WritePhy(Handle, kPhyPageSelect, 0);
  } else {
    WritePhy(Handle, kPhySpecificControl, kM88SpecificControl);
    // Writes 0x9140 and then 0x8140 to register 0.
    WritePhy(Handle, kPhyControl, kM88Reset1000Autoneg);
    WritePhy(Handle, kPhyControl, kM88Reset1000);
    // At 10 or 100 Mb/s a reset is forced, then the extended value is set, then register 0 is
    // reset at the target speed. For example, 10 gives 0x0C04 in register 20 and 0x8100 in
    // register 0.
    if (Speed != kSpeed1000) {
      WritePhy(Handle, kPhyControl, kPhyForced10Reset);
      WritePhy(Handle, kPhyExtendedControl, Speed == kSpeed10 ? kM88Extended10 : kM88Extended100);
      WritePhy(Handle, kPhyControl, Speed == kSpeed10 ? kPhyForced10Reset : kPhyForced100Reset);
    }
  }
  // The loopback value is written last, after any setup above.
  WritePhy(Handle, kPhyControl, BySpeed(Speed, kPhyLoopback10, kPhyLoopback100, kPhyLoopback1000));
  // For example, Speed 100 gives device control with bits 8 and 9 cleared, ORed with 0x19C1.
  uint32_t Control = ControlWithoutSpeed(Handle) | BySpeed(Speed, kM88Ctrl10, kM88Ctrl100, kM88Ctrl1000);
  if (Speed == kSpeed1000) {
    const uint32_t Media = AdlGetMediaType(Handle);
    // On serdes the control is written first and re-read after 100 ms. The later bits are then
    // added to what the hardware holds.
    if (Media == kSerdesMedia) {
      _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
      (void)AdlOsDelayMilliseconds(kSerdesSettleMs);
      Control = _AdlGavraReadMac32(Handle, GAVRA_CTRL);
    }
    // Non-copper media without status bit 0 get 0xC0 added. Copper gets 0x80 only when the PHY
    // type is m88.
    if (Media != kCopperMedia) {
      if (!(_AdlGavraReadMac32(Handle, GAVRA_STATUS) & kStatusFullDuplex)) {
        AdlDebugPrint(kLinkArea, "%s", "Link seems unstable in PHY Loopback setup\n");
        Control |= kCtrlLinkUpAndIlos;
      }
    } else if (Hw->phy.type == gavra_phy_m88) {
      Control |= kCtrlInvertLossOfSignal;
    }
  }
  // Runs at every speed. At 1000 Mb/s it includes the bits chosen above.
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
  TraceM88Registers(Handle);
  // The test registers are written between two traces 500 µs apart.
  _AdlGavraSetM88TestRegisters(Handle);
  (void)AdlOsDelayMicroseconds(kSettleUs);
  TraceM88Registers(Handle);
  return true;
}

// Always returns true. Unlike the other scripts, it never writes MAC device control.
bool _AdlGavraSetHesperPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  _AdlGavraHw(Handle)->mac.autoneg = false;
  // Register numbers 0x1830 and 0x55 are passed to AdlWritePhyRegister16 as they stand.
  WritePhy(Handle, kHesperRegister1830, kHesper1830Value);
  WritePhy(Handle, kHesperRegister55, BySpeed(Speed, kHesper10, kHesper100, kHesper1000));
  if (Speed == kSpeed10) {
    WritePhy(Handle, kPhyControl, kPhyForced10Reset);
    WritePhy(Handle, kPhyControl, kPhyLoopback10);
  } else if (Speed == kSpeed100) {
    // At 100 Mb/s, 0xA100 is written before the loopback value; at 1000 only the loopback value is
    // written.
    WritePhy(Handle, kPhyControl, kHesperReset100);
    WritePhy(Handle, kPhyControl, kPhyLoopback100);
  } else {
    WritePhy(Handle, kPhyControl, kPhyLoopback1000);
  }
  return true;
}

// The Dunlo, Brisk and default paths reuse this script. It always returns true.
bool _AdlGavraSetYopaPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  _AdlGavraHw(Handle)->mac.autoneg = false;
  uint32_t Forced = kYopaCtrl1000;
  if (Speed == kSpeed10) {
    WritePhy(Handle, kPhyControl, kPhyLoopback10);
    // At 10 Mb/s, bit 14 is also set in register 16.
    SetPhyBits(Handle, kPhySpecificControl, kPhyLoopback);
    Forced = kYopaCtrl10;
  } else if (Speed == kSpeed100) {
    WritePhy(Handle, kPhyControl, kPhyLoopback100);
    Forced = kYopaCtrl100;
  } else {
    WritePhy(Handle, kPhyControl, kPhyLoopback1000);
    (void)AdlOsDelayMilliseconds(kGigabitSettleMs);
  }
  uint32_t Control = ControlWithoutSpeed(Handle) | Forced;
  // Chipset LAN types also get kCtrlSetLinkUp in device control.
  if (_AdlGavraIsChipsetLan(_AdlGavraType(Handle))) Control |= kCtrlSetLinkUp;
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
  // Status is read after the first control write. A second write adds 0xC0 only for non-copper
  // media without full duplex.
  if (!IsCopper(Handle) && !(_AdlGavraReadMac32(Handle, GAVRA_STATUS) & kStatusFullDuplex)) {
    Control |= kCtrlLinkUpAndIlos;
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
  }
  (void)AdlOsDelayMicroseconds(kSettleUs);
  return true;
}

// This PHY loops at 10 or 100 Mb/s only: 1000 runs the 100 Mb/s script.
bool _AdlGavraSetYokiPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  // Always returns true.
  _AdlGavraHw(Handle)->mac.autoneg = false;
  const bool Speed10 = Speed == kSpeed10;
  // Speed10 is false for both 100 and 1000, so those speeds share the 100 Mb/s values.
  WritePhy(Handle, kPhyControl, Speed10 ? kPhyLoopback10 : kPhyLoopback100);
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL,
                      ControlWithoutSpeed(Handle) | (Speed10 ? kYopaCtrl10 : kYopaCtrl100) | kCtrlSetLinkUp);
  (void)AdlOsDelayMicroseconds(kSettleUs);
  return true;
}

// Both branches end in the Yopa script, and its result is returned.
bool _AdlGavraSetDunloPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVME) {
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL, _AdlGavraReadMac32(Handle, GAVRA_CTRL) | kCtrlInvertLossOfSignal);
    uint16_t Mode = 0;
    (void)AdlReadPhyRegister16Ex(Handle, kDunloPage, kDunloRegister, &Mode);
    // For example, a read of 0x00F3 at Speed 100 gives (0xF3 & ~7) | 5 = 0x00F5.
    Mode = (uint16_t)((Mode & ~kDunloModeMask) | BySpeed(Speed, kDunloMode10, kDunloMode100, kDunloMode1000));
    WritePaged(Handle, kDunloPage, kDunloRegister, Mode);
    // Sets the reset bit over the new mode, then waits 1 ms.
    SetPhyBits(Handle, kPhyControl, kPhyReset);
    (void)AdlOsDelayMilliseconds(kDunloResetMs);
  } else {
    // Page 769 register 16 is changed twice, before and after page 776. The steps run in this
    // order.
    SetPagedBits(Handle, kPage769, kRegister16, kDunlo769Register16);
    SetPagedBits(Handle, kPage776, kRegister16, kDunlo776Register16);
    SetPagedBits(Handle, kPage769, kRegister16, kDunlo769Register16Second);
    SetPagedBits(Handle, kPage769, kRegister20, kDunlo769Register20);
  }
  return _AdlGavraSetYopaPhyLoopback(Handle, Speed);
}

// Returns the Yopa script's result whether or not the poll below ever sees the link.
bool _AdlGavraSetBriskPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  // 10 Mb/s gets no write here and relies on the Yopa script's own register 0 write.
  if (Speed == kSpeed1000) WritePhy(Handle, kPhyControl, kPhyLoopback1000);
  if (Speed == kSpeed100) WritePhy(Handle, kPhyControl, kPhyLoopback100);
  const bool Result = _AdlGavraSetYopaPhyLoopback(Handle, Speed);
  bool Indicated = false;
  // Iteration runs from 0 to 499, for at most about 5 s of waiting.
  for (uint32_t Iteration = 0; Iteration * kBriskPollMs < kBriskPollLimitMs; ++Iteration) {
    const uint32_t Status = _AdlGavraReadMac32(Handle, GAVRA_STATUS);
    // At 10 Mb/s the first link indication ends the poll. At 100 or 1000 Mb/s the matching status
    // speed bit must also be set.
    if (Status & kStatusLinkBits) {
      // Prints only on the first iteration that sees a link bit.
      if (!Indicated) AdlDebugPrint(kLinkArea, "Brisk link up indication after %d iterations\n", (int)Iteration);
      Indicated = true;
      if (Speed == kSpeed10) {
        AdlDebugPrint(kLinkArea, "%s", "Brisk loopback link at 10 Mb/s\n");
        break;
      }
      if (Speed == kSpeed1000 && (Status & kStatusSpeed1000)) {
        AdlDebugPrint(kLinkArea, "%s", "Brisk loopback link at 1000 Mb/s\n");
        break;
      }
      if (Speed == kSpeed100 && (Status & kStatusSpeed100)) {
        AdlDebugPrint(kLinkArea, "%s", "Brisk loopback link at 100 Mb/s\n");
        break;
      }
    }
    (void)AdlOsDelayMilliseconds(kBriskPollMs);
  }
  return Result;
}

// Always returns true.
bool _AdlGavraSetAthPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  if (Speed == kSpeed10) {
    WritePhy(Handle, kPhyControl, kPhyLoopback10);
  } else if (Speed == kSpeed100) {
    WritePhy(Handle, kPhyControl, kPhyLoopback100);
  } else {
    // Only the gigabit case writes register 20 before register 0.
    WritePhy(Handle, kPhyExtendedControl, kAthExtended1000);
    WritePhy(Handle, kPhyControl, kPhyLoopback1000);
  }
  for (const PhyPair *Pair = kAthDebugWrites; Pair->Address != 0; ++Pair) {
    WritePhy(Handle, kPhyPageAddress, Pair->Address);
    WritePhy(Handle, kPhyPageData, Pair->Data);
  }
  (void)AdlOsDelayMilliseconds(kGigabitSettleMs);
  // These paged writes come after the 250 ms wait that follows the register 29/30 pairs.
  WritePaged(Handle, kPage769, kRegister16, kAth769Register16);
  WritePaged(Handle, kPage776, kRegister16, kAth776Register16);
  WritePaged(Handle, kPage776, kRegister18, kAth776Register18);
  (void)AdlOsDelayMilliseconds(kLongSettleMs);
  return true;
}

// Always returns true.
bool _AdlGavraSetIntegratedPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  // Only gvse PHYs get the extra setup before the common loopback write.
  if (_AdlGavraHw(Handle)->phy.type == gavra_phy_gvse) {
    AdlDebugPrint(kLinkArea, "%s", "Entering Fenwary special PHY setup\n");
    ClearPhyBits(Handle, kPhyRegister21, kFenwaryRegister21Clear);
    SetPagedBits(Handle, kPage776, kRegister18, kFenwary776Register18Set);
    WritePaged(Handle, kPage0, kPhyRegister19, kFenwaryRegister19);
  }
  WritePhy(Handle, kPhyControl, BySpeed(Speed, kPhyLoopback10, kPhyLoopback100, kPhyLoopback1000));
  (void)AdlOsDelayMilliseconds(kLongSettleMs);
  return true;
}

// Returns false, with no writes, unless the PHY type is one of the three handled below.
bool _AdlGavraSetOstrelPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  bool Result = false;
  // The sirl writes come first. The loopback then goes through the Brisk script, whose result
  // becomes Result.
  if (Hw->phy.type == gavra_phy_yopa_3 || Hw->phy.type == gavra_phy_yoru) {
    (void)gavra_write_sirl_reg(Hw, kSirlRegister31, BySpeed(Speed, kSirlSpeed10, kSirlSpeed100, kSirlSpeed1000));
    uint16_t Value = 0;
    (void)gavra_read_sirl_reg(Hw, kSirlRegister2, &Value);
    (void)gavra_write_sirl_reg(Hw, kSirlRegister2, (uint16_t)(Value & ~kSirlRegister2Clear));
    Value = 0;
    (void)gavra_read_sirl_reg(Hw, kSirlRegister3, &Value);
    (void)gavra_write_sirl_reg(Hw, kSirlRegister3, (uint16_t)(Value & ~kSirlRegister3Clear));
    // At 10 and 100 Mb/s, bit 14 is also set in register 16.
    if (Speed != kSpeed1000) SetPhyBits(Handle, kPhySpecificControl, kPhyLoopback);
    Result = _AdlGavraSetBriskPhyLoopback(Handle, Speed);
  } else if (Hw->phy.type == gavra_phy_yoki) {
    Result = _AdlGavraSetYokiPhyLoopback(Handle, Speed);
  }
  // Only on success: CTRL_EXT bit 15 is set and bit 19 cleared in one read-modify-write.
  if (Result)
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT,
                        (_AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) | kCtrlExtBit15) & ~kCtrlExtBit19);
  return Result;
}

// Prints and returns false. gavra_set_phy_loopback then leaves LoopbackMode as it was.
bool NotSupported() {
  AdlDebugPrint(kLinkArea, "%s", "gavra_set_phy_loopback called on non-supported adapter.  No action.\n");
  return false;
}

// Picks the script by PHY type. Any type not listed falls to the Ostrel script.
bool ChipsetLanPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  switch (_AdlGavraHw(Handle)->phy.type) {
    case gavra_phy_yoru:
      return _AdlGavraSetDunloPhyLoopback(Handle, Speed);
    case gavra_phy_gvqu:
    case gavra_phy_gvse:
    case gavra_phy_gvzi:
    case gavra_phy_gvti:
      return _AdlGavraSetIntegratedPhyLoopback(Handle, Speed);
    case gavra_phy_gvra:
      return _AdlGavraSetAthPhyLoopback(Handle, Speed);
    default:
      return _AdlGavraSetOstrelPhyLoopback(Handle, Speed);
  }
}

// Picks the script by MAC type. Types not listed fall through to the chipset LAN, m88 and Yopa
// choices, in that order.
bool PhyLoopbackByType(AdlAdapterHandle *Handle, uint32_t Speed) {
  const uint32_t Type = _AdlGavraType(Handle);
  switch (Type) {
    case ADL_GAVRA_GVDO:
      // GVDO loops only on copper. On other media it prints and returns false.
      if (!IsCopper(Handle)) return NotSupported();
      // Each try reruns the whole workaround. After 10 mismatches the result is false.
      for (uint32_t Try = 0; Try < kWorkaroundTries; ++Try)
        if (_AdlGavraPhyLoopbackWorkaround(Handle)) return true;
      return false;
    case ADL_GAVRA_GVEU:
      if (!IsCopper(Handle)) return NotSupported();
      return _AdlGavraSetM88PhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVAM:
    case ADL_GAVRA_GVFA:
    case ADL_GAVRA_GVLA:
      return _AdlGavraSetM88PhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVBE:
    case ADL_GAVRA_GVHI:
    case ADL_GAVRA_GVJO:
      return _AdlGavraSetYopaPhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVME:
      return _AdlGavraSetDunloPhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVWULAN:
      // GVWULAN uses the Yopa script for yopa_3 PHYs and the Hesper script for every other PHY.
      if (_AdlGavraHw(Handle)->phy.type == gavra_phy_yopa_3) return _AdlGavraSetYopaPhyLoopback(Handle, Speed);
      return _AdlGavraSetHesperPhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVNI:
    case ADL_GAVRA_GVPO:
      return _AdlGavraSetBriskPhyLoopback(Handle, Speed);
    case ADL_GAVRA_GVXA:
    case ADL_GAVRA_GVYE:
      return _AdlgvxaSetPhyLoopback(Handle, Speed);
    default:
      // Chipset LAN types go by PHY type, m88 PHYs get the M88 script, and all others get Yopa.
      if (_AdlGavraIsChipsetLan(Type)) return ChipsetLanPhyLoopback(Handle, Speed);
      if (_AdlGavraHw(Handle)->phy.type == gavra_phy_m88) return _AdlGavraSetM88PhyLoopback(Handle, Speed);
      return _AdlGavraSetYopaPhyLoopback(Handle, Speed);
  }
}

}  // namespace

// Returns false without touching the adapter for a speed other than 10, 100 or 1000.
bool gavra_set_phy_loopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  if (Speed != kSpeed10 && Speed != kSpeed100 && Speed != kSpeed1000) {
    AdlDebugPrint(kLinkArea, "Invalid speed %d for PHY loopback\n", (int)Speed);
    return false;
  }
  // The scripts run as on a started adapter; the caller's stopped state comes back afterwards.
  const uint8_t Stopped = Handle->AdapterStopped;
  // The saved value is put back whatever PhyLoopbackByType returns.
  Handle->AdapterStopped = 0;
  const bool Result = PhyLoopbackByType(Handle, Speed);
  Handle->AdapterStopped = Stopped;
  // LoopbackMode is recorded only on success. A failed script leaves the previous mode in place.
  if (Result) _AdlGavraInterface(Handle)->LoopbackMode = ADL_GAVRA_LOOPBACK_PHY;
  return Result;
}
