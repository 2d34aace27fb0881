// Module 5's device check and opening: the flags and what they bring up, the alternate queue of
// tools, the full initialisation with its hardware and multi-function set-up, the switch
// configuration, the failures that free the private block, and release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module5/quarv_iwarp.h"
#include "src/handle_settings.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using namespace quarv_module_test;

// Each row pairs a vendor and device ID with the MAC type expected from the configuration header,
// where 0 means the device is refused; the support check must agree, true exactly when the
// expected type is non-zero.
TEST(QuarvDeviceCheckTest, MacTypesFromTheConfigurationHeader) {
  struct Case {
    uint16_t vendor, device;
    AdlMacType mac_type;
  } cases[] = {
      {0x8086, 0x1572, ADL_QUARV_MAC_TYPE_PF}, {0x8086, 0x154B, ADL_QUARV_MAC_TYPE_PF},
      {0x8086, 0x1585, ADL_QUARV_MAC_TYPE_PF}, {0x8086, 0xFAFA, ADL_QUARV_MAC_TYPE_PF},
      {0x8086, 0x154C, ADL_QUARV_MAC_TYPE_VF}, {0x8086, 0x1571, ADL_QUARV_MAC_TYPE_VF},
      {0x8086, 0x1586, 0},                     {0x8086, 0x1048, 0},
      {0x1234, 0x1572, 0},
  };
  for (const Case &c : cases) {
    // The vendor goes at offset 0 and the device at offset 2 of a zeroed header. memcpy copies the
    // host's byte order, which matches the little-endian configuration header on a little-endian
    // host.
    uint8_t header[256] = {};
    std::memcpy(header, &c.vendor, 2);
    std::memcpy(header + 2, &c.device, 2);
    // The IDs are streamed in hex so a failing row names itself.
    EXPECT_EQ(_AdlQuarvGetMacTypeFromPci(header), c.mac_type) << std::hex << c.vendor << ":" << c.device;
    EXPECT_EQ(_AdlQuarvIsDeviceSupported(header), c.mac_type != 0) << std::hex << c.device;
  }
  // A null header is refused rather than read.
  EXPECT_FALSE(_AdlQuarvIsDeviceSupported(nullptr));
}

// Opening with the shadow-RAM flag brings up the tools' admin queue on the alternate ring and
// reads the capabilities, but sets up no queues.
TEST(QuarvOpenTest, ShadowRamFlagsOpenOnTheAlternateQueue) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  EXPECT_EQ(AdlGetMacType(b.handle), ADL_QUARV_MAC_TYPE_PF);
  // The flag alone turns into the full tool set, so InitFlags holds more than was asked.
  EXPECT_EQ(b.handle->InitFlags, kToolFlags) << "shadow RAM and flash go together";
  // The ring register holds its length in the low bits, 32 entries here, and bit 31 turns it on.
  // The primary ring at 0x80200 stays zero.
  EXPECT_EQ(b.Bar0(0x80240), 32u | 0x80000000u) << "the alternate send ring, 32 entries, on";
  EXPECT_EQ(b.Bar0(0x80200), 0u) << "the primary set is the driver's";
  EXPECT_EQ(AdlGetModuleId(b.handle), 5);
  ADL_QUARV_ADAPTER_INTERFACE &q = b.Private();
  EXPECT_EQ(q.aq_ready, 1);
  EXPECT_EQ(q.aq_usable, 1);
  EXPECT_EQ(q.hw.adapter_stopped, 1);
  EXPECT_EQ(q.pf_function_number, 0u);
  EXPECT_EQ(q.hw.debug_mask, 0xFFFFFFFFu);
  EXPECT_EQ(q.flash_programming_mode, 0u);
  // The capabilities report 64 transmit queues, yet the adapter's own count stays 0 until a full
  // initialisation.
  EXPECT_EQ(q.tx_queue_count, 0u) << "no queues without the full initialisation";
  EXPECT_EQ(q.hw.function_capabilities.tx_queue_count, 64u) << "the capabilities were read";
  EXPECT_EQ(q.hw.aq.fw_major, 4);
  EXPECT_EQ(b.handle->MsixTableBase, 0xF7E20000u);
  // Slots by flag: admin queue and the MAC address; the library's flash no-operations.
  const AdlAdapterOperations &ops = b.handle->Operations;
  // Each flag fills its own operation slots: the admin queue and MAC address come with the tool
  // flags, flash writes with the library's defaults, and GetFlashName stays empty.
  EXPECT_NE(ops.SendAdminQueueCommand, nullptr);
  EXPECT_NE(ops.ReceiveAdminQueueEvent, nullptr);
  EXPECT_NE(ops.ReadAdapterMacAddress, nullptr);
  EXPECT_NE(ops.EnableFlashWrites, nullptr);
  EXPECT_EQ(ops.GetFlashName, nullptr);
  uint32_t words = 0;
  // The EEPROM size is reported in 16-bit words.
  EXPECT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 16384u) << "the shadow RAM is the adapter's EEPROM";
}

// With no flags the admin queue is never started, so its operations report kNotImplemented, while
// register access is still served.
TEST(QuarvOpenTest, WithoutFlagsThereIsNoAdminQueue) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(b.handle->InitFlags, 0u);
  EXPECT_EQ(b.Private().aq_ready, 0);
  EXPECT_EQ(b.Bar0(0x80240), 0u);
  // The counter shows the opening sent no admin queue command at all.
  EXPECT_EQ(b.Counter("nic0.aq.commands"), 0u);
  uint8_t descriptor[32] = {};
  uint32_t words = 0;
  EXPECT_EQ(AdlSendAdminQueueCommand(b.handle, descriptor, 32, nullptr, 0, 0), kNotImplemented);
  EXPECT_EQ(AdlGetEepromSize(b.handle, &words), kNotImplemented);
  uint32_t value = 0;
  // Bits 5 to 7 of this register carry the module ID: module 5 gives 5 << 5 = 0xA0.
  EXPECT_EQ(AdlReadMacRegister32(b.handle, 0xB6100, &value), ADL_SUCCESS) << "registers still work";
  EXPECT_EQ(value & 0xE0u, 5u << 5);
}

// Each failing opening must free the private block and still let the caller release the handle,
// leaving no block behind.
TEST(QuarvOpenTest, FailuresFreeThePrivateBlock) {
  struct Case {
    const char *name;
    std::string lines;
    uint16_t device;
    uint32_t flags;
    AdlStatus status;
    const char *trace;
    // When true, the operation table had been filled before the failure, so its slots exist and
    // refuse the handle as invalid rather than as not implemented.
    bool table_filled;  // the failure came after the operation table was filled
  } cases[] = {
      {"another tool runs the alternate queue", "tools_aq_busy = 1\n", kPfDevice, kShadowRam, kInitFailed,
       "ERROR: Tools AQ is in use by other ZR instance\n", true},
      {"no flags also take the alternate queue", "tools_aq_busy = 1\n", kPfDevice, 0, kInitFailed,
       "ERROR: Tools AQ is in use by other ZR instance\n", true},
      {"a virtual function's ID", "", kVfDevice, kShadowRam, kInitFailed, "Device not supported by SharedCode.\n",
       true},
      {"registers through the configuration window", "", kPfDevice, ADL_INIT_REGISTERS_BY_WINDOW,
       ADL_INVALID_PARAMETER, "Entering _AdlQuarvInitializeAdapter\n", false},
      {"registers through the I/O BAR", "", kPfDevice, ADL_INIT_REGISTERS_BY_IO_BAR | ADL_INIT_FULL,
       ADL_INVALID_PARAMETER, "Entering _AdlQuarvInitializeAdapter\n", false},
  };
  for (const Case &c : cases) {
    QuarvAdapterBoard b(c.lines, c.device);
    ASSERT_TRUE(b.ok()) << b.error();
    // The count is taken before opening and compared after Release, so any block leaked by the
    // failed opening or by release shows up.
    const uint64_t before = b.LiveBlocks();
    EXPECT_EQ(b.Open(c.flags), c.status) << c.name;
    EXPECT_NE(b.TakeTrace().find(c.trace), std::string::npos) << c.name;
    // The handle survives a failed opening, only its private block is gone.
    ASSERT_NE(b.handle, nullptr) << c.name << ": the caller releases the handle";
    EXPECT_EQ(b.handle->AdapterInterface, nullptr) << c.name;
    // Operations that need the adapter refuse a handle whose opening failed (before the table
    // was filled their slots are empty).
    EXPECT_NE(AdlStartAdapter(b.handle), ADL_SUCCESS) << c.name;
    // The slots the table kept find no private block behind the handle and refuse it.
    const AdlStatus refused = c.table_filled ? kInvalidHandle : kNotImplemented;
    // The buffer is seeded so the check below can tell whether a refused call touched it.
    uint16_t version[32] = {0x7777};
    AdlLinkState state = {};
    EXPECT_EQ(AdlGetFirmwareVersion(b.handle, version), refused) << c.name;
    EXPECT_EQ(version[0], 0x7777) << c.name;
    EXPECT_EQ(AdlGetLinkState(b.handle, &state), refused) << c.name;
    EXPECT_EQ(AdlEnableRxFcoeFiltering(b.handle, 1), refused) << c.name;
    // Release succeeds even on a handle whose opening failed.
    EXPECT_EQ(b.Release(), ADL_SUCCESS) << c.name;
    EXPECT_EQ(b.LiveBlocks(), before) << c.name;
  }
}

// A full initialisation with the hardware and multi-function flag moves the admin queue to the
// primary ring and runs the hardware set-up after autoload.
TEST(QuarvOpenTest, FullInitialisationWithHardwareSetUp) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullWithMfp), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("Configure HW and MFP\n"), std::string::npos);
  EXPECT_NE(trace.find("Read QUARV_PFLAN_QALLOC 0x3f0000\n"), std::string::npos);
  EXPECT_NE(trace.find("Queue Counts: Tx = 64, Rx = 64\n"), std::string::npos);
  EXPECT_NE(trace.find("MFP Flex10 mode disabled"), std::string::npos);
  EXPECT_EQ(b.Bar0(0x80200), 32u | 0x80000000u) << "the primary queue";
  EXPECT_EQ(b.Bar0(0x256CE0), 0x80000000u);
  const uint32_t filter = b.Bar0(0x1C0AC0);
  // The filter control register must have bits 18 and 19 set and its low 17 bits, codes and bit
  // 16, clear.
  EXPECT_EQ(filter & 0xC0000u, 0xC0000u) << "bits 18 and 19";
  EXPECT_EQ(filter & 0x1FFFFu, 0u) << "codes 0 and bit 16 clear";
  EXPECT_EQ(b.Bar0(0x246280), 2u) << "the hardware configured after autoload";
  EXPECT_EQ(b.Bar0(0xC0800), 0x10000u);
  EXPECT_EQ(b.Bar0(0xC0B00), 0x80000000u);
  EXPECT_EQ(b.Bar0(0x442F0) & 0xFu, 1u);
  ADL_QUARV_ADAPTER_INTERFACE &q = b.Private();
  EXPECT_EQ(q.first_queue, 0u);
  EXPECT_NE(q.tx_queues, nullptr);
  EXPECT_EQ(b.handle->SupportedOffloads, ADL_QUARV_SUPPORTED_OFFLOADS);
  AdlTimeSyncConfiguration sync = {};
  ASSERT_EQ(AdlGetTimeSyncConfiguration(b.handle, &sync), ADL_SUCCESS);
  // The time-sync base is read back as a value and an exponent: 1600 with exponent 1.
  EXPECT_EQ(sync.SystemTimeBase.Value, 1600u);
  EXPECT_EQ(sync.SystemTimeBase.Exponent, 1);
  uint32_t parameter = 0;
  ASSERT_EQ(AdlGetOffloadParameter(b.handle, &parameter), ADL_SUCCESS);
  EXPECT_NE(parameter, 0u) << "the library's default offload parameter";
}

// Two functions share 64 queues each, and with fw_reports_queues = 0 the capabilities name none,
// so the counts and the first queue come from the allocation register.
TEST(QuarvOpenTest, QueueCountsFromTheAllocationRegister) {
  // Capabilities that name no queues: each PF's 64 by the allocation register.
  struct Case {
    uint8_t function;
    const char *allocation;
    uint32_t first;
  } cases[] = {{0, "Read QUARV_PFLAN_QALLOC 0x3f0000\n", 0}, {1, "Read QUARV_PFLAN_QALLOC 0x7f0040\n", 64}};
  for (const Case &c : cases) {
    QuarvAdapterBoard b("functions = 2\nfw_reports_queues = 0\nqueues = 64\n");
    ASSERT_TRUE(b.ok()) << b.error();
    // The second argument picks the function the board opens as.
    ASSERT_EQ(b.Open(ADL_INIT_FULL, c.function), ADL_SUCCESS);
    const std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find(c.allocation), std::string::npos) << c.allocation;
    EXPECT_NE(trace.find("Queue Counts: Tx = 64, Rx = 64\n"), std::string::npos);
    // ADL_INIT_FULL alone runs no hardware or multi-function set-up.
    EXPECT_EQ(trace.find("Configure HW and MFP"), std::string::npos) << "no hardware set-up without its flag";
    EXPECT_EQ(b.Private().first_queue, c.first);
    EXPECT_EQ(b.Private().hw.pf_id, c.function);
    // A function-relative queue is offset by first_queue: queue 3 of function 1 is 64 + 3 = 67.
    EXPECT_EQ(_AdlQuarvGetAbsoluteQueue(b.handle, 3), c.first + 3);
    EXPECT_EQ(_AdlQuarvGetPortNumber(b.handle), c.function);
  }
}

// The dry run's allocation count locates the queue records, and each of the last two is then made
// to fail in turn.
TEST(QuarvOpenTest, QueueRecordsThatCannotBeHadFailTheOpening) {
  // The queue records are the opening's last two allocations: count them on a first board, then
  // fail each on a second one.
  uint64_t calls = 0;
  {
    QuarvAdapterBoard dry;
    ASSERT_TRUE(dry.ok()) << dry.error();
    const uint64_t before = dry.board.firmware().Calls("AllocatePool");
    ASSERT_EQ(dry.Open(ADL_INIT_FULL), ADL_SUCCESS);
    // Subtracting the count taken before opening leaves out the allocations made while building
    // the board.
    calls = dry.board.firmware().Calls("AllocatePool") - before;
  }
  for (int from_end : {2, 1}) {
    QuarvAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const uint64_t before = b.LiveBlocks();
    // The failure is placed by the dry run's count, at calls minus 2 and then calls minus 1.
    b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, static_cast<int>(calls) - from_end);
    // Either failed allocation yields this same status.
    EXPECT_EQ(b.Open(ADL_INIT_FULL), 0xC86A2013u) << from_end;
    // The admin queue started during the opening is shut again on the way out.
    EXPECT_EQ(b.Bar0(0x80200), 0u) << from_end << ": the admin queue was shut";
    EXPECT_EQ(b.Release(), ADL_SUCCESS);
    EXPECT_EQ(b.LiveBlocks(), before) << from_end;
  }
}

// With four functions in multi-function mode the opening writes one alternate-structure pair per
// function, triggers one core reset and latches the alternate RAM once.
TEST(QuarvOpenTest, MultiFunctionModeWritesTheAlternateStructureAndResetsTheCore) {
  QuarvAdapterBoard b("mfp_mode = 1\npf_count = 4\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullWithMfp), ADL_SUCCESS);
  const std::vector<std::string> commands = b.AqTrace();
  // The word addresses step by 0x1E per function (0x29, 0x47, 0x65, 0x83) and the values count
  // 0x80000001 to 0x80000004; the last write's 0x83 is word 131, checked below.
  const char *writes[] = {"params 00000029 80000001 00000026 80000000", "params 00000047 80000002 00000044 80000000",
                          "params 00000065 80000003 00000062 80000000", "params 00000083 80000004 00000080 80000000"};
  EXPECT_EQ(LinesWith(commands, "opcode 0x0900 "), 4u);
  for (const char *w : writes) EXPECT_EQ(LinesWith(commands, w), 1u) << w;
  EXPECT_EQ(LinesWith(commands, "opcode 0x0904 "), 1u);
  EXPECT_EQ(b.Counter("nic0.resets.core"), 1u);
  EXPECT_EQ(b.Counter("nic0.altram.latches"), 1u);
  EXPECT_EQ(b.State().alternate_ram[131], 0x80000004u);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("quarv_init_mfp_altram: MFP Flex10 mode enabled\n"), std::string::npos);
  // The "#0" shows the core reset was seen done on the first wait.
  EXPECT_NE(trace.find("quarv_init_mfp_altram: wait for CoreR done #0\n"), std::string::npos)
      << "done within the 1000 ms settle";
  // The admin queue came back after the core reset.
  uint16_t text[32] = {};
  // A firmware-version read after the reset proves the admin queue was restarted.
  EXPECT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x80200), 32u | 0x80000000u);
}

// Each fault in the hardware set-up is printed, yet the opening succeeds and the admin queue keeps
// working.
TEST(QuarvOpenTest, HardwareSetUpFailuresOnlyPrint) {
  struct Case {
    const char *name;
    const char *lines;
    const char *trace;
  } cases[] = {
      {"autoload not done", "fault_autoload = 1\n", "NVM Autoload failed : Error Configuring HW"},
      {"core never done", "mfp_mode = 1\nfault_core_reset_never_done = 1\n", "wait for Reset done timeout"},
      {"filters larger than the capacity", "fcoe_filters_max = 1535\n", "Error setting up filter control\n"},
  };
  for (const Case &c : cases) {
    QuarvAdapterBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullWithMfp), ADL_SUCCESS) << c.name;
    EXPECT_NE(b.TakeTrace().find(c.trace), std::string::npos) << c.name;
    uint16_t text[32] = {};
    EXPECT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS) << c.name << ": the admin queue works";
  }
}

// With 60 filler elements the reply needs 63 x 32 = 2016 bytes, so the first 1536-byte request
// returns 0x0009 and is retried with 2016.
TEST(QuarvOpenTest, CapabilityDiscoveryRetriesWithTheLengthAsked) {
  // 60 filler elements: 63 x 32 bytes, more than the first 1536-byte buffer.
  QuarvAdapterBoard b("cap_extra = 60\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  const std::vector<std::string> commands = b.AqTrace();
  EXPECT_EQ(LinesWith(commands, "opcode 0x000A flags 0x7200 datalen 1536 retval 0x0009"), 1u);
  EXPECT_EQ(LinesWith(commands, "opcode 0x000A flags 0x7200 datalen 2016 retval 0x0000"), 1u);
  // The device capabilities are asked with the 2016-byte length the function list needed, with no
  // failed first try.
  EXPECT_EQ(LinesWith(commands, "opcode 0x000B flags 0x7200 datalen 2016 retval 0x0000"), 1u)
      << "the device list with the length held";
  EXPECT_EQ(b.Private().hw.function_capabilities.tx_queue_count, 64u);
  EXPECT_EQ(b.Private().hw.device_capabilities.tx_queue_count, 64u);
  EXPECT_EQ(b.TakeTrace().find("Capability discovery failed"), std::string::npos);
}

TEST(QuarvOpenTest, RefusedCapabilitiesOnlyPrint) {
  // The capabilities command is made to return 5 each time it is sent.
  QuarvAdapterBoard b("fault_aq_retval = 0x000A:5\n");
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t before = b.LiveBlocks();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS) << "opening does not fail on capabilities";
  // One retry follows the first refusal, then the opening carries on without capabilities.
  EXPECT_EQ(LinesWith(b.AqTrace(), "opcode 0x000A "), 2u) << "tried twice";
  EXPECT_NE(b.TakeTrace().find("PF Capability discovery failed\n"), std::string::npos);
  EXPECT_EQ(b.Release(), ADL_SUCCESS);
  // The buffer of the refused discovery is freed by release, so no block is left.
  EXPECT_EQ(b.LiveBlocks(), before) << "the capability buffer is freed";
}

// The switch configuration yields the MAC, PF and main VSI SEIDs, and the VSI context read for the
// main VSI carries the queue-set handle.
TEST(QuarvOpenTest, SwitchConfigurationFindsTheSeidsAndTheQueueSet) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  ADL_QUARV_ADAPTER_INTERFACE &q = b.Private();
  EXPECT_EQ(q.mac_seid, 2u);
  EXPECT_EQ(q.pf_seid, 16u);
  EXPECT_EQ(q.main_vsi_seid, 512u);
  EXPECT_EQ(q.vsi_context.element_id, 512);
  uint16_t handle = 0;
  // The handle is at offset 0x60 of the context info, copied in host byte order.
  std::memcpy(&handle, q.vsi_context.info + 0x60, 2);
  EXPECT_EQ(handle, 0x100) << "the queue set the transmit code uses";
  ASSERT_NE(q.switch_elements, nullptr);
  // The first element of the saved reply is its header's count.
  EXPECT_EQ(q.switch_elements[0], 3) << "the reply's header";
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("_AdlQuarvGetSwitchConfiguration: header: 3 reported 3 total\n"), std::string::npos);
  EXPECT_NE(trace.find("%t type=2 seid=16 uplink=512 downlink=2\n"), std::string::npos);
  EXPECT_NE(trace.find("%t pf_seid=16 main_vsi_seid=512\n"), std::string::npos);
}

// A header claiming 40 elements is read only as far as the reply's bytes go, and the main VSI SEID
// is still found among them.
TEST(QuarvOpenTest, AReplyClaimingMoreElementsThanItHoldsIsReadOnlyToItsEnd) {
  QuarvAdapterBoard b("fault_switch_count = 40\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("header: 40 reported 40 total"), std::string::npos);
  // Lines written for element slots past the real ones show up as unknown type 0.
  EXPECT_EQ(Occurrences(trace, "%t type="), 31u) << "the elements a 512-byte reply holds";
  EXPECT_EQ(Occurrences(trace, "%t unknown element type=0 seid=0\n"), 28u);
  EXPECT_EQ(b.Private().main_vsi_seid, 512u);
}

// The VSI read is made to return 2; the failure is printed with the reply's error code, the
// opening goes on and the SEID found earlier stays.
TEST(QuarvOpenTest, AFailedVsiReadOnlyPrints) {
  QuarvAdapterBoard b("fault_aq_retval = 0x0212:2\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("_AdlQuarvGetSwitchConfiguration: get switch config failed -53 aq_err=2\n"), std::string::npos);
  EXPECT_NE(trace.find("PHY Capability discovery failed\n"), std::string::npos);
  EXPECT_EQ(b.Private().main_vsi_seid, 512u);
}

// For every flag set the opening adds blocks and release frees all of them, turning off both admin
// queue rings.
TEST(QuarvOpenTest, ReleaseGivesBackEverything) {
  struct Case {
    const char *name;
    uint32_t flags;
  } cases[] = {{"no flags", 0}, {"tool", kShadowRam}, {"full with hardware set-up", kFullWithMfp}};
  for (const Case &c : cases) {
    QuarvAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const uint64_t before = b.LiveBlocks();
    ASSERT_EQ(b.Open(c.flags), ADL_SUCCESS) << c.name;
    EXPECT_GT(b.LiveBlocks(), before) << c.name;
    EXPECT_EQ(b.Release(), ADL_SUCCESS) << c.name;
    EXPECT_EQ(b.LiveBlocks(), before) << c.name;
    const std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find("Freeing tx/rx resources\n"), std::string::npos) << c.name;
    EXPECT_NE(trace.find("Freeing Adapter Interface\n"), std::string::npos) << c.name;
    // Or-ing both ring registers checks that both are off at once.
    EXPECT_EQ(b.Bar0(0x80240) | b.Bar0(0x80200), 0u) << c.name << ": the admin queue is off";
  }
}

// After a failed engine teardown, release still frees exactly what the opening allocated and
// leaves the engine's memory alone.
TEST(QuarvOpenTest, AFailedEngineTeardownStillFreesTheBlock) {
  // An engine that refuses to destroy its AEQ: the teardown stops there.
  QuarvAdapterBoard b("pe = 1\nfault_pe_cqp_error = 27\n");
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t before = b.LiveBlocks();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  const uint64_t opened = b.LiveBlocks();
  ASSERT_EQ(_AdlQuarvInitializeProtocolEngine(b.handle, 0, 1), ADL_SUCCESS);
  const uint64_t running = b.LiveBlocks();
  EXPECT_EQ(b.Release(), ADL_SUCCESS);
  // The engine's memory stays where it may still write it; the block and the rest go.
  EXPECT_GT(b.LiveBlocks(), opened);
  // Release removes only the opening's share: with before 10, opened 14 and running 20, 20 - (14 -
  // 10) = 16 blocks remain.
  EXPECT_EQ(b.LiveBlocks(), running - (opened - before));
}

}  // namespace
