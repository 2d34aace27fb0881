/*
 * Opens, starts, stops, resets and releases adapters of module 5, and answers the device check
 * from raw PCI configuration bytes. Opening allocates a zeroed private block, attaches it to the
 * handle, then runs OpenAdapter. OpenAdapter maps the BARs, fills the operation table and the
 * quarv_hw record, and runs shared-code set-up. It then sets up flash, the admin queue and, for a
 * full initialisation, the queues; any failure frees the block again. The aq_ready, aq_usable and
 * hw.adapter_stopped fields of that block are shared state: every later path reads them to decide
 * whether to shut down, bring back or skip the admin queue and the queue start. Reset stops the
 * adapter, shuts the admin queue, resets, restores the queue and starts again; release stops the
 * adapter and frees and unmaps everything.
 */
#include "adapters/module5/quarv_i.h"

#include "adapters/module5/quarv_flash.h"
#include "adapters/module5/quarv_iwarp.h"
#include "adapters/module5/quarv_operations.h"
#include "adapters/module5/quarv_shadow_ram.h"

#include <cstring>

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/eeprom_image_verify.h"
#include "src/transmit_pool.h"

namespace {

// Configuration header offsets the device check copies.
constexpr uint32_t kVendorIdOffset = 0x00;
constexpr uint32_t kDeviceIdOffset = 0x02;
constexpr uint32_t kRevisionOffset = 0x08;
constexpr uint32_t kSubsystemVendorIdOffset = 0x2C;
constexpr uint32_t kSubsystemIdOffset = 0x2E;

// The BAR kind passed with each index to AdlGetDeviceBarAddress; index 0 gives the register BAR
// and index 1 the MSI-X BAR.
constexpr uint32_t kMemoryBar = 2;
constexpr uint32_t kRegisterBarIndex = 0, kMsixBarIndex = 1;

// memcpy reads the two bytes at any offset without needing 16-bit alignment; the value comes out
// in host byte order.
uint16_t Read16(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

// Each helper builds its status through _AdlQuarvError, so it carries the module's severity and
// component along with the fixed text.
AdlStatus InvalidHandle() { return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus InitializationFailed() { return _AdlQuarvError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"); }
AdlStatus AllocationFailed() { return _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }

// The table's entry slot takes the device record as the slot type has it.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  // Forwards unchanged; the non-const record converts implicitly to the const pointer
  // _AdlQuarvInitializeAdapter takes.
  return _AdlQuarvInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// One capability list into the buffer; when the firmware refuses, once more into a buffer of the
// length it asked for. The length handed to the firmware never passes what the buffer holds,
// whatever length a reply reported.
bool DiscoverCapabilities(quarv_hw *Hw, uint8_t **Buffer, uint32_t *Allocated, uint16_t *Length, uint16_t ListType,
                          uint32_t FreeLine, uint32_t RetryLine) {
  // Worked case: Length 1536 and Allocated 1536 pass 1536. If the firmware then reports 2048, the
  // retry allocates 2048, sets Allocated to 2048 and passes 2048. If that allocation fails,
  // Allocated is 0 and Fit gives 0. The smaller value always fits 16 bits, so the cast loses
  // nothing.
  auto Fit = [&]() { return static_cast<uint16_t>(*Length < *Allocated ? *Length : *Allocated); };
  if (quarv_aq_discover_capabilities(Hw, *Buffer, Fit(), Length, ListType, nullptr) == QUARV_SUCCESS) return true;
  // The buffer is freed and reallocated after any failed call, not only a too-small one, so the
  // second call runs whatever the first error was.
  AdlOsFreeMemory(*Buffer, ADL_QUARV_FILE, FreeLine);
  *Buffer = static_cast<uint8_t *>(AdlOsAllocateMemory(*Length, ADL_QUARV_FILE, RetryLine));
  *Allocated = *Buffer != nullptr ? *Length : 0;
  // Only the second result counts; the resized buffer stays in *Buffer for the caller to free.
  return quarv_aq_discover_capabilities(Hw, *Buffer, Fit(), Length, ListType, nullptr) == QUARV_SUCCESS;
}

// Records of count queues; null also for a count whose records would not fit a 32-bit size.
void *AllocateQueues(uint32_t Count, uint32_t Line) {
  // Widened to 64 bits before multiplying: with 72-byte records, a count of 59,652,324 gives
  // 4,294,967,328 bytes, which passes UINT32_MAX and returns null instead of wrapping to a tiny
  // allocation.
  const uint64_t Bytes = uint64_t{Count} * ADL_QUARV_QUEUE_RECORD_SIZE;
  if (Bytes > UINT32_MAX) return nullptr;
  void *Records = AdlOsAllocateMemory(static_cast<uint32_t>(Bytes), ADL_QUARV_FILE, Line);
  if (Records != nullptr) memset(Records, 0, static_cast<size_t>(Bytes));
  return Records;
}

// Everything the private block holds, then the block itself.
void FreeInterface(AdlAdapterHandle *Handle, uint32_t Line) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // A null block returns at once, and the pointer is cleared at the end, so a second call does
  // nothing.
  if (Q == nullptr) return;
  // Shut down only if it was brought up; clearing aq_ready afterwards stops any later path from
  // shutting it again.
  if (Q->aq_ready == 1) (void)quarv_aq_shutdown(&Q->hw);
  Q->aq_ready = 0;
  // Queue and switch pointers that were never allocated are still null from the zeroing at
  // allocation.
  AdlOsFreeMemory(Q->tx_queues, ADL_QUARV_FILE, ADL_QUARV_LINE_TX_QUEUES_FREE);
  AdlOsFreeMemory(Q->rx_queues, ADL_QUARV_FILE, ADL_QUARV_LINE_RX_QUEUES_FREE);
  AdlOsFreeMemory(Q->switch_elements, ADL_QUARV_FILE, ADL_QUARV_LINE_SWITCH_FREE);
  AdlOsFreeMemory(Q, ADL_QUARV_FILE, Line);
  // After this _AdlQuarvInterface returns null for the handle, which start, stop, reset and
  // flash-mode queries check.
  Handle->AdapterInterface = nullptr;
}

void MapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  Handle->RegisterBasePhysical = AdlGetDeviceBarAddress(Device, kRegisterBarIndex, kMemoryBar);
  // Maps the registers only when no mapping exists yet. A zero physical address leaves
  // RegisterBase 0, which OpenAdapter treats as failure.
  if (Handle->RegisterBase == 0 && Handle->RegisterBasePhysical != 0) {
    uint32_t Length = ADL_QUARV_REGISTER_SPACE;
    (void)AdlOsMapPhysicalMemory(&Handle->RegisterBase, Handle->RegisterBasePhysical, &Length);
  }
  Handle->MsixTableBasePhysical = AdlGetDeviceBarAddress(Device, kMsixBarIndex, kMemoryBar);
  // The MSI-X table is mapped whenever its BAR is found; opening does not depend on it.
  if (Handle->MsixTableBasePhysical != 0) {
    uint32_t Length = ADL_QUARV_MSIX_TABLE_SIZE;
    (void)AdlOsMapPhysicalMemory(&Handle->MsixTableBase, Handle->MsixTableBasePhysical, &Length);
  }
}

void FillHardwareRecord(AdlAdapterHandle *Handle, ADL_QUARV_ADAPTER_INTERFACE *Q, const AdlDeviceLocation &Location) {
  quarv_hw &Hw = Q->hw;
  // Zeroed first, so every field not set here starts at 0.
  memset(&Hw, 0, sizeof(Hw));
  Q->pf_function_number = _AdlQuarvGetFunctionNumber(Handle);
  // Truncated to 8 bits: a location that could not be read gives 0xFFFFFFFF, and pf_id becomes
  // 0xFF.
  Hw.pf_id = static_cast<uint8_t>(Q->pf_function_number);
  Hw.register_base = Handle->RegisterBase;
  Hw.adapter_handle = Handle;
  // Starts marked stopped, so the first AdlQuarvStartAdapter call does its work instead of
  // returning early.
  Hw.adapter_stopped = 1;
  Hw.device_id = Handle->DeviceId;
  Hw.vendor_id = Handle->VendorId;
  Hw.subsystem_id = Handle->SubsystemId;
  Hw.subsystem_vendor_id = Handle->SubsystemVendorId;
  Hw.revision_id = Handle->RevisionId;
  // Taken from the location passed to opening, not from the handle lookup at the top.
  Hw.function_number = ADL_LOCATION_FUNCTION(Location.LocationWord);
  Hw.device_number = ADL_LOCATION_DEVICE(Location.LocationWord);
  Hw.link_status_needed = 1;
  Hw.debug_mask = 0xFFFFFFFFu;
}

// The admin queue, the capabilities and the switch configuration. Nothing here fails the opening:
// without its admin queue the adapter still opens, for register work.
void BringUpAdminQueue(ADL_QUARV_ADAPTER_INTERFACE *Q, uint8_t **Capabilities) {
  quarv_hw *Hw = &Q->hw;
  if (quarv_aq_init(Hw) != QUARV_SUCCESS) {
    // Cleared so neither opening nor the reset path tries quarv_aq_init again for this block.
    Q->aq_usable = 0;
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "ERROR: Failed to initialize Admin Queue\n");
    return;
  }
  // Set before discovery, so release and FreeInterface still shut the queue down if every
  // discovery below fails.
  Q->aq_ready = 1;
  *Capabilities = static_cast<uint8_t *>(
      AdlOsAllocateMemory(ADL_QUARV_CAPABILITY_BUFFER, ADL_QUARV_FILE, ADL_QUARV_LINE_CAPABILITIES));
  // After a failed allocation, Allocated 0 makes the first discovery pass a length of 0.
  uint32_t Allocated = *Capabilities != nullptr ? ADL_QUARV_CAPABILITY_BUFFER : 0;
  uint16_t Length = ADL_QUARV_CAPABILITY_BUFFER;
  if (!DiscoverCapabilities(Hw, Capabilities, &Allocated, &Length, QUARV_AQC_FUNCTION_CAPABILITIES,
                            ADL_QUARV_LINE_CAPABILITIES_FREE, ADL_QUARV_LINE_CAPABILITIES_RETRY))
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "PF Capability discovery failed\n");
  // Reuses the buffer, Allocated and Length left by the function list, so a buffer grown for that
  // list starts the device list at its size.
  if (!DiscoverCapabilities(Hw, Capabilities, &Allocated, &Length, QUARV_AQC_DEVICE_CAPABILITIES,
                            ADL_QUARV_LINE_DEVICE_CAPABILITIES_FREE, ADL_QUARV_LINE_DEVICE_CAPABILITIES_RETRY))
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Device Capability discovery failed\n");
  // Runs even when both discoveries failed; like them, its result is only logged.
  if (_AdlQuarvGetSwitchConfiguration(Q->hw.adapter_handle) != ADL_SUCCESS)
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "PHY Capability discovery failed\n");
}

// The full initialisation's share of opening: hardware and multi-function set-up, this PF's
// queues, the filter control and the offload defaults.
AdlStatus OpenQueues(AdlAdapterHandle *Handle, ADL_QUARV_ADAPTER_INTERFACE *Q, uint32_t InitFlags) {
  quarv_hw *Hw = &Q->hw;
  // Hardware and multi-function set-up run only with this flag, and their results are ignored.
  if ((InitFlags & ADL_INIT_MULTI_FUNCTION_PORTS) != 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Configure HW and MFP\n");
    (void)quarv_configure_hw(Hw);
    (void)quarv_init_mfp_altram(Hw, QUARV_MFP_ALTRAM_MODE);
  }
  const uint32_t Allocation = AdlReadRegister32Value(Handle, ADL_QUARV_REG_PF_QUEUE_ALLOC);
  AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "Read QUARV_PFLAN_QALLOC 0x%x\n", static_cast<unsigned>(Allocation));
  // Worked case: Allocation 0x003F0020 gives First 32 and Last 63, which is 32 queues if the
  // firmware reported none. Both fields use the same 11-bit mask.
  const uint32_t First = Allocation & ADL_QUARV_QUEUE_ALLOC_FIRST_MASK;
  const uint32_t Last = (Allocation >> ADL_QUARV_QUEUE_ALLOC_LAST_SHIFT) & ADL_QUARV_QUEUE_ALLOC_FIRST_MASK;
  Q->first_queue = First;
  // The firmware's counts are used whenever they report transmit queues; the register range is
  // used only when that count is 0.
  if (Hw->function_capabilities.tx_queue_count != 0) {
    Q->tx_queue_count = Hw->function_capabilities.tx_queue_count;
    Q->rx_queue_count = Hw->function_capabilities.rx_queue_count;
  } else {
    Q->tx_queue_count = Last - First + 1;
    // On the register path the receive count always equals the transmit count.
    Q->rx_queue_count = Q->tx_queue_count;
  }
  AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(Q->tx_queue_count),
                static_cast<int>(Q->rx_queue_count));
  // Both allocations are tried before the check, and a failure of either leaves the other for
  // FreeInterface through the caller.
  Q->tx_queues = static_cast<ADL_QUARV_TX_QUEUE *>(AllocateQueues(Q->tx_queue_count, ADL_QUARV_LINE_TX_QUEUES));
  Q->rx_queues = static_cast<ADL_QUARV_RX_QUEUE *>(AllocateQueues(Q->rx_queue_count, ADL_QUARV_LINE_RX_QUEUES));
  // Counts the firmware or the allocation register got wrong would have the queue code walk
  // records that do not exist.
  if (Q->tx_queues == nullptr || Q->rx_queues == nullptr) return AllocationFailed();
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_TRANSMIT_ENABLE, ADL_QUARV_TRANSMIT_ENABLE_VALUE);
  // Zeroed first, so any setting not named here goes to the firmware as 0.
  Q->filter_settings = {};
  Q->filter_settings.select16 = 0;
  Q->filter_settings.enable18 = 1;
  Q->filter_settings.enable19 = 1;
  // A refused filter control is only logged, and opening still succeeds.
  if (quarv_set_filter_control(Hw, &Q->filter_settings) != QUARV_SUCCESS)
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Error setting up filter control\n");
  (void)_AdlQuarvInitializeOffloadCapabilities(Handle);
  (void)_AdlQuarvInitializeOffloads(Handle);
  // Offload set-up results are ignored; only the queue allocation can fail this step.
  return ADL_SUCCESS;
}

// Steps after the private block exists; any failure has the block freed by the caller.
AdlStatus OpenAdapter(AdlAdapterHandle *Handle, AdlDeviceLocation Location, const ADL_DEVICE *Device,
                      uint32_t InitFlags, uint8_t **Capabilities) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Registers through the configuration window or an I/O BAR: the 32 MB space has neither.
  if ((InitFlags & ADL_INIT_REGISTER_PATH_MASK) != 0) return ADL_INVALID_PARAMETER;
  // The PCI command register is touched only when the caller asks.
  if ((InitFlags & ADL_INIT_PCI_COMMAND) != 0) (void)AdlUpdatePciCommandRegister(&Location, 1);
  // Either bit turns on both, and the widened flags are stored in the handle. For example, flags
  // holding only ADL_INIT_FLASH become flash plus EEPROM, so the operation table also gets the
  // MAC-address reader.
  if ((InitFlags & ADL_QUARV_ALTERNATE_QUEUE_FLAGS) != 0) {
    InitFlags |= ADL_QUARV_ALTERNATE_QUEUE_FLAGS;
    Handle->InitFlags = InitFlags;
  }
  // With the shown _AdlQuarvSetMacType, which sets the PF type and returns true, this check always
  // passes.
  if (!_AdlQuarvSetMacType(Handle)) return InitializationFailed();
  MapRegisters(Handle, Device);
  // The register mapping is the one mapping opening cannot do without.
  if (Handle->RegisterBase == 0) return InitializationFailed();
  (void)_AdlQuarvSetupOperationTable(Handle, &InitFlags);
  // Must follow MapRegisters, because the record copies RegisterBase.
  FillHardwareRecord(Handle, Q, Location);

  quarv_hw *Hw = &Q->hw;
  // A caller that asks only for shadow-RAM or flash work is a tool beside the driver: it takes
  // the alternate admin queue, unless another such tool runs it already.
  if ((InitFlags & ~ADL_QUARV_ALTERNATE_QUEUE_FLAGS) == 0) {
    // InitFlags 0 also takes this branch. The alternate send-length register's enable bit shows
    // another instance holds that queue, and opening is then refused.
    Hw->aq.alternate_registers = 1;
    if ((AdlReadRegister32Value(Handle, ADL_QUARV_REG_ALT_SEND_LENGTH) & ADL_QUARV_QUEUE_ENABLED) != 0) {
      AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "ERROR: Tools AQ is in use by other ZR instance\n");
      return InitializationFailed();
    }
  }
  // Sizes are set here, before any admin-queue initialisation below.
  Hw->aq.receive_entries = ADL_QUARV_AQ_ENTRIES;
  Hw->aq.send_entries = ADL_QUARV_AQ_ENTRIES;
  Hw->aq.receive_buffer_size = ADL_QUARV_AQ_BUFFER_SIZE;
  Hw->aq.send_buffer_size = ADL_QUARV_AQ_BUFFER_SIZE;
  // Cleared so the admin-queue bring-up below runs.
  Q->aq_ready = 0;
  // A blank NVM (-59) still opens: its adapter is there to be programmed.
  if (quarv_init_shared_code(Hw) == QUARV_ERR_DEVICE_NOT_SUPPORTED) {
    // Only this result fails opening; any other shared-code error carries on.
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Device not supported by SharedCode.\n");
    return InitializationFailed();
  }
  // Set before the admin queue is tried; BringUpAdminQueue clears it again if quarv_aq_init fails.
  Q->aq_usable = 1;
  // 1 when the normal-mode bit of the flash access register reads 0.
  Q->flash_programming_mode =
      (AdlReadRegister32Value(Handle, QUARV_REG_NVM_FLASH_ACCESS) & ADL_QUARV_FLASH_NORMAL_MODE) == 0 ? 1 : 0;
  // The flash slots depend on the mode, known only now.
  _AdlQuarvSetupFlashOperations(Handle, InitFlags);
  if ((InitFlags & ADL_INIT_FLASH) != 0) {
    // Cleared first, so a zero physical address skips mapping, and release sees a null
    // FlashBarMapping.
    memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));
    (void)_AdlQuarvGetFlashPhysicalAddress(Handle);
    if (Handle->FlashInfo.FlashBarPhysicalAddress != 0) {
      (void)_AdlQuarvSetupBitBangedFlash(Handle);
      AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Mapping the flash\n");
      (void)_AdlQuarvMapFlash(Handle);
    }
  }
  // With InitFlags 0 no admin queue is set up, and the handle serves register work only.
  if (InitFlags != 0 && Q->aq_ready == 0 && Q->aq_usable == 1) BringUpAdminQueue(Q, Capabilities);
  // For a full initialisation, the queue step's status becomes the opening's status.
  if ((InitFlags & ADL_INIT_FULL) != 0) return OpenQueues(Handle, Q, InitFlags);
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlQuarvError(int32_t Code, const char *Text) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, Code, Text);
}

ADL_QUARV_ADAPTER_INTERFACE *_AdlQuarvInterface(AdlAdapterHandle *Handle) {
  // A null handle yields null, which every path that checks the block relies on.
  return Handle != nullptr ? static_cast<ADL_QUARV_ADAPTER_INTERFACE *>(Handle->AdapterInterface) : nullptr;
}

// Device check.

AdlMacType _AdlQuarvGetMacTypeFromPci(const uint8_t *Configuration) {
  // A null buffer gives 0, which _AdlQuarvIsDeviceSupported reads as unsupported.
  if (Configuration == nullptr) return 0;
  // A local record, so the check needs no open adapter; only identity fields are filled.
  quarv_hw Hw;
  memset(&Hw, 0, sizeof(Hw));
  Hw.vendor_id = Read16(Configuration, kVendorIdOffset);
  Hw.device_id = Read16(Configuration, kDeviceIdOffset);
  // The revision is a single byte.
  Hw.revision_id = Configuration[kRevisionOffset];
  Hw.subsystem_id = Read16(Configuration, kSubsystemIdOffset);
  Hw.subsystem_vendor_id = Read16(Configuration, kSubsystemVendorIdOffset);
  if (quarv_set_mac_type(&Hw) != QUARV_SUCCESS) return 0;
  // Controller MAC types other than PF and VF, and a failed lookup, all give 0.
  if (Hw.mac_type == QUARV_MAC_PF) return ADL_QUARV_MAC_TYPE_PF;
  if (Hw.mac_type == QUARV_MAC_VF) return ADL_QUARV_MAC_TYPE_VF;
  return 0;
}

bool _AdlQuarvIsDeviceSupported(const uint8_t *Configuration) { return _AdlQuarvGetMacTypeFromPci(Configuration) != 0; }

bool _AdlQuarvSetMacType(AdlAdapterHandle *Handle) {
  // Every handle opened here is typed PF, whatever the device.
  Handle->MacType = ADL_QUARV_MAC_TYPE_PF;
  return true;
}

uint32_t _AdlQuarvGetFunctionNumber(AdlAdapterHandle *Handle) {
  AdlDeviceLocation Location = {};
  // A failed lookup gives ADL_QUARV_NO_FUNCTION_NUMBER, which _AdlQuarvGetPortNumber turns into
  // ADL_QUARV_NO_PORT.
  if (AdlGetDeviceLocation(Handle, &Location) != ADL_SUCCESS) return ADL_QUARV_NO_FUNCTION_NUMBER;
  return ADL_LOCATION_FUNCTION(Location.LocationWord);
}

uint32_t _AdlQuarvGetAbsoluteQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  // Needs an opened block. With first_queue 32, queue 5 maps to absolute queue 37.
  return _AdlQuarvInterface(Handle)->first_queue + Queue;
}

uint32_t _AdlQuarvGetPortNumber(AdlAdapterHandle *Handle) {
  if (_AdlQuarvGetFunctionNumber(Handle) == ADL_QUARV_NO_FUNCTION_NUMBER) return ADL_QUARV_NO_PORT;
  // The register is read only when the function number is known.
  return AdlReadRegister32Value(Handle, ADL_QUARV_REG_PF_PORT_NUMBER);
}

uint32_t _AdlQuarvGetModuleId(AdlAdapterHandle *) { return ADL_QUARV_MODULE_NUMBER; }

uint32_t _AdlQuarvGetFlashProgrammingMode(AdlAdapterHandle *Handle) {
  const ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // 0 for a handle with no private block.
  return Q != nullptr ? Q->flash_programming_mode : 0;
}

// Initialise.

AdlStatus _AdlQuarvInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags) {
  AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE_ENTRY, "%s", "Entering _AdlQuarvInitializeAdapter\n");
  // DeviceRecord is only checked for null here; OpenAdapter reads it as an ADL_DEVICE.
  if (Handle == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *H = *Handle;
  // The handle must already exist; this fills it and does not create it.
  if (H == nullptr) return InvalidHandle();
  auto *Q = static_cast<ADL_QUARV_ADAPTER_INTERFACE *>(
      AdlOsAllocateMemory(sizeof(ADL_QUARV_ADAPTER_INTERFACE), ADL_QUARV_FILE, ADL_QUARV_LINE_INTERFACE));
  if (Q == nullptr) return AllocationFailed();
  memset(Q, 0, sizeof(*Q));
  // Attached before OpenAdapter, because every step below reaches the block through
  // _AdlQuarvInterface.
  H->AdapterInterface = Q;

  uint8_t *Capabilities = nullptr;
  const AdlStatus Status =
      OpenAdapter(H, Location, static_cast<const ADL_DEVICE *>(DeviceRecord), InitFlags, &Capabilities);
  // On failure the block is freed and the handle's AdapterInterface is cleared.
  if (Status != ADL_SUCCESS) FreeInterface(H, ADL_QUARV_LINE_INTERFACE_FREE);
  // The capability buffer is freed on success and failure alike; nothing keeps a pointer to it.
  AdlOsFreeMemory(Capabilities, ADL_QUARV_FILE, ADL_QUARV_LINE_CAPABILITIES_DONE);
  return Status;
}

AdlStatus _AdlQuarvSetupOperationTable(AdlAdapterHandle *Handle, void *Flags) {
  // A null Flags pointer falls back to the handle's stored flags; opening passes its local,
  // possibly widened flags.
  const uint32_t InitFlags = Flags != nullptr ? *static_cast<const uint32_t *>(Flags) : Handle->InitFlags;
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.SetupOperationTable = _AdlQuarvSetupOperationTable;
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = _AdlQuarvReleaseAdapter;
  Ops.StartAdapter = AdlQuarvStartAdapter;
  Ops.StopAdapter = _AdlQuarvStopAdapter;
  Ops.ResetAdapter = _AdlQuarvResetAdapter;
  Ops.GetModuleId = _AdlQuarvGetModuleId;
  Ops.GetRegisterSetAddress = _AdlQuarvGetRegisterSetAddress;
  Ops.ReadMacRegister32 = _AdlQuarvReadMacRegister32;
  Ops.WriteMacRegister32 = _AdlQuarvWriteMacRegister32;
  Ops.GetFirmwareVersion = _AdlQuarvGetFirmwareVersion;
  Ops.GetMsixTableSize = _AdlQuarvGetMsixTableSize;
  Ops.ReadMsixTable32 = _AdlQuarvReadMsixTable32;
  Ops.WriteMsixTable32 = _AdlQuarvWriteMsixTable32;
  Ops.GetFlashProgrammingMode = _AdlQuarvGetFlashProgrammingMode;
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.InitializeOffloadCapabilities = _AdlQuarvInitializeOffloadCapabilities;
  Ops.GetMsiInfo = _AdlGenericGetMsiInfo;
  Ops.GetMsixInfo = _AdlGenericGetMsixInfo;
  // These setters run after the fixed slots above, so they may replace any of them.
  _AdlQuarvSetupQueueOperations(Handle);
  _AdlQuarvSetupAdapterOperations(Handle);
  // The admin-queue slots are filled under the same rule opening uses for the queue: only with
  // nonzero flags.
  if (InitFlags != 0) {
    Ops.InitializeAdminQueue = _AdlQuarvInitializeAdminQueue;
    Ops.ShutdownAdminQueue = _AdlQuarvShutdownAdminQueue;
    Ops.SendAdminQueueCommand = _AdlQuarvSendAdminQueueCommand;
    Ops.ResetAdminQueue = _AdlQuarvResetAdminQueue;
    Ops.ReceiveAdminQueueEvent = _AdlQuarvReceiveAdminQueueEvent;
  }
  if ((InitFlags & ADL_INIT_EEPROM) != 0) Ops.ReadAdapterMacAddress = _AdlQuarvReadAdapterMacAddress;
  _AdlQuarvSetupShadowRamOperations(Handle, InitFlags);
  if ((InitFlags & ADL_INIT_FLASH) != 0) {
    Ops.EnableFlashWrites = _AdlEnableFlashWritesNoop;
    Ops.DisableFlashWrites = _AdlDisableFlashWritesNoop;
    Ops.VerifyFlash = _AdlGenericVerifyFlash;
    Ops.GetFlashName = nullptr;
  }
  // Called after the generic flash slots so it may replace them; opening calls it again once the
  // flash mode is known.
  _AdlQuarvSetupFlashOperations(Handle, InitFlags);
  return ADL_SUCCESS;
}

// Start, stop, reset.

AdlStatus AdlQuarvStartAdapter(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  // An adapter already running returns success without touching the queues.
  if (Q->hw.adapter_stopped == 0) return ADL_SUCCESS;
  if ((Handle->InitFlags & ADL_INIT_FULL) != 0) {
    // A failure leaves adapter_stopped at 1, so a later call tries again.
    const AdlStatus Status = _AdlQuarvStartQueues(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }
  Q->hw.adapter_stopped = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvStopAdapter(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  ADL_QUARV_MAC_VLAN_ELEMENT Elements[ADL_QUARV_STATION_FILTERS] = {};
  (void)_AdlQuarvReadAdapterMacAddress(Handle, Elements[0].Address);
  // The second element is the broadcast address, all bytes 0xFF.
  memset(Elements[1].Address, 0xFF, sizeof(Elements[1].Address));
  for (ADL_QUARV_MAC_VLAN_ELEMENT &Element : Elements) Element.Flags = ADL_QUARV_FILTER_REMOVE_FLAGS;
  // The VSI identifier is truncated to 16 bits; a refused removal is only logged.
  if (quarv_aq_remove_mac_vlan_filters(&Q->hw, static_cast<uint16_t>(Q->main_vsi_seid), Elements,
                                       ADL_QUARV_STATION_FILTERS, nullptr) != QUARV_SUCCESS)
    AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "Failed to remove MAC/VLAN fillters\n");
  // Disables both directions of each queue index up to the transmit count.
  for (uint32_t Queue = 0; Queue < Q->tx_queue_count; ++Queue) {
    (void)_AdlQuarvDisableQueue(Handle, Queue, 0);
    (void)_AdlQuarvDisableQueue(Handle, Queue, 1);
  }
  AdlStatus Status = ADL_SUCCESS;
  // HMC is released only for a full initialisation. Its failure is returned, but the adapter is
  // still marked stopped.
  if ((Handle->InitFlags & ADL_INIT_FULL) != 0 && quarv_release_lan_hmc(&Q->hw) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "Failed to shutdown HMC\n");
    Status = _AdlQuarvError(ADL_QUARV_ERROR_HARDWARE, "Hardware Failure");
  }
  Q->hw.adapter_stopped = 1;
  return Status;
}

AdlStatus _AdlQuarvResetAdapter(AdlAdapterHandle *Handle) {
  // The plain reset is always the PF reset.
  return _AdlQuarvResetAdapterByType(Handle, ADL_QUARV_RESET_PF);
}

namespace {

// A global or core reset: the trigger, then the reset status until its busy bits clear.
AdlStatus ResetDevice(AdlAdapterHandle *Handle, uint32_t Trigger, const char *FailureText) {
  (void)AdlWriteMacRegister32(Handle, QUARV_REG_RESET_TRIGGER, Trigger);
  uint32_t Status = 0;
  // Worst case: 600 polls of 100 ms is about 60 seconds, plus a 2.5-second settle once the busy
  // bits clear.
  for (uint32_t Poll = 0; Poll < ADL_QUARV_RESET_POLLS; ++Poll) {
    Status = AdlReadRegister32Value(Handle, ADL_QUARV_REG_RESET_STATUS);
    if ((Status & ADL_QUARV_RESET_STATUS_BUSY) == 0) {
      AdlOsDelayMilliseconds(ADL_QUARV_RESET_SETTLE_MS);
      break;
    }
    AdlOsDelayMilliseconds(ADL_QUARV_RESET_POLL_MS);
  }
  // Decides on the last status read, so a reset still busy after every poll fails.
  if ((Status & ADL_QUARV_RESET_STATUS_BUSY) == 0) return ADL_SUCCESS;
  AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", FailureText);
  return _AdlQuarvError(ADL_QUARV_ERROR_RESET, "Adapter reset failed");
}

}  // namespace

AdlStatus _AdlQuarvResetAdapterByType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  (void)AdlStopAdapter(Handle);
  if (Q->aq_ready == 1) {
    // A failed shutdown returns before any reset, with aq_ready still 1.
    if (quarv_aq_shutdown(&Q->hw) != QUARV_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "Failed to stop Admin Queue\n");
      return _AdlQuarvError(ADL_QUARV_ERROR_AQ_COMMAND, "Admin Queue command failed");
    }
    Q->aq_ready = 0;
  }
  AdlStatus Status = ADL_SUCCESS;
  switch (Type) {
    case ADL_QUARV_RESET_GLOBAL:
      Status = ResetDevice(Handle, QUARV_RESET_TRIGGER_GLOBAL, "Global reset polling failed to complete.\n");
      break;
    case ADL_QUARV_RESET_CORE:
      Status = ResetDevice(Handle, QUARV_RESET_TRIGGER_CORE, "Core reset polling failed to complete.\n");
      break;
    case ADL_QUARV_RESET_PF:
      (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_PF_RESET_CONTROL, 0);
      if (quarv_pf_reset(&Q->hw) != QUARV_SUCCESS) {
        AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "PF reset failed\n");
        Status = _AdlQuarvError(ADL_QUARV_ERROR_RESET, "Adapter reset failed");
      }
      break;
    case ADL_QUARV_RESET_VF:
      AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "VF reset currently not supported.\n");
      // Returns before the resume delay and restart, so the adapter stays stopped with its admin
      // queue down; an unknown type does the same.
      return AdlNotImplemented();
    default:
      return ADL_INVALID_PARAMETER;
  }
  if (Status != ADL_SUCCESS) return Status;
  // The 500 ms wait follows only a successful reset.
  AdlOsDelayMilliseconds(ADL_QUARV_RESET_RESUME_MS);
  // The admin queue comes back under the same condition opening uses.
  if (Handle->InitFlags != 0 && Q->aq_ready == 0 && Q->aq_usable == 1) {
    if (quarv_aq_init(&Q->hw) != QUARV_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_RESET, "%s", "Failed to initialize Admin Queue\n");
      return _AdlQuarvError(ADL_QUARV_ERROR_AQ_INIT, "Failed to initialize admin queue");
    }
    Q->aq_ready = 1;
  }
  // Queue cursors restart from 0.
  Q->current_tx_queue = 0;
  Q->current_rx_queue = 0;
  (void)_AdlResetTransmitBuffers(Handle);
  // Stop left adapter_stopped at 1, so this start really runs, starting the queues again for a
  // full initialisation.
  return AdlStartAdapter(Handle);
}

// Release.

AdlStatus _AdlQuarvReleaseAdapter(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q != nullptr) {
    // A teardown that fails leaves the engine's memory where the engine may still write it;
    // the block is freed all the same.
    if (Q->pe_device.cqp != nullptr) (void)_AdlQuarvDestroyPeControlQueuePair(Handle);
    // A bring-up that stopped before its control QP left only the device's buffers and HMC
    // information, which nothing else would free.
    else if (Q->pe_device.hmc_info != nullptr || Q->pe_device.fpm_commit_buf != nullptr)
      (void)_AdlQuarvFreeProtocolEngineSharedCodeDevice(Handle);
    (void)_AdlQuarvStopAdapter(Handle);
    // Shut down after the stop, because the stop's filter removal goes through the admin queue.
    if (Q->aq_ready == 1) (void)quarv_aq_shutdown(&Q->hw);
    Q->aq_ready = 0;
    AdlDebugPrint(ADL_QUARV_TRACE_RELEASE, "%s", "Freeing tx/rx resources\n");
    (void)_AdlQuarvFreeTransmitResources(Handle);
    (void)_AdlQuarvFreeReceiveResources(Handle);
    AdlOsFreeMemory(Q->tx_queues, ADL_QUARV_FILE, ADL_QUARV_LINE_TX_QUEUES_FREE);
    // Pointers are nulled so FreeInterface below skips nothing it should not free and frees
    // nothing twice.
    Q->tx_queues = nullptr;
    AdlOsFreeMemory(Q->rx_queues, ADL_QUARV_FILE, ADL_QUARV_LINE_RX_QUEUES_FREE);
    Q->rx_queues = nullptr;
    AdlOsFreeMemory(Q->switch_elements, ADL_QUARV_FILE, ADL_QUARV_LINE_SWITCH_FREE);
    Q->switch_elements = nullptr;
  }
  AdlDebugPrint(ADL_QUARV_TRACE_RELEASE, "%s", "Unmapping register set\n");
  // Reads the handle directly, so release needs a non-null handle even when the block is gone.
  if (Handle->RegisterBase != 0)
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_QUARV_REGISTER_SPACE);
  AdlDebugPrint(ADL_QUARV_TRACE_RELEASE, "%s", "Unmapping Msi-x BAR\n");
  if (Handle->MsixTableBase != 0)
    (void)AdlOsUnmapPhysicalMemory(Handle->MsixTableBase, Handle->MsixTableBasePhysical, ADL_QUARV_MSIX_TABLE_SIZE);
  AdlDebugPrint(ADL_QUARV_TRACE_RELEASE, "%s", "Unmapping flash BAR\n");
  AdlFlashInfo &Flash = Handle->FlashInfo;
  // A null mapping covers handles opened without the flash flag, whose flash information opening
  // never filled.
  if (Flash.FlashBarMapping != nullptr)
    (void)AdlOsUnmapPhysicalMemory(reinterpret_cast<uint64_t>(Flash.FlashBarMapping), Flash.FlashBarPhysicalAddress,
                                   Flash.FlashSize);
  AdlDebugPrint(ADL_QUARV_TRACE_RELEASE, "%s", "Freeing Adapter Interface\n");
  // aq_ready is already 0, so this only frees the block and clears the handle's pointer.
  FreeInterface(Handle, ADL_QUARV_LINE_INTERFACE_RELEASE);
  // Release always reports success, whatever the steps above returned.
  return ADL_SUCCESS;
}
