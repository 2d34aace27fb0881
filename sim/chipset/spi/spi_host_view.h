// The host's register window onto the SPI controller core, mapped at the SPI base address. All
// registers are 32-bit words; byte and 16-bit accesses reach the bytes they cover.
//
//   0x00 BFPR      the BIOS region's FREG word (read-only)
//   0x04 HSFSTS    status (bits 0-15) and control (bits 16-31):
//                  0 done, 1 FCERR, 2 AEL (latched, see below); 3-4 erase granularity of
//                  component 0 (1 = 4 KB, 3 = 64 KB); 5 cycle in progress; 14 descriptor valid;
//                  15 lock-down (write 1 to set, cleared only by power-on);
//                  16 go (reads 0); 17-20 cycle type (0 read, 2 write, 3 4 KB erase,
//                  4 64 KB erase, 6 JEDEC ID); 24-29 byte count - 1; 21-23, 30, 31 kept as written
//   0x08 FADDR     bits 0-26 flash address (bits 27-31 read 0)
//   0x10-0x4F      64-byte data window
//   0x50 FRACC     host grants latched at power-on (read-only)
//   0x54 + 4n      FREG n for n < 12 and below the region count; FREG 12-15 at 0xE0 + 4(n - 12)
//   0x84-0x94      protected ranges 0-4 (base/4096 bits 0-14, read protect 15, limit/4096 16-30,
//                  write protect 31)
//   0xA4 OPTYPE, 0xA8-0xAF OPMENU, 0xC4 and 0xC8 VSCC 0 and 1
// Lock-down freezes the protected ranges, OPTYPE, OPMENU and the VSCC registers.
//
// Clearing the latched status bits 0-2. They stay set until software acknowledges them with a
// write that reaches the status byte, in either of two forms:
// - write-1-to-clear: every bit written 1 clears (writing back the word just read clears what
//   it showed);
// - acknowledge by zeros: a write with bits 0-2 all 0 that does not also set go clears all three
//   (read the word, set bits 0-2 to 0, write it back).
// A write that sets go with bits 0-2 at 0 leaves earlier errors latched, so a cycle started
// without acknowledging the last one still shows them.
//
// Cycles take time. From go until the chips' work is done (their busy time under the timing
// model of flash_array.h, in virtual time) cycle in progress (bit 5) reads set, done and the
// cycle's errors are not yet latched, and the data window still holds what it held before the go:
// a read cycle's bytes arrive with done. A go while a cycle is in progress is refused with FCERR
// alone. With [flash] timing = 0 every cycle completes at its go.
// Reading HSFSTS is how software waits, so a read that finds the controller busy lets the virtual
// time pass up to the end of the cycle (one poll sees busy, the next sees done, however long the
// chip takes); a controller that will never finish moves the clock 10 ms per read, so a 20-second
// time-out costs about two thousand reads on the host.
//
// Block erase: cycle type 3 erases the block the chip at the flash address erases (4 KB, or 64 KB
// on a chip that has only 64 KB erase); read back after the address is set, the cycle type field
// says which (3 or 4). Cycle type 4 always erases 64 KB. HSFSTS bits 3-4 show component 0's.
//
// Identification at an address no chip answers (past the last component) completes and reads
// all ones, as the bus does.
//
// Faults ([flash] keys, see spi_board_keys.h): FCERR or AEL on chosen cycles; programs or erases
// that report done but do not stick; FCERR without done; the controller stuck busy, from power-on
// or from a chosen cycle on (that cycle never runs, every later go is refused); done that never
// sets, on every cycle or a chosen one (the cycle runs, its errors latch); a wrong cycle type on
// read-back. A chosen cycle is KIND#N@ADDRESS: the Nth cycle of a kind since power-on, and/or one
// whose span holds an address.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "sim/chipset/spi/spi_controller.h"
#include "sim/core/machine.h"

namespace sim {

class SpiHostView : public MmioDevice {
 public:
  explicit SpiHostView(SpiController *core) : core_(core) {}

  static constexpr uint64_t kWindowSize = 0x200;
  enum : uint32_t {
    kBfpr = 0x00, kHsfsts = 0x04, kFaddr = 0x08, kFdata = 0x10, kFracc = 0x50, kFreg0 = 0x54,
    kPr0 = 0x84, kOptype = 0xA4, kOpmenu = 0xA8, kVscc0 = 0xC4, kFreg12 = 0xE0,
  };

  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  bool MmioRead32Run(uint64_t offset, void *buffer, size_t count) override;

  // Register-level access, 32 bits at a 4-byte aligned offset; lanes has bit i set for each
  // byte i the write reaches.
  uint32_t ReadRegister(uint32_t offset) const;
  void WriteRegister(uint32_t offset, uint32_t value, uint32_t lanes = 0xF);

  // Power-on reset of the window's own registers (the core is reset separately).
  void Reset();

 private:
  // Every read but a whole word of the data window.
  [[gnu::noinline]] uint64_t ReadAccess(uint64_t offset, unsigned width);
  // A register at an offset inside the window, with the cycle in flight already settled. Reads
  // answer in the width MmioRead does, so that it can hand on to them without a frame of its own.
  uint64_t ReadSettled(uint32_t offset) const;
  uint32_t DataWord(unsigned byte) const {
    uint32_t word;
    std::memcpy(&word, &data_[byte], 4);
    return word;
  }
  [[gnu::always_inline]] uint32_t StatusWord() const;
  [[gnu::noinline]] uint32_t ControlReadBack() const;
  uint64_t PollStatus();
  // Writes of all four lanes.
  void WriteWord(uint32_t offset, uint32_t value);
  [[gnu::noinline]] void SettleAndWriteWord(uint32_t offset, uint32_t value);
  void WriteWordSettled(uint32_t offset, uint32_t value);
  void AcknowledgeStatus(uint32_t value, bool go);
  void WriteSettled(uint32_t offset, uint32_t value);
  void StartCycle();
  // What a block erase (cycle type 3) at the current flash address erases: the chip's own block.
  SpiCycleKind BlockEraseKind() const;
  static constexpr uint32_t kCycleBlockErase = 3, kCycle64kErase = 4;

  SpiController *core_;
  uint32_t control_ = 0;  // HSFSTS bits 16-31 as written, go excluded
  uint32_t address_ = 0;
  std::array<uint8_t, 64> data_{};
};

}  // namespace sim
