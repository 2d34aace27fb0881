// Whole runs of kiv that talk to the simulated engine: disabling it, resetting the board, writing
// its flash region, and the engine's faults. The board is the 512 KB one: descriptor 0x0000, GbE
// 0x1000, PDR 0x3000, QX 0x5000 up to 0x3FFFF, BIOS the upper half.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::Occurrences;
using kiv_e2e::RunResult;

constexpr char kSmallBoard[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
constexpr char kMobileChipset[] = "[chipset]\nlpc_device_id = 0x9C43\n";
constexpr uint32_t kQxBase = 0x5000;
constexpr uint32_t kQxEnd = 0x40000;
constexpr uint64_t kFifteenSecondsUs = 15000000;

class EngineRun : public KivRun {
 protected:
  void Board(const std::string &extra = "") {
    WriteBoard(std::string(kSmallBoard) + extra);
    std::ofstream(work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
  }
  std::map<std::string, uint64_t> Counters() const {
    std::map<std::string, uint64_t> values;
    std::istringstream in(Read(board + "/last-run.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t equal = line.find(" = ");
      if (equal != std::string::npos) values[line.substr(0, equal)] = std::stoull(line.substr(equal + 3));
    }
    return values;
  }
  static bool Has(const RunResult &run, const std::string &text) { return run.output.find(text) != std::string::npos; }
};

// The disable reaches the engine within the poll's limit; the state file keeps it for the next
// run, which is refused without a request.
TEST_F(EngineRun, ADisabledEngineStaysDisabledInTheNextRun) {
  Board();
  RunResult run = Kiv("-DISABLEQX");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "The QX is disabled. \n\nKIV Operation Successful.\n")) << run.output;
  EXPECT_EQ(Counters()["engine.disable_requests"], 1u);
  EXPECT_LT(Counters()["clock.virtual_us"], kFifteenSecondsUs);

  run = Kiv("-DISABLEQX");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "The QX failed to disable. \n\nError 395: QX already disabled\nKIV Operation Failed.\n"))
      << run.output;
  EXPECT_EQ(Counters()["zubi.connects"], 0u);
  EXPECT_EQ(Counters()["engine.disable_requests"], 0u);
}

// A global reset brings a disabled engine back, so it can be disabled again.
TEST_F(EngineRun, AGlobalResetEndsTheDisable) {
  Board("[engine]\nstate = state.txt\n");
  std::ofstream(board + "/state.txt") << "disabled = 1\n";
  RunResult run = Kiv("-GRESET");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "Successfully set the Global Reset bit\n")) << run.output;
  EXPECT_EQ(Counters()["board.resets.global"], 1u);
  EXPECT_EQ(Counters()["zubi.connects"], 0u);  // the reset bit held: no engine request
  EXPECT_EQ(Read(board + "/state.txt"), "disabled = 0\n");

  run = Kiv("-DISABLEQX");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Counters()["engine.disable_requests"], 1u);
}

// The poll marks go to the console only, never into the verbose log; the time is whole seconds.
TEST_F(EngineRun, AVerboseDisableShowsItsProgress) {
  Board("[engine]\ntrace = 1\ndisable_delay_ms = 2500\n");
  RunResult run = Kiv("-DISABLEQX -VERBOSE log.txt");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run,
                  "Disabling the QX \nDisabling the QX . . .    QX disabling time: 3.0 seconds. \nQX is Disabled. \n"
                  "The QX is disabled. \n"))
      << run.output;
  const std::string log = Read("log.txt");
  EXPECT_TRUE(log.find("Disabling the QX    QX disabling time: 3.0 seconds. \n") != std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, ". . "), 0u);
  const std::string trace = Read(board + "/zubi-trace.txt");
  EXPECT_EQ(Occurrences(trace, "host->engine client 7 4: FF 10 00 00\n"), 1u) << trace;
  EXPECT_TRUE(trace.find("host->engine bus 4: 07 07 01 00\nengine->host bus 4: 87 07 01 00\n") != std::string::npos)
      << trace;
}

TEST_F(EngineRun, AWriteOfTheEngineRegionDisablesARunningEngineFirst) {
  Board();
  ASSERT_EQ(Kiv("-VER").exit_code, 0);
  std::ifstream in(board + "/flash.bin", std::ios::binary);
  std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(image.size(), 0x80000u);
  // One changed block keeps the run short; the whole region is still compared and verified.
  for (uint32_t a = kQxBase + 0x2000; a < kQxBase + 0x3000; ++a) image[a] = static_cast<char>(a * 13 + 1);
  std::ofstream(work + "/image.bin", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

  RunResult run = Kiv("-F image.bin -QX -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Counters()["engine.disable_requests"], 1u);
  std::ifstream after(board + "/flash.bin", std::ios::binary);
  std::vector<char> flash{std::istreambuf_iterator<char>(after), {}};
  ASSERT_EQ(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin() + kQxBase, image.begin() + kQxEnd, flash.begin() + kQxBase));
}

// Without the reset bit the engine is asked to reset, and the board's reset is a cold one.
TEST_F(EngineRun, AGlobalResetThatCannotSetItsBitResetsTheEngineByRequest) {
  Board("[chipset]\nglobal_reset_holds = 0\n[engine]\ntrace = 1\n");
  RunResult run = Kiv("-GRESET");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "Could not set the GlobalReset bit\n")) << run.output;
  EXPECT_EQ(Counters()["engine.reset_requests"], 1u);
  EXPECT_EQ(Counters()["board.resets.cold"], 1u);
  EXPECT_EQ(Counters()["board.resets.global"], 0u);
  EXPECT_EQ(Occurrences(Read(board + "/zubi-trace.txt"), "host->engine client 7 8: 00 10 00 00 03 04 00 00\n"), 1u);
}

TEST_F(EngineRun, OnAMobileBoardTheGlobalResetDrivesGpio30UnlessToldNo) {
  Board(kMobileChipset);
  RunResult run = Kiv("-VERBOSE -GRESET");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "GPIO Base Address: 0x500 \n")) << run.output;
  EXPECT_EQ(Counters()["gpio.writes"], 4u);
  EXPECT_EQ(Counters()["board.resets.global"], 1u);

  run = Kiv("-GRESET NO");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Counters()["gpio.writes"], 0u);
  EXPECT_EQ(Counters()["board.resets.global"], 1u);
}

// An engine in recovery mode: the user is asked first; "n" stops it before any request, "y" lets
// the disable go on.
TEST_F(EngineRun, AnEngineInRecoveryModeIsDisabledOnlyAfterTheQuestion) {
  Board("[engine]\nfwsts1 = 0x90000252\nfwsts2 = 0x60000001\n");
  const std::string question = "Do you wish to proceed with the flash write operation?";
  RunResult run = Kiv("-DISABLEQX", "n\n");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "QX firmware is in recovery mode. We recommend to use the firmware update tool")) << run.output;
  EXPECT_TRUE(Has(run, question)) << run.output;
  EXPECT_TRUE(Has(run, "\nError 543: Detected QX in recovery mode.\n")) << run.output;
  EXPECT_EQ(Counters()["zubi.connects"], 0u);

  run = Kiv("-DISABLEQX", "y\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Counters()["engine.disable_requests"], 1u);
}

struct FaultCase {
  const char *name;
  const char *board;
  const char *args;
  const char *error;  // the closing error line; null for a run that succeeds
  uint64_t requests;  // disable and reset requests the engine saw
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class EngineFault : public ::testing::WithParamInterface<FaultCase>, public EngineRun {};

TEST_P(EngineFault, TheRunEndsInThePartsStatus) {
  const FaultCase &c = GetParam();
  Board(c.board);
  RunResult run = Kiv(c.args);
  auto counters = Counters();
  EXPECT_EQ(counters["engine.disable_requests"] + counters["engine.reset_requests"], c.requests);
  if (c.error) {
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_TRUE(Has(run, c.error)) << run.output;
    EXPECT_EQ(Occurrences(run.output, c.error), 1u) << run.output;
  } else {
    EXPECT_EQ(run.exit_code, 0) << run.output;
  }
}

constexpr char kNoContact[] = "\nError 397: There was a communications error between KIV and the QX.\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineFault,
    ::testing::Values(
        FaultCase{"NoEngineProtocol", "[engine]\nzubi = 0\n", "-DISABLEQX", kNoContact, 0},
        FaultCase{"NoHciClient", "[engine]\nabsent_clients = hci\n", "-DISABLEQX", kNoContact, 0},
        FaultCase{"NoFlowControl", "[engine]\nfault_no_flow_control = 1\n", "-DISABLEQX", kNoContact, 0},
        FaultCase{"ConnectRefused", "[engine]\nfault_connect_status = 1\n", "-DISABLEQX", kNoContact, 0},
        FaultCase{"UndefinedEngineState", "[engine]\nfwsts1 = 0x90010255\n", "-DISABLEQX", nullptr, 1},
        FaultCase{"ConnectStatus2", "[engine]\nfault_connect_status = 2\n", "-DISABLEQX", nullptr, 1},
        FaultCase{"DuplicateGuid", "[engine]\nfault_duplicate_guid = 1\n", "-DISABLEQX", nullptr, 1},
        FaultCase{"DisconnectRefused", "[engine]\nfault_disconnect_status = 1\n", "-DISABLEQX", nullptr, 1},
        FaultCase{"DisableIgnored", "[engine]\nfault_disable_ignored = 1\n", "-DISABLEQX",
                  "\nError 396: The request to disable the QX failed.\n", 1},
        FaultCase{"RequestTooLong", "[engine]\nmax_message_length = 2\n", "-DISABLEQX -VERBOSE",
                  "\nError 28: Communication error between application and Brenz(R) QX module: Request QX Reset", 0},
        FaultCase{"ResetRequestTooLong", "[chipset]\nglobal_reset_holds = 0\n[engine]\nmax_message_length = 4\n",
                  "-GRESET", "\nError 393: Setting Global Reset Failed\n", 0},
        FaultCase{"ResetOfADisabledEngine", "[chipset]\nglobal_reset_holds = 0\n[engine]\nfwsts1 = 0x90030255\n",
                  "-GRESET", "\nError 393: Setting Global Reset Failed\n", 0},
        FaultCase{"ResetRequestCannotConnect", "[chipset]\nglobal_reset_holds = 0\n[engine]\nabsent_clients = hci\n",
                  "-GRESET", "\nError 393: Setting Global Reset Failed\n", 0}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

}  // namespace
