// The 40 GbE module's port statistics (83 counters from the port's registers, each against its
// baseline), VLAN tagging of the main VSI through the firmware's VLAN filters, and the
// promiscuous modes.
#include <cstring>

#include "adapters/module5/quarv_operations.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"

namespace {

// Trace area under which the VLAN-tagging failures are printed.
constexpr uint32_t kTraceVlan = 0x18;

// Which refresh reads a counter.
enum class Refresh { kReceive, kTransmit, kStatistics };

// One counter row: element indexes both Q->statistics.Counters and
// Q->statistics_baseline.Counters, reg is the port-0 address, and refresh selects which
// RefreshCounters pass reads the row.
struct Counter {
  uint32_t element;
  uint32_t reg;  // + 8 x port; 0 ends the table
  // A narrow counter passes 0 as its high register, which _AdlQuarvReadStatisticCounter takes as
  // "no upper half".
  bool wide;     // two registers: low at reg, high at reg + 4
  Refresh refresh;
};

constexpr uint32_t kBlock = 32;  // the stride of the counters kept per traffic class

// Every counter the port has; rows of the per-class blocks are generated below.
constexpr Counter kSingle[] = {
    {1, 0x3005A0, true, Refresh::kReceive},      {2, 0x3005C0, true, Refresh::kReceive},
    {3, 0x3005E0, true, Refresh::kReceive},      {4, 0x300600, false, Refresh::kReceive},
    {8, 0x300680, true, Refresh::kTransmit},     {9, 0x3009C0, true, Refresh::kTransmit},
    {10, 0x3009E0, true, Refresh::kTransmit},    {11, 0x300A00, true, Refresh::kTransmit},
    {12, 0x375400, false, Refresh::kTransmit},   {15, 0x300080, false, Refresh::kStatistics},
    {16, 0x3000E0, false, Refresh::kStatistics}, {17, 0x3000C0, false, Refresh::kStatistics},
    {18, 0x300020, false, Refresh::kStatistics}, {19, 0x300040, false, Refresh::kStatistics},
    {20, 0x3000A0, false, Refresh::kStatistics}, {21, 0x300140, false, Refresh::kStatistics},
    {22, 0x300160, false, Refresh::kStatistics}, {39, 0x300980, false, Refresh::kStatistics},
    {40, 0x3009A0, false, Refresh::kStatistics}, {71, 0x300100, false, Refresh::kStatistics},
    {72, 0x300560, false, Refresh::kStatistics}, {73, 0x300120, false, Refresh::kStatistics},
    {74, 0x300580, false, Refresh::kStatistics}, {81, 0x300060, false, Refresh::kStatistics},
    {0, 0, false, Refresh::kStatistics},
};

// Blocks of consecutive elements, one register kBlock bytes after the other.
struct Block {
  // A run of count elements starting at first_element, element first_element + i being read at reg
  // + kBlock * i.
  uint32_t first_element, count, reg;
  bool wide;
  Refresh refresh;
};
// For example, the {65, 6, 0x300480, true} row covers elements 65 to 70, and element 67 reads its
// low half at 0x300480 + 2 x 32 = 0x3004C0 and its high half at 0x3004C4, both plus the port
// offset; the zero-register row ends the walk.
constexpr Block kBlocks[] = {
    {23, 8, 0x300180, false, Refresh::kStatistics}, {31, 8, 0x300280, false, Refresh::kStatistics},
    {41, 8, 0x300780, false, Refresh::kStatistics}, {49, 8, 0x300880, false, Refresh::kStatistics},
    {57, 8, 0x300380, false, Refresh::kStatistics}, {65, 6, 0x300480, true, Refresh::kReceive},
    {75, 6, 0x3006A0, true, Refresh::kTransmit},    {0, 0, 0, false, Refresh::kStatistics},
};

// One element from its register (the port's copy) against its baseline.
void ReadCounter(AdlAdapterHandle *Handle, ADL_QUARV_ADAPTER_INTERFACE *Q, uint32_t Port, uint32_t Element,
                 uint32_t Reg, bool Wide) {
  // Port 2 of a counter at 0x3005A0 reads 0x3005A0 + 2 x ADL_QUARV_PORT_STRIDE, and its high half,
  // if wide, sits 4 bytes above that.
  const uint32_t Low = Reg + ADL_QUARV_PORT_STRIDE * Port;
  _AdlQuarvReadStatisticCounter(Handle, Low, Wide ? Low + 4 : 0, &Q->statistics.Counters[Element],
                                Q->statistics_baseline.Counters[Element]);
}

// Walks both tables and reads only the rows whose refresh matches Which. Each read replaces the
// stored counter with register minus baseline rather than adding to it, so a pass can be repeated
// without double counting. The port number is fetched once per pass.
void RefreshCounters(AdlAdapterHandle *Handle, ADL_QUARV_ADAPTER_INTERFACE *Q, Refresh Which) {
  const uint32_t Port = _AdlQuarvGetPortNumber(Handle);
  for (const Counter *c = kSingle; c->reg != 0; ++c)
    if (c->refresh == Which) ReadCounter(Handle, Q, Port, c->element, c->reg, c->wide);
  for (const Block *b = kBlocks; b->reg != 0; ++b)
    if (b->refresh == Which)
      for (uint32_t i = 0; i < b->count; ++i) ReadCounter(Handle, Q, Port, b->first_element + i, b->reg + kBlock * i, b->wide);
}

// Shared failure status for the admin-queue calls in the VLAN and promiscuous code.
AdlStatus CommandFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_AQ_COMMAND, "Admin Queue command failed"); }

// Layout of one firmware VLAN filter element: a 16-bit id, a flag byte and padding to 8 bytes, so
// an array of these can be handed to the add and remove commands as is.
struct VlanEntry {
  uint16_t Id;
  uint8_t Flags;
  uint8_t Reserved[5];
};
static_assert(sizeof(VlanEntry) == QUARV_VLAN_ELEMENT_SIZE, "the firmware reads 8-byte VLAN entries");

}  // namespace

// The low register is read first and the high one only when its address is nonzero, giving a
// 32-bit or 64-bit value. A register at 130 with a baseline of 100 stores 30.
void _AdlQuarvReadStatisticCounter(AdlAdapterHandle *Handle, uint32_t LowRegister, uint32_t HighRegister,
                                   uint64_t *Counter, uint64_t Baseline) {
  uint64_t Value = AdlReadRegister32Value(Handle, LowRegister);
  if (HighRegister != 0) Value |= uint64_t{AdlReadRegister32Value(Handle, HighRegister)} << 32;
  // A counter that wrapped below its baseline reads register + baseline.
  *Counter = Value >= Baseline ? Value - Baseline : Value + Baseline;
}

// Only a flag equal to 1 triggers its pass; the counters on the statistics refresh are left as
// they were.
AdlStatus _AdlQuarvUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (Transmit == 1) RefreshCounters(Handle, Q, Refresh::kTransmit);
  if (Receive == 1) RefreshCounters(Handle, Q, Refresh::kReceive);
  return ADL_SUCCESS;
}

// The size is checked before the buffer pointer and the handle, so a short size reports
// not-enough-space even with a null buffer. All three refresh passes run before exactly
// ADL_QUARV_STATISTICS_BYTES are copied out.
AdlStatus _AdlQuarvGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Size) {
  if (Size < ADL_QUARV_STATISTICS_BYTES) return _AdlQuarvError(ADL_QUARV_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (!AdlIsHandleValid(Handle, ADL_QUARV_FILE, __LINE__) || Q == nullptr)
    return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  RefreshCounters(Handle, Q, Refresh::kTransmit);
  RefreshCounters(Handle, Q, Refresh::kReceive);
  RefreshCounters(Handle, Q, Refresh::kStatistics);
  memcpy(Buffer, &Q->statistics, ADL_QUARV_STATISTICS_BYTES);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvClearStatistics(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // The baseline must be zero before the refresh below, otherwise the new baseline would be raw
  // registers minus the old one.
  memset(&Q->statistics, 0, sizeof(Q->statistics));
  memset(&Q->statistics_baseline, 0, sizeof(Q->statistics_baseline));
  // Against a zero baseline the refresh reads the raw registers: they become the baseline.
  (void)_AdlQuarvGetStatistics(Handle, &Q->statistics_baseline, sizeof(Q->statistics_baseline));
  // The refresh also wrote the raw values into Q->statistics, so they are wiped again to start
  // every counter at zero. The status of the refresh is ignored and the call succeeds once the
  // interface exists.
  memset(&Q->statistics, 0, sizeof(Q->statistics));
  return ADL_SUCCESS;
}

// Adds the raw CRC register to element 15 instead of reading it against its baseline, and returns
// the low 32 bits of the total. Element 15 is also a statistics-refresh row of kSingle, so the
// next _AdlQuarvGetStatistics overwrites this total with its baseline-relative value.
uint32_t _AdlQuarvGetCrcErrorCount(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return 0;
  constexpr uint32_t kCrcElement = 15;
  const uint32_t Port = _AdlQuarvGetPortNumber(Handle);
  Q->statistics.Counters[kCrcElement] += AdlReadRegister32Value(Handle, ADL_QUARV_REG_CRC_ERRORS + ADL_QUARV_PORT_STRIDE * Port);
  return static_cast<uint32_t>(Q->statistics.Counters[kCrcElement]);
}

AdlStatus _AdlQuarvSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // The main VSI's SEID is narrowed to the 16-bit VSI argument of the filter commands.
  const uint16_t Vsi = static_cast<uint16_t>(Q->main_vsi_seid);
  // The remove step names no VLAN of its own: VLAN 0, the untagged one.
  VlanEntry Remove = {};
  // The removal always runs first, whether tagging is being enabled or disabled; if it fails,
  // vlan_tagging keeps its previous value.
  Remove.Flags = ADL_QUARV_VLAN_FLAGS;
  if (quarv_aq_remove_vlan_filters(&Q->hw, Vsi, &Remove, 1, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceVlan, "%s", "Unable to disable VLAN tagging\n");
    return CommandFailed();
  }
  // Cleared before the add, so a failed enable leaves the flag at 0.
  Q->vlan_tagging = 0;
  if (Enable != 1) return ADL_SUCCESS;
  // Enabling installs one filter for each id from 1 to ADL_QUARV_VLAN_IDS in a single command.
  VlanEntry Entries[ADL_QUARV_VLAN_IDS] = {};
  for (uint32_t k = 0; k < ADL_QUARV_VLAN_IDS; ++k) {
    Entries[k].Id = static_cast<uint16_t>(k + 1);
    Entries[k].Flags = ADL_QUARV_VLAN_FLAGS;
  }
  if (quarv_aq_add_vlan_filters(&Q->hw, Vsi, Entries, ADL_QUARV_VLAN_IDS, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(kTraceVlan, "%s", "Unable to enable VLAN tagging\n");
    return CommandFailed();
  }
  Q->vlan_tagging = 1;
  return ADL_SUCCESS;
}

// Only the range of VlanId is checked: every id below ADL_QUARV_VLAN_ID_LIMIT reports the
// module-wide tagging flag, whether or not a filter was added for it.
bool _AdlQuarvIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr || VlanId >= ADL_QUARV_VLAN_ID_LIMIT) return false;
  return Q->vlan_tagging != 0;
}

AdlStatus _AdlQuarvSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mode) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // Both commands are always sent, even when the first one fails, and the result is success only
  // if both succeed.
  constexpr uint16_t kCallersVsi = 0;
  constexpr uint32_t kModeBit0 = 0x1, kModeBit1 = 0x2, kModeBit2 = 0x4;
  const int First = quarv_aq_set_promiscuous_bit2(&Q->hw, kCallersVsi, (Mode & kModeBit2) != 0 ? 1 : 0, nullptr);
  // The command's bit 0 comes from mode bit 1 and its bit 1 from mode bit 0.
  const int Second = quarv_aq_set_promiscuous_bits01(&Q->hw, kCallersVsi, (Mode & kModeBit1) != 0 ? 1 : 0,
                                                     (Mode & kModeBit0) != 0 ? 1 : 0, nullptr);
  return First == QUARV_SUCCESS && Second == QUARV_SUCCESS ? ADL_SUCCESS : CommandFailed();
}
