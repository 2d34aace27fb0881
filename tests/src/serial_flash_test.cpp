/*
 * Tests of the serial flash code through the fixture's bit-banged port, with no register file in
 * between. They cover the part table and its lookup, JEDEC and legacy detection, little-endian
 * reads, the one-byte program frames, the page, auto-increment and byte writers, erases by sector,
 * range, choice and whole chip, and the status write. Each test calls Fit to get a fresh part and
 * clean port state. It then checks what the part holds, the frames the port recorded, the trace
 * text, the board counters and elapsed virtual time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "src/adlflash/adlflash_serial.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/src/serial_port_fixture.h"

namespace {

using serial_port_test::port;
using serial_port_test::kChipSelect;
using serial_port_test::SerialPortTest;

// Status values are compared as whole 32-bit words, so a change to any bit of a returned code
// fails the tests that name it.
constexpr AdlStatus kTimeout = 0xC86A0004u;
constexpr AdlStatus kNoFlash = 0xC86A200Du;
constexpr AdlStatus kIdUnknown = 0x086A200Eu;
constexpr AdlStatus kWriteFailed = 0xC86A2011u;

// Counts the rows before the null-named marker. Putting every Id into a set and finding 56 entries
// shows that no two rows share an Id.
TEST(FlashPartTableTest, FiftySixRowsClosedByAMarkerWithUniqueIds) {
  std::set<uint16_t> ids;
  size_t rows = 0;
  // The walk stops at the first row whose Name is null, so the marker row is never counted or
  // added to the set.
  for (const AdlFlashPartRow *row = AdlFlashPartTable; row->Name != nullptr; ++row) {
    ids.insert(row->Id);
    ++rows;
  }
  EXPECT_EQ(rows, 56u);
  EXPECT_EQ(ids.size(), 56u);
  EXPECT_EQ(AdlFlashPartTable[0].Id, 0xFDFDu);
  EXPECT_STREQ(AdlFlashPartTable[0].Name, "Generic JEDEC Flash");
  // The name is compared exactly, so both spaces between "EN25Q" and "Family" must stay.
  EXPECT_STREQ(AdlFlashPartTable[49].Name, "EON EN25Q  Family") << "two blanks";
  EXPECT_EQ(AdlFlashPartTable[19].Id, 0x2020u);
  EXPECT_EQ(AdlFlashPartTable[19].SectorSize + AdlFlashPartTable[19].BlockSize, 0u);
  for (int row = 33; row <= 36; ++row) EXPECT_EQ(AdlFlashPartTable[row].BlockSize, 0x1000Au) << row;
  const AdlFlashPartRow &sst = AdlFlashPartTable[37];
  EXPECT_EQ(sst.Id, 0xBF80u);
  EXPECT_STREQ(sst.Name, "SST 25VF080");
  EXPECT_EQ(sst.WriteMethod, 1u);
  EXPECT_EQ(sst.ChipEraseOpcode, 0x60);
  EXPECT_EQ(sst.ReadOpcode, 0x00);
  EXPECT_EQ(sst.ProgramOpcode, 0xAF);
  EXPECT_EQ(sst.WriteEnableOpcodes, 0x5006u);
  EXPECT_STREQ(AdlFlashPartTable[55].Name, "40G Protected Flash");
}

// An unknown id makes the lookup return false, rewrites the id to the generic 0xFDFD and points at
// row 0. Looking up 0xFDFD itself lands on the same row but returns true.
TEST(FlashPartTableTest, LookupFallsBackToTheGenericRow) {
  uint16_t id = 0x1234;
  const AdlFlashPartRow *row = nullptr;
  EXPECT_FALSE(AdlLookupFlashPart(&id, &row));
  EXPECT_EQ(id, 0xFDFDu);
  EXPECT_EQ(row, &AdlFlashPartTable[0]);
  id = 0xFDFD;
  EXPECT_TRUE(AdlLookupFlashPart(&id, &row));
  EXPECT_EQ(row, &AdlFlashPartTable[0]);
  id = 0xEF40;
  EXPECT_TRUE(AdlLookupFlashPart(&id, &row));
  EXPECT_STREQ(row->Name, "Winbond W25Q Family");
}

// jedec is the three-byte answer the part gives to the JEDEC read; id is the 16-bit FlashId
// detection should settle on; size is the byte count it should derive.
struct JedecCase {
  const char *name;
  uint32_t jedec;
  uint16_t id;
  uint32_t size;
  const char *part;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const JedecCase &Case, std::ostream *Out) { *Out << Case.name; }

class JedecDetectionTest : public SerialPortTest, public ::testing::WithParamInterface<JedecCase> {};

// Detection must write the same id to FlashId and PartId and the same size to PhysicalFlashSize
// and PartSize. Every pre-access hook it runs must be matched by a post-access hook.
TEST_P(JedecDetectionTest, FindsThePartAndItsSize) {
  const JedecCase &c = GetParam();
  Fit(c.jedec);
  EXPECT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  const AdlFlashInfo &info = handle_.FlashInfo;
  EXPECT_EQ(info.FlashId, c.id);
  EXPECT_EQ(info.PartId, c.id);
  EXPECT_EQ(info.PhysicalFlashSize, c.size);
  EXPECT_EQ(info.PartSize, c.size);
  EXPECT_EQ(info.PartKnown, 1);
  EXPECT_STREQ(info.PartName, c.part);
  EXPECT_EQ(port.pre_hooks, port.post_hooks);
}

// In these cases some codes are remapped to their own rows and others keep the family row.
// 0x202013 becomes id 0x20FE with size 0x80000 (1 << 0x13), while 0x202018 stays 0x2020 with 1 <<
// 0x18. Atmel 25FS counts capacity in 128 KB units, so code 04 gives 0x80000. 0x1F4401 takes its
// 0x80000 size from the table row.
INSTANTIATE_TEST_SUITE_P(
    Parts, JedecDetectionTest,
    ::testing::Values(JedecCase{"WinbondW25Q80", 0xEF4014, 0xEF40, 1u << 20, "Winbond W25Q Family"},
                      JedecCase{"M25P40BecomesM25P", 0x202013, 0x20FE, 0x80000, "Numonyx M25P"},
                      JedecCase{"M25P05", 0x202010, 0x20FC, 0x10000, "Numonyx M25P05"},
                      JedecCase{"M25P10", 0x202011, 0x20FD, 0x20000, "Numonyx M25P10"},
                      JedecCase{"M25PCode18StaysFamily", 0x202018, 0x2020, 1u << 0x18, "Numonyx M25P Family"},
                      JedecCase{"M25PE16", 0x208015, 0x20FB, 0x200000, "Numonyx M25PE16"},
                      JedecCase{"M25PE80StaysFamily", 0x208014, 0x2080, 1u << 0x14, "Numonyx M25PE Family"},
                      JedecCase{"Atmel25FsCapacityIn128k", 0x1F6604, 0x1F66, 4 * 0x20000, "Atmel 25FS Family"},
                      JedecCase{"RowSizeWins", 0x1F4401, 0x1F44, 0x80000, "Atmel 25DF041A"}),
    [](const ::testing::TestParamInfo<JedecCase> &info) { return std::string(info.param.name); });

// The part's JEDEC answer 0xBF2541 matches no row, and it is protected at power on. Detection must
// fall through to the legacy 0x90 style, find SST 25VF016B and clear the protection.
TEST_F(SerialPortTest, LegacyStylesFollowInOrderAndAnUnprotectedPartIsOpened) {
  // The JEDEC answer names no known part; the first legacy style (0x90) does.
  Fit(0xBF2541, 128 * 1024, 0xBF41, false, true);
  // The power-on protection starts with all four of the 0x3C status bits set.
  EXPECT_EQ(chip_->Status() & 0x3C, 0x3C);
  uint64_t before = NowMs();
  EXPECT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  EXPECT_EQ(handle_.FlashInfo.FlashId, 0xBF41u);
  EXPECT_STREQ(handle_.FlashInfo.PartName, "SST 25VF016B");
  EXPECT_EQ(handle_.FlashInfo.PhysicalFlashSize, 0x200000u);
  EXPECT_EQ(handle_.FlashInfo.WriteEnableOpcodes, 0x5006u);
  EXPECT_EQ(chip_->Status() & 0x3C, 0) << "the 0x50 and 0x01 0x02 status write cleared the protection";
  // Time here is virtual: each port access advances the board clock by one access step, so the 10
  // ms wait shows up as clock time.
  EXPECT_GE(NowMs() - before, 10u) << "10 ms after the unprotect";
  // JEDEC frame, one legacy frame, then 0x50 and the status write.
  EXPECT_EQ(Frames(), 4u);
}

// An answer that matches no row under any of the four identify styles leaves both ids at the
// generic 0xFDFD, marks the part unknown and returns the no-flash status.
TEST_F(SerialPortTest, WithoutAKnownPartTheIdsBecomeGeneric) {
  Fit(0x123456);
  EXPECT_EQ(_AdlDetectSerialFlash(&handle_), kNoFlash);
  EXPECT_EQ(handle_.FlashInfo.FlashId, 0xFDFDu);
  EXPECT_EQ(handle_.FlashInfo.PartId, 0xFDFDu);
  EXPECT_EQ(handle_.FlashInfo.PartKnown, 0);
  EXPECT_EQ(Frames(), 4u) << "0x9F, 0x90, 0xAB and 0x15";
}

// Bytes 0x11, 0x22, 0x33, 0x44 at 0x300 read back as byte 0x22 at 0x301, word 0x2211 and dword
// 0x44332211, so the low address is the low byte.
TEST_F(SerialPortTest, ReadsGiveLittleEndianValues) {
  Fit(0xEF4011);
  for (int i = 0; i < 4; ++i) chip_->flash().Data()[0x300 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  uint8_t byte = 0;
  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(_AdlSpiReadFlashByte(&handle_, 0x301, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, 0x22);
  EXPECT_EQ(_AdlSpiReadFlash16(&handle_, 0x300, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x2211);
  EXPECT_EQ(_AdlSpiReadFlash32(&handle_, 0x300, &dword), ADL_SUCCESS);
  EXPECT_EQ(dword, 0x44332211u);
  uint8_t block[4] = {};
  chip_->flash().Data()[0] = 0xA5;
  EXPECT_EQ(_AdlSpiReadFlashBlock(&handle_, 2, block), ADL_SUCCESS);
  EXPECT_EQ(block[0], 0xA5);
  EXPECT_EQ(block[1], 0xFF);
  uint64_t frames = Frames();
  // A null output returns 1 before any frame is sent, and a null handle returns its own status.
  EXPECT_EQ(_AdlSpiReadFlashByte(&handle_, 0, nullptr), 1u);
  EXPECT_EQ(Frames(), frames) << "no frame without an output";
  EXPECT_EQ(_AdlSpiReadFlashByte(nullptr, 0, &byte), 0xC86A2001u);
}

// The programs a module installs as its WriteFlash slots: one page-program frame a byte, least
// significant byte first, with no write enable of their own (the module's write enabling wraps
// them), so a part whose latch is clear takes none of them.
TEST_F(SerialPortTest, ByteWordAndDwordProgramsSendOneFrameAByte) {
  // Each expected frame is opcode 0x02, a three-byte big-endian address and one data byte. The
  // word at 0x0123FF carries its second byte into 0x012400. In the dword case the top address byte
  // 0x7F is dropped, so the frames go to 0x000100 through 0x000103.
  Fit(0xEF4014);
  using Frames = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char *name;
    AdlStatus (*program)(AdlAdapterHandle *);
    Frames frames;
  };
  const Case cases[] = {
      {"byte", [](AdlAdapterHandle *h) { return _AdlSpiWriteFlash8(h, 0x012345, 0xA5); },
       Frames{{0x02, 0x01, 0x23, 0x45, 0xA5}}},
      {"word", [](AdlAdapterHandle *h) { return _AdlSpiWriteFlash16(h, 0x0123FF, 0xBEEF); },
       Frames{{0x02, 0x01, 0x23, 0xFF, 0xEF}, {0x02, 0x01, 0x24, 0x00, 0xBE}}},
      {"dword past 24 bits", [](AdlAdapterHandle *h) { return _AdlSpiWriteFlash32(h, 0x7F000100, 0x44332211); },
       Frames{{0x02, 0x00, 0x01, 0x00, 0x11},
              {0x02, 0x00, 0x01, 0x01, 0x22},
              {0x02, 0x00, 0x01, 0x02, 0x33},
              {0x02, 0x00, 0x01, 0x03, 0x44}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty frame list, so only its own frames are compared.
    port.frames.clear();
    EXPECT_EQ(c.program(&handle_), ADL_SUCCESS);
    EXPECT_EQ(port.frames, c.frames);
    EXPECT_EQ(port.value & kChipSelect, kChipSelect) << "the frame is closed";
  }
  EXPECT_EQ(port.pre_hooks, 0) << "the module brackets them";
  // None of these frames was preceded by a write enable, so the part programs nothing and the
  // counter stays at zero.
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.programmed"), 0u) << "no latch, no program";
  EXPECT_EQ(_AdlSpiWriteFlash16(nullptr, 0, 0), 0xC86A2001u);
  EXPECT_EQ(_AdlSpiWriteFlash32(nullptr, 0, 0), 0xC86A2001u);
}

// Three sectors are zeroed and the middle one is erased. The 700 bytes written from 0x1000 cross
// page starts at 0x1100 and 0x1200, so the page writer must split them at 256-byte page
// boundaries. The expected image is zero, then data, then 0xFF up to 0x2000, then zero.
TEST_F(SerialPortTest, SectorEraseAndPageWriterProgramAcrossPages) {
  Fit(0xEF4014, 1u << 20);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  std::memset(chip_->flash().Data(), 0x00, 3 * 4096);
  EXPECT_EQ(_AdlEraseFlashSectors(&handle_, 0x1000, 0x1000), ADL_SUCCESS);
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> percents;
  // The progress lambda captures nothing, so it reaches the local vector through a static pointer.
  static std::vector<uint8_t> *seen;
  seen = &percents;
  EXPECT_EQ(_AdlAtmelSerialFlashWriteImage(&handle_, data.data(), 700, 0x1000,
                                           [](uint8_t p) { seen->push_back(p); }),
            ADL_SUCCESS);
  // A 700-byte write reports progress just once, with 0.
  EXPECT_EQ(percents, std::vector<uint8_t>{0});
  std::vector<uint8_t> want(3 * 4096, 0x00);
  std::fill(want.begin() + 0x1000, want.begin() + 0x2000, 0xFF);
  std::copy(data.begin(), data.end(), want.begin() + 0x1000);
  EXPECT_EQ(std::memcmp(chip_->flash().Data(), want.data(), want.size()), 0);
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.programmed"), 700u);
  uint8_t back = 0;
  EXPECT_EQ(_AdlSpiReadFlashByte(&handle_, 0x1000 + 699, &back), ADL_SUCCESS);
  EXPECT_EQ(back, data[699]);
}

// A JEDEC answer of 0 with legacy id 0xBF8E gives an SST row whose WriteMethod 1 selects the
// auto-increment writer.
TEST_F(SerialPortTest, AutoIncrementWriterProgramsAnSstPart) {
  Fit(0, 128 * 1024, 0xBF8E);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  ASSERT_EQ(handle_.FlashInfo.WriteMethod, 1u);
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(_AdlSstSerialFlashWriteImage(&handle_, data.data(), 300, 0x800, nullptr), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(chip_->flash().Data() + 0x800, data.data(), 300), 0);
  // After the write both 0x42 status bits must be clear, which shows that the sequence was closed
  // with a write disable.
  EXPECT_EQ(chip_->Status() & 0x42, 0) << "write disable ended the sequence";
}

TEST_F(SerialPortTest, ImageWriterFallsBackFromTheByteWriterToThePageWriter) {
  Fit(0xEF4011);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  // The image writer uses the logical FlashSize, which a zeroed handle leaves at 0, so it is
  // copied from the detected physical size.
  handle_.FlashInfo.FlashSize = handle_.FlashInfo.PhysicalFlashSize;
  // The byte programs send no write enable, so a real part refuses them and the page writer runs.
  handle_.Operations.WriteFlash8 = _AdlSpiWriteFlash8;
  handle_.Operations.ReadFlash8 = _AdlSpiReadFlashByte;
  const uint8_t data[3] = {0x12, 0x34, 0x56};
  // The byte writer fails at 0x40, its failure is traced, and the page writer still lands all
  // three bytes, so the call succeeds.
  EXPECT_EQ(_AdlWriteSerialFlashImage(&handle_, data, 3, 0x40, nullptr), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(chip_->flash().Data() + 0x40, data, 3), 0);
  std::string trace = board_->TakeTrace();
  EXPECT_NE(trace.find("_AdlSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x40\n"), std::string::npos);
}

// A zeroed handle with no detection run and a detected 0xFAFA00 part both give the
// flash-id-unknown status from the image writer.
TEST_F(SerialPortTest, ImageWriterWithoutAUsablePartAnswersFlashIdUnknown) {
  Fit(0xEF4011);
  const uint8_t data[1] = {0};
  EXPECT_EQ(_AdlWriteSerialFlashImage(&handle_, data, 1, 0, nullptr), kIdUnknown) << "no part detected";
  Fit(0xFAFA00);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  EXPECT_EQ(_AdlWriteSerialFlashImage(&handle_, data, 1, 0, nullptr), kIdUnknown) << "a protected part";
}

// The part stays busy, so the chip erase polls 100 times 100 ms of virtual time before timing out.
// The pre-access and post-access hooks must still balance on the failure path.
TEST_F(SerialPortTest, StuckBusyChipEraseAnswersTimeout) {
  Fit(0xEF4014, 1u << 20, -1, true);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  uint64_t before = NowMs();
  EXPECT_EQ(_AdlSpiEraseFlashChip(&handle_), kTimeout);
  EXPECT_GE(NowMs() - before, 100u * 100u) << "100 polls of 100 ms";
  EXPECT_EQ(port.pre_hooks, port.post_hooks);
}

// The first chunk at offset 0 cannot finish, so the page writer returns the write-failed status
// and traces that offset.
TEST_F(SerialPortTest, StuckBusyProgramFailsItsChunk) {
  Fit(0xEF4014, 1u << 20, -1, true);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  std::vector<uint8_t> data(600, 0x00);
  EXPECT_EQ(_AdlAtmelSerialFlashWriteImage(&handle_, data.data(), 600, 0, nullptr), kWriteFailed);
  EXPECT_NE(board_->TakeTrace().find("_AdlAtmelSerialFlashWriteImage: Flash write failed for offset 0x0\n"),
            std::string::npos);
}

// The range covers three sectors, but the first timeout ends the loop after a single 0x20 erase
// command.
TEST_F(SerialPortTest, StuckBusyRangeEraseStopsAtTheFirstAddress) {
  Fit(0xEF4014, 1u << 20, -1, true);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  EXPECT_EQ(_AdlEraseFlashSectors(&handle_, 0, 0x3000), kTimeout);
  std::string trace = board_->TakeTrace();
  EXPECT_EQ(adapter_test::Occurrences(trace, "Erasing Sector cmd(20)"), 1u);
  EXPECT_NE(trace.find("Timeout error on erase\n"), std::string::npos);
}

// The chip is zeroed first, and every 512th byte is then checked for 0xFF.
TEST_F(SerialPortTest, ChipEraseClearsThePart) {
  Fit(0xEF4011);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  std::memset(chip_->flash().Data(), 0, 128 * 1024);
  EXPECT_EQ(_AdlSpiEraseFlashChip(&handle_), ADL_SUCCESS);
  for (uint32_t i = 0; i < 128 * 1024; i += 512) ASSERT_EQ(chip_->flash().Data()[i], 0xFF) << i;
}

// The family row has no sector or block size, so a range erase has no unit to use. Like a zero
// length or a null handle, it returns the timeout status without sending a frame.
TEST_F(SerialPortTest, RangeErasesWithoutAUnitOrLengthSendNothing) {
  Fit(0x202018, 64 * 1024);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  ASSERT_STREQ(handle_.FlashInfo.PartName, "Numonyx M25P Family");
  uint64_t frames = Frames();
  EXPECT_EQ(_AdlEraseFlashSectors(&handle_, 0, 0x1000), kTimeout);
  EXPECT_EQ(_AdlEraseFlashRange(&handle_, 0x1000, 0xD8, 0), kTimeout);
  EXPECT_EQ(Frames(), frames);

  Fit(0xEF4014);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  frames = Frames();
  EXPECT_EQ(_AdlEraseFlashSectors(&handle_, 0x1000, 0), kTimeout) << "length 0";
  EXPECT_EQ(Frames(), frames);
  EXPECT_EQ(_AdlEraseFlashSectors(nullptr, 0, 0x1000), kTimeout);
}

// With no erase unit, the sector choice erases the whole 64 KB part; the last byte, 0xFFFF, proves
// it reached the end.
TEST_F(SerialPortTest, SectorChoiceOfAPartWithoutUnitsErasesTheWholePart) {
  Fit(0x202018, 64 * 1024);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  std::memset(chip_->flash().Data(), 0, 64 * 1024);
  EXPECT_EQ(_AdlEraseFlashBySectorChoice(&handle_, 0x2000), ADL_SUCCESS);
  EXPECT_EQ(chip_->flash().Data()[0xFFFF], 0xFF);
  EXPECT_EQ(_AdlEraseFlashBySectorChoice(nullptr, 0x2000), 1u);
}

struct ChoiceCase {
  const char *name;
  uint32_t jedec;
  uint32_t length;
  const char *line;
  const char *command;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const ChoiceCase &Case, std::ostream *Out) { *Out << Case.name; }

class SectorChoiceTest : public SerialPortTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Detection's trace lines are drained first, so only the sector choice's output is searched.
TEST_P(SectorChoiceTest, PicksTheUnitByOpcodesAndLength) {
  const ChoiceCase &c = GetParam();
  Fit(c.jedec);
  ASSERT_EQ(_AdlDetectSerialFlash(&handle_), ADL_SUCCESS);
  board_->TakeTrace();
  EXPECT_EQ(_AdlEraseFlashBySectorChoice(&handle_, c.length), ADL_SUCCESS);
  std::string trace = board_->TakeTrace();
  EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
  EXPECT_NE(trace.find(c.command), std::string::npos) << trace;
}

// A length of 0x1000 fits one sector and uses 0x20 over 4096 bytes, while 0x1001 moves to 0xD8
// over 65536. A part with no sector opcode takes 0x52 over 32768 even for 0x100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Parts, SectorChoiceTest,
    ::testing::Values(ChoiceCase{"OneSectorIsSmall", 0xEF4011, 0x1000, "Running small sector erase\n",
                                 "Erasing Sector cmd(20) range 0-4096\n"},
                      ChoiceCase{"MoreThanASectorIsLarge", 0xEF4011, 0x1001, "Running large sector erase\n",
                                 "Erasing Sector cmd(d8) range 0-65536\n"},
                      ChoiceCase{"NoSectorOpcodeIsLarge", 0x1F6501, 0x100, "Running large sector erase\n",
                                 "Erasing Sector cmd(52) range 0-32768\n"}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// Setting WriteMethod to 0 makes the status write enable with 0x06. Argument 1 clears the 0x3C
// protection bits and argument 0 sets them all again. The entry line is traced because the fixture
// enabled serial entry debugging.
TEST_F(SerialPortTest, StatusWriteUsesTheEnableOfTheWriteMethod) {
  Fit(0xEF4011, 128 * 1024, -1, false, true);
  handle_.FlashInfo.WriteMethod = 0;
  EXPECT_EQ(_AdlSerialFlashWriteStatusRegister(&handle_, 1), ADL_SUCCESS);
  EXPECT_EQ(chip_->Status() & 0x3C, 0) << "0x06 then 0x01 0x02";
  EXPECT_EQ(_AdlSerialFlashWriteStatusRegister(&handle_, 0), ADL_SUCCESS);
  EXPECT_EQ(chip_->Status() & 0x3C, 0x3C) << "0xBE sets every protection bit";
  EXPECT_NE(board_->TakeTrace().find("Entering _AdlSerialFlashWriteStatusRegister - writing status register\n"),
            std::string::npos);
}

}  // namespace
