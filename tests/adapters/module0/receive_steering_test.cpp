// Receive-side scaling and five-tuple steering of the gigabit server parts through the adapter
// API: the set-up's table, key and enables, the fill while pools are on, and frames between two
// wired controllers landing on the queue the table or a filter names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/pool_steering_settings.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFullStart = 0xB8000000u;
constexpr uint32_t kMultipleQueueControl = 0x5818, kRssBits = 0x330002, kReceiveChecksum = 0x5000;
constexpr uint32_t kTable = 0x5C00, kKey = 0x5C80;
constexpr uint32_t kQueues = 8;
constexpr AdlStatus kUnavailable = 0xC86A2014u;
constexpr uint64_t kSecondNs = 1000000000, kMillisecondNs = 1000000;
constexpr char kServerPhy[] = "phy_id = 0x01410C00\n";
constexpr char kClientPhy[] = "phy_id = 0x01410CB1\n";

// 0x150E (type 64) at nic0, wired to a client part at nic1 that sends.
std::string WiredBoard() {
  return Board("server", 0x150E, std::string(kServerPhy) + "wire = nic1\n") +
         "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
         "vendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n" +
         kClientPhy;
}

// Both ports started with their units on, every receive queue of nic0 programmed with the
// advanced descriptors (whose write-back carries the hash).
struct Wired {
  Wired() : b(WiredBoard()) {
    if (!b.ok() || b.Open(kFullStart) != ADL_SUCCESS) return;
    receiver = b.handle;
    if (AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &sender, kFullStart) != ADL_SUCCESS) return;
    for (AdlAdapterHandle *h : {receiver, sender}) {
      if (AdlStartAdapter(h) != ADL_SUCCESS || AdlSetTransmitUnit(h, 1) != ADL_SUCCESS ||
          AdlSetReceiveUnit(h, 1) != ADL_SUCCESS)
        return;
    }
    if (AdlSetRxDescriptorType(receiver, 1) != ADL_SUCCESS) return;
    for (uint32_t q = kQueues; q-- > 0;)
      if (AdlSetCurrentRxQueue(receiver, q) != ADL_SUCCESS) return;
    b.board.machine().clock().Advance(5 * kSecondNs);
    ok = true;
  }
  ~Wired() {
    if (sender != nullptr) (void)AdlReleaseAdapter(sender);
  }

  // Sends the frame and answers the receive queue it arrived on (-1: none), with its write-back.
  int SendAndFind(const std::vector<uint8_t> &frame, uint32_t descriptor[4]) {
    if (AdlTransmitDataOnQueue(sender, 0, const_cast<uint8_t *>(frame.data()), static_cast<uint32_t>(frame.size()),
                               nullptr) != ADL_SUCCESS)
      return -1;
    int found = -1;
    for (uint32_t q = 0; q < kQueues; ++q) {
      std::vector<uint8_t> got(2048);
      uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
      const AdlStatus status = AdlReceiveDataAndDescriptorOnQueue(receiver, q, got.data(), &length, &flags, descriptor);
      if (status == ADL_SUCCESS) {
        EXPECT_EQ(found, -1) << "one frame, one queue";
        got.resize(length);
        EXPECT_EQ(got, frame);
        found = static_cast<int>(q);
      } else {
        EXPECT_EQ(status, kUnavailable) << q;
      }
    }
    return found;
  }

  ModuleBoard b;
  AdlAdapterHandle *receiver = nullptr, *sender = nullptr;
  bool ok = false;
};

// A broadcast TCP/IPv4 frame of the flow (addresses in network order, ports in host order).
std::vector<uint8_t> TcpFrame(const uint8_t source[4], const uint8_t destination[4], uint16_t source_port,
                              uint16_t destination_port) {
  std::vector<uint8_t> f(90, 0);
  std::memset(f.data(), 0xFF, 6);
  const uint8_t rest[8] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x08, 0x00};
  std::memcpy(&f[6], rest, sizeof(rest));
  f[14] = 0x45;
  f[23] = 6;
  std::memcpy(&f[26], source, 4);
  std::memcpy(&f[30], destination, 4);
  f[34] = static_cast<uint8_t>(source_port >> 8);
  f[35] = static_cast<uint8_t>(source_port);
  f[36] = static_cast<uint8_t>(destination_port >> 8);
  f[37] = static_cast<uint8_t>(destination_port);
  f[47] = 0x10;  // ACK
  return f;
}

uint32_t TableByte(ModuleBoard &b, uint32_t entry) { return (b.Bar0(kTable + 4 * (entry / 4)) >> (8 * (entry % 4))) & 0xFF; }

TEST(GigabitRssTest, OnFillsTheTableWritesTheKeyAndTurnsTheHashOn) {
  ModuleBoard b(Board("server", 0x150E, kServerPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  b.RecordWrites();
  const uint64_t before = b.board.machine().clock().NowNs();
  ASSERT_EQ(_AdlGavraSetupRss(b.handle, 1), ADL_SUCCESS);
  EXPECT_GE(b.board.machine().clock().NowNs() - before, 100 * kMillisecondNs) << "the table settles before RSS is on";
  EXPECT_EQ(b.Bar0(kMultipleQueueControl) & kRssBits, kRssBits);
  EXPECT_EQ(b.Bar0(kKey), 0xDA565A6Du) << "key bytes low byte first";
  EXPECT_EQ(b.Bar0(kKey + 36), 0xFA01ACBEu);
  for (uint32_t entry = 0; entry < 128; ++entry) ASSERT_EQ(TableByte(b, entry), entry % 8) << entry;
  ASSERT_FALSE(b.WritesTo(kReceiveChecksum).empty());
  EXPECT_EQ(b.WritesTo(kReceiveChecksum).back() & 0x2000u, 0x2000u);

  // The queue for a hash: only the table index bits count, so 130 reads entry 2.
  b.SetBar0(kTable, 0x0D0C0B0A);
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 2), 0xCu);
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 130), 0xCu);
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 0xFFFFFF83u), 0xDu);

  b.writes.clear();
  ASSERT_EQ(_AdlGavraSetupRss(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.WritesTo(kMultipleQueueControl), std::vector<uint32_t>{0});
  ASSERT_FALSE(b.WritesTo(kReceiveChecksum).empty());
  EXPECT_EQ(b.WritesTo(kReceiveChecksum).back() & 0x2000u, 0u);
}

TEST(GigabitRssTest, WithPoolsOnTheQueueCountIsZeroAndEveryEntryNamesQueueZero) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t queues;
  } cases[] = {{"server", 0x150E, 8}, {"flashless", 0x1533, 4}, {"flashless", 0x1532, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    uint32_t queues = 99, second = 99;
    ASSERT_EQ(AdlGetVirtualizationLimits(b.handle, &queues, &second), ADL_SUCCESS);
    EXPECT_EQ(queues, c.queues);
    EXPECT_EQ(second, 128u);
    ASSERT_EQ(_AdlGavraSetupRss(b.handle, 1), ADL_SUCCESS);
    for (uint32_t entry = 0; entry < 128; ++entry) ASSERT_EQ(TableByte(b, entry), entry % c.queues) << entry;

    AdlPoolConfiguration pools = {};
    pools.Enabled = 1;
    ASSERT_EQ(AdlSetPoolsetConfiguration(b.handle, &pools), ADL_SUCCESS);
    queues = 99;
    second = 99;
    ASSERT_EQ(AdlGetVirtualizationLimits(b.handle, &queues, &second), ADL_SUCCESS);
    EXPECT_EQ(queues, 0u);
    EXPECT_EQ(second, 99u) << "left as it was";
    ASSERT_EQ(_AdlGavraSetupRss(b.handle, 1), ADL_SUCCESS);
    for (uint32_t entry = 0; entry < 128; ++entry) ASSERT_EQ(TableByte(b, entry), 0u) << entry;
  }
}

TEST(GigabitRssTest, ATcpFrameLandsOnTheQueueTheTableNamesForItsHash) {
  Wired w;
  ASSERT_TRUE(w.ok) << w.b.error();
  ASSERT_EQ(_AdlGavraSetupRss(w.receiver, 1), ADL_SUCCESS);
  // A flow of the published hash examples: its hash is known independently of the model.
  const uint8_t source[4] = {199, 92, 111, 2}, destination[4] = {65, 69, 140, 83};
  uint32_t descriptor[4] = {};
  const int queue = w.SendAndFind(TcpFrame(source, destination, 14230, 4739), descriptor);
  EXPECT_EQ(descriptor[1], 0xC626B0EAu);
  EXPECT_EQ(descriptor[0] & 0xF, 1u) << "hashed as TCP over IPv4";
  EXPECT_EQ(queue, static_cast<int>(AdlGetRssQueueForHash(w.receiver, descriptor[1])));
  EXPECT_EQ(queue, 2);
  EXPECT_EQ(w.b.Counter("nic0.rx.steered"), 1u);

  // Off again: the next frame of the flow stays on queue 0.
  ASSERT_EQ(_AdlGavraSetupRss(w.receiver, 0), ADL_SUCCESS);
  EXPECT_EQ(w.SendAndFind(TcpFrame(source, destination, 14230, 4739), descriptor), 0);
}

// The filter list as a caller hands it over: filter 0 for TCP to port 21 on queue 1.
std::vector<AdlFiveTupleFilter> PortTwentyOne() {
  std::vector<AdlFiveTupleFilter> filters(8);
  filters[0].DestinationPort = 21;
  filters[0].Protocol = ADL_TUPLE_PROTOCOL_TCP;
  filters[0].ModuleFields[0] = 1;  // queue
  filters[0].ModuleFields[2] = 1;  // priority
  filters[0].ModuleFields[3] = 1;  // queue enable
  return filters;
}

TEST(GigabitTupleFilterTest, AFilterForPortTwentyOneSteersToQueueOne) {
  Wired w;
  ASSERT_TRUE(w.ok) << w.b.error();
  std::vector<AdlFiveTupleFilter> filters = PortTwentyOne();
  AdlTupleFilterSet set = {};
  set.Filters = filters.data();
  set.ClearAllFirst = 1;
  ASSERT_EQ(AdlGenerateTupleFilterSet(w.receiver, &set, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupTupleFilters(w.receiver, 1), ADL_SUCCESS);
  EXPECT_EQ(w.b.Bar0(0x59E0), 6u | 1u << 8 | 1u << 16);
  EXPECT_EQ(w.b.Bar0(0x5A80), 0x1500u | 1u << 29) << "the port in network order";
  EXPECT_EQ(w.b.Bar0(0x5AA0), 0x81FFFu);

  const uint8_t client[4] = {10, 0, 0, 2}, server[4] = {10, 0, 0, 1};
  uint32_t descriptor[4] = {};
  EXPECT_EQ(w.SendAndFind(TcpFrame(client, server, 40000, 21), descriptor), 1);
  EXPECT_EQ(w.b.Counter("nic0.rx.steered"), 1u);
  EXPECT_EQ(w.SendAndFind(TcpFrame(client, server, 40000, 22), descriptor), 0);
  EXPECT_EQ(w.b.Counter("nic0.rx.steered"), 1u);

  // Off clears every filter: port 21 is no longer steered.
  ASSERT_EQ(_AdlGavraSetupTupleFilters(w.receiver, 0), ADL_SUCCESS);
  EXPECT_EQ(w.b.Bar0(0x59E0), 0u);
  EXPECT_EQ(w.SendAndFind(TcpFrame(client, server, 40000, 21), descriptor), 0);
}

}  // namespace
