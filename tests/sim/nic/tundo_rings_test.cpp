// The simulated first-generation 10 GbE controller's rings, packet buffer and frame counts, its
// PCI-X command byte and the write gate in front of the parallel flash: driven through the
// register file and host memory, as the bus delivers a driver's accesses and the controller's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/tundo/tundo.h"
#include "tests/sim/nic/nic_test_board.h"
#include "uefi/cpu.h"

namespace {

using sim::Tundo;

// The enable bit the tests write to both the receive and the transmit control registers; writing 0
// to either one stops that unit.
constexpr uint32_t kEnable = 0x2;
constexpr uint32_t kMacLoopback = 0x20, kMacControlLoopback = 0x400;
// Descriptor command bits in word2; Load ORs them with the byte length, which sits in the low bits
// (0xFFFFF is the largest length a descriptor can give).
constexpr uint32_t kData = 0x00100000, kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;
// Both rings have this many 16-byte descriptors, so each ring length register is written as
// kDescriptors * 16 = 128 bytes.
constexpr uint32_t kDescriptors = 8;
// Bit 2 of the standard PCI command register; clearing it should stop the controller from reaching
// host memory.
constexpr uint16_t kBusMaster = 0x4;

// The controller reads buffer and word2 and writes back status: 1 for a done transmit descriptor,
// 3 for a received one that is done and ends a packet.
struct Descriptor {
  uint64_t buffer;
  uint32_t word2;  // transmit: command; receive: length
  uint32_t status;
};
static_assert(sizeof(Descriptor) == 16);

// nic_lines is appended after the [nic0] keys, so every test's extra keys land in that section.
std::string Board(const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = tundo\n" + nic_lines;
}

// A controller with both rings of kDescriptors in host memory, each descriptor with a 2 KB buffer,
// the units on and MAC loopback set unless a test says otherwise.
class RingBoard : public nic_test::NicBoard {
 public:
  explicit RingBoard(const std::string &lines = "") : NicBoard(Board(lines)) {
    // If the board failed to power on there are no registers to program; the test checks ok and
    // reports error.
    if (!ok) return;
    // One page holds a whole ring, since 8 descriptors take 128 bytes.
    tx_ = static_cast<Descriptor *>(board.firmware().pool().AllocatePages(1));
    rx_ = static_cast<Descriptor *>(board.firmware().pool().AllocatePages(1));
    buffers_ = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(2 * kDescriptors));
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      tx_[i] = {Address(TxBuffer(i)), 0, 0};
      rx_[i] = {Address(RxBuffer(i)), 0, 0};
    }
    Write(Tundo::kTxBaseLow, static_cast<uint32_t>(Address(tx_)));
    Write(Tundo::kTxBaseHigh, static_cast<uint32_t>(Address(tx_) >> 32));
    Write(Tundo::kTxLength, kDescriptors * 16);
    Write(Tundo::kRxBaseLow, static_cast<uint32_t>(Address(rx_)));
    Write(Tundo::kRxBaseHigh, static_cast<uint32_t>(Address(rx_) >> 32));
    Write(Tundo::kRxLength, kDescriptors * 16);
    // The tail is one below the ring size, so the receiver owns descriptors 0 to 6; receiving
    // stops once the head reaches this tail.
    Write(Tundo::kRxTail, kDescriptors - 1);
    // MAC loopback is set before either unit is switched on, so the first frame sent is already
    // looped back into the receive ring.
    Write(Tundo::kControl0, kMacLoopback);
    Write(Tundo::kMacControl, kMacControlLoopback);
    Write(Tundo::kReceiveControl, kEnable);
    Write(Tundo::kTransmitControl, kEnable);
  }
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }

  // Buffers are 1024 bytes apart, with transmit buffers in the first kDescriptors slots and
  // receive buffers after them.
  uint8_t *TxBuffer(uint32_t i) { return buffers_ + 1024 * i; }
  uint8_t *RxBuffer(uint32_t i) { return buffers_ + 1024 * (kDescriptors + i); }
  // Puts a frame into descriptor i (not handed over yet).
  void Load(uint32_t i, const std::vector<uint8_t> &bytes, uint32_t flags) {
    std::memcpy(TxBuffer(i), bytes.data(), bytes.size());
    // For example, 40 bytes with kReportStatus gives 0x08100028.
    tx_[i].word2 = kData | flags | static_cast<uint32_t>(bytes.size());
    // Status is cleared so that only the controller's write-back can set it.
    tx_[i].status = 0;
  }
  Descriptor *tx_ = nullptr;
  Descriptor *rx_ = nullptr;

 private:
  // The pointer value itself is what gets written into descriptors and ring base registers.
  static uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }
  uint8_t *buffers_ = nullptr;
};

std::vector<uint8_t> Bytes(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  // Each byte is seed + 3*i, wrapping modulo 256, so frames built from different seeds differ from
  // their first byte on.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 3 * i);
  return bytes;
}

TEST(TundoRingModelTest, TheTransmitUnitSendsFromHeadToTailAndMacLoopbackFillsTheReceiveRing) {
  RingBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  const std::vector<uint8_t> a = Bytes(40, 1), c = Bytes(20, 2), d = Bytes(60, 3);
  b.Load(0, a, kReportStatus);                 // the first part of a frame
  b.Load(1, c, kEndOfPacket);                  // its end, done not reported
  b.Load(2, d, kEndOfPacket | kReportStatus);  // a frame of its own
  // Moving the tail to 3 hands descriptors 0 to 2 over; the writes take effect within the register
  // write, so no Advance is needed.
  b.Write(Tundo::kTxTail, 3);
  EXPECT_EQ(b.Read(Tundo::kTxHead), 3u);
  EXPECT_EQ(b.tx_[0].status, 1u);
  EXPECT_EQ(b.tx_[1].status, 0u) << "no report asked";
  EXPECT_EQ(b.tx_[2].status, 1u);
  // Frames are counted, not descriptors: 0 and 1 make one 60-byte frame and 2 makes another.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);

  std::vector<uint8_t> joined = a;
  joined.insert(joined.end(), c.begin(), c.end());
  // The received length is the whole joined frame, 40 + 20 = 60, in one receive descriptor.
  EXPECT_EQ(b.rx_[0].word2, 60u);
  EXPECT_EQ(b.rx_[0].status, 3u) << "done and end of packet";
  EXPECT_EQ(std::vector<uint8_t>(b.RxBuffer(0), b.RxBuffer(0) + 60), joined);
  EXPECT_EQ(b.rx_[1].word2, 60u);
  EXPECT_EQ(std::vector<uint8_t>(b.RxBuffer(1), b.RxBuffer(1) + 60), d);
  EXPECT_EQ(b.Read(Tundo::kRxHead), 2u);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 2u);

  // The frame counts: 64 bits, low word first, cleared by reading.
  EXPECT_EQ(b.Read(Tundo::kFramesSent), 2u);
  // Reading the low word cleared the count, so the following low-word read gives 0.
  EXPECT_EQ(b.Read(Tundo::kFramesSent + 4), 0u);
  EXPECT_EQ(b.Read(Tundo::kFramesSent), 0u);
  EXPECT_EQ(b.Read(Tundo::kFramesReceived), 2u);

  // The packet buffer: received frames from 0, sent ones from 0x40000, each from a 16-byte step.
  b.Write(Tundo::kReceivePage, 0);
  b.Write(Tundo::kTransmitPage, 0);
  uint32_t first = 0, second = 0;
  std::memcpy(&first, joined.data(), 4);
  std::memcpy(&second, d.data(), 4);
  EXPECT_EQ(b.Read(Tundo::kReceiveWindow), first);
  // The 60-byte first frame is rounded up to the next 16-byte step, so the second frame starts at
  // byte 64 of the region.
  EXPECT_EQ(b.Read(Tundo::kReceiveWindow + 64), second) << "60 bytes take 64";
  EXPECT_EQ(b.Read(Tundo::kTransmitWindow), first);
  EXPECT_EQ(b.Read(Tundo::kTransmitWindow + 64), second);
  // A global reset starts both regions again; the bytes stay.
  b.Write(Tundo::kControl0, 1u << 26);
  EXPECT_EQ(b.Read(Tundo::kReceiveWindow), first);
}

TEST(TundoRingModelTest, NothingMovesWithoutTheUnitTheBusOrAFreeDescriptor) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t transmit_control, receive_control;
    // When false, the bus master bit is cleared in configuration space before the frame is handed
    // over.
    bool bus_master;
    // A tail of 0 equals the receive head, so the receiver owns no descriptor and the looped frame
    // is counted as missed rather than received.
    uint32_t receive_tail;
    uint64_t sent, received, missed;
  } cases[] = {
      {"all on", "", kEnable, kEnable, true, kDescriptors - 1, 1, 1, 0},
      {"transmitter off", "", 0, kEnable, true, kDescriptors - 1, 0, 0, 0},
      {"no bus mastering", "", kEnable, kEnable, false, kDescriptors - 1, 0, 0, 0},
      {"transmit unit stuck", "fault_tx_stuck = 1\n", kEnable, kEnable, true, kDescriptors - 1, 0, 0, 0},
      {"receiver off", "", kEnable, 0, true, kDescriptors - 1, 1, 0, 0},
      {"head reached the tail", "", kEnable, kEnable, true, 0, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RingBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    b.Write(Tundo::kTransmitControl, c.transmit_control);
    b.Write(Tundo::kReceiveControl, c.receive_control);
    // This overrides the constructor's tail of kDescriptors - 1.
    b.Write(Tundo::kRxTail, c.receive_tail);
    if (!c.bus_master) {
      sim::NicFunction &f = b.Function();
      // A read-modify-write of the 2-byte command register that clears only the bus master bit.
      f.ConfigWrite(sim::NicFunction::kCommand, 2, f.Get(sim::NicFunction::kCommand, 2) & ~kBusMaster);
    }
    b.Load(0, Bytes(60, 9), kEndOfPacket | kReportStatus);
    b.Write(Tundo::kTxTail, 1);
    EXPECT_EQ(b.Read(Tundo::kTxHead), c.sent);
    // status is 1 exactly when the frame went out, so it is compared with the sent count.
    EXPECT_EQ(b.tx_[0].status, c.sent);
    EXPECT_EQ(b.Counter("nic0.tx.frames"), c.sent);
    EXPECT_EQ(b.Counter("nic0.rx.frames"), c.received);
    EXPECT_EQ(b.Counter("nic0.rx.missed"), c.missed);
    EXPECT_EQ(b.rx_[0].status, c.received ? 3u : 0u);
  }
}

TEST(TundoRingModelTest, ALoopbackPlugReturnsFramesAndTheTransmitterPicksUpWhenTurnedOn) {
  RingBoard b("loopback_plug = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  // Control 0 is cleared to drop MAC loopback, so any received frame must come from the plug.
  b.Write(Tundo::kControl0, 0);  // no MAC loopback: the plug alone
  b.Write(Tundo::kTransmitControl, 0);
  b.Load(0, Bytes(64, 4), kEndOfPacket);
  b.Write(Tundo::kTxTail, 1);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
  b.Write(Tundo::kTransmitControl, kEnable);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u) << "turning the unit on fetches what waits";
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u);

  // A frame over the largest is dropped, not sent.
  RingBoard big;
  ASSERT_TRUE(big.ok) << big.error;
  std::vector<uint8_t> half(1000, 0x55);
  // Six 1000-byte pieces without end of packet; descriptor 5 then gets the end, making one
  // 6000-byte frame.
  for (uint32_t i = 0; i < 6; ++i) big.Load(i, half, 0);
  big.tx_[5].word2 = kData | kEndOfPacket | 1000;
  // Descriptor 0 is stretched to the largest length so the frame is over the limit whatever that
  // limit is.
  big.tx_[0].word2 = kData | 0xFFFFF;  // the largest length a descriptor can give
  big.Write(Tundo::kTxTail, 6);
  // The head still passes every descriptor of the dropped frame.
  EXPECT_EQ(big.Read(Tundo::kTxHead), 6u);
  EXPECT_EQ(big.Counter("nic0.tx.frames"), 0u);
}

TEST(TundoPciModelTest, ThePcixCommandByteKeepsWhatIsWrittenUntilSlotPower) {
  nic_test::NicBoard b(Board("pcix_command = 0x0C\n"));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicFunction &f = b.Function();
  // The PCI-X command byte sits in bits 23:16 of the dword at 0xE4, and its power-on value comes
  // from the pcix_command key.
  EXPECT_EQ(f.ConfigRead(0xE4, 4), 0x000C0000u);
  f.ConfigWrite(0xE4, 4, 0xFF2E1234);
  // 0xFF2E1234 keeps only 0x2E; the other bytes read 0.
  EXPECT_EQ(f.ConfigRead(0xE4, 4), 0x002E0000u) << "bits 23:16 only";
  b.Registers().Write(Tundo::kControl0, 1u << 26);
  EXPECT_EQ(f.ConfigRead(0xE4, 4), 0x002E0000u) << "a global reset leaves configuration space alone";
  f.SlotPower(false);
  f.SlotPower(true);
  EXPECT_EQ(f.ConfigRead(0xE4, 4), 0x000C0000u);

  // Values above one byte are refused when the board powers on, and the error names the key.
  nic_test::NicBoard wide(Board("pcix_command = 0x100\n"));
  EXPECT_FALSE(wide.ok);
  EXPECT_NE(wide.error.find("pcix_command"), std::string::npos) << wide.error;
}

TEST(TundoFlashGateModelTest, TheFlashTakesWritesOnlyBetweenOpenAndClose) {
  // The parallel flash is mapped at flash_bar, with parallel_flash_id and parallel_flash_size
  // describing the part.
  nic_test::NicBoard b(Board("msix_bar = 0\nflash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\n"
                             "parallel_flash_size = 0x10000\n"));
  ASSERT_TRUE(b.ok) << b.error;
  constexpr uint64_t kWindow = 0xF7D00000;
  // The standard parallel NOR unlock cycles and autoselect command, a read of the maker byte at
  // offset 0, then 0xF0 back to read mode: four writes per call.
  auto autoselect = [&] {
    CpuWritePhysical8(kWindow + 0x5555, 0xAA);
    CpuWritePhysical8(kWindow + 0x2AAA, 0x55);
    CpuWritePhysical8(kWindow + 0x5555, 0x90);
    const uint8_t maker = CpuReadPhysical8(kWindow);
    CpuWritePhysical8(kWindow, 0xF0);
    return maker;
  };
  EXPECT_EQ(autoselect(), 0xFFu) << "closed at power-on: the commands never reach the part";
  // While closed, all four writes of one call are refused and counted.
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 4u);
  // 0x20 in EEPROM control opens the gate and reads back as written.
  b.Registers().Write(Tundo::kEepromControl, 0x20);
  EXPECT_EQ(b.Registers().Read(Tundo::kEepromControl), 0x20u);
  // With the gate open, the autoselect reaches the part, which answers with the high byte of
  // parallel_flash_id.
  EXPECT_EQ(autoselect(), 0xBFu);
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 4u);
  b.Registers().Write(Tundo::kEepromControl, 0x10);
  EXPECT_EQ(autoselect(), 0xFFu);
  // Writing 0x10 closes the gate again, and four more writes are refused.
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 8u);
}

}  // namespace
