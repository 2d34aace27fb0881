// The gigabit module's paged PHY slots (each PHY family selects a page its own way), the wake-up
// registers of the chipset LAN's PHY, the mPHY and its mode scripts, the PHY special control,
// the SFP module answer, the server families' link modes, and the PHY scripts the loopback code
// uses for the flash-less family's PHY and the PHY types 3 and 4.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_modes.h"

namespace {

// Trace areas.
constexpr uint32_t kPagedTraceArea = 0x80, kWakeupTraceArea = 0x1C0, kMphyReadTraceArea = 0xC0;
constexpr uint32_t kMphyWriteTraceArea = 0x140, kGvxaTraceArea = 0x1000;

// The wake-up registers sit on pages 800 (the PHY's) and 801 (the host's) of the PHY at address
// 1, reached through an address and a data register while page 769 register 17 enables them.
constexpr uint32_t kWakeupPage = 800, kWakeupHostPage = 801, kWakeupPhyAddress = 1;
// A page is selected by writing it shifted left by kPageShift into register kPageSelect: page 769
// gives 769 << 5 = 0x6020, page 800 gives 0x6400 and page 801 gives 0x6420.
constexpr uint32_t kPageShift = 5, kPageSelect = 31, kPortControlPage = 769;
constexpr uint32_t kWakeupControl = 17, kWakeupAddress = 17, kWakeupData = 18;
// Masking with kWakeupKeptBits clears bits 4 and 5 of the page-769 control register, and
// kWakeupEnable then sets bit 2; the register's prior value is written back once the access ends.
constexpr uint16_t kWakeupKeptBits = 0xFFCF, kWakeupEnable = 0x4;

// The m88 PHYs with two page registers: 22 (low byte) for registers 0-28, 29 (low six bits) for
// 29-31; nothing above 31.
constexpr uint32_t kM88PagedIds[] = {0x01410CC0, 0x01410C90, 0x01410DC0, 0x01410DF0, 0x01410EA0, 0};
// Registers 0 to 28 are paged through register 22 and 29 to 31 through register 29; a register
// above 31 is rejected rather than sent to the PHY.
constexpr uint32_t kM88PageRegister = 22, kM88SecondPageRegister = 29, kM88LastFirstPage = 28, kM88LastRegister = 31;
// Only the low bits of the page survive: page 0x123 puts 0x23 in register 22 (0x123 & 0xFF), and
// also 0x23 in register 29 (0x123 & 0x3F).
constexpr uint32_t kM88PageMask = 0xFF, kM88SecondPageMask = 0x3F;
// The flash-less family's PHY takes the page in the upper half of the register number.
constexpr uint32_t kGvxaPhyId = 0x01410C00, kGvxaPageShift = 16, kGvxaRegisterMask = 0xFFFF;

// mPHY mode scripts: (MAC register or mPHY address, value), in order, closed by a row of kind kEnd.
enum class Target { kMac, kMphy, kAlternate, kEnd };
// One row of an mPHY script; RunMphySteps dispatches on Kind and stops at the first kEnd row.
struct MphyStep {
  // kMac writes a 32-bit MAC register, kMphy an mPHY register, and kAlternate runs the whole
  // kGbeModeAlternate script in place, ignoring Address and Value.
  Target Kind;
  uint32_t Address, Value;
};
// Each script runs row by row in listed order, so the MAC write at its head lands before the mPHY
// writes.
constexpr MphyStep kGbeMode[] = {{Target::kMac, 0xE0C, 0x820000},
                                 {Target::kMphy, 0x40000000, 0x100C0},
                                 {Target::kMphy, 0x4000000A, 0x800},
                                 {Target::kMphy, 0x40000004, 0x600060},
                                 {Target::kEnd, 0, 0}};
constexpr MphyStep kGbeModeAlternate[] = {{Target::kMac, 0xE0C, 0x830000},
                                          {Target::kMphy, 0x40000015, 0x13061A20},
                                          {Target::kMphy, 0x40000024, 0x1E00001C},
                                          {Target::kMac, 0x24, 0x50000000},
                                          {Target::kEnd, 0, 0}};
// The extended mode is the alternate script followed by two more writes; if the alternate part
// fails, the extra writes are not made.
constexpr MphyStep kGbeModeExtended[] = {{Target::kAlternate, 0, 0},
                                         {Target::kMphy, 4, 0x600770},
                                         {Target::kMac, 0x24, 0x50000000},
                                         {Target::kEnd, 0, 0}};

// Special control: PHY register bit 14 on the page of each PHY family.
constexpr uint32_t kCopperMedia = 0;
// Yoru and yowe PHYs keep the bit in page 2 register 21, m88 PHYs in page 0 register 20.
constexpr uint32_t kSpecialPageYowe = 2, kSpecialRegisterYowe = 21, kSpecialPageM88 = 0, kSpecialRegisterM88 = 20;
constexpr uint16_t kPhyBit14 = 0x4000;

// SFP module answers.
constexpr uint32_t kSfpCopper = 0, kSfpOptical = 1, kSfpNoModule = 2, kSfpOther = 3;

// Link modes: the codes, and where extended control keeps them.
constexpr uint32_t kModeUnknown = 0, kModeCopper = 2, kModeSgmii = 3, kModeSerdes = 4, kModeKx = 5;
// CTRL_EXT bits 22 and 23 hold the link mode: 00 reads as copper, 01 (0x00400000) as KX, 10
// (0x00800000) as SGMII and 11 (0x00C00000) as SerDes.
constexpr uint32_t kCtrlExtLinkModeMask = 0x00C00000, kCtrlExtKx = 0x00400000, kCtrlExtSgmii = 0x00800000;
constexpr uint32_t kCtrlExtSerdes = 0x00C00000, kCtrlExtBit10 = 0x400, kCtrlExtBit6 = 0x40;
// EECD bit 8 clear is taken as no EEPROM, which changes how copper and SGMII are set on the older
// parts.
constexpr uint32_t kEecd = 0x0010, kEecdPresent = 0x100;
constexpr uint32_t kInterconnect = 0x0034, kInterconnectBit2 = 0x4;
// kPcsSerdesBits covers bits 16 and 18; SGMII keeps only bit 16 of the pair, SerDes sets both, KX
// clears both.
constexpr uint32_t kPcsLinkControl = 0x4208, kPcsSerdesBits = 0x50000, kPcsSgmiiBit = 0x10000;
constexpr uint32_t kCtrlSerdes = 0x80, kCtrlKx = 0xA40;
// Counts of modes reported: copper, SGMII and SerDes, plus 1000BASE-KX on types from
// ADL_GAVRA_GVTI.
constexpr uint32_t kSupportedBelow64 = 3, kSupportedFrom64 = 4;

// The flash-less family's PHY loopback: PHY control, the PHY's mode in page 2 register 21, the
// MAC's speed bits.
struct GvxaSpeed {
  // Speed in Mbps; 0 marks the closing row of kGvxaSpeeds.
  uint32_t Speed;
  // Control is the PHY control value written after the reset pulse; Mode goes into the low three
  // bits of page 2 register 21.
  uint16_t Control, Mode;
  // CtrlSpeed replaces bits 8 and 9 of the MAC control register.
  uint32_t CtrlSpeed;
  const char *Trace;
};
// Looked up by exact speed; a speed not listed stops the search on the zero row.
constexpr GvxaSpeed kGvxaSpeeds[] = {{10, 0x4100, 4, 0x000, "Setting gvxa PHY into loopback at 10 Mbps\n"},
                                     {100, 0x6100, 5, 0x100, "Setting gvxa PHY into loopback at 100 Mbps\n"},
                                     {1000, 0x4140, 6, 0x200, "Setting gvxa PHY into loopback at 1000 Mbps\n"},
                                     {0, 0, 0, 0, nullptr}};
// kCtrlSpeedBits masks bits 8 and 9, the field CtrlSpeed fills; kCtrlForcedLoopback is ORed in for
// every listed speed.
constexpr uint32_t kCtrlSpeedBits = 0x300, kCtrlForcedLoopback = 0x1801;
constexpr uint32_t kGvxaModePage = 2, kGvxaModeRegister = 21, kPhyControl = 0, kPage0 = 0;
constexpr uint16_t kGvxaModeMask = 0x7, kGvxaModeForce = 0x4000, kPhyReset = 0x8000;
// The reset wait is taken twice, after the reset write and after the plain control write; the
// settle wait is taken once, even for an unlisted speed.
constexpr uint32_t kGvxaResetWaitMs = 250, kGvxaSettleUs = 500;

// External loopback through the PHY types 3 and 4: (register, value) rows closed by register 0.
struct PhyWrite {
  // Register 0 closes a table, so a PHY control write cannot sit in one and is made directly
  // before each table runs.
  uint32_t Register;
  uint16_t Value;
};
// Rows are written in order; register 18 is written twice in a row, so its first value always
// precedes its second.
constexpr PhyWrite kExternalType3[] = {{9, 0x1A00},  {18, 0x0C10},   {18, 0x1C10}, {0x1F37, 0x76},
                                       {0x1F33, 1},  {0x1F33, 0},    {0, 0}};
constexpr PhyWrite kExternalType4[] = {{9, 0x1A00},      {18, 0x0C10},     {18, 0x1C10},     {0x1F35, 0x65},
                                       {0x1837, 0x3F7C}, {0x1437, 0x3FDC}, {0x1237, 0x3F7C}, {0x1137, 0x3FDC},
                                       {0, 0}};
// Written to PHY control before either table.
constexpr uint16_t kExternalControl = 0x140;
// Whole values written to CTRL, RCTL and CTRL_EXT for the type 3 PHY, replacing what the registers
// held rather than changing single bits.
constexpr uint32_t kType3Ctrl = 0x40, kType3Rctl = 0x803E, kType3CtrlExt = 0xDD0;
constexpr uint32_t kExternalStepMs = 10, kExternalSettleMs = 50;

// Both the PHY type and an id from kM88PagedIds must match; the list is scanned up to its zero
// entry, so an id of 0 never matches.
bool IsM88Paged(const gavra_hw *Hw) {
  if (Hw->phy.type != gavra_phy_m88) return false;
  for (const uint32_t *Id = kM88PagedIds; *Id != 0; ++Id)
    if (Hw->phy.id == *Id) return true;
  return false;
}

// Only yoru PHYs route pages 800 and 801 to the wake-up path; other pages on a yoru PHY go on to
// the generic paged access.
bool IsWakeupPage(const gavra_hw *Hw, uint32_t Page) {
  return Hw->phy.type == gavra_phy_yoru && (Page == kWakeupPage || Page == kWakeupHostPage);
}

// Requires both the gvxa type and the exact id kGvxaPhyId.
bool IsGvxaPhy(const gavra_hw *Hw) { return Hw->phy.type == gavra_phy_gvxa && Hw->phy.id == kGvxaPhyId; }

// Which page register the m88 PHYs use for a register, and the page value it takes; false for a
// register they do not have.
bool M88PageRegister(uint32_t Page, uint32_t Register, uint32_t *PageRegister, uint16_t *PageValue) {
  // Example: page 5 register 10 selects register 22 with value 5; page 5 register 30 selects
  // register 29 with value 5; register 32 returns false.
  if (Register <= kM88LastFirstPage) {
    *PageRegister = kM88PageRegister;
    *PageValue = (uint16_t)(Page & kM88PageMask);
    return true;
  }
  if (Register <= kM88LastRegister) {
    *PageRegister = kM88SecondPageRegister;
    *PageValue = (uint16_t)(Page & kM88SecondPageMask);
    return true;
  }
  return false;
}

// Runs a script up to its kEnd row and returns the first failing status, leaving the rows already
// written in place.
AdlStatus RunMphySteps(AdlAdapterHandle *Handle, const MphyStep *Steps) {
  for (const MphyStep *Step = Steps; Step->Kind != Target::kEnd; ++Step) {
    AdlStatus Status = ADL_SUCCESS;
    if (Step->Kind == Target::kMac) Status = AdlWriteMacRegister32(Handle, Step->Address, Step->Value);
    if (Step->Kind == Target::kMphy) Status = AdlWriteMphyRegister(Handle, Step->Address, Step->Value);
    if (Step->Kind == Target::kAlternate) Status = AdlSetMphyGbeModeAlternate(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

// Every row is written whatever each write returns, so a failed row does not stop later ones.
void RunPhyWrites(AdlAdapterHandle *Handle, const PhyWrite *Rows) {
  for (const PhyWrite *Row = Rows; Row->Register != 0; ++Row) (void)AdlWritePhyRegister16(Handle, Row->Register, Row->Value);
}

}  // namespace

// Access is dispatched in a fixed order: wake-up pages on yoru PHYs, then the m88 paged PHYs, then
// the gvxa PHY, then the library's generic paged read.
AdlStatus _AdlGavraReadPhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  if (IsWakeupPage(Hw, Page)) {
    // Read is passed as 1, and Host as 1 only for page 801; the PHY layer's status is returned as
    // an AdlStatus.
    const int32_t Status = _AdlGavraAccessWakeupRegister(Handle, Register, Value, 1, Page == kWakeupHostPage ? 1 : 0);
    if (Status == GAVRA_SUCCESS) {
      AdlDebugPrint(kPagedTraceArea, "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n", (int)Page,
                    (unsigned)Register, (unsigned)*Value);
    } else {
      AdlDebugPrint(kPagedTraceArea, "FAILED to read PHY Register Page %d, offset 0x%08x\n", (int)Page,
                    (unsigned)Register);
    }
    return (AdlStatus)Status;
  }
  if (IsM88Paged(Hw)) {
    uint32_t PageRegister = 0;
    uint16_t PageValue = 0, Saved = 0;
    // A register above 31 fails before the PHY is touched.
    if (!M88PageRegister(Page, Register, &PageRegister, &PageValue)) return ADL_INVALID_PARAMETER;
    (void)AdlReadPhyRegister16(Handle, PageRegister, &Saved);
    // The current page register was read just before so it can be written back after the access;
    // if selecting the page fails, nothing has been changed and that failure is returned.
    const AdlStatus Selected = AdlWritePhyRegister16(Handle, PageRegister, PageValue);
    if (Selected != ADL_SUCCESS) return Selected;
    // The read's status is returned only after the saved page is written back.
    const AdlStatus Status = AdlReadPhyRegister16(Handle, Register, Value);
    (void)AdlWritePhyRegister16(Handle, PageRegister, Saved);
    return Status;
  }
  // Page and register are folded into one register number: page 2 register 21 becomes 0x20015.
  if (IsGvxaPhy(Hw)) return AdlReadPhyRegister16(Handle, Page << kGvxaPageShift | (Register & kGvxaRegisterMask), Value);
  return AdlReadPhyRegisterPaged(Handle, Page, Register, Value);
}

// Same dispatch order as the paged read; Value is taken by copy and passed by address to the
// wake-up access.
AdlStatus _AdlGavraWritePhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  if (IsWakeupPage(Hw, Page)) {
    // Read is 0 here, so the wake-up access writes *Data instead of reading into it.
    const int32_t Status = _AdlGavraAccessWakeupRegister(Handle, Register, &Value, 0, Page == kWakeupHostPage ? 1 : 0);
    if (Status == GAVRA_SUCCESS) {
      AdlDebugPrint(kPagedTraceArea, "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n", (int)Page,
                    (unsigned)Register, (unsigned)Value);
    } else {
      AdlDebugPrint(kPagedTraceArea, "FAILED to write PHY Register Page %d, offset 0x%08x\n", (int)Page,
                    (unsigned)Register);
    }
    return (AdlStatus)Status;
  }
  if (IsM88Paged(Hw)) {
    uint32_t PageRegister = 0;
    uint16_t PageValue = 0, Saved = 0;
    // A register above 31 fails before the PHY is touched.
    if (!M88PageRegister(Page, Register, &PageRegister, &PageValue)) return ADL_INVALID_PARAMETER;
    (void)AdlReadPhyRegister16(Handle, PageRegister, &Saved);
    const AdlStatus Selected = AdlWritePhyRegister16(Handle, PageRegister, PageValue);
    if (Selected != ADL_SUCCESS) return Selected;
    const AdlStatus Status = AdlWritePhyRegister16(Handle, Register, Value);
    // The page the PHY was on comes back whatever the register write gave.
    (void)AdlWritePhyRegister16(Handle, PageRegister, Saved);
    return Status;
  }
  // Page 2 register 21 becomes register number 0x20015.
  if (IsGvxaPhy(Hw)) return AdlWritePhyRegister16(Handle, Page << kGvxaPageShift | (Register & kGvxaRegisterMask), Value);
  // All other PHYs use the library's generic paged write.
  return AdlWritePhyRegisterPaged(Handle, Page, Register, Value);
}

// Holds the PHY for the whole sequence: enable wake-up access through page 769 register 17, select
// page 800 or 801, write the register number to the address register, move the data through the
// data register, then restore register 17. Each step runs only if the one before it succeeded, and
// the first failure's status is returned. Data is read into when Read is 1 and written from
// otherwise.
int32_t _AdlGavraAccessWakeupRegister(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Data, uint8_t Read,
                                      uint8_t Host) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // If the PHY cannot be acquired, nothing is changed and the PHY address is not touched.
  int32_t Status = gavra_acquire_phy(Hw);
  if (Status != GAVRA_SUCCESS) {
    AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt acquire PHY\n");
    return Status;
  }
  const uint32_t Page = Host == 1 ? kWakeupHostPage : kWakeupPage;
  // The wake-up registers answer at address 1 only; every other cycle goes on to the address the
  // PHY layer uses, so it comes back afterwards.
  const uint32_t SavedAddress = Hw->phy.addr;
  // Set before the first MDIC cycle so every cycle below goes to address 1.
  Hw->phy.addr = kWakeupPhyAddress;
  uint16_t Saved = 0;
  Status = gavra_write_phy_reg_mdic(Hw, kPageSelect, (uint16_t)(kPortControlPage << kPageShift));
  // Saved holds register 17's prior value, written back at the end of a successful access.
  if (Status == GAVRA_SUCCESS) Status = gavra_read_phy_reg_mdic(Hw, kWakeupControl, &Saved);
  if (Status != GAVRA_SUCCESS) {
    AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt read PHY page 769\n");
  } else {
    const uint16_t Kept = (uint16_t)(Saved & kWakeupKeptBits);
    // Bits 4 and 5 are cleared in a write of their own before bit 2 is set in the next one.
    Status = gavra_write_phy_reg_mdic(Hw, kWakeupControl, Kept);
    if (Status != GAVRA_SUCCESS) {
      AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt clear PHY page 769 bit 4\n");
    } else if ((Status = gavra_write_phy_reg_mdic(Hw, kWakeupControl, (uint16_t)(Kept | kWakeupEnable))) !=
               GAVRA_SUCCESS) {
      AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt write PHY page 769 bit 2\n");
    } else {
      (void)gavra_write_phy_reg_mdic(Hw, kPageSelect, (uint16_t)(Page << kPageShift));
      Status = gavra_write_phy_reg_mdic(Hw, kWakeupAddress, (uint16_t)Register);
      if (Status != GAVRA_SUCCESS) {
        AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt write address opcode to page 800\n");
      } else {
        // Register 17 here is the address register of page 800 or 801, not the page-769 control
        // register of the same number.
        Status = Read == 1 ? gavra_read_phy_reg_mdic(Hw, kWakeupData, Data) : gavra_write_phy_reg_mdic(Hw, kWakeupData, *Data);
        if (Status != GAVRA_SUCCESS) {
          AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt read data value from page 800\n");
        } else {
          // Page 769 must be selected again before register 17 can be restored to Saved.
          Status = gavra_write_phy_reg_mdic(Hw, kPageSelect, (uint16_t)(kPortControlPage << kPageShift));
          if (Status == GAVRA_SUCCESS) Status = gavra_write_phy_reg_mdic(Hw, kWakeupControl, Saved);
          if (Status != GAVRA_SUCCESS) AdlDebugPrint(kWakeupTraceArea, "%s", "Couldnt clear PHY page 769 bit 2\n");
        }
      }
    }
  }
  // The address and the PHY lock are given back on every path that acquired the PHY.
  Hw->phy.addr = SavedAddress;
  gavra_release_phy(Hw);
  return Status;
}

AdlStatus _AdlGavraReadMphyRegister(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Any failure from the PHY layer is reported as ADL_GAVRA_ERROR_MPHY_READ.
  if (gavra_read_phy_reg_mphy(_AdlGavraHw(Handle), Address, Value) != GAVRA_SUCCESS) {
    AdlDebugPrint(kMphyReadTraceArea, "%s", "Could not read mPHY data\n");
    return _AdlGavraError(ADL_GAVRA_ERROR_MPHY_READ, "mPHY reading failed");
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteMphyRegister(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Any failure from the PHY layer is reported as ADL_GAVRA_ERROR_MPHY_WRITE.
  if (gavra_write_phy_reg_mphy(_AdlGavraHw(Handle), Address, Value) != GAVRA_SUCCESS) {
    AdlDebugPrint(kMphyWriteTraceArea, "%s", "Could not write mPHY data\n");
    return _AdlGavraError(ADL_GAVRA_ERROR_MPHY_WRITE, "mPHY writing failed");
  }
  return ADL_SUCCESS;
}

// Runs the kGbeMode script: one MAC write, then three mPHY writes.
AdlStatus _AdlGavraSetMphyGbeMode(AdlAdapterHandle *Handle) { return RunMphySteps(Handle, kGbeMode); }

AdlStatus _AdlGavraSetMphyGbeModeAlternate(AdlAdapterHandle *Handle) { return RunMphySteps(Handle, kGbeModeAlternate); }

// The alternate script followed by an mPHY write to address 4 and a MAC write to 0x24.
AdlStatus _AdlGavraSetMphyGbeModeExtended(AdlAdapterHandle *Handle) { return RunMphySteps(Handle, kGbeModeExtended); }

// Handled only on copper media, for yoru and yowe PHYs and for m88 PHYs on ADL_GAVRA_GVLA
// adapters; any other case gets the not-implemented status.
AdlStatus _AdlGavraSetPhySpecialControl(AdlAdapterHandle *Handle, uint8_t Enable) {
  const AdlStatus NotImplemented = AdlNotImplemented();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (AdlGetMediaType(Handle) != kCopperMedia) return NotImplemented;
  const gavra_hw *Hw = _AdlGavraHw(Handle);
  if (Hw->phy.type == gavra_phy_yoru || Hw->phy.type == gavra_phy_yowe)
    return _AdlGavraSetPhyControlBit14(Handle, Enable, kSpecialPageYowe, kSpecialRegisterYowe);
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVLA && Hw->phy.type == gavra_phy_m88)
    return _AdlGavraSetPhyControlBit14(Handle, Enable, kSpecialPageM88, kSpecialRegisterM88);
  return NotImplemented;
}

// Read-modify-write of bit 14 in the given page and register. Setting it is refused while any
// loopback mode is active; clearing it is allowed in any state.
AdlStatus _AdlGavraSetPhyControlBit14(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t Page, uint32_t Register) {
  AdlLinkState State = {};
  State.Size = ADL_LINK_STATE_SIZE;
  (void)AdlGetLinkState(Handle, &State);
  if (Enable && State.LoopbackMode != ADL_GAVRA_LOOPBACK_NONE) return AdlNotImplemented();
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Page, Register, &Value);
  // Example: 0x1234 becomes 0x5234 when enabled and stays 0x1234 when disabled.
  Value = Enable ? (uint16_t)(Value | kPhyBit14) : (uint16_t)(Value & ~kPhyBit14);
  // Only the write's status is returned.
  return AdlWritePhyRegister16Ex(Handle, Page, Register, Value);
}

uint32_t _AdlGavraGetSfpModuleType(AdlAdapterHandle *Handle) {
  // An invalid handle and no module reported plugged both answer kSfpNoModule.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || !_AdlGavraIsModulePlugged(Handle)) return kSfpNoModule;
  switch (_AdlGavraHw(Handle)->phy.media_type) {
    case GAVRA_MEDIA_COPPER:
      return kSfpCopper;
    // Fiber and internal SerDes media both count as optical.
    case GAVRA_MEDIA_FIBER:
    case GAVRA_MEDIA_INTERNAL_SERDES:
      return kSfpOptical;
    // Any other media type answers kSfpOther.
    default:
      return kSfpOther;
  }
}

uint32_t _AdlGavraGetLinkMode(AdlAdapterHandle *Handle) {
  // Types below ADL_GAVRA_GVNI always answer the unknown mode.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlGavraType(Handle) < ADL_GAVRA_GVNI)
    return AdlRegisterLinkModeName(kModeUnknown, "Unknown");
  // Only CTRL_EXT bits 22 and 23 are tested; 00 reads as copper.
  switch (_AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) & kCtrlExtLinkModeMask) {
    case kCtrlExtKx:
      return AdlRegisterLinkModeName(kModeKx, "1000BASE-KX");
    case kCtrlExtSgmii:
      return AdlRegisterLinkModeName(kModeSgmii, "SGMII");
    case kCtrlExtSerdes:
      return AdlRegisterLinkModeName(kModeSerdes, "SerDes");
    default:
      return AdlRegisterLinkModeName(kModeCopper, "Copper");
  }
}

// Builds the new CTRL_EXT from its current value with the mode bits cleared, writes the other
// registers each mode needs along the way, and writes CTRL_EXT last; only that last write's status
// is returned.
AdlStatus _AdlGavraSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type < ADL_GAVRA_GVNI) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
  uint32_t Extended = _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT),
           Interconnect = _AdlGavraReadMac32(Handle, kInterconnect);
  uint32_t Pcs = _AdlGavraReadMac32(Handle, kPcsLinkControl), Control = _AdlGavraReadMac32(Handle, GAVRA_CTRL);
  Extended &= ~kCtrlExtLinkModeMask;
  // Types between ADL_GAVRA_GVPO and ADL_GAVRA_GVTI are neither older nor newer, so they get only
  // the CTRL_EXT mode bits.
  const bool Older = Type <= ADL_GAVRA_GVPO, Newer = Type >= ADL_GAVRA_GVTI;
  const bool NoEeprom = (_AdlGavraReadMac32(Handle, kEecd) & kEecdPresent) == 0;
  // An unknown code leaves the mode bits clear, which reads back as copper.
  switch (Code) {
    case kModeCopper:
      // Copper leaves the mode bits at 00.
      if (Older && NoEeprom) Extended &= ~kCtrlExtBit10;
      break;
    case kModeSgmii:
      Extended |= kCtrlExtSgmii;
      if (Older && NoEeprom) {
        Extended |= kCtrlExtBit10;
        // On older parts without an EEPROM, CTRL_EXT is written once here with bit 10 set and bit
        // 6 as read, then again at the end with bit 6 cleared.
        _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, Extended);
        Extended &= ~kCtrlExtBit6;
      }
      if (Newer) {
        Interconnect &= ~kInterconnectBit2;
        // Example: PCS 0x50000 becomes 0x10000.
        Pcs = (Pcs & ~kPcsSerdesBits) | kPcsSgmiiBit;
        _AdlGavraWriteMac32(Handle, kInterconnect, Interconnect);
        _AdlGavraWriteMac32(Handle, kPcsLinkControl, Pcs);
      }
      break;
    case kModeSerdes:
      // The older server parts have no SerDes mode of their own: they stay in copper mode.
      if (Newer) {
        // Sets both mode bits, which reads back as SerDes.
        Extended |= kCtrlExtSerdes;
        Pcs |= kPcsSerdesBits;
        Interconnect |= kInterconnectBit2;
        Control |= kCtrlSerdes;
        _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
        _AdlGavraWriteMac32(Handle, kInterconnect, Interconnect);
        _AdlGavraWriteMac32(Handle, kPcsLinkControl, Pcs);
      }
      break;
    case kModeKx:
      // Refused before any register is written.
      if (!Newer) return ADL_INVALID_PARAMETER;
      Extended |= kCtrlExtKx;
      Pcs &= ~kPcsSerdesBits;
      Interconnect &= ~kInterconnectBit2;
      Control |= kCtrlKx;
      _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
      _AdlGavraWriteMac32(Handle, kInterconnect, Interconnect);
      _AdlGavraWriteMac32(Handle, kPcsLinkControl, Pcs);
      break;
    default:
      break;
  }
  return AdlWriteMacRegister32(Handle, GAVRA_CTRL_EXT, Extended);
}

// Codes must have room for 3 entries, or 4 on types from ADL_GAVRA_GVTI.
AdlStatus _AdlGavraGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Codes == nullptr || Count == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type < ADL_GAVRA_GVNI) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
  const uint32_t Wanted = Type >= ADL_GAVRA_GVTI ? kSupportedFrom64 : kSupportedBelow64;
  // The library's list has room for every mode; a smaller room takes what fits.
  if (*Count < Wanted) {
    *Count = Wanted;
    // When the room is too small, *Count is set to the number needed and Codes is left unwritten.
    return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  // Modes are listed in a fixed order: copper, SGMII, SerDes, then KX where supported.
  Codes[0] = AdlRegisterLinkModeName(kModeCopper, "Copper");
  Codes[1] = AdlRegisterLinkModeName(kModeSgmii, "SGMII");
  Codes[2] = AdlRegisterLinkModeName(kModeSerdes, "SerDes");
  if (Wanted == kSupportedFrom64) Codes[3] = AdlRegisterLinkModeName(kModeKx, "1000BASE-KX");
  *Count = Wanted;
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetReceiveAddressCount(AdlAdapterHandle *Handle) {
  // An invalid handle reports no receive addresses.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  return _AdlGavraHw(Handle)->mac.receive_address_count;
}

uint32_t _AdlGavraGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  // Every handle answers 0.
  return 0;
}

// For an unlisted speed no register is touched, the settle wait is still taken and false is
// returned. For a listed one: CTRL_EXT mode bits cleared, CTRL speed and forced loopback set, the
// PHY mode register set, then a reset pulse on PHY control.
bool _AdlgvxaSetPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed) {
  const GvxaSpeed *Row = kGvxaSpeeds;
  while (Row->Speed != 0 && Row->Speed != Speed) ++Row;
  if (Row->Speed != 0) {
    AdlDebugPrint(kGvxaTraceArea, "%s", Row->Trace);
    // Clearing CTRL_EXT bits 22 and 23 puts the MAC in copper mode.
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) & ~kCtrlExtLinkModeMask);
    _AdlGavraWriteMac32(
        Handle, GAVRA_CTRL,
        (_AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~kCtrlSpeedBits) | Row->CtrlSpeed | kCtrlForcedLoopback);
    // Example at 100 Mbps: CTRL gets 0x100 in bits 8-9, the low three bits of page 2 register 21
    // become 5 with bit 14 set, PHY control is written 0xE100 (0x6100 plus reset), then after 250
    // ms 0x6100, then another 250 ms passes.
    uint16_t Mode = 0;
    (void)AdlReadPhyRegister16Ex(Handle, kGvxaModePage, kGvxaModeRegister, &Mode);
    (void)AdlWritePhyRegister16Ex(Handle, kGvxaModePage, kGvxaModeRegister,
                                  (uint16_t)((Mode & ~kGvxaModeMask) | Row->Mode | kGvxaModeForce));
    (void)AdlWritePhyRegister16Ex(Handle, kPage0, kPhyControl, (uint16_t)(Row->Control | kPhyReset));
    (void)AdlOsDelayMilliseconds(kGvxaResetWaitMs);
    (void)AdlWritePhyRegister16Ex(Handle, kPage0, kPhyControl, Row->Control);
    (void)AdlOsDelayMilliseconds(kGvxaResetWaitMs);
  }
  (void)AdlOsDelayMicroseconds(kGvxaSettleUs);
  // True only when the speed was found in kGvxaSpeeds.
  return Row->Speed != 0;
}

void _AdlGavraSetExternalLoopbackPhyType3(AdlAdapterHandle *Handle) {
  // MAC setup comes first, before the PHY control write and the table.
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL, kType3Ctrl);
  _AdlGavraWriteMac32(Handle, GAVRA_RCTL, kType3Rctl);
  _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, kType3CtrlExt);
  (void)AdlWritePhyRegister16(Handle, kPhyControl, kExternalControl);
  (void)AdlOsDelayMilliseconds(kExternalStepMs);
  // Table writes follow a 10 ms wait after PHY control and are followed by 50 ms of settling.
  RunPhyWrites(Handle, kExternalType3);
  (void)AdlOsDelayMilliseconds(kExternalSettleMs);
}

// Same PHY sequence as type 3 without the MAC writes, using kExternalType4.
void _AdlGavraSetExternalLoopbackPhyType4(AdlAdapterHandle *Handle) {
  (void)AdlWritePhyRegister16(Handle, kPhyControl, kExternalControl);
  (void)AdlOsDelayMilliseconds(kExternalStepMs);
  RunPhyWrites(Handle, kExternalType4);
  (void)AdlOsDelayMilliseconds(kExternalSettleMs);
}
