/*
 * Gives a PF handle per-VF records and builds each VF's admin queue through the PF's per-VF ring
 * registers. _AdlQuarv_VfInitializeAdapter allocates the record and its quarv_vf_hw, which share
 * the PF's register base, and may go straight on to _AdlQuarvVfInitializeAdminQ. That call sets
 * the ring sizes and the head and tail offsets, then builds the send ring before the receive ring
 * through InitializeRing. ShutdownRing undoes one ring, and both helpers skip a ring whose
 * active_entries already shows the asked state. vf_aq_ready is set only once both rings are up,
 * and _AdlQuarv_VfReleaseAdapter shuts the queue before freeing both allocations.
 */
#include "adapters/module5/quarv_vf.h"

#include <cstring>

#include "controller/quarv/quarv_adminq.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"

namespace {

constexpr uint32_t kTraceVf = 0x200;

AdlStatus NotEnoughSpace() { return _AdlQuarvError(ADL_QUARV_ERROR_NOT_ENOUGH_SPACE, "Not enough space"); }
AdlStatus AdminQueueInitFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_AQ_INIT, "Failed to initialize admin queue"); }

// Each per-VF register array has a 4-byte slot per VF, so VF 3's send tail sits at 0x82800 + 12 =
// 0x8280C.
uint32_t VfRegister(const quarv_vf_hw *Vf, uint32_t Base) { return Base + 4 * Vf->vf_number; }

// Writes go through the parent PF handle, whose register space holds the per-VF arrays, and the
// write status is dropped.
void Write(quarv_vf_adapter *Vf, uint32_t Base, uint32_t Value) {
  (void)AdlWriteMacRegister32(Vf->parent, VfRegister(Vf->vf_hw, Base), Value);
}

// One ring of the VF: its register bases and its share of the controller code's record.
struct VfRing {
  // Picks which quarv_aq_ring, which sizes and which alloc and free calls the ring uses.
  bool send;
  uint32_t base_high, base_low, length;
};
constexpr VfRing kSend{true, ADL_QUARV_VF_SEND_BASE_HIGH, ADL_QUARV_VF_SEND_BASE_LOW, ADL_QUARV_VF_SEND_LENGTH};
constexpr VfRing kReceive{false, ADL_QUARV_VF_RECEIVE_BASE_HIGH, ADL_QUARV_VF_RECEIVE_BASE_LOW,
                          ADL_QUARV_VF_RECEIVE_LENGTH};

quarv_aq_ring &Ring(quarv_hw *Hw, const VfRing &R) { return R.send ? Hw->aq.send_ring : Hw->aq.receive_ring; }

int InitializeRing(quarv_vf_adapter *Vf, const VfRing &R) {
  quarv_hw *Hw = &Vf->vf_hw->hw;
  quarv_aq_ring &Q = Ring(Hw, R);
  // A live ring answers not-ready instead of being built a second time over its memory.
  if (Q.active_entries != 0) return QUARV_ERR_NOT_READY;
  const uint16_t Entries = R.send ? Hw->aq.send_entries : Hw->aq.receive_entries;
  const uint16_t BufferSize = R.send ? Hw->aq.send_buffer_size : Hw->aq.receive_buffer_size;
  // Both sizes come from _AdlQuarvVfInitializeAdminQ and the adapter set-up, and a zero in either
  // stops the build before any allocation.
  if (Entries == 0 || BufferSize == 0) return QUARV_ERR_CONFIG;
  Q.next_to_use = 0;
  Q.next_to_clean = 0;
  // The ring is allocated before its buffers. If the buffers fail, the ring is freed again, so a
  // failure leaves nothing allocated.
  int Status = R.send ? quarv_aq_alloc_send_ring(Hw) : quarv_aq_alloc_receive_ring(Hw);
  if (Status == QUARV_SUCCESS) {
    Status = R.send ? quarv_aq_alloc_send_buffers(Hw) : quarv_aq_alloc_receive_buffers(Hw);
    if (Status != QUARV_SUCCESS) {
      if (R.send) quarv_aq_free_send_ring(Hw);
      else quarv_aq_free_receive_ring(Hw);
    }
  }
  // A ring that could not be built stays off, so a later set-up may try again.
  if (Status != QUARV_SUCCESS) return Status;
  // The ring is marked live only now. The hardware then gets the physical address in two halves:
  // 0x123456000 gives high 0x1 and low 0x23456000. The entry count with the enable bit is written
  // last.
  Q.active_entries = Entries;
  Write(Vf, R.base_high, static_cast<uint32_t>(Q.ring_physical >> 32));
  Write(Vf, R.base_low, static_cast<uint32_t>(Q.ring_physical));
  Write(Vf, R.length, Entries | QUARV_AQ_LENGTH_ENABLE);
  return QUARV_SUCCESS;
}

void ShutdownRing(quarv_vf_adapter *Vf, const VfRing &R) {
  quarv_hw *Hw = &Vf->vf_hw->hw;
  quarv_aq_ring &Q = Ring(Hw, R);
  // An inactive ring is left alone, so a second shutdown does nothing.
  if (Q.active_entries == 0) return;
  // The length register is cleared, which turns the ring off, before its buffers and ring memory
  // are freed.
  Write(Vf, R.length, 0);
  Q.active_entries = 0;
  if (R.send) {
    quarv_aq_free_send_buffers(Hw);
    quarv_aq_free_send_ring(Hw);
  } else {
    quarv_aq_free_receive_buffers(Hw);
    quarv_aq_free_receive_ring(Hw);
  }
}

}  // namespace

AdlStatus _AdlQuarv_VfInitializeAdapter(AdlAdapterHandle *Handle, uint32_t VfNumber, quarv_vf_adapter **Vf,
                                        uint32_t StartAdminQueue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // VfNumber must stay below ADL_QUARV_VF_LIMIT so that its slot stays inside the per-VF register
  // arrays.
  if (Vf == nullptr || VfNumber >= ADL_QUARV_VF_LIMIT) return ADL_INVALID_PARAMETER;
  auto *Record = static_cast<quarv_vf_adapter *>(
      AdlOsAllocateMemory(sizeof(quarv_vf_adapter), ADL_QUARV_VF_FILE, ADL_QUARV_VF_LINE_RECORD));
  if (Record == nullptr) {
    AdlDebugPrint(kTraceVf, "%s", "_AdlQuarv_VfInitializeAdapter: Unable to allocate memory for VF adapter");
    return NotEnoughSpace();
  }
  memset(Record, 0, sizeof(*Record));
  *Vf = Record;
  Record->parent = Handle;
  auto *VfHw = static_cast<quarv_vf_hw *>(AdlOsAllocateMemory(sizeof(quarv_vf_hw), ADL_QUARV_VF_FILE, ADL_QUARV_VF_LINE_HW));
  if (VfHw == nullptr) {
    AdlDebugPrint(kTraceVf, "%s", "_AdlQuarv_VfInitializeAdapter: Unable to allocate memory for VF interface");
    return NotEnoughSpace();
  }
  memset(VfHw, 0, sizeof(*VfHw));
  Record->vf_hw = VfHw;
  quarv_hw &Hw = VfHw->hw;
  Hw.register_base = Handle->RegisterBase;
  Hw.adapter_handle = Handle;
  Hw.adapter_stopped = 1;
  Hw.device_id = ADL_QUARV_VF_DEVICE_ID;
  Hw.vendor_id = Handle->VendorId;
  Hw.link_status_needed = 1;
  Hw.debug_mask = 0xFFFFFFFFu;
  Hw.mac_type = QUARV_MAC_VF;
  // Nonzero buffer sizes set here let the size check in _AdlQuarvVfInitializeAdminQ pass.
  Hw.aq.receive_buffer_size = ADL_QUARV_AQ_BUFFER_SIZE;
  Hw.aq.send_buffer_size = ADL_QUARV_AQ_BUFFER_SIZE;
  VfHw->vf_number = VfNumber;
  // The queue starts only when the caller asks for it and the PF interface marks it usable. Its
  // result becomes this call's answer, and the record stays allocated either way.
  if (StartAdminQueue != 0 && Q->aq_usable == 1) return _AdlQuarvVfInitializeAdminQ(Record, ADL_QUARV_VF_AQ_ENTRIES);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvVfInitializeSendQueue(quarv_vf_adapter *Vf) {
  return InitializeRing(Vf, kSend) == QUARV_SUCCESS ? ADL_SUCCESS
                                                     : _AdlQuarvError(ADL_QUARV_ERROR_VF_INIT, "Initialization Failed");
}

AdlStatus _AdlQuarvVfInitializeReceiveQueue(quarv_vf_adapter *Vf) {
  return InitializeRing(Vf, kReceive) == QUARV_SUCCESS ? ADL_SUCCESS
                                                        : _AdlQuarvError(ADL_QUARV_ERROR_VF_INIT, "Initialization Failed");
}

AdlStatus _AdlQuarvVfInitializeAdminQ(quarv_vf_adapter *Vf, uint32_t Entries) {
  if (Vf == nullptr || Vf->vf_hw == nullptr) return ADL_INVALID_PARAMETER;
  quarv_vf_hw *VfHw = Vf->vf_hw;
  quarv_hw &Hw = VfHw->hw;
  // The ring registers hold 10-bit entry counts.
  if (Entries > QUARV_AQ_HEAD_MASK) return ADL_INVALID_PARAMETER;
  // The failure status is built once here and returned from each failing path below.
  const AdlStatus Status = AdminQueueInitFailed();
  // A live queue of a different size is shut down and rebuilt. One already at the asked size stays
  // as it is, and the call answers with the failure status.
  if (VfHw->vf_aq_ready == 1 && Entries != Hw.aq.send_entries) (void)_AdlQuarvVfShutdownAdminQ(Vf);
  if (VfHw->vf_aq_ready == 1) return Status;
  Hw.aq.receive_entries = static_cast<uint16_t>(Entries);
  Hw.aq.send_entries = static_cast<uint16_t>(Entries);
  if (Entries == 0 || Hw.aq.receive_buffer_size == 0 || Hw.aq.send_buffer_size == 0) return Status;
  // Head and tail offsets are set before the rings are built. For example, VF 2's receive head is
  // 0x82400 + 8 = 0x82408.
  Hw.aq.send_ring.head_register = VfRegister(VfHw, ADL_QUARV_VF_SEND_HEAD);
  Hw.aq.send_ring.tail_register = VfRegister(VfHw, ADL_QUARV_VF_SEND_TAIL);
  Hw.aq.receive_ring.head_register = VfRegister(VfHw, ADL_QUARV_VF_RECEIVE_HEAD);
  Hw.aq.receive_ring.tail_register = VfRegister(VfHw, ADL_QUARV_VF_RECEIVE_TAIL);
  if (_AdlQuarvVfInitializeSendQueue(Vf) != ADL_SUCCESS) return Status;
  if (_AdlQuarvVfInitializeReceiveQueue(Vf) != ADL_SUCCESS) {
    // The send ring goes off through its own per-VF register.
    ShutdownRing(Vf, kSend);
    return Status;
  }
  VfHw->vf_aq_ready = 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvVfShutdownAdminQ(quarv_vf_adapter *Vf) {
  // A missing record or hardware record counts as already shut down.
  if (Vf == nullptr || Vf->vf_hw == nullptr) return ADL_SUCCESS;
  ShutdownRing(Vf, kSend);
  ShutdownRing(Vf, kReceive);
  Vf->vf_hw->vf_aq_ready = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarv_VfReleaseAdapter(quarv_vf_adapter *Vf) {
  if (Vf == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Vf->vf_hw != nullptr) {
    // The controller record is marked stopped before the queue is shut down and the memory freed.
    Vf->vf_hw->hw.adapter_stopped = 1;
    Status = _AdlQuarvVfShutdownAdminQ(Vf);
    if (Status != ADL_SUCCESS) AdlDebugPrint(kTraceVf, "%s", "Failed to shutdown admin queue for Virtual Function\n");
    AdlOsFreeMemory(Vf->vf_hw, ADL_QUARV_VF_FILE, ADL_QUARV_VF_LINE_HW_FREE);
  }
  AdlOsFreeMemory(Vf, ADL_QUARV_VF_FILE, ADL_QUARV_VF_LINE_RECORD_FREE);
  return Status;
}

AdlStatus _AdlQuarvVfNotImplemented(void) { return AdlNotImplemented(); }

void _AdlQuarvSetupVfOperations(AdlAdapterHandle *Handle) {
  void **Table = Handle->VirtualFunctionOperations;
  if (Table == nullptr) return;
  Table[0] = reinterpret_cast<void *>(&_AdlQuarv_VfInitializeAdapter);
  Table[1] = reinterpret_cast<void *>(&_AdlQuarv_VfReleaseAdapter);
  Table[2] = reinterpret_cast<void *>(&_AdlQuarvVfInitializeAdminQ);
  Table[3] = reinterpret_cast<void *>(&_AdlQuarvVfShutdownAdminQ);
  // Entries 4 up to ADL_QUARV_VF_EXTENSION_ENTRIES all point at the placeholder that answers Not
  // Implemented.
  for (uint32_t i = 4; i < ADL_QUARV_VF_EXTENSION_ENTRIES; ++i) Table[i] = reinterpret_cast<void *>(&_AdlQuarvVfNotImplemented);
}
