// Module 2's link, PHY, EEPROM, flash and statistics operations.
#include <cstring>

#include "adapters/module2/tundo_i.h"
#include "controller/tundo/tundo_eeprom.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// MDIO register numbers above this are refused with ADL_INVALID_PARAMETER by both PHY calls.
constexpr uint32_t kPhyRegisterLimit = 0xFFFF;
// Keeps only the low 16 bits of a requested pause time, the width of fc_pause_time.
constexpr uint32_t kPauseTimeMask = 0xFFFF;

bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }
// Returns the controller state inside the private block without checking the handle.
tundo_hw *Hardware(AdlAdapterHandle *Handle) { return &_AdlTundoInterface(Handle)->Hardware; }

// Reads through the dispatcher rather than the slot directly; a failed read yields 0, since its
// status is discarded.
uint32_t Register(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}

// Only MAC loopback is read back from the control register; any other mode reports as none.
uint32_t LoopbackFromControl(AdlAdapterHandle *Handle) {
  return (Register(Handle, TUNDO_CONTROL0) & TUNDO_CONTROL0_MAC_LOOPBACK) != 0 ? tundo_lbm_mac : tundo_lbm_none;
}

AdlStatus FlashDoesNotExist() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x200D, "Flash does not exist");
}
AdlStatus EepromIndexBad() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x200A, "EEPROM index is bad or out of range");
}
AdlStatus HardwareFailure() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2019, "Hardware Failure"); }

// The controller calls of a link reset run with the controller code's progress lines on.
class LinkCallTrace {
 public:
  // Pushes the controller-call trace mask for the link area and records where, so the destructor
  // pops exactly that push when the scope ends.
  LinkCallTrace() { (void)AdlDebugPushMaskIf(ADL_TUNDO_TRACE_LINK, ADL_TUNDO_TRACE_LINK_CALLS, &position_, true); }
  ~LinkCallTrace() { (void)AdlDebugPopMaskIf(ADL_TUNDO_TRACE_LINK, position_); }
  // Copies are deleted so one push is never popped twice.
  LinkCallTrace(const LinkCallTrace &) = delete;
  LinkCallTrace &operator=(const LinkCallTrace &) = delete;

 private:
  // Filled by the push: the mask-stack position the pop returns to.
  uint32_t position_ = 0;
};

// The statistics registers: each counter is a register pair (low at the lower address) or a
// single register, with the register-totals entry of its (low) register. In address order,
// closed by a zero row.
struct CounterRow {
  // Register offset of the counter, or of its low half.
  uint16_t Low;
  uint16_t High;  // 0: a single register
  // Index into RegisterTotals.Total for the low register; a pair's high register goes to the next
  // index.
  uint8_t Total;
};
// Total indexes run 0 to 59 without gaps: row {0x2008, 0x200C, 2} fills Total[2] and Total[3],
// while {0x2048, 0, 18} fills only Total[18].
constexpr CounterRow kCounters[] = {
    {0x2000, 0x2004, 0},  {0x2008, 0x200C, 2},  {0x2010, 0x2014, 4},  {0x2018, 0x201C, 6},  {0x2020, 0x2024, 8},
    {0x2028, 0x202C, 10}, {0x2030, 0x2034, 12}, {0x2038, 0x203C, 14}, {0x2040, 0x2044, 16}, {0x2048, 0, 18},
    {0x2050, 0, 19},      {0x2058, 0, 20},      {0x2060, 0, 21},      {0x2068, 0, 22},      {0x2070, 0, 23},
    {0x2078, 0, 24},      {0x2080, 0, 25},      {0x2100, 0x2104, 26}, {0x2108, 0x210C, 28}, {0x2110, 0x2114, 30},
    {0x2118, 0x211C, 32}, {0x2120, 0x2124, 34}, {0x2128, 0x212C, 36}, {0x2130, 0x2134, 38}, {0x2138, 0x213C, 40},
    {0x2140, 0x2144, 42}, {0x2148, 0, 44},      {0x2150, 0, 45},      {0x2170, 0, 46},      {0x2178, 0, 47},
    {0x2180, 0, 48},      {0x2188, 0, 49},      {0x2190, 0, 50},      {0x2198, 0, 51},      {0x21A0, 0, 52},
    {0x21A8, 0, 53},      {0x21B0, 0, 54},      {0x21B8, 0, 55},      {0x21C0, 0, 56},      {0x21C8, 0, 57},
    {0x21D0, 0, 58},      {0x21D8, 0, 59},      {0, 0, 0},
};
// 42 counter rows plus the zero row that stops the statistics loop.
static_assert(sizeof(kCounters) / sizeof(kCounters[0]) == ADL_TUNDO_STATISTICS_COUNTERS + 1, "one row a counter");

// Reads one counter's registers (they clear when read) and adds them to its totals and counter.
void Accumulate(AdlAdapterHandle *Handle, uint32_t Counter) {
  ADL_TUNDO_ADAPTER_INTERFACE *Interface = _AdlTundoInterface(Handle);
  // Counter must be below 42; the zero row is not a counter.
  const CounterRow &Row = kCounters[Counter];
  const uint32_t Low = Register(Handle, Row.Low);
  uint64_t Value = Low;
  Interface->RegisterTotals.Total[Row.Total] += Low;
  // A pair forms one 64-bit value with the high register in bits 32-63: low 0x10 and high 0x1 add
  // 0x100000010 to the counter, while the totals receive 0x10 and 0x1 separately.
  if (Row.High != 0) {
    const uint32_t High = Register(Handle, Row.High);
    Interface->RegisterTotals.Total[Row.Total + 1] += High;
    Value |= static_cast<uint64_t>(High) << 32;
  }
  Interface->Statistics.Counter[Counter] += Value;
}

// Flash window limit in bytes, taken from EEPROM word 15 only when the stored checksum matches the
// computed one.
uint32_t FlashSizeLimit(AdlAdapterHandle *Handle) {
  uint16_t Checksum = 0, Stored = 0;
  (void)AdlCalculateEepromChecksum(Handle, &Checksum);
  (void)AdlReadEeprom16(Handle, TUNDO_EEPROM_CHECKSUM_WORD, &Stored);
  // On a checksum mismatch word 15 is ignored and the window stays at 64 KB.
  if (Checksum != Stored) return ADL_TUNDO_FLASH_LIMIT_DEFAULT;
  // Bits 9-10 of word 15 shift the 64 KB default: 0x0400 gives 0x10000 << 2 = 0x40000, 256 KB; the
  // word's other bits are ignored.
  uint16_t Word = 0;
  (void)AdlReadEeprom16(Handle, ADL_TUNDO_FLASH_LIMIT_WORD, &Word);
  // 0, 0x200, 0x400, 0x600: 64, 128, 256, 512 KB.
  return ADL_TUNDO_FLASH_LIMIT_DEFAULT << ((Word & ADL_TUNDO_FLASH_LIMIT_MASK) >> 9);
}

// FlashSize records the requested length even when Length is 0 or mapping fails; in those cases
// FlashBarMapping keeps its previous value.
void MapFlashWindow(AdlAdapterHandle *Handle, uint32_t Length) {
  AdlFlashInfo &Flash = Handle->FlashInfo;
  Flash.FlashSize = Length;
  uint64_t Virtual = 0;
  if (Length != 0 && AdlOsMapPhysicalMemory(&Virtual, Flash.FlashBarPhysicalAddress, &Length) == ADL_SUCCESS) {
    Flash.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(Virtual));
  }
}

// Clearing the pointer makes a second call a no-op, and means a later failed MapFlashWindow leaves
// the mapping null.
void UnmapFlashWindow(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Flash = Handle->FlashInfo;
  if (Flash.FlashBarMapping == nullptr) return;
  (void)AdlOsUnmapPhysicalMemory(reinterpret_cast<uintptr_t>(Flash.FlashBarMapping), Flash.FlashBarPhysicalAddress,
                                 Flash.FlashSize);
  Flash.FlashBarMapping = nullptr;
}

}  // namespace

// ---- Link ------------------------------------------------------------------------------------------

AdlStatus AdlTundoResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  // Starts as the bad-handle status, which is returned unchanged if the handle check fails.
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK_ENTRY, "%s", "Entering AdlTundoResetLink ....\n");
  AdlStatus Status = _AdlTundoInvalidHandle();
  if (!Valid(Handle)) return Status;
  tundo_hw *Hw = Hardware(Handle);

  // Without Settings the mode stays invalid: nothing is switched and flow control is not set up;
  // only the link state is read.
  uint32_t Loopback = tundo_lbm_invalid;
  if (Settings != nullptr) {
    // fc_type is set before tundo_setup_fc below so that set-up uses the caller's flow control;
    // the whole record is cached in Handle->LinkSettings for AdlTundoGetLinkSettings to compare
    // against.
    Hw->fc_type = Settings->AutoNegAdvertisedFlowControl;
    Loopback = Settings->LoopbackMode;
    memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
  }
  // Mode none first clears loopback, then joins the invalid path so normal flow-control set-up
  // follows.
  if (Loopback == tundo_lbm_none) {
    LinkCallTrace Trace;
    (void)tundo_set_loopback_mode(Hw, tundo_lbm_none);
    Loopback = tundo_lbm_invalid;
  }
  if (Loopback == tundo_lbm_invalid) {
    if (Settings != nullptr) {
      LinkCallTrace Trace;
      (void)tundo_setup_fc(Hw);
    }
    Status = ADL_SUCCESS;
  } else {
    // Any other mode goes to the controller as given; flow control is not set up on this path.
    LinkCallTrace Trace;
    // A loopback mode the controller does not know is the caller's mistake, not a bad handle.
    Status = tundo_set_loopback_mode(Hw, Loopback) ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
  }

  // Size is filled because AdlTundoGetLinkState keeps the caller's Size, so the local record comes
  // back sized when the caller passed none.
  AdlLinkState Local = {};
  Local.Size = ADL_LINK_STATE_SIZE;
  AdlLinkState *Link = State != nullptr ? State : &Local;
  (void)AdlTundoGetLinkState(Handle, Link);
  // Having no link overrides every earlier status, including a successful loopback change or a
  // rejected mode.
  if (Link->LinkEstablished == 0) {
    Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2008, "Adapter has no link");
  }
  // The trace compares the cached request with what fc_type and the control register now report.
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK, "%s", "               Cached Settings    Current Settings:\n");
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK, "%s", "---------------------------------------------------\n");
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK, "AutoNeg FC     0x%08X             0x%08X\n",
                static_cast<unsigned>(Handle->LinkSettings.AutoNegAdvertisedFlowControl), static_cast<unsigned>(Hw->fc_type));
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK, "LoopbackMode   0x%08X             0x%08X\n",
                static_cast<unsigned>(Handle->LinkSettings.LoopbackMode), static_cast<unsigned>(Link->LoopbackMode));
  return Status;
}

AdlStatus AdlTundoGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  // A null State fails before the handle is checked.
  if (State == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus Status = _AdlTundoInvalidHandle();
  if (Valid(Handle)) {
    tundo_hw *Hw = Hardware(Handle);
    // Runs the controller code's link check on every query, before the status register is read.
    tundo_check_for_link(Hw);
    const bool Up = (Register(Handle, TUNDO_STATUS) & TUNDO_STATUS_LINK_UP) != 0;
    const uint32_t Size = State->Size;  // the caller's
    // Every field except Size is zeroed first, so fields not set below read back as 0.
    memset(State, 0, sizeof(*State));
    State->Size = Size;
    State->LinkEstablished = Up ? 1 : 0;
    // Link up reports 10 Gb full duplex (128); link down reports 0xFFFF, no speed.
    State->LinkSpeedDuplex = Up ? ADL_TUNDO_SPEED_10G_FULL : ADL_TUNDO_NO_SPEED;
    // Media presence is taken from link up; fiber is the only medium reported.
    State->MediaPresent = State->LinkEstablished;
    State->LinkFlowControl = Hw->fc_type;
    State->MediaType = ADL_TUNDO_MEDIA_FIBER;
    State->LoopbackMode = LoopbackFromControl(Handle);
    Status = ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "AdlTundoGetLinkState: returning(%08X)\n", static_cast<unsigned>(Status));
  if (Status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, " LinkEstablished = %d\n", State->LinkEstablished);
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, " LinkFlowControl = 0x%x\n", static_cast<unsigned>(State->LinkFlowControl));
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, " MediaPresent    = %d\n", State->MediaPresent);
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, " LoopbackMode    = 0x%x\n", static_cast<unsigned>(State->LoopbackMode));
  }
  return Status;
}

AdlStatus AdlTundoGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  const AdlLinkSettings &Cached = Handle->LinkSettings;
  Settings->Size = ADL_LINK_SETTINGS_SIZE;
  // Only flow control (from fc_type) and loopback (from the control register) come from live
  // state.
  Settings->AutoNegAdvertisedFlowControl = Hardware(Handle)->fc_type;
  Settings->LoopbackMode = LoopbackFromControl(Handle);
  // Field by field: the padding of the caller's record is not part of the settings.
  const bool Same = Settings->Size == Cached.Size && Settings->AutoNegEnabled == Cached.AutoNegEnabled &&
                    Settings->AutoNegAdvertisedSpeedDuplex == Cached.AutoNegAdvertisedSpeedDuplex &&
                    Settings->AutoNegAdvertisedFlowControl == Cached.AutoNegAdvertisedFlowControl &&
                    Settings->ForcedSpeedDuplex == Cached.ForcedSpeedDuplex &&
                    Settings->LoopbackMode == Cached.LoopbackMode && Settings->Flag == Cached.Flag;
  // The comparison runs before AutoNegEnabled and AutoNegAdvertisedSpeedDuplex are filled, so
  // those fields, ForcedSpeedDuplex and Flag are the caller's own values; a mismatch is only
  // traced and does not change the result.
  if (!Same) {
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "%s", "AdlTundoGetLinkSettings: Current link settings do no match shared code.\n");
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "%s", "              Cached Settings    Current Settings:\n");
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "%s", "---------------------------------------------------\n");
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "Size           0x%08X             0x%08X\n", static_cast<unsigned>(Cached.Size),
                  static_cast<unsigned>(Settings->Size));
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "AutoNeg FC     0x%08X             0x%08X\n",
                  static_cast<unsigned>(Cached.AutoNegAdvertisedFlowControl),
                  static_cast<unsigned>(Settings->AutoNegAdvertisedFlowControl));
    AdlDebugPrint(ADL_TUNDO_TRACE_LINK_STATE, "LoopbackMode   0x%08X             0x%08X\n",
                  static_cast<unsigned>(Cached.LoopbackMode), static_cast<unsigned>(Settings->LoopbackMode));
  }
  // On success the module always reports autonegotiation on at 10 Gb full duplex, whatever was
  // cached.
  Settings->AutoNegAdvertisedSpeedDuplex = ADL_TUNDO_SPEED_10G_FULL;
  Settings->AutoNegEnabled = 1;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (PauseTime == nullptr) return ADL_INVALID_PARAMETER;
  *PauseTime = Register(Handle, TUNDO_PAUSE_TIME);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  // Only stores the value in the controller state; no register is written here. A request of
  // 0x12345 is kept as 0x2345.
  Hardware(Handle)->fc_pause_time = static_cast<uint16_t>(PauseTime & kPauseTimeMask);
  return ADL_SUCCESS;
}

bool AdlTundoHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return false;
  // Tests bit 2, link change, of the interrupt cause register.
  return (Register(Handle, TUNDO_INTERRUPT_CAUSE) & ADL_TUNDO_INTERRUPT_LINK_CHANGE) != 0;
}

AdlStatus AdlTundoReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address) {
  tundo_get_ee_mac_addr(Hardware(Handle), Address);
  return ADL_SUCCESS;
}

// ---- PHY -------------------------------------------------------------------------------------------

AdlStatus AdlTundoReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Value == nullptr || Register > kPhyRegisterLimit) return ADL_INVALID_PARAMETER;
  tundo_hw *Hw = Hardware(Handle);
  *Value = tundo_read_phy_reg(Hw, Register, TUNDO_OPTICS_PORT, Hw->mdio_device);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Register > kPhyRegisterLimit) return ADL_INVALID_PARAMETER;
  tundo_hw *Hw = Hardware(Handle);
  tundo_write_phy_reg(Hw, Register, TUNDO_OPTICS_PORT, Hw->mdio_device, Value);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetPhyInterfaceType(AdlAdapterHandle *Handle, uint32_t Type) {
  // Only the PMA, PCS and PHY XS devices are accepted; the choice steers every later PHY read and
  // write.
  if (Type != TUNDO_MDIO_DEVICE_PMA && Type != TUNDO_MDIO_DEVICE_PCS && Type != TUNDO_MDIO_DEVICE_PHY_XS) {
    return ADL_INVALID_PARAMETER;
  }
  Hardware(Handle)->mdio_device = Type;
  return ADL_SUCCESS;
}

uint32_t AdlTundoGetPhyAddress(AdlAdapterHandle *Handle) {
  // 0xFFFFFFFF marks a bad handle, since otherwise the device number itself is returned.
  return Valid(Handle) ? Hardware(Handle)->mdio_device : 0xFFFFFFFFu;
}

AdlStatus AdlTundoGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  if (!Valid(Handle) || PhyId == nullptr) return ADL_INVALID_PARAMETER;
  *PhyId = Hardware(Handle)->phy_id;
  return ADL_SUCCESS;
}

// ---- EEPROM ----------------------------------------------------------------------------------------

AdlStatus AdlTundoGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Words == nullptr) return ADL_INVALID_PARAMETER;
  *Words = ADL_TUNDO_EEPROM_WORDS;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoReadEeprom16(AdlAdapterHandle *Handle, uint32_t Index, uint16_t *Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Valid indexes are 0 to 63.
  if (Index >= ADL_TUNDO_EEPROM_WORDS) return EepromIndexBad();
  *Value = tundo_ee_read_word(Hardware(Handle), static_cast<uint16_t>(Index));
  return ADL_SUCCESS;
}

// The serial part never says whether a write cycle finished: the word read back does.
AdlStatus AdlTundoWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Index, uint16_t Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Index >= ADL_TUNDO_EEPROM_WORDS) return EepromIndexBad();
  tundo_hw *Hw = Hardware(Handle);
  tundo_ee_write_word(Hw, static_cast<uint16_t>(Index), Value);
  // The word is read back, and a mismatch is reported as a hardware failure.
  if (tundo_ee_read_word(Hw, static_cast<uint16_t>(Index)) != Value) return HardwareFailure();
  return ADL_SUCCESS;
}

// The same for the checksum word: the part must sum to the checksum afterwards.
AdlStatus AdlTundoUpdateEepromChecksum(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  tundo_hw *Hw = Hardware(Handle);
  // The checksum is fixed first, then the controller's own check decides success.
  tundo_ee_fix_checksum(Hw);
  return tundo_ee_checksum_ok(Hw) ? ADL_SUCCESS : HardwareFailure();
}

AdlStatus AdlTundoCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Checksum == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Sum = 0;
  // Sums words 0 up to, but not including, the checksum word through the module's read, so a
  // failed read counts as 0; the result makes the whole sum equal TUNDO_EEPROM_CHECKSUM modulo
  // 65536.
  for (uint32_t Index = 0; Index < TUNDO_EEPROM_CHECKSUM_WORD; ++Index) {
    uint16_t Word = 0;
    (void)AdlTundoReadEeprom16(Handle, Index, &Word);
    Sum = static_cast<uint16_t>(Sum + Word);
  }
  *Checksum = static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - Sum);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t IncludeMac,
                                   uint16_t *Previous) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Image == nullptr) return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x200B, "EEPROM image is bad");
  // 64 stays if the size query fails; the image is cut to the smaller of WordCount and the EEPROM
  // size, so a 100-word image writes at most 64 words.
  uint32_t Size = ADL_TUNDO_EEPROM_WORDS;
  (void)AdlGetEepromSize(Handle, &Size);
  const uint32_t Count = WordCount < Size ? WordCount : Size;
  // Words 0-2 hold the station address.
  const uint32_t First = IncludeMac != 0 ? 0 : TUNDO_ETH_ADDR_LEN / 2;
  for (uint32_t Index = First; Index < Count; ++Index) {
    // When Previous is given, a word equal to its old value is skipped; Previous must cover the
    // same indexes as Image.
    if (Previous != nullptr && Previous[Index] == Image[Index]) continue;
    // A word the part did not take ends the image: the rest would not be written either.
    const AdlStatus Status = AdlTundoWriteEeprom16(Handle, Index, Image[Index]);
    if (Status != ADL_SUCCESS) return Status;
  }
  // Checksums are refreshed through the dispatcher only after every changed word has read back
  // correctly.
  return AdlUpdateEepromChecksums(Handle);
}

// ---- Flash -----------------------------------------------------------------------------------------

AdlStatus _AdlTundoGetFlashAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  // Memory BAR 1 holds the flash; an address of 0 means the device has none.
  Handle->FlashInfo.FlashBarPhysicalAddress = AdlGetDeviceBarAddress(Device, 1, ADL_TUNDO_BAR_MEMORY);
  return Handle->FlashInfo.FlashBarPhysicalAddress == 0 ? FlashDoesNotExist() : ADL_SUCCESS;
}

AdlStatus _AdlTundoMapFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Flash = Handle->FlashInfo;
  // Needs _AdlTundoGetFlashAddress to have run first.
  if (Flash.FlashBarPhysicalAddress == 0) return FlashDoesNotExist();
  // Identification writes its command cycles at 0x5555 and 0x2AAA.
  MapFlashWindow(Handle, ADL_TUNDO_FLASH_ID_SPAN);
  uint32_t Size = 0;
  uint16_t Id = 0;
  (void)_AdlGetFlashIdAndSize(Handle, &Size, &Id);
  // The probe window is unmapped before the real one is mapped, so only one mapping is live at a
  // time.
  UnmapFlashWindow(Handle);
  const uint32_t Limit = FlashSizeLimit(Handle);
  Flash.PhysicalFlashSize = Size;
  // Maps the smaller of the probed size and the EEPROM limit: a 512 KB part with a 128 KB limit
  // gets a 128 KB window while PhysicalFlashSize keeps 512 KB; a size of 0 maps nothing.
  MapFlashWindow(Handle, Size < Limit ? Size : Limit);
  Flash.FlashId = Id;
  // Returns success even when the probe or mapping failed; AdlTundoGetFlashMapping then reports no
  // flash through the zero id or null mapping.
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Virtual == nullptr) return ADL_INVALID_PARAMETER;
  const AdlFlashInfo &Flash = Handle->FlashInfo;
  // All three must be set: an id of 0, no BAR address or no mapping each read as no flash.
  if (Flash.FlashId == 0 || Flash.FlashBarPhysicalAddress == 0 || Flash.FlashBarMapping == nullptr) {
    return FlashDoesNotExist();
  }
  *Virtual = reinterpret_cast<uintptr_t>(Flash.FlashBarMapping);
  if (Physical != nullptr) *Physical = Flash.FlashBarPhysicalAddress;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoEnableFlashWrites(AdlAdapterHandle *Handle) {
  // Writes the whole EEPROM control register, so any other bits in it are replaced by 0.
  return AdlWriteMacRegister32(Handle, TUNDO_EEPROM_CONTROL, ADL_TUNDO_FLASH_WRITES_ON);
}

AdlStatus AdlTundoDisableFlashWrites(AdlAdapterHandle *Handle) {
  return AdlWriteMacRegister32(Handle, TUNDO_EEPROM_CONTROL, ADL_TUNDO_FLASH_WRITES_OFF);
}

// ---- Statistics ------------------------------------------------------------------------------------

AdlStatus AdlTundoGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Size) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  (void)AdlTundoUpdatePacketCounts(Handle, 1, 1);
  (void)AdlTundoGetCrcErrorCount(Handle);
  // The loop stops at the zero row and skips both packet counters and CRC errors, which were read
  // just above, so each counter's registers are read once per call.
  for (uint32_t Counter = 0; kCounters[Counter].Low != 0; ++Counter) {
    if (Counter == ADL_TUNDO_COUNTER_RX_PACKETS || Counter == ADL_TUNDO_COUNTER_TX_PACKETS ||
        Counter == ADL_TUNDO_COUNTER_CRC_ERRORS) {
      continue;
    }
    Accumulate(Handle, Counter);
  }
  // The counters are folded in before Buffer and Size are checked, so a call that fails here still
  // advances the totals.
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  const ADL_TUNDO_ADAPTER_INTERFACE *Interface = _AdlTundoInterface(Handle);
  // Size picks the view: exactly 336 bytes copies the 42 counters and exactly 480 copies the 60
  // register totals; any other size, larger ones included, fails.
  if (Size == ADL_TUNDO_COUNTERS_BYTES) {
    memcpy(Buffer, &Interface->Statistics, ADL_TUNDO_COUNTERS_BYTES);
  } else if (Size == ADL_TUNDO_TOTALS_BYTES) {
    memcpy(Buffer, &Interface->RegisterTotals, ADL_TUNDO_TOTALS_BYTES);
  } else {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0002, "Not enough space");
  }
  return ADL_SUCCESS;
}

AdlStatus AdlTundoUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  // Only a value of 1 selects a direction; 2 or any other nonzero value is ignored.
  if (Transmit == 1) Accumulate(Handle, ADL_TUNDO_COUNTER_TX_PACKETS);
  if (Receive == 1) Accumulate(Handle, ADL_TUNDO_COUNTER_RX_PACKETS);
  return ADL_SUCCESS;
}

uint32_t AdlTundoGetCrcErrorCount(AdlAdapterHandle *Handle) {
  Accumulate(Handle, ADL_TUNDO_COUNTER_CRC_ERRORS);
  // Returns the low 32 bits of the 64-bit running count.
  return static_cast<uint32_t>(_AdlTundoInterface(Handle)->Statistics.Counter[ADL_TUNDO_COUNTER_CRC_ERRORS]);
}

AdlStatus AdlTundoClearStatistics(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  ADL_TUNDO_ADAPTER_INTERFACE *Interface = _AdlTundoInterface(Handle);
  // The hardware counters are cleared along with both software arrays, so the next accumulation
  // starts from zero in both.
  tundo_clear_hw_cntrs(&Interface->Hardware);
  Interface->RegisterTotals = {};
  Interface->Statistics = {};
  return ADL_SUCCESS;
}
