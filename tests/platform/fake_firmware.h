// A small fake of the firmware the platform layer talks to: boot services (Stall, pool, events,
// protocol lookup), PCI root bridges and a Device I/O protocol, all backed by sim::Machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/machine.h"
#include "uefi/uefi.h"

namespace fake {

struct Access {
  enum Kind { kPci, kIo, kMem } kind;
  bool write;
  int width;  // firmware width code
  uint64_t address;
  uint64_t value;
  const void *protocol;
};

struct RootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol;  // first: the firmware hands out its address
  bool configuration_fails = false;
  std::vector<uint8_t> descriptors;  // what Configuration returns
  EFI_STATUS pci_status = EFI_SUCCESS;  // forced answer of Pci.Read/Write when not success
};

struct Event {
  UINT32 type;
  EFI_TPL tpl;
  EFI_EVENT_NOTIFY notify;
  EFI_TIMER_DELAY timer_type = TimerCancel;
  UINT64 trigger = 0;
  bool closed = false;
};

class Firmware {
 public:
  explicit Firmware(uint32_t revision = 0x0001000A);
  ~Firmware();

  static Firmware &Current();

  // Adds a root bridge on a segment decoding the given buses (a bus-range descriptor between a
  // memory and an I/O descriptor, as firmware reports them).
  RootBridge &AddRootBridge(uint32_t segment, uint16_t first_bus, uint16_t last_bus);
  // Adds a root bridge whose descriptors hold no bus-number range.
  RootBridge &AddRootBridgeWithoutBusRange(uint32_t segment);
  void AddDeviceIo();

  sim::Machine machine;
  EFI_SYSTEM_TABLE system_table{};
  EFI_BOOT_SERVICES boot_services{};
  EFI_RUNTIME_SERVICES runtime_services{};
  EFI_HANDLE image_handle = reinterpret_cast<EFI_HANDLE>(0x1000);

  std::vector<std::unique_ptr<RootBridge>> root_bridges;
  std::vector<EFI_HANDLE> root_bridge_handles;
  EFI_DEVICE_IO_PROTOCOL device_io{};
  bool has_device_io = false;

  // Fault injection and observations.
  bool fail_pool = false;
  bool fail_create_event = false;
  bool fail_set_timer = false;
  bool fail_root_bridge_handle_protocol = false;
  int locate_handle_calls = 0;
  std::vector<UINTN> locate_handle_sizes;
  std::vector<UINT64> stalls;
  std::vector<Access> accesses;
  std::map<EFI_EVENT, Event> events;
  std::vector<std::pair<void *, void *>> live_pool;  // {malloc'd base, handed-out block}
  // When set, the next pool block starts this many bytes past a 64 KB boundary.
  int64_t next_pool_offset = -1;
};

// Builds a 46-byte ACPI QWORD address-space descriptor.
std::vector<uint8_t> QwordDescriptor(uint8_t resource_type, uint64_t minimum, uint64_t maximum);

}  // namespace fake
