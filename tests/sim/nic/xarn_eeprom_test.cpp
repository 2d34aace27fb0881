// The serial EEPROM of a 10 GbE controller ([nicN] xarn): the part's shape and the request/grant
// gate in EEC 0x10010, its pins driven by hand, and its word registers at 0x10014 and 0x10018 in
// place of the gigabit offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/nic_eeprom.h"
#include "sim/nic/xarn/xarn_mac.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicEeprom;
using sim::XarnMac;

constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8, kRequest = 0x40, kGrant = 0x80;
constexpr uint32_t kPresent = 0x100, kWide = 0x400, kSizeShift = 11;

std::string Board(const std::string &nic_lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\n" + nic_lines;
}

std::vector<uint16_t> Counting(size_t n) {
  std::vector<uint16_t> words(n);
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(0x1000 + i);
  return words;
}

class EepromBoard : public nic_test::NicBoard {
 public:
  explicit EepromBoard(const std::string &lines, const std::vector<uint16_t> &image = {})
      : NicBoard(Board(lines), {{"nic0-eeprom.bin", nic_test::LittleEndian(image)}}) {}
  uint32_t Eec(uint8_t f = 0) { return Registers(1, 0, f).Read(XarnMac::kEec); }

  // Pin work as software does it: every level change one EEC write, the request held.
  void Pins(uint32_t pins) { Registers().Write(XarnMac::kEec, kRequest | pins); }
  void Out(uint32_t value, unsigned bits) {
    for (int b = static_cast<int>(bits) - 1; b >= 0; --b) {
      uint32_t di = (value >> b) & 1 ? kDi : 0;
      Pins(di);
      Pins(di | kSk);
      Pins(di);
    }
  }
  uint32_t In(unsigned bits) {
    uint32_t value = 0;
    for (unsigned b = 0; b < bits; ++b) {
      Pins(kSk);
      value = value << 1 | ((Eec() & kDo) ? 1 : 0);
      Pins(0);
    }
    return value;
  }
  // One command, chip select low to high.
  void Select() { Pins(kCs), Pins(0); }
  void Deselect() { Pins(kCs); }
};

constexpr uint32_t kFlashWriteEnable = 0x30;

TEST(XarnEepromModelTest, EecShowsThePartAndGrantsThePins) {
  struct Case {
    const char *lines;
    uint32_t shape;
  } cases[] = {
      {"eeprom_words = 256\n", kPresent | (2u << kSizeShift)},
      {"eeprom_words = 4096\n", kPresent | kWide | (6u << kSizeShift)},
      {"eeprom_words = 32768\n", kPresent | kWide | (9u << kSizeShift)},
      {"eeprom_words = 512\n", kPresent | kWide | (3u << kSizeShift)},
      {"", 0},
  };
  for (const Case &c : cases) {
    EepromBoard b(std::string("functions = 2\n") + c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Eec(), c.shape | kCs) << c.lines << "deselected at power-on";
    // The shape is read-only, the request is granted at once, the flash write enable (bits 5:4)
    // is kept, reserved bits stay 0; the register is the controller's, so the other port sees the
    // same.
    b.Registers().Write(XarnMac::kEec, 0xFFFFFFFF);
    EXPECT_EQ(b.Eec(), c.shape | kRequest | kGrant | kSk | kCs | kDi | kFlashWriteEnable) << c.lines;
    EXPECT_EQ(b.Eec(1), b.Eec(0)) << c.lines;
    b.Registers(1, 0, 1).Write(XarnMac::kEec, 0);
    EXPECT_EQ(b.Eec(), c.shape) << c.lines;
  }
  EepromBoard never("eeprom_words = 256\nfault_eeprom_grant_never = 1\n");
  ASSERT_TRUE(never.ok) << never.error;
  never.Registers().Write(XarnMac::kEec, kRequest);
  EXPECT_EQ(never.Eec() & (kRequest | kGrant), kRequest);
}

TEST(XarnEepromModelTest, ThePinsReachThePartOnlyWithTheGrant) {
  for (bool withheld : {false, true}) {
    EepromBoard b(std::string("eeprom_words = 256\n") + (withheld ? "fault_eeprom_grant_never = 1\n" : ""),
                  Counting(256));
    ASSERT_TRUE(b.ok) << b.error;
    // Write enable, then word 130 (byte 0x104: address bit 8 in the command), low byte first.
    b.Select();
    b.Out(0x06, 8);
    b.Deselect();
    b.Select();
    b.Out(0x0A, 8);
    b.Out(0x04, 8);
    b.Out(0xEF, 8);
    b.Out(0xBE, 8);
    b.Deselect();
    b.Advance(NicEeprom::kWriteNs);
    // Read it back through the pins and through the word register.
    b.Select();
    b.Out(0x0B, 8);
    b.Out(0x04, 8);
    uint32_t bytes = b.In(16);
    b.Deselect();
    b.Registers().Write(NicEeprom::kXarnReadRegister, 130u << 2 | 1);
    b.Advance(NicEeprom::kReadNs);
    const uint32_t word = b.Registers().Read(NicEeprom::kXarnReadRegister) >> 16;
    EXPECT_EQ(word, withheld ? 0x1082u : 0xBEEFu) << withheld;
    EXPECT_EQ(bytes, withheld ? 0u : 0xEFBEu) << withheld;
    EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), withheld ? 0u : 1u) << withheld;
  }
}

TEST(XarnEepromModelTest, WordRegistersAtTheTenGigabitOffsetsOnly) {
  EepromBoard b("eeprom_words = 64\n", Counting(64));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicRegisterFile &port = b.Registers();
  port.Write(NicEeprom::kXarnWriteRegister, 0xCAFE0000u | 5u << 2 | 1);
  b.Advance(NicEeprom::kWriteNs);
  EXPECT_EQ(port.Read(NicEeprom::kXarnWriteRegister) & 0x2u, 0x2u) << "done";
  port.Write(NicEeprom::kXarnReadRegister, 5u << 2 | 1);
  b.Advance(NicEeprom::kReadNs);
  EXPECT_EQ(port.Read(NicEeprom::kXarnReadRegister), 0xCAFE0000u | 5u << 2 | 0x2u);
  // The gigabit offsets answer nothing on a 10 GbE controller.
  const uint64_t unclaimed = b.Counter("nic0.reg.unclaimed");
  for (uint32_t offset : {0x0010u, NicEeprom::kReadRegister, NicEeprom::kWriteRegister}) {
    port.Write(offset, 5u << 2 | 1);
    b.Advance(NicEeprom::kWriteNs);
    EXPECT_EQ(port.Read(offset), 0u) << std::hex << offset;
  }
  EXPECT_EQ(b.Counter("nic0.reg.unclaimed") - unclaimed, 6u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), 1u);
  std::vector<uint8_t> saved = b.SavedFile("nic0-eeprom.bin");
  ASSERT_EQ(saved.size(), 128u);
  EXPECT_EQ(saved[10] | saved[11] << 8, 0xCAFE);

  EepromBoard microwire("eeprom_words = 64\neeprom_kind = microwire\n");
  EXPECT_FALSE(microwire.ok);
  EXPECT_NE(microwire.error.find("eeprom_kind must be spi with xarn = xvbe"), std::string::npos) << microwire.error;
}

// The read register clocks a word out of a serial part, which takes its time; on the families
// whose registers reach a shadow RAM the word is there as soon as it is asked for, so a read
// straight after the start finds it done. A given eeprom_read_ns holds for every family.
TEST(XarnEepromModelTest, AWordReadTakesThePartsTimeButNoneFromAShadowRam) {
  struct Case {
    const char *lines;
    bool at_once;
  } cases[] = {
      {"xarn = xvam\n", false},
      {"xarn = xvbe\n", false},
      {"xarn = xvdo\n", true},
      {"xarn = xveu\nmsix_bar = 0xF7F00000\n", true},
      {"xarn = xvbe\neeprom_read_ns = 0\n", true},
      {"xarn = xvdo\neeprom_read_ns = 3000\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    nic_test::NicBoard b("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\neeprom_words = 64\n" +
                             std::string(c.lines),
                         {{"nic0-eeprom.bin", nic_test::LittleEndian(Counting(64))}});
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &port = b.Registers();
    port.Write(NicEeprom::kXarnReadRegister, 6u << 2 | 1);
    const uint32_t first = port.Read(NicEeprom::kXarnReadRegister);
    EXPECT_EQ((first & 0x2u) != 0, c.at_once) << std::hex << first;
    b.Advance(NicEeprom::kReadNs);
    EXPECT_EQ(port.Read(NicEeprom::kXarnReadRegister), 0x10060000u | 6u << 2 | 0x2u) << "word 6 in the end";
  }
}

}  // namespace
