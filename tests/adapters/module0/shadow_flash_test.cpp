// The flash-less family's flash behind its shadow RAM (device 0x1533 through module 0): the
// modules by their pointer words, the region the module code must not write, a firmware module
// that goes in through the firmware's own authentication, and the whole-image write and erase of
// the flash that takes one image. The board's flash file as the machine saves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/module0/gavra_gvxa_flash.h"
#include "src/adldebug.h"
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

constexpr uint32_t kOpen = 0xF8000000u;
constexpr uint32_t kTwoMegabytes = 0x200000, kOneMegabyte = 0x100000;
constexpr AdlStatus kProtected = 0xC86A2035u, kEmpty = 0xC86A2036u, kImageBad = 0xC86A2010u,
                    kAuthenticationFailed = 0xC86A2039u, kAuthenticationTimeout = 0xC86A203Bu,
                    kUnavailable = 0xC86A2014u, kPreviousUpdate = 0xC86A203Au;
// The shadow RAM's module pointers: firmware at 16 KB, free area at 32 KB, 2 units of 4 KB each.
constexpr uint16_t kFirmwarePointer = 0x8004, kFreeAreaPointer = 0x8008, kAreaUnits = 0x0002;
constexpr uint32_t kFirmware = 0x4000, kFreeArea = 0x8000, kAreaBytes = 0x2000;
constexpr uint32_t kFirmwareUpdate = 0x12108;

// Long runs of register accesses trace only errors, so that the log stays small.
void QuietTrace() { AdlDebugSetMask(0x1); }

// Byte i of the flash as the board starts: a pattern of its own, so that reads show where they read.
uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 12)); }

// A flash-less controller with a flash of `size` bytes in `mode`, its shadow RAM's words holding
// the module pointers, and the flash file outside the board directory's defaults.
struct FlashBoard {
  explicit FlashBoard(uint32_t size = kTwoMegabytes, const std::string &lines = "", uint32_t mode = 0)
      : path(std::filesystem::temp_directory_path() / ("kiv-gvxa-flash-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(++serial) + ".bin")) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = Pattern(i);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    char part[160];
    std::snprintf(part, sizeof(part),
                  "flash_present = 1\nflash_mode = %u\neeprom_words = 2048\nspi_flash_jedec_id = 0xEF40%02X\n"
                  "spi_flash_size = 0x%X\nflash_image = %s\n",
                  mode, std::bit_width(size) - 1, size, path.c_str());
    board = std::make_unique<ModuleBoard>(Board("flashless", 0x1533, part + lines), Words());
  }
  ~FlashBoard() {
    board.reset();
    std::filesystem::remove(path);
  }
  static std::vector<uint16_t> Words() {
    std::vector<uint16_t> words = Image(2048);
    words[ADL_GVXA_WORD_FIRMWARE_POINTER] = kFirmwarePointer;
    words[ADL_GVXA_WORD_FREE_AREA_POINTER] = kFreeAreaPointer;
    words[ADL_GVXA_WORD_FREE_AREA_SIZE] = kAreaUnits;
    SetChecksum(words);
    return words;
  }
  std::vector<uint8_t> Flash() {
    board->board.Save();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), bytes.size());
    return bytes;
  }
  uint16_t ShadowWord(uint32_t word) {
    uint16_t value = 0;
    EXPECT_EQ(AdlReadEeprom16(board->handle, word, &value), ADL_SUCCESS);
    return value;
  }

  static inline int serial = 0;
  std::filesystem::path path;
  std::unique_ptr<ModuleBoard> board;
};

TEST(GvxaShadowFlashTest, PointerWordsCountFourKilobyteUnitsOrBytes) {
  struct Case {
    uint16_t word;
    bool valid;
    uint32_t offset;
  } cases[] = {{0x8003, true, 12288}, {0x2000, true, 0x2000}, {0x8000, true, 0}, {0x0000, false, 0}, {0xFFFF, false, 0}};
  for (const Case &c : cases) {
    uint32_t offset = 0;
    EXPECT_EQ(_AdlgvxaDecodePointer(c.word, &offset), c.valid) << std::hex << c.word;
    if (c.valid) {
      EXPECT_EQ(offset, c.offset) << std::hex << c.word;
    }
  }
}

TEST(GvxaShadowFlashTest, ModeZeroOnTwoMegabytesHasFourModulesSizedByTheShadowRam) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlGetFlashProgrammingMode(b.handle), 0u);
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  EXPECT_EQ(size, kTwoMegabytes) << "64 KB << the size field of 0x1C";
  uint16_t id = 0;
  (void)AdlGetFlashId(b.handle, &id);
  EXPECT_EQ(id, 0xFAFA);
  for (uint32_t module : {0u, 7u, 9u, 13u}) EXPECT_TRUE(AdlIsFlashModuleSupported(b.handle, module)) << module;
  for (uint32_t module : {1u, 8u, 12u}) EXPECT_FALSE(AdlIsFlashModuleSupported(b.handle, module)) << module;
  struct Size {
    uint32_t module, bytes;
  } sizes[] = {{0, 4096}, {7, kFirmware - 8192}, {9, kAreaBytes}, {13, kAreaBytes}};
  for (const Size &s : sizes) {
    uint32_t bytes = 0;
    EXPECT_EQ(AdlGetFlashModuleSize(b.handle, s.module, &bytes), ADL_SUCCESS) << s.module;
    EXPECT_EQ(bytes, s.bytes) << s.module;
  }
}

// Module words that name no place: an erased free-area size gives the firmware and the free area
// no size, and an erased firmware pointer, or one below the option ROM's 8 KB, leaves the option
// ROM none; a combined image with an erased size is refused the same way.
TEST(GvxaShadowFlashTest, ModuleWordsThatNameNoPlaceAreCorrupt) {
  constexpr AdlStatus kCorrupt = 0xC86A2038u;
  struct Case {
    const char *name;
    uint32_t word;
    uint16_t value;
    uint32_t module;
  } cases[] = {
      {"free-area size erased", ADL_GVXA_WORD_FREE_AREA_SIZE, 0xFFFF, ADL_GVXA_MODULE_FIRMWARE},
      {"free-area size empty", ADL_GVXA_WORD_FREE_AREA_SIZE, 0x0000, ADL_GVXA_MODULE_FREE_AREA},
      {"firmware pointer erased", ADL_GVXA_WORD_FIRMWARE_POINTER, 0xFFFF, ADL_GVXA_MODULE_OPTION_ROM},
      {"firmware at 4 KB", ADL_GVXA_WORD_FIRMWARE_POINTER, 0x8001, ADL_GVXA_MODULE_OPTION_ROM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FlashBoard f;
    ModuleBoard &b = *f.board;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    ASSERT_EQ(AdlWriteEeprom16(b.handle, c.word, c.value), ADL_SUCCESS);
    uint32_t size = 0x5A5A;
    EXPECT_EQ(AdlGetFlashModuleSize(b.handle, c.module, &size), kCorrupt);
    EXPECT_EQ(size, 0x5A5Au);
  }
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint8_t> image(kFreeArea, 0xFF);
  uint64_t address = 0;
  uint32_t length = 0x5A5A;
  EXPECT_EQ(AdlGetModuleFromComboImage(b.handle, ADL_GVXA_MODULE_FIRMWARE, image.data(), kFreeArea, &address, &length),
            kCorrupt);
  EXPECT_EQ(address, 0u);
}

TEST(GvxaShadowFlashTest, OnOneMegabyteTheOptionRomIsNoModule) {
  FlashBoard f(kOneMegabyte);
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_FALSE(AdlIsFlashModuleSupported(b.handle, 7));
  EXPECT_TRUE(AdlIsFlashModuleSupported(b.handle, 9));
  uint8_t byte = 0;
  EXPECT_EQ(AdlReadFlashModule(b.handle, 7, 0, &byte, 1), ADL_INVALID_PARAMETER);
}

TEST(GvxaShadowFlashTest, Device1531HasNoModuleSlots) {
  FlashBoard f;
  f.board = nullptr;
  f.board = std::make_unique<ModuleBoard>(Board("flashless", 0x1531,
                                                "flash_present = 1\neeprom_words = 2048\nspi_flash_jedec_id = 0xEF4015\n"
                                                "spi_flash_size = 0x200000\nflash_image = " + f.path.string() + "\n"),
                                          FlashBoard::Words());
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_FALSE(AdlIsFlashModuleSupported(b.handle, 9));
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashModuleSize(b.handle, 9, &size), AdlNotImplemented());
  EXPECT_NE(b.handle->Operations.WriteFlashRegion, nullptr) << "the other flash slots stay";
}

TEST(GvxaShadowFlashTest, RegionWritesStayOutOfTheBanksAndTheFirmware) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint8_t> data(16, 0x00);
  struct Case {
    uint32_t offset, length;
    AdlStatus status;
  } cases[] = {{0x1FFF, 16, kProtected},
               {0x2000, 16, ADL_SUCCESS},
               {kFirmware - 16, 16, ADL_SUCCESS},
               {kFirmware - 15, 16, kProtected},
               {kFirmware + kAreaBytes - 1, 1, kProtected},
               {kFirmware + kAreaBytes, 16, ADL_SUCCESS}};
  for (const Case &c : cases)
    EXPECT_EQ(AdlWriteFlashRegion(b.handle, data.data(), c.length, c.offset, nullptr), c.status) << std::hex << c.offset;
  const std::vector<uint8_t> flash = f.Flash();
  EXPECT_EQ(flash[0x1FFF], Pattern(0x1FFF)) << "a refused write changes nothing";
  EXPECT_EQ(flash[0x2000], 0x00);
  EXPECT_EQ(flash[kFirmware], Pattern(kFirmware));
}

TEST(GvxaShadowFlashTest, ModuleReadsFillFromTheFlashAndStopAtTheModuleEnd) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint8_t> read(11, 0);
  ASSERT_EQ(AdlReadFlashModule(b.handle, 9, 5, read.data(), read.size()), ADL_SUCCESS);
  for (uint32_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], Pattern(kFirmware + 5 + i)) << i;
  // Past the module's last byte the buffer keeps the 0xFF the read starts with.
  ASSERT_EQ(AdlReadFlashModule(b.handle, 9, kAreaBytes - 2, read.data(), 4), ADL_SUCCESS);
  EXPECT_EQ(read[0], Pattern(kFirmware + kAreaBytes - 2));
  EXPECT_EQ(read[2], 0xFF);
  EXPECT_EQ(AdlReadFlashModule(b.handle, 9, kAreaBytes, read.data(), 1), ADL_INVALID_PARAMETER);
}

// A combined image of `length` bytes: bank 0 valid, firmware at 64 KB and free area at 192 KB,
// the firmware module a pattern of its own.
std::vector<uint8_t> ComboImage(uint32_t length, uint16_t firmware = kFirmwarePointer) {
  std::vector<uint8_t> image(length, 0xFF);
  auto put = [&](uint32_t word, uint16_t value) {
    image[2 * word] = static_cast<uint8_t>(value);
    image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  };
  put(ADL_GVXA_WORD_BANK_SIGNATURE, 0x4000);
  put(ADL_GVXA_WORD_FIRMWARE_POINTER, firmware);
  put(ADL_GVXA_WORD_FREE_AREA_POINTER, kFreeAreaPointer);
  put(ADL_GVXA_WORD_FREE_AREA_SIZE, kAreaUnits);
  for (uint32_t i = kFirmware; i < kFirmware + kAreaBytes && i < length; ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
  return image;
}

TEST(GvxaShadowFlashTest, ModulesComeOutOfACombinedImageOnlyWhenTheyFit) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint8_t> image = ComboImage(kFreeArea);
  uint64_t address = 0;
  uint32_t length = 0;
  ASSERT_EQ(AdlGetModuleFromComboImage(b.handle, 9, image.data(), image.size(), &address, &length), ADL_SUCCESS);
  EXPECT_EQ(address, reinterpret_cast<uintptr_t>(image.data() + kFirmware));
  EXPECT_EQ(length, kAreaBytes);
  EXPECT_EQ(AdlGetModuleFromComboImage(b.handle, 0, image.data(), 8191, &address, &length), kImageBad);
  EXPECT_EQ(AdlGetModuleFromComboImage(b.handle, 9, image.data(), kFirmware + kAreaBytes - 1, &address, &length),
            kImageBad);
  EXPECT_EQ(length, 0u);
  std::vector<uint8_t> no_option_rom = ComboImage(kFreeArea, 0x8002);
  EXPECT_EQ(AdlGetModuleFromComboImage(b.handle, 7, no_option_rom.data(), no_option_rom.size(), &address, &length),
            kEmpty);
}

TEST(GvxaShadowFlashTest, FirmwareUpdateGoesThroughTheFirmwaresAuthentication) {
  struct Case {
    const char *lines;
    AdlStatus status;
    uint64_t runs;
  } cases[] = {{"", ADL_SUCCESS, 1},
               {"fw_image_good = 0\n", kAuthenticationFailed, 1},
               {"fault_fw_auth_never_done = 1\n", kAuthenticationTimeout, 1},
               {"nvm_dump_done = 0\n", kUnavailable, 0}};
  for (const Case &c : cases) {
    FlashBoard f(kOneMegabyte, c.lines);
    ModuleBoard &b = *f.board;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    QuietTrace();
    const std::vector<uint8_t> before = f.Flash();
    std::vector<uint8_t> image = ComboImage(kFreeArea);
    EXPECT_EQ(AdlUpdateFlashModule(b.handle, 9, image.data(), image.size()), c.status) << c.lines;
    EXPECT_EQ(b.Counter("nic0.fw_auth.runs"), c.runs) << c.lines;
    const std::vector<uint8_t> after = f.Flash();
    if (c.status == kUnavailable) {
      EXPECT_EQ(after, before) << "nothing is written while the last NVM copy is unfinished";
      continue;
    }
    // The image's firmware starts at S = 16 KB, where the running firmware lies: the new one goes
    // right past it, and the free-area pointer follows it there.
    const uint32_t placed = kFirmware + kAreaBytes;
    EXPECT_EQ(after[placed], image[kFirmware]) << c.lines;
    EXPECT_EQ(after[placed + kAreaBytes - 1], image[kFirmware + kAreaBytes - 1]) << c.lines;
    EXPECT_EQ(after[kFirmware], Pattern(kFirmware)) << "the running firmware stays";
    if (c.status == ADL_SUCCESS) {
      EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FIRMWARE_POINTER), 0x8000 | placed / 4096) << "the new firmware runs";
      EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FREE_AREA_POINTER), kFirmwarePointer) << "the old firmware's place is free";
      EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FREE_AREA_SIZE), kAreaUnits);
    } else {
      EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FREE_AREA_POINTER), 0x8000 | placed / 4096) << "moved before the write";
    }
  }
}

TEST(GvxaShadowFlashTest, AnUnfinishedEarlierUpdateRefusesTheFirmware) {
  FlashBoard f(kTwoMegabytes, "fault_fw_auth_never_done = 1\n");
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  std::vector<uint8_t> image = ComboImage(kFreeArea);
  ASSERT_EQ(AdlUpdateFlashModule(b.handle, 9, image.data(), image.size()), kAuthenticationTimeout);
  EXPECT_EQ(AdlUpdateFlashModule(b.handle, 9, image.data(), image.size()), kPreviousUpdate);
  EXPECT_EQ(b.Counter("nic0.fw_auth.runs"), 1u);
}

TEST(GvxaShadowFlashTest, ModeOneImageWriteKeepsTheAdaptersAddress) {
  constexpr uint32_t kSmallPart = 0x20000;
  FlashBoard f(kSmallPart, "", 1);
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  EXPECT_EQ(AdlGetFlashProgrammingMode(b.handle), 1u);
  std::vector<uint8_t> image(0x1000);
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), image.size(), nullptr), ADL_SUCCESS);
  const std::vector<uint8_t> flash = f.Flash();
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flash[i], address[i]) << i;
  for (uint32_t i = 6; i < image.size(); ++i) ASSERT_EQ(flash[i], image[i]) << i;
  EXPECT_EQ(flash[image.size()], 0xFF) << "the whole part was erased first";
  EXPECT_EQ(flash[kSmallPart - 1], 0xFF);
}

// The shared image of mode 1 is made the adapter's before it is written: its address, no
// alternate address block in either 4 KB bank (the pointers at words 0x37 and 0x837; one port's
// three words), and the checksum word that sums the first 64 words to 0xBABA.
TEST(GvxaShadowFlashTest, ModeOneSharedImageTakesTheAddressLosesTheAlternateBlocksAndIsChecksummed) {
  constexpr uint32_t kSmallPart = 0x20000, kWords = 4096;
  FlashBoard f(kSmallPart, "", 1);
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  std::vector<uint8_t> image(2 * kWords);
  auto word = [&image](uint32_t w) { return static_cast<uint16_t>(image[2 * w] | image[2 * w + 1] << 8); };
  auto set = [&image](uint32_t w, uint16_t value) {
    image[2 * w] = static_cast<uint8_t>(value);
    image[2 * w + 1] = static_cast<uint8_t>(value >> 8);
  };
  for (uint32_t w = 0; w < kWords; ++w) set(w, static_cast<uint16_t>(0x4000 + w));
  set(0x37, 0x0200);
  set(0x837, 0x0100);
  ASSERT_EQ(AdlWriteSharedFlashImage(b.handle, image.data(), image.size(), nullptr), ADL_SUCCESS);
  const std::vector<uint8_t> flash = f.Flash();
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flash[i], address[i]) << i;
  for (uint32_t w : {0x200u, 0x201u, 0x202u, 2048u + 0x100, 2048u + 0x101, 2048u + 0x102}) {
    EXPECT_EQ(word(w), 0xFFFFu) << w;
    EXPECT_EQ(flash[2 * w] | flash[2 * w + 1] << 8, 0xFFFF) << w;
  }
  EXPECT_EQ(word(0x203), 0x4203u) << "only the one port's block";
  uint16_t sum = 0;
  for (uint32_t w = 0; w < 0x40; ++w) sum = static_cast<uint16_t>(sum + word(w));
  EXPECT_EQ(sum, 0xBABAu);
  for (uint32_t i = 0; i < image.size(); ++i) ASSERT_EQ(flash[i], image[i]) << i;
}

TEST(GvxaShadowFlashTest, ModeOneEraseFallsBackToThePinsWhenTheSequencingRefuses) {
  FlashBoard f(0x20000, "fault_flsw_reject = 1\n", 1);
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  ASSERT_EQ(AdlEraseEntireFlashImage(b.handle), ADL_SUCCESS);
  const std::vector<uint8_t> flash = f.Flash();
  for (uint32_t i = 0; i < flash.size(); i += 0x1001) ASSERT_EQ(flash[i], 0xFF) << i;
  EXPECT_GT(b.Counter("nic0.flsw.rejected"), 0u);
}

std::vector<uint8_t> progress_seen;
void NoteProgress(uint8_t percent) { progress_seen.push_back(percent); }

TEST(GvxaShadowFlashTest, ModeZeroWritesAFittingOptionRomBeforeTheFirmware) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  std::vector<uint8_t> image = ComboImage(kFreeArea);
  for (uint32_t i = 0x2000; i < kFirmware; ++i) image[i] = static_cast<uint8_t>(i >> 3);
  image[2 * 0x20] = 0x34;  // a word of the bank that reaches the shadow RAM
  image[2 * 0x20 + 1] = 0x12;
  progress_seen.clear();
  ASSERT_EQ(AdlWriteSharedFlashImage(b.handle, image.data(), image.size(), NoteProgress), ADL_SUCCESS);
  EXPECT_EQ(progress_seen, (std::vector<uint8_t>{0, 30, 70}));
  const std::vector<uint8_t> flash = f.Flash();
  EXPECT_EQ(flash[0x2000], image[0x2000]);
  EXPECT_EQ(flash[kFirmware - 1], image[kFirmware - 1]);
  EXPECT_EQ(flash[kFirmware + kAreaBytes], image[kFirmware]) << "the firmware went past the running one";
  EXPECT_EQ(f.ShadowWord(0x20), 0x1234) << "the bank's words went to the shadow RAM";
  // The EEPROM portion keeps the device's own free-area words, not the image's.
  EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FREE_AREA_POINTER), kFirmwarePointer);
  EXPECT_EQ(f.ShadowWord(ADL_GVXA_WORD_FREE_AREA_SIZE), kAreaUnits);
}

TEST(GvxaShadowFlashTest, ModeZeroWritesALargerOptionRomAfterTheFirmwareMoved) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  // The image's firmware at 24 KB leaves 16 KB of option ROM, more than the 8 KB on the flash.
  constexpr uint32_t kImageFirmware = 0x6000;
  std::vector<uint8_t> image = ComboImage(kFreeArea + kAreaBytes, 0x8006);
  for (uint32_t i = 0x2000; i < kImageFirmware + kAreaBytes; ++i) image[i] = static_cast<uint8_t>(i >> 2);
  progress_seen.clear();
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), image.size(), NoteProgress), ADL_SUCCESS);
  EXPECT_EQ(progress_seen, (std::vector<uint8_t>{0, 40, 70}));
  const std::vector<uint8_t> flash = f.Flash();
  EXPECT_EQ(flash[kFreeArea], image[kImageFirmware]) << "the firmware went past both";
  EXPECT_EQ(flash[kImageFirmware - 1], image[kImageFirmware - 1]) << "the option ROM grew over the old firmware";
  EXPECT_EQ(b.Counter("nic0.fw_auth.runs"), 1u);
}

struct VerifyCase {
  const char *what;
  uint32_t changed;  // the image byte made different, 0 for none
  AdlStatus status;
  uint32_t mismatch;
};

// Verifies the flash in mode 0 against images that differ from it in one byte each.
void VerifyCases(const std::vector<VerifyCase> &cases) {
  FlashBoard f;
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  // The flash as it is, with the module words of the shadow RAM in its first bank; the flash's
  // own bank signature is not valid, so bank 1 is compared on both sides.
  std::vector<uint8_t> same = f.Flash();
  same.resize(kFreeArea);
  const std::vector<uint16_t> words = FlashBoard::Words();
  for (uint32_t word : {ADL_GVXA_WORD_FIRMWARE_POINTER, ADL_GVXA_WORD_FREE_AREA_POINTER, ADL_GVXA_WORD_FREE_AREA_SIZE}) {
    same[2 * word] = static_cast<uint8_t>(words[word]);
    same[2 * word + 1] = static_cast<uint8_t>(words[word] >> 8);
  }
  for (const VerifyCase &c : cases) {
    std::vector<uint8_t> image = same;
    if (c.changed != 0) image[c.changed] ^= 0x01;
    uint32_t mismatch = 0;
    EXPECT_EQ(AdlVerifyFlash(b.handle, 0, image.data(), image.size(), &mismatch, nullptr), c.status) << c.what;
    if (c.status != ADL_SUCCESS) {
      EXPECT_EQ(mismatch, c.mismatch) << c.what;
    }
  }
}

constexpr uint32_t kBank1 = 4096;

TEST(GvxaShadowFlashTest, ModeZeroVerifySkipsTheControllersOwnWords) {
  const uint32_t block = 2 * FlashBoard::Words()[0x2F];  // the 1 KB block word 0x2F points at
  VerifyCases({{"nothing", 0, ADL_SUCCESS, 0},
               {"the checksum word", kBank1 + 2 * 0x3F, ADL_SUCCESS, 0},
               {"the address words", kBank1 + 1, ADL_SUCCESS, 0},
               {"inside word 0x2F's block", kBank1 + block + 1000, ADL_SUCCESS, 0}});
}

TEST(GvxaShadowFlashTest, ModeZeroVerifyFindsDifferencesInEachModule) {
  VerifyCases({{"a bank word", kBank1 + 0x50, 0xC86A2011u, kBank1 + 0x50},
               {"the option ROM", 0x2005, ADL_INVALID_PARAMETER, 0x2005},
               {"the firmware", kFirmware + 7, ADL_INVALID_PARAMETER, kFirmware + 7}});
}


// A shadow RAM whose word reads never finish: the verify stops at its first word, 0x2F (the block
// the controller keeps for itself), and names it.
TEST(GvxaShadowFlashTest, ModeZeroVerifyStopsAtAShadowRamThatDoesNotAnswer) {
  FlashBoard f(kTwoMegabytes, "fault_eeprom_never_done = 1\n");
  ModuleBoard &b = *f.board;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  QuietTrace();
  std::vector<uint8_t> image(kFreeArea, 0xFF);
  uint32_t mismatch = 0;
  EXPECT_EQ(AdlVerifyFlash(b.handle, 0, image.data(), static_cast<uint32_t>(image.size()), &mismatch, nullptr), 0xC86A2011u);
  EXPECT_EQ(mismatch, 0x2Fu);
}

}  // namespace
