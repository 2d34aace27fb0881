// The physical function's services to its virtual functions: the SR-IOV capability switched on
// and listed, the supported VF count, and the mailbox to each VF.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// The caller's mailbox message: which VF (the PF side only), how many words, then the words;
// room for the 16 a mailbox holds (the controller code refuses to send more).
struct AdlGavraMailboxMessage {
  uint16_t VfNumber;
  uint16_t WordCount;
  uint32_t Words[16];
};

AdlStatus _AdlGavraEnableVirtualDevices(AdlAdapterHandle *Handle, uint32_t Count, uint8_t Enable);
AdlStatus _AdlGavraGetVirtualDeviceInfo(AdlAdapterHandle *Handle, void *Locations, uint32_t *Count);
AdlStatus _AdlGavraGetPciConfigExtension(AdlAdapterHandle *Handle, uint32_t *Value);
uint32_t _AdlGavraGetNumOfSupportedVfs(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSendMailboxMessage(AdlAdapterHandle *Handle, void *Message);
AdlStatus _AdlGavraReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message);
