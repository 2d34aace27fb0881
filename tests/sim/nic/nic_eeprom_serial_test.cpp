// The serial EEPROM behind EECD, driven pin by pin the way the hardware expects: SPI mode 0 and
// Microwire parts over the same words and file as the word registers, the request/grant gate of
// the gigabit MAC, and how the part's size and kind show in EECD.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_function.h"

namespace {

namespace fs = std::filesystem;
using sim::GigabitMac;

// Drives the simulated NIC's serial EEPROM with one EECD write per pin change, and checks SPI and
// Microwire parts over the same word image and file the word registers use. SerialBoard builds a
// board directory in a temp folder, writes any starting image as little-endian words, then loads
// and powers the board. Pins changes SK, CS and DI in a shadow of EECD, Out and In clock bits
// through it, and the Spi helpers frame a command between select and deselect. On personalities
// that gate the pins, Request must come before pin work, and Image saves the board before it reads
// the file back. The constants are EECD bits: clock, chip select, data in and out, the request and
// grant pair, and the present bit.
constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8, kRequest = 0x40, kGrant = 0x80;
constexpr uint32_t kPresent = 0x100;

// Every board gets one flash component and nic0 with the given gigabit personality, and lines adds
// the EEPROM keys under [nic0].
std::string Board(const std::string &personality, const std::string &lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" + lines;
}

class SerialBoard {
 public:
  explicit SerialBoard(const std::string &ini, const std::vector<uint16_t> &image = {}) {
    // The process id and a per-process counter keep each instance's directory apart from the
    // others.
    dir_ = fs::temp_directory_path() / ("kiv-serial-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!image.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      // Each word goes out low byte first, the order Image reads back.
      for (uint16_t w : image) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    // Power-on runs only if the load succeeded, so error holds the first failure.
    ok = board.Load(dir_.string(), &error) && board.PowerOn(&error);
  }
  ~SerialBoard() { fs::remove_all(dir_); }
  std::vector<uint16_t> Image() {
    // Saving first puts words written through the pins into the file before it is read.
    board.Save();
    std::ifstream in(dir_ / "nic0-eeprom.bin", std::ios::binary);
    std::vector<uint16_t> words;
    // Words are rebuilt from byte pairs, and an odd trailing byte is dropped.
    for (int lo, hi; (lo = in.get()) != EOF && (hi = in.get()) != EOF;) words.push_back(static_cast<uint16_t>(lo | hi << 8));
    return words;
  }
  sim::NicRegisterFile &Port() {
    // nic0 is function 0 of device 1 on bus 0, and the cast takes it to be a NicFunction.
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, 0}))->registers();
  }
  uint32_t Eecd() { return Port().Read(GigabitMac::kEecd); }
  void SetEecd(uint32_t value) { Port().Write(GigabitMac::kEecd, value); }
  void Advance(uint64_t us) { board.machine().clock().Advance(us * 1000); }
  uint64_t Counter(const char *name) { return board.machine().counters()[name]; }

  // Pin work as software does it: every level change is one EECD write.
  void Pins(uint32_t pins) {
    // Only SK, CS and DI are replaced. The request bit and anything else in the shadow stay, so
    // pin changes after Request keep asking for the grant. The shadow is never read back from
    // EECD.
    eecd_ = (eecd_ & ~(kSk | kCs | kDi)) | pins;
    SetEecd(eecd_);
  }
  void Request() {
    eecd_ |= kRequest;
    SetEecd(eecd_);
  }
  // Clocks bits out MSB first with CS held at cs.
  void Out(uint32_t value, unsigned bits, uint32_t cs) {
    // DI is set with SK low and held through the rising and falling edge, so each bit costs three
    // writes.
    for (int b = static_cast<int>(bits) - 1; b >= 0; --b) {
      uint32_t di = (value >> b) & 1 ? kDi : 0;
      Pins(cs | di);
      Pins(cs | di | kSk);
      Pins(cs | di);
    }
  }
  // Reads DO after each rising edge.
  uint32_t In(unsigned bits, uint32_t cs) {
    uint32_t value = 0;
    for (unsigned b = 0; b < bits; ++b) {
      Pins(cs | kSk);
      // DO is sampled while SK is high, then SK drops for the next bit. On an SPI part the lower
      // byte address arrives first, so a 16-bit read gives a word with its bytes swapped.
      value = value << 1 | ((Eecd() & kDo) ? 1 : 0);
      Pins(cs);
    }
    return value;
  }
  // SPI: CS is active low. A command from select to deselect.
  void SpiSelect() { Pins(kCs), Pins(0); }
  void SpiDeselect() { Pins(kCs); }
  uint8_t SpiStatus() {
    SpiSelect();
    // 0x05 reads the status register. The tests take its bit 0 as busy and bit 1 as the write
    // latch.
    Out(0x05, 8, 0);
    uint8_t status = static_cast<uint8_t>(In(8, 0));
    SpiDeselect();
    return status;
  }

  sim::Board board;
  bool ok = false;
  std::string error;

 private:
  static inline int serial_ = 0;
  uint32_t eecd_ = 0;
  fs::path dir_;
};

// Swaps the two bytes of the low 16 bits. Swap(0x1001) is 0x0110, which is word 1 as an SPI read
// clocks it out, low byte first. Swap also puts a word in that order for Out.
uint16_t Swap(uint32_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

std::vector<uint16_t> Counting(size_t n) {
  std::vector<uint16_t> words(n);
  // Word i holds 0x1000 + i, so a value read names its own address: 0x1080 is word 128.
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(0x1000 + i);
  return words;
}

TEST(NicEepromSerialTest, SizeAndKindShowInEecdAsThePersonalityHasThem) {
  struct Case {
    const char *name, *personality, *lines;
    // shape_mask covers EECD bits 14:8, and shape is what those bits must hold.
    uint32_t shape_mask, shape;
  } cases[] = {
      {"pcie 1024 SPI", "pcie", "eeprom_words = 1024\n", 0x7F00, kPresent | 0x400 | (4u << 11)},
      {"server 256 SPI", "server", "eeprom_words = 256\n", 0x7F00, kPresent | (2u << 11)},
      {"flashless 32768 SPI", "flashless", "eeprom_words = 32768\n", 0x7F00, kPresent | 0x400 | (9u << 11)},
      {"pci 256 SPI", "pci", "eeprom_words = 256\n", 0x7F00, kPresent | 0x2000},
      {"pci 512 SPI", "pci", "eeprom_words = 512\n", 0x7F00, kPresent | 0x2000 | 0x400},
      {"pci 64 Microwire", "pci", "eeprom_words = 64\neeprom_kind = microwire\n", 0x7F00, kPresent},
      {"pci 256 Microwire", "pci", "eeprom_words = 256\neeprom_kind = microwire\n", 0x7F00, kPresent | 0x600},
      {"pcie without EEPROM", "pcie", "", 0x7F00, 0},
  };
  for (const Case &c : cases) {
    SerialBoard b(Board(c.personality, c.lines));
    ASSERT_TRUE(b.ok) << c.name << ": " << b.error;
    b.Advance(10000);  // past the settings load
    uint32_t eecd = b.Eecd();
    // Bit 9 is the settings load outside pci.
    uint32_t load_done = std::string(c.personality) == "pci" ? 0u : 0x200u;
    // Without eeprom_words, not even the present bit may show.
    EXPECT_EQ(eecd & c.shape_mask & ~load_done, c.shape) << c.name;
  }
}

TEST(NicEepromSerialTest, KindAndSizeAreChecked) {
  // An unknown kind stops the board, and the error names the kinds allowed.
  SerialBoard bad_kind(Board("pcie", "eeprom_words = 64\neeprom_kind = i2c\n"));
  EXPECT_FALSE(bad_kind.ok);
  EXPECT_NE(bad_kind.error.find("eeprom_kind must be spi or microwire"), std::string::npos) << bad_kind.error;
  // 128 words is a power of two and is still refused for Microwire.
  SerialBoard bad_size(Board("pci", "eeprom_words = 128\neeprom_kind = microwire\n"));
  EXPECT_FALSE(bad_size.ok);
  EXPECT_NE(bad_size.error.find("64 or 256"), std::string::npos) << bad_size.error;
}

TEST(NicEepromSerialTest, PinsPassOnlyWithTheGrant) {
  for (bool withheld : {false, true}) {
    // The fault key makes the MAC hold back the grant, so the second read must also see nothing.
    SerialBoard b(Board("pcie", std::string("eeprom_words = 256\n") + (withheld ? "fault_eeprom_grant_never = 1\n" : "")),
                  Counting(256));
    ASSERT_TRUE(b.ok) << b.error;
    // Without the grant the part never sees the read command.
    b.SpiSelect();
    // Read opcode 0x03 with address byte 0x02, which is byte 2, word 1.
    b.Out(0x03, 8, 0);
    b.Out(0x02, 8, 0);
    // Before Request the pins do not reach the part, so DO stays 0 for all 16 bits.
    EXPECT_EQ(b.In(16, 0), 0u);
    b.SpiDeselect();
    b.Request();
    // Grant follows Request at once unless it is withheld.
    EXPECT_EQ((b.Eecd() & kGrant) != 0, !withheld);
    b.SpiSelect();
    b.Out(0x03, 8, 0);
    b.Out(0x02, 8, 0);
    EXPECT_EQ(b.In(16, 0), withheld ? 0u : uint32_t{Swap(0x1001)}) << "word 1, low byte first";
    b.SpiDeselect();
  }
}

TEST(NicEepromSerialTest, OlderPersonalitiesPassThePinsWithoutARequest) {
  for (const char *personality : {"first_gen", "early"}) {
    // No Request comes before this read, so the pins reach the part straight away.
    SerialBoard b(Board(personality, "eeprom_words = 64\n"), Counting(64));
    ASSERT_TRUE(b.ok) << personality << ": " << b.error;
    b.SpiSelect();
    b.Out(0x03, 8, 0);
    b.Out(0x04, 8, 0);
    // Byte 4 is word 2, which reads 0x1002 once its bytes are swapped back.
    EXPECT_EQ(Swap(b.In(16, 0)), 0x1002u) << personality;
    b.SpiDeselect();
    b.Request();
    EXPECT_EQ(b.Eecd() & (kRequest | kGrant), kRequest) << personality << ": bits 7:6 are plain storage";
  }
}

TEST(NicEepromSerialTest, SpiReadStreamsAndTakesAddressBitEightFromTheOpcode) {
  SerialBoard b(Board("pcie", "eeprom_words = 256\n"), Counting(256));
  ASSERT_TRUE(b.ok) << b.error;
  b.Request();
  b.SpiSelect();
  // 0x0B is the read opcode 0x03 with bit 3 set, and that bit supplies address bit 8. With address
  // byte 0x00 the read starts at byte 0x100, word 128, 0x1080.
  b.Out(0x0B, 8, 0);
  b.Out(0x00, 8, 0);  // byte 0x100: word 128
  EXPECT_EQ(Swap(b.In(16, 0)), 0x1080u);
  EXPECT_EQ(Swap(b.In(16, 0)), 0x1081u) << "the read streams on";
  b.SpiDeselect();
  b.SpiSelect();
  b.Out(0x03, 8, 0);
  b.Out(0xFE, 8, 0);  // byte 0xFE: word 127
  EXPECT_EQ(Swap(b.In(16, 0)), 0x107Fu);
  // From byte 0xFE the stream passes byte 0x100 without a new command, so the part's own address
  // counter carries into bit 8.
  EXPECT_EQ(Swap(b.In(16, 0)), 0x1080u) << "across the 8-bit boundary";
  b.SpiDeselect();
}

TEST(NicEepromSerialTest, SpiWriteNeedsTheLatchWrapsInItsPageAndRunsACycle) {
  SerialBoard b(Board("pcie", "eeprom_words = 256\n"), Counting(256));
  ASSERT_TRUE(b.ok) << b.error;
  b.Request();
  // Without the latch nothing is written.
  b.SpiSelect();
  // Write opcode 0x02 to byte 6, word 3, with no write enable first.
  b.Out(0x02, 8, 0);
  b.Out(0x06, 8, 0);
  b.Out(Swap(0xAAAA), 16, 0);
  b.SpiDeselect();
  // Status 0 means neither busy nor latched, so the write was ignored and no cycle ran.
  EXPECT_EQ(b.SpiStatus(), 0u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 0u);
  b.SpiSelect();
  // 0x06 is write enable, and it takes effect at deselect.
  b.Out(0x06, 8, 0);
  b.SpiDeselect();
  EXPECT_EQ(b.SpiStatus(), 0x02u) << "latch set at deselect";
  // Three words from word 3 in an 8-byte page: word 3, then words 0 and 1 of the same page.
  b.SpiSelect();
  b.Out(0x02, 8, 0);
  b.Out(0x06, 8, 0);
  // Byte 6 is word 3. After its two bytes the address wraps to byte 0 of the same 8-byte page, so
  // 0xA000 and 0xA001 land in words 0 and 1 and word 2 keeps 0x1002.
  for (uint16_t w : {0xA003, 0xA000, 0xA001}) b.Out(Swap(w), 16, 0);
  b.SpiDeselect();
  EXPECT_EQ(b.SpiStatus(), 0x01u) << "busy, latch cleared";
  // At 4990 µs the cycle is still running, and 20 µs more takes it past 5 ms.
  b.Advance(4990);
  EXPECT_EQ(b.SpiStatus() & 1u, 1u);
  b.Advance(20);
  EXPECT_EQ(b.SpiStatus(), 0u) << "5 ms after the cycle started";
  // Image saves the board, so the page shows in the file. Word 4 lies outside the page and is
  // untouched.
  std::vector<uint16_t> image = b.Image();
  EXPECT_EQ(image[0], 0xA000u);
  EXPECT_EQ(image[1], 0xA001u);
  EXPECT_EQ(image[2], 0x1002u);
  EXPECT_EQ(image[3], 0xA003u);
  EXPECT_EQ(image[4], 0x1004u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 1u);
  // One page write counts as one cycle but three words.
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 3u);
}

TEST(NicEepromSerialTest, BusyFaultKeepsTheSpiPartBusyAndUnwritten) {
  // fault_eeprom_busy sets status bit 0 from power-on.
  SerialBoard b(Board("server", "eeprom_words = 1024\nfault_eeprom_busy = 1\n"), Counting(1024));
  ASSERT_TRUE(b.ok) << b.error;
  b.Request();
  EXPECT_EQ(b.SpiStatus() & 1u, 1u);
  b.SpiSelect();
  b.Out(0x06, 8, 0);
  b.SpiDeselect();
  b.SpiSelect();
  // After the enable, this writes data 0xFFFF to address 0. The busy part takes none of it, so
  // word 0 is still 0x1000 after 100 ms.
  b.Out(0x02, 8, 0);
  b.Out(0x0000, 16, 0);
  b.Out(0xFFFF, 16, 0);
  b.SpiDeselect();
  b.Advance(100000);
  EXPECT_EQ(b.SpiStatus() & 1u, 1u);
  EXPECT_EQ(b.Image()[0], 0x1000u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 0u);
}

TEST(NicEepromSerialTest, MicrowireReadWriteAndReady) {
  for (uint32_t words : {64u, 256u}) {
    // Microwire address widths are 6 bits for 64 words and 8 bits for 256.
    unsigned address_bits = words == 64 ? 6 : 8;
    SerialBoard b(Board("pci", "eeprom_words = " + std::to_string(words) + "\neeprom_kind = microwire\n"),
                  Counting(words));
    ASSERT_TRUE(b.ok) << b.error;
    b.Request();
    // Read: start bit, 10, the address; a dummy 0, then the word from bit 15.
    b.Pins(kCs);
    // 0x6 is 110: the start bit, then opcode 10.
    b.Out(0x6, 3, kCs);
    // This sends all but the last address bit of word 5. The last bit, 1, goes out by hand so DO
    // can be checked while SK is high.
    b.Out(5 >> 1, address_bits - 1, kCs);
    b.Pins(kCs | kDi);  // the last address bit, 1
    b.Pins(kCs | kSk | kDi);
    EXPECT_EQ(b.Eecd() & kDo, 0u) << "the dummy bit";
    b.Pins(kCs);
    // The 16 data bits come MSB first with no byte swap, unlike SPI.
    EXPECT_EQ(b.In(16, kCs), 0x1005u) << words;
    b.Pins(0);
    // A write without enable is dropped.
    b.Pins(kCs);
    // 0x5 is 101, the write opcode, aimed here at word 2.
    b.Out(0x5, 3, kCs);
    b.Out(2, address_bits, kCs);
    b.Out(0xBEEF, 16, kCs);
    // Dropping CS ends the command, and raising it again lets DO show ready or busy.
    b.Pins(0);
    b.Pins(kCs);
    EXPECT_EQ(b.Eecd() & kDo, kDo) << "ready: no cycle started";
    // Enable, write, and DO shows the cycle.
    b.Out(0x13, 5, kCs);
    b.Out(0, address_bits - 2, kCs);
    b.Pins(0);
    b.Pins(kCs);
    b.Out(0x5, 3, kCs);
    b.Out(2, address_bits, kCs);
    b.Out(0xBEEF, 16, kCs);
    b.Pins(0);
    b.Pins(kCs);
    // The enabled write started a cycle, so DO stays low while it runs.
    EXPECT_EQ(b.Eecd() & kDo, 0u) << "busy";
    b.Advance(5001);
    EXPECT_EQ(b.Eecd() & kDo, kDo) << "ready after 5 ms";
    // Disable, and the next write is dropped again.
    b.Out(0x10, 5, kCs);
    b.Out(0, address_bits - 2, kCs);
    b.Pins(0);
    b.Pins(kCs);
    b.Out(0x5, 3, kCs);
    b.Out(3, address_bits, kCs);
    b.Out(0x1111, 16, kCs);
    b.Pins(0);
    // Word 2 holds 0xBEEF from the one enabled write, word 3 keeps its counting value, and exactly
    // one cycle ran.
    std::vector<uint16_t> image = b.Image();
    EXPECT_EQ(image[2], 0xBEEFu);
    EXPECT_EQ(image[3], 0x1003u);
    EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 1u);
  }
}

TEST(NicEepromSerialTest, MicrowireBusyFaultKeepsDoLow) {
  SerialBoard b(Board("pci", "eeprom_words = 64\neeprom_kind = microwire\nfault_eeprom_busy = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Request();
  // With the busy fault, DO never shows ready on select, even 100 ms later.
  b.Pins(kCs);
  b.Advance(100000);
  EXPECT_EQ(b.Eecd() & kDo, 0u);
}

}  // namespace
