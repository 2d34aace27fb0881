/*
 * Checks the adapter API's register, LED, MSI-X, unit and queue wrappers against a handle whose
 * operation entries point at the free functions below. Those functions record their calls in the
 * global fake and answer with fake.answer or fake.value. Each test installs only the entries it
 * needs and leaves the rest null to reach the fallbacks. The fixture puts handle_ in slot 3 of
 * AdlHandleTable and never registers stranger_, turns on the register and unit-callback debug
 * masks, and reads the trace through the board, dropping banner lines. The board also supplies the
 * virtual clock the blink test is timed against.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/adl_status.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "tests/support/adapter_board.h"

namespace {

constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kFailure = 0xC86A2002u;
// Enables every trace the tests read back: MAC and PHY reads and writes plus unit callbacks.
constexpr uint32_t kRegisterMasks = ADL_DEBUG_MASK_MAC_READ | ADL_DEBUG_MASK_MAC_WRITE | ADL_DEBUG_MASK_PHY_READ |
                                    ADL_DEBUG_MASK_PHY_WRITE | ADL_DEBUG_MASK_UNIT_CALLBACK;

// What the fake module saw and what it answers.
struct Fake {
  // Status returned by the entries that can fail; tests set it to kFailure or kNotImplemented to
  // drive the error paths.
  AdlStatus answer = ADL_SUCCESS;
  // Read entries return it, cut to 16 bits where needed, and Write32 stores into it, so a write
  // changes later reads.
  uint32_t value = 0;
  // Answers for GetTxQueueCount and GetCurrentTxQueue once those entries are installed.
  uint32_t queue_count = 4;
  uint32_t current_queue = 2;
  // The queue last handed to a transmit, confirm or receive entry; it starts at 0xFFFFFFFF so an
  // untouched value can't be mistaken for queue 0.
  uint32_t last_queue = 0xFFFFFFFFu;
  uint32_t last_timeout = 0;
  // Counts calls that reached the module, so a test can prove a refused call never did.
  int calls = 0;
  // Each state passed to SetLed, with the virtual time in milliseconds it was set.
  std::vector<int> leds;
  std::vector<uint64_t> led_times_ms;
  // Needed by SetLed to read the virtual clock; set in SetUp.
  sim::Board *board = nullptr;
};
// Global because operation entries are plain function pointers with no context; SetUp and TearDown
// reset it.
Fake fake;

AdlStatus Read32(AdlAdapterHandle *, uint32_t, uint32_t *v) { ++fake.calls; *v = fake.value; return fake.answer; }
AdlStatus Read16(AdlAdapterHandle *, uint32_t, uint16_t *v) { ++fake.calls; *v = (uint16_t)fake.value; return fake.answer; }
AdlStatus Write32(AdlAdapterHandle *, uint32_t, uint32_t v) { ++fake.calls; fake.value = v; return fake.answer; }
AdlStatus PhyRead16Ex(AdlAdapterHandle *, uint32_t, uint32_t, uint16_t *v) { ++fake.calls; *v = (uint16_t)fake.value; return fake.answer; }
AdlStatus GetPhyId(AdlAdapterHandle *, uint32_t *id) { *id = fake.value; return fake.answer; }
AdlStatus SetLed(AdlAdapterHandle *, uint8_t on) {
  fake.leds.push_back(on);
  // Time comes from the board's virtual clock, so the blink delays show up as exact multiples of
  // the period.
  fake.led_times_ms.push_back(fake.board->machine().clock().NowNs() / 1000000u);
  return ADL_SUCCESS;
}
AdlStatus Blink(AdlAdapterHandle *, uint32_t, uint32_t) { ++fake.calls; return fake.answer; }
// Reported MSI-X table size; against it index 15 is accepted and 16 refused.
uint32_t TableSize(AdlAdapterHandle *) { return 64; }
AdlStatus MsixRead(AdlAdapterHandle *, uint32_t, uint32_t *v) { ++fake.calls; *v = 0; return ADL_SUCCESS; }
AdlStatus Unit(AdlAdapterHandle *, uint8_t) { ++fake.calls; return fake.answer; }
uint32_t QueueCount(AdlAdapterHandle *) { return fake.queue_count; }
uint32_t CurrentQueue(AdlAdapterHandle *) { return fake.current_queue; }
// Records the queue only and does not count as a call.
AdlStatus TransmitOnQueue(AdlAdapterHandle *, uint32_t q, void *, uint32_t, uint32_t *) { fake.last_queue = q; return ADL_SUCCESS; }
AdlStatus ConfirmOnQueue(AdlAdapterHandle *, uint32_t q, void *, uint32_t, uint32_t timeout, uint32_t *) {
  fake.last_queue = q;
  fake.last_timeout = timeout;
  return ADL_SUCCESS;
}
AdlStatus ReceiveCount(AdlAdapterHandle *, uint32_t q, uint32_t *c) { fake.last_queue = q; *c = 7; return ADL_SUCCESS; }
AdlStatus Load(AdlAdapterHandle *, uint32_t, void *, uint32_t, uint32_t, uint32_t *) { ++fake.calls; return ADL_SUCCESS; }
AdlStatus QueueStructure(AdlAdapterHandle *, void *) { ++fake.calls; return ADL_SUCCESS; }
// Always answers not implemented, to show which queue settings the wrapper still turns into
// success.
AdlStatus SetQueueNotImplemented(AdlAdapterHandle *, uint32_t) { return AdlNotImplemented(); }

// Track the last callback call and its context for the unit tests.
int callback_calls = 0;
void *callback_context = nullptr;
void Callback(void *context) { ++callback_calls; callback_context = context; }

// A handle in the table on a small board (for virtual time and the trace file); the fake module's
// entries are filled per test.
class RegisterApiTest : public ::testing::Test {
 protected:
  // A fresh board per test gives a new clock and trace. Slot 3 of the table makes handle_ known to
  // the API, and the trace is drained so each test sees only its own lines.
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    fake = Fake{};
    fake.board = &board_->board;
    callback_calls = 0;
    callback_context = nullptr;
    AdlHandleTable[3] = &handle_;
    AdlDebugSetMask(kRegisterMasks);
    board_->TakeTrace();
  }
  // Resetting fake first clears its pointer into the board before the board is destroyed.
  void TearDown() override {
    fake = Fake{};
    board_.reset();
  }
  // The trace lines since the last look, "mask:counter: text", without the file's banners.
  std::string Trace() {
    std::string kept, text = board_->TakeTrace();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // A last line without a newline is kept up to the end of the text.
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(start, end - start);
      // rfind at position 0 is a prefix test: lines starting with the dashes are banners and are
      // dropped.
      if (line.rfind("-------------", 0) != 0) kept += line;
      start = end;
    }
    return kept;
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle handle_ = {};
  // Never placed in the table, so it stands for an unknown handle.
  AdlAdapterHandle stranger_ = {};
};

// The leading field of each line is the mask that enabled it. The 16-bit read reports 0x0001
// because the write just stored 0xCAFE0001 in fake.value and Read16 keeps only the low half.
TEST_F(RegisterApiTest, MacRegisterTracesOnlyWhatReallyHappened) {
  handle_.Operations.ReadMacRegister32 = Read32;
  handle_.Operations.WriteMacRegister32 = Write32;
  handle_.Operations.ReadMacRegister16 = Read16;
  uint32_t value = 0;
  uint16_t half = 0;
  fake.value = 0x12345678;
  EXPECT_EQ(AdlReadMacRegister32(&handle_, 0x5400, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(AdlWriteMacRegister32(&handle_, 0x0008, 0xCAFE0001u), ADL_SUCCESS);
  EXPECT_EQ(AdlReadMacRegister16(&handle_, 0x10, &half), ADL_SUCCESS);
  EXPECT_EQ(Trace(),
            "00000002:00000: Read MAC Register offset 0x00005400 = 0x12345678\n"
            "00000004:00000: Write MAC Register offset 0x00000008 = 0xcafe0001\n"
            "00000002:00000: Read MAC Register (16-bit) offset 0x00000010 = 0x0001\n");

  // A failing module answer comes back unchanged and a missing 8- or 16-bit entry answers
  // kNotImplemented, neither with a trace line.
  fake.answer = kFailure;
  EXPECT_EQ(AdlReadMacRegister32(&handle_, 0x5400, &value), kFailure);
  EXPECT_EQ(AdlWriteMacRegister32(&handle_, 0x8, 1), kFailure);
  EXPECT_EQ(AdlReadMacRegister8(&handle_, 0x8, reinterpret_cast<uint8_t *>(&value)), kNotImplemented);
  EXPECT_EQ(AdlWriteMacRegister16(&handle_, 0x8, 1), kNotImplemented);
  EXPECT_EQ(Trace(), "") << "a failed or missing access prints nothing";

  // Null outputs and the unregistered handle are refused before any entry is called, so fake.calls
  // stays where it was.
  const int calls = fake.calls;
  EXPECT_EQ(AdlReadMacRegister32(&handle_, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadMacRegister32(&stranger_, 0, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteMacRegister32(&stranger_, 0, 0), kInvalid);
  EXPECT_EQ(fake.calls, calls);
}

TEST_F(RegisterApiTest, MacTracesFollowTheirMasks) {
  handle_.Operations.ReadMacRegister32 = Read32;
  handle_.Operations.WriteMacRegister32 = Write32;
  uint32_t value = 0;
  // With only the write mask on, the read still succeeds but prints nothing.
  AdlDebugSetMask(ADL_DEBUG_MASK_MAC_WRITE);
  EXPECT_EQ(AdlReadMacRegister32(&handle_, 4, &value), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteMacRegister32(&handle_, 4, 9), ADL_SUCCESS);
  EXPECT_EQ(Trace(), "00000004:00000: Write MAC Register offset 0x00000004 = 0x00000009\n");
}

TEST_F(RegisterApiTest, PhyAccessTracesSuccessAndFailure) {
  uint16_t value = 0;
  uint32_t wide = 0;
  // Without entries the PHY and mPHY calls answer kNotImplemented and, unlike the MAC calls, trace
  // a FAILED line under their own masks.
  EXPECT_EQ(AdlReadPhyRegister16(&handle_, 2, &value), kNotImplemented);
  EXPECT_EQ(AdlWriteMphyRegister(&handle_, 0x30, 5), kNotImplemented);
  handle_.Operations.ReadPhyRegister16Ex = PhyRead16Ex;
  fake.value = 0x0141;
  EXPECT_EQ(AdlReadPhyRegister16Ex(&handle_, 3, 2, &value), ADL_SUCCESS);
  EXPECT_EQ(Trace(),
            "00000080:00000: FAILED to read PHY Register offset 0x00000002\n"
            "00000100:00000: FAILED to Write mPHY Register offset 0x00000030\n"
            "00000080:00000: Read PHY Register page 0x0003, offset 0x00000002 = 0x0141\n");
  // Null outputs and unknown handles are refused without any trace.
  EXPECT_EQ(AdlReadMphyRegister(&handle_, 1, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadMphyRegister(&stranger_, 1, &wide), kInvalid);
  EXPECT_EQ(AdlWritePhyRegister16(&stranger_, 1, 1), kInvalid);
  EXPECT_EQ(Trace(), "");
}

// Gives the upper 16 bits of the PHY ID: 0x01410CC2 yields 0x0141. A missing or failing entry
// yields 0 with success; only a null output or an unknown handle fails.
TEST_F(RegisterApiTest, PhyIdHighIsTheUpperHalfOrZero) {
  uint16_t high = 0xAAAA;
  EXPECT_EQ(AdlGetPhyIdHigh(&handle_, &high), ADL_SUCCESS);
  EXPECT_EQ(high, 0u) << "no entry: 0, still success";
  handle_.Operations.GetPhyId = GetPhyId;
  fake.value = 0x01410CC2u;
  EXPECT_EQ(AdlGetPhyIdHigh(&handle_, &high), ADL_SUCCESS);
  EXPECT_EQ(high, 0x0141u);
  fake.answer = kFailure;
  EXPECT_EQ(AdlGetPhyIdHigh(&handle_, &high), ADL_SUCCESS);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(AdlGetPhyIdHigh(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetPhyIdHigh(&stranger_, &high), ADL_INVALID_PARAMETER);
}

// With count 2 and 500 ms the library turns the LED off first, then on and off twice, waiting 500
// ms between changes. That makes five calls at 0, 500, 1000, 1500 and 2000 ms of virtual time. A
// count of 0 turns the LED off once and answers kNotImplemented.
TEST_F(RegisterApiTest, LibraryBlinkStartsOffAlternatesAndEndsOffInVirtualTime) {
  handle_.Operations.SetAdapterLed = SetLed;
  const uint64_t start_ms = board_->board.machine().clock().NowNs() / 1000000u;
  EXPECT_EQ(AdlBlinkAdapterLeds(&handle_, 2, 500), ADL_SUCCESS);
  EXPECT_EQ(fake.leds, (std::vector<int>{0, 1, 0, 1, 0}));
  std::vector<uint64_t> elapsed;
  for (uint64_t t : fake.led_times_ms) elapsed.push_back(t - start_ms);
  EXPECT_EQ(elapsed, (std::vector<uint64_t>{0, 500, 1000, 1500, 2000}));

  fake.leds.clear();
  EXPECT_EQ(AdlBlinkAdapterLeds(&handle_, 0, 500), kNotImplemented);
  EXPECT_EQ(fake.leds, (std::vector<int>{0}));
  EXPECT_EQ(AdlBlinkAdapterLeds(&stranger_, 2, 500), ADL_INVALID_PARAMETER);
}

// A module blink entry answers for itself, failure included, and the LED is not touched. Only
// kNotImplemented falls back to the library blink with the same five-step pattern.
TEST_F(RegisterApiTest, ModuleBlinkIsAnsweredUnlessItIsNotImplemented) {
  handle_.Operations.SetAdapterLed = SetLed;
  handle_.Operations.BlinkAdapterLeds = Blink;
  fake.answer = kFailure;
  EXPECT_EQ(AdlBlinkAdapterLeds(&handle_, 1, 250), kFailure);
  EXPECT_TRUE(fake.leds.empty());
  fake.answer = kNotImplemented;
  EXPECT_EQ(AdlBlinkAdapterLeds(&handle_, 1, 250), ADL_SUCCESS);
  EXPECT_EQ(fake.leds, (std::vector<int>{0, 1, 0, 1, 0}));
}

// Index 15 is the last accepted; 16, 0xFFFFFFFF and a null output are refused, and only the single
// valid read reaches the module. Writes check the index the same way and answer kNotImplemented
// when no entry exists.
TEST_F(RegisterApiTest, MsixIndexMustLieInsideTheTable) {
  handle_.Operations.GetMsixTableSize = TableSize;
  handle_.Operations.ReadMsixTable32 = MsixRead;
  uint32_t value = 0;
  EXPECT_EQ(AdlReadMsixTable32(&handle_, 15, &value), ADL_SUCCESS);
  EXPECT_EQ(AdlReadMsixTable32(&handle_, 16, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadMsixTable32(&handle_, 0xFFFFFFFFu, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadMsixTable32(&handle_, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(AdlWriteMsixTable32(&handle_, 16, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteMsixTable32(&handle_, 1, 0), kNotImplemented);
  EXPECT_EQ(AdlReadMsixTable32(&stranger_, 0, &value), ADL_SUCCESS);
}

// The callback registered for the transmit unit runs with its context only after the module
// reports success. A missing entry, a failure, or a receive change with no callback registered
// runs nothing.
TEST_F(RegisterApiTest, UnitCallbacksFollowASuccessfulChangeOnly) {
  int context = 0;
  handle_.EventCallbacks[ADL_EVENT_TRANSMIT_UNIT] = {Callback, &context};
  EXPECT_EQ(AdlSetTransmitUnit(&handle_, 1), kNotImplemented);
  handle_.Operations.SetTransmitUnit = Unit;
  handle_.Operations.SetReceiveUnit = Unit;
  EXPECT_EQ(AdlSetTransmitUnit(&handle_, 0), ADL_SUCCESS);
  EXPECT_EQ(callback_calls, 1);
  EXPECT_EQ(callback_context, &context);
  EXPECT_EQ(AdlSetReceiveUnit(&handle_, 1), ADL_SUCCESS);
  EXPECT_EQ(callback_calls, 1) << "no receive callback registered";
  fake.answer = kFailure;
  EXPECT_EQ(AdlSetTransmitUnit(&handle_, 1), kFailure);
  EXPECT_EQ(callback_calls, 1);
  EXPECT_EQ(AdlSetReceiveUnit(&stranger_, 1), kInvalid);
}

// AdlTransmitData sends on the current queue: 0 without entries, 2 once GetCurrentTxQueue is
// installed. Explicit queues must be below the count, which is 1 without GetTxQueueCount and 4
// with it; so queue 1 is refused first, and later 4 and 0xFFFFFFFF.
TEST_F(RegisterApiTest, QueuePairsChooseAndCheckTheQueue) {
  uint32_t status = 0;
  uint8_t packet[64] = {};
  // Without queue entries only queue 0 exists and the current queue is 0.
  EXPECT_EQ(AdlTransmitData(&handle_, packet, 64, &status), kNotImplemented);
  handle_.Operations.TransmitDataOnQueue = TransmitOnQueue;
  EXPECT_EQ(AdlTransmitData(&handle_, packet, 64, &status), ADL_SUCCESS);
  EXPECT_EQ(fake.last_queue, 0u);
  EXPECT_EQ(AdlTransmitDataOnQueue(&handle_, 1, packet, 64, &status), kInvalid);
  EXPECT_EQ(AdlTransmitDataOnQueue(&handle_, 0, packet, 64, &status), ADL_SUCCESS);

  handle_.Operations.GetTxQueueCount = QueueCount;
  handle_.Operations.GetCurrentTxQueue = CurrentQueue;
  EXPECT_EQ(AdlTransmitData(&handle_, packet, 64, &status), ADL_SUCCESS);
  EXPECT_EQ(fake.last_queue, 2u);
  EXPECT_EQ(AdlTransmitDataOnQueue(&handle_, 3, packet, 64, &status), ADL_SUCCESS);
  EXPECT_EQ(fake.last_queue, 3u);
  EXPECT_EQ(AdlTransmitDataOnQueue(&handle_, 4, packet, 64, &status), kInvalid);
  EXPECT_EQ(AdlTransmitDataOnQueue(&handle_, 0xFFFFFFFFu, packet, 64, &status), kInvalid);
  EXPECT_EQ(AdlTransmitDataOnQueue(&stranger_, 0, packet, 64, &status), kInvalid);
}

// A zero timeout reaches the module as 500 while a nonzero one passes unchanged; the call without
// a queue goes through the on-queue entry.
TEST_F(RegisterApiTest, ConfirmTimeoutZeroBecomesFiveHundred) {
  uint32_t status = 0;
  uint8_t packet[64] = {};
  handle_.Operations.TransmitDataAndConfirmOnQueue = ConfirmOnQueue;
  EXPECT_EQ(AdlTransmitDataAndConfirm(&handle_, packet, 64, 0, &status), ADL_SUCCESS);
  EXPECT_EQ(fake.last_timeout, 500u);
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(&handle_, 0, packet, 64, 7, &status), ADL_SUCCESS);
  EXPECT_EQ(fake.last_timeout, 7u);
}

// Every refusal answers ADL_INVALID_PARAMETER: queue 1 beyond the single default queue, a null
// output or an unknown handle. The call without a queue returns the module's 7.
TEST_F(RegisterApiTest, ReceiveResourceCountAnswersOneForEveryRefusal) {
  uint32_t count = 0;
  handle_.Operations.GetReceiveResourceCountOnQueue = ReceiveCount;
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(&handle_, 1, &count), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(&handle_, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(&stranger_, 0, &count), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetReceiveResourceCount(&handle_, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 7u);
}

// The packet size must be nonzero and at most MaxPacketSize (1518), and the length a nonzero whole
// multiple of it; 3000/1000 gives three packets. A refused case must never reach the module.
TEST_F(RegisterApiTest, LoadPacketsChecksSizes) {
  handle_.Operations.LoadPackets = Load;
  handle_.MaxPacketSize = 1518;
  uint8_t buffer[3000] = {};
  uint32_t packets = 0;
  struct Case {
    const char *name;
    uint32_t queue;
    void *buffer;
    uint32_t length, packet_size;
    uint32_t *count;
    AdlStatus answer;
  } cases[] = {
      {"three whole packets", 0, buffer, 3000, 1000, &packets, ADL_SUCCESS},
      {"packet above the maximum", 0, buffer, 3200, 1600, &packets, ADL_INVALID_PARAMETER},
      {"length not a multiple", 0, buffer, 2500, 1000, &packets, ADL_INVALID_PARAMETER},
      {"length below the packet", 0, buffer, 500, 1000, &packets, ADL_INVALID_PARAMETER},
      {"zero packet size", 0, buffer, 3000, 0, &packets, ADL_INVALID_PARAMETER},
      {"zero length", 0, buffer, 0, 1000, &packets, ADL_INVALID_PARAMETER},
      {"no buffer", 0, nullptr, 3000, 1000, &packets, ADL_INVALID_PARAMETER},
      {"no count", 0, buffer, 3000, 1000, nullptr, ADL_INVALID_PARAMETER},
      {"queue out of range", 1, buffer, 3000, 1000, &packets, ADL_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    fake.calls = 0;
    EXPECT_EQ(AdlLoadPackets(&handle_, c.queue, c.buffer, c.length, c.packet_size, c.count), c.answer) << c.name;
    EXPECT_EQ(fake.calls, c.answer == ADL_SUCCESS ? 1 : 0) << c.name;
  }
  // Transmit checks only the count pointer and the queue before reporting the missing entry, so a
  // null buffer and zero sizes still get kNotImplemented.
  EXPECT_EQ(AdlTransmitPackets(&handle_, 0, nullptr, 0, 0, &packets), kNotImplemented);
  EXPECT_EQ(AdlTransmitPackets(&handle_, 0, nullptr, 0, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlTransmitPackets(&handle_, 1, nullptr, 0, 0, &packets), ADL_INVALID_PARAMETER);
}

// Without entries each direction has one queue and current queue 0, and an unknown handle reports
// 0 queues. Setting the current queue to 0 succeeds even with no entry or an entry that answers
// kNotImplemented; other queues answer kNotImplemented.
TEST_F(RegisterApiTest, QueueDefaultsWithoutModuleEntries) {
  EXPECT_EQ(AdlGetTxQueueCount(&handle_), 1u);
  EXPECT_EQ(AdlGetRxQueueCount(&handle_), 1u);
  EXPECT_EQ(AdlGetTxQueueCount(&stranger_), 0u);
  EXPECT_EQ(AdlGetCurrentRxQueue(&handle_), 0u);
  EXPECT_EQ(AdlSetCurrentRxQueue(&handle_, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetCurrentRxQueue(&handle_, 1), kNotImplemented);
  handle_.Operations.SetCurrentTxQueue = SetQueueNotImplemented;
  EXPECT_EQ(AdlSetCurrentTxQueue(&handle_, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetCurrentTxQueue(&handle_, 2), kNotImplemented);
  EXPECT_EQ(AdlSetCurrentTxQueue(&stranger_, 0), kInvalid);
}

// Queue 0 reaches the GetTxQueueStructure entry, and a null record is refused. Queue 1 answers
// kNotImplemented rather than a parameter error.
TEST_F(RegisterApiTest, QueueStructureFallsBackToTheCurrentQueueForQueueZero) {
  uint8_t record[32] = {};
  handle_.Operations.GetTxQueueStructure = QueueStructure;
  EXPECT_EQ(AdlGetTxQueueStructureOnQueue(&handle_, 0, record), ADL_SUCCESS);
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(AdlGetTxQueueStructureOnQueue(&handle_, 1, record), kNotImplemented);
  EXPECT_EQ(AdlGetTxQueueStructureOnQueue(&handle_, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetRxQueueStructureOnQueue(&stranger_, 0, record), kInvalid);
}

}  // namespace
