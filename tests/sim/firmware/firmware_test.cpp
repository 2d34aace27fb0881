/*
 * Drives the simulated UEFI firmware through the boot-services table it publishes and checks each
 * service against the sim::Machine it runs on. The fixture builds a fresh Machine and Firmware for
 * every test. Timer events advance only when Stall moves the virtual clock. Pool and page memory
 * come from sim::PoolArena. Each RootBridge installs a protocol handle that lasts as long as the
 * bridge does. InjectFailure, Calls, WatchdogCalls, Resets and the console record show what the
 * firmware saw.
 */
#include "sim/firmware/firmware.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "sim/core/machine.h"
#include "sim/pci/root_bridge.h"
#include "uefi/cpu.h"
#include "uefi/entry.h"

namespace {

EFI_GUID kRootBridgeGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// Members are built in declaration order, so machine exists before firmware is constructed from it
// and is destroyed after it. The console gets a null host output, yet its Text() and Record()
// still collect what is printed, as the console test shows.
class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest() : firmware(machine) { firmware.console().SetHostOutput(nullptr); }
  EFI_BOOT_SERVICES *bs() { return firmware.SystemTable()->BootServices; }

  sim::Machine machine;
  sim::Firmware firmware;
};

// Five stalls of 100000 µs must move the fresh clock to exactly 500000 µs. Meanwhile the quickest
// wall-clock round must stay under 1 ms, which a real 100 ms sleep could not do.
TEST_F(FirmwareTest, StallAdvancesVirtualTimeWithoutSleeping) {
  // The fastest of a few tries, so a busy host's scheduling does not count.
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(bs()->Stall(100000), EFI_SUCCESS);
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_EQ(machine.clock().NowUs(), 500000u);
  EXPECT_LT(fastest, std::chrono::milliseconds(1));
}

// The context must point at an int that lives as long as the event can fire.
void EFIAPI CountNotify(EFI_EVENT, VOID *context) { ++*static_cast<int *>(context); }

TEST_F(FirmwareTest, PeriodicTimerNotifiesOncePerPeriodUntilClosed) {
  int count = 0;
  EFI_EVENT event;
  ASSERT_EQ(bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &count, &event), EFI_SUCCESS);
  ASSERT_EQ(bs()->SetTimer(event, TimerPeriodic, 100000), EFI_SUCCESS);  // 10 ms
  // SetTimer counts in 100 ns units but Stall counts in microseconds. 100000 × 100 ns is 10000 µs,
  // so a 9999 µs stall stops one microsecond short of the first tick.
  bs()->Stall(9999);
  EXPECT_EQ(count, 0);
  bs()->Stall(1);
  EXPECT_EQ(count, 1);
  bs()->Stall(45000);  // one long busy wait still sees every tick
  // The clock goes from 10 ms to 55 ms and crosses ticks at 20, 30, 40 and 50 ms: four more, five
  // in all.
  EXPECT_EQ(count, 5);
  ASSERT_EQ(bs()->CloseEvent(event), EFI_SUCCESS);
  bs()->Stall(100000);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(firmware.OpenEvents(), 0u);
  // Once the event is closed, its handle no longer names an event, so SetTimer refuses it.
  EXPECT_EQ(bs()->SetTimer(event, TimerPeriodic, 1), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareTest, RelativeTimerSignalsOnceAndCancelStopsIt) {
  int count = 0;
  EFI_EVENT event;
  ASSERT_EQ(bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &count, &event), EFI_SUCCESS);
  // 20000 × 100 ns is 2 ms, well inside the 10 ms stall. A count of 1 shows the relative timer did
  // not fire again at 4, 6 or 8 ms.
  bs()->SetTimer(event, TimerRelative, 20000);  // 2 ms
  bs()->Stall(10000);
  EXPECT_EQ(count, 1);
  bs()->SetTimer(event, TimerPeriodic, 10000);
  // The cancel comes before any time passes and replaces the periodic setting, so the next stall
  // sees no tick.
  bs()->SetTimer(event, TimerCancel, 0);
  bs()->Stall(10000);
  EXPECT_EQ(count, 1);
  // A signal-notify event needs a notify function, so a null one is refused.
  EXPECT_EQ(bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &event),
            EFI_INVALID_PARAMETER);
  bs()->CloseEvent(event);
}

TEST_F(FirmwareTest, PoolBlocksLieBelow4GbAreIdentityMappedAndAccounted) {
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(bs()->AllocatePool(EfiBootServicesData, 100, &a), EFI_SUCCESS);
  ASSERT_EQ(bs()->AllocatePool(EfiBootServicesData, 4000, &b), EFI_SUCCESS);
  for (void *p : {a, b}) {
    uint64_t address = reinterpret_cast<uint64_t>(p);
    // The check uses the larger block's 4000 bytes, so either block ends below 2^32 as a whole.
    EXPECT_LT(address + 4000, 1ull << 32);
    EXPECT_EQ(address % 16, 8u) << "pool blocks are 8-byte aligned, like a real firmware's";
  }
  // Writing through the physical address and reading back through the pointer shows the two are
  // the same number. Offset 8 keeps the word inside b.
  CpuWritePhysical32(reinterpret_cast<uint64_t>(b) + 8, 0xCAFEF00D);
  uint32_t seen;
  std::memcpy(&seen, static_cast<uint8_t *>(b) + 8, 4);
  EXPECT_EQ(seen, 0xCAFEF00Du);
  EXPECT_EQ(firmware.pool().LiveBlocks(), 2u);
  // 100 + 4000 is the sum of the requested sizes, with nothing added for rounding or headers.
  EXPECT_EQ(firmware.pool().LiveBytes(), 4100u);
  EXPECT_EQ(bs()->FreePool(a), EFI_SUCCESS);
  EXPECT_EQ(bs()->FreePool(a), EFI_INVALID_PARAMETER) << "a double free is refused";
  EXPECT_EQ(firmware.pool().LiveBlocks(), 1u);
  EXPECT_EQ(bs()->FreePool(b), EFI_SUCCESS);
  EXPECT_EQ(firmware.pool().LiveBlocks(), 0u);
  // A null result pointer is refused.
  EXPECT_EQ(bs()->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareTest, ExhaustedArenaGivesNothingAndFreedSpaceIsReused) {
  // This is a private 1 MiB arena on the same machine, apart from the firmware's pool.
  sim::PoolArena small(machine, 1 << 20);
  // Once 1 MiB less 4096 is taken, at most 4096 bytes remain, so an 8192-byte request must fail.
  void *big = small.AllocatePool((1 << 20) - 4096);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(small.AllocatePool(8192), nullptr);
  EXPECT_TRUE(small.FreePool(big));
  big = small.AllocatePool((1 << 20) - 4096);
  EXPECT_NE(big, nullptr) << "freed blocks coalesce again";
  small.FreePool(big);
  void *page = small.AllocatePages(2);
  // Pages come back 4096-aligned, and they are released through FreePages with the same count.
  EXPECT_EQ(reinterpret_cast<uint64_t>(page) % 4096, 0u);
  EXPECT_FALSE(small.FreePool(page)) << "pages are not pool blocks";
  EXPECT_TRUE(small.FreePages(page, 2));
}

// Hundreds of blocks live at once and freed out of order: each is found exactly once, whatever
// was freed around it, and the arena comes back whole.
TEST_F(FirmwareTest, ManyBlocksFreedOutOfOrderAreEachFoundOnce) {
  sim::PoolArena arena(machine, 1 << 20);
  constexpr int kBlocks = 300;
  std::vector<void *> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    // Sizes cycle through 16, 24 and so on up to 64 bytes. The first 16 bytes of each are zeroed
    // so that later reuse can be told apart.
    blocks.push_back(arena.AllocatePool(16 + 8 * (i % 7)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 0, 16);
  }
  // A stride prime to the count visits every block once, far from the order they were made in.
  for (int n = 0, i = 0; n < kBlocks; ++n, i = (i + 97) % kBlocks) {
    // With stride 97 and 300 blocks the order runs 0, 97, 194, 291, 88 and on. 97 shares no factor
    // with 300, so every index comes up once.
    ASSERT_TRUE(arena.FreePool(blocks[i])) << "block " << i;
    ASSERT_FALSE(arena.FreePool(blocks[i])) << "block " << i << " freed twice";
    // After the (n+1)th free, 299 - n blocks stay live; after the first free that is 299.
    ASSERT_EQ(arena.LiveBlocks(), static_cast<uint64_t>(kBlocks - n - 1));
  }
  // This fits only if no freed fragment was left apart from its neighbours.
  void *whole = arena.AllocatePool((1 << 20) - 4096);
  ASSERT_NE(whole, nullptr) << "every freed range joined its neighbours";
  // These bytes were zeroed before they were freed, so reading 0xAF shows the arena writes over
  // memory it hands out again.
  EXPECT_EQ(static_cast<uint8_t *>(whole)[0], 0xAF) << "reused memory is not handed out as it was left";
  EXPECT_TRUE(arena.FreePool(whole));
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(FirmwareTest, OverrunsAndUseAfterFreeOfPoolBlocksAreCaught) {
  void *block = nullptr;
  ASSERT_EQ(bs()->AllocatePool(EfiBootServicesData, 24, &block), EFI_SUCCESS);
  auto *bytes = static_cast<uint8_t *>(block);
  // Of the 24 bytes, offsets 0 to 23 are usable. The byte after the end and the byte before the
  // start are poisoned, so an overrun either way is reported.
  EXPECT_FALSE(__asan_address_is_poisoned(bytes + 23));
  EXPECT_TRUE(__asan_address_is_poisoned(bytes + 24)) << "the byte past the block";
  EXPECT_TRUE(__asan_address_is_poisoned(bytes - 1));
  bs()->FreePool(block);
  // Freeing poisons the block itself, so a later read of it is caught.
  EXPECT_TRUE(__asan_address_is_poisoned(bytes)) << "a freed block";
}
#endif

TEST_F(FirmwareTest, InjectedFailureHitsTheChosenCallOnly) {
  // skip=1 lets the first call through and times=1 fails just one, so the three calls give
  // success, failure, success.
  firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, /*skip=*/1, /*times=*/1);
  void *p[3] = {};
  EXPECT_EQ(bs()->AllocatePool(EfiBootServicesData, 16, &p[0]), EFI_SUCCESS);
  EXPECT_EQ(bs()->AllocatePool(EfiBootServicesData, 16, &p[1]), EFI_OUT_OF_RESOURCES);
  // p[1] holds no block, so only p[0] and p[2] are freed at the end.
  EXPECT_EQ(p[1], nullptr);
  EXPECT_EQ(bs()->AllocatePool(EfiBootServicesData, 16, &p[2]), EFI_SUCCESS);
  // The failed call is counted too, making three.
  EXPECT_EQ(firmware.Calls("AllocatePool"), 3u);
  bs()->FreePool(p[0]);
  bs()->FreePool(p[2]);
}

TEST_F(FirmwareTest, LocateHandleReportsTheSizeItNeedsThenListsInOrder) {
  // The bridges are created in the order a, b, c, and that is the order LocateHandle lists them.
  sim::RootBridge a(firmware, 0, 0, 0x7F), b(firmware, 0, 0x80, 0xFF), c(firmware, 1, 0, 0xFF);
  EFI_HANDLE handles[3] = {};
  // The buffer has room for one handle only. The first call refuses and sets size to the three
  // handles it needs, and the second call reuses that size.
  UINTN size = sizeof(EFI_HANDLE);
  EXPECT_EQ(bs()->LocateHandle(ByProtocol, &kRootBridgeGuid, nullptr, &size, handles), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3 * sizeof(EFI_HANDLE));
  ASSERT_EQ(bs()->LocateHandle(ByProtocol, &kRootBridgeGuid, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], a.Handle());
  EXPECT_EQ(handles[1], b.Handle());
  EXPECT_EQ(handles[2], c.Handle());

  UINTN count = 0;
  EFI_HANDLE *buffer = nullptr;
  // count receives the number of handles, and buffer receives a list the firmware allocates.
  ASSERT_EQ(bs()->LocateHandleBuffer(ByProtocol, &kRootBridgeGuid, nullptr, &count, &buffer), EFI_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(buffer[2], c.Handle());
  EXPECT_EQ(bs()->FreePool(buffer), EFI_SUCCESS) << "the buffer is pool memory the caller frees";
}

TEST_F(FirmwareTest, ProtocolsComeAndGoAndCanBeMadeToFail) {
  void *found = nullptr;
  EXPECT_EQ(bs()->LocateProtocol(&kRootBridgeGuid, nullptr, &found), EFI_NOT_FOUND);
  UINTN size = 0;
  // With no bridge, even a zero-sized query answers NOT_FOUND rather than BUFFER_TOO_SMALL.
  EXPECT_EQ(bs()->LocateHandle(ByProtocol, &kRootBridgeGuid, nullptr, &size, nullptr), EFI_NOT_FOUND);
  {
    // The bridge's protocol lasts for this scope. Once the bridge is gone, the final
    // LocateProtocol answers NOT_FOUND again.
    sim::RootBridge bridge(firmware, 0, 0, 255);
    ASSERT_EQ(bs()->LocateProtocol(&kRootBridgeGuid, nullptr, &found), EFI_SUCCESS);
    EXPECT_EQ(found, bridge.Protocol());
    EXPECT_EQ(bs()->HandleProtocol(bridge.Handle(), &kRootBridgeGuid, &found), EFI_SUCCESS);
    // The image handle exists but lacks this protocol, which gives UNSUPPORTED rather than
    // NOT_FOUND.
    EXPECT_EQ(bs()->HandleProtocol(firmware.ImageHandle(), &kRootBridgeGuid, &found), EFI_UNSUPPORTED);

    // An open with GET_PROTOCOL raises OpenCount. CloseProtocol with the same agent and a null
    // controller brings it back to zero.
    ASSERT_EQ(bs()->OpenProtocol(bridge.Handle(), &kRootBridgeGuid, &found, firmware.ImageHandle(), nullptr,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL),
              EFI_SUCCESS);
    EXPECT_EQ(firmware.handles().OpenCount(), 1u);
    EXPECT_EQ(bs()->CloseProtocol(bridge.Handle(), &kRootBridgeGuid, firmware.ImageHandle(), nullptr), EFI_SUCCESS);
    EXPECT_EQ(firmware.handles().OpenCount(), 0u);

    // With no skip or count given, only the next HandleProtocol call fails, and the one after
    // succeeds.
    firmware.InjectFailure("HandleProtocol", EFI_DEVICE_ERROR);
    EXPECT_EQ(bs()->HandleProtocol(bridge.Handle(), &kRootBridgeGuid, &found), EFI_DEVICE_ERROR);
    EXPECT_EQ(bs()->HandleProtocol(bridge.Handle(), &kRootBridgeGuid, &found), EFI_SUCCESS);
  }
  EXPECT_EQ(bs()->LocateProtocol(&kRootBridgeGuid, nullptr, &found), EFI_NOT_FOUND);
}

TEST_F(FirmwareTest, LocateDevicePathFindsTheLongestMatchingPrefix) {
  // The first handle's installed device path is this very buffer, so the whole of the searched
  // path matches it.
  static const UINT8 end_only[] = {0x7F, 0xFF, 4, 0};
  EFI_GUID guid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  int instance = 0;
  // A null handle makes Install create a new handle, while passing with_path adds the device path
  // to that existing one.
  EFI_HANDLE with_path = firmware.handles().Install(nullptr, guid, &instance);
  firmware.handles().Install(with_path, kDevicePathGuid, const_cast<UINT8 *>(end_only));
  firmware.handles().Install(nullptr, guid, &instance);  // no device path: never matches

  EFI_DEVICE_PATH *path = reinterpret_cast<EFI_DEVICE_PATH *>(const_cast<UINT8 *>(end_only));
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(bs()->LocateDevicePath(&guid, &path, &device), EFI_SUCCESS);
  EXPECT_EQ(device, with_path);
  EFI_GUID other = {0x87654321, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // No handle carries the other GUID, so no path can match.
  EXPECT_EQ(bs()->LocateDevicePath(&other, &path, &device), EFI_NOT_FOUND);
}

TEST_F(FirmwareTest, ConsoleRecordsColoursWithTheTextPrintedInThem) {
  SIMPLE_TEXT_OUTPUT_INTERFACE *out = firmware.SystemTable()->ConOut;
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_RED, EFI_BLACK));
  // Between opening and closing the streams, printf reaches ConOut in the attribute then set, red
  // on black.
  ASSERT_TRUE(KivOpenConsoleStreams(firmware.SystemTable()));
  std::printf("Error %d: broken\n", 7);
  KivCloseConsoleStreams();
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  out->OutputString(out, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(u"fine\r\n")));
  // ClearScreen is recorded as an entry of its own, and the text already printed stays in Text().
  out->ClearScreen(out);

  // printf's \n is kept as \n, while the string written directly keeps its \r\n.
  EXPECT_EQ(firmware.console().Text(), "Error 7: broken\nfine\r\n");
  EXPECT_EQ(firmware.console().AttributeOf("broken"), EFI_TEXT_ATTR(EFI_RED, EFI_BLACK));
  EXPECT_EQ(firmware.console().AttributeOf("fine"), EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_EQ(firmware.console().Record().back().kind, sim::Console::Entry::kClear);
}

TEST_F(FirmwareTest, KeysComeFromTheInputAndEndWithNoKey) {
  firmware.console().SetInput("y\n");
  SIMPLE_INPUT_INTERFACE *in = firmware.SystemTable()->ConIn;
  EFI_INPUT_KEY key;
  // index starts at 9, so reading 0 back proves WaitForEvent wrote it.
  UINTN index = 9;
  EXPECT_EQ(bs()->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'y');
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  // The \n of the input arrives as a carriage-return key.
  EXPECT_EQ(key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  // With the input used up, the key event is no longer signalled.
  EXPECT_EQ(bs()->CheckEvent(in->WaitForKey), EFI_NOT_READY);
}

TEST_F(FirmwareTest, WatchdogAndResetAreRecorded) {
  // A zero timeout is recorded like any other call.
  bs()->SetWatchdogTimer(0, 0, 0, nullptr);
  ASSERT_EQ(firmware.WatchdogCalls().size(), 1u);
  EXPECT_EQ(firmware.WatchdogCalls()[0].timeout, 0u);
  // seen starts as Shutdown, so finding Cold afterwards proves the handler ran.
  EFI_RESET_TYPE seen = EfiResetShutdown;
  firmware.SetResetHandler([&](EFI_RESET_TYPE type) { seen = type; });
  firmware.SystemTable()->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  ASSERT_EQ(firmware.Resets().size(), 1u);
  EXPECT_EQ(firmware.Resets()[0].type, EfiResetCold);
  EXPECT_EQ(seen, EfiResetCold);
}

TEST_F(FirmwareTest, ConfigurationTableListsInstalledTables) {
  EFI_GUID smbios = SMBIOS_TABLE_GUID;
  int table = 0;
  firmware.AddConfigurationTable(smbios, &table);
  EFI_SYSTEM_TABLE *st = firmware.SystemTable();
  ASSERT_EQ(st->NumberOfTableEntries, 1u);
  EXPECT_TRUE(sim::SameGuid(st->ConfigurationTable[0].VendorGuid, smbios));
  EXPECT_EQ(st->ConfigurationTable[0].VendorTable, &table);
}

TEST_F(FirmwareTest, TimeFollowsTheVirtualClock) {
  // time() follows the virtual clock, so a 5 s Stall moves it by exactly 5 seconds. The
  // return-value form and the out-parameter form agree.
  time_t before = time(nullptr);
  bs()->Stall(5u * 1000 * 1000);
  time_t after;
  time(&after);
  EXPECT_EQ(after - before, 5);
  EXPECT_EQ(difftime(after, before), 5.0);
}

}  // namespace
