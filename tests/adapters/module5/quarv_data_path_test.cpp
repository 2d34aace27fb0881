// The 40 GbE module's data path on a simulated controller whose port is looped back: frames sent
// one by one and confirmed, loaded packets sent many times over, the free-descriptor counts of
// both resource methods, the pool buffer limit and the receive status of a frame with a bad CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/module5/quarv_txrx.h"
#include "platform/adl_os.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using quarv_module_test::QuarvAdapterBoard;

// The module's statuses are compared as raw values. kTransmitTimeout is what a confirmed send
// returns when its descriptor is never written back, as the silent-descriptor case shows.
constexpr AdlStatus kResourceUnavailable = 0xC86A2014, kPacketTooLarge = 0xC86A2022, kDisableFailed = 0xC86A1004,
                    kTransmitTimeout = 0xC86A2024;
// These are the two transmit resource methods passed to AdlSetResourceCalculationMethod. Under
// kHeadWriteback the free count follows the head index the controller writes back to
// ring.HeadWriteback, which the tests read directly.
constexpr uint32_t kDescriptorWriteback = 1, kHeadWriteback = 4;
// A fresh 32-descriptor ring is expected to report 31 free, one less than its size. Every test
// expects the 64-buffer pool to be full again once its frames are done.
constexpr uint32_t kTxDescriptors = 32, kPoolBuffers = 64;
// This is the retry budget for each confirmed send. When it runs out with no write-back, the call
// returns kTransmitTimeout rather than failing the send itself.
constexpr uint32_t kConfirmTries = 500;
// Every delivered frame carries kReceiveDone. kReceiveCrcError is added only when the board
// injects a CRC fault, giving 0x100001 in that test.
constexpr uint32_t kReceiveDone = 0x1, kReceiveCrcError = 0x100000;
// Frame puts this EtherType in every test frame. The IPv4 tests overwrite bytes 12-13 with 0x0800
// afterwards.
constexpr uint16_t kLocalEtherType = 0x88B5;

// Opens the controller with full initialisation, chooses the transmit resource method (the
// queue contexts take it at start) and starts it.
void Start(QuarvAdapterBoard &b, uint32_t method) {
  // An ASSERT failure here returns only from Start, not from the calling test, so a test goes on
  // after a failed open or start unless it checks for a fatal failure itself.
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlSetResourceCalculationMethod(b.handle, method, ADL_RESOURCE_DIRECTION_TRANSMIT), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
}

// A frame to the port's own station address whose payload differs with its length and `seed`.
std::vector<uint8_t> Frame(QuarvAdapterBoard &b, uint32_t length, uint8_t seed) {
  // The vector starts zeroed, and `length` must be at least 14 or the header writes below run past
  // it. The destination is read from the adapter so the looped frame passes the port's own address
  // filter.
  std::vector<uint8_t> frame(length);
  EXPECT_EQ(_AdlQuarvReadAdapterMacAddress(b.handle, frame.data()), ADL_SUCCESS);
  // This is a fixed locally administered unicast source (first byte 0x02). The stranger address in
  // the filter test shares the same prefix and differs only in its last byte.
  const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  memcpy(frame.data() + 6, source, sizeof(source));
  // The EtherType is stored big-endian: 0x88B5 becomes byte 12 = 0x88 and byte 13 = 0xB5.
  frame[12] = kLocalEtherType >> 8;
  frame[13] = kLocalEtherType & 0xFF;
  // Payload byte i is (i * 7 + seed + length) mod 256, so frames differ by seed or length. For
  // example, length 60 and seed 1 give byte 14 = 98 + 1 + 60 = 159 (0x9F).
  for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(i * 7 + seed + length);
  return frame;
}

// This holds what one receive call on queue 0 gave back: the call's status, the receive status
// word, and the frame bytes, which are empty unless the status is ADL_SUCCESS.
struct Received {
  AdlStatus status;
  uint32_t receive_status;
  std::vector<uint8_t> bytes;
};
Received Receive(QuarvAdapterBoard &b) {
  Received r;
  // The buffer starts at the largest receive size so any frame fits. `length` goes in as that
  // capacity and comes back as the received frame's size.
  r.bytes.resize(ADL_QUARV_RX_BUFFER_SIZE);
  uint32_t length = static_cast<uint32_t>(r.bytes.size());
  // The status word is cleared first, so a failed receive leaves 0 instead of whatever was in the
  // struct.
  r.receive_status = 0;
  r.status = AdlReceiveDataOnQueue(b.handle, 0, r.bytes.data(), &length, &r.receive_status);
  // On failure the bytes are dropped entirely, so comparing against an expected frame fails
  // instead of matching a stale buffer.
  r.bytes.resize(r.status == ADL_SUCCESS ? length : 0);
  return r;
}

// This returns the free descriptors of transmit queue 0 under whichever method Start chose. If the
// call fails, the EXPECT reports it and 0 comes back, so the caller's comparison fails as well.
uint32_t FreeTransmitResources(QuarvAdapterBoard &b) {
  uint32_t free = 0;
  EXPECT_EQ(AdlGetTransmitResourceCountOnQueue(b.handle, 0, &free), ADL_SUCCESS);
  return free;
}

// Each method gets its own board, so the ring, pool and counters of the first pass do not carry
// into the second.
TEST(QuarvDataPathTest, ConfirmedFramesComeBackByteForByteWithEitherResourceMethod) {
  for (uint32_t method : {kDescriptorWriteback, kHeadWriteback}) {
    SCOPED_TRACE(method);
    QuarvAdapterBoard b("wire = loopback\n");
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b, method);
    EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1) << "a fresh ring, the pool full";
    EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers);

    uint8_t seed = 0;
    // 60 bytes is the shortest Ethernet frame without CRC and 1514 the longest untagged one, so
    // both ends of the size range are looped.
    for (uint32_t length : {60u, 1514u}) {
      SCOPED_TRACE(length);
      // The pre-increment gives the two frames seeds 1 and 2.
      std::vector<uint8_t> frame = Frame(b, length, ++seed);
      // nullptr flags means no VLAN tag or other per-send option. The confirm waits up to
      // kConfirmTries for the descriptor to be written back.
      ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), length, kConfirmTries, nullptr), ADL_SUCCESS);
      const Received r = Receive(b);
      ASSERT_EQ(r.status, ADL_SUCCESS);
      EXPECT_EQ(r.receive_status, kReceiveDone);
      EXPECT_EQ(r.bytes, frame) << "the CRC the controller appended is stripped again";
    }
    // Exactly two frames went round, so a third receive finds no filled descriptor and gets
    // kResourceUnavailable.
    EXPECT_EQ(Receive(b).status, kResourceUnavailable) << "nothing else arrived";
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);
    EXPECT_EQ(b.Counter("nic0.rx.frames"), 2u);

    // This reads the driver's private state for queue 0 directly. The head word is checked only
    // under head write-back, the method this test expects to move it.
    const ADL_QUARV_TX_QUEUE &ring = b.Private().tx_queues[0];
    if (method == kHeadWriteback) {
      // One descriptor per frame was used, so the head written back is ring index 2.
      EXPECT_EQ(*ring.HeadWriteback, 2u) << "the head written back is past both frames";
    }
    EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1) << "both descriptors are done and count again";
    EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers) << "every pool buffer came back";
  }
}

// A descriptor the caller built goes out with the frame and is waited for; the receive side
// counts the descriptors the controller filled.
TEST(QuarvDataPathTest, ACallerBuiltDescriptorIsConfirmedAndTheReadyCountFollowsTheRing) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  // The count is seeded with 99 so the check below proves the call wrote 0, not that it left the
  // value alone.
  uint32_t ready = 99;
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 0u);
  // This sends three 64-byte frames with seeds 0, 1 and 2, each confirmed before the next goes
  // out.
  for (uint8_t n = 0; n < 3; ++n) {
    std::vector<uint8_t> frame = Frame(b, 64, n);
    // The caller sets the command bits itself, and the first field stays 0. ADL_QUARV_TXD_RS is
    // what lets the confirm see the descriptor written back; the silent case below leaves it out.
    quarv_tx_desc descriptor = {0, ADL_QUARV_TXD_EOP | ADL_QUARV_TXD_RS | ADL_QUARV_TXD_ICRC};
    ASSERT_EQ(AdlTransmitDataAndDescriptorAndConfirmOnQueue(b.handle, 0, frame.data(), 64, kConfirmTries, nullptr,
                                                            &descriptor),
              ADL_SUCCESS);
  }
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers) << "each confirmed send gave its buffer back";
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
  // All three looped frames sit filled in receive queue 0, and none has been cleaned yet.
  EXPECT_EQ(ready, 3u);
  // The first frame sent (seed 0) is the first received. This receive cleans one descriptor, so
  // two stay ready.
  EXPECT_EQ(Receive(b).bytes, Frame(b, 64, 0));
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 2u) << "from the next to clean on";
  // The driver's own ready counter agrees with what the call reported.
  EXPECT_EQ(b.Private().rx_queues[0].ReadyCount, 2u);
  // Called straight through the operations table, a null count pointer is refused with
  // ADL_INVALID_PARAMETER.
  EXPECT_EQ(b.handle->Operations.GetReceiveResourceCountOnQueue(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);

  // Without report status the controller writes nothing back: the wait runs out, the frame went.
  std::vector<uint8_t> frame = Frame(b, 64, 7);
  quarv_tx_desc silent = {0, ADL_QUARV_TXD_EOP | ADL_QUARV_TXD_ICRC};
  // The send itself goes out. Only the confirm fails, after all kConfirmTries tries, because
  // nothing is written back.
  EXPECT_EQ(AdlTransmitDataAndDescriptorAndConfirmOnQueue(b.handle, 0, frame.data(), 64, kConfirmTries, nullptr, &silent),
            kTransmitTimeout);
  // The wait lets the simulated wire finish before the counter is read: three confirmed frames
  // plus the silent one make 4.
  AdlOsDelayMicroseconds(1000);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 4u);
}

TEST(QuarvDataPathTest, HeadWritebackCountsOnlyWhatTheControllerTook) {
  // tx_latency_us = 50 keeps each frame in flight for a while, so the free count can be taken
  // before the controller has passed the descriptors.
  QuarvAdapterBoard b("wire = loopback\ntx_latency_us = 50\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kHeadWriteback);
  std::vector<uint8_t> frame = Frame(b, 60, 0);
  // Plain sends return once the descriptor is posted, without waiting for the controller.
  for (int n = 0; n < 3; ++n)
    ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 60, nullptr), ADL_SUCCESS);
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1 - 3) << "three descriptors still in flight";
  // 1 ms is well past three 50 µs latencies, so the controller has taken all three by the next
  // check.
  AdlOsDelayMicroseconds(1000);
  // The head written back is the ring index just after the third descriptor.
  EXPECT_EQ(*b.Private().tx_queues[0].HeadWriteback, 3u);
  // Reading the head-based count is also what hands the three buffers back to the pool, as the
  // next check shows.
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers);
}

// With a checksum offload every send puts a context descriptor, which owns no buffer, before its
// data descriptor: the count gives back the buffers of every slot the controller passed since
// the last count, across the context descriptors and round the ring many times.
TEST(QuarvDataPathTest, HeadWritebackGivesBackEveryBufferBehindContextDescriptors) {
  QuarvAdapterBoard b("wire = loopback\ntx_latency_us = 50\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kHeadWriteback);
  // IPv4 header and UDP checksums: protocol flags 0x20, IP version 1, L4 protocol 0 (UDP).
  const uint16_t parameters[6] = {0x20, 20, 1, 8, 0, 0};
  // The words are written straight into the handle's settings rather than through an API call. The
  // send path sees them only while the offload bits below are enabled.
  memcpy(b.handle->OffloadSettings.Settings, parameters, sizeof(parameters));
  // With these two offload bits set, each send takes a context descriptor as well as its data
  // descriptor, which is why the free count below drops by 2 per send.
  b.handle->EnabledOffloads = 0x1 | 0x8;
  std::vector<uint8_t> frame = Frame(b, 60, 0);
  // 40 batches of 3 sends use 240 descriptors, more than seven times round the 32-slot ring.
  constexpr uint32_t kBatches = 40, kSends = 3;
  for (uint32_t batch = 0; batch < kBatches; ++batch) {
    SCOPED_TRACE(batch);
    for (uint32_t n = 0; n < kSends; ++n)
      ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 60, nullptr), ADL_SUCCESS);
    // Counted while the batch is still on its way: its buffers stay with it.
    EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1 - 2 * kSends);
    // Only the three data descriptors hold pool buffers, so 64 - 3 = 61 remain. The previous
    // batch's buffers were returned by this batch's count.
    EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers - kSends);
    // The wait lets the batch go out, so the next batch's count can give back its buffers across
    // any context descriptors in between.
    AdlOsDelayMicroseconds(1000);
  }
  EXPECT_EQ(b.Counter("nic0.tx.frames"), kBatches * kSends);
  // The final count passes the last batch too, leaving 31 free descriptors and a full pool.
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers) << "every buffer came back";

  // Packets loaded past the tail are not yet sent: a count leaves their buffers with them.
  b.handle->EnabledOffloads = 0;
  // count is in and out: it goes in as the number of packets to load and comes back as how many
  // were loaded.
  uint32_t count = 4;
  std::vector<uint8_t> packets;
  for (uint8_t p = 0; p < 4; ++p) {
    const std::vector<uint8_t> packet = Frame(b, 64, p);
    packets.insert(packets.end(), packet.begin(), packet.end());
  }
  // Four 64-byte packets are packed back to back in one 256-byte buffer, and 64 is passed as the
  // per-packet size.
  ASSERT_EQ(AdlLoadPackets(b.handle, 0, packets.data(), static_cast<uint32_t>(packets.size()), 64, &count), ADL_SUCCESS);
  ASSERT_EQ(count, 4u);
  // Loading takes pool buffers but does not move the tail, so the ring still counts 31 free while
  // the pool is 4 short.
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers - 4);
  // This sends what was loaded. After the wait the four buffers are back and the wire has seen
  // four more frames.
  ASSERT_EQ(_AdlQuarvTransmitLoadedPackets(b.handle, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  AdlOsDelayMicroseconds(1000);
  // 40 × 3 = 120 earlier frames plus the 4 loaded ones make 124.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), kBatches * kSends + 4);
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers);
}

// The controller reads a receive queue's context only as the queue turns on: a running queue that
// changes its descriptor size is stopped first, and one that does not stop keeps its size.
TEST(QuarvDataPathTest, ARunningReceiveQueueChangesItsDescriptorSizeThroughAStop) {
  // type and tail are the receive descriptor type and the receive tail register value expected
  // after asking for type 1.
  struct Case {
    const char *what, *keys;
    AdlStatus status;
    uint32_t type, tail;
  } cases[] = {{"the queue stops", "", ADL_SUCCESS, 1, 31},
               {"the queue never stops", "fault_queue_disable_never = 1\n", kDisableFailed, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The second case adds a board fault under which the queue never reports itself stopped.
    QuarvAdapterBoard b(std::string("wire = loopback\n") + c.keys);
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b, kDescriptorWriteback);
    std::vector<uint8_t> frame = Frame(b, 60, 0);
    ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 60, kConfirmTries, nullptr), ADL_SUCCESS);
    ASSERT_EQ(Receive(b).bytes, frame) << "a 16-byte descriptor, re-armed: the tail at its slot";

    // Asking for type 1 on a running queue succeeds in the first case. In the second it returns
    // kDisableFailed and the type stays 0.
    EXPECT_EQ(AdlSetRxDescriptorType(b.handle, 1), c.status);
    EXPECT_EQ(AdlGetRxDescriptorType(b.handle), c.type);
    EXPECT_EQ(b.Bar0(0x120000) & 0x4, 0x4u) << "the queue runs";
    // The tail is 31 when the queue restarted with the new size, and still 0 when it never stopped
    // and kept 16-byte descriptors.
    EXPECT_EQ(b.Bar0(0x128000), c.tail) << "64 slots hold 32 wide descriptors";
    // This is the byte size of one descriptor under the type now in effect, used to bound the copy
    // checks below.
    const uint32_t bytes = c.type == 1 ? 32 : 16;
    for (uint8_t n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      frame = Frame(b, 60 + n, n);
      // Lengths 61 and 62 make the two frames, and their write-back lengths, differ from the first
      // one.
      ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 60 + n, kConfirmTries, nullptr), ADL_SUCCESS);
      // The descriptor buffer is filled with 0xEE so bytes the copy does not reach stay visibly
      // untouched.
      std::vector<uint8_t> buffer(ADL_QUARV_RX_BUFFER_SIZE), descriptor(32, 0xEE);
      uint32_t length = static_cast<uint32_t>(buffer.size()), status = 0;
      ASSERT_EQ(AdlReceiveDataAndDescriptorOnQueue(b.handle, 0, buffer.data(), &length, &status, descriptor.data()),
                ADL_SUCCESS);
      buffer.resize(length);
      EXPECT_EQ(buffer, frame);
      EXPECT_EQ(status, kReceiveDone);
      uint64_t qw1 = 0;
      // Bytes 8-15 of the copied descriptor are read as one quadword in host byte order.
      memcpy(&qw1, descriptor.data() + 8, sizeof(qw1));
      // Bits 38 and up carry the frame's length, 61 and then 62 here.
      EXPECT_EQ(qw1 >> 38, 60u + n) << "the write-back length";
      EXPECT_EQ(descriptor[bytes - 1], 0) << "the copy is the descriptor's own size";
      // A 16-byte copy leaves byte 31 as the 0xEE fill. A 32-byte copy writes it, and it reads 0.
      EXPECT_EQ(descriptor[31], bytes == 32 ? 0 : 0xEE);
    }
  }
}

TEST(QuarvDataPathTest, TenLoadedPacketsGoOutThirtyTimesInTurn) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  // This builds 10 frames of 128 bytes, 1280 bytes in one buffer, each kept separately for
  // comparison.
  constexpr uint32_t kPackets = 10, kSize = 128;
  std::vector<uint8_t> data;
  std::vector<std::vector<uint8_t>> packets;
  for (uint32_t p = 0; p < kPackets; ++p) {
    packets.push_back(Frame(b, kSize, static_cast<uint8_t>(p)));
    data.insert(data.end(), packets.back().begin(), packets.back().end());
  }
  // 30 sends are asked for from 10 packets, so each packet is expected to go out three times, in
  // order.
  uint32_t count = 30;
  // count comes back as the number of sends actually made.
  ASSERT_EQ(AdlTransmitPackets(b.handle, 0, data.data(), static_cast<uint32_t>(data.size()), kSize, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(b.Bar0(0x108000), 30u) << "the tail moved past the thirty descriptors";
  AdlOsDelayMicroseconds(1000);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 30u);
  // The n-th frame received is packet n % 10, so the receive order follows the send order round
  // the ten packets.
  for (uint32_t n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    const Received r = Receive(b);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    EXPECT_EQ(r.bytes, packets[n % kPackets]);
  }
  EXPECT_EQ(Receive(b).status, kResourceUnavailable);
  // 30 descriptors have gone through the 32-slot ring, and all of them are done again after the
  // wait.
  EXPECT_EQ(FreeTransmitResources(b), kTxDescriptors - 1);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers) << "each use of the ten buffers was given back";
}

TEST(QuarvDataPathTest, AFrameLongerThanAPoolBufferIsRefusedBeforeTheWire) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  // This makes two packets of 12145 bytes, one more than a pool buffer holds.
  std::vector<uint8_t> data(2 * 12145, 0x5A);
  uint32_t count = 2;
  // The single send fails its size check before any descriptor or pool buffer is taken.
  EXPECT_EQ(AdlTransmitDataOnQueue(b.handle, 0, data.data(), 12145, nullptr), kPacketTooLarge);
  EXPECT_EQ(AdlTransmitPackets(b.handle, 0, data.data(), static_cast<uint32_t>(data.size()), 12145, &count),
            ADL_INVALID_PARAMETER)
      << "loading checks the packet size against the largest packet first";
  AdlOsDelayMicroseconds(1000);
  // After the wait the counter is still 0, so neither refused call put anything on the wire.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
  EXPECT_EQ(b.Bar0(0x108000), 0u) << "the tail never moved";
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(b.handle), kPoolBuffers);
  // One byte less than the refused size goes through, which places the limit exactly between 12144
  // and 12145.
  EXPECT_EQ(AdlTransmitDataOnQueue(b.handle, 0, data.data(), 12144, nullptr), ADL_SUCCESS) << "a full buffer fits";
}

TEST(QuarvDataPathTest, WhereAFrameGoesFollowsTheWireAndTheFilters) {
  // This is a unicast address other than the port's own, for the case the receive filter drops.
  const uint8_t stranger[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
  struct Case {
    const char *what, *keys;
    // port_loopback adds the MAC register write below, to_stranger swaps the destination address,
    // and filtered is the expected nic0.rx.filtered count.
    bool port_loopback, to_stranger, received;
    uint64_t filtered;
  } cases[] = {{"looped wire", "wire = loopback\n", false, false, true, 0},
               {"looped wire, another station", "wire = loopback\n", false, true, false, 1},
               {"no wire", "wire = none\n", false, false, false, 0},
               {"no wire, the port looped back", "wire = none\n", true, false, true, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // capture = 1 makes the board record what went on the wire to nic0-wire.pcap in its directory,
    // which the last check reads.
    QuarvAdapterBoard b(std::string(c.keys) + "capture = 1\n");
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b, kDescriptorWriteback);
    if (c.port_loopback) {
      // This register write is the only difference between the last two cases, and with it the
      // frame comes back even with no wire.
      ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x1E2000, 0x8000), ADL_SUCCESS);
    }
    std::vector<uint8_t> frame = Frame(b, 100, 3);
    // Only the destination changes. The frame still goes out and is looped, but the receive filter
    // drops it and counts one.
    if (c.to_stranger) memcpy(frame.data(), stranger, sizeof(stranger));
    // The confirm succeeds in every case, even with no wire, because it depends on the descriptor
    // being written back, not on where the frame goes.
    ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 100, kConfirmTries, nullptr), ADL_SUCCESS);
    const Received r = Receive(b);
    EXPECT_EQ(r.status, c.received ? ADL_SUCCESS : kResourceUnavailable);
    if (c.received) {
      EXPECT_EQ(r.bytes, frame);
    }
    EXPECT_EQ(b.Counter("nic0.rx.filtered"), c.filtered);
    std::ifstream in(b.Dir() / "nic0-wire.pcap", std::ios::binary);
    // The whole capture file is read into a string, and the frame is searched as raw bytes
    // wherever its record sits.
    const std::string capture((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(capture.find(std::string(frame.begin(), frame.end())), std::string::npos) << "the wire saw the frame";
  }
}

// The ones' complement sum of 16-bit words from `at`, as the checksums of IPv4 and UDP use it.
uint32_t Sum16(const std::vector<uint8_t> &f, size_t at, size_t length, uint32_t sum = 0) {
  // Bytes are paired big-endian, so 0x45 then 0x00 adds 0x4500. The `sum` argument lets a
  // pseudo-header total be carried in.
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(f[at + i] << 8 | f[at + i + 1]);
  // An odd last byte counts as the high byte of a word padded with 0.
  if (length & 1) sum += static_cast<uint32_t>(f[at + length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // After folding the carries back in, the result fits 16 bits. A header summed with its valid
  // checksum in place folds to 0xFFFF.
  return sum;
}

TEST(QuarvDataPathTest, OffloadsFillTheChecksumsAndInsertTheVlanTag) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  // An IPv4 UDP frame with both checksums left 0 for the controller.
  constexpr uint32_t kLength = 14 + 20 + 8 + 32;
  std::vector<uint8_t> frame = Frame(b, kLength, 9);
  // The EtherType is replaced with IPv4, 0x0800.
  frame[12] = 0x08, frame[13] = 0x00;
  const uint8_t ip[20] = {0x45, 0, 0, 20 + 8 + 32, 0x12, 0x34, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  memcpy(frame.data() + 14, ip, sizeof(ip));
  const uint8_t udp[8] = {0x30, 0x39, 0x00, 0x35, 0, 8 + 32, 0, 0};
  memcpy(frame.data() + 34, udp, sizeof(udp));

  // IPv4 header and UDP checksums for a UDP packet: protocol flags 0x20, IP version 1, L4 protocol 0.
  const uint16_t parameters[6] = {0x20, 20, 1, 8, 0, 0};
  memcpy(b.handle->OffloadSettings.Settings, parameters, sizeof(parameters));
  // These are the same two offload bits as in the head write-back test, now with a frame whose
  // checksums can be verified.
  b.handle->EnabledOffloads = 0x1 | 0x8;
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), kLength, kConfirmTries, nullptr), ADL_SUCCESS);
  Received r = Receive(b);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  // The size is unchanged at 74, since the checksum offload fills fields in place and adds no
  // bytes.
  ASSERT_EQ(r.bytes.size(), kLength);
  EXPECT_EQ(Sum16(r.bytes, 14, 20), 0xFFFFu) << "the IPv4 header checksum adds up";
  // The pseudo-header is the source and destination addresses at bytes 26-33, plus protocol 17 and
  // the UDP length 8 + 32 = 40.
  const uint32_t pseudo = Sum16(r.bytes, 26, 8) + 17 + 8 + 32;
  EXPECT_EQ(Sum16(r.bytes, 34, 8 + 32, pseudo), 0xFFFFu) << "the UDP checksum adds up";
  // Bytes 24-25 are the IPv4 header checksum, which was sent as 0. A nonzero value shows the
  // controller wrote one.
  EXPECT_NE(r.bytes[24] | r.bytes[25], 0);
  // From byte 42 on, past the three headers, the payload comes back exactly as sent.
  EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 42, r.bytes.end()), std::vector<uint8_t>(frame.begin() + 42, frame.end()));

  // Without offloads, a VLAN tag from the send flags goes in after the addresses.
  b.handle->EnabledOffloads = 0;
  // The upper 16 bits carry the tag value 0x0123, which the received frame shows after 0x8100.
  // Bits 0x1 and 0x4 are set alongside it.
  uint32_t flags = 0x1 | 0x4 | 0x0123u << 16;
  std::vector<uint8_t> plain = Frame(b, 60, 4);
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, plain.data(), 60, kConfirmTries, &flags), ADL_SUCCESS);
  r = Receive(b);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  // The expected frame is the 12 address bytes, then 0x81 0x00 0x01 0x23, then the rest from the
  // EtherType on: 60 + 4 = 64 bytes.
  std::vector<uint8_t> tagged(plain.begin(), plain.begin() + 12);
  for (uint8_t byte : {0x81, 0x00, 0x01, 0x23}) tagged.push_back(byte);
  tagged.insert(tagged.end(), plain.begin() + 12, plain.end());
  EXPECT_EQ(r.bytes, tagged);
}

TEST(QuarvDataPathTest, AFrameWithABadCrcArrivesWithItsErrorBit) {
  // fault_rx_crc = 1 makes the board deliver the looped frame with a bad CRC rather than dropping
  // it.
  QuarvAdapterBoard b("wire = loopback\nfault_rx_crc = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  std::vector<uint8_t> frame = Frame(b, 60, 0);
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 60, kConfirmTries, nullptr), ADL_SUCCESS);
  const Received r = Receive(b);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  // The frame is delivered with both bits set, 0x1 | 0x100000 = 0x100001.
  EXPECT_EQ(r.receive_status, kReceiveDone | kReceiveCrcError);
}

}  // namespace

namespace {

// TCP segmentation: a 2,500-byte payload behind IPv4 and TCP headers, sent once with the TSO
// offload, comes back as segments of the controller's 1024-byte MSS, each a valid packet.
TEST(QuarvDataPathTest, TsoCutsOneSendIntoSegmentsOfTheMss) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b, kDescriptorWriteback);
  // There are 54 header bytes. 2500 payload bytes at an MSS of 1024 give segments of 1024, 1024
  // and 2500 - 2048 = 452.
  constexpr uint32_t kHeaders = 14 + 20 + 20, kPayload = 2500, kMss = 1024;
  // This is the starting sequence number, which bytes 4-7 of the TCP header below carry.
  constexpr uint32_t kSequence = 0x01020304;
  std::vector<uint8_t> frame = Frame(b, kHeaders + kPayload, 5);
  frame[12] = 0x08, frame[13] = 0x00;
  // The total length 20 + 20 + 2500 = 2540 is split into its high and low bytes. Bytes 4-5 give
  // the identification 0x1234 that each segment increments.
  const uint8_t ip[20] = {0x45, 0, (20 + 20 + kPayload) >> 8, (20 + 20 + kPayload) & 0xFF, 0x12, 0x34, 0x40, 0, 64, 6,
                          0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  memcpy(frame.data() + 14, ip, sizeof(ip));
  // Byte 13 carries 0x19, the flags the last segment keeps, while the first two keep only 0x10.
  const uint8_t tcp[20] = {0x30, 0x39, 0x00, 0x50, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0x50, 0x19, 0x10, 0, 0, 0, 0, 0};
  memcpy(frame.data() + 34, tcp, sizeof(tcp));

  // TSO with the TCP and IPv4 checksums: protocol flags 0x10, IP version 1, L4 protocol 1 (TCP).
  const uint16_t parameters[6] = {0x10, 20, 1, 20, 1, static_cast<uint16_t>(kPayload)};
  memcpy(b.handle->OffloadSettings.Settings, parameters, sizeof(parameters));
  b.handle->EnabledOffloads = 0x2000 | 0x1 | 0x4;
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), kHeaders + kPayload, kConfirmTries, nullptr),
            ADL_SUCCESS);
  // One send puts three frames on the wire: 1024 + 1024 + 452 payload bytes, each behind its own
  // copy of the headers.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 3u);

  std::vector<uint8_t> payload;
  for (uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const Received r = Receive(b);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    // Segments 0 and 1 carry the full MSS, and segment 2 carries the remaining 452 bytes.
    const uint32_t segment_bytes = n < 2 ? kMss : kPayload - 2 * kMss;
    ASSERT_EQ(r.bytes.size(), kHeaders + segment_bytes);
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 14),
              std::vector<uint8_t>(frame.begin(), frame.begin() + 14));
    // The IPv4 total length is 40 + 1024 = 1064 for the first two segments and 40 + 452 = 492 for
    // the last.
    EXPECT_EQ(r.bytes[16] << 8 | r.bytes[17], static_cast<int>(20 + 20 + segment_bytes)) << "IPv4 total length";
    EXPECT_EQ(r.bytes[18] << 8 | r.bytes[19], static_cast<int>(0x1234 + n)) << "one identification per segment";
    EXPECT_EQ(Sum16(r.bytes, 14, 20), 0xFFFFu) << "the IPv4 header checksum adds up";
    // The sequence number sits at bytes 38-41 (34 + 4), read big-endian.
    const uint32_t sequence = static_cast<uint32_t>(r.bytes[38] << 24 | r.bytes[39] << 16 | r.bytes[40] << 8 | r.bytes[41]);
    // The expected values are 0x01020304, then that plus 1024, then plus 2048.
    EXPECT_EQ(sequence, kSequence + n * kMss) << "the sequence number follows the payload";
    EXPECT_EQ(r.bytes[47], n < 2 ? 0x10 : 0x19) << "FIN and PSH on the last segment only, ACK on all";
    // The TCP pseudo-header is the two addresses, protocol 6 and the TCP length, 20 + segment
    // bytes.
    const uint32_t pseudo = Sum16(r.bytes, 26, 8) + 6 + 20 + segment_bytes;
    EXPECT_EQ(Sum16(r.bytes, 34, 20 + segment_bytes, pseudo), 0xFFFFu) << "the TCP checksum adds up";
    // The payload bytes are collected so the last check can compare the three pieces, joined, with
    // what was sent.
    payload.insert(payload.end(), r.bytes.begin() + kHeaders, r.bytes.end());
  }
  EXPECT_EQ(payload, std::vector<uint8_t>(frame.begin() + kHeaders, frame.end())) << "the payload, whole and in order";
  EXPECT_EQ(Receive(b).status, kResourceUnavailable) << "nothing else arrived";

  // A TCP header that claims 60 bytes where the frame ends after 20 cannot be cut: the frame goes
  // out whole, as sent, and the controller reads nothing past it.
  std::vector<uint8_t> bad(frame.begin(), frame.begin() + kHeaders);
  // Byte 46 is the TCP data-offset byte (34 + 12). 0xF0 claims 15 words, or 60 bytes.
  bad[46] = 0xF0;
  // Only the 54 header bytes are sent, with the TSO offload still enabled.
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, bad.data(), kHeaders, kConfirmTries, nullptr), ADL_SUCCESS);
  const Received r = Receive(b);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  // It comes back at 54 bytes, neither cut into segments nor lengthened with bytes from past its
  // end.
  EXPECT_EQ(r.bytes.size(), kHeaders);
}

}  // namespace
