// The 10 GbE module's statistics. The controller's counters clear when read, so each read is
// added into the private block at once and the order of the reads is part of the result: the
// first family reads one register twice (its second reading counts only what came between) and
// takes the drops and broadcasts back out of counts that include them.
#include "adapters/module3/xarn_statistics.h"

#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "controller/xarn/xarn_api.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/service_status.h"

namespace {

// A run of counters from one register on: Count counters, Stride bytes apart. A High register
// makes each source 64 bits wide (low + high x 2^32).
struct Source {
  uint32_t Counter, Count, Register, Stride, High;
};
constexpr uint32_t kEnd = 0xFFFFFFFFu;

// Fixed runs of the later families, in reading order.
constexpr Source kLater[] = {
    {1, 1, 0x4004, 4, 0},   {2, 1, 0x4008, 4, 0},       {3, 1, 0x4010, 4, 0},       {13, 2, 0x4034, 4, 0},
    {15, 1, 0x4040, 4, 0},  {16, 1, 0x3F60, 4, 0},      {17, 1, 0x41A4, 4, 0},      {18, 1, 0x3F68, 4, 0},
    {19, 1, 0x41A8, 4, 0},  {52, 10, 0x405C, 4, 0},     {62, 1, 0x4088, 4, 0x408C}, {63, 1, 0x4090, 4, 0x4094},
    {79, 1, 0x40C0, 4, 0x40C4}, {72, 6, 0x40A4, 4, 0}, {78, 1, 0xCF90, 4, 0},     {82, 8, 0x40D8, 4, 0},
    {90, 1, 0x4120, 4, 0},  {kEnd, 0, 0, 0, 0},
};

// Fixed runs of the first family after 5-12, 58, 59 and 60. Counter 17 reads 0x3F60 again right
// after counter 16's reading; 62, 63 and 79 take only their high registers.
constexpr Source kXvam[] = {
    {1, 1, 0x4004, 4, 0},   {2, 1, 0x4008, 4, 0},  {3, 1, 0x4010, 4, 0},  {13, 2, 0x4034, 4, 0},
    {15, 1, 0x4040, 4, 0},  {16, 1, 0x3F60, 4, 0}, {17, 1, 0x3F60, 4, 0}, {18, 1, 0x3F68, 4, 0},
    {19, 1, 0xCF68, 4, 0},  {52, 6, 0x405C, 4, 0}, {61, 1, 0x4080, 4, 0}, {62, 1, 0x408C, 4, 0},
    {63, 1, 0x4094, 4, 0},  {72, 6, 0x40A4, 4, 0}, {78, 1, 0xCF90, 4, 0}, {79, 1, 0x40C4, 4, 0},
    {82, 8, 0x40D8, 4, 0},  {90, 1, 0x4120, 4, 0}, {kEnd, 0, 0, 0, 0},
};

// Runs read interleaved: for each i, counter + i of every row in turn.
constexpr Source kLaterEight[] = {{64, 8, 0x3FC0, 4, 0}, {5, 8, 0x3FA0, 4, 0},  {20, 8, 0x3F00, 4, 0},
                                  {28, 8, 0x4140, 4, 0}, {36, 8, 0x3F20, 4, 0}, {44, 8, 0x4160, 4, 0},
                                  {kEnd, 0, 0, 0, 0}};
constexpr Source kXvamEight[] = {{64, 8, 0x3FC0, 4, 0}, {20, 8, 0x3F00, 4, 0}, {28, 8, 0xCF00, 4, 0},
                                 {36, 8, 0x3F20, 4, 0}, {44, 8, 0xCF20, 4, 0}, {kEnd, 0, 0, 0, 0}};
constexpr Source kLaterQueues[] = {{91, 16, 0x1030, 64, 0},  {123, 16, 0x1034, 64, 0}, {107, 16, 0x6030, 64, 0},
                                   {139, 16, 0x8700, 8, 0},  {kEnd, 0, 0, 0, 0}};
constexpr Source kXvamQueues[] = {{91, 16, 0x1030, 64, 0},  {123, 16, 0x1034, 64, 0}, {107, 16, 0x6030, 64, 0},
                                  {139, 16, 0x6034, 64, 0}, {kEnd, 0, 0, 0, 0}};
constexpr uint32_t kEight = 8, kSixteen = 16;

constexpr uint32_t kMissedPackets = 0x3FA0, kGoodReceived = 0x4074, kBroadcastReceived = 0x4078,
                   kMulticastReceived = 0x407C, kPacketsReceived = 0x40D0, kPacketsSent = 0x40D4;
constexpr uint32_t kPhyDevice = 3;
constexpr uint32_t kPhyCounterALow = 0xE820, kPhyCounterAHigh = 0xE821;
constexpr uint32_t kPhyCounterBLow = 0xE810, kPhyCounterBHigh = 0xE811, kPhyCounterBHighBits = 0x1F;

uint64_t ReadSource(AdlAdapterHandle *Handle, const Source &Row, uint32_t Index) {
  const uint64_t Low = _AdlXarnReadMac32(Handle, Row.Register + Row.Stride * Index);
  if (Row.High == 0) return Low;
  return Low + (static_cast<uint64_t>(_AdlXarnReadMac32(Handle, Row.High)) << 32);
}

void AddRuns(AdlAdapterHandle *Handle, uint64_t *Counters, const Source *Rows) {
  for (const Source *Row = Rows; Row->Counter != kEnd; ++Row)
    for (uint32_t Index = 0; Index < Row->Count; ++Index) Counters[Row->Counter + Index] += ReadSource(Handle, *Row, Index);
}

void AddInterleaved(AdlAdapterHandle *Handle, uint64_t *Counters, const Source *Rows, uint32_t Count) {
  for (uint32_t Index = 0; Index < Count; ++Index)
    for (const Source *Row = Rows; Row->Counter != kEnd; ++Row)
      Counters[Row->Counter + Index] += ReadSource(Handle, *Row, Index);
}

uint16_t Phy(AdlAdapterHandle *Handle, uint32_t Register) {
  uint16_t Value = 0;
  (void)_AdlXarnReadPhyRegister16Ex(Handle, kPhyDevice, Register, &Value);
  return Value;
}

// The integrated-copper family's PHY keeps two counters of its own; a platform limited to the
// virtual-function view does not reach that PHY.
void AddPhyCounters(AdlAdapterHandle *Handle, ADL_XARN_ADAPTER_INTERFACE *Xarn) {
  if (_AdlXarnType(Handle) != ADL_XARN_XVDO || Xarn->Hw.mac.limited_platform) return;
  const uint32_t B = Phy(Handle, kPhyCounterBLow) | (Phy(Handle, kPhyCounterBHigh) & kPhyCounterBHighBits) << 16;
  Xarn->Statistics[ADL_XARN_STAT_PHY_COUNTER_B] += B;
  const uint32_t A = Phy(Handle, kPhyCounterALow) | static_cast<uint32_t>(Phy(Handle, kPhyCounterAHigh)) << 16;
  Xarn->Statistics[ADL_XARN_STAT_PHY_COUNTER_A] += A;
}

// The checks both variants start with; null when the result is to be returned as it stands.
ADL_XARN_ADAPTER_INTERFACE *Prepare(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, AdlStatus *Result) {
  *Result = _AdlXarnInvalidHandle();
  if (Length < ADL_XARN_STATISTICS_BYTES) *Result = _AdlNotEnoughSpace();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlXarnInterface(Handle) == nullptr) return nullptr;
  if (Length < ADL_XARN_STATISTICS_BYTES) return nullptr;
  // The block is copied out whole: without a buffer there is nowhere to put it.
  if (Buffer == nullptr) {
    *Result = ADL_INVALID_PARAMETER;
    return nullptr;
  }
  (void)_AdlXarnUpdatePacketCounts(Handle, 1, 1);
  (void)_AdlXarnGetCrcErrorCount(Handle);
  return _AdlXarnInterface(Handle);
}

AdlStatus Finish(ADL_XARN_ADAPTER_INTERFACE *Xarn, void *Buffer) {
  std::memcpy(Buffer, Xarn->Statistics, ADL_XARN_STATISTICS_BYTES);
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlXarnGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  AdlStatus Result;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Prepare(Handle, Buffer, Length, &Result);
  if (Xarn == nullptr) return Result;
  uint64_t *Counters = Xarn->Statistics;
  AddRuns(Handle, Counters, kLater);
  AddInterleaved(Handle, Counters, kLaterEight, kEight);
  AddInterleaved(Handle, Counters, kLaterQueues, kSixteen);
  AddPhyCounters(Handle, Xarn);
  return Finish(Xarn, Buffer);
}

AdlStatus _AdlXarnxvamGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  AdlStatus Result;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Prepare(Handle, Buffer, Length, &Result);
  if (Xarn == nullptr) return Result;
  uint64_t *Counters = Xarn->Statistics;
  // This family counts dropped packets as good ones and broadcasts as multicasts: both come out
  // again, but never below zero.
  uint64_t Missed = 0;
  for (uint32_t Index = 0; Index < kEight; ++Index) {
    const uint32_t Reading = _AdlXarnReadMac32(Handle, kMissedPackets + 4 * Index);
    Counters[5 + Index] += Reading;
    Missed += Reading;
  }
  Counters[ADL_XARN_STAT_MISSED_TOTAL] += Missed;
  Counters[ADL_XARN_STAT_GOOD_RECEIVED] += _AdlXarnReadMac32(Handle, kGoodReceived);
  if (Counters[ADL_XARN_STAT_GOOD_RECEIVED] >= Missed) Counters[ADL_XARN_STAT_GOOD_RECEIVED] -= Missed;
  const uint32_t Broadcasts = _AdlXarnReadMac32(Handle, kBroadcastReceived);
  Counters[ADL_XARN_STAT_BROADCAST_RECEIVED] += Broadcasts;
  Counters[ADL_XARN_STAT_MULTICAST_RECEIVED] += _AdlXarnReadMac32(Handle, kMulticastReceived);
  if (Counters[ADL_XARN_STAT_MULTICAST_RECEIVED] >= Broadcasts) Counters[ADL_XARN_STAT_MULTICAST_RECEIVED] -= Broadcasts;
  AddRuns(Handle, Counters, kXvam);
  AddInterleaved(Handle, Counters, kXvamEight, kEight);
  AddInterleaved(Handle, Counters, kXvamQueues, kSixteen);
  return Finish(Xarn, Buffer);
}

AdlStatus _AdlXarnClearStatistics(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlXarnInterface(Handle) == nullptr) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  (void)xarn_clear_hw_cntrs(&Xarn->Hw);
  std::memset(Xarn->Statistics, 0, sizeof(Xarn->Statistics));
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlXarnInterface(Handle) == nullptr) return _AdlXarnInvalidHandle();
  uint64_t *Counters = _AdlXarnInterface(Handle)->Statistics;
  if (Transmit == 1) Counters[ADL_XARN_STAT_PACKETS_SENT] += _AdlXarnReadMac32(Handle, kPacketsSent);
  if (Receive == 1) Counters[ADL_XARN_STAT_PACKETS_RECEIVED] += _AdlXarnReadMac32(Handle, kPacketsReceived);
  return ADL_SUCCESS;
}
