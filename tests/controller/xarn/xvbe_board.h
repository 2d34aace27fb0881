// A second-generation controller on a board made for the test: the EEPROM with the station
// address in port 0's LAN block and a SAN MAC address, the link keys of the board text, and the
// record initialised as module 3 leaves it (the Veloshift setting, a revision that is not 0).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xvbe.h"
#include "tests/controller/xarn/xarn_board.h"

namespace xarn_test {

constexpr uint8_t kStation[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
constexpr uint8_t kSanMac[6] = {0x00, 0x1B, 0x21, 0xDD, 0xEE, 0xFF};
constexpr uint16_t kLanBlock = 0x40, kSanBlock = 0x50, kSequenceList = 0x80, kSequenceData = 0x90;

// 256 words, erased but for the LAN block (word 9), the SAN MAC block (word 0x28) and, with
// sequence, an SFP initialisation sequence for the optical modules of port 0 (word 0x2B).
inline std::vector<uint16_t> XvbeEeprom(bool sequence = false) {
  std::vector<uint16_t> w(256, 0xFFFF);
  auto put = [&](uint16_t at, const uint8_t *mac) {
    for (int i = 0; i < 3; ++i) w[at + i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
  };
  w[9] = kLanBlock;
  put(kLanBlock + 1, kStation);
  w[0x28] = kSanBlock;
  put(kSanBlock, kSanMac);
  if (sequence) {
    w[0x2B] = kSequenceList;
    w[kSequenceList + 1] = 5;  // optical modules of port 0
    w[kSequenceList + 2] = kSequenceData;
    w[kSequenceList + 3] = 0xFFFF;
    w[kSequenceData + 1] = 0x1234;
    w[kSequenceData + 2] = 0x0A55;
    w[kSequenceData + 3] = 0xFFFF;
  }
  return w;
}

// The backplane board of most tests: 10 Gb/s and 1 Gb/s advertised in mode 0xC000, a partner at
// 10 Gb/s with symmetric pause.
constexpr char kBackplaneKeys[] = "autoc = 0xC000C000\npartner_speeds = 0x80\n";

struct XvbeOptions {
  uint16_t device_id = 0x10F8;
  std::string keys = kBackplaneKeys;
  uint32_t veloshift = 2;
  uint8_t revision = 1;
  bool sequence = false;
  std::vector<std::pair<uint16_t, uint16_t>> words;  // EEPROM words set beside the blocks
};

inline std::unique_ptr<XarnBoard> XvbeBoard(const XvbeOptions &o = {}) {
  std::vector<uint16_t> eeprom = XvbeEeprom(o.sequence);
  for (const auto &[word, value] : o.words) eeprom[word] = value;
  auto b = std::make_unique<XarnBoard>(NicBoard("xvbe", "eeprom_words = 256\n" + o.keys), o.device_id, eeprom);
  if (!b->ok()) return b;
  b->hw->phy.veloshift = o.veloshift;
  b->hw->revision_id = o.revision;
  EXPECT_EQ(xarn_init_shared_code(b->hw.get()), XARN_SUCCESS);
  return b;
}

inline std::vector<Access> WritesTo(const std::vector<Access> &accesses, uint32_t offset) {
  std::vector<Access> found;
  for (const Access &a : accesses)
    if (a.write && a.offset == offset) found.push_back(a);
  return found;
}

}  // namespace xarn_test
