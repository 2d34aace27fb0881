// Whole runs of the provisioning commands on a 512 KB board: keybox, HDCP receiver, token and
// part id, the engine's state across runs, its faults, and that no key material is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::RunResult;

// A single flash component of 524288 bytes (512 KB). Every fixture board starts from this line,
// and Board() appends an [engine] section after it.
constexpr char kSmallBoard[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
// Both result strings carry their leading and trailing line feeds, so only a whole line of output
// matches, not the phrase inside a longer line.
constexpr char kKeyboxFailed[] = "\nKeybox Provisioning Operation: Failed\n";
constexpr char kKeyboxSuccessful[] = "\nKeybox Provisioning Operation: Successful\n";

// Content made of a marker that is easy to look for, as text and as trace hex.
std::string Secret(const std::string &marker, size_t size) {
  // Repeats the marker until the size is reached and cuts the last copy, so Secret("AB", 5) gives
  // "ABABA". File sizes come out exact, and the tests rely on this when they set 143 against 144
  // bytes or 257 against 256.
  std::string text;
  while (text.size() < size) text += marker;
  return text.substr(0, size);
}
// Spells each byte as a space and two upper-case hex digits, so "K" becomes " 4B". Unsigned char
// keeps bytes above 0x7F from printing as negative values.
std::string TraceHex(const std::string &text) {
  std::string hex;
  // Room for the space, the two digits and the terminator that snprintf writes.
  char pair[4];
  for (unsigned char c : text) {
    std::snprintf(pair, sizeof pair, " %02X", c);
    hex += pair;
  }
  return hex;
}

// Each test starts from the plain small board, and Board() rewrites it with engine keys added.
// Input files go to the work directory. The engine's own files (last-run.txt,
// provisioning-state.txt, the trace) are read from the board directory, which keeps its state
// between the Kiv runs of one test.
class Provisioning : public KivRun {
 protected:
  void SetUp() override { WriteBoard(kSmallBoard); }
  // engine_keys is appended right after the section header, so it must be whole lines ending in a
  // line feed. An empty string gives an [engine] section with no keys.
  void Board(const std::string &engine_keys) { WriteBoard(std::string(kSmallBoard) + "[engine]\n" + engine_keys); }
  void Put(const std::string &name, const std::string &content) {
    // Binary mode writes the bytes exactly as given, so sizes such as 143 or 257 reach the tool
    // unchanged.
    std::ofstream(work + "/" + name, std::ios::binary) << content;
  }
  // The engine's record of the run just made. Tests search it for the calls that run performed.
  std::string LastRun() { return Read(board + "/last-run.txt"); }
  bool Has(const RunResult &run, const std::string &text) { return run.output.find(text) != std::string::npos; }
};

TEST_F(Provisioning, AShortKeyboxNeverReachesTheEngine) {
  // 143 bytes is one short of the 144 used by the passing keybox tests. The tool rejects this file
  // before connecting, so last-run.txt holds no zubi.connects entry.
  Put("kb143", Secret("K", 143));
  RunResult run = Kiv("-PROVKB kb143");
  EXPECT_TRUE(Has(run, kKeyboxFailed)) << run.output;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(LastRun().find("zubi.connects"), std::string::npos) << LastRun();
}

// The keybox outlives a run: -VERIFYKB fails on the fresh board, and only after -PROVKB does a
// separate run verify it.
TEST_F(Provisioning, VerifyFailsUntilAKeyboxIsProvisioned) {
  Put("kb144", Secret("K", 144));
  RunResult before = Kiv("-VERIFYKB");
  EXPECT_TRUE(Has(before, kKeyboxFailed)) << before.output;
  EXPECT_EQ(before.exit_code, 1);
  RunResult provision = Kiv("-PROVKB kb144");
  EXPECT_TRUE(Has(provision, kKeyboxSuccessful)) << provision.output;
  EXPECT_EQ(provision.exit_code, 0);
  RunResult after = Kiv("-VERIFYKB");
  EXPECT_TRUE(Has(after, kKeyboxSuccessful)) << after.output;
  EXPECT_EQ(after.exit_code, 0);
}

TEST_F(Provisioning, TheHdcpReceiverIsNotProvisionedAndRefusesAnOddFile) {
  // 256-byte keys and 522-byte certificates pass elsewhere, so the 257-byte file is what makes the
  // pair invalid. An unprovisioned receiver reads as NOT provisioned, with exit code 1.
  Put("odd", Secret("H", 257));
  Put("cert", Secret("C", 522));
  RunResult before = Kiv("-READHDCP");
  EXPECT_TRUE(Has(before, "\nHDCP Rx has NOT been provisioned.\n")) << before.output;
  EXPECT_EQ(before.exit_code, 1);
  RunResult odd = Kiv("-PROVHDCP odd cert");
  EXPECT_TRUE(Has(odd, "HDCP file invalid.")) << odd.output;
  // Any non-zero exit code is accepted here.
  EXPECT_NE(odd.exit_code, 0);
}

TEST_F(Provisioning, TheHdcpReceiverReportsItsProvisioning) {
  Put("key", Secret("H", 256));
  Put("cert", Secret("C", 522));
  // The certificate is named first here, while other tests name the key first; both orders
  // succeed.
  RunResult provision = Kiv("-PROVHDCP cert key");
  EXPECT_TRUE(Has(provision, "\nHDCP Provisioning Operation: Successful\n\nPlatform must now be rebooted\n"))
      << provision.output;
  EXPECT_EQ(provision.exit_code, 0);
  RunResult after = Kiv("-READHDCP");
  EXPECT_TRUE(Has(after, "\nHDCP Rx has been provisioned.\n")) << after.output;
  EXPECT_EQ(after.exit_code, 0);
}

TEST_F(Provisioning, NothingIsProvisionedAfterManufacturingMode) {
  // Equivalent to Board() with an fwsts1 key. With this register value, both commands refuse, each
  // with its own message. The state file still shows neither item provisioned.
  WriteBoard(std::string(kSmallBoard) + "[engine]\nfwsts1 = 0x90000245\n");
  Put("kb144", Secret("K", 144));
  Put("key", Secret("H", 256));
  Put("cert", Secret("C", 522));
  RunResult keybox = Kiv("-PROVKB kb144");
  EXPECT_TRUE(Has(keybox, kKeyboxFailed)) << keybox.output;
  EXPECT_EQ(keybox.exit_code, 1);
  RunResult hdcp = Kiv("-PROVHDCP key cert");
  EXPECT_TRUE(Has(hdcp, "\nError 536: Can not provision after EOM.\n")) << hdcp.output;
  EXPECT_EQ(hdcp.exit_code, 1);
  EXPECT_NE(Read(board + "/provisioning-state.txt").find("keybox = 0\nhdcp = 0\n"), std::string::npos);
}

TEST_F(Provisioning, ThePartIdIsShownAndSavedAndAnExistingFileKeptOnNo) {
  // Four part-id words. The console prints them in upper-case hex, joined by dashes.
  Board("part_id = 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00\n");
  RunResult run = Kiv("-GETPID pid.bin");
  EXPECT_TRUE(Has(run, "\nProduction FW found.\n\nPart Id: 11223344-55667788-99AABBCC-DDEEFF00\n")) << run.output;
  EXPECT_EQ(run.exit_code, 0);
  const std::string saved = Read("pid.bin");
  // The saved file is 40 bytes. The first word, 0x11223344, sits at offset 24 in little-endian
  // order: 44 33 22 11.
  ASSERT_EQ(saved.size(), 40u);
  EXPECT_EQ(saved.substr(24, 4), "\x44\x33\x22\x11");

  // pid.bin now exists. Answering n on standard input to the overwrite prompt fails with error 454
  // and leaves the old content untouched.
  Put("pid.bin", "old");
  RunResult no = Kiv("-GETPID pid.bin", "n\n");
  EXPECT_TRUE(Has(no, "[pid.bin] file already exists\n")) << no.output;
  EXPECT_TRUE(Has(no, "\nError 454: Confirmation is not received from the user to perform operation.\n"));
  EXPECT_EQ(no.exit_code, 1);
  EXPECT_EQ(Read("pid.bin"), "old");

  // -Y answers the prompt in advance. The rewritten file then equals the first one byte for byte.
  RunResult yes = Kiv("-GETPID pid.bin -Y");
  EXPECT_EQ(yes.exit_code, 0) << yes.output;
  EXPECT_EQ(Read("pid.bin"), saved);
}

// A 100-byte token is written and then erased; afterwards the state file says token = 0.
TEST_F(Provisioning, AWrittenTokenIsErased) {
  Put("token", Secret("T", 100));
  RunResult write = Kiv("-WRITETOKEN token");
  EXPECT_EQ(write.exit_code, 0) << write.output;
  RunResult erase = Kiv("-ERASETOKEN");
  EXPECT_EQ(erase.exit_code, 0) << erase.output;
  EXPECT_NE(Read(board + "/provisioning-state.txt").find("token = 0\n"), std::string::npos);
}

// The state file of an erase that went through says no token is left; a second erase fails.
TEST_F(Provisioning, ASecondEraseFails) {
  Board("");
  // Pre-writes the state a completed erase leaves behind, so this single run acts as the second
  // erase.
  std::ofstream(board + "/provisioning-state.txt") << "keybox = 0\nhdcp = 0\ntoken = 0\n";
  RunResult again = Kiv("-ERASETOKEN");
  EXPECT_TRUE(Has(again, "FW returned status: Erase token failure.\n")) << again.output;
  EXPECT_EQ(again.exit_code, 1);
}

TEST_F(Provisioning, ForcedStatusesAreReported) {
  // These keys force the engine's answers. The keybox shows only the generic failure line, while
  // the HDCP status surfaces as error 537.
  Board("keybox_status = 0xF0004\nhdcp_status = 0x6006\n");
  Put("kb144", Secret("K", 144));
  Put("key", Secret("H", 256));
  Put("cert", Secret("C", 522));
  RunResult keybox = Kiv("-PROVKB kb144");
  EXPECT_TRUE(Has(keybox, kKeyboxFailed)) << keybox.output;
  EXPECT_EQ(keybox.exit_code, 1);
  RunResult hdcp = Kiv("-PROVHDCP key cert");
  EXPECT_TRUE(Has(hdcp, "\nError 537: Certificate verification failed.\n")) << hdcp.output;
  EXPECT_EQ(hdcp.exit_code, 1);
}

// The engine, the trace, the verbose log and the console see headers at most: no keybox, key,
// certificate or token byte stays in the board directory or reaches an output.
TEST_F(Provisioning, NoKeyMaterialIsShownOrKept) {
  // trace = 1 makes the engine write zubi-trace.txt. That file must show <withheld> in place of
  // payloads, which also proves the trace was written.
  Board("trace = 1\n");
  const std::string markers[] = {"KEYBOX-SECRET", "HDCP-KEY-SECRET", "HDCP-CERT-SECRET", "TOKEN-SECRET"};
  Put("kb144", Secret(markers[0], 144));
  Put("key", Secret(markers[1], 256));
  Put("cert", Secret(markers[2], 522));
  Put("token", Secret(markers[3], 100));
  std::string outputs;
  // All three commands must succeed, so the checks below cover runs that really sent the material.
  // Each run writes its own verbose log.
  for (const char *args : {"-PROVKB kb144 -VERBOSE v1.log", "-PROVHDCP key cert -VERBOSE v2.log",
                           "-WRITETOKEN token -VERBOSE v3.log"}) {
    RunResult run = Kiv(args);
    EXPECT_EQ(run.exit_code, 0) << args << run.output;
    outputs += run.output;
  }
  const std::string trace = Read(board + "/zubi-trace.txt");
  EXPECT_NE(trace.find("<withheld>"), std::string::npos);
  for (const std::string &marker : markers) {
    SCOPED_TRACE(marker);
    EXPECT_EQ(outputs.find(marker), std::string::npos);
    // A six-byte prefix of each marker, spelled in trace hex, is enough to spot a payload dumped
    // in the trace.
    EXPECT_EQ(trace.find(TraceHex(marker.substr(0, 6))), std::string::npos);
    for (const char *log : {"v1.log", "v2.log", "v3.log", "error.log"}) EXPECT_EQ(Read(log).find(marker), std::string::npos);
    // Every file left in the board directory is scanned, not only the known ones.
    for (const auto &entry : std::filesystem::directory_iterator(board)) {
      EXPECT_EQ(Read(entry.path().string()).find(marker), std::string::npos) << entry.path();
    }
  }
}

// A client that announces too small a maximum message length, though it would take and answer
// the request: each command ends in its client's refusal, with no sanitizer report.
struct RefusedCase {
  // Lines appended to the [engine] section.
  const char *keys;
  const char *args;
  // Text the output must contain.
  const char *error;
};

// Check builds the board from one case's engine keys and runs its command. It then requires the
// named error, exit code 1, no sanitizer text in the output and no pid.bin left behind.
class AnnouncedMaximum : public Provisioning {
 protected:
  void Check(const RefusedCase &c) {
    SCOPED_TRACE(std::string(c.keys) + c.args);
    Board(c.keys);
    RunResult run = Kiv(c.args);
    EXPECT_TRUE(Has(run, c.error)) << run.output;
    EXPECT_FALSE(Has(run, "Sanitizer")) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(Exists("pid.bin"));
  }
};

TEST_F(AnnouncedMaximum, TheTokenClientRefusesIt) {
  Put("token", Secret("T", 100));
  // A limit on the token client also stops -GETPID and -ERASETOKEN, with error 43, while
  // -WRITETOKEN fails with error 25. A limit of 3 is still too small for the erase.
  for (const RefusedCase &c : {RefusedCase{"client_max_length = token, 0\n", "-GETPID pid.bin", "\nError 43: "},
                               RefusedCase{"client_max_length = token, 3\n", "-ERASETOKEN", "\nError 43: "},
                               RefusedCase{"client_max_length = token, 0\n", "-WRITETOKEN token", "\nError 25: "}}) {
    Check(c);
  }
}

TEST_F(AnnouncedMaximum, TheKeyboxAndHdcpClientsRefuseIt) {
  Put("kb144", Secret("K", 144));
  Put("key", Secret("H", 256));
  Put("cert", Secret("C", 522));
  // The keybox refusal shows only the generic failure line. The HDCP client gives error 535 both
  // when provisioning and when reading, at limits 0 and 15.
  for (const RefusedCase &c : {RefusedCase{"client_max_length = keybox, 0\n", "-PROVKB kb144", kKeyboxFailed},
                               RefusedCase{"client_max_length = hdcp, 0\n", "-PROVHDCP key cert", "\nError 535: "},
                               RefusedCase{"client_max_length = hdcp, 15\n", "-READHDCP", "\nError 535: "}}) {
    Check(c);
  }
}

// Every fault of the engine ends each provisioning command in an error, never in success, and
// leaves no part-id file behind.
struct Fault {
  const char *name;
  const char *keys;
};
struct Command {
  const char *name;
  const char *args;
};
// Test names and failure messages show the names, never the records' bytes.
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }
void PrintTo(const Command &command, std::ostream *out) { *out << command.name; }

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class ProvisioningFault : public ::testing::WithParamInterface<std::tuple<Fault, Command>>, public Provisioning {};

// Each of the seven faults runs against each of the three commands, making 21 tests. None may
// print Successful, exit with 0 or leave pid.bin.
TEST_P(ProvisioningFault, EndsInAnError) {
  Board(std::get<0>(GetParam()).keys);
  Put("kb144", Secret("K", 144));
  Put("key", Secret("H", 256));
  Put("cert", Secret("C", 522));
  RunResult run = Kiv(std::get<1>(GetParam()).args);
  EXPECT_FALSE(Has(run, "Successful")) << run.output;
  EXPECT_NE(run.exit_code, 0) << run.output;
  EXPECT_FALSE(Exists("pid.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ProvisioningFault,
    ::testing::Combine(
        ::testing::Values(Fault{"NoEngineInterface", "zubi = 0\n"}, Fault{"NoFlowControl", "fault_no_flow_control = 1\n"},
                          Fault{"EmptyReplies", "fault_empty_reply = 1\n"},
                          Fault{"FailedRead", "fault_read_fails = 1\n"}, Fault{"LateReplies", "fault_late_reply = 1\n"},
                          Fault{"RefusedConnect", "fault_connect_status = 1\n"},
                          Fault{"AbsentClients", "absent_clients = keybox hdcp token\n"}),
        ::testing::Values(Command{"Keybox", "-PROVKB kb144"}, Command{"Hdcp", "-PROVHDCP key cert"},
                          Command{"PartId", "-GETPID pid.bin"})),
    [](const ::testing::TestParamInfo<std::tuple<Fault, Command>> &info) {
      // Test names join the fault and the command, e.g. FailedRead_PartId.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
