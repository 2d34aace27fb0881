// Module 5's flash: the window and the flash ID of both NVM modes, the firmware's flash modules
// in the normal mode (sizes, offsets, reads, region erases, updates, combined and shared images),
// and the blank mode's whole-device erase, engine image write and read, and serial-interface byte
// writes, with the simulated controller's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module5/quarv_flash.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module5/quarv_board.h"
#include "tests/adapters/module5/quarv_nvm_image.h"

namespace {

using namespace quarv_module_test;

// Statuses are compared as raw values. kFlashFailed ends failed NVM steps, kFlashMissing means no
// flash window is mapped, and kTooSmall refuses an image larger than the part.
constexpr AdlStatus kFlashFailed = 0xC86A2011, kFlashMissing = 0xC86A200D, kTooSmall = 0xC86A203F;
// These debug mask bits are added to kTraceMask so the flash messages the tests search for reach
// the board's trace.
constexpr uint32_t kFlashTrace = 0x80000 | 0x80200;
// A 64 KB part for the blank mode, whose JEDEC ID says 64 KB.
constexpr const char *kBlank = "blank_nvm = 1\nspi_flash_jedec_id = 0xEF4010\nspi_flash_size = 0x10000\n";

TEST(QuarvFlashMapTest, WindowAndIdByTheKeys) {
  struct Case {
    const char *lines;
    uint64_t window;  // from BAR 0
    uint32_t size;
    uint16_t part;
    bool capped;  // the part's row gave no size, or more than the window
  } cases[] = {
      {"", 8u << 20, 2u << 20, 0xEF40, true},
      {"pe_doorbell_mode = 0\nflash_window_code = 3\n", 4u << 20, 512u << 10, 0xEF40, true},
      {"pe_doorbell_mode = 2\nflash_window_code = 2\n", 4u << 20, 256u << 10, 0xEF40, true},
      {"flash_window_code = 1\nspi_flash_jedec_id = 0xEF1011\nspi_flash_size = 0x20000\n", 8u << 20, 128u << 10,
       0xEF10, false},
      {"flash_window_code = 0\nspi_flash_jedec_id = 0xEF1011\nspi_flash_size = 0x20000\n", 8u << 20, 64u << 10,
       0xEF10, true},
  };
  for (const Case &c : cases) {
    QuarvAdapterBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    // The mask is set before Open, so the size message written while opening is caught by
    // TakeTrace.
    AdlDebugSetMask(kTraceMask | kFlashTrace);
    ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS) << c.lines;
    const AdlFlashInfo &info = b.handle->FlashInfo;
    // The window sits at a fixed offset into the register BAR: 8 MB, or 4 MB in the two cases that
    // set pe_doorbell_mode.
    EXPECT_EQ(info.FlashBarPhysicalAddress, kRegisterBar + c.window) << c.lines;
    // Window codes 3, 2, 1 and 0 give 512, 256, 128 and 64 KB, and with no code given the size is
    // 2 MB.
    EXPECT_EQ(info.FlashSize, c.size) << c.lines;
    uint16_t id = 0;
    EXPECT_EQ(AdlGetFlashId(b.handle, &id), ADL_SUCCESS);
    // In the normal mode the ID read is the firmware's constant whatever the part is. The part's
    // own ID is kept in PartId.
    EXPECT_EQ(id, ADL_QUARV_FIRMWARE_FLASH_ID) << "the firmware owns the part";
    EXPECT_EQ(info.PartId, c.part) << c.lines;
    // In the fourth case the part's 128 KB equals the window, so there is no cap. In the fifth it
    // exceeds the 64 KB window, so the size is capped.
    EXPECT_EQ(Occurrences(b.TakeTrace(), "setting flash size to"), c.capped ? 1u : 0u) << c.lines;
  }
}

TEST(QuarvFlashMapTest, AWindowOverTheDoorbellPagesIsRefused) {
  // Window code 4 under doorbell mode 2 is refused while the board is built, before any Open.
  QuarvAdapterBoard b("pe_doorbell_mode = 2\nflash_window_code = 4\n");
  EXPECT_FALSE(b.ok());
  EXPECT_NE(b.error().find("doorbell"), std::string::npos) << b.error();
}

TEST(QuarvFlashMapTest, NormalModeReadsThroughTheWindowOrNotAtAll) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  uint32_t dword = 0;
  // A dword of module 3 is read straight through the mapped window.
  ASSERT_EQ(AdlReadFlash32(b.handle, ModuleAt(3) + 8, &dword), ADL_SUCCESS);
  uint32_t expected = 0;
  // The expected value is taken in host byte order, as the window read returns it.
  memcpy(&expected, &image.bytes[ModuleAt(3) + 8], 4);
  EXPECT_EQ(dword, expected);
  uint16_t word = 0;
  ASSERT_EQ(AdlReadFlash16(b.handle, ModuleAt(3) + 10, &word), ADL_SUCCESS);
  // The word is little-endian: byte 10 is the low half and byte 11 the high half.
  EXPECT_EQ(word, image.bytes[ModuleAt(3) + 10] | image.bytes[ModuleAt(3) + 11] << 8);
  EXPECT_EQ(AdlWriteFlash8(b.handle, 0, 0), kNotImplemented) << "no byte writes in the normal mode";
  // The serial interface is the firmware's: the host neither asks for it nor lets it go.
  EXPECT_EQ(_AdlQuarvRequestFlashAccess(b.handle), 0xC86A2014u);
  EXPECT_EQ(_AdlQuarvReleaseFlashAccess(b.handle), 0xC86A2014u);
  EXPECT_EQ(b.Bar0(0xB6108) & 0x30, 0u) << "no request bit written";

  // flash_window = 0 builds a board whose flash has no window at all.
  QuarvAdapterBoard none(image.Lines() + "flash_window = 0\n");
  ASSERT_TRUE(none.ok()) << none.error();
  ASSERT_EQ(none.Open(kToolFlags), ADL_SUCCESS);
  // This notes the admin-queue commands issued so far, so only the read's own commands are counted
  // below.
  const size_t commands = none.AqTrace().size();
  uint8_t byte = 0x5A;
  EXPECT_EQ(AdlReadFlash8(none.handle, 0, &byte), kNotImplemented);
  const std::vector<std::string> trace = none.AqTrace();
  // With no window the read still takes and gives back ownership, exactly two commands, and then
  // fails.
  ASSERT_EQ(trace.size(), commands + 2);
  EXPECT_EQ(trace[commands].rfind("opcode 0x0008", 0), 0u) << "ownership taken";
  EXPECT_EQ(trace[commands + 1].rfind("opcode 0x0009", 0), 0u) << "and given back";
  uint32_t size = 0;
  // With no window there is no size either, so the call returns kFlashMissing.
  EXPECT_EQ(AdlGetFlashSize(none.handle, &size), kFlashMissing);
}

TEST(QuarvFlashModuleTest, SizesAndSupport) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // Each case gives a module number, the expected status and size, and whether the module counts
  // as supported.
  struct Case {
    uint32_t module;
    AdlStatus status;
    uint32_t size;
    bool supported;
  } cases[] = {
      {0, ADL_SUCCESS, 4096, true},       {3, ADL_SUCCESS, 4096, true},       {7, ADL_SUCCESS, 512u << 10, true},
      {11, ADL_SUCCESS, 4096, true},      {13, ADL_SUCCESS, 32 * 4096, true}, {14, ADL_SUCCESS, 16 * 4096, true},
      {15, ADL_SUCCESS, 2 * 4096, false}, {16, ADL_SUCCESS, 3 * 4096, false}, {10, ADL_INVALID_PARAMETER, 0, false},
      {12, ADL_INVALID_PARAMETER, 0, false},
  };
  // Modules 15 and 16 report sizes but are not supported. Modules 10 and 12 are refused and leave
  // size at 0.
  for (const Case &c : cases) {
    uint32_t size = 0;
    EXPECT_EQ(AdlGetFlashModuleSize(b.handle, c.module, &size), c.status) << c.module;
    EXPECT_EQ(size, c.size) << c.module;
    EXPECT_EQ(AdlIsFlashModuleSupported(b.handle, c.module), c.supported) << c.module;
  }
}

TEST(QuarvFlashModuleTest, AReadPastTheModuleEndIsCut) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  AdlDebugSetMask(kTraceMask | kFlashTrace);
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  std::vector<uint8_t> buffer(100, 0);
  // Module 0 is 4096 bytes, so a 100-byte read at 4000 is cut to 96.
  ASSERT_EQ(AdlReadFlashModule(b.handle, 0, 4000, buffer.data(), 100), ADL_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 96, image.bytes.begin() + 4000));
  // The 4 bytes past the cut become 0xFF although the buffer started as zeros.
  EXPECT_EQ(std::count(buffer.begin() + 96, buffer.end(), 0xFF), 4);
  EXPECT_NE(b.TakeTrace().find("Read size reduced to 96"), std::string::npos);

  std::vector<uint8_t> module(4096);
  ASSERT_EQ(AdlReadFlashModule(b.handle, 3, 0, module.data(), 4096), ADL_SUCCESS);
  EXPECT_TRUE(std::equal(module.begin(), module.end(), image.bytes.begin() + ModuleAt(3))) << "through its pointer";
  // An offset equal to the module size is refused even for a single byte.
  EXPECT_EQ(AdlReadFlashModule(b.handle, 3, 4096, module.data(), 1), ADL_INVALID_PARAMETER) << "offset at the end";
  EXPECT_EQ(AdlReadFlashModule(b.handle, 10, 0, module.data(), 1), ADL_INVALID_PARAMETER);
}

TEST(QuarvFlashModuleTest, AnUpdateErasesItsRegionFirst) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // The data pattern is 0xC3 ^ i truncated to a byte: byte 0 is 0xC3 and byte 1 is 0xC2.
  std::vector<uint8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC3 ^ i);
  ASSERT_EQ(AdlUpdateFlashModule(b.handle, 3, data.data(), 4096), ADL_SUCCESS);
  // The whole module was written with one erase command and one update command.
  EXPECT_EQ(b.Counter("nic0.nvm.erase_commands"), 1u);
  EXPECT_EQ(b.Counter("nic0.nvm.update_commands"), 1u);
  std::vector<uint8_t> saved = image.Saved();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.begin() + ModuleAt(3))) << "the part holds the data";
  // Module 1 lay in the same erased region as module 3, so it now reads 0xFF.
  EXPECT_EQ(saved[ModuleAt(1)], 0xFF) << "the whole region was erased";
  EXPECT_EQ(saved[kRegion14 + 16 * 4096], 0xFF);

  // At an offset, through the slot: the module is read, merged and written whole.
  const uint32_t offset = 100;
  const uint8_t patch[] = {0x00, 0x11, 0x22};
  // The slot takes non-const pointers, hence the casts. A non-null offset selects the read, merge
  // and write-whole path.
  ASSERT_EQ(b.handle->Operations.UpdateFlashModule(b.handle, 3, const_cast<uint32_t *>(&offset),
                                                   const_cast<uint8_t *>(patch), sizeof(patch)),
            ADL_SUCCESS);
  saved = image.Saved();
  EXPECT_TRUE(std::equal(patch, patch + 3, saved.begin() + ModuleAt(3) + offset));
  // Byte 99, just before the patch, still holds the first update's data.
  EXPECT_EQ(saved[ModuleAt(3) + offset - 1], data[offset - 1]) << "the rest kept";
  EXPECT_EQ(saved[ModuleAt(3) + 4095], data[4095]);
  // Offset 100 plus 4000 bytes reaches 4100, past the module's 4096.
  EXPECT_EQ(b.handle->Operations.UpdateFlashModule(b.handle, 3, const_cast<uint32_t *>(&offset), data.data(), 4000),
            ADL_INVALID_PARAMETER)
      << "past the module's end";

  // Module 0 (the flat NVM) is written without an erase; modules without an erase region stop there.
  std::vector<uint8_t> first(image.bytes.begin(), image.bytes.begin() + 4096);
  // Byte 0x300 lies past module 0's pointer words, so changing it leaves the module map intact.
  first[0x300] = 0x42;
  ASSERT_EQ(AdlUpdateFlashModule(b.handle, 0, first.data(), 4096), ADL_SUCCESS);
  // The count is still 2: the offset update erased once more, and module 0's update erased
  // nothing.
  EXPECT_EQ(b.Counter("nic0.nvm.erase_commands"), 2u);
  EXPECT_EQ(image.Saved()[0x300], 0x42);
  for (uint32_t module : {11u, 13u, 14u})
    EXPECT_EQ(AdlUpdateFlashModule(b.handle, module, data.data(), 4096), ADL_INVALID_PARAMETER) << module;
  // The refused updates of modules 11, 13 and 14 ran no erase either.
  EXPECT_EQ(b.Counter("nic0.nvm.erase_commands"), 2u);
}

TEST(QuarvFlashModuleTest, AnUpdateAtAnOffsetWhoseReadFailsChangesNothing) {
  NvmImage image;
  // The firmware refuses every NVM read: the module's other bytes cannot be kept.
  QuarvAdapterBoard b(image.Lines() + "fault_aq_retval = 0x0701:5\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // The part and the live allocation count are snapshotted before the failing update and compared
  // after it.
  const std::vector<uint8_t> before = image.Saved();
  const uint64_t blocks = b.LiveBlocks();
  const uint32_t offset = 100;
  const uint8_t patch[] = {0x00, 0x11, 0x22};
  EXPECT_EQ(b.handle->Operations.UpdateFlashModule(b.handle, 3, const_cast<uint32_t *>(&offset),
                                                   const_cast<uint8_t *>(patch), sizeof(patch)),
            kFlashFailed);
  EXPECT_EQ(b.Counter("nic0.nvm.erase_commands"), 0u) << "nothing erased";
  EXPECT_EQ(b.Counter("nic0.nvm.update_commands"), 0u) << "nothing written";
  EXPECT_TRUE(image.Saved() == before) << "the part as it was";
  EXPECT_EQ(b.LiveBlocks(), blocks) << "the module's copy freed";
}

TEST(QuarvFlashModuleTest, AnUpdateWithoutItsEraseShows) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // Straight to the writer: the old contents and the new are ANDed by the part.
  std::vector<uint8_t> data(4096, 0xF0);
  // Module 2 was never erased, so each stored byte becomes the old byte ANDed with 0xF0.
  ASSERT_EQ(_AdlQuarvWriteFlashModule(b.handle, 2, data.data(), 4096), ADL_SUCCESS);
  EXPECT_EQ(image.Saved()[ModuleAt(2) + 1], (image.bytes[ModuleAt(2) + 1] & 0xF0));
}

TEST(QuarvFlashModuleTest, MissingCompletionEventsFail) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines() + "fault_nvm_no_event = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  std::vector<uint8_t> data(4096, 0x5A);
  const uint64_t start = b.NowMs();
  EXPECT_EQ(AdlUpdateFlashModule(b.handle, 3, data.data(), 4096), kFlashFailed) << "the erase never reports back";
  EXPECT_GE(b.NowMs() - start, 200000u) << "2000 rounds of 100 ms";
  EXPECT_EQ(b.Counter("nic0.nvm.update_commands"), 0u) << "nothing written after the failed erase";
  // Module 0 skips the erase, so its failure comes from the update command and reports
  // kCommandFailed instead.
  EXPECT_EQ(AdlUpdateFlashModule(b.handle, 0, data.data(), 4096), kCommandFailed) << "the update never reports back";
}

TEST(QuarvFlashModuleTest, ModulesInACombinedImage) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // This is a 16 KB zeroed combined image with only two pointer words filled, each stored
  // little-endian at byte word × 2.
  std::vector<uint8_t> combo(0x4000, 0);
  combo[2 * 0x09] = 0x02;  // module 3's pointer word: 0x8002
  combo[2 * 0x09 + 1] = 0x80;
  combo[2 * 0x3D] = 0x00;  // module 11's: byte 0x3000
  combo[2 * 0x3D + 1] = 0x30;
  uint64_t address = 0;
  uint32_t size = 0;
  ASSERT_EQ(AdlGetModuleFromComboImage(b.handle, 3, combo.data(), 0x4000, &address, &size), ADL_SUCCESS);
  // The top bit of 0x8002 marks 4 KB units, so 2 pages put module 3 at byte 0x2000 of the image.
  EXPECT_EQ(address, reinterpret_cast<uint64_t>(combo.data() + 0x2000));
  EXPECT_EQ(size, 4096u);
  // Module 0 starts at the image's first byte.
  ASSERT_EQ(AdlGetModuleFromComboImage(b.handle, 0, combo.data(), 0x4000, &address, &size), ADL_SUCCESS);
  EXPECT_EQ(address, reinterpret_cast<uint64_t>(combo.data()));
  struct Case {
    const char *name;
    uint32_t module, image_size;
  } refused[] = {
      {"module 11 runs one byte past the end", 11, 0x3FFF},
      {"module 3 starts past the end", 3, 0x1FFF},
      {"the pointer word lies past the end", 11, 2 * 0x3D + 1},
      {"module 10 is not supported", 10, 0x4000},
  };
  // Module 11 ends at 0x3000 + 4096 = 0x4000, one past 0x3FFF. Module 3 starts at 0x2000, past
  // 0x1FFF. An image of 0x7B bytes holds only the low byte of word 0x3D.
  for (const Case &c : refused)
    EXPECT_EQ(AdlGetModuleFromComboImage(b.handle, c.module, combo.data(), c.image_size, &address, &size),
              ADL_INVALID_PARAMETER)
        << c.name;
}

// A part laid out as a shared image expects it: modules 1-6 in region 14, modules 7-9 (512 KB
// each) filling region 13 behind it, module 11 at 0x9000, module 0 the first 4 KB of the flat NVM.
constexpr uint32_t kSharedPart = 2u << 20, kModule7 = 0x80000, kLargeModule = 0x80000;
// These are the pointer word indexes of the large modules, in module order.
constexpr uint16_t kLargeModuleWords[] = {0x05, 0x0C, 0x0B};  // modules 7, 8, 9
constexpr uint32_t kModule11 = 0x9000;

// In the shared layout modules 7-9 follow each other at 512 KB steps from 0x80000, so module 9
// sits at 0x180000 and ends at the 2 MB part's end.
uint32_t SharedModuleAt(uint32_t module) {
  if (module == 0) return 0;
  if (module == 11) return kModule11;
  return module <= 6 ? ModuleAt(module) : kModule7 + (module - 7) * kLargeModule;
}
// Modules 7-9 are 512 KB and every other module is 4 KB.
uint32_t SharedModuleSize(uint32_t module) { return module >= 7 && module <= 9 ? kLargeModule : 4096; }

void LayOutSharedPart(NvmImage &part) {
  // Each large module's pointer word is its offset in 4 KB units with the top bit set, so module 7
  // gets 0x8000 | 0x80 = 0x8080.
  for (uint32_t m = 0; m < 3; ++m)
    part.Put(kLargeModuleWords[m], static_cast<uint16_t>(0x8000 | SharedModuleAt(7 + m) >> 12));
  // Word 0x40 gets 0x8080, and word 0x41 gets 3 × 512 KB in 4 KB pages, which is 384.
  part.Put(0x40, 0x8000 | kModule7 >> 12);
  part.Put(0x41, 3 * kLargeModule / 4096);
  part.Seal();
}

// The part's own bytes with every module of the shared image given a pattern of its own; the
// pointer words stay the part's.
std::vector<uint8_t> SharedImage(const NvmImage &part) {
  std::vector<uint8_t> image = part.bytes;
  image[0x300] = 0x42;  // module 0, past its pointer words
  // The pattern (module × 0x1D + i × 7) mod 256 differs per module, so a module written over
  // another's place shows up.
  for (uint32_t module : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u})
    for (uint32_t i = 0; i < SharedModuleSize(module); ++i)
      image[SharedModuleAt(module) + i] = static_cast<uint8_t>(module * 0x1D + i * 7);
  return image;
}

// This is a file-scope vector so the plain function pointer NoteProgress can reach it. Each case
// clears it first.
std::vector<uint8_t> progress_seen;
// This records each percentage the writer reports, in the order reported.
void NoteProgress(uint8_t percent) { progress_seen.push_back(percent); }

using SharedWriter = AdlStatus (*)(AdlAdapterHandle *, void *, uint32_t, AdlFlashPercentCallback);

TEST(QuarvFlashModuleTest, SharedImagesAreWrittenModuleByModuleUntilOneFails) {
  struct Case {
    const char *name;
    SharedWriter write;
    uint32_t image_size;
    bool writes_module0;
    const char *stop;
    std::vector<uint8_t> progress;
  } cases[] = {
      // Module 11 has no erase region, so its update, and with it the image, stops at the erase.
      {"_AdlQuarvWriteSharedFlashImage", _AdlQuarvWriteSharedFlashImage, kSharedPart, true,
       "Error: Problem updating module b\n", {0, 8, 16, 25, 33, 41, 50, 58, 66, 75}},
      // An image that ends before module 7 stops there.
      {"_AdlQuarvWriteSharedFlashImageWithoutModule0", _AdlQuarvWriteSharedFlashImageWithoutModule0, kModule7, false,
       "Error: Problem updating module 7\n", {0, 8, 16, 25, 33, 41, 50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh 2 MB part and board, so the first writer's changes cannot satisfy the
    // second case.
    NvmImage part(kSharedPart);
    LayOutSharedPart(part);
    std::vector<uint8_t> image = SharedImage(part);
    QuarvAdapterBoard b(part.Lines());
    ASSERT_TRUE(b.ok()) << b.error();
    AdlDebugSetMask(kTraceMask | kFlashTrace);
    ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
    const uint64_t blocks = b.LiveBlocks();
    progress_seen.clear();
    // Both writers end in ADL_INVALID_PARAMETER: the first at module 11, the second at module 7,
    // because its image is only 0x80000 bytes long.
    EXPECT_EQ(c.write(b.handle, image.data(), c.image_size, NoteProgress), ADL_INVALID_PARAMETER);
    const std::string trace = b.TakeTrace();
    EXPECT_EQ(Occurrences(trace, c.stop), 1u);
    EXPECT_EQ(Occurrences(trace, std::string("Error: ") + c.name + " returned 1\n"), 1u);
    // There is one value per module written before the stop, i × 100 / 12 truncated: for example,
    // 3 × 100 / 12 = 25.
    EXPECT_EQ(progress_seen, c.progress) << "after each module written";
    const std::vector<uint8_t> saved = part.Saved();
    // Byte 0x300 shows whether module 0 was written: the first writer writes it, and the second
    // leaves the part's own byte.
    EXPECT_EQ(saved[0x300], c.writes_module0 ? 0x42 : part.bytes[0x300]);
    // Every module written holds the image's bytes: a region's erase runs once, before its first
    // module, so it does not wipe the modules of the region written before.
    for (uint32_t module : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) {
      // Modules starting at or past the image size were not in the image, so modules 7-9 are
      // skipped in the second case.
      if (SharedModuleAt(module) >= c.image_size) continue;
      EXPECT_TRUE(std::equal(saved.begin() + SharedModuleAt(module),
                             saved.begin() + SharedModuleAt(module) + SharedModuleSize(module),
                             image.begin() + SharedModuleAt(module)))
          << "module " << module;
    }
    // Module 11's pattern never reached the part, because its update stopped before any write.
    EXPECT_TRUE(std::equal(saved.begin() + kModule11, saved.begin() + kModule11 + 4096, part.bytes.begin() + kModule11))
        << "module 11 untouched";
    EXPECT_EQ(b.LiveBlocks(), blocks) << "module 0's words are given back";
  }
}

TEST(QuarvFlashModuleTest, SharedImagesThatStopAtModule0WriteNothing) {
  struct Case {
    const char *name;
    SharedWriter write;
    uint32_t image_size;
    bool scratch_fails;
    AdlStatus status;
  } cases[] = {
      {"module 0 runs past the image", _AdlQuarvWriteSharedFlashImage, 4095, false, ADL_INVALID_PARAMETER},
      {"module 0 runs past the image, second form", _AdlQuarvWriteSharedFlashImageWithoutModule0, 4095, false,
       ADL_INVALID_PARAMETER},
      {"no room for module 0's words", _AdlQuarvWriteSharedFlashImageWithoutModule0, 0x10000, true, 0xC86A2013},
  };
  // One board is shared by all three cases, so each must leave the update and erase counts and
  // live allocations as they were.
  NvmImage part;
  std::vector<uint8_t> image = part.bytes;
  QuarvAdapterBoard b(part.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  AdlDebugSetMask(kTraceMask | kFlashTrace);
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  const uint64_t blocks = b.LiveBlocks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    (void)b.TakeTrace();
    // The firmware's AllocatePool is failed with EFI_OUT_OF_RESOURCES, leaving no scratch space
    // for module 0's words.
    if (c.scratch_fails) b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, 1);
    progress_seen.clear();
    // A 4095-byte image is one byte short of module 0's 4096. The third case has room in the image
    // but no scratch memory.
    EXPECT_EQ(c.write(b.handle, image.data(), c.image_size, NoteProgress), c.status);
    // The failures are cleared before the checks so the next case runs without the injected fault.
    b.board.firmware().ClearFailures();
    EXPECT_EQ(Occurrences(b.TakeTrace(), "Error: Problem updating module 0\n"), 1u);
    // Nothing was written, so no percentage was reported.
    EXPECT_TRUE(progress_seen.empty());
    EXPECT_EQ(b.Counter("nic0.nvm.update_commands") + b.Counter("nic0.nvm.erase_commands"), 0u);
    EXPECT_EQ(b.LiveBlocks(), blocks);
  }
}

TEST(QuarvFlashMapTest, TheWindowsRecordAndAddressesOnlyWhileMapped) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  AdlFlashInfo info = {};
  ASSERT_EQ(_AdlQuarvGetFlashInfo(b.handle, &info), ADL_SUCCESS);
  // The record handed out is a byte-for-byte copy of the handle's own.
  EXPECT_EQ(0, memcmp(&info, &b.handle->FlashInfo, sizeof(info)));
  uint64_t virtual_address = 0, physical = 0;
  ASSERT_EQ(_AdlQuarvGetFlashMapping(b.handle, &virtual_address, &physical), ADL_SUCCESS);
  EXPECT_EQ(virtual_address, reinterpret_cast<uint64_t>(b.handle->FlashInfo.FlashBarMapping));
  // This is the same 8 MB offset into the register BAR as in the default window case.
  EXPECT_EQ(physical, kRegisterBar + (8u << 20));
  EXPECT_EQ(_AdlQuarvGetFlashMapping(b.handle, &virtual_address, nullptr), ADL_SUCCESS) << "the physical is optional";
  // The virtual address pointer is required, while the physical one may be null.
  EXPECT_EQ(_AdlQuarvGetFlashMapping(b.handle, nullptr, &physical), ADL_INVALID_PARAMETER);

  QuarvAdapterBoard none(image.Lines() + "flash_window = 0\n");
  ASSERT_TRUE(none.ok()) << none.error();
  ASSERT_EQ(none.Open(kToolFlags), ADL_SUCCESS);
  // Without a window the record call fails with its own status, unlike the mapping call's
  // kFlashMissing.
  EXPECT_EQ(_AdlQuarvGetFlashInfo(none.handle, &info), 0xC86A2031u);
  EXPECT_EQ(_AdlQuarvGetFlashMapping(none.handle, &virtual_address, &physical), kFlashMissing);
}

TEST(QuarvFlashModuleTest, ModuleOffsetsFromThePointerWords) {
  NvmImage image;
  // 0x1234 has no top bit, so it is taken as a byte offset unchanged.
  image.Put(0x3D, 0x1234);  // module 11: a byte offset
  image.Seal();
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // The pointer word is also the module pointer of the firmware's NVM commands.
  struct Case {
    uint32_t module;
    AdlStatus status;
    uint32_t offset;
    uint8_t pointer;
  } cases[] = {{0, ADL_SUCCESS, 0, 0},           {3, ADL_SUCCESS, ModuleAt(3), 0x09}, {11, ADL_SUCCESS, 0x1234, 0x3D},
               {14, ADL_SUCCESS, kRegion14, 0x46}, {10, ADL_INVALID_PARAMETER, 0xAAAA, 0xAA}};
  // Module 10 is refused, and both outputs keep their 0xAAAA and 0xAA seeds.
  for (const Case &c : cases) {
    uint32_t offset = 0xAAAA;
    EXPECT_EQ(_AdlQuarvGetModuleOffset(b.handle, c.module, &offset), c.status) << c.module;
    EXPECT_EQ(offset, c.offset) << c.module;
    uint8_t pointer = 0xAA;
    EXPECT_EQ(_AdlQuarvGetModulePointer(b.handle, c.module, &pointer), c.status) << c.module;
    EXPECT_EQ(pointer, c.pointer) << c.module;
  }
  // A null pointer output is refused even for a valid module.
  EXPECT_EQ(_AdlQuarvGetModulePointer(b.handle, 3, nullptr), ADL_INVALID_PARAMETER);
}

TEST(QuarvBlankFlashTest, SlotsAndTheSerialPart) {
  QuarvAdapterBoard b(kBlank);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // Mode 1 is the blank mode that kBlank sets up.
  EXPECT_EQ(AdlGetFlashProgrammingMode(b.handle), 1u);
  const AdlAdapterOperations &ops = b.handle->Operations;
  // The blank mode swaps the slots: byte and dword writes are present, and module reads and
  // updates are absent.
  EXPECT_NE(ops.WriteFlash8, nullptr);
  EXPECT_NE(ops.WriteFlash32, nullptr);
  EXPECT_EQ(ops.UpdateFlashModule, nullptr);
  EXPECT_EQ(ops.ReadFlashModule, nullptr);
  uint16_t id = 0;
  ASSERT_EQ(AdlGetFlashId(b.handle, &id), ADL_SUCCESS);
  // 0xEF40 is the top 16 bits of the configured ID 0xEF4010.
  EXPECT_EQ(id, 0xEF40) << "read over the serial interface";
  uint32_t size = 0;
  ASSERT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  EXPECT_EQ(size, 0x10000u);
  // The window stays at its default 8 MB offset into the register BAR.
  EXPECT_EQ(b.handle->FlashInfo.FlashBarPhysicalAddress, kRegisterBar + (8u << 20));
}

TEST(QuarvBlankFlashTest, EraseWriteAndReadTheImage) {
  QuarvAdapterBoard b(kBlank);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  std::vector<uint8_t> image(0x10000);
  // Every third byte is 0xFF and the others are (i × 13) mod 256: for example, byte 1 is 13 and
  // byte 2 is 26.
  for (size_t i = 0; i < image.size(); ++i) image[i] = i % 3 == 0 ? 0xFF : static_cast<uint8_t>(i * 13);
  // The bytes to program are counted rather than computed, because some i × 13 values are
  // themselves 0xFF.
  const uint64_t non_erased = static_cast<uint64_t>(std::count_if(image.begin(), image.end(), [](uint8_t v) { return v != 0xFF; }));

  std::vector<uint8_t> larger(image.size() + 1, 0);
  // An image one byte over the 64 KB part is refused.
  EXPECT_EQ(AdlWriteFlashImage(b.handle, larger.data(), static_cast<uint32_t>(larger.size()), nullptr), kTooSmall);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0u) << "refused before anything was erased";

  const uint64_t programmed = b.Counter("nic0.flash.bytes.programmed");
  const uint64_t start = b.NowMs();
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), ADL_SUCCESS);
  EXPECT_GE(b.NowMs() - start, 20000u) << "the whole-part erase takes its time";
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0x10000u);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed") - programmed, non_erased) << "only the bytes that are not 0xFF";

  std::vector<uint8_t> back(image.size(), 0);
  uint32_t size = static_cast<uint32_t>(back.size());
  // size goes in as the buffer's room and comes back as the number of bytes read.
  ASSERT_EQ(AdlReadFlashImage(b.handle, back.data(), &size, nullptr), ADL_SUCCESS);
  EXPECT_EQ(back, image);
  size = 16;
  // 16 bytes of room are too few, so the call fails and writes back the size it needs.
  EXPECT_EQ(AdlReadFlashImage(b.handle, back.data(), &size, nullptr), 0xC86A0002u);
  EXPECT_EQ(size, 0x10000u) << "the size it needs";
}

TEST(QuarvBlankFlashTest, ByteWritesOverTheSerialInterface) {
  QuarvAdapterBoard b(kBlank);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  // Erasing first makes every byte 0xFF, which the 0xFFFF read at 0xC00C relies on.
  ASSERT_EQ(AdlEraseEntireFlashImage(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0xC001, 0x5A), ADL_SUCCESS);
  // The dword is stored little-endian, 0x78 first at 0xC004, as the engine read below confirms.
  ASSERT_EQ(AdlWriteFlash32(b.handle, 0xC004, 0x12345678), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteFlash16(b.handle, 0xC00A, 0xBEEF), ADL_SUCCESS);
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash8(b.handle, 0xC001, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  ASSERT_EQ(AdlReadFlash8(b.handle, 0xC00A, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, 0xEF) << "the low byte first";
  uint16_t word = 0;
  ASSERT_EQ(AdlReadFlash16(b.handle, 0xC00A, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  ASSERT_EQ(AdlReadFlash16(b.handle, 0xC00C, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0xFFFF) << "nothing past the two bytes";
  uint32_t dword = 0;
  ASSERT_EQ(_AdlQuarvReadFlashDword(b.handle, 0xC004, &dword), ADL_SUCCESS) << "and through the engine";
  EXPECT_EQ(dword, 0x12345678u);
}

TEST(QuarvBlankFlashTest, AnEraseThatNeverEnds) {
  // This fault keeps the whole-part erase from ever reporting done.
  QuarvAdapterBoard b(std::string(kBlank) + "fault_flash_erase_never_done = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kToolFlags), ADL_SUCCESS);
  std::vector<uint8_t> image(0x100, 0x00);
  // Even a 256-byte image starts with the whole-part erase, which runs out of time here.
  EXPECT_EQ(AdlWriteFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), kFlashFailed);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 0u) << "nothing programmed onto a part still erasing";
  // At least 400000 ms passed on the board's clock while the erase was polled.
  EXPECT_GE(b.NowMs(), 400000u);
}

}  // namespace
