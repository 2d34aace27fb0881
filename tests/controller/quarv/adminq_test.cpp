// The admin queue on the simulated controller and its firmware: bring-up and shutdown with the
// ring registers, the send's checks, write-back and time-out, reclaiming slots, and events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Each test builds its own board through Start and then drives the admin queue on the shared `hw_`
// record; `board_` owns that record, so `hw_` is valid only until the next Start.
class QuarvAdminQueueTest : public ::testing::Test {
 protected:
  // The ASSERTs here return only from Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test when the board fails to come up or the shared-code initialisation does not succeed.
  void Start(const std::string &lines = "", uint16_t device = quarv_test::kPfDevice) {
    board_.reset();  // one board at a time: each takes the working directory and the globals
    board_ = std::make_unique<QuarvBoard>(QuarvIni(lines), device);
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    ASSERT_EQ(quarv_init_shared_code(hw_), QUARV_SUCCESS);
  }
  // Sends a GET_VERSION with no buffer. `details` carries the async, postpone, cookie and flag
  // options that later tests set, and the firmware's status is returned unchanged.
  int SendVersion(quarv_aq_cmd_details *details = nullptr) {
    quarv_aq_descriptor d;
    quarv_aq_fill_default_descriptor(&d, QUARV_AQC_GET_VERSION);
    return quarv_aq_send_command(hw_, &d, nullptr, 0, details);
  }
  std::unique_ptr<QuarvBoard> board_;
  quarv_hw *hw_ = nullptr;
};

// The simulated firmware reports version 4.2 and API 1.0, and the NVM version comes from the word
// the message names.
TEST_F(QuarvAdminQueueTest, BringUpProgramsTheRingsAndReadsTheVersions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  EXPECT_EQ(hw_->aq.fw_major, 4);
  EXPECT_EQ(hw_->aq.fw_minor, 2);
  EXPECT_EQ(hw_->aq.api_major, 1);
  EXPECT_EQ(hw_->aq.api_minor, 0);
  EXPECT_EQ(hw_->nvm_version, 0x0402) << "NVM word 0x18";
  // Each ring's 64-bit physical address is split into a low register (0x80000 send, 0x80080
  // receive) and a high register 0x100 above it. The send ring must start on a 4096-byte boundary.
  const uint64_t send = hw_->aq.send_ring.ring_physical, receive = hw_->aq.receive_ring.ring_physical;
  EXPECT_EQ(send % 4096, 0u);
  EXPECT_EQ(board_->Bar0(0x80000), (uint32_t)send);
  EXPECT_EQ(board_->Bar0(0x80100), (uint32_t)(send >> 32));
  EXPECT_EQ(board_->Bar0(0x80080), (uint32_t)receive);
  EXPECT_EQ(board_->Bar0(0x80180), (uint32_t)(receive >> 32));
  // The length registers hold the 32-entry ring size with the top bit 0x80000000 set as the
  // enable. Shutdown clears both to 0.
  EXPECT_EQ(board_->Bar0(0x80200), 32u | 0x80000000u);
  EXPECT_EQ(board_->Bar0(0x80280), 32u | 0x80000000u);
  EXPECT_EQ(board_->Bar0(0x80480), 31u) << "every receive slot but one posted";
  EXPECT_EQ(board_->Bar0(0x80400), 3u) << "the version, the NVM request and its release took slots 0-2";
  EXPECT_EQ(hw_->aq.send_ring.active_entries, 32);
  EXPECT_EQ(board_->Bar0(0x80240), 0u) << "the alternate set is untouched";

  // Shutdown is repeatable: the single-queue shutdown reports NOT_READY on a ring that is already
  // off, while the whole-queue shutdown still returns success. A send afterwards is refused with
  // QUEUE_EMPTY and logs why.
  EXPECT_EQ(quarv_aq_shutdown(hw_), QUARV_SUCCESS);
  EXPECT_EQ(board_->Bar0(0x80200), 0u);
  EXPECT_EQ(board_->Bar0(0x80280), 0u);
  EXPECT_EQ(quarv_aq_shutdown_send_queue(hw_), QUARV_ERR_NOT_READY) << "already off";
  EXPECT_EQ(quarv_aq_shutdown(hw_), QUARV_SUCCESS);
  EXPECT_EQ(SendVersion(), QUARV_ERR_QUEUE_EMPTY);
  EXPECT_NE(board_->Printed().find("AQTX: Admin queue not initialized.\n"), std::string::npos);
}

// Setting alternate_registers before init moves every ring register 0x40 up. For example, send
// base low goes from 0x80000 to 0x80040, send length from 0x80200 to 0x80240, and receive tail
// from 0x80480 to 0x804C0. The firmware answers exactly as on the primary set.
TEST_F(QuarvAdminQueueTest, TheAlternateSetServesTheSameFirmware) {
  ASSERT_NO_FATAL_FAILURE(Start());
  hw_->aq.alternate_registers = 1;
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  EXPECT_EQ(board_->Bar0(0x80040), (uint32_t)hw_->aq.send_ring.ring_physical);
  EXPECT_EQ(board_->Bar0(0x80140), (uint32_t)(hw_->aq.send_ring.ring_physical >> 32));
  EXPECT_EQ(board_->Bar0(0x80240), 32u | 0x80000000u);
  EXPECT_EQ(board_->Bar0(0x802C0), 32u | 0x80000000u);
  EXPECT_EQ(board_->Bar0(0x804C0), 31u);
  EXPECT_EQ(board_->Bar0(0x80200), 0u) << "the primary set stays off";
  EXPECT_EQ(hw_->aq.fw_major, 4);
}

// An API version of 1.1 fails init after the version is read, which is why api_minor holds 1. Both
// rings are deactivated, their memory is freed and the length registers are left at 0.
TEST_F(QuarvAdminQueueTest, AnotherFirmwareInterfaceLeavesTheRingsOff) {
  ASSERT_NO_FATAL_FAILURE(Start("fw_api = 1.1\n"));
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_ERR_FIRMWARE_API_VERSION);
  EXPECT_EQ(hw_->aq.send_ring.active_entries, 0);
  EXPECT_EQ(hw_->aq.receive_ring.active_entries, 0);
  EXPECT_EQ(hw_->aq.send_ring.descriptors, nullptr) << "ring memory freed";
  EXPECT_EQ(hw_->aq.receive_ring.buffers, nullptr);
  EXPECT_EQ(board_->Bar0(0x80200), 0u);
  EXPECT_EQ(board_->Bar0(0x80280), 0u);
  EXPECT_EQ(hw_->aq.api_minor, 1);
  // A zero send buffer size fails with CONFIG both with and without the injected firmware fault,
  // so the size check comes before any command reaches the firmware.
  for (const char *lines : {"", "fault_aq_retval = 0x0001:5\n"}) {
    ASSERT_NO_FATAL_FAILURE(Start(lines));
    hw_->aq.send_buffer_size = 0;
    EXPECT_EQ(quarv_aq_init(hw_), QUARV_ERR_CONFIG) << "a size of 0";
  }
  // The injected retval on opcode 0x0001 fails init with ADMIN_QUEUE_ERROR and leaves the send
  // ring inactive.
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_retval = 0x0001:5\n"));
  EXPECT_EQ(quarv_aq_init(hw_), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.send_ring.active_entries, 0);
}

// The fault line makes opcode 0x0106 complete with retval 0x0123, and the MAC read issues that
// opcode, as the trace shows. The log prints the whole 0x123, while last_send_status keeps only
// the low byte 0x23.
TEST_F(QuarvAdminQueueTest, AFirmwareErrorIsPrintedWholeAndKeptInItsLowByte) {
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_retval = 0x0106:0x0123\nfw_trace = 1\n"));
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  uint8_t address[6] = {};
  EXPECT_EQ(quarv_read_port_mac_address(hw_, address), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_send_status, 0x23u);
  std::string log = board_->Printed();
  EXPECT_NE(log.find("AQTX: Command completed with error 0x123.\n"), std::string::npos);
  EXPECT_NE(log.find("retval 0x0123\n"), std::string::npos) << "the failed descriptor is dumped";
  // The trace records the descriptor as the firmware received it: default flags 0x6000, without
  // the done and complete bits.
  EXPECT_EQ(board_->TraceLines().back(),
            "opcode 0x0106 flags 0x6000 datalen 0 retval 0x0123 params 00000000 00000000 00000000 00000000");
  EXPECT_EQ(SendVersion(), QUARV_SUCCESS);
  EXPECT_EQ(hw_->aq.last_send_status, 0u) << "a successful command clears it";
}

// Both refusals, a buffer one byte over 4096 and postpone without async, return before a slot is
// taken. next_to_use and the tail register stay put, and the command counter does not move even
// after 1 ms.
TEST_F(QuarvAdminQueueTest, RefusalsBeforeTheRingIsTouched) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  const uint16_t next = hw_->aq.send_ring.next_to_use;
  const uint64_t commands = board_->Counter("nic0.aq.commands");
  std::vector<uint8_t> big(4097);
  quarv_aq_descriptor d;
  quarv_aq_fill_default_descriptor(&d, QUARV_AQC_READ_NVM);
  EXPECT_EQ(quarv_aq_send_command(hw_, &d, big.data(), (uint16_t)big.size(), nullptr), QUARV_ERR_INVALID_SIZE);
  EXPECT_NE(board_->Printed().find("AQTX: Invalid buffer size: 4097.\n"), std::string::npos);
  quarv_aq_cmd_details postponed = {};
  postponed.postpone = 1;
  EXPECT_EQ(SendVersion(&postponed), QUARV_ERR_PARAM);
  EXPECT_NE(board_->Printed().find("AQTX: Async flag not set along with postpone flag"), std::string::npos);
  EXPECT_EQ(hw_->aq.send_ring.next_to_use, next);
  board_->AdvanceUs(1000);
  EXPECT_EQ(board_->Counter("nic0.aq.commands"), commands) << "nothing reached the firmware";
  EXPECT_EQ(board_->Bar0(0x80400), next);
}

// Opcode 0x0A06 has no handler in the simulated firmware, so the descriptor returns with its
// fields as sent. The 64-bit cookie is split into high 0x11223344 and low 0x55667788. The default
// flags 0x6000, with 0x2000 cleared and 0x0010 set, give 0x4010 as traced, and the write-back adds
// the low bits 0x3 to give 0x4013.
TEST_F(QuarvAdminQueueTest, FlagsDetailsAndCookie) {
  ASSERT_NO_FATAL_FAILURE(Start("fw_trace = 1\n"));
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  quarv_aq_cmd_details details = {};
  details.cookie = 0x1122334455667788ull;
  details.flags_to_clear = 0x2000;
  details.flags_to_set = 0x0010;
  quarv_aq_descriptor d;
  quarv_aq_fill_default_descriptor(&d, 0x0A06);
  EXPECT_EQ(quarv_aq_send_command(hw_, &d, nullptr, 0, &details), QUARV_SUCCESS);
  EXPECT_EQ(d.cookie_high, 0x11223344u);
  EXPECT_EQ(d.cookie_low, 0x55667788u) << "an unserved command comes back as sent";
  EXPECT_EQ(d.flags, 0x4013) << "the sent flags with the done and complete bits";
  EXPECT_EQ(board_->TraceLines().back(),
            "opcode 0x0A06 flags 0x4010 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000");
}

// A synchronous send first waits 10000 us, then polls the head every 10 us. With the firmware's 20
// us latency the send finishes between 10020 and 10060 us.
TEST_F(QuarvAdminQueueTest, EverySendWaitsTenMillisecondsThenPollsTheHead) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  // Clearing the log keeps only this send's register traffic.
  board_->accesses.clear();
  uint64_t start = board_->NowUs();
  EXPECT_EQ(SendVersion(), QUARV_SUCCESS);
  const uint64_t took = board_->NowUs() - start;
  EXPECT_GE(took, 10000u + 20u) << "the wait, then the firmware's latency";
  EXPECT_LT(took, 10000u + 60u);
  // The clean reads the head until it meets its slot; one tail write; then the polls.
  size_t tail = 0;
  while (tail < board_->accesses.size() && !board_->accesses[tail].write) ++tail;
  ASSERT_LT(tail, board_->accesses.size());
  EXPECT_EQ(board_->accesses[tail].offset, 0x80400u);
  EXPECT_EQ(board_->accesses[tail].value, hw_->aq.send_ring.next_to_use);
  EXPECT_EQ(board_->Count(true, 0x80400), 1u);
  EXPECT_GE(board_->accesses.size() - tail - 1, 3u) << "polled in 10 us steps until the firmware's latency passed";
  // Every access except the single tail write (0x80400, value next_to_use) is a read of the send
  // head at 0x80300.
  for (size_t i = 0; i < board_->accesses.size(); ++i) EXPECT_EQ(board_->accesses[i].offset, i == tail ? 0x80400u : 0x80300u);
}

// Without write-back nothing is ever reclaimed. After 31 async sends the next send is refused as
// full. set_register_offsets must run before init_send_queue because only the send ring is brought
// up here.
TEST_F(QuarvAdminQueueTest, WithoutWriteBackTheRingFillsAndASyncSendTimesOut) {
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_no_writeback = 1\n", quarv_test::kSlowDevice));
  quarv_aq_set_register_offsets(hw_);
  ASSERT_EQ(quarv_aq_init_send_queue(hw_), QUARV_SUCCESS);
  quarv_aq_cmd_details async = {};
  async.async = 1;
  for (int i = 0; i < 31; ++i) ASSERT_EQ(SendVersion(&async), QUARV_SUCCESS) << i;
  EXPECT_EQ(SendVersion(&async), QUARV_ERR_ADMIN_QUEUE_FULL);
  EXPECT_NE(board_->Printed().find("AQTX: Error queue is full.\n"), std::string::npos);

  // A synchronous send with no write-back runs the 10 ms wait and then polls for 60 s before
  // giving up. This happens in virtual time, so the host measures well under a second.
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_no_writeback = 1\n", quarv_test::kSlowDevice));
  quarv_aq_set_register_offsets(hw_);
  ASSERT_EQ(quarv_aq_init_send_queue(hw_), QUARV_SUCCESS);
  uint64_t start = board_->NowUs();
  int status = 0;
  double host = quarv_test::HostSeconds([&] { status = SendVersion(); });
  EXPECT_EQ(status, QUARV_ERR_ADMIN_QUEUE_TIMEOUT);
  EXPECT_GE(board_->NowUs() - start, 60000000u + 10000u);
  EXPECT_LT(board_->NowUs() - start, 61000000u);
  EXPECT_LT(host, 1.0) << "60 s of firmware silence in virtual time";
  EXPECT_NE(board_->Printed().find("AQTX: Writeback timeout.\n"), std::string::npos);
}

// With next_to_clean 3 and next_to_use 5, the free count is 32 + 3 - 5 - 1 = 29. A head read
// outside the ring stops the clean without moving next_to_clean, and a synchronous send then never
// sees its slot completed.
TEST_F(QuarvAdminQueueTest, AHeadOutsideTheRingReclaimsNothingAndTimesOut) {
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_bad_head = 1\n", quarv_test::kSlowDevice));
  quarv_aq_set_register_offsets(hw_);
  ASSERT_EQ(quarv_aq_init_send_queue(hw_), QUARV_SUCCESS);
  hw_->aq.send_ring.next_to_clean = 3;
  hw_->aq.send_ring.next_to_use = 5;
  EXPECT_EQ(quarv_aq_clean_send_queue(hw_), 32 + 3 - 5 - 1);
  EXPECT_EQ(hw_->aq.send_ring.next_to_clean, 3) << "no slot reclaimed";
  hw_->aq.send_ring.next_to_clean = hw_->aq.send_ring.next_to_use = 0;
  EXPECT_EQ(SendVersion(), QUARV_ERR_ADMIN_QUEUE_TIMEOUT);
}

// The callback is a captureless lambda so that it converts to a function pointer, which is why
// `seen` is static rather than captured.
TEST_F(QuarvAdminQueueTest, AsynchronousCompletionsReachTheirCallbacks) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  static std::vector<uint16_t> seen;
  seen.clear();
  quarv_aq_cmd_details async = {};
  async.async = 1;
  async.callback = [](quarv_hw *, quarv_aq_descriptor *d) { seen.push_back(d->flags); };
  const uint16_t slot = hw_->aq.send_ring.next_to_use;
  EXPECT_EQ(SendVersion(&async), QUARV_SUCCESS);
  EXPECT_EQ(hw_->aq.send_ring.next_to_use, slot + 1);
  EXPECT_TRUE(seen.empty()) << "not yet reclaimed";
  // The 100 us step lets the firmware finish the async command, so the next send's clean reclaims
  // its slot. That reclaim runs the callback with the written-back flags and then zeroes the
  // descriptor.
  board_->AdvanceUs(100);
  EXPECT_EQ(SendVersion(), QUARV_SUCCESS);
  ASSERT_EQ(seen.size(), 1u) << "reclaimed by the next send";
  EXPECT_EQ(seen[0] & 0x3, 0x3) << "written back";
  EXPECT_EQ(((quarv_aq_descriptor *)hw_->aq.send_ring.descriptors)[slot].opcode, 0) << "the slot was cleared";

  // A postponed command waits behind the tail until the next one moves it.
  quarv_aq_cmd_details postponed = {};
  // Async together with postpone fills a slot but leaves the tail behind it, so the firmware sees
  // nothing after 1 ms. The next synchronous send writes the tail past both slots, and the counter
  // rises by two.
  postponed.async = 1;
  postponed.postpone = 1;
  const uint64_t commands = board_->Counter("nic0.aq.commands");
  EXPECT_EQ(SendVersion(&postponed), QUARV_SUCCESS);
  board_->AdvanceUs(1000);
  EXPECT_EQ(board_->Counter("nic0.aq.commands"), commands);
  EXPECT_EQ(SendVersion(), QUARV_SUCCESS);
  EXPECT_EQ(board_->Counter("nic0.aq.commands"), commands + 2);
}

// On an empty receive ring the call returns NO_WORK and overwrites the caller's pending count with
// 0.
TEST_F(QuarvAdminQueueTest, EventsAreTakenOneAtATime) {
  ASSERT_NO_FATAL_FAILURE(Start("fw_trace = 1\n"));
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  quarv_aq_event event = {};
  uint16_t pending = 7;
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_ERR_ADMIN_QUEUE_NO_WORK);
  EXPECT_EQ(pending, 0);
  EXPECT_NE(board_->Printed().find("AQRX: Queue is empty.\n"), std::string::npos);

  // Link events on, then a restart: the link goes down at once and comes back later.
  ASSERT_EQ(quarv_aq_get_link_status(hw_, 1, nullptr, nullptr), QUARV_SUCCESS);
  // Passing 1 turns on link events, which the restart then produces: one for link down and, after
  // the time step, one for link up.
  EXPECT_EQ(hw_->link_status.events_enabled, 1);
  ASSERT_EQ(quarv_aq_restart_link(hw_, nullptr), QUARV_SUCCESS);
  board_->AdvanceUs(1010000);  // link_up_ms (1000)
  uint8_t message[8] = {};
  event.msg_buf = message;
  event.msg_len = sizeof(message);
  // The first event is the link-down report. Its flags sit in param1's low byte, msg_len drops to
  // the event's empty length, and pending counts the one event still waiting.
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_SUCCESS);
  EXPECT_EQ(event.desc.opcode, QUARV_AQC_GET_LINK_STATUS);
  EXPECT_EQ(event.msg_len, 0) << "link events carry no message";
  EXPECT_EQ((event.desc.param1 & 0xFF) & QUARV_LINK_UP, 0u) << "down";
  EXPECT_EQ(pending, 1);
  const uint32_t tail_before = board_->Bar0(0x80480);
  // Taking an event reposts its slot: the receive tail advances by one, and slot 1 gets back its
  // 4096-byte length and its buffer's physical address.
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_SUCCESS);
  EXPECT_EQ(event.desc.param1 & QUARV_LINK_UP, QUARV_LINK_UP) << "up again";
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(board_->Bar0(0x80480), tail_before + 1) << "the slot is posted again";
  EXPECT_EQ(board_->Counter("nic0.aq.events"), 2u);
  const quarv_aq_descriptor *slot = (const quarv_aq_descriptor *)hw_->aq.receive_ring.descriptors + 1;
  EXPECT_EQ(slot->datalen, 4096) << "reposted with the slot's buffer size";
  EXPECT_EQ(((uint64_t)slot->addr_high << 32 | slot->addr_low), hw_->aq.receive_ring.buffers[1].pa);
}

// The fault line makes an event carry the error flag with retval 0x42. The call returns ERROR and
// keeps 0x42 in last_receive_status, leaving the caller's event empty, but still moves past the
// slot.
TEST_F(QuarvAdminQueueTest, AnEventWithTheErrorFlag) {
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_event_error = 0x0607:0x0042\n"));
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  ASSERT_EQ(quarv_aq_get_link_status(hw_, 1, nullptr, nullptr), QUARV_SUCCESS);
  ASSERT_EQ(quarv_aq_restart_link(hw_, nullptr), QUARV_SUCCESS);
  quarv_aq_event event = {};
  uint16_t pending = 0;
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_receive_status, 0x42u);
  EXPECT_EQ(event.desc.opcode, 0) << "nothing copied to the caller";
  EXPECT_NE(board_->Printed().find("AQRX: Event received with error 0x42.\n"), std::string::npos);
  EXPECT_EQ(hw_->aq.receive_ring.next_to_clean, 1) << "the slot is passed and posted again";
}

// Events the firmware wrote with a length beyond the slot's buffer, or a head outside the ring:
// written into the ring here as a faulty firmware would.
TEST_F(QuarvAdminQueueTest, EventCopiesStayInsideTheSlotsBuffer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Set before init so that every receive slot gets a 64-byte buffer.
  hw_->aq.receive_buffer_size = 64;
  ASSERT_EQ(quarv_aq_init(hw_), QUARV_SUCCESS);
  quarv_aq_ring *ring = &hw_->aq.receive_ring;
  // Slot 0 is written here as a faulty firmware would: a length of 0xFFFF over a 64-byte buffer
  // filled with 0xAB.
  quarv_aq_descriptor *slot = (quarv_aq_descriptor *)ring->descriptors;
  slot->opcode = 0x0703;
  slot->datalen = 0xFFFF;
  memset(ring->buffers[0].va, 0xAB, 64);
  uint32_t head = 1;
  // The hook replaces every read of the receive head register with `head`, captured by reference
  // so that later assignments take effect.
  board_->on_read = [&head](uint32_t offset, uint32_t *value) {
    if (offset == 0x80380) *value = head;
  };
  std::vector<uint8_t> message(200, 0);
  quarv_aq_event event = {};
  event.msg_buf = message.data();
  event.msg_len = (uint16_t)message.size();
  // The copy is bounded by the slot's 64-byte buffer rather than the 0xFFFF length or the caller's
  // 200, so byte 63 is copied and byte 64 stays 0.
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(event.msg_len, 64);
  EXPECT_EQ(message[63], 0xAB);
  EXPECT_EQ(message[64], 0);

  // A caller's capacity below the event's length cuts the copy; msg_len keeps the capacity.
  slot[1].opcode = 0x0703;
  slot[1].datalen = 40;
  head = 2;
  // With a capacity of 8 against an event length of 40, the copy is cut to 8 bytes.
  event.msg_len = 8;
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(event.msg_len, 8);

  // A head of 40 lies past the 32-entry ring, so nothing is taken, pending becomes 0 and
  // next_to_clean stays at 2.
  head = 40;
  uint16_t pending = 9;
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_ERR_ADMIN_QUEUE_NO_WORK) << "a head past the ring";
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(ring->next_to_clean, 2);
  // Head 5 would be inside the ring, but after shutdown the ring is inactive and the call reports
  // NO_WORK.
  head = 5;
  ASSERT_EQ(quarv_aq_shutdown(hw_), QUARV_SUCCESS);
  EXPECT_EQ(quarv_aq_receive_event(hw_, &event, &pending), QUARV_ERR_ADMIN_QUEUE_NO_WORK) << "a ring that is off";
}

}  // namespace
