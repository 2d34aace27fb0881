// The two cascaded legacy interrupt controllers (8259A): command ports 0x20 and 0xA0, data ports
// 0x21 and 0xA1. A data-port write outside an initialisation sequence sets the interrupt mask;
// command writes start initialisation (ICW1), end interrupts (OCW2) or select the register a
// command-port read returns (OCW3). Every write is logged.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/machine.h"

namespace sim {

class InterruptController : public PortDevice {
 public:
  static constexpr uint16_t kMasterCommand = 0x20;
  static constexpr uint16_t kMasterData = 0x21;
  static constexpr uint16_t kSlaveCommand = 0xA0;
  static constexpr uint16_t kSlaveData = 0xA1;

  struct LoggedWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const LoggedWrite &o) const { return port == o.port && value == o.value; }
  };

  // Firmware leaves every line masked but the cascade input unless a board says otherwise.
  explicit InterruptController(Machine &machine, uint8_t master_mask = 0xFB, uint8_t slave_mask = 0xFF);
  ~InterruptController() override;

  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;

  uint8_t MasterMask() const { return units_[0].imr; }
  uint8_t SlaveMask() const { return units_[1].imr; }
  // A line is delivered to the processor only when it is unmasked here and, for a slave line,
  // the cascade input on the master is unmasked too.
  bool IrqUnmasked(unsigned irq) const;
  // Latch a request on a line (a device raising its interrupt).
  void RaiseIrq(unsigned irq);
  unsigned EndOfInterruptCount(bool slave) const { return units_[slave ? 1 : 0].eoi_count; }
  const std::vector<LoggedWrite> &WriteLog() const { return log_; }
  void ClearWriteLog() { log_.clear(); }

 private:
  struct Unit {
    uint8_t imr = 0xFF, irr = 0, isr = 0;
    uint8_t vector_base = 0;
    int init_step = 0;  // 0 none; 1 expecting ICW2; 2 ICW3; 3 ICW4
    bool needs_icw4 = false;
    bool read_isr = false;
    unsigned eoi_count = 0;
  };
  void WriteCommand(Unit &unit, uint8_t value);
  void WriteData(Unit &unit, uint8_t value);

  Machine &machine_;
  Unit units_[2];
  std::vector<LoggedWrite> log_;
};

}  // namespace sim
