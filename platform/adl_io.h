// Port and memory-mapped register accessors, each calling its slot of the accessor table.
#pragma once

#include <cstdint>

// Port reads give 0 when AdlOsIsPortIoAllowed refuses, otherwise the current table slot's value.
uint8_t AdlOsReadPort8(uint16_t Port);
uint16_t AdlOsReadPort16(uint16_t Port);
uint32_t AdlOsReadPort32(uint16_t Port);
// Port writes give true only when port I/O is allowed and the table slot reports success.
bool AdlOsWritePort8(uint16_t Port, uint8_t Value);
bool AdlOsWritePort16(uint16_t Port, uint16_t Value);
bool AdlOsWritePort32(uint16_t Port, uint32_t Value);
// MMIO accessors have no port-I/O gate and go straight to the table slot.
uint8_t AdlOsReadMmio8(uint64_t Address);
uint16_t AdlOsReadMmio16(uint64_t Address);
uint32_t AdlOsReadMmio32(uint64_t Address);
bool AdlOsWriteMmio8(uint64_t Address, uint8_t Value);
bool AdlOsWriteMmio16(uint64_t Address, uint16_t Value);
bool AdlOsWriteMmio32(uint64_t Address, uint32_t Value);

// Variants on the first-generation Device I/O protocol.
uint8_t _AdlOsDeviceIoReadPort8(uint16_t Port);
// Reads ignore the protocol's status and start from 0; writes return whether the protocol
// succeeded.
uint16_t _AdlOsDeviceIoReadPort16(uint16_t Port);
uint32_t _AdlOsDeviceIoReadPort32(uint16_t Port);
bool _AdlOsDeviceIoWritePort8(uint16_t Port, uint8_t Value);
bool _AdlOsDeviceIoWritePort16(uint16_t Port, uint16_t Value);
bool _AdlOsDeviceIoWritePort32(uint16_t Port, uint32_t Value);
uint8_t _AdlOsDeviceIoReadMmio8(uint64_t Address);
uint16_t _AdlOsDeviceIoReadMmio16(uint64_t Address);
uint32_t _AdlOsDeviceIoReadMmio32(uint64_t Address);
bool _AdlOsDeviceIoWriteMmio8(uint64_t Address, uint8_t Value);
bool _AdlOsDeviceIoWriteMmio16(uint64_t Address, uint16_t Value);
bool _AdlOsDeviceIoWriteMmio32(uint64_t Address, uint32_t Value);

// Variants on the current root bridge's protocol.
uint8_t _AdlOsRootBridgeReadPort8(uint16_t Port);
// Each call uses the protocol in the RootBridges row at CurrentRootBridge.
uint16_t _AdlOsRootBridgeReadPort16(uint16_t Port);
uint32_t _AdlOsRootBridgeReadPort32(uint16_t Port);
bool _AdlOsRootBridgeWritePort8(uint16_t Port, uint8_t Value);
bool _AdlOsRootBridgeWritePort16(uint16_t Port, uint16_t Value);
bool _AdlOsRootBridgeWritePort32(uint16_t Port, uint32_t Value);
uint8_t _AdlOsRootBridgeReadMmio8(uint64_t Address);
uint16_t _AdlOsRootBridgeReadMmio16(uint64_t Address);
uint32_t _AdlOsRootBridgeReadMmio32(uint64_t Address);
bool _AdlOsRootBridgeWriteMmio8(uint64_t Address, uint8_t Value);
bool _AdlOsRootBridgeWriteMmio16(uint64_t Address, uint16_t Value);
bool _AdlOsRootBridgeWriteMmio32(uint64_t Address, uint32_t Value);

// Fill the accessor table with one variant set.
void _AdlOsUseDeviceIoAccessors(void);
// Each overwrites all twelve slots; AdlOsInitialize picks one by firmware revision.
void _AdlOsUseRootBridgeAccessors(void);
