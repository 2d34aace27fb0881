/*
 * Drives the platform layer's memory, delay, interrupt-line, timer and helper calls against a
 * simulated firmware and machine. Results are checked through the simulation's clock, pool block
 * counts, interrupt-controller write log and service call counters. Each MemoryTest starts the
 * layer on one root bridge with a 2.5 GHz time-stamp counter and deinitializes it in TearDown,
 * while PlatformGlobals restores the layer's globals. PlacedPool sits between the layer and the
 * firmware's pool, so that a single allocation can be put at a chosen offset past a 64 KB
 * boundary. The aligned-allocation test then reads the pool pointer that the layer stores eight
 * bytes below each block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "sim/chipset/pic/pic.h"
#include "tests/platform/sim_platform.h"
#include "tests/support/platform_globals.h"

namespace {

// The firmware's pool hands out blocks 8 bytes past a 16-byte boundary. The padding arithmetic
// of aligned allocations needs blocks at chosen distances past a 64 KB boundary, so these tests
// can place the next pool block: it is carved from a larger block of the firmware's pool.
struct PlacedPool {
  // The firmware's own pool services, saved by Install so that unplaced requests and frees pass
  // straight through.
  static inline EFI_ALLOCATE_POOL allocate = nullptr;
  static inline EFI_FREE_POOL free = nullptr;
  // Offset past the boundary for the next allocation only, where a negative value means pass
  // through. Allocate sets it back to -1 after one use, so each placement must be set again.
  static inline int64_t next_offset = -1;
  // Boundary of the most recent placed block, which the aligned test uses as its origin when
  // comparing offsets.
  static inline uint64_t last_boundary = 0;
  static inline std::map<void *, void *> carved;  // handed-out block -> the firmware's block

  static void Install(EFI_BOOT_SERVICES *services) {
    allocate = services->AllocatePool;
    free = services->FreePool;
    services->AllocatePool = Allocate;
    services->FreePool = Free;
  }
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    if (next_offset < 0) return allocate(type, size, buffer);
    void *whole = nullptr;
    // The extra 0x20000 bytes cover up to 0xFFFF of rounding to the boundary plus an offset below
    // 0x10000, so boundary + offset + size stays inside the firmware's block. For example, a block
    // at 0x12340008 rounds up to 0x12350000.
    EFI_STATUS status = allocate(type, size + 0x20000, &whole);
    if (EFI_ERROR(status)) return status;
    last_boundary = (reinterpret_cast<uintptr_t>(whole) + 0xFFFF) & ~uint64_t{0xFFFF};
    *buffer = reinterpret_cast<void *>(last_boundary + next_offset);
    carved[*buffer] = whole;
    next_offset = -1;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Free(VOID *buffer) {
    // Blocks handed out by Allocate are freed through the firmware block they were carved from.
    // Any other pointer goes straight to the firmware.
    auto it = carved.find(buffer);
    if (it == carved.end()) return free(buffer);
    void *whole = it->second;
    carved.erase(it);
    return free(whole);
  }
};

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 2.5 GHz, the calibration test expects 2,500,000 ticks per millisecond.
    sim.machine.clock().SetTscHz(2500000000ull);
    sim.AddRootBridge(0, 0, 0xFF);
    // The wrapper is installed before Start, so the layer's start-up allocations also pass through
    // it.
    PlacedPool::Install(sim.BootServices());
    ASSERT_EQ(sim.Start(), 0u);
    // Later pool counts are compared against this baseline, because the root-bridge table stays
    // allocated while the layer runs.
    held = sim.firmware.pool().LiveBlocks();  // the root-bridge table
  }
  void TearDown() override { AdlOsDeinitialize(); }

  uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }
  // Reads the pointer that the layer keeps in the eight bytes just below a block it handed out.
  void *Stored(void *block) {
    void *pool;
    std::memcpy(&pool, static_cast<uint8_t *>(block) - 8, sizeof(pool));
    return pool;
  }

  platform_test::SimPlatform sim;
  uint64_t held = 0;
  // The layer's globals go back as this test found them.
  testing_support::PlatformGlobals platform_globals_;
};

}  // namespace

TEST_F(MemoryTest, MappingIsIdentity) {
  uint64_t virt = 0;
  uint32_t length = 0x20000;
  // Mapping returns the physical address unchanged and leaves the length as asked. A null length
  // or a null output pointer gives status 1.
  EXPECT_EQ(AdlOsMapPhysicalMemory(&virt, 0xE0000, &length), 0u);
  EXPECT_EQ(virt, 0xE0000u);
  EXPECT_EQ(length, 0x20000u);
  EXPECT_EQ(AdlOsMapPhysicalMemory(&virt, 0xE0000, nullptr), 1u);
  EXPECT_EQ(AdlOsMapPhysicalMemory(nullptr, 0xE0000, &length), 1u);
  EXPECT_EQ(AdlOsUnmapPhysicalMemory(virt, 0xE0000, length), 0u);
}

TEST_F(MemoryTest, DelaysStallInMicroseconds) {
  uint64_t before = sim.machine.clock().NowUs();
  EXPECT_EQ(AdlOsDelayMilliseconds(100), EFI_SUCCESS);
  // The simulated clock advances by exactly the stall, so 100 ms is 100000 µs.
  EXPECT_EQ(sim.machine.clock().NowUs() - before, 100000u);
  EXPECT_EQ(AdlOsDelayMicroseconds(7), EFI_SUCCESS);
  EXPECT_EQ(sim.machine.clock().NowUs() - before, 100007u);
  // A failing Stall is passed back to the caller as the firmware's own status.
  sim.firmware.InjectFailure("Stall", EFI_INVALID_PARAMETER);
  EXPECT_EQ(AdlOsDelayMicroseconds(7), EFI_INVALID_PARAMETER);
}

TEST_F(MemoryTest, CalibrationMeasuresTicksOverOneHundredMilliseconds) {
  EXPECT_EQ(AdlOsGetTicksPerMillisecond(), 2500000u);
  // At 500 kHz, 100 ms yields 50000 ticks, which is under 100000, so calibration reports 1.
  sim.machine.clock().SetTscHz(500000);  // fewer than 100000 ticks in 100 ms
  EXPECT_EQ(AdlOsCalibrateTimeStampCounter(), 1u);
}

TEST_F(MemoryTest, AllocationKeepsItsPoolBlockEightBytesBelow) {
  uint8_t *block = static_cast<uint8_t *>(AdlOsAllocateMemory(16, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held + 1);
  // The stored pointer is the pool block itself, so with no alignment the block handed out is the
  // pool block plus 8.
  EXPECT_EQ(Stored(block), block - 8);
  // The firmware hands out filled memory; the layer's blocks start cleared.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  AdlOsFreeMemory(block, __FILE__, __LINE__);
  // Freeing null leaves the pool count alone.
  AdlOsFreeMemory(nullptr, __FILE__, __LINE__);
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held);
}

TEST_F(MemoryTest, AlignedAllocationPadsToTheNextBoundaryLeavingRoomForThePointer) {
  // Each case places the pool block at pool_offset past a 64 KB boundary and expects the
  // handed-out block at handed_out_offset. For example, with pool 0xFFC and alignment 4096, the
  // next boundary 0x1000 is only 4 bytes above, which is too few for the 8-byte pointer, so the
  // block moves to 0x2000.
  struct Case {
    int64_t pool_offset;
    uint32_t alignment;
    uint64_t handed_out_offset;
  } cases[] = {
      {0x8, 4096, 0x1000},    // pad 0xFF8
      {0xFFC, 4096, 0x2000},  // pad 4 is too small for the pointer: one more alignment
      {0x0, 4096, 0x1000},    // already aligned: pad of a whole alignment
      {0x10, 0, 0x18},        // no alignment: 8 bytes in
      {0x4, 1, 0x10},         // alignments below 8 count as 8
      {0x4, 7, 0x10},
  };
  for (const Case &c : cases) {
    // This offset is consumed by the single pool allocation that the aligned call makes.
    PlacedPool::next_offset = c.pool_offset;
    uint64_t physical = 0;
    uint8_t *block = static_cast<uint8_t *>(_AdlOsAllocateAligned(64, c.alignment, &physical, __FILE__));
    ASSERT_NE(block, nullptr);
    uint64_t base = PlacedPool::last_boundary;
    EXPECT_EQ(Address(block) - base, c.handed_out_offset) << c.pool_offset << "/" << c.alignment;
    // The physical address written back is the block's own address.
    EXPECT_EQ(physical, Address(block));
    // The stored pointer leads back to the placed pool block, so freeing returns exactly the
    // carved block through PlacedPool::Free.
    EXPECT_EQ(Address(Stored(block)), base + c.pool_offset);
    AdlOsFreeMemory(block, __FILE__, __LINE__);
  }
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held);
}

TEST_F(MemoryTest, AlignedAllocationRefusesSizesWhoseTotalDoesNotFit) {
  // 0xFFFFFFF8 plus 8 for the pointer, and 0xFFFF0000 plus a 64 KB alignment, each reach 2^32.
  // Both calls return null.
  EXPECT_EQ(_AdlOsAllocateAligned(0xFFFFFFF8u, 0, nullptr, __FILE__), nullptr);
  EXPECT_EQ(_AdlOsAllocateAligned(0xFFFF0000u, 0x10000, nullptr, __FILE__), nullptr);
  // Neither refused call left a pool block behind.
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held);
  void *fits = _AdlOsAllocateAligned(0x1000, 0x1000, nullptr, __FILE__);
  EXPECT_NE(fits, nullptr);
  AdlOsFreeMemory(fits, __FILE__, __LINE__);
}

TEST_F(MemoryTest, PoolExhaustionGivesNull) {
  // When the firmware's pool fails, the plain allocation gives null rather than a status.
  sim.firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AdlOsAllocateMemory(16, __FILE__, __LINE__), nullptr);
}

TEST_F(MemoryTest, FirstEnableUnmasksAndLastDisableMasksAgain) {
  sim::InterruptController pic(sim.machine, 0xFF, 0xFF);
  // Vector 105 is IRQ 1, since the vectors start at 104. The second enable only raises the count
  // and writes nothing to the controller.
  ASSERT_EQ(AdlOsEnableIrqVector(105), 0u);
  ASSERT_EQ(AdlOsEnableIrqVector(105), 0u);
  EXPECT_EQ(pic.MasterMask(), 0xFD);
  EXPECT_EQ(pic.SlaveMask(), 0xFF);
  EXPECT_EQ(AdlIrqVectorTable[105].EnableCount, 2u);
  // One unmask: two mask writes and the end-of-interrupt pair, slave first.
  using W = sim::InterruptController::LoggedWrite;
  // Ports 0x21 and 0xA1 take the master and slave masks. Writing 0x20 to 0xA0 and then to 0x20 is
  // the end-of-interrupt command to each chip.
  EXPECT_EQ(pic.WriteLog(), (std::vector<W>{{0x21, 0xFD}, {0xA1, 0xFF}, {0xA0, 0x20}, {0x20, 0x20}}));

  // The line stays unmasked until the count drops to zero. One disable beyond that fails with the
  // layer's status.
  EXPECT_EQ(AdlOsDisableIrqVector(105), 0u);
  EXPECT_EQ(pic.MasterMask(), 0xFD);
  EXPECT_EQ(AdlIrqVectorTable[105].EnableCount, 1u);
  EXPECT_EQ(AdlOsDisableIrqVector(105), 0u);
  EXPECT_EQ(pic.MasterMask(), 0xFF);
  EXPECT_EQ(AdlIrqVectorTable[105].EnableCount, 0u);
  EXPECT_EQ(AdlOsDisableIrqVector(105), 0xC86A8006u);
}

TEST_F(MemoryTest, SlaveLineUnmasksTheCascadeToo) {
  sim::InterruptController pic(sim.machine, 0xFF, 0xFF);
  ASSERT_EQ(AdlOsEnableIrqVector(118), 0u);  // IRQ 14
  EXPECT_EQ(pic.MasterMask(), 0xFB);
  EXPECT_EQ(pic.SlaveMask(), 0xBF);
  EXPECT_TRUE(pic.IrqUnmasked(14));
  EXPECT_EQ(pic.EndOfInterruptCount(true), 1u);
  EXPECT_EQ(pic.EndOfInterruptCount(false), 1u);
  // Disabling the only enabled slave line masks the cascade again.
  ASSERT_EQ(AdlOsDisableIrqVector(118), 0u);
  EXPECT_EQ(pic.MasterMask(), 0xFF);
  EXPECT_EQ(pic.SlaveMask(), 0xFF);
}

TEST_F(MemoryTest, TimerAndCascadeVectorsAreRefused) {
  sim::InterruptController pic(sim.machine);
  // 104 and 106 are IRQ 0 and IRQ 2, while 103 and 120 fall outside 104 to 119. Each is refused
  // before any controller write.
  for (uint8_t vector : {uint8_t{104}, uint8_t{106}, uint8_t{103}, uint8_t{120}}) {
    EXPECT_EQ(AdlOsEnableIrqVector(vector), 0xC86A8007u) << int(vector);
    EXPECT_EQ(AdlOsDisableIrqVector(vector), 0xC86A8006u) << int(vector);
  }
  EXPECT_TRUE(pic.WriteLog().empty());
  uint8_t vector = 0;
  EXPECT_EQ(AdlOsGetIrqVector(15, &vector), 0u);
  EXPECT_EQ(vector, 119);
  EXPECT_EQ(AdlOsGetIrqVector(16, &vector), 1u);
  EXPECT_EQ(AdlOsGetIrqVector(3, nullptr), 1u);
  EXPECT_FALSE(AdlOsCheckAndClearInterrupt(105));
}

namespace {
int ticks = 0;
// Adds the timer's context to the count, so each tick with context 3 raises it by 3.
void CountTick(uint64_t context) { ticks += static_cast<int>(context); }

struct CreatedEvent {
  UINT32 type;
  EFI_TPL tpl;
};
std::vector<CreatedEvent> created;
EFI_CREATE_EVENT firmware_create_event = nullptr;
// Records each event's type and TPL, then forwards to the firmware's CreateEvent so that the event
// really exists.
EFI_STATUS EFIAPI RecordCreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *context,
                                    EFI_EVENT *event) {
  created.push_back({type, tpl});
  return firmware_create_event(type, tpl, notify, context, event);
}
}  // namespace

// The timer runs on the firmware's timer event as virtual time passes.
TEST_F(MemoryTest, PeriodicTimerRunsOnAFirmwareTimerEventAndStops) {
  created.clear();
  firmware_create_event = sim.BootServices()->CreateEvent;
  // Installed after SetUp's Start, so only events made by the timer are recorded.
  sim.BootServices()->CreateEvent = RecordCreateEvent;
  sim::Clock &clock = sim.machine.clock();
  const size_t open = sim.firmware.OpenEvents();
  ticks = 0;
  uint32_t period = 250, id = 0;
  ASSERT_EQ(AdlOsStartPeriodicTimer(CountTick, &period, 3, &id), 0u);
  ASSERT_EQ(created.size(), 1u);
  // Exactly one event is created, carrying the type and TPL that the layer asks for.
  EXPECT_EQ(created[0].type, 0x80000200u);
  EXPECT_EQ(created[0].tpl, 8u);
  EXPECT_EQ(sim.firmware.OpenEvents(), open + 1);
  EXPECT_EQ(AdlPeriodicTimer.State, ADL_TIMER_ARMED);

  // Just short of the first period no tick has run; the next step completes the period.
  clock.Advance(249'000'000);
  EXPECT_EQ(ticks, 0);
  clock.Advance(1'000'000);
  EXPECT_EQ(ticks, 3);
  clock.Advance(250'000'000);
  EXPECT_EQ(ticks, 6);
  // Once a callback returns, the record is IDLE rather than ARMED.
  EXPECT_EQ(AdlPeriodicTimer.State, ADL_TIMER_IDLE);
  AdlPeriodicTimer.State = ADL_TIMER_RUNNING;  // a tick arriving inside the callback is dropped
  clock.Advance(250'000'000);
  EXPECT_EQ(ticks, 6);
  // The state is put back so that the stop below finds an idle timer.
  AdlPeriodicTimer.State = ADL_TIMER_IDLE;

  // A second start while a timer is held is refused with the layer's status.
  EXPECT_EQ(AdlOsStartPeriodicTimer(CountTick, &period, 3, &id), 0xC86A800Cu);
  // A wrong id gives 1 and leaves the timer running. The right id closes the firmware event.
  EXPECT_EQ(AdlOsStopPeriodicTimer(id + 1), 1u);
  EXPECT_EQ(AdlOsStopPeriodicTimer(id), 0u);
  EXPECT_EQ(sim.firmware.OpenEvents(), open);
  clock.Advance(1'000'000'000);
  EXPECT_EQ(ticks, 6);
  EXPECT_EQ(AdlPeriodicTimer.TimerId, 0u);
  EXPECT_EQ(AdlPeriodicTimer.State, ADL_TIMER_FREE);
  EXPECT_EQ(AdlOsStartPeriodicTimer(CountTick, &period, 3, &id), 0u);
  // With a timer held again, a null callback or a null period still gives 1, so the argument
  // checks run before the busy check.
  EXPECT_EQ(AdlOsStartPeriodicTimer(nullptr, &period, 3, &id), 1u);
  EXPECT_EQ(AdlOsStartPeriodicTimer(CountTick, nullptr, 3, &id), 1u);
  EXPECT_EQ(AdlOsStopPeriodicTimer(id), 0u);
}

TEST_F(MemoryTest, TimerTheFirmwareRefusesIsReportedAndLeavesTheRecordFree) {
  // id starts at 0x55 to show that a failed start never writes it.
  uint32_t period = 10, id = 0x55;
  const size_t open = sim.firmware.OpenEvents();
  // An event the firmware refused is nothing to arm or close; one it made but would not arm goes
  // back to it.
  const struct {
    const char *service;
    uint64_t set_timer, close_event;
  } cases[] = {{"CreateEvent", 0, 0}, {"SetTimer", 1, 1}};
  for (const auto &[service, set_timer, close_event] : cases) {
    const uint64_t set_before = sim.firmware.Calls("SetTimer"), close_before = sim.firmware.Calls("CloseEvent");
    sim.firmware.InjectFailure(service, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(AdlOsStartPeriodicTimer(CountTick, &period, 0, &id), 0xC86A800Cu) << service;
    // When CreateEvent fails, SetTimer and CloseEvent are never called. When SetTimer fails, each
    // is called once.
    EXPECT_EQ(sim.firmware.Calls("SetTimer") - set_before, set_timer) << service;
    EXPECT_EQ(sim.firmware.Calls("CloseEvent") - close_before, close_event) << service;
    EXPECT_EQ(id, 0x55u);
    // Every field of the timer record returns to its free state, and the layer's event pointer is
    // null.
    EXPECT_EQ(AdlPeriodicTimer.TimerId, 0u);
    EXPECT_EQ(AdlPeriodicTimer.Callback, nullptr) << service;
    EXPECT_EQ(AdlPeriodicTimer.State, ADL_TIMER_FREE) << service;
    EXPECT_EQ(AdlPeriodicTimerEvent, nullptr);
    EXPECT_EQ(sim.firmware.OpenEvents(), open) << service;
    EXPECT_EQ(sim.firmware.pool().LiveBlocks(), held) << service;
  }
  // After both failures, the record can still be used for a normal start.
  EXPECT_EQ(AdlOsStartPeriodicTimer(CountTick, &period, 0, &id), 0u);
  EXPECT_EQ(AdlOsStopPeriodicTimer(id), 0u);
}

TEST_F(MemoryTest, SmallHelpers) {
  uint32_t word = 5;
  // A match stores 9 and returns 9. A mismatch leaves 9 in place and returns it. A null word gives
  // 0.
  EXPECT_EQ(AdlOsCompareAndSet(&word, 5, 9), 9u);
  EXPECT_EQ(AdlOsCompareAndSet(&word, 5, 1), 9u);
  EXPECT_EQ(AdlOsCompareAndSet(nullptr, 0, 1), 0u);
  uint32_t record[2] = {0x11, 0x22};
  EXPECT_EQ(AdlOsGetSecondWord(record), 0x22u);
  EXPECT_EQ(AdlOsGetPrecedingWord(&record[1]), 0x11u);
  CHAR16 first[] = {'-', 'F', 0};
  CHAR16 second[] = {'i', 'm', 'a', 'g', 'e', '.', 'b', 'i', 'n', 0};
  CHAR16 *args[] = {first, second};
  // Each CHAR16 argument is rewritten in place as a char string, and the argument count is
  // returned.
  EXPECT_EQ(AdlOsNarrowArguments(2, args), 2);
  EXPECT_STREQ(reinterpret_cast<char *>(args[1]), "image.bin");
}
