// VLAN tags and received checksums in the simulated 10 GbE controllers: tags stripped per queue
// (one switch for the whole port on the first generation) and inserted from a legacy descriptor
// or a context descriptor, the VLAN filter table, and the IP and TCP/UDP checksums marked on
// receive while RXCSUM asks, with the fault that makes them read wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/nic/xarn/xarn_dma.h"
#include "tests/sim/nic/xarn_dma_board.h"

namespace {

using namespace xarn_dma_test;

// Register offsets and bit masks the cases write or compare. kVlanFilter and kInsertTag are both
// bit 30, but one lives in VLNCTRL and the other in the flags passed to Send next to
// kReportStatus.
constexpr uint32_t kRxcsum = 0x5000, kVlnctrl = 0x5088, kVfta = 0xA000, kRxdctlStrip = 1u << 30;
constexpr uint32_t kVlanFilter = 1u << 30, kStripXvam = 1u << 31, kInsertTag = 1u << 30;
// Status bits checked in the written-back receive descriptor: d[3] in the legacy layout, d[2] in
// the advanced one. The two error bits are compared only in the advanced layout.
constexpr uint32_t kStatusVlan = 1u << 3, kStatusL4 = 1u << 5, kStatusIp = 1u << 6;
// kAdvancedContext goes in the third dword of the descriptor placed with Put, which makes it a
// context descriptor.
constexpr uint32_t kIpError = 1u << 31, kL4Error = 1u << 30, kAdvancedContext = 0x20200000;
// Written together to SRRCTL so that receive writeback takes the advanced layout, where status and
// errors sit in d[2] rather than d[3].
constexpr uint32_t kAdvancedReceive = 1u << 25, kTwoKb = 2;

// A frame to the station, tagged with `tci` (0: untagged) after the source address.
std::vector<uint8_t> Tagged(uint16_t tci, size_t length) {
  std::vector<uint8_t> f = Frame(kStation, length, 9);
  // Bytes 12 and 13 get the IPv4 type, so the untagged frame has a known type and the tag is
  // placed in front of it.
  f[12] = 0x08;
  f[13] = 0x00;
  if (tci != 0) {
    // The tag is type 0x8100 followed by the TCI in network order, so 0x6005 becomes bytes 0x60,
    // 0x05.
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)};
    // The insert makes the tagged frame four bytes longer than the untagged one, which is what a
    // stripped frame is compared against.
    f.insert(f.begin() + 12, tag, tag + 4);
  }
  return f;
}

// Internet one's-complement sum over [from, to) taken as big-endian 16-bit words. The seed `sum`
// carries a pseudo header. For example, a running sum of 0x12345 folds to 0x2346 and returns
// 0xDCB9.
uint16_t Checksum(const std::vector<uint8_t> &bytes, size_t from, size_t to, uint32_t sum = 0) {
  for (size_t i = from; i + 1 < to; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  // An odd last byte counts as the high byte of a word whose low byte is zero.
  if ((to - from) % 2) sum += static_cast<uint32_t>(bytes[to - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// An IPv4 UDP frame to the station with right checksums.
std::vector<uint8_t> Udp(size_t payload) {
  // The 3*i+1 filler gives every payload byte a value that depends on its position, so a flipped
  // byte changes the UDP sum.
  std::vector<uint8_t> f(14 + 20 + 8 + payload);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(3 * i + 1);
  std::copy(kStation.begin(), kStation.end(), f.begin());
  f[12] = 0x08, f[13] = 0x00;
  // The IP header starts at 14 and UDP at 34. With payload 40, ip_length is 20 + 8 + 40 = 68.
  const size_t ip = 14, udp = ip + 20, ip_length = 20 + 8 + payload;
  const uint8_t header[20] = {0x45, 0, static_cast<uint8_t>(ip_length >> 8), static_cast<uint8_t>(ip_length), 0x12, 0x34,
                              0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  std::copy(header, header + 20, f.begin() + ip);
  // The sum is taken while the checksum field is still zero, then stored at offset 10 of the
  // header.
  const uint16_t ip_sum = Checksum(f, ip, ip + 20);
  f[ip + 10] = static_cast<uint8_t>(ip_sum >> 8), f[ip + 11] = static_cast<uint8_t>(ip_sum);
  // The UDP length is 8 + payload. The ports keep the filler bytes.
  f[udp + 4] = static_cast<uint8_t>((8 + payload) >> 8), f[udp + 5] = static_cast<uint8_t>(8 + payload);
  f[udp + 6] = f[udp + 7] = 0;
  // Pseudo header: both addresses as 16-bit words, protocol 17 and the UDP length. With payload 40
  // this is 0x1400 + 3 + 17 + 48 = 0x1444.
  uint32_t pseudo = 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 17 + static_cast<uint32_t>(8 + payload);
  const uint16_t udp_sum = Checksum(f, udp, f.size(), pseudo);
  f[udp + 6] = static_cast<uint8_t>(udp_sum >> 8), f[udp + 7] = static_cast<uint8_t>(udp_sum);
  return f;
}

// One board a family; each case sets both switches, and its frame lands in the next descriptor.
TEST(XarnVlanChecksumTest, TagsAreStrippedWhereTheQueueOrThePortAsks) {
  // xvam picks which board a case runs on. rxdctl and vlnctrl are written before the frame is
  // sent, and stripped says whether the tag should leave the data.
  struct Case {
    const char *name;
    bool xvam;
    uint32_t rxdctl, vlnctrl;
    bool stripped;
  } cases[] = {
      {"later family, queue strips", false, (1u << 25) | kRxdctlStrip, 0x8100, true},
      {"later family, queue keeps", false, 1u << 25, 0x8100, false},
      {"later family, the first generation's bit means nothing", false, 1u << 25, 0x8100 | kStripXvam, false},
      {"first generation strips", true, 1u << 25, 0x8100 | kStripXvam, true},
      {"first generation keeps", true, (1u << 25) | kRxdctlStrip, 0x8100, false},
  };
  // One board per family. Each board runs only its own cases, so slot counts from 0 on each.
  for (const bool xvam : {false, true}) {
    DmaBoard b(xvam ? "xarn = xvam\nrevision_id = 1\n" : "xarn = xvbe\n");
    ASSERT_TRUE(b.ok) << b.error;
    // VLNCTRL powers on holding the 0x8100 tag type, and every case keeps that type.
    EXPECT_EQ(b.Read(0, kVlnctrl), 0x8100u) << "the tag type at power-on";
    // Loopback makes a frame sent on port 0 arrive on its own receive side, which is what bumps
    // nic0.rx.packets.
    b.Write(0, kHlreg0, kLoopback);
    b.Write(0, kFctrl, kUnicastPromiscuous);  // the first generation's addresses lie elsewhere
    uint32_t slot = 0;
    for (const Case &c : cases) {
      if (c.xvam != xvam) continue;
      SCOPED_TRACE(c.name);
      // On the later family only the RXDCTL strip bit counts. On the first generation only
      // kStripXvam in VLNCTRL counts. Each case sets both, one against the other.
      b.Write(0, kRxdctl, c.rxdctl);
      b.Write(0, kVlnctrl, c.vlnctrl);
      const std::vector<uint8_t> tagged = Tagged(0x6005, 100);
      b.Send(0, tagged);
      // Asserting the count first keeps a lost frame from shifting every later slot.
      ASSERT_EQ(b.Counter("nic0.rx.packets"), slot + 1);
      // In the legacy layout, status is in the low bits of d[3] and a stripped tag in its upper 16
      // bits.
      const uint32_t d3 = b.rings[0].rx[slot].d[3];
      if (c.stripped) {
        EXPECT_EQ(b.Received(0, slot), Tagged(0, 100));
        EXPECT_EQ(d3 & kStatusVlan, kStatusVlan);
        EXPECT_EQ(d3 >> 16, 0x6005u);
      } else {
        EXPECT_EQ(b.Received(0, slot), tagged);
        EXPECT_EQ(d3, 0x3u) << "done and end of packet only";
      }
      ++slot;
    }
  }
}

TEST(XarnVlanChecksumTest, TheFilterTablePassesOnlyTheIdsItHolds) {
  struct Case {
    const char *name;
    uint32_t vlnctrl;
    uint16_t tci;
    bool arrives;
  } cases[] = {
      {"id in the table", 0x8100 | kVlanFilter, 0x0005, true},
      {"id 37 not in it", 0x8100 | kVlanFilter, 0x0025, false},
      {"priority bits do not count", 0x8100 | kVlanFilter, 0xE005, true},
      {"untagged", 0x8100 | kVlanFilter, 0, true},
      {"filter off", 0x8100, 0x0025, true},
      {"another tag type is no tag", 0x88A8 | kVlanFilter, 0x0025, true},
  };
  DmaBoard b("xarn = xvdo\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  // Only bit 5 of the first table word is set, which holds id 5. 0x0025 is id 37 and 0xE005 is id
  // 5 with priority bits over it.
  b.Write(0, kVfta, 1u << 5);  // id 5
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.Write(0, kVlnctrl, c.vlnctrl);
    // The counters are cumulative, so each case checks deltas. Exactly one of the two counters
    // should move.
    const uint64_t received = b.Counter("nic0.rx.packets"), dropped = b.Counter("nic0.rx.vlan_dropped");
    b.Send(0, Tagged(c.tci, 80));
    EXPECT_EQ(b.Counter("nic0.rx.packets") - received, c.arrives ? 1u : 0u);
    EXPECT_EQ(b.Counter("nic0.rx.vlan_dropped") - dropped, c.arrives ? 0u : 1u);
  }
}

TEST(XarnVlanChecksumTest, ALegacyOrAContextDescriptorHasTheTagInserted) {
  DmaBoard b("xarn = xvdo\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  const std::vector<uint8_t> plain = Tagged(0, 90);
  // A legacy descriptor takes the tag from the upper half of its last dword, here 0x0123.
  b.Send(0, plain, kReportStatus | kInsertTag, 1, 0x0123u << 16);
  // The context descriptor carries tag 0x0456 in the upper half of its first dword.
  b.Put(0, {{0x0456u << 16, 0, kAdvancedContext, 0}});
  // The advanced data descriptor gets the context's tag. The 0x0789 in its own last dword is not
  // inserted.
  b.Send(0, plain, kReportStatus | kAdvancedData | kInsertTag, 1, 0x0789u << 16);
  b.Send(0, plain, kReportStatus | kAdvancedData);
  ASSERT_EQ(b.Counter("nic0.rx.packets"), 3u);
  EXPECT_EQ(b.Received(0, 0), Tagged(0x0123, 90)) << "legacy: dword 3";
  EXPECT_EQ(b.Received(0, 1), Tagged(0x0456, 90)) << "advanced: the context, not dword 3";
  EXPECT_EQ(b.Received(0, 2), plain) << "no insertion asked";
  EXPECT_EQ(b.Counter("nic0.tx.vlan_inserted"), 2u);
}

TEST(XarnVlanChecksumTest, ChecksumsAreMarkedWhileRxcsumAsks) {
  std::vector<uint8_t> bad_ip = Udp(40), bad_udp = Udp(40), tagged = Udp(40);
  // Flips the low bit of the stored IP checksum, so only the IP check fails.
  bad_ip[14 + 11] ^= 1;
  // Flips the first payload byte after the UDP header, so the IP header stays right and the UDP
  // sum fails.
  bad_udp[14 + 20 + 8] ^= 1;
  const uint8_t tag[4] = {0x81, 0x00, 0x00, 0x07};
  // The tag stays in the data because no strip is set. The checksums must still be found behind
  // it.
  tagged.insert(tagged.begin() + 12, tag, tag + 4);
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
    // Per the cases, 0x100 marks only the IP status and 0x300 adds the TCP/UDP one.
    uint32_t rxcsum, status, errors;
  } cases[] = {
      {"both good", Udp(40), 0x300, kStatusIp | kStatusL4, 0},
      {"IP header only", Udp(40), 0x100, kStatusIp, 0},
      {"nothing asked", Udp(40), 0, 0, 0},
      {"IP header wrong", bad_ip, 0x300, kStatusIp | kStatusL4, kIpError},
      {"UDP payload changed", bad_udp, 0x300, kStatusIp | kStatusL4, kL4Error},
      {"behind a tag that stays", tagged, 0x300, kStatusIp | kStatusL4, 0},
      {"not IP", Tagged(0, 60), 0x300, 0, 0},
  };
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  // Switches receive queue 0 to the advanced layout, so status and errors are read from d[2].
  b.Write(0, XarnDma::kRxBlock + XarnDma::kSrrctl, kAdvancedReceive | kTwoKb);
  uint32_t slot = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.Write(0, kRxcsum, c.rxcsum);
    b.Send(0, c.frame);
    ASSERT_EQ(b.Counter("nic0.rx.packets"), slot + 1);
    // 0x3 is done plus end of packet. The expected status and error bits are added to it.
    EXPECT_EQ(b.rings[0].rx[slot].d[2], 0x3u | c.status | c.errors);
    EXPECT_EQ(b.Received(0, slot, true), c.frame);
    ++slot;
  }
}

TEST(XarnVlanChecksumTest, FaultRxChecksumBadMakesEverySecondCheckedFrameWrong) {
  // With the value 2, the second of three checked frames gets the error bits and the first and
  // third do not.
  DmaBoard b("xarn = xvbe\nfault_rx_checksum_bad = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  b.Write(0, kRxcsum, 0x300);
  for (int i = 0; i < 3; ++i) b.Send(0, Udp(40));
  ASSERT_EQ(b.Counter("nic0.rx.packets"), 3u);
  // No SRRCTL write here, so the legacy layout applies. Its error byte is bits 15..8 of d[3].
  const uint32_t checked = kStatusIp | kStatusL4, legacy_errors = 0xC0u << 8;
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x3u | checked);
  EXPECT_EQ(b.rings[0].rx[1].d[3], 0x3u | checked | legacy_errors) << "legacy error byte bits 6, 7";
  EXPECT_EQ(b.rings[0].rx[2].d[3], 0x3u | checked);
}

}  // namespace
