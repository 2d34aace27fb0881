// The 40 GbE module's link operations and alternate RAM: everything goes through the
// controller's firmware (PHY configuration, link restart, link status, PHY capabilities,
// alternate-RAM commands), except the MAC loopback bit of the port mode register.
#include <cstring>

#include "adapters/module5/quarv_operations.h"
#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"

namespace {

// kTraceLinkEntry is kTraceLink's 0x1000 with 0x10000 added; it marks only the entry line of
// _AdlQuarvResetLink, while every other link trace uses kTraceLink alone.
constexpr uint32_t kTraceAltRam = 0x800000, kTraceLink = 0x1000, kTraceLinkEntry = 0x11000, kTraceMedia = 0x2000;

// Each helper logs its message through _AdlQuarvError and returns the status that call gives back,
// so the failure paths below share one message per code.
AdlStatus InvalidHandle() { return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus CommandFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_AQ_COMMAND, "Admin Queue command failed"); }
AdlStatus ReadFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_ALT_RAM_READ, "AltRAM read failed"); }
AdlStatus WriteFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_ALT_RAM_WRITE, "AltRAM write failed"); }

// For the fixed-link device (id 0x154B), link reset and link state send no firmware link commands
// and only wait ADL_QUARV_FIXED_LINK_WAIT_MS, and the other link queries answer without asking the
// firmware.
bool FixedLink(AdlAdapterHandle *Handle) { return Handle->DeviceId == ADL_QUARV_DEVICE_FIXED_LINK; }

// The PHY configuration's speed byte: the lowest speed asked for wins.
uint8_t PhySpeed(uint32_t Speeds) {
  // Example: Speeds 0x28 (the 100 Mb/s and 1 Gb/s bits) matches the 100M test first and yields
  // 0x2. Speeds 0x880 (10 and 40 Gb/s) yields 0x8. A mask with none of these bits yields 0, which
  // leaves the record's speed byte zero.
  if ((Speeds & ADL_QUARV_SPEED_100M_ANY) != 0) return ADL_QUARV_PHY_SPEED_100M;
  if ((Speeds & ADL_QUARV_SPEED_1G) != 0) return ADL_QUARV_PHY_SPEED_1G;
  if ((Speeds & ADL_QUARV_SPEED_10G) != 0) return ADL_QUARV_PHY_SPEED_10G;
  if ((Speeds & ADL_QUARV_SPEED_40G) != 0) return ADL_QUARV_PHY_SPEED_40G;
  return 0;
}

// Maps the firmware's link_speed code to one library speed bit: code 3 gives ADL_QUARV_SPEED_10G
// (0x80), and any code outside 1 to 4, including 0, gives 0.
uint32_t SpeedDuplex(uint32_t SpeedCode) {
  switch (SpeedCode) {
    case 1: return ADL_QUARV_SPEED_100M;
    case 2: return ADL_QUARV_SPEED_1G;
    case 3: return ADL_QUARV_SPEED_10G;
    case 4: return ADL_QUARV_SPEED_40G;
    default: return 0;
  }
}

// Folds the two pause bits of the link flags into 0 to 3: both bits give 3, receive alone 2,
// transmit alone 1. For example, flags 0x60 give 3 and flags 0x40 give 1.
uint32_t FlowControl(uint8_t LinkFlags) {
  const bool Receive = (LinkFlags & ADL_QUARV_LINK_FLOW_RECEIVE) != 0;
  const bool Transmit = (LinkFlags & ADL_QUARV_LINK_FLOW_TRANSMIT) != 0;
  if (Receive && Transmit) return 3;
  if (Receive) return 2;
  if (Transmit) return 1;
  return 0;
}

// The PHY capability block the speeds and physical layers come from.
bool ReadPhyCapabilities(ADL_QUARV_ADAPTER_INTERFACE *Q, uint8_t (&Block)[QUARV_PHY_CAPABILITIES_SIZE]) {
  // Zeroing first means any bytes the firmware leaves unwritten read as 0; any status other than
  // QUARV_SUCCESS gives false, which both callers turn into CommandFailed.
  memset(Block, 0, sizeof(Block));
  return quarv_aq_get_phy_capabilities(&Q->hw, Block, nullptr) == QUARV_SUCCESS;
}

// The PHY configuration and the link restart of a link reset, with the loopback after them.
AdlStatus ConfigureLink(AdlAdapterHandle *Handle, ADL_QUARV_ADAPTER_INTERFACE *Q, const AdlLinkSettings &Settings) {
  // The record starts all zero, so the abilities byte read next is 0, and only the abilities and
  // speed bytes can be non-zero when the record is sent.
  uint8_t Record[QUARV_PHY_CONFIG_SIZE] = {};
  uint8_t Abilities = Record[ADL_QUARV_PHY_CONFIG_ABILITIES_AT] & static_cast<uint8_t>(~ADL_QUARV_PHY_ABILITIES_CLEARED);
  uint32_t Speeds = 0;
  // Only AutoNegEnabled equal to 1 takes the autonegotiation path with the advertised speeds; any
  // other value uses ForcedSpeedDuplex and leaves the autonegotiation ability bit clear.
  if (Settings.AutoNegEnabled == 1) {
    Abilities |= ADL_QUARV_PHY_ABILITY_AUTONEG;
    Speeds = Settings.AutoNegAdvertisedSpeedDuplex;
    AdlDebugPrint(kTraceLink, "%s", "Autoneg link reset\n");
    if (Speeds != 0) AdlDebugPrint(kTraceLink, "%s", "AutoNeg an unsupported speed\n");
  } else {
    Speeds = Settings.ForcedSpeedDuplex;
    AdlDebugPrint(kTraceLink, "%s", "Forced link reset\n");
    if (Speeds != 0) AdlDebugPrint(kTraceLink, "%s", "Forcing an unsupported speed\n");
  }
  Record[ADL_QUARV_PHY_CONFIG_ABILITIES_AT] = Abilities;
  Record[ADL_QUARV_PHY_CONFIG_SPEED_AT] = PhySpeed(Speeds);
  // The configuration is sent before the link restart. If it fails, the restart is never issued,
  // and either failure returns before the loopback step.
  if (quarv_aq_set_phy_config(&Q->hw, Record, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceLink, "%s", "AQ set link setings failed\n");
    return CommandFailed();
  }
  if (quarv_aq_restart_link(&Q->hw, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceLink, "%s", "AQ Link reset failed\n");
    return CommandFailed();
  }
  // Its status is ignored. For a non-zero mode other than ADL_QUARV_LOOPBACK_MAC it does nothing.
  if (Settings.LoopbackMode != 0) (void)_AdlQuarvSetLoopbackMode(Handle, &Settings);
  return ADL_SUCCESS;
}

}  // namespace

// Alternate RAM.

AdlStatus _AdlQuarvReadAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value) {
  // Reads one 32-bit word through the firmware's alternate-RAM command, passing
  // QUARV_ALTERNATE_RAM_NO_ADDRESS; a failure is traced with the address and returned as
  // ReadFailed.
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (quarv_aq_read_alternate_ram(&Q->hw, Address, Value, QUARV_ALTERNATE_RAM_NO_ADDRESS, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceAltRam, "_AdlQuarvReadAltRam32: read failed at address: %x", static_cast<unsigned>(Address));
    return ReadFailed();
  }
  return ADL_SUCCESS;
}

// Same single-word path as the read, except that a failure is returned as WriteFailed with no
// trace line.
AdlStatus _AdlQuarvWriteAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (quarv_aq_write_alternate_ram(&Q->hw, Address, Value, QUARV_ALTERNATE_RAM_NO_ADDRESS, 0) != QUARV_SUCCESS)
    return WriteFailed();
  return ADL_SUCCESS;
}

// Address, Count and Buffer go unchanged to the firmware block read; a failure is traced with the
// start address.
AdlStatus _AdlQuarvReadAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Count, void *Buffer) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (quarv_aq_read_alternate_ram_block(&Q->hw, Address, Count, Buffer) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceAltRam, "_AdlQuarvReadAltRam: read failed at address: %x", static_cast<unsigned>(Address));
    return ReadFailed();
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvWriteAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Count, void *Buffer) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (quarv_aq_write_alternate_ram_block(&Q->hw, Address, Count, Buffer) != QUARV_SUCCESS) return WriteFailed();
  return ADL_SUCCESS;
}

// The handle is not used: the answer is the constant ADL_QUARV_ALT_RAM_SIZE (2048), and only a
// null Size is refused.
AdlStatus _AdlQuarvGetAltRamSize(AdlAdapterHandle *, uint32_t *Size) {
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  *Size = ADL_QUARV_ALT_RAM_SIZE;
  return ADL_SUCCESS;
}

// Link.

AdlStatus _AdlQuarvResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  // Stores new settings, or fetches them when Settings is null, and sends them through
  // ConfigureLink, then reports the resulting state. The fixed-link device goes straight to the
  // report after a wait, with Status left at success.
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  AdlStatus Status = ADL_SUCCESS;
  // Temporary holds the heap copy made when Settings is null. It is handed to AdlOsFreeMemory at
  // the end on every path, including the fixed-link path where it stays null.
  AdlLinkSettings *Temporary = nullptr;
  if (FixedLink(Handle)) {
    AdlOsDelayMilliseconds(ADL_QUARV_FIXED_LINK_WAIT_MS);
  } else {
    // Before the reset, pending firmware events are drained and the current state is read; both
    // answers are dropped.
    AdlDebugPrint(kTraceLinkEntry, "Entering %s\n", "_AdlQuarvResetLink");
    (void)_AdlQuarvHasLinkStatusChanged(Handle);
    AdlLinkState Current = {};
    (void)_AdlQuarvGetLinkState(Handle, &Current);
    const AdlLinkSettings *Use = Settings;
    if (Settings != nullptr) {
      // Kept in the handle, so _AdlQuarvGetLinkSettings returns these values afterwards.
      memcpy(&Handle->LinkSettings, Settings, sizeof(AdlLinkSettings));
      AdlDebugPrint(kTraceLink, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
      AdlDebugPrint(kTraceLink, " AutoNegAdvertisedFlowControl = 0x%X\n",
                    static_cast<unsigned>(Settings->AutoNegAdvertisedFlowControl));
      AdlDebugPrint(kTraceLink, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                    static_cast<unsigned>(Settings->AutoNegAdvertisedSpeedDuplex));
      AdlDebugPrint(kTraceLink, " ForcedSpeedDuplex            = 0x%X\n", static_cast<unsigned>(Settings->ForcedSpeedDuplex));
      AdlDebugPrint(kTraceLink, " LoopbackMode                 = 0x%X\n", static_cast<unsigned>(Settings->LoopbackMode));
    } else {
      // With no settings given, a zeroed heap copy is filled by AdlGetLinkSettings. If the
      // allocation fails, Status keeps the allocation error and Use becomes null, so no firmware
      // command is sent, but State is still filled.
      Temporary = static_cast<AdlLinkSettings *>(
          AdlOsAllocateMemory(sizeof(AdlLinkSettings), ADL_QUARV_FILE, ADL_QUARV_LINE_LINK_SETTINGS));
      if (Temporary == nullptr) {
        Status = _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
      } else {
        memset(Temporary, 0, sizeof(*Temporary));
        (void)AdlGetLinkSettings(Handle, Temporary);
      }
      Use = Temporary;
    }
    if (Use != nullptr) Status = ConfigureLink(Handle, Q, *Use);
  }
  // State is filled on every path, fixed link and failures included; the status of that call is
  // ignored, so the caller learns of a failure only from the return value.
  if (State != nullptr) (void)AdlGetLinkState(Handle, State);
  AdlOsFreeMemory(Temporary, ADL_QUARV_FILE, ADL_QUARV_LINE_LINK_SETTINGS_FREE);
  return Status;
}

AdlStatus _AdlQuarvSetLoopbackMode(AdlAdapterHandle *Handle, const AdlLinkSettings *Settings) {
  // Only ADL_QUARV_LOOPBACK_MAC changes hardware, and the other modes return success untouched.
  // Settings must not be null, because it is dereferenced without a check.
  if (Settings->LoopbackMode != ADL_QUARV_LOOPBACK_MAC) return ADL_SUCCESS;
  uint32_t Mode = AdlReadRegister32Value(Handle, ADL_QUARV_REG_PORT_MODE);
  // Sets the loopback bit, clears the other loopback bit and keeps the rest: for example, a
  // register value of 0x80001 becomes 0x8001. The write's status is ignored.
  Mode = (Mode | ADL_QUARV_PORT_LOOPBACK) & ~ADL_QUARV_PORT_LOOPBACK_OTHER;
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_PORT_MODE, Mode);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (State == nullptr) return ADL_INVALID_PARAMETER;
  // State is zeroed first, so fields set on only one path stay 0 on the other: LoopbackMode on the
  // firmware path and LinkFlowControl on the fixed-link path.
  memset(State, 0, sizeof(*State));
  State->Size = ADL_LINK_STATE_SIZE;
  if (FixedLink(Handle)) {
    State->LinkEstablished = 1;
    State->MediaPresent = 1;
    State->LinkSpeedDuplex = ADL_QUARV_SPEED_1G;
    State->LoopbackMode = ADL_QUARV_LOOPBACK_MAC;
    State->MediaType = ADL_QUARV_MEDIA_FIBER;
    AdlOsDelayMilliseconds(ADL_QUARV_FIXED_LINK_WAIT_MS);
    return ADL_SUCCESS;
  }
  quarv_hw *Hw = &Q->hw;
  // link_status_needed is set before quarv_aq_link_is_up, and the flags and speed are read from
  // Hw->link_status only after that call.
  Hw->link_status_needed = 1;
  State->LinkEstablished = quarv_aq_link_is_up(Hw) != 0 ? 1 : 0;
  const uint8_t Flags = Hw->link_status.link_flags;
  State->MediaPresent = (Flags & QUARV_LINK_MEDIA_PRESENT) != 0 ? 1 : 0;
  State->LinkSpeedDuplex = SpeedDuplex(Hw->link_status.link_speed);
  State->MediaType = _AdlQuarvGetMediaType(Handle);
  State->LinkFlowControl = FlowControl(Flags);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  // Copies the settings last stored by _AdlQuarvResetLink. The handle is not checked, so it must
  // be non-null.
  memcpy(Settings, &Handle->LinkSettings, sizeof(AdlLinkSettings));
  return ADL_SUCCESS;
}

bool _AdlQuarvHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // An invalid handle and the fixed-link device both report no change without touching the event
  // queue.
  if (Q == nullptr || FixedLink(Handle)) return false;
  bool Changed = false;
  // At most a ring's worth of events and one more: a firmware that keeps posting cannot hold
  // the caller here.
  const uint32_t Limit = uint32_t{Q->hw.aq.receive_entries} + 1;
  for (uint32_t Taken = 0; Taken < Limit; ++Taken) {
    quarv_aq_event Event = {};
    uint16_t Pending = 0;
    if (quarv_aq_receive_event(&Q->hw, &Event, &Pending) != QUARV_SUCCESS) break;
    // Events with other opcodes are still consumed and dropped. The loop ends early when the
    // receive call fails or reports nothing pending; for example, receive_entries 32 allows at
    // most 33 events.
    if (Event.desc.opcode == ADL_QUARV_EVENT_LINK_STATUS) Changed = true;
    if (Pending == 0) break;
  }
  return Changed;
}

AdlStatus _AdlQuarvGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (Speeds == nullptr) return ADL_INVALID_PARAMETER;
  // On the fixed-link device, *Speeds is written but the status returned is AdlNotImplemented.
  if (FixedLink(Handle)) {
    *Speeds = 2;
    return AdlNotImplemented();
  }
  uint8_t Block[QUARV_PHY_CAPABILITIES_SIZE];
  if (!ReadPhyCapabilities(Q, Block)) return CommandFailed();
  // Byte 4 of the capability block uses the same speed bits as the configuration record; for
  // example, 0x14 (1 and 40 Gb/s) becomes 0x20 | 0x800 = 0x820.
  const uint8_t Byte = Block[ADL_QUARV_PHY_CONFIG_SPEED_AT];
  uint32_t Answer = 0;
  if ((Byte & ADL_QUARV_PHY_SPEED_100M) != 0) Answer |= ADL_QUARV_SPEED_100M;
  if ((Byte & ADL_QUARV_PHY_SPEED_1G) != 0) Answer |= ADL_QUARV_SPEED_1G;
  if ((Byte & ADL_QUARV_PHY_SPEED_10G) != 0) Answer |= ADL_QUARV_SPEED_10G;
  if ((Byte & ADL_QUARV_PHY_SPEED_40G) != 0) Answer |= ADL_QUARV_SPEED_40G;
  *Speeds = Answer;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetSupportedPhysicalLayer(AdlAdapterHandle *Handle, uint32_t *Layers) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (Layers == nullptr) return ADL_INVALID_PARAMETER;
  *Layers = 0;
  // Layers was already zeroed, so both this path and a failed capability read leave it 0.
  if (FixedLink(Handle)) return AdlNotImplemented();
  uint8_t Block[QUARV_PHY_CAPABILITIES_SIZE];
  if (!ReadPhyCapabilities(Q, Block)) return CommandFailed();
  uint32_t Types = 0;
  // The first four bytes of the block, copied in host byte order, form the PHY-type bitmap.
  memcpy(&Types, Block, sizeof(Types));
  // PHY-type bit -> physical-layer bit.
  static constexpr struct {
    uint32_t type, layer;
  } kLayers[] = {{1u << 1, 0x200}, {1u << 2, 0x80}, {1u << 3, 0x800}, {1u << 17, 0x4}, {0, 0}};
  // The {0,0} entry ends the scan, and bits not in the table add nothing. For example, Types 0xA
  // (bits 1 and 3) gives 0x200 | 0x800 = 0xA00.
  for (uint32_t i = 0; kLayers[i].type != 0; ++i)
    if ((Types & kLayers[i].type) != 0) *Layers |= kLayers[i].layer;
  return ADL_SUCCESS;
}

uint32_t _AdlQuarvGetMediaType(AdlAdapterHandle *Handle) {
  // Unlike the other entry points in this file, this one also checks the handle with
  // AdlIsHandleValid; either failed check answers ADL_QUARV_MEDIA_UNKNOWN.
  if (!AdlIsHandleValid(Handle, ADL_QUARV_FILE, __LINE__) || _AdlQuarvInterface(Handle) == nullptr)
    return ADL_QUARV_MEDIA_UNKNOWN;
  // Media classes 1 and 4 both map to fiber; any class outside 1 to 4 is unknown.
  switch (quarv_get_media_class(&_AdlQuarvInterface(Handle)->hw)) {
    case 1:
    case 4:
      AdlDebugPrint(kTraceMedia, "%s", "Media type is fiber.\n");
      return ADL_QUARV_MEDIA_FIBER;
    case 2:
      AdlDebugPrint(kTraceMedia, "%s", "Media type is copper.\n");
      return ADL_QUARV_MEDIA_COPPER;
    case 3:
      AdlDebugPrint(kTraceMedia, "%s", "Media type is SerDes.\n");
      return ADL_QUARV_MEDIA_SERDES;
    default:
      AdlDebugPrint(kTraceMedia, "%s", "Media type unknown.\n");
      return ADL_QUARV_MEDIA_UNKNOWN;
  }
}
