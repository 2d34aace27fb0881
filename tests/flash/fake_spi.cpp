/*
 * Simulates an SPI host controller over MMIO, backed by one byte vector that holds all chips back
 * to back. Reads decode the register offsets and build the status word from the fault flags. A
 * write to the status/control word with bit 16 set runs one cycle against Flash, so a test writes
 * the address and data registers before that write and reads the data window after it. Every cycle
 * is appended to Trace, failed ones included, and ends with bit 0 set, plus bit 1 on error.
 */
#include "tests/flash/fake_spi.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace spitest {

// Flash size is the sum of the chip sizes, and all of it starts erased at 0xFF.
FakeSpiController::FakeSpiController(sim::Machine &Machine, std::vector<Chip> Chips)
    : Machine_(Machine), Chips_(std::move(Chips)) {
  uint32_t Total = 0;
  for (const Chip &C : Chips_) Total += C.Size;
  Flash.assign(Total, 0xFF);
}

uint32_t FakeSpiController::Hsfsts() const {
  uint32_t Value = Status_ | Control_;
  if (StuckBusy) Value |= 1u << 5;
  if (DoneNeverSets) Value &= ~1u;
  if (DescriptorValid) Value |= 1u << 14;
  // Applied last, so the forced cycle type wins over what Control_ holds.
  if (CycleTypeReadback >= 0) Value = (Value & ~(0xFu << 17)) | static_cast<uint32_t>(CycleTypeReadback) << 17;
  return Value;
}

uint64_t FakeSpiController::MmioRead(uint64_t Offset, unsigned Width) {
  uint32_t Word = 0;
  const uint64_t Aligned = Offset & ~3ull;
  if (Aligned == 0x04) {
    Word = Hsfsts();
    // A stuck controller lets a second of virtual time pass per poll.
    if (StuckBusy || DoneNeverSets) Machine_.clock().Advance(1000000000ull);
  } else if (Aligned == 0x08) {
    Word = Address_;
  } else if (Aligned >= 0x10 && Aligned < 0x50) {
    Word = Data_[(Aligned - 0x10) / 4];
  } else if (Aligned == 0x50) {
    Word = Fracc;
  } else if (Aligned >= 0x54 && Aligned < 0x84) {
    Word = Freg[(Aligned - 0x54) / 4];
  } else if (Aligned >= 0xE0 && Aligned < 0xF0) {
    Word = Freg[12 + (Aligned - 0xE0) / 4];
  } else if (Aligned >= 0x84 && Aligned < 0x98) {
    Word = ProtectedRange[(Aligned - 0x84) / 4];
  }
  // Picks the requested bytes out of the word: offset 0x06 with width 2 gives bits 16-31 of the
  // status/control word. Widths of 4 or more return the whole 32-bit word.
  return (Word >> (8 * (Offset & 3))) & (Width >= 4 ? 0xFFFFFFFFull : ((1ull << (8 * Width)) - 1));
}

void FakeSpiController::MmioWrite(uint64_t Offset, unsigned Width, uint64_t Value) {
  EXPECT_EQ(Width, 4u) << "the controller's registers are 32-bit";
  const auto Word = static_cast<uint32_t>(Value);
  if (Offset == 0x04) {
    Status_ &= ~(Word & 0x7);  // status bits clear when written with 1
    // Bit 16 is never kept, so it reads back as 0 once the cycle has run.
    Control_ = Word & 0xFFFF0000u & ~(1u << 16);
    if (Word & (1u << 16)) RunCycle();
  } else if (Offset == 0x08) {
    Address_ = Word;
  } else if (Offset >= 0x10 && Offset < 0x50) {
    Data_[(Offset - 0x10) / 4] = Word;
  }
}

void FakeSpiController::RunCycle() {
  const uint32_t Type = (Control_ >> 17) & 0xF;
  // The count field is 6 bits, so one cycle moves 1 to 64 bytes.
  const uint32_t Bytes = ((Control_ >> 24) & 0x3F) + 1;
  const uint32_t Address = Address_ & 0x07FFFFFF;
  Trace.push_back({Type, Address, Bytes});
  Status_ = 0;
  if (ErrorOnNextCycle != 0) {
    Status_ = 1 | ErrorOnNextCycle;
    ErrorOnNextCycle = 0;
    return;
  }
  auto *Window = reinterpret_cast<uint8_t *>(Data_);
  const bool Inside = Address < Flash.size();
  switch (Type) {
    case 0:  // read; a chunk may not cross a 4 KB boundary
      // At 0xFC0 a 64-byte read ends exactly at 4096 and passes. At 0xFC1 it would cross the
      // boundary and fail.
      if (!Inside || Address + Bytes > Flash.size() || (Address % 4096) + Bytes > 4096) {
        Status_ = 1 | 2;
        return;
      }
      memcpy(Window, &Flash[Address], Bytes);
      break;
    case 2:  // program; a chunk may not cross a 256-byte page
      if (!Inside || Address + Bytes > Flash.size() || (Address % 256) + Bytes > 256) {
        Status_ = 1 | 2;
        return;
      }
      // AND models NOR programming: bits only go from 1 to 0, so writing again without an erase
      // keeps the old zeros.
      for (uint32_t I = 0; I < Bytes; ++I) Flash[Address + I] &= Window[I];
      break;
    case 3:
    case 4: {
      const uint32_t Unit = Type == 3 ? 4096 : 65536;
      // The erase rounds down to its unit: 0x1234 with type 3 clears 0x1000-0x1FFF.
      const uint32_t Start = Address & ~(Unit - 1);
      if (Start + Unit > Flash.size()) {
        Status_ = 1 | 2;
        return;
      }
      std::fill(Flash.begin() + Start, Flash.begin() + Start + Unit, 0xFF);
      break;
    }
    case 6: {
      uint32_t Base = 0;
      for (const Chip &C : Chips_) {
        if (Address >= Base && Address < Base + C.Size) {
          Data_[0] = C.Manufacturer | C.MemoryType << 8 | C.Capacity << 16;
          break;
        }
        Base += C.Size;
        // Each chip passed over writes the no-chip value, and a later matching chip overwrites it.
        Data_[0] = 0xFFFFFFFF;  // no chip answers
      }
      break;
    }
    default:
      Status_ = 1 | 2;
      return;
  }
  Status_ = 1;
}

}  // namespace spitest
