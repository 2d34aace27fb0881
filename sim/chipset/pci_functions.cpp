/*
 * Implements the chipset's PCI functions on top of PciFunction's register store. Each constructor
 * sets the class code, the initial values and the writable bits. The ConfigWrite overrides let the
 * write land first, then apply the register's own rules and call a listener when a decoded base or
 * window changes. Set is the direct path that constructors and resets use, while ConfigWrite is
 * the path for software.
 */
#include "sim/chipset/pci_functions.h"

namespace sim {

namespace {

// Width 4 is handled apart because 1u << 32 is undefined. Width 2 gives 0xFFFF.
uint32_t AllOnes(unsigned width) { return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }

// Returns true when the access overlaps any byte of the 4-byte register, so a one-byte write at
// 0xDD touches 0xDC.
bool Touches(uint16_t offset, unsigned width, uint16_t reg) { return offset < reg + 4 && offset + width > reg; }

void SetClassCode(PciFunction &function, uint32_t class_code, uint8_t header_type) {
  // The 24-bit class code fills bytes 0x09-0x0B, and the byte at 0x08 is written as 0.
  function.Set(0x08, 4, class_code << 8);
  // Bit 7 of the header type marks a multi-function device.
  function.Set(0x0E, 1, header_type);
}

}  // namespace

uint32_t HideablePciFunction::ConfigRead(uint16_t offset, unsigned width) {
  return hidden_ ? AllOnes(width) : PciFunction::ConfigRead(offset, width);
}

void HideablePciFunction::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  if (!hidden_) PciFunction::ConfigWrite(offset, width, value);
}

HostBridge::HostBridge(uint16_t device_id) : PciFunction(0x8086, device_id) {
  SetClassCode(*this, 0x060000, 0x00);
  // The writable bits are enable (bit 0), length (bits 2:1) and base bits 31:26. Bits 6:0 of 0x64
  // hold base bits 38:32.
  SetWritable(kWindowLow, 4, 0xFC000007);
  SetWritable(kWindowHigh, 4, 0x0000007F);
}

void HostBridge::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  EcamWindow before = Window();
  PciFunction::ConfigWrite(offset, width, value);
  EcamWindow after = Window();
  // Only a change in the decoded window notifies. A write to base bits that the current length
  // ignores, such as bit 26 with 256 buses, does not.
  if (before.base != after.base || before.bus_count != after.bus_count || before.enabled != after.enabled) Notify();
}

EcamWindow HostBridge::Window() const {
  // One mask per length: 256 buses need 256 MB alignment, 128 buses need 128 MB and 64 buses need
  // 64 MB.
  static const uint32_t kBaseMask[3] = {0xF0000000, 0xF8000000, 0xFC000000};
  uint32_t low = Get(kWindowLow, 4);
  uint32_t high = Get(kWindowHigh, 4);
  uint32_t length = (low >> 1) & 0x3;
  EcamWindow window;
  if (length == 3) return window;  // reserved: nothing is decoded
  // For low = 0xE0000003 the length is 1, giving 128 buses and base 0xE0000000 & 0xF8000000 =
  // 0xE0000000, with the window enabled.
  window.base = static_cast<uint64_t>(high & 0x7F) << 32 | (low & kBaseMask[length]);
  window.bus_count = 256u >> length;
  window.enabled = (low & 0x1) != 0;
  return window;
}

void HostBridge::SetWindow(uint64_t base, uint32_t bus_count, bool enabled) {
  // SetWindow always notifies, even when the register already held these values.
  uint32_t length = bus_count == 256 ? 0 : bus_count == 128 ? 1 : bus_count == 64 ? 2 : 3;
  Set(kWindowLow, 4, (static_cast<uint32_t>(base) & 0xFC000000) | length << 1 | (enabled ? 1 : 0));
  Set(kWindowHigh, 4, static_cast<uint32_t>(base >> 32) & 0x7F);
  Notify();
}

void HostBridge::SetWindowListener(WindowListener listener) {
  listener_ = std::move(listener);
  // Notifying at once gives the new listener the current window without waiting for a change.
  Notify();
}

void HostBridge::Notify() {
  if (listener_) listener_(Window());
}

LpcBridge::LpcBridge(uint16_t device_id) : PciFunction(0x8086, device_id) {
  // Device 31 carries several functions.
  SetClassCode(*this, 0x060100, 0x80);
}

SpiFunction::SpiFunction(uint16_t device_id, uint32_t base, uint32_t bios_control)
    : HideablePciFunction(0x8086, device_id) {
  SetClassCode(*this, 0x0C8000, 0x00);
  // The range is kept 4 KB aligned, and only address bits 31:12 are writable.
  Set(kBar, 4, base & ~0xFFFu);
  SetWritable(kBar, 4, 0xFFFFF000);
  Set(kBiosControl, 4, bios_control & (kBiosWriteEnable | kBiosLockEnable));
  SetWritable(kBiosControl, 4, kBiosWriteEnable | kBiosLockEnable);
}

void SpiFunction::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  uint32_t old_base = Base();
  uint32_t old_control = Get(kBiosControl, 4);
  HideablePciFunction::ConfigWrite(offset, width, value);
  if (Touches(offset, width, kBiosControl)) {
    uint32_t control = Get(kBiosControl, 4);
    // Once set, the lock stays set.
    if (old_control & kBiosLockEnable) control |= kBiosLockEnable;
    // Write enable survives a locked write only if it was already on. With old control 0x2 or 0x0,
    // writing 0x3 leaves 0x2. With old control 0x1, writing 0x3 keeps 0x3.
    if ((control & kBiosLockEnable) && !(old_control & kBiosWriteEnable)) control &= ~kBiosWriteEnable;
    Set(kBiosControl, 4, control);
  }
  // Comparing with the old base makes the listener run only on a real move. A write to a hidden
  // function is dropped, so the base stays and nothing is called.
  if (Base() != old_base && base_listener_) base_listener_(Base());
}

PmFunction::PmFunction(uint16_t device_id, uint16_t gpio_base, bool global_reset_holds)
    : PciFunction(0x8086, device_id) {
  SetClassCode(*this, 0x0C0500, 0x00);
  // Bit 0 is set and not writable, so 0x5FF is stored as 0x581.
  Set(kGpioBase, 4, (gpio_base & 0xFF80u) | 0x1);
  SetWritable(kGpioBase, 4, 0x0000FF80);
  Set(kGpioControl, 4, 0x1);  // locked down until software opens it
  // Only GPIO enable (bit 4) and lockdown (bit 0) can be written.
  SetWritable(kGpioControl, 4, 0x11);
  // With holds false, no bit of 0xAC is writable, so a software write of bit 20 does not stay set.
  SetWritable(kResetControl, 4, global_reset_holds ? kGlobalReset : 0);
}

void PmFunction::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  const uint16_t old_base = GpioBase();
  PciFunction::ConfigWrite(offset, width, value);
  // The listener runs only when the decoded bits 15:7 change.
  if (GpioBase() != old_base && gpio_listener_) gpio_listener_(GpioBase());
}

EngineFunction::EngineFunction(uint16_t device_id) : HideablePciFunction(0x8086, device_id) {
  // Only the class code is set here; the FWSTS values come from SetFwsts.
  SetClassCode(*this, 0x078000, 0x00);
}

}  // namespace sim
