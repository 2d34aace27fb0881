// The engine's firmware status registers and the engine state checks.
#include "runtime/fw_status.h"

#include <gtest/gtest.h>

#include "tests/support/chipset_board.h"

namespace {

using testing_support::Board;

// Only FWSTS1 and FWSTS2 are set. The default FWSTS2 has phase 6 in bits 28-31 and a zero status
// byte.
sim::ChipsetConfig EngineWith(uint32_t fwsts1, uint32_t fwsts2 = 0x60000000) {
  sim::ChipsetConfig config;
  config.engine.fwsts[0] = fwsts1;
  config.engine.fwsts[1] = fwsts2;
  return config;
}

// Each slot starts at 1, so a call that zeroes its outputs can be told apart from one that leaves
// them alone. Read passes the slots in FWSTS1..FWSTS6 order.
struct Registers {
  uint32_t r[6] = {1, 1, 1, 1, 1, 1};
  ToolStatus Read(int32_t print = 0) { return ReadFwStatusRegisters(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], print); }
};

// The six configured values come back in order. Beforehand CheckZubiStatus returns 0 and
// overwrites the -1 seed with 0, because the engine function is visible.
TEST(FwStatus, SixRegistersComeFromTheEngineFunction) {
  sim::ChipsetConfig config;
  const uint32_t values[6] = {0x90000255, 0x30470000, 0x00000020, 0x00004000, 0x00000001, 0x40000000};
  for (int i = 0; i < 6; ++i) config.engine.fwsts[i] = values[i];
  Board board(config);
  int32_t hidden = -1;
  EXPECT_EQ(CheckZubiStatus(&hidden), 0);
  EXPECT_EQ(hidden, 0);
  Registers regs;
  ASSERT_EQ(regs.Read(1), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(regs.r[i], values[i]) << "FWSTS" << i + 1;
}

// An FWSTS1 of 0 or all ones makes the read return 542. Even so, both outputs still hold what was
// read rather than being cleared.
TEST(FwStatus, Fwsts1ReadingZeroOrAllOnesIsAFailureWithTheRegistersStillGiven) {
  for (uint32_t fwsts1 : {0x00000000u, 0xFFFFFFFFu}) {
    Board board(EngineWith(fwsts1, 0x30470000));
    Registers regs;
    EXPECT_EQ(regs.Read(1), 542);
    EXPECT_EQ(regs.r[0], fwsts1);
    EXPECT_EQ(regs.r[1], 0x30470000u);
  }
}

// Each output is nulled in turn. Any single null among the six gives status 3.
TEST(FwStatus, MissingOutputIsAnInternalError) {
  Board board;
  for (int missing = 0; missing < 6; ++missing) {
    uint32_t r[6] = {};
    uint32_t *out[6] = {&r[0], &r[1], &r[2], &r[3], &r[4], &r[5]};
    out[missing] = nullptr;
    EXPECT_EQ(ReadFwStatusRegisters(out[0], out[1], out[2], out[3], out[4], out[5], 0), 3) << missing;
  }
}

// A hidden engine sets the flag to 1 and sends the reader to the SMBIOS copy. With no record
// present, status 7 returns and every output is zeroed from its seed of 1. Removing the function
// altogether is reported the same way, and it is put back afterwards.
TEST(FwStatus, HiddenOrAbsentEngineFunctionFallsBackToTheSmbiosCopy) {
  sim::ChipsetConfig config;
  config.engine.hidden = true;
  Board board(config);
  int32_t hidden = 0;
  EXPECT_EQ(CheckZubiStatus(&hidden), 0);
  EXPECT_EQ(hidden, 1);
  // No SMBIOS record carries the registers here: the reader's answer comes back unchanged.
  Registers regs;
  EXPECT_EQ(regs.Read(1), 7);
  for (uint32_t value : regs.r) EXPECT_EQ(value, 0u);

  board.machine.RemovePciFunction(sim::Chipset::kEngine);
  EXPECT_EQ(CheckZubiStatus(&hidden), 0);
  EXPECT_EQ(hidden, 1);
  board.machine.AddPciFunction(sim::Chipset::kEngine, &board.chipset->engine());
}

TEST(FwStatus, OneRegisterByNumber) {
  sim::ChipsetConfig config;
  // Each register gets a distinct value in its top and bottom nibble. For example, FWSTS3 is
  // 0x30000003.
  for (int i = 0; i < 6; ++i) config.engine.fwsts[i] = 0x10000001u * static_cast<uint32_t>(i + 1);
  Board board(config);
  for (int8_t n = 1; n <= 6; ++n) {
    uint32_t value = 0;
    EXPECT_EQ(GetFwStatusRegister(n, &value), 0);
    EXPECT_EQ(value, 0x10000001u * static_cast<uint32_t>(n));
  }
  // Numbers outside 1-6 return 3 and zero the output, including ones that wrap in int8_t such as
  // -128 and 127.
  for (int8_t n : {0, 7, -1, -128, 127}) {
    uint32_t value = 0xDEAD;
    EXPECT_EQ(GetFwStatusRegister(n, &value), 3) << int(n);
    EXPECT_EQ(value, 0u);
  }
  EXPECT_EQ(GetFwStatusRegister(1, nullptr), 3);
}

TEST(EngineState, PhaseAndProgressComeFromFwsts2) {
  struct Case {
    uint32_t fwsts2;
    uint8_t phase;
    uint8_t phase_status;
  };
  // The phase is FWSTS2 bits 28-31 and the phase status is bits 16-23. So 0x30470000 gives 3 and
  // 0x47 = 71, and 0x9A010000 gives 9 and 1, because bits 24-27 are ignored.
  for (const Case &c : {Case{0x30470000, 3, 71}, Case{0x80FF0000, 8, 255}, Case{0x9A010000, 9, 1}, Case{0, 0, 0}}) {
    Board board(EngineWith(0x00000005, c.fwsts2));
    uint8_t phase = 0xEE;
    uint8_t phase_status = 0xEE;
    EXPECT_EQ(GetEngineCurrentState(&phase, &phase_status, 1), 0);
    EXPECT_EQ(phase, c.phase);
    EXPECT_EQ(phase_status, c.phase_status);
  }
}

TEST(EngineState, UnreadableRegistersGivePhaseZeroAndTheFailure) {
  Board board(EngineWith(0x00000000, 0x30470000));
  uint8_t phase = 0xEE;
  uint8_t phase_status = 0xEE;
  // Even on the 542 failure both outputs are written as 0, replacing the 0xEE seeds. A null phase
  // pointer gives 3.
  EXPECT_EQ(GetEngineCurrentState(&phase, &phase_status, 0), 542);
  EXPECT_EQ(phase, 0);
  EXPECT_EQ(phase_status, 0);
  EXPECT_EQ(GetEngineCurrentState(nullptr, &phase_status, 0), 3);
}

struct StateCase {
  const char *what;
  uint32_t fwsts1;
  uint32_t fwsts2;
  ToolStatus functional;
  ToolStatus disable;
};

// Mode is FWSTS1 bits 16-19 and state is bits 0-3. Mode 0 passes the functional check. With state
// 2, the disable check returns 543 when FWSTS2 bit 0 is set and 544 when it is clear. Modes 2, 4
// and 5 give 369 from the functional check; mode 3 gives 369 in state 5 (the last test) but 0 in
// state 2. In the disable check, mode 2 and 3 give 395, and 4 and 5 give 394. Any other mode gives
// 369 and 544.
TEST(EngineState, ChecksAnswerByModeStateAndRecoveryConfirmation) {
  const StateCase cases[] = {
      {"normal mode, normal state", 0x00000005, 0x60000000, 0, 0},
      {"normal mode, recovery confirmed", 0x00000002, 0x00000001, 0, 543},
      {"normal mode, recovery unconfirmed", 0x00000002, 0x00000000, 0, 544},
      {"alternate disable", 0x00020005, 0x60000000, 369, 395},
      {"temporary disable in recovery", 0x00030002, 0x60000000, 0, 395},
      {"unsecured by jumper", 0x00040005, 0x60000000, 369, 394},
      {"unsecured by message", 0x00050005, 0x60000000, 369, 394},
      {"mode 1", 0x00010005, 0x60000000, 369, 544},
      {"mode 6", 0x00060005, 0x60000000, 369, 544},
      {"mode 15", 0x000F0005, 0x60000000, 369, 544},
      {"unreadable", 0x00000000, 0x60000000, 542, 542},
  };
  for (const StateCase &c : cases) {
    // A new board per case, so each check reads only that case's registers.
    Board board(EngineWith(c.fwsts1, c.fwsts2));
    EXPECT_EQ(CheckEngineFunctional(), c.functional) << c.what;
    EXPECT_EQ(CheckEngineDisableState(), c.disable) << c.what;
  }
}

TEST(EngineState, EveryCheckSeesTheEngineAsItIsNow) {
  Board board(EngineWith(0x00000005));
  EXPECT_EQ(CheckEngineFunctional(), 0);
  // SetFwsts takes the register number, so 1 is FWSTS1. Mode 3 in state 5 now yields 369 and 395,
  // which shows that no earlier reading is reused.
  board.chipset->engine().SetFwsts(1, 0x00030005);
  EXPECT_EQ(CheckEngineFunctional(), 369);
  EXPECT_EQ(CheckEngineDisableState(), 395);
}

}  // namespace

namespace {

TEST(FwStatusFailures, UnprobeableEngineFunctionReturnsTheReadStatus) {
  Board board;
  // Every configuration access to device 22 fails. CheckZubiStatus, the register read and the
  // functional check all return the resulting platform status unchanged, and the engine is
  // reported hidden.
  board.fault = [](sim::PciAddress a, uint16_t, bool) -> EFI_STATUS {
    return a.device == 22 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  int32_t hidden = 0;
  EXPECT_EQ(CheckZubiStatus(&hidden), static_cast<int32_t>(0xC86A4003));
  EXPECT_EQ(hidden, 1);
  Registers regs;
  EXPECT_EQ(regs.Read(1), static_cast<int32_t>(0xC86A4003));
  EXPECT_EQ(CheckEngineFunctional(), static_cast<int32_t>(0xC86A4003));
}

TEST(FwStatusFailures, RegistersBeyondAFailedConfigurationReadStayZero) {
  Board board;
  // Only register 0x3C of device 22 fails, and that offset lies below FWSTS1 at 0x40. The result
  // is 542 rather than the platform status, and all six outputs are zeroed from their seed of 1.
  board.fault = [](sim::PciAddress a, uint16_t reg, bool) -> EFI_STATUS {
    return a.device == 22 && reg == 0x3C ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  Registers regs;
  EXPECT_EQ(regs.Read(0), 542);
  for (uint32_t value : regs.r) EXPECT_EQ(value, 0u);
}

}  // namespace
