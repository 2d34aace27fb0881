// A PCI I/O protocol instance for one PCI function, as the firmware's PCI bus driver installs
// them: configuration access, BAR-relative memory and port access (BAR index 0xFF passes the
// offset through as an absolute address), attributes on the command register and DMA buffers
// below 4 GB. Constructing one installs it on a new handle; destroying it removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/machine.h"
#include "uefi/uefi.h"

namespace sim {

class Firmware;

class PciIoDevice {
 public:
  PciIoDevice(Firmware &firmware, PciAddress address);
  ~PciIoDevice();
  PciIoDevice(const PciIoDevice &) = delete;
  PciIoDevice &operator=(const PciIoDevice &) = delete;

  EFI_PCI_IO_PROTOCOL *Protocol() { return &instance_.protocol; }
  EFI_HANDLE Handle() const { return handle_; }
  PciAddress Address() const { return address_; }
  // DMA buffers handed out and not freed.
  size_t LiveBuffers() const { return buffers_; }

 private:
  struct Instance {
    EFI_PCI_IO_PROTOCOL protocol;
    PciIoDevice *owner;
  };
  static PciIoDevice *Owner(EFI_PCI_IO_PROTOCOL *p) { return reinterpret_cast<Instance *>(p)->owner; }

  static EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                   UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                    UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                   UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                    UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                  UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                   UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                       UINTN *Function);
  static EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                      UINT64 Attributes, UINT64 *Result);
  static EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type,
                                          EFI_MEMORY_TYPE MemoryType, UINTN Pages, VOID **HostAddress,
                                          UINT64 Attributes);
  static EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
  static EFI_STATUS EFIAPI Map(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_OPERATION Operation, VOID *HostAddress,
                               UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
  static EFI_STATUS EFIAPI Unmap(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
  static EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL *This);

  // The BAR's base and size; false when the BAR is absent or of the other kind.
  bool Bar(UINT8 index, bool io, uint64_t *base, uint64_t *size);
  EFI_STATUS Config(bool write, int width, UINT32 offset, UINTN count, void *buffer);
  EFI_STATUS Access(bool io, bool write, int width, UINT8 bar, UINT64 offset, UINTN count, void *buffer);

  Firmware &firmware_;
  Machine &machine_;
  PciAddress address_;
  Instance instance_{};
  std::vector<uint8_t> device_path_;
  EFI_HANDLE handle_ = nullptr;
  size_t buffers_ = 0;
};

// One PCI I/O instance per PCI function the machine holds now, as the firmware's bus driver
// leaves them at boot.
std::vector<std::unique_ptr<PciIoDevice>> InstallPciIoForAllFunctions(Firmware &firmware);

}  // namespace sim
