// The 10 GbE MAC core of the simulated network controllers ([nicN] xarn) and its firmware side:
// the registers each personality decodes, the resets, master disable, the configuration words,
// the security path, the statistics, the semaphores, the host interface's stand-in and the
// link-change cause.
#include "sim/nic/xarn/xarn_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/xarn/xarn_link.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicRegisterFile;
using sim::XarnMac;

constexpr uint64_t kUs = 1000;
// CTRL bits: device reset (26), link reset (3) and master disable (2); kRequestsPending is STATUS
// bit 19.
constexpr uint32_t kDeviceReset = 1u << 26, kLinkReset = 1u << 3, kMasterDisable = 1u << 2;
constexpr uint32_t kRequestsPending = 1u << 19;

// An xveu board's MSI-X tables sit past its 256 KB register ranges, unless the test says where.
std::string Board(const std::string &nic_lines) {
  // A test that names msix_bar keeps its own value, including the bad one in BoardKeysAreChecked;
  // other xveu boards get a location past the 256 KB register ranges.
  std::string msix;
  if (nic_lines.find("xarn = xveu") != std::string::npos && nic_lines.find("msix_bar") == std::string::npos)
    msix = "msix_bar = 0xF7F00000\n";
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + msix + nic_lines;
}

class XarnBoard : public nic_test::NicBoard {
 public:
  // The EEPROM words go to nic0-eeprom.bin low byte first; the default empty list writes an empty
  // file.
  explicit XarnBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {})
      : NicBoard(ini, {{"nic0-eeprom.bin", nic_test::LittleEndian(eeprom)}}) {}
  // Port f is function f at bus 1, device 0; the config helper reads two bytes unless a width is
  // given.
  NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
  uint32_t Config(uint16_t offset, unsigned width = 2, uint8_t f = 0) { return Function(1, 0, f).ConfigRead(offset, width); }
};

TEST(XarnMacModelTest, BoardKeysAreChecked) {
  struct Case {
    const char *lines, *error;
  } cases[] = {
      {"xarn = xvzz\n", "xarn must be none, xvam, xvbe, xvdo or xveu"},
      {"xarn = xvbe\ngigabit = pcie\n", "xarn = xvbe and gigabit = pcie cannot both be set"},
      {"xarn = xvam\nfamily = tundo\n", "xarn = xvam and family = tundo cannot both be set"},
      {"xarn = xvbe\npcie_speed = 4\n", "pcie_speed must be 1, 2 or 3"},
      {"xarn = xvbe\npcie_width = 3\n", "pcie_width must be 1, 2, 4 or 8"},
      {"xarn = xvbe\ncompletion_timeout = 16\n", "completion_timeout must be 0 to 15"},
      {"xarn = xvbe\nmsix_vectors = 513\n", "msix_vectors must be 1 to 512"},
      {"xarn = xveu\nmsix_bar = 0xF7E20000\n", "msix_bar lies inside the 256 KB register ranges of xarn = xveu"},
      {"xarn = xveu\nregister_bar = 0xF7E20000\nmsix_bar = 0xF7F00000\n",
       "register_bar must be a multiple of 256 KB with xarn = xveu"},
  };
  for (const Case &c : cases) {
    XarnBoard b(Board(c.lines));
    EXPECT_FALSE(b.ok) << c.lines;
    EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
  }
  // Without xarn, pcie_width = 3 is accepted and AUTOC is not decoded, so it reads 0.
  XarnBoard none(Board("pcie_width = 3\n"));
  ASSERT_TRUE(none.ok) << "the 10 GbE keys mean nothing without the personality: " << none.error;
  none.Port().Write(XarnMac::kAutoc, 0x1234);
  EXPECT_EQ(none.Port().Read(XarnMac::kAutoc), 0u);
}

TEST(XarnMacModelTest, EachPersonalityDecodesItsRegisters) {
  struct Case {
    const char *personality;
    uint32_t offset;
    bool decoded;
  } cases[] = {
      {"xvbe", 0x06028 + 64 * 127, true},  // transmit queue control of queue 127
      {"xvam", 0x06028 + 64 * 31, true},   {"xvam", 0x06028 + 64 * 32, false},
      {"xvbe", 0x0D028 + 64 * 63, true},   // receive queue control of queue 127
      {"xvam", 0x0D028, false},            {"xveu", 0x0D00C, true},
      {"xvam", 0x05400 + 8 * 15 + 4, true}, {"xvam", 0x0A200 + 8 * 16, true},  // a VLAN pool word
      {"xvdo", 0x0A200 + 8 * 127 + 4, true}, {"xvbe", 0x0A600 + 8 * 127 + 4, true},
      {"xvam", 0x0A9FC, true},             {"xvam", 0x0AA00, false},  // past the VLAN pool tables
      {"xvam", 0x07200 + 4 * 15, true},    {"xvam", 0x11000, true},   {"xvam", 0x110B0, true},
      {"xvbe", 0x04984, true},
      {"xvam", 0x0CC00 + 4 * 7, true},     {"xvbe", 0x11050, true},
      {"xvbe", 0x042A4, false},            // the link status is not modelled yet
  };
  for (const Case &c : cases) {
    XarnBoard b(Board(std::string("xarn = ") + c.personality + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(c.offset, 0x0101);
    EXPECT_EQ(b.Port().Read(c.offset), c.decoded ? 0x0101u : 0u) << c.personality << std::hex << " 0x" << c.offset;
  }
  // The first 16 receive addresses and receive DMA controls are seen at two places.
  XarnBoard b(Board("xarn = xvbe\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // Receive address 15 is at 0x05400 and at 0x0A200, and its high word likewise at 0x05404 and
  // 0x0A204.
  b.Port().Write(0x05400 + 8 * 15, 0xA1A2A3A4);
  EXPECT_EQ(b.Port().Read(0x0A200 + 8 * 15), 0xA1A2A3A4u);
  b.Port().Write(0x0A204, 0x80001234);
  EXPECT_EQ(b.Port().Read(0x05404), 0x80001234u);
  // The receive DMA control of queue 15 shows at 0x0100C + 64 * 15; queue 16 has no second
  // address.
  b.Port().Write(0x02200 + 4 * 15, 0xA000);
  EXPECT_EQ(b.Port().Read(0x0100C + 64 * 15), 0xA000u);
  EXPECT_EQ(b.Port().Read(0x0100C + 64 * 16), 0u);
}

// Word 9 points to port 0's block at 0x20 and word 10 to port 1's at 0x30; each block's words 1 to
// 3 hold the station address, and all other words are 0xFFFF.
std::vector<uint16_t> EepromWithLanBlocks() {
  std::vector<uint16_t> words(64, 0xFFFF);
  words[9] = 0x20;
  words[0x21] = 0x1100;
  words[0x22] = 0x3322;
  words[0x23] = 0x5544;
  words[10] = 0x30;
  words[0x31] = 0x1B00;
  words[0x32] = 0x3D2C;
  words[0x33] = 0x5F4E;
  return words;
}

TEST(XarnMacModelTest, DeviceResetRestoresThePortAndLoadsItsStationAddress) {
  XarnBoard b(Board("xarn = xvbe\nfunctions = 2\neeprom_words = 64\n"), EepromWithLanBlocks());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port(1);
  // Words 0x1100, 0x3322 and 0x5544 give RAL 0x33221100 and RAH 0x80005544, with bit 31 of RAH
  // set.
  EXPECT_EQ(b.Port(0).Read(0x05400), 0x33221100u) << "loaded at power-on from port 0's block";
  EXPECT_EQ(b.Port(0).Read(0x05404), 0x80005544u);
  EXPECT_EQ(port.Read(0x05400), 0x3D2C1B00u) << "port 1's block";
  EXPECT_EQ(port.Read(0x05404), 0x80005F4Eu);
  port.Write(0x05400, 0xFFFFFFFF);
  port.Write(XarnMac::kAutoc, 0x1234);
  b.Port(0).Write(XarnMac::kAutoc, 0x5678);
  // The 0x40 written beside the reset is discarded, because CTRL returns to its power-on value
  // with only the reset bit showing.
  port.Write(XarnMac::kCtrl, kDeviceReset | 0x40);
  EXPECT_EQ(port.Read(XarnMac::kCtrl), kDeviceReset) << "back at its power-on value, the reset still running";
  EXPECT_EQ(port.Read(XarnMac::kAutoc), 0u);
  EXPECT_EQ(port.Read(0x05400), 0x3D2C1B00u);
  EXPECT_EQ(b.Port(0).Read(XarnMac::kAutoc), 0x5678u) << "the other port is its own";
  // The reset bit clears within 5 microseconds, and only one device reset is counted.
  b.Advance(5 * kUs);
  EXPECT_EQ(port.Read(XarnMac::kCtrl), 0u) << "done within 5 microseconds";
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  // A link reset leaves the registers alone.
  port.Write(XarnMac::kAutoc, 0x1234);
  // A link reset keeps CTRL's other bits (0x40 stays), clears itself, and counts apart from the
  // device resets.
  port.Write(XarnMac::kCtrl, kLinkReset | 0x40);
  EXPECT_EQ(port.Read(XarnMac::kCtrl), kLinkReset | 0x40u);
  b.Advance(5 * kUs);
  EXPECT_EQ(port.Read(XarnMac::kCtrl), 0x40u);
  EXPECT_EQ(port.Read(XarnMac::kAutoc), 0x1234u);
  EXPECT_EQ(b.Counter("nic0.link.resets"), 1u);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
}

TEST(XarnMacModelTest, WithoutALanBlockReceiveAddressZeroStaysClear) {
  // All words are 0xFFFF, so there is no LAN block pointer, and RAH, with its bit 31, stays 0.
  std::vector<uint16_t> words(64, 0xFFFF);
  XarnBoard b(Board("xarn = xvam\neeprom_words = 64\n"), words);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Port().Read(0x05404), 0u);
}

TEST(XarnMacModelTest, MasterDisableQuietsTheBusAfterFiftyMicroseconds) {
  for (bool fault : {false, true}) {
    XarnBoard b(Board(std::string("xarn = xvbe\nfunctions = 2\nfault_master_pending = ") + (fault ? "1" : "0")));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port(1);
    // Port 1's STATUS also has bit 2 set; port 0's STATUS reads only kRequestsPending.
    EXPECT_EQ(port.Read(XarnMac::kStatus), kRequestsPending | 1u << 2) << "port 1";
    port.Write(XarnMac::kCtrl, kMasterDisable);
    // 45 microseconds after master disable the requests are still pending; 10 more (55 in all)
    // clear them unless fault_master_pending is set.
    b.Advance(45 * kUs);
    EXPECT_EQ(port.Read(XarnMac::kStatus) & kRequestsPending, kRequestsPending);
    b.Advance(10 * kUs);
    EXPECT_EQ(port.Read(XarnMac::kStatus) & kRequestsPending, fault ? kRequestsPending : 0u);
    EXPECT_EQ(b.Port(0).Read(XarnMac::kStatus), kRequestsPending) << "the other port is untouched";
    // Clearing master disable brings the pending bit back at once.
    port.Write(XarnMac::kCtrl, 0);
    EXPECT_EQ(port.Read(XarnMac::kStatus) & kRequestsPending, kRequestsPending);
  }
}

TEST(XarnMacModelTest, ConfigurationWords) {
  struct Case {
    const char *lines;
    uint16_t link, device_status, msix_control_at, msix_table_size;
  } cases[] = {
      {"xarn = xvbe\npcie_speed = 2\npcie_width = 8\nmsix_vectors = 32\n", 0x82, 0, 0x72, 31},
      {"xarn = xvam\npcie_speed = 1\npcie_width = 4\nmsix_vectors = 20\nfault_transactions_pending = 1\n", 0x41, 0x20,
       0x62, 19},
      {"xarn = xveu\npcie_speed = 3\npcie_width = 1\n", 0x13, 0, 0x72, 63},
  };
  for (const Case &c : cases) {
    XarnBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Config(XarnMac::kLinkStatus), c.link) << c.lines;
    EXPECT_EQ(b.Config(XarnMac::kLinkCapabilities), c.link) << c.lines;
    EXPECT_EQ(b.Config(XarnMac::kDeviceStatus), c.device_status) << c.lines;
    // Byte 0x51, the MSI capability's next pointer, names the MSI-X capability two bytes before
    // its control word; that capability's ID is 0x11 and its next pointer is 0xA0.
    EXPECT_EQ(b.Config(0x51, 1), c.msix_control_at - 2u) << "MSI points at MSI-X";
    EXPECT_EQ(b.Config(c.msix_control_at - 2, 1), 0x11u) << c.lines;
    EXPECT_EQ(b.Config(c.msix_control_at - 1, 1), 0xA0u) << "and MSI-X at PCI Express";
    EXPECT_EQ(b.Config(c.msix_control_at) & 0x7FF, c.msix_table_size) << c.lines;
  }
  XarnBoard b(Board("xarn = xvbe\ncompletion_timeout = 6\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // The 16-bit device control 2 word starts at the configured completion_timeout.
  EXPECT_EQ(b.Config(XarnMac::kDeviceControl2), 6u);
  // Only bits 4:0 stick: 0xFFEE & 0x1F = 0x0E.
  b.Function().ConfigWrite(XarnMac::kDeviceControl2, 2, 0xFFEE);
  EXPECT_EQ(b.Config(XarnMac::kDeviceControl2), 0x0Eu) << "the time-out value and its disable bit are writable";
  b.Function().ConfigWrite(XarnMac::kLinkStatus, 2, 0);
  EXPECT_EQ(b.Config(XarnMac::kLinkStatus), 0x82u) << "the link is read-only";
}

TEST(XarnMacModelTest, SecurityReadyFollowsTheDisableBitAfterAMillisecond) {
  for (bool fault : {false, true}) {
    XarnBoard b(Board(std::string("xarn = xvbe\nfault_sec_rx_never_ready = ") + (fault ? "1" : "0")));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    // 0x3 sets bit 1 of the control; ready follows it only after a full millisecond, and never
    // with fault_sec_rx_never_ready.
    port.Write(XarnMac::kSecRxCtrl, 0x3);
    b.Advance(990 * kUs);
    EXPECT_EQ(port.Read(XarnMac::kSecRxStat), 0u);
    b.Advance(10 * kUs);
    EXPECT_EQ(port.Read(XarnMac::kSecRxStat), fault ? 0u : 1u);
    // 0x1 clears bit 1; ready keeps its old state for the next millisecond, then drops.
    port.Write(XarnMac::kSecRxCtrl, 0x1);
    EXPECT_EQ(port.Read(XarnMac::kSecRxStat), fault ? 0u : 1u) << "still the old state";
    b.Advance(1000 * kUs);
    EXPECT_EQ(port.Read(XarnMac::kSecRxStat), 0u);
    EXPECT_EQ(port.Read(XarnMac::kSecRxCtrl), 0x1u);
  }
}

TEST(XarnMacModelTest, StatisticsHoldTheSeedUntilReadAndAfterADeviceReset) {
  struct Case {
    const char *personality;
    uint32_t counter;
    bool counts;
  } cases[] = {
      {"xvbe", 0x04000, true},  {"xvbe", 0x08704 + 8 * 15, true}, {"xvbe", 0x03FC0, false},
      {"xvam", 0x03FC0, true},  {"xvam", 0x06034 + 64 * 15, true}, {"xvam", 0x041A4, false},
      {"xveu", 0x01430, true},  {"xvdo", 0x0CF90, true},
  };
  for (const Case &c : cases) {
    // stats_seed = 9 preloads every counter this personality counts; offsets it does not count
    // read 0.
    XarnBoard b(Board(std::string("xarn = ") + c.personality + "\nstats_seed = 9\n"));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    EXPECT_EQ(port.Read(c.counter), c.counts ? 9u : 0u) << c.personality << std::hex << " 0x" << c.counter;
    EXPECT_EQ(port.Read(c.counter), 0u) << "cleared by the read";
    // The device reset puts the seed back into the cleared counter.
    port.Write(XarnMac::kCtrl, kDeviceReset);
    EXPECT_EQ(port.Read(c.counter), c.counts ? 9u : 0u);
  }
}

TEST(XarnMacModelTest, FunctionsSwapAndThePortShows) {
  XarnBoard b(Board("xarn = xvdo\nfunctions = 2\nlan_swap = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // Bit 29: no firmware keeps the link, so its management clock is gated.
  EXPECT_EQ(b.Port(0).Read(XarnMac::kFactps), 0x60000000u);
  b.Port(0).Write(XarnMac::kFactps, 0);
  // FACTPS ignores writes; bits 29 and 30 stay.
  EXPECT_EQ(b.Port(0).Read(XarnMac::kFactps), 0x60000000u) << "read-only";
  // With lan_swap = 1, function 1 still reads 0x4 in STATUS bits 3:2.
  EXPECT_EQ(b.Port(1).Read(XarnMac::kStatus) & 0xC, 0x4u);
}

TEST(XarnMacModelTest, SoftwareSemaphoreIsTheControllers) {
  struct Case {
    const char *faults;
    uint32_t first_read, after_swesmbi;
  } cases[] = {{"", 0x0, 0x3}, {"fault_smbi_stuck = 1\n", 0x1, 0x3}, {"fault_swesmbi_held = 1\n", 0x0, 0x1}};
  for (const Case &c : cases) {
    XarnBoard b(Board(std::string("xarn = xvbe\nfunctions = 2\n") + c.faults));
    ASSERT_TRUE(b.ok) << b.error;
    // One SWSM is shared by both ports: a read that finds bit 0 clear sets it, so port 1's read
    // then finds it taken.
    EXPECT_EQ(b.Port(0).Read(XarnMac::kSwsm), c.first_read) << c.faults;
    EXPECT_EQ(b.Port(1).Read(XarnMac::kSwsm), 0x1u) << "the first read took it, for both ports";
    b.Port(0).Write(XarnMac::kSwsm, 0x3);
    EXPECT_EQ(b.Port(1).Read(XarnMac::kSwsm), c.after_swesmbi) << c.faults;
    // Writing 0 frees both bits, so port 1's next read is a first read again and takes bit 0.
    b.Port(0).Write(XarnMac::kSwsm, 0x0);
    EXPECT_EQ(b.Port(1).Read(XarnMac::kSwsm), c.first_read) << c.faults;
  }
}

TEST(XarnMacModelTest, ResourceSemaphoreKeepsTheFirmwaresResources) {
  XarnBoard b(Board("xarn = xvbe\nfunctions = 2\nfw_holds = 0x402\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // fw_holds = 0x402 shifted left 5 gives 0x8040.
  EXPECT_EQ(b.Port(0).Read(XarnMac::kSwFwSync), 0x8040u) << "firmware resources at mask << 5";
  b.Port(0).Write(XarnMac::kSwFwSync, 0x0405);
  // Software's bits are ORed beside the firmware's: 0x8040 | 0x0405 = 0x8445.
  EXPECT_EQ(b.Port(1).Read(XarnMac::kSwFwSync), 0x8445u);
  b.Port(1).Write(XarnMac::kSwFwSync, 0x80000000u);
  // A write with software's bits clear drops only software's resources; two writes are counted.
  EXPECT_EQ(b.Port(0).Read(XarnMac::kSwFwSync), 0x8040u) << "software cannot give the firmware's back";
  EXPECT_EQ(b.Counter("nic0.swfw.writes"), 2u);
  // The later copper families' register semaphore in bit 31.
  XarnBoard copper(Board("xarn = xveu\n"));
  ASSERT_TRUE(copper.ok) << copper.error;
  NicRegisterFile &port = copper.Port();
  // On xveu, bit 31 is a semaphore: a read that finds it clear returns 0 and sets it.
  EXPECT_EQ(port.Read(XarnMac::kSwFwSync), 0u) << "this read took it";
  EXPECT_EQ(port.Read(XarnMac::kSwFwSync), 0x80000000u);
  port.Write(XarnMac::kSwFwSync, 0x80000001u);
  EXPECT_EQ(port.Read(XarnMac::kSwFwSync), 0x80000001u) << "a written 1 keeps it";
  port.Write(XarnMac::kSwFwSync, 0x00000001u);
  EXPECT_EQ(port.Read(XarnMac::kSwFwSync), 0x00000001u) << "a written 0 frees it";
}

// Writes a command block into the window and starts it.
void Send(NicRegisterFile &port, const std::vector<uint32_t> &words) {
  // Command words go to consecutive window words; HICR bit 1 is then set with its other bits kept,
  // so bit 0 (enable) is preserved.
  for (uint32_t i = 0; i < words.size(); ++i) port.Write(XarnMac::kHostWindow + 4 * i, words[i]);
  port.Write(XarnMac::kHicr, port.Read(XarnMac::kHicr) | 0x2);
}

TEST(XarnMacModelTest, TheFirmwareAnswersTheDriverInformationCommand) {
  struct Case {
    const char *what;
    std::vector<uint32_t> command;
    uint32_t reply;
    uint64_t version;
  } cases[] = {
      {"driver information", {0x130005DD, 0x02030401, 0x01}, 0x220100DD, 0x01020304},
      {"a wrong checksum", {0x140005DD, 0x02030401, 0x01}, 0x140005DD, 0},
      {"another command", {0x00000431, 0x12345678}, 0x00000431, 0},
  };
  for (const Case &c : cases) {
    XarnBoard b(Board("xarn = xvbe\nmng = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    // With mng = 1, HICR's enable bit reads 1; after Send it reads 0x3 (pending).
    EXPECT_EQ(port.Read(XarnMac::kHicr), 0x1u);
    Send(port, c.command);
    EXPECT_EQ(port.Read(XarnMac::kHicr), 0x3u) << c.what;
    b.Advance(1000 * kUs);
    // After a millisecond the command bit clears and bit 2 sets (0x5), whether or not the command
    // was understood.
    EXPECT_EQ(port.Read(XarnMac::kHicr), 0x5u) << c.what;
    EXPECT_EQ(port.Read(XarnMac::kHostWindow), c.reply) << c.what;
    EXPECT_EQ(port.Read(XarnMac::kHostWindow + 4), c.command[1]) << "the data stays as written";
    EXPECT_EQ(b.Counter("nic0.hic.commands"), 1u);
    EXPECT_EQ(b.Counter("nic0.hic.driver_version"), c.version) << c.what;
  }
}

TEST(XarnMacModelTest, HostInterfaceWithoutManageabilityOrAnswer) {
  XarnBoard off(Board("xarn = xvbe\n"));
  ASSERT_TRUE(off.ok) << off.error;
  // Without mng, HICR reads 0, enable included.
  EXPECT_EQ(off.Port().Read(XarnMac::kHicr), 0u);
  XarnBoard silent(Board("xarn = xvam\nmng = 1\nfault_fw_no_answer = 1\n"));
  ASSERT_TRUE(silent.ok) << silent.error;
  Send(silent.Port(), {0x130005DD, 0x02030401, 0x01});
  // A full simulated second: with fault_fw_no_answer the command never completes and no version is
  // recorded.
  silent.Advance(1000000 * kUs);
  EXPECT_EQ(silent.Port().Read(XarnMac::kHicr), 0x3u) << "the command stays pending";
  EXPECT_EQ(silent.Counter("nic0.hic.driver_version"), 0u);
}

// The link-change cause (EICR bit 20) is set each time the link goes up or down and cleared by
// the read that reports it.
TEST(XarnMacModelTest, TheInterruptCauseShowsEachLinkChangeOnce) {
  constexpr uint32_t kLinkChange = 1u << 20, kLinkUp = 1u << 30;
  // The link comes up within the 1 ms autoneg_ms, so the first Advance sees it up.
  XarnBoard b(Board("xarn = xvbe\nautoc = 0x6000\npartner_speeds = 0x80\nautoneg_ms = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  EXPECT_EQ(port.Read(sim::XarnLink::kEicr), 0u) << "no link yet";
  b.Advance(1000 * kUs);
  EXPECT_EQ(port.Read(sim::XarnLink::kEicr), kLinkChange) << "up";
  EXPECT_EQ(port.Read(sim::XarnLink::kEicr), 0u) << "the read cleared it";
  port.Write(sim::XarnLink::kAutoc, 0x2000);  // another mode: a new attempt, the link drops
  EXPECT_EQ(port.Read(sim::XarnLink::kLinks) & kLinkUp, 0u);
  // The drop sets the cause at once, before any time passes.
  EXPECT_EQ(port.Read(sim::XarnLink::kEicr), kLinkChange) << "down";
  b.Advance(1000 * kUs);
  EXPECT_EQ(port.Read(sim::XarnLink::kLinks) & kLinkUp, kLinkUp);
  EXPECT_EQ(port.Read(sim::XarnLink::kEicr), kLinkChange) << "up again";
}

}  // namespace
