// How the PCI protocols' width codes step through an access of Count elements: plain widths
// step address and buffer, FIFO widths keep the address, fill widths keep the buffer. The
// element loops every PCI protocol model shares follow the decoded stride.
#pragma once

#include <cstdint>
#include <cstring>

#include "sim/core/machine.h"

namespace sim {

struct PciStride {
  unsigned size;       // 1, 2, 4 or 8 bytes
  bool step_address;
  bool step_buffer;
};

// False for a width code the protocols do not define (12 and above).
inline bool DecodePciWidth(int width, PciStride *stride) {
  if (width < 0 || width >= 12) return false;
  stride->size = 1u << (width & 3);
  int kind = width >> 2;
  stride->step_address = kind != 1;
  stride->step_buffer = kind != 2;
  return true;
}

// Moves count elements between buffer and the function's configuration space from register reg
// on, in accesses of at most 4 bytes (configuration cycles carry one dword), after the caller
// has checked the range.
inline void TransferConfig(Machine &machine, PciAddress where, bool write, PciStride stride, uint32_t reg,
                           uint64_t count, void *buffer) {
  auto *bytes = static_cast<uint8_t *>(buffer);
  // One element of at most a dword is what drivers and bus scans ask for nearly always: one
  // configuration cycle, without the element loop.
  if (count == 1 && stride.size <= 4) {
    uint32_t value = 0;
    if (write) {
      std::memcpy(&value, bytes, stride.size);
      machine.ConfigWrite(where, static_cast<uint16_t>(reg), stride.size, value);
      return;
    }
    value = machine.ConfigRead(where, static_cast<uint16_t>(reg), stride.size);
    std::memcpy(bytes, &value, stride.size);
    return;
  }
  unsigned w = stride.size < 4 ? stride.size : 4;
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t r = static_cast<uint16_t>(reg + (stride.step_address ? i * stride.size : 0));
    uint8_t *b = bytes + (stride.step_buffer ? i * stride.size : 0);
    for (unsigned part = 0; part < stride.size; part += 4) {
      uint32_t value = 0;
      if (write) {
        std::memcpy(&value, b + part, w);
        machine.ConfigWrite(where, static_cast<uint16_t>(r + part), w, value);
      } else {
        value = machine.ConfigRead(where, static_cast<uint16_t>(r + part), w);
        std::memcpy(b + part, &value, w);
      }
    }
  }
}

// Moves count elements between buffer and ports (io) or physical memory from address on, after
// the caller has checked the range.
inline void TransferSpace(Machine &machine, bool io, bool write, PciStride stride, uint64_t address, uint64_t count,
                          void *buffer) {
  auto *bytes = static_cast<uint8_t *>(buffer);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = address + (stride.step_address ? i * stride.size : 0);
    uint8_t *b = bytes + (stride.step_buffer ? i * stride.size : 0);
    uint64_t value = 0;
    if (write) std::memcpy(&value, b, stride.size);
    if (io && write)
      machine.PortWrite(static_cast<uint16_t>(at), stride.size, static_cast<uint32_t>(value));
    else if (io)
      value = machine.PortRead(static_cast<uint16_t>(at), stride.size);
    else if (write)
      machine.WritePhysical(at, stride.size, value);
    else
      value = machine.ReadPhysical(at, stride.size);
    if (!write) std::memcpy(b, &value, stride.size);
  }
}

}  // namespace sim
