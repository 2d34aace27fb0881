// Module 2's rings on the simulated controller: single frames sent, confirmed and received in MAC
// loopback, batches loaded and sent, the free-descriptor and buffer rules, allocation, and the
// statistics the frames leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/adapters/module2/tundo_board.h"

namespace {

using tundo_module_test::Interface;
using tundo_module_test::TundoAdapterBoard;
namespace t = tundo_module_test;

// Fills byte i with seed + 7*i, wrapping modulo 256, so frames with different seeds differ and a
// received frame can be matched to the one sent; seed 0x11 gives 0x11, 0x18, 0x1F and so on.
std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + 7 * i);
  return frame;
}

// MAC loopback through a link reset, as a caller asks for it.
void MacLoopback(AdlAdapterHandle *h) {
  // Starts from the handle's own link settings so that only the loopback mode differs in the reset
  // that follows.
  AdlLinkSettings settings = h->LinkSettings;
  settings.LoopbackMode = 1;
  ASSERT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
}

// Returns the frame copied into a buffer of `capacity` bytes, trimmed to the length the call
// writes back; on an expected failure it returns an empty vector and checks nothing more.
std::vector<uint8_t> Receive(AdlAdapterHandle *h, uint32_t capacity, AdlStatus expected = ADL_SUCCESS) {
  std::vector<uint8_t> buffer(capacity);
  uint32_t length = capacity;
  // Seeded with 9, not 0 or 1, so the check below can tell that the call wrote the end-of-packet
  // flag.
  uint32_t end_of_packet = 9;
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, buffer.data(), &length, &end_of_packet), expected);
  if (expected != ADL_SUCCESS) return {};
  EXPECT_EQ(end_of_packet, 1u);
  buffer.resize(length);
  return buffer;
}

// Reads `bytes` bytes of the packet-buffer FIFO from dword `first_dword` on, one 32-bit read per
// four bytes in host byte order; the last read copies only what is left, so 62 bytes take 16 reads
// and keep 2 bytes of the last.
std::vector<uint8_t> Fifo(AdlAdapterHandle *h, uint32_t first_dword, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; i += 4) {
    uint32_t value = 0;
    EXPECT_EQ(AdlReadFifo32(h, first_dword + static_cast<uint32_t>(i / 4), &value), ADL_SUCCESS);
    std::memcpy(out.data() + i, &value, std::min<size_t>(4, bytes - i));
  }
  return out;
}

TEST(TundoRingTest, AFrameInMacLoopbackIsConfirmedReceivedWholeAndLeftInThePacketBuffer) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  // The link reset leaves the loopback bit set in both the control register and the MAC control
  // register.
  EXPECT_NE(b.Reg(TUNDO_CONTROL0) & TUNDO_CONTROL0_MAC_LOOPBACK, 0u);
  EXPECT_NE(b.Reg(TUNDO_MAC_CONTROL) & TUNDO_MAC_CONTROL_LOOPBACK, 0u);

  const std::vector<uint8_t> frame = Frame(60, 0x11);
  // Timeout 0 here; the stuck-transmit test below shows that 0 means 500 polls.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 60, 0, nullptr), ADL_SUCCESS);
  // Head and tail both at 1: descriptor 0 was handed to the device and already consumed.
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 1u);
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_HEAD), 1u);
  auto *sent = static_cast<ADL_TUNDO_TX_DESCRIPTOR *>(Interface(h)->TransmitRing.RingVirtual);
  // The command word is the fixed value 0x09100000 with the frame length, 60, in its low bits.
  EXPECT_EQ(sent[0].Command, 0x09100000u | 60u);
  // The descriptor points at the ring's own buffer 0, into which the frame was copied.
  EXPECT_EQ(sent[0].BufferAddress, Interface(h)->TransmitRing.BufferPhysical[0]);

  uint32_t ready = 0;
  EXPECT_EQ(AdlGetReceiveResourceCount(h, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 1u);
  EXPECT_EQ(Receive(h, 100), frame);
  EXPECT_EQ(b.Reg(ADL_TUNDO_RX_TAIL), 0u) << "the descriptor goes back at once";
  auto *returned = static_cast<ADL_TUNDO_RX_DESCRIPTOR *>(Interface(h)->ReceiveRing.RingVirtual);
  // Length and Status are cleared while the buffer address stays, so the slot is ready for the
  // device again.
  EXPECT_EQ(returned[0].Length, 0u);
  EXPECT_EQ(returned[0].Status, 0u);
  EXPECT_EQ(returned[0].BufferAddress, Interface(h)->ReceiveRing.BufferPhysical[0]) << "the buffer stays";
  // With the one frame taken, another receive answers kUnavailable.
  Receive(h, 100, t::kUnavailable);

  // Dword 0x10000 is byte 0x40000, at four bytes per dword.
  EXPECT_EQ(Fifo(h, 0, 60), frame) << "received frames from byte 0";
  EXPECT_EQ(Fifo(h, 0x10000, 60), frame) << "sent ones from 0x40000";
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u);
}

TEST(TundoRingTest, ABatchIsLoadedWithoutTheTailAndSentByTheSender) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  // Four 64-byte packets laid end to end, packet p seeded 0x40*p, in one 256-byte block.
  constexpr uint32_t kPacket = 64;
  std::vector<uint8_t> packets;
  for (uint8_t p = 0; p < 4; ++p) {
    const std::vector<uint8_t> one = Frame(kPacket, static_cast<uint8_t>(0x40 * p));
    packets.insert(packets.end(), one.begin(), one.end());
  }
  uint32_t count = 10;
  // Ten descriptors are asked for from four packets and the returned count stays 10, so the loader
  // cycles through the block.
  ASSERT_EQ(AdlLoadPackets(h, 0, packets.data(), 4 * kPacket, kPacket, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 0u) << "the loader never moves the tail";
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
  const ADL_TUNDO_RING &ring = Interface(h)->TransmitRing;
  auto *loaded = static_cast<ADL_TUNDO_TX_DESCRIPTOR *>(ring.RingVirtual);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(loaded[i].Command, 0x09100000u | kPacket) << i;

  count = 10;
  // With no packets given, the sender only moves the tail over what is loaded: 10 descriptors, so
  // tail and SecondIndex reach 10.
  ASSERT_EQ(AdlTransmitPackets(h, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 10u);
  EXPECT_EQ(ring.SecondIndex, 10u);
  // The receive order shows the cycling: packets 0 to 3, then 0 to 3 again, then 0 and 1.
  const uint8_t order[10] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
  for (uint8_t p : order) EXPECT_EQ(Receive(h, 2048), Frame(kPacket, static_cast<uint8_t>(0x40 * p)));

  // The sender loads by itself when it is given the packets.
  count = 3;
  ASSERT_EQ(AdlTransmitPackets(h, 0, packets.data(), 4 * kPacket, kPacket, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 3u);
  for (uint8_t p = 0; p < 3; ++p) EXPECT_EQ(Receive(h, 2048), Frame(kPacket, static_cast<uint8_t>(0x40 * p)));

  // Statistics: counters 0 (received) and 17 (sent), register totals 0 and 26, then cleared.
  uint64_t counters[ADL_TUNDO_STATISTICS_COUNTERS] = {};
  uint64_t totals[ADL_TUNDO_STATISTICS_REGISTERS] = {};
  // The same call fills either layout, chosen by the byte size passed: the counter array or the
  // register totals.
  ASSERT_EQ(AdlGetStatistics(h, counters, sizeof(counters)), ADL_SUCCESS);
  ASSERT_EQ(AdlGetStatistics(h, totals, sizeof(totals)), ADL_SUCCESS);
  // 13 each way: the 10 loaded frames and the 3 the sender loaded itself.
  EXPECT_EQ(counters[ADL_TUNDO_COUNTER_RX_PACKETS], 13u);
  EXPECT_EQ(counters[ADL_TUNDO_COUNTER_TX_PACKETS], 13u);
  EXPECT_EQ(totals[0], 13u);
  EXPECT_EQ(totals[26], 13u);
  EXPECT_EQ(AdlClearStatistics(h), ADL_SUCCESS);
  ASSERT_EQ(AdlGetStatistics(h, counters, sizeof(counters)), ADL_SUCCESS);
  EXPECT_EQ(counters[ADL_TUNDO_COUNTER_RX_PACKETS], 0u);
  EXPECT_EQ(counters[ADL_TUNDO_COUNTER_TX_PACKETS], 0u);
}

TEST(TundoRingTest, AFreshRingSendsOneLessThanItHoldsAndAFullReceiveRingMissesTheRest) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  uint32_t free = 0;
  // A fresh ring has head equal to tail, so all 64 descriptors count as free.
  EXPECT_EQ(AdlGetTransmitResourceCount(h, &free), ADL_SUCCESS);
  EXPECT_EQ(free, 64u) << "head = tail: the whole ring";
  std::vector<uint8_t> packet = Frame(60, 1);
  uint32_t count = 64;
  // Asked for 64 copies of the one 60-byte packet, the sender reports 63 sent.
  ASSERT_EQ(AdlTransmitPackets(h, 0, packet.data(), 60, 60, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 63u);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 63u);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 63u) << "the receive ring holds 63 for the hardware";
  // This frame finds no free receive descriptor, so the controller counts it as missed rather than
  // received.
  EXPECT_EQ(AdlTransmitData(h, packet.data(), 60, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.rx.missed"), 1u);
  uint32_t ready = 0;
  EXPECT_EQ(AdlGetReceiveResourceCount(h, &ready), ADL_SUCCESS);
  // The 63 frames wait unread, and SecondIndex stops at 63 as well.
  EXPECT_EQ(ready, 63u);
  EXPECT_EQ(Interface(h)->ReceiveRing.SecondIndex, 63u);
}

TEST(TundoRingTest, ASendNeedsThreeFreeDescriptorsAndAConfirmWaitsOnlyItsPolls) {
  // fault_tx_stuck keeps the device from completing any send, so every confirm times out and no
  // frame is counted.
  TundoAdapterBoard b("fault_tx_stuck = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> frame = Frame(60, 3);
  uint64_t before = b.NowNs();
  // A timeout of 1 is one poll; the elapsed simulated time stays under 20 microseconds.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 60, 1, nullptr), t::kTransmitTimedOut);
  EXPECT_LT(b.NowNs() - before, 20000u) << "one poll, one microsecond";
  before = b.NowNs();
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 60, 0, nullptr), t::kTransmitTimedOut);
  EXPECT_GE(b.NowNs() - before, 500000u) << "a timeout of 0 is 500 polls";
  // The two confirmed sends used descriptors too, so these 59 bring the total to 61 and leave 3 of
  // the 64 free.
  for (int sent = 2; sent < 61; ++sent) ASSERT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS) << sent;
  uint32_t free = 0;
  EXPECT_EQ(AdlGetTransmitResourceCount(h, &free), ADL_SUCCESS);
  EXPECT_EQ(free, 3u);
  EXPECT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS) << "exactly three free";
  EXPECT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), t::kUnavailable) << "two free";
  // The refused send changed nothing: FreeCount is still 2.
  EXPECT_EQ(Interface(h)->TransmitRing.FreeCount, 2u);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
}

TEST(TundoRingTest, AFrameWithoutEndOfPacketWaitsForItsNextDescriptor) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  std::vector<uint8_t> first = Frame(40, 5), second = Frame(24, 9);
  // A flag of 0 marks a descriptor without end of packet, 1 the last descriptor of the frame.
  uint32_t more = 0, last = 1;
  EXPECT_EQ(AdlTransmitData(h, first.data(), 40, &more), ADL_SUCCESS);
  // The first 40 bytes are not yet a frame: nothing is sent until the end-of-packet descriptor
  // follows.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
  EXPECT_EQ(AdlTransmitData(h, second.data(), 24, &last), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u);
  std::vector<uint8_t> whole = first;
  whole.insert(whole.end(), second.begin(), second.end());
  // The receiver gets one 64-byte frame, the 40 bytes and the 24 joined.
  EXPECT_EQ(Receive(h, 100), whole);
}

TEST(TundoRingTest, CopiesStayInsideTheBuffers) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  // A frame longer than a transmit buffer is refused before anything is copied.
  std::vector<uint8_t> large(16385, 0xAB);
  // 16385 is one byte past the 16384-byte transmit buffer; the tail and the first byte of buffer 0
  // show nothing was written.
  EXPECT_EQ(AdlTransmitData(h, large.data(), 16385, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 0u);
  EXPECT_EQ(static_cast<uint8_t *>(Interface(h)->TransmitRing.BufferVirtual[0])[0], 0u);

  // A 40-byte buffer takes the first 40 bytes of a 60-byte frame; the descriptor is consumed.
  std::vector<uint8_t> frame = Frame(60, 7);
  ASSERT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS);
  // The frame is cut to the 40 bytes that fit, and the descriptor is still given back, so the next
  // receive finds nothing.
  EXPECT_EQ(Receive(h, 40), std::vector<uint8_t>(frame.begin(), frame.begin() + 40));
  Receive(h, 40, t::kUnavailable);

  // A length the device wrote beyond the 16384-byte buffer copies the buffer only.
  ASSERT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS);
  ADL_TUNDO_RING &ring = Interface(h)->ReceiveRing;
  // FirstIndex names the next descriptor the receiver reads; its Length is overwritten here as if
  // the device had written 0xFFFF.
  auto *slot = static_cast<ADL_TUNDO_RX_DESCRIPTOR *>(ring.RingVirtual) + ring.FirstIndex;
  ASSERT_EQ(slot->Length, 60u);
  slot->Length = 0xFFFF;
  std::vector<uint8_t> buffer(0x10000);
  uint32_t length = 0x10000;
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, buffer.data(), &length, nullptr), ADL_SUCCESS);
  // The copy stops at the buffer's 16384 bytes, although the caller's buffer holds 65536.
  EXPECT_EQ(length, 16384u);

  // A done descriptor with nowhere to put its frame is returned all the same.
  ASSERT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS);
  ADL_TUNDO_RX_DESCRIPTOR copy = {};
  // No buffer and no length are given, yet the descriptor is copied out with Length 60 and Status
  // 3, and the ready count of 0 below shows it was handed back.
  EXPECT_EQ(AdlReceiveDataAndDescriptorOnQueue(h, 0, nullptr, nullptr, nullptr, &copy), ADL_SUCCESS);
  EXPECT_EQ(copy.Length, 60u);
  EXPECT_EQ(copy.Status, 3u);
  uint32_t ready = 9;
  EXPECT_EQ(AdlGetReceiveResourceCount(h, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 0u);
}

TEST(TundoRingTest, RingsRoundUpToEightsAndASecondAllocationChangesNothing) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Opened but not started, the adapter has no transmit ring, so the count is written as 0 over
  // the 9.
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  uint32_t count = 9;
  EXPECT_EQ(AdlGetTxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 0u);
  // 60 descriptors round up to 64, the next multiple of eight, and BufferCount follows at 64.
  EXPECT_EQ(AdlAllocateTransmitResources(h, 60, 0), ADL_SUCCESS);
  const ADL_TUNDO_RING &ring = Interface(h)->TransmitRing;
  EXPECT_EQ(ring.DescriptorCount, 64u);
  EXPECT_EQ(ring.BufferCount, 64u);
  void *first = ring.RingVirtual;
  // A second allocation keeps the first ring: the same address and 64 descriptors, not 200.
  EXPECT_EQ(AdlAllocateTransmitResources(h, 200, 0), ADL_SUCCESS);
  EXPECT_EQ(ring.RingVirtual, first);
  EXPECT_EQ(ring.DescriptorCount, 64u);
  EXPECT_EQ(AdlAllocateReceiveResources(h, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetRxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 64u) << "0 means the default";
  // A handle without its private block has no ring to count.
  AdlAdapterHandle bare = *h;
  // With AdapterInterface cleared, each count function answers kUnavailable, writes 0 when given
  // an output and accepts a null output.
  bare.AdapterInterface = nullptr;
  for (auto count_of : {AdlTundoGetTxDescriptorCount, AdlTundoGetRxDescriptorCount}) {
    uint32_t none = 9;
    EXPECT_EQ(count_of(&bare, &none), t::kUnavailable);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(count_of(&bare, nullptr), t::kUnavailable);
  }
  ADL_TUNDO_RING copy = {};
  // The copy carries the live ring's physical address.
  EXPECT_EQ(AdlGetRxQueueStructure(h, &copy), ADL_SUCCESS);
  EXPECT_EQ(copy.RingPhysical, Interface(h)->ReceiveRing.RingPhysical);
  EXPECT_EQ(AdlFreeReceiveResources(h), ADL_SUCCESS);
  // A count whose ring would not fit 32 bits of bytes is refused, not wrapped into a small ring.
  EXPECT_EQ(AdlAllocateReceiveResources(h, 0xFFFFFFF9u, 0), t::kAllocationFailed);
  EXPECT_EQ(Interface(h)->ReceiveRing.RingVirtual, nullptr);
  EXPECT_EQ(AdlFreeTransmitResources(h), ADL_SUCCESS);
  EXPECT_EQ(ring.DescriptorCount, 0u);
  EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  // After the release no pool block is left over from the rings, the refused allocation or the
  // handle.
  EXPECT_EQ(b.ExtraPoolBlocks(), 0);
}

TEST(TundoRingTest, TheQueueZeroFormsSendReceiveAndCountOnTheOneQueue) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  MacLoopback(h);
  uint32_t free = 0, ready = 9;
  // The queue-0 count forms answer as the general ones do: 64 free and nothing ready on a fresh
  // ring.
  EXPECT_EQ(_AdlTundoGetTransmitResourceCountQueue0(h, &free), ADL_SUCCESS);
  EXPECT_EQ(free, 64u);
  EXPECT_EQ(_AdlTundoGetReceiveResourceCountQueue0(h, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 0u);

  // Three frames: a confirmed one, one in two descriptors (the second the caller's), and one
  // whose descriptor names a buffer the caller filled.
  std::vector<uint8_t> a = Frame(60, 0x21), head = Frame(30, 0x31), rest = Frame(34, 0x41), c = Frame(64, 0x51);
  EXPECT_EQ(_AdlTundoTransmitDataAndConfirmQueue0(h, a.data(), 60, 10, nullptr), ADL_SUCCESS);
  uint32_t more = 0;
  EXPECT_EQ(_AdlTundoTransmitDataQueue0(h, head.data(), 30, &more), ADL_SUCCESS);
  // The caller's command word lacks the length; the call ORs in 34 and writes the result back to
  // `last`.
  ADL_TUNDO_TX_DESCRIPTOR last = {0, 0x09100000u, 0};
  EXPECT_EQ(_AdlTundoTransmitDataAndDescriptorQueue0(h, rest.data(), 34, nullptr, &last), ADL_SUCCESS);
  EXPECT_EQ(last.Command, 0x09100000u | 34u) << "the length joins the caller's command word";
  const ADL_TUNDO_RING &tx = Interface(h)->TransmitRing;
  // Buffer 20 is filled directly and named by physical address in the caller's descriptor, so this
  // send copies nothing.
  std::memcpy(tx.BufferVirtual[20], c.data(), c.size());
  ADL_TUNDO_TX_DESCRIPTOR given = {tx.BufferPhysical[20], 0x09100000u | 64u, 0};
  EXPECT_EQ(_AdlTundoTransmitDescriptorQueue0(h, &given), ADL_SUCCESS);
  // Four descriptors for three frames: the second frame spans two.
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 4u);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 3u);

  EXPECT_EQ(_AdlTundoGetReceiveResourceCountQueue0(h, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 3u);
  std::vector<uint8_t> buffer(128);
  uint32_t length = 128, end_of_packet = 9;
  // Length goes in as the buffer's 128 bytes and comes back as the frame's 60.
  EXPECT_EQ(_AdlTundoReceiveDataQueue0(h, buffer.data(), &length, &end_of_packet), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), a);
  EXPECT_EQ(end_of_packet, 1u);
  ADL_TUNDO_RX_DESCRIPTOR copy = {};
  length = 128;
  // The two-descriptor frame arrives as one 64-byte frame, and the copied descriptor shows that
  // length.
  EXPECT_EQ(_AdlTundoReceiveDataAndDescriptorQueue0(h, buffer.data(), &length, nullptr, &copy), ADL_SUCCESS);
  std::vector<uint8_t> whole = head;
  whole.insert(whole.end(), rest.begin(), rest.end());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), whole);
  EXPECT_EQ(copy.Length, 64u);
  EXPECT_EQ(copy.Status, 3u);
  length = 128;
  EXPECT_EQ(_AdlTundoReceiveDataQueue0(h, buffer.data(), &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), c);
  length = 128;
  EXPECT_EQ(_AdlTundoReceiveDataQueue0(h, buffer.data(), &length, &end_of_packet), t::kUnavailable);

  // The checks of the slot forms hold for these too.
  struct Case {
    const char *name;
    AdlStatus status, expected;
  } cases[] = {
      {"send, no handle", _AdlTundoTransmitDataQueue0(nullptr, a.data(), 60, nullptr), t::kInvalidHandle},
      {"confirm, no handle", _AdlTundoTransmitDataAndConfirmQueue0(nullptr, a.data(), 60, 1, nullptr),
       t::kInvalidHandle},
      {"descriptor, no handle", _AdlTundoTransmitDescriptorQueue0(nullptr, &given), t::kInvalidHandle},
      {"descriptor, none given", _AdlTundoTransmitDescriptorQueue0(h, nullptr), ADL_INVALID_PARAMETER},
      {"data and descriptor, none given", _AdlTundoTransmitDataAndDescriptorQueue0(h, a.data(), 60, nullptr, nullptr),
       ADL_INVALID_PARAMETER},
      {"receive, no handle", _AdlTundoReceiveDataQueue0(nullptr, buffer.data(), &length, nullptr), t::kInvalidHandle},
      {"receive with descriptor, no handle",
       _AdlTundoReceiveDataAndDescriptorQueue0(nullptr, buffer.data(), &length, nullptr, &copy), t::kInvalidHandle},
      {"transmit count, no handle", _AdlTundoGetTransmitResourceCountQueue0(nullptr, &free), t::kInvalidHandle},
      {"transmit count, no output", _AdlTundoGetTransmitResourceCountQueue0(h, nullptr), ADL_INVALID_PARAMETER},
      {"receive count, no handle", _AdlTundoGetReceiveResourceCountQueue0(nullptr, &ready), t::kInvalidHandle},
      {"receive count, no output", _AdlTundoGetReceiveResourceCountQueue0(h, nullptr), ADL_INVALID_PARAMETER},
  };
  for (const Case &k : cases) EXPECT_EQ(k.status, k.expected) << k.name;
  EXPECT_EQ(b.Reg(ADL_TUNDO_TX_TAIL), 4u) << "no refused call reached the ring";
}

TEST(TundoRingTest, TheRingAccessorsGiveTheRecordsInPlaceOnlyForAnOpenHandle) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  // The accessors return pointers into the handle's private block, not copies.
  ASSERT_EQ(_AdlTundoGetTxRing(h), &Interface(h)->TransmitRing);
  ASSERT_EQ(_AdlTundoGetRxRing(h), &Interface(h)->ReceiveRing);
  EXPECT_EQ(_AdlTundoGetRxRing(h)->DescriptorCount, 64u);
  std::vector<uint8_t> frame = Frame(60, 3);
  ASSERT_EQ(AdlTransmitData(h, frame.data(), 60, nullptr), ADL_SUCCESS);
  // After one send the record's SecondIndex matches the tail register.
  EXPECT_EQ(_AdlTundoGetTxRing(h)->SecondIndex, b.Reg(ADL_TUNDO_TX_TAIL)) << "the live record, not a copy";
  EXPECT_EQ(_AdlTundoCheckRingHandle(h), ADL_SUCCESS);

  AdlAdapterHandle stranger = *h;  // the same fields, but not a handle the library gave out
  // The copy is refused although its fields match the open handle's, so the check does not go by
  // the fields alone; a null handle is refused the same way.
  for (AdlAdapterHandle *bad : {static_cast<AdlAdapterHandle *>(nullptr), &stranger}) {
    EXPECT_EQ(_AdlTundoGetTxRing(bad), nullptr);
    EXPECT_EQ(_AdlTundoGetRxRing(bad), nullptr);
    EXPECT_EQ(_AdlTundoCheckRingHandle(bad), t::kInvalidHandle);
  }
}

TEST(TundoRingTest, ALoopbackPlugReturnsEveryFrameAndADescriptorGoesOutAsGiven) {
  // loopback_plug returns every sent frame without any MAC loopback being set.
  TundoAdapterBoard b("loopback_plug = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> frame = Frame(64, 2);
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 64, 10, nullptr), ADL_SUCCESS);
  EXPECT_EQ(Receive(h, 100), frame);

  // A descriptor of the caller's: its bytes reach the ring unchanged, no buffer is given.
  ADL_TUNDO_TX_DESCRIPTOR mine = {Interface(h)->TransmitRing.BufferPhysical[5], 0x09100000u | 64u, 0};
  // The caller's descriptor names buffer 5 and is written to slot 1, the one after the confirmed
  // frame's, with its address unchanged.
  ASSERT_EQ(AdlTransmitDescriptorOnQueue(h, 0, &mine), ADL_SUCCESS);
  auto *ring = static_cast<ADL_TUNDO_TX_DESCRIPTOR *>(Interface(h)->TransmitRing.RingVirtual);
  EXPECT_EQ(ring[1].BufferAddress, Interface(h)->TransmitRing.BufferPhysical[5]);
  EXPECT_EQ(ring[1].Status, 1u) << "done, as the hardware reports it";
  // Two frames counted: the confirmed one and the one sent by the caller's descriptor.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);
}

}  // namespace
