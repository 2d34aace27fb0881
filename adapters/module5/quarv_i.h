// The 40 GbE module (module slot 5): its private block, the registers and sizes it works with,
// and its device check, initialise, operation table, start, stop, reset and release, with the
// operations of the main file that opening uses (registers, MSI-X table, firmware version, the
// admin-queue slots, the switch configuration, offload defaults).
//
// The adapter's registers are the 32 MB BAR 0, mapped whole; its MSI-X table is the 32 KB
// memory BAR 1. Everything said to the controller's firmware goes through the controller code's
// admin queue (controller/quarv/), whose record quarv_hw is the first member of the private block.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_dev.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_hw.h"
#include "controller/quarv/quarv_hw_config.h"
#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

#define ADL_QUARV_MODULE_NUMBER 5u
#define ADL_QUARV_MAC_TYPE_PF 0x50001u
#define ADL_QUARV_MAC_TYPE_VF 0x50064u

// The mapped ranges.
#define ADL_QUARV_REGISTER_SPACE 0x2000000u
#define ADL_QUARV_LAST_REGISTER 0x1FFFFFCu  // the last offset a 32-bit access fits below the end
#define ADL_QUARV_MSIX_TABLE_SIZE 0x8000u
#define ADL_QUARV_MSIX_DWORDS (ADL_QUARV_MSIX_TABLE_SIZE / 4u)

// InitFlags: anything beyond the shadow-RAM and flash bits selects the primary admin queue.
#define ADL_QUARV_ALTERNATE_QUEUE_FLAGS (ADL_INIT_EEPROM | ADL_INIT_FLASH)

// Admin-queue sizes, and the capability buffer the first discovery gets.
#define ADL_QUARV_AQ_ENTRIES 32u
#define ADL_QUARV_AQ_BUFFER_SIZE 4096u
#define ADL_QUARV_CAPABILITY_BUFFER 1536u
#define ADL_QUARV_AQ_DESCRIPTOR_SIZE 32u

// The switch configuration reply: a 16-byte header, then 16-byte elements.
#define ADL_QUARV_SWITCH_REPLY_SIZE 512u
#define ADL_QUARV_SWITCH_HEADER_SIZE 16u
#define ADL_QUARV_SWITCH_ELEMENT_SIZE 16u
#define ADL_QUARV_SWITCH_MAX_ELEMENTS ((ADL_QUARV_SWITCH_REPLY_SIZE - ADL_QUARV_SWITCH_HEADER_SIZE) / ADL_QUARV_SWITCH_ELEMENT_SIZE)
#define ADL_QUARV_SWITCH_COPY_PER_ELEMENT 32u  // bytes of the reply kept per reported element
#define ADL_QUARV_ELEMENT_MAC 1u
#define ADL_QUARV_ELEMENT_PF 2u
#define ADL_QUARV_ELEMENT_VSI 19u

// Queue records (72 bytes each, their fields belong to the transmit and receive code).
#define ADL_QUARV_QUEUE_RECORD_SIZE 72u
#define ADL_QUARV_STATISTICS_COUNT 83u

// Registers.
#define ADL_QUARV_REG_ALT_SEND_LENGTH 0x80240u
#define ADL_QUARV_REG_SEND_LENGTH 0x80200u
#define ADL_QUARV_REG_ALT_RECEIVE_HEAD 0x803C0u
#define ADL_QUARV_REG_ALT_RECEIVE_TAIL 0x804C0u
#define ADL_QUARV_REG_RECEIVE_HEAD 0x80380u
#define ADL_QUARV_REG_RECEIVE_TAIL 0x80480u
#define ADL_QUARV_QUEUE_ENABLED 0x80000000u
#define ADL_QUARV_REG_PF_QUEUE_ALLOC 0x1C0400u
#define ADL_QUARV_QUEUE_ALLOC_FIRST_MASK 0x7FFu
#define ADL_QUARV_QUEUE_ALLOC_LAST_SHIFT 16u
#define ADL_QUARV_REG_PF_PORT_NUMBER 0x1C0480u
#define ADL_QUARV_REG_TRANSMIT_ENABLE 0x256CE0u
#define ADL_QUARV_TRANSMIT_ENABLE_VALUE 0x80000000u
#define ADL_QUARV_REG_RESET_STATUS 0xB8188u
#define ADL_QUARV_RESET_STATUS_BUSY 0x3u
#define ADL_QUARV_REG_PF_RESET_CONTROL 0xB81A0u
#define ADL_QUARV_FLASH_NORMAL_MODE 0x40u

// Resets.
#define ADL_QUARV_RESET_GLOBAL 0u
#define ADL_QUARV_RESET_CORE 1u
#define ADL_QUARV_RESET_PF 2u
#define ADL_QUARV_RESET_VF 3u
#define ADL_QUARV_RESET_POLLS 600u
#define ADL_QUARV_RESET_POLL_MS 100u
#define ADL_QUARV_RESET_SETTLE_MS 2500u
#define ADL_QUARV_RESET_RESUME_MS 500u

// Offloads the family supports, and the clock period of the default time synchronisation.
#define ADL_QUARV_SUPPORTED_OFFLOADS 0x08E120DDu
#define ADL_QUARV_OFFLOAD_TSO 0x2000u
#define ADL_QUARV_OFFLOAD_TIME_SYNC 0x10000u
#define ADL_QUARV_CLOCK_PERIOD 1600u
#define ADL_QUARV_CLOCK_PERIOD_EXPONENT 1

// The firmware-version text: "FW:65535.65535 API:65535.65535" and its terminator fit.
#define ADL_QUARV_FIRMWARE_VERSION_CHARS 32u

// Errors the module raises (severity 3, component 10).
#define ADL_QUARV_ERROR_NOT_ENOUGH_SPACE 0x0002
#define ADL_QUARV_ERROR_FEATURE_NOT_ENABLED 0x0005
#define ADL_QUARV_ERROR_AQ_COMMAND 0x0007
#define ADL_QUARV_ERROR_AQ_TIMEOUT 0x0008
#define ADL_QUARV_ERROR_AQ_INIT 0x1006
#define ADL_QUARV_ERROR_RESET 0x2005
#define ADL_QUARV_ERROR_INVALID_REGISTER 0x2006
#define ADL_QUARV_ERROR_HARDWARE 0x2019

// Trace areas.
#define ADL_QUARV_TRACE_INITIALIZE_ENTRY 0x10200u
#define ADL_QUARV_TRACE_INITIALIZE 0x200u
#define ADL_QUARV_TRACE_RELEASE 0x400u
#define ADL_QUARV_TRACE_RESET 0x800u

// The source-file name and lines the module's allocations pass to the platform layer.
#define ADL_QUARV_FILE "quarv_i"
#define ADL_QUARV_LINE_INTERFACE 379u
#define ADL_QUARV_LINE_CAPABILITIES 542u
#define ADL_QUARV_LINE_CAPABILITIES_FREE 551u
#define ADL_QUARV_LINE_CAPABILITIES_RETRY 552u
#define ADL_QUARV_LINE_DEVICE_CAPABILITIES_FREE 576u
#define ADL_QUARV_LINE_DEVICE_CAPABILITIES_RETRY 577u
#define ADL_QUARV_LINE_TX_QUEUES 659u
#define ADL_QUARV_LINE_RX_QUEUES 660u
#define ADL_QUARV_LINE_INTERFACE_FREE 691u
#define ADL_QUARV_LINE_CAPABILITIES_DONE 695u
#define ADL_QUARV_LINE_TX_QUEUES_FREE 745u
#define ADL_QUARV_LINE_RX_QUEUES_FREE 749u
#define ADL_QUARV_LINE_SWITCH_FREE 755u
#define ADL_QUARV_LINE_INTERFACE_RELEASE 793u
#define ADL_QUARV_LINE_SWITCH_PREVIOUS 1549u
#define ADL_QUARV_LINE_SWITCH_COPY 1556u

// Queue records; their fields are the transmit and receive code's (quarv_txrx.h).
struct ADL_QUARV_TX_QUEUE;
struct ADL_QUARV_RX_QUEUE;

// One MAC/VLAN filter element as the firmware's filter commands carry it.
struct ADL_QUARV_MAC_VLAN_ELEMENT {
  uint8_t Address[QUARV_ETH_ADDR_LEN];
  uint16_t Vlan;
  uint16_t Flags;
  uint16_t Queue;
  uint8_t Reserved[4];
};
static_assert(sizeof(ADL_QUARV_MAC_VLAN_ELEMENT) == QUARV_MAC_VLAN_ELEMENT_SIZE, "the firmware reads 16-byte elements");
#define ADL_QUARV_FILTER_REMOVE_FLAGS 0x19u
#define ADL_QUARV_FILTER_ADD_FLAGS 5u
// Stop removes the station address and the broadcast address.
#define ADL_QUARV_STATION_FILTERS 2u

struct ADL_QUARV_STATISTICS {
  uint64_t Counters[ADL_QUARV_STATISTICS_COUNT];
};
static_assert(sizeof(ADL_QUARV_STATISTICS) == 664, "callers copy the statistics as 664 bytes");

// The private block behind the handle's AdapterInterface, zeroed at allocation.
struct ADL_QUARV_ADAPTER_INTERFACE {
  quarv_hw hw;
  qrdx_dev pe_device;
  uint32_t tx_queue_count;
  uint32_t rx_queue_count;
  uint32_t current_tx_queue;
  uint32_t current_rx_queue;
  uint32_t first_queue;         // first absolute queue of this PF
  uint32_t pf_function_number;  // 0xFFFFFFFF when the location could not be read
  ADL_QUARV_STATISTICS statistics;
  ADL_QUARV_STATISTICS statistics_baseline;
  ADL_QUARV_TX_QUEUE *tx_queues;  // tx_queue_count records
  ADL_QUARV_RX_QUEUE *rx_queues;  // rx_queue_count records
  uint32_t flash_programming_mode;  // 1: the NVM is blank
  uint8_t aq_ready;   // the admin queue is up
  uint8_t aq_usable;  // the controller code accepted the device
  uint8_t transmit_path_flag;
  uint8_t *switch_elements;  // copy of the last switch-configuration reply
  quarv_filter_control_settings filter_settings;
  quarv_vsi_context vsi_context;
  uint32_t mac_seid;
  uint32_t pf_seid;
  uint32_t main_vsi_seid;
  uint8_t vlan_tagging;
};

#define ADL_QUARV_NO_FUNCTION_NUMBER 0xFFFFFFFFu
#define ADL_QUARV_NO_PORT 0xFFFFFFFFu

// The private block of a handle the module opened; null once it is gone.
ADL_QUARV_ADAPTER_INTERFACE *_AdlQuarvInterface(AdlAdapterHandle *Handle);
// An error of the module: severity 3, component 10, the code and its text.
AdlStatus _AdlQuarvError(int32_t Code, const char *Text);

// Device check and life cycle.
AdlMacType _AdlQuarvGetMacTypeFromPci(const uint8_t *Configuration);
bool _AdlQuarvIsDeviceSupported(const uint8_t *Configuration);
AdlStatus _AdlQuarvInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
AdlStatus _AdlQuarvSetupOperationTable(AdlAdapterHandle *Handle, void *InitFlags);
AdlStatus _AdlQuarvReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlQuarvStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvStopAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvResetAdapterByType(AdlAdapterHandle *Handle, uint32_t Type);
bool _AdlQuarvSetMacType(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetFunctionNumber(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetAbsoluteQueue(AdlAdapterHandle *Handle, uint32_t Queue);
uint32_t _AdlQuarvGetPortNumber(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetModuleId(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetFlashProgrammingMode(AdlAdapterHandle *Handle);

// Registers, MSI-X table and firmware version.
uint64_t _AdlQuarvGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
AdlStatus _AdlQuarvReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlQuarvWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
uint32_t _AdlQuarvGetMsixTableSize(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlQuarvWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
AdlStatus _AdlQuarvGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);

// The admin-queue slots, for callers that talk to the firmware themselves.
AdlStatus _AdlQuarvInitializeAdminQueue(AdlAdapterHandle *Handle, uint32_t Entries);
AdlStatus _AdlQuarvShutdownAdminQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSendAdminQueueCommand(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize,
                                         void *Buffer, uint32_t BufferSize, uint8_t Async);
AdlStatus _AdlQuarvResetAdminQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvReceiveAdminQueueEvent(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize,
                                          void *Buffer, uint32_t BufferSize, uint32_t *Pending);

// Opening's firmware and handle set-up.
AdlStatus _AdlQuarvGetSwitchConfiguration(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvInitializeOffloadCapabilities(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvInitializeOffloads(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSetDefaultTimeSyncConfiguration(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress);

// The queue code start, stop and release call (quarv_txrx_queues.cpp).
AdlStatus _AdlQuarvDisableQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlQuarvFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvStartQueues(AdlAdapterHandle *Handle);
void _AdlQuarvSetupQueueOperations(AdlAdapterHandle *Handle);
