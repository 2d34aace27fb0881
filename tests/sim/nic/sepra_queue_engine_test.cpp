// The queue-pair 10 GbE controller's queue engine: the control QP handed over through indirect
// registers, control WQEs and their completions under CQ credit, events, frames through the send
// and receive queues and back over the loopback plug, the port counters and the receive filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/sepra/sepra_controller.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using nic_test::NicBoard;
using sim::NicRegisterFile;
using sim::Sepra;

// One millisecond of board time, counted in nanoseconds.
constexpr uint64_t kMs = 1000000;
constexpr uint32_t kPort = 1;  // the tests drive function 1: IDs and windows are the port's own
// The NIC QP's ID; its CQ is created under the same number, and the send and receive doorbells
// name it.
constexpr uint32_t kNicQp = 18;

// Extra keys are appended after the fixed nic0 lines; the default adds none.
std::string Board(const std::string &lines = "") {
  return "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\nfunctions = 2\n" + lines;
}

// Reads a possibly unaligned field out of a ring entry through memcpy, in host byte order.
template <typename T>
T At(const uint8_t *bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}
// Writes a field into host memory the same way.
template <typename T>
void Put(uint8_t *bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof(value));
}

// Drives the port through function kPort's own register file and its slice of the indirect window.
// It also keeps the host-side rings of a single queue set, so every helper below assumes one port.
class QueueBoard : public NicBoard {
 public:
  explicit QueueBoard(const std::string &lines = "") : NicBoard(Board(lines)) {}

  NicRegisterFile &File() { return Registers(1, 0, kPort); }
  // Each port has its own address/data pair, kIndirectStride apart; the address goes first, then
  // the data.
  uint32_t ReadIndirect(uint32_t address) {
    File().Write(Sepra::kIndirectAddress + Sepra::kIndirectStride * kPort, address);
    return File().Read(Sepra::kIndirectData + Sepra::kIndirectStride * kPort);
  }
  void WriteIndirect(uint32_t address, uint32_t value) {
    File().Write(Sepra::kIndirectAddress + Sepra::kIndirectStride * kPort, address);
    File().Write(Sepra::kIndirectData + Sepra::kIndirectStride * kPort, value);
  }
  // The port's queue status word, kQueueStride past port 0's. Its ready bits for the control QP,
  // control CQ and event queue rise as each one is set up.
  uint32_t Status() { return ReadIndirect(Sepra::kQueueStatus + Sepra::kQueueStride * kPort); }

  // Host memory the controller can reach, zeroed.
  uint8_t *Memory(size_t size) {
    auto *block = static_cast<uint8_t *>(board.firmware().pool().AllocatePool(size));
    // The zeroing matters: an unfilled CQE or event reads 0, and the tests take that to mean
    // nothing arrived.
    std::memset(block, 0, size);
    return block;
  }
  // The host pointer itself serves as the bus address the controller is given.
  static uint64_t Bus(const void *block) { return reinterpret_cast<uintptr_t>(block); }

  // Hands the port a control QP and waits until it is ready.
  void ControlQp() {
    // Fills the control QP's 16-byte context, with word 0 = 0x400 and the ring's bus address at
    // byte 8. The context's own address goes in through two indirect writes, high half first. The
    // status shows kControlQpReady 1 ms later.
    control_ring = Memory(Sepra::kControlRingEntries * Sepra::kWqeBytes);
    uint8_t *context = Memory(16);
    Put<uint32_t>(context, 0, 0x400);
    Put<uint64_t>(context, 8, Bus(control_ring));
    WriteIndirect(Sepra::kControlQpHigh + Sepra::kQueueStride * kPort, static_cast<uint32_t>(Bus(context) >> 32));
    WriteIndirect(Sepra::kControlQpLow + Sepra::kQueueStride * kPort, static_cast<uint32_t>(Bus(context)));
  }
  // Posts one control WQE and rings for it.
  void Command(uint32_t header, uint32_t object, uint64_t bus, uint64_t context) {
    // WQE layout: header at 0, object at 4, bus address at 24, context at 32. The memset clears
    // fields left over from the previous lap around the ring.
    uint8_t *wqe = control_ring + next_command * Sepra::kWqeBytes;
    std::memset(wqe, 0, Sepra::kWqeBytes);
    Put<uint32_t>(wqe, 0, header);
    Put<uint32_t>(wqe, 4, object);
    Put<uint64_t>(wqe, 24, bus);
    Put<uint64_t>(wqe, 32, context);
    // The index wraps, so the command after the last slot reuses slot 0.
    next_command = (next_command + 1) % Sepra::kControlRingEntries;
    // Rings the send queue of the control QP, whose ID is the port number, once.
    File().Write(Sepra::kDoorbell, kPort | Sepra::kDoorbellSendQueue | 1u << Sepra::kDoorbellCountShift);
  }
  void Credit(uint32_t cq, uint32_t count, bool taken = true) {
    // Grants count more CQEs to CQ cq; without kCreditTaken the grant is ignored, as the second
    // test shows.
    File().Write(Sepra::kCqCredit, cq | count << Sepra::kCreditCountShift | (taken ? Sepra::kCreditTaken : 0));
  }
  void CreateCq(uint32_t id, uint32_t entries, uint8_t *ring, uint64_t context) {
    // The entry count goes in bits 16 and up of the header; the object carries the CQ ID in its
    // low half and the port in its high half.
    Command(Sepra::kCreateCq | entries << 16, id | kPort << 16, Bus(ring), context);
  }

  // The port's whole queue set: control QP and CQ (credit 32), event queue, NIC CQ (credit 66)
  // and NIC QP.
  void Queues() {
    // Order matters here. The 1 ms wait lets the control QP become ready, and each CQ gets its
    // credit right after it is created. The control CQ's own creation completion is lost for lack
    // of credit, and the other three commands complete, so the port counts four control WQEs.
    ControlQp();
    Advance(kMs);
    control_cq = Memory(32 * Sepra::kControlCqeBytes);
    CreateCq(kPort, 32, control_cq, kControlContext);
    Credit(kPort, 32);
    events = Memory(32 * Sepra::kEventBytes);
    Command(Sepra::kCreateEventQueue, 32, Bus(events), 0);
    nic_cq = Memory(66 * Sepra::kNicCqeBytes);
    CreateCq(kNicQp, 66, nic_cq, kNicContext);
    Credit(kNicQp, 66);
    send_ring = Memory(32 * Sepra::kWqeBytes);
    receive_ring = Memory(32 * Sepra::kWqeBytes);
    uint8_t *context = Memory(24);
    // QP context: word 0 = 0x500 with the port in bits 12 and up, send ring at 8, receive ring at
    // 16.
    Put<uint32_t>(context, 0, 0x500 | kPort << 12);
    Put<uint64_t>(context, 8, Bus(send_ring));
    Put<uint64_t>(context, 16, Bus(receive_ring));
    Command(Sepra::kCreateQp, kNicQp, Bus(context), 0);
  }
  // Fills one send WQE (flags at 0, length at 4, buffer at 24) and rings the NIC QP's send queue
  // once. The caller picks the slot and must keep it below 32.
  void Send(uint32_t slot, const std::vector<uint8_t> &frame, bool confirm) {
    uint8_t *buffer = Memory(frame.size());
    std::memcpy(buffer, frame.data(), frame.size());
    uint8_t *wqe = send_ring + slot * Sepra::kWqeBytes;
    Put<uint32_t>(wqe, 0, confirm ? Sepra::kCompletionRequested : 0);
    Put<uint32_t>(wqe, 4, static_cast<uint32_t>(frame.size()));
    Put<uint64_t>(wqe, 24, Bus(buffer));
    File().Write(Sepra::kDoorbell, kNicQp | Sepra::kDoorbellSendQueue | 1u << Sepra::kDoorbellCountShift);
  }
  // Posts one receive buffer, with its length at 0 and its address at 8. A doorbell without
  // kDoorbellSendQueue goes to the receive queue. Returns the buffer so the test can compare what
  // arrives.
  uint8_t *GiveReceive(uint32_t slot, uint32_t length) {
    uint8_t *buffer = Memory(length);
    uint8_t *wqe = receive_ring + slot * Sepra::kWqeBytes;
    Put<uint32_t>(wqe, 0, length);
    Put<uint64_t>(wqe, 8, Bus(buffer));
    File().Write(Sepra::kDoorbell, kNicQp | 1u << Sepra::kDoorbellCountShift);
    return buffer;
  }
  // Word 12 of a NIC CQE holds the frame length in its low bits, with kCqeSend, kCqeValid and an
  // error field ORed in.
  uint32_t NicCqe(uint32_t slot) { return At<uint32_t>(nic_cq, slot * Sepra::kNicCqeBytes + 12); }
  // An event's first 8 bytes hold the context of the CQ that got an entry, ORed with kEventValid.
  uint64_t Event(uint32_t slot) { return At<uint64_t>(events, slot * Sepra::kEventBytes); }

  // These contexts are given at CQ creation, and events carry them back, so a test can tell which
  // CQ an event names.
  static constexpr uint64_t kControlContext = 0x1234500;
  static constexpr uint64_t kNicContext = 0x6789A00;
  uint8_t *control_ring = nullptr, *control_cq = nullptr, *events = nullptr, *nic_cq = nullptr;
  uint8_t *send_ring = nullptr, *receive_ring = nullptr;
  uint32_t next_command = 0;
};

TEST(SepraQueueEngineTest, TheControlQpIsHandedOverByItsContextAndReadyAMillisecondLater) {
  for (const char *fault : {"", "fault_cqp_never_ready = 1\n"}) {
    SCOPED_TRACE(fault);
    QueueBoard b(fault);
    ASSERT_TRUE(b.ok) << b.error;
    const bool never = *fault != '\0';
    EXPECT_EQ(b.Status(), 0u);
    b.ControlQp();
    // Checks 10000 ns before the 1 ms mark and then at the mark, which pins the delay exactly.
    b.Advance(kMs - 10000);
    EXPECT_EQ(b.Status(), 0u) << "not yet";
    b.Advance(10000);
    EXPECT_EQ(b.Status(), never ? 0u : Sepra::kControlQpReady);
    // A further 1000 ms shows that the fault keeps the bit off for good and the normal run keeps
    // it on.
    b.Advance(1000 * kMs);
    EXPECT_EQ(b.Status(), never ? 0u : Sepra::kControlQpReady);
    // The control QP takes commands whether or not its bit shows.
    uint8_t *ring = b.Memory(32 * Sepra::kControlCqeBytes);
    b.CreateCq(kPort, 32, ring, QueueBoard::kControlContext);
    EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 1u);
    EXPECT_EQ(b.Status() & Sepra::kControlCqReady, Sepra::kControlCqReady);
    // Port 0's status word, read without the stride, stays 0: queues belong to the port that made
    // them.
    EXPECT_EQ(b.ReadIndirect(Sepra::kQueueStatus), 0u) << "port 0 has nothing";
  }
}

TEST(SepraQueueEngineTest, ControlCommandsCompleteIntoTheControlCqWhileItHasCredit) {
  QueueBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.ControlQp();
  b.Advance(kMs);
  uint8_t *control_cq = b.Memory(32 * Sepra::kControlCqeBytes);
  b.CreateCq(kPort, 32, control_cq, QueueBoard::kControlContext);
  EXPECT_EQ(b.Status(), Sepra::kControlQpReady | Sepra::kControlCqReady);
  EXPECT_EQ(b.Counter("nic0.cq.overflows"), 1u) << "a new CQ has no credit: its own completion is lost";
  // Word 28 of a control CQE holds its opcode and flags; 0 here shows the lost completion wrote
  // nothing.
  EXPECT_EQ(At<uint32_t>(control_cq, 28), 0u);

  // Credit without kCreditTaken is passed, so the event queue's creation also loses its
  // completion.
  b.Credit(kPort, 32, false);
  uint8_t *events = b.Memory(32 * Sepra::kEventBytes);
  b.Command(Sepra::kCreateEventQueue, 32, QueueBoard::Bus(events), 0);
  EXPECT_EQ(b.Status() & Sepra::kEventQueueReady, Sepra::kEventQueueReady);
  EXPECT_EQ(b.Counter("nic0.cq.overflows"), 2u) << "credit without bit 29 is not taken";

  b.Credit(kPort, 32);
  uint8_t *nic_cq = b.Memory(66 * Sepra::kNicCqeBytes);
  // The third command's completion is the first to land, in slot 0, because lost completions use
  // up no slot. Bit 63 is set to show the context comes back unchanged.
  b.CreateCq(kNicQp, 66, nic_cq, QueueBoard::kNicContext | 1ull << 63);
  EXPECT_EQ(At<uint64_t>(control_cq, 8), QueueBoard::kNicContext | 1ull << 63) << "the command's context, as given";
  EXPECT_EQ(At<uint32_t>(control_cq, 20), kPort) << "the control QP's ID";
  EXPECT_EQ(At<uint32_t>(control_cq, 24), 0u);
  EXPECT_EQ(At<uint32_t>(control_cq, 28), Sepra::kCreateCq | Sepra::kCqeControl | Sepra::kCqeValid);
  // The event names the control CQ by the context given at its creation. The event queue exists by
  // now, although its own creation completed into nothing.
  EXPECT_EQ(At<uint64_t>(events, 0), QueueBoard::kControlContext | Sepra::kEventValid) << "names the control CQ";
  EXPECT_EQ(b.Counter("nic0.cq.entries"), 1u);
  EXPECT_EQ(b.Counter("nic0.events"), 1u);

  b.Command(7, 0, 0, 0);
  // The second 32-byte CQE: an unknown opcode still completes as valid, with kStatusFailed in word
  // 24 and the opcode in word 28.
  EXPECT_EQ(At<uint32_t>(control_cq, 32 + 24), Sepra::kStatusFailed) << "an opcode the engine does not know";
  EXPECT_EQ(At<uint32_t>(control_cq, 32 + 28), 7u | Sepra::kCqeControl | Sepra::kCqeValid);

  b.Command(Sepra::kDestroyEventQueue, 32, QueueBoard::Bus(events), 0);
  // The event queue is destroyed first, so neither destroy command raises an event, and only the
  // control QP's ready bit is left.
  b.Command(Sepra::kDestroyCq, kPort | kPort << 16, QueueBoard::Bus(control_cq), 0);
  EXPECT_EQ(b.Status(), Sepra::kControlQpReady);
  EXPECT_EQ(b.Counter("nic0.events"), 2u) << "none once the event queue is gone";

  // A board reset forgets every queue: the doorbell finds none.
  b.board.Reset(sim::ResetKind::kWarm);
  EXPECT_EQ(b.Status(), 0u);
  // The doorbell still names QP kPort, but after the reset no such QP exists, so it is counted as
  // unknown.
  b.Command(Sepra::kCreateCq | 32u << 16, kPort, QueueBoard::Bus(control_cq), 0);
  EXPECT_EQ(b.Counter("nic0.qp.unknown_doorbells"), 1u);
}

TEST(SepraQueueEngineTest, FramesGoOutThroughTheSendQueueAndComeBackIntoReceiveWqes) {
  QueueBoard b("loopback_plug = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Queues();
  // Bit kPort of kFilterAccept lets frames into this port; with the bit clear they are dropped as
  // filtered.
  b.WriteIndirect(Sepra::kFilterAccept, 1u << kPort);
  EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 4u);
  uint8_t *first = b.GiveReceive(0, 2048);
  // One GiveReceive gives the engine one receive credit.
  EXPECT_EQ(b.Counter("nic0.qp.receive_credits"), 1u);

  std::vector<uint8_t> frame(100);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 3 + 1);
  const uint64_t events_before = b.Counter("nic0.events");
  b.Send(0, frame, true);
  // The send completion fills NIC CQE slot 0 and the looped-back frame's receive completion fills
  // slot 1, both with length 100.
  EXPECT_EQ(b.NicCqe(0), 100u | Sepra::kCqeSend | Sepra::kCqeValid) << "the send's completion";
  EXPECT_EQ(b.NicCqe(1), 100u | Sepra::kCqeValid) << "the frame back in the first receive WQE";
  EXPECT_EQ(std::vector<uint8_t>(first, first + 100), frame);
  // One event for each of the two NIC CQEs.
  EXPECT_EQ(b.Counter("nic0.events") - events_before, 2u);
  // Event slots 0 to 2 hold the events of the three control commands in Queues that completed, so
  // the first NIC CQ event lands in slot 3.
  EXPECT_EQ(b.Event(3), QueueBoard::kNicContext | Sepra::kEventValid) << "after the three control events";

  // A frame without a receive WQE waits for one; a WQE too short for it takes it with error 1.
  b.Send(1, frame, false);
  EXPECT_EQ(b.NicCqe(2), 0u) << "no completion asked, and no WQE to fill";
  b.GiveReceive(1, 64);
  // The 64-byte WQE takes the 100-byte frame anyway: the CQE reports the full length with 1 in the
  // error field, and rx.frames does not count it.
  EXPECT_EQ(b.NicCqe(2), 100u | 1u << Sepra::kCqeErrorShift | Sepra::kCqeValid);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u);

  // The filter bit off: the frame goes out and is not taken.
  b.WriteIndirect(Sepra::kFilterAccept, 0);
  b.Send(2, frame, false);
  EXPECT_EQ(b.Counter("nic0.rx.filtered"), 1u);

  // The port's counters answer what happened since the last read.
  const uint32_t block = Sepra::kPortBlock + Sepra::kPortStride * kPort;
  struct Counter {
    uint32_t offset, value;
  } counters[] = {
      {Sepra::kFramesSentLow, 3}, {Sepra::kFramesSentHigh, 0}, {Sepra::kBytesSentLow, 300},
      {Sepra::kBytesReceivedLow, 100}, {Sepra::kFramesReceivedLow, 1}, {0x110, 0},
  };
  // Three 100-byte frames went out (300 bytes) and one came in whole; offset 0x110 reads 0.
  for (const Counter &c : counters) EXPECT_EQ(b.ReadIndirect(block + c.offset), c.value) << std::hex << c.offset;
  // Reading clears the counters, so each reads 0 the second time.
  for (const Counter &c : counters) EXPECT_EQ(b.ReadIndirect(block + c.offset), 0u) << std::hex << c.offset;
  EXPECT_EQ(b.ReadIndirect(Sepra::kPortBlock + Sepra::kFramesSentLow), 0u) << "port 0's own";

  // A doorbell for a QP the port does not have.
  b.File().Write(Sepra::kDoorbell, 99 | Sepra::kDoorbellSendQueue | 1u << Sepra::kDoorbellCountShift);
  EXPECT_EQ(b.Counter("nic0.qp.unknown_doorbells"), 1u);
  // Without bus mastering the engine reads nothing.
  sim::NicFunction &f = b.Function(1, 0, kPort);
  // Clears bit 2, the bus master enable, in the 16-bit PCI command register at config offset 0x04.
  f.ConfigWrite(0x04, 2, f.ConfigRead(0x04, 2) & ~0x4u);
  b.Send(3, frame, true);
  EXPECT_EQ(b.Counter("nic0.dma.faults"), 1u);
  // tx.frames stays at 3, the count reached by the filtered send above: the WQE could not be read,
  // so nothing went out.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 3u);
}

TEST(SepraQueueEngineTest, CompletionsBeyondTheCreditAreLostAndAStuckSenderSendsNothing) {
  for (const char *fault : {"", "fault_tx_stuck = 1\n"}) {
    SCOPED_TRACE(fault);
    QueueBoard b(std::string("loopback_plug = 1\n") + fault);
    ASSERT_TRUE(b.ok) << b.error;
    const bool stuck = *fault != '\0';
    b.Queues();
    b.WriteIndirect(Sepra::kFilterAccept, 1u << kPort);
    const std::vector<uint8_t> frame(60, 0x42);
    // The frames wait for receive WQEs that never come; their send completions fill the NIC CQ.
    for (uint32_t n = 0; n < 70; ++n) b.Send(n % 32, frame, true);
    // The 70 sends above reuse slots every 32, since the send ring has 32 WQEs. Every WQE is
    // counted, even when the stuck sender sends nothing.
    EXPECT_EQ(b.Counter("nic0.qp.send_wqes"), 70u);
    EXPECT_EQ(b.Counter("nic0.tx.frames"), stuck ? 0u : 70u);
    EXPECT_EQ(b.Counter("nic0.rx.frames"), 0u);
    // One lost at the control CQ's creation (no credit yet), then what the NIC CQ's 66 could not take.
    EXPECT_EQ(b.Counter("nic0.cq.overflows"), stuck ? 1u : 1u + 4u);
    // When the sender is stuck, no frame goes out, so no completion is written at all.
    EXPECT_EQ(b.NicCqe(0), stuck ? 0u : 60u | Sepra::kCqeSend | Sepra::kCqeValid);
    // Grants one more credit, then the 71st send uses slot 70 % 32 = 6. Its completion wraps the
    // 66-entry NIC CQ back to slot 0.
    b.Credit(kNicQp, 1);
    b.Send(6, std::vector<uint8_t>(61, 0x42), true);
    EXPECT_EQ(b.NicCqe(0), stuck ? 0u : 61u | Sepra::kCqeSend | Sepra::kCqeValid) << "given back: slot 0 again";
    // The returned credit covered that completion, so the overflow count holds.
    EXPECT_EQ(b.Counter("nic0.cq.overflows"), stuck ? 1u : 1u + 4u);
  }
}

}  // namespace
