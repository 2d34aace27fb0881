// The NVM of a simulated 40 GbE controller: the serial flash part its firmware owns, the
// shadow-RAM window onto its first words (GLNVM_SRCTL and its data register), the size and mode
// registers, the free-running timer, and the minimal NVM image a new board starts from. The
// registers are the device's: every function shows the same ones (quarv_controller.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

struct QuarvNvmConfig {
  uint32_t jedec_id = 0xEF4015;
  uint32_t size = 1u << 20;  // bytes
  std::string image_path;    // empty: contents in memory only
  uint32_t sr_size_code = 5;
  bool blank = false;
  uint64_t sr_write_ns = 10000;  // a blank-mode shadow-RAM write is done this long after its start
  bool autoload_failed = false;  // the autoload-done bits of 0xB6100 read 0
  uint32_t timer_start = 0;
  uint64_t mac_addr = 0;     // port n's address is mac_addr + n
  uint64_t never_done_from = 0;  // shadow-RAM reads from this one on (counted from 1) never finish; 0 none
  std::string counter_prefix = "nic0";
};

class QuarvNvm {
 public:
  static constexpr uint32_t kImagePorts = 4;

  QuarvNvm(Machine &machine, const QuarvNvmConfig &config);
  // Opens the part's contents; a missing image starts as the minimal NVM.
  bool Open(std::string *error);
  // Declares the device's NVM registers on one function's file.
  bool Attach(NicRegisterFile &file);
  // Power-on, or a core or global reset: a shadow-RAM read in progress is lost.
  void Reset();
  void Sync() { chip_->Sync(); }

  uint32_t Bytes() const { return config_.size; }
  uint32_t ShadowWords() const { return 512u << config_.sr_size_code; }
  uint16_t Word(uint32_t index) const;
  void Read(uint32_t address, uint8_t *out, uint32_t length) const;
  // The firmware's writes to the flat NVM: each 4 KB sector the range touches is read, merged,
  // erased and programmed again, as a NOR part needs.
  void Write(uint32_t address, const uint8_t *data, uint32_t length);
  void Erase(uint32_t address, uint32_t length);
  // The firmware's writes into a module: a plain program, which only clears bits, and the erase
  // of the whole 4 KB sectors of a range.
  void Program(uint32_t address, const uint8_t *data, uint32_t length);
  void EraseSectors(uint32_t address, uint32_t length);
  // The free-running timer's value now.
  uint32_t Timer() const;
  SerialFlashChip &chip() { return *chip_; }

  // The 16-bit sum the checksum word completes to 0xBABA, over words the way the image keeps them.
  static uint16_t ChecksumOf(const std::vector<uint16_t> &shadow);

 private:
  void WriteMinimalImage();
  void Rewrite(uint32_t address, uint32_t length, const uint8_t *data);
  uint32_t ReadControl();
  void WriteControl(uint32_t data, uint32_t mask);
  void Settle();

  Machine &machine_;
  QuarvNvmConfig config_;
  std::unique_ptr<SerialFlashChip> chip_;
  std::string reads_counter_, words_counter_, programmed_counter_, erased_counter_;
  uint32_t sr_address_ = 0;
  uint16_t sr_data_ = 0;
  uint16_t sr_write_data_ = 0;  // 0xB6114 bits 15:0, the word a blank-mode write stores
  bool sr_busy_ = false, sr_stuck_ = false, sr_writing_ = false;
  uint64_t sr_done_ns_ = 0;
  uint64_t sr_reads_ = 0;
};

}  // namespace sim
