// The gigabit module's flash: the chipset LAN's region behind the chipset's flash controller, a
// serial part behind its own window and pins, the size the EEPROM allows, the I/O window, the
// register erase, type 31's image write that keeps the NVM, the grant the pins wait for and the
// software-sequenced identification. Real IDs through module 0, the board's flash files as the
// machine saves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "platform/adl_os.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_eeprom_test::Image;
using gigabit_eeprom_test::SetChecksum;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kOpen = 0xF8000000u;  // full initialisation with EEPROM and flash operations
constexpr AdlStatus kFlashUnknown = 0x086A200Eu, kFlashAbsent = 0xC86A200Du, kWriteFailed = 0xC86A2011u,
                    kImageBad = 0xC86A2010u;
constexpr uint32_t kPart = 512 * 1024;
constexpr char kSerialPart[] = "spi_flash_jedec_id = 0xEF4013\nspi_flash_size = 0x80000\n";
constexpr char kWindow[] = "flash_window = 0xF7C00000\n";
// The server controller with an EEPROM whose checksum is right, so that its detection is short.
constexpr char kServerEeprom[] = "eeprom_words = 64\n";
constexpr uint32_t kEecd = 0x10;
// The flash access register (bit 31 starts a whole-part erase) and the flash opcode register.
constexpr uint32_t kFla = 0x1C, kFlaErase = 0x80000000u, kFlop = 0x103C;

// Long runs of register accesses trace only errors, so that the log stays small.
void QuietTrace() { AdlDebugSetMask(0x1); }

std::vector<uint8_t> FileBytes(ModuleBoard &b, const char *name) {
  b.board.Save();
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The chipset LAN at 00:19.0, opened as a caller does.
AdlStatus OpenChipsetLan(ModuleBoard &b) {
  b.handle = nullptr;
  return AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, kOpen);
}

// The GbE region as the chipset latched it, read through the LAN's flash window.
struct Region {
  uint32_t base, size;
};
Region GbeRegion(ModuleBoard &b) {
  uint32_t bar1 = 0;
  (void)AdlOsReadPciConfig32(b.handle->DeviceLocation, 5, &bar1);
  const uint32_t word = CpuReadPhysical32(bar1 & ~0xFu);
  const uint32_t first = word & 0x1FFF, last = (word >> 16) & 0x1FFF;
  return {first * 4096, (last - first + 1) * 4096};
}

TEST(GigabitFlashTest, ChipsetLanReachesItsRegionThroughTheChipsetController) {
  ModuleBoard b(Board("chipset_lan", 0x10DE, "bus = 0\ndevice = 0x19\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  const Region region = GbeRegion(b);
  ASSERT_GT(region.size, 0u);
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashSize(b.handle, &size), kFlashUnknown);
  EXPECT_EQ(size, region.size);
  uint16_t id = 0;
  EXPECT_EQ(AdlGetFlashId(b.handle, &id), kFlashUnknown);
  EXPECT_EQ(id, 0xA086);

  const std::vector<uint8_t> before = FileBytes(b, "flash.bin");
  const uint8_t *nvm = before.data() + region.base;
  uint32_t dword = 0;
  ASSERT_EQ(AdlReadFlash32(b.handle, 0x10, &dword), ADL_SUCCESS);
  EXPECT_EQ(dword, static_cast<uint32_t>(nvm[0x12] | nvm[0x13] << 8) << 16 | (nvm[0x10] | nvm[0x11] << 8));
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash8(b.handle, 0x11, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, nvm[0x11]);
  uint16_t word = 0;
  ASSERT_EQ(AdlReadFlash16(b.handle, 0x12, &word), ADL_SUCCESS);
  EXPECT_EQ(word, nvm[0x12] | nvm[0x13] << 8);

  // A dword is written as two words, the low one first: the cells only clear.
  const uint32_t at = region.size / 2 + 8;
  ASSERT_EQ(AdlWriteFlash32(b.handle, at, 0x12345678u), ADL_SUCCESS);
  const std::vector<uint8_t> after = FileBytes(b, "flash.bin");
  const uint8_t written[4] = {0x78, 0x56, 0x34, 0x12};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(after[region.base + at + i], before[region.base + at + i] & written[i]) << i;
  EXPECT_EQ(_AdlGavraReadFlash16Chipset(b.handle, 0x12, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGavraWriteFlash32Chipset(nullptr, at, 0), ADL_INVALID_PARAMETER);
}

// Erasing the first sector erases the first bank only; the second bank holds the adapter's other
// copy of its settings.
TEST(GigabitFlashTest, ChipsetLanSectorEraseKeepsTheOtherBank) {
  ModuleBoard b(Board("chipset_lan", 0x10DE, "bus = 0\ndevice = 0x19\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  const Region region = GbeRegion(b);
  const uint32_t bank = region.size / 2;
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0, 0x00), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash16(b.handle, bank + 2, 0x0000), ADL_SUCCESS);
  std::vector<uint8_t> before = FileBytes(b, "flash.bin");
  ASSERT_EQ(before[region.base], 0x00);
  ASSERT_EQ(before[region.base + bank + 2], 0x00);

  EXPECT_EQ(AdlEraseFlashSector(b.handle, region.size - 4096, 4097), ADL_INVALID_PARAMETER);
  EXPECT_EQ(FileBytes(b, "flash.bin"), before) << "a range past the region erases nothing";

  ASSERT_EQ(AdlEraseFlashSector(b.handle, 0, 1), ADL_SUCCESS);
  std::vector<uint8_t> after = FileBytes(b, "flash.bin");
  EXPECT_EQ(after[region.base], 0xFF);
  EXPECT_TRUE(std::equal(after.begin() + region.base + bank, after.begin() + region.base + region.size,
                         before.begin() + region.base + bank))
      << "the second bank is as it was";
}

// A bank erase the chipset controller refuses is reported, whole or by sector.
TEST(GigabitFlashTest, ChipsetLanEraseReportsAFailedBankErase) {
  ModuleBoard b("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\nfault_fcerr = erase4k\n[nic0]\npresent = 1\n"
                "vendor_id = 0x8086\ndevice_id = 0x10DE\ngigabit = chipset_lan\nbus = 0\ndevice = 0x19\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  EXPECT_EQ(AdlEraseEntireFlashImage(b.handle), kWriteFailed);
  EXPECT_EQ(AdlEraseFlashSector(b.handle, 0, 1), kWriteFailed);
}

// The software-sequenced method drives the chipset controller's opcode menu itself: the
// identification reads the board chip's ID through slot 5, a read cycle reads the flash.
TEST(GigabitFlashTest, SoftwareSequencedIdentificationReadsTheBoardChip) {
  ModuleBoard b(Board("chipset_lan", 0x10DE, "bus = 0\ndevice = 0x19\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  const uint64_t identifications = b.Counter("spi.cycles.jedec");
  ASSERT_EQ(_AdlGavraSwseqIdentifyFlash(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.jedec"), identifications + 1);
  EXPECT_EQ(b.handle->FlashInfo.FlashId, 0xEF40);
  EXPECT_EQ(b.handle->FlashInfo.PartKnown, 1);
  const std::vector<uint8_t> flash = FileBytes(b, "flash.bin");
  for (uint32_t offset : {0x10u, 0x11u, 0x1000u}) {
    uint8_t byte = 0;
    ASSERT_EQ(_AdlGavraSwseqReadFlash8(b.handle, offset, &byte), ADL_SUCCESS);
    EXPECT_EQ(byte, flash[offset]) << offset;
  }
}

// Installed by hand, the software-sequenced method programs and erases through the opcode menu
// the identification set up, at flash addresses (the descriptor of this board grants the LAN the
// whole part): a byte, a sector, and the whole part block by block.
TEST(GigabitFlashTest, SoftwareSequencedMethodWorksInsideTheGbeRegion) {
  ModuleBoard b(Board("chipset_lan", 0x10DE, "bus = 0\ndevice = 0x19\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  const Region region = GbeRegion(b);
  ASSERT_EQ(_AdlGavraSwseqIdentifyFlash(h), ADL_SUCCESS);
  _AdlGavraInstallSwseqOperations(h);
  const AdlAdapterOperations &ops = h->Operations;
  EXPECT_EQ(ops.WriteFlash8, _AdlGavraSwseqWriteFlash8);
  EXPECT_EQ(ops.ReadFlash8, _AdlGavraSwseqReadFlash8);
  EXPECT_EQ(ops.EraseEntireFlashImage, _AdlGavraSwseqEraseFlash);
  EXPECT_EQ(ops.EraseFlashSector, _AdlGavraSwseqEraseFlashSector);
  EXPECT_EQ(ops.EnableFlashWrites, _AdlGavraSwseqEnableFlashWrites);
  EXPECT_EQ(ops.DisableFlashWrites, _AdlGavraSwseqDisableFlashWrites);

  const uint32_t at = region.base + region.size / 2 + 0x40;
  const std::vector<uint8_t> before = FileBytes(b, "flash.bin");
  const uint64_t writes = b.Counter("spi.cycles.write"), erases = b.Counter("spi.cycles.erase4k");
  ASSERT_EQ(AdlEnableFlashWrites(h), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(h, at, 0x5A), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.write"), writes + 1);
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash8(h, at, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, before[at] & 0x5A);
  EXPECT_EQ(FileBytes(b, "flash.bin")[at], before[at] & 0x5A);
  ASSERT_EQ(AdlEraseFlashSector(h, at & ~0xFFFu, 4096), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.erase4k"), erases + 1);
  const std::vector<uint8_t> erased = FileBytes(b, "flash.bin");
  EXPECT_EQ(std::count(erased.begin() + (at & ~0xFFFu), erased.begin() + (at & ~0xFFFu) + 4096, 0xFF), 4096);
  ASSERT_EQ(AdlDisableFlashWrites(h), ADL_SUCCESS);

  // The part the table lists without a size counts as 64 KB: one block.
  ASSERT_EQ(h->FlashInfo.PartSize, 0x10000u);
  ASSERT_EQ(h->FlashInfo.BlockSize, 0x10000u);
  const uint64_t block_erases = b.Counter("spi.cycles.erase64k");
  ASSERT_EQ(AdlEraseEntireFlashImage(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.erase64k"), block_erases + 1);
  const std::vector<uint8_t> blank = FileBytes(b, "flash.bin");
  EXPECT_EQ(std::count(blank.begin(), blank.begin() + 0x10000, 0xFF), 0x10000);
}

// A software-sequenced write whose done bit never comes, struck at one flash address so that the
// open's own cycles run: it times out after its 5000 polls, and the cycle after it starts as usual.
TEST(GigabitFlashTest, ASoftwareSequencedCycleThatNeverEndsTimesOut) {
  constexpr AdlStatus kTimeout = 0xC86A0004u;
  ModuleBoard b("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\nfault_done_never_sets = write@0x1040\n[nic0]\n"
                "present = 1\nvendor_id = 0x8086\ndevice_id = 0x10DE\ngigabit = chipset_lan\nbus = 0\ndevice = 0x19\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(_AdlGavraSwseqIdentifyFlash(h), ADL_SUCCESS);
  _AdlGavraInstallSwseqOperations(h);
  const Region region = GbeRegion(b);
  const uint32_t at = region.base + 0x40;  // in the bank the open copies from, so never written by it
  ASSERT_EQ(at, 0x1040u) << "the address the fault strikes";
  const uint64_t writes = b.Counter("spi.cycles.write"), reads = b.Counter("spi.cycles.read");
  const uint64_t start = b.board.machine().clock().NowNs();
  EXPECT_EQ(AdlWriteFlash8(h, at, 0x5A), kTimeout);
  EXPECT_GE(b.board.machine().clock().NowNs() - start, 5000u * 1000u) << "5000 polls a microsecond apart";
  EXPECT_EQ(b.Counter("spi.cycles.write") - writes, 1u);
  uint8_t byte = 0;
  EXPECT_EQ(AdlReadFlash8(h, at + 1, &byte), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.read") - reads, 1u);
}

// The chipset flash descriptor read: with the descriptor latched valid the hardware-sequenced
// slots stay and read the NVM area, which holds no descriptor; without, the software-sequenced
// method (its opcode menu set up by its identification) is installed and reads the descriptor at
// flash address 0, whose component density gives the part's size.
TEST(GigabitFlashTest, ChipsetDescriptorReadTakesTheSoftwareMethodWhenTheDescriptorIsNotValid) {
  {
    ModuleBoard b(Board("chipset_lan", 0x10DE, "bus = 0\ndevice = 0x19\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
    const auto hardware_read = b.handle->Operations.ReadFlash8;
    EXPECT_EQ(_AdlGavraReadChipsetFlashDescriptor(b.handle), kImageBad);
    EXPECT_EQ(b.handle->Operations.ReadFlash8, hardware_read);
  }
  ModuleBoard b("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\nsignature_address = 0\ndescriptor_valid = 0\n"
                "[nic0]\npresent = 1\n"
                "vendor_id = 0x8086\ndevice_id = 0x10DE\ngigabit = chipset_lan\nbus = 0\ndevice = 0x19\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(OpenChipsetLan(b), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSwseqIdentifyFlash(b.handle), ADL_SUCCESS);  // the opcode menu the reads take
  ASSERT_EQ(b.handle->FlashInfo.PhysicalFlashSize, 0x10000u);
  EXPECT_EQ(_AdlGavraReadChipsetFlashDescriptor(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.handle->Operations.ReadFlash8, _AdlGavraSwseqReadFlash8);
  EXPECT_EQ(b.handle->FlashInfo.PhysicalFlashSize, kPart);
  EXPECT_EQ(b.handle->FlashInfo.FlashSize, kPart);
}

TEST(GigabitFlashTest, SoftwareSequencedIdentificationNeedsTheChipsetController) {
  ModuleBoard b(Board("pcie", 0x105E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraSwseqIdentifyFlash(b.handle), kImageBad);
}

// Type 20's EEPROM allows 64 KB << (word 0x0F bits 8-10): the part is larger than that.
TEST(GigabitFlashTest, SerialPartBehindItsWindowIsLimitedByTheEeprom) {
  std::vector<uint16_t> words = Image(64);
  words[0x0F] = static_cast<uint16_t>((words[0x0F] & ~0x0700) | 0x0200);
  SetChecksum(words);
  ModuleBoard b(Board("pcie", 0x105E, std::string("eeprom_words = 64\n") + kSerialPart + kWindow), words);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlFlashInfo info = {};
  EXPECT_EQ(AdlGetFlashInfo(b.handle, &info), ADL_SUCCESS);
  EXPECT_EQ(info.PartKnown, 1);
  EXPECT_EQ(info.PhysicalFlashSize, kPart);
  EXPECT_EQ(info.FlashSize, 256u * 1024);
  EXPECT_NE(b.Log().find("Physical flash size is larger than EEPROM setting - setting flash size to 262144\n"),
            std::string::npos);
  uint64_t mapped = 0, physical = 0;
  ASSERT_EQ(AdlGetFlashMapping(b.handle, &mapped, &physical), ADL_SUCCESS);
  EXPECT_EQ(physical, 0xF7C00000u);

  // Identified once: later operations find it done.
  const uint64_t frames = b.Counter("nic0.spi.frames");
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.spi.frames"), frames);

  // The verify compares from flash byte 0 on: the module starts it nowhere else.
  uint32_t start = 0xFFFF;
  EXPECT_EQ(_AdlGavraGetFlashVerifyStartOffset(b.handle, &start), ADL_SUCCESS);
  EXPECT_EQ(start, 0u);
  std::vector<uint8_t> image = FileBytes(b, "nic0-flash.bin");
  image.resize(4096);
  uint32_t mismatch = 0xFFFF;
  EXPECT_EQ(AdlVerifyFlash(b.handle, 0, image.data(), 4096, &mismatch, nullptr), ADL_SUCCESS);
  image[0] ^= 0xFF;
  EXPECT_EQ(AdlVerifyFlash(b.handle, 0, image.data(), 4096, &mismatch, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(mismatch, 0u);
}

// Type 31's flash holds its NVM in the first 8 KB: an image goes after them and they stay.
TEST(GigabitFlashTest, Type31ImageWriteKeepsTheFirst8K) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string("eeprom_words = 256\nnvm_flash = 1\n") + kSerialPart + kWindow),
                Image(256));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  for (uint32_t offset : {0u, 1u, 0x46u, 8191u}) ASSERT_EQ(AdlWriteFlash8(b.handle, offset, 0x3C), ADL_SUCCESS);
  ASSERT_EQ(AdlDisableFlashWrites(b.handle), ADL_SUCCESS);
  const std::vector<uint8_t> before = FileBytes(b, "nic0-flash.bin");
  ASSERT_EQ(before[8191], 0x3C);

  std::vector<uint8_t> image(64 * 1024);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint64_t programmed = b.Counter("nic0.flash.bytes.programmed");
  QuietTrace();
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), ADL_SUCCESS);
  const std::vector<uint8_t> after = FileBytes(b, "nic0-flash.bin");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 8192, after.begin()));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + 8192));
  const uint64_t count = b.Counter("nic0.flash.bytes.programmed") - programmed;
  EXPECT_GE(count, image.size());
  EXPECT_LE(count, image.size() + 8192) << "not the whole part";

  // An image that does not fit after the kept bytes is refused before anything is erased.
  std::vector<uint8_t> large(kPart - 4096, 0x11);
  EXPECT_EQ(AdlWriteFlashImage(b.handle, large.data(), static_cast<uint32_t>(large.size()), nullptr), kImageBad);
  EXPECT_EQ(FileBytes(b, "nic0-flash.bin"), after);

  // The whole-flash erase keeps the first 8 KB too.
  ASSERT_EQ(AdlEraseEntireFlashImage(b.handle), ADL_SUCCESS);
  const std::vector<uint8_t> erased = FileBytes(b, "nic0-flash.bin");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 8192, erased.begin()));
  EXPECT_EQ(std::count(erased.begin() + 8192, erased.end(), 0xFF), static_cast<long>(kPart - 8192));
}

// A read failure of a kept byte stops the write before any erase.
AdlStatus FailingRead(AdlAdapterHandle *, uint32_t offset, uint8_t *value) {
  *value = 0;
  return offset == 4096 ? kWriteFailed : ADL_SUCCESS;
}

TEST(GigabitFlashTest, Type31ImageWriteStopsWhenAKeptByteCannotBeRead) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string("eeprom_words = 256\nnvm_flash = 1\n") + kSerialPart + kWindow),
                Image(256));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlFlashInfo info = {};
  (void)AdlGetFlashInfo(b.handle, &info);
  b.handle->Operations.ReadFlash8 = FailingRead;
  const uint64_t frames = b.Counter("nic0.spi.frames");
  std::vector<uint8_t> image(4096, 0x22);
  EXPECT_EQ(AdlWriteFlashImage(b.handle, image.data(), 4096, nullptr), 0xC86A2011u);
  EXPECT_EQ(b.Counter("nic0.spi.frames"), frames) << "nothing was erased";
}

// Flash through the I/O window (flags bit 0x8): 0x80000 + offset selects the byte.
TEST(GigabitFlashTest, ServerFlashThroughTheIoWindowAndTheRegisterErase) {
  ModuleBoard b(Board("server", 0x10C9, std::string(kServerEeprom) + kSerialPart + kWindow), Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen | ADL_INIT_FLASH_BY_REGISTERS), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(b.handle), 62u);
  QuietTrace();
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x12344, 0xC3), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x12345, 0x5A), ADL_SUCCESS);
  ASSERT_EQ(AdlDisableFlashWrites(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x12346, 0x00), ADL_SUCCESS);
  const std::vector<uint8_t> flash = FileBytes(b, "nic0-flash.bin");
  EXPECT_EQ(flash[0x12345], 0x5A);
  EXPECT_EQ(flash[0x12346], 0xFF) << "a write with flash writes disabled programs nothing";
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash8(b.handle, 0x12345, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, flash[0x12345]);
  uint32_t dword = 0;
  ASSERT_EQ(AdlReadFlash32(b.handle, 0x12344, &dword), ADL_SUCCESS);
  EXPECT_EQ(dword, 0xFFFF5AC3u);
  // Words and dwords: the address port names the byte, the data port's lanes carry the rest.
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash16(b.handle, 0x12348, 0x1234), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraWriteFlash16Io(b.handle, 0x1234A, 0x5678), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash32(b.handle, 0x1234C, 0x89ABCDEFu), ADL_SUCCESS);
  ASSERT_EQ(AdlDisableFlashWrites(b.handle), ADL_SUCCESS);
  const std::vector<uint8_t> wider = FileBytes(b, "nic0-flash.bin");
  EXPECT_EQ(std::vector<uint8_t>(wider.begin() + 0x12348, wider.begin() + 0x12350),
            (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0xEF, 0xCD, 0xAB, 0x89}))
      << "the word at 0x1234A on lanes 2-3, the one at 0x12348 untouched";
  // A word read gives the two flash bytes at its offset, whichever lanes of the dword hold them.
  for (uint32_t offset : {0x12344u, 0x12345u, 0x12348u, 0x1234Au, 0x1234Eu}) {
    uint16_t word = 0;
    ASSERT_EQ(_AdlGavraReadFlash16Io(b.handle, offset, &word), ADL_SUCCESS);
    EXPECT_EQ(word, wider[offset] | wider[offset + 1] << 8) << std::hex << offset;
  }
  uint16_t word = 0;
  ASSERT_EQ(AdlReadFlash16(b.handle, 0x1234A, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x5678);
  EXPECT_EQ(_AdlGavraReadFlash16Io(b.handle, 0x12348, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGavraWriteFlash16Io(nullptr, 0x12348, 0), 0xC86A2001u);
  EXPECT_EQ(_AdlGavraWriteFlash32Io(nullptr, 0x12348, 0), 0xC86A2001u);

  const uint32_t eecd = b.Bar0(kEecd);
  ASSERT_EQ(AdlEraseEntireFlashImage(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kEecd), eecd);
  const std::vector<uint8_t> erased = FileBytes(b, "nic0-flash.bin");
  EXPECT_EQ(erased[0x12345], 0xFF);
  EXPECT_EQ(erased[0x12344], 0xFF);
}

TEST(GigabitFlashTest, RegisterEraseThatNeverFinishesFailsAndRestoresEecd) {
  ModuleBoard b(Board("server", 0x10C9, std::string(kServerEeprom) + kSerialPart + kWindow + "fault_flash_erase_busy = 1\n"),
                Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  const uint32_t eecd = b.Bar0(kEecd);
  EXPECT_EQ(AdlEraseEntireFlashImage(b.handle), kWriteFailed);
  EXPECT_EQ(b.Bar0(kEecd), eecd);
  EXPECT_NE(b.Log().find("FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n"), std::string::npos);
}

// Without the grant the firmware drives the part: nothing of ours reaches it, so no part is found.
TEST(GigabitFlashTest, PinsWithoutTheGrantSendNoFrame) {
  ModuleBoard b(Board("server", 0x10C9, std::string(kServerEeprom) + kSerialPart + kWindow + "fault_fla_grant_never = 1\n"),
                Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  AdlFlashInfo info = {};
  (void)AdlGetFlashInfo(b.handle, &info);
  EXPECT_EQ(info.PartKnown, 0);
  EXPECT_EQ(info.PhysicalFlashSize, 0u);
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 0u);
}

TEST(GigabitFlashTest, NoFlashWithoutFlashOperationsOrWindow) {
  struct Case {
    const char *name;
    const char *personality;
    uint16_t device;
    std::string lines;
    uint32_t flags;
  } cases[] = {
      {"flash operations not asked for", "pcie", 0x105E, std::string(kSerialPart) + kWindow, 0xB8000000u},
      {"type 62 without a third memory BAR", "server", 0x10C9, std::string(kSerialPart) + "msix_bar = 0\n" + kWindow, kOpen},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(c.flags), ADL_SUCCESS);
    EXPECT_EQ(AdlGavraMapAndIdFlash(b.handle), kFlashAbsent);
    uint64_t mapped = 0;
    EXPECT_EQ(AdlGetFlashMapping(b.handle, &mapped, nullptr), kFlashAbsent);
    EXPECT_EQ(b.Counter("nic0.spi.frames"), 0u);
  }
}

// Type 30's NVM flash is shared with the firmware. When the pins find no part and the NVM's
// configuration does not name one (EECD bit 25 clear), the part is known by the sector-erase
// opcode the controller was given (FLOP bits 8-15), 512 KB; such a flash is never erased.
TEST(GigabitFlashTest, Type30SharedFlashIsNamedByItsSectorOpcodeAndNotErased) {
  struct Case {
    uint32_t opcode;
    uint16_t id;
    AdlStatus answer;
  } cases[] = {{0x20, 0xBF00, ADL_SUCCESS}, {0xD7, 0x9D00, ADL_SUCCESS}, {0xDB, 0x2000, ADL_SUCCESS},
               {0x99, 0x8086, kFlashUnknown}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opcode);
    char lines[96];
    std::snprintf(lines, sizeof(lines), "eeprom_words = 256\nnvm_flash = 1\nflash_sector_opcode = 0x%X\n", c.opcode);
    ModuleBoard b(Board("pcie", 0x108B, lines), Image(256));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 30u);
    AdlFlashInfo info = {};
    EXPECT_EQ(AdlGetFlashInfo(b.handle, &info), c.answer);
    EXPECT_EQ(info.FlashId, c.id);
    EXPECT_EQ(info.PhysicalFlashSize, kPart);
    EXPECT_TRUE(b.Logged("Shared and protected flash. Reading configuration data from register set\n"));
    b.RecordWrites();
    EXPECT_EQ(AdlEraseEntireFlashImage(b.handle), kWriteFailed);
    for (uint32_t fla : b.WritesTo(kFla)) EXPECT_EQ(fla & kFlaErase, 0u) << "no erase started";
  }
}

// With the NVM's configuration naming the part (EECD bit 25), a part the pins cannot reach is
// the protected one the chip-erase opcode (FLOP bits 0-7) names, of 128 << (EECD bits 11-14)
// bytes, and the controller erases it whole; a part the pins find is erased on the pins.
TEST(GigabitFlashTest, Type30ConfiguredFlashIsErasedByTheControllerOrOnThePins) {
  const std::string lines = std::string("eeprom_words = 256\nnvm_flash = 1\nflash_configured = 1\n") + kSerialPart + kWindow;
  {
    ModuleBoard b(Board("pcie", 0x108B, lines + "fault_fla_grant_never = 1\n"), Image(256));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    b.SetBar0(kFlop, 0x2062);
    const uint32_t size = 128u << ((b.Bar0(kEecd) >> 11) & 0xF);
    AdlFlashInfo info = {};
    (void)AdlGetFlashInfo(h, &info);
    EXPECT_EQ(info.FlashId, 0x1F86);
    EXPECT_EQ(info.PhysicalFlashSize, size);
    ASSERT_EQ(AdlEnableFlashWrites(h), ADL_SUCCESS);
    ASSERT_EQ(AdlWriteFlash8(h, 0x100, 0x00), ADL_SUCCESS);
    ASSERT_EQ(FileBytes(b, "nic0-flash.bin")[0x100], 0x00);
    const uint64_t frames = b.Counter("nic0.spi.frames"), start = b.board.machine().clock().NowNs();
    b.RecordWrites();
    ASSERT_EQ(AdlEraseEntireFlashImage(h), ADL_SUCCESS);
    EXPECT_EQ(FileBytes(b, "nic0-flash.bin")[0x100], 0xFF);
    std::vector<uint32_t> fla = b.WritesTo(kFla);
    ASSERT_EQ(fla.size(), 1u);
    EXPECT_NE(fla[0] & kFlaErase, 0u);
    EXPECT_EQ(b.Counter("nic0.spi.frames"), frames) << "nothing on the pins";
    EXPECT_GE(b.board.machine().clock().NowNs() - start, 3000000000ull);
    EXPECT_EQ(b.Bar0(kEecd) & 0x30u, 0x10u) << "flash writes disabled after it";

    // The chip-erase opcodes the configuration may hold, and one it does not know.
    struct Configured {
      uint32_t flop;
      uint16_t id;
    } configured[] = {{0x60, 0xBF86}, {0xC7, 0x9D86}, {0x00, 0x2086}, {0x33, 0}};
    for (const Configured &c : configured) {
      b.SetBar0(kFlop, 0xAB00 | c.flop);
      EXPECT_EQ(_AdlGavraGetConfiguredMorwenFlashIdAndSize(h), ADL_SUCCESS);
      EXPECT_EQ(h->FlashInfo.FlashId, c.id) << c.flop;
      EXPECT_EQ(h->FlashInfo.PhysicalFlashSize, size);
    }
  }
  ModuleBoard b(Board("pcie", 0x108B, lines), Image(256));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlFlashInfo info = {};
  EXPECT_EQ(AdlGetFlashInfo(b.handle, &info), ADL_SUCCESS);
  EXPECT_EQ(info.PartKnown, 1);
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x100, 0x00), ADL_SUCCESS);
  const uint64_t frames = b.Counter("nic0.spi.frames");
  b.RecordWrites();
  ASSERT_EQ(AdlEraseEntireFlashImage(b.handle), ADL_SUCCESS);
  EXPECT_EQ(FileBytes(b, "nic0-flash.bin")[0x100], 0xFF);
  EXPECT_GT(b.Counter("nic0.spi.frames"), frames);
  for (uint32_t fla : b.WritesTo(kFla)) EXPECT_EQ(fla & kFlaErase, 0u) << "the pins, not the controller";
}

// The trial writes its test image into the NVM and commits it; the adapter's words come back
// afterwards but for the three it is meant to set. The part is write-protected, so the probe bytes
// keep reading erased.
TEST(GigabitFlashTest, ProtectedFlashTrialLeavesTheNvmAsFound) {
  std::vector<uint16_t> device = Image(2048);
  std::fill(device.begin() + 0x80, device.end(), 0xFFFF);
  // Words as the controller code writes them (it forces bits of 0x19 and 0x1B on every write).
  device[0x19] |= 0x1000;
  device[0x1B] = 0;
  SetChecksum(device);
  ModuleBoard b(Board("pcie", 0x10D3,
                      std::string("eeprom_words = 2048\nnvm_flash = 1\nspi_flash_protected = 1\n") + kSerialPart + kWindow),
                device);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlFlashInfo info = {};
  (void)AdlGetFlashInfo(b.handle, &info);
  const std::vector<uint16_t> found = gigabit_eeprom_test::FileWords(b);
  QuietTrace();
  ASSERT_EQ(_AdlGavraGetMorwenFlashIdAndSize(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.handle->FlashInfo.FlashId, 0xBF86) << "the first attempt reads the erased probe bytes";
  EXPECT_EQ(b.handle->FlashInfo.PhysicalFlashSize, 1024u * 1024);
  std::vector<uint16_t> words = gigabit_eeprom_test::FileWords(b);
  ASSERT_EQ(words.size(), found.size());
  for (uint32_t w = 0; w < found.size(); ++w) {
    if (w == 0x11 || w == 0x12 || w == 0x4A) continue;
    EXPECT_EQ(words[w], found[w]) << w;
  }
  EXPECT_EQ(words[0x11], 0x2000) << "the sector-erase opcode the trial found";
}

}  // namespace
