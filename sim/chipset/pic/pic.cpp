/*
 * Emulates the master and slave 8259A pair: ports at or above 0xA0 address units_[1], the others
 * units_[0], and the low port bit selects data over command. PortWrite logs and counts every byte,
 * then hands command bytes to WriteCommand and data bytes to WriteData, which share each unit's
 * init_step to walk ICW2 to ICW4 after an ICW1. RaiseIrq latches requests in irr, IrqUnmasked
 * reads imr, and end-of-interrupt commands clear isr bits.
 */
#include "sim/chipset/pic/pic.h"

namespace sim {

InterruptController::InterruptController(Machine &machine, uint8_t master_mask, uint8_t slave_mask)
    : machine_(machine) {
  units_[0].imr = master_mask;
  units_[1].imr = slave_mask;
  machine_.MapPorts(kMasterCommand, 2, this);
  machine_.MapPorts(kSlaveCommand, 2, this);
}

InterruptController::~InterruptController() {
  machine_.MapPorts(kMasterCommand, 2, nullptr);
  machine_.MapPorts(kSlaveCommand, 2, nullptr);
}

uint32_t InterruptController::PortRead(uint16_t port, unsigned) {
  Unit &unit = units_[port >= kSlaveCommand ? 1 : 0];
  // Odd ports are the data ports and read back the mask; even ports give isr or irr, whichever the
  // last OCW3 chose.
  if (port & 1) return unit.imr;
  return unit.read_isr ? unit.isr : unit.irr;
}

void InterruptController::PortWrite(uint16_t port, unsigned, uint32_t value) {
  uint8_t byte = static_cast<uint8_t>(value);
  log_.push_back({port, byte});
  machine_.Count("pic.writes");
  Unit &unit = units_[port >= kSlaveCommand ? 1 : 0];
  if (port & 1)
    WriteData(unit, byte);
  else
    WriteCommand(unit, byte);
}

void InterruptController::WriteCommand(Unit &unit, uint8_t value) {
  if (value & 0x10) {  // ICW1: restart initialisation; the mask clears
    unit.init_step = 1;
    unit.needs_icw4 = value & 0x01;
    unit.imr = 0;
    unit.isr = 0;
    unit.read_isr = false;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) unit.read_isr = value & 0x01;
    return;
  }
  // OCW2: non-specific (0x20) or specific (0x60 | level) end of interrupt.
  uint8_t command = value & 0xE0;
  // Non-specific EOI clears only the lowest set isr bit, so isr 0x14 becomes 0x10; the count rises
  // even when isr was already zero.
  if (command == 0x20) {
    for (int level = 0; level < 8; ++level) {
      if (unit.isr & (1u << level)) {
        unit.isr &= static_cast<uint8_t>(~(1u << level));
        break;
      }
    }
    ++unit.eoi_count;
  } else if (command == 0x60) {
    unit.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    ++unit.eoi_count;
  }
}

void InterruptController::WriteData(Unit &unit, uint8_t value) {
  switch (unit.init_step) {
    case 1:
      unit.vector_base = value & 0xF8;
      unit.init_step = 2;
      return;
    case 2:
      unit.init_step = unit.needs_icw4 ? 3 : 0;
      return;
    case 3:
      unit.init_step = 0;
      return;
    default:
      unit.imr = value;  // OCW1
  }
}

bool InterruptController::IrqUnmasked(unsigned irq) const {
  if (irq < 8) return (units_[0].imr & (1u << irq)) == 0;
  // A slave line also needs master bit 2, the cascade input, clear: the default master mask 0xFB
  // leaves it open.
  if (irq < 16) return (units_[0].imr & 0x04) == 0 && (units_[1].imr & (1u << (irq - 8))) == 0;
  return false;
}

void InterruptController::RaiseIrq(unsigned irq) {
  if (irq < 8)
    units_[0].irr |= static_cast<uint8_t>(1u << irq);
  else if (irq < 16) {
    units_[1].irr |= static_cast<uint8_t>(1u << (irq - 8));
    units_[0].irr |= 0x04;
  }
}

}  // namespace sim
