// The 10 GbE module's offload settings: the Maclok defaults a full open fills, with the key word
// taken from the setting and never written to the trace, and the header description stored
// through SetOffloadSettings, marked changed only when more than the per-packet fields moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adapters/module3/xarn_i.h"
#include "sim/nic/nic_eeprom.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"
#include "tests/support/restore.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// EEPROM word 9 points to the LAN block at word 0x40, and the three station address words follow
// it at words 0x41 to 0x43.
constexpr uint32_t kLanBlockPointer = 9, kLanBlock = 0x40;
// Each word holds two address bytes with the low byte first: 0x1B00 gives 00 and then 1B.
constexpr uint16_t kStationWords[3] = {0x1B00, 0xAA21, 0xCCBB};  // 00:1B:21:AA:BB:CC

// A backplane port whose EEPROM's LAN block holds the station address 00:1B:21:AA:BB:CC.
std::string StationBoard() { return Board("xvbe", 0x10F8, "eeprom_words = 256\n"); }

bool PutStationAddress(ModuleBoard &b) {
  // After the first poke, each one runs only while every earlier poke succeeded, so ok ends false
  // as soon as any poke fails.
  bool ok = sim::NicEepromPoke(b.board.machine(), 0, kLanBlockPointer, kLanBlock);
  for (uint32_t i = 0; i < 3; ++i) ok = ok && sim::NicEepromPoke(b.board.machine(), 0, kLanBlock + 1 + i, kStationWords[i]);
  // Receive address 0 as the controller loaded it from there at power-on.
  b.SetBar0(0x5400, 0xAA211B00);
  // The low register holds the first four address bytes and the low 16 bits of the high register
  // hold the last two, in the same low-byte-first order as the EEPROM words.
  b.SetBar0(0x5404, 0x8000CCBB);
  return ok;
}

std::string Lower(std::string text) {
  // Taking the byte as unsigned char keeps std::tolower defined for bytes above 0x7F.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return text;
}

TEST(XarnOffloadsTest, AFullOpenFillsTheMaclokDefaultsWithTheKeyWordOfTheSetting) {
  struct Case {
    const char *name;
    const char *setting;  // null: unset
    // Only exactly eight hexadecimal digits, in either case, set the key word; seven digits or a
    // non-hex digit leave it 0, as an unset variable does.
    uint32_t key_word;
  } cases[] = {
      {"a key word", "5EC2E7A1", 0x5EC2E7A1},
      {"lower case digits", "5ec2e7a1", 0x5EC2E7A1},
      {"unset", nullptr, 0},
      {"seven digits", "5EC2E7A", 0},
      {"not hexadecimal", "5EC2E7AZ", 0},
  };
  // Puts the environment variable back as it was when the test ends, whatever the rows set.
  testing_support::RestoreEnvironment restore(ADL_XARN_MACLOK_KEY_VARIABLE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting != nullptr) {
      setenv(ADL_XARN_MACLOK_KEY_VARIABLE, c.setting, 1);
    } else {
      unsetenv(ADL_XARN_MACLOK_KEY_VARIABLE);
    }
    // A new board and a new full open for each row, so every row reads its own setting of the
    // variable.
    ModuleBoard b(StationBoard());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_TRUE(PutStationAddress(b));
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    AdlMaclokConfiguration m{};
    ASSERT_EQ(AdlGetMaclokConfiguration(b.handle, &m), ADL_SUCCESS);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(m.TransmitKey[i], c.key_word) << i;
      EXPECT_EQ(m.ReceiveKey[i], c.key_word) << i;
    }
    // The receive SCI is taken from receive address 0: the whole low register and the low 16 bits
    // of the high one.
    EXPECT_EQ(m.ReceiveSciLow, 0xAA211B00u);
    EXPECT_EQ(m.ReceiveSciHigh, 0xCCBBu);
    EXPECT_EQ(m.ReceiveMode, 2u);
    EXPECT_EQ(m.TransmitMode, 2u);
    EXPECT_EQ(m.AlwaysIncludeSci, 1u);
    EXPECT_EQ(m.ReceiveControlA, 0u);
    EXPECT_EQ(m.ReceiveControlB, 1u);
    EXPECT_EQ(m.TransmitThreshold, 0xFFFFFFu);
    EXPECT_EQ(m.TransmitSaFlag, 1u);
    EXPECT_EQ(m.ReceiveSaFlag, 1u);
    EXPECT_EQ(m.ReceiveAssociationNumber, 0u);
    EXPECT_EQ(m.TransmitPacketNumber[0], 1u);
    EXPECT_EQ(m.TransmitPacketNumber[1], 1u);
    EXPECT_EQ(m.ReceivePortIdentifier, 0u);
    EXPECT_EQ(m.KeepCurrentSettings, 0u);
    const std::string log = Lower(b.Log());
    // The trace is lower-cased first, so the address line matches whichever case the hex digits
    // are printed in.
    EXPECT_NE(log.find("permanent mac 0 1b 21 aa bb cc\n"), std::string::npos);
    // Only the first seven digits are searched, so either the whole key word or the key word less
    // its last digit, in any case, fails the check.
    EXPECT_EQ(log.find("5ec2e7a"), std::string::npos) << "the key word never reaches the trace";
  }
}

TEST(XarnOffloadsTest, AnOpenWithoutTheFullFlagLeavesTheMaclokRecordAlone) {
  ModuleBoard b(StationBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlMaclokConfiguration m{}, zero{};
  ASSERT_EQ(AdlGetMaclokConfiguration(b.handle, &m), ADL_SUCCESS);
  // Compared byte for byte with a value-initialised record, so every byte the getter returns must
  // be zero.
  EXPECT_EQ(std::memcmp(&m, &zero, sizeof(m)), 0);
}

AdlOffloadDescriptorParameters Base() {
  AdlOffloadDescriptorParameters p{};
  p.ProtocolMask = 0x11;
  p.MacHeaderLength = 14;
  p.IpHeaderLength = 20;
  p.Ipv4 = 1;
  p.L4HeaderLength = 20;
  p.L4Type = 1;
  p.SegmentSize = 1448;
  p.PayloadLength = 1000;
  return p;
}

TEST(XarnOffloadsTest, TheHeaderDescriptionIsMarkedChangedOnlyBeyondThePerPacketFields) {
  struct Case {
    const char *name;
    // change edits the block between the first and the second AdlSetOffloadSettings; changed is
    // the Changed byte expected in the stored block.
    void (*change)(AdlOffloadDescriptorParameters &);
    uint8_t changed;
  } cases[] = {
      {"the same block", [](AdlOffloadDescriptorParameters &) {}, 0},
      {"another protocol mask", [](AdlOffloadDescriptorParameters &p) { p.ProtocolMask = 0x21; }, 0},
      {"another payload length", [](AdlOffloadDescriptorParameters &p) { p.PayloadLength = 64; }, 0},
      {"the caller's own flag", [](AdlOffloadDescriptorParameters &p) { p.Changed = 1; }, 1},
      {"another MAC header length", [](AdlOffloadDescriptorParameters &p) { p.MacHeaderLength = 18; }, 1},
      {"another segment size", [](AdlOffloadDescriptorParameters &p) { p.SegmentSize = 536; }, 1},
      {"another FCoE header length", [](AdlOffloadDescriptorParameters &p) { p.FcoeHeaderLength = 28; }, 1},
  };
  // Protocol mask and payload length are the per-packet fields: changing them, or nothing at all,
  // leaves Changed at 0, while a header length, the segment size or the caller's own Changed flag
  // gives 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new board per row, so each row's first set starts from the block a fresh open leaves.
    ModuleBoard b(StationBoard());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    AdlOffloadSettings settings{};
    AdlOffloadDescriptorParameters p = Base();
    std::memcpy(&settings, &p, sizeof(p));
    // This first set counts as a change, as TheFirstBlockIsAChangeFromNothing shows; only the
    // second set decides the Changed byte checked below.
    ASSERT_EQ(AdlSetOffloadSettings(b.handle, &settings), ADL_SUCCESS);
    c.change(p);
    std::memcpy(&settings, &p, sizeof(p));
    ASSERT_EQ(AdlSetOffloadSettings(b.handle, &settings), ADL_SUCCESS);
    AdlOffloadSettings stored{};
    ASSERT_EQ(AdlGetOffloadSettings(b.handle, &stored), ADL_SUCCESS);
    AdlOffloadDescriptorParameters kept{};
    std::memcpy(&kept, &stored, sizeof(kept));
    EXPECT_EQ(kept.Changed, c.changed);
    // Changed is copied over from the caller's block so that the memcmp checks every other byte
    // was stored as given.
    kept.Changed = p.Changed;
    EXPECT_EQ(std::memcmp(&kept, &p, sizeof(p)), 0) << "the caller's block is stored";
  }
}

TEST(XarnOffloadsTest, TheFirstBlockIsAChangeFromNothing) {
  ModuleBoard b(StationBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlOffloadSettings settings{};
  const AdlOffloadDescriptorParameters p = Base();
  std::memcpy(&settings, &p, sizeof(p));
  ASSERT_EQ(AdlSetOffloadSettings(b.handle, &settings), ADL_SUCCESS);
  AdlOffloadSettings stored{};
  ASSERT_EQ(AdlGetOffloadSettings(b.handle, &stored), ADL_SUCCESS);
  AdlOffloadDescriptorParameters kept{};
  std::memcpy(&kept, &stored, sizeof(kept));
  // Against what a fresh open holds, this first block counts as changed even though the caller's
  // Changed is 0.
  EXPECT_EQ(kept.Changed, 1u);
}

}  // namespace
