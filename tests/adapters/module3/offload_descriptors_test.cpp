// The 10 GbE module's per-packet offloads: the data and context descriptor
// words each enabled offload asks on a queue of descriptor type 1, the answer
// where the family lacks it, the transmit path that still sends the data
// descriptor, and the security and scaling status read from received
// descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::ResetLinkInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// Status words the module answers with: the first where the enabled mask asks something the
// family, the queue or the header description cannot give, the second from the receive status
// decoders on the first generation.
constexpr uint32_t kNotImplemented = 0xC86A0003u, kFeatureNotEnabled = 0xC86A0005u;

// A header description: 14-byte MAC header, 20-byte IPv4 header, 20-byte L4
// header, segments of 1460 bytes, 2920 bytes of payload, IPsec trailer 0x12, a
// 22-byte FCoE header.
AdlOffloadDescriptorParameters Params(uint16_t protocols, uint16_t l4_type, uint16_t mac = 14,
                                      uint32_t segment = 1460) {
  // Value-initialised, so every field not set below, such as Changed, starts at zero.
  AdlOffloadDescriptorParameters p{};
  p.ProtocolMask = protocols;
  p.MacHeaderLength = mac;
  p.IpHeaderLength = 20;
  p.Ipv4 = 1;
  p.L4HeaderLength = 20;
  p.L4Type = l4_type;
  p.SegmentSize = segment;
  // 2920 is two segments of 1460; the segmentation rows expect it in data dword 3 as kPayload,
  // shifted left by 14.
  p.PayloadLength = 2920;
  p.IpsecTrailer = 0x12;
  p.FcoeHeaderLength = 22;
  return p;
}

// A started adapter whose transmit queues take descriptor type `type`.
void Start(ModuleBoard &b, uint32_t type = 1) {
  ASSERT_TRUE(b.ok()) << b.error();
  // A full open, then a reset, then the descriptor type; type 0 is the legacy queue that
  // ALegacyQueueGetsNoOffloads starts with.
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTxDescriptorType(b.handle, type), ADL_SUCCESS);
}

// The enabled mask and the header description, with link security set to
// transmit.
void Describe(ModuleBoard &b, uint32_t enabled, const AdlOffloadDescriptorParameters &p) {
  // Written straight into the handle rather than through AdlSetOffloadSettings, so no change
  // marking runs; each row overwrites the mask and description the previous row left.
  b.handle->EnabledOffloads = enabled;
  b.handle->MaclokSettings.TransmitMode = 2;
  // Only sizeof(p) bytes are copied, and the leading bytes of OffloadSettings are read back as the
  // descriptor parameters, the same layout offloads_test relies on.
  std::memcpy(&b.handle->OffloadSettings, &p, sizeof(p));
}

// Two board descriptions: an xvbe port at device 0x10F8 with its autoc and partner speed settings,
// and an xvam port at device 0x10C6 of revision 1; the tables' later flag picks between them.
std::string Later() { return Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\n"); }
std::string First() { return Board("xvam", 0x10C6, "revision_id = 1\n"); }

TEST(XarnOffloadDescriptorsTest, EachOffloadWritesItsDescriptorWords) {
  // kHeaders puts the MAC header length from bit 9 up and the IP header length below it: 14 << 9 =
  // 0x1C00, with 20 gives 0x1C14. kSegmentWord puts the segment size in bits 16-31 and the L4
  // header length in bits 8-15.
  const uint32_t kHeaders = 14u << 9 | 20, kSegmentWord = 1460u << 16 | 20u << 8, kPayload = 2920u << 14;
  // One row per enabled mask: the family it runs on, the status expected back, the value expected
  // in the needed byte, data dwords 2 and 3, and all four context dwords.
  struct Case {
    const char *name;
    bool later;
    uint32_t enabled;
    AdlOffloadDescriptorParameters params;
    AdlStatus status;
    uint8_t needed;
    uint32_t data2, data3, context[4];
  } cases[] = {
      {"segmentation",
       true,
       0x2000,
       Params(0x11, 1),
       0,
       1,
       0x82000000,
       0x300 | kPayload,
       {kHeaders, 0, 0x20200C00, kSegmentWord}},
      {"segmentation of the register offload",
       true,
       0x20000,
       Params(0x10, 1),
       0,
       1,
       0x82000000,
       0x300 | kPayload,
       {kHeaders, 0, 0x20200C00, kSegmentWord}},
      {"SCTP CRC", true, 0x200000, Params(0x20, 2), 0, 1, 0x02000000, 0x200, {kHeaders, 0, 0x20201400, 0}},
      {"SCTP CRC with the IP checksum",
       true,
       0x200001,
       Params(0x21, 2),
       0,
       1,
       0x02000000,
       0x300,
       {kHeaders, 0, 0x20201400, 0}},
      {"SCTP CRC on the first generation", false, 0x200000, Params(0x20, 2), kNotImplemented, 1, 0, 0, {}},
      {"IP and TCP checksums", true, 0x5, Params(0x11, 1), 0, 1, 0x02000000, 0x300, {kHeaders, 0, 0x20200C00, 0}},
      {"UDP checksum, another L4 type",
       false,
       0x8,
       Params(0x20, 3),
       0,
       1,
       0x02000000,
       0x200,
       {kHeaders, 0, 0x20201400, 0}},
      {"IPsec payload checksum",
       true,
       0x20000000,
       Params(0x200, 1),
       0,
       1,
       0x02000000,
       0x400,
       {kHeaders, 0, 0x20202C12, 0}},
      {"receive checksums only", true, 0xF0, Params(0x11, 1), kNotImplemented, 1, 0, 0, {}},
      {"TCP checksum without TCP", true, 0x4, Params(0x20, 0), kNotImplemented, 1, 0, 0, {}},
      {"link security", true, 0x4000, Params(0x11, 1), 0, 0, 0x40000, 0, {}},
      {"link security on the first generation", false, 0x4000, Params(0x11, 1), kNotImplemented, 0, 0, 0, {}},
      {"IPsec", true, 0x8000, Params(0x11, 1), 0, 1, 0, 0x400, {kHeaders, 0, 0x20200C12, 0}},
      {"IPsec on the first generation", false, 0x8000, Params(0x11, 1), kNotImplemented, 1, 0, 0, {}},
      {"time stamp", true, 0x10000, Params(0x11, 1), 0, 0, 0x80000, 0, {}},
      {"time stamp on the first generation", false, 0x10000, Params(0x11, 1), kNotImplemented, 0, 0, 0, {}},
      {"time stamp takes the segmentation context away",
       true,
       0x12000,
       Params(0x11, 1),
       0,
       0,
       0x82080000,
       0x300 | kPayload,
       {kHeaders, 0, 0x20200C00, kSegmentWord}},
      {"congestion notification", true, 0x80000, Params(0x11, 1), 0, 1, 0, 0x80, {0, 0, 0x20200000, 0}},
      {"congestion notification on the first generation",
       false,
       0x80000,
       Params(0x11, 1),
       kNotImplemented,
       1,
       0,
       0,
       {0, 0, 0x20200000, 0}},
      {"FCoE CRC",
       true,
       0x800000,
       Params(0x11, 1),
       0,
       1,
       0x23300001,
       0x80 | 14u << 14,
       {0x380E, 0x5400, 0x20208000, 0}},
      {"FCoE CRC on the first generation", false, 0x800000, Params(0x11, 1), kNotImplemented, 1, 0, 0, {}},
      {"a MAC header past its field", true, 0x5, Params(0x11, 1, 128), ADL_INVALID_PARAMETER, 1, 0, 0, {}},
      {"segments of no size", true, 0x2000, Params(0x10, 1, 14, 0), ADL_INVALID_PARAMETER, 1, 0, 0, {}},
  };
  // One board at a time: a board owns the library's globals while it lives.
  for (const bool later : {true, false}) {
    // The board is opened and its queues set to descriptor type 1 once; every row of that family
    // then runs on it.
    ModuleBoard b(later ? Later() : First());
    Start(b);
    for (const Case &c : cases) {
      // Each row belongs to one family; rows of the other family are skipped on this board.
      if (c.later != later) continue;
      SCOPED_TRACE(c.name);
      Describe(b, c.enabled, c.params);
      // Both arrays start zeroed, so an expected 0 shows a dword the call either left alone or
      // wrote as zero.
      uint32_t data[4] = {}, context[4] = {};
      // 0xAA is a value no row expects, so even a row expecting 0 proves the call wrote the byte.
      uint8_t needed = 0xAA;
      EXPECT_EQ(_AdlXarnSetupOffloadInDescriptors(b.handle, 0, data, context, &needed), c.status);
      // needed does not follow whether context words were written: the time stamp with
      // segmentation row expects 0 here while context dwords 0, 2 and 3 are still filled.
      EXPECT_EQ(needed, c.needed);
      // Dwords 0 and 1 are expected zero in every row, whether the offload is accepted or refused.
      EXPECT_EQ(data[0], 0u);
      EXPECT_EQ(data[1], 0u);
      EXPECT_EQ(data[2], c.data2);
      EXPECT_EQ(data[3], c.data3);
      // Compared on failing rows too: congestion notification on the first generation returns
      // kNotImplemented yet still leaves 0x20200000 in context dword 2, while every other failing
      // row leaves the context zero.
      for (int w = 0; w < 4; ++w) EXPECT_EQ(context[w], c.context[w]) << "context dword " << w;
    }
  }
}

TEST(XarnOffloadDescriptorsTest, ALegacyQueueGetsNoOffloads) {
  ModuleBoard b(Later());
  // Descriptor type 0: the same IP and TCP checksum mask that the type-1 table accepts is answered
  // with kNotImplemented.
  Start(b, 0);
  Describe(b, 0x5, Params(0x11, 1));
  uint32_t data[4] = {}, context[4] = {};
  uint8_t needed = 0;
  EXPECT_EQ(_AdlXarnSetupOffloadInDescriptors(b.handle, 0, data, context, &needed), kNotImplemented);
  // needed is still set to 1 although no offload bits are written.
  EXPECT_EQ(needed, 1u);
  // ORing the words that carry offload bits in the type-1 rows checks that they are all zero in
  // one expectation.
  EXPECT_EQ(data[2] | data[3] | context[0] | context[2], 0u);
}

// MAC loopback; the transmit ring read back after each frame.
TEST(XarnOffloadDescriptorsTest, TheDataDescriptorGoesOutWithOrWithoutItsContext) {
  // Each row names the enabled mask, whether a context descriptor comes before the data descriptor
  // in the ring, and the checksum bits expected in the data descriptor.
  struct Case {
    const char *name;
    uint32_t enabled;
    bool context;
    uint32_t data3_options;  // bits 8-10 of the data descriptor's dword 3
  } cases[] = {
      {"receive checksums only: no context, no checksum bits", 0x10, false, 0},
      {"IP and TCP checksums: context first", 0x5, true, 0x300},
  };
  // A new board per row, so the frame's descriptors start at the ring's first slot.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Later());
    Start(b);
    // MAC loopback with the units on brings the frame back to the receive side, which the
    // rx.packets counter checks below.
    ASSERT_NO_FATAL_FAILURE(ResetLinkInMacLoopback(b.handle));
    ASSERT_NO_FATAL_FAILURE(UnitsOn(b.handle));
    Describe(b, c.enabled, Params(0x11, 1));
    std::vector<uint8_t> frame(128, 0x5A);
    // The first destination byte is 0x02, whose lowest bit is clear, so the frame is addressed to
    // one station and not to a group.
    frame[0] = 0x02;
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    // Each descriptor is four dwords, so when a context descriptor is present the data descriptor
    // begins at ring + 4.
    const uint32_t *ring = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
    const uint32_t *data = ring + (c.context ? 4 : 0);
    if (c.context) {
      // The mask keeps bit 29 and bits 20-23 of dword 2: a context descriptor shows 0x2 in bits
      // 20-23, as in the context dword 2 values of the table above, and the data descriptor shows
      // 0x3.
      EXPECT_EQ(ring[2] & 0x20F00000u, 0x20200000u) << "a context descriptor first";
    }
    EXPECT_EQ(data[2] & 0x20F00000u, 0x20300000u) << "then the data descriptor";
    // 0x300 matches data dword 3 of the IP and TCP checksums row in
    // EachOffloadWritesItsDescriptorWords; mask 0x10 asks for no transmit checksum and leaves
    // these bits clear.
    EXPECT_EQ(data[3] & 0x700u, c.data3_options);
    EXPECT_EQ(b.Counter("nic0.tx.packets"), 1u);
    EXPECT_EQ(b.Counter("nic0.rx.packets"), 1u);
  }
}

TEST(XarnOffloadDescriptorsTest, ReceivedSecurityAndScalingStatusBecomeFlags) {
  // Bits of received dword 2: without bit 17 the link security decoder reports nothing even with
  // bit 27 set; with bit 17, clear bits 27 and 28 give the good flag and each set bit gives its
  // own error flag.
  constexpr uint32_t kProcessed = 1u << 17, kError27 = 1u << 27, kError28 = 1u << 28;
  using Decoder = AdlStatus (*)(AdlAdapterHandle *, const uint32_t *, uint32_t *);
  // IPsec maps good, bit 27 and bit 28 to 0x10000, 0x20000 and 0x40000, and link security maps
  // them to 0x1000, 0x2000 and 0x4000; IPsec also needs a nonzero word 0, since the row with word
  // 0 of 0 gets no flag.
  struct Case {
    const char *name;
    bool later;
    Decoder decode;
    uint32_t words[4];
    AdlStatus status;
    // hash is the LastRssHash expected afterwards and is read only for the scaling rows.
    uint32_t flags, hash;
  } cases[] = {
      {"IPsec good", true, _AdlXarnGetIpsecReceiveStatus, {0x1000, 0, kProcessed, 0}, 0, 0x10000, 0},
      {"IPsec bit 27", true, _AdlXarnGetIpsecReceiveStatus, {0x2000, 0, kProcessed | kError27, 0}, 0, 0x20000, 0},
      {"IPsec bit 28", true, _AdlXarnGetIpsecReceiveStatus, {0x3000, 0, kProcessed | kError28, 0}, 0, 0x40000, 0},
      {"IPsec: not an IPsec packet", true, _AdlXarnGetIpsecReceiveStatus, {0, 0, kProcessed, 0}, 0, 0, 0},
      {"IPsec on the first generation",
       false,
       _AdlXarnGetIpsecReceiveStatus,
       {0x1000, 0, kProcessed, 0},
       kFeatureNotEnabled,
       0,
       0},
      {"link security good", true, _AdlXarnGetMaclokReceiveStatus, {0, 0, kProcessed, 0}, 0, 0x1000, 0},
      {"link security bit 27", true, _AdlXarnGetMaclokReceiveStatus, {0, 0, kProcessed | kError27, 0}, 0, 0x2000, 0},
      {"link security bit 28", true, _AdlXarnGetMaclokReceiveStatus, {0, 0, kProcessed | kError28, 0}, 0, 0x4000, 0},
      {"link security unprocessed", true, _AdlXarnGetMaclokReceiveStatus, {0, 0, kError27, 0}, 0, 0, 0},
      {"scaling type 5", true, _AdlXarnGetRssReceiveStatus, {0x5, 0xC0FFEE, 0, 0}, 0, 5u << 23, 0xC0FFEE},
      {"no scaling type keeps the hash", true, _AdlXarnGetRssReceiveStatus, {0x10, 0xC0FFEE, 0, 0}, 0, 0, 0x77},
      {"scaling on the first generation",
       false,
       _AdlXarnGetRssReceiveStatus,
       {0x5, 0xC0FFEE, 0, 0},
       kFeatureNotEnabled,
       0,
       0x77},
  };
  for (const bool later : {true, false}) {
    ModuleBoard b(later ? Later() : First());
    ASSERT_TRUE(b.ok()) << b.error();
    // Opened without init flags, because the decoders only read the given words and the handle.
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    for (const Case &c : cases) {
      if (c.later != later) continue;
      SCOPED_TRACE(c.name);
      // Set to 0x77 before each row, so a decoder that keeps the hash leaves exactly this value.
      b.handle->LastRssHash = 0x77;
      uint32_t flags = 0;
      EXPECT_EQ(c.decode(b.handle, c.words, &flags), c.status);
      EXPECT_EQ(flags, c.flags);
      // The scaling decoder moves the type from word 0 to bit 23, so type 5 gives 5 << 23, and
      // stores word 1 as the hash; with word 0 of 0x10 it finds no type, sets no flag and leaves
      // the hash at 0x77.
      if (c.decode == _AdlXarnGetRssReceiveStatus) {
        EXPECT_EQ(b.handle->LastRssHash, c.hash);
      }
    }
  }
}

TEST(XarnOffloadDescriptorsTest, TheReceivePathAddsSecurityAndScalingToAWholePacketsFlags) {
  struct Case {
    const char *name;
    uint32_t words[4];
    uint32_t flags, hash;
  } cases[] = {
      {"IPsec error, scaling type 1",
       {0x1001, 0xABCD, 0x3 | 1u << 17 | 1u << 27, 60},
       0x1 | 0x200 | 0x20000 | 1u << 23,
       0xABCD},
      {"not the end of the packet: no status", {0x1001, 0xABCD, 0x1 | 1u << 17, 60}, 0, 0x77},
  };
  ModuleBoard b(Later());
  Start(b);
  // Receive descriptor type 1, whose entries are four dwords, matching the 4 * NextToClean stride
  // used in the memcpy below.
  ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 1), ADL_SUCCESS);
  std::vector<uint8_t> got(2048);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Preset so that the second row can show the hash left untouched.
    b.handle->LastRssHash = 0x77;
    RxControl &rx = b.Block()->ReceiveQueues[0];
    // The row's four words are placed in the ring slot that the receive path reads next.
    std::memcpy(static_cast<uint32_t *>(rx.Ring) + 4 * rx.NextToClean, c.words, sizeof(c.words));
    const Received r = Receive(b.handle, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    // First row: 0x20000 is the IPsec bit 27 flag and 1 << 23 is scaling type 1, as the decoders
    // map them; no link security flag 0x2000 appears although dword 2 has bits 17 and 27 set. The
    // second row clears bits 1 and 27 and gets no flags.
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(b.handle->LastRssHash, c.hash);
  }
}

}  // namespace
