/*
 * Two sets of register accessors over firmware protocols. One uses the first-generation Device I/O
 * protocol held in AdlOsGlobals.DeviceIo. The other uses the protocol of the root bridge selected
 * by AdlOsGlobals.CurrentRootBridge. The public AdlOs* port and MMIO functions never call a
 * protocol directly: they go through the function pointers in AdlOsGlobals.Accessors, which one of
 * the two _AdlOsUse*Accessors functions must fill before the first access. Every access moves
 * exactly one element of 8, 16 or 32 bits.
 */
#include "platform/adl_io.h"

#include "platform/adl_os.h"

namespace {

// Firmware width codes, shared by both protocols.
enum : int { kWidth8 = 0, kWidth16 = 1, kWidth32 = 2 };

// The protocol is looked up on every access, so changing CurrentRootBridge redirects all later
// root-bridge accesses without refilling the accessor table. The index must be below the number of
// rows in RootBridges.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *CurrentRootBridge() {
  return AdlOsGlobals.RootBridges[AdlOsGlobals.CurrentRootBridge].Protocol;
}

// Space points to the protocol's Io or Mem member, so one template serves both address spaces. The
// protocol's status is discarded: the result is whatever the call left in Value, which starts at
// 0. T must match Width (e.g. uint16_t with kWidth16), since the call fills one element of that
// width.
template <typename T>
T RootBridgeRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::*Space, uint64_t Address,
                 int Width) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol = CurrentRootBridge();
  T Value = 0;
  (Protocol->*Space).Read(Protocol, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Address, 1, &Value);
  return Value;
}
// Returns true only when the protocol reports success for the single-element write. Value is
// passed by address, so its type's width must match Width.
template <typename T>
bool RootBridgeWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::*Space, uint64_t Address,
                     int Width, T Value) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol = CurrentRootBridge();
  return !EFI_ERROR(
      (Protocol->*Space).Write(Protocol, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Address, 1, &Value));
}

// Same pattern as RootBridgeRead, but always on the single Device I/O protocol; its status is
// likewise ignored.
template <typename T>
T DeviceIoRead(EFI_IO_ACCESS EFI_DEVICE_IO_PROTOCOL::*Space, uint64_t Address, int Width) {
  EFI_DEVICE_IO_PROTOCOL *Protocol = AdlOsGlobals.DeviceIo;
  T Value = 0;
  (Protocol->*Space).Read(Protocol, (EFI_IO_WIDTH)Width, Address, 1, &Value);
  return Value;
}
template <typename T>
bool DeviceIoWrite(EFI_IO_ACCESS EFI_DEVICE_IO_PROTOCOL::*Space, uint64_t Address, int Width, T Value) {
  EFI_DEVICE_IO_PROTOCOL *Protocol = AdlOsGlobals.DeviceIo;
  return !EFI_ERROR((Protocol->*Space).Write(Protocol, (EFI_IO_WIDTH)Width, Address, 1, &Value));
}

// Member pointers passed as Space. Port numbers are widened to the 64-bit Address the protocols
// take.
constexpr auto kIo = &EFI_DEVICE_IO_PROTOCOL::Io;
constexpr auto kMem = &EFI_DEVICE_IO_PROTOCOL::Mem;
constexpr auto kBridgeIo = &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::Io;
constexpr auto kBridgeMem = &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::Mem;

}  // namespace

// When AdlOsIsPortIoAllowed returns false, reads give 0 and writes give false without touching the
// table. As defined, it returns true, so the table slot is always called.
uint8_t AdlOsReadPort8(uint16_t Port) { return AdlOsIsPortIoAllowed() ? AdlOsGlobals.Accessors.ReadPort8(Port) : 0; }
uint16_t AdlOsReadPort16(uint16_t Port) {
  return AdlOsIsPortIoAllowed() ? AdlOsGlobals.Accessors.ReadPort16(Port) : 0;
}
uint32_t AdlOsReadPort32(uint16_t Port) {
  return AdlOsIsPortIoAllowed() ? AdlOsGlobals.Accessors.ReadPort32(Port) : 0;
}
bool AdlOsWritePort8(uint16_t Port, uint8_t Value) {
  return AdlOsIsPortIoAllowed() && AdlOsGlobals.Accessors.WritePort8(Port, Value);
}
bool AdlOsWritePort16(uint16_t Port, uint16_t Value) {
  return AdlOsIsPortIoAllowed() && AdlOsGlobals.Accessors.WritePort16(Port, Value);
}
bool AdlOsWritePort32(uint16_t Port, uint32_t Value) {
  return AdlOsIsPortIoAllowed() && AdlOsGlobals.Accessors.WritePort32(Port, Value);
}
// MMIO accessors skip the port-I/O check and call the table slot directly, so the table must
// already be filled.
uint8_t AdlOsReadMmio8(uint64_t Address) { return AdlOsGlobals.Accessors.ReadMmio8(Address); }
uint16_t AdlOsReadMmio16(uint64_t Address) { return AdlOsGlobals.Accessors.ReadMmio16(Address); }
uint32_t AdlOsReadMmio32(uint64_t Address) { return AdlOsGlobals.Accessors.ReadMmio32(Address); }
bool AdlOsWriteMmio8(uint64_t Address, uint8_t Value) { return AdlOsGlobals.Accessors.WriteMmio8(Address, Value); }
bool AdlOsWriteMmio16(uint64_t Address, uint16_t Value) { return AdlOsGlobals.Accessors.WriteMmio16(Address, Value); }
bool AdlOsWriteMmio32(uint64_t Address, uint32_t Value) { return AdlOsGlobals.Accessors.WriteMmio32(Address, Value); }

// Each Device I/O variant pairs an address space with the width code matching its value type.
uint8_t _AdlOsDeviceIoReadPort8(uint16_t Port) { return DeviceIoRead<uint8_t>(kIo, Port, kWidth8); }
uint16_t _AdlOsDeviceIoReadPort16(uint16_t Port) { return DeviceIoRead<uint16_t>(kIo, Port, kWidth16); }
uint32_t _AdlOsDeviceIoReadPort32(uint16_t Port) { return DeviceIoRead<uint32_t>(kIo, Port, kWidth32); }
bool _AdlOsDeviceIoWritePort8(uint16_t Port, uint8_t Value) { return DeviceIoWrite(kIo, Port, kWidth8, Value); }
bool _AdlOsDeviceIoWritePort16(uint16_t Port, uint16_t Value) { return DeviceIoWrite(kIo, Port, kWidth16, Value); }
bool _AdlOsDeviceIoWritePort32(uint16_t Port, uint32_t Value) { return DeviceIoWrite(kIo, Port, kWidth32, Value); }
uint8_t _AdlOsDeviceIoReadMmio8(uint64_t Address) { return DeviceIoRead<uint8_t>(kMem, Address, kWidth8); }
uint16_t _AdlOsDeviceIoReadMmio16(uint64_t Address) { return DeviceIoRead<uint16_t>(kMem, Address, kWidth16); }
uint32_t _AdlOsDeviceIoReadMmio32(uint64_t Address) { return DeviceIoRead<uint32_t>(kMem, Address, kWidth32); }
bool _AdlOsDeviceIoWriteMmio8(uint64_t Address, uint8_t Value) { return DeviceIoWrite(kMem, Address, kWidth8, Value); }
bool _AdlOsDeviceIoWriteMmio16(uint64_t Address, uint16_t Value) {
  return DeviceIoWrite(kMem, Address, kWidth16, Value);
}
bool _AdlOsDeviceIoWriteMmio32(uint64_t Address, uint32_t Value) {
  return DeviceIoWrite(kMem, Address, kWidth32, Value);
}

// Same pairs as the Device I/O set, resolved against the current root bridge at call time.
uint8_t _AdlOsRootBridgeReadPort8(uint16_t Port) { return RootBridgeRead<uint8_t>(kBridgeIo, Port, kWidth8); }
uint16_t _AdlOsRootBridgeReadPort16(uint16_t Port) { return RootBridgeRead<uint16_t>(kBridgeIo, Port, kWidth16); }
uint32_t _AdlOsRootBridgeReadPort32(uint16_t Port) { return RootBridgeRead<uint32_t>(kBridgeIo, Port, kWidth32); }
bool _AdlOsRootBridgeWritePort8(uint16_t Port, uint8_t Value) {
  return RootBridgeWrite(kBridgeIo, Port, kWidth8, Value);
}
bool _AdlOsRootBridgeWritePort16(uint16_t Port, uint16_t Value) {
  return RootBridgeWrite(kBridgeIo, Port, kWidth16, Value);
}
bool _AdlOsRootBridgeWritePort32(uint16_t Port, uint32_t Value) {
  return RootBridgeWrite(kBridgeIo, Port, kWidth32, Value);
}
uint8_t _AdlOsRootBridgeReadMmio8(uint64_t Address) { return RootBridgeRead<uint8_t>(kBridgeMem, Address, kWidth8); }
uint16_t _AdlOsRootBridgeReadMmio16(uint64_t Address) {
  return RootBridgeRead<uint16_t>(kBridgeMem, Address, kWidth16);
}
uint32_t _AdlOsRootBridgeReadMmio32(uint64_t Address) {
  return RootBridgeRead<uint32_t>(kBridgeMem, Address, kWidth32);
}
bool _AdlOsRootBridgeWriteMmio8(uint64_t Address, uint8_t Value) {
  return RootBridgeWrite(kBridgeMem, Address, kWidth8, Value);
}
bool _AdlOsRootBridgeWriteMmio16(uint64_t Address, uint16_t Value) {
  return RootBridgeWrite(kBridgeMem, Address, kWidth16, Value);
}
bool _AdlOsRootBridgeWriteMmio32(uint64_t Address, uint32_t Value) {
  return RootBridgeWrite(kBridgeMem, Address, kWidth32, Value);
}

// Positional initialization: the twelve entries must follow the field order of AdlOsAccessorTable
// (port reads, port writes, MMIO reads, MMIO writes, each 8/16/32), or a slot would receive the
// wrong accessor. The whole table is replaced, so the later of the two setup calls wins.
void _AdlOsUseDeviceIoAccessors(void) {
  AdlOsGlobals.Accessors = AdlOsAccessorTable{
      _AdlOsDeviceIoReadPort8,  _AdlOsDeviceIoReadPort16,  _AdlOsDeviceIoReadPort32, _AdlOsDeviceIoWritePort8,
      _AdlOsDeviceIoWritePort16, _AdlOsDeviceIoWritePort32, _AdlOsDeviceIoReadMmio8,  _AdlOsDeviceIoReadMmio16,
      _AdlOsDeviceIoReadMmio32, _AdlOsDeviceIoWriteMmio8,  _AdlOsDeviceIoWriteMmio16, _AdlOsDeviceIoWriteMmio32,
  };
}

// Same order as the Device I/O table. AdlOsInitialize calls this after building the root-bridge
// rows, when the firmware revision is at least ADL_OS_ROOT_BRIDGE_REVISION.
void _AdlOsUseRootBridgeAccessors(void) {
  AdlOsGlobals.Accessors = AdlOsAccessorTable{
      _AdlOsRootBridgeReadPort8,   _AdlOsRootBridgeReadPort16,  _AdlOsRootBridgeReadPort32,
      _AdlOsRootBridgeWritePort8,  _AdlOsRootBridgeWritePort16, _AdlOsRootBridgeWritePort32,
      _AdlOsRootBridgeReadMmio8,   _AdlOsRootBridgeReadMmio16,  _AdlOsRootBridgeReadMmio32,
      _AdlOsRootBridgeWriteMmio8,  _AdlOsRootBridgeWriteMmio16, _AdlOsRootBridgeWriteMmio32,
  };
}
