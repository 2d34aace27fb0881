// Receive-side scaling on the gigabit server and flash-less parts: the redirection table that
// spreads hashed frames over the receive queues, the hash key, and the queue limits the table is
// filled by.
#include "adapters/module0/gavra_i.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"

namespace {

// Redirection table: 32 registers of four 8-bit entries, entry 4i + j in byte j of register i,
// the queue in the entry's low 4 bits.
constexpr uint32_t kRedirectionTable = 0x5C00, kTableRegisters = 32, kEntriesPerRegister = 4;
constexpr uint32_t kEntryQueue = 0xF, kEntryIndexMask = 0x7C, kEntryByteMask = 0x3;
constexpr uint32_t kHashKey = 0x5C80;
constexpr uint32_t kMultipleQueueControl = 0x5818, kRssOn = 0x330002u;
constexpr uint32_t kReceiveChecksumControl = 0x5000, kHashInWriteBack = 1u << 13;
constexpr uint32_t kTableSettleMs = 100;

// The verification key published with the receive-side scaling hash, so that a hash the
// hardware reports can be checked against the published examples.
constexpr uint8_t kHashKeyBytes[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
                                       0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
                                       0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
                                       0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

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
    for (uint32_t Register = 0; Register < sizeof(kHashKeyBytes) / 4; ++Register) {
      const uint8_t *Bytes = &kHashKeyBytes[4 * Register];
      _AdlGavraWriteMac32(
          Handle, kHashKey + 4 * Register,
          uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24);
    }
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
