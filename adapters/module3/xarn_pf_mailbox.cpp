// The physical function's side of the virtual-function mailbox: sending a message to one VF,
// waiting for one from it, and the number of VFs the SR-IOV capability offers.
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_virt.h"
#include "controller/xarn/xarn_mbx.h"
#include "platform/adl_memory.h"
#include "src/pciexp_i.h"

namespace {

constexpr uint32_t kTimeoutError = 0x0004;
constexpr uint32_t kReceiveTries = 1000, kReceiveWaitMs = 5;
// Configuration dword of the SR-IOV capability whose upper half is the total of VFs.
constexpr uint32_t kVfCountDword = 91, kVfCountShift = 16;

AdlStatus Timeout() { return _AdlXarnError(kTimeoutError, "Timeout Error"); }

}  // namespace

uint32_t _AdlXarnGetNumOfSupportedVfs(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (_AdlXarnType(Handle) < ADL_XARN_XVBE) return 0;
  uint32_t Value = 0;
  if (AdlReadPciConfig32(Handle->DeviceLocation, kVfCountDword, &Value) != ADL_SUCCESS) return 0;
  return Value >> kVfCountShift;
}

AdlStatus _AdlXarnSendMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlXarnMailboxMessage *Record = static_cast<AdlXarnMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  const int32_t Written = xarn_write_mbx(_AdlXarnHw(Handle), Record->Words, Record->WordCount, Record->MailboxId);
  return Written == XARN_SUCCESS ? ADL_SUCCESS : Timeout();
}

AdlStatus _AdlXarnReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlXarnMailboxMessage *Record = static_cast<AdlXarnMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // The record holds at most a mailbox's worth of words, whatever length it names.
  const uint32_t Room = sizeof(Record->Words) / sizeof(Record->Words[0]);
  const uint16_t Words = static_cast<uint16_t>(Record->WordCount < Room ? Record->WordCount : Room);
  // The controller code tests VF n's request where the hardware puts it (the cause register of
  // VFs 16(n >> 4) on, bit n & 15); its bit n & 31 of the first register would be another VF's
  // acknowledgement from VF 16 on.
  for (uint32_t Try = 0; Try < kReceiveTries; ++Try) {
    if (xarn_check_for_msg(Hw, Record->MailboxId) == XARN_SUCCESS) {
      return xarn_read_mbx(Hw, Record->Words, Words, Record->MailboxId) == XARN_SUCCESS ? ADL_SUCCESS : Timeout();
    }
    (void)AdlOsDelayMilliseconds(kReceiveWaitMs);
  }
  return Timeout();
}
