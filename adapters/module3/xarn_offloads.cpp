// The 10 GbE module's offload switch and receive modes: a new offload mask switches on what it adds
// and off what it drops, in a fixed order, through HLREG0, the segmentation register set-up and the
// feature set-ups; beside it VLAN stripping and filtering, the promiscuous and bad-packet bits of
// the filter control, and receive addresses spread over pools.
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_txrx_xvam_rev0.h"
#include "controller/xarn/xarn_api.h"
#include "platform/adl_os.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"

namespace {

// HLREG0 bits: transmit CRC insertion, receive CRC stripping, transmit padding.
constexpr uint32_t kHlreg0TxCrc = 0x1u, kHlreg0RxCrcStrip = 0x2u, kHlreg0TxPad = 0x400u;
// These are offload mask bits, not HLREG0 bits: switching on any of them sets transmit CRC
// insertion in HLREG0.
constexpr uint32_t kHlreg0Checksums = ADL_XARN_OFFLOAD_IP_CHECKSUM | ADL_XARN_OFFLOAD_TCP_CHECKSUM |
                                      ADL_XARN_OFFLOAD_UDP_CHECKSUM | ADL_XARN_OFFLOAD_SCTP_CRC;
constexpr uint32_t kTupleFilters = ADL_XARN_OFFLOAD_TUPLE_FILTERS_SERVER | ADL_XARN_OFFLOAD_TUPLE_FILTERS;

// The segmentation register set-up: each register and the bits it gains and loses.
struct RegisterChange {
  // Each row is applied read-modify-write: the Clear bits are removed first, then the Set bits
  // added.
  uint32_t Offset, Set, Clear;
};
// The zero-offset row ends the table; the loop in _AdlXarnSetupSegmentationRegisters stops at it,
// so no register at offset 0 can be listed.
constexpr RegisterChange kSegmentationChanges[] = {
    {0x00900u, 0x80u, 0},
    {0x0102Cu, 0x1u, 0},
    {0x12000u, 0x1u, 0x2u},
    {ADL_XARN_HLREG0, kHlreg0RxCrcStrip, 0},
    {ADL_XARN_SRRCTL_LEGACY, 0x02000000u, 0},
    {ADL_XARN_RX_DMA_CONTROL, 0, 0x80u},
    {ADL_XARN_PSRTYPE, 0x110u, 0},
    {0, 0, 0},
};

// Receive modes.
constexpr uint32_t kVlanEtherType = 0x8100u, kVlanEtherTypeMask = 0xFFFFu;
constexpr uint32_t kVlanBit29 = 1u << 29, kVlanFilter = 1u << 30, kVlanStripXvam = 1u << 31;
constexpr uint32_t kRxdctlVlanStrip = 1u << 30, kRxdctl = 0x28u;
constexpr uint32_t kVlanAllOn = 0xFFFFFFFFu, kVlanAlternate = 0xAAAAAAAAu;
// A VLAN ID picks word ID >> 5 (7 bits) and bit ID & 31 of the filter table; the alternating
// pattern sets only the odd bits, so the odd IDs of its word pass.
constexpr uint32_t kVlanWordOff = 1, kVlanWordAlternate = 127, kVlanWordMask = 0x7F, kVlanBitMask = 31, kVlanWordShift = 5;
constexpr uint32_t kStoreBadPackets = 0x2u, kPromiscuousBits = 0x700u;
constexpr uint32_t kPromiscuousBroadcast = 0x400u, kPromiscuousMulticast = 0x100u, kPromiscuousUnicast = 0x200u;
// The caller's request bits for broadcast, multicast and unicast, mapped onto the FCTRL
// promiscuous bits above.
constexpr uint32_t kRequestBroadcast = 4, kRequestMulticast = 2, kRequestUnicast = 1;

// Pools.
constexpr uint32_t kPoolControlOn = ADL_XARN_POOL_CONTROL_ENABLE, kPoolControlBit1 = 0x2u, kRxDmaPools = ADL_XARN_RX_DMA_MULTI_QUEUE;
// The MRQC values for plain pools and for queue groups of 4 and of 2.
constexpr uint32_t kMrqcPools = 0x8u, kMrqcGroupOf4 = 0xAu, kMrqcGroupOf2 = 0xBu;
constexpr uint32_t kAllPools = 0xFFFFFFFFu;
// The first 16 receive addresses sit at 0x05400 and the rest at 0x0A200, 8 bytes apart, with the
// high word 4 bytes in; e.g. index 3 gives 0x0541C and index 16 gives 0x0A284.
constexpr uint32_t kRalLow = 0x05400u, kRalHigh = 0x0A200u, kRalStride = 8, kLowAddresses = 16;
// Each address owns two pool-select words, 8 bytes apart from the next address, covering pools
// 0-31 and 32-63.
constexpr uint32_t kRahPoolShift = 18, kPoolSelect = 0x0A600u, kPoolSelectStride = 8, kPoolsPerWord = 32;
// The first 16 PSRTYPE registers sit at one base and the rest at another; the queue-group size
// goes in bits 29-31.
constexpr uint32_t kLowPsrtypes = 16, kGroupShift = 29, kGroupMask = 7;
constexpr uint32_t kGroupOf2 = 2, kGroupOf4 = 4;

struct PoolRow {
  // Count is the pool count read by SpreadAddresses and _AdlXarnSetMultiQueueMode; Second and Flag
  // are handed back by _AdlXarnGetPoolConfiguration alongside it.
  uint32_t FirstType, LastType, Count, Second;
  uint8_t Flag;
};
// The last row is the fallback: types matching no earlier range get one pool.
constexpr PoolRow kPools[] = {
    {ADL_XARN_XVAM, ADL_XARN_XVAM, 16, 8, 0},
    {ADL_XARN_XVBE, ADL_XARN_XVEU, 64, 2, 1},
    {ADL_XARN_UNSUPPORTED, ADL_XARN_UNSUPPORTED, 1, 1, 1},
};

bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  // A bit named in both Set and Clear ends up set.
  _AdlXarnWriteMac32(Handle, Offset, (_AdlXarnReadMac32(Handle, Offset) & ~Clear) | Set);
}

// HLREG0 gains bits and the MAC is given time to take them.
AdlStatus SetHlreg0(AdlAdapterHandle *Handle, uint32_t Bits) {
  SetBits(Handle, ADL_XARN_HLREG0, Bits, 0);
  // The wait is paid on every call, so switching on several HLREG0 offloads waits once for each.
  AdlOsDelayMilliseconds(ADL_XARN_OFFLOAD_SETTLE_MS);
  return ADL_SUCCESS;
}

// Refused is set when the switch must stop at once with the answer.
AdlStatus SwitchOn(AdlAdapterHandle *Handle, uint32_t Set, uint32_t Mask, bool *Refused) {
  // Steps run in a fixed order and each overwrites Status, so the answer is that of the last step
  // that ran; an earlier failure is lost.
  const uint32_t Type = _AdlXarnType(Handle);
  AdlStatus Status = ADL_SUCCESS;
  if (Set & ADL_XARN_OFFLOAD_PARAMETER) Status = SetHlreg0(Handle, kHlreg0TxPad | kHlreg0TxCrc);
  if (Set & kHlreg0Checksums) Status = SetHlreg0(Handle, kHlreg0TxCrc);
  // Receive checksums need no register write here.
  if (Set & ADL_XARN_OFFLOAD_RX_CHECKSUMS) Status = ADL_SUCCESS;
  if (Set & ADL_XARN_OFFLOAD_SEGMENTATION) Status = _AdlXarnSetupSegmentationRegisters(Handle);
  // Link security is enabled without applying its defaults, from the settings already on the
  // handle.
  if (Set & ADL_XARN_OFFLOAD_MACLOK) Status = _AdlXarnSetupMaclok(Handle, 0, 1);
  // IPsec is refused when the requested mask also holds link security, whether newly added or
  // already on; the steps before it stay applied.
  if (Set & ADL_XARN_OFFLOAD_IPSEC) {
    // The two inline engines cannot work one packet together.
    if (Mask & ADL_XARN_OFFLOAD_MACLOK) {
      *Refused = true;
      return _AdlXarnError(ADL_ERROR_INITIALIZATION_FAILED, "Initialization Failed");
    }
    Status = _AdlXarnSetupIpsec(Handle, 0, 1);
  }
  if (Set & kTupleFilters) {
    // The filters are programmed, the reset takes the adapter back to a known state and loses
    // them, and they are programmed again on it.
    (void)_AdlXarnSetupTupleFilters(Handle, 1);
    (void)AdlResetAdapter(Handle);
    Status = _AdlXarnSetupTupleFilters(Handle, 1);
  }
  if (Set & ADL_XARN_OFFLOAD_CONGESTION) Status = _AdlXarnSetupCongestionNotification(Handle, 1);
  if (Set & ADL_XARN_OFFLOAD_FCOE_CRC) {
    // FCoE needs transmit CRC on the later families; traffic class is looked at only when FCoE is
    // not in the set, and in both cases the first family writes nothing.
    Status = Type > ADL_XARN_XVAM ? SetHlreg0(Handle, kHlreg0TxCrc) : ADL_SUCCESS;
  } else if (Set & ADL_XARN_OFFLOAD_TRAFFIC_CLASS) {
    Status = ADL_SUCCESS;
  }
  if (Set & ADL_XARN_OFFLOAD_TIME_SYNC) Status = _AdlXarnSetupTimeSync(Handle, 0, 1);
  if (Set & ADL_XARN_OFFLOAD_RSS) Status = _AdlXarnSetupRss(Handle, 1);
  if (Set & ADL_XARN_OFFLOAD_STEERIX) Status = _AdlXarnSetupSteerixFilters(Handle, 1);
  // The management filters get the whole requested mask, not just the added bits.
  if (Set & ADL_XARN_OFFLOAD_MANAGEMENT_FILTERS) Status = _AdlXarnSetupManagementTestFilters(Handle, 1, Mask);
  return Status;
}

// Switching off leaves HLREG0 and the segmentation registers as they are.
AdlStatus SwitchOff(AdlAdapterHandle *Handle, uint32_t Set, uint32_t Mask, AdlStatus Status) {
  // Status arrives from SwitchOn and is returned unchanged when no step here runs; the management
  // filters' answer is returned directly.
  if (Set & ADL_XARN_OFFLOAD_RX_CHECKSUMS) Status = ADL_SUCCESS;
  if (Set & ADL_XARN_OFFLOAD_MACLOK) Status = _AdlXarnSetupMaclok(Handle, 0, 0);
  if (Set & ADL_XARN_OFFLOAD_IPSEC) Status = _AdlXarnSetupIpsec(Handle, 0, 0);
  if (Set & ADL_XARN_OFFLOAD_TIME_SYNC) Status = _AdlXarnSetupTimeSync(Handle, 0, 0);
  if (Set & kTupleFilters) Status = _AdlXarnSetupTupleFilters(Handle, 0);
  if (Set & ADL_XARN_OFFLOAD_CONGESTION) Status = _AdlXarnSetupCongestionNotification(Handle, 0);
  if (Set & ADL_XARN_OFFLOAD_RSS) Status = _AdlXarnSetupRss(Handle, 0);
  if (Set & ADL_XARN_OFFLOAD_STEERIX) Status = _AdlXarnSetupSteerixFilters(Handle, 0);
  if (Set & ADL_XARN_OFFLOAD_MANAGEMENT_FILTERS) return _AdlXarnSetupManagementTestFilters(Handle, 0, Mask);
  return Status;
}

// _AdlXarnRxBlock gives the queue's register block; its RXDCTL is 0x28 into it.
uint32_t RxdctlOf(uint32_t Queue) { return _AdlXarnRxBlock(Queue) + kRxdctl; }
uint32_t AddressHighWord(uint32_t Index) { return (Index < kLowAddresses ? kRalLow : kRalHigh) + kRalStride * Index + 4; }
uint32_t PsrtypeOf(uint32_t Pool) { return (Pool < kLowPsrtypes ? ADL_XARN_PSRTYPE : ADL_XARN_PSRTYPE_HIGH) + 4 * Pool; }

// The handle's pool settings choose queue groups when pools are on with a group size.
bool QueueGroups(const AdlAdapterHandle *Handle) {
  // PoolCount serves as the group size here; 0 means plain pools.
  return Handle->PoolConfiguration.Enabled == 1 && Handle->PoolConfiguration.PoolCount != 0;
}

void EnablePools(AdlAdapterHandle *Handle, uint32_t Type) {
  if (Type == ADL_XARN_XVAM) {
    // The first family turns pools on in its own pool control, clearing bit 1, and sets
    // multi-queue in the receive DMA control.
    SetBits(Handle, ADL_XARN_POOL_CONTROL_XVAM, kPoolControlOn, kPoolControlBit1);
    SetBits(Handle, ADL_XARN_RX_DMA_CONTROL, kRxDmaPools, 0);
    return;
  }
  uint32_t Mrqc = _AdlXarnReadMac32(Handle, ADL_XARN_MRQC);
  const uint32_t Group = Handle->PoolConfiguration.PoolCount;
  // MRQC bits are only added: a group size other than 2 or 4 with groups on adds none, and bits
  // already set stay.
  if (!QueueGroups(Handle)) {
    Mrqc |= kMrqcPools;
  } else if (Group == kGroupOf4) {
    Mrqc |= kMrqcGroupOf4;
  } else if (Group == kGroupOf2) {
    Mrqc |= kMrqcGroupOf2;
  }
  _AdlXarnWriteMac32(Handle, ADL_XARN_MRQC, Mrqc);
  _AdlXarnWriteMac32(Handle, ADL_XARN_VT_CONTROL, 1);
  // Both enable words get all ones, turning receive on for pools 0-63.
  _AdlXarnWriteMac32(Handle, ADL_XARN_POOL_RECEIVE_ENABLES, kAllPools);
  _AdlXarnWriteMac32(Handle, ADL_XARN_POOL_RECEIVE_ENABLES + 4, kAllPools);
}

// Receive address i goes to pool i mod the pool count.
void SpreadAddresses(AdlAdapterHandle *Handle, uint32_t Type) {
  // Pools starts at 1 and takes the table's count; e.g. with 64 pools, address 40 goes to pool 40,
  // which is bit 8 of the second select word.
  uint32_t Pools = 1;
  (void)_AdlXarnGetPoolConfiguration(Handle, &Pools, nullptr, nullptr);
  const uint32_t Addresses = AdlGetReceiveAddressCount(Handle);
  for (uint32_t Index = 0; Index < Addresses; ++Index) {
    const uint32_t Pool = Index % Pools;
    if (Type == ADL_XARN_XVAM) {
      // On the first family the pool number is ORed into the address high word from bit 18; bits
      // already there are not cleared.
      SetBits(Handle, AddressHighWord(Index), Pool << kRahPoolShift, 0);
      continue;
    }
    const uint32_t Select = kPoolSelect + kPoolSelectStride * Index;
    const uint32_t Bit = 1u << (Pool % kPoolsPerWord);
    // The pool's bit goes into one select word and the other word is cleared.
    _AdlXarnWriteMac32(Handle, Select, Pool < kPoolsPerWord ? Bit : 0);
    _AdlXarnWriteMac32(Handle, Select + 4, Pool < kPoolsPerWord ? 0 : Bit);
  }
}

}  // namespace

// On holds offloads in Mask not yet enabled and Off those enabled but missing from Mask; e.g.
// enabled 0x5 and Mask 0x6 give On 0x2 and Off 0x1.
AdlStatus _AdlXarnSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  const uint32_t Enabled = AdlGetEnabledOffloads(Handle);
  // A set whose top bit is set counts as negative and is left alone whole.
  const int32_t On = static_cast<int32_t>(Mask & ~Enabled), Off = static_cast<int32_t>(Enabled & ~Mask);
  AdlStatus Status = ADL_SUCCESS;
  // Switching on comes first; a refusal returns at once, so nothing is switched off.
  if (On > 0) {
    bool Refused = false;
    Status = SwitchOn(Handle, static_cast<uint32_t>(On), Mask, &Refused);
    if (Refused) return Status;
  }
  // The off steps start from the on-status and replace it only when one of them runs.
  if (Off > 0) Status = SwitchOff(Handle, static_cast<uint32_t>(Off), Mask, Status);
  return Status;
}

AdlStatus _AdlXarnSetupSegmentationRegisters(AdlAdapterHandle *Handle) {
  // The first family and earlier return success without writing; the others switch interrupts off,
  // which is not undone here, and then apply each row.
  if (_AdlXarnType(Handle) <= ADL_XARN_XVAM) return ADL_SUCCESS;
  (void)AdlSetInterrupts(Handle, 0);
  for (const RegisterChange *Row = kSegmentationChanges; Row->Offset != 0; ++Row)
    SetBits(Handle, Row->Offset, Row->Set, Row->Clear);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  const uint32_t Type = _AdlXarnType(Handle);
  uint32_t Control = _AdlXarnReadMac32(Handle, ADL_XARN_VLNCTRL);
  if (Enable != 0) {
    // Enabling turns the filter on, clears bit 29 and puts 0x8100 into the low 16 bits; the first
    // family also strips tags through this register.
    Control = ((Control | kVlanFilter) & ~(kVlanBit29 | kVlanEtherTypeMask)) | kVlanEtherType;
    if (Type == ADL_XARN_XVAM) Control |= kVlanStripXvam;
  } else {
    Control &= ~(kVlanBit29 | kVlanFilter);
    if (Type == ADL_XARN_XVAM) Control &= ~kVlanStripXvam;
  }
  _AdlXarnWriteMac32(Handle, ADL_XARN_VLNCTRL, Control);
  // The later families strip per receive queue.
  if (Type > ADL_XARN_XVAM) {
    // Every receive queue of the interface gets the strip bit set or cleared in its RXDCTL.
    const uint32_t Queues = _AdlXarnInterface(Handle)->ReceiveQueueCount;
    for (uint32_t Queue = 0; Queue < Queues; ++Queue)
      SetBits(Handle, RxdctlOf(Queue), Enable != 0 ? kRxdctlVlanStrip : 0, Enable != 0 ? 0 : kRxdctlVlanStrip);
  }
  // Disabling clears the filter table through the controller code; the table is rewritten only on
  // enabling.
  if (Enable == 0) {
    (void)xarn_clear_vfta(_AdlXarnHw(Handle));
    return ADL_SUCCESS;
  }
  // Every ID passes but 32-63, and 4064-4095 alternate.
  for (uint32_t Word = 0; Word < ADL_XARN_VLAN_WORDS; ++Word) _AdlXarnWriteMac32(Handle, ADL_XARN_VFTA + 4 * Word, kVlanAllOn);
  _AdlXarnWriteMac32(Handle, ADL_XARN_VFTA + 4 * kVlanWordOff, 0);
  _AdlXarnWriteMac32(Handle, ADL_XARN_VFTA + 4 * kVlanWordAlternate, kVlanAlternate);
  return ADL_SUCCESS;
}

bool _AdlXarnIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId) {
  if (!Valid(Handle)) return false;
  // e.g. ID 100 reads word 3 and tests bit 4.
  const uint32_t Word = _AdlXarnReadMac32(Handle, ADL_XARN_VFTA + 4 * ((VlanId >> kVlanWordShift) & kVlanWordMask));
  return (Word >> (VlanId & kVlanBitMask) & 1) != 0;
}

AdlStatus _AdlXarnSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  // Only the store-bad-packets bit changes; the other FCTRL bits stay.
  SetBits(Handle, ADL_XARN_FCTRL, Enable != 0 ? kStoreBadPackets : 0, Enable != 0 ? 0 : kStoreBadPackets);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  uint32_t Set = 0;
  if (Mask & kRequestBroadcast) Set |= kPromiscuousBroadcast;
  if (Mask & kRequestMulticast) Set |= kPromiscuousMulticast;
  if (Mask & kRequestUnicast) Set |= kPromiscuousUnicast;
  // All three promiscuous bits are cleared and the requested ones set, so Mask 0 turns them all
  // off and Mask 5 leaves broadcast and unicast on.
  SetBits(Handle, ADL_XARN_FCTRL, Set, kPromiscuousBits);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Count, uint32_t *Second, uint8_t *Flag) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  const uint32_t Type = _AdlXarnType(Handle);
  const PoolRow *Row = kPools;
  while (Row->FirstType != ADL_XARN_UNSUPPORTED && (Type < Row->FirstType || Type > Row->LastType)) ++Row;
  if (Count != nullptr) *Count = Row->Count;
  if (Second != nullptr) *Second = Row->Second;
  if (Flag != nullptr) *Flag = Row->Flag;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  const uint32_t Type = _AdlXarnType(Handle);
  // Disabling touches the pool-enable bits; the later families also zero VT control and both pool
  // receive enables.
  if (Enable == 0) {
    if (Type == ADL_XARN_XVAM) {
      SetBits(Handle, ADL_XARN_POOL_CONTROL_XVAM, 0, kPoolControlOn);
      SetBits(Handle, ADL_XARN_RX_DMA_CONTROL, 0, kRxDmaPools);
    } else {
      SetBits(Handle, ADL_XARN_MRQC, 0, kMrqcPools);
      _AdlXarnWriteMac32(Handle, ADL_XARN_VT_CONTROL, 0);
      _AdlXarnWriteMac32(Handle, ADL_XARN_POOL_RECEIVE_ENABLES, 0);
      _AdlXarnWriteMac32(Handle, ADL_XARN_POOL_RECEIVE_ENABLES + 4, 0);
    }
    return ADL_SUCCESS;
  }
  // Pools are enabled before the receive addresses are spread over them.
  EnablePools(Handle, Type);
  SpreadAddresses(Handle, Type);
  if (Type > ADL_XARN_XVAM && QueueGroups(Handle)) {
    uint32_t Pools = 1;
    (void)_AdlXarnGetPoolConfiguration(Handle, &Pools, nullptr, nullptr);
    // The group size's low 3 bits go to bits 29-31; e.g. PoolCount 4 gives 0x80000000. Each
    // PSRTYPE is written whole, replacing bits such as those the segmentation set-up added.
    const uint32_t Layout = (Handle->PoolConfiguration.PoolCount & kGroupMask) << kGroupShift;
    for (uint32_t Pool = 0; Pool < Pools; ++Pool) _AdlXarnWriteMac32(Handle, PsrtypeOf(Pool), Layout);
  }
  return ADL_SUCCESS;
}
