/*
 * Exercises a simulated SPI serial flash part by toggling its four pins directly, then the NIC
 * register that drives the same part on a powered-on board. Pins plays the host side: chip select
 * low selects, data is set while the clock is low and rises with the clock, and the part shifts
 * its answer out on falling edges, MSB first. Each SerialFlashChipTest builds a fresh kSize-byte
 * chip over its own Machine, so clock advances and counters belong to that chip alone. Program and
 * erase finish only as that clock moves, which WaitIdle drives while polling the status register.
 */
#include "sim/nic/serial_flash_chip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim::SerialFlashChip;
using sim::SerialFlashChipConfig;

// 128 KiB; Make forces every chip to this size whatever the config says.
constexpr uint32_t kSize = 128 * 1024;

// The host side of the four pins, in SPI mode 0.
class Pins {
 public:
  // Starts deselected, with clock and data low.
  explicit Pins(SerialFlashChip &chip) : chip_(chip) { chip_.SetPins(true, false, false); }
  void Select() { Set(false, false, false); }
  void Deselect() { Set(true, false, false); }
  // MSB first: the data bit is set with the clock low, then the clock rises and falls, eight times
  // per byte.
  void Send(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      bool b = (byte >> bit) & 1;
      Set(false, false, b);
      Set(false, true, b);
      Set(false, false, b);
    }
  }
  // A 24-bit address, high byte first.
  void SendAddress(uint32_t address) {
    Send(static_cast<uint8_t>(address >> 16));
    Send(static_cast<uint8_t>(address >> 8));
    Send(static_cast<uint8_t>(address));
  }
  // first: the byte right after the bits sent, whose top bit is already on the line.
  uint8_t Receive(bool first) {
    // The first answer byte's top bit is already out after the command's last falling edge, so it
    // is sampled without a pulse. Every later bit, including the first bit of each later byte,
    // needs one.
    uint32_t value = first ? chip_.DataOut() : Pulse();
    for (int i = 0; i < 7; ++i) value = value << 1 | Pulse();
    return static_cast<uint8_t>(value);
  }
  // A host that pulses before every sample, the first bit included.
  uint8_t ReceivePulsingFirst() {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 1 | Pulse();
    return static_cast<uint8_t>(value);
  }
  // Sends the bytes in one selected frame and reads no answer.
  void Frame(std::initializer_list<uint8_t> bytes) {
    Select();
    for (uint8_t b : bytes) Send(b);
    Deselect();
  }
  std::vector<uint8_t> Command(std::initializer_list<uint8_t> bytes, size_t answer) {
    Select();
    for (uint8_t b : bytes) Send(b);
    std::vector<uint8_t> out;
    // Only the first answer byte skips the pulse; each byte after it takes eight.
    for (size_t i = 0; i < answer; ++i) out.push_back(Receive(i == 0));
    Deselect();
    return out;
  }
  uint8_t Status() { return Command({0x05}, 1)[0]; }
  void WriteEnable() { Frame({0x06}); }
  void Program(uint32_t address, const std::vector<uint8_t> &data) {
    Select();
    Send(0x02);
    SendAddress(address);
    for (uint8_t b : data) Send(b);
    Deselect();
  }
  std::vector<uint8_t> Read(uint32_t address, size_t length) {
    Select();
    Send(0x03);
    SendAddress(address);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length; ++i) out.push_back(Receive(i == 0));
    Deselect();
    return out;
  }

 private:
  // One clock pulse with data low, sampled after the falling edge, when the part has shifted out
  // its next bit.
  uint32_t Pulse() {
    Set(false, true, false);
    Set(false, false, false);
    return chip_.DataOut() ? 1 : 0;
  }
  void Set(bool cs, bool clock, bool data) { chip_.SetPins(cs, clock, data); }
  SerialFlashChip &chip_;
};

class SerialFlashChipTest : public ::testing::Test {
 protected:
  // Replaces any earlier chip, so a test may call Make twice with two configs; the new Pins
  // deselects the new part.
  void Make(SerialFlashChipConfig config = {}) {
    config.size = kSize;
    chip_ = std::make_unique<SerialFlashChip>(machine_, config);
    std::string error;
    ASSERT_TRUE(chip_->Open(&error)) << error;
    pins_ = std::make_unique<Pins>(*chip_);
  }
  void WaitIdle() {
    // Polls status bit 0 (busy), advancing the clock 1000000 between polls, for at most 1000
    // polls. It returns without failing if the bit never clears.
    for (int i = 0; i < 1000 && (pins_->Status() & 1); ++i) machine_.clock().Advance(1000000);
  }
  uint64_t Counter(const char *name) { return machine_.counters()[name]; }

  sim::Machine machine_;
  std::unique_ptr<SerialFlashChip> chip_;
  std::unique_ptr<Pins> pins_;
};

TEST_F(SerialFlashChipTest, JedecIdReadsRightOnlyInModeZeroOrder) {
  Make();
  EXPECT_EQ(pins_->Command({0x9F}, 3), (std::vector<uint8_t>{0xEF, 0x40, 0x14}));
  // Pulsing before the first sample skips the bit the part already put on the line.
  pins_->Select();
  pins_->Send(0x9F);
  uint8_t shifted = pins_->ReceivePulsingFirst();
  pins_->Deselect();
  // Eight pulses lose the top bit and pick up the next byte's top bit: 0xEF = 11101111 shifts to
  // 11011110, and adding the top bit of 0x40, which is 0, gives 0xDE.
  EXPECT_EQ(shifted, static_cast<uint8_t>(0xEF << 1 | 0x40 >> 7));
}

TEST_F(SerialFlashChipTest, LegacyIdsAnswerAfterTheirAddressOrAtOnce) {
  SerialFlashChipConfig config;
  config.jedec_id = 0;
  config.legacy_id = 0xBF80;
  Make(config);
  EXPECT_EQ(pins_->Command({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF})) << "no JEDEC answer";
  // 0x90 wants three address bytes before the two-byte legacy ID. 0xAB also takes three bytes and
  // then repeats the ID, two pairs here. 0x15 answers right after the opcode.
  EXPECT_EQ(pins_->Command({0x90, 0, 0, 0}, 2), (std::vector<uint8_t>{0xBF, 0x80}));
  EXPECT_EQ(pins_->Command({0xAB, 0, 0, 0}, 4), (std::vector<uint8_t>{0xBF, 0x80, 0xBF, 0x80}));
  EXPECT_EQ(pins_->Command({0x15}, 2), (std::vector<uint8_t>{0xBF, 0x80}));

  Make();
  EXPECT_EQ(pins_->Command({0x90, 0, 0, 0}, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "unset legacy ID";
}

TEST_F(SerialFlashChipTest, ReadsAndFastReadsFollowTheAddress) {
  Make();
  // Fills 0x1230 to 0x123F with 0xA0 to 0xAF directly in the flash array, without the pins.
  for (uint32_t i = 0; i < 16; ++i) chip_->flash().Data()[0x1230 + i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(pins_->Read(0x1234, 3), (std::vector<uint8_t>{0xA4, 0xA5, 0xA6}));
  // Fast read 0x0B takes the address 0x001231 and one dummy byte before its data, so it answers
  // 0xA1, 0xA2.
  EXPECT_EQ(pins_->Command({0x0B, 0x00, 0x12, 0x31, 0x00}, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
  chip_->flash().Data()[0] = 0x5A;
  // Reading from kSize - 1 gives the erased 0xFF there, then continues at address 0.
  EXPECT_EQ(pins_->Read(kSize - 1, 2), (std::vector<uint8_t>{0xFF, 0x5A})) << "the address wraps at the end";
}

TEST_F(SerialFlashChipTest, PageProgramNeedsTheLatchClearsItAndWrapsInItsPage) {
  Make();
  pins_->Program(0x100, {0x00});
  WaitIdle();
  EXPECT_EQ(chip_->flash().Data()[0x100], 0xFF) << "no write enable: refused";

  pins_->WriteEnable();
  EXPECT_EQ(pins_->Status() & 0x02, 0x02);
  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // 32 bytes from 0x1F0: bytes 0 to 15 fill 0x1F0 to 0x1FF, and bytes 16 to 31 wrap to 0x100 to
  // 0x10F inside the 256-byte page.
  pins_->Program(0x1F0, data);
  EXPECT_EQ(pins_->Status() & 0x03, 0x01) << "busy, latch cleared";
  WaitIdle();
  EXPECT_EQ(chip_->flash().Data()[0x1FF], 15);
  EXPECT_EQ(chip_->flash().Data()[0x100], 16) << "wrapped to the start of its page";
  EXPECT_EQ(chip_->flash().Data()[0x200], 0xFF) << "never into the next page";

  pins_->WriteEnable();
  pins_->Program(0x1F1, {0xF0});
  WaitIdle();
  // Programming ANDs the new byte in: the 0x01 already there & 0xF0 = 0x00.
  EXPECT_EQ(chip_->flash().Data()[0x1F1], 0x00) << "programs only clear bits";
  // 32 plus 1 bytes programmed; the refused first program counts nothing.
  EXPECT_EQ(Counter("nic0.flash.bytes.programmed"), 33u);
}

struct EraseCase {
  const char *name;
  uint8_t opcode;
  bool addressed;
  uint32_t size;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const EraseCase &Case, std::ostream *Out) { *Out << Case.name; }

class SerialFlashEraseTest : public SerialFlashChipTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(SerialFlashEraseTest, ErasesItsAlignedUnitAndStaysBusyMeanwhile) {
  const EraseCase &c = GetParam();
  Make();
  // Zeroed so that erased bytes, which read back as 0xFF, stand out.
  std::memset(chip_->flash().Data(), 0, kSize);
  // 0x11234 lies inside every unit size tested, but not at its start, so alignment is exercised.
  const uint32_t address = 0x10000 + 0x1234;
  pins_->WriteEnable();
  if (c.addressed) {
    pins_->Select();
    pins_->Send(c.opcode);
    pins_->SendAddress(address);
    pins_->Deselect();
  } else {
    pins_->Frame({c.opcode});
  }
  EXPECT_EQ(pins_->Status() & 0x01, 0x01);
  pins_->WriteEnable();
  EXPECT_EQ(pins_->Status() & 0x02, 0) << "commands other than the status read are ignored while busy";
  WaitIdle();
  // Units are aligned to their size: 256 gives 0x11200, 4096 gives 0x11000 and 65536 gives
  // 0x10000, while chip erases start at 0.
  const uint32_t start = c.size >= kSize ? 0 : address & ~(c.size - 1);
  const uint8_t *cells = chip_->flash().Data();
  // A 128-byte stride samples every unit, since the smallest is 256 bytes.
  for (uint32_t i = 0; i < kSize; i += 128) {
    bool inside = i >= start && i < start + c.size;
    ASSERT_EQ(cells[i], inside ? 0xFF : 0x00) << "offset " << i;
  }
  // The counter adds the whole unit once.
  EXPECT_EQ(Counter("nic0.flash.bytes.erased"), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, SerialFlashEraseTest,
    ::testing::Values(EraseCase{"Page256", 0xDB, true, 256}, EraseCase{"Sector4k", 0x20, true, 4096},
                      EraseCase{"Sector4kAlternative", 0xD7, true, 4096}, EraseCase{"Block32k", 0x52, true, 32768},
                      EraseCase{"Block64k", 0xD8, true, 65536}, EraseCase{"ChipC7", 0xC7, false, kSize},
                      EraseCase{"Chip60", 0x60, false, kSize}, EraseCase{"Chip62", 0x62, false, kSize}),
    [](const ::testing::TestParamInfo<EraseCase> &info) { return std::string(info.param.name); });

TEST_F(SerialFlashChipTest, ProtectionRefusesUntilTheStatusWriteClearsIt) {
  SerialFlashChipConfig config;
  config.protected_at_power_on = true;
  Make(config);
  // Protection at power-on shows as 0x3C in the status register.
  EXPECT_EQ(pins_->Status(), 0x3C);
  pins_->WriteEnable();
  pins_->Program(0, {0x00});
  WaitIdle();
  EXPECT_EQ(chip_->flash().Data()[0], 0xFF) << "protected";

  pins_->Frame({0x01, 0x02});
  EXPECT_EQ(pins_->Status(), 0x3C) << "a status write needs the latch or 0x50 first";
  // After 0x50, the status write of 0x02 lifts the protection. The latch bit it carries does not
  // stick, so the status then reads 0.
  pins_->Frame({0x50});
  pins_->Frame({0x01, 0x02});
  EXPECT_EQ(pins_->Status(), 0x00);
  pins_->WriteEnable();
  pins_->Frame({0x01, 0xBE});
  // 0xBE with bit 1 dropped gives 0xBC, and the write also clears the latch that was just set.
  EXPECT_EQ(pins_->Status(), 0xBC) << "the latch is read-only and cleared by the write";
}

TEST_F(SerialFlashChipTest, AutoAddressIncrementProgramsUntilWriteDisable) {
  Make();
  pins_->WriteEnable();
  // 0xAF opens auto-increment at 0x002000 with the first byte 0x11; later 0xAF frames carry only
  // data.
  pins_->Frame({0xAF, 0x00, 0x20, 0x00, 0x11});
  WaitIdle();
  EXPECT_EQ(pins_->Status() & 0x42, 0x42) << "latch and mode stay set";
  pins_->Frame({0xAF, 0x22});
  WaitIdle();
  // 0xAD carries two bytes, 0x33 and 0x44, for the next two addresses.
  pins_->Frame({0xAD, 0x33, 0x44});
  WaitIdle();
  // Write disable ends the mode and clears the latch, so the status reads 0 and the 0xAF after it
  // programs nothing; 0x2004 stays 0xFF.
  pins_->Frame({0x04});
  EXPECT_EQ(pins_->Status(), 0);
  pins_->Frame({0xAF, 0x55});
  WaitIdle();
  EXPECT_EQ(pins_->Read(0x2000, 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xFF}));
}

TEST_F(SerialFlashChipTest, StuckBusyNeverClears) {
  SerialFlashChipConfig config;
  config.fault_stuck_busy = true;
  Make(config);
  EXPECT_EQ(pins_->Status() & 1, 0) << "idle until work starts";
  pins_->WriteEnable();
  pins_->Frame({0x20, 0, 0, 0});
  // 60e9 clock units pass, yet the erase never ends.
  machine_.clock().Advance(60ull * 1000000000ull);
  EXPECT_EQ(pins_->Status() & 1, 1);
}

TEST_F(SerialFlashChipTest, NoEffectFaultEndsWithoutTouchingCells) {
  SerialFlashChipConfig config;
  config.fault_no_effect = true;
  Make(config);
  chip_->flash().Data()[5] = 0x00;
  pins_->WriteEnable();
  pins_->Frame({0x20, 0, 0, 0});
  EXPECT_EQ(pins_->Status() & 1, 1) << "busy as for a real erase";
  WaitIdle();
  pins_->WriteEnable();
  pins_->Program(0x10, {0x00});
  WaitIdle();
  // The erase left byte 5 at 0, and the program left 0x10 erased.
  EXPECT_EQ(chip_->flash().Data()[5], 0x00);
  EXPECT_EQ(chip_->flash().Data()[0x10], 0xFF);
}

TEST_F(SerialFlashChipTest, FramesCountAndAPartialByteDoesNothing) {
  Make();
  pins_->Select();
  pins_->Send(0x06);
  pins_->Deselect();
  pins_->Select();  // a frame without a clock is no frame
  pins_->Deselect();
  EXPECT_EQ(Counter("nic0.spi.frames"), 1u);
  // Clears the latch that the first frame's 0x06 set, so the check below sees only what the
  // partial byte does.
  pins_->Frame({0x04});
  // Seven bits of 0x06 only.
  chip_->SetPins(false, false, false);
  for (int bit = 6; bit >= 0; --bit) {
    bool b = (0x06 >> bit) & 1;
    chip_->SetPins(false, true, b);
    chip_->SetPins(false, false, b);
  }
  chip_->SetPins(true, false, false);
  EXPECT_EQ(pins_->Status() & 0x02, 0);
}

TEST_F(SerialFlashChipTest, ContentsLiveInTheImageFile) {
  // The pid keeps concurrent runs from sharing a file; removing it first makes the chip create it
  // anew.
  std::string path = ::testing::TempDir() + "serial-flash-" + std::to_string(::getpid()) + ".bin";
  std::remove(path.c_str());
  SerialFlashChipConfig config;
  config.image_path = path;
  Make(config);
  pins_->WriteEnable();
  pins_->Program(0x40, {0x12, 0x34});
  WaitIdle();
  // Writes the cells out to the image file before the test reads it.
  chip_->Sync();
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(kSize);
  ASSERT_EQ(std::fread(bytes.data(), 1, kSize, f), kSize) << "created erased at the part's size";
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(bytes[0x40], 0x12);
  EXPECT_EQ(bytes[0x41], 0x34);
  EXPECT_EQ(bytes[0x42], 0xFF);
}

}  // namespace

#include "sim/board/board.h"
#include "sim/nic/nic_function.h"

namespace {

// The port register of the controller's register file, driven the way the host's port code does.
struct PortBoard {
  // Parses the keys as board.ini and powers on; ok and error keep the result for the test.
  explicit PortBoard(const std::string &keys) {
    ok = board.Parse("[nic0]\npresent = 1\n" + keys, "board.ini", &error) && board.PowerOn(&error);
  }
  sim::NicRegisterFile &File() {
    // The NIC function found at {0, 1, 0, 0}, whose register file holds the port register.
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, 0}))->registers();
  }
  void Set(uint32_t value) { File().Write(kPort, value); }
  // Register bits as driven here: bit 0 is the clock, bit 1 is chip select (set deselects), bit 2
  // is data to the part and bit 3 is data from it. The order matches Pins: the command goes out
  // MSB first, bit 3 is sampled once before any pulse, then once after each of seven pulses.
  uint8_t ReceiveAfterCommand(uint8_t command) {
    Set(0);  // selected
    for (int bit = 7; bit >= 0; --bit) {
      uint32_t d = ((command >> bit) & 1) << 2;
      Set(d);
      Set(d | 1);
      Set(d);
    }
    uint32_t value = (File().Read(kPort) >> 3) & 1;
    for (int i = 0; i < 7; ++i) {
      Set(1);
      Set(0);
      value = value << 1 | ((File().Read(kPort) >> 3) & 1);
    }
    // Setting bit 1 alone deselects the part and ends the frame.
    Set(2);
    return static_cast<uint8_t>(value);
  }
  static constexpr uint32_t kPort = 0x1201C;
  sim::Board board;
  bool ok = false;
  std::string error;
};

TEST(SerialFlashPortTest, ThePortRegisterDrivesThePart) {
  PortBoard b("spi_flash_jedec_id = 0xEF4014\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.File().Read(PortBoard::kPort), 0xAu) << "deselected, data in undriven";
  EXPECT_EQ(b.ReceiveAfterCommand(0x9F), 0xEF);
  EXPECT_EQ(b.board.machine().counters()["nic0.spi.frames"], 1u);
}

TEST(SerialFlashPortTest, WithoutAPartDataInReadsOne) {
  PortBoard b("");
  ASSERT_TRUE(b.ok) << b.error;
  // With no part, bit 3 reads 1, so every answer is 0xFF.
  EXPECT_EQ(b.ReceiveAfterCommand(0x9F), 0xFF);
  EXPECT_EQ(b.ReceiveAfterCommand(0x05), 0xFF);
}

TEST(SerialFlashPortTest, KeysOutOfRangeStopThePowerOn) {
  // A JEDEC ID over 24 bits, a legacy ID over 16 bits and a size of 0x1000 each stop the power-on,
  // and the error names the file given to Parse.
  for (const char *keys : {"spi_flash_jedec_id = 0x1000000\n", "spi_flash_legacy_id = 0x10000\n",
                           "spi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x1000\n"}) {
    PortBoard b(keys);
    EXPECT_FALSE(b.ok) << keys;
    EXPECT_NE(b.error.find("board.ini:"), std::string::npos) << b.error;
  }
}

}  // namespace
