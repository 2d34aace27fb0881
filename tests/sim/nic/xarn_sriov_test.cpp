// SR-IOV of the simulated 10 GbE controllers: the capability, a VF's function reset seen from both
// sides, the buffer claims of the mailbox, the cause and reset-event registers, the PF stand-in's
// answers, and a device reset of the port.
#include "sim/nic/xarn/xarn_sriov.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using S = sim::XarnSriov;
constexpr uint64_t kUs = 1000;
// Bit 26 is written to a VF's control word to start its function reset, and to the port's register
// 0 for the device reset in the last exchange test.
constexpr uint32_t kFunctionReset = 1u << 26;

std::string Board(const std::string &nic_lines) {
  // functions = 2 gives the board two port functions, 0 and 1, each with its own SR-IOV capability
  // and mailbox.
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfunctions = 2\n" + nic_lines;
}

class SriovBoard : public nic_test::NicBoard {
 public:
  explicit SriovBoard(const std::string &lines) : NicBoard(Board(lines)) {}
  sim::NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
  // Width defaults to 2 bytes because most capability fields checked here are 16 bits.
  uint32_t Config(uint16_t offset, unsigned width = 2, uint8_t f = 0) { return Function(1, 0, f).ConfigRead(offset, width); }
  // The VF side of VF vf's mailbox control word; reads of it can clear bits, as reset done and the
  // PF acknowledgement show.
  uint32_t VfControl(uint32_t vf) { return Port().Read(S::kVfMailbox + 4 * vf); }
};

TEST(XarnSriovModelTest, TheCapabilityDescribesTheVfsAndKeepsItsControls) {
  struct Case {
    const char *lines;
    uint16_t total, offset, stride, vf_device;
  } cases[] = {{"xarn = xvbe\n", 64, 0x180, 2, 0x10ED},
               {"xarn = xvdo\ntotal_vfs = 32\nvf_offset = 0x80\nvf_stride = 4\n", 32, 0x80, 4, 0x1515}};
  for (const Case &c : cases) {
    SriovBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    // Both port functions report the same capability values.
    for (uint8_t f : {0, 1}) {
      EXPECT_EQ(b.Config(S::kCapability, 2, f), 0x0010u);
      EXPECT_EQ(b.Config(S::kTotalVfs, 2, f), c.total) << c.lines;
      EXPECT_EQ(b.Config(S::kFirstVfOffset, 2, f), c.offset);
      EXPECT_EQ(b.Config(S::kVfStride, 2, f), c.stride);
      EXPECT_EQ(b.Config(S::kVfDeviceId, 2, f), c.vf_device);
    }
    // All ones written 4 bytes wide to NumVFs read back as 0xFFFF, so only the low 16 bits are
    // kept.
    b.Function().ConfigWrite(S::kNumVfs, 4, 0xFFFFFFFFu);
    b.Function().ConfigWrite(S::kControl, 2, 0xFFFF);
    EXPECT_EQ(b.Config(S::kNumVfs, 4), 0xFFFFu) << "NumVFs is 16 bits";
    // Of all ones written, the control word keeps only bits 0 and 3, 0x9.
    EXPECT_EQ(b.Config(S::kControl), 0x9u) << "VF enable and VF memory space";
    EXPECT_EQ(b.Config(S::kNumVfs, 2, 1), 0u) << "each port has its own";
  }
}

TEST(XarnSriovModelTest, OnlyTheSecondGenerationAndIntegratedCopperFamiliesHaveIt) {
  // xveu boards also need an msix_bar line; neither family exposes the capability, so it reads 0.
  for (const char *lines : {"xarn = xvam\n", "xarn = xveu\nmsix_bar = 0xF7F00000\n"}) {
    SriovBoard b(lines);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Config(S::kCapability), 0u) << lines;
  }
  // 65 is one past the limit, so building the board fails and its error names the rule.
  SriovBoard bad("xarn = xvbe\ntotal_vfs = 65\n");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("total_vfs must be at most 64"), std::string::npos) << bad.error;
}

// A VF's header is on the bus while VF enable is on and NumVFs counts it, at the routing the
// capability gives (device from bits 4:0, function bits 1:0 from bits 6:5, bit 2 the port's
// function bit 0), naming the port's vendor and the VF device ID.
TEST(XarnSriovModelTest, EachEnabledVfHasAHeaderWhereItsRoutingPutsIt) {
  SriovBoard b("xarn = xvbe\nvendor_id = 0x8086\ndevice_id = 0x10FB\nsubsystem_id = 0x0003\nrevision_id = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  // Looks up a VF's header by device and function; a null result means no header is on the bus
  // there.
  auto header = [&b](uint8_t device, uint8_t function) { return b.board.machine().FindPciFunction({0, 1, device, function}); };
  // Port 0's VFs 0 and 1 at routings 0x30 and 0x32 (device 16 and 18, function 1); port 1's VF 0
  // at device 16, function 5.
  EXPECT_EQ(header(16, 1), nullptr) << "nothing before VF enable";
  // NumVFs is set before VF enable; with it at 1 only VF 0 appears.
  b.Function().ConfigWrite(S::kNumVfs, 2, 1);
  b.Function().ConfigWrite(S::kControl, 2, 0x9);
  // Routing 0x30: bits 4:0 give device 16, bits 6:5 = 01 give function 1, and port 0 adds nothing
  // at bit 2.
  ASSERT_NE(header(16, 1), nullptr);
  EXPECT_EQ(header(18, 1), nullptr) << "NumVFs counts one";
  EXPECT_EQ(header(16, 5), nullptr) << "the other port's VFs are its own";
  sim::PciFunction &vf = *header(16, 1);
  // The VF device ID sits in the high half and the configured vendor_id in the low half.
  EXPECT_EQ(vf.ConfigRead(0x00, 4), 0x10ED8086u);
  EXPECT_EQ(vf.ConfigRead(0x08, 4), 0x02000001u) << "class 0x020000, the port's revision";
  EXPECT_EQ(vf.ConfigRead(0x2C, 4), 0x0003FFFEu) << "the port's subsystem IDs";
  EXPECT_EQ(vf.ConfigRead(0x10, 4), 0u) << "no BAR of its own";
  vf.ConfigWrite(0x04, 2, 0xFFFF);
  // Of all ones written to the command register, only bit 2 is kept.
  EXPECT_EQ(vf.ConfigRead(0x04, 2), 0x4u) << "bus master alone";
  // Raising NumVFs to 2 adds VF 1 at device 18 without rebuilding VF 0.
  b.Function().ConfigWrite(S::kNumVfs, 2, 2);
  EXPECT_NE(header(18, 1), nullptr);
  EXPECT_EQ(header(16, 1)->ConfigRead(0x04, 2), 0x4u) << "a VF already there stays as it was";
  b.Function(1, 0, 1).ConfigWrite(S::kNumVfs, 2, 1);
  // Port 1 turns on VF enable alone (0x1), without the memory-space bit, and still gets its
  // header.
  b.Function(1, 0, 1).ConfigWrite(S::kControl, 2, 0x1);
  ASSERT_NE(header(16, 5), nullptr);
  EXPECT_EQ(header(16, 5)->ConfigRead(0x00, 4), 0x10ED8086u);
  b.Function().ConfigWrite(S::kControl, 2, 0);
  EXPECT_EQ(header(16, 1), nullptr) << "VF enable off: the VFs are gone";
  EXPECT_EQ(header(18, 1), nullptr);
  // Turning VF enable back on recreates VF 0 with its command register at 0, not the 0x4 set at
  // 287.
  b.Function().ConfigWrite(S::kControl, 2, 0x1);
  EXPECT_EQ(header(16, 1)->ConfigRead(0x04, 2), 0u) << "back from reset";
}

// The port's window reads and writes a dword of a VF's header: the command names the VF (bits
// 21:16) and the dword (bits 11:2) while bit 31 enables it; a VF not on the bus reads all ones.
TEST(XarnSriovModelTest, TheWindowReachesAVfsHeader) {
  SriovBoard b("xarn = xvbe\nvendor_id = 0x8086\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Function().ConfigWrite(S::kNumVfs, 2, 2);
  b.Function().ConfigWrite(S::kControl, 2, 0x9);
  sim::NicRegisterFile &port = b.Port();
  // Bit 31 enables the window, VF 1 goes in bits 21:16, and dword 0 means config offset 0.
  port.Write(S::kConfigCommand, 0x80000000u | 1u << 16);
  EXPECT_EQ(port.Read(S::kConfigData), 0x10ED8086u) << "VF 1's IDs";
  // Dword field 1 in bits 11:2 is 0x4, so this selects VF 1's command register.
  port.Write(S::kConfigCommand, 0x80000004u | 1u << 16);
  port.Write(S::kConfigData, 0x4);
  EXPECT_EQ(b.board.machine().FindPciFunction({0, 1, 18, 1})->ConfigRead(0x04, 2), 0x4u) << "VF 1's bus master";
  EXPECT_EQ(b.board.machine().FindPciFunction({0, 1, 16, 1})->ConfigRead(0x04, 2), 0u) << "VF 0 untouched";
  // The first command leaves bit 31 clear; the second names VF 2, which NumVFs = 2 leaves off the
  // bus.
  for (uint32_t command : {0x00000004u | 1u << 16, 0x80000000u | 2u << 16}) {
    port.Write(S::kConfigCommand, command);
    EXPECT_EQ(port.Read(S::kConfigData), 0xFFFFFFFFu) << std::hex << command << ": window off, or no VF 2";
    port.Write(S::kConfigData, 0);
  }
  EXPECT_EQ(b.board.machine().FindPciFunction({0, 1, 18, 1})->ConfigRead(0x04, 2), 0x4u);
}

TEST(XarnSriovModelTest, AVfResetShowsInProgressThenDoneOnceAndRaisesItsEvent) {
  struct Case {
    const char *lines;
    uint32_t vf, event_at, shown_again_at;
  } cases[] = {{"xarn = xvbe\n", 35, 0x704, 0x1C0}, {"xarn = xvbe\n", 3, 0x700, 0x600}, {"xarn = xvdo\n", 40, 0x704, 0}};
  for (const Case &c : cases) {
    SriovBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    // The reset bit is written together with 0x5 to show the other bits of the VF's control word
    // survive the reset.
    b.Port().Write(S::kVfCtrl + 4 * c.vf, kFunctionReset | 0x5);
    const uint32_t bit = 1u << (c.vf % 32);
    EXPECT_EQ(b.Port().Read(c.event_at), bit);
    if (c.shown_again_at) {
      EXPECT_EQ(b.Port().Read(c.shown_again_at), bit);
    }
    // The reset bit still reads back while the reset is in progress.
    EXPECT_EQ(b.Port().Read(S::kVfCtrl + 4 * c.vf), kFunctionReset | 0x5) << "in progress, other bits kept";
    EXPECT_EQ(b.VfControl(c.vf), S::kVfResetInProgress);
    // Fifty microseconds are enough for the VF reset to finish.
    b.Advance(50 * kUs);
    EXPECT_EQ(b.VfControl(c.vf), S::kVfResetDone);
    EXPECT_EQ(b.VfControl(c.vf), 0u) << "reset done is cleared by its read";
    // Once the reset is done, bit 26 clears and 0x5 remains.
    EXPECT_EQ(b.Port().Read(S::kVfCtrl + 4 * c.vf), 0x5u);
    if (c.shown_again_at) b.Port().Write(c.shown_again_at, bit);
    EXPECT_EQ(b.Port().Read(c.event_at), bit) << "the read-only view clears nothing";
    // Writing the bit back to the event word clears it, unlike the write to the second view at
    // 345.
    b.Port().Write(c.event_at, bit);
    EXPECT_EQ(b.Port().Read(c.event_at), 0u);
    // Each board counts the single reset it ran.
    EXPECT_EQ(b.Counter("nic0.vf.resets"), 1u);
  }
}

TEST(XarnSriovModelTest, AStuckResetNeverEnds) {
  SriovBoard b("xarn = xvbe\nfault_vf_reset_stuck = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Port().Write(S::kVfCtrl, kFunctionReset);
  // Ten milliseconds, two hundred times the normal 50 µs, still leave the reset in progress.
  b.Advance(10000 * kUs);
  EXPECT_EQ(b.VfControl(0), S::kVfResetInProgress);
}

TEST(XarnSriovModelTest, OneSideHoldsTheBufferAndItsSignalGivesItUp) {
  // With pf_agent = 0 nothing answers the VF, so the test plays the PF through pf_control itself.
  SriovBoard b("xarn = xvbe\npf_agent = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  const uint32_t vf = 17, pf_control = S::kPfMailbox + 4 * vf, vf_control = S::kVfMailbox + 4 * vf;
  // Each VF owns 64 bytes of mailbox memory; VF 17's second word is kMemory + 1088 + 4.
  const uint32_t word1 = S::kMemory + 64 * vf + 4;
  b.Port().Write(word1, 0x1111);
  // With neither side claiming the buffer the write is dropped, reads give 0, and the refusal is
  // counted.
  EXPECT_EQ(b.Port().Read(word1), 0u) << "nobody holds the buffer";
  EXPECT_EQ(b.Counter("nic0.mailbox.refused"), 1u);

  b.Port().Write(vf_control, S::kVfClaim);
  b.Port().Write(pf_control, S::kPfClaim);
  // The PF's claim fails while the VF holds the buffer, so pf_control reads 0.
  EXPECT_EQ(b.Port().Read(pf_control), 0u) << "the VF holds it";
  EXPECT_EQ(b.Port().Read(vf_control) & S::kVfClaim, S::kVfClaim);
  b.Port().Write(word1, 0x2222);
  // The request gives up the VF's claim (checked at 377) and raises VF 17's cause bit.
  b.Port().Write(vf_control, S::kVfReq);
  // VF 17 lands in the word after 0x710, at bit 17 - 16 = 1.
  EXPECT_EQ(b.Port().Read(0x714), 1u << 1) << "VF 17's request: second cause word, bit 1";
  EXPECT_EQ(b.Port().Read(vf_control) & S::kVfClaim, 0u);
  // Writing the bit back clears the cause.
  b.Port().Write(0x714, 1u << 1);
  EXPECT_EQ(b.Port().Read(0x714), 0u);

  b.Port().Write(pf_control, S::kPfClaim);
  EXPECT_EQ(b.Port().Read(pf_control), S::kPfClaim);
  // With the buffer now the PF's, it reads the word the VF wrote while holding it.
  EXPECT_EQ(b.Port().Read(word1), 0x2222u);
  // The acknowledgement releases the PF's claim and shows the VF its ack bit.
  b.Port().Write(pf_control, S::kPfAck);
  EXPECT_EQ(b.Port().Read(pf_control), 0u);
  EXPECT_EQ(b.Port().Read(vf_control), S::kVfPfAck) << "the VF sees the acknowledgement once";
  EXPECT_EQ(b.Port().Read(vf_control), 0u);
}

TEST(XarnSriovModelTest, TheStandInAnswersEachMessage) {
  struct Case {
    const char *lines;
    uint32_t word0, words, reply0;
  } cases[] = {
      {"", 2, 3, 0xA0000002u},
      {"pf_refuses_mac = 1\n", 2, 3, 0x60000002u},
      {"", 3 | 2u << 16, 16, 0xA0020003u},
      {"", 4 | 1u << 16, 2, 0xA0010004u},
      {"", 5, 2, 0xA0000005u},
      {"", 6 | 1u << 16, 3, 0xA0010006u},
      {"", 8, 3, 0xA0000008u},
      {"", 9, 1, 0x60000009u},
  };
  for (const Case &c : cases) {
    SriovBoard b(std::string("xarn = xvbe\nvf_mac = 0x0A0B0C0D0E0F\n") + c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    // VF 5's buffer starts at kMemory + 320.
    const uint32_t vf = 5, control = S::kVfMailbox + 4 * vf, memory = S::kMemory + 64 * vf;
    // The reset first: its reply carries the address and no clear-to-send yet.
    b.Port().Write(control, S::kVfClaim);
    b.Port().Write(memory, 1);
    // Word 0 holds 1, the reset message, sent before any other message.
    b.Port().Write(control, S::kVfReq);
    EXPECT_EQ(b.Port().Read(control), S::kVfPfAck | S::kVfPfSts);
    EXPECT_EQ(b.Port().Read(memory), 0x80000001u);
    // vf_mac 0x0A0B0C0D0E0F is laid out first byte lowest: four bytes in word 1, the last two in
    // the low half of word 2.
    EXPECT_EQ(b.Port().Read(memory + 4), 0x0D0C0B0Au);
    EXPECT_EQ(b.Port().Read(memory + 8) & 0xFFFF, 0x0F0Eu);
    EXPECT_EQ(b.Port().Read(memory + 12), 0u) << "filter type 0";
    // The VF acknowledges the reset reply before sending the case's message.
    b.Port().Write(control, S::kVfAck);
    EXPECT_EQ(b.Port().Read(0x710), 0u) << "the stand-in takes requests and acknowledgements";

    b.Port().Write(control, S::kVfClaim);
    b.Port().Write(memory, c.word0);
    b.Port().Write(memory + 4, 0x1234);
    b.Port().Write(control, S::kVfReq);
    EXPECT_EQ(b.Port().Read(control), S::kVfPfAck | S::kVfPfSts) << std::hex << c.word0;
    EXPECT_EQ(b.Port().Read(memory), c.reply0) << std::hex << c.word0;
    EXPECT_EQ(b.Port().Read(memory + 4), 0x1234u) << "the request's words stay";
    // Two messages per board: the reset and the case's own.
    EXPECT_EQ(b.Counter("nic0.pf_agent.messages"), 2u);
  }
}

TEST(XarnSriovModelTest, ADeviceResetOfThePortEndsEveryVfExchange) {
  SriovBoard b("xarn = xvbe\npf_agent = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  // VF 2's control sits at kVfMailbox + 8; it claims, fills its buffer at kMemory + 128 and raises
  // a request that nothing answers.
  b.Port().Write(S::kVfMailbox + 8, S::kVfClaim);
  b.Port().Write(S::kMemory + 128, 0x77);
  b.Port().Write(S::kVfMailbox + 8, S::kVfReq);
  // VF 40's reset is left in progress so the device reset can be seen to end it.
  b.Port().Write(S::kVfCtrl + 4 * 40, kFunctionReset);
  b.Port(1).Write(S::kVfMailbox, S::kVfClaim);
  // Bit 26 at the port's register 0 is the device reset, for port 0 only.
  b.Port().Write(0x0, kFunctionReset);
  b.Advance(10 * kUs);
  EXPECT_EQ(b.Port().Read(0x710), 0u);
  EXPECT_EQ(b.Port().Read(0x704), 0u);
  // The VF's buffer word written at 435 is zeroed, along with the causes and VF 40's reset state.
  EXPECT_EQ(b.Port().Read(S::kMemory + 128), 0u);
  EXPECT_EQ(b.VfControl(40), 0u);
  EXPECT_EQ(b.Port(1).Read(S::kVfMailbox), S::kVfClaim) << "the other port keeps its own";
}

TEST(XarnSriovModelTest, KeptRegistersOfTheVfSetUpAndStatistics) {
  SriovBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  for (uint32_t offset : {0xF000u + 4 * 63, 0x101Cu + 64 * 5, 0x1020u + 64 * 63, 0xD01Cu + 64 * 2, 0x8300u + 4 * 9,
                          0x8400u + 8 * 9, 0x8404u + 8 * 9, 0x5818u, 0x11088u, 0x898u, 0x4900u, 0x8120u,
                          0x4A80u, 0x2F00u, 0x51E0u, 0x8114u}) {
    // Each offset must keep the full 32-bit pattern, so no bit of these registers is read-only or
    // cleared on write.
    b.Port().Write(offset, 0xA5A5A5A5u);
    EXPECT_EQ(b.Port().Read(offset), 0xA5A5A5A5u) << std::hex << offset;
  }
}

}  // namespace
