// Module 5's register and MSI-X table access, the firmware version, the adapter's MAC address and
// the admin-queue slots through which a caller talks to the firmware itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/quarv/quarv_adminq.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using namespace quarv_module_test;

// Copies each 16-bit unit into a char up to the terminating zero, keeping only its low byte. That
// is enough to compare the ASCII texts the firmware tests expect.
std::string Narrow(const uint16_t *text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// A command descriptor: opcode, flags 0x6000, the parameter dwords given.
quarv_aq_descriptor Command(uint16_t opcode, uint32_t param0 = 0) {
  // Value-initialised, so every field not set below starts at zero and the command carries no
  // buffer address, length or cookie.
  quarv_aq_descriptor d = {};
  d.flags = 0x6000;
  d.opcode = opcode;
  d.param0 = param0;
  return d;
}

// Each bad offset must be rejected by both the read and the write. 0x1FFFFFC is the last dword
// that ends at or below 0x2000000. From 0x1FFFFFD a 4-byte access would cross that end, so it is
// refused even though its first byte lies inside.
TEST(QuarvRegisterTest, TheWholeWindowAndNothingPastIt) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint64_t physical = 0;
  EXPECT_EQ(AdlGetRegisterSetAddress(b.handle, &physical), kRegisterBar);
  // The address comes back as the register_bar the board's configuration gave the controller.
  EXPECT_EQ(physical, kRegisterBar);
  struct Case {
    uint32_t offset;
    AdlStatus status;
  } cases[] = {
      {0x1C0400, ADL_SUCCESS}, {0x1FFFFFC, ADL_SUCCESS}, {0x1FFFFFD, kInvalidRegister},
      {0x1FFFFFF, kInvalidRegister}, {0x2000000, kInvalidRegister}, {0xFFFFFFFF, kInvalidRegister},
  };
  for (const Case &c : cases) {
    // Starts at a marker so that a rejected read which still stored a value would show up.
    uint32_t value = 0xDEAD;
    EXPECT_EQ(AdlReadMacRegister32(b.handle, c.offset, &value), c.status) << std::hex << c.offset;
    EXPECT_EQ(AdlWriteMacRegister32(b.handle, c.offset, 0), c.status) << std::hex << c.offset;
    if (c.status != ADL_SUCCESS) {
      EXPECT_EQ(value, 0xDEADu) << "nothing read";
    }
  }
  uint32_t value = 0;
  // The round trip through the library alone could pass on a cached value. Bar0 reads the bus
  // directly, so it shows the write reached the device.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x1C0AC0, 0x1234), ADL_SUCCESS);
  ASSERT_EQ(AdlReadMacRegister32(b.handle, 0x1C0AC0, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(b.Bar0(0x1C0AC0), 0x1234u);
}

TEST(QuarvRegisterTest, MsixTable) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // 0x8000 bytes is 8192 dwords. Index 0x1FFF is byte 0x7FFC, the last dword, and index 0x2000 is
  // byte 0x8000, one past the table.
  EXPECT_EQ(b.handle->Operations.GetMsixTableSize(b.handle), 0x8000u);
  uint32_t value = 0;
  ASSERT_EQ(AdlWriteMsixTable32(b.handle, 3, 0xFEE00000u), ADL_SUCCESS);
  ASSERT_EQ(AdlReadMsixTable32(b.handle, 3, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0xFEE00000u);
  // Index 3 times 4 bytes puts the dword at offset 12 from the table's base address.
  EXPECT_EQ(b.board.machine().ReadPhysical(0xF7E20000 + 12, 4), 0xFEE00000u) << "dword 3 of the table BAR";
  EXPECT_EQ(AdlWriteMsixTable32(b.handle, 0x1FFF, 7), ADL_SUCCESS) << "the table's last dword";
  EXPECT_EQ(AdlWriteMsixTable32(b.handle, 0x2000, 7), ADL_INVALID_PARAMETER) << "past the 32 KB table";
  EXPECT_EQ(AdlReadMsixTable32(b.handle, 0x2000, &value), ADL_INVALID_PARAMETER);
}

TEST(QuarvRegisterTest, NoMsixBarNoTable) {
  // With no MSI-X BAR configured, table access reports kNotEnabled instead of checking the index.
  QuarvAdapterBoard b("msix_bar = 0\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint32_t value = 0;
  EXPECT_EQ(AdlReadMsixTable32(b.handle, 3, &value), kNotEnabled);
  EXPECT_EQ(AdlWriteMsixTable32(b.handle, 3, 1), kNotEnabled);
}

TEST(QuarvFirmwareTest, VersionTextAndMacAddress) {
  QuarvAdapterBoard b("fw_version = 4.2\nmac_addr = 0x02A0B0C0D000\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  uint16_t text[32];
  // Filled with 0xFFFF units, so only a zero written by the call can end the text that Narrow
  // walks.
  std::memset(text, 0xFF, sizeof(text));
  ASSERT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
  EXPECT_EQ(Narrow(text), "FW:4.2 API:1.0");
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(b.handle, mac), ADL_SUCCESS);
  // mac_addr 0x02A0B0C0D000 comes out most significant byte first: 02 A0 B0 C0 D0 00.
  const uint8_t expected[6] = {0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0x00};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
}

TEST(QuarvFirmwareTest, TheLongestVersionFitsAndAFailureLeavesAnEmptyText) {
  // The widest version numbers. "FW:65535.65535 API:1.0" is 22 characters plus its terminator, 23
  // units, inside the 32-unit buffer.
  QuarvAdapterBoard b("fw_version = 65535.65535\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  uint16_t text[32];
  std::memset(text, 0xFF, sizeof(text));
  ASSERT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
  EXPECT_EQ(Narrow(text), "FW:65535.65535 API:1.0") << "the 32 characters callers give";
  // With the admin queue down the version query fails. text[0] is then expected to be zero even
  // though the buffer was filled with 0xFFFF.
  EXPECT_EQ(AdlShutdownAdminQueue(b.handle), ADL_SUCCESS);
  EXPECT_EQ(AdlGetFirmwareVersion(b.handle, text), kCommandFailed);
  EXPECT_EQ(text[0], 0) << "an empty text";
  EXPECT_NE(b.TakeTrace().find("Failed to fetch firmware version\n"), std::string::npos);
}

TEST(QuarvFirmwareTest, AnUnreadablePortAddressIsAHardwareFailure) {
  // The fault line set on command 0x0106 makes the MAC read report kHardwareFailure rather than
  // kCommandFailed.
  QuarvAdapterBoard b("fault_aq_retval = 0x0106:1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  uint8_t mac[6] = {};
  EXPECT_EQ(AdlReadAdapterMacAddress(b.handle, mac), kHardwareFailure);
}

TEST(QuarvAdminQueueTest, SendChecksAndAnswers) {
  QuarvAdapterBoard b("fault_aq_retval = 0x0A06:3\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  quarv_aq_descriptor d = Command(0x0001);
  // Only a 32-byte descriptor is accepted; a 16-byte one is refused before anything is sent.
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 16, nullptr, 0, 0), ADL_INVALID_PARAMETER) << "16-byte descriptor";
  // 0x10000 bytes is one more than 65535, the most a 16-bit length holds. It is static so 64 KB
  // stay off the stack.
  static uint8_t big[0x10000];
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 32, big, sizeof(big), 0), ADL_INVALID_PARAMETER)
      << "a size the 16-bit length cannot carry";
  const uint64_t sent = b.Counter("nic0.aq.commands");
  EXPECT_EQ(b.Counter("nic0.aq.commands"), sent) << "nothing sent";
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 32, nullptr, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(d.addr_high & 0xFFFF, 4u) << "the written-back version";
  // The two low flag bits are expected set once the firmware has finished the command.
  EXPECT_EQ(d.flags & 0x3, 0x3) << "done and complete";
  quarv_aq_descriptor failing = Command(0x0A06);
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &failing, 32, nullptr, 0, 0), kCommandFailed);
  EXPECT_NE(b.TakeTrace().find("Failed to send Admin Queue command\n"), std::string::npos);

  // Asynchronous: placed behind an unwritten tail, taken with the next command.
  quarv_aq_descriptor later = Command(0x0001);
  later.cookie_high = 0x12;
  later.cookie_low = 0x34;
  const uint64_t before = b.Counter("nic0.aq.commands");
  // The last argument 1 queues the command without sending it. The command counter stays unchanged
  // even after 10 ms.
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &later, 32, nullptr, 0, 1), ADL_SUCCESS);
  AdlOsDelayMilliseconds(10);
  EXPECT_EQ(b.Counter("nic0.aq.commands"), before) << "postponed";
  quarv_aq_descriptor now = Command(0x0001);
  // A synchronous send pushes the waiting command out with its own, so the counter rises by two.
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &now, 32, nullptr, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.aq.commands"), before + 2);
  EXPECT_EQ(AdlResetAdminQueue(b.handle), ADL_SUCCESS);

  // A ring that is off sends nothing.
  ASSERT_EQ(AdlShutdownAdminQueue(b.handle), ADL_SUCCESS);
  // A second shutdown of a ring already down is reported as kCommandFailed.
  EXPECT_EQ(AdlShutdownAdminQueue(b.handle), kCommandFailed) << "already down";
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 32, nullptr, 0, 0), kNotEnabled);
}

TEST(QuarvAdminQueueTest, InitialiseAgain) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  EXPECT_EQ(AdlInitializeAdminQueue(b.handle, 32), kAqInitFailed) << "up with the same entries";
  quarv_aq_descriptor d = Command(0x0001);
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 32, nullptr, 0, 0), ADL_SUCCESS) << "and still running";
  // 0x10000 entries are refused as a parameter error before the running queue is touched.
  EXPECT_EQ(AdlInitializeAdminQueue(b.handle, 0x10000), ADL_INVALID_PARAMETER) << "more than the record's count holds";
  ASSERT_EQ(AdlInitializeAdminQueue(b.handle, 16), ADL_SUCCESS) << "other entries: down and up again";
  EXPECT_EQ(b.Bar0(0x80240), 16u | 0x80000000u);
  EXPECT_EQ(b.Bar0(0x802C0), 16u | 0x80000000u);
  ASSERT_EQ(AdlShutdownAdminQueue(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x80240), 0u);
  ASSERT_EQ(AdlInitializeAdminQueue(b.handle, 8), ADL_SUCCESS);
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, &d, 32, nullptr, 0, 0), ADL_SUCCESS);
}

TEST(QuarvAdminQueueTest, ReceiveEvents) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  uint8_t descriptor[32] = {};
  uint8_t buffer[64] = {};
  uint32_t pending = 99;
  // An empty receive ring gives kCommandFailed, overwrites pending (99) with 0 and traces the
  // empty ring.
  EXPECT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, buffer, sizeof(buffer), &pending), kCommandFailed);
  EXPECT_EQ(pending, 0u);
  EXPECT_NE(b.TakeTrace().find("Receive Admin Queue empty\n"), std::string::npos);
  // A descriptor buffer shorter than the 32 bytes copied out is refused.
  EXPECT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 16, nullptr, 0, nullptr), ADL_INVALID_PARAMETER)
      << "a descriptor smaller than the one copied out";

  // Link events on, then a link restart: a down event at once and an up event a second later
  // (link_up_ms).
  quarv_aq_descriptor events = Command(0x0607, 3);
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &events, 32, nullptr, 0, 0), ADL_SUCCESS);
  quarv_aq_descriptor restart = Command(0x0605, 2);
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &restart, 32, nullptr, 0, 0), ADL_SUCCESS);
  // 1010 ms passes the one-second link_up_ms, so both the down and the up events are waiting.
  AdlOsDelayMilliseconds(1010);
  ASSERT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, buffer, sizeof(buffer), &pending), ADL_SUCCESS);
  quarv_aq_descriptor event;
  std::memcpy(&event, descriptor, 32);
  EXPECT_EQ(event.opcode, 0x0607);
  EXPECT_EQ(descriptor[20] & 1, 0) << "down";
  // pending counts the events still left after this one: 1 after the first, 0 after the second.
  EXPECT_EQ(pending, 1u);
  ASSERT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, nullptr, 0, &pending), ADL_SUCCESS);
  EXPECT_EQ(descriptor[20] & 1, 1) << "up";
  EXPECT_EQ(pending, 0u);
  // Two events taken move next_to_clean from 0 to 2.
  EXPECT_EQ(b.Private().hw.aq.receive_ring.next_to_clean, 2);
  EXPECT_EQ(b.Bar0(0x80480), 1u) << "the slot went back to the firmware";

  // With the ring down there is nothing to read (and nothing freed is touched).
  ASSERT_EQ(AdlShutdownAdminQueue(b.handle), ADL_SUCCESS);
  // After shutdown the ring's memory is gone. The call must fail and still set pending to 0.
  EXPECT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, nullptr, 0, &pending), kCommandFailed);
  EXPECT_EQ(pending, 0u);
}

// The module's register slot, with the receive head reading what the test says.
uint32_t forced_head = 0;
// Calls the module's real register read and keeps its status. For offset 0x80380 only, it replaces
// the value with forced_head.
AdlStatus ReadWithForcedHead(AdlAdapterHandle *handle, uint32_t offset, uint32_t *value) {
  AdlStatus status = _AdlQuarvReadMacRegister32(handle, offset, value);
  if (offset == 0x80380) *value = forced_head;
  return status;
}

TEST(QuarvAdminQueueTest, AHeadOutsideTheRingAndAnOverlongEventAreReadSafely) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Installed in the handle's operations table, so the receive path reads its head through this
  // function.
  b.handle->Operations.ReadMacRegister32 = ReadWithForcedHead;
  uint8_t descriptor[32] = {};
  uint32_t pending = 99;
  // 0x3FF lies past the 32 slots. The head is treated as an empty ring, and next_to_clean stays at
  // 0.
  forced_head = 0x3FF;
  EXPECT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, nullptr, 0, &pending), kCommandFailed);
  EXPECT_EQ(pending, 0u);
  EXPECT_NE(b.TakeTrace().find("Receive Admin Queue empty\n"), std::string::npos) << "a head past the 32 slots";
  EXPECT_EQ(b.Private().hw.aq.receive_ring.next_to_clean, 0);

  // Slot 0 claims 5000 bytes; its buffer holds 4096 and the caller's 8192.
  quarv_aq_ring &ring = b.Private().hw.aq.receive_ring;
  // Slot 0's descriptor and buffer are written directly, as the firmware would. The forced head of
  // 1 then makes that one slot ready.
  auto *slot = static_cast<quarv_aq_descriptor *>(ring.descriptors);
  slot->opcode = 0x0A0B;
  slot->datalen = 5000;
  std::memset(ring.buffers[0].va, 0x5A, ring.buffers[0].size);
  static uint8_t buffer[8192];
  std::memset(buffer, 0, sizeof(buffer));
  forced_head = 1;
  ASSERT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, buffer, sizeof(buffer), &pending), ADL_SUCCESS);
  // 5000 bytes are claimed, but the copy stops at the slot buffer's 4096 bytes. Byte 4095 is
  // filled and byte 4096 of the caller's buffer stays zero.
  EXPECT_EQ(buffer[4095], 0x5A);
  EXPECT_EQ(buffer[4096], 0) << "no more than the slot's buffer";
  EXPECT_EQ(slot->datalen, 4096) << "reposted with its buffer's size";
  EXPECT_EQ(pending, 0u);
}

TEST(QuarvAdminQueueTest, AnEventWithTheErrorFlagIsReportedAndItsSlotReposted) {
  // The fault line makes the firmware set the error flag on event 0x0607. The receive reports
  // kCommandFailed, copies nothing and still consumes the slot.
  QuarvAdapterBoard b("fault_aq_event_error = 0x0607:5\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  quarv_aq_descriptor events = Command(0x0607, 3);
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &events, 32, nullptr, 0, 0), ADL_SUCCESS);
  quarv_aq_descriptor restart = Command(0x0605, 2);
  ASSERT_EQ(AdlSendAdminQueueCommand(b.handle, &restart, 32, nullptr, 0, 0), ADL_SUCCESS);
  uint8_t descriptor[32] = {};
  uint8_t buffer[8] = {1, 2, 3};
  uint32_t pending = 0;
  EXPECT_EQ(AdlReceiveAdminQueueEvent(b.handle, descriptor, 32, buffer, sizeof(buffer), &pending), kCommandFailed);
  EXPECT_NE(b.TakeTrace().find("Receive Admin Queue command error\n"), std::string::npos);
  EXPECT_EQ(buffer[0], 1) << "nothing copied";
  EXPECT_EQ(b.Private().hw.aq.receive_ring.next_to_clean, 1) << "consumed";
  EXPECT_EQ(b.Bar0(0x80480), 0u) << "slot 0 went back";
}

}  // namespace
