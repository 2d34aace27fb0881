// The gigabit module's virtual-function handle: the device record of a VF of the SR-IOV server
// part, the handle that opens its physical function beside itself, the VF's own operation table,
// its register window with the list of registers a VF has, its queues, statistics, link (the
// parent's) and mailbox.
//
// A VF is found by its routing ID: the PF's plus the First VF offset plus its number times the VF
// stride, so its number is read back from the same capability.
#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_statistics.h"
#include "adapters/module0/gavra_vfs.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mbx.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/pciexp_i.h"
#include "src/transmit_pool.h"

namespace {

// The parent's SR-IOV capability.
constexpr uint32_t kOffsetAndStride = 0x174, kSystemPageSize = 0x180, kVfBar0 = 0x184, kVfBar3 = 0x190;
// The page-size register counts 4 KB pages, so it is shifted by 12. The result is raised to at
// least 16 KB, the size of each VF window mapped below.
constexpr uint32_t kPageShift = 12, kSmallestPage = 0x4000;
// The offset-and-stride dword holds the First VF offset in its low 16 bits and the VF stride in
// its high 16 bits.
constexpr uint32_t kFirstVfOffsetMask = 0xFFFF, kVfStrideShift = 16;
// The low three bits of a memory BAR are type flags, not address bits, so they are masked off
// before the BAR is used as a base.
constexpr uint32_t kBarAddressMask = ~0x7u;

constexpr uint16_t kVfDeviceId = 0x10CA;
constexpr uint32_t kNetworkClass = 2;
constexpr uint32_t kVfBarCount = 2;
// This many bytes of the parent's configuration space are copied so the controller code can tell
// its MAC type.
constexpr uint32_t kConfigCopyBytes = 256;
constexpr int32_t kInvalidPciSlot = 0x4002;

// The VF's own register window and MSI-X table.
constexpr uint32_t kVfRegisterSpace = 0x4000, kVfMsixSpace = 0x4000;
constexpr uint32_t kVfQueues = 2;
// Caps the reported largest packet; the OS buffer limit can lower it further.
constexpr uint32_t kVfLargestPacket = 9216;
constexpr uint32_t kInterruptVectorMask = 7;
constexpr uint32_t kSupportedOffloads = 0x2055;

// Registers a VF has (below kVfRegisterSpace): single offsets closed by a marker row, then
// ranges closed by an empty range.
constexpr uint32_t kListEnd = 0xFFFFFFFF;
constexpr uint32_t kLegalRegisters[] = {
    0x0000, 0x0004, 0x0008, 0x0C40, 0x0F04, 0x0F10, 0x0F14, 0x0F18, 0x0F34, 0x0F3C, 0x0F40, 0x0F44, 0x0F48, 0x0F50, 0x1048,
    0x1520, 0x1524, 0x1528, 0x152C, 0x1530, 0x1580, 0x1680, 0x1684, 0x1688, 0x1700, 0x1740, 0x24E8, 0x2828,
    0x2830, 0x2928, 0x2930, 0x30E8, 0x34E8, 0x3828, 0x3838, 0x383C, 0x3928, 0x3938, 0x393C, kListEnd,
};
struct RegisterRange {
  uint32_t First, Last;
};
constexpr RegisterRange kLegalRanges[] = {
    {0x0800, 0x083F}, {0x2800, 0x2818}, {0x2900, 0x2918}, {0x3800, 0x3818}, {0x3900, 0x3918}, {0, 0},
};

// Queue registers: queues 0-3 at 256-byte steps, queues 4 and up in the upper blocks.
constexpr uint32_t kLowQueues = 4;
// Each queue register has a low-block base for queues 0-3 and a high-block base for the rest;
// QueueRegister picks between them.
constexpr uint32_t kRxDescriptorControl = 0x2828, kRxDescriptorControlHigh = 0xC028;
constexpr uint32_t kRxHead = 0x2810, kRxHeadHigh = 0xC010, kRxTail = 0x2818, kRxTailHigh = 0xC018;
constexpr uint32_t kSplitReceiveControl = 0x280C, kSplitReceiveControlHigh = 0xC00C;
constexpr uint32_t kTxDescriptorControl = 0x3828, kTxDescriptorControlHigh = 0xE028;
constexpr uint32_t kLowQueueStride = 256, kHighQueueStride = 64;
// Bit 25 of a descriptor-control register; it is set or cleared to switch that queue on or off.
constexpr uint32_t kQueueEnable = 0x2000000;
// Split receive control: buffer size in KB (bits 0-6), header size (8-13), descriptor type
// (25-27), drop when no descriptor (31).
constexpr uint32_t kSplitBufferThreshold = 2048, kSplitBufferShift = 10;
// Clears the header-size field (bits 8-13) and bits 25-26 of the descriptor type, so a type
// written at bit 25 replaces what was there.
constexpr uint32_t kSplitClearedBits = 0x00003F00 | 0x06000000, kSplitTypeShift = 25, kSplitDrop = 0x80000000;
constexpr uint32_t kVfOffloadControl = 0x5AD0, kVfOffloadValue = 0x59010000;

// The parent's registers a VF switches its own side on in.
constexpr uint32_t kParentTransmitEnables = 0x0C90, kParentReceiveEnables = 0x0C8C;
// The parent's transmitter is switched on by this bit only when it is found clear.
constexpr uint32_t kParentTransmitControl = 0x0400, kTransmitEnable = 0x2;
// All of these receive bits must already be set in the parent's control register, or they are set
// together.
constexpr uint32_t kParentReceiveControl = 0x0100, kReceiveBits = 0x801A;

constexpr uint32_t kStatus = 0x0008, kStatusLinkUp = 0x2;

// The VF's statistics: packets and octets wrap at 32 bits, so each is carried on with its wrap
// count; the multicast count is taken as it reads.
constexpr uint32_t kVfReceivedPackets = 0x0F10, kVfTransmittedPackets = 0x0F14;
constexpr uint32_t kVfReceivedOctets = 0x0F18, kVfTransmittedOctets = 0x0F34, kVfMulticastReceived = 0x0F3C;
// Slots in Statistics.Counters. The "Copy" slots repeat a total that is also kept in another slot.
constexpr uint32_t kStatReceivedPacketsCopy = 26, kStatMulticast = 28, kStatTransmittedPacketsCopy = 29;
constexpr uint32_t kStatReceivedOctetsCopy = 30, kStatTransmittedOctetsCopy = 31;
constexpr uint32_t kStatReceivedOctets = 40, kStatTransmittedOctets = 41;
// The running totals, each with its wrap count, and where in the block each goes.
enum RunningCount { kRunTransmittedPackets, kRunReceivedPackets, kRunReceivedOctets, kRunTransmittedOctets, kRunning };
// Indexed by RunningCount: the VF register each running total is read from.
constexpr uint32_t kRunningRegister[kRunning] = {kVfTransmittedPackets, kVfReceivedPackets, kVfReceivedOctets,
                                                 kVfTransmittedOctets};
// Also indexed by RunningCount: the Statistics.Counters slot each total is published to.
constexpr uint32_t kRunningIndex[kRunning] = {ADL_GAVRA_STAT_TRANSMITTED_PACKETS, ADL_GAVRA_STAT_RECEIVED_PACKETS,
                                              kStatReceivedOctets, kStatTransmittedOctets};

// The mailbox: the VF has one, number 0.
constexpr uint16_t kVfMailbox = 0;
// A sent message waits up to 500 × 5 ms ≈ 2.5 s for its acknowledgement. A receive polls up to 501
// times, 1 ms apart.
constexpr uint32_t kAckPolls = 500, kAckPollMs = 5, kMessagePolls = 501, kMessagePollMs = 1;

// Delays after a hardware reset, after stopping the units, and before the reset done on release.
constexpr uint32_t kResetSettleMs = 5, kStopWaitMs = 500, kReleaseWaitMs = 10;

// The private block of a VF handle: the gigabit block first (the module's routines that the VF
// shares take it as such), then what only a VF keeps. The link-up flag is per handle, so a change
// seen through one VF is still reported through another. A VF's counters are not cleared by
// reading them, so a clear of the statistics notes where they stood, and the block shows what
// came since.
struct AdlGavraVirtInterface {
  // Must stay the first member: Virt() and _AdlGavraInterface() both treat the handle's
  // AdapterInterface as this block.
  ADL_GAVRA_ADAPTER_INTERFACE Base;
  // The 64-bit totals built from the 32-bit VF registers, indexed by RunningCount.
  uint64_t Running[kRunning];
  // How many times each register has been seen to wrap. It supplies the upper 32 bits of the
  // matching Running total.
  uint32_t WrapCounts[kRunning];
  // The Running value at the last clear. Published counters are Running minus this.
  uint64_t ClearedAt[kRunning];
  // The raw multicast register at the last clear. The published count is the 32-bit difference
  // from it.
  uint32_t MulticastClearedAt;
  // Starts at 1 in InitializeAdapter, so the first HasLinkStatusChanged reports a change only if
  // the link reads down.
  uint8_t LinkUp;
};

// Builds the module's error status for a location that is not a VF of a supported parent.
AdlStatus InvalidPciSlot() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, kInvalidPciSlot, "Invalid PCI Slot");
}
AdlStatus AllocationFailed() { return _AdlGavraError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }
AdlStatus InitializationFailed() { return _AdlGavraError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"); }
AdlStatus Timeout() { return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error"); }

// The cast holds because InitializeAdapter allocates the block as AdlGavraVirtInterface with Base
// first. It yields null once ReleaseAll has cleared AdapterInterface.
AdlGavraVirtInterface *Virt(AdlAdapterHandle *Handle) {
  return reinterpret_cast<AdlGavraVirtInterface *>(_AdlGavraInterface(Handle));
}

// Reads the dword holding Offset (index Offset / 4). A failed read is not reported and gives 0,
// which makes a stride of 0 and so matches no VF.
uint32_t ConfigDword(AdlDeviceLocation Location, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadPciConfig32(Location, Offset / 4, &Value);
  return Value;
}

// Packs bus, device and function into a 16-bit routing ID. For example, bus 3, device 0, function
// 0 gives 0x300 = 768.
uint32_t RoutingId(uint32_t LocationWord) {
  return static_cast<uint32_t>(ADL_LOCATION_BUS(LocationWord)) << 8 |
         static_cast<uint32_t>(ADL_LOCATION_DEVICE(LocationWord)) << 3 | ADL_LOCATION_FUNCTION(LocationWord);
}

// The VF's number from where it sits behind its parent; false when no VF of the parent sits there.
bool _AdlGavraGetVfNumber(AdlDeviceLocation Vf, AdlDeviceLocation Parent, uint32_t *Number) {
  // Example: with the parent at 768 and an offset-and-stride of 0x00020080, First is 768 + 128 =
  // 896 and Stride is 2. A VF at 902 gives (902 − 896) / 2 = 3.
  const uint32_t OffsetAndStride = ConfigDword(Parent, kOffsetAndStride);
  const uint32_t First = RoutingId(Parent.LocationWord) + (OffsetAndStride & kFirstVfOffsetMask);
  const uint32_t Stride = OffsetAndStride >> kVfStrideShift, Own = RoutingId(Vf.LocationWord);
  // Own < First is tested before subtracting so the unsigned difference cannot wrap. A stride of 0
  // is refused before it divides. A routing ID between two VFs fails the remainder test.
  if (Stride == 0 || Own < First || (Own - First) % Stride != 0) return false;
  *Number = (Own - First) / Stride;
  return true;
}

uint64_t PageSize(AdlDeviceLocation Parent) {
  // Example: a register value of 1 gives 4 KB, raised to 16 KB; a value of 16 gives 64 KB. The
  // 64-bit type keeps large values from overflowing when later multiplied by the VF number.
  const uint64_t Page = uint64_t{ConfigDword(Parent, kSystemPageSize)} << kPageShift;
  return Page < kSmallestPage ? kSmallestPage : Page;
}

bool _AdlGavraVirtIsRegisterLegal(uint32_t Offset) {
  // Scans single offsets until the kListEnd marker, then ranges until one whose Last is 0. A range
  // ending at 0 would end the scan early.
  for (const uint32_t *Entry = kLegalRegisters; *Entry != kListEnd; ++Entry)
    if (*Entry == Offset) return true;
  for (const RegisterRange *Range = kLegalRanges; Range->Last != 0; ++Range)
    if (Offset >= Range->First && Offset <= Range->Last) return true;
  return false;
}

uint32_t QueueRegister(uint32_t Low, uint32_t High, uint32_t Queue) {
  // Example: queue 1 gives 0x2828 + 256 = 0x2928. Queue 4 gives 0xC028 + 64 × 4 = 0xC128, because
  // the high block is stepped by the full queue number.
  return Queue < kLowQueues ? Low + kLowQueueStride * Queue : High + kHighQueueStride * Queue;
}

void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  // Read-modify-write; other bits keep the value just read.
  _AdlGavraWriteMac32(Handle, Offset, _AdlGavraReadMac32(Handle, Offset) | Bits);
}
void ClearBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  _AdlGavraWriteMac32(Handle, Offset, _AdlGavraReadMac32(Handle, Offset) & ~Bits);
}

// Set by InitializeAdapter from the routing-ID arithmetic. It picks the VF's bit in the parent's
// enable registers and its receive-address entry.
uint32_t VfNumber(AdlAdapterHandle *Handle) { return Handle->VirtualFunctionIndex; }

void _AdlGavraAccumulateCounter(uint64_t *Counter, uint32_t Reading, uint32_t *Wraps) {
  // A reading below the low 32 bits of the total means the register wrapped. Example: a total of
  // 0x1_FFFFFF00 with 1 wrap and a reading of 0x10 becomes 0x2_00000010. At most one wrap between
  // two readings can be seen.
  if (Reading < static_cast<uint32_t>(*Counter)) ++*Wraps;
  *Counter = uint64_t{*Wraps} << 32 | Reading;
}

void Unmap(AdlAdapterHandle *Handle) {
  // Each mapping is undone only if present, and both are zeroed afterwards, so a second call does
  // nothing.
  if (Handle->MsixTableBase != 0) {
    (void)AdlOsUnmapPhysicalMemory(Handle->MsixTableBase, Handle->MsixTableBasePhysical, kVfMsixSpace);
  }
  if (Handle->RegisterBase != 0) {
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, kVfRegisterSpace);
  }
  Handle->MsixTableBase = Handle->MsixTableBasePhysical = 0;
  Handle->RegisterBase = Handle->RegisterBasePhysical = 0;
}

// What the handle took for itself, given back: the queues, the mappings and the block.
void ReleaseAll(AdlAdapterHandle *Handle) {
  // Null when the block was never allocated or was already released; then only the mappings and
  // the loopback block are handled.
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  if (Block != nullptr) {
    (void)_AdlGavraFreeTransmitResources(Handle);
    (void)_AdlGavraFreeReceiveResources(Handle);
    // The queue arrays are freed only after the transmit and receive resources they describe are
    // freed.
    AdlOsFreeMemory(Block->TransmitQueues, __FILE__, __LINE__);
    AdlOsFreeMemory(Block->ReceiveQueues, __FILE__, __LINE__);
  }
  Unmap(Handle);
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  // Cleared so _AdlGavraVirtReleaseAdapter sees a handle that gave everything back and returns at
  // once.
  Handle->AdapterInterface = nullptr;
  AdlOsFreeMemory(Handle->LoopbackRestoreBlock, __FILE__, __LINE__);
  Handle->LoopbackRestoreBlock = nullptr;
}

void ReleaseParent(AdlAdapterHandle *Handle) {
  // Closes the parent handle opened by InitializeAdapter. It is nulled so a second release does
  // not close it twice.
  if (Handle->ParentHandle != nullptr) (void)AdlReleaseAdapter(Handle->ParentHandle);
  Handle->ParentHandle = nullptr;
}

// The failure path of InitializeAdapter: parent, memory and mappings are released, then the
// operation table is cleared, and the caller's status is passed through.
AdlStatus Abandon(AdlAdapterHandle *Handle, AdlStatus Status) {
  ReleaseParent(Handle);
  ReleaseAll(Handle);
  _AdlClearOperationTable(Handle);
  return Status;
}

bool MapRange(const ADL_DEVICE *Device, uint32_t Index, uint32_t Size, uint64_t *Virtual, uint64_t *Physical) {
  // A nonzero virtual address means the BAR is already mapped and is left as it is.
  if (*Virtual != 0) return true;  // a mapping the handle has is kept
  const uint64_t Address = AdlGetDeviceBarAddress(Device, Index, ADL_BAR_TYPE_MEMORY);
  uint32_t Length = Size;
  // A BAR address of 0 counts as absent. The mapping length is passed by pointer, so the OS call
  // may change it.
  if (Address == 0 || AdlOsMapPhysicalMemory(Virtual, Address, &Length) != ADL_SUCCESS) return false;
  *Physical = Address;
  return true;
}

// Memory BAR 0 as the CSR mapping, memory BAR 1 as the MSI-X table, 16 KB each.
bool _AdlGavraVirtMapRegisterBar(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  // Only this mapping is required; InitializeAdapter fails without RegisterBase but goes on if the
  // MSI-X mapping fails.
  return MapRange(Device, 0, kVfRegisterSpace, &Handle->RegisterBase, &Handle->RegisterBasePhysical);
}
bool _AdlGavraVirtMapMsixBar(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  return MapRange(Device, 1, kVfMsixSpace, &Handle->MsixTableBase, &Handle->MsixTableBasePhysical);
}

// A VF has two transmit and two receive queues.
void _AdlGavraVirtSetQueueCounts(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  // Matches the two-entry arrays InitializeAdapter allocates right after this call.
  Block->TransmitQueueCount = Block->ReceiveQueueCount = kVfQueues;
}

// The controller code's VF family with device initialisation; the open's flags are not asked.
void _AdlGavraVirtSetupControllerCode(AdlAdapterHandle *Handle) { (void)gavra_setup_init_funcs(_AdlGavraHw(Handle), true); }

}  // namespace

// Slots of the VF table.
AdlStatus _AdlGavraVirtReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraVirtStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraVirtStopAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraVirtResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraVirtReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraVirtWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);

namespace {

// Gives the table slot the signature it expects and forwards to the VF initialiser.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  return _AdlGavraVirtInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus _AdlGavraVirtGetMaxPacketSize(AdlAdapterHandle *Handle) {
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  // Example: an OS limit of 4096 gives 4096; a limit of 16384 gives 9216. The size is returned
  // even when the handle is invalid, but it is stored only in a valid handle.
  const uint32_t Size = OsLimit < kVfLargestPacket ? OsLimit : kVfLargestPacket;
  if (AdlIsHandleValid(Handle, __FILE__, __LINE__)) Handle->MaxPacketSize = Size;
  return Size;
}

uint32_t _AdlGavraVirtGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  return 0;
}

AdlStatus _AdlGavraVirtSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return ADL_SUCCESS;
}

uint32_t _AdlGavraVirtGetInterruptVectorMask(AdlAdapterHandle *Handle) {
  (void)Handle;
  return kInterruptVectorMask;
}

uint32_t _AdlGavraVirtGetMsixTableSize(AdlAdapterHandle *Handle) {
  (void)Handle;
  // Reports the byte size of the mapped MSI-X window.
  return kVfMsixSpace;
}

AdlStatus _AdlGavraVirtInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The VF's offload set is a fixed mask, written over whatever the handle held.
  Handle->SupportedOffloads = kSupportedOffloads;
  return ADL_SUCCESS;
}

// Link and identity are the parent's.
AdlStatus _AdlGavraVirtGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Forwarded to the parent handle opened at initialisation. The VF has no link of its own.
  return AdlGetLinkState(Handle->ParentHandle, State);
}

AdlStatus _AdlGavraVirtGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *SpeedMask) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  return AdlGetSupportedSpeeds(Handle->ParentHandle, SpeedMask);
}

uint32_t _AdlGavraVirtGetMediaType(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  return AdlGetMediaType(Handle->ParentHandle);
}

AdlStatus _AdlGavraVirtResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  (void)Settings;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Reads the state through the handle's own table, which reaches the parent's link. The Settings
  // argument is not used, so nothing about the link is changed.
  if (State != nullptr) (void)AdlGetLinkState(Handle, State);
  return ADL_SUCCESS;
}

// The VF's address is the one its parent gave it in receive-address entry (VF number).
AdlStatus _AdlGavraVirtReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint64_t Pool = 0;
  uint8_t Valid = 0;
  (void)AdlGetReceiveAddress(Handle->ParentHandle, VfNumber(Handle), MacAddress, &Pool, &Valid);
  return ADL_SUCCESS;
}

bool _AdlGavraVirtHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return false;
  uint8_t &LinkUp = Virt(Handle)->LinkUp;
  // Compares the VF's own status bit with the flag kept in this handle's block. A change is
  // reported once, and the flag is updated so the next call reports none.
  const bool Up = (_AdlGavraReadMac32(Handle, kStatus) & kStatusLinkUp) != 0;
  if (Up == (LinkUp != 0)) return false;
  LinkUp = Up ? 1 : 0;
  return true;
}

// One running total taken up from its register, and its place in the block.
void Harvest(AdlAdapterHandle *Handle, RunningCount Count) {
  AdlGavraVirtInterface *Block = Virt(Handle);
  // Brings the running total up to date first, then publishes it relative to the last clear.
  _AdlGavraAccumulateCounter(&Block->Running[Count], _AdlGavraReadMac32(Handle, kRunningRegister[Count]),
                    &Block->WrapCounts[Count]);
  // Example: Running 1500 and ClearedAt 1000 publish 500.
  Block->Base.Statistics.Counters[kRunningIndex[Count]] = Block->Running[Count] - Block->ClearedAt[Count];
}

AdlStatus _AdlGavraVirtUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return _AdlGavraInvalidHandle();
  // Only the sides asked for are read, so a total not requested keeps its last published value.
  if (Transmit) Harvest(Handle, kRunTransmittedPackets);
  if (Receive) Harvest(Handle, kRunReceivedPackets);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return _AdlGavraInvalidHandle();
  AdlGavraVirtInterface *Block = Virt(Handle);
  uint64_t *Counters = Block->Base.Statistics.Counters;
  (void)_AdlGavraVirtUpdatePacketCounts(Handle, 1, 1);
  // Each copy slot is filled after its source slot is refreshed, so both hold the same value.
  Counters[kStatTransmittedPacketsCopy] = Counters[ADL_GAVRA_STAT_TRANSMITTED_PACKETS];
  Counters[kStatReceivedPacketsCopy] = Counters[ADL_GAVRA_STAT_RECEIVED_PACKETS];
  Harvest(Handle, kRunReceivedOctets);
  Counters[kStatReceivedOctetsCopy] = Counters[kStatReceivedOctets];
  Harvest(Handle, kRunTransmittedOctets);
  Counters[kStatTransmittedOctetsCopy] = Counters[kStatTransmittedOctets];
  // The multicast count wraps too: what came since the clear, modulo 2^32.
  Counters[kStatMulticast] = _AdlGavraReadMac32(Handle, kVfMulticastReceived) - Block->MulticastClearedAt;
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  // The whole statistics block is copied or nothing is. A shorter buffer gets an error and no
  // bytes.
  if (Length < sizeof(AdlGavraStatistics)) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  std::memcpy(Buffer, &Block->Base.Statistics, sizeof(AdlGavraStatistics));
  return ADL_SUCCESS;
}

// The physical function's clear, and the VF's running counts noted as the new start.
AdlStatus _AdlGavraVirtClearStatistics(AdlAdapterHandle *Handle) {
  // If the physical function's clear fails, the VF's start points are left unchanged.
  const AdlStatus Status = _AdlGavraClearStatistics(Handle);
  if (Status != ADL_SUCCESS || Virt(Handle) == nullptr) return Status;
  AdlGavraVirtInterface *Block = Virt(Handle);
  for (uint32_t Count = 0; Count < kRunning; ++Count) {
    // Harvested first so ClearedAt takes the current register values, not a stale total.
    Harvest(Handle, static_cast<RunningCount>(Count));
    Block->ClearedAt[Count] = Block->Running[Count];
  }
  Block->MulticastClearedAt = _AdlGavraReadMac32(Handle, kVfMulticastReceived);
  // Zeroes what Harvest just published; the next harvest publishes counts since this point.
  std::memset(&Block->Base.Statistics, 0, sizeof(Block->Base.Statistics));
  return ADL_SUCCESS;
}

// The VF's transmit side needs its bit in the parent's VF transmit enables and the parent's
// transmitter on.
AdlStatus _AdlGavraVirtSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Enable) {
    AdlAdapterHandle *Parent = Handle->ParentHandle;
    // Example: VF 3 sets bit 0x8. The bit is ORed, so other VFs' enables stay as they were.
    SetBits(Parent, kParentTransmitEnables, 1u << VfNumber(Handle));
    if ((_AdlGavraReadMac32(Parent, kParentTransmitControl) & kTransmitEnable) == 0)
      SetBits(Parent, kParentTransmitControl, kTransmitEnable);
    // Enabling touches only queue 0's descriptor control, while disabling walks every queue the
    // handle reports.
    SetBits(Handle, kTxDescriptorControl, kQueueEnable);
    return ADL_SUCCESS;
  }
  const uint32_t Queues = AdlGetTxQueueCount(Handle);
  for (uint32_t Queue = 0; Queue < Queues; ++Queue)
    ClearBits(Handle, QueueRegister(kTxDescriptorControl, kTxDescriptorControlHigh, Queue), kQueueEnable);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return _AdlGavraInvalidHandle();
  if (Enable) {
    // Queue 0 is switched off and back on before its head and tail are set.
    ClearBits(Handle, kRxDescriptorControl, kQueueEnable);
    SetBits(Handle, kRxDescriptorControl, kQueueEnable);
    const RxControl *Queue0 = Virt(Handle)->Base.ReceiveQueues;
    _AdlGavraWriteMac32(Handle, kRxHead, 0);
    // The tail goes one short of the ring end: 256 descriptors give a tail of 255. With no queue
    // array the tail is 0.
    _AdlGavraWriteMac32(Handle, kRxTail, Queue0 != nullptr ? Queue0->DescriptorCount - 1 : 0);
    AdlAdapterHandle *Parent = Handle->ParentHandle;
    SetBits(Parent, kParentReceiveEnables, 1u << VfNumber(Handle));
    // The parent's receive bits are written only when at least one of them is clear.
    if ((_AdlGavraReadMac32(Parent, kParentReceiveControl) & kReceiveBits) != kReceiveBits)
      SetBits(Parent, kParentReceiveControl, kReceiveBits);
    return ADL_SUCCESS;
  }
  const uint32_t Queues = AdlGetRxQueueCount(Handle);
  for (uint32_t Queue = 0; Queue < Queues; ++Queue)
    ClearBits(Handle, QueueRegister(kRxDescriptorControl, kRxDescriptorControlHigh, Queue), kQueueEnable);
  return ADL_SUCCESS;
}

bool _AdlGavraVirtIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // A queue number past the handle's count reads as disabled without touching a register.
  if (Queue >= (Transmit ? AdlGetTxQueueCount(Handle) : AdlGetRxQueueCount(Handle))) return false;
  const uint32_t Control = Transmit ? QueueRegister(kTxDescriptorControl, kTxDescriptorControlHigh, Queue)
                                    : QueueRegister(kRxDescriptorControl, kRxDescriptorControlHigh, Queue);
  return (_AdlGavraReadMac32(Handle, Control) & kQueueEnable) != 0;
}

// A VF works only with the advanced descriptors.
AdlStatus _AdlGavraVirtSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return _AdlGavraInvalidHandle();
  // Any requested type is replaced by 1. Other values are only logged.
  if (Type != 1) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                  (int)Type);
  }
  ADL_GAVRA_ADAPTER_INTERFACE &Block = Virt(Handle)->Base;
  for (uint32_t Queue = 0; Block.TransmitQueues != nullptr && Queue < Block.TransmitQueueCount; ++Queue) {
    // Queues already at type 1 are skipped. A null queue array ends the loop before the first
    // pass.
    if (Block.TransmitQueues[Queue].DescriptorType == 1) continue;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting TX descriptor type %d\n", 1);
    Block.TransmitQueues[Queue].DescriptorType = 1;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Virt(Handle) == nullptr) return _AdlGavraInvalidHandle();
  if (Type != 1) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                  (int)Type);
  }
  ADL_GAVRA_ADAPTER_INTERFACE &Block = Virt(Handle)->Base;
  for (uint32_t Queue = 0; Block.ReceiveQueues != nullptr && Queue < Block.ReceiveQueueCount; ++Queue) {
    RxControl &Control = Block.ReceiveQueues[Queue];
    if (Control.DescriptorType == 1) continue;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting RX descriptor type %d\n", 1);
    Control.DescriptorType = 1;
    // Only queues whose ring exists are reprogrammed. Others take the type when their ring is set
    // up.
    if (Control.Ring != nullptr) (void)_AdlGavraSetupRxControl(Handle, Queue);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtSendMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Only WordCount and Words are read; the VfNumber field is not, because a VF always uses mailbox
  // 0.
  AdlGavraMailboxMessage *Record = static_cast<AdlGavraMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // A failed write is reported with the same timeout status as a missing acknowledgement.
  if (gavra_write_mbx(Hw, Record->Words, Record->WordCount, kVfMailbox) != GAVRA_SUCCESS) return Timeout();
  for (uint32_t Poll = 0; Poll < kAckPolls; ++Poll) {
    if (gavra_check_for_ack(Hw, kVfMailbox) == GAVRA_SUCCESS) return ADL_SUCCESS;
    (void)AdlOsDelayMilliseconds(kAckPollMs);
  }
  return Timeout();
}

// A message that was found but cannot be read is a failure, not an empty success.
AdlStatus _AdlGavraVirtReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlGavraMailboxMessage *Record = static_cast<AdlGavraMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  gavra_hw *Hw = _AdlGavraHw(Handle);
  for (uint32_t Poll = 0; Poll < kMessagePolls; ++Poll) {
    if (gavra_check_for_msg(Hw, kVfMailbox) == GAVRA_SUCCESS) {
      // WordCount comes from the caller's record and is the number of words read into Words.
      return gavra_read_mbx(Hw, Record->Words, Record->WordCount, kVfMailbox) == GAVRA_SUCCESS ? ADL_SUCCESS : Timeout();
    }
    (void)AdlOsDelayMilliseconds(kMessagePollMs);
  }
  return Timeout();
}

// Filled whatever the handle's flags: a VF's table does not change with them.
void _AdlGavraVirtSetupOperationTable(AdlAdapterHandle *Handle) {
  // The handle's InitFlags are not consulted; every slot is filled the same way on each call.
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = _AdlGavraVirtReleaseAdapter;
  Ops.StartAdapter = _AdlGavraVirtStartAdapter;
  Ops.StopAdapter = _AdlGavraVirtStopAdapter;
  Ops.ResetAdapter = _AdlGavraVirtResetAdapter;
  Ops.GetMaxPacketSize = _AdlGavraVirtGetMaxPacketSize;
  Ops.GetModuleId = _AdlGavraVirtGetModuleId;
  Ops.ReadMacRegister32 = _AdlGavraVirtReadMacRegister32;
  Ops.WriteMacRegister32 = _AdlGavraVirtWriteMacRegister32;
  // The register-set address and MSI-X reads and writes use the physical function's routines with
  // the VF's mappings.
  Ops.GetRegisterSetAddress = _AdlGavraGetRegisterSetAddress;
  Ops.SetInterrupts = _AdlGavraVirtSetInterrupts;
  Ops.GetInterruptVectorMask = _AdlGavraVirtGetInterruptVectorMask;
  Ops.GetMsixTableSize = _AdlGavraVirtGetMsixTableSize;
  Ops.ReadMsixTable32 = _AdlGavraReadMsixTable32;
  Ops.WriteMsixTable32 = _AdlGavraWriteMsixTable32;
  Ops.ResetLink = _AdlGavraVirtResetLink;
  Ops.GetLinkState = _AdlGavraVirtGetLinkState;
  Ops.GetLinkSettings = _AdlGavraGetLinkSettings;
  Ops.GetSupportedSpeeds = _AdlGavraVirtGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = _AdlGavraVirtHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = _AdlGavraVirtReadAdapterMacAddress;
  Ops.GetMediaType = _AdlGavraVirtGetMediaType;
  Ops.GetStatistics = _AdlGavraVirtGetStatistics;
  Ops.UpdatePacketCounts = _AdlGavraVirtUpdatePacketCounts;
  Ops.ClearStatistics = _AdlGavraVirtClearStatistics;
  Ops.InitializeOffloadCapabilities = _AdlGavraVirtInitializeOffloadCapabilities;
  Ops.SetTransmitUnit = _AdlGavraVirtSetTransmitUnit;
  Ops.SetReceiveUnit = _AdlGavraVirtSetReceiveUnit;
  Ops.IsQueueEnabled = _AdlGavraVirtIsQueueEnabled;
  Ops.SetTxDescriptorType = _AdlGavraVirtSetTxDescriptorType;
  Ops.SetRxDescriptorType = _AdlGavraVirtSetRxDescriptorType;
  Ops.SendMailboxMessage = _AdlGavraVirtSendMailboxMessage;
  Ops.ReceiveMailboxMessage = _AdlGavraVirtReceiveMailboxMessage;
  // The queues and the packets moved through them are the physical function's routines.
  Ops.GetRxDescriptorType = _AdlGavraGetRxDescriptorType;
  Ops.GetTxDescriptorType = _AdlGavraGetTxDescriptorType;
  Ops.GetReceiveBufferAddress = _AdlGavraGetReceiveBufferAddress;
  Ops.GetTransmitBufferAddress = _AdlGavraGetTransmitBufferAddress;
  Ops.RearmReceiveDescriptor = _AdlGavraRearmReceiveDescriptor;
  Ops.GetReceiveResourceCountOnQueue = _AdlGavraGetReceiveResourceCountOnQueue;
  Ops.SetResourceCalculationMethod = _AdlGavraSetResourceCalculationMethod;
  Ops.GetResourceCalculationMethod = _AdlGavraGetResourceCalculationMethod;
  Ops.GetRxQueueStructure = _AdlGavraGetRxQueueStructure;
  Ops.GetRxQueueStructureOnQueue = _AdlGavraGetRxQueueStructureOnQueue;
  Ops.GetTxQueueStructure = _AdlGavraGetTxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = _AdlGavraGetTxQueueStructureOnQueue;
  Ops.SetCurrentTxQueue = _AdlGavraSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _AdlGavraSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _AdlGavraGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _AdlGavraGetCurrentRxQueue;
  Ops.GetTxQueueCount = _AdlGavraGetTxQueueCount;
  Ops.GetRxQueueCount = _AdlGavraGetRxQueueCount;
  Ops.GetRxDescriptorCount = _AdlGavraGetRxDescriptorCount;
  Ops.GetTxDescriptorCount = _AdlGavraGetTxDescriptorCount;
  Ops.SetOffloadMode = _AdlGavraSetOffloadMode;
  Ops.AllocateTransmitResources = _AdlGavraAllocateTransmitResources;
  Ops.AllocateReceiveResources = _AdlGavraAllocateReceiveResources;
  Ops.FreeTransmitResources = _AdlGavraFreeTransmitResources;
  Ops.FreeReceiveResources = _AdlGavraFreeReceiveResources;
  Ops.TransmitDataOnQueue = _AdlGavraTransmitDataOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = _AdlGavraTransmitDataAndConfirmOnQueue;
  Ops.ReceiveDataOnQueue = _AdlGavraReceiveDataOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlGavraTransmitDataAndDescriptorOnQueue;
  Ops.TransmitDescriptorOnQueue = _AdlGavraTransmitDescriptorOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = AdlGavraReceiveDataAndDescriptor;
  Ops.LoadPackets = _AdlGavraLoadPackets;
  Ops.TransmitPackets = _AdlGavraSendLoadedPackets;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlGavraGetTransmitDescriptorCountOnQueue;
  // The one slot filled from the generic device code, not the module's.
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
}

bool _AdlGavraVirtInitHardware(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering _AdlGavraVirtInitHardware\n");
  // Skipped while HardwareInitialized is set. Reset and release clear it so a later start runs it
  // again.
  if (Handle->HardwareInitialized) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Initialization skipped because NIC is already initialized.\n");
    return true;
  }
  gavra_hw *Hw = _AdlGavraHw(Handle);
  (void)_AdlGavraVirtReadAdapterMacAddress(Handle, Hw->mac.permanent_addr);
  (void)gavra_reset_hw(Hw);
  (void)AdlOsDelayMilliseconds(kResetSettleMs);
  (void)_AdlGavraResetTransmitBuffers(Handle);
  (void)gavra_init_hw(Hw);
  // Set even when the reset or init calls fail, since their results are not checked.
  Handle->HardwareInitialized = 1;
  return true;
}

AdlStatus _AdlGavraVirtSetupRings(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  // Type 1 is set on every queue before the shared setup; the arrays must already exist, which
  // InitializeAdapter ensures.
  for (uint32_t Queue = 0; Queue < Block->TransmitQueueCount; ++Queue) Block->TransmitQueues[Queue].DescriptorType = 1;
  for (uint32_t Queue = 0; Queue < Block->ReceiveQueueCount; ++Queue) Block->ReceiveQueues[Queue].DescriptorType = 1;
  return _AdlGavraSetupTxRxStructures(Handle);
}

}  // namespace

AdlStatus _AdlGavraVirtSetupReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  if (Block == nullptr || Block->ReceiveQueues == nullptr || Queue >= Block->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  // The buffer size is the smaller of the OS limit and the module's largest buffer.
  const uint32_t Size = OsLimit < ADL_GAVRA_MAX_BUFFER ? OsLimit : ADL_GAVRA_MAX_BUFFER;
  const uint32_t Split = QueueRegister(kSplitReceiveControl, kSplitReceiveControlHigh, Queue);
  uint32_t Value = _AdlGavraReadMac32(Handle, Split);
  // Example: a size of 9216 is over 2048, so 9216 >> 10 = 9 KB is ORed into bits 0-6. A size of
  // 2048 or less leaves that field as read. Because it is ORed, bits already set there remain.
  if (Size > kSplitBufferThreshold) Value |= Size >> kSplitBufferShift;
  Value &= ~kSplitClearedBits;
  // Example: type 1 gives 0x02000000, and bit 31 makes the queue drop packets when no descriptor
  // is free.
  Value |= Block->ReceiveQueues[Queue].DescriptorType << kSplitTypeShift | kSplitDrop;
  _AdlGavraWriteMac32(Handle, Split, Value);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the SRRCTL%d\n", (unsigned)Value, (int)Queue);
  AdlAdapterHandle *Parent = Handle->ParentHandle;
  // The parent's register is chosen by this VF queue number, 4 bytes apart, and the value is ORed
  // in so bits already set stay.
  const uint32_t Offload = kVfOffloadControl + 4 * Queue;
  const uint32_t Control = _AdlGavraReadMac32(Parent, Offload) | kVfOffloadValue;
  _AdlGavraWriteMac32(Parent, Offload, Control);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the VMOLR\n", (unsigned)Control);
  return ADL_SUCCESS;
}

bool _AdlGavraIsVirtualFunction(AdlDeviceLocation Location) {
  // Both tests must pass: the location must have been enumerated and must be marked as a VF.
  return AdlIsEnumeratedLocation(&Location) && _AdlIsVirtualFunctionLocation(Location);
}

AdlStatus _AdlGavraVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  if (Device == nullptr) return ADL_INVALID_PARAMETER;
  // The three scratch buffers are freed at the end on every path, success or failure.
  ADL_DEVICE *Parent = static_cast<ADL_DEVICE *>(AdlOsAllocateMemory(sizeof(ADL_DEVICE), __FILE__, __LINE__));
  uint8_t *Config = static_cast<uint8_t *>(AdlOsAllocateMemory(kConfigCopyBytes, __FILE__, __LINE__));
  gavra_hw *Hw = static_cast<gavra_hw *>(AdlOsAllocateMemory(sizeof(gavra_hw), __FILE__, __LINE__));
  AdlStatus Status = ADL_SUCCESS;
  AdlDeviceLocation ParentLocation = {};
  uint32_t Number = 0;
  // The checks run in order, and the first to fail sets Status. Later ones are skipped.
  if (Parent == nullptr || Config == nullptr || Hw == nullptr) {
    Status = AllocationFailed();
  } else if (!_AdlIsVirtualFunctionLocation(Location)) {
    Status = InvalidPciSlot();
  } else if ((Status = AdlGetDeviceLocationFromPciExpressSlot(Location.Device.Virtual.ParentLocation,
                                                              &ParentLocation)) != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "AdlGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", (unsigned)Status);
  } else if ((Status = AdlGetDeviceInformation(ParentLocation, Parent)) != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "AdlGetDeviceInformation for parent device failed 0x%08x\n", (unsigned)Status);
  } else {
    std::memset(Config, 0, kConfigCopyBytes);
    std::memset(Hw, 0, sizeof(gavra_hw));
    (void)AdlReadPciConfigRange(ParentLocation, 0, kConfigCopyBytes, Config);
    // The parent is accepted only when its configuration space identifies this one MAC type.
    if (_AdlGavraGetMacIdFromPci(Config, Hw) != ADL_GAVRA_GVPO) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                    (unsigned)Parent->DeviceId);
      Status = InvalidPciSlot();
    } else if (!_AdlGavraGetVfNumber(Location, ParentLocation, &Number)) {
      Status = InvalidPciSlot();
    }
  }
  if (Status == ADL_SUCCESS) {
    const uint64_t Page = PageSize(ParentLocation);
    // Device is written only on success; on any failure the caller's record is left untouched.
    std::memset(Device, 0, sizeof(*Device));
    Device->Signature = ADL_DEVICE_SIGNATURE;
    Device->DeviceId = kVfDeviceId;
    Device->VendorId = Parent->VendorId;
    Device->SubsystemId = Parent->SubsystemId;
    Device->SubsystemVendorId = Parent->SubsystemVendorId;
    Device->RevisionId = Parent->RevisionId;
    Device->SubClass = Parent->SubClass;
    Device->BaseClass = kNetworkClass;
    Device->Location = Location;
    Device->BarCount = kVfBarCount;
    Device->Bars[0].Type = ADL_BAR_TYPE_MEMORY;
    // Example: with a 16 KB page and VF 3, BAR 0 is the parent's VF BAR0 plus 0xC000. The MSI-X
    // BAR steps two pages per VF, so it is the VF BAR3 base plus 0x18000.
    Device->Bars[0].Address = (ConfigDword(ParentLocation, kVfBar0) & kBarAddressMask) + Page * Number;
    Device->Bars[1].Type = ADL_BAR_TYPE_MEMORY;
    Device->Bars[1].Address = (ConfigDword(ParentLocation, kVfBar3) & kBarAddressMask) + 2 * Page * Number;
  }
  AdlOsFreeMemory(Hw, __FILE__, __LINE__);
  AdlOsFreeMemory(Config, __FILE__, __LINE__);
  AdlOsFreeMemory(Parent, __FILE__, __LINE__);
  return Status;
}

AdlStatus _AdlGavraVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                         AdlAdapterHandle **HandlePointer, uint32_t InitFlags) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering _AdlGavraVirtInitializeAdapter\n");
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Init flags 0x%08X\n", (unsigned)InitFlags);
  // DeviceRecord must be the ADL_DEVICE filled by _AdlGavraVirtGetDeviceInformation; its BARs are
  // mapped below.
  if (HandlePointer == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *Handle = *HandlePointer;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const ADL_DEVICE *Device = static_cast<const ADL_DEVICE *>(DeviceRecord);

  AdlGavraVirtInterface *Block =
      static_cast<AdlGavraVirtInterface *>(AdlOsAllocateMemory(sizeof(AdlGavraVirtInterface), __FILE__, __LINE__));
  if (Block == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Failed to allocate memory for adapter interface\n");
    return AllocationFailed();
  }
  std::memset(Block, 0, sizeof(*Block));
  Block->LinkUp = 1;
  // Attached before _AdlGavraSetMacType so the routines it calls find the block. From here on,
  // failures leave through Abandon.
  Handle->AdapterInterface = Block;
  gavra_hw *Hw = &Block->Base.Hw;
  if (!_AdlGavraSetMacType(Handle)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Device appears to not be a supported 1gb device\n");
    return Abandon(Handle, InitializationFailed());
  }
  (void)_AdlGavraVirtMapRegisterBar(Handle, Device);
  (void)_AdlGavraVirtMapMsixBar(Handle, Device);
  if (Handle->RegisterBase == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Device could not get mapped memory address\n");
    return Abandon(Handle, InitializationFailed());
  }

  // The table is filled only after the register window is mapped. Abandon clears it again on any
  // later failure.
  _AdlGavraVirtSetupOperationTable(Handle);
  Hw->reg_base = Handle->RegisterBase;
  Hw->adapter = Handle;
  Hw->mac.link_check_pending = false;
  std::memset(Hw->mac.addr, 0, sizeof(Hw->mac.addr));
  // A new handle starts stopped, so the first start goes through its full path.
  Handle->AdapterStopped = 1;
  _AdlGavraVirtSetupControllerCode(Handle);
  _AdlGavraGetBusInfo(Handle);
  _AdlGavraSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  _AdlGavraApplyLinkSettings(&Handle->LinkSettings, Hw);
  std::memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));

  _AdlGavraVirtSetQueueCounts(Handle);
  Block->Base.TransmitQueues = static_cast<TxControl *>(AdlOsAllocateMemory(kVfQueues * sizeof(TxControl), __FILE__, __LINE__));
  Block->Base.ReceiveQueues = static_cast<RxControl *>(AdlOsAllocateMemory(kVfQueues * sizeof(RxControl), __FILE__, __LINE__));
  // Both arrays are checked together; Abandon frees whichever one was allocated.
  if (Block->Base.TransmitQueues == nullptr || Block->Base.ReceiveQueues == nullptr) return Abandon(Handle, AllocationFailed());
  (void)_AdlGavraVirtGetMaxPacketSize(Handle);
  Handle->IsVirtualFunction = 1;

  AdlStatus Status =
      AdlGetDeviceLocationFromPciExpressSlot(Location.Device.Virtual.ParentLocation, &Handle->ParentLocation);
  uint32_t Number = 0;
  // The VF number is found again from its location. A location that no longer matches a VF of the
  // parent fails as an invalid slot.
  if (Status == ADL_SUCCESS && !_AdlGavraGetVfNumber(Location, Handle->ParentLocation, &Number)) Status = InvalidPciSlot();
  if (Status != ADL_SUCCESS) return Abandon(Handle, Status);
  Handle->VirtualFunctionIndex = Number;
  // The parent is opened with no device record and flags 0. Its handle is kept until release.
  Status = AdlInitializeAdapter(Handle->ParentLocation, nullptr, &Handle->ParentHandle, 0);
  // Without its parent a VF reaches neither its address nor its link: it gives everything back.
  if (Status != ADL_SUCCESS) return Abandon(Handle, Status);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtStartAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "_AdlGavraVirtStartAdapter: Begin ");
  // A started adapter returns at once; the start steps run only from the stopped state.
  if (!Handle->AdapterStopped) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Adapter is already started, exiting AdlGavraStartAdapter\n");
    return ADL_SUCCESS;
  }
  (void)AdlStopAdapter(Handle);
  const uint32_t Hardware = (Handle->InitFlags & ADL_GAVRA_INIT_HARDWARE_MASK) >> ADL_GAVRA_INIT_HARDWARE_SHIFT;
  bool Initialized = false;
  // Hardware init is skipped when the field is 0 or selects the full-only setting.
  if (Hardware != 0 && Hardware != ADL_GAVRA_INIT_FULL_ONLY) Initialized = _AdlGavraVirtInitHardware(Handle);
  const bool Full = (Handle->InitFlags & ADL_INIT_FULL) != 0;
  if (Full) {
    AdlStatus Status = _AdlGavraAllocateTransmitResources(Handle, ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT, 0);
    // Each failure returns with AdapterStopped still set, so a later start tries again. Resources
    // already allocated stay with the handle.
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraVirtStartAdapter failed to allocate TX resources\n");
      return Status;
    }
    Status = _AdlGavraAllocateReceiveResources(Handle, ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraVirtStartAdapter failed to allocate RX resources\n");
      return Status;
    }
    Status = _AdlGavraVirtSetupRings(Handle);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraStartAdapter setup TX and RX resources\n");
      return Status;
    }
  }
  // Receive queue 0 is programmed only when the hardware was initialised in this call and the
  // rings were built.
  if (Initialized && Full) (void)_AdlGavraVirtSetupReceiveQueue(Handle, 0);
  Handle->AdapterStopped = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtStopAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)AdlSetTransmitUnit(Handle, 0);
  (void)AdlSetReceiveUnit(Handle, 0);
  (void)AdlSetInterrupts(Handle, 0);
  // Marked stopped before the wait, after the units and interrupts are switched off through the
  // table.
  Handle->AdapterStopped = 1;
  (void)AdlOsDelayMilliseconds(kStopWaitMs);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtResetAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  (void)AdlStopAdapter(Handle);
  _AdlGavraSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  _AdlGavraApplyLinkSettings(&Handle->LinkSettings, _AdlGavraHw(Handle));
  // Cleared so the start below can run _AdlGavraVirtInitHardware again, if the handle's InitFlags
  // select hardware init.
  Handle->HardwareInitialized = 0;
  return AdlStartAdapter(Handle);
}

AdlStatus _AdlGavraVirtReleaseAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "_AdlGavraVirtReleaseAdapter: Begin ");
  // A handle whose initialisation failed has handed everything back already.
  if (_AdlGavraInterface(Handle) == nullptr) return ADL_SUCCESS;
  // The parent is closed before the VF's own hardware is stopped and reset.
  ReleaseParent(Handle);
  // Only handles opened with full initialisation stop and reset their hardware here. Every handle
  // then frees its memory and mappings.
  if (Handle->InitFlags & ADL_INIT_FULL) {
    (void)AdlStopAdapter(Handle);
    (void)AdlOsDelayMilliseconds(kReleaseWaitMs);
    (void)gavra_reset_hw(_AdlGavraHw(Handle));
    Handle->HardwareInitialized = 0;
  }
  ReleaseAll(Handle);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Offsets past the 16 KB window are refused. Offsets inside it that are not in the legal list
  // are still read, with a debug line.
  if (Offset >= kVfRegisterSpace) return _AdlGavraError(ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  if (!_AdlGavraVirtIsRegisterLegal(Offset)) AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Read of illegal register offset 0x%05x\n", (unsigned)Offset);
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVirtWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The same window rule as reads. Writes outside the legal list go through and are only logged.
  if (Offset >= kVfRegisterSpace) return _AdlGavraError(ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  if (!_AdlGavraVirtIsRegisterLegal(Offset)) AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Write of illegal register offset 0x%05x\n", (unsigned)Offset);
  (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  return ADL_SUCCESS;
}
