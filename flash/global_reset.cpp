#include "flash/global_reset.h"

#include <cstdint>

#include "engine/engine_disable.h"
#include "flash/global_context.h"
#include "platform/adl_io.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"

namespace {

constexpr ToolStatus kPortFailed = 2;
constexpr ToolStatus kManualPowerOffNeeded = 393;

// Power-management function of the chipset.
constexpr uint8_t kPmBus = 0;
constexpr uint8_t kPmDevice = 31;
constexpr uint8_t kPmFunction = 2;
constexpr uint8_t kGpioBaseRegister = 0x48;
constexpr uint8_t kGpioControlRegister = 0x4C;
constexpr uint8_t kResetControlRegister = 0xAC;
constexpr uint32_t kGpioEnable = 1u << 4;
constexpr uint32_t kGpioLockdown = 1u << 0;
constexpr uint32_t kGpioBaseIoBit = 1u << 0;
constexpr uint32_t kGlobalResetBit = 1u << 20;

// The board logic watches GPIO30 during a global reset on mobile platforms.
constexpr uint8_t kMobileSubType = 2;
constexpr uint32_t kGpio30 = 1u << 30;
constexpr uint16_t kGpioUseSelect = 0x00;
constexpr uint16_t kGpioResetSelect = 0x60;
constexpr uint16_t kGpioIoSelect = 0x04;
constexpr uint16_t kGpioLevel = 0x0C;

// Reset control port: system reset armed, then the CPU reset that starts it.
constexpr uint16_t kResetControlPort = 0xCF9;
constexpr uint8_t kResetArm = 0x0A;
constexpr uint8_t kResetGo = 0x0E;

// The function's configuration space is read as one block of its first 256 bytes.
constexpr uint32_t kConfigDwords = 64;

uint32_t Register(const uint32_t Block[kConfigDwords], uint8_t Offset) { return Block[Offset / sizeof(uint32_t)]; }

// A register that cannot be read stays 0: what follows then judges the bits it needs as clear.
void ReadPmBlock(uint32_t Block[kConfigDwords]) {
  for (uint32_t i = 0; i < kConfigDwords; ++i) Block[i] = 0;
  (void)ReadPciConfigSpace(kPmBus, kPmDevice, kPmFunction, Block);
}

// Reads the GPIO register, sets or clears GPIO30 and writes it back.
bool ChangeGpio30(uint16_t Port, bool Set) {
  const uint32_t Value = AdlOsReadPort32(Port);
  const uint32_t Changed = Set ? (Value | kGpio30) : (Value & ~kGpio30);
  return AdlOsWritePort32(Port, Changed);
}

// Drives GPIO30 low as a general-purpose output, the level the board logic expects.
ToolStatus DriveGpio30Low() {
  uint32_t Block[kConfigDwords];
  ReadPmBlock(Block);
  const uint32_t Control = (Register(Block, kGpioControlRegister) | kGpioEnable) & ~kGpioLockdown;
  (void)WritePciConfig32(kPmBus, kPmDevice, kPmFunction, kGpioControlRegister, Control);
  ReadPmBlock(Block);
  const uint32_t Base = Register(Block, kGpioBaseRegister) & ~kGpioBaseIoBit;
  PrintWithLevel(kPrintVerbose, "GPIO Base Address: 0x%X \n", static_cast<unsigned>(Base));

  const uint16_t UseSelect = static_cast<uint16_t>(Base + kGpioUseSelect);
  if (!ChangeGpio30(UseSelect, true)) {
    PrintWithLevel(kPrintNormal, "Failed to write to IO port 0x%X \n", static_cast<unsigned>(UseSelect));
    return kPortFailed;
  }
  const uint16_t ResetSelect = static_cast<uint16_t>(Base + kGpioResetSelect);
  if (!ChangeGpio30(ResetSelect, true)) {
    PrintWithLevel(kPrintNormal, "Failed to write to IO Port 0x%X \n", static_cast<unsigned>(ResetSelect));
    return kPortFailed;
  }
  static constexpr uint16_t kClearedPorts[] = {kGpioIoSelect, kGpioLevel};
  for (const uint16_t Offset : kClearedPorts) {
    const uint16_t Port = static_cast<uint16_t>(Base + Offset);
    if (!ChangeGpio30(Port, false)) {
      PrintWithLevel(kPrintNormal, "Failed to write 0x%X to IO Port 0x%X \n", static_cast<unsigned>(kGpio30),
                     static_cast<unsigned>(Port));
      return kPortFailed;
    }
  }
  return 0;
}

// Sets the bit that makes the next reset a global one; true when it stayed set.
bool ArmGlobalReset() {
  uint32_t Block[kConfigDwords];
  ReadPmBlock(Block);
  const uint32_t Before = Register(Block, kResetControlRegister);
  PrintWithLevel(kPrintVerbose, "GReset register value (bef) : %x \n", static_cast<unsigned>(Before));
  (void)WritePciConfig32(kPmBus, kPmDevice, kPmFunction, kResetControlRegister, Before | kGlobalResetBit);
  ReadPmBlock(Block);
  const uint32_t After = Register(Block, kResetControlRegister);
  PrintWithLevel(kPrintVerbose, "GReset register value (aft) : %x \n", static_cast<unsigned>(After));
  return (After & kGlobalResetBit) != 0;
}

}  // namespace

ToolStatus GlobalReset() {
  if (GetPlatformSubType() == kMobileSubType && GlobalContext.GresetDriveGpio == 1) {
    const ToolStatus Status = DriveGpio30Low();
    if (Status != 0) return Status;
  }
  ToolStatus Status = 0;
  if (ArmGlobalReset()) {
    PrintWithLevel(kPrintNormal, "%s", "Successfully set the Global Reset bit\n");
  } else {
    PrintWithLevel(kPrintWarning, "%s", "Could not set the GlobalReset bit\n");
    Status = ResetQx(1);
  }
  if (Status != 0) {
    PrintWithLevel(kPrintWarning, "%s",
                   "The QX could not be reset from the program.  The system requires a manual Power-off\n");
    return kManualPowerOffNeeded;
  }
  if (!AdlOsWritePort8(kResetControlPort, kResetArm)) {
    PrintWithLevel(kPrintNormal, "%s", "Failed to write 0x0A to IO Port 0x0CF9 \n");
    return kPortFailed;
  }
  if (!AdlOsWritePort8(kResetControlPort, kResetGo))
    PrintWithLevel(kPrintNormal, "%s", "Failed to write 0x0E to IO Port 0x0CF9 \n");
  return 0;
}
