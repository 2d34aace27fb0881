// Receive-side scaling on the 10 GbE controllers: the redirection table that spreads hashed frames
// over the receive queues, the hash key and the queue limits the table is filled by; and the
// other ways traffic is shaped over queues: the traffic-class mode and each vector's interrupt
// throttle.
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/rss_key.h"

namespace {

// Redirection table: four 4-bit queue entries a register, entry 4i + j in bits 8j to 8j + 3 of
// register i. The first 32 registers sit at 0x5C00, the newest family's further 96 at 0xEE80.
constexpr uint32_t kRedirectionTable = 0x5C00, kExtendedTable = 0xEE00, kFirstTableRegisters = 32,
                   kTableRegistersXveu = 128, kEntriesPerRegister = 4;
constexpr uint32_t kEntryQueue = 0xF, kEntryRegisterBits = 0x7C, kEntryByteBits = 0x3;
constexpr uint32_t kHashKey = 0x5C80;
constexpr uint32_t kMultipleQueueControl = 0x5818, kModeField = 0xFFFF, kRssEnable = 0x1, kHashFields = 0x338000;
// Pool layouts that already spread by RSS inside each pool: their mode stays as it is.
constexpr uint32_t kPoolsWithRssFour = 10, kPoolsWithRssTwo = 11;
constexpr uint32_t kReceiveChecksumControl = 0x5000, kHashInWriteBack = 1u << 13;
constexpr uint32_t kTableSettleMs = 100;

constexpr uint32_t kDefaultQueues = 16, kPoolLimit = 128, kGroupOfTwo = 2, kGroupOfFour = 4;

// Traffic classes.
constexpr uint32_t kTrafficClasses = 8;
constexpr uint32_t kSplitNone = 0, kSplitEight = 1;
constexpr uint32_t kTxDescriptorType = 0, kRxDescriptorType = 1;
constexpr uint32_t kFlowControlConfig = 0x3D00, kFlowControlArbiter = 1u << 6;  // first family
constexpr uint32_t kReceiveDcbControl = 0x50A0, kReceiveDcbEnable = 1u << 31;    // first family
constexpr uint32_t kTxFirstQueueStep = 4, kRxFirstQueueStep = 8;
constexpr uint32_t kDescriptorPlane = 0x2430, kDescriptorArbiter = 1u << 6;  // later families
constexpr uint32_t kMultipleQueueDcb = 1u << 1;
constexpr uint32_t kSecurityTransmit = 0x8120, kSecurityTransmitClasses = 0xD;
// Priority d to class d, three bits each, priority 0 lowest.
constexpr uint32_t kPriorityMap = 0xFAC688, kReceivePriorityMap = 0x3020, kTransmitPriorityMap = 0xC800;
constexpr uint32_t kRxLaterQueueStep = 16;

// Throttling.
constexpr uint32_t kThrottleLow = 0x820, kThrottleHigh = 0x122A0, kLastLowVector = 23;
constexpr uint32_t kIntervalShift = 3, kIntervalClear = 0xF007;
constexpr uint32_t kLimitedFactor = 3, kLimitedMaximum = 511;

uint32_t TableRegister(uint32_t Index) {
  return Index < kFirstTableRegisters ? kRedirectionTable + 4 * Index : kExtendedTable + 4 * Index;
}

void FillRedirectionTable(AdlAdapterHandle *Handle) {
  uint32_t Queues = 0, PoolLimit = 0;
  (void)AdlGetVirtualizationLimits(Handle, &Queues, &PoolLimit);
  const uint32_t Registers = _AdlXarnType(Handle) == ADL_XARN_XVEU ? kTableRegistersXveu : kFirstTableRegisters;
  // The first family reports no queue count to spread over: every entry then names queue 0
  // rather than dividing by nothing.
  for (uint32_t Register = 0; Register < Registers; ++Register) {
    uint32_t Value = 0;
    for (uint32_t Byte = 0; Byte < kEntriesPerRegister; ++Byte) {
      const uint32_t Entry = kEntriesPerRegister * Register + Byte;
      const uint32_t Queue = Queues != 0 ? (Entry % Queues) & kEntryQueue : 0;
      Value |= Queue << (8 * Byte);
    }
    _AdlXarnWriteMac32(Handle, TableRegister(Register), Value);
  }
}

void WriteHashKey(AdlAdapterHandle *Handle) {
  for (uint32_t Word = 0; Word < ADL_RSS_KEY_WORDS; ++Word) _AdlXarnWriteMac32(Handle, kHashKey + 4 * Word, AdlRssKeyWord(Word));
}

void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  _AdlXarnWriteMac32(Handle, Offset, (_AdlXarnReadMac32(Handle, Offset) & ~Clear) | Set);
}

// Queue selections for each class: their status is the mode's answer.
AdlStatus SelectClassQueues(AdlAdapterHandle *Handle, bool FirstFamily) {
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Class = 0; Class < kTrafficClasses; ++Class) {
    uint32_t Transmit = kTxFirstQueueStep * Class, Receive = kRxFirstQueueStep * Class;
    if (!FirstFamily) {
      // 0, 32, 64, 80, 96, 104, 112, 120: the lower classes get wider queue groups.
      Transmit = Class < 2 ? 32 * Class : Class < 4 ? 16 * Class + 32 : 8 * Class + 64;
      Receive = kRxLaterQueueStep * Class;
    }
    Status = AdlSetCurrentTxQueue(Handle, Transmit);
    Status = AdlSetCurrentRxQueue(Handle, Receive);
  }
  return Status;
}

}  // namespace

AdlStatus _AdlXarnSetupRss(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Enable != 0) {
    FillRedirectionTable(Handle);
    (void)AdlOsDelayMilliseconds(kTableSettleMs);
    uint32_t Control = _AdlXarnReadMac32(Handle, kMultipleQueueControl);
    const uint32_t Mode = Control & kModeField;
    if (Mode != kPoolsWithRssFour && Mode != kPoolsWithRssTwo) Control |= kRssEnable;
    _AdlXarnWriteMac32(Handle, kMultipleQueueControl, Control | kHashFields);
    WriteHashKey(Handle);
    SetBits(Handle, kReceiveChecksumControl, kHashInWriteBack, 0);
  } else {
    _AdlXarnWriteMac32(Handle, kMultipleQueueControl, 0);
    SetBits(Handle, kReceiveChecksumControl, 0, kHashInWriteBack);
  }
  return ADL_SUCCESS;
}

uint32_t _AdlXarnGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Hash) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  const uint32_t Value = _AdlXarnReadMac32(Handle, kRedirectionTable | (Hash & kEntryRegisterBits));
  return (Value >> (8 * (Hash & kEntryByteBits))) & kEntryQueue;
}

AdlStatus _AdlXarnGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *QueueCount, uint32_t *PoolLimit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (QueueCount == nullptr || PoolLimit == nullptr) return ADL_INVALID_PARAMETER;
  *QueueCount = 0;
  if (_AdlXarnType(Handle) == ADL_XARN_XVAM) return ADL_SUCCESS;
  *PoolLimit = kPoolLimit;
  const AdlPoolConfiguration &Pools = Handle->PoolConfiguration;
  if (Pools.Enabled != 1 || Pools.PoolCount == 0) {
    *QueueCount = kDefaultQueues;
    return ADL_SUCCESS;
  }
  if (Pools.PoolCount != kGroupOfTwo && Pools.PoolCount != kGroupOfFour) return ADL_INVALID_PARAMETER;
  *QueueCount = Pools.PoolCount;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *ClassCount) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (ClassCount == nullptr) return ADL_INVALID_PARAMETER;
  *ClassCount = kTrafficClasses;
  const bool FirstFamily = _AdlXarnType(Handle) == ADL_XARN_XVAM;
  const uint32_t Split = Enable ? kSplitEight : kSplitNone;
  (void)_AdlXarnSetTxFifoSize(Handle, Split);
  (void)_AdlXarnSetRxFifoSize(Handle, Split);
  if (Enable) {
    if (FirstFamily) {
      SetBits(Handle, kFlowControlConfig, 0, kFlowControlArbiter);
      SetBits(Handle, kReceiveDcbControl, kReceiveDcbEnable, 0);
    } else {
      SetBits(Handle, kDescriptorPlane, 0, kDescriptorArbiter);
      SetBits(Handle, kMultipleQueueControl, kMultipleQueueDcb, 0);
      SetBits(Handle, kSecurityTransmit, kSecurityTransmitClasses, 0);
    }
    (void)AdlSetTxDescriptorType(Handle, kTxDescriptorType);
    (void)AdlSetRxDescriptorType(Handle, kRxDescriptorType);
    const AdlStatus Status = SelectClassQueues(Handle, FirstFamily);
    if (!FirstFamily) {
      _AdlXarnWriteMac32(Handle, kReceivePriorityMap, kPriorityMap);
      _AdlXarnWriteMac32(Handle, kTransmitPriorityMap, kPriorityMap);
    }
    return Status;
  }
  if (FirstFamily) {
    SetBits(Handle, kFlowControlConfig, kFlowControlArbiter, 0);
    SetBits(Handle, kReceiveDcbControl, 0, kReceiveDcbEnable);
  } else {
    SetBits(Handle, kDescriptorPlane, kDescriptorArbiter, 0);
    _AdlXarnWriteMac32(Handle, kReceivePriorityMap, 0);
    _AdlXarnWriteMac32(Handle, kTransmitPriorityMap, 0);
  }
  (void)AdlFreeReceiveResources(Handle);
  (void)AdlSetCurrentTxQueue(Handle, 0);
  (void)AdlSetCurrentRxQueue(Handle, 0);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetInterruptThrottle(AdlAdapterHandle *Handle, uint32_t Vector, uint32_t Interval) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const xarn_hw *Hw = _AdlXarnHw(Handle);
  // The limited integrated-copper platform counts throttle time three times as fast.
  if (Hw->mac.type == xarn_mac_xvdo && Hw->mac.limited_platform) {
    Interval = Interval > kLimitedMaximum / kLimitedFactor ? kLimitedMaximum : Interval * kLimitedFactor;
  }
  const uint32_t Register = Vector <= kLastLowVector ? kThrottleLow + 4 * Vector : kThrottleHigh + 4 * Vector;
  _AdlXarnWriteMac32(Handle, Register, (Interval << kIntervalShift) & ~kIntervalClear);
  return ADL_SUCCESS;
}
