// The queue-pair 10 GbE module's queue engine on the simulated controller: start with its control
// queue pair, completion and event queues, the control completions, teardown, and the starts
// that fail under the controller's faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "adapters/module4/sepra_i.h"
#include "adapters/module4/sepra_txrx.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::SepraBoard;

// Status the failed starts and the refused control completions return; it is only compared by
// value here.
constexpr AdlStatus kInitializationFailed = 0xC86A8001u;

// Reads one indirect register and also expects the read itself to succeed. The 0xDEADBEEF seed
// means a read that never writes the value shows up as a mismatch, not as a zero.
uint32_t Indirect(AdlAdapterHandle *h, uint32_t reg) {
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(AdlReadIndirectRegister(h, reg, &value), ADL_SUCCESS);
  return value;
}

// Copies one control WQE out of the ring by value, treating the ring as an array of
// ADL_SEPRA_CONTROL_WQE records. For example, slot 3 starts 3 * sizeof(wqe) bytes in.
ADL_SEPRA_CONTROL_WQE ControlWqe(AdlAdapterHandle *h, uint32_t slot) {
  ADL_SEPRA_CONTROL_WQE wqe;
  std::memcpy(&wqe, static_cast<uint8_t *>(_AdlSepraInterface(h)->ControlWqeRing) + slot * sizeof(wqe), sizeof(wqe));
  return wqe;
}

// A CQ's tag in commands and events is the address of its context block, read as an integer.
uint64_t TagOf(const ADL_SEPRA_CQ &cq) { return reinterpret_cast<uintptr_t>(cq.ContextBlock); }

TEST(SepraStartTest, EachPortStartsItsQueuesUnderItsOwnIds) {
  // nic_base is the id expected for the NIC CQ and QP: 16 on port 0 and 18 on port 1. It is also
  // 18 on port 2 once the board is configured with three functions.
  struct Case {
    uint8_t port;
    const char *lines;
    uint32_t nic_base;
  } cases[] = {
      {0, "", 16},
      {1, "", 18},
      {2, "functions = 3\n", 18},
  };
  // Each case builds a fresh board, so the counters and the control ring index start from zero.
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.port));
    SepraBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(c.port);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(h->HardwareInitialized, 1u);
    // Port p's status register is 0x40 + 8p, for example 0x50 for port 2. Only the three ready
    // bits named in the message are checked.
    EXPECT_EQ(Indirect(h, 0x40 + 8 * c.port) & 0xB00u, 0xB00u) << "control QP, control CQ and event queue ready";
    // Four control WQEs, one per object the start creates, matching the four expected commands
    // below. The 30 receive credits are the receive slots handed over at start.
    EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 4u);
    EXPECT_EQ(b.Counter("nic0.qp.receive_credits"), 30u);
    EXPECT_EQ(b.Counter("nic0.qp.unknown_doorbells"), 0u);

    // The commands as the ring holds them: control CQ, event queue, NIC CQ, NIC QP.
    ADL_SEPRA_ADAPTER_INTERFACE *block = _AdlSepraInterface(h);
    const ADL_SEPRA_CQ &control = block->CompletionQueues[0];
    const ADL_SEPRA_CQ &nic = block->CompletionQueues[1];
    // Expected words of each control WQE, built from the port and nic_base so one table covers
    // every case. For example, port 1's NIC CQ object word is 18 | 1 << 16 = 0x10012. Both
    // create-CQ commands carry the CQ's own tag with tag >> 1 as completion context. The event
    // queue command carries the control CQ's tag, and the QP command carries the NIC CQ's tag,
    // both with context 0.
    struct Command {
      uint32_t header, object;
      uint64_t tag, context;
    } expected[] = {
        {3u | 0x400u | 32u << 16, c.port | uint32_t{c.port} << 16, TagOf(control), TagOf(control) >> 1},
        {22u | 0x4000u | uint32_t{c.port} << 8, 32, TagOf(control), 0},
        {3u | 0x400u | 66u << 16, c.nic_base | uint32_t{c.port} << 16, TagOf(nic), TagOf(nic) >> 1},
        {0x258000u, c.nic_base, TagOf(nic), 0},
    };
    // Slots 0 to 3 hold the commands in posting order because the ring index starts at 0 on a
    // fresh board.
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const ADL_SEPRA_CONTROL_WQE wqe = ControlWqe(h, slot);
      EXPECT_EQ(wqe.Header, expected[slot].header) << slot;
      EXPECT_EQ(wqe.ObjectWord, expected[slot].object) << slot;
      EXPECT_EQ(wqe.CqTag, expected[slot].tag) << slot;
      EXPECT_EQ(wqe.CompletionContext, expected[slot].context) << slot;
    }
    EXPECT_EQ(control.CqId, c.port);
    EXPECT_EQ(nic.CqId, c.nic_base);
    EXPECT_EQ(block->QueuePairs[0].QpId, c.nic_base);
    ADL_SEPRA_CQ_CONTEXT context;
    std::memcpy(&context, nic.ContextBlock, sizeof(context));
    // The low byte is 1 and the CQ id sits from bit 8, so port 1 gives 0x1201. The 66 entries
    // match the 66 in the upper half of the NIC CQ create header.
    EXPECT_EQ(context.IdWord, 1u | c.nic_base << 8);
    EXPECT_EQ(context.EntryCount, 66u);
    ADL_SEPRA_QP_CONTEXT qp;
    std::memcpy(&qp, block->QueuePairs[0].ContextBlock, sizeof(qp));
    // The port sits from bit 12 of the QP context word. The context's SQ address must equal the
    // one kept in the QP record.
    EXPECT_EQ(qp.Word, 0x500u | uint32_t{c.port} << 12);
    EXPECT_EQ(qp.SqBusAddress, block->QueuePairs[0].SqRingBusAddress);

    // Filters and the port's station address (00:12:34:56:78:9A, last byte + port).
    EXPECT_EQ(Indirect(h, 0x6000), 0x44u);
    // Five filter registers each hold the port as a one-hot mask, for example 1 << 2 = 4 for port
    // 2.
    for (uint32_t reg : {0x6010u, 0x6018u, 0x6020u, 0x6028u, 0x6030u}) {
      EXPECT_EQ(Indirect(h, reg), 1u << c.port) << std::hex << reg;
    }
    // The station address's low four bytes go to 0x6200 with the port added to the last byte, so
    // port 1 gives 0x3456789B. 0x6204 holds the top two bytes plus bit 20.
    EXPECT_EQ(Indirect(h, 0x6200), 0x3456789Au + c.port);
    EXPECT_EQ(Indirect(h, 0x6204), 0x0012u | 0x100000u);

    // The unchanged counter shows a second start answers success without posting anything.
    EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 4u) << "a started adapter is not started again";
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    // Release posts four destroy commands, bringing the total to 8. After that the pool is back to
    // where it was before the open.
    EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 8u) << "destroy QP, NIC CQ, control CQ, event queue";
    EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "release gives back what open and start took";
  }
}

TEST(SepraStartTest, AStartTheControllerFailsEndsInItsStatusAndLeavesNothingBehind) {
  struct Case {
    const char *fault;
    AdlStatus status;
    // Set only where the control QP got ready but its CQ did not, the one case whose CQ
    // allocations are checked to be gone.
    bool control_cq_timed_out;
  } cases[] = {
      {"fault_cqp_never_ready = 1\n", sepra_test::kTimeout, false},
      {"fault_ccq_never_ready = 1\n", sepra_test::kTimeout, true},
      {"fault_control_cqe_error = 1\n", kInitializationFailed, false},
      {"fault_no_events = 1\n", kInitializationFailed, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    SepraBoard b(c.fault);
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AdlStartAdapter(h), c.status);
    // HardwareInitialized stays 0, so the adapter counts as not started for later calls.
    EXPECT_EQ(h->HardwareInitialized, 0u);
    // The control CQ that never got ready gives its ring and context back at once.
    const ADL_SEPRA_CQ &control = _AdlSepraInterface(h)->CompletionQueues[0];
    if (c.control_cq_timed_out) {
      // Exactly 0x100: of the three ready bits checked after a good start, only the control QP's
      // is set.
      EXPECT_EQ(Indirect(h, 0x40), 0x100u) << "the control QP is ready, its CQ never";
      EXPECT_EQ(control.CqeRing, nullptr);
      EXPECT_EQ(control.ContextBlock, nullptr);
    }
    // A second try fails the same way and holds no more than the first left.
    const int64_t held = b.ExtraPoolBlocks();
    EXPECT_EQ(AdlStartAdapter(h), c.status);
    EXPECT_EQ(b.ExtraPoolBlocks(), held);
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(b.ExtraPoolBlocks(), 0);
  }
}

TEST(SepraStartTest, ResetTearsTheQueuesDownAndStartsThemAgain) {
  // The loopback plug returns the frame sent after the reset, proving the rebuilt queues carry
  // traffic.
  SepraBoard b("loopback_plug = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  // Taken after a good start: the reset must give back what teardown frees and take exactly as
  // much again.
  const int64_t held = b.ExtraPoolBlocks();
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(h->HardwareInitialized, 1u);
  EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 12u) << "four to start, four to tear down, four to start again";
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(b.ExtraPoolBlocks(), held);
  // A 60-byte frame with three nonzero bytes and the rest zero; the comparison covers all 60.
  uint8_t frame[60] = {1, 2, 3};
  uint8_t back[60] = {};
  uint32_t length = sizeof(back);
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, back, &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(back, frame, sizeof(frame)), 0);
}

TEST(SepraControlTest, TheThirtyThirdControlWqeLandsInSlotZeroAgain) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  // Start posted 4 WQEs and each round posts 2, so 14 rounds make 4 + 28 = 32 and bring the index
  // of the 32-slot ring back to 0.
  for (int i = 0; i < 14; ++i) {
    ASSERT_EQ(_AdlSepraDestroyQp(h, 16), ADL_SUCCESS) << i;
    ASSERT_EQ(_AdlSepraCreateQp(h, 16), ADL_SUCCESS) << i;
  }
  EXPECT_EQ(_AdlSepraInterface(h)->ControlRingIndex, 0u) << "32 posted";
  // The 33rd WQE is written to slot 0. It only completes if the controller also reads slot 0 after
  // slot 31.
  EXPECT_EQ(_AdlSepraDestroyQp(h, 16), ADL_SUCCESS) << "the controller follows the ring round";
  // Slot 0 now holds the destroy-QP header in place of the first create-CQ command from the start.
  EXPECT_EQ(ControlWqe(h, 0).Header, 2u | 0x50000u);
  EXPECT_EQ(_AdlSepraInterface(h)->ControlRingIndex, 1u);
  EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 33u);
  // Recreates the QP so the adapter ends with its queue pair in place.
  EXPECT_EQ(_AdlSepraCreateQp(h, 16), ADL_SUCCESS);
}

TEST(SepraControlTest, QueuePairIdsBelowTheNicBaseAreRefused) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  // The mask turns on the trace lines checked below. The first TakeTrace throws away what open and
  // start wrote.
  AdlDebugSetMask(0x900000);
  b.TakeTrace();
  // Id 15 is below port 0's nic_base of 16. Create refuses with kInitializationFailed, destroy
  // answers success, each traces the same line, and neither posts a WQE.
  EXPECT_EQ(_AdlSepraCreateQp(h, 15), kInitializationFailed);
  EXPECT_EQ(_AdlSepraDestroyQp(h, 15), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("00900000:00015: Bad QP id 15\n00900000:00015: Bad QP id 15\n"), std::string::npos) << trace;
  EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), 4u) << "nothing posted";
}

TEST(SepraControlTest, ACompletionThatIsNotTheOneAwaitedIsLeftInPlace) {
  enum Fault { kForeignEvent, kStatus, kOpcode, kInvalid };
  struct Case {
    const char *name;
    Fault fault;
  } cases[] = {
      {"an event of the NIC CQ", kForeignEvent},
      {"a CQE with status 1", kStatus},
      {"a CQE of another opcode", kOpcode},
      {"a CQE not valid", kInvalid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SepraBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    ADL_SEPRA_ADAPTER_INTERFACE *block = _AdlSepraInterface(h);
    // References into the live rings, so the forged entries land exactly where the driver reads
    // next.
    ADL_SEPRA_EVENT_RING &events = *block->EventRing;
    ADL_SEPRA_CQ &control = block->CompletionQueues[0];
    const uint32_t event_index = events.NextIndex;
    const uint32_t cqe_index = control.NextIndex;

    // What a destroy QP's completion looks like, then spoiled as the case says.
    const uint64_t owner = c.fault == kForeignEvent ? TagOf(block->CompletionQueues[1]) : TagOf(control);
    const uint64_t event = (owner >> 1) | 1ull << 63;
    std::memcpy(static_cast<uint8_t *>(events.Ring) + 8 * event_index, &event, sizeof(event));
    // The forged CQE has status 0, opcode 2 (the one the check below awaits), 0x100 and bit 31;
    // each case spoils just one of these. CQEs lie 32 bytes apart and events 8.
    ADL_SEPRA_CONTROL_CQE cqe = {};
    cqe.Status = c.fault == kStatus ? 1 : 0;
    cqe.Flags = (c.fault == kOpcode ? 0u : 2u) | 0x100u | (c.fault == kInvalid ? 0u : 0x80000000u);
    std::memcpy(static_cast<uint8_t *>(control.CqeRing) + 32 * cqe_index, &cqe, sizeof(cqe));

    // Awaits opcode 2 on CQ 0; every spoiled case fails.
    EXPECT_EQ(_AdlSepraCheckControlCompletion(h, 0, 2, 0, nullptr), kInitializationFailed);
    // The CQE index never moves, so the refused entry stays for whatever reads the CQ next.
    EXPECT_EQ(control.NextIndex, cqe_index) << "no CQE consumed";
    uint64_t left = 0;
    std::memcpy(&left, static_cast<uint8_t *>(events.Ring) + 8 * event_index, sizeof(left));
    // An event of another CQ keeps bit 63 and the event index stays put. An event of this CQ is
    // consumed, with bit 63 cleared and the index advanced, even though its CQE is then refused.
    if (c.fault == kForeignEvent) {
      EXPECT_EQ(left, event) << "the other CQ's event stays";
      EXPECT_EQ(events.NextIndex, event_index);
    } else {
      EXPECT_EQ(left, event & ~(1ull << 63)) << "the event was this CQ's: taken";
      EXPECT_EQ(events.NextIndex, event_index + 1);
    }
  }
}

}  // namespace
