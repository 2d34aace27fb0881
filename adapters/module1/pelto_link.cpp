// The fast-Ethernet module's link: link set-up on copper and on the fiber adapter, the waits for
// link and auto-negotiation, loopback modes, the link state and its change latch, the link
// settings and pause time, and the flash ROM behind the second memory BAR (detection, mapping,
// identification and the write-enable bits).
#include <cstring>

#include "adapters/module1/pelto_i.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// PHY registers with their clause 22 meanings, and the vendor registers the module uses.
constexpr uint32_t kPhyControl = 0, kPhyStatus = 1, kPhyAdvertise = 4, kPhyPartner = 5, kPhyLinkCode = 16,
                   kPhyVendorStatus = 17, kPhyFiberSetup = 19;
// Control register bits in their clause 22 positions: reset (15), loopback (14), speed select
// (13), auto-negotiation enable (12), isolate (10), restart negotiation (9) and full duplex (8).
constexpr uint16_t kControlReset = 0x8000, kControlLoopback = 0x4000, kControlSpeed100 = 0x2000,
                   kControlAutoneg = 0x1000, kControlIsolate = 0x0400, kControlRestart = 0x0200,
                   kControlFullDuplex = 0x0100;
// Status register bit 2 is link status and bit 5 is auto-negotiation complete.
constexpr uint16_t kStatusLink = 0x0004, kStatusAutonegDone = 0x0020;
// Example: an advertisement of 0x05E1 masked gives 0x0401, which keeps the selector field and the
// pause bit 0x400, so only the four mode bits are rebuilt.
constexpr uint16_t kAdvertiseModesMask = 0xFE1F;  // clears bits 5-8, the four 10/100 modes
// One advertisement bit per 10/100 mode, bits 5 to 8, and the pause bit 10 that the flow-control
// step sets or clears.
constexpr uint16_t kAdvertise10Half = 0x20, kAdvertise10Full = 0x40, kAdvertise100Half = 0x80,
                   kAdvertise100Full = 0x100, kAdvertisePause = 0x400;
// Bit 14 of the partner ability register is the acknowledge bit, which the fiber forcing checks
// together with link status.
constexpr uint16_t kPartnerAcknowledge = 0x4000;
// On the vendor-register PHYs, bit 10 of register 17 reports link up, and the status register is
// not read.
constexpr uint16_t kVendorLinkUp = 0x0400;
// Example: a vendor status of 0x6400 gives (0x6400 >> 13) & 3 = 3, which is row 3 of the
// link-state table (100 full); it also has bit 10 set, so link is up.
constexpr unsigned kVendorCodeShift = 13;
// On other PHYs the two-bit code is bits 0-1 of register 16, so 0x0002 reads as row 2 (100 half).
constexpr uint16_t kLinkCodeMask = 0x3;
// Register 19 of the fiber PHY: bits 6-7 cleared, bit 7 set.
constexpr uint16_t kFiberSetupMask = 0x00C0, kFiberSetupValue = 0x0080;

// Configuration byte map bits of the link.
constexpr uint32_t kMapLoopbackByte = 10, kMapLinkByte = 19;
// Bits 6-7 of byte 10 hold the loopback mode: both clear for none, 0x40 for MAC and 0xC0 for PHY.
constexpr uint8_t kMapLoopbackMask = 0xC0, kMapMacLoopback = 0x40, kMapPhyLoopback = 0xC0;
// Flow-control bits 2, 3 and 4 of byte 19; each flow setting writes its own mix of them.
constexpr uint8_t kMapFlowBit2 = 0x04, kMapFlowBit3 = 0x08, kMapFlowBit4 = 0x10;
// Bit 6 of byte 19 is set for forced full duplex and for PHY loopback, and cleared when loopback
// is removed.
constexpr uint8_t kMapForcedFullDuplex = 0x40;

// Flow-control settings.
constexpr uint32_t kFlowNone = 0, kFlowReceive = 1, kFlowTransmit = 2, kFlowBoth = 3;

// Waits.
constexpr uint32_t kLinkPolls = 55, kLinkPollMs = 100;
// Wait after each forced speed/duplex write; the copper path adds a second wait of the same
// length.
constexpr uint32_t kForcedSettleMs = 100;
// Settle time before the external-loopback waits for negotiation and link begin.
constexpr uint32_t kExternalLoopbackSettleMs = 500;
// 31 isolate writes 100 µs apart hold the fiber PHY isolated for about 3.1 ms before it is
// released.
constexpr uint32_t kFiberIsolateWrites = 31, kFiberStepUs = 100;
// 200 rounds of the control-register toggle, then up to 15 polls of 100 ms (about 1.5 s) for link.
constexpr uint32_t kFiberForceRounds = 200, kFiberLinkPolls = 15, kFiberLinkPollMs = 100;
// 0x8000 | 0x2000 | 0x1000 = 0xB000: reset with 100 Mb/s selected and auto-negotiation enabled.
constexpr uint16_t kFiberForceRestart = kControlReset | kControlSpeed100 | kControlAutoneg;

// The fiber adapter's only mode.
constexpr uint32_t kFiberSpeed = ADL_PELTO_SPEED_100_FULL;

// Flash ROM.
constexpr uint32_t kExpansionRomDword = 12, kBar2Dword = 6;
// Bit 0 of the PCI expansion ROM BAR enables its decode; the other bits carry the address.
constexpr uint32_t kExpansionRomEnable = 0x1;
constexpr uint32_t kRomEnableSettleMs = 100;
// Bit 11 (0x0800) of EEPROM word 3 marks LOM mode, in which the flash needs an expansion ROM
// address.
constexpr uint32_t kFlashModeEepromWord = 3;
constexpr uint16_t kFlashLomBit = 0x0800;
// Identification writes its command cycles at 0x5555: the first mapping reaches through it.
constexpr uint32_t kIdentifyWindow = 0x5556;
// The second mapping is capped at 64 KiB whatever size identification reports.
constexpr uint32_t kLargestMapping = 0x10000;
// Bits 0 and 1 of the flash control register; the two public calls set one of them and clear the
// other.
constexpr uint8_t kFlashWriteEnable = 0x01, kFlashWriteDisable = 0x02;


// Subsystem IDs that get the Mini PCI treatment in flash detection; the trailing 0 ends the scan.
constexpr uint16_t kMiniPciSubsystems[] = {0x2010, 0x2012, 0x2013, 0x2014, 0x2017, 0x2019, 0x2200, 0x2201,
                                           0x2202, 0x2205, 0x2206, 0x2207, 0x2208, 0x3013, 0x3014, 0x3016, 0};

// Both helpers report through the module's error routine, so each failure is logged with its text.
AdlStatus InvalidHandle() { return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus NoLink() { return _AdlPeltoError(ADL_PELTO_ERROR_NO_LINK, "Adapter has no link"); }
// Handle checks pass the file and line so a rejected handle is reported from here.
bool Valid(const AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// The fiber adapter is known only by this subsystem vendor and subsystem ID pair; any other pair
// takes the copper path.
bool IsFiberAdapter(const AdlAdapterHandle *Handle) {
  return Handle->SubsystemVendorId == ADL_PELTO_FIBER_SUBSYSTEM_VENDOR && Handle->SubsystemId == ADL_PELTO_FIBER_SUBSYSTEM;
}

// The PHY ID is fetched on every call and its status ignored, so a failed fetch leaves 0 and the
// PHY counts as having no vendor registers.
bool HasVendorRegisterPhy(AdlAdapterHandle *Handle) {
  uint32_t PhyId = 0;
  (void)AdlPeltoGetPhyId(Handle, &PhyId);
  return PhyId == ADL_PELTO_PHY_VENDOR_A || PhyId == ADL_PELTO_PHY_VENDOR_B;
}

// Read errors are dropped; Value starts at 0, so the caller sees 0 unless the read stores a value.
uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16(Handle, Register, &Value);
  return Value;
}
// Write status is discarded, so set-up steps run on even if a write fails.
void WritePhy(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  (void)AdlWritePhyRegister16(Handle, Register, Value);
}
// The status register latches a lost link: the second read tells how it is now.
uint16_t ReadPhyStatus(AdlAdapterHandle *Handle) {
  (void)ReadPhy(Handle, kPhyStatus);
  return ReadPhy(Handle, kPhyStatus);
}

// The configuration byte map lives in the adapter interface; changes made here wait until the next
// configure command sends the map.
uint8_t *Map(AdlAdapterHandle *Handle) { return _AdlPeltoInterface(Handle)->ConfigurationByteMap; }
// Read-modify-write of one map byte; the other bits of that byte are kept.
void SetMapBits(AdlAdapterHandle *Handle, uint32_t Byte, uint8_t Bits) {
  Map(Handle)[Byte] = static_cast<uint8_t>(Map(Handle)[Byte] | Bits);
}
void ClearMapBits(AdlAdapterHandle *Handle, uint32_t Byte, uint8_t Bits) {
  Map(Handle)[Byte] = static_cast<uint8_t>(Map(Handle)[Byte] & ~Bits);
}

// Polls the twice-read status for one bit: 55 polls 100 ms apart, about 5.5 s at most, returning
// at the first poll that shows the bit.
AdlStatus WaitForStatusBit(AdlAdapterHandle *Handle, uint16_t Bit) {
  for (uint32_t Poll = 0; Poll < kLinkPolls; ++Poll) {
    if (ReadPhyStatus(Handle) & Bit) return ADL_SUCCESS;
    (void)AdlOsDelayMilliseconds(kLinkPollMs);
  }
  // Timing out reports no link, for auto-negotiation waits too.
  return NoLink();
}

// Link set-up and loopback add PHY-write tracing while link tracing is on.
struct LinkTracing {
  // Position returned by the push, handed to the pop so that exactly this push is undone.
  uint32_t Position = 0;
  // The push is conditional on the link debug mask, so PHY-write tracing turns on only while link
  // tracing is on, and only for the lifetime of this object.
  LinkTracing() { (void)AdlDebugPushMaskIf(ADL_PELTO_DEBUG_LINK, ADL_PELTO_DEBUG_PHY_WRITE, &Position, true); }
  ~LinkTracing() { (void)AdlDebugPopMaskIf(ADL_PELTO_DEBUG_LINK, Position); }
  // Copying is deleted so each push is popped exactly once.
  LinkTracing(const LinkTracing &) = delete;
  LinkTracing &operator=(const LinkTracing &) = delete;
};

// Logs each field of newly supplied settings under the reset-link trace prefix.
void TraceSettings(const AdlLinkSettings *Settings) {
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "AdlPeltoResetLink - New specified settings:\n");
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, " AutoNegEnabled               = %d\n", static_cast<int>(Settings->AutoNegEnabled));
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, " AutoNegAdvertisedFlowControl = 0x%X\n",
                static_cast<unsigned>(Settings->AutoNegAdvertisedFlowControl));
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                static_cast<unsigned>(Settings->AutoNegAdvertisedSpeedDuplex));
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, " ForcedSpeedDuplex            = 0x%X\n",
                static_cast<unsigned>(Settings->ForcedSpeedDuplex));
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, " LoopbackMode                 = 0x%X\n",
                static_cast<unsigned>(Settings->LoopbackMode));
}

// Every exit of reset link goes through here so its status is logged once.
AdlStatus ReturnFromResetLink(AdlStatus Status) {
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "Returning from AdlPeltoResetLink w/ 0x%08X\n", static_cast<unsigned>(Status));
  return Status;
}

}  // namespace

// ---- Reset link and link set-up -----------------------------------------------------------------

AdlStatus AdlPeltoResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  // An invalid handle is still logged as a reset-link return.
  if (!Valid(Handle)) return ReturnFromResetLink(InvalidHandle());
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  // Reset link starts an adapter that was not started, and ignores the start status.
  if (Private->AdapterStarted == 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s",
                  "AdlPeltoResetLink - WARNING: Resetting link before calling AdlStartAdapter!!!\nStarting adapter\n");
    (void)AdlPeltoStartAdapter(Handle);
  }
  // When the caller passes settings they are copied into the handle, but the caller's struct stays
  // the one in use, so later edits (the loopback rewrite, the fiber speed) land in the caller's
  // copy, not the handle's.
  AdlLinkSettings *InUse = &Handle->LinkSettings;
  if (Settings != nullptr) {
    memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
    TraceSettings(Settings);
    InUse = Settings;
  }
  // Loopback NONE is applied first and then rewritten to NO_CHANGE, so the next test runs normal
  // link set-up. Example: NONE → loopback cleared → NO_CHANGE → copper or fiber set-up.
  if (InUse->LoopbackMode == ADL_PELTO_LOOPBACK_NONE) {
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "Removing loopback mode\n");
    (void)_AdlPeltoSetLoopbackMode(Handle, InUse);
    InUse->LoopbackMode = ADL_PELTO_LOOPBACK_NO_CHANGE;
  }
  // MAC, PHY and external loopback skip link set-up and only apply the loopback mode.
  if (InUse->LoopbackMode == ADL_PELTO_LOOPBACK_NO_CHANGE) {
    (void)_AdlPeltoSetupLink(Handle, InUse);
  } else {
    (void)_AdlPeltoSetLoopbackMode(Handle, InUse);
  }
  // The configure command sends the byte map, so flow, duplex and loopback bits written above take
  // effect here.
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "Issuing new configure command\n");
  _AdlPeltoPrintConfigurationByteMap(Handle);
  AdlStatus Status =
      _AdlPeltoExecuteCb(Handle, Private->ConfigurationByteMap, ADL_PELTO_MAP_SIZE, _AdlPeltoFillConfigureCb);

  // A local state is used when the caller passes none, so the link check below always runs.
  AdlLinkState Local;
  AdlLinkState *Out = State != nullptr ? State : &Local;
  memset(Out, 0, sizeof(*Out));
  Out->Size = ADL_LINK_STATE_SIZE;
  (void)AdlPeltoGetLinkState(Handle, Out);
  // No link replaces even a successful configure status.
  if (Out->LinkEstablished == 0) Status = NoLink();
  return ReturnFromResetLink(Status);
}

AdlStatus _AdlPeltoSetupLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // Tracing covers the whole set-up; the subsystem pair picks fiber or copper.
  LinkTracing Tracing;
  return IsFiberAdapter(Handle) ? _AdlPeltoSetupFiberLink(Handle, Settings) : _AdlPeltoSetupCopperLink(Handle, Settings);
}

// Always 0: what the PHY makes of the settings shows in the link state.
AdlStatus _AdlPeltoSetupCopperLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // A null settings pointer falls back to the handle's stored settings.
  if (Settings == nullptr) Settings = &Handle->LinkSettings;
  // Only the value 1 enables auto-negotiation; any other value forces speed and duplex.
  if (Settings->AutoNegEnabled == 1) {
    // Failures here return success per the rule above, and the PHY is left as the failing step
    // left it.
    if (_AdlPeltoSetAutoNegSpeedDuplex(Handle, Settings) != ADL_SUCCESS) return ADL_SUCCESS;
    // Flow control always reads the handle's stored settings, not the settings passed in.
    if (_AdlPeltoSetFlowControl(Handle, &Handle->LinkSettings) != ADL_SUCCESS) return ADL_SUCCESS;
    // Enables and restarts negotiation on top of the reset that advertisement set-up wrote,
    // clearing loopback.
    const uint16_t Control = ReadPhy(Handle, kPhyControl);
    WritePhy(Handle, kPhyControl,
             static_cast<uint16_t>((Control & ~kControlLoopback) | kControlAutoneg | kControlRestart));
    // A nonzero Flag waits up to about 5.5 s for negotiation, with the result ignored.
    if (Settings->Flag != 0) (void)_AdlPeltoWaitForAutoNegComplete(Handle);
  } else {
    (void)_AdlPeltoSetForcedSpeedDuplex(Handle, Settings);
    (void)AdlOsDelayMilliseconds(kForcedSettleMs);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlPeltoSetAutoNegSpeedDuplex(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // Only a null settings pointer fails; an empty speed mask writes an advertisement with no modes.
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  static const struct {
    uint32_t Speed;
    uint16_t Advertise;
    const char *Trace;
  } kModes[] = {
      {ADL_PELTO_SPEED_10_HALF, kAdvertise10Half, "_AdlPeltoSetAutoNegSpeedDuplex Setting 10 half\n"},
      {ADL_PELTO_SPEED_10_FULL, kAdvertise10Full, "_AdlPeltoSetAutoNegSpeedDuplex Setting 10 full\n"},
      {ADL_PELTO_SPEED_100_HALF, kAdvertise100Half, "_AdlPeltoSetAutoNegSpeedDuplex Setting 100 half\n"},
      {ADL_PELTO_SPEED_100_FULL, kAdvertise100Full, "_AdlPeltoSetAutoNegSpeedDuplex Setting 100 full\n"},
      {0, 0, nullptr},
  };
  // Starts from the current advertisement with the four mode bits cleared, so modes not asked for
  // are withdrawn.
  uint16_t Advertise = static_cast<uint16_t>(ReadPhy(Handle, kPhyAdvertise) & kAdvertiseModesMask);
  // Rows are scanned until the null-trace row; every speed flag present in the request adds its
  // bit. Example: 10 full plus 100 full gives 0x40 | 0x100 = 0x140.
  for (uint32_t Row = 0; kModes[Row].Trace != nullptr; ++Row) {
    if ((Settings->AutoNegAdvertisedSpeedDuplex & kModes[Row].Speed) == 0) continue;
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", kModes[Row].Trace);
    Advertise = static_cast<uint16_t>(Advertise | kModes[Row].Advertise);
  }
  WritePhy(Handle, kPhyAdvertise, Advertise);
  // Setting reset with auto-negotiation enable after the advertisement write; the restart comes
  // from the copper set-up's next write.
  WritePhy(Handle, kPhyControl, static_cast<uint16_t>(ReadPhy(Handle, kPhyControl) | kControlReset | kControlAutoneg));
  return ADL_SUCCESS;
}

AdlStatus _AdlPeltoSetFlowControl(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (Handle == nullptr || Settings == nullptr) return ADL_INVALID_PARAMETER;
  // The pause bit is changed in the current advertisement; the mode bits written earlier are kept.
  const uint16_t Advertise = ReadPhy(Handle, kPhyAdvertise);
  const uint32_t Flow = Settings->AutoNegAdvertisedFlowControl;
  // None: stop advertising pause, set map bit 2 and clear bits 3 and 4.
  if (Flow == kFlowNone) {
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "Setting flow control to none\n");
    WritePhy(Handle, kPhyAdvertise, static_cast<uint16_t>(Advertise & ~kAdvertisePause));
    SetMapBits(Handle, kMapLinkByte, kMapFlowBit2);
    ClearMapBits(Handle, kMapLinkByte, kMapFlowBit3 | kMapFlowBit4);
    return ADL_SUCCESS;
  }
  // Any other value advertises pause before the switch, so an unlisted value leaves pause
  // advertised and returns INVALID_PARAMETER.
  WritePhy(Handle, kPhyAdvertise, static_cast<uint16_t>(Advertise | kAdvertisePause));
  switch (Flow) {
    // Receive sets bits 2 and 3 and leaves bit 4 as it was.
    case kFlowReceive:
      SetMapBits(Handle, kMapLinkByte, kMapFlowBit2 | kMapFlowBit3);
      return ADL_SUCCESS;
    // Transmit clears bit 2 only; bits 3 and 4 keep earlier values.
    case kFlowTransmit:
      ClearMapBits(Handle, kMapLinkByte, kMapFlowBit2);
      return ADL_SUCCESS;
    // Both: bit 2 cleared, bits 3 and 4 set.
    case kFlowBoth:
      ClearMapBits(Handle, kMapLinkByte, kMapFlowBit2);
      SetMapBits(Handle, kMapLinkByte, kMapFlowBit4 | kMapFlowBit3);
      return ADL_SUCCESS;
    default:
      return ADL_INVALID_PARAMETER;
  }
}

AdlStatus _AdlPeltoSetForcedSpeedDuplex(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // An invalid handle or null settings returns success without touching the PHY.
  if (!Valid(Handle) || Settings == nullptr) return ADL_SUCCESS;
  AdlStatus Status = ADL_SUCCESS;
  // Auto-negotiation and loopback are cleared whatever mode is chosen.
  uint16_t Control = static_cast<uint16_t>(ReadPhy(Handle, kPhyControl) & ~(kControlAutoneg | kControlLoopback));
  switch (Settings->ForcedSpeedDuplex) {
    // 0 and NONE keep the current speed and duplex bits; only the clears above are written.
    case 0:
    case ADL_PELTO_SPEED_NONE:
      break;
    case ADL_PELTO_SPEED_10_HALF:
      Control = static_cast<uint16_t>(Control & ~(kControlSpeed100 | kControlFullDuplex));
      // Each half-duplex case clears map bit 6 and each full-duplex case sets it, keeping the map
      // in step with the PHY.
      ClearMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    case ADL_PELTO_SPEED_10_FULL:
      Control = static_cast<uint16_t>((Control & ~kControlSpeed100) | kControlFullDuplex);
      SetMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    case ADL_PELTO_SPEED_100_HALF:
      Control = static_cast<uint16_t>((Control | kControlSpeed100) & ~kControlFullDuplex);
      ClearMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    case ADL_PELTO_SPEED_100_FULL:
      Control = static_cast<uint16_t>(Control | kControlSpeed100 | kControlFullDuplex);
      SetMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    default:
      // An unknown value still writes the control register and waits, then reports
      // INVALID_PARAMETER.
      Status = ADL_INVALID_PARAMETER;
      break;
  }
  // Every path past the check writes the control register and waits 100 ms.
  WritePhy(Handle, kPhyControl, Control);
  (void)AdlOsDelayMilliseconds(kForcedSettleMs);
  return Status;
}

// The fiber adapter runs at 100 Mb/s full duplex whatever it is asked.
AdlStatus _AdlPeltoSetupFiberLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "Setting up link for fiber adapter\n");
  if (Settings == nullptr) Settings = &Handle->LinkSettings;
  // The forced values are written into the settings in use, so a later read of those settings
  // shows 100 full with negotiation off.
  Settings->AutoNegEnabled = 0;
  Settings->ForcedSpeedDuplex = kFiberSpeed;
  // Only the PHY step has a status; forcing returns nothing, so no link there is not reported.
  AdlStatus Status = _AdlPeltoSetupFiberPhy(Handle);
  _AdlPeltoForceFiberLink(Handle);
  return Status;
}

AdlStatus _AdlPeltoSetupFiberPhy(AdlAdapterHandle *Handle) {
  // 31 writes of isolate alone, 100 µs apart; each write replaces the whole control register.
  for (uint32_t Write = 1; Write <= kFiberIsolateWrites; ++Write) {
    WritePhy(Handle, kPhyControl, kControlIsolate);
    (void)AdlOsDelayMicroseconds(kFiberStepUs);
  }
  // Releases isolation with negotiation and loopback off, keeping the other control bits.
  WritePhy(Handle, kPhyControl,
           static_cast<uint16_t>(ReadPhy(Handle, kPhyControl) & ~(kControlIsolate | kControlAutoneg | kControlLoopback)));
  (void)AdlOsDelayMicroseconds(kFiberStepUs);
  // Bits 6-7 of register 19 become 10. Example: 0x00C5 becomes (0x00C5 & ~0x00C0) | 0x0080 =
  // 0x0085.
  WritePhy(Handle, kPhyFiberSetup,
           static_cast<uint16_t>((ReadPhy(Handle, kPhyFiberSetup) & ~kFiberSetupMask) | kFiberSetupValue));
  return ADL_SUCCESS;
}

void _AdlPeltoForceFiberLink(AdlAdapterHandle *Handle) {
  const uint16_t Status = ReadPhyStatus(Handle);
  const uint16_t Partner = ReadPhy(Handle, kPhyPartner);
  // Link up with an acknowledging partner needs no forcing.
  if ((Status & kStatusLink) && (Partner & kPartnerAcknowledge)) return;
  // 200 back-to-back pairs of writes, control 0 then 100 Mb/s alone, with no delay between them.
  for (uint32_t Round = 0; Round < kFiberForceRounds; ++Round) {
    WritePhy(Handle, kPhyControl, 0);
    WritePhy(Handle, kPhyControl, kControlSpeed100);
  }
  // Ends the toggling with 0xB000: reset, 100 Mb/s and negotiation enable.
  WritePhy(Handle, kPhyControl, kFiberForceRestart);
  // Returns at the first poll with link, or silently after about 1.5 s.
  for (uint32_t Poll = 0; Poll < kFiberLinkPolls; ++Poll) {
    if (ReadPhyStatus(Handle) & kStatusLink) return;
    (void)AdlOsDelayMilliseconds(kFiberLinkPollMs);
  }
}

// Both waits share the same poll loop, returning success or NO_LINK.
AdlStatus _AdlPeltoWaitForLink(AdlAdapterHandle *Handle) { return WaitForStatusBit(Handle, kStatusLink); }

AdlStatus _AdlPeltoWaitForAutoNegComplete(AdlAdapterHandle *Handle) {
  return WaitForStatusBit(Handle, kStatusAutonegDone);
}

// ---- Loopback -----------------------------------------------------------------------------------

// The map's changes take effect with the next configure command (reset link issues one).
AdlStatus _AdlPeltoSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // Tracing covers the mode change, including the external-loopback waits.
  LinkTracing Tracing;
  // The mode is recorded before the switch, so values that fall to the default case are still
  // reported by link state.
  _AdlPeltoInterface(Handle)->CurrentLoopbackMode = Settings->LoopbackMode;
  AdlStatus Status = ADL_SUCCESS;
  switch (Settings->LoopbackMode) {
    // Clears PHY loopback, both map loopback bits and the forced full-duplex bit.
    case ADL_PELTO_LOOPBACK_NONE:
      AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "_AdlPeltoSetLoopbackMode: NONE\n");
      WritePhy(Handle, kPhyControl, static_cast<uint16_t>(ReadPhy(Handle, kPhyControl) & ~kControlLoopback));
      ClearMapBits(Handle, kMapLoopbackByte, kMapLoopbackMask);
      ClearMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    // MAC loopback changes only the map; the PHY is left as it is.
    case ADL_PELTO_LOOPBACK_MAC:
      AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "_AdlPeltoSetLoopbackMode: MAC in config byte map\n");
      ClearMapBits(Handle, kMapLoopbackByte, kMapLoopbackMask);
      SetMapBits(Handle, kMapLoopbackByte, kMapMacLoopback);
      break;
    case ADL_PELTO_LOOPBACK_PHY:
      AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "_AdlPeltoSetLoopbackMode: PHY\n");
      // The control register becomes loopback alone, dropping speed, duplex and negotiation bits.
      WritePhy(Handle, kPhyControl, kControlLoopback);
      // 0xC0 sets both loopback bits, so the earlier loopback bits need no clearing.
      SetMapBits(Handle, kMapLoopbackByte, kMapPhyLoopback);
      SetMapBits(Handle, kMapLinkByte, kMapForcedFullDuplex);
      break;
    // Vendor-register PHYs use the forced speed from the settings; others restart negotiation with
    // a reset.
    case LOOPBACK_MODE_EXTERNAL_10_100: {
      AdlDebugPrint(ADL_PELTO_DEBUG_LINK, "%s", "_AdlPeltoSetLoopbackMode: LOOPBACK_MODE_EXTERNAL_10_100\n");
      const bool VendorPhy = HasVendorRegisterPhy(Handle);
      if (VendorPhy) {
        (void)_AdlPeltoSetForcedSpeedDuplex(Handle, Settings);
      } else {
        WritePhy(Handle, kPhyControl,
                 static_cast<uint16_t>((ReadPhy(Handle, kPhyControl) & ~kControlLoopback) | kControlReset |
                                       kControlAutoneg | kControlRestart));
      }
      (void)AdlOsDelayMilliseconds(kExternalLoopbackSettleMs);
      if (!VendorPhy) (void)_AdlPeltoWaitForAutoNegComplete(Handle);
      Status = _AdlPeltoWaitForLink(Handle);
      break;
    }
    default:
      break;
  }
  return Status;
}

// ---- Link state, settings, change and pause time ------------------------------------------------

void _AdlPeltoInitLinkState(AdlLinkState *State) {
  // SPEED_NONE also serves as the empty value for flow control and media type.
  State->LinkEstablished = 0;
  State->LinkSpeedDuplex = ADL_PELTO_SPEED_NONE;
  State->LinkFlowControl = ADL_PELTO_SPEED_NONE;
  State->MediaPresent = 0;
  State->MediaType = ADL_PELTO_SPEED_NONE;
  State->LoopbackMode = ADL_PELTO_LOOPBACK_NO_CHANGE;
}

AdlStatus AdlPeltoGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  if (!Valid(Handle)) return InvalidHandle();
  if (State == nullptr) return ADL_INVALID_PARAMETER;
  // The whole struct is zeroed and sized before the defaults, so fields not set below read 0.
  memset(State, 0, sizeof(*State));
  State->Size = ADL_LINK_STATE_SIZE;
  _AdlPeltoInitLinkState(State);
  const bool VendorPhy = HasVendorRegisterPhy(Handle);
  // Vendor-register PHYs read register 17 once; others read the status register twice to drop a
  // latched loss.
  const uint16_t Link = VendorPhy ? ReadPhy(Handle, kPhyVendorStatus) : ReadPhyStatus(Handle);
  State->LinkEstablished = (Link & (VendorPhy ? kVendorLinkUp : kStatusLink)) ? 1 : 0;
  // Media present simply mirrors link.
  State->MediaPresent = State->LinkEstablished;
  State->MediaType = AdlGetMediaType(Handle);
  const uint32_t Loopback = _AdlPeltoInterface(Handle)->CurrentLoopbackMode;
  State->LoopbackMode = Loopback;

  AdlStatus Status = ADL_SUCCESS;
  // Any active loopback mode reports NO_LINK, with link, media and loopback already filled in.
  if (Loopback != ADL_PELTO_LOOPBACK_NONE && Loopback != ADL_PELTO_LOOPBACK_NO_CHANGE) {
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, "%s", "AdlPeltoGetLinkState: Unknown link status\n");
    Status = NoLink();
  } else if (Handle->LinkSettings.AutoNegEnabled == 0) {
    // With forced settings the reported speed is the configured one, not read from the PHY, and it
    // is copied into the advertised field of the handle's settings.
    State->LinkSpeedDuplex = Handle->LinkSettings.ForcedSpeedDuplex;
    Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex = Handle->LinkSettings.ForcedSpeedDuplex;
  } else {
    static const struct {
      uint32_t Speed;
      const char *Trace;
    } kCodes[] = {
        {ADL_PELTO_SPEED_10_HALF, "AdlPeltoGetLinkState: 10_HALF\n"},
        {ADL_PELTO_SPEED_10_FULL, "AdlPeltoGetLinkState: 10_FULL\n"},
        {ADL_PELTO_SPEED_100_HALF, "AdlPeltoGetLinkState: 100_HALF\n"},
        {ADL_PELTO_SPEED_100_FULL, "AdlPeltoGetLinkState: 100_FULL\n"},
    };
    uint16_t Value = 0;
    // The same vendor register is read again here for its speed code; other PHYs read register 16.
    Status = AdlReadPhyRegister16(Handle, VendorPhy ? kPhyVendorStatus : kPhyLinkCode, &Value);
    if (Status == ADL_SUCCESS) {
      const uint16_t Code = VendorPhy ? (Value >> kVendorCodeShift) & kLinkCodeMask : Value & kLinkCodeMask;
      // The code is masked to two bits, so it always indexes one of the four rows.
      State->LinkSpeedDuplex = kCodes[Code].Speed;
      AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, "%s", kCodes[Code].Trace);
      State->LinkFlowControl = ADL_PELTO_SPEED_NONE;
    }
  }
  // The field dump is printed only on success; the return value is always printed.
  if (Status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " LinkEstablished = %d\n", static_cast<int>(State->LinkEstablished));
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " LinkSpeedDuplex = 0x%x\n", static_cast<unsigned>(State->LinkSpeedDuplex));
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " LinkFlowControl = 0x%x\n", static_cast<unsigned>(State->LinkFlowControl));
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " MediaPresent    = %d\n", static_cast<int>(State->MediaPresent));
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " MediaType       = %d\n", static_cast<int>(State->MediaType));
    AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, " LoopbackMode    = 0x%x\n", static_cast<unsigned>(State->LoopbackMode));
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_LINK_STATE, "AdlPeltoGetLinkState: returning(%08X)\n", static_cast<unsigned>(Status));
  return Status;
}

// Bit 31 latches a change of the link; writing the value back clears the latch.
bool AdlPeltoHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  // An invalid handle reports no change.
  if (!Valid(Handle)) return false;
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, CsrLinkChange, &Value);
  // A failed read leaves 0 and reports no change, leaving the latch as it was.
  if ((Value & ADL_PELTO_LINK_CHANGED) == 0) return false;
  (void)AdlWriteMacRegister32(Handle, CsrLinkChange, Value);
  return true;
}

AdlStatus AdlPeltoGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  if (!Valid(Handle)) return InvalidHandle();
  // Returns the settings last copied in by reset link, plus any advertised-speed copy made by link
  // state.
  memcpy(Settings, &Handle->LinkSettings, sizeof(AdlLinkSettings));
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime) {
  if (PauseTime == nullptr) return ADL_INVALID_PARAMETER;
  if (!Valid(Handle)) return InvalidHandle();
  *PauseTime = _AdlPeltoInterface(Handle)->PauseTime;
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint16_t PauseTime) {
  if (!Valid(Handle)) return InvalidHandle();
  // Only the request is stored; the hardware is not touched here.
  _AdlPeltoInterface(Handle)->RequestedPauseTime = PauseTime;
  return ADL_SUCCESS;
}

// ---- Flash ROM ----------------------------------------------------------------------------------

bool _AdlPeltoIsMiniPciAdapter(AdlAdapterHandle *Handle) {
  // Scans until the 0 sentinel, so subsystem ID 0 never matches.
  for (uint32_t Row = 0; kMiniPciSubsystems[Row] != 0; ++Row) {
    if (kMiniPciSubsystems[Row] == Handle->SubsystemId) return true;
  }
  return false;
}

AdlStatus _AdlPeltoDetectFlash(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  // The result stays the no-flash error unless a nonzero flash address is found.
  AdlStatus Status = _AdlPeltoError(ADL_PELTO_ERROR_NO_FLASH, "Flash does not exist");
  AdlFlashInfo &Flash = Handle->FlashInfo;
  // ExpansionRomEnabled is 1 only when this call enabled the ROM; SavedExpansionRomBar keeps the
  // value read first.
  Flash.ExpansionRomEnabled = 0;
  if (_AdlPeltoIsMiniPciAdapter(Handle)) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "_AdlPeltoDetectFlash - Mini PCI Flash ROM detection\n");
    // The Mini PCI boards decode their flash only while the expansion ROM is enabled.
    if (Handle->InitFlags & ADL_INIT_PCI_COMMAND) {
      AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Reading PCI expansion BAR\n");
      uint32_t Rom = 0;
      (void)AdlOsReadPciConfig32(Handle->DeviceLocation, kExpansionRomDword, &Rom);
      Flash.SavedExpansionRomBar = Rom;
      // Only a ROM BAR with decode off is rewritten.
      if ((Rom & kExpansionRomEnable) == 0) {
        Flash.ExpansionRomEnabled = 1;
        uint32_t Bar2 = 0;
        (void)AdlOsReadPciConfig32(Handle->DeviceLocation, kBar2Dword, &Bar2);
        AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Writing PCI expansion BAR\n");
        (void)AdlOsWritePciConfig32(Handle->DeviceLocation, kExpansionRomDword, Bar2 | kExpansionRomEnable);
        (void)AdlOsDelayMilliseconds(kRomEnableSettleMs);
      }
    }
  }
  // BAR index 1 of memory type is the flash address before the LOM check.
  uint64_t Address = AdlGetDeviceBarAddress(Device, 1, ADL_BAR_TYPE_MEMORY);
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Reading EEPROM for LOM mode\n");
  uint16_t Word = 0;
  (void)AdlReadEeprom16(Handle, kFlashModeEepromWord, &Word);
  if (Word & kFlashLomBit) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "_AdlPeltoDetectFlash - Flash LOM detection\n");
    uint32_t Rom = 0;
    (void)AdlOsReadPciConfig32(Handle->DeviceLocation, kExpansionRomDword, &Rom);
    // In LOM mode the address is kept only if the ROM register has address bits. Example: a ROM
    // value of 0x00000001 masks to 0, so no flash is found.
    if (Address == 0 || (Rom & ~kExpansionRomEnable) == 0) Address = 0;
  }
  Flash.FlashBarPhysicalAddress = Address;
  if (Address != 0) Status = ADL_SUCCESS;
  return Status;
}

// Maps a small window to identify the flash, unmaps it, then maps again for the reported size.
AdlStatus _AdlPeltoMapAndIdFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Flash = Handle->FlashInfo;
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "_AdlPeltoMapAndIdFlash: FlashAddress = %x\n",
                static_cast<unsigned>(Flash.FlashBarPhysicalAddress));
  if (Flash.FlashBarPhysicalAddress == 0) return _AdlPeltoError(ADL_PELTO_ERROR_NO_FLASH, "Flash does not exist");
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "_AdlPeltoMapAndIdFlash: Mapping Flash\n");
  uint64_t Virtual = 0;
  // Length is in and out: it asks for 0x5556 bytes and returns the length mapped.
  uint32_t Length = kIdentifyWindow;
  if (AdlOsMapPhysicalMemory(&Virtual, Flash.FlashBarPhysicalAddress, &Length) != ADL_SUCCESS) {
    Flash.FlashId = 0;
    Flash.FlashSize = 0;
    Flash.PhysicalFlashSize = 0;
    return _AdlPeltoError(ADL_PELTO_ERROR_MAPPING_FAILED, "Memory Mapping Failed");
  }
  Flash.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(Virtual));
  // During identification FlashSize holds the mapped window length.
  Flash.FlashSize = Length;
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "_AdlPeltoMapAndIdFlash: Get Flash ID & Size\n");
  uint32_t Size = 0;
  uint16_t Id = 0;
  (void)_AdlGetFlashIdAndSize(Handle, &Size, &Id);
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "_AdlPeltoMapAndIdFlash: UnMapping Flash\n");
  (void)AdlOsUnmapPhysicalMemory(Virtual, Flash.FlashBarPhysicalAddress, Length);
  Flash.FlashBarMapping = nullptr;
  Flash.PhysicalFlashSize = Size;
  // Example: a 128 KiB part maps 0x10000 bytes and a 32 KiB part maps 0x8000; PhysicalFlashSize
  // keeps the full size.
  uint32_t Mapped = Size < kLargestMapping ? Size : kLargestMapping;
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "_AdlPeltoMapAndIdFlash: ReMapping Flash for size %d\n", static_cast<int>(Mapped));
  // A failed remap still returns success, with a null mapping and ID and size 0.
  if (AdlOsMapPhysicalMemory(&Virtual, Flash.FlashBarPhysicalAddress, &Mapped) == ADL_SUCCESS) {
    Flash.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(Virtual));
    Flash.FlashId = Id;
    Flash.FlashSize = Mapped;
  } else {
    Flash.FlashId = 0;
    Flash.FlashSize = 0;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoEnableFlashWrites(AdlAdapterHandle *Handle) {
  uint8_t Control = 0;
  (void)AdlReadMacRegister8(Handle, CsrFlashControl, &Control);
  // Sets the enable bit and clears the disable bit, keeping the other bits; read and write status
  // are dropped.
  Control = static_cast<uint8_t>((Control | kFlashWriteEnable) & ~kFlashWriteDisable);
  (void)AdlWriteMacRegister8(Handle, CsrFlashControl, Control);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoDisableFlashWrites(AdlAdapterHandle *Handle) {
  uint8_t Control = 0;
  (void)AdlReadMacRegister8(Handle, CsrFlashControl, &Control);
  // The reverse of enabling: disable set, enable cleared, other bits kept.
  Control = static_cast<uint8_t>((Control | kFlashWriteDisable) & ~kFlashWriteEnable);
  (void)AdlWriteMacRegister8(Handle, CsrFlashControl, Control);
  return ADL_SUCCESS;
}
