// The 10 GbE virtual function's handle: its device record built from the parent's, its open on
// top of the parent's handle, its register path through the parent's mirrors for its VF number,
// its hardware reset through the PF, its mailbox calls and its operation table.
#include "adapters/module3/xarn_virt.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module3/xarn_txrx.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_vf.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"

namespace {

// Status code for a location that is not an enabled VF of a supported parent; InvalidPciSlot
// reports it with error severity under ADL_MODULE.
constexpr int32_t kInvalidPciSlot = 0x4002;
constexpr uint32_t kTimeoutError = 0x0004;
// Size of the scratch config image built from the parent's IDs in
// _AdlXarnVirtGetDeviceInformation; only the ID and revision bytes are filled, and the rest stays
// zero.
constexpr uint32_t kConfigCopyBytes = 256;
constexpr uint32_t kBaseClassNetwork = 2, kVfBarCount = 2;
// Device IDs the VF reports, chosen by the parent's MAC type: the first for ADL_XARN_XVBE, the
// second for ADL_XARN_XVDO.
constexpr uint16_t kVfDeviceXvbe = 0x10ED, kVfDeviceXvdo = 0x1515;
// Config-space offsets for vendor, device, revision, subsystem vendor and subsystem, so the
// scratch image can go to _AdlXarnGetMacTypeFromPci as if it were the parent's config space.
constexpr uint32_t kConfigVendor = 0x00, kConfigDevice = 0x02, kConfigRevision = 0x08, kConfigSubsystemVendor = 0x2C,
                   kConfigSubsystem = 0x2E;

// Masks passed to AdlDebugPrint for location, release, hardware-init and mailbox traces, plus the
// area and mask pushed around xarn_init_hw.
constexpr uint32_t kTraceLocation = 0x400000, kTraceRelease = 0x10400, kTraceInitHardware = 0x10800,
                   kTraceMailbox = 0x100000, kDebugAreaInitHardware = 0x800, kDebugController = 0x40;

// The reset: its settle time, its further checks and their spacing, the reply it wants.
constexpr uint32_t kResetSettleUs = 1, kResetChecks = 200, kResetCheckUs = 5, kAfterResetMs = 5;
// The reset handshake waits 10 ms for the PF's reply and reads four words back. The first word
// must equal kResetAck, or the reset reports an invalid MAC register.
constexpr uint32_t kResetReplyMs = 10, kResetReplyWords = 4, kResetAck = 0x80000001u;
// A send waits up to 1000 × 5 ms = 5 s for the ACK. A receive waits up to 5001 × 1 ms, about 5 s,
// for a message.
constexpr uint32_t kSendPolls = 1000, kSendPollMs = 5, kReceivePolls = 5001, kReceivePollMs = 1;
// Pause after stopping a fully initialized VF, before its queues are freed.
constexpr uint32_t kReleaseStopMs = 10;

AdlStatus InvalidPciSlot() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, kInvalidPciSlot, "Invalid PCI Slot");
}
// _AdlXarnVirtInitHardware compares the reset result with this value, so only a timeout built here
// stops the start.
AdlStatus Timeout() { return _AdlXarnError(kTimeoutError, "Timeout Error"); }
AdlStatus InitializationFailed() { return _AdlXarnError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"); }

// Copies the 16-bit value in host byte order to Offset. There is no bounds check, so Offset + 2
// must stay within the 256-byte image.
void PutWord(uint8_t *Config, uint32_t Offset, uint16_t Value) { std::memcpy(Config + Offset, &Value, sizeof(Value)); }

// Adapts the table's InitializeAdapter signature, whose device record is non-const, to
// _AdlXarnVirtInitializeAdapter.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  return _AdlXarnVirtInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// Reads a 32-bit flag word from Flags when given, else passes 0. _AdlXarnVirtSetupOperationTable
// ignores the value, so the table comes out the same either way.
AdlStatus SetupOperationTableSlot(AdlAdapterHandle *Handle, void *Flags) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  _AdlXarnVirtSetupOperationTable(Handle, Flags != nullptr ? *(const uint32_t *)Flags : 0);
  return ADL_SUCCESS;
}

// Frees both queue arrays and the block, then clears AdapterInterface. A second call, such as
// release after Abandon, then finds no block and does nothing.
void FreeBlock(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Block == nullptr) return;
  AdlOsFreeMemory(Block->TransmitQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Block->ReceiveQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  Handle->AdapterInterface = nullptr;
}

// A failed open gives back the parent and the block, so the caller's release finds nothing.
AdlStatus Abandon(AdlAdapterHandle *Handle, AdlStatus Status) {
  FreeBlock(Handle);
  if (Handle->ParentHandle != nullptr) (void)AdlReleaseAdapter(Handle->ParentHandle);
  Handle->ParentHandle = nullptr;
  // The table is cleared last, so later calls on this handle cannot reach the VF register path,
  // which needs the parent released just above.
  _AdlClearOperationTable(Handle);
  return Status;
}

// Zeroes the controller record, then gives it the parent's mapped register base and the handle's
// IDs. It starts marked stopped, matching Handle->AdapterStopped set at the end of the open.
void SetupControllerRecord(AdlAdapterHandle *Handle, xarn_hw *Hw) {
  std::memset(Hw, 0, sizeof(*Hw));
  Hw->register_base = Handle->RegisterBase;
  Hw->adapter = Handle;
  Hw->adapter_stopped = true;
  Hw->device_id = Handle->DeviceId;
  Hw->vendor_id = Handle->VendorId;
  Hw->subsystem_device_id = Handle->SubsystemId;
  Hw->subsystem_vendor_id = Handle->SubsystemVendorId;
  Hw->revision_id = Handle->RevisionId;
}

}  // namespace

uint32_t _AdlXarnGetVfSlotFromLocation(AdlDeviceLocation Location) {
  // Takes the 7-bit routing field in bits 8-14, subtracts ADL_XARN_VF_SLOT_BASE and halves the
  // result. A field of ADL_XARN_VF_SLOT_BASE + 6 gives 3, and so does + 7. A field below the base
  // wraps to a large unsigned value.
  return (((Location.LocationWord >> 8) & 0x7Fu) - ADL_XARN_VF_SLOT_BASE) >> 1;
}

uint32_t _AdlXarnVfNumber(const AdlAdapterHandle *Handle) {
  // Turns the stored slot into the zero-based VF number that picks the mirror registers and the
  // window. It relies on the open having set VirtualFunctionIndex.
  return Handle->VirtualFunctionIndex - ADL_XARN_VF_SLOT_BASE;
}

bool _AdlXarnIsVirtualFunction(AdlDeviceLocation Location) {
  // Both must hold: the location was enumerated, and it is flagged as a VF location.
  return AdlIsEnumeratedLocation(&Location) && _AdlIsVirtualFunctionLocation(Location);
}

AdlStatus _AdlXarnVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  if (Device == nullptr) return ADL_INVALID_PARAMETER;
  // The parent record and config image are heap buffers, freed at done on every path, including
  // the early ones.
  ADL_DEVICE *Parent = (ADL_DEVICE *)AdlOsAllocateMemory(sizeof(ADL_DEVICE), __FILE__, __LINE__);
  uint8_t *Config = (uint8_t *)AdlOsAllocateMemory(kConfigCopyBytes, __FILE__, __LINE__);
  AdlStatus Status = ADL_SUCCESS;
  AdlDeviceLocation ParentLocation;
  uint64_t Type = ADL_XARN_UNSUPPORTED;
  // On allocation failure or a non-VF location, Device is returned untouched, because the memset
  // below comes after both checks.
  if (Parent == nullptr || Config == nullptr) {
    Status = _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
    goto done;
  }
  if (!_AdlIsVirtualFunctionLocation(Location)) {
    Status = InvalidPciSlot();
    goto done;
  }
  std::memset(Device, 0, sizeof(*Device));
  std::memset(Parent, 0, sizeof(*Parent));
  std::memset(Config, 0, kConfigCopyBytes);
  // The VF location carries only the parent's slot word. It is resolved to a full location before
  // the parent's record can be read.
  Status = AdlGetDeviceLocationFromPciExpressSlot(Location.Device.Virtual.ParentLocation, &ParentLocation);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kTraceLocation, "AdlGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", (unsigned)Status);
    goto done;
  }
  Status = AdlGetDeviceInformation(ParentLocation, Parent);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kTraceLocation, "AdlGetDeviceInformation for parent device failed 0x%08x\n", (unsigned)Status);
    goto done;
  }
  // The scratch image gets the parent's IDs and revision at their config offsets and is then
  // handed to the MAC-type lookup.
  PutWord(Config, kConfigDevice, Parent->DeviceId);
  PutWord(Config, kConfigVendor, Parent->VendorId);
  PutWord(Config, kConfigSubsystem, Parent->SubsystemId);
  PutWord(Config, kConfigSubsystemVendor, Parent->SubsystemVendorId);
  Config[kConfigRevision] = Parent->RevisionId;
  Type = _AdlXarnGetMacTypeFromPci(Config);
  // Only the two parent types that have a VF device ID here are accepted. Any other parent makes
  // the slot invalid.
  if (Type != ADL_XARN_XVBE && Type != ADL_XARN_XVDO) {
    AdlDebugPrint(kTraceLocation, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                  (unsigned)Parent->DeviceId);
    Status = InvalidPciSlot();
    goto done;
  }
  Device->Signature = ADL_DEVICE_SIGNATURE;
  // The VF keeps the parent's vendor, subsystem, subclass and revision. It reports its own device
  // ID and two BARs, with the BAR table copied from the parent.
  Device->DeviceId = Type == ADL_XARN_XVBE ? kVfDeviceXvbe : kVfDeviceXvdo;
  Device->BaseClass = kBaseClassNetwork;
  Device->Location = Location;
  Device->BarCount = kVfBarCount;
  std::memcpy(Device->Bars, Parent->Bars, sizeof(Device->Bars));
  Device->RevisionId = Parent->RevisionId;
  Device->SubClass = Parent->SubClass;
  Device->SubsystemId = Parent->SubsystemId;
  Device->SubsystemVendorId = Parent->SubsystemVendorId;
  Device->VendorId = Parent->VendorId;
  Device->Reserved2 = 0;
done:
  AdlOsFreeMemory(Config, __FILE__, __LINE__);
  AdlOsFreeMemory(Parent, __FILE__, __LINE__);
  return Status;
}

AdlStatus _AdlXarnVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                        AdlAdapterHandle **HandlePointer, uint32_t InitFlags) {
  (void)InitFlags;
  // Both the out pointer and the device record must be given, though the record is not otherwise
  // read here.
  if (HandlePointer == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *Handle = *HandlePointer;
  // The caller supplies an allocated handle; this function only fills it.
  if (Handle == nullptr) return _AdlXarnInvalidHandle();
  // The VF number picks mirror registers and the mailbox: a location that does not lead to an
  // enabled VF with queues of its own would reach other registers of the PF.
  const uint32_t Slot = _AdlXarnGetVfSlotFromLocation(Location);
  // For a slot below the base this subtraction wraps, so the first test is what rejects it. For
  // example, slot = base + 2 gives VF 2, which passes only if at least three VFs are enabled and 2
  // < ADL_XARN_VFS_WITH_QUEUES.
  const uint32_t Number = Slot - ADL_XARN_VF_SLOT_BASE;
  if (Slot < ADL_XARN_VF_SLOT_BASE || Number >= ADL_XARN_VFS_WITH_QUEUES || Number >= _AdlXarnEnabledVirtualFunctions())
    return InvalidPciSlot();

  ADL_XARN_ADAPTER_INTERFACE *Block =
      (ADL_XARN_ADAPTER_INTERFACE *)AdlOsAllocateMemory(sizeof(ADL_XARN_ADAPTER_INTERFACE), __FILE__, __LINE__);
  if (Block == nullptr) return _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  std::memset(Block, 0, sizeof(*Block));
  // The block is attached before anything can fail, so every later failure goes through Abandon,
  // which frees it.
  Handle->AdapterInterface = Block;

  Handle->ParentHandle = nullptr;
  // If the parent cannot be located or opened, ParentHandle stays null. The register-base check
  // below then fails the open.
  if (AdlGetDeviceLocationFromPciExpressSlot(Location.Device.Virtual.ParentLocation, &Handle->ParentLocation) ==
      ADL_SUCCESS) {
    (void)AdlInitializeAdapter(Handle->ParentLocation, nullptr, &Handle->ParentHandle, 0);
  }
  Handle->VirtualFunctionIndex = Slot;
  Handle->IsVirtualFunction = 1;
  // Picking the MAC type needs VirtualFunctionIndex and IsVirtualFunction, which are set just
  // above.
  if (!_AdlXarnSetMacTypeFromHandle(Handle)) return Abandon(Handle, InitializationFailed());
  uint64_t Physical = 0;
  // The VF has no mapping of its own. It uses the parent's register set, and each access
  // translates the offset to this VF's mirror.
  Handle->RegisterBase = Handle->ParentHandle ? AdlGetRegisterSetAddress(Handle->ParentHandle, &Physical) : 0;
  Handle->RegisterBasePhysical = Physical;
  if (Handle->RegisterBase == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Register set address for parent is NULL. Cannot continue init\n");
    return Abandon(Handle, InitializationFailed());
  }
  // The table goes in before any register access through the handle, since its read and write
  // slots supply the mirror translation.
  _AdlXarnVirtSetupOperationTable(Handle, 0);

  std::memset(Block->Statistics, 0, sizeof(Block->Statistics));
  xarn_hw *Hw = &Block->Hw;
  SetupControllerRecord(Handle, Hw);
  (void)xarn_init_shared_code(Hw);
  // VF-side mailbox parameters are set before any mailbox call, including the reset handshake in
  // _AdlXarnVirtResetHardware.
  xarn_init_mbx_params_vf(Hw);

  std::memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));
  // Queue counts come from the shared code. The control arrays are sized from them:
  // TransmitQueueCount × sizeof(TxControl) bytes, and likewise for receive.
  Block->TransmitQueueCount = xarn_get_max_tx_queues(Hw);
  Block->ReceiveQueueCount = xarn_get_max_rx_queues(Hw);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", (int)Block->TransmitQueueCount,
                (int)Block->ReceiveQueueCount);
  const uint32_t TransmitBytes = Block->TransmitQueueCount * (uint32_t)sizeof(TxControl);
  const uint32_t ReceiveBytes = Block->ReceiveQueueCount * (uint32_t)sizeof(RxControl);
  Block->TransmitQueues = (TxControl *)AdlOsAllocateMemory(TransmitBytes, __FILE__, __LINE__);
  Block->ReceiveQueues = (RxControl *)AdlOsAllocateMemory(ReceiveBytes, __FILE__, __LINE__);
  // If either allocation fails, the whole open is abandoned, and Abandon's FreeBlock frees the
  // arrays and the block.
  if (Block->TransmitQueues == nullptr || Block->ReceiveQueues == nullptr) {
    return Abandon(Handle, _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"));
  }
  std::memset(Block->TransmitQueues, 0, TransmitBytes);
  std::memset(Block->ReceiveQueues, 0, ReceiveBytes);

  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  // The packet limit is the smaller of the OS buffer limit and ADL_XARN_MAX_BUFFER.
  Handle->MaxPacketSize = OsLimit < ADL_XARN_MAX_BUFFER ? OsLimit : ADL_XARN_MAX_BUFFER;
  // The VF opens stopped and with its hardware not initialized; _AdlXarnVirtInitHardware does the
  // reset and set-up later.
  Handle->AdapterStopped = 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtReleaseAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(kTraceRelease, "%s", "_AdlXarnVirtReleaseAdapter: Begin ");
  if (_AdlXarnInterface(Handle) != nullptr) {
    // Only a fully initialized handle is stopped. A 10 ms pause follows before its queues are
    // freed, and HardwareInitialized is cleared so a later start runs again.
    if (Handle->InitFlags & ADL_INIT_FULL) {
      AdlDebugPrint(kTraceRelease, "%s", "Stopping the adapter\n");
      (void)AdlStopAdapter(Handle);
      AdlOsDelayMilliseconds(kReleaseStopMs);
      Handle->HardwareInitialized = 0;
    }
    AdlDebugPrint(kTraceRelease, "%s", "Freeing tx/rx resources\n");
    (void)AdlFreeTransmitResources(Handle);
    (void)AdlFreeReceiveResources(Handle);
    AdlDebugPrint(kTraceRelease, "%s", "Unmapping registerset and flash\n");
    // FreeBlock frees only the block and its queue arrays; the register set stays the parent's.
    FreeBlock(Handle);
  }
  // Last: every register access above went through the parent.
  if (Handle->ParentHandle != nullptr) (void)AdlReleaseAdapter(Handle->ParentHandle);
  // Clearing ParentHandle keeps a repeated release from releasing the parent twice.
  Handle->ParentHandle = nullptr;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtReadRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // Maps the VF register offset to the PF offset of its mirror for this VF's number, then reads it
  // through the parent's handle.
  return AdlReadMacRegister32(Handle->ParentHandle, xarn_vf_register_to_pf_offset(Offset, _AdlXarnVfNumber(Handle)),
                              Value);
}

// The write path uses the same translation as the read, so both reach the same mirror.
AdlStatus _AdlXarnVirtWriteRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  return AdlWriteMacRegister32(Handle->ParentHandle,
                               xarn_vf_register_to_pf_offset(Offset, _AdlXarnVfNumber(Handle)), Value);
}

namespace {

// These are the same command and data offsets the PF side writes when it sets up each VF's pool.
constexpr uint32_t kWindowCommand = 0x11088, kWindowData = 0x1108C;
constexpr uint32_t kWindowEnable = 0x80000000u, kWindowRegisterShift = 2, kWindowVfShift = 16;

// Builds the window command from the register index shifted left by two, the VF number from bit 16
// and the enable in bit 31. Register 5 of VF 3 gives 0x80030014.
AdlStatus OpenWindow(AdlAdapterHandle *Handle, uint32_t Register) {
  return AdlWriteMacRegister32(Handle->ParentHandle, kWindowCommand,
                               Register << kWindowRegisterShift | _AdlXarnVfNumber(Handle) << kWindowVfShift |
                                   kWindowEnable);
}

}  // namespace

AdlStatus _AdlXarnVirtReadParentRegister32(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus Status = OpenWindow(Handle, Register);
  // The data register is read only if the command write succeeded. The window is closed with a
  // zero command either way.
  if (Status == ADL_SUCCESS) Status = AdlReadMacRegister32(Handle->ParentHandle, kWindowData, Value);
  (void)AdlWriteMacRegister32(Handle->ParentHandle, kWindowCommand, 0);
  return Status;
}

AdlStatus _AdlXarnVirtWriteParentRegister32(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlStatus Status = OpenWindow(Handle, Register);
  // As with the read, data is written only through an opened window, which is then closed whatever
  // the outcome.
  if (Status == ADL_SUCCESS) Status = AdlWriteMacRegister32(Handle->ParentHandle, kWindowData, Value);
  (void)AdlWriteMacRegister32(Handle->ParentHandle, kWindowCommand, 0);
  return Status;
}

AdlStatus _AdlXarnVirtCheckForReset(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // Pending bits saved by earlier checks are ORed with the live register, so a bit seen once is
  // not lost.
  uint32_t Value = AdlReadRegister32Value(Hw->adapter, XARN_VFMAILBOX) | Hw->mbx.v2p_mailbox;
  // Only the read-to-clear bits other than the reset bits are kept for the next check.
  Hw->mbx.v2p_mailbox = Value & XARN_VFMAILBOX_R2C_BITS & ~XARN_VFMAILBOX_RESET_BITS;
  // Success here means a reset is still signalled. Callers treat any other status as the reset
  // having ended.
  if (Value & XARN_VFMAILBOX_RESET_BITS) {
    Hw->mbx.stats.rsts++;
    return ADL_SUCCESS;
  }
  return _AdlXarnInvalidHandle();
}

AdlStatus _AdlXarnVirtResetHardware(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // Stops the shared code's adapter first, when that operation is set.
  if (Hw->mac.ops.stop_adapter != nullptr) (void)Hw->mac.ops.stop_adapter(Hw);
  // The VF's own control register: its mirror for this VF number.
  uint32_t Control = 0;
  (void)AdlReadMacRegister32(Handle, XARN_VFCTRL, &Control);
  (void)AdlWriteMacRegister32(Handle, XARN_VFCTRL, Control | XARN_VFCTRL_RST);
  (void)AdlReadRegister32Value(Handle, XARN_VFSTATUS);
  // After the status read, 1 µs passes before the first check. Up to 200 further checks follow, 5
  // µs apart, about 1 ms in all.
  AdlOsDelayMicroseconds(kResetSettleUs);
  bool Gone = _AdlXarnVirtCheckForReset(Handle) != ADL_SUCCESS;
  uint32_t Further = 0;
  for (; !Gone && Further < kResetChecks; ++Further) {
    AdlOsDelayMicroseconds(kResetCheckUs);
    Gone = _AdlXarnVirtCheckForReset(Handle) != ADL_SUCCESS;
  }
  // A reset still there when the checks ran out leaves the VF unusable: say so, send nothing.
  if (!Gone || Further == kResetChecks) return Timeout();
  // A longer mailbox timeout is set for the reset handshake.
  Hw->mbx.timeout = XARN_VF_INIT_TIMEOUT;
  // Only the first word carries the request. The other three start at zero and receive the reply.
  uint32_t Message[kResetReplyWords] = {XARN_VF_RESET};
  (void)xarn_write_posted_mbx(Hw, Message, 1, 0);
  // Gives the PF 10 ms to answer before the posted read.
  AdlOsDelayMilliseconds(kResetReplyMs);
  (void)xarn_read_posted_mbx(Hw, Message, kResetReplyWords, 0);
  if (Message[0] != kResetAck) return _AdlXarnError(ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  // Bytes 4 onward of the reply hold the permanent address, which overwrites the one read before
  // the reset. The multicast filter type comes from word XARN_VF_MC_TYPE_WORD.
  std::memcpy(Hw->mac.permanent_addr, (const uint8_t *)Message + 4, XARN_ETH_ADDR_LEN);
  Hw->mac.mc_filter_type = Message[XARN_VF_MC_TYPE_WORD];
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtInitHardware(AdlAdapterHandle *Handle) {
  AdlDebugPrint(kTraceInitHardware, "%s", "Entering _AdlXarnVirtInitHardware\n");
  // Repeated starts do nothing until release clears HardwareInitialized.
  if (Handle->HardwareInitialized) {
    AdlDebugPrint(kTraceInitHardware, "%s", "Initialization skipped because NIC is already initialized.\n");
    return ADL_SUCCESS;
  }
  xarn_hw *Hw = _AdlXarnHw(Handle);
  AdlDebugPrint(kTraceInitHardware, "%s", "Reading MAC Address from shared code\n");
  (void)_AdlXarnVirtReadAdapterMacAddress(Handle, Hw->mac.permanent_addr);
  // The address was read before the reset; a successful reset replaces it with the PF's reply.
  const AdlStatus Reset = _AdlXarnVirtResetHardware(Handle);
  // Only a reset that never ended stops the start; the other outcomes leave a usable VF.
  if (Reset == Timeout()) return Reset;
  // Waits 5 ms after the reset, then resets the transmit buffer indexes before the controller
  // set-up.
  AdlOsDelayMilliseconds(kAfterResetMs);
  (void)_AdlXarnResetTransmitBufferIndexes(Handle);
  // Controller debug output is switched on only around xarn_init_hw; Position records what the pop
  // restores.
  uint32_t Position = 0;
  (void)AdlDebugPushMaskIf(kDebugAreaInitHardware, kDebugController, &Position, true);
  (void)xarn_init_hw(Hw);
  (void)AdlDebugPopMaskIf(kDebugAreaInitHardware, Position);
  Handle->HardwareInitialized = 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtSendMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlXarnMailboxMessage *Record = (AdlXarnMailboxMessage *)Message;
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  AdlDebugPrint(kTraceMailbox, "VF Sending Msg: Size = %d\t Data = %8.8x\n", (int)Record->WordCount,
                (unsigned)Record->Words[0]);
  // Status starts as a timeout, so a failed write and an ACK that never comes both report a
  // timeout.
  AdlStatus Status = Timeout();
  const int32_t Written = xarn_write_mbx(Hw, Record->Words, Record->WordCount, 0);
  AdlDebugPrint(kTraceMailbox, "%s", "Waiting for ACK\n");
  if (Written == XARN_SUCCESS) {
    for (uint32_t Poll = 0; Poll < kSendPolls; ++Poll) {
      // Each poll checks mailbox 0 for the ACK, with 5 ms between misses.
      if (xarn_check_for_ack(Hw, 0) == XARN_SUCCESS) {
        Status = ADL_SUCCESS;
        break;
      }
      AdlOsDelayMilliseconds(kSendPollMs);
    }
  }
  AdlDebugPrint(kTraceMailbox, "Status = %8.8x\n", (unsigned)Status);
  return Status;
}

AdlStatus _AdlXarnVirtReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlXarnMailboxMessage *Record = (AdlXarnMailboxMessage *)Message;
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  AdlDebugPrint(kTraceMailbox, "%s", "VF Receiving Message\n");
  // Polls mailbox 0 up to 5001 times, 1 ms apart, then reads WordCount words into the record.
  for (uint32_t Poll = 0; Poll < kReceivePolls; ++Poll) {
    if (xarn_check_for_msg(Hw, 0) == XARN_SUCCESS) {
      // A message seen but not read (the PF holds the buffer) has not been received.
      return xarn_read_mbx(Hw, Record->Words, Record->WordCount, 0) == XARN_SUCCESS ? ADL_SUCCESS : Timeout();
    }
    AdlOsDelayMilliseconds(kReceivePollMs);
  }
  return Timeout();
}

uint32_t _AdlXarnVirtGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  // Every VF handle reports the module's ID, whatever the handle.
  return ADL_XARN_MODULE_ID;
}

void _AdlXarnVirtSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags) {
  (void)Flags;
  // Register slots route through the mirror translation. Link, interrupt, queue-selection and
  // descriptor-type slots use the Virt variants, and most others share the module's PF routines.
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = _AdlXarnVirtReleaseAdapter;
  Ops.StartAdapter = _AdlXarnVirtStartAdapter;
  Ops.StopAdapter = _AdlXarnVirtStopAdapter;
  Ops.ResetAdapter = _AdlXarnVirtResetAdapter;
  Ops.GetRegisterSetAddress = _AdlXarnGetRegisterSetAddress;
  Ops.ReadMacRegister32 = _AdlXarnVirtReadRegister32;
  Ops.WriteMacRegister32 = _AdlXarnVirtWriteRegister32;
  Ops.AllocateTransmitResources = _AdlXarnTransmitResources;
  Ops.AllocateReceiveResources = _AdlXarnAllocateReceiveResources;
  Ops.FreeTransmitResources = _AdlXarnFreeTransmitResources;
  Ops.FreeReceiveResources = _AdlXarnFreeReceiveResources;
  Ops.SetTransmitUnit = _AdlXarnVirtSetTransmitUnit;
  Ops.SetReceiveUnit = _AdlXarnVirtSetReceiveUnit;
  Ops.SetInterrupts = _AdlXarnVirtSetInterrupts;
  // The packets move through the module's own transmit and receive path, which asks the VF's
  // register path for its tails and the VF's re-arm for its receive descriptors.
  Ops.TransmitDataOnQueue = _AdlXarnTransmitDataOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = _AdlXarnTransmitDataAndConfirmOnQueue;
  Ops.TransmitDataAndDescriptorAndConfirmOnQueue = _AdlXarnTransmitDataAndDescriptorAndConfirmOnQueue;
  Ops.TransmitDescriptorOnQueue = _AdlXarnTransmitDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = _AdlXarnReceiveDataOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = AdlXarnReceiveDataAndDescriptor;
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _AdlXarnGetReceiveResourceCountOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlXarnTransmitDataAndDescriptorOnQueue;
  Ops.SetRxDescriptorType = _AdlXarnVirtSetRxDescriptorType;
  Ops.SetTxDescriptorType = _AdlXarnVirtSetTxDescriptorType;
  Ops.GetRxDescriptorType = _AdlXarnGetRxDescriptorType;
  Ops.GetTxDescriptorType = _AdlXarnGetTxDescriptorType;
  Ops.SetResourceCalculationMethod = _AdlXarnSetResourceCalculationMethod;
  Ops.GetResourceCalculationMethod = _AdlXarnGetResourceCalculationMethod;
  Ops.ResetLink = _AdlXarnVirtResetLink;
  Ops.GetLinkState = _AdlXarnVirtGetLinkState;
  Ops.GetLinkSettings = _AdlXarnGetLinkSettings;
  Ops.GetSupportedSpeeds = _AdlXarnVirtGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = _AdlXarnVirtHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = _AdlXarnVirtReadAdapterMacAddress;
  Ops.GetStatistics = _AdlXarnVirtGetStatistics;
  Ops.UpdatePacketCounts = _AdlXarnVirtUpdatePacketCounts;
  // These four operations are left empty for the VF.
  Ops.ClearStatistics = nullptr;
  Ops.GetCrcErrorCount = nullptr;
  Ops.GetFifoSize = nullptr;
  Ops.SetOffloadMode = nullptr;
  Ops.GetMediaType = _AdlXarnVirtGetMediaType;
  Ops.GetRxQueueStructure = _AdlXarnGetRxQueueStructure;
  Ops.GetRxQueueStructureOnQueue = _AdlXarnGetRxQueueStructureOnQueue;
  Ops.GetTxQueueStructure = _AdlXarnGetTxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = _AdlXarnGetTxQueueStructureOnQueue;
  Ops.SetCurrentTxQueue = _AdlXarnVirtSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _AdlXarnVirtSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _AdlXarnGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _AdlXarnGetCurrentRxQueue;
  Ops.GetTxQueueCount = _AdlXarnGetTxQueueCount;
  Ops.GetRxQueueCount = _AdlXarnGetRxQueueCount;
  Ops.GetTxDescriptorCount = _AdlXarnGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = _AdlXarnGetRxDescriptorCount;
  Ops.IsQueueEnabled = _AdlXarnVirtIsQueueEnabled;
  // Loading equal-size packets, and starting them (loading first when given a buffer).
  Ops.LoadPackets = _AdlXarnLoadPackets;
  Ops.TransmitPackets = _AdlXarnSendLoadedPackets;
  // Points back to SetupOperationTableSlot, so a rebuild through the table reaches this function
  // again.
  Ops.SetupOperationTable = SetupOperationTableSlot;
  Ops.GetMaxPacketSize = _AdlXarnGetMaxPacketSize;
  Ops.InitializeOffloadCapabilities = _AdlXarnVirtInitializeOffloadCapabilities;
  // Mailbox messaging to the PF is exposed to callers through these two slots, separate from the
  // reset handshake.
  Ops.SendMailboxMessage = _AdlXarnVirtSendMailboxMessage;
  Ops.ReceiveMailboxMessage = _AdlXarnVirtReceiveMailboxMessage;
  Ops.GetModuleId = _AdlXarnVirtGetModuleId;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlXarnGetTransmitDescriptorCountOnQueue;
}
