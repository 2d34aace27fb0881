// The 10 GbE module's diagnostic slots on simulated controllers: the packet buffer's regions and
// dword round trips through its windows, the descriptor caches answering the descriptors the
// engine last fetched, and the identification fuses decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_packet_buffer.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// Status the module returns for region kinds it does not serve, for a fuse code it does not know
// and for a board without fuses.
constexpr uint32_t kNotImplemented = 0xC86A0003u;

// Pairs the personality name handed to Board with the device number the simulated controller
// reports.
struct Family {
  const char *personality;
  uint16_t device;
};
constexpr Family kXvam{"xvam", 0x10C6}, kXvbe{"xvbe", 0x10F8}, kXvdo{"xvdo", 0x1528};

// Every board gets revision_id = 1 first; a caller's extra key lines follow it.
std::string Ini(const Family &f, const std::string &lines = "") { return Board(f.personality, f.device, "revision_id = 1\n" + lines); }

// Region ends are compared in dwords. The receive part runs from 0 to receive_end, and the
// transmit part from there to size / 4; for the first family that is 0xD0000 / 4 = 0x34000.
TEST(XarnPacketBufferTest, RegionsSplitTheBufferReceivePartFirst) {
  struct Case {
    Family family;
    uint32_t size, receive_end;
  } cases[] = {{kXvam, 0xD0000, 0x20000}, {kXvbe, 0xA8000, 0x20000}, {kXvdo, 0x88000, 0x18000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.family.personality);
    ModuleBoard b(Ini(c.family));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    EXPECT_EQ(AdlGetFifoSize(b.handle), c.size);
    // Both are preset to 7 so that a call which left them untouched could not pass the zero check
    // on start.
    uint32_t start = 7, end = 7;
    ASSERT_EQ(AdlGetFifoRegion(b.handle, 0, &start, &end), ADL_SUCCESS);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, c.receive_end);
    ASSERT_EQ(AdlGetFifoRegion(b.handle, 1, &start, &end), ADL_SUCCESS);
    EXPECT_EQ(start, c.receive_end);
    EXPECT_EQ(end, c.size / 4);
    // Kinds 3 and 4 are refused with the not-implemented status rather than a parameter error.
    for (uint32_t kind : {3u, 4u}) EXPECT_EQ(AdlGetFifoRegion(b.handle, kind, &start, &end), kNotImplemented);
  }
}

// Dwords written on both sides of the receive/transmit boundary read back; so does a neighbour in
// the same row, which the second write must leave alone.
TEST(XarnPacketBufferTest, DwordsRoundTripAcrossTheBoundaryAndPastTheEndIsRefused) {
  for (const Family &f : {kXvam, kXvbe, kXvdo}) {
    SCOPED_TRACE(f.personality);
    ModuleBoard b(Ini(f));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // boundary is the first transmit dword, since the receive size is in bytes; last is the final
    // dword of the whole buffer.
    const uint32_t boundary = b.Block()->ReceivePacketBufferSize / 4, last = AdlGetFifoSize(b.handle) / 4 - 1;
    const uint32_t indexes[] = {0, 5, boundary - 1, boundary, boundary + 6, last};
    // Every write is done before any read, so a write that spilled onto another tested dword would
    // show up in the reads. Adding i makes each expected value distinct.
    for (uint32_t i : indexes) ASSERT_EQ(AdlWriteFifo32(b.handle, i, 0xC0DE0000u + i), ADL_SUCCESS) << i;
    for (uint32_t i : indexes) {
      uint32_t value = 0;
      ASSERT_EQ(AdlReadFifo32(b.handle, i, &value), ADL_SUCCESS) << i;
      EXPECT_EQ(value, 0xC0DE0000u + i) << i;
    }
    struct Refusal {
      uint32_t index;
      const char *why;
    } refusals[] = {{last + 1, "past the buffer"}, {0x40000001u, "a byte offset that wraps 32 bits"}};
    for (const Refusal &r : refusals) {
      // Preset to nonzero so the check below proves a refused read clears the caller's value.
      uint32_t value = 0xFFFF;
      EXPECT_EQ(AdlReadFifo32(b.handle, r.index, &value), ADL_INVALID_PARAMETER) << r.why;
      EXPECT_EQ(value, 0u) << r.why;
      EXPECT_EQ(AdlWriteFifo32(b.handle, r.index, 1), ADL_INVALID_PARAMETER) << r.why;
    }
    // Dword 1 is in no index list above, so it still reads 0 unless the wrapped write at
    // 0x40000001 reached it.
    uint32_t value = 0xFFFF;
    EXPECT_EQ(AdlReadFifo32(b.handle, 1, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0u) << "the wrapped write did not land on dword 1";
  }
}

// The windows as the device sees them: receive byte 0x14 through the 32-byte row register 0x3624,
// the second family's transmit line doubled.
TEST(XarnPacketBufferTest, CommandsNameTheLineOfEachWindow) {
  // Across these cases the expected command is the dword's byte offset within its own window,
  // rounded down to 16 bytes. For example, 0x1FFFF * 4 = 0x7FFFC gives 0x7FFF0, and 0x20004 is
  // transmit byte 0x10, doubled to 0x20. Bit 30 is masked off before comparing.
  struct Case {
    Family family;
    uint32_t index, command_register, command;
  } cases[] = {
      {kXvdo, 5, 0x3600, 0x40000010},
      {kXvam, 0x1FFFF, 0x3600, 0x4007FFF0},
      {kXvam, 0x20000, 0xC600, 0x40000000},
      {kXvbe, 0x20004, 0xC600, 0x40000020},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    ModuleBoard b(Ini(c.family));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(b.handle, c.index, &value), ADL_SUCCESS);
    // Only the command register is checked; the dword value read is not.
    EXPECT_EQ(b.Bar0(c.command_register), c.command & ~0x40000000u) << "the line the read named";
  }
}

TEST(XarnPacketBufferTest, DescriptorCachesAnswerTheDescriptorsLastFetched) {
  ModuleBoard b(Ini(kXvbe));
  ASSERT_TRUE(b.ok()) << b.error();
  // Full initialisation and a reset give the transmit queues rings for the frame below to use.
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  // 0x870 bytes are 540 dwords of receive cache and 0x14000 bytes are 20480 dwords of transmit
  // cache, so the layout below ends at 540 + 20480 = 21020.
  EXPECT_EQ(AdlGetRssTableSize(b.handle), 0x870u + 0x14000u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(AdlGetRssTableLayout(b.handle, 0, &start, &end), ADL_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 540u);
  ASSERT_EQ(AdlGetRssTableLayout(b.handle, 1, &start, &end), ADL_SUCCESS);
  EXPECT_EQ(start, 540u);
  EXPECT_EQ(end, 21020u);
  // One 60-byte frame makes the engine fetch queue 0's first transmit descriptor into its cache.
  ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
  std::vector<uint8_t> frame(60, 0x02);
  ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 60, nullptr), ADL_SUCCESS);
  uint32_t value = 0;
  struct Indirect {
    uint32_t index, command;
  } reads[] = {{5, 0x201}, {6, 0x601}};
  for (const Indirect &r : reads) {
    // AdlSetRssTableEntry serves here as the reader: it fills value with what the data register
    // 0x2F34 holds after the command written to 0x2F30.
    ASSERT_EQ(AdlSetRssTableEntry(b.handle, r.index, &value), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x2F30), r.command) << r.index;
    EXPECT_EQ(value, b.Bar0(0x2F34)) << r.index;
  }
  // Transmit queue 0, slot 0: dword 2 as the module wrote it.
  const uint32_t *slot = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
  ASSERT_EQ(AdlSetRssTableEntry(b.handle, 540 + 2, &value), ADL_SUCCESS);
  EXPECT_EQ(value, slot[2]);
  // 21020 is the first dword past the layout's end.
  EXPECT_EQ(AdlSetRssTableEntry(b.handle, 21020, &value), ADL_INVALID_PARAMETER);
  // A null output pointer is refused.
  EXPECT_EQ(_AdlXarnReadDescriptorCache(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);
}

// Each kind of the indirect receive-cache command has its dword count and the divisor that splits
// an index into line and word; the last dword of a kind is commanded, the one past it is not.
TEST(XarnPacketBufferTest, EveryCacheKindHasItsCountAndDivisor) {
  struct Case {
    uint32_t kind, count, divisor;
  } cases[] = {{1, 540, 4},   {2, 336, 7}, {3, 128, 4},   {4, 2304, 9},  {5, 32, 4}, {6, 256, 4}, {7, 2560, 5},
               {8, 128, 4},   {9, 0, 1},   {10, 1024, 8}, {11, 256, 8}, {12, 0, 1}, {0, 0, 1}};
  // An open without full initialisation is enough, since only the command register is checked.
  ModuleBoard b(Ini(kXvbe));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // Kinds 9, 12 and 0 report no dwords, so for them only the refusal of index 0 below is
    // checked.
    EXPECT_EQ(_AdlXarnGetDescriptorCacheEntryCount(b.handle, c.kind), c.count);
    if (c.count != 0) {
      const uint32_t last = c.count - 1;
      (void)_AdlXarnReadDescriptorCacheIndirect(b.handle, last, c.kind);
      EXPECT_EQ(b.Bar0(0x2F30), last / c.divisor | (last % c.divisor) << 9 | c.kind << 9);
    }
    // Snapshotting the command lets the out-of-range read below prove it wrote nothing. The read
    // must also return 0.
    const uint32_t command = b.Bar0(0x2F30);
    EXPECT_EQ(_AdlXarnReadDescriptorCacheIndirect(b.handle, c.count, c.kind), 0u);
    EXPECT_EQ(b.Bar0(0x2F30), command) << "past the kind: no command";
  }
}

TEST(XarnPacketBufferTest, TheFirstFamilysPagedCachesAndAPageThatStaysBusy) {
  struct Case {
    const char *lines;
    bool loads;
  } cases[] = {{"", true}, {"fault_descriptor_cache_busy = 1\n", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    ModuleBoard b(Ini(kXvam, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
    ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
    std::vector<uint8_t> frame(60, 0x02);
    ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 60, nullptr), ADL_SUCCESS);
    // The transmit cache starts at this dword in the first family's layout.
    const uint32_t receive_dwords = b.Block()->ReceiveDescriptorCacheSize / 4;
    EXPECT_EQ(AdlGetRssTableSize(b.handle), (64u + 32u) * 1024u);
    const uint64_t before = b.board.machine().clock().NowNs();
    uint32_t value = 0xFFFF;
    // value is preset to 0xFFFF, and the busy case expects 0, so the call clears the value while
    // still returning success.
    ASSERT_EQ(AdlSetRssTableEntry(b.handle, receive_dwords + 2, &value), ADL_SUCCESS) << "a busy page is not reported";
    const uint32_t *slot = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
    EXPECT_EQ(value, c.loads ? slot[2] : 0u);
    if (!c.loads) {
      EXPECT_GE(b.board.machine().clock().NowNs() - before, 100000u) << "ten polls 10 us apart";
    }
    // Size / 4 is the first dword past the table.
    EXPECT_EQ(AdlSetRssTableEntry(b.handle, AdlGetRssTableSize(b.handle) / 4, &value), ADL_INVALID_PARAMETER);
  }
}

TEST(XarnPacketBufferTest, TheFusesDecodeBitReversedFields) {
  struct Case {
    const char *name;
    Family family;
    uint64_t fuses;
    AdlStatus status;
    uint8_t valid, b, h, k;
    uint32_t e;
  } cases[] = {
      {"later family, B 7", kXvbe, 0x8000000000000038ull, ADL_SUCCESS, 1, 7, 0, 1, 0},
      {"later family, H from bit 12, E from bits 31-56", kXvbe, 0x0000000080001038ull, ADL_SUCCESS, 1, 7, 1, 0,
       1u << 25},
      {"B 5 is not known", kXvbe, 0x0000000000000028ull, kNotImplemented, 0, 5, 0, 0, 0},
      {"first family, K from bit 50", kXvam, 0x0004000000000038ull, ADL_SUCCESS, 1, 7, 0, 1, 0},
      {"first family, G's top bit moves to H", kXvam, 0x0000001000000038ull, ADL_SUCCESS, 1, 7, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char fuse[48];
    // The 48-byte buffer holds the key, up to 16 hex digits and the newline.
    std::snprintf(fuse, sizeof(fuse), "fuse_value = 0x%llX\n", static_cast<unsigned long long>(c.fuses));
    ModuleBoard b(Ini(c.family, fuse));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Zero-initialised, so fields the decoder does not set must read back 0.
    AdlSiliconInfo info{};
    EXPECT_EQ(AdlGetSiliconInfo(b.handle, &info), c.status);
    EXPECT_EQ(info.Valid, c.valid);
    EXPECT_EQ(info.RawFuseValue, c.fuses);
    EXPECT_EQ(info.FieldB, c.b);
    EXPECT_EQ(info.FieldH, c.h);
    EXPECT_EQ(info.FieldK, c.k);
    EXPECT_EQ(info.FieldE, c.e);
    EXPECT_EQ(info.FieldG, 0u) << "the top bit of G never stays";
  }
  // This board is given no fuse_value key.
  ModuleBoard none(Ini(kXvdo));
  ASSERT_TRUE(none.ok()) << none.error();
  ASSERT_EQ(none.Open(0), ADL_SUCCESS);
  AdlSiliconInfo untouched;
  // The 0xA5 fill and the memcmp below prove that a failing call writes nothing into the caller's
  // record.
  std::memset(&untouched, 0xA5, sizeof(untouched));
  AdlSiliconInfo info = untouched;
  EXPECT_EQ(_AdlXarnGetSiliconInfo(none.handle, &info), kNotImplemented) << "no fuses blown";
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
}

}  // namespace
