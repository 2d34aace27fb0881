// The chipset LAN family's PHY after reset: per-generation workarounds, the LCD configuration the
// NVM holds for the PHY, the SMBus address, the OEM bits, EMI access, low-power link-up, and the
// suspend and resume workarounds.
//
// A read-modify-write of a PHY register writes only after its read succeeded: a failed read
// leaves the data it was given, and writing that back would put made-up bits into the PHY.
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// MAC registers.
constexpr uint32_t kSmbusSettings = 0x0000C;
// The SMBus settings register holds a two-bit frequency field at bits 12-13 and a seven-bit
// address at bits 17-23. gavra_write_smbus_addr copies both into the PHY's SMBus address register.
constexpr uint32_t kSmbusFrequencyShift = 12, kSmbusFrequencyMask = 0x3;
constexpr uint32_t kSmbusAddressShift = 17, kSmbusAddressMask = 0x7F;
constexpr uint32_t kLinkConfigRegister = 0x00010;  // EECD's offset; a link setting on 0x1559/0x155A
constexpr uint32_t kLinkConfigSuspendBit = 0x00000100u;
// The permission register's bits decide whether software writes the LCD configuration and the OEM
// bits. LcdConfigMask chooses which bit applies to the LCD configuration.
constexpr uint32_t kPhyConfigPermission = 0x00028;
constexpr uint32_t kPermissionOlderDevices = 0x00000001u;
constexpr uint32_t kPermissionSwConfig = 0x08000000u;
// These are EXTCNF_CTRL bits. The hardware LCD bit is honoured only below sxblan, and the hardware
// OEM bit only on sxalan. The 12-bit pointer at bit 16 counts pairs of NVM words, so it is doubled
// to get a word address.
constexpr uint32_t kExtcnfHardwareLcdConfig = 0x00000001u;
constexpr uint32_t kExtcnfHardwareOemBits = 0x00000008u;
constexpr uint32_t kExtcnfPointerShift = 16, kExtcnfPointerMask = 0xFFF;
// Bits 16-23 of this register give the number of register-value pairs in the NVM's LCD
// configuration. A length of zero means nothing is written.
constexpr uint32_t kLcdConfigLength = 0x00F08;
constexpr uint32_t kLcdLengthShift = 16, kLcdLengthMask = 0xFF;
// These are MAC PHY_CTRL bits. OemBitsHeld mirrors them into the PHY's OEM bits, and the suspend
// workarounds clear both LPLU bits when EEE at 100 Mb/s has been agreed.
constexpr uint32_t kPhyCtrlD0Lplu = 0x00000002u;
constexpr uint32_t kPhyCtrlNonD0Lplu = 0x00000004u;
constexpr uint32_t kPhyCtrlNonD0GbeDisable = 0x00000008u;
// The low 16 bits of LEDCTL are copied into the PHY's LED configuration register before the LCD
// pairs are sent.
constexpr uint32_t kLedctlPhyBits = 0x0000FFFFu;

// PHY registers in the combined page/register form.
constexpr uint32_t kOemBitsGbeDisable = 0x0040u;
constexpr uint32_t kSmbusAddressReg = 0x601A;  // page 768 register 26
// The MAC's address replaces the low seven bits, and the valid and PEC bits are set on every
// write. The two frequency bits are touched only for PHY type gvzi.
constexpr uint16_t kSmbusPhyAddressMask = 0x007F;
constexpr uint16_t kSmbusPhyValid = 0x0080, kSmbusPhyPec = 0x0200;
constexpr uint16_t kSmbusPhyFrequencyLow = 0x0100, kSmbusPhyFrequencyHigh = 0x1000;
constexpr uint32_t kLedConfigReg = 0x601E;      // page 768 register 30
// Registers named by page and register where only the values written to them are known.
constexpr uint32_t kPhy769Reg17 = 0x6031;
// These are set and clear masks for Update. The after-reset bit is cleared after every allowed
// reset on MAC types from sxalan on. The sxalan workarounds clear the whole high byte.
constexpr uint16_t kPhy769Reg17AfterReset = 0x0010;
constexpr uint16_t kPhy769Reg17YoxiClear = 0xFF00;
constexpr uint32_t kPhy769Reg28 = 0x603C;
// Suspend sets the 769/28, 772/18 and 772/29 bits. Resume clears 772/18 and 772/29, writes 0 to
// 800/70 and leaves 769/28 as it is. The 772/26 bit runs the other way: suspend clears it and
// resume sets it, both only while firmware is not valid.
constexpr uint16_t kPhy769Reg28Suspend = 0x1000;
constexpr uint32_t kPhy772Reg18 = 0x6092;
constexpr uint16_t kPhy772Reg18Suspend = 0x0800;
constexpr uint32_t kPhy772Reg26 = 0x609A;
constexpr uint16_t kPhy772Reg26Resume = 0x0010;
constexpr uint32_t kPhy772Reg29 = 0x609D;
constexpr uint16_t kPhy772Reg29Suspend = 0x0002;
// The power-down mode is a two-bit field at bits 8-9, and 0x0200 selects shutdown. The yopa_3
// power-down workaround checks that the field reads back as that value.
constexpr uint32_t kPowerDownCfg = 0x6112;      // page 776 register 18
constexpr uint16_t kPowerDownModeMask = 0x0300, kPowerDownShutdown = 0x0200;
// Page 800 register 70: the register number's bits above 31 travel above the page.
constexpr uint32_t kPhy800Reg70 = 800u << 5 | (70u & 0x1F) | (70u & ~0x1Fu) << 16;
// The address above works out as 800<<5 = 0x6400, plus 70&0x1F = 6, plus (70&~0x1F)<<16 = 64<<16 =
// 0x400000, giving 0x406406.
constexpr uint16_t kPhy800Reg70Suspend = 0x0080;
// Register 16 is on page 0, so its combined form equals the plain register number. SetVeloshift
// clears bit 0x0080 whenever LPLU becomes active.
constexpr uint32_t kVeloshiftReg = 16;  // page 0 register 16 of PHY type 6
constexpr uint16_t kVeloshiftEnable = 0x0080;
// An EMI access writes the EMI address to register 16 and then reads or writes the data through
// register 17.
constexpr uint32_t kEmiAddressReg = 16, kEmiDataReg = 17;
constexpr uint32_t kPageSelectReg = 31;
// An NVM LCD pair whose register word is 0x1F selects the page. Every other register word keeps
// only its low five bits.
constexpr uint32_t kLcdPageSelect = 0x1F;
constexpr uint32_t kLcdRegisterMask = 0x1F;
// After a software reset of gvra PHYs below revision 2, register 0 is written with this value.
constexpr uint32_t kPhyControlReg = 0;
constexpr uint16_t kPhyControlAfterSwReset = 0x3140;

// EMI registers.
constexpr uint16_t kEmiYotiAfterReset = 0x4805, kEmiYotiAfterResetValue = 0x1387;
// Each of these EMI writes happens once. The after-reset write is part of the sxblan post-reset
// sequence, the Yoxi setting belongs to the sxalan workarounds, and the two Yoti settings belong
// to the sxblan workarounds.
constexpr uint16_t kEmiYoxiSetting = 0x0887, kEmiYoxiSettingValue = 0x0034;
constexpr uint16_t kEmiYotiSetting1 = 0x084F, kEmiYotiSetting1Value = 0x0034;
constexpr uint16_t kEmiYotiSetting2 = 0x2411, kEmiYotiSetting2Value = 0x0005;
// During suspend, the 100 Mb/s EEE bit must be set both in this EMI register and in the partner's
// ability, and the 100 full-duplex bit must be set in autoneg_advertised.
constexpr uint16_t kEmiEeeAdvertisement = 0x8001;
constexpr uint16_t kEee100Supported = 0x0002;
constexpr uint16_t kAdvertise100Full = 0x0008;

// Interconnect register 3 of the first generation, whose bit 12 is pulsed after a gigabit change.
constexpr uint32_t kSirlDownshiftReg = 3;
// The pulse takes two writes, one setting the bit and one clearing it. The clearing write is
// skipped if the setting write fails.
constexpr uint16_t kSirlDownshiftPulse = 0x1000;

// This wait follows an allowed reset, before any workaround writes to the PHY.
constexpr uint32_t kPostResetWaitMs = 10;
// This wait runs only on sxblan without valid firmware, just before the PHY configuration is
// ungated.
constexpr uint32_t kUngateWaitMs = 10;
// With 2 attempts, the yopa_3 power-down loop performs at most one PHY reset between its passes.
constexpr uint32_t kPowerDownAttempts = 2;
// A device with this ID gets the tuning table after an allowed reset, whatever its MAC type.
constexpr uint16_t kDeviceIdTuning = 0xF0FE;
// On MAC type oxalan with a yopa_3 PHY, these two device IDs use permission bit 0 instead of bit
// 27.
constexpr uint16_t kDeviceIdOlderPermission1 = 0x104A, kDeviceIdOlderPermission2 = 0x104B;
constexpr uint16_t kDeviceIdLinkConfig1 = 0x1559, kDeviceIdLinkConfig2 = 0x155A;
// The early gvqu settings need a controller revision of exactly 2. Revisions below 3 get the
// old-revision table on gvra PHYs and the OEM power-down write on gvqu PHYs.
constexpr uint8_t kRevisionIdEarly = 2;
constexpr uint8_t kRevisionIdFixed = 3;

// Each row is one PHY write. The register is given in combined page/register form and is written
// with the unlocked accessor.
struct RegisterWrite {
  uint32_t reg;  // kTableEnd closes a table
  uint16_t value;
};
// Every table ends with a row carrying this value, so the loops stop without needing a count.
constexpr uint32_t kTableEnd = 0xFFFFFFFFu;

// The early type-10 PHYs' settings, sent through the EMI ports one unlocked write at a time; a
// write that fails is not retried and does not stop the others.
const RegisterWrite kYoxiEarlyEmi[] = {
    {0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007}, {0x888D, 0x0007},
    {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001}, {0x8834, 0x0001}, {0x8833, 0x0002},
    {kTableEnd, 0},
};
// The tuning table's first two rows equal kYoxiEarlySettings and its last two equal
// kYoxiOldRevision.
const RegisterWrite kYoxiTuning[] = {
    {0x6039, 0x4431}, {0x6050, 0xA204}, {0x69, 0x66C0}, {0x5E, 0xFFFF}, {kTableEnd, 0},
};
// The first two rows of the tuning, which some early PHYs of MAC type 22 need on their own.
const RegisterWrite kYoxiEarlySettings[] = {
    {0x6039, 0x4431}, {0x6050, 0xA204}, {kTableEnd, 0},
};
// This table is written for gvra PHYs on controller revisions below 3.
const RegisterWrite kYoxiOldRevision[] = {
    {0x69, 0x66C0}, {0x5E, 0xFFFF}, {kTableEnd, 0},
};

// Stops at the first failure.
int32_t WriteTable(gavra_hw *hw, const RegisterWrite *row) {
  // A table holding only the end row returns success. Otherwise the status is that of the last
  // write attempted.
  int32_t status = GAVRA_SUCCESS;
  for (; row->reg != kTableEnd && status == GAVRA_SUCCESS; ++row) status = hw->phy.ops.write_reg(hw, row->reg, row->value);
  return status;
}

// When the FW_VALID bit is clear, sxblan gates the PHY configuration around its reset, and suspend
// and resume make extra PHY writes.
bool FirmwareValid(gavra_hw *hw) { return (gavra_read_reg(hw, GAVRA_OXALAN_FWSM) & GAVRA_OXALAN_FWSM_FW_VALID) != 0; }

// A check_reset_block result of success means a reset is allowed. This gates the whole post-reset
// sequence and the restart-autonegotiation OEM bit.
bool ResetAllowed(gavra_hw *hw) { return hw->phy.ops.check_reset_block(hw) == GAVRA_SUCCESS; }

// Read, change, write with the locked accessors; the write only after the read succeeded.
int32_t UpdateLocked(gavra_hw *hw, uint32_t reg, uint16_t set, uint16_t clear) {
  // The clear mask is applied before the set mask, so a bit in both ends up set. For example, a
  // read of 0x00F3 with set 0x0004 and clear 0x0003 writes 0x00F4.
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg_locked(hw, reg, &data);
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg_locked(hw, reg, (uint16_t)((data & ~clear) | set));
}

// The same with the unlocked accessors.
int32_t Update(gavra_hw *hw, uint32_t reg, uint16_t set, uint16_t clear) {
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, reg, &data);
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, reg, (uint16_t)((data & ~clear) | set));
}

// This is a read-modify-write of the MAC's PHY_CTRL, with clear applied before set. It always
// writes, because the MAC register accessors return no status.
void WritePhyCtrl(gavra_hw *hw, uint32_t set, uint32_t clear) {
  gavra_write_reg(hw, GAVRA_PHY_CTRL, (gavra_read_reg(hw, GAVRA_PHY_CTRL) & ~clear) | set);
}

// PHY type 6 after an LPLU change: the downshift workaround on MAC type 19 and Veloshift per the
// setting (on, off, or left; lplu_active always turns it off).
int32_t SetVeloshift(gavra_hw *hw, bool lplu_active) {
  // Any PHY type other than yopa_3 returns success without touching the register.
  if (hw->phy.type != gavra_phy_yopa_3) return GAVRA_SUCCESS;
  if (lplu_active) {
    // The downshift pulse on MAC type oxalan comes before Veloshift is cleared.
    if (hw->mac.type == gavra_oxalan) gavra_gig_downshift_workaround_oxalan(hw);
    return Update(hw, kVeloshiftReg, 0, kVeloshiftEnable);
  }
  // A veloshift value other than ON or OFF leaves the register unread and unwritten.
  if (hw->phy.veloshift == GAVRA_VELOSHIFT_ON) return Update(hw, kVeloshiftReg, kVeloshiftEnable, 0);
  if (hw->phy.veloshift == GAVRA_VELOSHIFT_OFF) return Update(hw, kVeloshiftReg, 0, kVeloshiftEnable);
  return GAVRA_SUCCESS;
}

// The software-configuration permission bit of register 0x0028 for this part; 0 when the part
// never takes its LCD configuration from software.
uint32_t LcdConfigMask(gavra_hw *hw) {
  // When this returns 0, gavra_sw_lcd_config_oxalan returns success without acquiring the PHY.
  // Cases: oxalan with a non-yopa_3 PHY gives 0; oxalan with yopa_3 gives bit 0 for 0x104A/0x104B
  // and bit 27 otherwise; sxalan, sxblan and sx_dorn give bit 27; any other type gives 0.
  switch (hw->mac.type) {
    case gavra_oxalan:
      if (hw->phy.type != gavra_phy_yopa_3) return 0;
      return (hw->device_id == kDeviceIdOlderPermission1 || hw->device_id == kDeviceIdOlderPermission2)
                 ? kPermissionOlderDevices
                 : kPermissionSwConfig;
    case gavra_sxalan:
    case gavra_sxblan:
    case gavra_sx_dorn:
      return kPermissionSwConfig;
    default:
      return 0;
  }
}

// The register-value pairs of the NVM's LCD configuration, written with the PHY held. A pair
// whose register is 0x1F only moves the page the following pairs use.
int32_t WriteLcdPairs(gavra_hw *hw, uint32_t start, uint32_t length) {
  // Pairs before the first page select go to page 0. Page-select pairs count toward length. A
  // failed NVM read or PHY write returns at once, and the pairs already written stay in the PHY.
  uint32_t page = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint16_t value = 0, reg = 0;
    // The value word is read at start+2i and the register word at start+2i+1. For example, start
    // 0x80 with i=3 reads words 0x86 and 0x87.
    int32_t status = hw->nvm.ops.read(hw, (uint16_t)(start + 2 * i), 1, &value);
    if (status == GAVRA_SUCCESS) status = hw->nvm.ops.read(hw, (uint16_t)(start + 2 * i + 1), 1, &reg);
    if (status != GAVRA_SUCCESS) return status;
    // The page value is OR-ed in unchanged, so it must already be in combined form, for example
    // 0x6000 for page 768.
    if (reg == kLcdPageSelect) {
      page = value;
      continue;
    }
    // For example, register word 0x12 with page 0x6000 writes register 0x6012.
    status = hw->phy.ops.write_reg_locked(hw, (reg & kLcdRegisterMask) | page, value);
    if (status != GAVRA_SUCCESS) return status;
  }
  return GAVRA_SUCCESS;
}

// The LCD configuration with the PHY held: nothing when the platform leaves it to the hardware.
int32_t LcdConfigHeld(gavra_hw *hw, uint32_t mask) {
  // When the permission bit is clear, the configuration is left to the platform and nothing is
  // written.
  if (!(gavra_read_reg(hw, kPhyConfigPermission) & mask)) return GAVRA_SUCCESS;
  uint32_t extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  // The hardware-LCD bit is honoured only by MAC types ordered below sxblan.
  if (hw->mac.type < gavra_sxblan && (extcnf & kExtcnfHardwareLcdConfig)) return GAVRA_SUCCESS;
  // The length counts pairs, so a length of 3 means six NVM words.
  uint32_t length = (gavra_read_reg(hw, kLcdConfigLength) >> kLcdLengthShift) & kLcdLengthMask;
  if (length == 0) return GAVRA_SUCCESS;
  // The SMBus address and LED configuration are written first on sxalan without hardware OEM bits
  // and on every MAC type ordered after sxalan. Either failure stops before the pairs are sent.
  if ((hw->mac.type == gavra_sxalan && !(extcnf & kExtcnfHardwareOemBits)) || hw->mac.type > gavra_sxalan) {
    int32_t status = gavra_write_smbus_addr(hw);
    if (status != GAVRA_SUCCESS) return status;
    status = gavra_write_phy_reg_locked_yoxi(hw, kLedConfigReg, (uint16_t)(gavra_read_reg(hw, GAVRA_LEDCTL) & kLedctlPhyBits));
    if (status != GAVRA_SUCCESS) return status;
  }
  // For example, a pointer field of 0x40 gives a start word of 0x80.
  return WriteLcdPairs(hw, ((extcnf >> kExtcnfPointerShift) & kExtcnfPointerMask) * 2, length);
}

// The OEM bits with the PHY held: the MAC's LPLU and gigabit-disable choices for the state.
int32_t OemBitsHeld(gavra_hw *hw, bool d0_state) {
  // When sxalan has the hardware OEM bit set, the hardware owns the OEM bits and nothing is
  // written.
  if (hw->mac.type == gavra_sxalan && (gavra_read_reg(hw, GAVRA_EXTCNF_CTRL) & kExtcnfHardwareOemBits))
    return GAVRA_SUCCESS;
  // Here bit 27 is checked for every MAC type, unlike the per-part mask used for the LCD
  // configuration.
  if (!(gavra_read_reg(hw, kPhyConfigPermission) & kPermissionSwConfig)) return GAVRA_SUCCESS;
  uint32_t phy_ctrl = gavra_read_reg(hw, GAVRA_PHY_CTRL);
  uint16_t oem = 0;
  int32_t status = hw->phy.ops.read_reg_locked(hw, GAVRA_OXALAN_OEM_BITS, &oem);
  if (status != GAVRA_SUCCESS) return status;
  // Only the gigabit-disable and LPLU bits are rebuilt from PHY_CTRL; all other OEM bits keep
  // their read values.
  oem &= (uint16_t)~(kOemBitsGbeDisable | GAVRA_OXALAN_OEM_LPLU);
  // In D0 only the D0 bits count. Outside D0, either the D0 or the non-D0 bit sets the OEM bit.
  // For example, with d0_state false and only the non-D0 LPLU bit in PHY_CTRL, the OEM LPLU bit is
  // set.
  uint32_t gbe_disable = GAVRA_PHY_CTRL_GBE_DISABLE, lplu = kPhyCtrlD0Lplu;
  if (!d0_state) {
    gbe_disable |= kPhyCtrlNonD0GbeDisable;
    lplu |= kPhyCtrlNonD0Lplu;
  }
  if (phy_ctrl & gbe_disable) oem |= kOemBitsGbeDisable;
  if (phy_ctrl & lplu) oem |= GAVRA_OXALAN_OEM_LPLU;
  // Restart autonegotiation needs an allowed reset. Outside D0 it is also never set on sxalan.
  if ((d0_state || hw->mac.type != gavra_sxalan) && ResetAllowed(hw)) oem |= GAVRA_OXALAN_OEM_RESTART_AN;
  return hw->phy.ops.write_reg_locked(hw, GAVRA_OXALAN_OEM_BITS, oem);
}

}  // namespace

// On sxblan without valid firmware, the PHY configuration is gated before the generic reset, and
// the post-reset sequence ungates it. If the generic reset fails, the post-reset sequence is not
// run.
int32_t gavra_phy_hw_reset_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type == gavra_sxblan && !FirmwareValid(hw)) gavra_gate_hw_phy_config_oxalan(hw, true);
  int32_t status = gavra_phy_hw_reset_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_post_phy_reset_oxalan(hw);
}

int32_t gavra_post_phy_reset_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // When the reset is blocked, the whole sequence is skipped and success is returned.
  if (!ResetAllowed(hw)) return GAVRA_SUCCESS;
  AdlOsDelayMilliseconds(kPostResetWaitMs);
  int32_t status = GAVRA_SUCCESS;
  // At most one generation's workarounds runs, chosen by MAC type. Its failure returns before
  // tuning and configuration.
  if (hw->mac.type == gavra_sxalan) status = gavra_yoxi_phy_workarounds_oxalan(hw);
  if (hw->mac.type == gavra_sxblan) status = gavra_yoti_phy_workarounds_oxalan(hw);
  if (status != GAVRA_SUCCESS) return status;
  if (hw->device_id == kDeviceIdTuning) {
    status = gavra_yoxi_phy_tuning_workaround_oxalan(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  // The status of this update is ignored and the sequence continues.
  if (hw->mac.type >= gavra_sxalan) Update(hw, kPhy769Reg17, 0, kPhy769Reg17AfterReset);
  status = gavra_sw_lcd_config_oxalan(hw);
  if (status != GAVRA_SUCCESS) return status;
  // This status is not checked before the sxblan block, so ungating and the EMI write happen even
  // if the OEM-bits write failed.
  status = gavra_oem_bits_config_oxalan(hw, true);
  if (hw->mac.type == gavra_sxblan) {
    if (!FirmwareValid(hw)) {
      AdlOsDelayMilliseconds(kUngateWaitMs);
      gavra_gate_hw_phy_config_oxalan(hw, false);
    }
    // A failed OEM-bits write stays the answer: the timer write must not turn it into success.
    int32_t emi = hw->phy.ops.acquire(hw);
    if (emi == GAVRA_SUCCESS) {
      emi = gavra_write_emi_reg_locked(hw, kEmiYotiAfterReset, kEmiYotiAfterResetValue);
      hw->phy.ops.release(hw);
    }
    if (status == GAVRA_SUCCESS) status = emi;
  }
  return status;
}

// The PHY is held across LcdConfigHeld and released afterwards whatever its result.
int32_t gavra_sw_lcd_config_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t mask = LcdConfigMask(hw);
  if (mask == 0) return GAVRA_SUCCESS;
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = LcdConfigHeld(hw, mask);
  hw->phy.ops.release(hw);
  return status;
}

int32_t gavra_write_smbus_addr(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // For example, a frequency field of 1 gives code 0 and clears both frequency bits, 2 gives code
  // 1 and sets the low bit, and 3 gives code 2 and sets the high bit. Its callers here call it
  // while they hold the PHY.
  uint32_t settings = gavra_read_reg(hw, kSmbusSettings);
  uint32_t frequency = (settings >> kSmbusFrequencyShift) & kSmbusFrequencyMask;
  uint16_t address = (uint16_t)((settings >> kSmbusAddressShift) & kSmbusAddressMask);
  uint16_t data = 0;
  int32_t status = gavra_read_phy_reg_locked_yoxi(hw, kSmbusAddressReg, &data);
  if (status != GAVRA_SUCCESS) return status;
  data = (uint16_t)((data & ~kSmbusPhyAddressMask) | address | kSmbusPhyValid | kSmbusPhyPec);
  if (hw->phy.type == gavra_phy_gvzi) {
    // When the frequency field is zero, the frequency bits keep their read values but the address
    // is still written.
    if (frequency == 0) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Unsupported SMB frequency in PHY\n", __func__);
    } else {
      uint32_t code = frequency - 1;
      data &= (uint16_t)~(kSmbusPhyFrequencyLow | kSmbusPhyFrequencyHigh);
      if (code & 1) data |= kSmbusPhyFrequencyLow;
      if (code & 2) data |= kSmbusPhyFrequencyHigh;
    }
  }
  return gavra_write_phy_reg_locked_yoxi(hw, kSmbusAddressReg, data);
}

int32_t gavra_oem_bits_config_oxalan(gavra_hw *hw, bool d0_state) {
  GAVRA_TRACE_ENTRY();
  // MAC types ordered below sxalan return success without acquiring the PHY.
  if (hw->mac.type < gavra_sxalan) return GAVRA_SUCCESS;
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = OemBitsHeld(hw, d0_state);
  hw->phy.ops.release(hw);
  return status;
}

void gavra_gate_hw_phy_config_oxalan(gavra_hw *hw, bool gate) {
  GAVRA_TRACE_ENTRY();
  // MAC types ordered below sxblan are a no-op. Otherwise the gate bit is set or cleared by
  // read-modify-write.
  if (hw->mac.type < gavra_sxblan) return;
  uint32_t extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  if (gate)
    extcnf |= GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG;
  else
    extcnf &= ~GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG;
  gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf);
}

int32_t gavra_yoxi_phy_workarounds_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_sxalan) return GAVRA_SUCCESS;
  gavra_phy_info *phy = &hw->phy;
  int32_t status = GAVRA_SUCCESS;
  if (phy->type == gavra_phy_gvqu) {
    // On gvqu, slow MDIO mode is set before any other write, and its failure stops the
    // workarounds.
    status = gavra_set_mdio_slow_mode_yoxi(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  // early_gvqu means controller revision 2 with a gvqu PHY of revision 2 or 3. It selects both the
  // EMI table and the two restart writes below.
  bool early_gvqu = hw->revision_id == kRevisionIdEarly && phy->type == gavra_phy_gvqu &&
                    (phy->revision == 2 || phy->revision == 3);
  if (early_gvqu) {
    for (const RegisterWrite *row = kYoxiEarlyEmi; row->reg != kTableEnd; ++row) {
      phy->ops.write_reg(hw, kEmiAddressReg, (uint16_t)row->reg);
      phy->ops.write_reg(hw, kEmiDataReg, row->value);
    }
  }
  // A gvqu revision 2 PHY on controller revision 2 gets both the EMI table and these rows.
  if ((phy->type == gavra_phy_gvqu && (phy->revision == 1 || phy->revision == 2)) ||
      (phy->type == gavra_phy_gvra && phy->revision == 1)) {
    status = WriteTable(hw, kYoxiEarlySettings);
    if (status != GAVRA_SUCCESS) return status;
  }
  if (phy->type == gavra_phy_gvra) {
    if (hw->revision_id < kRevisionIdFixed) {
      status = WriteTable(hw, kYoxiOldRevision);
      if (status != GAVRA_SUCCESS) return status;
    }
    // The statuses of the software reset and the control write are ignored.
    if (phy->revision < 2) {
      gavra_phy_sw_reset_generic(hw);
      phy->ops.write_reg(hw, kPhyControlReg, kPhyControlAfterSwReset);
    }
  }
  if (early_gvqu) {
    // The restart-autonegotiation value is written twice, and the second write happens only if the
    // first succeeded.
    for (int i = 0; i < 2 && status == GAVRA_SUCCESS; ++i) status = phy->ops.write_reg(hw, GAVRA_OXALAN_OEM_BITS, GAVRA_OXALAN_OEM_RESTART_AN);
    if (status != GAVRA_SUCCESS) return status;
  }
  // Back to page 0 at the PHY's own address, whatever page the workarounds left selected.
  status = phy->ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  // addr stays 1 after this function returns.
  phy->addr = 1;
  status = gavra_write_phy_reg_mdic(hw, kPageSelectReg, 0);
  phy->ops.release(hw);
  if (status != GAVRA_SUCCESS) return status;
  // The K1 gigabit workaround runs between the two holds, with the PHY released.
  status = gavra_k1_gig_workaround_yoxi(hw, true);
  if (status != GAVRA_SUCCESS) return status;
  status = phy->ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  uint16_t data = 0;
  // The high byte is cleared and the EMI setting written, each only if the step before succeeded.
  // The PHY is released in every case.
  status = phy->ops.read_reg_locked(hw, kPhy769Reg17, &data);
  if (status == GAVRA_SUCCESS)
    status = phy->ops.write_reg_locked(hw, kPhy769Reg17, (uint16_t)(data & ~kPhy769Reg17YoxiClear));
  if (status == GAVRA_SUCCESS) status = gavra_write_emi_reg_locked(hw, kEmiYoxiSetting, kEmiYoxiSettingValue);
  phy->ops.release(hw);
  return status;
}

int32_t gavra_yoti_phy_workarounds_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_sxblan) return GAVRA_SUCCESS;
  // Slow mode is set first. The two EMI writes share one hold, and the second happens only if the
  // first succeeded.
  int32_t status = gavra_set_mdio_slow_mode_yoxi(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_write_emi_reg_locked(hw, kEmiYotiSetting1, kEmiYotiSetting1Value);
  if (status == GAVRA_SUCCESS) status = gavra_write_emi_reg_locked(hw, kEmiYotiSetting2, kEmiYotiSetting2Value);
  hw->phy.ops.release(hw);
  return status;
}

int32_t gavra_set_mdio_slow_mode_yoxi(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  // If the read fails, nothing is written. Otherwise only the slow-mode bit is added.
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_OXALAN_KMRN_MODE_CTRL, &data);
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_KMRN_MODE_CTRL, (uint16_t)(data | GAVRA_OXALAN_KMRN_MDIO_SLOW));
}

int32_t gavra_yoxi_phy_tuning_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return WriteTable(hw, kYoxiTuning);
}

int32_t gavra_yoxi_phy_powerdown_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // This runs only for gvqu PHYs on controller revisions below 3. It writes the OEM bits outright,
  // so every bit other than restart, gigabit disable and LPLU becomes 0.
  if (hw->phy.type != gavra_phy_gvqu || hw->revision_id >= kRevisionIdFixed) return GAVRA_SUCCESS;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_OEM_BITS,
                               GAVRA_OXALAN_OEM_RESTART_AN | kOemBitsGbeDisable | GAVRA_OXALAN_OEM_LPLU);
}

void gavra_yopa3_phy_powerdown_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.type != gavra_phy_yopa_3) return;
  // If the first pass reads back shutdown, the loop returns. Otherwise the PHY is reset through
  // CTRL and the second pass returns whatever it reads.
  for (uint32_t attempt = 1;; ++attempt) {
    WritePhyCtrl(hw, GAVRA_PHY_CTRL_GBE_DISABLE | kPhyCtrlNonD0GbeDisable, 0);
    if (hw->mac.type == gavra_oxalan) gavra_gig_downshift_workaround_oxalan(hw);
    Update(hw, kPowerDownCfg, kPowerDownShutdown, kPowerDownModeMask);
    uint16_t mode = 0;
    bool read = hw->phy.ops.read_reg(hw, kPowerDownCfg, &mode) == GAVRA_SUCCESS;
    // A failed read-back counts as not shut down.
    if ((read && (mode & kPowerDownModeMask) == kPowerDownShutdown) || attempt == kPowerDownAttempts) return;
    gavra_write_reg(hw, GAVRA_CTRL, gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_PHY_RST);
  }
}

void gavra_gig_downshift_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Only MAC type oxalan gets the pulse, and yoki PHYs are skipped.
  if (hw->mac.type != gavra_oxalan || hw->phy.type == gavra_phy_yoki) return;
  uint16_t data = 0;
  // If the read fails, nothing is written.
  if (gavra_read_sirl_reg_generic(hw, kSirlDownshiftReg, &data) != GAVRA_SUCCESS) return;
  data |= kSirlDownshiftPulse;
  if (gavra_write_sirl_reg_generic(hw, kSirlDownshiftReg, data) != GAVRA_SUCCESS) return;
  data &= (uint16_t)~kSirlDownshiftPulse;
  gavra_write_sirl_reg_generic(hw, kSirlDownshiftReg, data);
}

// The caller holds the PHY. If the address write fails, the data register is not touched.
int32_t __gavra_access_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data, bool read) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->phy.ops.write_reg_locked(hw, kEmiAddressReg, address);
  if (status != GAVRA_SUCCESS) return status;
  if (read) return hw->phy.ops.read_reg_locked(hw, kEmiDataReg, data);
  return hw->phy.ops.write_reg_locked(hw, kEmiDataReg, *data);
}

int32_t gavra_read_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_access_emi_reg_locked(hw, address, data, true);
}

int32_t gavra_write_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  // The value is taken by copy, and its address is passed to the shared helper, which reads *data
  // only when writing.
  return __gavra_access_emi_reg_locked(hw, address, &data, false);
}

// This uses the unlocked accessors. If the read fails, nothing is written. Restart autonegotiation
// is added whenever a reset is allowed.
int32_t gavra_set_lplu_state_sxalan(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  uint16_t oem = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_OXALAN_OEM_BITS, &oem);
  if (status != GAVRA_SUCCESS) return status;
  if (active)
    oem |= GAVRA_OXALAN_OEM_LPLU;
  else
    oem &= ~GAVRA_OXALAN_OEM_LPLU;
  if (hw->phy.ops.check_reset_block(hw) == GAVRA_SUCCESS) oem |= GAVRA_OXALAN_OEM_RESTART_AN;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_OEM_BITS, oem);
}

int32_t gavra_set_d0_lplu_state_oxalan(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  // A yoki PHY keeps both PHY_CTRL and Veloshift unchanged.
  if (hw->phy.type == gavra_phy_yoki) return GAVRA_SUCCESS;
  if (active)
    WritePhyCtrl(hw, kPhyCtrlD0Lplu, 0);
  else
    WritePhyCtrl(hw, 0, kPhyCtrlD0Lplu);
  return SetVeloshift(hw, active);
}

int32_t gavra_set_d3_lplu_state_oxalan(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  // Turning LPLU off clears the non-D0 bit whatever is advertised.
  if (!active) {
    WritePhyCtrl(hw, 0, kPhyCtrlNonD0Lplu);
    return SetVeloshift(hw, false);
  }
  // Turning LPLU on is done only for these three advertisement sets. Any other set returns success
  // with PHY_CTRL and Veloshift unchanged.
  uint16_t advertised = hw->phy.autoneg_advertised;
  if (advertised != GAVRA_ALL_SPEED_DUPLEX && advertised != GAVRA_ALL_NOT_GIG && advertised != GAVRA_ALL_10_SPEED)
    return GAVRA_SUCCESS;
  WritePhyCtrl(hw, kPhyCtrlNonD0Lplu, 0);
  return SetVeloshift(hw, true);
}

void gavra_suspend_workarounds_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  // Gigabit disable is set in this copy, but PHY_CTRL is written only further down, after the LPLU
  // bits may have been cleared.
  uint32_t phy_ctrl = gavra_read_reg(hw, GAVRA_PHY_CTRL) | GAVRA_PHY_CTRL_GBE_DISABLE;
  if (phy->type == gavra_phy_gvzi) {
    if (hw->device_id == kDeviceIdLinkConfig1 || hw->device_id == kDeviceIdLinkConfig2)
      gavra_write_reg(hw, kLinkConfigRegister, gavra_read_reg(hw, kLinkConfigRegister) & ~kLinkConfigSuspendBit);
    // If acquiring the PHY fails, every PHY write in this block is skipped, but the MAC steps
    // below still run.
    if (phy->ops.acquire(hw) == GAVRA_SUCCESS) {
      // held records whether this block still holds the PHY. A failed EEE read releases it early
      // and skips the remaining PHY writes.
      bool held = true;
      // When eee_off is set, the EEE check is skipped but the other writes still happen.
      if (!gavra_family_oxalan(hw)->eee_off) {
        uint16_t advertised = 0;
        if (gavra_read_emi_reg_locked(hw, kEmiEeeAdvertisement, &advertised) != GAVRA_SUCCESS) {
          phy->ops.release(hw);
          held = false;
        } else if ((advertised & kEee100Supported) &&
                   (gavra_family_oxalan(hw)->partner_eee_ability & kEee100Supported) &&
                   (phy->autoneg_advertised & kAdvertise100Full)) {
          // Low-power link-up would take the link below 100 Mb/s, where the EEE both sides
          // agreed on at 100 is lost.
          phy_ctrl &= ~(kPhyCtrlD0Lplu | kPhyCtrlNonD0Lplu);
          UpdateLocked(hw, kPhy772Reg18, kPhy772Reg18Suspend, 0);
        }
      }
      if (held) {
        // The results of every UpdateLocked call here are ignored.
        if (!FirmwareValid(hw)) {
          UpdateLocked(hw, kPhy800Reg70, kPhy800Reg70Suspend, 0);
          UpdateLocked(hw, kPhy769Reg28, kPhy769Reg28Suspend, 0);
          UpdateLocked(hw, kPhy772Reg26, 0, kPhy772Reg26Resume);
        }
        UpdateLocked(hw, kPhy772Reg29, kPhy772Reg29Suspend, 0);
        phy->ops.release(hw);
      }
    }
  }
  gavra_write_reg(hw, GAVRA_PHY_CTRL, phy_ctrl);
  if (hw->mac.type == gavra_oxalan) gavra_gig_downshift_workaround_oxalan(hw);
  // From sxalan on, the OEM bits are set for the non-D0 state. Only sxalan also gets a hardware
  // PHY reset. The SMBus address is then rewritten under a fresh hold.
  if (hw->mac.type >= gavra_sxalan) {
    gavra_oem_bits_config_oxalan(hw, false);
    if (hw->mac.type == gavra_sxalan) gavra_phy_hw_reset_generic(hw);
    if (phy->ops.acquire(hw) == GAVRA_SUCCESS) {
      gavra_write_smbus_addr(hw);
      phy->ops.release(hw);
    }
  }
}

void gavra_resume_workarounds_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // MAC types ordered below sxblan do nothing.
  if (hw->mac.type < gavra_sxblan) return;
  gavra_phy_info *phy = &hw->phy;
  // If the PHY init workarounds fail, the failure is logged and nothing else runs.
  int32_t status = gavra_init_phy_workarounds_sxalan(hw);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to init PHY flow ret_val=%d\n", __func__, (int)status);
    return;
  }
  // Only gvzi PHYs go on to the register changes.
  if (phy->type != gavra_phy_gvzi) return;
  if (phy->ops.acquire(hw) != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to setup Vemo\n", __func__);
    return;
  }
  // This clears the EEE-case bit that suspend may have set, and its status is ignored.
  UpdateLocked(hw, kPhy772Reg18, 0, kPhy772Reg18Suspend);
  uint16_t data = 0;
  status = GAVRA_SUCCESS;
  // When firmware is not valid, the 772/26 bit is set again and 800/70 is written with 0. Only the
  // read's status counts, not the writes'.
  if (!FirmwareValid(hw)) {
    status = phy->ops.read_reg_locked(hw, kPhy772Reg26, &data);
    if (status == GAVRA_SUCCESS) {
      phy->ops.write_reg_locked(hw, kPhy772Reg26, (uint16_t)(data | kPhy772Reg26Resume));
      phy->ops.write_reg_locked(hw, kPhy800Reg70, 0);
    }
  }
  // The 772/29 bit is cleared only if every earlier read succeeded.
  if (status == GAVRA_SUCCESS) {
    status = phy->ops.read_reg_locked(hw, kPhy772Reg29, &data);
    if (status == GAVRA_SUCCESS) phy->ops.write_reg_locked(hw, kPhy772Reg29, (uint16_t)(data & ~kPhy772Reg29Suspend));
  }
  // Any read failure is logged, and the PHY is released in every case.
  if (status != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error %d in resume workarounds\n", __func__, (int)status);
  phy->ops.release(hw);
}
