// The gigabit module's receive modes: VLAN tag stripping, insertion and filtering, the promiscuous
// and bad-packet bits of the receive control, receive addresses spread over pools, and the two
// traffic classes of type 62.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"

namespace {

// Set with VLAN tagging on and cleared with it off; chipset LAN parts get only this bit, since
// _AdlGavraSetVlanTagging returns right after writing the control register for them.
constexpr uint32_t kCtrlVlanMode = 0x40000000u;
// The two-bit VLAN filter field of the receive control: enabling clears both bits and sets only
// the lower one, while disabling clears only that lower bit.
constexpr uint32_t kRctlVlanFilterBits = 0x000C0000u, kRctlVlanFilter = 0x00040000u;
constexpr uint32_t kRctlStoreBadPackets = 0x4u;
constexpr uint32_t kVlanAllOn = 0xFFFFFFFFu, kVlanAlternate = 0xAAAAAAAAu;
// Word 1 holds IDs 32-63 and word 127 holds IDs 4064-4095; an ID's word is ID >> 5 masked to
// 0-127, and its bit is ID & 31.
constexpr uint32_t kVlanWordOff = 1, kVlanWordAlternate = 127, kVlanWordMask = 0x7F, kVlanBitMask = 31;
constexpr uint32_t kPromiscuousBroadcast = 0x8000u, kPromiscuousMulticast = 0x10u, kPromiscuousUnicast = 0x8u;
// Request bits taken by _AdlGavraSetPromiscuousMode, each mapped to one receive-control bit below.
constexpr uint32_t kRequestBroadcast = 4, kRequestMulticast = 2, kRequestUnicast = 1;
constexpr uint32_t kPoolControl = 0x581Cu;
// The OXCLAN type uses a 2-bit pool mode field in the multiple-queue register, all other types a
// 3-bit one.
constexpr uint32_t kPoolModeMask52 = 0x3u, kPoolMode52 = 0x2u, kPoolModeMask = 0x7u, kPoolMode = 0x3u;
constexpr uint32_t kPoolShift = 18, kAddressValid = 0x80000000u;
constexpr uint32_t kLowAddressEntries = 15, kSecondAddressTable = 0x5460u, kHighWordOffset = 4;
constexpr uint32_t kTrafficClasses = 2, kQueuesPerClass = 8;
constexpr uint32_t kTransmitBufferSize = 0x3404u, kTransmitSplit = 0x00140014u;
constexpr uint32_t kReceiveBufferSize = 0x2404u, kReceiveSplit = 0x00200020u;
constexpr uint32_t kCtrlExtTrafficClasses = 0x20000000u, kMrqcFirstQueueMode = 0x1u;

// Per-type pool settings looked up by _AdlGavraGetPoolConfiguration; Count is the pool number
// receive addresses are spread over.
struct PoolRow {
  uint32_t Type, Count, Second;
  uint8_t Flag;
};
// Searched in order; the UNSUPPORTED row is the sentinel and also the answer for any type not
// listed (1, 1, 1).
constexpr PoolRow kPools[] = {
    {ADL_GAVRA_OXCLAN, 2, 2, 0}, {ADL_GAVRA_GVNI, 4, 1, 1}, {ADL_GAVRA_GVPO, 8, 2, 0},
    {ADL_GAVRA_GVTI, 8, 1, 1},   {ADL_GAVRA_GVBO, 8, 1, 1}, {ADL_GAVRA_GVBU, 8, 1, 1},
    {ADL_GAVRA_UNSUPPORTED, 1, 1, 1},
};

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }
// Clear is applied before Set, so a bit in both ends set; if the read fails nothing is written.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  uint32_t Value = 0;
  if (AdlReadMacRegister32(Handle, Offset, &Value) != ADL_SUCCESS) return;
  Write(Handle, Offset, (Value & ~Clear) | Set);
}

uint32_t AddressHighWord(uint32_t Index) {
  // Entries 0-15 use RAH0 + 8n, later ones the second table's high word; e.g. entry 16 gives
  // 0x5460 + 4 + 128 = 0x54E4.
  return (Index <= kLowAddressEntries ? ADL_GAVRA_RAH0 : kSecondAddressTable + kHighWordOffset) + 8 * Index;
}

}  // namespace

AdlStatus _AdlGavraSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const bool ChipsetLan = _AdlGavraIsChipsetLan(_AdlGavraType(Handle));
  uint32_t Control = _AdlGavraReadMac32(Handle, GAVRA_CTRL);
  // Chipset LAN parts never read or write the receive control here, so Receive is left 0 for them.
  uint32_t Receive = ChipsetLan ? 0 : _AdlGavraReadMac32(Handle, GAVRA_RCTL);
  if (Enable != 0) {
    Control |= kCtrlVlanMode;
    Receive = (Receive & ~kRctlVlanFilterBits) | kRctlVlanFilter;
  } else {
    Control &= ~kCtrlVlanMode;
    Receive &= ~kRctlVlanFilter;
  }
  Write(Handle, GAVRA_CTRL, Control);
  if (ChipsetLan) return ADL_SUCCESS;
  Write(Handle, GAVRA_RCTL, Receive);
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // Alternating word 127 (0xAAAAAAAA) sets the odd bits, so only the odd IDs 4065-4095 pass in
  // that range.
  if (Enable != 0) {
    // Every ID passes but 32-63, and 4064-4095 alternate.
    for (uint32_t Word = 0; Word < ADL_GAVRA_VLAN_WORDS; ++Word) gavra_write_vfta_generic(Hw, Word, kVlanAllOn);
    gavra_write_vfta_generic(Hw, kVlanWordOff, 0);
    gavra_write_vfta_generic(Hw, kVlanWordAlternate, kVlanAlternate);
  } else {
    gavra_clear_vfta(Hw);
  }
  return ADL_SUCCESS;
}

bool _AdlGavraIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // Chipset LAN parts have no filter table programmed by this module, so every ID reports as
  // enabled.
  if (_AdlGavraIsChipsetLan(_AdlGavraType(Handle))) return true;
  // E.g. VLAN ID 100 reads word 3 (VFTA + 12) and tests bit 4.
  uint32_t Offset = GAVRA_VFTA + 4 * ((VlanId >> 5) & kVlanWordMask);
  // Types older than gvdo keep the table at another offset, so the address is translated.
  if (_AdlGavraHw(Handle)->mac.type < gavra_gvdo) Offset = gavra_translate_register_gvci(Offset);
  return (_AdlGavraReadMac32(Handle, Offset) >> (VlanId & kVlanBitMask) & 1) != 0;
}

AdlStatus _AdlGavraSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  SetBits(Handle, GAVRA_RCTL, Enable != 0 ? kRctlStoreBadPackets : 0, Enable != 0 ? 0 : kRctlStoreBadPackets);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint32_t Set = 0;
  if (Mask & kRequestBroadcast) Set |= kPromiscuousBroadcast;
  if (Mask & kRequestMulticast) Set |= kPromiscuousMulticast;
  if (Mask & kRequestUnicast) Set |= kPromiscuousUnicast;
  // All promiscuous bits are cleared first, so Mask 0 turns promiscuous reception off; e.g. Mask 5
  // sets 0x8008.
  SetBits(Handle, GAVRA_RCTL, Set, ADL_GAVRA_RCTL_PROMISCUOUS_BITS);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Count, uint32_t *Second, uint8_t *Flag) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  const PoolRow *Row = kPools;
  while (Row->Type != ADL_GAVRA_UNSUPPORTED && Row->Type != Type) ++Row;
  if (Count != nullptr) *Count = Row->Count;
  if (Second != nullptr) *Second = Row->Second;
  if (Flag != nullptr) *Flag = Row->Flag;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  const bool Type52 = Type == ADL_GAVRA_OXCLAN;
  if (Enable == 0) {
    // Disabling only clears the pool mode field; the pool bits already written into
    // receive-address entries stay.
    SetBits(Handle, ADL_GAVRA_MRQC, 0, Type52 ? kPoolModeMask52 : kPoolModeMask);
    return ADL_SUCCESS;
  }
  if (Type52) {
    SetBits(Handle, ADL_GAVRA_MRQC, kPoolMode52, kPoolModeMask52);
  } else {
    // The non-OXCLAN path zeroes the pool control register before selecting the pool mode.
    Write(Handle, kPoolControl, 0);
    SetBits(Handle, ADL_GAVRA_MRQC, kPoolMode, kPoolModeMask);
  }
  uint32_t Pools = 1;
  (void)_AdlGavraGetPoolConfiguration(Handle, &Pools, nullptr, nullptr);
  const uint32_t Addresses = AdlGetReceiveAddressCount(Handle);
  for (uint32_t Index = 0; Index < Addresses; ++Index) {
    // Addresses are dealt round-robin over the pools, e.g. with 8 pools entry 10 goes to pool 2.
    const uint32_t Pool = Index % Pools;
    uint32_t High = _AdlGavraReadMac32(Handle, AddressHighWord(Index));
    // GVNI and OXCLAN hold a pool number at bit 18 (pool 2 gives 0x80000); later types hold one
    // bit per pool (pool 2 gives bit 20); other types are written back unchanged. Bits are ORed,
    // so existing pool bits are kept.
    if (Type == ADL_GAVRA_GVNI || Type52) {
      High |= Pool << kPoolShift | kAddressValid;
    } else if (Type > ADL_GAVRA_GVNI) {
      High |= 1u << (Pool + kPoolShift) | kAddressValid;
    }
    Write(Handle, AddressHighWord(Index), High);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *ClassCount) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (ClassCount == nullptr) return ADL_INVALID_PARAMETER;
  *ClassCount = kTrafficClasses;
  // Only GVPO can run traffic classes; everything else, or a disable request, falls back to freed
  // receive resources and queue 0.
  if (Enable == 0 || _AdlGavraType(Handle) != ADL_GAVRA_GVPO) {
    (void)AdlFreeReceiveResources(Handle);
    (void)AdlSetCurrentTxQueue(Handle, 0);
    (void)AdlSetCurrentRxQueue(Handle, 0);
    return ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting TX FIFO size to 2 buffers of 20K\n");
  // Each register is split into two 16-bit halves, 0x14 = 20 and 0x20 = 32, matching the printed
  // buffer sizes.
  Write(Handle, kTransmitBufferSize, kTransmitSplit);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting RX FIFO size to 2 buffers of 32K\n");
  Write(Handle, kReceiveBufferSize, kReceiveSplit);
  SetBits(Handle, GAVRA_CTRL_EXT, kCtrlExtTrafficClasses, 0);
  SetBits(Handle, ADL_GAVRA_MRQC, kMrqcFirstQueueMode, 0);
  (void)AdlSetTxDescriptorType(Handle, 1);
  (void)AdlSetRxDescriptorType(Handle, 1);
  AdlStatus Status = ADL_SUCCESS;
  // Classes start at queues 0 and 8; the returned status is that of the last receive-queue call
  // only.
  for (uint32_t Class = 0; Class < kTrafficClasses; ++Class) {
    Status = AdlSetCurrentTxQueue(Handle, kQueuesPerClass * Class);
    Status = AdlSetCurrentRxQueue(Handle, kQueuesPerClass * Class);
  }
  return Status;
}
