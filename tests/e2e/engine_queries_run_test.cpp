// Whole runs on a board whose engine has every query client set up: the board takes the keys of
// the firmware-update and remote-management clients and the platform's functions, and no command
// of the tool contacts those clients or loads the capability cache.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::RunResult;

// Gives each engine and chipset key a value; a key the board refused would end the run with exit
// code 3.
constexpr char kQueryBoard[] =
    "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
    "[chipset]\ngraphics = 1\nlan = 1\nwlan_device_id = 0x24F3\n"
    "[engine]\nfwu_capabilities = 0x5\nfwu_features = 0x4\nfwu_platform_type = 0x21\nfwu_oem_id_status = 0\n"
    "wlan_present = 1\nlan_mac = 00:1B:21:AA:BB:CC\nwlan_mac = 00:1B:21:AA:BB:CD\nrdv_state_11 = 2\n"
    "rdv_state_2b = 2\nhci_data_item = ITEM\n";

class EngineQueriesRun : public KivRun {
 protected:
  // Splits each "name = value" line of last-run.txt at its first " = "; for example
  // "zubi.connects.fwu = 0" maps to 0. Lines without " = " are skipped, and a repeated name keeps
  // its last value.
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
};

TEST_F(EngineQueriesRun, NoCommandAsksTheQueryClients) {
  WriteBoard(kQueryBoard);
  for (const char *args : {"-VARS", "-CVARS", "-R \"OEM Tag\"", "-VER"}) {
    SCOPED_TRACE(args);
    const RunResult run = Kiv(args);
    EXPECT_NE(run.exit_code, 3) << run.output;  // the board took its keys
    // Read again after each command, so the counters belong to that run; operator[] yields 0 for a
    // counter the file lacks.
    std::map<std::string, uint64_t> counters = Counters();
    EXPECT_EQ(counters["zubi.connects.rdv"], 0u);
    EXPECT_EQ(counters["zubi.connects.fwu"], 0u);
    EXPECT_EQ(run.output.find("FW Capabilities value is"), std::string::npos);
  }
}

TEST_F(EngineQueriesRun, TheDefaultBoardDocumentsTheKeys) {
  // No board was written, so the board.ini read below is the one this run left.
  const RunResult run = Kiv("-VER");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string ini = Read(board + "/board.ini");
  for (const char *key : {"fwu_capabilities", "fwu_features", "fwu_platform_type", "wlan_present", "lan_mac",
                          "wlan_mac", "fault_fwu_empty_reply", "fault_rdv_status", "graphics", "wlan_device_id"})
    EXPECT_NE(ini.find(key), std::string::npos) << key;
}

// Each value lies just outside its field: a MAC of three bytes, a MAC with a non-hex digit,
// 0x100000000 one past 32 bits, 0x10000 one past 16 bits.
TEST_F(EngineQueriesRun, ValuesTheirFieldsCannotHoldStopTheBoard) {
  const struct {
    const char *ini;
    const char *key;
  } cases[] = {
      {"[engine]\nlan_mac = 00:1B:21\n", "lan_mac"},
      {"[engine]\nwlan_mac = 00:1B:21:AA:BB:ZZ\n", "wlan_mac"},
      {"[engine]\nfwu_capabilities = 0x100000000\n", "fwu_capabilities"},
      {"[chipset]\nwlan_device_id = 0x10000\n", "wlan_device_id"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    WriteBoard(c.ini);
    const RunResult run = Kiv("-VER");
    // Exit code 3 marks a refused board, and the output must name the key.
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.output.find(c.key), std::string::npos) << run.output;
  }
}

}  // namespace
