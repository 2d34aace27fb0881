/*
 * Tests fault injection in the SPI controller model through the SpiBoard fixture. Each test sets
 * config_.faults, either to a controller-wide fault such as stuck_busy or to rules that match a
 * cycle kind, its nth occurrence or an address and then apply an action. It then calls Attach().
 * Checks cover Cycle's returned status, the flash bytes, the counters and the trace.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sim_spi/spi_fixture.h"

namespace spitest {
namespace {

constexpr uint32_t kBios = 0x400000;

TEST_F(SpiBoard, StuckBusyShowsCycleInProgressAndRefusesGo) {
  config_.faults.stuck_busy = true;
  Attach();
  EXPECT_TRUE(Rd(HSFSTS) & SCIP);
  std::memset(Data() + kBios, 0, 4096);
  // The go is refused with FCERR but no DONE, and the erase never reaches the flash.
  EXPECT_EQ(Cycle(ERASE4K, kBios) & (DONE | FCERR), FCERR);
  EXPECT_EQ(Data()[kBios], 0x00);
  EXPECT_TRUE(Rd(HSFSTS) & SCIP);
}

TEST_F(SpiBoard, DoneNeverSetsButTheCycleRuns) {
  config_.faults.done_never_sets = true;
  Attach();
  uint8_t zero = 0;
  LoadWindow(&zero, 1);
  // The cycle runs, yet no status bit ever appears, SCIP included; the trace marks it lost.
  EXPECT_EQ(Cycle(WRITE, kBios, 1) & (DONE | FCERR | AEL | SCIP), 0u);
  EXPECT_EQ(Data()[kBios], 0x00);
  EXPECT_EQ(spi_->controller().trace().back().result, sim::SpiCycleResult::kLost);
  // Errors still latch.
  EXPECT_EQ(Cycle(READ, 0x800000, 1) & (DONE | FCERR), FCERR);
}

TEST_F(SpiBoard, FaultRulesFailTheChosenCycleOnly) {
  struct Case {
    const char *name;
    sim::SpiFaultRule rule;
    uint32_t failing_read;  // index (from 1) of the read that fails, 0 for none
    uint32_t expected;
  } cases[] = {
      {"third read", {sim::SpiCycleKind::kRead, 3, {}, sim::SpiFaultAction::kFcerr}, 3, FCERR},
      {"second read AEL", {sim::SpiCycleKind::kRead, 2, {}, sim::SpiFaultAction::kAel}, 2, AEL},
      {"at address", {{}, 0, kBios + 0x80, sim::SpiFaultAction::kAel}, 3, AEL},
      {"writes only", {sim::SpiCycleKind::kWrite, 0, {}, sim::SpiFaultAction::kFcerr}, 0, 0},
  };
  for (const Case &c : cases) {
    // Resets the faults so one case's rule never carries into the next.
    config_.faults = {};
    config_.faults.rules = {c.rule};
    Attach();
    for (uint32_t i = 1; i <= 4; ++i) {
      // Reads 1 to 4 go to kBios, kBios + 64 and so on; only the chosen read adds its error bit.
      uint32_t want = DONE | (i == c.failing_read ? c.expected : 0);
      EXPECT_EQ(Cycle(READ, kBios + 64 * (i - 1), 64) & (DONE | FCERR | AEL), want) << c.name << " " << i;
    }
  }
}

TEST_F(SpiBoard, ProgramThatDoesNotStickReportsDone) {
  // kNoEffect on writes at kBios + 0x100: the cycle reports DONE, but the bytes stay erased.
  config_.faults.rules = {{sim::SpiCycleKind::kWrite, 0, kBios + 0x100, sim::SpiFaultAction::kNoEffect}};
  Attach();
  uint8_t zeros[64] = {};
  LoadWindow(zeros, 64);
  EXPECT_EQ(Cycle(WRITE, kBios + 0x100, 64) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Data()[kBios + 0x100], 0xFF);
  EXPECT_EQ(Cycle(WRITE, kBios + 0x140, 64) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Data()[kBios + 0x140], 0x00);
  // Only the write that took effect counts as programmed.
  EXPECT_EQ(machine_.counters()["flash.bytes.programmed"], 64u);
}

TEST_F(SpiBoard, CycleTypeReadsBackWrong) {
  config_.faults.cycle_type_readback = 5;
  Attach();
  Wr(HSFSTS, ERASE4K << 17);
  EXPECT_EQ(Rd(HSFSTS) >> 17 & 0xF, 5u);
  // The controller still runs what was written.
  std::memset(Data() + kBios, 0, 16);
  Cycle(ERASE4K, kBios);
  EXPECT_EQ(Data()[kBios], 0xFF);
}

TEST_F(SpiBoard, MismatchedSecondComponentHasAnotherIdAndNoSectorErase) {
  config_.mismatched_second_component = true;
  layout_.component_sizes = {8u << 20, 8u << 20};
  Attach();
  EXPECT_EQ(spi_->flash().TotalSize(), 16u << 20);
  ASSERT_EQ(Cycle(JEDEC, 8u << 20, 3) & (DONE | FCERR), DONE);
  // The second chip answers with an ID different from the first chip's.
  EXPECT_EQ(Rd(FDATA) & 0xFFFFFF, 0x172020u);
  // The second component lies outside every region of the default layout, so look at it
  // without a descriptor.
  spi_->controller().SetOverrides([] {
    sim::SpiOverrides o;
    o.descriptor_valid = false;
    return o;
  }());
  // PowerOn latches the override, so cycles on the second chip pass no region check.
  spi_->PowerOn();
  // The 64 KB-only part erases its own block for a block erase.
  std::memset(Data() + (8u << 20), 0, 0x10000);
  // On the 64 KB-only part, a 4 KB erase becomes a block erase and counts as erase64k.
  EXPECT_EQ(Cycle(ERASE4K, (8u << 20) + 0x1000) & (DONE | FCERR), DONE);
  EXPECT_EQ(Data()[8u << 20], 0xFF);
  EXPECT_EQ(machine_.counters()["spi.cycles.erase64k"], 1u);
  EXPECT_EQ(Cycle(ERASE64K, 8u << 20) & (DONE | FCERR), DONE);
  // The first chip keeps its 4 KB erase.
  EXPECT_EQ(Cycle(ERASE4K, 0x10000) & (DONE | FCERR), DONE);
}

TEST_F(SpiBoard, StuckBusyOrLostDoneCanStrikeTheNthCycleOfAKind) {
  struct Case {
    const char *name;
    sim::SpiFaultAction action;
    uint32_t after;  // status once the second write is waited for
    bool runs;       // the second write reaches the flash
  } cases[] = {
      {"stuck busy", sim::SpiFaultAction::kStuckBusy, SCIP, false},
      {"done never sets", sim::SpiFaultAction::kDoneNeverSets, 0, true},
      {"fcerr without done", sim::SpiFaultAction::kFcerrWithoutDone, FCERR, false},
  };
  for (const Case &c : cases) {
    config_.faults = {};
    // A count of 2 targets the second write; the read and the first write run normally.
    config_.faults.rules = {{sim::SpiCycleKind::kWrite, 2, {}, c.action}};
    Attach();
    EXPECT_EQ(Cycle(READ, kBios, 4) & (DONE | FCERR | SCIP), DONE) << c.name;
    uint8_t zero = 0;
    LoadWindow(&zero, 1);
    EXPECT_EQ(Cycle(WRITE, kBios, 1) & (DONE | FCERR | SCIP), DONE) << c.name;
    EXPECT_EQ(Cycle(WRITE, kBios + 1, 1) & (DONE | FCERR | AEL | SCIP), c.after) << c.name;
    EXPECT_EQ(Data()[kBios + 1], c.runs ? 0x00 : 0xFF) << c.name;
    if (c.action == sim::SpiFaultAction::kStuckBusy) {
      // Once stuck, the controller stays busy and refuses every go until power-on.
      EXPECT_EQ(Cycle(READ, kBios, 4) & (DONE | FCERR | SCIP), FCERR | SCIP);
      spi_->PowerOn();
      EXPECT_EQ(Cycle(READ, kBios, 4) & (DONE | FCERR | SCIP), DONE);
    }
  }
}

TEST_F(SpiBoard, WaitingOnAControllerThatNeverFinishesPassesVirtualTimeCheaply) {
  config_.faults.stuck_busy = true;
  Attach();
  uint64_t start = machine_.clock().NowNs();
  unsigned polls = 0;
  // Each status read advances virtual time; the loop stops after 21 s of it or after 100000 reads.
  while (machine_.clock().NowNs() - start < 21000000000ull && polls < 100000) {
    ASSERT_TRUE(Rd(HSFSTS) & SCIP);
    ++polls;
  }
  // 21 s of a driver's time-out in a few thousand reads.
  EXPECT_LE(polls, 2100u);
}

}  // namespace
}  // namespace spitest
