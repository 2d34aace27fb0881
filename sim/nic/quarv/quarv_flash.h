// The host's own ways to the flash part of a simulated 40 GbE controller, beside the firmware's:
// the flash access register with the part's pins, the host's access request and the
// whole-device erase; the flash ID register; the flash window in BAR 0; and the flash engine
// that reads 32 bits or programs one byte at a byte address. All are the device's registers:
// every function shows the same ones (the register map is in quarv_controller.h).
//
//   GL 0xB6108  GLNVM_FLA: bits 3:0 the part's pins while the host holds access (bit 0 clock,
//               bit 1 chip select (the pin's level: 1 deselected), bit 2 data out to the part,
//               bit 3 data in from the part, read-only: 1 while the part does not drive it); they
//               read as written and reach no pin while access is not granted (bit 3 then reads
//               0). Bit 4 access request (kept); bit 5 granted, kGrantNs after the request, only
//               in blank mode (the firmware owns the part otherwise); clearing bit 4 ends it at
//               once and deselects the part. Bit 6 normal mode (clear with [nicN] blank_nvm = 1).
//               Bit 31: a 1 written erases the whole part; bit 31 and bit 30 (busy) read 1 for
//               [nicN] flash_erase_ms (20000) after it, for ever with fault_flash_erase_never_done.
//   GL 0xB6104  GLNVM_FLASHID bits 15:0: the part's maker and type bytes (the JEDEC ID's upper
//               16 bits) with the two bytes swapped, read-only
//   GL 0xBE484  bit 3 [nicN] flash_window (1), bits 5:4 pe_doorbell_mode (1), bits 8:6
//               flash_window_code (5), read-only. With bit 3, or in blank mode, BAR 0 shows the
//               part at 4 MB (8 MB when bits 5:4 are 1), 64 KB << code long: reads give the
//               part's bytes (0xFF past its end), writes are dropped. A window at 4 MB that
//               reaches the protocol engine's doorbell pages (0x4C4200, 0x4E3000) is refused at
//               power-on.
//   GL 0xB6120  flash engine control: bits 23:0 byte address, bit 24 write, bit 26 start (a 1
//               written with the engine idle starts a read, or with bit 24 a program of the low
//               byte of 0xB6124); bit 27 reads 1 while it runs (kEngineNs), bit 30 once a read's
//               data is in 0xB6124 (reading 0xB6124 takes it and clears bit 30), bit 31 while the
//               engine is idle with no data waiting (also after a program: it is done). A read
//               needs 0xB6128 bit 0, which the read consumes; without it the data never comes.
//   GL 0xB6124  flash engine data: the 32 bits read (little-endian, 0xFF past the part's end);
//               written: the byte to program (bits 7:0)
//   GL 0xB6128  bit 0 read enable (kept, cleared by each read)
// Programs through the pins and the engine only clear bits, as the part does; every program and
// erase is counted in nicN.flash.bytes.programmed and nicN.flash.bytes.erased.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

struct QuarvFlashConfig {
  std::string counter_prefix = "nic0";
  bool blank = false;
  bool window = true;              // 0xBE484 bit 3
  uint32_t doorbell_mode = 1;      // 0xBE484 bits 5:4
  uint32_t window_code = 5;        // 0xBE484 bits 8:6
  uint64_t erase_ns = 20000000000ull;
  bool erase_never_done = false;
};

class QuarvFlash {
 public:
  static constexpr uint32_t kFlashAccess = 0xB6108, kFlashId = 0xB6104, kWindowConfig = 0xBE484;
  static constexpr uint32_t kEngineControl = 0xB6120, kEngineData = 0xB6124, kEngineReadEnable = 0xB6128;
  static constexpr uint32_t kWindowBase = 4u << 20, kWindowMovedBase = 8u << 20, kWindowUnit = 64u << 10;
  static constexpr uint64_t kGrantNs = 20000, kEngineNs = 10000;
  // Doorbell pages of the protocol engine that a window at 4 MB must not cover.
  static constexpr uint32_t kDoorbellPages[2] = {0x4C4200, 0x4E3000};

  QuarvFlash(Machine &machine, SerialFlashChip &chip, const QuarvFlashConfig &config);

  // Where the window sits in BAR 0 and how long it is; 0 when BAR 0 shows none.
  uint32_t WindowOffset() const;
  uint32_t WindowSize() const { return kWindowUnit << config_.window_code; }
  // Empty, or why a board with this window cannot power on.
  std::string Conflict() const;
  // Declares the device's flash registers and the window on one function's file.
  bool Attach(NicRegisterFile &file);
  // Power-on: no access held, no erase running, the engine idle.
  void Reset();

 private:
  bool Granted() const;
  bool Erasing() const;
  uint32_t ReadAccess();
  void WriteAccess(uint32_t data, uint32_t mask);
  void Settle();
  uint32_t ReadControl();
  void WriteControl(uint32_t data, uint32_t mask);
  uint32_t ReadPart(uint32_t address) const;  // 32 bits, little-endian, 0xFF past the end
  void ProgramByte(uint32_t address, uint8_t value);

  Machine &machine_;
  SerialFlashChip &chip_;
  QuarvFlashConfig config_;
  std::string programmed_counter_, erased_counter_;
  uint32_t pins_ = 0;  // bits 3:0 as written (bit 3 is the part's)
  bool requested_ = false;
  uint64_t grant_ns_ = 0;
  bool erase_started_ = false;
  uint64_t erase_done_ns_ = 0;
  // The engine.
  uint32_t engine_address_ = 0, engine_data_ = 0;
  bool engine_running_ = false, engine_write_ = false, engine_valid_ = false, read_enable_ = false;
  uint64_t engine_done_ns_ = 0;
  uint8_t program_byte_ = 0;
};

}  // namespace sim
