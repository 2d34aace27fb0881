/*
 * Reads what a copper PHY settled on once the link is up: whether the speed was downshifted, cable
 * polarity, crossover, the two 1000BASE-T receivers' status and the cable length. Results go into
 * fields of hw->phy, and every register access goes through hw->phy.ops. Each get_phy_info routine
 * first calls RequireLink, then its generation's polarity check, then reads crossover and speed.
 * GigabitDetails then calls phy.ops.get_cable_length and reads register 10 at 1000 Mb/s, or marks
 * all three results undefined. The cable-length routines turn a length code, gain readings or a
 * direct length register into minimum, maximum and nominal metres.
 */
#include "controller/gavra/gavra_phy_diag.h"

#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_link.h"
#include "src/adldebug.h"

namespace {

#define GAVRA_LOG(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

constexpr uint32_t kGigStatus = 10;
// Bits of register 10: bit 13 for the local receiver and bit 12 for the remote one.
constexpr uint16_t kLocalReceiverOk = 0x2000, kRemoteReceiverOk = 0x1000;

constexpr uint32_t kM88SpecificControl = 16, kM88SpecificStatus = 17;
constexpr uint16_t kM88PolarityReversalDisable = 0x0002;
constexpr uint16_t kM88Reversed = 0x0002, kM88Downshift = 0x0020, kM88Mdix = 0x0040;
// The cable-length code is bits 7 to 9 of register 17.
constexpr uint16_t kM88CableShift = 7, kM88CableMask = 0x7;
// Bits 14 and 15 of register 17 give the speed, and the value 2 means 1000 Mb/s.
constexpr uint16_t kM88SpeedShift = 14, kM88SpeedMask = 0x3, kM88Speed1000 = 2;
// Rejecting codes above 5 keeps code + 1 within the seven-entry table below.
constexpr uint16_t kM88LongestCode = 5;
// Metres per cable-length code; a code and the next give the bounds.
constexpr uint16_t kM88CableTable[] = {0, 50, 80, 110, 140, 140, 255};

constexpr uint32_t kM88Gen2PageSelect = 22;
constexpr uint32_t kM88Gen2LengthPage = 7, kM88Gen2LengthBase = 16, kM88Gen2UnitReg = 21;
constexpr uint32_t kM88Gen2CodePage = 5, kM88Gen2CodeReg = 26;
constexpr uint32_t kYoqzPageShift = 16;
constexpr uint16_t kM88Gen2UnitMetres = 0x0400;
constexpr uint16_t kCentimetresPerMetre = 100;
// These identifiers pick the method gavra_get_cable_length_m88_gen2 uses: a yoqz register number,
// a length code on page 5, or the length on page 7.
constexpr uint32_t kM88Gen2YoqzId = 0x01410C00, kM88Gen2CodeId = 0x01410C90;
constexpr uint32_t kM88Gen2PagedIds[] = {0x01410DC0, 0x01410DF0, 0x01410EA0};

constexpr uint32_t kYopaStatus = 17, kYopaStatus2 = 19, kYopaPairPolarity = 0xB4;
constexpr uint16_t kYopaReversed = 0x0002, kYopaMdix = 0x0800, kYopaSpeed1000 = 0xC000, kYopaDowngraded = 0x8000;
constexpr uint16_t kYopaPairsReversed = 0x0078;
// Four gain registers are read for each estimate, and the gain index of each reading is its bits 9
// and up.
constexpr uint32_t kYopaAgcRegisters[] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
constexpr uint16_t kAgcIndexShift = 9;
constexpr uint16_t kAgcSpread = 15;
// Metres of cable per AGC gain index.
constexpr uint16_t kAgcCableTable[] = {
    0,  0,  0,  0,  0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,   3,   6,   10,  13,  16,
    19, 23, 26, 29, 32,  35,  38,  41,  6,   10,  14,  18,  22,  26,  30,  33,  37,  41,  44,  48,  51,  54,  58,  61,
    21, 26, 31, 35, 40,  44,  49,  53,  57,  61,  65,  68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,
    79, 83, 87, 91, 94,  98,  101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119, 121,
    83, 89, 95, 100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
// There are 113 entries, so valid indexes run from 1 to 112; index 0 and anything from 113 up are
// rejected.
constexpr uint16_t kAgcEntries = sizeof kAgcCableTable / sizeof kAgcCableTable[0];
static_assert(kAgcEntries == 113, "one length per valid gain index");

constexpr uint32_t kYokiSpecial = 16, kYokiStatus = 17, kYokiMiscControl = 28;
constexpr uint16_t kYokiReversed = 0x0100, kYokiAutoPolarityOff = 0x0010, kYokiForcedPolarity = 0x0020,
                   kYokiMdix = 0x0020;

constexpr uint32_t kGvquStatus2 = 26, kGvquCableLength = 31;
constexpr uint16_t kGvquReversed = 0x0400, kGvquMdix = 0x0800, kGvquSpeedShift = 8, kGvquSpeedMask = 0x3,
                   kGvquSpeed1000 = 2;
constexpr uint16_t kGvquLengthShift = 2, kGvquLengthMask = 0xFF;

// 0xFF marks a length or receiver status that is undefined below 1000 Mb/s.
constexpr uint32_t kUndefined = 0xFF;
constexpr uint32_t kReceiverOk = 1, kReceiverNotOk = 0;

// The page and register encoding of reg is left to the installed read_reg and write_reg.
int32_t ReadReg(gavra_hw *hw, uint32_t reg, uint16_t *data) { return hw->phy.ops.read_reg(hw, reg, data); }
int32_t WriteReg(gavra_hw *hw, uint32_t reg, uint16_t data) { return hw->phy.ops.write_reg(hw, reg, data); }

// Phy information is a snapshot of the link: none without one.
int32_t RequireLink(gavra_hw *hw, const char *name) {
  bool link = false;
  // Makes one poll with no wait, so this asks whether the link is up now and does not wait for it.
  int32_t ret = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (ret) return ret;
  if (!link) {
    GAVRA_LOG("%s: Phy info is only valid if link is up\n", name);
    return GAVRA_ERR_CONFIG;
  }
  return GAVRA_SUCCESS;
}

// At 1000 Mb/s: the cable length and both receivers' status; slower, all undefined.
int32_t GigabitDetails(gavra_hw *hw, bool gigabit) {
  gavra_phy_info *phy = &hw->phy;
  if (!gigabit) {
    phy->cable_length = kUndefined;
    phy->local_receiver_status = kUndefined;
    phy->remote_receiver_status = kUndefined;
    return GAVRA_SUCCESS;
  }
  // A PHY without a cable-length operation fails with a configuration error, and the receiver
  // status is then not read.
  int32_t ret = phy->ops.get_cable_length ? phy->ops.get_cable_length(hw) : GAVRA_ERR_CONFIG;
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, kGigStatus, &data);
  if (ret) return ret;
  phy->local_receiver_status = (data & kLocalReceiverOk) ? kReceiverOk : kReceiverNotOk;
  phy->remote_receiver_status = (data & kRemoteReceiverOk) ? kReceiverOk : kReceiverNotOk;
  return GAVRA_SUCCESS;
}

void SetLengths(gavra_phy_info *phy, uint16_t min, uint16_t max, uint16_t length) {
  phy->min_cable_length = min;
  phy->max_cable_length = max;
  phy->cable_length = length;
}

int32_t LengthFromCode(gavra_hw *hw, uint16_t code) {
  if (code > kM88LongestCode) return GAVRA_ERR_PHY;
  uint16_t min = kM88CableTable[code], max = kM88CableTable[code + 1];
  // The nominal length is the midpoint of the code's bounds. For example, code 2 gives 80 and 110,
  // so the length is 95. Code 5 gives 140 and 255, so the length is 197.
  SetLengths(&hw->phy, min, max, static_cast<uint16_t>((min + max) / 2));
  return GAVRA_SUCCESS;
}

// The length register and its unit register on page 7 (bit 10 of the unit: metres, else cm).
uint16_t InMetres(uint16_t length, uint16_t unit) {
  // For example, with bit 10 clear a reading of 350 means 350 cm and becomes 3 m, because integer
  // division truncates.
  return (unit & kM88Gen2UnitMetres) ? length : static_cast<uint16_t>(length / kCentimetresPerMetre);
}

}  // namespace

int32_t gavra_check_downshift_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  uint32_t reg;
  uint16_t bit;
  // Each PHY type has its own downshift register and bit. Types not listed have no downshift to
  // report, so speed_downgraded is cleared and the call succeeds.
  switch (phy->type) {
    case gavra_phy_m88:
    case gavra_phy_yowe:
    case gavra_phy_yoru:
    case gavra_phy_gvra:
    case gavra_phy_gvxa:
      reg = kM88SpecificStatus;
      bit = kM88Downshift;
      break;
    case gavra_phy_yopa:
    case gavra_phy_yopa_2:
    case gavra_phy_yopa_3:
      reg = kYopaStatus2;
      bit = kYopaDowngraded;
      break;
    default:
      phy->speed_downgraded = false;
      return GAVRA_SUCCESS;
  }
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, reg, &data);
  // On a failed read speed_downgraded keeps its previous value and the error is returned.
  if (!ret) phy->speed_downgraded = (data & bit) != 0;
  return ret;
}

int32_t gavra_check_polarity_m88(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kM88SpecificStatus, &data);
  if (!ret) hw->phy.cable_polarity = (data & kM88Reversed) ? 1 : 0;
  return ret;
}

int32_t gavra_check_polarity_yopa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kYopaStatus, &data);
  if (ret) return ret;
  uint16_t mask;
  // At 1000 Mb/s each pair has its own polarity.
  if ((data & kYopaSpeed1000) == kYopaSpeed1000) {
    // At 1000 Mb/s, register 0xB4 with mask 0x0078 is used, so any reversed pair reports the cable
    // as reversed.
    ret = ReadReg(hw, kYopaPairPolarity, &data);
    mask = kYopaPairsReversed;
  } else {
    ret = ReadReg(hw, kYopaStatus, &data);
    mask = kYopaReversed;
  }
  if (!ret) hw->phy.cable_polarity = (data & mask) ? 1 : 0;
  return ret;
}

int32_t gavra_check_polarity_yoki(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  // The register to read follows polarity_correction. With automatic correction it reads register
  // 16, bit 8. Otherwise it reads register 17, bit 5.
  bool automatic = hw->phy.polarity_correction;
  int32_t ret = ReadReg(hw, automatic ? kYokiSpecial : kYokiStatus, &data);
  if (!ret) hw->phy.cable_polarity = (data & (automatic ? kYokiReversed : kYokiForcedPolarity)) ? 1 : 0;
  return ret;
}

int32_t gavra_check_polarity_gvqu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kGvquStatus2, &data);
  if (!ret) hw->phy.cable_polarity = (data & kGvquReversed) ? 1 : 0;
  return ret;
}

int32_t gavra_get_cable_length_m88(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kM88SpecificStatus, &data);
  if (ret) return ret;
  return LengthFromCode(hw, (data >> kM88CableShift) & kM88CableMask);
}

int32_t gavra_get_cable_length_m88_gen2(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  uint16_t length = 0, unit = 0, saved = 0, data = 0;
  int32_t ret;
  if (phy->id == kM88Gen2YoqzId) {
    // yoqz register numbers put the page in the upper 16 bits, so no page select is written or
    // restored. For example, addr 1 reads 7 << 16 | 17 = 0x00070011.
    ret = ReadReg(hw, kM88Gen2LengthPage << kYoqzPageShift | (kM88Gen2LengthBase + phy->addr), &length);
    if (ret) return ret;
    ret = ReadReg(hw, kM88Gen2LengthPage << kYoqzPageShift | kM88Gen2UnitReg, &unit);
    if (ret) return ret;
    length = InMetres(length, unit);
    SetLengths(phy, length, length, length);
    return GAVRA_SUCCESS;
  }
  if (phy->id == kM88Gen2CodeId) {
    // The current page is saved first, so that it can be written back once the code has been read.
    ret = ReadReg(hw, kM88Gen2PageSelect, &saved);
    if (ret) return ret;
    ret = WriteReg(hw, kM88Gen2PageSelect, kM88Gen2CodePage);
    if (ret) return ret;
    ret = ReadReg(hw, kM88Gen2CodeReg, &data);
    if (ret) return ret;
    ret = LengthFromCode(hw, (data >> kM88CableShift) & kM88CableMask);
    if (ret) return ret;
    return WriteReg(hw, kM88Gen2PageSelect, saved);
  }
  // The remaining identifiers select page 7 by its page register, read the length and unit there,
  // and restore the saved page.
  for (uint32_t id : kM88Gen2PagedIds) {
    if (phy->id != id) continue;
    ret = ReadReg(hw, kM88Gen2PageSelect, &saved);
    if (ret) return ret;
    ret = WriteReg(hw, kM88Gen2PageSelect, kM88Gen2LengthPage);
    if (ret) return ret;
    // The length register is chosen by the PHY's bus address: register 16 + phy->addr.
    ret = ReadReg(hw, kM88Gen2LengthBase + phy->addr, &length);
    if (ret) return ret;
    ret = ReadReg(hw, kM88Gen2UnitReg, &unit);
    if (ret) return ret;
    length = InMetres(length, unit);
    SetLengths(phy, length, length, length);
    return WriteReg(hw, kM88Gen2PageSelect, saved);
  }
  // An identifier matching none of these methods fails with GAVRA_ERR_PHY.
  return GAVRA_ERR_PHY;
}

int32_t gavra_get_cable_length_yopa_2(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // smallest starts at index 112, whose table value 124 is the table's largest, and largest starts
  // at index 0, whose value is 0. The first reading therefore moves at least largest.
  uint16_t smallest = kAgcEntries - 1, largest = 0, sum = 0;
  for (uint32_t reg : kYopaAgcRegisters) {
    uint16_t data = 0;
    int32_t ret = ReadReg(hw, reg, &data);
    if (ret) return ret;
    // The gain index is the top seven bits. For example, a reading of 0x2A00 >> 9 gives index 21,
    // which is 10 metres.
    uint16_t index = data >> kAgcIndexShift;
    if (index == 0 || index >= kAgcEntries) return GAVRA_ERR_PHY;
    if (kAgcCableTable[smallest] > kAgcCableTable[index]) smallest = index;
    if (kAgcCableTable[largest] < kAgcCableTable[index]) largest = index;
    sum = static_cast<uint16_t>(sum + kAgcCableTable[index]);
  }
  // The two middle readings: drop the extremes.
  uint16_t average =
      static_cast<uint16_t>((sum - kAgcCableTable[smallest] - kAgcCableTable[largest]) / 2);
  // min is clamped at zero. For example, an average of 10 gives min 0 and max 25, so the length is
  // 12.
  uint16_t min = average > kAgcSpread ? static_cast<uint16_t>(average - kAgcSpread) : 0;
  uint16_t max = static_cast<uint16_t>(average + kAgcSpread);
  SetLengths(&hw->phy, min, max, static_cast<uint16_t>((min + max) / 2));
  return GAVRA_SUCCESS;
}

int32_t gavra_get_cable_length_gvqu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kGvquCableLength, &data);
  if (ret) return ret;
  // The length is bits 2 to 9. For example, 0x0190 >> 2 is 0x64, which gives 100 m.
  uint16_t length = (data >> kGvquLengthShift) & kGvquLengthMask;
  // An all-ones length field marks the value as unavailable.
  if (length == kGvquLengthMask) return GAVRA_ERR_PHY;
  // Only cable_length is set; min_cable_length and max_cable_length keep earlier values.
  hw->phy.cable_length = length;
  return GAVRA_SUCCESS;
}

int32_t gavra_get_phy_info_m88(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  // Only copper media is accepted, and the check comes before the link check.
  if (phy->media_type != GAVRA_MEDIA_COPPER) {
    GAVRA_LOG("%s: Phy info is only valid for copper media\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  int32_t ret = RequireLink(hw, __func__);
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, kM88SpecificControl, &data);
  if (ret) return ret;
  // polarity_correction follows bit 1 of register 16 as it reads.
  phy->polarity_correction = (data & kM88PolarityReversalDisable) != 0;
  ret = gavra_check_polarity_m88(hw);
  if (ret) return ret;
  ret = ReadReg(hw, kM88SpecificStatus, &data);
  if (ret) return ret;
  phy->is_mdix = (data & kM88Mdix) != 0;
  return GigabitDetails(hw, ((data >> kM88SpeedShift) & kM88SpeedMask) == kM88Speed1000);
}

int32_t gavra_get_phy_info_yopa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  int32_t ret = RequireLink(hw, __func__);
  if (ret) return ret;
  // yopa does not read polarity_correction from the PHY; it is always set true.
  phy->polarity_correction = true;
  ret = gavra_check_polarity_yopa(hw);
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, kYopaStatus, &data);
  if (ret) return ret;
  phy->is_mdix = (data & kYopaMdix) != 0;
  return GigabitDetails(hw, (data & kYopaSpeed1000) == kYopaSpeed1000);
}

int32_t gavra_get_phy_info_yoki(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  int32_t ret = RequireLink(hw, __func__);
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, kYokiStatus, &data);
  if (ret) return ret;
  // When bit 4 of register 17 is set, polarity is not corrected automatically, and the forced
  // polarity is taken from bit 5 of the same reading.
  phy->polarity_correction = !(data & kYokiAutoPolarityOff);
  if (phy->polarity_correction) {
    ret = gavra_check_polarity_yoki(hw);
    if (ret) return ret;
  } else {
    phy->cable_polarity = (data & kYokiForcedPolarity) ? 1 : 0;
  }
  ret = ReadReg(hw, kYokiMiscControl, &data);
  if (ret) return ret;
  phy->is_mdix = (data & kYokiMdix) != 0;
  // A fast-Ethernet PHY: no cable length, no 1000BASE-T receivers.
  return GigabitDetails(hw, false);
}

int32_t gavra_get_phy_info_gvqu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  int32_t ret = RequireLink(hw, __func__);
  if (ret) return ret;
  // As with yopa, gvqu always sets polarity_correction true rather than reading it.
  phy->polarity_correction = true;
  ret = gavra_check_polarity_gvqu(hw);
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, kGvquStatus2, &data);
  if (ret) return ret;
  phy->is_mdix = (data & kGvquMdix) != 0;
  // The speed is bits 8 and 9 of register 26, and the value 2 means 1000 Mb/s.
  return GigabitDetails(hw, ((data >> kGvquSpeedShift) & kGvquSpeedMask) == kGvquSpeed1000);
}
