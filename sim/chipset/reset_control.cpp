/*
 * Models port 0xCF9 and the GPIO register block, both mapped into the machine's port space and
 * both reading state from the power-management function. ResetControl keeps the last byte written
 * and fires its callback only on a 0-to-1 edge of the reset-CPU bit. GpioRegisters holds 32 dwords
 * at the PM-supplied base, follows base changes through a listener, and answers only while PM
 * reports GPIO enabled.
 */
#include "sim/chipset/reset_control.h"

namespace sim {

namespace {

// Width 4 is handled apart because shifting 1u by 32 is undefined; width 1 gives 0xFF and width 2
// gives 0xFFFF.
uint32_t AllOnes(unsigned width) { return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }

}  // namespace

ResetControl::ResetControl(Machine &machine, PmFunction &pm, std::function<void(bool)> on_reset)
    : machine_(machine), pm_(pm), on_reset_(std::move(on_reset)) {
  machine_.MapPorts(kPort, 1, this);
}

ResetControl::~ResetControl() { machine_.MapPorts(kPort, 1, nullptr); }

uint32_t ResetControl::PortRead(uint16_t, unsigned) { return value_; }

void ResetControl::PortWrite(uint16_t, unsigned, uint32_t value) {
  const uint8_t old = value_;
  value_ = static_cast<uint8_t>(value);
  // Writing 0x04 and then 0x06 resets once, because bit 2 stays set; Reset zeroing the value lets
  // the next write fire again.
  if ((old & kResetCpu) || !(value_ & kResetCpu)) return;
  const bool global = pm_.GlobalResetArmed();
  machine_.Count(global ? "board.resets.global" : "board.resets.cold");
  if (on_reset_) on_reset_(global);
}

GpioRegisters::GpioRegisters(Machine &machine, PmFunction &pm) : machine_(machine), pm_(pm) {
  MapAt(pm_.GpioBase());
  pm_.SetGpioBaseListener([this](uint16_t base) { MapAt(base); });
}

GpioRegisters::~GpioRegisters() {
  // The listener is dropped first so that a later base change cannot call into this destroyed
  // object.
  pm_.SetGpioBaseListener(nullptr);
  machine_.MapPorts(base_, kBlockSize, nullptr);
}

void GpioRegisters::MapAt(uint16_t base) {
  machine_.MapPorts(base_, kBlockSize, nullptr);
  base_ = base;
  machine_.MapPorts(base_, kBlockSize, this);
}

void GpioRegisters::Reset() {
  for (uint32_t &r : registers_) r = 0;
  MapAt(pm_.GpioBase());
}

uint32_t GpioRegisters::PortRead(uint16_t port, unsigned width) {
  if (!pm_.GpioEnabled()) return AllOnes(width);
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  const unsigned shift = 8 * (offset % 4);
  return static_cast<uint32_t>((registers_[offset / 4] >> shift) & AllOnes(width));
}

void GpioRegisters::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  if (!pm_.GpioEnabled()) return;
  machine_.Count("gpio.writes");
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  const unsigned shift = 8 * (offset % 4);
  // A narrower write lands on its bytes of the register; a wider one at an unaligned port is
  // cut at the register's end, as the block decodes one register per dword.
  const uint64_t mask = static_cast<uint64_t>(AllOnes(width)) << shift;
  uint32_t &reg = registers_[offset / 4];
  reg = static_cast<uint32_t>((reg & ~mask) | ((static_cast<uint64_t>(value) << shift) & mask));
}

}  // namespace sim
