// The firmware status report: each field's line from its bits, the values outside the lists, the
// phase-status line of the phases that have one, and the copy-out rule.
#include "runtime/fw_status_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Report(uint32_t Fwsts1, uint32_t Fwsts2 = 0, uint32_t FlashLog = 0, uint32_t Config = 0) {
  char Buffer[kFwStatusReportSize];
  const uint64_t Length = FormatFwStatusReport(Fwsts1, Fwsts2, FlashLog, Config, Buffer, sizeof Buffer);
  EXPECT_EQ(Length, strlen(Buffer));
  return std::string(Buffer, Length);
}

std::string Line(const char *Label, const char *Value) {
  char Text[kFwStatusLineSize];
  snprintf(Text, sizeof Text, "%-40s%s\n", Label, Value);
  return Text;
}

// With every word zero each field decodes its value 0. Phase 0 has a phase-status list, so the
// PhaseStatus line appears, and it is followed by an extra blank line before the config-status
// line.
TEST(FwStatusReport, AllZeroWordsGiveTheFirstValueOfEveryList) {
  const std::string Expected =
      Line("  CurrentState:", "Reset") + Line("  ManufacturingMode:", "Disabled") +
      Line("  FlashPartition:", "Valid") + Line("  OperationalState:", "Transitioning") +
      Line("  InitComplete:", "Initializing") + Line("  BUPLoadState:", "Success") +
      Line("  ErrorCode:", "No Error") + Line("  ModeOfOperation:", "Normal") +
      Line("  SPI Flash Log:", "Not Present") + Line("  Phase:", "ROM/Preboot") +
      Line("  ICC:", "No valid OEM data, ICC not programmed") + Line("  QX File System Corrupted:", "No") +
      Line("  PhaseStatus:", "BEGIN") + "\n" + Line("  FPF and QX Config Status:", "Not committed");
  EXPECT_EQ(Report(0), Expected);
}

// One input: the four status words and the one line that must appear somewhere in their report.
// Fields a case does not set stay zero.
struct FieldCase {
  const char *Name;
  uint32_t Fwsts1, Fwsts2, FlashLog, Config;
  std::string Line;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const FieldCase &Case, std::ostream *Out) { *Out << Case.Name; }

// From the FWSTS2 cases: the phase is in bits 28-31 and the phase status in bits 16-23. Each phase
// with a status list names its own codes, and codes missing from a list show as UNKNOWN. For phase
// 0, 0xFF and 0xFE are named and 22 is not. For phase 3, 69 is unknown but 49 and 123 are named.
// For phase 5, 12 is unknown and 17 is named. Every expected PhaseStatus line carries an extra
// "\n", because a blank line follows it.
class FwStatusField : public ::testing::TestWithParam<FieldCase> {};

// The line is found by substring, so line order and the other fields go unchecked. The whole
// report is streamed on failure.
TEST_P(FwStatusField, ShowsTheLine) {
  const FieldCase &Case = GetParam();
  const std::string Text = Report(Case.Fwsts1, Case.Fwsts2, Case.FlashLog, Case.Config);
  EXPECT_NE(Text.find(Case.Line), std::string::npos) << Text;
}

// From the FWSTS1 cases: CurrentState is in bits 0-3, ManufacturingMode in bit 4, FlashPartition
// in bit 5 and OperationalState in bits 6-8. InitComplete is bit 9, BUPLoadState is bit 10,
// ErrorCode starts at bit 12 and ModeOfOperation starts at bit 16. Out-of-list values differ by
// field. CurrentState, OperationalState, ErrorCode and Phase show the number, so 0xE gives
// "Unknown (14)". ModeOfOperation 9 shows only "Unknown". The flash-log word uses bit 2 and the
// config word uses bits 30-31.
INSTANTIATE_TEST_SUITE_P(
    Words, FwStatusField,
    ::testing::Values(
        FieldCase{"StateNormal", 0x5, 0, 0, 0, Line("  CurrentState:", "Normal")},
        FieldCase{"StateKestrumPlugged", 0xD, 0, 0, 0, Line("  CurrentState:", "Kestrum enabled: SXB is plugged in")},
        FieldCase{"StateUnknownShowsNumber", 0xE, 0, 0, 0, Line("  CurrentState:", "Unknown (14)")},
        FieldCase{"ManufacturingEnabled", 0x10, 0, 0, 0, Line("  ManufacturingMode:", "Enabled")},
        FieldCase{"FlashPartitionInvalid", 0x20, 0, 0, 0, Line("  FlashPartition:", "Invalid")},
        FieldCase{"OperationalStateThreeIsUnknown", 3u << 6, 0, 0, 0, Line("  OperationalState:", "Unknown (3)")},
        FieldCase{"OperationalStateFwError", 7u << 6, 0, 0, 0,
                  Line("  OperationalState:", "FW error when CM0 with no UMA")},
        FieldCase{"InitComplete", 1u << 9, 0, 0, 0, Line("  InitComplete:", "Complete")},
        FieldCase{"BupFailure", 1u << 10, 0, 0, 0, Line("  BUPLoadState:", "Failure")},
        FieldCase{"ErrorPgExit", 5u << 12, 0, 0, 0, Line("  ErrorCode:", "PG exit Failure")},
        FieldCase{"ErrorSixShowsNumber", 6u << 12, 0, 0, 0, Line("  ErrorCode:", "Unknown Failure (6)")},
        FieldCase{"ModeZubiUnsecured", 5u << 16, 0, 0, 0, Line("  ModeOfOperation:", "Unsecured mode by ZUBI message")},
        FieldCase{"ModeNineWithoutNumber", 9u << 16, 0, 0, 0, Line("  ModeOfOperation:", "Unknown")},
        FieldCase{"FlashLogPresent", 0, 0, 0x4, 0, Line("  SPI Flash Log:", "Present")},
        FieldCase{"PhaseOrvante", 0, 8u << 28, 0, 0, Line("  Phase:", "Orvante")},
        FieldCase{"PhaseNineShowsNumber", 0, 9u << 28, 0, 0, Line("  Phase:", "Unknown (9)")},
        FieldCase{"IccProgrammed", 0, 3u << 1, 0, 0, Line("  ICC:", "Valid OEM data, ICC programmed")},
        FieldCase{"FileSystemCorrupted", 0, 1u << 6, 0, 0, Line("  QX File System Corrupted:", "Yes")},
        FieldCase{"RomDoReset", 0, 0xFFu << 16, 0, 0, Line("  PhaseStatus:", "DO_RESET") + "\n"},
        FieldCase{"RomHalt", 0, 0xFEu << 16, 0, 0, Line("  PhaseStatus:", "HALT") + "\n"},
        FieldCase{"RomGapIsUnknown", 0, 22u << 16, 0, 0, Line("  PhaseStatus:", "UNKNOWN") + "\n"},
        FieldCase{"KernelDs3", 0, 2u << 28 | 29u << 16, 0, 0, Line("  PhaseStatus:", "PM_GO_DS3_RCVD") + "\n"},
        FieldCase{"BringUpCm0Start", 0, 3u << 28 | 49u << 16, 0, 0, Line("  PhaseStatus:", "CM0_START") + "\n"},
        FieldCase{"BringUp69IsUnknown", 0, 3u << 28 | 69u << 16, 0, 0, Line("  PhaseStatus:", "UNKNOWN") + "\n"},
        FieldCase{"BringUpSxbMismatch", 0, 3u << 28 | 123u << 16, 0, 0,
                  Line("  PhaseStatus:", "SXB ID MISMATCH") + "\n"},
        FieldCase{"Idlm12IsUnknown", 0, 5u << 28 | 12u << 16, 0, 0, Line("  PhaseStatus:", "UNKNOWN") + "\n"},
        FieldCase{"IdlmLastCode", 0, 5u << 28 | 17u << 16, 0, 0,
                  Line("  PhaseStatus:", "FAILED_TO_VALIDATE_PIDS_MARKER") + "\n"},
        FieldCase{"ConfigNoMatch", 0, 0, 0, 3u << 30, Line("  FPF and QX Config Status:", "No match")},
        FieldCase{"ConfigMatch", 0, 0, 0, 1u << 30, Line("  FPF and QX Config Status:", "Match")}),
    [](const ::testing::TestParamInfo<FieldCase> &Info) { return std::string(Info.param.Name); });

// Each phase here gets a nonzero status byte (3), and still neither the PhaseStatus line nor its
// trailing blank line appears. The search for "\n\n" confirms the blank line is absent too.
TEST(FwStatusReport, PhasesWithoutAStatusListHaveNoPhaseStatusLine) {
  for (uint32_t Phase : {1u, 4u, 6u, 7u, 8u, 15u}) {
    const std::string Text = Report(0, Phase << 28 | 3u << 16);
    EXPECT_EQ(Text.find("PhaseStatus"), std::string::npos) << Phase;
    EXPECT_EQ(Text.find("\n\n"), std::string::npos) << Phase;
  }
}

// The report is copied only into a buffer strictly larger than the text, so the terminating NUL
// fits. A buffer of exactly the text's size is left untouched and 0 is returned. One more byte
// receives the text plus NUL, and the length without the NUL comes back. A null buffer returns 0
// whatever size is passed.
TEST(FwStatusReport, CopiesOutOnlyIntoABufferLargerThanTheReport) {
  const std::string Whole = Report(0);
  std::string Exact(Whole.size(), '#');
  EXPECT_EQ(FormatFwStatusReport(0, 0, 0, 0, Exact.data(), static_cast<uint32_t>(Exact.size())), 0u);
  EXPECT_EQ(Exact, std::string(Whole.size(), '#'));
  std::string Larger(Whole.size() + 1, '#');
  EXPECT_EQ(FormatFwStatusReport(0, 0, 0, 0, Larger.data(), static_cast<uint32_t>(Larger.size())), Whole.size());
  EXPECT_EQ(Larger, Whole + '\0');
  EXPECT_EQ(FormatFwStatusReport(0, 0, 0, 0, nullptr, 1024), 0u);
}

TEST(FwStatusReport, AppendersAddToAReport) {
  // The appenders take no buffer size. Text must already hold a NUL-terminated string and have
  // room for the lines that get added.
  char Text[kFwStatusReportSize] = "x\n";
  AppendSpiFlashLogLine(0x4, Text);
  AppendPhaseStatusLine(4u << 28, Text);
  AppendFwsts2Lines(2u << 28 | 13u << 16, Text);
  // The appenders add after the existing "x\n". AppendPhaseStatusLine contributes only the Phase
  // line for phase 4, a phase without a status list. AppendFwsts2Lines, given phase 2 and status
  // 13, adds the ICC, file-system and PhaseStatus lines but no Phase line. So the two calls'
  // phases need not agree.
  EXPECT_EQ(std::string(Text), "x\n" + Line("  SPI Flash Log:", "Present") + Line("  Phase:", "Privilege Micro-Kernel") +
                                   Line("  ICC:", "No valid OEM data, ICC not programmed") +
                                   Line("  QX File System Corrupted:", "No") +
                                   Line("  PhaseStatus:", "UNKNOWN_FLASH_DEVICE") + "\n");
}

}  // namespace
