// "-SPIBAR" shows the SPI controller's base address as the configuration window holds it;
// "-QXALTDISABLE" sets or clears the alternate-disable strap bit in the flash descriptor.
#include "flash/engine_fronts.h"

#include "flash/flash_write.h"
#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/flash_dump.h"
#include "flash/protection.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"

namespace {

// Offset passed to SpiFunctionWindowAddress; the physical address it yields holds the SPI BAR.
constexpr uint32_t kSpiBarRegister = 0x10;

ToolStatus ReadFlashWord(uint32_t Address, uint32_t *Word) {
  // Reads one 32-bit word into the caller's variable, and turns any read failure into 371.
  return SpiRead(Address, reinterpret_cast<uint8_t *>(Word), 4, 0, 0) == 0 ? 0 : 371;
}

// SpiCheckAccess's 1 becomes 451; every other value, 0 included, passes through unchanged.
ToolStatus AccessStatus(uint32_t Address, uint32_t Length, int32_t Write) {
  const ToolStatus Access = SpiCheckAccess(Address, Length, Write);
  if (Access == 1) return 451;
  if (Access == 316) return 316;
  return Access;
}

}  // namespace

ToolStatus DisplaySpiBar() {
  uint64_t Address = 0;
  ToolStatus Status = SpiFunctionWindowAddress(kSpiBarRegister, &Address);
  // Status 62 returns without printing, as does a BAR read back as 0 or all ones. Other failures
  // still print the stored SpiBar.
  if (Status == 62) return 62;
  if (Status == 0) {
    Status = ReadPhysicalMemory32(Address, 1, &GlobalContext.SpiBar);
    if (Status == 0 && (GlobalContext.SpiBar == 0 || GlobalContext.SpiBar == 0xFFFFFFFF)) return 62;
  }
  PrintWithLevel(kPrintNormal, "SPI BAR: %08X\n", static_cast<unsigned>(GlobalContext.SpiBar));
  return Status;
}

ToolStatus UpdateQxAltDisable() {
  FlashPartDef Part = {};
  // Returns 370 when part 0's definition can't be read, 371 on a failed word read, and 372 when
  // the descriptor signature doesn't match.
  if (GetFlashPartDef(0, &Part) != 0) return 370;
  const uint32_t Signature = GetDescriptorSignatureAddress();
  ToolStatus Status = AccessStatus(Signature, 4, 0);
  if (Status != 0) return Status;
  uint32_t Word = 0;
  if (ReadFlashWord(Signature, &Word) != 0) return 371;
  if (Word != kDescriptorSignature) {
    PrintWithLevel(kPrintError, "%s", "\tSignature: INVALID! No more information can be displayed.\n\n");
    return 372;
  }

  // Write access to the strap word is checked before it is read, so a protected word fails before
  // any change is made.
  Status = AccessStatus(kQxAltDisableWord, 4, 1);
  if (Status != 0) return Status;
  if (ReadFlashWord(kQxAltDisableWord, &Word) != 0) return 371;
  // Only the strap bit changes: the word 0x00000012 with value 1 becomes 0x00000092, and any value
  // other than 1 clears the bit.
  const uint32_t Wanted = GlobalContext.QxAltDisableValue == 1 ? Word | kQxAltDisableBit : Word & ~kQxAltDisableBit;
  Status = WriteBufferToFlash(reinterpret_cast<const uint8_t *>(&Wanted), kQxAltDisableWord, 4, 0);
  if (Status != 0) return Status;

  // The word is read back after the write, and a mismatch returns 1.
  if (ReadFlashWord(kQxAltDisableWord, &Word) != 0) return 371;
  if (Word != Wanted) return 1;
  PrintWithLevel(kPrintNormal, "%s", "QX ALT DISABLE update verified. \n");
  return 0;
}
