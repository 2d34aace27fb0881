// The 10 GbE module's Steerix set-up on a second-generation controller: the handle's filter set
// becomes perfect or signature filters in the simulated table, removals and unknown actions, the
// switch-off, and a TCP frame in MAC loopback landing in its filter's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_steerix.h"
#include "src/devicegen_i.h"
#include "src/adlregister_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/pool_steering_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::StartInMacLoopback;
using xarn_module_test::Transmit;

constexpr uint32_t kEntries = 8191, kNowhere = 0xFFFFFFFF;
constexpr uint8_t kTcp = 0, kUdp = 1, kAdd = 0, kRemove = 1;
constexpr uint32_t kSource = 0xC0A8010A, kDestination = 0xC0A80114;  // 192.168.1.10 -> 192.168.1.20
constexpr uint16_t kSourcePort = 1234, kDestinationPort = 80, kIpv4 = 0x0800;

void Put(AdlSteerixFilterEntry &e, size_t offset, const void *value, size_t size) {
  std::memcpy(reinterpret_cast<uint8_t *>(&e) + offset, value, size);
}

// An entry at the places the module reads: addresses, ports and flex in host order.
AdlSteerixFilterEntry Entry(uint8_t kind, uint8_t queue, uint8_t action, uint32_t source = kSource,
                            uint16_t source_port = kSourcePort) {
  AdlSteerixFilterEntry e{};
  const uint32_t destination = kDestination;
  const uint16_t destination_port = kDestinationPort, flex = kIpv4;
  Put(e, 16, &source, 4);
  Put(e, 32, &destination, 4);
  Put(e, 36, &source_port, 2);
  Put(e, 38, &destination_port, 2);
  Put(e, 40, &flex, 2);
  Put(e, 43, &kind, 1);
  Put(e, 44, &queue, 1);
  Put(e, 46, &action, 1);
  return e;
}

// Stores the entries in the handle with the mode bytes and switches the filters on.
void SwitchOn(ModuleBoard &b, std::vector<AdlSteerixFilterEntry> &entries, uint8_t perfect, uint8_t reinitialise) {
  entries.resize(kEntries);
  AdlSteerixFilterSet set{};
  set.Filters = entries.data();
  set.Settings[0] = perfect;
  set.Settings[1] = reinitialise;
  ASSERT_EQ(AdlSetFlowSteeringConfiguration(b.handle, &set, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlXarnSetupSteerixFilters(b.handle, 1), ADL_SUCCESS);
}

// Opened without the full start: the filter set-up needs no rings.
void OpenPlain(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
}

TEST(XarnSteerixSetupTest, EntriesBecomeFiltersUntilTheSwitchOff) {
  for (uint8_t perfect : {1, 0}) {
    SCOPED_TRACE(perfect ? "perfect" : "signature");
    ModuleBoard b(Board("xvbe", 0x10F8));
    ASSERT_NO_FATAL_FAILURE(OpenPlain(b));
    std::vector<AdlSteerixFilterEntry> entries(kEntries);
    entries[0] = Entry(kTcp, 3, kAdd);
    entries[1] = Entry(kUdp, 4, kAdd, kSource + 1);
    entries[2] = Entry(kTcp, 5, kAdd, 0);  // no first address: nothing
    entries[3] = Entry(kTcp, 6, 2);        // unknown action: nothing
    entries[5] = Entry(kTcp, 127, kAdd, kSource + 5);
    ASSERT_NO_FATAL_FAILURE(SwitchOn(b, entries, perfect, 1));
    EXPECT_TRUE(b.Logged("In function _AdlXarnSetupSteerixFilters\n"));
    EXPECT_EQ(b.Bar0(XARN_STRX_CONTROL), perfect ? 0x4A067F3Bu : 0x4A06000Bu);
    EXPECT_EQ(b.Counter("nic0.steerix.filters"), 3u);
    if (perfect) {
      // The last add: soft identifier 5, queue 127 with the drop bit.
      EXPECT_EQ(b.Bar0(XARN_STRX_HASH) >> 16, 5u);
      EXPECT_EQ(b.Bar0(XARN_STRX_COMMAND) & 0xFFFFFFF8u, 0x007F8A48u);
    }
    ASSERT_EQ(_AdlXarnSetupSteerixFilters(b.handle, 0), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.steerix.filters"), 0u) << "switching off re-initialises the table";
  }
}

TEST(XarnSteerixSetupTest, ARemovalNamesItsFilterBySoftIdentifierOrBySignature) {
  for (uint8_t perfect : {1, 0}) {
    SCOPED_TRACE(perfect ? "perfect" : "signature");
    ModuleBoard b(Board("xvbe", 0x10F8));
    ASSERT_NO_FATAL_FAILURE(OpenPlain(b));
    std::vector<AdlSteerixFilterEntry> entries(kEntries);
    entries[7] = Entry(kUdp, 4, kAdd);
    entries[9] = Entry(kTcp, 2, kAdd, kSource + 9);
    entries[8000] = Entry(kUdp, 4, kRemove);  // entry 7's flow
    ASSERT_NO_FATAL_FAILURE(SwitchOn(b, entries, perfect, 0));
    // A perfect filter is named by its soft identifier, the index of its entry: the removal at
    // index 8000 names no filter. A signature names the flow, so the removal finds entry 7's.
    EXPECT_EQ(b.Counter("nic0.steerix.filters"), perfect ? 2u : 1u);
    if (perfect) {
      EXPECT_EQ(b.Bar0(XARN_STRX_HASH) >> 16, 8000u);
    }
    EXPECT_EQ(b.Bar0(XARN_STRX_COMMAND) & 3u, 2u) << "the last command was the removal";
  }
}

// Ethernet, IPv4 and TCP headers of the flow (or another source port), padded to 64 bytes.
std::vector<uint8_t> TcpFrame(uint16_t source_port) {
  std::vector<uint8_t> f(64, 0);
  const uint8_t header[] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x08, 0x00,
                            0x45, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x40, 0x06, 0x00, 0x00,
                            0xC0, 0xA8, 0x01, 0x0A, 0xC0, 0xA8, 0x01, 0x14};
  std::memcpy(f.data(), header, sizeof(header));
  f[34] = static_cast<uint8_t>(source_port >> 8);
  f[35] = static_cast<uint8_t>(source_port);
  f[36] = 0x00;
  f[37] = 0x50;
  return f;
}

TEST(XarnSteerixSetupTest, ATcpFrameInMacLoopbackLandsInItsFiltersQueue) {
  for (uint8_t perfect : {1, 0}) {
    SCOPED_TRACE(perfect ? "perfect" : "signature");
    ModuleBoard b(Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\n"));
    ASSERT_NO_FATAL_FAILURE(StartInMacLoopback(b));
    ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
    ASSERT_EQ(AdlSetCurrentRxQueue(b.handle, 3), ADL_SUCCESS);
    ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
    ASSERT_EQ(AdlSetCurrentRxQueue(b.handle, 0), ADL_SUCCESS);
    ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
    std::vector<AdlSteerixFilterEntry> entries(kEntries);
    entries[4] = Entry(kTcp, 3, kAdd);
    entries[6] = Entry(kTcp, 127, kAdd, kSource, 4321);  // the drop queue
    ASSERT_NO_FATAL_FAILURE(SwitchOn(b, entries, perfect, 1));

    std::vector<uint8_t> got(2048);
    struct Case {
      uint16_t source_port;
      uint32_t queue;
    } cases[] = {{kSourcePort, 3}, {kSourcePort + 1, 0}, {4321, kNowhere}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.source_port);
      std::vector<uint8_t> frame = TcpFrame(c.source_port);
      ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
      for (uint32_t queue : {0u, 3u}) {
        const Received r = Receive(b.handle, queue, got);
        if (queue == c.queue) {
          ASSERT_EQ(r.status, ADL_SUCCESS) << "queue " << queue;
          EXPECT_EQ(r.length, 64u);
          EXPECT_EQ(std::memcmp(got.data(), frame.data(), 64), 0);
        } else {
          EXPECT_EQ(r.status, 0xC86A2014u) << "nothing on queue " << queue;
        }
      }
    }
    // Queue 127 (dropping in perfect mode, not enabled in signature mode) takes nothing.
    EXPECT_EQ(b.Counter("nic0.rx.dropped"), 1u);
  }
}

}  // namespace
