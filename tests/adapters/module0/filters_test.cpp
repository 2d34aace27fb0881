// The gigabit module's receive filters, congestion notification, wake-up registers, interrupt
// vectors and MSI-X table through the adapter API on simulated controllers: the five-tuple
// filter registers entry by entry, the receive-address filter's bounds and the search through
// the receive addresses, the ethertype filter and its enables on type 62, the per-packet header
// block's change flag, and what each type answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/handle_settings.h"
#include "tests/support/gigabit_module_board.h"
#include "uefi/cpu.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Status values the module returns, kept as raw numbers so that each case can be matched exactly.
constexpr AdlStatus kNotImplemented = 0xC86A0003u, kNotSupported = 0xC86A2026u, kInitializationFailed = 0xC86A8001u;
// Bases of the five-tuple filters' control, port and extension registers; filter n sits at base +
// 4 * n, so filter 3 is read at +12 and filter 7 at +28.
constexpr uint32_t kControl = 0x59E0, kPort = 0x5A80, kExtension = 0x5AA0;
// CTRL_EXT bit 29 follows congestion notification; the two BCN registers and the ethertype filter
// registers, one 32-bit register per filter, are checked by the congestion tests.
constexpr uint32_t kCtrlExt = 0x0018, kBcnControl = 0xB200, kBcnTransmit = 0x35A4, kEthertype = 0x5CB0;
// Physical base at which the simulated board maps the MSI-X table; 32-bit entry n lies at base + 4
// * n.
constexpr uint64_t kMsixBar = 0xF7E20000;

// Filter 3 of a type-64 controller, set up from one entry (the others empty) after the filter's
// registers held `before`.
struct Registers {
  // The three registers of one tuple filter, compared as a whole for each case.
  uint32_t control, port, extension;
};

// Each case seeds filter 3 with kHeld, hands the module a list in which only entry 3 is set, and
// checks what programming leaves in that filter's three registers.
TEST(GigabitTupleFilterTest, EachEntryProgramsClearsOrLeavesItsFilter) {
  // The values preloaded into filter 3; rows that expect exactly these show that the entry neither
  // programmed nor cleared the filter.
  constexpr Registers kHeld = {0x00050111, 0xE0001234 | 0x0FFC0000 | 1u << 17, 0xFFFFFFFF};
  // What a clear leaves: control 0, the port register down to 0x0FFC0000 and bit 17 (0xE0001234 is
  // gone), and the extension register with its low 19 bits zero.
  constexpr Registers kCleared = {0, 0x0FFC0000 | 1u << 17, 0xFFF80000};
  struct Case {
    const char *name;
    // queue, mask, priority and queue_enable go into ModuleFields 0 to 3 in that order; clear
    // becomes the entry's ClearFilter and clear_all becomes the set's ClearAllFirst.
    uint8_t protocol, queue, mask, priority, queue_enable, clear;
    uint16_t port;
    uint8_t clear_all;
    // In these rows the control register's low byte is the IP protocol number (6 TCP, 17 UDP, 132
    // SCTP, 0 for an unknown selector), the queue sits from bit 16, and bit 8 appears only with
    // queue_enable 1; the port register holds the port byte-swapped (21 gives 0x1500, 0x1234 gives
    // 0x3412) under the priority in the top three bits (3 gives 0x60000000), with 0x0FFC0000 kept.
    Registers after;
  } cases[] = {
      {"TCP to queue 1", 0, 1, 0, 1, 1, 0, 21, 0, {0x00010106, 0x20001500 | 0x0FFC0000, 0xFFFFFFFF}},
      {"UDP, protocol and port not compared", 1, 2, 0x18, 3, 1, 0, 0x1234, 0,
       {0x10020111, 0x60023412 | 0x0FFC0000, 0xFFFFFFFF}},
      {"SCTP without queue enable", 2, 5, 0, 0, 2, 0, 80, 0, {0x00050084, 0x00005000 | 0x0FFC0000, 0xFFFFFFFF}},
      {"an unknown protocol selector", 3, 0, 0, 0, 1, 0, 80, 0, {0x00000100, 0x00005000 | 0x0FFC0000, 0xFFFFFFFF}},
      {"port 0 leaves the filter", 0, 1, 0, 1, 1, 0, 0, 0, kHeld},
      {"clear 1 clears it", 0, 1, 0, 1, 1, 1, 21, 0, kCleared},
      {"clear 2 leaves it", 0, 1, 0, 1, 1, 2, 21, 0, kHeld},
      {"clear-all first, then port 0", 0, 1, 0, 1, 1, 0, 0, 1, kCleared},
      {"clear-all first, then programmed", 0, 1, 0, 1, 1, 0, 21, 1, {0x00010106, 0x20001500 | 0x0FFC0000, 0xFFF81FFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh board per case, so no case sees another case's registers.
    ModuleBoard b(Board("server", 0x150E));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Seeded after open, so these are the values the module finds when it programs.
    b.SetBar0(kControl + 12, kHeld.control);
    b.SetBar0(kPort + 12, kHeld.port);
    b.SetBar0(kExtension + 12, kHeld.extension);
    // Eight zeroed entries: the zero destination port of every other entry leaves its filter
    // alone, as the port-0 row shows for entry 3.
    std::vector<AdlFiveTupleFilter> filters(8);
    AdlFiveTupleFilter &f = filters[3];
    f.DestinationPort = c.port;
    f.Protocol = c.protocol;
    f.ModuleFields[0] = c.queue;
    f.ModuleFields[1] = c.mask;
    f.ModuleFields[2] = c.priority;
    f.ModuleFields[3] = c.queue_enable;
    f.ClearFilter = c.clear;
    AdlTupleFilterSet set = {};
    set.Filters = filters.data();
    set.ClearAllFirst = c.clear_all;
    // The list must be generated on the handle before setup with enable 1; setup with 1 and no
    // list fails, as the next test checks.
    ASSERT_EQ(AdlGenerateTupleFilterSet(b.handle, &set, 1), ADL_SUCCESS);
    ASSERT_EQ(_AdlGavraSetupTupleFilters(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kControl + 12), c.after.control);
    EXPECT_EQ(b.Bar0(kPort + 12), c.after.port);
    // Programming alone leaves the extension register at 0xFFFFFFFF; after a clear-all it drops to
    // 0xFFF80000, and programming then sets its low 13 bits, giving 0xFFF81FFF.
    EXPECT_EQ(b.Bar0(kExtension + 12), c.after.extension);
  }
}

// Only enables 0 and 1 are accepted, and 0 clears the filters up to filter 7; type 62 counts eight
// filters for argument 0 and none for 1 and 2, while type 64 counts eight for 1.
TEST(GigabitTupleFilterTest, EnablesOtherThanOnAndOffFailAndTypeSixtyTwoHasNoFilters) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // No list has been generated on this handle yet, so even a valid enable fails.
  EXPECT_EQ(_AdlGavraSetupTupleFilters(b.handle, 1), kInitializationFailed) << "on without a list";
  EXPECT_EQ(_AdlGavraSetupTupleFilters(b.handle, 2), kInitializationFailed);
  // A nonzero control in filter 7 makes it visible that the off path reaches the last filter.
  b.SetBar0(kControl + 28, 0x106);
  ASSERT_EQ(_AdlGavraSetupTupleFilters(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kControl + 28), 0u) << "off clears filter 7 too";
  EXPECT_EQ(AdlGetMaxFilterCount(b.handle, 1), 8u);

  ModuleBoard po(Board("server", 0x10C9));
  ASSERT_TRUE(po.ok()) << po.error();
  ASSERT_EQ(po.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetMaxFilterCount(po.handle, 0), 8u);
  EXPECT_EQ(AdlGetMaxFilterCount(po.handle, 1), 0u);
  EXPECT_EQ(AdlGetMaxFilterCount(po.handle, 2), 0u);
}

// The same filter reprogrammed without a clear: its old protocol and queue do not mix into the
// new ones.
TEST(GigabitTupleFilterTest, ReprogrammingAFilterReplacesItsProtocolAndQueue) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  std::vector<AdlFiveTupleFilter> filters(8);
  filters[0].DestinationPort = 53;
  filters[0].Protocol = ADL_TUPLE_PROTOCOL_UDP;
  filters[0].ModuleFields[0] = 6;
  filters[0].ModuleFields[1] = 0x10;
  filters[0].ModuleFields[3] = 1;
  AdlTupleFilterSet set = {};
  set.Filters = filters.data();
  ASSERT_EQ(AdlGenerateTupleFilterSet(b.handle, &set, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupTupleFilters(b.handle, 1), ADL_SUCCESS);
  // UDP (0x11) with bit 8, queue 6 from bit 16, and mask 0x10 showing as bit 28.
  ASSERT_EQ(b.Bar0(kControl), 0x10060111u);
  filters[0].Protocol = ADL_TUPLE_PROTOCOL_TCP;
  filters[0].ModuleFields[0] = 1;
  filters[0].ModuleFields[1] = 0;
  ASSERT_EQ(AdlGenerateTupleFilterSet(b.handle, &set, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupTupleFilters(b.handle, 1), ADL_SUCCESS);
  // If the old fields were OR-ed into the new ones, the register would read 0x10070117: protocol
  // 0x11 | 0x06 = 0x17 (23), queue 6 | 1 = 7, and bit 28 left over from mask 0x10.
  EXPECT_EQ(b.Bar0(kControl), 0x00010106u) << "TCP to queue 1, not protocol 23 on queue 7";
}

// The defaults are one TCP entry with addresses and ports 20 and 21 that both programs and clears,
// with ClearAllFirst set.
TEST(GigabitTupleFilterTest, TheDefaultsAreOneClearingTestEntryWithClearAll) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // Baseline of live pool blocks, so that the check at the end sees exactly one more block after
  // the defaults are set and read back.
  const uint64_t live = b.SavedCounter("pool.live_blocks");
  ASSERT_EQ(_AdlGavraSetTupleFilterDefaults(b.handle), ADL_SUCCESS);
  std::vector<AdlFiveTupleFilter> filters(8);
  AdlTupleFilterSet set = {};
  set.Filters = filters.data();
  // The handle's stored list is copied into the caller's eight entries.
  ASSERT_EQ(AdlGetTupleFilterSet(b.handle, &set), ADL_SUCCESS);
  EXPECT_EQ(set.ClearAllFirst, 1);
  const AdlFiveTupleFilter &f = filters[0];
  EXPECT_EQ(f.SourceAddress, 20u);
  EXPECT_EQ(f.DestinationAddress, 21u);
  EXPECT_EQ(f.SourcePort, 20u);
  EXPECT_EQ(f.DestinationPort, 21u);
  EXPECT_EQ(f.Protocol, ADL_TUPLE_PROTOCOL_TCP);
  EXPECT_EQ(f.ModuleFields[0], 1);
  EXPECT_EQ(f.ModuleFields[2], 1);
  EXPECT_EQ(f.ModuleFields[3], 1);
  EXPECT_EQ(f.ClearFilter, 1);
  // Only entry 0 carries the defaults.
  EXPECT_EQ(filters[1].DestinationPort, 0u);
  // The list handed over is the module's to free; the handle keeps its own copy.
  EXPECT_EQ(b.SavedCounter("pool.live_blocks"), live + 1);
}

// Valid indexes run below 24 on types 62 and 64, and below 8 on type 60 and the 0x10D3 part; an
// accepted address reads back with its valid flag set.
TEST(GigabitReceiveAddressFilterTest, TheIndexBoundIsTwentyFourOnTheServerPartsAndEightBefore) {
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t index;
    AdlStatus status;
  } cases[] = {
      {"server", 0x10C9, 24, ADL_INVALID_PARAMETER}, {"server", 0x10C9, 23, ADL_SUCCESS},
      {"server", 0x150E, 24, ADL_INVALID_PARAMETER}, {"server", 0x150E, 17, ADL_SUCCESS},
      {"server", 0x10A7, 8, ADL_INVALID_PARAMETER},  {"server", 0x10A7, 7, ADL_SUCCESS},
      {"pcie", 0x10D3, 8, ADL_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " index " << c.index);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    EXPECT_EQ(AdlSetFlexibleFilter(b.handle, c.index, const_cast<uint8_t *>(address)), c.status);
    // An index at the bound is refused outright, so nothing is read back for those rows.
    if (c.status != ADL_SUCCESS) continue;
    uint8_t read[6] = {};
    uint8_t valid = 0;
    (void)AdlGetReceiveAddress(b.handle, c.index, read, nullptr, &valid);
    EXPECT_EQ(std::memcmp(read, address, 6), 0);
    EXPECT_EQ(valid, 1);
    // A null address is refused even at an index that has just taken one.
    EXPECT_EQ(AdlSetFlexibleFilter(b.handle, c.index, nullptr), ADL_INVALID_PARAMETER);
  }
}

TEST(GigabitReceiveAddressFilterTest, AnAddressIsFoundInItsPoolOnly) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  // AdlSetReceiveAddress fills entry 5, whose registers sit at 0x5400 + 8 * 5: the low word at
  // 0x5428, and the high word, holding the valid bit and the pool bits, at 0x542C.
  ASSERT_EQ(AdlSetReceiveAddress(b.handle, address, 5), ADL_SUCCESS);
  // Pool 2: bit 18 + 2 of the entry's high word.
  b.SetBar0(0x5400 + 8 * 5 + 4, b.Bar0(0x5400 + 8 * 5 + 4) | 1u << 20);
  EXPECT_TRUE(AdlFindReceiveAddress(b.handle, address, 2));
  // The pool layout of this part has one second value: any pool number also stands for pool 0.
  EXPECT_FALSE(AdlFindReceiveAddress(b.handle, address, 3));
  uint8_t other[6];
  std::memcpy(other, address, 6);
  other[5] ^= 1;
  // Changing one bit of the address misses, even in the right pool.
  EXPECT_FALSE(AdlFindReceiveAddress(b.handle, other, 2));
  // Clearing bits 18 to 25 removes every pool bit, leaving the entry in pool 0 only.
  b.SetBar0(0x5400 + 8 * 5 + 4, b.Bar0(0x5400 + 8 * 5 + 4) & ~(0xFFu << 18));
  EXPECT_TRUE(AdlFindReceiveAddress(b.handle, address, 3)) << "pool 3 mod 1 is the entry's pool 0";
  // Bit 31 of the high word is what makes the entry valid; without it the search skips the entry
  // for any pool.
  b.SetBar0(0x5400 + 8 * 5 + 4, b.Bar0(0x5400 + 8 * 5 + 4) & ~0x80000000u);
  EXPECT_FALSE(AdlFindReceiveAddress(b.handle, address, 0)) << "an entry that is not valid";
}

// Type 62 has 16 receive queues, so queue 17 folds to queue 1, while filter 9 folds to register 1
// at kEthertype + 4 and filter 8 to register 0.
TEST(GigabitCongestionTest, TheBcnFilterSteersByQueueAndFilterModuloTheirCounts) {
  ModuleBoard b(Board("server", 0x10C9));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetRxQueueCount(b.handle), 16u);
  // Register writes are recorded from here on, so that WritesTo can list each register's writes in
  // order.
  b.RecordWrites();
  ASSERT_EQ(AdlSetBcnQueueFilter(b.handle, 17, 9, 0x88F7, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kEthertype + 4), 0xA40188F7u) << "filter 9 is register 1, queue 17 is queue 1";
  // The 0x88F7 filter on register 1 programs the ethertype register only, with no BCN control
  // write.
  EXPECT_TRUE(b.WritesTo(kBcnControl).empty());

  (void)b.Log();
  // With ethertype 0x8886 on filter 0, the call also writes the BCN control (0x8886 in the high
  // half, 1 in the low half) and the BCN transmit register, and logs the pair.
  ASSERT_EQ(AdlSetBcnQueueFilter(b.handle, 2, 0, 0x8886, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kEthertype), 0xB4028886u);
  EXPECT_EQ(b.WritesTo(kBcnControl), std::vector<uint32_t>{0x88860001u});
  EXPECT_EQ(b.WritesTo(kBcnTransmit), std::vector<uint32_t>{3u});
  EXPECT_TRUE(b.Logged("Queue 2 and filter 0 for BCN\n"));

  // The recorded writes are dropped so that the disable's writes are seen alone.
  b.writes.clear();
  // Filter 8 folds to register 0, so disabling it clears what filter 0 programmed and writes 0 to
  // both BCN registers.
  ASSERT_EQ(AdlSetBcnQueueFilter(b.handle, 2, 8, 0x8886, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kEthertype), 0u);
  EXPECT_EQ(b.WritesTo(kBcnControl), std::vector<uint32_t>{0u});
  EXPECT_EQ(b.WritesTo(kBcnTransmit), std::vector<uint32_t>{0u});

  ModuleBoard other(Board("server", 0x150E));
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_EQ(other.Open(0), ADL_SUCCESS);
  // The BCN filter exists on type 62 only; type 64 answers not implemented.
  EXPECT_EQ(AdlSetBcnQueueFilter(other.handle, 1, 1, 0x8886, 1), kNotImplemented);
}

// Enabling on type 62 sets CTRL_EXT bit 29, writes 3 to BCN transmit and 0x88860000 to BCN
// control; disabling clears the bit and zeroes transmit.
TEST(GigabitCongestionTest, NotificationIsTypeSixtyTwosOnly) {
  ModuleBoard b(Board("server", 0x10C9));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.RecordWrites();
  ASSERT_EQ(_AdlGavraSetCongestionNotification(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrlExt) & 1u << 29, 1u << 29);
  EXPECT_EQ(b.WritesTo(kBcnTransmit), std::vector<uint32_t>{3u});
  // Unlike the queue filter's 0x88860001, the low bit stays clear here.
  EXPECT_EQ(b.WritesTo(kBcnControl), std::vector<uint32_t>{0x88860000u});
  b.writes.clear();
  ASSERT_EQ(_AdlGavraSetCongestionNotification(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrlExt) & 1u << 29, 0u);
  EXPECT_EQ(b.WritesTo(kBcnTransmit), std::vector<uint32_t>{0u});

  ModuleBoard other(Board("server", 0x150E));
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_EQ(other.Open(0), ADL_SUCCESS);
  other.RecordWrites();
  // On type 64 only the enable is refused; the disable succeeds without writing any register.
  EXPECT_EQ(_AdlGavraSetCongestionNotification(other.handle, 1), kNotSupported);
  EXPECT_EQ(_AdlGavraSetCongestionNotification(other.handle, 0), ADL_SUCCESS);
  EXPECT_TRUE(other.writes.empty());
}

// The per-packet header block: a new context is asked for only when more than the fields that
// change per packet moved.
TEST(GigabitOffloadSettingsTest, TheChangedFlagComesFromTheFieldsThatAskForANewContext) {
  // Each case edits one field of the second block, or none, and gives the Changed flag the module
  // should store for it.
  struct Case {
    const char *name;
    uint16_t device;
    void (*change)(AdlOffloadDescriptorParameters &);
    uint8_t changed;
  } cases[] = {
      {"the same block", 0x150E, [](AdlOffloadDescriptorParameters &) {}, 0},
      {"another protocol mask", 0x150E, [](AdlOffloadDescriptorParameters &p) { p.ProtocolMask = 0x21; }, 0},
      {"another payload length", 0x150E, [](AdlOffloadDescriptorParameters &p) { p.PayloadLength = 64; }, 0},
      {"another payload length before the server parts", 0x10D3,
       [](AdlOffloadDescriptorParameters &p) { p.PayloadLength = 64; }, 1},
      {"the caller's own flag", 0x150E, [](AdlOffloadDescriptorParameters &p) { p.Changed = 1; }, 1},
      {"another MAC header length", 0x150E, [](AdlOffloadDescriptorParameters &p) { p.MacHeaderLength = 18; }, 1},
      {"another segment size", 0x10D3, [](AdlOffloadDescriptorParameters &p) { p.SegmentSize = 536; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Device 0x10D3 takes the pcie personality; the other devices take server.
    ModuleBoard b(Board(c.device == 0x10D3 ? "pcie" : "server", c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    AdlOffloadDescriptorParameters p = {};
    p.ProtocolMask = 0x11;
    p.MacHeaderLength = 14;
    p.IpHeaderLength = 20;
    p.Ipv4 = 1;
    p.L4HeaderLength = 20;
    p.L4Type = 1;
    p.SegmentSize = 1460;
    p.PayloadLength = 1000;
    AdlOffloadSettings settings = {};
    // The parameter block fills the start of the opaque settings, and the rest stays zero.
    std::memcpy(&settings, &p, sizeof(p));
    ASSERT_EQ(AdlSetOffloadSettings(b.handle, &settings), ADL_SUCCESS);
    AdlOffloadSettings stored = {};
    ASSERT_EQ(AdlGetOffloadSettings(b.handle, &stored), ADL_SUCCESS);
    AdlOffloadDescriptorParameters kept = {};
    std::memcpy(&kept, &stored, sizeof(kept));
    ASSERT_EQ(kept.Changed, 1) << "the first block is a change from nothing";

    // The edit is applied to the block the module has already stored, so the flag reflects only
    // this one difference.
    c.change(p);
    std::memcpy(&settings, &p, sizeof(p));
    ASSERT_EQ(AdlSetOffloadSettings(b.handle, &settings), ADL_SUCCESS);
    ASSERT_EQ(AdlGetOffloadSettings(b.handle, &stored), ADL_SUCCESS);
    std::memcpy(&kept, &stored, sizeof(kept));
    // On type 64 a new protocol mask or payload length alone keeps the flag at 0, while on 0x10D3
    // a new payload length sets it; in these rows a new MAC header length or segment size, or the
    // caller's own flag, sets it.
    EXPECT_EQ(kept.Changed, c.changed);
    // The module may rewrite Changed; copying the caller's value back in lets memcmp check that
    // every other field was stored as given.
    kept.Changed = p.Changed;
    EXPECT_EQ(std::memcmp(&kept, &p, sizeof(p)), 0) << "the caller's block is stored";
  }
}

// On type 64 the filter control goes to 0x5808 as given, and clearing the status writes all ones
// to 0x5810; type 62 lacks the filter control.
TEST(GigabitWakeUpTest, TheFilterControlAndStatusRegisters) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.RecordWrites();
  ASSERT_EQ(AdlSetWakeUpFilterControl(b.handle, 0x0F), ADL_SUCCESS);
  ASSERT_EQ(AdlClearWakeUpStatus(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.WritesTo(0x5808), std::vector<uint32_t>{0x0Fu});
  EXPECT_EQ(b.WritesTo(0x5810), std::vector<uint32_t>{0xFFFFFFFFu});
  // Only the status call's result is checked, not the value it returns.
  uint32_t status = 0xAB;
  EXPECT_EQ(AdlGetWakeUpStatus(b.handle, &status), ADL_SUCCESS);
  // Calling the module's operation directly shows that it refuses a null output.
  EXPECT_EQ(b.handle->Operations.GetWakeUpStatus(b.handle, nullptr), ADL_INVALID_PARAMETER);

  ModuleBoard po(Board("server", 0x10C9));
  ASSERT_TRUE(po.ok()) << po.error();
  ASSERT_EQ(po.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetWakeUpFilterControl(po.handle, 0x0F), kNotImplemented);
  // Type 62 maps hash 5 to queue 0.
  EXPECT_EQ(AdlGetRssQueueForHash(po.handle, 5), 0u);
}

// Type 20 has no vectors and no MSI-X table; the rest have a 0x4000-byte table of 4096 32-bit
// words, and masks of 5 vectors (0x1F), 25 vectors (0x1FFFFFF) or, on type 60, vectors 0-3, 8-11,
// 30 and 31.
TEST(GigabitVectorsTest, VectorMaskAndMsixTableSizeByType) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t vectors, table;
  } cases[] = {
      {"pcie", 0x105E, 0, 0},                   // type 20
      {"pcie", 0x10D3, 0x1F, 0x4000},           // 31
      {"server", 0x10A7, 0xC0000F0F, 0x4000},   // 60
      {"server", 0x10C9, 0x1FFFFFF, 0x4000},    // 62
      {"server", 0x1F45, 0x1FFFFFF, 0x4000},    // 67
      {"flashless", 0x1533, 0x1F, 0x4000},      // 68
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    EXPECT_EQ(AdlGetInterruptVectorMask(b.handle), c.vectors);
    EXPECT_EQ(AdlGetMsixTableSize(b.handle), c.table);
  }
}

TEST(GigabitVectorsTest, MsixTableWordsGoThroughTheMapping) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // Open records the board's MSI-X base on the handle; the reads and writes below go to that
  // physical address.
  ASSERT_EQ(b.handle->MsixTableBasePhysical, kMsixBar);
  ASSERT_EQ(AdlWriteMsixTable32(b.handle, 5, 0xFEE00000u), ADL_SUCCESS);
  // Word index 5 is byte offset 5 * 4 = 20.
  EXPECT_EQ(CpuReadPhysical32(kMsixBar + 20), 0xFEE00000u);
  // 0xFFF * 4 = 0x3FFC is the last word of the 16 KB table; writing it straight to memory shows
  // that the module's read goes through the same mapping.
  CpuWritePhysical32(kMsixBar + 0x3FFC, 0x4021u);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMsixTable32(b.handle, 0xFFF, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x4021u);
  // Past the 16 KB table: refused, nothing touched.
  value = 0xAB;
  // Index 0x1000 would be byte 0x4000, one past the end.
  EXPECT_EQ(AdlReadMsixTable32(b.handle, 0x1000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(value, 0xABu);
  // The module's own operation refuses a null output even for word 0.
  EXPECT_EQ(b.handle->Operations.ReadMsixTable32(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);

  // Without a mapping the words are left alone and the answer stays 0.
  ModuleBoard unmapped(Board("server", 0x150E, "msix_bar = 0\n"));
  ASSERT_TRUE(unmapped.ok()) << unmapped.error();
  ASSERT_EQ(unmapped.Open(0), ADL_SUCCESS);
  // msix_bar = 0 leaves the handle with no mapped base.
  ASSERT_EQ(unmapped.handle->MsixTableBase, 0u);
  value = 0xAB;
  EXPECT_EQ(AdlReadMsixTable32(unmapped.handle, 1, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0xABu);
  EXPECT_EQ(AdlWriteMsixTable32(unmapped.handle, 1, 7), ADL_SUCCESS);
}

}  // namespace
