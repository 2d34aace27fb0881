// Whole runs of the engine commands under the engine's faults: each failure is printed once. A
// layer that prints an error must also record it as the last one printed, or main prints it a
// second time on the way out.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::RunResult;

struct Fault {
  const char *name;
  const char *keys;  // [engine] lines of board.ini
};
struct Command {
  const char *name;
  const char *args;
};
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }
void PrintTo(const Command &command, std::ostream *out) { *out << command.name; }

class ErrorOnce : public ::testing::WithParamInterface<std::tuple<Fault, Command>>, public kiv_e2e::KivRun {};

TEST_P(ErrorOnce, EachErrorIsPrintedOnce) {
  WriteBoard(std::string("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\n") + std::get<0>(GetParam()).keys);
  const RunResult run = Kiv(std::get<1>(GetParam()).args);
  EXPECT_NE(run.exit_code, 0) << run.output;
  std::map<std::string, int> printed;
  const std::regex error("Error (\\d+): ");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), error); it != std::sregex_iterator(); ++it) {
    ++printed[(*it)[1].str()];
  }
  EXPECT_FALSE(printed.empty()) << run.output;
  for (const auto &[number, times] : printed) EXPECT_EQ(times, 1) << "error " << number << "\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ErrorOnce,
    ::testing::Combine(::testing::Values(Fault{"EmptyReplies", "fault_empty_reply = 1\n"},
                                         Fault{"FailedRead", "fault_read_fails = 1\n"},
                                         Fault{"NoFlowControl", "fault_no_flow_control = 1\n"}),
                       ::testing::Values(Command{"Commit", "-COMMIT"}, Command{"Read", "-R \"OEM Tag\""},
                                         Command{"Update", "-U -N OEM_TAG -V 0x1"}, Command{"BaseFile", "-ZADARO"},
                                         Command{"FuseRead", "-READFPF VYR"}, Command{"FuseCommit", "-COMMITFPF VYR"},
                                         Command{"Disable", "-DISABLEQX -Y"}, Command{"PartId", "-GETPID pid.bin"},
                                         Command{"TokenErase", "-ERASETOKEN 1"})),
    [](const ::testing::TestParamInfo<std::tuple<Fault, Command>> &info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
