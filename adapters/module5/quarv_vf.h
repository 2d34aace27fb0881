// The 40 GbE module's virtual-function records: a caller holding the PF's handle creates a record
// for VF n, gives it an admin queue through the PF-side per-VF ring registers, shuts that queue
// down and releases the record. The handle's extension table holds the four operations and
// fourteen placeholders that answer "Not Implemented".
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_i.h"

// Per-VF admin-queue registers of the PF's register space (+ 4 x VF number).
#define ADL_QUARV_VF_SEND_BASE_HIGH 0x81000u
#define ADL_QUARV_VF_SEND_BASE_LOW 0x80800u
#define ADL_QUARV_VF_SEND_LENGTH 0x81800u
#define ADL_QUARV_VF_SEND_HEAD 0x82000u
#define ADL_QUARV_VF_SEND_TAIL 0x82800u
#define ADL_QUARV_VF_RECEIVE_BASE_HIGH 0x81400u
#define ADL_QUARV_VF_RECEIVE_BASE_LOW 0x80C00u
#define ADL_QUARV_VF_RECEIVE_LENGTH 0x81C00u
#define ADL_QUARV_VF_RECEIVE_HEAD 0x82400u
#define ADL_QUARV_VF_RECEIVE_TAIL 0x82C00u
// Each register array has one slot per VF; VF 256 would be the next array's VF 0.
#define ADL_QUARV_VF_LIMIT 256u
#define ADL_QUARV_VF_DEVICE_ID 0x154Cu
#define ADL_QUARV_VF_AQ_ENTRIES 100u
#define ADL_QUARV_VF_EXTENSION_ENTRIES 18u
#define ADL_QUARV_VF_FILE "quarv_vf"
#define ADL_QUARV_VF_LINE_RECORD 108u
#define ADL_QUARV_VF_LINE_HW 120u
#define ADL_QUARV_VF_LINE_HW_FREE 197u
#define ADL_QUARV_VF_LINE_RECORD_FREE 198u
#define ADL_QUARV_ERROR_VF_INIT 0x8001

// The VF's hardware record: the controller code's record, then the VF's own fields.
struct quarv_vf_hw {
  quarv_hw hw;
  uint32_t vf_number;
  uint8_t vf_aq_ready;
};

struct quarv_vf_adapter {
  quarv_vf_hw *vf_hw;
  AdlAdapterHandle *parent;
};
static_assert(sizeof(quarv_vf_adapter) == 16, "the VF record is 16 bytes");

AdlStatus _AdlQuarv_VfInitializeAdapter(AdlAdapterHandle *Handle, uint32_t VfNumber, quarv_vf_adapter **Vf,
                                        uint32_t StartAdminQueue);
AdlStatus _AdlQuarv_VfReleaseAdapter(quarv_vf_adapter *Vf);
AdlStatus _AdlQuarvVfInitializeAdminQ(quarv_vf_adapter *Vf, uint32_t Entries);
AdlStatus _AdlQuarvVfShutdownAdminQ(quarv_vf_adapter *Vf);
AdlStatus _AdlQuarvVfInitializeSendQueue(quarv_vf_adapter *Vf);
AdlStatus _AdlQuarvVfInitializeReceiveQueue(quarv_vf_adapter *Vf);
// Entries 4 to 17 of the extension table: "Not Implemented" whatever a caller passes.
AdlStatus _AdlQuarvVfNotImplemented(void);
// Fills the extension table's 18 entries.
void _AdlQuarvSetupVfOperations(AdlAdapterHandle *Handle);
