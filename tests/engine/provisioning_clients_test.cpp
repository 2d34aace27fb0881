// The keybox, HDCP receiver and token clients against scripted engine clients on the simulated
// ZUBI bus: the exact requests they send, how they judge each reply, and their file checks.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/hdcp_client.h"
#include "engine/keybox_client.h"
#include "engine/token_client.h"
#include "engine/zubi_transport.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "sim/core/machine.h"
#include "sim/engine/zubi_bus.h"
#include "sim/firmware/firmware.h"
#include "tests/support/console_capture.h"
#include "uefi/entry.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::ConsoleCapture;

// Records every request and answers each with the next reply of its list; no reply left: silence.
class ScriptedClient : public sim::ZubiClient {
 public:
  // Each request is recorded before anything else, so a test can inspect it even when no reply
  // follows. The reply goes back to the sending address. With the list empty the client stays
  // silent, and the tool's receive times out.
  void OnMessage(sim::ZubiBus &bus, uint8_t address, const Bytes &message) override {
    received.push_back(message);
    if (replies.empty()) return;
    bus.ClientSend(address, replies.front());
    replies.pop_front();
  }
  std::vector<Bytes> received;
  std::deque<Bytes> replies;
};

// Each word becomes four little-endian bytes; for example, 0x10000 becomes 00 00 01 00, matching
// how the tool lays out its headers.
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

// A file content whose bytes tell their position apart.
std::string Pattern(size_t size, uint8_t seed) {
  // Byte i is seed + 7i modulo 256. Since 7 is odd, any 256 consecutive bytes all differ, so a
  // shifted or reordered copy shows up.
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i * 7);
  return text;
}

// a is taken by value, so the caller's vector is left unchanged.
Bytes Concat(Bytes a, const std::string &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// These are the addresses AllClosed checks, one for each scripted client.
constexpr uint8_t kKeyboxAddress = 1, kHdcpAddress = 2, kTokenAddress = 3;

class Clients : public ::testing::Test {
 protected:
  // Three clients are registered, with their GUIDs and maximum message lengths of 512, 1024 and
  // 9004. The bus is installed into the firmware, and gBS is pointed at its boot services. Globals
  // and connection records are saved here for the destructor to restore. LastError starts at -1 so
  // tests can see whether an error was recorded, and Prompt 1 makes the overwrite of a file ask
  // first.
  Clients() : firmware(machine), bus(machine) {
    bus.AddClient("keybox", Guid(kZubiClientKeybox), 512, keybox);
    bus.AddClient("hdcp", Guid(kZubiClientHdcp), 1024, hdcp);
    bus.AddClient("token", Guid(kZubiClientToken), 9004, token);
    bus.Install(firmware);
    saved_bs = gBS;
    gBS = firmware.SystemTable()->BootServices;
    saved_context = GlobalContext;
    memset(&GlobalContext, 0, sizeof GlobalContext);
    GlobalContext.LastError = -1;
    GlobalContext.Prompt = 1;
    saved_page = PageOption;
    saved_connections[0] = ZubiHciConnection;
    saved_connections[1] = ZubiHdcpConnection;
    saved_connections[2] = ZubiTokenConnection;
    SetConsoleOutput(capture.Console());
  }
  // This undoes the constructor: console output is detached, paging is turned off, and the globals
  // and the three connections are put back, so no test leaks state into the next.
  ~Clients() override {
    SetConsoleOutput(nullptr);
    SetPagedOutput(0);
    gBS = saved_bs;
    GlobalContext = saved_context;
    PageOption = saved_page;
    ZubiHciConnection = saved_connections[0];
    ZubiHdcpConnection = saved_connections[1];
    ZubiTokenConnection = saved_connections[2];
  }
  // The GUID is copied from the tool's table row into the simulator's GUID type, so the bus
  // answers to exactly the GUIDs the tool looks up.
  static sim::ZubiGuid Guid(uint32_t row) {
    sim::ZubiGuid guid{};
    memcpy(guid.data(), ZubiClientGuidTable[row], guid.size());
    return guid;
  }
  // The file is written inside the capture's directory, and its full path is returned for the
  // tool.
  std::string File(const std::string &name, const std::string &content) {
    const std::string path = capture.Directory + "/" + name;
    ConsoleCapture::WriteFile(path, content);
    return path;
  }
  // Tests use this counter to prove that a check stopped the tool before it connected at all.
  uint64_t Connects() { return machine.counters()["zubi.connects"]; }
  bool AllClosed() const {
    return !bus.Connected(kKeyboxAddress) && !bus.Connected(kHdcpAddress) && !bus.Connected(kTokenAddress);
  }

  // Members are constructed in declaration order, so machine must be declared before firmware and
  // bus, whose constructors take it.
  ConsoleCapture capture;
  sim::Machine machine;
  sim::Firmware firmware;
  sim::ZubiBus bus;
  std::shared_ptr<ScriptedClient> keybox = std::make_shared<ScriptedClient>();
  std::shared_ptr<ScriptedClient> hdcp = std::make_shared<ScriptedClient>();
  std::shared_ptr<ScriptedClient> token = std::make_shared<ScriptedClient>();
  EFI_BOOT_SERVICES *saved_bs = nullptr;
  GlobalContextRecord saved_context{};
  uint32_t saved_page = 0;
  ZubiConnection saved_connections[3]{};
};

// ---- keybox ----

const Bytes kProvisionAccepted = Words({0x10000, 0x800A000E, 0, 0});
// Both canned replies carry their request's command with the top bit set, and zero status and
// length; they differ only in the command.
const Bytes kVerifyProvisioned = Words({0x10000, 0x800A000F, 0, 0});

// The 144-byte file goes unchanged behind a 16-byte header: version 0x10000, command 0xA000E, 0,
// and length 144. Only one request is sent, and the connection is closed afterwards.
TEST_F(Clients, AKeyboxGoesUnchangedBehindItsHeader) {
  const std::string content = Pattern(144, 0x30);
  keybox->replies.push_back(kProvisionAccepted);
  EXPECT_EQ(ProvisionKeybox(File("kb.bin", content).c_str()), 0);
  ASSERT_EQ(keybox->received.size(), 1u);
  EXPECT_EQ(keybox->received[0], Concat(Words({0x10000, 0xA000E, 0, 144}), content));
  EXPECT_TRUE(AllClosed());
}

// Only exactly 144 bytes pass: 143, 145 or 0 bytes give 436, a missing file gives 435 and a null
// path gives 2. The missing case builds a path but never writes it. Connects() stays 0 throughout.
TEST_F(Clients, AKeyboxFileOfAnyOtherSizeStopsBeforeTheEngine) {
  struct Case {
    const char *name;
    int size;  // -1: no file
    ToolStatus result;
  } cases[] = {{"143 bytes", 143, 436}, {"145 bytes", 145, 436}, {"empty", 0, 436}, {"missing", -1, 435}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = capture.Directory + "/kb-" + std::to_string(c.size);
    if (c.size >= 0) File("kb-" + std::to_string(c.size), Pattern(static_cast<size_t>(c.size), 1));
    EXPECT_EQ(ProvisionKeybox(path.c_str()), c.result);
  }
  EXPECT_EQ(ProvisionKeybox(nullptr), 2);
  uint8_t request[kKeyboxRequestSize];
  EXPECT_EQ(ReadKeyboxFile(nullptr, request), 435);
  EXPECT_EQ(ReadKeyboxFile(File("kb.bin", Pattern(144, 2)).c_str(), nullptr), 435);
  EXPECT_EQ(Connects(), 0u);
}

// The version is judged first, so a reply wrong in every field still gives 437. Then come the
// reply bit, a zero length, and the status. Only the listed statuses have their own codes; any
// other status, even 0xF0003 next to a known one, gives 446.
TEST_F(Clients, ProvisioningRepliesAreJudgedInOrder) {
  struct Case {
    const char *name;
    KeyboxHeader header;
    ToolStatus result;
  } cases[] = {
      {"accepted", {0x10000, 0x800A000E, 0, 0}, 0},
      {"wrong version before all else", {0x20000, 0x0A000E, 7, 4}, 437},
      {"command without the reply bit", {0x10000, 0x0A000E, 0, 0}, 438},
      {"length after the header", {0x10000, 0x800A000E, 0, 4}, 439},
      {"bad CRC", {0x10000, 0x800A000E, 0xF0004, 0}, 444},
      {"bad magic", {0x10000, 0x800A000E, 0xF000B, 0}, 445},
      {"CEK invalid", {0x10000, 0x800A000E, 0xF0034, 0}, 440},
      {"CEK not available", {0x10000, 0x800A000E, 0xF0035, 0}, 441},
      {"after end of manufacturing", {0x10000, 0x800A000E, 0xF0036, 0}, 442},
      {"unknown provisioning error", {0x10000, 0x800A000E, 0xF0037, 0}, 443},
      {"any other status", {0x10000, 0x800A000E, 0xF0038, 0}, 446},
      {"status beside a known one", {0x10000, 0x800A000E, 0xF0003, 0}, 446},
  };
  for (const Case &c : cases) EXPECT_EQ(CheckProvisionReply(&c.header), c.result) << c.name;
}

// A reply that carries the provisioning command with the reply bit set is still the wrong command
// (448). Any nonzero status means not provisioned (450).
TEST_F(Clients, VerifyRepliesAreJudgedInOrder) {
  struct Case {
    const char *name;
    KeyboxHeader header;
    ToolStatus result;
  } cases[] = {
      {"provisioned", {0x10000, 0x800A000F, 0, 0}, 0},
      {"wrong version", {0x10001, 0x800A000F, 0, 0}, 447},
      {"command without the reply bit", {0x10000, 0x0A000F, 0, 0}, 448},
      {"the provisioning command", {0x10000, 0x800A000E, 0, 0}, 448},
      {"length after the header", {0x10000, 0x800A000F, 0, 16}, 449},
      {"not provisioned", {0x10000, 0x800A000F, 1, 0}, 450},
  };
  for (const Case &c : cases) EXPECT_EQ(CheckVerifyReply(&c.header), c.result) << c.name;
}

// Replies of the wrong size never pass: the bounded copy refuses a long or empty provisioning
// reply, and a reply too short to hold its header cannot pass for a good one.
TEST_F(Clients, KeyboxRepliesOfTheWrongSizeFail) {
  // A 20-byte provisioning reply gives 52 and an empty one gives 49. A 12-byte provisioning reply
  // gives 439, because its missing length word is not read as zero. A verify reply of 20 bytes
  // passes, since its first 16 bytes form a good header.
  struct Case {
    const char *name;
    bool provision;
    Bytes reply;
    ToolStatus result;
  } cases[] = {
      {"provision, 20 bytes", true, Concat(kProvisionAccepted, std::string(4, '\0')), 52},
      {"provision, empty", true, {}, 49},
      {"provision, 12 good bytes", true, Bytes(kProvisionAccepted.begin(), kProvisionAccepted.begin() + 12), 439},
      {"verify, 12 good bytes", false, Bytes(kVerifyProvisioned.begin(), kVerifyProvisioned.begin() + 12), 449},
      {"verify, empty", false, {}, 449},
      {"verify, 20 bytes", false, Concat(kVerifyProvisioned, std::string(4, '\0')), 0},
  };
  const std::string path = File("kb.bin", Pattern(144, 3));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    keybox->replies = {c.reply};
    EXPECT_EQ(c.provision ? ProvisionKeybox(path.c_str()) : VerifyKeybox(), c.result);
    EXPECT_TRUE(AllClosed());
  }
  // The last request was the 16-byte verify header alone, with length 0.
  EXPECT_EQ(keybox->received.back(), Words({0x10000, 0xA000F, 0, 0}));
}

// A failed client read returns 28 and still closes the connection. With the link down, the tool
// returns 35.
TEST_F(Clients, KeyboxFailuresOfTheExchangeAreReturnedAndTheConnectionClosed) {
  sim::ZubiFaults faults;
  faults.read_fails = 1;
  bus.SetFaults(faults);
  keybox->replies = {kVerifyProvisioned};
  EXPECT_EQ(VerifyKeybox(), 28);
  EXPECT_TRUE(AllClosed());
  bus.SetFaults({});
  bus.SetLinkUp(false);
  EXPECT_EQ(VerifyKeybox(), 35);
}

// ---- HDCP receiver ----

TEST_F(Clients, TheTwoHdcpFilesArePlacedSmallFirstInEitherOrder) {
  // The header's length field is 778, which is 256 + 522. The 256-byte file always comes first,
  // whichever order the paths are given in.
  const std::string small = Pattern(256, 0x11), large = Pattern(522, 0x77);
  const std::string a = File("key", small), b = File("cert", large);
  const Bytes expected = Concat(Concat(Words({0x10000, 0x30015, 0, 778}), small), large);
  for (bool small_first : {true, false}) {
    SCOPED_TRACE(small_first ? "256-byte file first" : "522-byte file first");
    hdcp->received.clear();
    hdcp->replies = {Words({0x10000, 0x30015, 0, 0})};
    EXPECT_EQ(small_first ? ProvisionHdcpRx(a.c_str(), b.c_str()) : ProvisionHdcpRx(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(hdcp->received.size(), 1u);
    EXPECT_EQ(hdcp->received[0], expected);
    EXPECT_TRUE(AllClosed());
  }
}

// Two files of the same size, or a 257-byte file, give 531. A missing file gives 13 and a null
// name gives 535. Connects() stays 0 throughout.
TEST_F(Clients, HdcpFilesOfTheWrongSizesStopBeforeTheEngine) {
  const std::string s256 = File("s256", Pattern(256, 1)), t256 = File("t256", Pattern(256, 2));
  const std::string l522 = File("l522", Pattern(522, 3)), m522 = File("m522", Pattern(522, 4));
  const std::string s257 = File("s257", Pattern(257, 5)), none = capture.Directory + "/none";
  struct Case {
    const char *name;
    const char *first;
    const char *second;
    ToolStatus result;
  } cases[] = {
      {"two 256-byte files", s256.c_str(), t256.c_str(), 531},
      {"two 522-byte files", l522.c_str(), m522.c_str(), 531},
      {"a 257-byte file", s257.c_str(), l522.c_str(), 531},
      {"a 257-byte file second", l522.c_str(), s257.c_str(), 531},
      {"missing second file", s256.c_str(), none.c_str(), 13},
      {"missing first file", none.c_str(), s256.c_str(), 13},
      {"no second name", s256.c_str(), nullptr, 535},
      {"no first name", nullptr, l522.c_str(), 535},
  };
  for (const Case &c : cases) EXPECT_EQ(ProvisionHdcpRx(c.first, c.second), c.result) << c.name;
  uint8_t request[kHdcpProvisionRequestSize];
  EXPECT_EQ(ReadHdcpFiles(nullptr, s256.c_str(), request), 531);
  EXPECT_EQ(Connects(), 0u);
}

// A provisioning reply passes only with the exact version and command, status 0 and length 0.
// Status 0x6006 gives 537 and 0x6017 gives 536; any other failure gives 535. The status check
// ignores buffer_len, and status 0x6019 there gives 538.
TEST_F(Clients, HdcpRepliesAreJudged) {
  struct Case {
    const char *name;
    bool provision;
    HdcpRxHeader header;
    ToolStatus result;
  } cases[] = {
      {"provisioned", true, {0x10000, 0x30015, 0, 0}, 0},
      {"provision: wrong api version", true, {0x10001, 0x30015, 0, 0}, 535},
      {"provision: wrong command", true, {0x10000, 0x30023, 0, 0}, 535},
      {"provision: status 0 but buffer_len 4", true, {0x10000, 0x30015, 0, 4}, 535},
      {"certificate verification failed", true, {0x10000, 0x30015, 0x6006, 0}, 537},
      {"after end of manufacturing", true, {0x10000, 0x30015, 0x6017, 0}, 536},
      {"provision: 0x1000", true, {0x10000, 0x30015, 0x1000, 0}, 535},
      {"provision: 0x1003", true, {0x10000, 0x30015, 0x1003, 0}, 535},
      {"provision: 0x6018", true, {0x10000, 0x30015, 0x6018, 0}, 535},
      {"status: provisioned", false, {0x10000, 0x30023, 0, 0}, 0},
      {"status: buffer_len not looked at", false, {0x10000, 0x30023, 0, 8}, 0},
      {"status: not provisioned", false, {0x10000, 0x30023, 0x6019, 0}, 538},
      {"status: the provisioning command", false, {0x10000, 0x30015, 0x6019, 0}, 535},
      {"status: wrong api version", false, {0x20000, 0x30023, 0, 0}, 535},
      {"status: 0x1003", false, {0x10000, 0x30023, 0x1003, 0}, 535},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.provision ? CheckHdcpProvisionReply(&c.header) : CheckHdcpStatusReply(&c.header), c.result)
        << c.name;
  }
}

// The status request is the 16-byte header with status and length zero.
TEST_F(Clients, TheHdcpStatusRequestIsTheHeaderAloneAndAShortReplyFails) {
  hdcp->replies = {Words({0x10000, 0x30023, 0x6019, 0})};
  EXPECT_EQ(ReadHdcpRxStatus(), 538);
  EXPECT_EQ(hdcp->received.back(), Words({0x10000, 0x30023, 0, 0}));
  // Eight good bytes would leave status and buffer_len reading as zeros.
  hdcp->replies = {Words({0x10000, 0x30023})};
  EXPECT_EQ(ReadHdcpRxStatus(), 535);
  hdcp->replies = {Words({0x10000, 0x30015})};
  EXPECT_EQ(ProvisionHdcpRx(File("a", Pattern(256, 1)).c_str(), File("b", Pattern(522, 2)).c_str()), 535);
  EXPECT_TRUE(AllClosed());
}

// ---- tokens and part id ----

TEST_F(Clients, ATokenIsSentBehindItsHeaderWordAndALongOneIsCut) {
  // The header word keeps 0x1505 in its low half, and its high half counts four-byte words: 25 for
  // 100 bytes, 1 for 1 byte, and 2250 for 9000. A 9001-byte file is cut to 9000, since 9000 plus
  // the 4-byte header fills the client's maximum of 9004.
  struct Case {
    const char *name;
    size_t size;
    size_t sent;
    uint32_t header;
  } cases[] = {
      {"100 bytes", 100, 100, 0x00191505},
      {"1 byte", 1, 1, 0x00011505},
      {"9000 bytes", 9000, 9000, 0x08CA1505},
      {"9001 bytes, the last one not sent", 9001, 9000, 0x08CA1505},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = Pattern(c.size, 9);
    token->replies = {Words({0x80011505, 1})};
    EXPECT_EQ(WriteToken(File("token.bin", content).c_str()), 0);
    EXPECT_EQ(token->received.back(), Concat(Words({c.header}), content.substr(0, c.sent)));
    EXPECT_TRUE(AllClosed());
  }
  // The delete and part-id commands use the same layout, with a length of 0.
  EXPECT_EQ(TokenMessageHeader(kTokenDeleteCommand, 0), 0x00001605u);
  EXPECT_EQ(TokenMessageHeader(kTokenGetPartIdCommand, 0), 0x00001005u);
}

// An empty file, a missing file and a null path all give 10 before any connection.
TEST_F(Clients, AnEmptyOrMissingTokenFileGives10WithoutAConnection) {
  EXPECT_EQ(WriteToken(File("empty", "").c_str()), 10);
  EXPECT_EQ(WriteToken((capture.Directory + "/none").c_str()), 10);
  EXPECT_EQ(WriteToken(nullptr), 10);
  EXPECT_EQ(Connects(), 0u);
}

// With a maximum of 104, a 100-byte token plus its 4-byte header fits. A 101-byte token gives 25
// after a second connection, and it is never sent.
TEST_F(Clients, ATokenLargerThanTheClientTakesGives25AfterConnecting) {
  bus.SetMaxMessageLength(104);
  token->replies = {Words({0x80011505, 1})};
  EXPECT_EQ(WriteToken(File("t100", Pattern(100, 1)).c_str()), 0);
  EXPECT_EQ(WriteToken(File("t101", Pattern(101, 1)).c_str()), 25);
  EXPECT_EQ(token->received.size(), 1u);
  EXPECT_EQ(Connects(), 2u);
  EXPECT_TRUE(AllClosed());
}

// The destructor's SetPagedOutput(0) undoes what this test turns on.
TEST_F(Clients, PagingTurnsOnWithThePageOption) {
  PageOption = 1;
  token->replies = {Words({0x80011505, 1})};
  WriteToken(File("t", "x").c_str());
  EXPECT_EQ(GetPagedOutput(), 1);
}

// The erase request is the bare 0x1605 header. Only a status word of 1 succeeds; status 0, any
// other status, or a missing status word gives 546. An empty reply gives 28 and prints error 397
// in red. Each case gets its own capture and a reset LastError, so the red text belongs to that
// case alone.
TEST_F(Clients, EraseTokenJudgesTheStatusWord) {
  struct Case {
    const char *name;
    Bytes reply;
    ToolStatus result;
    const char *red;
  } cases[] = {
      {"deleted", Words({0x80011605, 1}), 0, ""},
      {"nothing to delete", Words({0x80011605, 0}), 546, ""},
      {"any other status", Words({0x80011605, 2}), 546, ""},
      {"header alone", Words({0x80001605}), 546, ""},
      {"empty reply", {}, 28,
       "\nError 397: There was a communications error between KIV and the QX.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture each;
    SetConsoleOutput(each.Console());
    GlobalContext.LastError = -1;
    token->replies = {c.reply};
    EXPECT_EQ(EraseToken(), c.result);
    EXPECT_EQ(token->received.back(), Words({0x00001605}));
    EXPECT_EQ(each.TextIn(EFI_RED), c.red);
    EXPECT_TRUE(AllClosed());
  }
}

TEST_F(Clients, ASilentEngineAndAnUnreachableOneAreTold) {
  // No answer at all: the receive times out.
  EXPECT_EQ(EraseToken(), 28);
  EXPECT_EQ(capture.TextIn(EFI_RED), "\nError 397: There was a communications error between KIV and the QX.\n");
  EXPECT_EQ(GlobalContext.LastError, 397);
  sim::ZubiFaults faults;
  faults.connect_status = 1;
  bus.SetFaults(faults);
  EXPECT_EQ(EraseToken(), 397);
  EXPECT_EQ(GetPartIdToFile((capture.Directory + "/pid.bin").c_str()), 397);
  EXPECT_FALSE(ConsoleCapture::Exists(capture.Directory + "/pid.bin"));
}

// The reply is eleven words: the reply header, the flags in the third word, and the four-word part
// id printed as 11223344-55667788-99AABBCC-DDEEFF00.
Bytes PartIdReply(uint32_t flags) {
  return Words({0x800A1005, 0, flags, 0, 0, 1, 0xA1C1, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00});
}

// The reply buffer is sized from what the client announces. A client that announces 0 (which
// the receive would take for 2048) or less than the 4-byte request, and answers all the same,
// is refused before anything is sent: no answer lands in a buffer too small for it.
TEST_F(Clients, ATokenClientAnnouncingLessThanARequestIsRefusedBeforeSending) {
  // Announcing 0 or 3 makes part id and erase return 43 and write return 25, and not one request
  // reaches the client. Announcing 8 holds both the request and the reply.
  for (uint32_t announced : {0u, 3u}) {
    SCOPED_TRACE(announced);
    ASSERT_TRUE(bus.AnnounceMaxMessageLength("token", announced));
    const std::string path = capture.Directory + "/pid-" + std::to_string(announced) + ".bin";
    token->replies = {PartIdReply(0)};
    EXPECT_EQ(GetPartIdToFile(path.c_str()), 43);
    EXPECT_FALSE(ConsoleCapture::Exists(path));
    token->replies = {Words({0x80011605, 1}), Words({0x80011505, 1})};
    EXPECT_EQ(EraseToken(), 43);
    EXPECT_EQ(WriteToken(File("t", "x").c_str()), 25);
    EXPECT_TRUE(token->received.empty());
    EXPECT_TRUE(AllClosed());
  }
  ASSERT_TRUE(bus.AnnounceMaxMessageLength("token", 8));
  token->replies = {Words({0x80011605, 1})};
  EXPECT_EQ(EraseToken(), 0) << "a maximum that holds the request and the reply";
}

TEST_F(Clients, ThePartIdIsShownAndSavedFromTheStatusOn) {
  struct Case {
    const char *name;
    uint32_t flags;
    const char *kind;
  } cases[] = {{"production", 0, "Production"}, {"pre-production", 1, "Pre-production"},
               {"other flags only", 6, "Production"}};
  // Only bit 0 of the flags marks pre-production, so flags 6 still reads as Production. The file
  // holds the reply after its first word, 40 of the 44 bytes.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture each;
    SetConsoleOutput(each.Console());
    const std::string path = each.Directory + "/pid.bin";
    token->replies = {PartIdReply(c.flags)};
    EXPECT_EQ(GetPartIdToFile(path.c_str()), 0);
    EXPECT_EQ(token->received.back(), Words({0x00001005}));
    EXPECT_EQ(each.TextIn(EFI_LIGHTGRAY), "\nWriting PID contents to file \"" + path + "\"...\n\n" + c.kind +
                                               " FW found.\n\nPart Id: 11223344-55667788-99AABBCC-DDEEFF00\n");
    const Bytes reply = PartIdReply(c.flags);
    EXPECT_EQ(ConsoleCapture::ReadFile(path), std::string(reply.begin() + 4, reply.end()));
    EXPECT_TRUE(AllClosed());
  }
}

// The file is made only from a good reply: a failed exchange leaves an existing file as it was
// and creates none.
TEST_F(Clients, AFailedPartIdExchangeLeavesTheFileAlone) {
  // A 40-byte reply is short, so the tool returns 28 and no file is made. Then a read fault keeps
  // the existing "old" file as it was.
  const std::string path = capture.Directory + "/pid.bin";
  const Bytes good = PartIdReply(0);
  token->replies = {Bytes(good.begin(), good.begin() + 40)};
  EXPECT_EQ(GetPartIdToFile(path.c_str()), 28);
  EXPECT_EQ(capture.TextIn(EFI_RED), "\nError 397: There was a communications error between KIV and the QX.\n");
  EXPECT_FALSE(ConsoleCapture::Exists(path));

  File("pid.bin", "old");
  GlobalContext.Prompt = 0;  // yes without asking
  sim::ZubiFaults faults;
  faults.read_fails = 2;  // the second client read of the test
  bus.SetFaults(faults);
  token->replies = {good};
  EXPECT_EQ(GetPartIdToFile(path.c_str()), 28);
  EXPECT_EQ(ConsoleCapture::ReadFile(path), "old");
  EXPECT_TRUE(AllClosed());
}

TEST_F(Clients, AnExistingPartIdFileIsOverwrittenOnlyWhenTheUserAgrees) {
  const std::string path = File("pid.bin", "old");
  // Answering "n" gives 454 before any request is sent, with a yellow notice and a red error.
  // Answering "y" rewrites the file with the 40 bytes.
  capture.SetInput("n\n");
  token->replies = {PartIdReply(0)};
  EXPECT_EQ(GetPartIdToFile(path.c_str()), 454);
  EXPECT_EQ(ConsoleCapture::ReadFile(path), "old");
  EXPECT_TRUE(token->received.empty());
  EXPECT_NE(capture.TextIn(EFI_YELLOW).find("[" + path + "] file already exists\n"), std::string::npos);
  EXPECT_EQ(capture.TextIn(EFI_RED),
            "\nError 454: Confirmation is not received from the user to perform operation.\n");
  EXPECT_EQ(GlobalContext.LastError, 454);

  capture.SetInput("y\n");
  EXPECT_EQ(GetPartIdToFile(path.c_str()), 0);
  EXPECT_EQ(ConsoleCapture::ReadFile(path).size(), 40u);

  // The auto-yes option overwrites without a question.
  ConsoleCapture quiet;
  SetConsoleOutput(quiet.Console());
  const std::string again = quiet.Directory + "/pid.bin";
  ConsoleCapture::WriteFile(again, "old");
  GlobalContext.Prompt = 0;
  token->replies = {PartIdReply(0)};
  EXPECT_EQ(GetPartIdToFile(again.c_str()), 0);
  EXPECT_EQ(quiet.Output().find("overwrite"), std::string::npos);
  EXPECT_EQ(ConsoleCapture::ReadFile(again).size(), 40u);
}

TEST_F(Clients, APartIdFileThatCannotBeMadeEndsWith377AndItsName) {
  // The parent folder does not exist, so the file cannot be created, and error 377 names the path.
  const std::string path = capture.Directory + "/no-such-folder/pid.bin";
  token->replies = {PartIdReply(0)};
  EXPECT_EQ(GetPartIdToFile(path.c_str()), 377);
  EXPECT_EQ(capture.TextIn(EFI_RED), "\nError 377: Access was denied opening the file \"" + path + "\".\n");
  EXPECT_EQ(GlobalContext.LastError, 377);
}

}  // namespace
