/*
 * Implements the fake firmware. Constructing a Firmware makes it the process-wide current
 * instance, and the boot-service and protocol callbacks, which get no context of their own, reach
 * it through Current(). Root-bridge and Device I/O accessors check count and width, then go
 * through Transfer, which routes PCI configuration, port and memory accesses to the simulated
 * machine and logs each one. Pool blocks are tracked in live_pool so FreePool and the destructor
 * can release them. Events, handle lookups and device-path lookups keep just enough state for
 * tests to inspect.
 */
#include "tests/platform/fake_firmware.h"

#include <cstdlib>
#include <cstring>

namespace fake {
namespace {

// Current() dereferences this without a check, so callbacks may run only while a Firmware exists.
// A second Firmware replaces the first, and destroying either clears it.
Firmware *current = nullptr;

bool SameGuid(const EFI_GUID *a, const EFI_GUID &b) { return std::memcmp(a, &b, sizeof(EFI_GUID)) == 0; }
const EFI_GUID kRootBridgeGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
const EFI_GUID kDeviceIoGuid = EFI_DEVICE_IO_PROTOCOL_GUID;
// A fixed fake handle: LocateDevicePath hands it out and HandleProtocol accepts it for Device I/O.
EFI_HANDLE const kDeviceIoHandle = reinterpret_cast<EFI_HANDLE>(0xD10);

// Firmware width codes are powers of two: 0 is 1 byte, 1 is 2 bytes, 2 is 4 bytes.
unsigned Bytes(int width) { return 1u << width; }

// The cast holds because protocol is RootBridge's first member, which the static_assert in
// AddRootBridgeWithoutBusRange checks.
RootBridge *BridgeOf(void *protocol) { return reinterpret_cast<RootBridge *>(protocol); }

// Configuration addresses: bus << 24 | device << 16 | function << 8 | register.
sim::PciAddress PciOf(uint32_t segment, uint64_t address) {
  // For example, address 0x01080210 gives bus 1, device 8, function 2. Device keeps 5 bits and
  // function 3 bits, and Transfer takes the register byte 0x10 separately.
  return {static_cast<uint16_t>(segment), static_cast<uint8_t>(address >> 24),
          static_cast<uint8_t>((address >> 16) & 0x1F), static_cast<uint8_t>((address >> 8) & 0x7)};
}

EFI_STATUS Transfer(Access::Kind kind, bool write, uint32_t segment, const void *protocol, int width,
                    uint64_t address, void *buffer) {
  Firmware &fw = Firmware::Current();
  unsigned n = Bytes(width);
  // Starting at 0 means bytes beyond the access width are zero in both the machine call and the
  // log.
  uint64_t value = 0;
  if (write) std::memcpy(&value, buffer, n);
  switch (kind) {
    case Access::kPci: {
      // The register is the address's low byte, and the higher bytes pick the function through
      // PciOf.
      uint16_t reg = static_cast<uint16_t>(address & 0xFF);
      if (write)
        fw.machine.ConfigWrite(PciOf(segment, address), reg, n, static_cast<uint32_t>(value));
      else
        value = fw.machine.ConfigRead(PciOf(segment, address), reg, n);
      break;
    }
    case Access::kIo:
      if (write)
        fw.machine.PortWrite(static_cast<uint16_t>(address), n, static_cast<uint32_t>(value));
      else
        value = fw.machine.PortRead(static_cast<uint16_t>(address), n);
      break;
    case Access::kMem:
      if (write)
        fw.machine.WritePhysical(address, n, value);
      else
        value = fw.machine.ReadPhysical(address, n);
      break;
  }
  if (!write) std::memcpy(buffer, &value, n);
  // Every access is logged after it is carried out, with the value written or read and the
  // protocol that carried it.
  fw.accesses.push_back({kind, write, width, address, value, protocol});
  return EFI_SUCCESS;
}

template <Access::Kind kind, bool write>
EFI_STATUS EFIAPI RootBridgeAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                   UINT64 address, UINTN count, VOID *buffer) {
  // Only single transfers up to 32 bits are served. Anything else is refused before the machine is
  // touched.
  if (count != 1 || width > EfiPciIoWidthUint32) return EFI_INVALID_PARAMETER;
  // A forced pci_status affects only configuration accesses. Io and Mem still reach the machine.
  if (kind == Access::kPci && BridgeOf(self)->pci_status != EFI_SUCCESS) return BridgeOf(self)->pci_status;
  return Transfer(kind, write, self->SegmentNumber, self, width, address, buffer);
}

EFI_STATUS EFIAPI RootBridgeConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *self, VOID **resources) {
  RootBridge *bridge = BridgeOf(self);
  if (bridge->configuration_fails) return EFI_UNSUPPORTED;
  *resources = bridge->descriptors.data();
  return EFI_SUCCESS;
}

template <Access::Kind kind, bool write>
EFI_STATUS EFIAPI DeviceIoAccess(EFI_DEVICE_IO_PROTOCOL *self, EFI_IO_WIDTH width, UINT64 address, UINTN count,
                                 VOID *buffer) {
  if (count != 1 || width > IO_UINT32) return EFI_INVALID_PARAMETER;
  // Device I/O carries no segment, so its configuration accesses use segment 0.
  return Transfer(kind, write, 0, self, width, address, buffer);
}

EFI_STATUS EFIAPI Stall(UINTN microseconds) {
  Firmware::Current().stalls.push_back(microseconds);
  // One microsecond advances the simulated clock by 1000 of its units.
  Firmware::Current().machine.clock().Advance(static_cast<uint64_t>(microseconds) * 1000);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  Firmware &fw = Firmware::Current();
  if (fw.fail_pool) return EFI_OUT_OF_RESOURCES;
  if (fw.next_pool_offset >= 0) {
    // Place the block at a chosen distance past an aligned boundary.
    size_t offset = static_cast<size_t>(fw.next_pool_offset);
    // The offset is used once: it is reset before allocating, so later blocks use plain malloc.
    fw.next_pool_offset = -1;
    // aligned_alloc needs a size that is a multiple of the alignment. For an offset of 0x10 and a
    // size of 0x20, the sum 0x30 rounds up to 0x10000 and the block starts at base + 0x10.
    uint8_t *base = static_cast<uint8_t *>(std::aligned_alloc(0x10000, (offset + size + 0xFFFF) & ~size_t{0xFFFF}));
    *buffer = base + offset;
    fw.live_pool.push_back({base, *buffer});
    return EFI_SUCCESS;
  }
  *buffer = std::malloc(size ? size : 1);
  fw.live_pool.push_back({*buffer, *buffer});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID *buffer) {
  Firmware &fw = Firmware::Current();
  for (auto it = fw.live_pool.begin(); it != fw.live_pool.end(); ++it) {
    // Blocks are found by the pointer handed out, and the recorded base is freed. An unknown or
    // already freed pointer answers EFI_INVALID_PARAMETER.
    if (it->second == buffer) {
      std::free(it->first);
      fw.live_pool.erase(it);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *, EFI_EVENT *event) {
  Firmware &fw = Firmware::Current();
  if (fw.fail_create_event) return EFI_OUT_OF_RESOURCES;
  // The counter is static, so handles keep rising across Firmware instances. The first is 0x5010.
  static uintptr_t next = 0x5000;
  *event = reinterpret_cast<EFI_EVENT>(next += 0x10);
  fw.events[*event] = Event{type, tpl, notify};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
  Firmware &fw = Firmware::Current();
  auto it = fw.events.find(event);
  if (it == fw.events.end() || it->second.closed) return EFI_INVALID_PARAMETER;
  // The forced failure is checked after the lookup, so an unknown or closed event is refused
  // whatever the flag says.
  if (fw.fail_set_timer) return EFI_INVALID_PARAMETER;
  it->second.timer_type = type;
  it->second.trigger = trigger;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
  auto it = Firmware::Current().events.find(event);
  if (it == Firmware::Current().events.end()) return EFI_INVALID_PARAMETER;
  // The entry is kept and only marked, so tests can still inspect it. Closing it again also
  // succeeds.
  it->second.closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID *guid, VOID **interface) {
  Firmware &fw = Firmware::Current();
  if (SameGuid(guid, kRootBridgeGuid)) {
    if (fw.fail_root_bridge_handle_protocol) return EFI_UNSUPPORTED;
    // root_bridge_handles and root_bridges run in parallel, so a handle's index picks its bridge.
    for (size_t i = 0; i < fw.root_bridge_handles.size(); ++i) {
      if (fw.root_bridge_handles[i] == handle) {
        *interface = &fw.root_bridges[i]->protocol;
        return EFI_SUCCESS;
      }
    }
  }
  if (SameGuid(guid, kDeviceIoGuid) && fw.has_device_io && handle == kDeviceIoHandle) {
    *interface = &fw.device_io;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *guid, VOID *, UINTN *size, EFI_HANDLE *buffer) {
  Firmware &fw = Firmware::Current();
  fw.locate_handle_calls++;
  // Each call is logged before any check, so tests can see the size query and then the real fetch.
  fw.locate_handle_sizes.push_back(*size);
  if (type != ByProtocol || !SameGuid(guid, kRootBridgeGuid) || fw.root_bridge_handles.empty()) return EFI_NOT_FOUND;
  UINTN needed = fw.root_bridge_handles.size() * sizeof(EFI_HANDLE);
  // For two bridges with 8-byte handles, 16 bytes are needed. A smaller size gets 16 written back
  // and EFI_BUFFER_TOO_SMALL.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = needed;
  std::memcpy(buffer, fw.root_bridge_handles.data(), needed);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *guid, EFI_DEVICE_PATH **path, EFI_HANDLE *handle) {
  Firmware &fw = Firmware::Current();
  const EFI_DEVICE_PATH *node = *path;
  // Only the first node is examined. It must be the end-of-path node, type 0x7F subtype 0xFF, and
  // nothing else is matched.
  if (!SameGuid(guid, kDeviceIoGuid) || !fw.has_device_io || node->Type != 0x7F || node->SubType != 0xFF)
    return EFI_NOT_FOUND;
  *handle = kDeviceIoHandle;
  return EFI_SUCCESS;
}

}  // namespace

std::vector<uint8_t> QwordDescriptor(uint8_t resource_type, uint64_t minimum, uint64_t maximum) {
  // ACPI QWord layout: tag 0x8A, length 43 (46 minus the 3-byte header), resource type at byte 3
  // (0 memory, 1 I/O, 2 bus), minimum at 14, maximum at 22 and length at 38. Granularity and
  // translation stay 0.
  std::vector<uint8_t> d(46, 0);
  d[0] = 0x8A;
  d[1] = 43;
  d[3] = resource_type;
  std::memcpy(&d[14], &minimum, 8);
  std::memcpy(&d[22], &maximum, 8);
  // For example, 0x1000 to 0x1FFF gives a length of 0x1000.
  uint64_t length = maximum - minimum + 1;
  std::memcpy(&d[38], &length, 8);
  return d;
}

Firmware::Firmware(uint32_t revision) {
  // The callbacks find this object only through current, so it is set first. Boot services that
  // are not assigned below stay null.
  current = this;
  system_table.Hdr.Revision = revision;
  system_table.BootServices = &boot_services;
  system_table.RuntimeServices = &runtime_services;
  boot_services.Stall = Stall;
  boot_services.AllocatePool = AllocatePool;
  boot_services.FreePool = FreePool;
  boot_services.CreateEvent = CreateEvent;
  boot_services.SetTimer = SetTimer;
  boot_services.CloseEvent = CloseEvent;
  boot_services.HandleProtocol = HandleProtocol;
  boot_services.LocateHandle = LocateHandle;
  boot_services.LocateDevicePath = LocateDevicePath;
}

Firmware::~Firmware() {
  // Blocks never freed are released here, using their recorded bases.
  for (auto &block : live_pool) std::free(block.first);
  current = nullptr;
}

Firmware &Firmware::Current() { return *current; }

RootBridge &Firmware::AddRootBridge(uint32_t segment, uint16_t first_bus, uint16_t last_bus) {
  RootBridge &bridge = AddRootBridgeWithoutBusRange(segment);
  std::vector<uint8_t> bus = QwordDescriptor(2, first_bus, last_bus);
  // Offset 46 is one descriptor's length, so the bus range lands between the memory and I/O
  // descriptors.
  bridge.descriptors.insert(bridge.descriptors.begin() + 46, bus.begin(), bus.end());
  return bridge;
}

RootBridge &Firmware::AddRootBridgeWithoutBusRange(uint32_t segment) {
  auto bridge = std::make_unique<RootBridge>();
  static_assert(offsetof(RootBridge, protocol) == 0);
  bridge->protocol.Pci.Read = RootBridgeAccess<Access::kPci, false>;
  bridge->protocol.Pci.Write = RootBridgeAccess<Access::kPci, true>;
  bridge->protocol.Io.Read = RootBridgeAccess<Access::kIo, false>;
  bridge->protocol.Io.Write = RootBridgeAccess<Access::kIo, true>;
  bridge->protocol.Mem.Read = RootBridgeAccess<Access::kMem, false>;
  bridge->protocol.Mem.Write = RootBridgeAccess<Access::kMem, true>;
  bridge->protocol.Configuration = RootBridgeConfiguration;
  bridge->protocol.SegmentNumber = segment;
  // Every bridge reports memory 0x80000000 to 0x8FFFFFFF and I/O 0x1000 to 0x1FFF.
  std::vector<uint8_t> memory = QwordDescriptor(0, 0x80000000, 0x8FFFFFFF);
  std::vector<uint8_t> io = QwordDescriptor(1, 0x1000, 0x1FFF);
  bridge->descriptors = memory;
  bridge->descriptors.insert(bridge->descriptors.end(), io.begin(), io.end());
  // An ACPI end tag 0x79 with checksum 0 closes the descriptor list.
  bridge->descriptors.push_back(0x79);
  bridge->descriptors.push_back(0);
  root_bridges.push_back(std::move(bridge));
  // Handles are derived from the bridge count: 0x2010 for the first, 0x2020 for the second.
  root_bridge_handles.push_back(reinterpret_cast<EFI_HANDLE>(0x2000 + 0x10 * root_bridges.size()));
  // Each bridge lives in its own heap block, so the returned reference stays valid as more bridges
  // are added.
  return *root_bridges.back();
}

void Firmware::AddDeviceIo() {
  // The flag makes HandleProtocol and LocateDevicePath answer for the fixed Device I/O handle.
  has_device_io = true;
  device_io.Pci.Read = DeviceIoAccess<Access::kPci, false>;
  device_io.Pci.Write = DeviceIoAccess<Access::kPci, true>;
  device_io.Io.Read = DeviceIoAccess<Access::kIo, false>;
  device_io.Io.Write = DeviceIoAccess<Access::kIo, true>;
  device_io.Mem.Read = DeviceIoAccess<Access::kMem, false>;
  device_io.Mem.Write = DeviceIoAccess<Access::kMem, true>;
}

}  // namespace fake
