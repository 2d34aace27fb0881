// A serial NOR flash part on an adapter, seen at its four pins: chip select (active low), clock,
// data in (to the part) and data out (from the part). SPI mode 0: the part samples data in on the
// rising clock edge and drives the next bit of its answer after the falling edge; while chip
// select is high it ignores the clock and leaves data out undriven (it reads 1). So only a host
// that samples in the right order reads right.
//
// Commands (the first byte of a frame; a command acts when chip select rises, except the reads):
//   0x9F        JEDEC ID: the three bytes of jedec_id (0: no part, data out stays 1)
//   0x90, 0xAB  three address bytes, then the 16-bit legacy ID, high byte first, repeated
//   0x15        the 16-bit legacy ID (unset: 0xFF bytes)
//   0x05        status: bit 0 busy, bit 1 write enable latch, bits 2-5 block protection, bit 6
//               auto-address-increment mode; repeated while clocked
//   0x06 / 0x04 write enable / disable (0x04 also ends auto-address-increment mode)
//   0x50        enables the next status write without the latch
//   0x01        status write (bits 2-5 and 7); needs the latch or a 0x50 just before
//   0x03, 0x0B  read from a 24-bit address (0x0B after one dummy byte); the address wraps at the
//               part's end
//   0x02        page program: the data wraps inside its 256-byte page, the last 256 bytes count
//   0xAF, 0xAD  auto-address-increment program of one byte (0xAF) or two (0xAD): the first frame
//               carries the address, the following frames only data, until 0x04
//   0xDB 256 B, 0x20/0xD7 4 KB, 0x52 32 KB, 0xD8 64 KB, 0xC7/0x60/0x62 whole part: erases
// Programs and erases need the write enable latch and clear it; they are refused while a
// protection bit is set (any bit protects the whole part); programs only clear bits; the busy bit
// stays set for the typical time of the part (FlashArray's timing model), and while busy the
// part answers only the status read. Faults: stuck busy (busy never clears once a program or erase
// starts), no effect (programs and erases end without touching the cells).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chipset/spi/flash_array.h"
#include "sim/core/machine.h"

namespace sim {

struct SerialFlashChipConfig {
  uint32_t jedec_id = 0xEF4014;  // 0: no part answers
  int32_t legacy_id = -1;        // 16 bits; -1: unset (the part answers 0xFF bytes)
  uint32_t size = 1u << 20;      // bytes, a multiple of 64 KB
  bool protected_at_power_on = false;
  bool fault_stuck_busy = false;
  bool fault_no_effect = false;
  std::string image_path;        // empty: contents in memory only
  std::string counter_prefix = "nic0";
};

class SerialFlashChip {
 public:
  static constexpr uint8_t kStatusBusy = 0x01, kStatusWriteEnable = 0x02, kStatusProtection = 0x3C,
                           kStatusAai = 0x40, kStatusWritable = 0xBC;

  SerialFlashChip(Machine &machine, const SerialFlashChipConfig &config);
  // Opens the contents; false with a reason when the image cannot be used.
  bool Open(std::string *error);

  // The host moved its pins; cs is the chip-select pin level (true: deselected).
  void SetPins(bool cs, bool clock, bool data_in);
  // The data-out pin as the host sees it now.
  bool DataOut() const { return data_out_; }

  uint8_t Status() const;
  // The controller's own ways to the cells beside the pins (its memory window, its erase bit):
  // a byte program that clears bits at once, refused (false) while a protection bit is set, and a
  // whole-part erase; both keep the part's faults and counters.
  bool ProgramByte(uint32_t address, uint8_t value);
  void EraseWhole();
  FlashArray &flash() { return flash_; }
  const SerialFlashChipConfig &config() const { return config_; }
  void Sync() { flash_.Sync(); }

 private:
  void Select();
  void Deselect();
  void RisingEdge();
  void FallingEdge();
  void ByteIn(uint8_t byte);
  bool Busy() const;
  int OutputByte(uint32_t index) const;  // the answer's byte at index, -1 for none
  void Execute();
  void StartWork(uint64_t busy_ns);
  bool MayModify() const;
  void Erase(uint32_t address, uint32_t size);
  void Program(uint32_t address, const std::vector<uint8_t> &data);

  Machine &machine_;
  SerialFlashChipConfig config_;
  FlashArray flash_;
  std::string frames_counter_, programmed_counter_, erased_counter_;

  bool selected_ = false, clock_ = false, data_in_ = false, data_out_ = true;
  uint8_t status_ = 0;  // latch, protection and AAI bits; busy comes from the clock
  bool status_write_enabled_ = false;  // a 0x50 came just before
  uint64_t busy_until_ns_ = 0;
  bool stuck_ = false;
  uint32_t aai_address_ = 0;

  // The frame in progress.
  uint32_t bits_in_ = 0;  // rising edges seen
  uint8_t shift_ = 0;
  std::vector<uint8_t> bytes_;  // bytes received
  bool ignored_ = false;  // a command sent while busy
  bool clocked_ = false;
  int out_byte_ = -1;  // the answer byte being shifted out, -1 none
  bool out_loaded_ = false;
};

// The part on the bit-banged port of controller number (the N of [nicN]) of a machine, for the
// other blocks of that controller that reach the same part; null when none is fitted.
SerialFlashChip *NicSerialFlashChip(const Machine &machine, unsigned number);

}  // namespace sim
