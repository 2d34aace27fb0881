// The firmware commands: their descriptor layouts and flags as the firmware's trace shows them,
// their argument checks, the capability parser and the link routines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Drives the admin-queue command wrappers against a simulated board with firmware tracing on. Each
// test checks the descriptor the firmware logs for a command and what the wrapper does with the
// reply. Start builds a fresh board from config lines and opens it; after that, hw_ points into
// that board and LastTrace reads the newest logged descriptor. Tests that call Start twice replace
// the board, so hw_ is valid only after the latest Start. The tests outside the fixture build
// their own board or a bare hardware record, to exercise the capability parser and the speed-class
// table without command traffic.
class QuarvCommandTest : public ::testing::Test {
 protected:
  // Prepends fw_trace = 1 so every command the firmware handles leaves a trace line, and function
  // picks the PF the board opens as. A failed assertion here aborts only this helper, which is why
  // each call is wrapped in ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string &lines = "", uint8_t function = 0) {
    board_.reset();  // one board at a time: each takes the working directory and the globals
    // The new board is built only after the reset above has torn down the previous one; assigning
    // straight over board_ would construct it while the old board still lives.
    board_ = std::make_unique<QuarvBoard>(QuarvIni("fw_trace = 1\n" + lines), quarv_test::kPfDevice, function);
    ASSERT_TRUE(board_->ok()) << board_->error();
    // This raw pointer stays valid only while this board_ lives; the next Start invalidates it.
    hw_ = board_->hw.get();
    // Every test starts from an opened board, so commands reach the firmware.
    ASSERT_EQ(board_->Open(), QUARV_SUCCESS);
  }
  // Returns an empty string when nothing was logged, so a prefix check against it fails instead of
  // reading from an empty vector.
  std::string LastTrace() {
    auto lines = board_->TraceLines();
    return lines.empty() ? "" : lines.back();
  }
  std::unique_ptr<QuarvBoard> board_;
  quarv_hw *hw_ = nullptr;
};

// Sends one command of each kind and compares the start of the logged descriptor: opcode, flags,
// data length, firmware return value and parameter words in hex. Worked sizes: forty 16-byte
// MAC/VLAN filters give datalen 640, three 8-byte VLAN filters give 24, and 200 four-byte RAM
// words give 800, with 200 appearing as 0xC8. Flag bit 0x0200 appears here only where datalen
// passes 512, as in 0x7600 for 640 bytes and 0x7200 for the 532-byte PHY reply.
TEST_F(QuarvCommandTest, DescriptorLayoutsAndFlags) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // One zeroed buffer serves every case that carries data; 4096 bytes covers the largest, the
  // 800-byte RAM block.
  std::vector<uint8_t> buffer(4096, 0);
  // Shared by the VSI cases in order: create fills it, update sets element_id, and get reuses that
  // ID.
  quarv_vsi_context vsi = {};
  struct Case {
    const char *name;
    std::function<int()> send;
    int status;
    const char *trace;  // the line's start
  } cases[] = {
      {"request resource", [&] { return quarv_aq_request_resource(hw_, 1, 2, 5, nullptr, nullptr); }, 0,
       "opcode 0x0008 flags 0x6000 datalen 0 retval 0x0000 params 00020001 00000000 00000005 00000000"},
      {"release resource", [&] { return quarv_aq_release_resource(hw_, 1, 3, nullptr); }, 0,
       "opcode 0x0009 flags 0x6000 datalen 0 retval 0x0000 params 00000001 00000000 00000003 00000000"},
      {"switch configuration", [&] { return quarv_aq_get_switch_config(hw_, buffer.data(), 512, nullptr); }, 0,
       "opcode 0x0200 flags 0x7000 datalen 512 retval 0x0000 params 00000000 00000000"},
      {"create VSI",
       [&] {
         // These fields show packed in the create trace: second_type 2 and uplink 0x1234 form
         // 00021234, and flags 0x5678 with type 1 form 56780001.
         vsi.uplink_id = 0x1234;
         vsi.second_type = 2;
         vsi.connection_type = 1;
         vsi.connection_flags = 0x5678;
         return quarv_aq_create_vsi(hw_, &vsi, nullptr);
       },
       0, "opcode 0x0210 flags 0x7400 datalen 128 retval 0x0000 params 00021234 56780001"},
      {"update VSI",
       [&] {
         vsi.element_id = 0x200;  // PF 0's VSI
         return quarv_aq_update_vsi_context(hw_, &vsi, nullptr);
       },
       0, "opcode 0x0211 flags 0x7400 datalen 128 retval 0x0000 params 00000200 00000000"},
      {"get VSI", [&] { return quarv_aq_get_vsi_context(hw_, &vsi); }, 0,
       "opcode 0x0212 flags 0x7000 datalen 128 retval 0x0000 params 00000200 00000000"},
      {"forty MAC/VLAN filters",
       [&] { return quarv_aq_add_mac_vlan_filters(hw_, 0x200, buffer.data(), 40, nullptr); }, 0,
       "opcode 0x0250 flags 0x7600 datalen 640 retval 0x0000 params 82000028 00000000"},
      {"remove MAC/VLAN filters",
       [&] { return quarv_aq_remove_mac_vlan_filters(hw_, 0x200, buffer.data(), 2, nullptr); }, 0,
       "opcode 0x0251 flags 0x7400 datalen 32 retval 0x0000 params 82000002 00000000"},
      {"VLAN filters", [&] { return quarv_aq_add_vlan_filters(hw_, 0x200, buffer.data(), 3, nullptr); }, 0,
       "opcode 0x0252 flags 0x7400 datalen 24 retval 0x0000 params 82000003 00000000"},
      {"remove VLAN filters", [&] { return quarv_aq_remove_vlan_filters(hw_, 0x200, buffer.data(), 1, nullptr); }, 0,
       "opcode 0x0253 flags 0x7400 datalen 8 retval 0x0000 params 82000001 00000000"},
      {"promiscuous bit 3", [&] { return quarv_aq_set_promiscuous_bit3(hw_, 0x200, nullptr); }, 0,
       "opcode 0x0254 flags 0x6000 datalen 0 retval 0x0000 params 00080008 00000200 00000000 00000000"},
      {"promiscuous bits 0-1", [&] { return quarv_aq_set_promiscuous_bits01(hw_, 0x200, 1, 0, nullptr); }, 0,
       "opcode 0x0254 flags 0x6000 datalen 0 retval 0x0000 params 00030001 00000200"},
      {"promiscuous bit 2 on", [&] { return quarv_aq_set_promiscuous_bit2(hw_, 0x200, 1, nullptr); }, 0,
       "opcode 0x0254 flags 0x6000 datalen 0 retval 0x0000 params 00040004 00000200"},
      {"promiscuous bit 2 off", [&] { return quarv_aq_set_promiscuous_bit2(hw_, 0x200, 0, nullptr); }, 0,
       "opcode 0x0254 flags 0x6000 datalen 0 retval 0x0000 params 00040000 00000200"},
      {"PHY capabilities", [&] { return quarv_aq_get_phy_capabilities(hw_, buffer.data(), nullptr); }, 0,
       "opcode 0x0600 flags 0x7200 datalen 532 retval 0x0000"},
      {"PHY configuration",
       [&] {
         // Bytes 0 to 15 in order make the packing visible: the trace shows them as four
         // little-endian words, 03020100 through 0F0E0D0C.
         uint8_t record[16];
         for (uint8_t i = 0; i < 16; ++i) record[i] = i;
         return quarv_aq_set_phy_config(hw_, record, nullptr);
       },
       0, "opcode 0x0601 flags 0x6000 datalen 0 retval 0x0000 params 03020100 07060504 0B0A0908 0F0E0D0C"},
      {"restart link", [&] { return quarv_aq_restart_link(hw_, nullptr); }, 0,
       "opcode 0x0605 flags 0x6000 datalen 0 retval 0x0000 params 00000002 00000000"},
      {"link status without events", [&] { return quarv_aq_get_link_status(hw_, 0, nullptr, nullptr); }, 0,
       "opcode 0x0607 flags 0x6000 datalen 0 retval 0x0000 params 00000002 00000000"},
      {"0x0618", [&] { return quarv_aq_cmd_0618(hw_, 0xABCD, nullptr); }, 0,
       "opcode 0x0618 flags 0x6000 datalen 0 retval 0x0000 params 0000ABCD"},
      {"NVM read without ownership",
       [&] { return quarv_aq_read_nvm(hw_, 3, 0x123456, 16, buffer.data(), 1, nullptr); }, QUARV_ERR_ADMIN_QUEUE_ERROR,
       "opcode 0x0701 flags 0x7000 datalen 16 retval 0x000D params 00100301 00123456"},
      {"NVM read at the last offset", [&] { return quarv_aq_read_nvm(hw_, 0, 0xFFFFFF, 2, buffer.data(), 0, nullptr); },
       QUARV_ERR_ADMIN_QUEUE_ERROR, "opcode 0x0701 flags 0x7000 datalen 2 retval 0x000D params 00020000 00FFFFFF"},
      {"NVM erase", [&] { return quarv_aq_erase_nvm(hw_, 0, 0x10, 100, 0, nullptr); }, QUARV_ERR_ADMIN_QUEUE_ERROR,
       "opcode 0x0702 flags 0x6000 datalen 0 retval 0x000D params 00640000 00000010 00000000 00000000"},
      {"alternate RAM write", [&] { return quarv_aq_write_alternate_ram(hw_, 1, 2, 3, 4); }, 0,
       "opcode 0x0900 flags 0x6000 datalen 0 retval 0x0000 params 00000001 00000002 00000003 00000004"},
      {"alternate RAM block write",
       [&] { return quarv_aq_write_alternate_ram_block(hw_, 0x10, 200, buffer.data()); }, 0,
       "opcode 0x0901 flags 0x7400 datalen 800 retval 0x0000 params 00000010 000000C8"},
      {"alternate RAM read",
       [&] {
         // Both out pointers are supplied because the refused-argument test shows null ones return
         // a parameter error.
         uint32_t first = 0, second = 0;
         return quarv_aq_read_alternate_ram(hw_, 0x20, &first, 0x30, &second);
       },
       0, "opcode 0x0902 flags 0x6000 datalen 0 retval 0x0000 params 00000020 00000000 00000030 00000000"},
      {"alternate RAM block read", [&] { return quarv_aq_read_alternate_ram_block(hw_, 0x40, 2, buffer.data()); }, 0,
       "opcode 0x0903 flags 0x7400 datalen 8 retval 0x0000 params 00000040 00000002"},
      {"port address write",
       [&] {
         // These six bytes reappear in the trace as C0B0A002 and 000001D0, packed little-endian
         // into the second and third parameter words.
         uint8_t address[6] = {0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0x01};
         return quarv_aq_access_mac_address(hw_, 1, address, nullptr);
       },
       0, "opcode 0x0106 flags 0x6000 datalen 0 retval 0x0000 params 00008000 C0B0A002 000001D0 00000000"},
  };
  // Cases run in array order and share state, so each VSI case depends on the ones before it.
  for (const Case &c : cases) {
    // The NVM cases expect QUARV_ERR_ADMIN_QUEUE_ERROR because this fixture never acquired the
    // NVM, yet their traces still show retval 0x000D and the packed parameters, such as length 16
    // as 0010 at the front of 00100301.
    EXPECT_EQ(c.send(), c.status) << c.name;
    // rfind at position 0 matches only at the start, so this is a prefix test; a case may list
    // fewer parameter words than the line holds, as the promiscuous-bit cases do.
    EXPECT_EQ(LastTrace().rfind(c.trace, 0), 0u) << c.name << ": " << LastTrace();
  }
}

// Each call has one bad argument and must return QUARV_ERR_PARAM before anything is queued, which
// the unchanged command counter confirms. The limits sit at the first refused value: 4096 filters
// of 16 bytes and 16384 RAM words of 4 bytes each make 65536 bytes, and offset 0x1000000 is one
// past 0xFFFFFF, which the previous test sends without a parameter error.
TEST_F(QuarvCommandTest, RefusedArgumentsSendNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Sixteen bytes suffice because no case should get as far as using the buffer.
  std::vector<uint8_t> buffer(16, 0);
  uint16_t size = 0;
  struct Case {
    const char *name;
    std::function<int()> send;
  } cases[] = {
      {"no filters", [&] { return quarv_aq_add_mac_vlan_filters(hw_, 5, buffer.data(), 0, nullptr); }},
      {"no filter entries", [&] { return quarv_aq_remove_mac_vlan_filters(hw_, 5, nullptr, 1, nullptr); }},
      {"no hardware record", [&] { return quarv_aq_add_mac_vlan_filters(nullptr, 5, buffer.data(), 1, nullptr); }},
      {"filters past 64 KB", [&] { return quarv_aq_add_mac_vlan_filters(hw_, 5, buffer.data(), 4096, nullptr); }},
      {"no VLAN filters", [&] { return quarv_aq_add_vlan_filters(hw_, 5, buffer.data(), 0, nullptr); }},
      {"no PHY capability buffer", [&] { return quarv_aq_get_phy_capabilities(hw_, nullptr, nullptr); }},
      {"no PHY configuration", [&] { return quarv_aq_set_phy_config(hw_, nullptr, nullptr); }},
      {"capability list 0x000C", [&] { return quarv_aq_discover_capabilities(hw_, buffer.data(), 16, &size, 0x000C, nullptr); }},
      {"NVM read past 16 MB", [&] { return quarv_aq_read_nvm(hw_, 0, 0x1000000, 2, buffer.data(), 0, nullptr); }},
      {"NVM erase past 16 MB", [&] { return quarv_aq_erase_nvm(hw_, 0, 0x1000000, 2, 0, nullptr); }},
      {"NVM update past 16 MB", [&] { return quarv_aq_update_nvm(hw_, 0, 0x1000000, 2, buffer.data(), 0, nullptr); }},
      {"alternate RAM read without out", [&] { return quarv_aq_read_alternate_ram(hw_, 0, nullptr, 0, nullptr); }},
      {"alternate RAM block without buffer", [&] { return quarv_aq_write_alternate_ram_block(hw_, 0, 1, nullptr); }},
      {"alternate RAM block past 64 KB", [&] { return quarv_aq_read_alternate_ram_block(hw_, 0, 16384, buffer.data()); }},
      {"port address write without address", [&] { return quarv_aq_access_mac_address(hw_, 1, nullptr, nullptr); }},
  };
  // Read before the cases, so any command that slipped through would raise it.
  const uint64_t commands = board_->Counter("nic0.aq.commands");
  for (const Case &c : cases) EXPECT_EQ(c.send(), QUARV_ERR_PARAM) << c.name;
  // Gives the simulated firmware time to handle anything queued before the counter is compared.
  board_->AdvanceUs(1000);
  EXPECT_EQ(board_->Counter("nic0.aq.commands"), commands);
  // Checked separately because this refusal has its own status, QUARV_ERR_INVALID_SIZE rather than
  // QUARV_ERR_PARAM.
  EXPECT_EQ(quarv_aq_erase_nvm(hw_, 0, 0, 4097, 0, nullptr), QUARV_ERR_INVALID_SIZE)
      << "the erase's length is held to the send buffer although no buffer goes with it";
}

// Takes write ownership of the NVM first, which the earlier tests lacked, so here reads and
// updates succeed with retval 0.
TEST_F(QuarvCommandTest, NvmReadsAndUpdatesWithTheirFlags) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS);
  // 513 bytes is one past 512, so this read carries flag bit 0x0200, and the next read of exactly
  // 512 shows it gone. The length also leads the first parameter word, as 0x0201 in 02010000.
  std::vector<uint8_t> buffer(513, 0);
  ASSERT_EQ(quarv_aq_read_nvm(hw_, 0, 0, 513, buffer.data(), 0, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(LastTrace().rfind("opcode 0x0701 flags 0x7200 datalen 513 retval 0x0000 params 02010000 00000000", 0), 0u)
      << LastTrace();
  EXPECT_EQ(buffer[0], 0x40) << "word 0 of the NVM";
  // Low byte of NVM word 0x18, since each word is two bytes.
  EXPECT_EQ(buffer[2 * 0x18], 0x02);
  ASSERT_EQ(quarv_aq_read_nvm(hw_, 0, 0, 512, buffer.data(), 0, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(LastTrace().rfind("opcode 0x0701 flags 0x7000 datalen 512", 0), 0u) << LastTrace();
  // Differs from the 0xFF the flash file holds around the written span, so the bounds of the write
  // stay visible.
  std::fill(buffer.begin(), buffer.end(), 0x5A);
  // Writes 512 bytes at byte offset 0x10000 with the last-command flag set, seen in 02000001 as
  // length 0x0200 followed by flag 01.
  ASSERT_EQ(quarv_aq_update_nvm(hw_, 0, 0x10000, 512, buffer.data(), 1, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(LastTrace().rfind("opcode 0x0703 flags 0x7400 datalen 512 retval 0x0000 params 02000001 00010000", 0), 0u)
      << LastTrace();
  quarv_aq_event event = {};
  // The update completes through an event, so the flash is checked only after it arrives.
  ASSERT_EQ(board_->WaitForEvent(QUARV_AQC_UPDATE_NVM, &event), QUARV_SUCCESS);
  EXPECT_EQ(event.desc.param1, 0x10000u) << "the completion repeats the offset";
  // 512 bytes make 256 two-byte words.
  EXPECT_EQ(board_->Counter("nic0.nvm.words_written"), 256u);
  // The flash file is the board's backing store, so the write must cover 0x10000 through 0x101FF
  // and leave 0x10200 untouched.
  std::vector<uint8_t> flash = board_->File("nic0-flash.bin");
  ASSERT_GE(flash.size(), 0x10200u);
  EXPECT_EQ(flash[0x10000], 0x5A);
  EXPECT_EQ(flash[0x101FF], 0x5A);
  EXPECT_EQ(flash[0x10200], 0xFF);
}

// Another owner holds the NVM for 20000 ms, so a read request fails with BUSY but still fills
// remaining with the owner's time left, which must lie above 1000 and at most 20000.
TEST_F(QuarvCommandTest, ABusyResourceStillReportsItsTime) {
  ASSERT_NO_FATAL_FAILURE(Start("fw_nvm_owner_ms = 20000\n"));
  uint64_t remaining = 0;
  EXPECT_EQ(quarv_aq_request_resource(hw_, QUARV_RESOURCE_NVM, QUARV_RESOURCE_READ, 0, &remaining, nullptr),
            QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_send_status, QUARV_AQ_RC_BUSY);
  EXPECT_GT(remaining, 1000u);
  EXPECT_LE(remaining, 20000u);
  // Seeded with a marker to show that a later failed request still writes its out value.
  uint64_t other = 77;
  EXPECT_EQ(quarv_aq_release_resource(hw_, QUARV_RESOURCE_NVM, 0, nullptr), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_send_status, 13u) << "not the owner";
  EXPECT_EQ(quarv_aq_request_resource(hw_, QUARV_RESOURCE_NVM, QUARV_RESOURCE_READ, 0, &other, nullptr),
            QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_NE(other, 77u);
}

// The firmware's 63 elements of 32 bytes need 2016 bytes, more than the 1536 offered, so the first
// call fails, returns 2016 in needed and parses nothing. Resizing to needed and retrying succeeds
// and fills the function record. The device list then fills the separate device record.
TEST_F(QuarvCommandTest, CapabilitiesAndTheRetryLength) {
  ASSERT_NO_FATAL_FAILURE(Start("cap_extra = 60\nmdio_port = 3\n"));
  std::vector<uint8_t> buffer(1536, 0);
  uint16_t needed = 0;
  EXPECT_EQ(quarv_aq_discover_capabilities(hw_, buffer.data(), 1536, &needed, QUARV_AQC_FUNCTION_CAPABILITIES, nullptr),
            QUARV_ERR_ADMIN_QUEUE_ERROR);
  // 1536 passes 512, so the flags carry bit 0x0200 as 0x7200.
  EXPECT_EQ(LastTrace().rfind("opcode 0x000A flags 0x7200 datalen 1536", 0), 0u) << LastTrace();
  EXPECT_EQ(needed, 63 * 32) << "the length the firmware needs comes back with the failure";
  EXPECT_EQ(hw_->function_capabilities.parsed, 0u);
  buffer.resize(needed);
  ASSERT_EQ(quarv_aq_discover_capabilities(hw_, buffer.data(), needed, &needed, QUARV_AQC_FUNCTION_CAPABILITIES, nullptr),
            QUARV_SUCCESS);
  EXPECT_EQ(hw_->function_capabilities.rx_queue_count, 64u);
  EXPECT_EQ(hw_->function_capabilities.tx_queue_count, 64u);
  EXPECT_EQ(hw_->function_capabilities.mdio_port, 3u);
  EXPECT_EQ(hw_->function_capabilities.parsed, QUARV_CAPABILITIES_PARSED);
  ASSERT_EQ(quarv_aq_discover_capabilities(hw_, buffer.data(), needed, &needed, QUARV_AQC_DEVICE_CAPABILITIES, nullptr),
            QUARV_SUCCESS);
  EXPECT_EQ(hw_->device_capabilities.rx_queue_count, 64u);

  // A new board opened as PF 1 of two, whose reply leaves out queue counts: a single 32-byte
  // element comes back, so tx_queue_count stays 0.
  ASSERT_NO_FATAL_FAILURE(Start("fw_reports_queues = 0\nfunctions = 2\n", 1));
  // assign resets both the size and the contents, undoing the earlier resize to needed.
  buffer.assign(1536, 0);
  ASSERT_EQ(quarv_aq_discover_capabilities(hw_, buffer.data(), 1536, &needed, QUARV_AQC_FUNCTION_CAPABILITIES, nullptr),
            QUARV_SUCCESS);
  EXPECT_EQ(needed, 32);
  EXPECT_EQ(hw_->function_capabilities.tx_queue_count, 0u);
  EXPECT_EQ(hw_->function_capabilities.mdio_port, 1u) << "PF 1's port";
}

// The firmware claims 1000 elements, but 96 bytes hold only three. The parser must stop at the
// buffer's end, yet still read the queue counts from the elements inside it and mark the record
// parsed.
TEST_F(QuarvCommandTest, AClaimedCountBeyondTheReplyIsNotWalked) {
  ASSERT_NO_FATAL_FAILURE(Start("fault_cap_count = 1000\n"));
  // Exactly the caller's buffer: a walk past it would read beyond the allocation.
  std::vector<uint8_t> buffer(96, 0);
  uint16_t needed = 0;
  ASSERT_EQ(quarv_aq_discover_capabilities(hw_, buffer.data(), 96, &needed, QUARV_AQC_FUNCTION_CAPABILITIES, nullptr),
            QUARV_SUCCESS);
  EXPECT_EQ(hw_->function_capabilities.rx_queue_count, 64u);
  EXPECT_EQ(hw_->function_capabilities.parsed, QUARV_CAPABILITIES_PARSED);
}

// Feeds the parser a hand-built list of 32-byte elements and checks which fields each ID sets. An
// element with number 0 changes nothing, as with the second 0x18 and the first 0x63. A number
// other than 1 never clears a set flag. A later element overwrites a shared field, so queue_base
// ends at 48 from 0x42 rather than 32 from 0x41.
TEST(QuarvCapabilityParserTest, ElementsIntoTheRecord) {
  // Holds only the fields the parser reads; each is copied to a fixed offset in its slot below.
  struct Element {
    uint16_t id;
    uint32_t number, logical, physical;
  };
  const Element list[] = {
      {0x01, 11, 0, 0},  {0x05, 15, 0, 0},  {0x12, 1, 0, 0},    {0x14, 2, 0, 0},    {0x13, 7, 8, 0},
      {0x18, 1, 4, 5},   {0x18, 0, 9, 9},   {0x40, 33, 6, 0},   {0x41, 16, 0, 32},  {0x42, 8, 0, 48},
      {0x45, 3, 2, 0},   {0x61, 0, 0, 29},  {0x61, 0, 0, 30},   {0x62, 0, 0, 0},    {0x63, 0, 9, 9},
      {0x63, 1, 2, 4},   {0xF2, 1, 0, 0},   {0x99, 1, 1, 1},
  };
  // Zero-filled so each slot's unused bytes, 2 to 3 and 16 to 31, read as zero.
  std::vector<uint8_t> bytes(sizeof(list) / sizeof(list[0]) * 32, 0);
  for (size_t i = 0; i < sizeof(list) / sizeof(list[0]); ++i) {
    // ID at byte 0, number at 4, logical ID at 8 and physical ID at 12, each copied in host byte
    // order.
    memcpy(&bytes[i * 32], &list[i].id, 2);
    memcpy(&bytes[i * 32 + 4], &list[i].number, 4);
    memcpy(&bytes[i * 32 + 8], &list[i].logical, 4);
    memcpy(&bytes[i * 32 + 12], &list[i].physical, 4);
  }
  // Built but not opened; only its hardware record is handed to the parser.
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  quarv_hw *hw = board.hw.get();
  // Preset so the 0x14 element, whose number is 2, can show it leaves a set flag alone.
  hw->function_capabilities.flag_14 = 1;
  // The count passed is the number of elements, 18, not a byte length.
  quarv_parse_discover_capabilities(hw, bytes.data(), sizeof(list) / sizeof(list[0]), QUARV_AQC_FUNCTION_CAPABILITIES);
  const quarv_capabilities &caps = hw->function_capabilities;
  EXPECT_EQ(caps.value_01, 11u);
  EXPECT_EQ(caps.value_05, 15u);
  EXPECT_EQ(caps.flag_12, 1);
  EXPECT_EQ(caps.flag_14, 1) << "a number other than 1 never clears a flag";
  EXPECT_EQ(caps.number_13, 7u);
  EXPECT_EQ(caps.logical_id_13, 8u);
  EXPECT_EQ(caps.flag_18, 1);
  EXPECT_EQ(caps.physical_id_18, 5u) << "the element with number 0 changed nothing";
  EXPECT_EQ(caps.flag_40, 1);
  EXPECT_EQ(caps.count_40, 128u) << "register 0x1C0AC0 bit 16 clear";
  EXPECT_EQ(caps.rx_queue_count, 16u);
  EXPECT_EQ(caps.tx_queue_count, 8u);
  EXPECT_EQ(caps.queue_base, 48u) << "the later element wins";
  EXPECT_EQ(caps.flag_45, 1);
  // Physical ID 29 sets its region flag, while the 30 in the next element sets none; the memcmp
  // below confirms entries 0 to 28 stay clear.
  EXPECT_EQ(caps.queue_region_flags[29], 1);
  EXPECT_EQ(caps.second_region_flags[0], 1);
  uint8_t none[QUARV_QUEUE_REGIONS] = {};
  EXPECT_EQ(memcmp(caps.queue_region_flags, none, 29), 0) << "physical ID 30 changed nothing";
  EXPECT_EQ(caps.mdio_port, 4u);
  EXPECT_EQ(caps.mdio_port_logical_id, 2u);
  EXPECT_EQ(caps.flag_f2, 1);
  EXPECT_EQ(caps.parsed, QUARV_CAPABILITIES_PARSED);
  // Parsing with the function-list ID touches only the function record.
  EXPECT_EQ(hw->device_capabilities.parsed, 0u);
}

// Opened as PF 1 of two, the board first reads its port address. It then writes a new address
// through the access command and reads it back byte for byte.
TEST_F(QuarvCommandTest, PortAddressByFunction) {
  ASSERT_NO_FATAL_FAILURE(Start("functions = 2\n", 1));
  uint8_t address[6] = {};
  ASSERT_EQ(quarv_read_port_mac_address(hw_, address), QUARV_SUCCESS);
  const uint8_t expected[6] = {0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0x01};
  EXPECT_EQ(memcmp(address, expected, 6), 0);
  uint8_t changed[6] = {0x02, 0, 0, 0, 0, 0x42};
  ASSERT_EQ(quarv_aq_access_mac_address(hw_, 1, changed, nullptr), QUARV_SUCCESS);
  ASSERT_EQ(quarv_read_port_mac_address(hw_, address), QUARV_SUCCESS);
  EXPECT_EQ(memcmp(address, changed, 6), 0);
}

// With the partner pausing, the status carries PHY type 21, speed 4 and flag bit 5, and type 21
// maps to class 3 in the table test below. A refresh with events off keeps the prior record in
// previous_link_status. With no partner, the link fields read all zero. When the firmware fails
// the refresh, the link reads down with class 0 and link_status_needed set.
TEST_F(QuarvCommandTest, LinkStatusAndItsRoutines) {
  ASSERT_NO_FATAL_FAILURE(Start("partner_pause = 3\n"));
  quarv_link_status link = {};
  ASSERT_EQ(quarv_aq_get_link_status(hw_, 1, &link, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(link.phy_type, 21u);
  EXPECT_EQ(link.link_speed, 4u);
  EXPECT_EQ(link.link_flags, QUARV_LINK_UP | 0x20u | QUARV_LINK_MEDIA_PRESENT) << "bit 5: the partner pauses";
  EXPECT_EQ(link.autoneg_flags, 0x0D);
  EXPECT_EQ(link.events_enabled, 1);
  EXPECT_EQ(quarv_aq_link_is_up(hw_), 1);
  EXPECT_EQ(quarv_aq_link_speed_class(hw_), 3u);
  // A null out record still refreshes hw_->link_status.
  ASSERT_EQ(quarv_aq_get_link_status(hw_, 0, nullptr, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(hw_->link_status.events_enabled, 0);
  EXPECT_EQ(hw_->previous_link_status.events_enabled, 1) << "the record before the refresh";

  // link_is_up refreshes the status itself, so the record fields are checked after it.
  ASSERT_NO_FATAL_FAILURE(Start("link_partner = 0\n"));
  EXPECT_EQ(quarv_aq_link_is_up(hw_), 0);
  EXPECT_EQ(hw_->link_status.link_flags, 0);
  EXPECT_EQ(hw_->link_status.link_speed, 0u);

  // Makes the firmware answer opcode 0x0607 with return value 1, so every status refresh fails.
  ASSERT_NO_FATAL_FAILURE(Start("fault_aq_retval = 0x0607:1\n"));
  EXPECT_EQ(quarv_aq_link_is_up(hw_), 0) << "a failed refresh";
  EXPECT_EQ(quarv_aq_link_speed_class(hw_), 0u);
  EXPECT_EQ(hw_->link_status_needed, 1);
}

// The expected class is indexed by PHY type from 0 through 28; types that map to no class give 0,
// as does the out-of-range 0xFF below.
TEST(QuarvLinkSpeedClassTest, ByPhyType) {
  const uint32_t classes[] = {2, 2, 3, 3, 4, 3, 3, 0, 4, 4, 4, 3, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 4, 4, 4, 0, 0};
  for (uint32_t phy = 0; phy < sizeof(classes) / sizeof(classes[0]); ++phy) {
    // A zeroed record with only phy_type set shows the class comes from that field alone, with no
    // board or command.
    quarv_hw hw{};
    hw.link_status.phy_type = phy;
    EXPECT_EQ(quarv_aq_link_speed_class(&hw), classes[phy]) << phy;
  }
  quarv_hw hw{};
  hw.link_status.phy_type = 0xFF;
  EXPECT_EQ(quarv_aq_link_speed_class(&hw), 0u);
}

}  // namespace
