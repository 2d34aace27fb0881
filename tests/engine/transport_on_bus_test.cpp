// The transport against the simulated engine's bus: one exchange with an answering client, under
// the bus faults that reach the receive.
#include <gtest/gtest.h>

#include <memory>

#include "engine/zubi_transport.h"
#include "sim/engine/zubi_bus.h"
#include "sim/firmware/firmware.h"
#include "uefi/entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answers every message with its first byte doubled.
class Doubler : public sim::ZubiClient {
 public:
  void OnMessage(sim::ZubiBus &bus, uint8_t address, const Bytes &message) override {
    bus.ClientSend(address, {static_cast<uint8_t>(message.at(0) * 2), 0, 0, 0});
  }
};

class TransportOnBus : public ::testing::Test {
 protected:
  TransportOnBus() : firmware(machine), bus(machine) {
    sim::ZubiGuid guid;
    sim::ParseZubiGuid("{8E6A6715-9ABC-4043-88EF-9E39C6F63E0F}", &guid);
    bus.AddClient("hci", guid, 64, std::make_shared<Doubler>());
    bus.Install(firmware);
    saved = gBS;
    gBS = firmware.SystemTable()->BootServices;
  }
  ~TransportOnBus() override { gBS = saved; }

  struct Exchange {
    ToolStatus connect, send, receive, disconnect;
    Bytes reply;
    uint64_t seconds;
  };
  Exchange Run() {
    Exchange e{};
    ZubiConnection connection{};
    e.connect = ZubiConnectInterface(ZubiClientGuidTable[kZubiClientHci], &connection);
    const uint8_t request[] = {0x21, 0, 0, 0};
    e.send = SendMessage(&connection, request, sizeof request, 0);
    uint8_t reply[64] = {};
    uint32_t length = sizeof reply;
    const uint64_t start = machine.clock().NowNs();
    e.receive = ZubiReceiveMessage(&connection, reply, &length, 0);
    e.seconds = (machine.clock().NowNs() - start) / 1000000000ull;
    if (e.receive == 0) e.reply.assign(reply, reply + length);
    e.disconnect = ZubiDisconnect(&connection);
    return e;
  }

  sim::Machine machine;
  sim::Firmware firmware;
  sim::ZubiBus bus;
  EFI_BOOT_SERVICES *saved = nullptr;
};

TEST_F(TransportOnBus, OneExchangeLeavesNoCreditBehind) {
  Exchange e = Run();
  EXPECT_EQ(e.connect, 0);
  EXPECT_EQ(e.send, 0);
  EXPECT_EQ(e.receive, 0);
  EXPECT_EQ(e.reply, (Bytes{0x42, 0, 0, 0}));
  EXPECT_EQ(e.disconnect, 0);
  EXPECT_EQ(e.seconds, 0u);
  EXPECT_EQ(firmware.pool().LiveBlocks(), 0u);
}

struct FaultCase {
  const char *name;
  sim::ZubiFaults faults;
  ToolStatus receive;
  uint64_t seconds;  // virtual time the receive took
  ToolStatus disconnect;
};

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class TransportUnderFault : public ::testing::WithParamInterface<FaultCase>, public TransportOnBus {};

TEST_P(TransportUnderFault, TheReceiveEndsInItsStatus) {
  bus.SetFaults(GetParam().faults);
  Exchange e = Run();
  EXPECT_EQ(e.connect, 0);
  EXPECT_EQ(e.send, 0);
  EXPECT_EQ(e.receive, GetParam().receive);
  EXPECT_EQ(e.seconds, GetParam().seconds);
  EXPECT_EQ(e.disconnect, GetParam().disconnect);
}

sim::ZubiFaults Faults(bool early, bool late, bool empty, uint64_t read_fails) {
  sim::ZubiFaults f;
  f.early_flow_control = early;
  f.late_reply = late;
  f.empty_reply = empty;
  f.read_fails = read_fails;
  return f;
}

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

// A read time-out costs 5 s of virtual time; the late answer comes 30 s after the request, so
// after an early credit it is there once the second read has timed out and 40 s have passed.
// An empty answer is delivered as such: its callers count 0 bytes as a failed receive.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransportUnderFault,
    ::testing::Values(FaultCase{"EarlyCredit", Faults(true, false, false, 0), 0, 0, 0},
                      FaultCase{"EarlyCreditAndLateAnswer", Faults(true, true, false, 0), 0, 45, 0},
                      FaultCase{"LateAnswer", Faults(false, true, false, 0), 28, 5, 36},
                      FaultCase{"FailedRead", Faults(false, false, false, 1), 28, 0, 36},
                      FaultCase{"EmptyAnswer", Faults(false, false, true, 0), 0, 0, 0}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

}  // namespace
