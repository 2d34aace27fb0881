// How the PCI protocols' width codes step through an access of Count elements: plain widths
// step address and buffer, FIFO widths keep the address, fill widths keep the buffer.
#pragma once

#include <cstdint>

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

}  // namespace sim
