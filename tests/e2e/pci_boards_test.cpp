#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/kiv_run.h"

using kiv_e2e::KivRun;

// Boards with a PCI Express slot, network functions and the firmware tables varied still run the
// tool: the version option starts and stops the platform layer on each and succeeds.
TEST_F(KivRun, VersionRunsOnBoardsWithASlotNetworkFunctionsAndVariedTables) {
  struct Case {
    const char *name;
    const char *ini;
  } cases[] = {
      {"slot_with_nic", "[pcie_port0]\npresent = 1\n[nic0]\npresent = 1\nfunctions = 2\n"},
      {"four_nics", "[nic0]\npresent = 1\n[nic1]\npresent = 1\nbus = 2\n[nic2]\npresent = 1\nbus = 3\n"
                    "[nic3]\npresent = 1\nbus = 4\n"},
      {"no_tables", "[tables]\nrsdp = 0\n"},
      {"every_table", "[tables]\nasf = 1\npir_size = 48\nibft_nic1 = 0x0100\n[pcie_port0]\npresent = 1\n"},
      {"window_disabled", "[chipset]\npciex_enabled = 0\n[nic0]\npresent = 1\n"},
  };
  for (const Case &c : cases) {
    WriteBoard(c.ini);
    auto run = Kiv("-VER");
    EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << c.name << "\n" << run.output;
  }
}
