/*
 * Serves the legacy Device I/O protocol over the simulated machine. The constructor fills one
 * function table and installs it, together with an end-only device path, on a new handle; the
 * destructor uninstalls both in reverse order. Each protocol entry first asks the current firmware
 * whether an injected failure should be returned. It then recovers its DeviceIo object from the
 * protocol pointer through Owner and passes memory, port and PCI configuration traffic to the
 * shared Access loop, which forwards each element to the Machine. PciDevicePath builds paths on
 * demand and keeps each one it hands out in paths_.
 */
#include "sim/pci/device_io.h"

#include <cstring>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"

namespace sim {

namespace {

EFI_GUID kDeviceIoGuid = EFI_DEVICE_IO_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// The entry name is joined to "DeviceIo.", for example "DeviceIo.Mem.Read"; when the current
// firmware reports a failure for it, the status it supplies is returned before any argument is
// checked.
#define KIV_PROTOCOL_CALL(name)                                                              \
  do {                                                                                       \
    EFI_STATUS injected_;                                                                    \
    if (Firmware::Current().Fails("DeviceIo." name, &injected_)) return injected_;           \
  } while (0)

}  // namespace

DeviceIo::DeviceIo(Firmware &firmware) : firmware_(firmware), machine_(firmware.machine()) {
  instance_.owner = this;
  EFI_DEVICE_IO_INTERFACE &p = instance_.protocol;
  p.Mem.Read = MemRead;
  p.Mem.Write = MemWrite;
  p.Io.Read = IoRead;
  p.Io.Write = IoWrite;
  p.Pci.Read = PciRead;
  p.Pci.Write = PciWrite;
  p.Flush = Flush;
  p.PciDevicePath = PciDevicePath;
  // Installing on a null handle returns the handle that the end-only device path is then added to.
  handle_ = firmware_.handles().Install(nullptr, kDeviceIoGuid, &instance_.protocol);
  firmware_.handles().Install(handle_, kDevicePathGuid, end_path_);
}

DeviceIo::~DeviceIo() {
  firmware_.handles().Uninstall(handle_, kDevicePathGuid);
  firmware_.handles().Uninstall(handle_, kDeviceIoGuid);
}

EFI_STATUS DeviceIo::Access(Space space, bool write, EFI_IO_WIDTH width, UINT64 address, UINTN count, void *buffer) {
  if (!buffer || width > IO_UINT64) return EFI_INVALID_PARAMETER;
  // IO_UINT8 to IO_UINT64 map to 1, 2, 4 or 8 bytes, packed in the buffer; addresses step by the
  // same size, so IO_UINT32 with count 3 at 0x1000 touches 0x1000, 0x1004 and 0x1008. A zero count
  // returns success without any access.
  unsigned size = 1u << width;
  if (space != kMem && size == 8) return EFI_INVALID_PARAMETER;
  auto *bytes = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    uint64_t at = address + i * size;
    uint8_t *b = bytes + i * size;
    uint64_t value = 0;
    if (write) std::memcpy(&value, b, size);
    if (space == kMem) {
      if (write)
        machine_.WritePhysical(at, size, value);
      else
        value = machine_.ReadPhysical(at, size);
    } else if (space == kIo) {
      // A check that fails partway leaves the earlier elements already transferred; port space
      // ends at 0xFFFF, so a 4-byte access at 0xFFFE is refused.
      if (at + size > 0x10000) return EFI_INVALID_PARAMETER;
      if (write)
        machine_.PortWrite(static_cast<uint16_t>(at), size, static_cast<uint32_t>(value));
      else
        value = machine_.PortRead(static_cast<uint16_t>(at), size);
    } else {
      // The address packs bus << 24 | device << 16 | function << 8 | register, so 0x01100208 is
      // bus 1, device 16, function 2, register 8; the register must be aligned to the size and
      // stay inside the 256-byte space.
      uint16_t reg = at & 0xFF;
      PciAddress where{0, static_cast<uint8_t>(at >> 24), static_cast<uint8_t>((at >> 16) & 0xFF),
                       static_cast<uint8_t>((at >> 8) & 0xFF)};
      if (where.device > 31 || where.function > 7 || reg % size || reg + size > 0x100) return EFI_INVALID_PARAMETER;
      if (write)
        machine_.ConfigWrite(where, reg, size, static_cast<uint32_t>(value));
      else
        value = machine_.ConfigRead(where, reg, size);
    }
    if (!write) std::memcpy(b, &value, size);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DeviceIo::MemRead(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Read");
  return Owner(This)->Access(kMem, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI DeviceIo::MemWrite(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                     VOID *Buffer) {
  KIV_PROTOCOL_CALL("Mem.Write");
  return Owner(This)->Access(kMem, true, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI DeviceIo::IoRead(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                   VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Read");
  return Owner(This)->Access(kIo, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI DeviceIo::IoWrite(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  KIV_PROTOCOL_CALL("Io.Write");
  return Owner(This)->Access(kIo, true, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI DeviceIo::PciRead(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Read");
  return Owner(This)->Access(kPci, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI DeviceIo::PciWrite(EFI_DEVICE_IO_INTERFACE *This, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                     VOID *Buffer) {
  KIV_PROTOCOL_CALL("Pci.Write");
  return Owner(This)->Access(kPci, true, Width, Address, Count, Buffer);
}
// Nothing is buffered, because every access above reaches the Machine before it returns.
EFI_STATUS EFIAPI DeviceIo::Flush(EFI_DEVICE_IO_INTERFACE *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI DeviceIo::PciDevicePath(EFI_DEVICE_IO_INTERFACE *This, UINT64 Address, EFI_DEVICE_PATH **Path) {
  KIV_PROTOCOL_CALL("PciDevicePath");
  if (!Path) return EFI_INVALID_PARAMETER;
  uint8_t device = (Address >> 16) & 0xFF, function = (Address >> 8) & 0xFF;
  if (device > 31 || function > 7) return EFI_INVALID_PARAMETER;
  // The PCI node stores function before device, and the bus byte of Address does not appear in the
  // path; each call appends a fresh heap vector, so later calls never move a pointer already
  // returned.
  auto path = std::make_unique<std::vector<uint8_t>>(std::vector<uint8_t>{
      0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,  // ACPI PNP0A03, UID 0
      0x01, 0x01, 6, 0, function, device,                     // PCI
      0x7F, 0xFF, 4, 0});
  *Path = reinterpret_cast<EFI_DEVICE_PATH *>(path->data());
  Owner(This)->paths_.push_back(std::move(path));
  return EFI_SUCCESS;
}

}  // namespace sim
