// Receive-side scaling on the gigabit server and flash-less parts: the redirection table that
// spreads hashed frames over the receive queues, the hash key, and the queue limits the table is
// filled by.
#include "adapters/module0/gavra_i.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"
#include "src/rss_key.h"

namespace {

// Redirection table: 32 registers of four 8-bit entries, entry 4i + j in byte j of register i,
// the queue in the entry's low 4 bits.
constexpr uint32_t kRedirectionTable = 0x5C00, kTableRegisters = 32, kEntriesPerRegister = 4;
constexpr uint32_t kEntryQueue = 0xF, kEntryIndexMask = 0x7C, kEntryByteMask = 0x3;
constexpr uint32_t kHashKey = 0x5C80;
constexpr uint32_t kMultipleQueueControl = 0x5818, kRssOn = 0x330002u;
constexpr uint32_t kReceiveChecksumControl = 0x5000, kHashInWriteBack = 1u << 13;
constexpr uint32_t kTableSettleMs = 100;

constexpr uint32_t kDefaultQueues = 8, kGvxaQueues = 4, kGvyeQueues = 2, kSecondLimit = 128;

}  // namespace

void _AdlGavraFillRssRedirectionTable(AdlAdapterHandle *Handle) {
  uint32_t Queues = 0, SecondLimit = 0;
  (void)AdlGetVirtualizationLimits(Handle, &Queues, &SecondLimit);
  // With pools on there is no queue count to spread over (it reads 0): every entry then names
  // queue 0 rather than dividing by nothing.
  for (uint32_t Register = 0; Register < kTableRegisters; ++Register) {
    uint32_t Value = 0;
    for (uint32_t Byte = 0; Byte < kEntriesPerRegister; ++Byte) {
      const uint32_t Entry = kEntriesPerRegister * Register + Byte;
      const uint32_t Queue = Queues != 0 ? (Entry % Queues) & kEntryQueue : 0;
      Value |= Queue << (8 * Byte);
    }
    _AdlGavraWriteMac32(Handle, kRedirectionTable + 4 * Register, Value);
  }
}

AdlStatus _AdlGavraSetupRss(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Enable == 1) {
    _AdlGavraFillRssRedirectionTable(Handle);
    (void)AdlOsDelayMilliseconds(kTableSettleMs);
    _AdlGavraWriteMac32(Handle, kMultipleQueueControl, _AdlGavraReadMac32(Handle, kMultipleQueueControl) | kRssOn);
    for (uint32_t Register = 0; Register < ADL_RSS_KEY_WORDS; ++Register)
      _AdlGavraWriteMac32(Handle, kHashKey + 4 * Register, AdlRssKeyWord(Register));
    _AdlGavraWriteMac32(Handle, kReceiveChecksumControl,
                        _AdlGavraReadMac32(Handle, kReceiveChecksumControl) | kHashInWriteBack);
  } else {
    _AdlGavraWriteMac32(Handle, kMultipleQueueControl, 0);
    _AdlGavraWriteMac32(Handle, kReceiveChecksumControl,
                        _AdlGavraReadMac32(Handle, kReceiveChecksumControl) & ~kHashInWriteBack);
  }
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Index) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  const uint32_t Value = _AdlGavraReadMac32(Handle, kRedirectionTable + (Index & kEntryIndexMask));
  return (Value >> (8 * (Index & kEntryByteMask))) & kEntryQueue;
}

AdlStatus _AdlGavraGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *QueueCount, uint32_t *SecondLimit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (QueueCount == nullptr || SecondLimit == nullptr) return ADL_INVALID_PARAMETER;
  *QueueCount = 0;
  if (Handle->PoolConfiguration.Enabled) return ADL_SUCCESS;
  const uint32_t Type = _AdlGavraType(Handle);
  *QueueCount = Type == ADL_GAVRA_GVXA ? kGvxaQueues : Type == ADL_GAVRA_GVYE ? kGvyeQueues : kDefaultQueues;
  *SecondLimit = kSecondLimit;
  return ADL_SUCCESS;
}
