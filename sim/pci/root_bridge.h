// A PCI Root Bridge I/O protocol instance: configuration, port and memory access for one PCI
// segment and bus range, dispatched through the machine. Constructing one installs it (with an
// ACPI device path) on a new handle of the firmware; destroying it removes it.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

class Firmware;
class Machine;

class RootBridge {
 public:
  RootBridge(Firmware &firmware, uint16_t segment, uint8_t first_bus, uint8_t last_bus, uint32_t uid = 0);
  ~RootBridge();
  RootBridge(const RootBridge &) = delete;
  RootBridge &operator=(const RootBridge &) = delete;

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol() { return &instance_.protocol; }
  EFI_HANDLE Handle() const { return handle_; }
  uint8_t FirstBus() const { return first_bus_; }
  uint8_t LastBus() const { return last_bus_; }

  // The resource list Configuration hands out: I/O and memory windows, then the bus range, each
  // a 46-byte ACPI QWORD address-space descriptor, closed by the end tag. Tests may replace it.
  std::vector<uint8_t> &Resources() { return resources_; }

 private:
  struct Instance {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol;
    RootBridge *owner;
  };
  static RootBridge *Owner(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *p) { return reinterpret_cast<Instance *>(p)->owner; }

  static EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                    UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                  UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                    UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources);
  static EFI_STATUS EFIAPI Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION,
                               VOID *HostAddress, UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress,
                               VOID **Mapping);
  static EFI_STATUS EFIAPI Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *Mapping);
  static EFI_STATUS EFIAPI Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);

  EFI_STATUS Config(bool write, int width, UINT64 address, UINTN count, void *buffer);
  EFI_STATUS Io(bool write, int width, UINT64 address, UINTN count, void *buffer);
  EFI_STATUS Mem(bool write, int width, UINT64 address, UINTN count, void *buffer);

  Firmware &firmware_;
  Machine &machine_;
  Instance instance_{};
  uint8_t first_bus_, last_bus_;
  std::vector<uint8_t> resources_;
  std::vector<uint8_t> device_path_;
  EFI_HANDLE handle_ = nullptr;
};

// An ACPI QWORD address-space descriptor (resource type 0 memory, 1 I/O, 2 bus numbers).
void AppendQwordDescriptor(std::vector<uint8_t> &list, uint8_t resource_type, uint64_t min, uint64_t max);
void AppendEndTag(std::vector<uint8_t> &list);

}  // namespace sim
