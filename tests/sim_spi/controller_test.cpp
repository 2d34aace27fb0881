/*
 * Exercises the SPI flash controller model through the SpiBoard fixture. Tests program registers
 * with Wr, LoadWindow and Cycle, then check status bits, the flash bytes through Data(), the
 * counters and the trace. The default setup is an 8 MB flash with a five-region descriptor, with
 * the BIOS in its upper half. Tests that change layout_ or config_ call Attach() before any cycle.
 * spi_->PowerOn() latches the descriptor from flash again; that is when programmed descriptor
 * bytes take effect and when lockdown and protected ranges clear.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/sim_spi/spi_fixture.h"

namespace spitest {
namespace {

// BIOS region of the default layout: upper half of the 8 MB flash.
constexpr uint32_t kBios = 0x400000;
// The PDR region base: the base field 0x3 of FREG4, in 4 KB units.
constexpr uint32_t kPdr = 0x3000;

// The step of 7 gives neighbouring bytes different values, so a shifted or misplaced byte shows;
// seed 3 gives 3, 10, 17.
void Fill(uint8_t *at, uint32_t count, uint8_t seed) {
  for (uint32_t i = 0; i < count; ++i) at[i] = static_cast<uint8_t>(seed + i * 7);
}

TEST_F(SpiBoard, ReadOf100BytesAt0xFFE0TakesThreeCyclesOfAtMost64BytesWithin4K) {
  Fill(Data() + 0xFF00, 0x200, 3);
  // One 64-byte cycle would cross the 4 KB boundary at 0x10000: the controller refuses it.
  EXPECT_EQ(Cycle(READ, 0xFFE0, 64) & (DONE | FCERR | AEL), DONE | FCERR);

  std::vector<uint8_t> got;
  uint32_t address = 0xFFE0, left = 100, cycles = 0;
  while (left) {
    // Each cycle stops at 64 bytes and at the next 4 KB boundary: starting at 0xFFE0 gives 32
    // bytes up to 0x10000, then 64, then the last 4.
    uint32_t n = std::min<uint32_t>({left, 64, 4096 - address % 4096});
    ASSERT_EQ(Cycle(READ, address, n) & (DONE | FCERR | AEL), DONE) << std::hex << address;
    std::vector<uint8_t> chunk = Window(n);
    got.insert(got.end(), chunk.begin(), chunk.end());
    address += n;
    left -= n;
    ++cycles;
  }
  EXPECT_EQ(cycles, 3u);
  EXPECT_EQ(got, std::vector<uint8_t>(Data() + 0xFFE0, Data() + 0xFFE0 + 100));
  // Four read cycles including the refused one, but only the 100 bytes of the successful ones.
  EXPECT_EQ(machine_.counters()["spi.cycles.read"], 4u);
  EXPECT_EQ(machine_.counters()["spi.cycles.failed"], 1u);
  EXPECT_EQ(machine_.counters()["flash.bytes.read"], 100u);
}

TEST_F(SpiBoard, WriteCrossing256BytesFailsAndTouchesNothing) {
  uint8_t bytes[64];
  Fill(bytes, 64, 0x40);
  LoadWindow(bytes, 64);
  std::vector<uint8_t> before(Data() + kBios, Data() + kBios + 0x200);
  // 0xF0 + 64 ends at 0x130, past the 256-byte page boundary at 0x100.
  EXPECT_EQ(Cycle(WRITE, kBios + 0xF0, 64) & (DONE | FCERR), DONE | FCERR);
  EXPECT_EQ(std::vector<uint8_t>(Data() + kBios, Data() + kBios + 0x200), before);

  // The same bytes split at the page boundary: 16 then 48.
  EXPECT_EQ(Cycle(WRITE, kBios + 0xF0, 16) & (DONE | FCERR), DONE);
  LoadWindow(bytes + 16, 48);
  EXPECT_EQ(Cycle(WRITE, kBios + 0x100, 48) & (DONE | FCERR), DONE);
  EXPECT_EQ(0, std::memcmp(Data() + kBios + 0xF0, bytes, 64));
  // Only the two split writes count.
  EXPECT_EQ(machine_.counters()["flash.bytes.programmed"], 64u);
}

TEST_F(SpiBoard, ProgramOnlyClearsBits) {
  uint8_t first[4] = {0xF0, 0x0F, 0xAA, 0xFF};
  uint8_t second[4] = {0x0F, 0xFF, 0x55, 0x7E};
  LoadWindow(first, 4);
  ASSERT_EQ(Cycle(WRITE, kBios, 4) & (DONE | FCERR), DONE);
  LoadWindow(second, 4);
  ASSERT_EQ(Cycle(WRITE, kBios, 4) & (DONE | FCERR), DONE);
  // Programming ANDs the new bytes into the old: 0xF0 & 0x0F = 0x00, 0xAA & 0x55 = 0x00, 0xFF &
  // 0x7E = 0x7E.
  const uint8_t expected[4] = {0x00, 0x0F, 0x00, 0x7E};
  EXPECT_EQ(0, std::memcmp(Data() + kBios, expected, 4));
}

TEST_F(SpiBoard, SectorEraseMakesFourKilobytesReadFF) {
  std::memset(Data() + kBios, 0x00, 0x3000);
  // An address inside the sector erases the whole aligned sector, as the flash part does.
  ASSERT_EQ(Cycle(ERASE4K, kBios + 0x1800) & (DONE | FCERR | AEL), DONE);
  for (uint32_t a = kBios + 0x1000; a < kBios + 0x2000; a += 64) {
    ASSERT_EQ(Cycle(READ, a, 64) & (DONE | FCERR), DONE);
    ASSERT_EQ(Window(64), std::vector<uint8_t>(64, 0xFF)) << std::hex << a;
  }
  // The bytes just before and just after the sector keep their zeros.
  EXPECT_EQ(Data()[kBios + 0xFFF], 0x00);
  EXPECT_EQ(Data()[kBios + 0x2000], 0x00);
  EXPECT_EQ(machine_.counters()["spi.cycles.erase4k"], 1u);
  EXPECT_EQ(machine_.counters()["flash.bytes.erased"], 4096u);
}

TEST_F(SpiBoard, BlockEraseClearsSixtyFourKilobytes) {
  std::memset(Data() + kBios, 0x00, 0x20000);
  ASSERT_EQ(Cycle(ERASE64K, kBios + 0x10000) & (DONE | FCERR), DONE);
  // kBios + 0x10000 is already 64 KB aligned, so exactly that block clears.
  EXPECT_TRUE(std::all_of(Data() + kBios + 0x10000, Data() + kBios + 0x20000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Data()[kBios + 0xFFFF], 0x00);
  EXPECT_EQ(machine_.counters()["flash.bytes.erased"], 65536u);
}

TEST_F(SpiBoard, CyclesBeyondTheFlashOrOfUnknownTypeFailWithFcerr) {
  struct Case { uint32_t type, address, count; } cases[] = {
      {READ, 0x7FFFF0, 32},    // runs past 8 MB
      {READ, 0x800000, 1},     // starts past it
      {WRITE, 0x800000, 4},
      {ERASE4K, 0x800000, 1},
      {ERASE64K, 0x800000, 1},
      {1, kBios, 1},           // no such cycle type
      {7, kBios, 1},
  };
  for (const Case &c : cases) {
    // Snapshots the whole 8 MB so any stray change made by a failed cycle shows.
    std::vector<uint8_t> before(Data(), Data() + (8u << 20));
    EXPECT_EQ(Cycle(c.type, c.address, c.count) & (DONE | FCERR | AEL), DONE | FCERR)
        << c.type << " " << std::hex << c.address;
    EXPECT_TRUE(before == std::vector<uint8_t>(Data(), Data() + (8u << 20)));
  }
}

TEST_F(SpiBoard, FraccViolationSetsAelAndChangesNothing) {
  // Host may read and write BIOS and GbE only (regions 1 and 3).
  layout_.masters[0] = (0x00Au << 20) | (0x00Au << 8);
  Attach();
  EXPECT_EQ(Rd(FRACC), 0x0A0Au);
  std::memset(Data() + kPdr, 0x5A, 64);
  std::vector<uint8_t> before(Data(), Data() + 0x8000);

  uint8_t zeros[64] = {};
  LoadWindow(zeros, 64);
  // A grant failure sets AEL without FCERR.
  EXPECT_EQ(Cycle(WRITE, kPdr, 64) & (DONE | FCERR | AEL), DONE | AEL);
  EXPECT_EQ(Cycle(ERASE4K, kPdr) & (DONE | FCERR | AEL), DONE | AEL);
  EXPECT_EQ(Cycle(READ, kPdr, 64) & (DONE | FCERR | AEL), DONE | AEL);
  EXPECT_EQ(Window(64), std::vector<uint8_t>(64, 0));  // the window was not refilled
  EXPECT_TRUE(before == std::vector<uint8_t>(Data(), Data() + 0x8000));
  // A block erase that reaches from the descriptor into the GbE region needs both grants.
  EXPECT_EQ(Cycle(ERASE64K, 0) & (DONE | FCERR | AEL), DONE | AEL);
  EXPECT_TRUE(before == std::vector<uint8_t>(Data(), Data() + 0x8000));
  // The granted regions still work.
  EXPECT_EQ(Cycle(READ, 0x1000, 64) & (DONE | FCERR | AEL), DONE);
  // One each for the write, the erase, the read and the block erase.
  EXPECT_EQ(machine_.counters()["spi.cycles.failed"], 4u);
}

TEST_F(SpiBoard, AddressInNoRegionSetsAel) {
  // Marking PDR absent leaves 0x3000 in no region at all.
  layout_.regions[sim::kRegionPdr].present = false;
  Attach();
  EXPECT_EQ(Cycle(READ, kPdr, 4) & (DONE | FCERR | AEL), DONE | AEL);
}

TEST_F(SpiBoard, RegistersShowTheLatchedDescriptor) {
  EXPECT_TRUE(Rd(HSFSTS) & FDV);
  // The base is in bits 0-14 and the limit in bits 16-30, both in 4 KB units, with 0xFFF filling
  // the limit's low bits: 0x07FF0400 is 0x400000-0x7FFFFF.
  EXPECT_EQ(Rd(FREG0 + 0), 0x00000000u);
  EXPECT_EQ(Rd(FREG0 + 4), 0x07FF0400u);   // BIOS 0x400000-0x7FFFFF
  EXPECT_EQ(Rd(FREG0 + 8), 0x03FF0005u);   // QX 0x5000-0x3FFFFF
  EXPECT_EQ(Rd(FREG0 + 12), 0x00020001u);  // GbE 0x1000-0x2FFF
  EXPECT_EQ(Rd(FREG0 + 16), 0x00040003u);  // PDR 0x3000-0x4FFF
  EXPECT_EQ(Rd(FREG0 + 20), 0u);           // beyond the platform's five regions
  // Offset 0 mirrors the BIOS region's word.
  EXPECT_EQ(Rd(0x00), 0x07FF0400u);        // the BIOS region's word again
  EXPECT_EQ(Rd(FRACC), 0xFFFFu);
}

TEST_F(SpiBoard, LatchingSurvivesDescriptorEraseUntilPowerOn) {
  ASSERT_EQ(Cycle(ERASE4K, 0) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Data()[16], 0xFF);
  // Still the old descriptor's view: valid, same regions, reads work for a blank check.
  EXPECT_TRUE(Rd(HSFSTS) & FDV);
  EXPECT_EQ(Rd(FREG0 + 4), 0x07FF0400u);
  EXPECT_EQ(Cycle(READ, 0x10, 64) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Window(64), std::vector<uint8_t>(64, 0xFF));

  // Power-on latches the erased flash, which has no signature, so regions and grants read zero.
  spi_->PowerOn();
  EXPECT_FALSE(Rd(HSFSTS) & FDV);
  EXPECT_EQ(Rd(FREG0 + 4), 0u);
  EXPECT_EQ(Rd(FRACC), 0u);
}

TEST_F(SpiBoard, RegionLockWrittenToTheDescriptorHoldsAfterReset) {
  // Clear the host's PDR write grant (bit 24) in FLMSTR1 by programming the descriptor.
  uint32_t master = 0xFFFFFF00u & ~(1u << 24);
  uint8_t bytes[4];
  std::memcpy(bytes, &master, 4);
  LoadWindow(bytes, 4);
  // The program changes only the flash; the controller keeps the grants it latched, so the PDR
  // write below still succeeds.
  ASSERT_EQ(Cycle(WRITE, sim::kDescriptorMasterSection, 4) & (DONE | FCERR | AEL), DONE);

  uint8_t zero = 0;
  LoadWindow(&zero, 1);
  EXPECT_EQ(Cycle(WRITE, kPdr, 1) & (DONE | AEL), DONE);  // not yet: latched at power-on
  spi_->PowerOn();
  // Write grant bit 12 (8 + region 4) is gone, while reads of PDR still pass.
  EXPECT_EQ(Rd(FRACC), 0xEFFFu);
  EXPECT_EQ(Cycle(WRITE, kPdr + 1, 1) & (DONE | AEL), DONE | AEL);
  EXPECT_EQ(Data()[kPdr + 1], 0xFF);
  EXPECT_EQ(Cycle(READ, kPdr, 1) & (DONE | AEL), DONE);
}

TEST_F(SpiBoard, TheHostAlwaysReachesItsOwnBiosRegion) {
  // A descriptor whose host access word grants nothing still leaves the BIOS region to the host.
  layout_.masters[0] = 0;
  Attach();
  EXPECT_EQ(Rd(FRACC), 0u);
  uint8_t zero = 0;
  LoadWindow(&zero, 1);
  EXPECT_EQ(Cycle(WRITE, kBios, 1) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Data()[kBios], 0x00);
  EXPECT_EQ(Cycle(ERASE4K, kBios) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Cycle(READ, kBios, 4) & (DONE | FCERR | AEL), DONE);
  // Every other region stays closed.
  for (uint32_t address : {0x0u, 0x1000u, kPdr, 0x5000u})
    EXPECT_EQ(Cycle(READ, address, 4) & (DONE | FCERR | AEL), DONE | AEL) << std::hex << address;
}

TEST_F(SpiBoard, StatusClearsByWriteOneOrByTheZeroAcknowledge) {
  ASSERT_EQ(Cycle(READ, 0x800000, 1) & (DONE | FCERR), DONE | FCERR);
  // Error bits latch across reads.
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR), DONE | FCERR);
  // Write-1-to-clear, one bit at a time.
  Wr(HSFSTS, FCERR);
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR), DONE);
  Wr(HSFSTS, DONE);
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR | AEL), 0u);

  // Read, set bits 0-2 to 0, write back: all three clear.
  ASSERT_EQ(Cycle(READ, 0x800000, 1) & (DONE | FCERR), DONE | FCERR);
  // A write to the status half with bits 0-2 at zero acknowledges them, even though it writes no
  // ones.
  Wr(HSFSTS, Rd(HSFSTS) & ~7u);
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR | AEL), 0u);

  // A write that reaches only the control half does not acknowledge.
  ASSERT_EQ(Cycle(READ, 0x800000, 1) & (DONE | FCERR), DONE | FCERR);
  // The 16-bit write at offset 2 covers only the control half, bits 16-31.
  CpuWritePhysical16(kBase + HSFSTS + 2, 0);
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR), DONE | FCERR);

  // A go without acknowledging first leaves the earlier error visible.
  Wr(FADDR, kBios);
  Wr(HSFSTS, READ << 17 | GO);
  EXPECT_EQ(Rd(HSFSTS) & (DONE | FCERR), DONE | FCERR);
}

TEST_F(SpiBoard, ControlFieldsReadBackAndGoReadsZero) {
  // FADDR keeps the low 27 bits, so the top five are dropped.
  Wr(FADDR, 0xF8000000u | kBios);
  EXPECT_EQ(Rd(FADDR), kBios);  // 27 address bits
  Cycle(WRITE, kBios, 64);
  uint32_t word = Rd(HSFSTS);
  EXPECT_EQ(word & GO, 0u);
  EXPECT_EQ(word >> 17 & 0xF, WRITE);
  // 64 bytes is stored as 63 in the 6-bit count field.
  EXPECT_EQ(word >> 24 & 0x3F, 63u);
  EXPECT_EQ(word >> 3 & 3, 1u);  // 4 KB erase granularity
}

TEST_F(SpiBoard, DataWindowTakesByteAccesses) {
  // Byte writes fill the window one lane at a time: FDATA + i is byte i of the data.
  for (uint32_t i = 0; i < 8; ++i) CpuWritePhysical8(kBase + FDATA + i, static_cast<uint8_t>(0xA0 + i));
  ASSERT_EQ(Cycle(WRITE, kBios, 8) & (DONE | FCERR), DONE);
  EXPECT_EQ(Data()[kBios + 7], 0xA7);
  uint8_t back[8];
  CpuReadPhysical(kBase + FDATA, back, 8);
  EXPECT_EQ(back[3], 0xA3);
}

TEST_F(SpiBoard, JedecIdComesFromTheComponentHoldingTheAddress) {
  // The component sizes in the layout put the second chip at 8 MB.
  config_.components = {sim::FlashComponentConfig{0xEF4017, 8u << 20, 4096, {}},
                        sim::FlashComponentConfig{0xC22016, 4u << 20, 4096, {}}};
  layout_ = sim::DefaultDescriptorLayout(8u << 20, 16, 5);
  layout_.component_sizes = {8u << 20, 4u << 20};
  Attach();
  ASSERT_EQ(Cycle(JEDEC, 0, 5) & (DONE | FCERR | AEL), DONE);
  // ID 0xEF4017 reads back as 0x1740EF.
  EXPECT_EQ(Rd(FDATA) & 0xFFFFFF, 0x1740EFu);  // manufacturer first
  ASSERT_EQ(Cycle(JEDEC, 8u << 20, 5) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Rd(FDATA) & 0xFFFFFF, 0x1620C2u);
  // No chip answers past the second component: the bus reads all ones.
  EXPECT_EQ(Cycle(JEDEC, 12u << 20, 5) & (DONE | FCERR), DONE);
  EXPECT_EQ(Rd(FDATA), 0xFFFFFFFFu);
  // The all-ones answer still counts as an ID cycle.
  EXPECT_EQ(machine_.counters()["spi.cycles.jedec"], 3u);
}

TEST_F(SpiBoard, ProtectedRangesGuardTheHostAndLockDownFreezesThem) {
  // Write-protect 0x400000-0x40FFFF, read-protect 0x500000-0x500FFF.
  Wr(PR0, 1u << 31 | 0x040Fu << 16 | 0x0400u);
  Wr(PR0 + 4, 0x0500u << 16 | 1u << 15 | 0x0500u);
  EXPECT_EQ(Rd(PR0), 1u << 31 | 0x040Fu << 16 | 0x0400u);
  uint8_t zero = 0;
  LoadWindow(&zero, 1);
  // A protected range gives FCERR, whereas a region grant failure gives AEL.
  EXPECT_EQ(Cycle(WRITE, kBios + 0x8000, 1) & (DONE | FCERR | AEL), DONE | FCERR);
  // The 64 KB erase at kBios overlaps the write-protected range.
  EXPECT_EQ(Cycle(ERASE64K, kBios) & (DONE | FCERR | AEL), DONE | FCERR);
  EXPECT_EQ(Data()[kBios + 0x8000], 0xFF);
  EXPECT_EQ(Cycle(READ, kBios + 0x8000, 4) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Cycle(READ, 0x500000, 4) & (DONE | FCERR | AEL), DONE | FCERR);
  // 0x410000 is one byte past the write-protected limit.
  EXPECT_EQ(Cycle(WRITE, 0x410000, 1) & (DONE | FCERR | AEL), DONE);

  Wr(HSFSTS, FLOCKDN);
  EXPECT_TRUE(Rd(HSFSTS) & FLOCKDN);
  Wr(PR0, 0);
  // Once locked, writes to PR, OPMENU and VSCC are dropped; OPMENU was never set, so it stays 0.
  Wr(OPMENU, 0x12345678);
  Wr(VSCC0, 0);
  EXPECT_EQ(Rd(PR0), 1u << 31 | 0x040Fu << 16 | 0x0400u);
  EXPECT_EQ(Rd(OPMENU), 0u);
  EXPECT_NE(Rd(VSCC0), 0u);
  Wr(HSFSTS, 0);
  EXPECT_TRUE(Rd(HSFSTS) & FLOCKDN);  // software cannot unlock

  spi_->PowerOn();
  // Power-on clears both the lock and the ranges.
  EXPECT_FALSE(Rd(HSFSTS) & FLOCKDN);
  EXPECT_EQ(Rd(PR0), 0u);
}

TEST_F(SpiBoard, OpcodeAndVsccRegistersHoldTheirValues) {
  EXPECT_EQ(Rd(VSCC0), 0x2005u);  // 4 KB erase, 64-byte writes, opcode 0x20
  Wr(OPTYPE, 0xFFFF1234);
  Wr(OPMENU, 0x05030250);
  Wr(OPMENU + 4, 0x0601D820);
  Wr(VSCC0 + 4, 0xABCD);
  // OPTYPE keeps only its low 16 bits.
  EXPECT_EQ(Rd(OPTYPE), 0x1234u);
  EXPECT_EQ(Rd(OPMENU), 0x05030250u);
  EXPECT_EQ(Rd(OPMENU + 4), 0x0601D820u);
  EXPECT_EQ(Rd(VSCC0 + 4), 0xABCDu);
}

TEST_F(SpiBoard, BoardOverridesReplaceTheDescriptorUntilTheNextPowerOn) {
  // 0x0202 grants read and write of region 1 only.
  config_.overrides.fracc = 0x0202;  // BIOS only
  config_.overrides.freg[4] = 0x00007FFF;  // PDR absent
  // PR2 write-protects 0x700000-0x7FFFFF.
  config_.overrides.protected_ranges[2] = 1u << 31 | 0x07FFu << 16 | 0x0700u;
  config_.overrides.lockdown = true;
  Attach();
  EXPECT_EQ(Rd(FRACC), 0x0202u);
  EXPECT_EQ(Rd(FREG0 + 16), 0x00007FFFu);
  EXPECT_EQ(Rd(PR0 + 8), 1u << 31 | 0x07FFu << 16 | 0x0700u);
  EXPECT_TRUE(Rd(HSFSTS) & FLOCKDN);
  // 0x1000 is in the GbE region, which is no longer granted.
  EXPECT_EQ(Cycle(READ, 0x1000, 4) & (DONE | AEL), DONE | AEL);
  EXPECT_EQ(Cycle(READ, kBios, 4) & (DONE | AEL), DONE);

  // Overrides take effect at Attach, so clearing them and attaching again drops all four.
  config_.overrides = {};
  config_.overrides.descriptor_valid = false;
  Attach();
  EXPECT_FALSE(Rd(HSFSTS) & FDV);
  // Without a descriptor no region is checked.
  EXPECT_EQ(Cycle(READ, kPdr, 4) & (DONE | FCERR | AEL), DONE);
}

TEST_F(SpiBoard, TraceRecordsEveryCycle) {
  Cycle(READ, kBios, 16);
  Cycle(ERASE4K, kBios + 0x10);
  // kBios + 0xFF with 2 bytes crosses the page boundary at 0x100, so this cycle ends in FCERR.
  Cycle(WRITE, kBios + 0xFF, 2);
  const auto &trace = spi_->controller().trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].kind, sim::SpiCycleKind::kRead);
  EXPECT_EQ(trace[0].address, kBios);
  EXPECT_EQ(trace[0].length, 16u);
  EXPECT_EQ(trace[0].result, sim::SpiCycleResult::kDone);
  EXPECT_EQ(trace[1].kind, sim::SpiCycleKind::kErase4k);
  EXPECT_EQ(trace[1].address, kBios);  // the sector actually erased
  EXPECT_EQ(trace[1].length, 4096u);
  EXPECT_EQ(trace[2].result, sim::SpiCycleResult::kFcerr);

  // The pid keeps concurrent test processes from sharing the file.
  std::string path = std::string(::testing::TempDir()) + "spi_trace_" + std::to_string(getpid());
  ASSERT_TRUE(spi_->controller().WriteTrace(path));
  FILE *f = std::fopen(path.c_str(), "r");
  ASSERT_TRUE(f);
  char line[128];
  std::vector<std::string> lines;
  while (std::fgets(line, sizeof(line), f)) lines.push_back(line);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("host erase4k 0x0400000 4096 done"), std::string::npos) << lines[1];
  // Each line gives the master, the cycle kind, a 7-digit hex address, the length and the result.
  EXPECT_NE(lines[2].find("host write 0x04000FF 2 fcerr"), std::string::npos) << lines[2];
}

TEST_F(SpiBoard, ACycleIsInProgressUntilTheChipIsDoneAndItsDataArriveWithDone) {
  Fill(Data() + kBios, 64, 9);
  uint8_t stale[64];
  Fill(stale, 64, 0x33);
  LoadWindow(stale, 64);
  Wr(HSFSTS, DONE | FCERR | AEL);
  Wr(FADDR, kBios);
  // The virtual clock before go, used to measure the erase's busy time.
  uint64_t go = machine_.clock().NowNs();
  Wr(HSFSTS, ERASE4K << 17 | GO);
  // The status word before any poll: busy, not done; another go is refused with FCERR alone.
  uint32_t first = CpuReadPhysical32(kBase + HSFSTS);
  EXPECT_EQ(first & (SCIP | DONE | FCERR), SCIP);
  EXPECT_EQ(Wait() & (SCIP | DONE | FCERR), DONE);
  EXPECT_GE(machine_.clock().NowNs() - go, 45000000u);  // a 4 KB erase
  EXPECT_EQ(Data()[kBios], 0xFF);

  Fill(Data() + kBios, 64, 9);
  Wr(HSFSTS, DONE | FCERR | AEL);
  Wr(HSFSTS, READ << 17 | 63u << 24 | GO);
  EXPECT_EQ(Window(64), std::vector<uint8_t>(stale, stale + 64));  // read before done: stale
  ASSERT_EQ(Wait() & (SCIP | DONE | FCERR), DONE);
  EXPECT_EQ(Window(64), std::vector<uint8_t>(Data() + kBios, Data() + kBios + 64));
}

TEST_F(SpiBoard, BlockEraseErasesTheChipsOwnBlockAndSaysWhichOnReadBack) {
  config_.components = {sim::FlashComponentConfig{0xEF4017, 8u << 20, 4096, {}},
                        sim::FlashComponentConfig{0x202017, 8u << 20, 65536, {}}};
  // The second chip erases only in 64 KB units.
  layout_.component_sizes = {8u << 20, 8u << 20};
  config_.overrides.descriptor_valid = false;  // the second chip lies outside every region
  Attach();
  struct Case { const char *name; uint32_t address, readback, erased; } cases[] = {
      {"4 KB chip", kBios + 0x1000, ERASE4K, 4096},
      {"64 KB chip", (8u << 20) + 0x11000, ERASE64K, 65536},
  };
  for (const Case &c : cases) {
    // Zeroes from the 64 KB block below the target's block through the block above it, so both
    // neighbours of the erased range read 0x00.
    std::memset(Data() + (c.address & ~0xFFFFu) - 0x10000, 0, 0x30000);
    Wr(HSFSTS, DONE | FCERR | AEL | ERASE4K << 17);
    Wr(FADDR, c.address);
    // Once FADDR points into a chip, the readback shows the erase that chip really performs: the
    // 64 KB part turns ERASE4K into ERASE64K.
    EXPECT_EQ(Rd(HSFSTS) >> 17 & 0xF, c.readback) << c.name;
    Wr(HSFSTS, ERASE4K << 17 | GO);
    EXPECT_EQ(Wait() & (DONE | FCERR | AEL), DONE) << c.name;
    // The erase is aligned to the chip's own erase size: 0x811000 falls in the 64 KB chip's block
    // starting at 0x810000.
    uint32_t first = c.address & ~(c.erased - 1);
    EXPECT_TRUE(std::all_of(Data() + first, Data() + first + c.erased, [](uint8_t b) { return b == 0xFF; })) << c.name;
    EXPECT_EQ(Data()[first - 1], 0x00) << c.name;
    EXPECT_EQ(Data()[first + c.erased], 0x00) << c.name;
  }
}

TEST_F(SpiBoard, BusyTimeFollowsTheTimingModelAndAdvancesTheClock) {
  uint64_t t0 = machine_.clock().NowNs();
  Cycle(ERASE4K, kBios);
  Cycle(ERASE64K, kBios + 0x10000);
  uint64_t elapsed = machine_.clock().NowNs() - t0;
  // 45 ms for the 4 KB erase plus 150 ms for the 64 KB block, within 1 ms.
  EXPECT_GE(elapsed, 195000000u);  // 45 ms + 150 ms
  EXPECT_LT(elapsed, 196000000u);
  // The busy_us counter is BusyNs in whole microseconds.
  EXPECT_EQ(machine_.counters()["flash.busy_us"], spi_->controller().BusyNs() / 1000);
  EXPECT_GE(machine_.counters()["flash.busy_us"], 195000u);
  uint64_t before = spi_->controller().BusyNs();
  Cycle(WRITE, kBios, 64);
  uint64_t program = spi_->controller().BusyNs() - before;
  EXPECT_GT(program, 150000u);  // a quarter page: setup + a quarter of 0.7 ms
  EXPECT_LT(program, 250000u);
}

}  // namespace
}  // namespace spitest
