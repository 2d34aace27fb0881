// The Device I/O protocol of firmware older than 1.10: memory, port and PCI configuration access
// for segment 0 through one instance, installed on a handle whose device path is only the end
// node (where such firmware publishes it). Constructing one installs it; destroying removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

class Firmware;
class Machine;

class DeviceIo {
 public:
  explicit DeviceIo(Firmware &firmware);
  ~DeviceIo();
  DeviceIo(const DeviceIo &) = delete;
  DeviceIo &operator=(const DeviceIo &) = delete;

  EFI_DEVICE_IO_INTERFACE *Protocol() { return &instance_.protocol; }
  EFI_HANDLE Handle() const { return handle_; }

 private:
  struct Instance {
    EFI_DEVICE_IO_INTERFACE protocol;
    DeviceIo *owner;
  };
  enum Space { kMem, kIo, kPci };
  static DeviceIo *Owner(EFI_DEVICE_IO_INTERFACE *p) { return reinterpret_cast<Instance *>(p)->owner; }
  static EFI_STATUS EFIAPI MemRead(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI MemWrite(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI IoRead(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI IoWrite(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI PciRead(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI PciWrite(EFI_DEVICE_IO_INTERFACE *, EFI_IO_WIDTH, UINT64, UINTN, VOID *);
  static EFI_STATUS EFIAPI Flush(EFI_DEVICE_IO_INTERFACE *);
  // ACPI(PNP0A03,0)/PCI(device,function)/End for a PCI address (bus << 24 | device << 16 |
  // function << 8); the paths stay the instance's, valid while it is installed.
  static EFI_STATUS EFIAPI PciDevicePath(EFI_DEVICE_IO_INTERFACE *, UINT64, EFI_DEVICE_PATH **);
  EFI_STATUS Access(Space space, bool write, EFI_IO_WIDTH width, UINT64 address, UINTN count, void *buffer);

  Firmware &firmware_;
  Machine &machine_;
  Instance instance_{};
  uint8_t end_path_[4] = {0x7F, 0xFF, 4, 0};
  EFI_HANDLE handle_ = nullptr;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> paths_;
};

}  // namespace sim
