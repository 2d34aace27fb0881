// The flash controller of the queue-pair 10 GbE controller: it takes one opcode at a time from
// FLCMD and turns it into one frame on the serial part's pins (see sepra_controller.h for the
// register meanings). The frame reaches the part at once; the controller reads busy for the
// frame's clocks, and an answer lands in the data word when the frame ends.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/machine.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

class SepraFlashController {
 public:
  // chip: the part on the controller's pins, null when none is fitted (data in then reads 1).
  // stuck_command: the command (1 the first) from which the controller never finishes; 0 none.
  SepraFlashController(Machine &machine, SerialFlashChip *chip, const std::string &counter_prefix,
                       uint64_t stuck_command);

  // FLCMD as read: busy, write-ready and protected bits.
  uint32_t Status();
  // FLCMD written; opcode_written false when the write did not reach the opcode byte.
  void Command(uint32_t value, bool opcode_written);
  uint32_t Data();
  void SetData(uint32_t value) { data_ = value; }
  // A board reset: no frame runs, the data word is 0, the stuck fault starts counting again.
  void Reset();

 private:
  // The bytes a command sends: opcode, address, dummy or data bytes.
  struct Frame {
    static constexpr size_t kMaxBytes = 8;
    uint8_t bytes[kMaxBytes] = {};
    size_t length = 0;
    void Put(uint8_t byte);
    void PutAddress(uint32_t address);
    bool Bit(size_t bit) const;  // bit 0 the opcode's top bit; zeros past the bytes
  };

  bool Busy() const;
  void Settle();
  // Clocks the frame out (then zeros while the answer comes) and takes answer_bytes bytes of the
  // part's answer, low byte first; returns the frame's clocks.
  uint64_t RunFrame(const Frame &frame, uint32_t answer_bytes, uint32_t *answer);

  Machine &machine_;
  SerialFlashChip *chip_;
  std::string refused_counter_;
  uint64_t stuck_command_;
  uint64_t commands_ = 0;
  bool stuck_ = false;
  uint64_t frame_end_ns_ = 0;
  bool answer_pending_ = false;
  uint32_t answer_ = 0;
  uint32_t data_ = 0;
};

}  // namespace sim
