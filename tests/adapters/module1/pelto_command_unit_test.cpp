// Module 1's command unit: the command handshake, the first block, appending blocks to the
// suspended list, the configuration byte map and the interrupt mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/devicegen_i.h"
#include "src/adlregister_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Nic;
using pelto_test::PeltoBoard;

// The default configuration map for revision 8 or later: 22 bytes given and the rest of the 32
// left zero. Tests of a lower revision swap byte 0 for 0x16. Bytes 16 and 17, read little-endian,
// give the pause time 0x4000.
constexpr uint8_t kDefaultMap[32] = {0x18, 0x08, 0x00, 0x00, 0x00, 0x00, 0x32, 0x07, 0x01, 0x00, 0x2B,
                                     0x00, 0x60, 0x00, 0xF2, 0x49, 0x00, 0x40, 0xF2, 0x80, 0x3F, 0x05};

// Reads the general pointer register through the library. The read's status is not checked, so a
// failed read shows as 0.
uint32_t Pointer(PeltoBoard &b) {
  uint32_t pointer = 0;
  AdlReadMacRegister32(b.handle, CsrGeneralPointer, &pointer);
  return pointer;
}

// A pointer of 0 leaves the register as it was, so the load-base command uses the 0x1234 written
// first. A nonzero pointer is written before the command and reaches the receive base.
TEST(PeltoCommandTest, ACommandWaitsForTheCommandByteAndWritesThePointerOnlyWhenGiven) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, CsrGeneralPointer, 0x1234), ADL_SUCCESS);
  EXPECT_EQ(_AdlPeltoIssueCsrCommand(b.handle, ADL_PELTO_CU_LOAD_BASE, 0), ADL_SUCCESS);
  EXPECT_EQ(Pointer(b), 0x1234u) << "pointer 0 is not written";
  EXPECT_EQ(b.State().command_base, 0x1234u) << "so the base takes what the register holds";
  EXPECT_EQ(_AdlPeltoIssueCsrCommand(b.handle, ADL_PELTO_RU_LOAD_BASE, 0x5678), ADL_SUCCESS);
  EXPECT_EQ(Pointer(b), 0x5678u);
  EXPECT_EQ(b.State().receive_base, 0x5678u);
}

// The command byte is left holding a resume, and the controller is set never to take a command, so
// the issue polls until it gives up. The test bounds that wait between 500 and 600 us of simulated
// time and checks that neither the pointer nor the command byte changed.
TEST(PeltoCommandTest, ACommandThatIsNeverTakenTimesOutWritingNothing) {
  Nic nic;
  nic.extra = "fault_command_stuck = 1\n";
  PeltoBoard stuck(nic);
  ASSERT_TRUE(stuck.ok()) << stuck.error();
  ASSERT_EQ(stuck.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteMacRegister8(stuck.handle, CsrCommand, ADL_PELTO_CU_RESUME), ADL_SUCCESS);
  uint64_t before = stuck.board.machine().clock().NowUs();
  EXPECT_EQ(_AdlPeltoIssueCsrCommand(stuck.handle, ADL_PELTO_CU_START, 0x9000), pelto_test::kTimeout);
  uint64_t waited = stuck.board.machine().clock().NowUs() - before;
  EXPECT_GE(waited, 500u) << "100 polls 5 us apart";
  EXPECT_LT(waited, 600u);
  EXPECT_EQ(Pointer(stuck), 0u) << "a timed-out command writes nothing";
  EXPECT_EQ(stuck.Bar0(CsrCommand), ADL_PELTO_CU_RESUME);
  EXPECT_NE(stuck.TakeTrace().find("Command failed and timed out (this should not happen)\n"), std::string::npos);
}

// The ring is laid out before the first block is issued. The block's command word is only the
// suspend bit, the pointer names its physical address, and CbToSend moves one node on. 5 us later
// the controller has written status 0xA000 into the block and left the unit suspended on it.
TEST(PeltoCommandTest, TheFirstBlockIsASuspendedNoOperationStartedAtItsAddress) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  AdlPeltoCbNode *first = p.CbToSend;
  _AdlPeltoSetupTransmitStructures(b.handle);
  ASSERT_EQ(_AdlPeltoIssueFirstCb(b.handle), ADL_SUCCESS);
  EXPECT_EQ(first->Virtual->Cmd, 0x4000u);
  EXPECT_EQ(Pointer(b), static_cast<uint32_t>(first->Physical));
  EXPECT_EQ(p.CbToSend, first->Next);
  EXPECT_EQ(p.CommandUnitRunning, 1u);
  EXPECT_EQ(_AdlPeltoGetCuStatus(b.handle), 0x80u) << "active on it";
  b.Advance(5);
  EXPECT_EQ(first->Virtual->Stat, 0xA000u);
  EXPECT_EQ(_AdlPeltoGetCuStatus(b.handle), 0x40u) << "then suspended";
  EXPECT_TRUE(_AdlPeltoIsStatusAckSet(b.handle)) << "the controller tells a block completed";
}

// Opened without AllocateTransmitResources, the resource count is 0. Issuing the first block
// therefore fails with kUnavailable and traces that count, and a start fails the same way.
TEST(PeltoCommandTest, WithoutARingNoFirstBlockIsIssued) {
  PeltoBoard bare;
  ASSERT_TRUE(bare.ok()) << bare.error();
  ASSERT_EQ(bare.Open(), ADL_SUCCESS);
  EXPECT_EQ(_AdlPeltoIssueFirstCb(bare.handle), pelto_test::kUnavailable) << "no ring";
  EXPECT_NE(bare.TakeTrace().find("_AdlPeltoExecuteCb: ResourceCount = 0\n"), std::string::npos);
  EXPECT_EQ(AdlStartAdapter(bare.handle), pelto_test::kUnavailable);
}

TEST(PeltoCommandTest, ABlockNeedsMoreFreeBlocksThanItTakesAndTheNewestKeepsTheSuspendBit) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlAllocateTransmitResources(b.handle, 5, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  // Once the start's blocks completed, its newest stays outstanding under the suspended unit and
  // one block always stays between the ends: 3 of 5 are free. Blocks appended with no time for
  // them to complete take one each.
  struct Step {
    // Whether the step fills a transmit block or a suspend block.
    bool transmit;
    // The free blocks AdlGetTransmitResourceCount reports before the step.
    uint32_t free;
    // What the append returns.
    AdlStatus status;
  } steps[] = {
      {true, 3, ADL_SUCCESS},                  // a transmit block needs three
      {true, 2, pelto_test::kUnavailable},
      {false, 2, ADL_SUCCESS},                 // any other two
      {false, 1, pelto_test::kUnavailable},
  };
  for (const Step &step : steps) {
    // Clears what earlier steps traced, so the check below sees only this step's lines.
    b.TakeTrace();
    uint32_t count = 0;
    ASSERT_EQ(AdlGetTransmitResourceCount(b.handle, &count), ADL_SUCCESS);
    EXPECT_EQ(count, step.free);
    AdlPeltoCbNode *node = b.Private().CbToSend;
    // Neither fill gets data or a length; the two differ only in how many free blocks they need.
    AdlStatus status = step.transmit ? _AdlPeltoExecuteCb(b.handle, nullptr, 0, _AdlPeltoFillTransmitCb)
                                     : _AdlPeltoExecuteCb(b.handle, nullptr, 0, _AdlPeltoFillSuspendCb);
    EXPECT_EQ(status, step.status) << step.free;
    std::string trace = b.TakeTrace();
    // Only a non-transmit append refused for want of blocks writes this line; with one free block
    // left, the count it prints is 1.
    bool traced = trace.find("_AdlPeltoExecuteCb: No resources - ResourceCount = 1\n") != std::string::npos;
    EXPECT_EQ(traced, !step.transmit && status != ADL_SUCCESS) << "a transmit that finds none is not traced";
    // A refused append leaves the ring untouched, so the refused transmit at 2 free is followed by
    // a step that still sees 2.
    if (status != ADL_SUCCESS) {
      EXPECT_EQ(b.Private().CbToSend, node) << "nothing appended";
      continue;
    }
    // On success the suspend bit moves from the previous block to the new one, so the unit stops
    // on the newest block and CbToSend advances past it.
    EXPECT_EQ(node->Virtual->Cmd & 0x4000, 0x4000) << "the new block carries the suspend bit";
    EXPECT_EQ(node->Previous->Virtual->Cmd & 0x4000, 0) << "the previous one lost it";
    EXPECT_EQ(b.Private().CbToSend, node->Next);
  }
}

TEST(PeltoCommandTest, AStartAppendsTwoBlocksBackToBackAndNeedsARingOfFive) {
  // With 4 blocks the start fails and no configure reaches the controller. With 5 the start
  // succeeds and one configure is counted.
  for (uint32_t ring : {4u, 5u}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    ASSERT_EQ(AdlAllocateTransmitResources(b.handle, ring, 0), ADL_SUCCESS);
    EXPECT_EQ(AdlStartAdapter(b.handle), ring == 4 ? pelto_test::kUnavailable : ADL_SUCCESS) << ring;
    b.Advance(100);
    EXPECT_EQ(b.Counter("nic0.cu.configures"), ring == 4 ? 0u : 1u);
    // A block completed and reclaimed makes room again.
    uint8_t map[32];
    uint32_t length = sizeof(map);
    ASSERT_EQ(AdlGetConfigurationByteMap(b.handle, map, &length), ADL_SUCCESS);
    EXPECT_EQ(AdlSetConfigurationByteMap(b.handle, map, &length), ADL_SUCCESS) << ring;
  }
}

TEST(PeltoCommandTest, TheDefaultMapFollowsTheMacType) {
  // These revisions fall on each side of 8. Below 8, byte 0 is 0x16 and 22 bytes are sent; from 8
  // on, byte 0 is 0x18 and 24 bytes are sent. The map read back is the full 32 bytes in each case.
  for (uint8_t revision : {5, 7, 8, 15}) {
    Nic nic;
    nic.revision = revision;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    b.OpenWithRing();
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    b.Advance(100);
    std::vector<uint8_t> want(kDefaultMap, kDefaultMap + 32);
    want[0] = revision < 8 ? 0x16 : 0x18;
    uint8_t map[32];
    uint32_t length = sizeof(map);
    ASSERT_EQ(AdlGetConfigurationByteMap(b.handle, map, &length), ADL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 32), want) << int{revision};
    std::vector<uint8_t> sent = b.State().configuration;
    EXPECT_EQ(sent, std::vector<uint8_t>(want.begin(), want.begin() + (revision < 8 ? 22 : 24))) << int{revision};
    EXPECT_EQ(b.Private().PauseTime, 0x4000u) << "bytes 16-17 of the default map";
  }
}

TEST(PeltoCommandTest, ACallersMapIsSentWithItsPauseTimeAndAShortLengthIsRefused) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  uint8_t map[32];
  std::memcpy(map, kDefaultMap, sizeof(map));
  map[0] = 0x18;
  map[16] = 0x34;
  map[17] = 0x12;
  // 31 bytes are refused by set and get alike, and each writes back the 32 it needs.
  uint32_t length = 31;
  EXPECT_EQ(AdlSetConfigurationByteMap(b.handle, map, &length), pelto_test::kNotEnoughSpace);
  EXPECT_EQ(length, 32u);
  length = 31;
  EXPECT_EQ(AdlGetConfigurationByteMap(b.handle, map, &length), pelto_test::kNotEnoughSpace);
  EXPECT_EQ(length, 32u);
  // A null length is an invalid parameter, while a null map is answered with kInvalidHandle.
  // Neither sends a block, so the configure count stays at the start's 1 and the pause time stays
  // at 0x4000.
  EXPECT_EQ(_AdlPeltoSetConfigurationByteMap(b.handle, map, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlPeltoSetConfigurationByteMap(b.handle, nullptr, &length), pelto_test::kInvalidHandle);
  b.Advance(100);
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 1u) << "nothing sent";
  EXPECT_EQ(b.Private().PauseTime, 0x4000u);

  // length now holds the 32 that the refused get wrote back, so this set passes. Bytes 16 and 17,
  // 0x34 and 0x12, become pause time 0x1234 at once and reach the controller with the second
  // configure.
  ASSERT_EQ(AdlSetConfigurationByteMap(b.handle, map, &length), ADL_SUCCESS);
  EXPECT_EQ(b.Private().PauseTime, 0x1234u);
  b.Advance(100);
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 2u);
  EXPECT_EQ(b.State().configuration[16], 0x34);
  EXPECT_EQ(b.State().configuration[17], 0x12);

  // The map is printed while start or link tracing is on.
  b.TakeTrace();
  _AdlPeltoPrintConfigurationByteMap(b.handle);
  std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("Printing configuration byte map\n"), std::string::npos);
  // Row 0x10 prints bytes 16 to 23: the two changed pause bytes, then the default map's F2 80 3F
  // 05 and two zeros.
  EXPECT_NE(trace.find("0x10: 34 12 F2 80 3F 05 00 00 \n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("0x18: 00 00 00 00 00 00 00 00 \n"), std::string::npos);
  // With bits 0x800 and 0x1000 cleared from the mask, nothing of the map is printed.
  AdlDebugSetMask(pelto_test::kTraceMask & ~(0x800u | 0x1000u));
  _AdlPeltoPrintConfigurationByteMap(b.handle);
  EXPECT_EQ(b.TakeTrace().find("configuration byte map"), std::string::npos);
}

TEST(PeltoCommandTest, InterruptsAreMaskedByBitZeroAlone) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  // The upper bits are preset so the checks show that only bit 0 changes: 0 and 2 give 0xF1, and 1
  // gives 0xF0.
  ASSERT_EQ(AdlWriteMacRegister8(b.handle, CsrInterruptMask, 0xF0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetInterrupts(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(CsrInterruptMask), 0xF1);
  EXPECT_EQ(AdlSetInterrupts(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(CsrInterruptMask), 0xF0);
  EXPECT_EQ(AdlSetInterrupts(b.handle, 2), ADL_SUCCESS) << "anything but 1 masks";
  EXPECT_EQ(b.Bar0(CsrInterruptMask), 0xF1);
  // A copy of the handle at another address is refused by the module's own entry point as an
  // invalid handle.
  AdlAdapterHandle stranger = *b.handle;
  EXPECT_EQ(AdlPeltoSetInterrupts(&stranger, 1), pelto_test::kInvalidHandle);
}

TEST(PeltoCommandTest, TheTransmitUnitGoesOffWithAnEndOfListBlockAndOnWithANewFirstBlock) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  EXPECT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS) << "running already: nothing to do";
  // After the start, three blocks have run: the first block and the two the start appends.
  EXPECT_EQ(b.Counter("nic0.cu.blocks"), 3u);
  // Turning the unit off appends an end-of-list block, the fourth. CommandUnitRunning is 0 at
  // once, and the unit goes idle once the block has run.
  EXPECT_EQ(AdlSetTransmitUnit(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Private().CommandUnitRunning, 0u);
  b.Advance(100);
  EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitIdle);
  EXPECT_EQ(b.Counter("nic0.cu.blocks"), 4u);
  // Turning the unit on again issues a new first block, the fifth, which leaves the unit
  // suspended. A value of 2 changes nothing and adds no block.
  EXPECT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Private().CommandUnitRunning, 1u);
  b.Advance(100);
  EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitSuspended);
  EXPECT_EQ(AdlSetTransmitUnit(b.handle, 2), ADL_SUCCESS) << "neither on nor off";
  EXPECT_EQ(b.Counter("nic0.cu.blocks"), 5u);
  AdlAdapterHandle stranger = *b.handle;
  // The transmit-unit entry point answers success to a handle copy it does not know, unlike the
  // interrupt one above.
  EXPECT_EQ(AdlPeltoSetTransmitUnit(&stranger, 0), ADL_SUCCESS) << "an unknown handle is answered 0";
}

// The end-of-list block takes the unit 5 us, and an active unit ignores a start: turned on again
// at once, the transmit unit waits for the unit to go idle, 100 polls 100 us apart at most.
TEST(PeltoCommandTest, TheTransmitUnitTurnedOnAtOnceWaitsForTheEndOfListBlock) {
  struct Case {
    const char *name;
    const char *extra;
    // What turning the unit on returns, and what the later send returns.
    AdlStatus enable, send;
    uint64_t starts;  // start commands the enable issues
  } cases[] = {
      {"the unit finishes the block", "", ADL_SUCCESS, ADL_SUCCESS, 1},
      {"the unit never goes idle", "fault_command_unit_never_idle = 1\n", pelto_test::kTimeout,
       pelto_test::kStartRequired, 0},
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.extra = c.extra;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    b.OpenWithRing();
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << c.name;
    b.Advance(100);
    ASSERT_EQ(AdlSetTransmitUnit(b.handle, 0), ADL_SUCCESS) << c.name;
    // Right after turning the unit off, the end-of-list block is still running, so turning it on
    // now meets an active unit.
    ASSERT_EQ(b.State().command_unit, sim::Pelto::kUnitActive) << c.name << ": still on its end-of-list block";
    AdlPeltoCbNode *first = b.Private().CbToSend;
    // The command count and the clock are read here so that the enable's own start commands and
    // wait can be measured.
    const uint64_t commands = b.Counter("nic0.cu.commands");
    const uint64_t before = b.board.machine().clock().NowUs();
    EXPECT_EQ(AdlSetTransmitUnit(b.handle, 1), c.enable) << c.name;
    const uint64_t waited = b.board.machine().clock().NowUs() - before;
    EXPECT_EQ(b.Counter("nic0.cu.commands"), commands + c.starts) << c.name;
    if (c.enable == ADL_SUCCESS) {
      // The wait ends once the block's 5 us and one 100 us poll have passed. The pointer then
      // names the first block, and CbToSend has moved past it.
      EXPECT_LT(waited, 200u) << c.name << ": no longer than the block takes, and a poll";
      EXPECT_EQ(Pointer(b), static_cast<uint32_t>(first->Physical)) << c.name;
      EXPECT_EQ(b.Private().CommandUnitRunning, 1u) << c.name;
      EXPECT_EQ(b.Private().CbToSend, first->Next) << c.name;
    } else {
      // When the unit never goes idle, the enable times out after all its polls and issues no
      // start. CommandUnitRunning stays 0, and CbToSend stays on the block it would have issued.
      EXPECT_GE(waited, 10000u) << c.name << ": 100 polls 100 us apart";
      EXPECT_EQ(b.Private().CommandUnitRunning, 0u) << c.name;
      EXPECT_EQ(b.Private().CbToSend, first) << c.name << ": no block issued";
    }
    std::vector<uint8_t> frame(60, 0x5A);
    // After a failed enable the send is refused with kStartRequired and no frame leaves. After a
    // good one the frame is seen once and the unit is suspended on the newest block.
    EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), 60, 100, nullptr), c.send) << c.name;
    b.Advance(1000);
    sim::PeltoState state = b.State();
    if (c.send == ADL_SUCCESS) {
      EXPECT_EQ(state.frames, std::vector<std::vector<uint8_t>>{frame}) << c.name;
      EXPECT_EQ(state.command_unit, sim::Pelto::kUnitSuspended) << c.name << ": on the newest block";
    } else {
      EXPECT_TRUE(state.frames.empty()) << c.name;
      EXPECT_EQ(state.command_unit, sim::Pelto::kUnitActive) << c.name;
    }
  }
}

TEST(PeltoCommandTest, SpareRoutinesOfGeneralControlAndStatus) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  // Bit 2 of general control is set and cleared on its own, the byte going to 0x04 and then back
  // to 0x00.
  _AdlPeltoSetGeneralControlBit2(b.handle);
  EXPECT_EQ(b.Bar0(CsrGeneralControl), 0x04);
  _AdlPeltoClearGeneralControlBit2(b.handle);
  EXPECT_EQ(b.Bar0(CsrGeneralControl), 0x00);
  uint64_t before = b.board.machine().clock().NowUs();
  // Status bit 6 never comes up here, so the wait gives up after at least 10000 us and returns
  // false. The controller is opened but not started and has completed no block, so it shows no
  // status acknowledgement.
  EXPECT_FALSE(_AdlPeltoWaitGeneralStatusBit6(b.handle));
  EXPECT_GE(b.board.machine().clock().NowUs() - before, 10000u) << "1000 polls 10 us apart";
  EXPECT_FALSE(_AdlPeltoIsStatusAckSet(b.handle));
}

}  // namespace
