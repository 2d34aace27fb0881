/*
 * Exercises opening and releasing adapter handles through AdlInitializeAdapter and
 * AdlReleaseAdapter on a simulated board that AdapterBoard builds from INI text, with or without
 * the test module. Each test opens handles at locations made by At and checks several things: the
 * returned status, the handle's fields, the global AdlHandleTable, the board's counters for the
 * firmware's network-driver stop protocol, and the trace text. Every driver counter checked moves
 * by 2, matching the two protocol instances the trace reports. TestModule's static fields set what
 * the module answers. EventCalls and EventContext are shared by all tests, so a test that counts
 * zeroes them first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/adl_enumerate.h"
#include "src/devicegen_i.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;
using adapter_test::Occurrences;
using adapter_test::TestModule;

// These are return codes compared by exact value, and the names record which condition each test
// expects. kNotImplemented is also what an unfilled generic entry answers, as the first test
// shows.
constexpr AdlStatus kInvalidHandle = 0xC86A2001u;
constexpr AdlStatus kInitFailed = 0xC86A2002u;
constexpr AdlStatus kNoSignature = 0xC86A201Eu;
constexpr AdlStatus kWrongModule = 0xC86A201Fu;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;

// A board that did not come up is only an EXPECT failure carrying the board's error text, so the
// board is still returned and the test's own ASSERTs stop it. The unique_ptr keeps the board alive
// for the whole test.
std::unique_ptr<AdapterBoard> Board(const std::string &ini, bool test_module = false) {
  auto board = std::make_unique<AdapterBoard>(ini, test_module);
  EXPECT_TRUE(board->ok()) << board->error();
  return board;
}

// Shared by every test: CountEvent adds one per callback and keeps the last context it was given,
// so a test that counts must zero EventCalls before registering.
int EventCalls = 0;
void *EventContext = nullptr;
void CountEvent(void *context) {
  ++EventCalls;
  EventContext = context;
}

}  // namespace

// A switch device is refused with kNoSignature, yet the call still returns a handle. That handle
// is in the table and holds the location's IDs, default link settings and the flags as given, but
// has already dropped its OS record.
TEST(AdapterHandleTest, ASwitchDeviceIsRefusedWithAValidHandleThatReleases) {
  auto b = Board(adapter_test::kSwitchBoard);
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), kNoSignature);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(AdlIsHandleValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(handle->VendorId, 0x8086);
  EXPECT_EQ(handle->DeviceId, 0x15A4);
  EXPECT_EQ(handle->LinkSettings.Size, 28u);
  EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(handle->InitFlags, ADL_INIT_STOP_NETWORK_DRIVERS);
  EXPECT_EQ(handle->OsRecord, nullptr) << "the failed initialise released the firmware part";

  // The generic entries of a handle the module never filled.
  EXPECT_EQ(AdlGetMacType(handle), 0u);
  EXPECT_EQ(AdlSetAdapterLed(handle, 1), kNotImplemented);
  EXPECT_EQ(AdlGetMediaType(handle), 0xFFFFu);
  EXPECT_EQ(AdlGetPhyAddress(handle), 0xFFFFFFFFu);
  EXPECT_EQ(AdlGetSfpModuleType(handle), 2u);
  EXPECT_FALSE(AdlIsEepromPresent(handle));
  EXPECT_EQ(AdlStartAdapter(handle), kNotImplemented);
  EXPECT_EQ(AdlGetModuleId(handle), -1);

  // Release removes the pointer from the table, so the validity check then fails and a second
  // release of the same pointer answers kInvalidHandle.
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  EXPECT_FALSE(AdlIsHandleValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(AdlReleaseAdapter(handle), kInvalidHandle);

  // The trace pins the logged flag word, the count of stop-protocol instances found, and the
  // status in lowercase hex. LastRun's counters show both drivers were stopped, started again and
  // left running even though the open failed.
  std::string trace = b->TakeTrace();
  EXPECT_NE(trace.find("InitFlags: 0x10000000\n"), std::string::npos);
  EXPECT_NE(trace.find("Found 2 instances of the driver stop protocol\n"), std::string::npos);
  EXPECT_NE(trace.find("AdlInitializeAdapter returning c86a201e\n"), std::string::npos);
  std::string last_run = b->LastRun();
  EXPECT_NE(last_run.find("firmware.network_driver.stop = 2\n"), std::string::npos) << last_run;
  EXPECT_NE(last_run.find("firmware.network_driver.start = 2\n"), std::string::npos) << last_run;
  EXPECT_NE(last_run.find("firmware.network_driver.running = 2\n"), std::string::npos) << last_run;
}

// Each of the ADL_MAX_ADAPTER_HANDLES opens fails yet still takes a slot, so one more open finds
// no slot and fails with kInitFailed. After slots 90 and 5 are freed, the next handle lands in
// slot 5 and slot 90 stays empty.
TEST(AdapterHandleTest, TheTableHolds128HandlesAndAReleasedSlotIsTakenFirst) {
  auto b = Board(adapter_test::kSwitchBoard);
  // Mask 0 selects no trace area, keeping the 129 opens out of the trace.
  AdlDebugSetMask(0);
  // Resolved once: the 129 openings then skip the walk over the firmware's PCI handles.
  AdlDeviceLocation nic = {};
  AdlDeviceLocation plain = At(1, 0, 0);
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &nic), 0u);
  AdlAdapterHandle *handles[ADL_MAX_ADAPTER_HANDLES] = {};
  for (auto &h : handles) ASSERT_EQ(AdlInitializeAdapter(nic, nullptr, &h, 0), kNoSignature);
  // Starts non-null so the check below proves the failed open wrote null into the output rather
  // than leaving it as it was.
  AdlAdapterHandle *extra = reinterpret_cast<AdlAdapterHandle *>(0x1);
  EXPECT_EQ(AdlInitializeAdapter(nic, nullptr, &extra, 0), kInitFailed);
  EXPECT_EQ(extra, nullptr);

  ASSERT_EQ(AdlReleaseAdapter(handles[90]), 0u);
  ASSERT_EQ(AdlReleaseAdapter(handles[5]), 0u);
  AdlAdapterHandle *next = nullptr;
  EXPECT_EQ(AdlInitializeAdapter(nic, nullptr, &next, 0), kNoSignature);
  EXPECT_EQ(AdlHandleTable[5], next);
  EXPECT_EQ(AdlHandleTable[90], nullptr);
}

// With no module claiming the device, initialise returns kWrongModule before taking a slot or
// stopping any driver, so the output, slot 0 and the stop counter stay untouched. A null output
// pointer is refused as ADL_INVALID_PARAMETER.
TEST(AdapterHandleTest, ADeviceNoModuleClaimsIsRefusedBeforeASlotIsTaken) {
  auto b = Board(adapter_test::kPlainNicBoard);
  AdlAdapterHandle *handle = nullptr;
  EXPECT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), kWrongModule);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(AdlHandleTable[0], nullptr);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 0u);
  EXPECT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, nullptr, 0), ADL_INVALID_PARAMETER);
  EXPECT_NE(b->TakeTrace().find("Returning Early. Device is not supported; returns ADL_WRONG_MODULE_FOR_DEVICE\n"),
            std::string::npos);
}

// With the test module the open succeeds, the MAC type and module ID come from the module, and the
// OS record is filled in only after the module succeeded. A registered start callback runs once
// and receives the context it was registered with.
TEST(AdapterHandleTest, TheTestModuleOpensStartsResetsAndReleases) {
  auto b = Board(adapter_test::kPlainNicBoard, true);
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), 0u);
  EXPECT_EQ(AdlGetMacType(handle), TestModule::kMacType);
  EXPECT_EQ(AdlGetModuleId(handle), 7);
  ASSERT_NE(handle->OsRecord, nullptr);
  EXPECT_EQ(handle->OsRecord->MacType, TestModule::kMacType) << "copied into the firmware part after success";
  EXPECT_EQ(handle->OsRecord->RegisterPhysical, 0xF7E00000u);

  // Zeroed here because the counter is global and earlier tests may have run CountEvent.
  EventCalls = 0;
  int context = 0;
  ASSERT_EQ(AdlRegisterEventCallback(handle, CountEvent, ADL_EVENT_START, &context), 0u);
  EXPECT_EQ(AdlStartAdapter(handle), 0u);
  EXPECT_EQ(EventCalls, 1);
  EXPECT_EQ(EventContext, &context);
  EXPECT_EQ(handle->AdapterStopped, 0);

  // The reset delay passes also after a failed reset; the reset callback runs only after success.
  ASSERT_EQ(AdlSetResetDelay(handle, 250), 0u);
  ASSERT_EQ(AdlRegisterEventCallback(handle, CountEvent, ADL_EVENT_RESET, nullptr), 0u);
  // A delay set as 250 shows up as at least 250000 microseconds on the machine's clock, consistent
  // with a setting in milliseconds.
  sim::Machine &machine = b->board.machine();
  uint64_t before = machine.clock().NowUs();
  EXPECT_EQ(AdlResetAdapter(handle), 0u);
  EXPECT_EQ(EventCalls, 2);
  EXPECT_GE(machine.clock().NowUs() - before, 250000u);
  // The module's reset now answers kInitFailed. The API returns that code unchanged, skips the
  // reset callback so EventCalls stays 2, and still waits the delay.
  TestModule::reset_answer = kInitFailed;
  before = machine.clock().NowUs();
  EXPECT_EQ(AdlResetAdapter(handle), kInitFailed);
  EXPECT_EQ(EventCalls, 2);
  EXPECT_GE(machine.clock().NowUs() - before, 250000u);
  before = machine.clock().NowUs();
  // A PHY reset also waits the reset delay.
  EXPECT_EQ(AdlResetPhy(handle), 0u);
  EXPECT_GE(machine.clock().NowUs() - before, 250000u);

  EXPECT_EQ(AdlStopAdapter(handle), 0u);
  // Release calls the module's release once and starts again the drivers stopped at open. The
  // module's reset count of 2 includes the failed reset, while the trace shows the reset callback
  // message once and the completion message for both resets.
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  EXPECT_EQ(TestModule::calls["release"], 1);
  EXPECT_EQ(TestModule::calls["reset"], 2);
  EXPECT_FALSE(AdlIsHandleValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 2u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 2u);
  std::string trace = b->TakeTrace();
  EXPECT_EQ(Occurrences(trace, "Calling user-registered reset event callback.\n"), 1u);
  EXPECT_EQ(Occurrences(trace, "Calling user-registered start event callback.\n"), 1u);
  EXPECT_EQ(Occurrences(trace, "AdlResetAdapter completed\n"), 2u);
}

// The appended setting makes both drivers refuse to stop. Initialise still succeeds and both
// drivers stay running, and release still calls start on both.
TEST(AdapterHandleTest, DriversThatRefuseToStopDoNotFailTheInitialise) {
  auto b = Board(std::string(adapter_test::kPlainNicBoard) + "fault_network_driver_refuses = 1\n", true);
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 2u);
  EXPECT_EQ(b->Counter("firmware.network_driver.running"), 2u);
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 2u);
  EXPECT_EQ(Occurrences(b->TakeTrace(), "StopDriver returns 7\n"), 2u)
      << "the status printed with %x, as its low 32 bits";
}

// Driver stopping is shared among handles opened with ADL_INIT_STOP_NETWORK_DRIVERS. The first
// such open stops both drivers and a later one does not stop them again. An open without the flag
// takes no part, and only releasing the last flagged handle starts them again.
TEST(AdapterHandleTest, DriversStopForTheFirstAdapterAndRestartWhenTheLastGoes) {
  auto b = Board(adapter_test::kPlainNicBoard, true);
  AdlAdapterHandle *first = nullptr, *second = nullptr, *plain = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &first, ADL_INIT_STOP_NETWORK_DRIVERS), 0u);
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 1), nullptr, &second, ADL_INIT_STOP_NETWORK_DRIVERS), 0u);
  // A third handle at the same location as the second is accepted, opened without the flag.
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 1), nullptr, &plain, 0), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 2u) << "stopped once, for the first adapter";
  EXPECT_EQ(b->Counter("firmware.network_driver.running"), 0u);
  EXPECT_EQ(AdlReleaseAdapter(plain), 0u);
  EXPECT_EQ(AdlReleaseAdapter(first), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 0u) << "the second adapter still needs them stopped";
  EXPECT_EQ(AdlReleaseAdapter(second), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 2u);
  EXPECT_EQ(b->Counter("firmware.network_driver.running"), 2u);
}

// The module's initialise is made to fail with the given code. The failing open starts the drivers
// it stopped before returning and still hands back a handle; releasing that handle does not start
// them a second time.
TEST(AdapterHandleTest, AFailedModuleInitialiseRestartsTheDriversOnceOnly) {
  auto b = Board(adapter_test::kPlainNicBoard, true);
  TestModule::init_answer = 0xC86A2013u;
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), 0xC86A2013u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 2u);
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 2u) << "release meets no stopped drivers of its own";
  EXPECT_EQ(b->Counter("firmware.network_driver.running"), 2u);
}

// A VF location is built from the full-location tag and a virtual descriptor, and the claiming
// module refuses it with 0xC86A2002. The handle still comes back with its flags, and neither
// opening nor releasing it stops or starts any driver.
TEST(AdapterHandleTest, AVirtualFunctionLocationNeverStopsTheDrivers) {
  auto b = Board(adapter_test::kPlainNicBoard);
  AdlDeviceLocation vf = At(1, 0, 0);
  vf.Tag = ADL_FULL_LOCATION_TAG;
  vf.Device.Virtual = {vf.LocationWord, 0, 1, 0};
  AdlAdapterHandle *handle = nullptr;
  // The gigabit module claims it by its location and refuses it: its parent is no SR-IOV part,
  // so there is no VF device to set up ("Adapter initialization failed").
  EXPECT_EQ(AdlInitializeAdapter(vf, nullptr, &handle, ADL_INIT_STOP_NETWORK_DRIVERS), 0xC86A2002u);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->InitFlags, ADL_INIT_STOP_NETWORK_DRIVERS) << "the handle keeps the flags as given";
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.stop"), 0u);
  EXPECT_EQ(b->Counter("firmware.network_driver.start"), 0u);
}

// Each case's call runs while the array is built, in the order listed, so registering index 3
// happens before unregistering it, which leaves slot 3 empty as checked after the loop. Event
// indexes up to 3 are accepted, while 4 and the all-ones index are refused. AdlSetResetDelay
// answers an unknown handle with ADL_INVALID_PARAMETER, unlike the others here.
TEST(AdapterHandleTest, HandleSettingsAndSmallServices) {
  auto b = Board(adapter_test::kPlainNicBoard, true);
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, 0), 0u);
  // Zeroed and never entered in AdlHandleTable, so calls that check the table refuse it.
  AdlAdapterHandle stranger = {};
  struct Case {
    const char *name;
    AdlStatus got, want;
  } cases[] = {
      {"reset delay, invalid handle", AdlSetResetDelay(&stranger, 5), ADL_INVALID_PARAMETER},
      {"register, invalid handle", AdlRegisterEventCallback(&stranger, CountEvent, 0, nullptr), kInvalidHandle},
      {"register, null function", AdlRegisterEventCallback(handle, nullptr, 0, nullptr), ADL_INVALID_PARAMETER},
      {"register, index 4", AdlRegisterEventCallback(handle, CountEvent, 4, nullptr), ADL_INVALID_PARAMETER},
      {"register, negative index", AdlRegisterEventCallback(handle, CountEvent, (uint32_t)-1, nullptr),
       ADL_INVALID_PARAMETER},
      {"register, index 3 null context", AdlRegisterEventCallback(handle, CountEvent, 3, nullptr), 0},
      {"unregister, invalid handle", AdlUnregisterEventCallback(nullptr, 0), kInvalidHandle},
      {"unregister, index 4", AdlUnregisterEventCallback(handle, 4), ADL_INVALID_PARAMETER},
      {"unregister, index 3", AdlUnregisterEventCallback(handle, 3), 0},
      {"mark in use", AdlMarkAdapterInUse(handle), 0xC86A201Au},
      {"mark in use, invalid handle", AdlMarkAdapterInUse(&stranger), kInvalidHandle},
      {"reset, invalid handle", AdlResetAdapter(&stranger), kInvalidHandle},
      {"phy reset, invalid handle", AdlResetPhy(nullptr), kInvalidHandle},
      {"start, invalid handle", AdlStartAdapter(&stranger), kInvalidHandle},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(handle->EventCallbacks[3].Function, nullptr);
  EXPECT_EQ(AdlGetModuleId(&stranger), -1) << "a pointer that is no handle has no entries to read";

  // Setting and reading the context works on the stranger, and a null pointer reads back 0.
  AdlSetAdapterContext(&stranger, 42);
  EXPECT_EQ(AdlGetAdapterContext(&stranger), 42u) << "the context does not consult the table";
  AdlSetAdapterContext(nullptr, 42);
  EXPECT_EQ(AdlGetAdapterContext(nullptr), 0u);

  EXPECT_EQ(AdlGetModuleNumberForLocation(nullptr), -1);
  // The test module claims this location as module 7, the same number AdlGetModuleId gives for an
  // open handle.
  AdlDeviceLocation nic = At(1, 0, 0);
  EXPECT_EQ(AdlGetModuleNumberForLocation(&nic), 7);
  EXPECT_TRUE(AdlIsDeviceSupported(&nic));
  EXPECT_FALSE(AdlIsDeviceSupported(nullptr));
  // By the PCI layout, dword 0 holds the vendor ID in its low half and the device ID in its high
  // half, so 0x0001FFFE is vendor 0xFFFE, device 0x0001; dword 11 holds the subsystem pair.
  // Changing only the device to 0x0002 makes the header unsupported.
  PCI_DEVICE header = {};
  header.Dwords[0] = 0x0001FFFEu;
  header.Dwords[11] = 0x0001FFFEu;
  EXPECT_TRUE(AdlIsPciDeviceSupported(&header));
  header.Dwords[0] = 0x0002FFFEu;
  EXPECT_FALSE(AdlIsPciDeviceSupported(&header));
  EXPECT_FALSE(AdlIsPciDeviceSupported(nullptr));
  EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
}
