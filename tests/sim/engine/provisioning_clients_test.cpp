// The engine's keybox, HDCP receiver and token clients on the simulated bus, driven with raw
// messages: what each answers, what it keeps, and what the trace shows of them.
#include "sim/engine/provisioning_clients.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// Serializes each word little-endian, four bytes per word, so Words({0x10000}) is 00 00 01 00.
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}
// Appends payload copies of fill. The fill bytes 5A, 6B and 7C let the trace test search for
// payload bytes.
Bytes With(Bytes head, size_t payload, uint8_t fill) {
  head.insert(head.end(), payload, fill);
  return head;
}

constexpr uint8_t kKeybox = 1, kHdcp = 2, kToken = 3;
constexpr uint32_t kFwstsManufacturing = 0x90000255, kFwstsAfterEom = 0x90000245;

class ProvisioningModel : public ::testing::Test {
 protected:
  // Three silent clients named keybox, hdcp and token are added before InstallProvisioningClients.
  // The tests then talk to addresses 1, 2 and 3, and each address is connected once here.
  ProvisioningModel() : bus(machine), function(0xA1BA), engine(std::make_shared<sim::ProvisioningEngine>()) {
    function.SetFwsts(1, kFwstsManufacturing);
    engine->function = &function;
    engine->settings.lpc_device_id = 0xA1C1;
    engine->settings.part_id = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    const char *names[] = {"keybox", "hdcp", "token"};
    for (const char *name : names) bus.AddClient(name, sim::ZubiGuid{}, 64, std::make_shared<Silent>());
    sim::InstallProvisioningClients(bus, engine);
    // Tracing is on before the connects, so the trace holds every message from the first connect
    // onward.
    bus.SetTracing(true);
    for (uint8_t address : {kKeybox, kHdcp, kToken}) Connect(address);
  }
  struct Silent : sim::ZubiClient {
    void OnMessage(sim::ZubiBus &, uint8_t, const Bytes &) override {}
  };
  Bytes ReadBus() {
    Bytes buffer(64);
    UINT32 length = 64;
    EXPECT_EQ(bus.ReadMsg(0, kZubiReadBus, buffer.data(), &length), EFI_SUCCESS);
    buffer.resize(length);
    return buffer;
  }
  void Connect(uint8_t address) {
    Bytes connect = {0x06, address, 1, 0};
    ASSERT_EQ(bus.SendMsg(0, connect.data(), 4, 0, 0), EFI_SUCCESS);
    // A connect leaves two bus messages: its reply and the engine's credit. Both are drained so
    // that later reads start from an empty bus queue.
    ReadBus();
    ReadBus();
  }
  // One request and its answer (empty when none came).
  Bytes Ask(uint8_t address, const Bytes &request) {
    // Each request first needs a fresh host credit for its address.
    Bytes credit = {0x08, address, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(bus.SendMsg(0, credit.data(), 8, 0, 0), EFI_SUCCESS);
    EXPECT_EQ(bus.SendMsg(0, request.data(), static_cast<UINT32>(request.size()), 1, address), EFI_SUCCESS);
    Bytes answer(16384);
    UINT32 length = static_cast<UINT32>(answer.size());
    // Any failed client read, including a time-out, gives an empty answer.
    if (bus.ReadMsg(0, kZubiReadClient, answer.data(), &length) != EFI_SUCCESS) return {};
    answer.resize(length);
    ReadBus();  // the engine's credit after its answer
    return answer;
  }

  sim::Machine machine;
  sim::ZubiBus bus;
  sim::EngineFunction function;
  std::shared_ptr<sim::ProvisioningEngine> engine;
};

const Bytes kKeyboxProvision = With(Words({0x10000, 0xA000E, 0, 144}), 144, 0x5A);
const Bytes kKeyboxVerify = Words({0x10000, 0xA000F, 0, 0});
const Bytes kHdcpProvision = With(Words({0x10000, 0x30015, 0, 778}), 778, 0x6B);
const Bytes kHdcpStatus = Words({0x10000, 0x30023, 0, 0});

TEST_F(ProvisioningModel, AKeyboxIsVerifiedOnlyOnceProvisioned) {
  // Keybox replies set bit 31 over the command word, 0xA000F becoming 0x800A000F, and carry the
  // status in the third word.
  EXPECT_EQ(Ask(kKeybox, kKeyboxVerify), Words({0x10000, 0x800A000F, sim::kKeyboxNotProvisioned, 0}));
  EXPECT_EQ(Ask(kKeybox, kKeyboxProvision), Words({0x10000, 0x800A000E, 0, 0}));
  EXPECT_TRUE(engine->state.keybox);
  EXPECT_EQ(Ask(kKeybox, kKeyboxVerify), Words({0x10000, 0x800A000F, 0, 0}));
  // A provisioning whose length does not match its bytes is refused and changes nothing.
  engine->state.keybox = false;
  // The header declares 144 bytes, but only 143 follow.
  EXPECT_EQ(Ask(kKeybox, With(Words({0x10000, 0xA000E, 0, 144}), 143, 0)),
            Words({0x10000, 0x800A000E, sim::kKeyboxUnknownError, 0}));
  EXPECT_FALSE(engine->state.keybox);
}

TEST_F(ProvisioningModel, AfterManufacturingModeNothingIsProvisioned) {
  function.SetFwsts(1, kFwstsAfterEom);
  EXPECT_EQ(Ask(kKeybox, kKeyboxProvision), Words({0x10000, 0x800A000E, sim::kKeyboxAfterEom, 0}));
  // HDCP replies echo the command word without the high bit, unlike keybox replies.
  EXPECT_EQ(Ask(kHdcp, kHdcpProvision), Words({0x10000, 0x30015, sim::kHdcpAfterEom, 0}));
  EXPECT_FALSE(engine->state.keybox);
  EXPECT_FALSE(engine->state.hdcp);
}

TEST_F(ProvisioningModel, ForcedStatusesAnswerEveryProvisioning) {
  engine->settings.keybox_status_forced = true;
  engine->settings.keybox_status = 0xF0004;
  engine->settings.hdcp_status_forced = true;
  engine->settings.hdcp_status = 0x6006;
  EXPECT_EQ(Ask(kKeybox, kKeyboxProvision), Words({0x10000, 0x800A000E, 0xF0004, 0}));
  EXPECT_EQ(Ask(kHdcp, kHdcpProvision), Words({0x10000, 0x30015, 0x6006, 0}));
  // Forced statuses answer without provisioning anything.
  EXPECT_FALSE(engine->state.keybox);
  EXPECT_FALSE(engine->state.hdcp);
  // Forced to 0, a provisioning succeeds even after manufacturing mode.
  function.SetFwsts(1, kFwstsAfterEom);
  engine->settings.keybox_status = 0;
  EXPECT_EQ(Ask(kKeybox, kKeyboxProvision), Words({0x10000, 0x800A000E, 0, 0}));
}

TEST_F(ProvisioningModel, TheHdcpClientChecksItsBufferLength) {
  EXPECT_EQ(Ask(kHdcp, kHdcpStatus), Words({0x10000, 0x30023, sim::kHdcpNotProvisioned, 0}));
  // The header declares 777 bytes, but 778 are carried.
  EXPECT_EQ(Ask(kHdcp, With(Words({0x10000, 0x30015, 0, 777}), 778, 0)),
            Words({0x10000, 0x30015, sim::kHdcpBadRequest, 0}));
  EXPECT_EQ(Ask(kHdcp, Words({0x10000, 0x30099, 0, 0})), Words({0x10000, 0x30099, sim::kHdcpUnknownCommand, 0}));
  EXPECT_EQ(Ask(kHdcp, kHdcpProvision), Words({0x10000, 0x30015, 0, 0}));
  EXPECT_EQ(Ask(kHdcp, kHdcpStatus), Words({0x10000, 0x30023, 0, 0}));
}

TEST_F(ProvisioningModel, ATokenIsStoredAndDeletedOnce) {
  // A 0x00001605 request answers 0 while nothing is stored and 1 right after a store. A second one
  // answers 0 again, so the token is gone.
  EXPECT_EQ(Ask(kToken, Words({0x00001605})), Words({0x80011605, 0}));
  EXPECT_EQ(Ask(kToken, With(Words({0x00191505}), 100, 0x7C)), Words({0x80011505, 1}));
  EXPECT_TRUE(engine->state.token);
  EXPECT_EQ(Ask(kToken, Words({0x00001605})), Words({0x80011605, 1}));
  EXPECT_EQ(Ask(kToken, Words({0x00001605})), Words({0x80011605, 0}));
  // A length field that does not match the bytes stores nothing.
  EXPECT_EQ(Ask(kToken, With(Words({0x00181505}), 100, 0x7C)).size(), 4u);
  EXPECT_FALSE(engine->state.token);
}

TEST_F(ProvisioningModel, ThePartIdReplyCarriesTheBoardsValues) {
  EXPECT_EQ(Ask(kToken, Words({0x00001005})),
            Words({0x800A1005, 0, 0, 0, 0, 1, 0xA1C1, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00}));
  engine->settings.preproduction = true;
  const Bytes reply = Ask(kToken, Words({0x00001005}));
  ASSERT_EQ(reply.size(), sim::kTokenPartIdReplySize);
  // With preproduction set, byte 8 of the reply is 1.
  EXPECT_EQ(reply[8], 1);
}

TEST_F(ProvisioningModel, TracesShowHeadersButNoKeyMaterial) {
  Ask(kKeybox, kKeyboxProvision);
  Ask(kHdcp, kHdcpProvision);
  Ask(kToken, With(Words({0x00191505}), 100, 0x7C));
  size_t withheld = 0;
  for (const std::string &line : bus.trace()) {
    EXPECT_EQ(line.find(" 5A"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 6B"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 7C"), std::string::npos) << line;
    if (line.find("<withheld>") != std::string::npos) ++withheld;
  }
  // Each of the three provisioning messages must leave at least one withheld payload in the trace.
  EXPECT_GE(withheld, 3u);
}

}  // namespace
