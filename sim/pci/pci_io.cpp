/*
 * Exposes one simulated PCI function through the UEFI PCI I/O protocol. The constructor fills the
 * function table, builds a root bridge/PCI/end device path and installs both on a new handle; the
 * destructor uninstalls them in reverse order. Each protocol entry first lets the current firmware
 * inject a failure, then recovers its PciIoDevice through Owner. Configuration calls go through
 * Config, and memory and port calls through Access, which resolves the BAR from the function's own
 * configuration registers before handing the transfer to the shared stride helpers. Attributes map
 * onto command register bits 2:0, and buffer allocations are counted in buffers_ for LiveBuffers.
 */
#include "sim/pci/pci_io.h"

#include "sim/firmware/firmware.h"
#include "sim/pci/widths.h"

namespace sim {

namespace {

EFI_GUID kPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

constexpr UINT64 kSupportedAttributes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;

// The name becomes "PciIo." plus the entry, for example "PciIo.Mem.Read"; an injected status is
// returned before any argument is checked.
#define KIV_PROTOCOL_CALL(name)                                                              \
  do {                                                                                       \
    EFI_STATUS injected_;                                                                    \
    if (Firmware::Current().Fails("PciIo." name, &injected_)) return injected_;              \
  } while (0)

// Appends value's low bytes least significant first, the byte order of device path fields.
void Put(std::vector<uint8_t> &list, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) list.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Command register bits behind each attribute.
UINT64 AttributesFromCommand(uint32_t command) {
  UINT64 a = 0;
  if (command & 0x1) a |= EFI_PCI_IO_ATTRIBUTE_IO;
  if (command & 0x2) a |= EFI_PCI_IO_ATTRIBUTE_MEMORY;
  if (command & 0x4) a |= EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;
  return a;
}

// The inverse of AttributesFromCommand; its one caller has already refused any attribute other
// than the three supported ones.
uint32_t CommandFromAttributes(UINT64 a) {
  uint32_t c = 0;
  if (a & EFI_PCI_IO_ATTRIBUTE_IO) c |= 0x1;
  if (a & EFI_PCI_IO_ATTRIBUTE_MEMORY) c |= 0x2;
  if (a & EFI_PCI_IO_ATTRIBUTE_BUS_MASTER) c |= 0x4;
  return c;
}

}  // namespace

PciIoDevice::PciIoDevice(Firmware &firmware, PciAddress address)
    : firmware_(firmware), machine_(firmware.machine()), address_(address) {
  instance_.owner = this;
  EFI_PCI_IO_PROTOCOL &p = instance_.protocol;
  p.Pci.Read = PciRead;
  p.Pci.Write = PciWrite;
  p.Mem.Read = MemRead;
  p.Mem.Write = MemWrite;
  p.Io.Read = IoRead;
  p.Io.Write = IoWrite;
  p.GetLocation = GetLocation;
  p.Attributes = Attributes;
  p.AllocateBuffer = AllocateBuffer;
  p.FreeBuffer = FreeBuffer;
  p.Map = Map;
  p.Unmap = Unmap;
  p.Flush = Flush;

  // Root bridge (PNP0A03 with the segment as its id), then the PCI node, then the end node.
  Put(device_path_, 0x02, 1);
  Put(device_path_, 0x01, 1);
  Put(device_path_, 12, 2);
  Put(device_path_, 0x0A0341D0, 4);
  Put(device_path_, address.segment, 4);
  // PCI node: type 1, subtype 1, length 6, then function before device; the bus is not encoded in
  // the path.
  Put(device_path_, 0x01, 1);
  Put(device_path_, 0x01, 1);
  Put(device_path_, 6, 2);
  Put(device_path_, address.function, 1);
  Put(device_path_, address.device, 1);
  // End node. device_path_ is not changed after this, so the pointer installed below stays valid
  // until the destructor.
  Put(device_path_, 0x7F, 1);
  Put(device_path_, 0xFF, 1);
  Put(device_path_, 4, 2);

  handle_ = firmware_.handles().Install(nullptr, kPciIoGuid, &instance_.protocol);
  firmware_.handles().Install(handle_, kDevicePathGuid, device_path_.data());
}

PciIoDevice::~PciIoDevice() {
  firmware_.handles().Uninstall(handle_, kDevicePathGuid);
  firmware_.handles().Uninstall(handle_, kPciIoGuid);
}

bool PciIoDevice::Bar(UINT8 index, bool io, uint64_t *base, uint64_t *size) {
  if (index > 5) return false;
  PciFunction *f = machine_.FindPciFunction(address_);
  if (!f) return false;
  // The BARs sit at 0x10 through 0x24. WriteMask gives the bits software may change, and the
  // complement of those bits is the decoded size.
  uint16_t reg = static_cast<uint16_t>(0x10 + 4 * index);
  uint32_t low = f->Get(reg, 4), mask = f->WriteMask(reg, 4);
  if (mask == 0) return false;  // not implemented
  if (io != ((low & 1) != 0)) return false;
  // I/O BAR: the low two bits are flags, so a mask of 0xFFFFFFE0 gives ~0xFFFFFFE0 + 1 = 0x20, a
  // 32-byte range.
  if (io) {
    *base = low & ~0x3u;
    *size = (~(mask & ~0x3u) + 1) & 0xFFFFFFFFu;
    return true;
  }
  *base = low & ~0xFull;
  // Memory BAR: the low four bits are flags. Type bits 2:1 equal to 2 mark a 64-bit BAR whose
  // upper half is the next register, which BAR 5 lacks; low mask 0xFFF00000 with high mask
  // 0xFFFFFFFF gives 0xFFFFFFFFFFF00000, size 0x100000. A 32-bit BAR has its complement cut to 32
  // bits, so mask 0xFFFFF000 gives 0x1000.
  uint64_t full_mask = mask & ~0xFu;
  if (((low >> 1) & 3) == 2 && index < 5) {
    *base |= static_cast<uint64_t>(f->Get(reg + 4, 4)) << 32;
    full_mask |= static_cast<uint64_t>(f->WriteMask(reg + 4, 4)) << 32;
    *size = ~full_mask + 1;
  } else {
    *size = (~full_mask + 1) & 0xFFFFFFFFull;
  }
  return true;
}

EFI_STATUS PciIoDevice::Access(bool io, bool write, int width, UINT8 bar, UINT64 offset, UINTN count, void *buffer) {
  PciStride stride;
  if (!buffer || !DecodePciWidth(width, &stride)) return EFI_INVALID_PARAMETER;
  if (io && stride.size == 8) return EFI_INVALID_PARAMETER;
  // When the stride steps the address, the transfer covers size × count bytes; otherwise every
  // element hits one location and only one element must fit. For example, width 4 with count 8,
  // stepping, spans 32 bytes, so in a 32-byte BAR offset 0 passes and offset 4 is refused.
  uint64_t span = stride.step_address ? static_cast<uint64_t>(stride.size) * count : stride.size;
  uint64_t base = 0;
  // BAR index 0xFF skips the BAR lookup and takes offset as an absolute address with no size
  // check.
  if (bar != 0xFF) {
    uint64_t size;
    if (!Bar(bar, io, &base, &size)) return EFI_UNSUPPORTED;
    if (offset + span > size) return EFI_INVALID_PARAMETER;
  }
  uint64_t address = base + offset;
  // Port space ends at 0xFFFF for BAR-relative and absolute accesses alike.
  if (io && address + span > 0x10000) return EFI_INVALID_PARAMETER;
  TransferSpace(machine_, io, write, stride, address, count, buffer);
  return EFI_SUCCESS;
}

EFI_STATUS PciIoDevice::Config(bool write, int width, UINT32 offset, UINTN count, void *buffer) {
  PciStride stride;
  // Offset must be aligned to the element size; running past the 4 KB configuration space reports
  // EFI_UNSUPPORTED rather than EFI_INVALID_PARAMETER.
  if (!buffer || !DecodePciWidth(width, &stride) || offset % stride.size) return EFI_INVALID_PARAMETER;
  uint64_t span = stride.step_address ? static_cast<uint64_t>(stride.size) * count : stride.size;
  if (offset + span > 4096) return EFI_UNSUPPORTED;
  TransferConfig(machine_, address_, write, stride, offset, count, buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoDevice::PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                       UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Read");
  return Owner(This)->Config(false, Width, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                        UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Write");
  return Owner(This)->Config(true, Width, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::MemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                       UINT64 Offset, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Read");
  return Owner(This)->Access(false, false, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::MemWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                        UINT64 Offset, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Write");
  return Owner(This)->Access(false, true, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::IoRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                      UINT64 Offset, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Read");
  return Owner(This)->Access(true, false, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::IoWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                       UINT64 Offset, UINTN Count, VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Write");
  return Owner(This)->Access(true, true, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoDevice::GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                           UINTN *Function) {
  KIV_PROTOCOL_CALL("GetLocation");
  if (!Segment || !Bus || !Device || !Function) return EFI_INVALID_PARAMETER;
  PciAddress a = Owner(This)->address_;
  *Segment = a.segment;
  *Bus = a.bus;
  *Device = a.device;
  *Function = a.function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoDevice::Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                          UINT64 Attributes, UINT64 *Result) {
  KIV_PROTOCOL_CALL("Attributes");
  PciIoDevice *d = Owner(This);
  // The 16-bit command register is read before the operation is decoded, and any change below is
  // written back as one 16-bit write.
  uint32_t command = d->machine_.ConfigRead(d->address_, 0x04, 2);
  switch (Operation) {
    case EfiPciIoAttributeOperationGet:
      if (!Result) return EFI_INVALID_PARAMETER;
      *Result = AttributesFromCommand(command);
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationSupported:
      if (!Result) return EFI_INVALID_PARAMETER;
      *Result = kSupportedAttributes;
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationSet:
    case EfiPciIoAttributeOperationEnable:
    case EfiPciIoAttributeOperationDisable:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Any bit outside I/O, memory and bus master is refused before anything is written.
  if (Attributes & ~kSupportedAttributes) return EFI_UNSUPPORTED;
  uint32_t bits = CommandFromAttributes(Attributes);
  // Set replaces bits 2:0 and keeps the rest, so command 0x0407 with only MEMORY becomes 0x0402;
  // Enable ORs the bits in and Disable clears them.
  if (Operation == EfiPciIoAttributeOperationSet)
    command = (command & ~0x7u) | bits;
  else if (Operation == EfiPciIoAttributeOperationEnable)
    command |= bits;
  else
    command &= ~bits;
  d->machine_.ConfigWrite(d->address_, 0x04, 2, command);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoDevice::AllocateBuffer(EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE MemoryType,
                                              UINTN Pages, VOID **HostAddress, UINT64 Attributes) {
  KIV_PROTOCOL_CALL("AllocateBuffer");
  // The allocation type is ignored; only boot services and runtime services data are accepted.
  if (!HostAddress || (MemoryType != EfiBootServicesData && MemoryType != EfiRuntimeServicesData))
    return EFI_INVALID_PARAMETER;
  if (Attributes & EFI_PCI_ATTRIBUTE_INVALID_FOR_ALLOCATE_BUFFER) return EFI_UNSUPPORTED;
  PciIoDevice *d = Owner(This);
  void *block = d->firmware_.pool().AllocatePages(Pages);
  if (!block) return EFI_OUT_OF_RESOURCES;
  // buffers_ counts only successful allocations, and FreeBuffer decrements it only when the pool
  // takes the pages back.
  ++d->buffers_;
  *HostAddress = block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoDevice::FreeBuffer(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress) {
  KIV_PROTOCOL_CALL("FreeBuffer");
  PciIoDevice *d = Owner(This);
  if (!HostAddress || !d->firmware_.pool().FreePages(HostAddress, Pages)) return EFI_INVALID_PARAMETER;
  --d->buffers_;
  return EFI_SUCCESS;
}

// Identity mapping: the device address and the mapping token are both the host address,
// NumberOfBytes is left as requested and the operation is ignored, so Unmap has nothing to undo.
EFI_STATUS EFIAPI PciIoDevice::Map(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_OPERATION, VOID *HostAddress,
                                   UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping) {
  KIV_PROTOCOL_CALL("Map");
  if (!HostAddress || !NumberOfBytes || !DeviceAddress || !Mapping) return EFI_INVALID_PARAMETER;
  *DeviceAddress = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress);
  *Mapping = HostAddress;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoDevice::Unmap(EFI_PCI_IO_PROTOCOL *, VOID *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI PciIoDevice::Flush(EFI_PCI_IO_PROTOCOL *) { return EFI_SUCCESS; }

// Functions added to the machine after this call get no instance, and destroying the returned
// vector uninstalls every instance it holds.
std::vector<std::unique_ptr<PciIoDevice>> InstallPciIoForAllFunctions(Firmware &firmware) {
  std::vector<std::unique_ptr<PciIoDevice>> out;
  for (const auto &entry : firmware.machine().PciFunctions())
    out.push_back(std::make_unique<PciIoDevice>(firmware, entry.first));
  return out;
}

}  // namespace sim
