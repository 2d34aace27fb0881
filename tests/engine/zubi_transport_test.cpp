// The ZUBI transport against a scripted engine interface: every call it makes, in order, with
// the answers that lead down each of its paths.
#include "engine/zubi_transport.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/zubi_fake.h"

namespace zubi_test {
namespace {

// This is the row of the HCI client in ZubiClientGuidTable, which FindCalls puts in the properties
// reply of the target address.
constexpr uint8_t kHci = 6;
constexpr uint8_t kAddress = 2;  // where the scripted engine keeps the HCI client
// The odd value makes it clear that MaxMessageLength and GetBufferSize come from the properties
// reply.
constexpr uint32_t kMaxLength = 0x1234;
constexpr uint8_t kHost = 1;

// These are the 16 raw bytes of one GUID row, in the same layout the properties reply carries.
Bytes Guid(uint32_t row) { return Bytes(ZubiClientGuidTable[row], ZubiClientGuidTable[row] + kZubiGuidSize); }

// A 28-byte properties reply: 0x85, then the address, then the status, then the GUID from offset
// 4, and the maximum length in host order at offset 24.
Bytes Properties(uint8_t address, uint8_t status, const Bytes &guid, uint32_t max_length) {
  Bytes reply(28, 0);
  reply[0] = 0x85;
  reply[1] = address;
  reply[2] = status;
  std::copy(guid.begin(), guid.end(), reply.begin() + 4);
  std::memcpy(&reply[24], &max_length, 4);
  return reply;
}

// A 36-byte enumeration reply that is zero apart from its 0x84 first byte. Any other first byte
// makes the connect fail with 35, as the "enumeration answer wrong" case shows.
Bytes Enumeration() {
  Bytes reply(36, 0);
  reply[0] = 0x84;
  return reply;
}

// Both credits hold the same bytes. The engine credit is read off the bus, and the host credit is
// sent on the bus with host and client 0.
const Bytes kEngineCredit = {0x08, kAddress, kHost, 0, 0, 0, 0, 0};
const Bytes kHostCredit = {0x08, kAddress, kHost, 0, 0, 0, 0, 0};

// The calls up to the properties of the address that holds the client.
std::vector<Call> FindCalls(uint8_t address = kAddress, uint8_t row = kHci) {
  // The link reset comes first, then the 0x04 enumeration request, whose reply is read from the
  // bus with a 36-byte grant.
  std::vector<Call> calls = {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration())};
  for (uint8_t a = 0; a < address; ++a) {
    // Each lower address answers with status 1 and a zero GUID, so the search moves on to the next
    // address.
    calls.push_back(Send({0x05, a, 0, 0}));
    calls.push_back(ReadBus(28, Properties(a, 1, Bytes(16, 0), 0)));
  }
  calls.push_back(Send({0x05, address, 0, 0}));
  // The target answers with status 0 and the row's GUID, and its kMaxLength becomes the
  // connection's MaxMessageLength.
  calls.push_back(ReadBus(28, Properties(address, 0, Guid(row), kMaxLength)));
  return calls;
}

std::vector<Call> ConnectCalls(uint8_t address = kAddress) {
  std::vector<Call> calls = FindCalls(address);
  // The connect request is 0x06 with the address and host. Its 0x86 reply is read with a grant of
  // 4, then the engine's 8-byte credit.
  calls.push_back(Send({0x06, address, kHost, 0}));
  calls.push_back(ReadBus(4, {0x86, address, kHost, 0}));
  calls.push_back(ReadBus(8, {0x08, address, kHost, 0, 0, 0, 0, 0}));
  return calls;
}

std::vector<Call> DisconnectCalls(uint8_t address = kAddress) {
  // The disconnect request is 0x07, and the engine confirms it with 0x87 and status 0.
  return {Send({0x07, address, kHost, 0}), ReadBus(4, {0x87, address, kHost, 0})};
}

class Transport : public ZubiFake {
 protected:
  ZubiConnection connection{};
  ToolStatus Connect() { return ZubiConnectInterface(ZubiClientGuidTable[kHci], &connection); }
};

TEST_F(Transport, ConnectFindsTheClientByItsGuidAndWaitsForTheEnginesCredit) {
  // Before any connect the buffer size is 0.
  EXPECT_EQ(GetBufferSize(&connection), 0u);
  Expect(ConnectCalls());
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(connection.ClientAddress, kAddress);
  EXPECT_EQ(connection.Connected, 1u);
  EXPECT_EQ(GetBufferSize(&connection), kMaxLength);
}

TEST_F(Transport, TheGuidTableHoldsTheElevenClientsInBinaryLayout) {
  // {8E6A6715-9ABC-4043-88EF-9E39C6F63E0F}: the first three fields little-endian.
  EXPECT_EQ(Hex(Guid(kZubiClientHci)), "15 67 6A 8E BC 9A 43 40 88 EF 9E 39 C6 F6 3E 0F ");
  // {082EE5A7-7C25-470A-9643-0C06F0466EA1}
  EXPECT_EQ(Hex(Guid(kZubiClientToken)), "A7 E5 2E 08 25 7C 0A 47 96 43 0C 06 F0 46 6E A1 ");
  // Every pair of rows is compared, so any two clients sharing a GUID fail with both row numbers.
  for (uint32_t a = 0; a < kZubiClientCount; ++a)
    for (uint32_t b = a + 1; b < kZubiClientCount; ++b) EXPECT_NE(Guid(a), Guid(b)) << a << " " << b;
}

// Each step of the connect that can fail, with the result it gives and what it leaves.
TEST_F(Transport, EveryConnectFailureHasItsStatus) {
  struct Case {
    const char *name;
    std::vector<Call> calls;
    ToolStatus status;
  };
  // These are the calls up to the found client, reused as the head of each connect-step case.
  auto upto_find = FindCalls();
  // The head is taken by value, so each case gets its own copy and upto_find stays intact.
  auto with = [&](std::vector<Call> head, std::initializer_list<Call> tail) {
    head.insert(head.end(), tail);
    return head;
  };
  // Any failure during discovery gives 35, one during the connect exchange gives 32, and a missing
  // credit after an accepted connect gives 40.
  const Case cases[] = {
      {"link reset fails", {Reset(EFI_DEVICE_ERROR)}, 35},
      {"enumeration not sent", {Reset(), Send({0x04, 0, 0, 0}, 0, 0, EFI_DEVICE_ERROR)}, 35},
      {"enumeration not answered", {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, {}, EFI_TIMEOUT)}, 35},
      {"enumeration answer wrong", {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Bytes(36, 0x04))}, 35},
      {"properties not sent",
       {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration()), Send({0x05, 0, 0, 0}, 0, 0, EFI_DEVICE_ERROR)},
       35},
      {"properties not answered",
       {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration()), Send({0x05, 0, 0, 0}),
        ReadBus(28, {}, EFI_TIMEOUT)},
       35},
      {"only address 0 holds the client",
       {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration()), Send({0x05, 0, 0, 0}),
        ReadBus(28, Properties(0, 0, Guid(kHci), 64))},
       35},
      {"connect not sent", with(upto_find, {Send({0x06, kAddress, kHost, 0}, 0, 0, EFI_DEVICE_ERROR)}), 32},
      {"connect not answered", with(upto_find, {Send({0x06, kAddress, kHost, 0}), ReadBus(4, {}, EFI_TIMEOUT)}), 32},
      {"connect answer wrong",
       with(upto_find, {Send({0x06, kAddress, kHost, 0}), ReadBus(4, {0x87, kAddress, kHost, 0})}), 32},
      {"connect refused",
       with(upto_find, {Send({0x06, kAddress, kHost, 0}), ReadBus(4, {0x86, kAddress, kHost, 1})}), 32},
      {"no credit after the connect",
       with(upto_find, {Send({0x06, kAddress, kHost, 0}), ReadBus(4, {0x86, kAddress, kHost, 0}),
                        ReadBus(8, {}, EFI_TIMEOUT)}),
       40},
  };
  // Each case must use up its whole list. Otherwise the next case's calls would be matched against
  // leftovers, and TearDown reports what remains.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connection = {};
    Expect(c.calls);
    EXPECT_EQ(Connect(), c.status);
    // No failed step leaves the connection marked as connected.
    EXPECT_EQ(connection.Connected, 0u);
  }
}

TEST_F(Transport, WithoutTheProtocolEveryOperationGives22) {
  // Since LocateProtocol fails, every operation returns 22 and no scripted call is expected.
  firmware().InjectFailure("LocateProtocol", EFI_NOT_FOUND, 0, -1);
  uint8_t buffer[8] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(Connect(), 22);
  EXPECT_EQ(SendMessage(&connection, buffer, 4, 0), 22);
  EXPECT_EQ(ZubiReceiveMessage(&connection, buffer, &length, 0), 22);
  EXPECT_EQ(ZubiDisconnect(&connection), 22);
  EXPECT_EQ(ZubiWaitFlowControl(), 22);
  EXPECT_EQ(ZubiSendFlowControl(kAddress), 22);
}

TEST_F(Transport, ConnectAcceptsStatus2AndTheLowestOfTwoClientsWithTheGuid) {
  std::vector<Call> calls = {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration())};
  // Address 1 holds the GUID but is not a client (status 1); 3 and 4 both hold it.
  const uint8_t status[] = {1, 1, 0, 0, 0};
  const Bytes guids[] = {Bytes(16, 0), Guid(kHci), Guid(kZubiClientKeybox), Guid(kHci), Guid(kHci)};
  // Address 4 also holds the GUID but is never asked about, because the search stops at the first
  // match, address 3.
  for (uint8_t a = 0; a <= 3; ++a) {
    calls.push_back(Send({0x05, a, 0, 0}));
    calls.push_back(ReadBus(28, Properties(a, status[a], guids[a], 100u + a)));
  }
  calls.push_back(Send({0x06, 3, kHost, 0}));
  // Status 2 in the connect reply is accepted like 0.
  calls.push_back(ReadBus(4, {0x86, 3, kHost, 2}));
  calls.push_back(ReadBus(8, {0x08, 3, kHost, 0, 0, 0, 0, 0}));
  Expect(calls);
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(connection.ClientAddress, 3);
  // The maximum length is 100 + 3, taken from the chosen address's reply.
  EXPECT_EQ(connection.MaxMessageLength, 103u);
  EXPECT_EQ(connection.Connected, 1u);
}

TEST_F(Transport, AClientNobodyAnswersForCosts256PropertyRequests) {
  std::vector<Call> calls = {Reset(), Send({0x04, 0, 0, 0}), ReadBus(36, Enumeration())};
  // The counter is 32-bit because a uint8_t would wrap from 255 to 0 and never end the loop. The
  // transport gives up with 35 after address 255.
  for (uint32_t a = 0; a <= 255; ++a) {
    calls.push_back(Send({0x05, static_cast<uint8_t>(a), 0, 0}));
    calls.push_back(ReadBus(28, Properties(static_cast<uint8_t>(a), 0, Guid(kZubiClientFwu), 64)));
  }
  Expect(calls);
  EXPECT_EQ(Connect(), 35);
}

TEST_F(Transport, ConnectingAnOpenConnectionClosesItFirst) {
  Expect(ConnectCalls());
  ASSERT_EQ(Connect(), 0);
  // A second connect on an open connection first runs the full disconnect exchange and then the
  // whole discovery again.
  Expect(DisconnectCalls());
  Expect(ConnectCalls());
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(connection.Connected, 1u);
}

TEST_F(Transport, SendGrantsTheHostCreditThenSendsTheRequest) {
  // The fields are, in order, ClientAddress, MaxMessageLength and Connected.
  connection = {kAddress, kMaxLength, 1};
  const Bytes request = {0xFF, 0x10, 0x00, 0x00};
  // The host credit goes out on the bus with host and client 0. The request then goes to host
  // kHost and client kAddress.
  Expect({Send(kHostCredit), Send(request, kHost, kAddress)});
  EXPECT_EQ(SendMessage(&connection, request.data(), 4, 5000), 0);

  Expect({Send(kHostCredit, 0, 0, EFI_DEVICE_ERROR)});
  // When the credit fails, the result is 40 and the list holds no request, so sending one would
  // fail the test.
  EXPECT_EQ(SendMessage(&connection, request.data(), 4, 5000), 40);  // the request is not sent
  Expect({Send(kHostCredit), Send(request, kHost, kAddress, EFI_NOT_READY)});
  EXPECT_EQ(SendMessage(&connection, request.data(), 4, 5000), 28);
}

TEST_F(Transport, DisconnectNeedsTheEnginesConfirmation) {
  struct Case {
    const char *name;
    std::vector<Call> calls;
    ToolStatus status;
  };
  const Bytes request = {0x07, kAddress, kHost, 0};
  const Case cases[] = {
      {"confirmed", DisconnectCalls(), 0},
      {"not sent", {Send(request, 0, 0, EFI_DEVICE_ERROR)}, 36},
      {"not answered", {Send(request), ReadBus(4, {}, EFI_TIMEOUT)}, 36},
      {"wrong answer", {Send(request), ReadBus(4, {0x86, kAddress, kHost, 0})}, 36},
      {"refused", {Send(request), ReadBus(4, {0x87, kAddress, kHost, 1})}, 36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connection = {kAddress, kMaxLength, 1};
    Expect(c.calls);
    EXPECT_EQ(ZubiDisconnect(&connection), c.status);
    // Only a confirmed disconnect clears Connected. No case changes the address or the maximum
    // length.
    EXPECT_EQ(connection.Connected, c.status == 0 ? 0u : 1u);
    EXPECT_EQ(connection.ClientAddress, kAddress);
    EXPECT_EQ(connection.MaxMessageLength, kMaxLength);
  }
}

// Receives into a heap buffer of exactly the capacity, so a copy past it shows.
struct Received {
  ToolStatus status;
  Bytes bytes;
};

class Receive : public Transport {
 protected:
  Received Run(uint32_t capacity) {
    // A zero capacity still gets a buffer of the default size. The length passed in stays 0, and
    // the transport turns that into a grant of 2048.
    auto buffer = std::make_unique<uint8_t[]>(capacity ? capacity : kZubiDefaultReceiveLength);
    uint32_t length = capacity;
    const ToolStatus status = ZubiReceiveMessage(&connection, buffer.get(), &length, 10000);
    // Bytes are kept only on success, cut to the length the transport reports.
    return {status, status == 0 ? Bytes(buffer.get(), buffer.get() + length) : Bytes{}};
  }
  // This is whole seconds of the machine's virtual clock, which waits inside the transport
  // advance.
  uint64_t Seconds() { return machine().clock().NowNs() / 1000000000ull; }
};

TEST_F(Receive, AReplyIsFollowedByTheEnginesNextCredit) {
  const Bytes reply = {0x01, 0x90, 0, 0, 0xAA};
  // After a reply, one more bus read must bring the engine's next credit. If that read times out,
  // the call gives 40, even though the reply has arrived.
  Expect({ReadClient(64, reply), ReadBus(8, kEngineCredit)});
  Received r = Run(64);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Hex(r.bytes), Hex(reply));

  Expect({ReadClient(64, reply), ReadBus(8, {}, EFI_TIMEOUT)});
  EXPECT_EQ(Run(64).status, 40);
}

TEST_F(Receive, TheGrantIs2048ForNothingAndTheCallersCapacityAbove) {
  Expect({ReadClient(2048, {1, 2, 3}), ReadBus(8, kEngineCredit)});
  EXPECT_EQ(Run(0).status, 0);
  Bytes big(4096, 0x5A);
  Expect({ReadClient(4096, big), ReadBus(8, kEngineCredit)});
  Received r = Run(4096);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bytes, big);
}

// Only an 8-byte message that starts with 0x08 is the engine's credit ahead of the answer.
TEST_F(Receive, OnlyAnEightByteMessageStartingWith08IsACredit) {
  const Bytes eight = {0x09, 0, 0, 0, 0, 0, 0, 0};
  const Bytes nine = {0x08, 0, 0, 0, 0, 0, 0, 0, 0};
  // A ninth byte or a first byte other than 0x08 makes the message the answer, so the credit read
  // follows as usual.
  for (const Bytes &reply : {eight, nine}) {
    Expect({ReadClient(64, reply), ReadBus(8, kEngineCredit)});
    Received r = Run(64);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.bytes, reply);
  }
}

TEST_F(Receive, AnEarlyCreditIsDroppedAndNoCreditWaitFollows) {
  const Bytes reply = {0x01, 0x90, 0, 0};
  // An early credit is taken from the client read and dropped. The next client read brings the
  // answer, and no bus credit read follows.
  Expect({ReadClient(64, kEngineCredit), ReadClient(64, reply)});
  Received r = Run(64);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bytes, reply);
  EXPECT_EQ(Seconds(), 0u);
}

TEST_F(Receive, OnlyTheReadAfterAnEarlyCreditWaitsFortySecondsAndTriesOnce) {
  const Bytes reply = {0x01, 0x90, 0, 0};
  struct Case {
    const char *name;
    std::vector<Call> calls;
    ToolStatus status;
    uint64_t seconds;
  };
  const Case cases[] = {
      {"late answer", {ReadClient(64, kEngineCredit), ReadClient(64, {}, EFI_TIMEOUT), ReadClient(64, reply)}, 0, 40},
      {"no answer",
       {ReadClient(64, kEngineCredit), ReadClient(64, {}, EFI_TIMEOUT), ReadClient(64, {}, EFI_TIMEOUT)},
       28,
       40},
      {"other failure", {ReadClient(64, kEngineCredit), ReadClient(64, {}, EFI_DEVICE_ERROR)}, 28, 0},
      {"first read times out", {ReadClient(64, {}, EFI_TIMEOUT)}, 28, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = Seconds();
    Expect(c.calls);
    Received r = Run(64);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.bytes, reply);
    }
    EXPECT_EQ(Seconds() - before, c.seconds);
  }
}

// A firmware that reports more than the caller can hold: nothing is copied, the receive fails.
TEST_F(Receive, ADeliveryLongerThanTheCapacityIsAFailedReceive) {
  Call longer = ReadClient(16, Bytes(16, 0x77));
  // The firmware claims 20 bytes within a grant of 16, so the receive fails with 28 and copies
  // nothing.
  longer.reported = 20;
  Expect({longer});
  EXPECT_EQ(Run(16).status, 28);
  Call late = ReadClient(16, Bytes(16, 0x77));
  late.reported = 17;
  // Even one byte too many after an early credit fails the same way.
  Expect({ReadClient(16, kEngineCredit), late});
  EXPECT_EQ(Run(16).status, 28);
}

TEST_F(Receive, TheTemporaryBufferComesFromThePoolAndGoesBack) {
  // The transport's temporary buffer allocation fails with 25 before any firmware call, since the
  // list is empty.
  firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Run(64).status, 25);
  // The second run gets its buffer and reaches the read, so the injected failure hit only one
  // allocation.
  Expect({ReadClient(64, {}, EFI_DEVICE_ERROR)});
  EXPECT_EQ(Run(64).status, 28);
  // Both failure paths return the temporary buffer to the pool.
  EXPECT_EQ(firmware().pool().LiveBlocks(), 0u);
}

}  // namespace
}  // namespace zubi_test
