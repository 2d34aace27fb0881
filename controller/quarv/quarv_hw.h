// The 40 GbE controller code's per-adapter record, the capability and link records it keeps, and
// the status numbers every quarv_ (and qrdx_) operation answers with. The adapter module zeroes
// the record and fills identity, register base and admin-queue sizes before the shared-code
// initialisation (quarv_common.h).
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_hmc.h"

struct AdlAdapterHandle;

// Status numbers: 0 success, small negative numbers for failures.
#define QUARV_SUCCESS 0
#define QUARV_ERR_GENERIC (-1)
#define QUARV_ERR_NVM_CHECKSUM (-2)
#define QUARV_ERR_CONFIG (-4)
#define QUARV_ERR_PARAM (-5)
#define QUARV_ERR_INVALID_MAC_ADDR (-10)
#define QUARV_ERR_DEVICE_NOT_SUPPORTED (-11)
#define QUARV_ERR_RESET_FAILED (-15)
#define QUARV_ERR_NO_MEMORY (-18)
#define QUARV_ERR_BAD_POINTER (-19)
#define QUARV_ERR_CONTROL_RING_FULL (-20)
#define QUARV_ERR_INVALID_PD (-21)
#define QUARV_ERR_INVALID_QP_ID (-22)
#define QUARV_ERR_INVALID_CQ_ID (-23)
#define QUARV_ERR_INVALID_CEQ_ID (-24)
#define QUARV_ERR_INVALID_SIZE (-26)
#define QUARV_ERR_INVALID_ARP_INDEX (-27)
#define QUARV_ERR_INVALID_MESSAGE_SIZE (-29)
#define QUARV_ERR_QP_RING_FULL (-30)
#define QUARV_ERR_INVALID_FRAGMENT_COUNT (-31)
#define QUARV_ERR_QUEUE_EMPTY (-32)
#define QUARV_ERR_INVALID_PUSH_PAGE (-35)
#define QUARV_ERR_INVALID_IMMEDIATE_SIZE (-36)
#define QUARV_ERR_TIMEOUT (-37)
#define QUARV_ERR_CONTROL_COMMAND (-39)
#define QUARV_ERR_INVALID_PM_INDEX (-40)
#define QUARV_ERR_INVALID_HMC_FUNCTION (-41)
#define QUARV_ERR_BACKING_PAGE (-42)
#define QUARV_ERR_NO_PBLE_CHUNK (-43)
#define QUARV_ERR_INVALID_PBLE_INDEX (-44)
#define QUARV_ERR_INVALID_SD_INDEX (-45)
#define QUARV_ERR_INVALID_PD_INDEX (-46)
#define QUARV_ERR_INVALID_SD_TYPE (-47)
#define QUARV_ERR_INVALID_HMC_OBJECT_INDEX (-49)
#define QUARV_ERR_INVALID_HMC_OBJECT_COUNT (-50)
#define QUARV_ERR_INVALID_SRQ_LIMIT (-51)
#define QUARV_ERR_SRQ_IN_USE (-52)
#define QUARV_ERR_ADMIN_QUEUE_ERROR (-53)
#define QUARV_ERR_ADMIN_QUEUE_TIMEOUT (-54)
#define QUARV_ERR_ADMIN_QUEUE_FULL (-56)
#define QUARV_ERR_ADMIN_QUEUE_NO_WORK (-57)
#define QUARV_ERR_BAD_COMPLETION_QUEUE (-58)
#define QUARV_ERR_NVM_BLANK_MODE (-59)
#define QUARV_ERR_DOORBELL_NOT_ENABLED (-61)
#define QUARV_ERR_DIAG_TEST_FAILED (-62)
#define QUARV_ERR_NOT_READY (-63)
#define QUARV_ERR_NOT_SUPPORTED (-64)
#define QUARV_ERR_FIRMWARE_API_VERSION (-65)

// Trace areas of the controller code.
#define QUARV_DEBUG_MASK_FAILURE 0x40u
#define QUARV_DEBUG_MASK_ENTRY 0x10000u
// The entry trace of the routines that open with one.
#define QUARV_TRACE_ENTRY() AdlDebugPrint(QUARV_DEBUG_MASK_ENTRY, "Entering %s\n", __func__)

// MAC types.
#define QUARV_MAC_UNKNOWN 0u
#define QUARV_MAC_PF 2u
#define QUARV_MAC_VF 3u
#define QUARV_MAC_GENERIC 4u

#define QUARV_ETH_ADDR_LEN 6u
// Entries of the two queue-region flag arrays of a capability record.
#define QUARV_QUEUE_REGIONS 30u

// The link record the link-status command fills.
struct quarv_link_status {
  uint32_t phy_type;
  uint32_t link_speed;
  uint8_t link_flags;  // QUARV_LINK_UP, QUARV_LINK_MEDIA_PRESENT
  uint8_t autoneg_flags;
  uint8_t extra_flags;
  uint8_t events_enabled;
};
static_assert(sizeof(quarv_link_status) == 12, "the link record is 12 bytes");
#define QUARV_LINK_UP 0x01u
#define QUARV_LINK_MEDIA_PRESENT 0x40u

// What the capability parser keeps of one capability list (each field names the capability
// ID it comes from).
struct quarv_capabilities {
  uint32_t value_01, value_02, value_03, value_04, value_05;
  uint8_t flag_12;
  uint32_t number_13, logical_id_13;
  uint8_t flag_14, flag_15, flag_16;
  uint32_t number_17;
  uint8_t flag_18;
  uint32_t logical_id_18, physical_id_18;
  uint8_t flag_21;
  uint8_t flag_40;
  uint32_t count_40, logical_id_40;
  uint32_t rx_queue_count;  // 0x41
  uint32_t tx_queue_count;  // 0x42
  uint32_t queue_base;      // physical ID of 0x41 or 0x42, whichever came last
  uint32_t number_43, number_44;
  uint8_t flag_45;
  uint32_t number_45, logical_id_45;
  uint8_t flag_46, flag_51;
  uint8_t queue_region_flags[QUARV_QUEUE_REGIONS];   // 0x61
  uint8_t second_region_flags[QUARV_QUEUE_REGIONS];  // 0x62
  uint32_t mdio_port, mdio_port_logical_id;  // 0x63
  uint8_t flag_f1, flag_f2;
  uint32_t parsed;  // QUARV_CAPABILITIES_PARSED once a list was walked
};
#define QUARV_CAPABILITIES_PARSED 5u

struct quarv_hw {
  uint64_t register_base;
  AdlAdapterHandle *adapter_handle;
  quarv_link_status link_status;
  quarv_link_status previous_link_status;
  uint32_t phy_id;
  uint8_t link_status_needed;
  uint32_t mac_type;
  uint16_t function_number;
  uint16_t device_number;
  // The NVM block (quarv_nvm.h).
  uint64_t semaphore_timeout;
  uint64_t semaphore_wait;
  uint32_t nvm_timeout;
  uint16_t sr_size;
  uint8_t blank_mode;
  uint16_t nvm_version;
  uint16_t device_id;
  uint16_t vendor_id;
  uint16_t subsystem_id;
  uint16_t subsystem_vendor_id;
  uint8_t revision_id;
  uint8_t queue_region_owner;
  uint8_t adapter_stopped;
  quarv_capabilities device_capabilities;
  quarv_capabilities function_capabilities;
  uint8_t pf_id;
  quarv_aq_info aq;
  quarv_hmc_info lan_hmc;
  uint32_t debug_mask;
};
