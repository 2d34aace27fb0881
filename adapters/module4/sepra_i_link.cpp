// The queue-pair 10 GbE module's link: state, settings, supported speeds, link changes, link
// reset and the loopback modes (PHY loopback on 10G PHYs, internal loopback on PHY type 1).
#include <cstring>

#include "adapters/module4/sepra_i.h"
#include "adapters/module4/sepra_phy.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"

namespace {

// Trace areas of the link code.
constexpr uint32_t kTraceLinkEntry = 0x11000;
constexpr uint32_t kTraceLink = 0x1000;
constexpr uint32_t kTraceLoopbackEntry = 0x18;
// While link tracing is on, a loopback change traces with area 0x4 added.
constexpr uint32_t kTraceLoopbackExtra = 0x4;
// A position above any stack top: the pop that follows a push that did not happen does nothing.
constexpr uint32_t kNotPushed = 0xFFFFFFFF;

constexpr uint32_t kSpeed10g = 0x80, kSpeed1g = 0x20, kNoSpeed = 0;
// Speed codes of PHY register 7.0x30.
constexpr uint16_t kSpeedCode10gA = 0x19, kSpeedCode10gB = 0x09, kSpeedCode1g = 0x03;

constexpr uint32_t kLoopbackNone = 0, kLoopbackPhy = 2, kLoopbackPhyToo = 3, kLoopbackInternal = 4;
constexpr uint32_t kMediaSerdes = 3, kMediaFiber = 1, kMediaUnknown = 0xFFFF;

// Lane status: the low 4 bits of +0x0C and bits 0x0F0F0000 of +0x00 of the port's lane block.
constexpr uint32_t kLaneSync = 0x0C, kLaneSyncBits = 0xF;
constexpr uint32_t kLaneAligned = 0x00, kLaneAlignedBits = 0x0F0F0000;
constexpr uint32_t kPortStatusLink = 0x8000;

constexpr uint32_t kLinkSettleMs = 500;
constexpr uint32_t kLoopbackSettleMs = 10;
constexpr uint32_t kResetLinkSettleMs = 10;

uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Device, Register, &Value);
  return Value;
}

uint32_t ReadIndirect(AdlAdapterHandle *Handle, uint32_t Register) {
  uint32_t Value = 0;
  (void)AdlReadIndirectRegister(Handle, Register, &Value);
  return Value;
}

uint32_t LaneBlock(uint8_t Port) {
  return Port == 0 ? ADL_SEPRA_IND_LANE_BLOCK_PORT0 : ADL_SEPRA_IND_LANE_BLOCK_OTHER;
}

// The PHY firmware reports link ready and the link bit is set.
bool PhyFirmwareLink(AdlAdapterHandle *Handle) {
  const uint32_t Device = _AdlSepraPortDevice(Handle, ADL_SEPRA_MMD_PCS);
  if (ReadPhy(Handle, Device, ADL_SEPRA_PHY_FW_STATUS) != ADL_SEPRA_PHY_FW_LINK_READY) return false;
  return (ReadPhy(Handle, Device, ADL_SEPRA_PHY_LINK_STATUS) & ADL_SEPRA_PHY_LINK_UP) != 0;
}

bool LaneLink(AdlAdapterHandle *Handle) {
  const uint32_t Block = LaneBlock(_AdlSepraPort(Handle));
  if ((ReadIndirect(Handle, Block + kLaneSync) & kLaneSyncBits) != kLaneSyncBits) return false;
  return (ReadIndirect(Handle, Block + kLaneAligned) & kLaneAlignedBits) == kLaneAlignedBits;
}

bool LinkUp(AdlAdapterHandle *Handle) {
  return _AdlSepraInterface(Handle)->TenGigabitPhyPresent != 0 ? PhyFirmwareLink(Handle) : LaneLink(Handle);
}

uint32_t SpeedFromCode(uint16_t Code) {
  if (Code == kSpeedCode10gA || Code == kSpeedCode10gB) return kSpeed10g;
  if (Code == kSpeedCode1g) return kSpeed1g;
  return kNoSpeed;
}

void SetPhyLoopbackBit(AdlAdapterHandle *Handle, bool On) {
  const uint16_t Value = ReadPhy(Handle, ADL_SEPRA_MMD_PHY_XS, ADL_SEPRA_PHY_LOOPBACK);
  if (On) {
    (void)AdlWritePhyRegister16Ex(Handle, ADL_SEPRA_MMD_PHY_XS, ADL_SEPRA_PHY_LOOPBACK,
                                  static_cast<uint16_t>(Value | ADL_SEPRA_PHY_LOOPBACK_ON));
  } else if ((Value & ADL_SEPRA_PHY_LOOPBACK_ON) != 0) {
    (void)AdlWritePhyRegister16Ex(Handle, ADL_SEPRA_MMD_PHY_XS, ADL_SEPRA_PHY_LOOPBACK,
                                  static_cast<uint16_t>(Value & ~ADL_SEPRA_PHY_LOOPBACK_ON));
  }
}

// The next reset sets the PHY up again (for type 9 with the loopback value of 3.0x26).
void ResetForPhy(AdlAdapterHandle *Handle) {
  _AdlSepraInterface(Handle)->PhyResetRequest = 1;
  (void)AdlSepraResetAdapter(Handle);
}

void TraceSettings(const AdlLinkSettings *Settings) {
  AdlDebugPrint(kTraceLink, "%s", "AdlSepraResetLink - New specified settings:\n");
  AdlDebugPrint(kTraceLink, " AutoNegEnabled               = %d\n", static_cast<int>(Settings->AutoNegEnabled));
  AdlDebugPrint(kTraceLink, " AutoNegAdvertisedFlowControl = 0x%X\n",
                static_cast<unsigned>(Settings->AutoNegAdvertisedFlowControl));
  AdlDebugPrint(kTraceLink, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                static_cast<unsigned>(Settings->AutoNegAdvertisedSpeedDuplex));
  AdlDebugPrint(kTraceLink, " ForcedSpeedDuplex            = 0x%X\n", static_cast<unsigned>(Settings->ForcedSpeedDuplex));
  AdlDebugPrint(kTraceLink, " LoopbackMode                 = 0x%X\n", static_cast<unsigned>(Settings->LoopbackMode));
}

}  // namespace

AdlStatus AdlSepraResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  AdlLinkSettings Scratch = {};
  AdlDebugPrint(kTraceLinkEntry, "%s", "Entering AdlSepraResetLink ....\n");
  if (Settings != nullptr) {
    memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
    TraceSettings(Settings);
  } else {
    (void)AdlGetLinkSettings(Handle, &Scratch);
    Settings = &Scratch;
  }

  AdlStatus Result = ADL_SUCCESS;
  if (Settings->LoopbackMode == kLoopbackNone) {
    AdlDebugPrint(kTraceLink, "%s", "ADL_LOOPBACK_MODE_NONE is set\n");
    uint32_t Supported = 0;
    (void)AdlGetSupportedSpeeds(Handle, &Supported);
    if (Settings->AutoNegEnabled == 1) {
      AdlDebugPrint(kTraceLink, "%s", "Autoneg link reset\n");
      if ((Settings->AutoNegAdvertisedSpeedDuplex & ~Supported) != 0) Result = ADL_INVALID_PARAMETER;
    } else if ((Settings->ForcedSpeedDuplex & ~Supported) == 0) {
      AdlDebugPrint(kTraceLink, "%s", "Forced link reset\n");
    } else {
      AdlDebugPrint(kTraceLink, "%s", "Forcing an unsupported speed\n");
      Result = ADL_INVALID_PARAMETER;
    }
  }

  memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
  (void)_AdlSepraSetLoopbackMode(Handle, Settings);
  if (State != nullptr) (void)AdlGetLinkState(Handle, State);
  (void)AdlOsDelayMilliseconds(kResetLinkSettleMs);
  return Result;
}

AdlStatus AdlSepraGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  (void)AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NO_LINK, "Adapter has no link");
  _AdlSepraGetLoopbackState(Handle, &State->LoopbackMode);
  const uint8_t Port = _AdlSepraPort(Handle);
  if (_AdlSepraInterface(Handle)->TenGigabitPhyPresent != 0) {
    if (!PhyFirmwareLink(Handle)) return ADL_SUCCESS;
    State->LinkSpeedDuplex =
        SpeedFromCode(ReadPhy(Handle, _AdlSepraPortDevice(Handle, ADL_SEPRA_MMD_AUTONEG), ADL_SEPRA_PHY_SPEED));
    const uint32_t PortStatus =
        ReadIndirect(Handle, ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * Port + ADL_SEPRA_PORT_STATUS);
    if ((PortStatus & kPortStatusLink) != 0) {
      uint32_t Control = 0;
      (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
      Control |= Port == 0 ? ADL_SEPRA_PORT0_ENABLES : ADL_SEPRA_OTHER_PORT_ENABLES;
      (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, Control);
      (void)AdlOsDelayMilliseconds(kLinkSettleMs);
    }
  } else {
    if (!LaneLink(Handle)) return ADL_SUCCESS;
    State->LinkSpeedDuplex = kSpeed10g;
  }
  State->LinkEstablished = 1;
  State->MediaPresent = 1;
  State->MediaType = _AdlSepraGetMediaType(Handle);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  memcpy(Settings, &Handle->LinkSettings, sizeof(AdlLinkSettings));
  return ADL_SUCCESS;
}

void _AdlSepraGetLoopbackState(AdlAdapterHandle *Handle, uint32_t *Mode) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  *Mode = kLoopbackNone;
  if (Interface->TenGigabitPhyPresent != 0) {
    if ((ReadPhy(Handle, ADL_SEPRA_MMD_PHY_XS, ADL_SEPRA_PHY_LOOPBACK) & ADL_SEPRA_PHY_LOOPBACK_ON) != 0) {
      *Mode = kLoopbackPhy;
    }
  } else if (Interface->PhyType == ADL_SEPRA_PHY_TYPE_1 && Interface->LoopbackMode == kLoopbackInternal) {
    *Mode = kLoopbackInternal;
  }
}

uint32_t _AdlSepraGetMediaType(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlSepraInterface(Handle)->PhyType;
  if (Type == ADL_SEPRA_PHY_TYPE_1) return kMediaSerdes;
  if (Type == ADL_SEPRA_PHY_TYPE_4 || Type == ADL_SEPRA_PHY_TYPE_8) return kMediaFiber;
  return kMediaUnknown;
}

AdlStatus AdlSepraGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds) {
  if (Handle == nullptr || Speeds == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlSepraInterface(Handle)->PhyType;
  const bool TenGig = Type == ADL_SEPRA_PHY_TYPE_1 || (Type >= ADL_SEPRA_PHY_TYPE_4 && Type <= ADL_SEPRA_PHY_TYPE_9);
  *Speeds = TenGig ? kSpeed10g : kNoSpeed;
  return ADL_SUCCESS;
}

// The last link seen is the port's own: a change one port sees is still news on another.
bool AdlSepraHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint8_t Up = LinkUp(Handle) ? 1 : 0;
  if (Up == Interface->LastLinkUp) return false;
  Interface->LastLinkUp = Up;
  return true;
}

bool _AdlSepraSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  AdlDebugPrint(kTraceLoopbackEntry, "%s", "Entering function _AdlSepraSetLoopbackMode.\n");
  uint32_t Position = kNotPushed;
  (void)AdlDebugPushMaskIf(kTraceLink, kTraceLoopbackExtra, &Position, true);
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint32_t Mode = Settings->LoopbackMode;
  const bool TenGig = Interface->TenGigabitPhyPresent != 0;
  const bool Type9 = Interface->PhyType == ADL_SEPRA_PHY_TYPE_9;
  bool Result = false;
  if (Mode == kLoopbackNone) {
    AdlDebugPrint(kTraceLink, "%s", "Ensuring loopback mode is not set.\n");
    if (TenGig) {
      // The port's own type-9 flag: leaving loopback resets only a PHY this port put into it.
      if (Type9 && Interface->Type9LoopbackActive == 1) {
        Interface->PhyLoopbackEngaged = 0;
        ResetForPhy(Handle);
        Interface->Type9LoopbackActive = 0;
        (void)AdlOsDelayMilliseconds(kLoopbackSettleMs);
      }
      SetPhyLoopbackBit(Handle, false);
      (void)AdlOsDelayMilliseconds(kLoopbackSettleMs);
    }
    Result = true;
    Interface->LoopbackMode = kLoopbackNone;
  } else if (Mode == kLoopbackPhy || Mode == kLoopbackPhyToo) {
    AdlDebugPrint(kTraceLink, "%s", "Setting PHY loopback mode.\n");
    if (TenGig) {
      if (Type9) {
        Interface->PhyLoopbackEngaged = 1;
        if (Interface->Type9LoopbackActive == 0) {
          Interface->Type9LoopbackActive = 1;
          ResetForPhy(Handle);
          (void)AdlOsDelayMilliseconds(kLoopbackSettleMs);
        }
      }
      SetPhyLoopbackBit(Handle, true);
      (void)AdlOsDelayMilliseconds(kLoopbackSettleMs);
      Interface->LoopbackMode = kLoopbackPhy;
    }
  } else if (Mode == kLoopbackInternal && Interface->PhyType == ADL_SEPRA_PHY_TYPE_1) {
    Interface->LoopbackMode = kLoopbackInternal;
    Result = true;
  } else {
    AdlDebugPrint(kTraceLink, "Invalid Loopback Mode %x specified - not setting loopback.\n", static_cast<unsigned>(Mode));
    Interface->LoopbackMode = kLoopbackNone;
    Settings->LoopbackMode = kLoopbackNone;
  }
  (void)AdlDebugPopMaskIf(kTraceLink, Position);
  return Result;
}
