// The shared routines: MAC types, the shared-code initialisation, the MAC address check, the
// descriptor dump, the packet-type self-check, the PF reset, the media class and the queue
// regions.
#include <gtest/gtest.h>

#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Each vendor:device pair maps to a MAC type. The only pair with a vendor other than 0x8086 is
// refused with DEVICE_NOT_SUPPORTED and left UNKNOWN.
TEST(QuarvMacTypeTest, VendorAndDeviceIds) {
  struct Case {
    uint16_t vendor, device;
    uint32_t mac_type;
    int status;
  } cases[] = {
      {0x8086, 0x1580, QUARV_MAC_PF, 0},      {0x8086, 0x1571, QUARV_MAC_VF, 0},
      {0x8086, 0x1234, QUARV_MAC_GENERIC, 0}, {0x8086, 0x154B, QUARV_MAC_PF, 0},
      {0x8086, 0x157E, QUARV_MAC_GENERIC, 0}, {0x8086, 0x157F, QUARV_MAC_PF, 0},
      {0x8086, 0x1585, QUARV_MAC_PF, 0},      {0x8086, 0x1586, QUARV_MAC_GENERIC, 0},
      {0x8086, 0xFAFA, QUARV_MAC_PF, 0},      {0x8086, 0xFAFB, QUARV_MAC_VF, 0},
      {0x8086, 0x154C, QUARV_MAC_VF, 0},      {0x1234, 0x1572, QUARV_MAC_UNKNOWN, QUARV_ERR_DEVICE_NOT_SUPPORTED},
  };
  for (const Case &c : cases) {
    // A zeroed record per case, so only the two ids differ.
    quarv_hw hw{};
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    EXPECT_EQ(quarv_set_mac_type(&hw), c.status) << std::hex << c.vendor << ":" << c.device;
    EXPECT_EQ(hw.mac_type, c.mac_type) << std::hex << c.vendor << ":" << c.device;
  }
}

// Generic, VF and foreign-vendor ids all fail shared-code init. link_status_needed is still set to
// 1 in each case.
TEST(QuarvMacTypeTest, OnlyAPhysicalFunctionPassesTheSharedCode) {
  struct Case {
    uint16_t vendor, device;
  } cases[] = {{0x8086, 0x1234}, {0x8086, 0x1571}, {0x1234, 0x1572}};
  for (const Case &c : cases) {
    quarv_hw hw{};
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    EXPECT_EQ(quarv_init_shared_code(&hw), QUARV_ERR_DEVICE_NOT_SUPPORTED) << std::hex << c.device;
    EXPECT_EQ(hw.link_status_needed, 1);
  }
}

// Size code 3 gives an sr_size of 4096 and a non-blank NVM, along with an nvm_timeout of 18000.
TEST(QuarvSharedCodeTest, APhysicalFunctionReadsItsNvmSizeAndMode) {
  {
    QuarvBoard board(QuarvIni("sr_size_code = 3\n"));
    ASSERT_TRUE(board.ok()) << board.error();
    EXPECT_EQ(quarv_init_shared_code(board.hw.get()), QUARV_SUCCESS);
    EXPECT_EQ(board.hw->mac_type, QUARV_MAC_PF);
    EXPECT_EQ(board.hw->sr_size, 4096);
    EXPECT_EQ(board.hw->nvm_timeout, 18000u);
    EXPECT_EQ(board.hw->blank_mode, 0);
  }
  // A blank NVM fails init with BLANK_MODE but still records blank_mode and an sr_size of 16384.
  QuarvBoard blank(QuarvIni("blank_nvm = 1\n"));
  ASSERT_TRUE(blank.ok()) << blank.error();
  EXPECT_EQ(quarv_init_shared_code(blank.hw.get()), QUARV_ERR_NVM_BLANK_MODE);
  EXPECT_EQ(blank.hw->blank_mode, 1);
  EXPECT_EQ(blank.hw->sr_size, 16384);
  EXPECT_NE(blank.Printed().find("quarv_init_nvm: NVM init error: unsupported blank mode.\n"), std::string::npos);
  // Blank, ownership is nobody's to give: acquire and release do nothing.
  EXPECT_EQ(quarv_acquire_nvm(blank.hw.get(), QUARV_RESOURCE_READ), QUARV_SUCCESS);
  EXPECT_EQ(quarv_release_nvm(blank.hw.get()), QUARV_SUCCESS);
  EXPECT_EQ(blank.Counter("nic0.aq.commands"), 0u);
}

// A set low bit in the first byte counts as multicast, and broadcast is caught by the same check.
// All zeros is refused, while 0x02 in the first byte and a nonzero last byte both pass.
TEST(QuarvMacAddressTest, TheFiveEdges) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  struct Case {
    uint8_t address[6];
    int status;
    const char *text;
  } cases[] = {
      {{0x01, 0, 0, 0, 0, 0}, QUARV_ERR_INVALID_MAC_ADDR, "quarv_validate_mac_addr: MAC address is multicast\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, QUARV_ERR_INVALID_MAC_ADDR, "quarv_validate_mac_addr: MAC address is multicast\n"},
      {{0, 0, 0, 0, 0, 0}, QUARV_ERR_INVALID_MAC_ADDR, "quarv_validate_mac_addr: MAC address is all zeros\n"},
      {{0, 0, 0, 0, 0, 1}, QUARV_SUCCESS, nullptr},
      {{0x02, 0, 0, 0, 0, 0}, QUARV_SUCCESS, nullptr},
  };
  for (const Case &c : cases) {
    // Only the output printed by this call is examined, so earlier cases cannot satisfy the
    // search.
    size_t before = board.Printed().size();
    EXPECT_EQ(quarv_validate_mac_addr(c.address), c.status);
    std::string printed = board.Printed().substr(before);
    EXPECT_NE(printed.find("Entering quarv_validate_mac_addr\n"), std::string::npos);
    if (c.text) EXPECT_NE(printed.find(c.text), std::string::npos) << c.text;
    else EXPECT_EQ(printed.find("MAC address is"), std::string::npos);
  }
}

// With datalen 20 the buffer is printed as 32-bit little-endian words, four per line. Bytes 00 01
// 02 03 appear as 03020100, and the second line holds bytes 16-19 followed by three zero words.
TEST(QuarvDumpTest, APartialLastLineShowsZeros) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  quarv_aq_descriptor d;
  quarv_aq_fill_default_descriptor(&d, 0x0701);
  d.datalen = 20;
  d.cookie_high = 0x11111111;
  d.param1 = 0x22222222;
  d.addr_low = 0x33333333;
  uint8_t buffer[20];
  for (uint8_t i = 0; i < sizeof(buffer); ++i) buffer[i] = i;
  quarv_dump_aq_descriptor(board.hw.get(), QUARV_DEBUG_MASK_AQ_DUMP, &d, buffer);
  EXPECT_NE(board.Printed().find("AQ CMD: opcode 0x0701, flags 0x6000, datalen 0x0014, retval 0x0000\n"
                             "\tcookie (h,l) 0x11111111 0x00000000\n"
                             "\tparam (0,1)  0x00000000 0x22222222\n"
                             "\taddr (h,l)   0x00000000 0x33333333\n"
                             "AQ CMD Buffer:\n"
                             "\t0x0000  03020100 07060504 0B0A0908 0F0E0D0C\n"
                             "\t0x0010  13121110 00000000 00000000 00000000\n"),
            std::string::npos)
      << board.Printed();
  // Without the area in the record's mask, or without a descriptor, nothing is printed.
  size_t before = board.Printed().size();
  // A mask of 0x1 lacks the AQ_DUMP area, and the full mask with a null descriptor also prints
  // nothing.
  board.hw->debug_mask = 0x1;
  quarv_dump_aq_descriptor(board.hw.get(), QUARV_DEBUG_MASK_AQ_DUMP, &d, buffer);
  board.hw->debug_mask = 0xFFFFFFFF;
  quarv_dump_aq_descriptor(board.hw.get(), QUARV_DEBUG_MASK_AQ_DUMP, nullptr, buffer);
  EXPECT_EQ(board.Printed().size(), before);
}

TEST(QuarvPtypeTest, SelfCheckFindsTheTableWhole) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  // The self-check walks 256 entries and prints no complaint.
  EXPECT_EQ(quarv_internally_validate_ptype_table(), 256);
  std::string log = board.Printed();
  EXPECT_NE(log.find("quarv_internally_validate_ptype_table: internally_validate_ptype_table\n"
                     "quarv_internally_validate_ptype_table: Table size:  0x100\n"),
            std::string::npos);
  EXPECT_EQ(log.find("contains ptype"), std::string::npos);
  // The low byte of each sampled entry equals its index, as with 0xC40318 at index 24 (0x18).
  EXPECT_EQ(quarv_ptype_table[1], 0x400101u);
  EXPECT_EQ(quarv_ptype_table[2], 0x540102u);
  EXPECT_EQ(quarv_ptype_table[24], 0xC40318u);
  EXPECT_EQ(quarv_ptype_table[255], 0xFFu);
}

// The reset takes at least the 2 s settling wait and finishes within 2.6 s. It leaves the prepare,
// mode and done registers set and the software-reset bit cleared.
TEST(QuarvPfResetTest, Completes) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  const uint64_t start = board.NowUs();
  EXPECT_EQ(quarv_pf_reset(board.hw.get()), QUARV_SUCCESS);
  EXPECT_GE(board.NowUs() - start, 2000000u) << "the settling wait";
  EXPECT_LT(board.NowUs() - start, 2600000u) << "one poll interval at most before the bit cleared";
  EXPECT_EQ(board.Bar0(QUARV_REG_PF_RESET_PREPARE), QUARV_PF_RESET_PREPARE_BIT);
  EXPECT_EQ(board.Bar0(QUARV_REG_PF_RESET_MODE), QUARV_PF_RESET_MODE_VALUE);
  EXPECT_EQ(board.Bar0(QUARV_REG_PF_RESET_DONE), QUARV_PF_RESET_DONE_BIT);
  EXPECT_EQ(board.Bar0(QUARV_REG_PF_SOFTWARE_RESET), 0u);
}

// The board is built as function 1 of two. A pf_id of 0 is replaced by 1 from the function number,
// and the stuck bit is read once when set and then on each of the ten polls, at least 500001 us
// apart.
TEST(QuarvPfResetTest, GivesUpAfterTenPolls) {
  QuarvBoard stuck(QuarvIni("fault_pfr_stuck = 1\nfunctions = 2\n"), quarv_test::kPfDevice, 1);
  ASSERT_TRUE(stuck.ok()) << stuck.error();
  stuck.hw->pf_id = 0;
  const uint64_t start = stuck.NowUs();
  EXPECT_EQ(quarv_pf_reset(stuck.hw.get()), QUARV_ERR_RESET_FAILED);
  EXPECT_EQ(stuck.hw->pf_id, 1) << "taken from the function number";
  EXPECT_EQ(stuck.Count(false, QUARV_REG_PF_SOFTWARE_RESET), 1u + QUARV_PF_RESET_POLLS) << "the set and ten polls";
  EXPECT_GE(stuck.NowUs() - start, 10u * 500001u);
  EXPECT_LT(stuck.NowUs() - start, 10u * 500001u + 100000u);
  // On failure the done register is never written.
  EXPECT_EQ(stuck.Count(true, QUARV_REG_PF_RESET_DONE), 0u) << "no final write on failure";
  EXPECT_NE(stuck.Printed().find("quarv_pf_reset: PF reset polling failed to complete.\n"), std::string::npos);
}

TEST(QuarvMediaClassTest, ByPhyType) {
  struct Case {
    uint32_t phy_type, media;
  } cases[] = {{1, QUARV_MEDIA_SERDES},  {4, QUARV_MEDIA_SERDES}, {5, QUARV_MEDIA_UNKNOWN}, {10, QUARV_MEDIA_COPPER},
               {11, QUARV_MEDIA_COPPER}, {17, QUARV_MEDIA_COPPER}, {19, QUARV_MEDIA_COPPER}, {20, QUARV_MEDIA_FIBRE},
               {22, QUARV_MEDIA_COPPER}, {24, QUARV_MEDIA_COPPER}, {25, QUARV_MEDIA_FIBRE}, {26, QUARV_MEDIA_FIBRE},
               {27, QUARV_MEDIA_UNKNOWN}, {0, QUARV_MEDIA_UNKNOWN}};
  // Only phy_type is set, so the class comes from that field alone.
  for (const Case &c : cases) {
    quarv_hw hw{};
    hw.link_status.phy_type = c.phy_type;
    EXPECT_EQ(quarv_get_media_class(&hw), c.media) << c.phy_type;
  }
}

// After Open, the first media-class call issues one admin command to refresh the link and clears
// link_status_needed. The second call reads the stored record without sending anything.
TEST(QuarvMediaClassTest, RefreshesTheLinkWhenNeeded) {
  QuarvBoard board(QuarvIni("phy_type = 10\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  ASSERT_EQ(board.Open(), QUARV_SUCCESS);
  uint64_t commands = board.Counter("nic0.aq.commands");
  EXPECT_EQ(quarv_get_media_class(board.hw.get()), QUARV_MEDIA_COPPER);
  EXPECT_EQ(board.Counter("nic0.aq.commands"), commands + 1);
  EXPECT_EQ(board.hw->link_status_needed, 0);
  EXPECT_EQ(quarv_get_media_class(board.hw.get()), QUARV_MEDIA_COPPER);
  EXPECT_EQ(board.Counter("nic0.aq.commands"), commands + 1) << "no refresh while the record is current";
}

TEST(QuarvQueueRegionTest, OnlyTakingPartRegionsOfTheOwner) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  quarv_hw *hw = board.hw.get();
  // Regions 0, 2 and 29 are marked as taking part.
  hw->function_capabilities.queue_region_flags[0] = 1;
  hw->function_capabilities.queue_region_flags[2] = 1;
  hw->function_capabilities.queue_region_flags[29] = 1;
  // Region 2 belongs to another owner; the others read 0x0000A000 (owner 0).
  board.on_read = [](uint32_t offset, uint32_t *value) {
    if (offset >= QUARV_REG_QUEUE_REGION && offset < QUARV_REG_QUEUE_REGION + 4 * QUARV_QUEUE_REGIONS)
      *value = offset == QUARV_REG_QUEUE_REGION + 8 ? 0x1 : 0xA000;
  };
  // Only regions 0 and 29 are written, because region 2's owner field differs. For example, 0xA000
  // with bits 12-15 set to 0x15 & 0xF = 5 becomes 0x5000.
  EXPECT_EQ(quarv_set_queue_region_field(hw, 0x15), QUARV_SUCCESS);
  std::vector<QuarvBoard::Access> writes;
  for (const auto &a : board.accesses)
    if (a.write) writes.push_back(a);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, QUARV_REG_QUEUE_REGION);
  EXPECT_EQ(writes[0].value, 0x5000u) << "bits 12-15 take the value's low four bits";
  EXPECT_EQ(writes[1].offset, QUARV_REG_QUEUE_REGION + 4 * 29);
  board.accesses.clear();
  // The check returns success after a single register read, without writing anything.
  EXPECT_EQ(quarv_check_queue_regions(hw), QUARV_SUCCESS);
  ASSERT_EQ(board.accesses.size(), 1u) << "stops at the first match";
  EXPECT_FALSE(board.accesses[0].write);
}

}  // namespace
