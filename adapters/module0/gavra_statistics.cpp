// The gigabit statistics block: 84 running 64-bit totals of the controller's read-to-clear
// counters. Every read of a counter is added at once, so nothing counted is lost between calls;
// the block goes out to callers as it is.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_statistics.h"
#include "controller/gavra/gavra_api.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"

namespace {

// Read by _AdlGavraGetCrcErrorCount and _AdlGavraUpdatePacketCounts rather than from the table, so
// _AdlGavraGetStatistics harvests them through those calls first.
constexpr uint32_t kCrcErrors = 0x4000, kAlignmentErrors = 0x4004;
constexpr uint32_t kPacketsReceived = 0x40D0, kPacketsTransmitted = 0x40D4;

// Which library MAC types have a counter.
enum class When : uint8_t {
  kAlways,
  // Type greater than 2.
  kAboveTwo,
  kAboveTwoButFlashless,  // above 2, but not 68 and 69
  // Above 2 and below the first server type GVNI.
  kThreeTo59,
  // GVNI and every later type.
  kFrom60,
  kAboveSix,
  // Sentinel ending the table; Counts returns false for it.
  kEnd,
};

// One counter read: its register, the slot in the statistics block it is added to, and which types
// have it.
struct CounterRow {
  uint32_t Register;
  uint8_t Index;
  // E.g. 0x40C8 is read as the low half and 0x40CC as the high half, joined into one 64-bit value.
  bool Pair;  // low register, then the high one at Register + 4
  When Types;
};

// In the order the counters are read; 0x40FC is read twice on the server families, the second
// read going to its own place.
constexpr CounterRow kCounters[] = {
    {0x4080, 29, false, When::kAlways},
    {0x4018, 6, false, When::kAlways},
    {0x401C, 7, false, When::kAlways},
    {0x4020, 8, false, When::kAlways},
    {0x4028, 9, false, When::kAlways},
    {0x4030, 10, false, When::kAlways},
    {0x40D8, 44, false, When::kAlways},
    {0x40DC, 45, false, When::kAlways},
    {0x40E0, 46, false, When::kAlways},
    {0x40E4, 47, false, When::kAlways},
    {0x40E8, 48, false, When::kAlways},
    {0x40EC, 49, false, When::kAlways},
    {0x40F0, 50, false, When::kAlways},
    {0x40F4, 51, false, When::kAlways},
    {0x404C, 16, false, When::kAlways},
    {0x4054, 18, false, When::kAlways},
    {0x40C8, 41, true, When::kAlways},
    {0x4090, 31, true, When::kAlways},
    {0x4034, 11, false, When::kAboveTwoButFlashless},
    {0x40F8, 52, false, When::kAboveTwo},
    {0x40FC, 53, false, When::kAboveTwo},
    {0x4074, 26, false, When::kAlways},
    {0x4008, 2, false, When::kAlways},
    {0x4038, 12, false, When::kAlways},
    {0x4010, 4, false, When::kAlways},
    {0x4014, 5, false, When::kAlways},
    {0x4040, 14, false, When::kAlways},
    {0x4048, 15, false, When::kAlways},
    {0x4050, 17, false, When::kAlways},
    {0x4058, 19, false, When::kAlways},
    {0x405C, 20, false, When::kAlways},
    {0x4060, 21, false, When::kAlways},
    {0x4064, 22, false, When::kAlways},
    {0x4068, 23, false, When::kAlways},
    {0x406C, 24, false, When::kAlways},
    {0x4070, 25, false, When::kAlways},
    {0x4078, 27, false, When::kAlways},
    {0x407C, 28, false, When::kAlways},
    {0x40A0, 32, false, When::kAlways},
    {0x40A4, 33, false, When::kAlways},
    {0x40A8, 34, false, When::kAlways},
    {0x40AC, 35, false, When::kAlways},
    {0x40B0, 36, false, When::kAlways},
    {0x4088, 30, true, When::kAlways},
    {0x40C0, 40, true, When::kAlways},
    {0x400C, 3, false, When::kAboveTwo},
    {0x403C, 13, false, When::kThreeTo59},
    {0x402C, 63, false, When::kFrom60},
    {0x403C, 64, false, When::kFrom60},
    {0x4044, 65, false, When::kFrom60},
    {0x40FC, 66, false, When::kFrom60},
    {0x4104, 67, false, When::kFrom60},
    {0x4108, 68, false, When::kFrom60},
    {0x410C, 69, false, When::kFrom60},
    {0x4110, 70, false, When::kFrom60},
    {0x411C, 71, false, When::kFrom60},
    {0x4118, 72, false, When::kFrom60},
    {0x4124, 73, false, When::kFrom60},
    {0x4128, 74, true, When::kFrom60},
    {0x4130, 75, true, When::kFrom60},
    {0x4138, 76, false, When::kFrom60},
    {0x40B4, 37, false, When::kAboveSix},
    {0x40B8, 38, false, When::kAboveSix},
    {0x40BC, 39, false, When::kAboveSix},
    {0, 0, false, When::kEnd},
};

// Type limits compared by Counts; the comparisons rely on the numeric order of the MAC types.
constexpr uint32_t kLastSmallType = 2, kLastOldType = 6, kFirstServerType = ADL_GAVRA_GVNI;

// Decides whether a table row applies to this MAC type; rows sharing a register, like 0x403C for
// slots 13 and 64, have exclusive conditions so only one of them reads it.
bool Counts(When Types, uint32_t Type) {
  switch (Types) {
    case When::kAlways:
      return true;
    case When::kAboveTwo:
      return Type > kLastSmallType;
    case When::kAboveTwoButFlashless:
      return Type > kLastSmallType && Type != ADL_GAVRA_GVXA && Type != ADL_GAVRA_GVYE;
    case When::kThreeTo59:
      return Type > kLastSmallType && Type < kFirstServerType;
    case When::kFrom60:
      return Type >= kFirstServerType;
    case When::kAboveSix:
      return Type > kLastOldType;
    case When::kEnd:
      break;
  }
  return false;
}

// A failed read adds what it left, 0 when it stored nothing.
uint32_t Read(AdlAdapterHandle *Handle, uint32_t Register) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Register, &Value);
  return Value;
}

void Accumulate(AdlAdapterHandle *Handle, uint32_t Register, uint8_t Index) {
  // The block is a running total: each read's value is added, never stored over the previous sum.
  _AdlGavraInterface(Handle)->Statistics.Counters[Index] += Read(Handle, Register);
}

}  // namespace

AdlStatus _AdlGavraUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Only the value 1 selects a counter; any other nonzero value skips it.
  if (Transmit == 1) Accumulate(Handle, kPacketsTransmitted, ADL_GAVRA_STAT_TRANSMITTED_PACKETS);
  if (Receive == 1) Accumulate(Handle, kPacketsReceived, ADL_GAVRA_STAT_RECEIVED_PACKETS);
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetCrcErrorCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  Accumulate(Handle, kCrcErrors, ADL_GAVRA_STAT_CRC_ERRORS);
  // The alignment counter is only read for types above 2, but its stored total is added into the
  // result for every type.
  if (_AdlGavraType(Handle) > kLastSmallType) Accumulate(Handle, kAlignmentErrors, ADL_GAVRA_STAT_ALIGNMENT_ERRORS);
  const uint64_t *Counters = _AdlGavraInterface(Handle)->Statistics.Counters;
  // The 64-bit sum is truncated, e.g. a total of 0x100000005 returns 5.
  return static_cast<uint32_t>(Counters[ADL_GAVRA_STAT_CRC_ERRORS] + Counters[ADL_GAVRA_STAT_ALIGNMENT_ERRORS]);
}

AdlStatus _AdlGavraGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  (void)_AdlGavraUpdatePacketCounts(Handle, 1, 1);
  (void)_AdlGavraGetCrcErrorCount(Handle);
  AdlGavraStatistics &Block = _AdlGavraInterface(Handle)->Statistics;
  // Walks the table up to the sentinel row, skipping rows whose condition fails for this type.
  for (const CounterRow *Row = kCounters; Row->Types != When::kEnd; ++Row) {
    if (!Counts(Row->Types, Type)) continue;
    uint64_t Value = Read(Handle, Row->Register);
    if (Row->Pair) Value |= uint64_t{Read(Handle, Row->Register + 4)} << 32;
    Block.Counters[Row->Index] += Value;
  }
  // The hardware is harvested whatever the buffer: its counts are in the block now.
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  // The whole block must fit; no partial copy is made.
  if (Length < sizeof(Block)) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  std::memcpy(Buffer, &Block, sizeof(Block));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraClearStatistics(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The hardware counters are cleared before the totals, so counts read afterwards start from zero
  // in both places.
  gavra_clear_hw_cntrs(_AdlGavraHw(Handle));
  std::memset(&_AdlGavraInterface(Handle)->Statistics, 0, sizeof(AdlGavraStatistics));
  return ADL_SUCCESS;
}
