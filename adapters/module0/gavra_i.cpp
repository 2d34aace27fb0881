// The gigabit module's spine: the device check and the library MAC type, opening a handle
// (register paths, controller-code set-up, queue counts, packet-buffer split), start, stop,
// reset, the small handle-level slots and release.
#include "adapters/module0/gavra_i.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module0/gavra_flash.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/otp_access.h"

// Opens, starts, stops, resets and releases a gigabit adapter handle for this module.
// AdlGavraInitializeAdapter allocates the ADL_GAVRA_ADAPTER_INTERFACE block that holds the
// controller code's gavra_hw record, resolves the library MAC type through this table, maps the
// register and MSI-X BARs, settles the register path, installs the operation table and
// controller-code routines, sizes the queues and splits the packet buffer; every failure after the
// block is attached goes through Abandon. AdlGavraStartAdapter expects a stopped handle and may
// run _AdlGavraInitHardware, which a reset makes run in full again by clearing
// HardwareInitialized. AdlGavraReleaseAdapter undoes a successful open and leaves AdapterInterface
// null. In the table several controller types share one library type, and the gavra_undefined row
// ends every scan.
const AdlGavraMacTypeRow AdlGavraMacTypeMap[] = {
    {gavra_gvci, ADL_GAVRA_GVCI},        {gavra_gvdo, ADL_GAVRA_GVDO},       {gavra_gveu, ADL_GAVRA_GVEU},
    {gavra_gvam, ADL_GAVRA_GVAM},        {gavra_gvfa, ADL_GAVRA_GVFA},       {gavra_gvfa_b, ADL_GAVRA_GVFA},
    {gavra_gvge, ADL_GAVRA_GVFA},        {gavra_gvge_b, ADL_GAVRA_GVFA},     {gavra_gvbe, ADL_GAVRA_GVBE},
    {gavra_gvbe_b, ADL_GAVRA_GVBE},      {gavra_gvhi, ADL_GAVRA_GVHI},       {gavra_gvhi_b, ADL_GAVRA_GVHI},
    {gavra_gvjo, ADL_GAVRA_GVJO},        {gavra_gvjo_b, ADL_GAVRA_GVJO},     {gavra_gvla, ADL_GAVRA_GVLA},
    {gavra_gvme, ADL_GAVRA_GVME},        {gavra_gvvo, ADL_GAVRA_GVME},       {gavra_gvwulan, ADL_GAVRA_GVWULAN},
    {gavra_oxalan, ADL_GAVRA_OXALAN},    {gavra_oxblan, ADL_GAVRA_OXBLAN},   {gavra_oxclan, ADL_GAVRA_OXCLAN},
    {gavra_sxalan, ADL_GAVRA_SXALAN},    {gavra_sxblan, ADL_GAVRA_SXBLAN},   {gavra_sx_dorn, ADL_GAVRA_SX_DORN},
    {gavra_gvni, ADL_GAVRA_GVNI},        {gavra_gvpo, ADL_GAVRA_GVPO},       {gavra_gvti, ADL_GAVRA_GVTI},
    {gavra_gvbo, ADL_GAVRA_GVBO},        {gavra_gvbu, ADL_GAVRA_GVBU},       {gavra_gvxa, ADL_GAVRA_GVXA},
    {gavra_gvye, ADL_GAVRA_GVYE},        {gavra_vf, ADL_GAVRA_VF},           {gavra_vf_gvbo, ADL_GAVRA_VF_GVBO},
    {gavra_undefined, ADL_GAVRA_UNSUPPORTED},
};

namespace {

// Configuration header offsets read for the MAC type.
constexpr uint32_t kConfigVendor = 0x00, kConfigDevice = 0x02, kConfigRevision = 0x08;
constexpr uint32_t kConfigSubsystemVendor = 0x2C, kConfigSubsystem = 0x2E;
// Dword 1 of configuration space holds the command register in its low 16 bits and the status
// register in its high 16; kPciCommandMask keeps the command word.
constexpr uint32_t kConfigCommandDword = 1;
constexpr uint16_t kPciCommandMask = 0xFFFF;
constexpr uint8_t kPowerManagementCapability = 0x01;
// The power-management control/status register sits 4 bytes past the capability; its low two bits
// are the power state, and 0 means D0.
constexpr uint32_t kPowerControlOffset = 4, kPowerStateMask = 0x3;

// Zero ends each device list for InList, so 0 can never be a listed ID.
constexpr uint16_t kVirtualFunctionDevices[] = {0x10CA, 0x1520, 0x152D, 0x152F, 0};
// Devices of types 20-59 with a single transmit and receive queue.
constexpr uint16_t kSingleQueueDevices[] = {0x10DF, 0x10EA, 0x10EB, 0x1525, 0};

// Queue probe of types 50 and 51: PHY page 776, register 19 reads one of these on the parts
// that run two queues.
constexpr uint32_t kQueuePhyPage = 776, kQueuePhyRegister = 19;
// Any probe value other than these two keeps the part at one queue each way.
constexpr uint16_t kTwoQueueValueA = 0x03C7, kTwoQueueValueB = 0x01FF;

// Maximum packet size.
constexpr uint32_t kLargestPacket = 16367, kPacketOverhead = 17, kKilobyte = 1024;
constexpr uint32_t kShareNoLimit = 0x10000;  // 64 KB and more does not fit the 16-bit share
// kJumboLimit caps every type from OXALAN on; kStandardLimit caps chipset LAN parts whose PHY type
// is gavra_phy_yoki.
constexpr uint32_t kJumboLimit = 9216, kStandardLimit = 1500;

// Ports and waits.
constexpr uint32_t kStopWaitMs = 500, kReleasePhyWaitMs = 10, kResetSettleMs = 5;
// A reset writes this as the whole EnabledOffloads value, replacing whatever offloads were enabled
// before.
constexpr uint32_t kResetOffloads = 0x50;
// PHY IDs compared with Hw->phy.id: the first switches in the m88 polarity check on device F0F3,
// the second gates the GVBU mode check and link check, the third makes hardware initialisation
// power up the PHY.
constexpr uint32_t kPhyIdCheckPolarity = 0x01410CD0, kPhyIdLinkOnce = 0x01410C90, kPhyIdPowerUp = 0x01410DC0;
constexpr uint32_t kGvbuPhyModePage = 2, kGvbuPhyModeRegister = 16;
// A GVBU PHY whose page 2 register 16, masked by 0x380, reads 0x80 makes a full open fail.
constexpr uint16_t kGvbuPhyModeMask = 0x380, kGvbuPhyModeUnsupported = 0x80;
// Room for the CTRL_EXT value saved on GVWULAN; only the first 32-bit word is written.
constexpr uint32_t kSavedExtendedControlBytes = 8;

// Reset extras by type.
constexpr uint32_t kGvjoSerdesRegister = 0x24, kGvjoSerdesValue = 0x400;
// Inclusive range cleared in 4-byte steps after a GVWULAN reset: (0x17FFC - 0x10000) / 4 + 1 =
// 8192 writes.
constexpr uint32_t kGvwulanTableFirst = 0x10000, kGvwulanTableLast = 0x17FFC;
// When CTRL_EXT bit 23 is set, a GVTI reset sets bit 16 and clears bit 18 of register 0x4208.
constexpr uint32_t kGvtiControl = 0x4208, kGvtiExtendedBit23 = 0x800000, kGvtiSet = 0x10000, kGvtiClear = 0x40000;
constexpr uint32_t kGvxaRegister1514 = 0x1514, kGvxaBit4 = 0x10;
// Zero-terminated register lists: a zero entry ends the loop, so register 0 cannot be listed.
constexpr uint32_t kGvxaTraced[] = {0x1700, 0x1704, 0x1740, 0};
constexpr uint32_t kGvxaFieldRegisters[] = {0xE028, 0xC028, 0};
// The field is bits 16 to 20, set to 2 in each register of kGvxaFieldRegisters with the other bits
// kept.
constexpr uint32_t kGvxaFieldMask = 0x001F0000, kGvxaFieldValue = 0x00020000;

// The PHY set-up of type 40 with PHY type 6: (register, value) pairs written in order, closed by
// a row with register 0xFFFFFFFF.
struct PhyWrite {
  uint32_t Register;
  uint16_t Value;
};
// Applied row by row by _AdlGavraApplyPhyInitScript; registers 0 and 0x1F are written more than
// once, so the order of the rows is part of the script.
constexpr PhyWrite kGvwulanPhyScript[] = {
    {0, 0x8000},      {0x2F5B, 0x9018}, {0x2F52, 0},      {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
    {0x2011, 0},      {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x1F, 0},
    {0, 0x0140},      {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065},
    {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210},
    {0x1895, 0x0003}, {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x1F, 0},      {0, 0x1340},
    {0xFFFFFFFF, 0},
};

// The packet-buffer split by type: the receive share written to the allocation register.
struct SplitRow {
  uint32_t Type;
  // Kilobytes written as the whole ADL_GAVRA_PBA value; the Trace text is only logged and nothing
  // checks it against this number.
  uint32_t ReceiveKilobytes;
  bool NeedsIoBase;  // written only on a handle with an I/O BAR
  bool EarlyReceive;  // the early receive threshold is set first
  // Logged after the write; the terminating row's null is never printed because a lookup that
  // reaches that row writes nothing.
  const char *Trace;
};
// Searched linearly by _AdlGavraSetPacketBufferSplit up to the ADL_GAVRA_UNSUPPORTED row; a type
// with no row leaves the register at its default, and only the first row of a type is used.
constexpr SplitRow kSplits[] = {
    {ADL_GAVRA_GVDO, 40, false, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {ADL_GAVRA_GVEU, 40, false, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {ADL_GAVRA_GVAM, 40, false, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {ADL_GAVRA_GVBE, 40, false, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {ADL_GAVRA_GVFA, 40, true, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {ADL_GAVRA_GVHI, 24, false, false, "Setting PBA to 24k Rx, 16k TX.\n"},
    {ADL_GAVRA_GVJO, 32, false, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {ADL_GAVRA_GVWULAN, 32, false, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {ADL_GAVRA_GVNI, 32, false, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {ADL_GAVRA_GVLA, 16, false, false, "Setting PBA to 16k Rx, 16k TX.\n"},
    {ADL_GAVRA_GVME, 20, false, false, "Setting PBA to 20k Rx, 20k TX.\n"},
    {ADL_GAVRA_OXALAN, 10, false, false, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
    {ADL_GAVRA_OXBLAN, 6, false, true, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {ADL_GAVRA_OXCLAN, 6, false, true, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {ADL_GAVRA_SXBLAN, 18, false, false, "Setting PBA to 18k Rx, 14k TX.\n"},
    {ADL_GAVRA_SX_DORN, 18, false, false, "Setting PBA to 18k Rx, 14k TX.\n"},
    {ADL_GAVRA_UNSUPPORTED, 0, false, false, nullptr},
};

// Linear scan of a zero-terminated list; an empty list finds nothing.
bool InList(const uint16_t *List, uint16_t Id) {
  for (; *List != 0; ++List)
    if (*List == Id) return true;
  return false;
}

// Copies two bytes out of the configuration image with memcpy, so Offset need not be aligned; the
// bytes are taken in host order.
uint16_t ConfigWord(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Word = 0;
  std::memcpy(&Word, Configuration + Offset, sizeof(Word));
  return Word;
}

// Gives the chipset software-flag release the void signature of the phy.ops.release slot, dropping
// its result.
void ReleaseChipsetFlag(gavra_hw *Hw) { (void)gavra_release_swflag_oxalan_zr(Hw); }

// D0 unless the power-management capability's control/status says otherwise.
bool IsInD0(AdlDeviceLocation Location) {
  uint32_t Capability = 0, Control = 0;
  // A device without the capability, or whose register cannot be read, counts as D0, so only a
  // readable nonzero power state stops the open.
  if (!AdlOsFindPciCapability(Location, kPowerManagementCapability, &Capability)) return true;
  // The read takes a dword index: the capability offset plus 4, divided by 4.
  if (AdlOsReadPciConfig32(Location, (Capability + kPowerControlOffset) / 4, &Control) != ADL_SUCCESS) return true;
  return (Control & kPowerStateMask) == 0;
}

// What an initialisation mapped and allocated so far, undone by a failure.
struct Opened {
  // Set only when this open mapped BAR 0 itself, so Abandon never unmaps a base that was mapped
  // before.
  bool RegistersMapped = false;
  // Set right after the driver-loaded flag is raised, so Abandon lowers the flag only when this
  // open raised it.
  bool DriverLoaded = false;
};

// Maps BAR 0 as memory over ADL_GAVRA_REGISTER_SPACE bytes; an existing base, a zero BAR or a
// failed mapping leave RegisterBase as it was, and the open then sees a zero base and may fall
// back to the window path.
void _AdlGavraMapRegisterBar(AdlAdapterHandle *Handle, const ADL_DEVICE *Device, Opened *Done) {
  if (Handle->RegisterBase != 0) return;
  const uint64_t Physical = AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_MEMORY);
  if (Physical == 0) return;
  uint64_t Virtual = 0;
  uint32_t Length = ADL_GAVRA_REGISTER_SPACE;
  if (AdlOsMapPhysicalMemory(&Virtual, Physical, &Length) != ADL_SUCCESS) return;
  Handle->RegisterBase = Virtual;
  Handle->RegisterBasePhysical = Physical;
  Done->RegistersMapped = true;
}

// Takes BAR 0 as an I/O BAR cut to 16 bits; 0 means the device has none, which the open reads as
// no I/O path.
void _AdlGavraGetIoBar(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  Handle->IoBase = (uint16_t)AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_IO);
}

// Tries BAR 2 before BAR 1; finding neither, or failing to map, leaves MsixTableBase at 0, which
// the open does not treat as an error.
void _AdlGavraMapMsixBar(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  uint64_t Physical = AdlGetDeviceBarAddress(Device, 2, ADL_BAR_TYPE_MEMORY);
  if (Physical == 0) Physical = AdlGetDeviceBarAddress(Device, 1, ADL_BAR_TYPE_MEMORY);
  if (Physical == 0) return;
  uint64_t Virtual = 0;
  uint32_t Length = ADL_GAVRA_MSIX_SPACE;
  if (AdlOsMapPhysicalMemory(&Virtual, Physical, &Length) != ADL_SUCCESS) return;
  Handle->MsixTableBase = Virtual;
  Handle->MsixTableBasePhysical = Physical;
}

// Keyed on MsixTableBase alone, so Abandon and release can both call it and a second call does
// nothing.
void UnmapMsixBar(AdlAdapterHandle *Handle) {
  if (Handle->MsixTableBase == 0) return;
  (void)AdlOsUnmapPhysicalMemory(Handle->MsixTableBase, Handle->MsixTableBasePhysical, ADL_GAVRA_MSIX_SPACE);
  Handle->MsixTableBase = 0;
  Handle->MsixTableBasePhysical = 0;
}

// Nulls both pointers after freeing them so Abandon and release cannot hand the same arrays back
// twice through this block.
void FreeQueueArrays(ADL_GAVRA_ADAPTER_INTERFACE *Block) {
  AdlOsFreeMemory(Block->TransmitQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Block->ReceiveQueues, __FILE__, __LINE__);
  Block->TransmitQueues = nullptr;
  Block->ReceiveQueues = nullptr;
}

// The lock is released only when a CSR window address register is recorded in the handle.
void ReleaseCsrWindow(AdlAdapterHandle *Handle) {
  if (Handle->CsrWindowAddressRegister != 0) AdlOsReleaseLock(&Handle->CsrWindowLock);
}

// A failed initialisation hands back everything it took: the handle then holds no module
// state, and its empty operation table answers "Not Implemented" until the caller releases it.
AdlStatus Abandon(AdlAdapterHandle *Handle, const Opened &Done, AdlStatus Status) {
  // The driver-loaded flag is lowered first, while BAR 0 is still mapped, before the register
  // mapping is removed below.
  if (Done.DriverLoaded) _AdlGavraSetDriverLoaded(Handle, 0);
  UnmapMsixBar(Handle);
  if (Done.RegistersMapped) {
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_GAVRA_REGISTER_SPACE);
    Handle->RegisterBase = 0;
    Handle->RegisterBasePhysical = 0;
  }
  // The queue arrays are freed through the block before the block itself is freed further down.
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  if (Block != nullptr) FreeQueueArrays(Block);
  AdlOsFreeMemory(Handle->LoopbackRestoreBlock, __FILE__, __LINE__);
  Handle->LoopbackRestoreBlock = nullptr;
  ReleaseCsrWindow(Handle);
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  Handle->AdapterInterface = nullptr;
  _AdlClearOperationTable(Handle);
  return Status;
}

// The steps a device-initialising set-up skips without a register base: the path through the
// configuration window has none, so the module runs them itself. The generic tables come first
// and the server family's set-up routines after them, as the controller code orders them.
void SetupServerFamilyWithoutRegisters(gavra_hw *Hw) {
  gavra_init_mac_ops_generic(Hw);
  gavra_init_phy_ops_generic(Hw);
  gavra_init_nvm_ops_generic(Hw);
  gavra_init_mbx_ops_generic(Hw);
  gavra_init_function_pointers_gvni(Hw);
  (void)gavra_init_mac_params(Hw);
  (void)gavra_init_nvm_params(Hw);
  (void)gavra_init_phy_params(Hw);
  (void)gavra_init_mbx_params(Hw);
}

// The module keeps its own EEPROM waits: the controller code's delay after a write is dropped.
void SetupNvm(gavra_hw *Hw) {
  (void)gavra_init_nvm_params(Hw);
  Hw->nvm.write_delay_ms = 0;
}

// Runs only for GVWULAN with PHY type gavra_phy_yopa_3; each write's status is dropped, so one
// failed write does not stop the rest of the script.
void _AdlGavraApplyPhyInitScript(AdlAdapterHandle *Handle) {
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVWULAN || _AdlGavraHw(Handle)->phy.type != gavra_phy_yopa_3) return;
  for (const PhyWrite *Row = kGvwulanPhyScript; Row->Register != 0xFFFFFFFFu; ++Row)
    (void)AdlWritePhyRegister16(Handle, Row->Register, Row->Value);
}

// Each 64-bit physical address is split into high and low 32-bit halves for the trace.
void TraceBars(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "PCI-X mode: %s\n", Handle->PciXMode ? "TRUE" : "FALSE");
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Memory BAR: 0x%08X'%08X, IO BAR: 0x%04X, FLASH BAR: 0x%08X'%08X\n",
                (unsigned)(Handle->RegisterBasePhysical >> 32), (unsigned)Handle->RegisterBasePhysical,
                (unsigned)Handle->IoBase, (unsigned)(Handle->FlashInfo.FlashBarPhysicalAddress >> 32),
                (unsigned)Handle->FlashInfo.FlashBarPhysicalAddress);
}

// The share of the packet buffer that limits a packet; a share of 64 KB or more does not fit the
// register's 16-bit view and limits nothing.
uint32_t LimitByShare(uint32_t Size, uint32_t Share) {
  // Example: Size 16367 with a 24 KB share (24576) stays 16367; a 6 KB share (6144) gives 6144 -
  // 17 = 6127.
  if (Share >= kShareNoLimit || Share >= Size) return Size;
  // A share of 17 bytes or less gives 0 rather than wrapping below zero.
  return Share > kPacketOverhead ? Share - kPacketOverhead : 0;
}

}  // namespace

// Null for a null handle and for one whose open failed or that was released, since both clear
// AdapterInterface.
ADL_GAVRA_ADAPTER_INTERFACE *_AdlGavraInterface(AdlAdapterHandle *Handle) {
  return Handle == nullptr ? nullptr : (ADL_GAVRA_ADAPTER_INTERFACE *)Handle->AdapterInterface;
}

// Null whenever the interface block is null; after a successful open it is the record embedded in
// the block.
gavra_hw *_AdlGavraHw(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  return Block == nullptr ? nullptr : &Block->Hw;
}

// A null handle reads as type 0.
uint32_t _AdlGavraType(AdlAdapterHandle *Handle) { return Handle == nullptr ? 0 : (uint32_t)Handle->MacType; }

// Chipset LAN is the contiguous range of library types from OXALAN to ADL_GAVRA_CHIPSET_LAST, so
// this test depends on the order of the type values.
bool _AdlGavraIsChipsetLan(uint32_t Type) { return Type >= ADL_GAVRA_OXALAN && Type <= ADL_GAVRA_CHIPSET_LAST; }

AdlStatus _AdlGavraInvalidHandle(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

AdlStatus _AdlGavraError(uint32_t Number, const char *Text) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, (int32_t)Number, Text);
}

bool _AdlGavraIsVirtualFunctionDevice(uint16_t DeviceId) { return InList(kVirtualFunctionDevices, DeviceId); }

// Builds a gavra_hw from the configuration image and lets gavra_set_mac_type choose the controller
// type. With no Hw given a temporary record is allocated and freed here; with one given the IDs
// stay in the caller's record. Device 10BE is looked up as 10F5 and FF20 as F0E0. A null image, a
// failed allocation or a controller type absent from the table give ADL_GAVRA_UNSUPPORTED.
uint64_t _AdlGavraGetMacIdFromPci(const uint8_t *Configuration, gavra_hw *Hw) {
  if (Configuration == nullptr) return ADL_GAVRA_UNSUPPORTED;
  gavra_hw *Record = Hw;
  if (Record == nullptr) {
    Record = (gavra_hw *)AdlOsAllocateMemory(sizeof(gavra_hw), __FILE__, __LINE__);
    if (Record == nullptr) return ADL_GAVRA_UNSUPPORTED;
  }
  uint16_t Device = ConfigWord(Configuration, kConfigDevice);
  if (Device == ADL_GAVRA_DEVICE_10BE) Device = ADL_GAVRA_DEVICE_10F5;
  if (Device == ADL_GAVRA_DEVICE_FF20) Device = ADL_GAVRA_DEVICE_F0E0;
  Record->device_id = Device;
  Record->revision_id = Configuration[kConfigRevision];
  Record->vendor_id = ConfigWord(Configuration, kConfigVendor);
  Record->subsystem_device_id = ConfigWord(Configuration, kConfigSubsystem);
  Record->subsystem_vendor_id = ConfigWord(Configuration, kConfigSubsystemVendor);
  (void)gavra_set_mac_type(Record);
  uint64_t Type = ADL_GAVRA_UNSUPPORTED;
  // The scan does not stop at a match, so a later row with the same controller type would win; a
  // mac.type of gavra_undefined stays unsupported.
  for (const AdlGavraMacTypeRow *Row = AdlGavraMacTypeMap; Row->ControllerType != gavra_undefined; ++Row) {
    if (Row->ControllerType == Record->mac.type) Type = Row->LibraryType;
  }
  if (Hw == nullptr) AdlOsFreeMemory(Record, __FILE__, __LINE__);
  return Type;
}

// The vendor check runs first, so a foreign vendor never reaches the allocation in the MAC type
// lookup.
bool _AdlGavraIsDeviceSupported(const uint8_t *Configuration) {
  return Configuration != nullptr && ConfigWord(Configuration, kConfigVendor) == ADL_GAVRA_VENDOR_ID &&
         _AdlGavraGetMacIdFromPci(Configuration, nullptr) != ADL_GAVRA_UNSUPPORTED;
}

// Rebuilds a configuration image from the IDs cached in the handle, zero everywhere else, and
// resolves the type into the handle's own gavra_hw so that record keeps the IDs for the controller
// code. AdapterInterface must already be set; without a block the lookup falls back to a temporary
// record.
bool _AdlGavraSetMacType(AdlAdapterHandle *Handle) {
  uint8_t Configuration[ADL_MODULE_CONFIG_BUFFER_SIZE] = {};
  std::memcpy(Configuration + kConfigVendor, &Handle->VendorId, sizeof(uint16_t));
  std::memcpy(Configuration + kConfigDevice, &Handle->DeviceId, sizeof(uint16_t));
  std::memcpy(Configuration + kConfigSubsystemVendor, &Handle->SubsystemVendorId, sizeof(uint16_t));
  std::memcpy(Configuration + kConfigSubsystem, &Handle->SubsystemId, sizeof(uint16_t));
  Configuration[kConfigRevision] = Handle->RevisionId;
  Handle->MacType = _AdlGavraGetMacIdFromPci(Configuration, _AdlGavraHw(Handle));
  return Handle->MacType != ADL_GAVRA_UNSUPPORTED;
}

// Opens the handle in *HandlePointer for the device record. The register path in the flags is 0
// for the memory BAR, the I/O BAR or the configuration window; a missing BAR moves it to the
// window, and the corrected flags are stored in Handle->InitFlags before the operation table is
// built from them. Every failure after the interface block is attached returns through Abandon,
// leaving AdapterInterface null; a success leaves the handle stopped.
AdlStatus AdlGavraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                    AdlAdapterHandle **HandlePointer, uint32_t InitFlags) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering AdlGavraInitializeAdapter\n");
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Location 0x%08X, device record %p, handle %p, init flags 0x%08X\n",
                (unsigned)Location.LocationWord, DeviceRecord, (void *)HandlePointer, (unsigned)InitFlags);
  if (HandlePointer == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  const ADL_DEVICE *Device = (const ADL_DEVICE *)DeviceRecord;
  uint32_t Flags = InitFlags;
  // Virtual function devices keep only the flags in ADL_GAVRA_VIRTUAL_FUNCTION_FLAGS.
  if (_AdlGavraIsVirtualFunctionDevice(Device->DeviceId)) Flags &= ADL_GAVRA_VIRTUAL_FUNCTION_FLAGS;
  AdlAdapterHandle *Handle = *HandlePointer;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Setting every register-path bit at once is rejected before anything is allocated.
  if ((Flags & ADL_INIT_REGISTER_PATH_MASK) == ADL_INIT_REGISTER_PATH_MASK) return ADL_INVALID_PARAMETER;
  Handle->InitFlags = Flags;

  Opened Done;
  ADL_GAVRA_ADAPTER_INTERFACE *Block =
      (ADL_GAVRA_ADAPTER_INTERFACE *)AdlOsAllocateMemory(sizeof(ADL_GAVRA_ADAPTER_INTERFACE), __FILE__, __LINE__);
  // This failure comes before the block is attached, so there is nothing for Abandon to undo.
  if (Block == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Failed to allocate memory for adapter interface\n");
    return _AdlGavraError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  // Attached before the MAC type lookup, which resolves into the block's gavra_hw.
  Handle->AdapterInterface = Block;
  gavra_hw *Hw = &Block->Hw;

  if (!_AdlGavraSetMacType(Handle)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Device appears to not be a supported 1gb device\n");
    return Abandon(Handle, Done, _AdlGavraError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"));
  }
  const uint32_t Type = _AdlGavraType(Handle);
  // Only SX_DORN is checked for D3, and the open ends before the command register or any BAR is
  // touched.
  if (Type == ADL_GAVRA_SX_DORN && !IsInD0(Location)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Resources not available - D3 state\n");
    return Abandon(Handle, Done, _AdlGavraError(ADL_GAVRA_ERROR_D3_STATE, "PCI Device in D3 state"));
  }
  // The command register update gets 1 only when the OS allows port I/O and the type is GVEU or
  // later, otherwise 0.
  if (Flags & ADL_INIT_PCI_COMMAND) {
    (void)AdlUpdatePciCommandRegister(&Location, AdlOsIsPortIoAllowed() && Type >= ADL_GAVRA_GVEU ? 1 : 0);
  }

  uint32_t Path = Flags & ADL_INIT_REGISTER_PATH_MASK;
  // The window path maps nothing, so RegisterBase, IoBase and MsixTableBase stay as the handle
  // already had them.
  if (Path != ADL_INIT_REGISTERS_BY_WINDOW) {
    _AdlGavraMapRegisterBar(Handle, Device, &Done);
    _AdlGavraGetIoBar(Handle, Device);
    // MSI-X is mapped only for GVME and for GVNI and later types.
    if (Type >= ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVME) _AdlGavraMapMsixBar(Handle, Device);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to the CSR via PCI I/O Configuration Space is forced\n");
  }
  // The I/O path needs only the I/O BAR; the memory path falls back to the window without a
  // mapping.
  if (Path == ADL_INIT_REGISTERS_BY_IO_BAR && Handle->IoBase == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Device could not get PortIO address, try CSR via PCI I/O access.\n");
    Path = ADL_INIT_REGISTERS_BY_WINDOW;
  } else if (Path == 0 && Handle->RegisterBase == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                  "Device could not get mapped memory address, try CSR via PCI I/O access.\n");
    Path = ADL_INIT_REGISTERS_BY_WINDOW;
  }
  // Example: an I/O path request with IoBase 0 ends with the path bits replaced by
  // ADL_INIT_REGISTERS_BY_WINDOW and every other flag kept.
  Flags = (Flags & ~ADL_INIT_REGISTER_PATH_MASK) | Path;
  Handle->InitFlags = Flags;

  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Setting up default function mappings ...\n");
  // The table is built from the corrected path, not the one the caller asked for.
  _AdlGavraSetupOperationTable(Handle, Flags);
  // The window path is refused when the platform does not allow CSR access through PCI I/O;
  // Abandon then clears the table just built.
  if (Path == ADL_INIT_REGISTERS_BY_WINDOW && !AdlIsCsrAccessViaPciIoAllowed(Handle)) {
    return Abandon(Handle, Done, _AdlGavraError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"));
  }
  (void)_AdlGavraGetFlashBarAddress(Handle, Device);
  (void)AdlDetectOtp(Handle);

  std::memset(&Block->Statistics, 0, sizeof(Block->Statistics));
  // The controller code's record takes the bases found above; on the window path reg_base may be
  // 0.
  Hw->reg_base = Handle->RegisterBase;
  Hw->io_base = Handle->IoBase;
  Hw->adapter = Handle;
  Hw->mac.link_check_pending = false;
  std::memset(Hw->mac.addr, 0, sizeof(Hw->mac.addr));
  // Only GVCI opened with ADL_INIT_PCI_COMMAND keeps the low 16 bits of configuration dword 1 in
  // saved_pci_command.
  if (Type == ADL_GAVRA_GVCI && (Flags & ADL_INIT_PCI_COMMAND)) {
    uint32_t Command = 0;
    (void)AdlOsReadPciConfig32(Location, kConfigCommandDword, &Command);
    Hw->bus.saved_pci_command = (uint16_t)(Command & kPciCommandMask);
  }
  // Marked stopped so the first AdlGavraStartAdapter does not return early.
  Handle->AdapterStopped = 1;
  // Chipset LAN parts opened with ADL_INIT_EEPROM map and identify their flash before the
  // controller code is set up, and a failure there ends the open.
  if (_AdlGavraIsChipsetLan(Type) && (Flags & ADL_INIT_EEPROM)) {
    const AdlStatus Status = AdlGavraMapAndIdFlash(Handle);
    if (Status != ADL_SUCCESS) return Abandon(Handle, Done, Status);
  }
  (void)_AdlGavraSetupControllerCode(Handle, Flags);
  _AdlGavraGetBusInfo(Handle);
  // Link defaults go into Handle->LinkSettings first and are then copied into the gavra_hw record.
  _AdlGavraSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  _AdlGavraApplyLinkSettings(&Handle->LinkSettings, Hw);
  // The EEPROM size read on a full chipset LAN open drops both its status and its word count.
  if (_AdlGavraIsChipsetLan(Type) && (Flags & ADL_INIT_FULL)) {
    uint32_t Words = 0;
    (void)AdlGetEepromSize(Handle, &Words);
  }
  if (Flags & ADL_INIT_FLASH) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "FLASH init specified. Detecting FLASH registers\n");
    (void)_AdlGavraSetupSpiPins(Handle);
    (void)_AdlGavraSetFlswRegisters(Handle);
    if (Type == ADL_GAVRA_GVXA) (void)_AdlgvxaInstallFlashOperations(Handle);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                  (unsigned)(Handle->FlashInfo.FlashBarPhysicalAddress >> 32),
                  (unsigned)Handle->FlashInfo.FlashBarPhysicalAddress);
    Handle->FlashInfo.FlashId = 0;
    Handle->FlashInfo.FlashSize = 0;
    Handle->FlashInfo.PhysicalFlashSize = 0;
    Handle->FlashInfo.FlashBarMapping = nullptr;
  }
  // The counts must be set before the arrays below are sized from them; every branch leaves each
  // count at 1 or more.
  _AdlGavraSetQueueCounts(Handle);
  Block->TransmitQueues =
      (TxControl *)AdlOsAllocateMemory(Block->TransmitQueueCount * (uint32_t)sizeof(TxControl), __FILE__, __LINE__);
  Block->ReceiveQueues =
      (RxControl *)AdlOsAllocateMemory(Block->ReceiveQueueCount * (uint32_t)sizeof(RxControl), __FILE__, __LINE__);
  // Without its queue records the handle could never move a frame: the open fails here instead
  // of answering success for an adapter whose every ring operation then refuses.
  if (Block->TransmitQueues == nullptr || Block->ReceiveQueues == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Failed to allocate memory for the queue records\n");
    return Abandon(Handle, Done, _AdlGavraError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"));
  }
  TraceBars(Handle);
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  // Only a first limit: with ADL_INIT_FULL the packet-buffer split below recomputes MaxPacketSize
  // from the PBA register.
  Handle->MaxPacketSize = OsLimit < ADL_GAVRA_MAX_BUFFER ? OsLimit : ADL_GAVRA_MAX_BUFFER;

  if (Flags & ADL_INIT_FULL) {
    uint16_t Mode = 0;
    // Only a successful read of the unsupported mode fails the open; a failed read lets it go on.
    // The check runs before the driver is marked loaded.
    if (Type == ADL_GAVRA_GVBU && Hw->phy.id == kPhyIdLinkOnce &&
        AdlReadPhyRegister16Ex(Handle, kGvbuPhyModePage, kGvbuPhyModeRegister, &Mode) == ADL_SUCCESS &&
        (Mode & kGvbuPhyModeMask) == kGvbuPhyModeUnsupported) {
      return Abandon(Handle, Done, _AdlGavraError(ADL_GAVRA_ERROR_PHY_MODE, "Current PHY mode is not supported."));
    }
    _AdlGavraSetDriverLoaded(Handle, 1);
    Done.DriverLoaded = true;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "TXRX init flag specified. Repartitioning FIFO\n");
    // Writes the receive share for the type and then recomputes MaxPacketSize from what the
    // register holds.
    _AdlGavraSetPacketBufferSplit(Handle);
    if (Type == ADL_GAVRA_GVWULAN) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Storing EXT Status register for Sirel loopback restoration\n");
      // A failure here returns through Abandon, which also lowers the driver-loaded flag raised
      // above.
      uint32_t *Saved = (uint32_t *)AdlOsAllocateMemory(kSavedExtendedControlBytes, __FILE__, __LINE__);
      if (Saved == nullptr) {
        return Abandon(Handle, Done, _AdlGavraError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"));
      }
      *Saved = _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT);
      Handle->LoopbackRestoreBlock = Saved;
    }
    (void)AdlInitializeOffloadCapabilities(Handle);
    // Each default is guarded by AdlIsOffloadSupported, so the capabilities read on the line
    // before must come first.
    _AdlGavraInitializeOffloadDefaults(Handle);
  }
  // Runs on every GVBU open, full or not, after all the steps that can fail; its status is
  // dropped.
  if (Type == ADL_GAVRA_GVBU) (void)_AdlGavraSetMphyGbeMode(Handle);
  return ADL_SUCCESS;
}

// Installs the controller code's routines into gavra_hw by the flags. Device F0F3 takes the plain
// set-up and, on a full open, PHY parameters with null acquire and release. Other devices disable
// PHY reset unless ADL_GAVRA_INIT_PHY_RESET_ALLOWED is given and take the device-initialising
// set-up only on a full open; on the window path types from GVTI on also need
// SetupServerFamilyWithoutRegisters. Always returns success.
AdlStatus _AdlGavraSetupControllerCode(AdlAdapterHandle *Handle, uint32_t Flags) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  const bool Full = (Flags & ADL_INIT_FULL) != 0;
  if (Handle->DeviceId == ADL_GAVRA_DEVICE_F0F3) {
    (void)gavra_setup_init_funcs(Hw, false);
    (void)gavra_init_mac_params(Hw);
    if (Flags & ADL_INIT_EEPROM) SetupNvm(Hw);
    if (Full) {
      (void)gavra_init_phy_params(Hw);
      Hw->phy.ops.acquire = nullptr;
      Hw->phy.ops.release = nullptr;
      (void)gavra_get_phy_id(Hw);
      if (Hw->phy.id == kPhyIdCheckPolarity) Hw->phy.ops.check_polarity = gavra_check_polarity_m88;
    }
  } else {
    if (!(Flags & ADL_GAVRA_INIT_PHY_RESET_ALLOWED)) {
      Hw->phy.reset_disable = true;
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Disabling phy reset due to no unload driver init flag\n");
    }
    if (!Full) {
      (void)gavra_setup_init_funcs(Hw, false);
      (void)gavra_init_mac_params(Hw);
      if (Flags & ADL_INIT_EEPROM) SetupNvm(Hw);
    } else if ((Flags & ADL_INIT_REGISTER_PATH_MASK) == ADL_INIT_REGISTERS_BY_WINDOW && Type >= ADL_GAVRA_GVTI) {
      (void)gavra_setup_init_funcs(Hw, true);
      SetupServerFamilyWithoutRegisters(Hw);
    } else {
      (void)gavra_setup_init_funcs(Hw, true);
    }
    // Only full opens of GVBU with that PHY ID check for link here, and the result is dropped.
    if (Full && Type == ADL_GAVRA_GVBU && Hw->phy.id == kPhyIdLinkOnce) (void)gavra_check_for_link(Hw);
  }
  // Set last so these replace whatever the branches above left, including the null acquire and
  // release of device F0F3.
  if (_AdlGavraIsChipsetLan(Type)) {
    Hw->phy.ops.acquire = gavra_acquire_swflag_oxalan_zr;
    Hw->phy.ops.release = ReleaseChipsetFlag;
  }
  return ADL_SUCCESS;
}

// Each count starts at 1, and the branches depend on the order of the library type values.
// Example: a type from GVJO up to before GVNI that is neither GVME nor in OXCLAN to SX_DORN gets 2
// transmit queues and 1 receive queue, or 1 and 1 when its device ID is in kSingleQueueDevices.
void _AdlGavraSetQueueCounts(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  const bool Single = InList(kSingleQueueDevices, Handle->DeviceId);
  uint32_t Transmit = 1, Receive = 1;
  if (Type == ADL_GAVRA_OXALAN || Type == ADL_GAVRA_OXBLAN) {
    uint16_t Probe = 0;
    // The two-queue probe needs a full open and a PHY other than gavra_phy_yoki; a failed read
    // keeps one queue.
    if ((Handle->InitFlags & ADL_INIT_FULL) && Block->Hw.phy.type != gavra_phy_yoki &&
        AdlReadPhyRegister16Ex(Handle, kQueuePhyPage, kQueuePhyRegister, &Probe) == ADL_SUCCESS &&
        (Probe == kTwoQueueValueA || Probe == kTwoQueueValueB)) {
      Transmit = Receive = 2;
    }
  } else if (Type >= ADL_GAVRA_GVJO && Type < ADL_GAVRA_GVNI) {
    Transmit = Single ? 1 : 2;
    const bool TwoReceive = Type == ADL_GAVRA_GVME || (Type >= ADL_GAVRA_OXCLAN && Type <= ADL_GAVRA_SX_DORN);
    Receive = TwoReceive && !Single ? 2 : 1;
  } else if (Type == ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVXA) {
    Transmit = Receive = 4;
  } else if (Type == ADL_GAVRA_GVPO) {
    Transmit = Receive = 16;
  } else if (Type == ADL_GAVRA_GVTI || Type == ADL_GAVRA_GVBO || Type == ADL_GAVRA_GVBU) {
    Transmit = Receive = 8;
  } else if (Type == ADL_GAVRA_GVYE) {
    Transmit = Receive = 2;
  }
  Block->TransmitQueueCount = Transmit;
  Block->ReceiveQueueCount = Receive;
}

// Types from GVPO on skip the write, yet every type gets MaxPacketSize recomputed at the end.
void _AdlGavraSetPacketBufferSplit(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type < ADL_GAVRA_GVPO) {
    const SplitRow *Row = kSplits;
    while (Row->Type != ADL_GAVRA_UNSUPPORTED && Row->Type != Type) ++Row;
    if (Row->Type == ADL_GAVRA_UNSUPPORTED) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "PBA no match for mactype, leaving at default.\n");
    } else if (!Row->NeedsIoBase || Handle->IoBase != 0) {
      // The early receive threshold goes in before the allocation, and a nonzero threshold later
      // makes the size limit use the transmit share.
      if (Row->EarlyReceive) _AdlGavraWriteMac32(Handle, ADL_GAVRA_ERT, ADL_GAVRA_ERT_VALUE);
      _AdlGavraWriteMac32(Handle, ADL_GAVRA_PBA, Row->ReceiveKilobytes);
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", Row->Trace);
    }
  }
  (void)_AdlGavraGetMaxPacketSize(Handle);
}

// Takes the OS buffer limit capped at 16367, then the PBA share, then the type caps; a failed
// register read skips only the share step. Example for a chipset LAN type with early receive on, a
// PHY other than yoki, an OS limit above 16367 and a transmit field of 18 KB: share 18432 is at
// least 16367 so it limits nothing, and the cap from OXALAN on gives 9216.
AdlStatus _AdlGavraGetMaxPacketSize(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  uint32_t Size = OsLimit < kLargestPacket ? OsLimit : kLargestPacket;
  const bool TransmitOnly =
      _AdlGavraIsChipsetLan(Type) && (_AdlGavraReadMac32(Handle, ADL_GAVRA_ERT) & ADL_GAVRA_ERT_THRESHOLD_MASK) != 0;
  uint32_t Allocation = 0;
  if (Type < ADL_GAVRA_GVPO && AdlReadMacRegister32(Handle, ADL_GAVRA_PBA, &Allocation) == ADL_SUCCESS) {
    // In 32 bits: the register's shares are kilobyte counts that can pass 64 KB.
    const uint32_t Receive = (Allocation & ADL_GAVRA_PBA_RECEIVE_MASK) * kKilobyte;
    const uint32_t Transmit = (Allocation >> ADL_GAVRA_PBA_TRANSMIT_SHIFT) * kKilobyte;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "RxPba is 0x%x, TxPba is 0x%x\n", (unsigned)Receive, (unsigned)Transmit);
    // Normally the smaller share; with early receive on a chipset LAN part the transmit share is
    // used even when it is the larger one.
    const uint32_t Share = TransmitOnly || Transmit <= Receive ? Transmit : Receive;
    Size = LimitByShare(Size, Share);
  }
  if (Type >= ADL_GAVRA_OXALAN && Size > kJumboLimit) Size = kJumboLimit;
  if (_AdlGavraIsChipsetLan(Type) && _AdlGavraHw(Handle)->phy.type == gavra_phy_yoki && Size > kStandardLimit)
    Size = kStandardLimit;
  Handle->MaxPacketSize = Size;
  return ADL_SUCCESS;
}

// Runs once per HardwareInitialized cycle: hardware reset, a 5 ms settle, gavra_init_hw, then the
// PHY and receive-unit steps in that order. Every step's status is ignored and it always returns
// true, so the caller's Initialized is true whenever it ran.
bool _AdlGavraInitHardware(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering _AdlGavraInitHardware\n");
  if (Handle->HardwareInitialized) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Initialization skipped because NIC is already initialized.\n");
    return true;
  }
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  uint8_t Address[GAVRA_ETH_ADDR_LEN] = {};
  (void)AdlReadAdapterMacAddress(Handle, Address);
  if (Handle->InitFlags & ADL_INIT_PCI_COMMAND) {
    (void)AdlUpdatePciCommandRegister(&Handle->DeviceLocation, Type >= ADL_GAVRA_GVEU ? 1 : 0);
  }
  _AdlGavraGetBusInfo(Handle);
  (void)_AdlGavraPerformHardwareReset(Handle, 0);
  (void)AdlOsDelayMilliseconds(kResetSettleMs);
  (void)gavra_init_hw(Hw);
  if (Hw->phy.id == kPhyIdPowerUp) (void)gavra_power_up_phy(Hw);
  // The receive unit is switched off through the operation table, and only when that slot is
  // filled.
  if (Handle->Operations.SetReceiveUnit != nullptr) (void)Handle->Operations.SetReceiveUnit(Handle, 0);
  _AdlGavraApplyPhyInitScript(Handle);
  // Media type 1 on GVFA and later types identifies the PHY after the script has run.
  if (AdlGetMediaType(Handle) == 1 && Type >= ADL_GAVRA_GVFA) _AdlGavraIdentifyPhy(Handle);
  Handle->HardwareInitialized = 1;
  return true;
}

// Stops the adapter first, runs hardware initialisation when the hardware field of InitFlags calls
// for it, and on a full open allocates both rings with ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT
// descriptors. A ring failure returns with AdapterStopped still 1, without freeing what this call
// allocated; tx/rx defaults are written only when hardware initialisation ran in this call.
AdlStatus AdlGavraStartAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (!Handle->AdapterStopped) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Adapter is already started, exiting AdlGavraStartAdapter\n");
    return ADL_SUCCESS;
  }
  (void)_AdlGavraStopAdapter(Handle);
  // Example: a hardware field of 0 or ADL_GAVRA_INIT_FULL_ONLY leaves Initialized false, so no
  // tx/rx defaults are written even on a full open.
  const uint32_t Hardware = (Handle->InitFlags & ADL_GAVRA_INIT_HARDWARE_MASK) >> ADL_GAVRA_INIT_HARDWARE_SHIFT;
  bool Initialized = false;
  if (Hardware != 0 && Hardware != ADL_GAVRA_INIT_FULL_ONLY) Initialized = _AdlGavraInitHardware(Handle);
  const bool Full = (Handle->InitFlags & ADL_INIT_FULL) != 0;
  if (Full) {
    AdlStatus Status = _AdlGavraAllocateTransmitResources(Handle, ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraStartAdapter failed to allocate TX resources\n");
      return Status;
    }
    Status = _AdlGavraAllocateReceiveResources(Handle, ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraStartAdapter failed to allocate RX resources\n");
      return Status;
    }
    Status = _AdlGavraSetupTxRxStructures(Handle);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraStartAdapter setup TX and RX resources\n");
      return Status;
    }
  }
  if (Initialized && Full) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Setting up tx/rx defaults by writing to several tx and rx registers\n");
    (void)_AdlGavraSetupTxDefaults(Handle);
    (void)_AdlGavraSetupRxDefaults(Handle);
  }
  Handle->AdapterStopped = 0;
  return ADL_SUCCESS;
}

// Turns off transmit, receive and interrupts, ignoring each status, and marks the handle stopped
// even when those steps fail, then waits 500 ms.
AdlStatus _AdlGavraStopAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)_AdlGavraSetTransmitUnit(Handle, 0);
  (void)_AdlGavraSetReceiveUnit(Handle, 0);
  (void)_AdlGavraSetInterrupts(Handle, 0);
  Handle->AdapterStopped = 1;
  (void)AdlOsDelayMilliseconds(kStopWaitMs);
  return ADL_SUCCESS;
}

// Stops, resets the PHY or the GVJO SerDes register, puts offloads, queue selection and link
// settings back to defaults and clears HardwareInitialized and LoopbackMode before restarting
// through AdlStartAdapter. The type extras below run after the restart whatever its status, and
// the restart's status is what is returned.
AdlStatus _AdlGavraResetAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  (void)_AdlGavraStopAdapter(Handle);
  // A PHY with a known ID gets a PHY reset; only when the ID is 0 does GVJO with a nonzero media
  // type get the SerDes write.
  if (Hw->phy.id != 0) {
    (void)gavra_phy_hw_reset(Hw);
  } else if (Type == ADL_GAVRA_GVJO && AdlGetMediaType(Handle) != 0) {
    _AdlGavraWriteMac32(Handle, kGvjoSerdesRegister, kGvjoSerdesValue);
  }
  Handle->EnabledOffloads = kResetOffloads;
  (void)AdlSetCurrentTxQueue(Handle, 0);
  (void)AdlSetCurrentRxQueue(Handle, 0);
  _AdlGavraSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  _AdlGavraApplyLinkSettings(&Handle->LinkSettings, Hw);
  Hw->mac.link_check_pending = false;
  // Cleared so the next hardware initialisation runs in full instead of returning early.
  Handle->HardwareInitialized = 0;
  _AdlGavraInterface(Handle)->LoopbackMode = 0;
  const AdlStatus Status = AdlStartAdapter(Handle);
  if (Type == ADL_GAVRA_GVWULAN) {
    for (uint32_t Offset = kGvwulanTableFirst; Offset <= kGvwulanTableLast; Offset += 4)
      _AdlGavraWriteMac32(Handle, Offset, 0);
  }
  if (Type == ADL_GAVRA_GVTI && (_AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) & kGvtiExtendedBit23)) {
    _AdlGavraWriteMac32(Handle, kGvtiControl, (_AdlGavraReadMac32(Handle, kGvtiControl) | kGvtiSet) & ~kGvtiClear);
  }
  if (Type == ADL_GAVRA_SXALAN || Type == ADL_GAVRA_SXBLAN) (void)gavra_configure_k1_oxalan(Hw, false);
  if (Type == ADL_GAVRA_SXBLAN || Type == ADL_GAVRA_SX_DORN) (void)AdlSetJumboFrameWorkaround(Handle, 1);
  // Applies to every type from GVXA on with revision 0; register 0x1514 keeps its other bits while
  // bit 4 is set.
  if (Type >= ADL_GAVRA_GVXA && Handle->RevisionId == 0) {
    _AdlGavraWriteMac32(Handle, kGvxaRegister1514, _AdlGavraReadMac32(Handle, kGvxaRegister1514) | kGvxaBit4);
    for (const uint32_t *Offset = kGvxaTraced; *Offset != 0; ++Offset) {
      const uint32_t Value = _AdlGavraReadMac32(Handle, *Offset);
      if (Value != 0) {
        AdlDebugPrint(ADL_DEBUG_MASK_RESET, "Register 0x%05X = 0x%08X\n", (unsigned)*Offset, (unsigned)Value);
      }
    }
    for (const uint32_t *Offset = kGvxaFieldRegisters; *Offset != 0; ++Offset)
      _AdlGavraWriteMac32(Handle, *Offset, (_AdlGavraReadMac32(Handle, *Offset) & ~kGvxaFieldMask) | kGvxaFieldValue);
  }
  return Status;
}

// A reset slot that does nothing and reports success.
AdlStatus _AdlGavraSkipReset(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}

// With no PHY ID known the handle is reported invalid; GAVRA_NOT_IMPLEMENTED maps to Not
// Implemented and any other failure to a reset error.
AdlStatus _AdlGavraResetPhy(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  gavra_hw *Hw = _AdlGavraHw(Handle);
  if (Hw->phy.id == 0) return _AdlGavraInvalidHandle();
  const int32_t Result = gavra_phy_hw_reset(Hw);
  if (Result == GAVRA_NOT_IMPLEMENTED) return AdlNotImplemented();
  if (Result != GAVRA_SUCCESS) return _AdlGavraError(ADL_GAVRA_ERROR_RESET_FAILED, "Adapter reset failed");
  return ADL_SUCCESS;
}

// GVME flips the ADL_GAVRA_LEDCTL_TYPE31_LEDS bits of LEDCTL directly and keeps the other bits;
// other types use the controller code's LED routines.
AdlStatus _AdlGavraSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVME) {
    const uint32_t Leds = _AdlGavraReadMac32(Handle, GAVRA_LEDCTL);
    _AdlGavraWriteMac32(Handle, GAVRA_LEDCTL,
                        On ? Leds | ADL_GAVRA_LEDCTL_TYPE31_LEDS : Leds & ~ADL_GAVRA_LEDCTL_TYPE31_LEDS);
  } else if (On) {
    (void)gavra_led_on(_AdlGavraHw(Handle));
  } else {
    (void)gavra_led_off(_AdlGavraHw(Handle));
  }
  return ADL_SUCCESS;
}

// Register method 1 is the I/O BAR; flash method 1 selects the module's own flash-register
// routines.
AdlStatus _AdlGavraSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t RegisterMethod, uint32_t FlashMethod) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The table is rebuilt from these bits alone: no other InitFlags bit is passed and
  // Handle->InitFlags is left as it was. Flash methods other than 1 and 2 add no flash flag.
  uint32_t Flags = 0;
  if (RegisterMethod == 1) Flags |= ADL_INIT_REGISTERS_BY_IO_BAR;
  if (FlashMethod == 2) Flags |= ADL_GAVRA_TABLE_FLASH_METHOD_2;
  if (FlashMethod == 1) Flags |= ADL_INIT_FLASH_BY_REGISTERS;
  _AdlGavraSetupOperationTable(Handle, Flags);
  return ADL_SUCCESS;
}

// GVYE, and GVXA in flash programming mode 2, answer a fixed text; every other type reads through
// gavra_read_pba_string with *Length as the buffer size.
AdlStatus _AdlGavraGetPbaString(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Length == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type == ADL_GAVRA_GVYE || (Type == ADL_GAVRA_GVXA && AdlGetFlashProgrammingMode(Handle) == 2)) {
    static const char kNone[] = "N/A";
    if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
    // sizeof counts the terminator, so the buffer needs 4 bytes; a shorter one gets *Length set to
    // 4 and a not-enough-space error.
    if (*Length < sizeof(kNone)) {
      *Length = sizeof(kNone);
      return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
    }
    std::memcpy(Buffer, kNone, sizeof(kNone));
    return ADL_SUCCESS;
  }
  const int32_t Result = gavra_read_pba_string(_AdlGavraHw(Handle), (uint8_t *)Buffer, *Length);
  if (Result == GAVRA_SUCCESS) return ADL_SUCCESS;
  if (Result == GAVRA_NOT_IMPLEMENTED) return AdlNotImplemented();
  // A buffer too small for the controller code gets *Length set to GAVRA_PBAANUM_LENGTH together
  // with the not-enough-space error.
  if (Result == GAVRA_PBA_BUFFER_TOO_SMALL) {
    *Length = GAVRA_PBAANUM_LENGTH;
    return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_READ, "Failed to read EEPROM or EEPROM image.");
}

// Each default runs only when its offload is supported and each status is dropped, so one failing
// default does not stop the others.
void _AdlGavraInitializeOffloadDefaults(AdlAdapterHandle *Handle) {
  if (AdlIsOffloadSupported(Handle, ADL_GAVRA_OFFLOAD_PARAMETER)) (void)_AdlInitializeOffloadParameter(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_GAVRA_OFFLOAD_MACLOK)) (void)_AdlGavraSetMaclokDefaults(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_GAVRA_OFFLOAD_IPSEC)) (void)_AdlInitializeIpsecSaTable(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_GAVRA_OFFLOAD_TUPLE_FILTERS)) (void)_AdlGavraSetTupleFilterDefaults(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_GAVRA_OFFLOAD_TIME_SYNC)) (void)_AdlGavraSetTimeSyncDefaults(Handle);
}

// Undoes a successful open: a full open is stopped, PHY and hardware reset and the driver-loaded
// flag lowered, then rings, queue arrays, register and flash mappings, the block and the handle's
// own lists are freed. AdapterInterface is null afterwards, so a second call returns success at
// once.
AdlStatus AdlGavraReleaseAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "AdlGavraReleaseAdapter: Begin ");
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  // A handle whose initialisation failed has handed everything back already.
  if (Block == nullptr) return ADL_SUCCESS;
  gavra_hw *Hw = &Block->Hw;
  const uint32_t Type = _AdlGavraType(Handle);
  // MSI-X is unmapped for every handle, full open or not.
  UnmapMsixBar(Handle);
  if (Handle->InitFlags & ADL_INIT_FULL) {
    AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Stopping the adapter\n");
    (void)_AdlGavraStopAdapter(Handle);
    (void)AdlOsDelayMilliseconds(kReleasePhyWaitMs);
    if (Hw->phy.id != 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Resetting the PHY\n");
      (void)gavra_phy_hw_reset(Hw);
    }
    AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Resetting the hardware\n");
    (void)_AdlGavraPerformHardwareReset(Handle, 1);
    Handle->HardwareInitialized = 0;
    // Lowered after the hardware reset and only on full opens, the same condition under which the
    // open raised it.
    _AdlGavraSetDriverLoaded(Handle, 0);
    if (Type == ADL_GAVRA_GVPO) gavra_shutdown_fiber_serdes_link(Hw);
  }
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Freeing tx/rx resources\n");
  (void)_AdlGavraFreeTransmitResources(Handle);
  (void)_AdlGavraFreeReceiveResources(Handle);
  FreeQueueArrays(Block);
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Unmapping registerset and flash\n");
  // A handle opened on the window path has a zero base, so no register mapping is removed.
  if (Handle->RegisterBase != 0) {
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_GAVRA_REGISTER_SPACE);
  }
  if (Handle->FlashInfo.FlashBarMapping != nullptr) {
    // Chipset LAN parts unmap ADL_GAVRA_CHIPSET_FLASH_SPACE bytes, others the identified
    // FlashSize.
    const uint32_t Length = _AdlGavraIsChipsetLan(Type) ? ADL_GAVRA_CHIPSET_FLASH_SPACE : Handle->FlashInfo.FlashSize;
    (void)AdlOsUnmapPhysicalMemory((uint64_t)(uintptr_t)Handle->FlashInfo.FlashBarMapping,
                                   Handle->FlashInfo.FlashBarPhysicalAddress, Length);
  }
  // Hw points into the block, so nothing after this line may use it.
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  Handle->AdapterInterface = nullptr;
  // The IPsec SA entries hang off the handle rather than the block, so they are freed and nulled
  // after the block is gone.
  AdlOsFreeMemory(Handle->IpsecSaHeader.Entries, __FILE__, __LINE__);
  Handle->IpsecSaHeader.Entries = nullptr;
  // The five-tuple list that the filter defaults stored in the handle is the handle's to give back.
  AdlOsFreeMemory(Handle->TupleFilterSet.Filters, __FILE__, __LINE__);
  Handle->TupleFilterSet.Filters = nullptr;
  // The CTRL_EXT copy saved for GVWULAN on a full open is freed here, and the CSR window lock is
  // released last.
  AdlOsFreeMemory(Handle->LoopbackRestoreBlock, __FILE__, __LINE__);
  Handle->LoopbackRestoreBlock = nullptr;
  ReleaseCsrWindow(Handle);
  return ADL_SUCCESS;
}
