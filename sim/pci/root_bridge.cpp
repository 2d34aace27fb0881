/*
 * Implements the PCI Root Bridge I/O protocol over the simulated machine. The constructor fills a
 * protocol table with static EFIAPI entry points, builds the resource list and device path bytes,
 * and installs both on a new firmware handle; the destructor uninstalls them. Each entry point
 * first lets firmware fault injection fail the call, then recovers its RootBridge from the
 * protocol pointer and hands off to Config, Io or Mem, which validate width and range before the
 * shared loops in widths.h reach the machine.
 */
#include "sim/pci/root_bridge.h"

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/widths.h"

namespace sim {

namespace {

EFI_GUID kRootBridgeGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

void Put(std::vector<uint8_t> &list, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) list.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Pastes the call name onto the "PciRootBridgeIo." prefix at compile time, so PciRead asks about
// "PciRootBridgeIo.Pci.Read"; an injected failure is returned before any argument is checked.
#define KIV_PROTOCOL_CALL(name)                                                  \
  do {                                                                           \
    EFI_STATUS injected_;                                                        \
    if (Firmware::Current().Fails("PciRootBridgeIo." name, &injected_)) return injected_; \
  } while (0)

}  // namespace

// Writes 46 bytes: the tag, the length 0x2B (43 bytes follow the length field), three flag bytes
// and five 64-bit fields. The last field is the window length, so 0x1000-0xFFFF gives 0xF000.
void AppendQwordDescriptor(std::vector<uint8_t> &list, uint8_t resource_type, uint64_t min, uint64_t max) {
  Put(list, 0x8A, 1);    // QWORD address space descriptor
  Put(list, 0x2B, 2);    // length of what follows the length field
  Put(list, resource_type, 1);
  Put(list, 0x0C, 1);    // general flags: fixed minimum and maximum
  Put(list, 0, 1);       // type-specific flags
  Put(list, 0, 8);       // granularity
  Put(list, min, 8);
  Put(list, max, 8);
  Put(list, 0, 8);       // translation offset
  Put(list, max - min + 1, 8);
}

// Closes a resource list with the two-byte end tag, its checksum byte left zero.
void AppendEndTag(std::vector<uint8_t> &list) {
  Put(list, 0x79, 1);
  Put(list, 0, 1);
}

RootBridge::RootBridge(Firmware &firmware, uint16_t segment, uint8_t first_bus, uint8_t last_bus, uint32_t uid)
    : firmware_(firmware), machine_(firmware.machine()), first_bus_(first_bus), last_bus_(last_bus) {
  // Owner() casts the protocol pointer back to Instance, which works because protocol is
  // Instance's first member; copying is deleted, so the address installed below stays valid.
  instance_.owner = this;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &p = instance_.protocol;
  p.Pci.Read = PciRead;
  p.Pci.Write = PciWrite;
  p.Io.Read = IoRead;
  p.Io.Write = IoWrite;
  p.Mem.Read = MemRead;
  p.Mem.Write = MemWrite;
  p.Configuration = Configuration;
  p.Map = Map;
  p.Unmap = Unmap;
  p.Flush = Flush;
  p.SegmentNumber = segment;

  // Configuration readers see the I/O window, then the memory window, then buses first_bus to
  // last_bus; buses 0-255 give a length of 256.
  AppendQwordDescriptor(resources_, 1, 0x1000, 0xFFFF);
  AppendQwordDescriptor(resources_, 0, 0x80000000, 0xDFFFFFFF);
  AppendQwordDescriptor(resources_, 2, first_bus, last_bus);
  AppendEndTag(resources_);

  // ACPI device path of a PCI host bridge (PNP0A03) with its unique id, then the end node.
  Put(device_path_, 0x02, 1);
  Put(device_path_, 0x01, 1);
  // 12 bytes: the 4-byte node header, the 32-bit HID and the 32-bit uid.
  Put(device_path_, 12, 2);
  Put(device_path_, 0x0A0341D0, 4);
  Put(device_path_, uid, 4);
  Put(device_path_, 0x7F, 1);
  Put(device_path_, 0xFF, 1);
  Put(device_path_, 4, 2);

  // A null handle makes Install create one; the device path goes onto that same handle, and
  // ParentHandle can be filled only once it exists. device_path_ is never resized afterwards, so
  // the installed pointer stays on its bytes.
  handle_ = firmware_.handles().Install(nullptr, kRootBridgeGuid, &instance_.protocol);
  firmware_.handles().Install(handle_, kDevicePathGuid, device_path_.data());
  p.ParentHandle = handle_;
}

RootBridge::~RootBridge() {
  firmware_.handles().Uninstall(handle_, kDevicePathGuid);
  firmware_.handles().Uninstall(handle_, kRootBridgeGuid);
}

EFI_STATUS RootBridge::Config(bool write, int width, UINT64 address, UINTN count, void *buffer) {
  PciStride stride;
  if (!buffer || !DecodePciWidth(width, &stride)) return EFI_INVALID_PARAMETER;
  // An extended register (0x100 and up) travels in the upper 32 bits; when those are zero, the
  // register is the low byte. Bus 1, device 2, function 0, register 0x100 is 0x0000010001020000.
  uint32_t reg = static_cast<uint32_t>(address >> 32);
  if (reg == 0) reg = address & 0xFF;
  uint8_t function = (address >> 8) & 0xFF, device = (address >> 16) & 0xFF, bus = (address >> 24) & 0xFF;
  if (bus < first_bus_ || bus > last_bus_ || device > 31 || function > 7) return EFI_INVALID_PARAMETER;
  if (reg % stride.size) return EFI_INVALID_PARAMETER;
  // FIFO widths repeat one register, so they span one element whatever the count. Four 4-byte
  // elements at 0xFFC span 16 bytes and are refused.
  uint64_t span = stride.step_address ? static_cast<uint64_t>(stride.size) * count : stride.size;
  if (reg + span > 4096) return EFI_INVALID_PARAMETER;
  PciAddress where{static_cast<uint16_t>(instance_.protocol.SegmentNumber), bus, device, function};
  TransferConfig(machine_, where, write, stride, reg, count, buffer);
  return EFI_SUCCESS;
}

EFI_STATUS RootBridge::Io(bool write, int width, UINT64 address, UINTN count, void *buffer) {
  PciStride stride;
  // Ports take 1, 2 or 4 bytes, so the 8-byte widths are refused.
  if (!buffer || !DecodePciWidth(width, &stride) || stride.size == 8) return EFI_INVALID_PARAMETER;
  uint64_t span = stride.step_address ? static_cast<uint64_t>(stride.size) * count : stride.size;
  // The whole access must stay in the 64 KiB port space: 4 bytes at 0xFFFE end at 0x10002 and
  // fail.
  if (address > 0xFFFF || address + span > 0x10000) return EFI_INVALID_PARAMETER;
  TransferSpace(machine_, true, write, stride, address, count, buffer);
  return EFI_SUCCESS;
}

EFI_STATUS RootBridge::Mem(bool write, int width, UINT64 address, UINTN count, void *buffer) {
  PciStride stride;
  if (!buffer || !DecodePciWidth(width, &stride)) return EFI_INVALID_PARAMETER;
  // Memory addresses get no range check here and go straight to the machine's physical access.
  TransferSpace(machine_, false, write, stride, address, count, buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RootBridge::PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                      UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Read");
  return Owner(This)->Config(false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                       UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Write");
  return Owner(This)->Config(true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                     UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Read");
  return Owner(This)->Io(false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                      UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Write");
  return Owner(This)->Io(true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                      UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Read");
  return Owner(This)->Mem(false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                       UINT64 Address, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Write");
  return Owner(This)->Mem(true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI RootBridge::Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
  KIV_PROTOCOL_CALL("Configuration");
  if (!Resources) return EFI_INVALID_PARAMETER;
  *Resources = Owner(This)->resources_.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RootBridge::Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION,
                                  VOID *HostAddress, UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress,
                                  VOID **Mapping) {
  KIV_PROTOCOL_CALL("Map");
  if (!HostAddress || !NumberOfBytes || !DeviceAddress || !Mapping) return EFI_INVALID_PARAMETER;
  // Identity mapping: the device sees host memory at its own address.
  *DeviceAddress = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress);
  *Mapping = HostAddress;
  return EFI_SUCCESS;
}

// An identity mapping holds nothing to release, and every access reaches the machine at once, so
// there is nothing to flush.
EFI_STATUS EFIAPI RootBridge::Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI RootBridge::Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *) { return EFI_SUCCESS; }

}  // namespace sim
