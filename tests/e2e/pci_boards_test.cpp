#include <gtest/gtest.h>

#include <string>

#include "tests/support/kiv_run.h"

namespace {

struct PciBoardCase {
  const char *name;
  const char *ini;
};

// Test listings show a case by its name, never by its bytes (which change from build to build).
void PrintTo(const PciBoardCase &c, std::ostream *os) { *os << c.name; }

const PciBoardCase kCases[] = {
    {"SlotWithNic", "[pcie_port0]\npresent = 1\n[nic0]\npresent = 1\nfunctions = 2\n"},
    {"FourNics", "[nic0]\npresent = 1\n[nic1]\npresent = 1\nbus = 2\n[nic2]\npresent = 1\nbus = 3\n"
                 "[nic3]\npresent = 1\nbus = 4\n"},
    {"NoTables", "[tables]\nrsdp = 0\n"},
    {"EveryTable", "[tables]\nasf = 1\npir_size = 48\nibft_nic1 = 0x0100\n[pcie_port0]\npresent = 1\n"},
    {"WindowDisabled", "[chipset]\npciex_enabled = 0\n[nic0]\npresent = 1\n"},
};

// Boards with a PCI Express slot, network functions and the firmware tables varied still run the
// tool: the version option starts and stops the platform layer on each and succeeds.
// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class VersionOnPciBoards : public ::testing::WithParamInterface<PciBoardCase>, public kiv_e2e::KivRun {};

TEST_P(VersionOnPciBoards, RunsAndSucceeds) {
  WriteBoard(GetParam().ini);
  auto run = Kiv("-VER");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Boards, VersionOnPciBoards, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PciBoardCase> &info) { return std::string(info.param.name); });

}  // namespace
