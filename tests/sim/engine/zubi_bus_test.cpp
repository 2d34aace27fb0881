// The simulated engine's ZUBI bus on its own, driven through its protocol methods, and the
// engine's disable and reset requests.
#include "sim/engine/zubi_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/chipset/chipset.h"
#include "sim/engine/engine.h"
#include "sim/engine/engine_board.h"
#include "sim/engine/hci_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Virtual nanoseconds per second, for advancing the machine clock.
constexpr uint64_t kSecond = 1000000000ull;

// Answers every message with the message itself, reversed.
class EchoClient : public sim::ZubiClient {
 public:
  explicit EchoClient(bool secret = false) : secret_(secret) {}
  void OnMessage(sim::ZubiBus &bus, uint8_t address, const Bytes &message) override {
    // Reversing the bytes lets a test tell an answer from its own request.
    bus.ClientSend(address, Bytes(message.rbegin(), message.rend()));
  }
  // With secret set, the bus withholds this client's payloads in the trace.
  bool Withhold(const Bytes &) const override { return secret_; }

 private:
  bool secret_;
};

// Fails the current test on text that does not parse, and then returns the zero GUID.
sim::ZubiGuid GuidOf(const char *text) {
  sim::ZubiGuid guid{};
  EXPECT_TRUE(sim::ParseZubiGuid(text, &guid)) << text;
  return guid;
}

class Bus : public ::testing::Test {
 protected:
  Bus() : bus(machine) {
    // Client one takes messages of at most 16 bytes and client two at most 64, and client two has
    // its payloads withheld. The enumeration test shows they sit at addresses 1 and 2.
    bus.AddClient("one", GuidOf("{00000001-0002-0003-0405-060708090A0B}"), 16, std::make_shared<EchoClient>());
    bus.AddClient("two", GuidOf("{8E6A6715-9ABC-4043-88EF-9E39C6F63E0F}"), 64, std::make_shared<EchoClient>(true));
  }
  // Bus messages pass 0, 0 as the last two arguments, and client messages pass 1 and the client's
  // address.
  EFI_STATUS SendBus(Bytes m) { return bus.SendMsg(0, m.data(), static_cast<UINT32>(m.size()), 0, 0); }
  EFI_STATUS SendClient(uint8_t address, Bytes m) {
    return bus.SendMsg(0, m.data(), static_cast<UINT32>(m.size()), 1, address);
  }
  // Reads with the given grant; the status and what arrived.
  std::pair<EFI_STATUS, Bytes> Read(UINT32 mode, UINT32 grant = 64) {
    Bytes buffer(grant);
    UINT32 length = grant;
    EFI_STATUS status = bus.ReadMsg(0, mode, buffer.data(), &length);
    // On failure the buffer is emptied, so callers compare only the status.
    buffer.resize(status == EFI_SUCCESS ? length : 0);
    return {status, buffer};
  }
  Bytes ReadBus(UINT32 grant = 64) { return Read(kZubiReadBus, grant).second; }
  void Connect(uint8_t address) {
    ASSERT_EQ(SendBus({0x06, address, 1, 0}), EFI_SUCCESS);
    // A successful connect answers 0x86 with status 0 in byte 3, then queues an 8-byte credit from
    // the engine.
    ASSERT_EQ(ReadBus(), (Bytes{0x86, address, 1, 0}));
    ASSERT_EQ(ReadBus(), (Bytes{0x08, address, 1, 0, 0, 0, 0, 0}));
  }

  sim::Machine machine;
  sim::ZubiBus bus;
};

TEST_F(Bus, EnumerationAndPropertiesDescribeEveryAddress) {
  ASSERT_EQ(SendBus({0x04, 0, 0, 0}), EFI_SUCCESS);
  // The map is 36 bytes with 0x84 first. Byte 4 is a bitmap in which bit n marks address n, so
  // 0x06 means addresses 1 and 2.
  Bytes map = ReadBus(36);
  ASSERT_EQ(map.size(), 36u);
  EXPECT_EQ(map[0], 0x84);
  EXPECT_EQ(map[4], 0x06);  // addresses 1 and 2

  ASSERT_EQ(SendBus({0x05, 2, 0, 0}), EFI_SUCCESS);
  // A properties reply is 28 bytes, with the address in byte 1, the status in byte 2, the GUID at
  // 4 to 19 and the maximum length at 24.
  Bytes two = ReadBus(28);
  ASSERT_EQ(two.size(), 28u);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(two[2], 0);
  // The binary form of client two's GUID: the first three fields byte-reversed, the last eight
  // bytes as written.
  const uint8_t hci[16] = {0x15, 0x67, 0x6A, 0x8E, 0xBC, 0x9A, 0x43, 0x40,
                           0x88, 0xEF, 0x9E, 0x39, 0xC6, 0xF6, 0x3E, 0x0F};
  EXPECT_EQ(std::memcmp(&two[4], hci, 16), 0);
  uint32_t max = 0;
  std::memcpy(&max, &two[24], 4);
  EXPECT_EQ(max, 64u);
  // SetMaxMessageLength changes what properties report, here from 64 to 8.
  bus.SetMaxMessageLength(8);
  ASSERT_EQ(SendBus({0x05, 2, 0, 0}), EFI_SUCCESS);
  std::memcpy(&max, &ReadBus(28)[24], 4);
  EXPECT_EQ(max, 8u);

  // Addresses 0, 3 and 255 have no client. The reply is still 28 bytes, but with a nonzero status.
  for (uint8_t empty : {0, 3, 255}) {
    ASSERT_EQ(SendBus({0x05, empty, 0, 0}), EFI_SUCCESS);
    Bytes none = ReadBus(28);
    ASSERT_EQ(none.size(), 28u) << int(empty);
    EXPECT_NE(none[2], 0) << int(empty);
  }
}

TEST_F(Bus, ConnectGrantsACreditAndAClientMessageNeedsTheHosts) {
  // A client message needs a connection and then a host credit, and fails with EFI_NOT_READY
  // without either.
  EXPECT_EQ(SendClient(1, {1, 2}), EFI_NOT_READY);  // not connected
  Connect(1);
  EXPECT_EQ(SendClient(1, {1, 2}), EFI_NOT_READY);  // no host credit
  ASSERT_EQ(SendBus({0x08, 1, 1, 0, 0, 0, 0, 0}), EFI_SUCCESS);
  // The oversized send does not use up the credit, since the 3-byte send after it succeeds.
  EXPECT_EQ(SendClient(1, Bytes(17, 0)), EFI_BAD_BUFFER_SIZE);  // over the client's 16
  ASSERT_EQ(SendClient(1, {1, 2, 3}), EFI_SUCCESS);
  EXPECT_EQ(SendClient(1, {1, 2, 3}), EFI_NOT_READY);  // the credit is used up
  EXPECT_EQ(Read(kZubiReadClient).second, (Bytes{3, 2, 1}));
  EXPECT_EQ(ReadBus(), (Bytes{0x08, 1, 1, 0, 0, 0, 0, 0}));  // the engine's credit after the answer
  // The counters show one connect for client one and one message in each direction.
  EXPECT_EQ(machine.counters()["zubi.connects.one"], 1u);
  EXPECT_EQ(machine.counters()["zubi.messages.sent"], 1u);
  EXPECT_EQ(machine.counters()["zubi.messages.received"], 1u);

  // A disconnect answers 0x87 with status 0 the first time and status 1 once the client is no
  // longer connected. A connect to empty address 9 also answers status 1.
  ASSERT_EQ(SendBus({0x07, 1, 1, 0}), EFI_SUCCESS);
  EXPECT_EQ(ReadBus(), (Bytes{0x87, 1, 1, 0}));
  ASSERT_EQ(SendBus({0x07, 1, 1, 0}), EFI_SUCCESS);
  EXPECT_EQ(ReadBus(), (Bytes{0x87, 1, 1, 1}));  // no longer connected
  EXPECT_EQ(SendBus({0x06, 9, 1, 0}), EFI_SUCCESS);
  EXPECT_EQ(ReadBus(), (Bytes{0x86, 9, 1, 1}));  // nobody there
}

// A wrong announcement changes what the properties say, not what the client takes.
TEST_F(Bus, AClientMayAnnounceAnotherMaximumThanItTakes) {
  EXPECT_FALSE(bus.AnnounceMaxMessageLength("nobody", 0));
  ASSERT_TRUE(bus.AnnounceMaxMessageLength("one", 0));
  ASSERT_EQ(SendBus({0x05, 1, 0, 0}), EFI_SUCCESS);
  uint32_t max = 1;
  std::memcpy(&max, &ReadBus(28)[24], 4);
  EXPECT_EQ(max, 0u);
  Connect(1);
  ASSERT_EQ(SendBus({0x08, 1, 1, 0, 0, 0, 0, 0}), EFI_SUCCESS);
  EXPECT_EQ(SendClient(1, Bytes(16, 0)), EFI_SUCCESS) << "up to its own 16 bytes";
  ASSERT_EQ(SendBus({0x08, 1, 1, 0, 0, 0, 0, 0}), EFI_SUCCESS);
  EXPECT_EQ(SendClient(1, Bytes(17, 0)), EFI_BAD_BUFFER_SIZE);
}

TEST_F(Bus, AnEmptyQueueCostsTheReadTimeOutAndALongMessageStaysQueued) {
  // Reading an empty queue advances the virtual clock by exactly kReadTimeoutNs before it returns
  // EFI_TIMEOUT.
  auto [status, nothing] = Read(kZubiReadBus);
  EXPECT_EQ(status, EFI_TIMEOUT);
  EXPECT_EQ(machine.clock().NowNs(), sim::ZubiBus::kReadTimeoutNs);
  ASSERT_EQ(SendBus({0x04, 0, 0, 0}), EFI_SUCCESS);
  Bytes small(8);
  UINT32 length = 8;
  // A buffer that is too small gets EFI_BUFFER_TOO_SMALL with the needed length, 36, and the
  // message stays queued for the next read.
  EXPECT_EQ(bus.ReadMsg(0, kZubiReadBus, small.data(), &length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 36u);
  EXPECT_EQ(ReadBus(36)[0], 0x84);
  // Mode 3 names neither queue.
  EXPECT_EQ(Read(3).first, EFI_INVALID_PARAMETER);
  EXPECT_EQ(bus.ResetZubi(1), EFI_DEVICE_ERROR);  // only device 0 exists
}

TEST_F(Bus, ResetZubiEmptiesBothQueuesAndClosesConnections) {
  Connect(1);
  ASSERT_EQ(SendBus({0x04, 0, 0, 0}), EFI_SUCCESS);
  // The reset also drops the queued enumeration reply and the connect's credit, so the next bus
  // read times out.
  ASSERT_EQ(bus.ResetZubi(0), EFI_SUCCESS);
  EXPECT_FALSE(bus.Connected(1));
  EXPECT_EQ(Read(kZubiReadBus).first, EFI_TIMEOUT);
  // With the link down, reset, send and read all fail with EFI_DEVICE_ERROR.
  bus.SetLinkUp(false);
  EXPECT_EQ(bus.ResetZubi(0), EFI_DEVICE_ERROR);
  EXPECT_EQ(SendBus({0x04, 0, 0, 0}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Read(kZubiReadBus).first, EFI_DEVICE_ERROR);
}

TEST_F(Bus, FaultsChangeCreditsAndAnswers) {
  struct Case {
    const char *name;
    sim::ZubiFaults faults;
    Bytes first_client_read;  // what the first client read gives
    bool bus_credit;          // the engine's credit arrives on the bus queue
    uint64_t answer_at_s;     // virtual seconds when the answer was read
  };
  sim::ZubiFaults early, late, empty;
  early.early_flow_control = true;
  late.late_reply = true;
  empty.empty_reply = true;
  // Under early flow control, the engine's credit comes on the client queue in place of the
  // answer, and nothing arrives on the bus queue. A late reply is only there after 30 virtual
  // seconds. An empty reply is a successful read of zero bytes.
  const Case cases[] = {
      {"none", {}, {2, 1}, true, 0},
      {"early flow control", early, {0x08, 1, 1, 0, 0, 0, 0, 0}, false, 0},
      {"late reply", late, {2, 1}, true, 30},
      {"empty reply", empty, {}, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own machine and bus, so the faults and the clock start fresh.
    sim::Machine m;
    sim::ZubiBus b(m);
    b.AddClient("one", GuidOf("{00000001-0002-0003-0405-060708090A0B}"), 16, std::make_shared<EchoClient>());
    b.SetFaults(c.faults);
    Bytes connect = {0x06, 1, 1, 0}, credit = {0x08, 1, 1, 0, 0, 0, 0, 0}, message = {1, 2};
    ASSERT_EQ(b.SendMsg(0, connect.data(), 4, 0, 0), EFI_SUCCESS);
    Bytes buffer(64);
    UINT32 length = 64;
    ASSERT_EQ(b.ReadMsg(0, kZubiReadBus, buffer.data(), &length), EFI_SUCCESS);  // connect reply
    length = 64;
    ASSERT_EQ(b.ReadMsg(0, kZubiReadBus, buffer.data(), &length), EFI_SUCCESS);  // its credit
    ASSERT_EQ(b.SendMsg(0, credit.data(), 8, 0, 0), EFI_SUCCESS);
    ASSERT_EQ(b.SendMsg(0, message.data(), 2, 1, 1), EFI_SUCCESS);
    length = 64;
    // A 30-second-late answer is not there within one read time-out.
    EFI_STATUS first = b.ReadMsg(0, kZubiReadClient, buffer.data(), &length);
    if (c.answer_at_s > 0) {
      EXPECT_EQ(first, EFI_TIMEOUT);
      m.clock().Advance(c.answer_at_s * kSecond);
      length = 64;
      first = b.ReadMsg(0, kZubiReadClient, buffer.data(), &length);
    }
    ASSERT_EQ(first, EFI_SUCCESS);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.first_client_read);
    length = 64;
    EXPECT_EQ(b.ReadMsg(0, kZubiReadBus, buffer.data(), &length) == EFI_SUCCESS, c.bus_credit);
  }
}

TEST_F(Bus, TheNthClientReadFailsAndConnectStatusesAreTheFaults) {
  sim::ZubiFaults faults;
  faults.read_fails = 2;
  // With read_fails 2, only the second client read fails with EFI_DEVICE_ERROR, and the first and
  // third time out on the empty queue. Connect status 2 is answered, yet the client is still
  // connected.
  faults.connect_status = 2;
  faults.disconnect_status = 5;
  bus.SetFaults(faults);
  ASSERT_EQ(SendBus({0x06, 1, 1, 0}), EFI_SUCCESS);
  EXPECT_EQ(ReadBus(), (Bytes{0x86, 1, 1, 2}));
  EXPECT_TRUE(bus.Connected(1));
  EXPECT_EQ(Read(kZubiReadClient).first, EFI_TIMEOUT);
  EXPECT_EQ(Read(kZubiReadClient).first, EFI_DEVICE_ERROR);
  EXPECT_EQ(Read(kZubiReadClient).first, EFI_TIMEOUT);
  ReadBus();  // the connect's credit
  ASSERT_EQ(SendBus({0x07, 1, 1, 0}), EFI_SUCCESS);
  // The disconnect answers with the disconnect_status fault, 5.
  EXPECT_EQ(ReadBus(), (Bytes{0x87, 1, 1, 5}));
}

TEST_F(Bus, TheTraceShowsEveryMessageAndWithholdsSecretPayloads) {
  bus.SetTracing(true);
  Connect(2);
  ASSERT_EQ(SendBus({0x08, 2, 1, 0, 0, 0, 0, 0}), EFI_SUCCESS);
  ASSERT_EQ(SendClient(2, {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22}), EFI_SUCCESS);
  // Each trace line shows the direction, the queue, the client address for client messages, the
  // length and the bytes. For the withholding client only the first four payload bytes are shown.
  const std::vector<std::string> expected = {
      "host->engine bus 4: 06 02 01 00",
      "engine->host bus 4: 86 02 01 00",
      "engine->host bus 8: 08 02 01 00 00 00 00 00",
      "host->engine bus 8: 08 02 01 00 00 00 00 00",
      "host->engine client 2 6: AA BB CC DD <withheld>",
      "engine->host client 2 6: 22 11 DD CC <withheld>",
      "engine->host bus 8: 08 02 01 00 00 00 00 00",
  };
  EXPECT_EQ(bus.trace(), expected);
}

TEST(GuidText, ParsesIntoBinaryLayout) {
  sim::ZubiGuid guid{};
  ASSERT_TRUE(sim::ParseZubiGuid("{082EE5A7-7C25-470A-9643-0C06F0466EA1}", &guid));
  const sim::ZubiGuid expected = {0xA7, 0xE5, 0x2E, 0x08, 0x25, 0x7C, 0x0A, 0x47,
                                  0x96, 0x43, 0x0C, 0x06, 0xF0, 0x46, 0x6E, 0xA1};
  EXPECT_EQ(guid, expected);
  // Missing braces, empty text or a non-hex digit all fail to parse.
  for (const char *bad : {"", "082EE5A7-7C25-470A-9643-0C06F0466EA1", "{082EE5A7-7C25-470A-9643-0C06F0466EAZ}"})
    EXPECT_FALSE(sim::ParseZubiGuid(bad, &guid)) << bad;
}

// The engine: FWSTS in the chipset's function, the HCI client on the bus.
class EngineModel : public ::testing::Test {
 protected:
  // AttachChipset with default settings supplies the engine function whose FWSTS registers the
  // tests read.
  EngineModel() : chipset(sim::AttachChipset(machine, {})) {}
  std::unique_ptr<sim::Engine> Make(const sim::EngineSettings &settings) {
    return std::make_unique<sim::Engine>(machine, chipset->engine(), settings);
  }
  // Sends an HCI message as the host would: connect, credit, message.
  EFI_STATUS SendHci(sim::Engine &engine, Bytes message) {
    sim::ZubiBus &b = engine.bus();
    // SendHci ignores the connect and credit statuses and returns only the status of the message
    // itself.
    Bytes connect = {0x06, 7, 1, 0}, credit = {0x08, 7, 1, 0, 0, 0, 0, 0};
    b.SendMsg(0, connect.data(), 4, 0, 0);
    b.SendMsg(0, credit.data(), 8, 0, 0);
    return b.SendMsg(0, message.data(), static_cast<UINT32>(message.size()), 1, 7);
  }
  sim::Machine machine;
  std::unique_ptr<sim::Chipset> chipset;
};

TEST_F(EngineModel, ADisableTakesEffectAfterTheDelayAndAResetUndoesIt) {
  auto engine = Make({});
  ASSERT_EQ(SendHci(*engine, {0xFF, 0x10, 0x00, 0x00}), EFI_SUCCESS);
  // 2999 ms after the disable message nothing has changed yet. The next millisecond crosses the
  // 3-second delay.
  machine.clock().Advance(2999 * 1000000ull);
  EXPECT_EQ(chipset->engine().Fwsts(2), 0x60000000u);
  EXPECT_TRUE(engine->bus().link_up());
  machine.clock().Advance(1000000ull);
  EXPECT_EQ(chipset->engine().Fwsts(1), 0x90030255u);
  EXPECT_EQ(chipset->engine().Fwsts(2), 0x30470000u);
  EXPECT_TRUE(engine->disabled());
  EXPECT_FALSE(engine->bus().link_up());
  // Restart restores FWSTS 1 and brings the link back up.
  engine->Restart();
  EXPECT_EQ(chipset->engine().Fwsts(1), 0x90000255u);
  EXPECT_TRUE(engine->bus().link_up());
  EXPECT_EQ(machine.counters()["engine.disable_requests"], 1u);
}

TEST_F(EngineModel, TheResetRequestRestartsAndOtherRequestsAreRefusedWithAnAnswer) {
  auto engine = Make({});
  // RequestReset clears the disable. The reset counter reaches 2 with this call and the HCI reset
  // message below.
  engine->Disable();
  engine->RequestReset();
  EXPECT_FALSE(engine->disabled());
  ASSERT_EQ(SendHci(*engine, {0x00, 0x10, 0x00, 0x00, 3, 4, 0, 0}), EFI_SUCCESS);
  EXPECT_FALSE(engine->bus().Connected(7));  // the restart closed the connection
  EXPECT_EQ(machine.counters()["engine.reset_requests"], 2u);
  ASSERT_EQ(SendHci(*engine, {0x01, 0x02, 0x00, 0x00}), EFI_SUCCESS);
  Bytes buffer(16);
  UINT32 length = 16;
  ASSERT_EQ(engine->bus().ReadMsg(0, kZubiReadClient, buffer.data(), &length), EFI_SUCCESS);
  // An unsupported request is answered with its first byte, its second byte with bit 7 set, and
  // kEngineResultUnsupported in byte 3.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), (Bytes{0x01, 0x82, 0x00, sim::kEngineResultUnsupported}));
}

TEST_F(EngineModel, IgnoredDisablesDuplicateAndAbsentClientsComeFromTheSettings) {
  sim::EngineSettings settings;
  settings.disable_ignored = true;
  settings.duplicate_hci = true;
  settings.absent = {"keybox"};
  auto engine = Make(settings);
  Bytes ask = {0x05, 1, 0, 0}, reply(28);
  UINT32 length = 28;
  engine->bus().SendMsg(0, ask.data(), 4, 0, 0);
  ASSERT_EQ(engine->bus().ReadMsg(0, kZubiReadBus, reply.data(), &length), EFI_SUCCESS);
  EXPECT_NE(reply[2], 0);  // the duplicate at address 1 is listed but no client
  EXPECT_EQ(reply[4], 0x15);  // with the HCI client's GUID
  // The real HCI client moved up to address 8.
  Bytes disable = {0xFF, 0x10, 0x00, 0x00}, connect = {0x06, 8, 1, 0}, credit = {0x08, 8, 1, 0, 0, 0, 0, 0};
  engine->bus().SendMsg(0, connect.data(), 4, 0, 0);
  engine->bus().SendMsg(0, credit.data(), 8, 0, 0);
  ASSERT_EQ(engine->bus().SendMsg(0, disable.data(), 4, 1, 8), EFI_SUCCESS);
  // Even 60 seconds later, an ignored disable leaves the engine running.
  machine.clock().Advance(60 * kSecond);
  EXPECT_FALSE(engine->disabled());
  // Without the keybox, the token client follows the HDCP client directly.
  ASSERT_EQ(engine->bus().ResetZubi(0), EFI_SUCCESS);
  ask = {0x05, 11, 0, 0};
  length = 28;
  engine->bus().SendMsg(0, ask.data(), 4, 0, 0);
  ASSERT_EQ(engine->bus().ReadMsg(0, kZubiReadBus, reply.data(), &length), EFI_SUCCESS);
  EXPECT_EQ(reply[4], 0xA7);
}

// [engine] client_max_length names one client and the length its properties announce.
TEST(EngineBoard, OneClientMayAnnounceAnotherMaximumMessageLength) {
  // Accepted values are a known client name, a comma, and a length in decimal or hex up to
  // 0xFFFFFFFF. An unknown name, a missing or malformed length, an overflowing length or two names
  // are refused.
  const struct Case {
    const char *value;
    bool accepted;
  } cases[] = {{"token, 0", true},    {"token,0x10", true},  {"nobody, 0", false},
               {"token", false},      {"token, ", false},    {"token, 1x", false},
               {"token, 0x100000000", false},                {"token hdcp, 1", false}};
  char pattern[] = "/tmp/kiv-engine-board-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Each case rewrites board.ini with one flash component and the engine line under test. Load
    // succeeds either way, and the value is judged only at PowerOn.
    std::ofstream(dir + "/board.ini", std::ios::trunc)
        << "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\nclient_max_length = " << c.value << "\n";
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Load(dir, &error)) << error;
    EXPECT_EQ(board.PowerOn(&error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_NE(error.find("[engine] client_max_length: expected <client name>, <length 0-0xFFFFFFFF>"),
                std::string::npos)
          << error;
      continue;
    }
    // The token client sits at address 11.
    sim::ZubiBus &bus = sim::EngineOf(board)->bus();
    Bytes ask = {0x05, 11, 0, 0}, reply(28);
    UINT32 length = 28;
    ASSERT_EQ(bus.SendMsg(0, ask.data(), 4, 0, 0), EFI_SUCCESS);
    ASSERT_EQ(bus.ReadMsg(0, kZubiReadBus, reply.data(), &length), EFI_SUCCESS);
    EXPECT_EQ(reply[4], 0xA7);
    uint32_t max = 1;
    std::memcpy(&max, &reply[24], 4);
    // Only the two accepted values reach this point: 0 and 0x10.
    EXPECT_EQ(max, std::string(c.value) == "token, 0" ? 0u : 0x10u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
