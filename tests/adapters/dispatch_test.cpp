/*
 * Checks the module dispatch table on a simulated board whose one NIC carries chosen vendor and
 * device IDs. It covers which slots are present and carry a valid signature, which slot claims
 * each device, and what naming, virtual-function queries and opening answer for claimed and
 * refused devices. It then checks the switch module's MAC type detection, its installed operation
 * sets and its fixed stubs, all on handle records the test builds itself. Each test asserts on
 * answers, on traces captured under a debug mask, and on records left byte for byte as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "adapters/adl_module.h"
#include "adapters/module1/pelto_i.h"
#include "adapters/module2/tundo_i.h"
#include "adapters/module4/sepra_i.h"
#include "adapters/module5/quarv_i.h"
#include "adapters/module6/zerik_i.h"
#include "controller/zerik/zerik.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/link_modes.h"
#include "src/strings/branding_names.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;

// Status values the dispatcher is expected to return: for a slot whose signature does not match,
// for a device or slot the module refuses, and for a handle variable holding no handle.
constexpr AdlStatus kNoSignature = 0xC86A201Eu;
constexpr AdlStatus kWrongModule = 0xC86A201Fu;
constexpr AdlStatus kInvalidHandle = 0xC86A2001u;

// The board's INI text is the small-flash prefix followed by one present nic0 section holding the
// given IDs.
std::unique_ptr<AdapterBoard> NicBoard(uint16_t vendor, uint16_t device) {
  char ini[256];
  snprintf(ini, sizeof(ini), "%s[nic0]\npresent = 1\nvendor_id = 0x%04X\ndevice_id = 0x%04X\n",
           adapter_test::kSmallFlash, vendor, device);
  auto board = std::make_unique<AdapterBoard>(ini);
  // EXPECT rather than ASSERT, because this helper returns a value.
  EXPECT_TRUE(board->ok()) << board->error();
  return board;
}

// A device record that an entry which leaves it alone returns as it came.
ADL_DEVICE Patterned() {
  ADL_DEVICE record;
  // Every byte is set to one value, so any write by the routine under test shows up in the
  // comparison.
  memset(&record, 0x5A, sizeof(record));
  return record;
}
bool Untouched(const ADL_DEVICE &record) {
  const ADL_DEVICE pattern = Patterned();
  return memcmp(&record, &pattern, sizeof(record)) == 0;
}

AdlDeviceLocation VirtualFunction(uint16_t serving_module) {
  AdlDeviceLocation location = At(1, 0, 0);
  location.Tag = ADL_FULL_LOCATION_TAG;
  // The serving module number goes into the virtual-function description, and the virtual-function
  // flag marks the location as such.
  location.Device.Virtual = {location.LocationWord, serving_module, ADL_VIRTUAL_FUNCTION_FLAG, 0};
  return location;
}

}  // namespace

TEST(ModuleSlotTest, SlotsAnswerTheirFixedEntriesAndNumbersAboveNineGiveTheDefaults) {
  AdlDeviceLocation nowhere = At(9, 9, 0);
  for (uint32_t slot = 0; slot < ADL_MODULE_SLOT_COUNT; ++slot) {
    // Slots 0 to 6 are expected to be present, and every later slot empty.
    bool module = slot <= 6;
    EXPECT_EQ(AdlModuleIsPresent(slot), module) << "slot " << slot;
    EXPECT_NE(AdlModuleSignatureTable[slot], 0u) << "0 is no table entry, slot " << slot;
    uint32_t signature = AdlModuleGetValiditySignature(slot);
    // Only slots 0 to 5 return their table signature; slot 6 is present but does not match.
    EXPECT_EQ(signature == AdlModuleSignatureTable[slot], slot <= 5) << "only slots 0-5 match, slot " << slot;
    // Every slot's reserved hook answers 0, even when given a null handle.
    EXPECT_EQ(AdlModuleTable[slot].ReservedHook(nullptr, 5), 0u);
    if (!module) {
      EXPECT_EQ(signature, 0u);
      EXPECT_EQ(AdlModuleGetDeviceName(nowhere, nullptr, nullptr, slot), kWrongModule);
      // The dispatcher never reaches these two (entry 1 claims nothing, the signature never
      // matches); asked directly they refuse the device and describe no virtual function.
      AdlAdapterHandle *none = nullptr;
      EXPECT_EQ(AdlModuleTable[slot].InitializeAdapter(nowhere, nullptr, &none, 0), kWrongModule) << "slot " << slot;
      EXPECT_EQ(none, nullptr);
      ADL_DEVICE record = Patterned();
      EXPECT_EQ(AdlModuleTable[slot].GetVirtualDeviceInformation(nowhere, &record), 0u) << "slot " << slot;
      EXPECT_TRUE(Untouched(record)) << "slot " << slot;
    }
  }
  // Slot 10 lies past the table: it is absent, has no signature and refuses every entry.
  EXPECT_FALSE(AdlModuleIsPresent(10));
  EXPECT_EQ(AdlModuleGetValiditySignature(10), 0u);
  EXPECT_FALSE(AdlModuleIsDeviceSupported(&nowhere, 10));
  EXPECT_EQ(AdlModuleInitializeAdapter(nowhere, nullptr, nullptr, 0, 10), kWrongModule);
  EXPECT_EQ(AdlModuleGetDeviceName(nowhere, nullptr, nullptr, 10), kWrongModule);
  // Slot 6, although present, and slot 8, which is empty, both fail on signature rather than
  // module, unlike slot 10.
  EXPECT_EQ(AdlModuleInitializeAdapter(nowhere, nullptr, nullptr, 0, 6), kNoSignature);
  EXPECT_EQ(AdlModuleInitializeAdapter(nowhere, nullptr, nullptr, 0, 8), kNoSignature);
  EXPECT_EQ(AdlModuleCallReservedHook(nullptr, 0), 0u);
}

TEST(ModuleSlotTest, SwitchDevicesGoToSlotSixAndOthersToNone) {
  struct Case {
    const char *name;
    uint16_t vendor, device;
    bool claimed;
  } cases[] = {
      {"switch physical function", 0x8086, 0x15A4, true},
      {"switch virtual function", 0x8086, 0x15A5, true},
      {"switch family, unknown device", 0x8086, 0x15A6, false},
      {"switch device ID, other vendor", 0x1234, 0x15A4, false},
  };
  for (const Case &c : cases) {
    auto b = NicBoard(c.vendor, c.device);
    AdlDeviceLocation nic = At(1, 0, 0);
    // Set to 99 so the test can show that a refused device leaves the slot variable untouched.
    uint32_t slot = 99;
    EXPECT_EQ(AdlFindModuleForDevice(&nic, &slot), c.claimed) << c.name;
    EXPECT_EQ(slot, c.claimed ? 6u : 99u) << c.name;
    EXPECT_FALSE(AdlIsDeviceSupportedByValidModule(&nic)) << c.name << ": the switch module's signature never matches";
    // A claimed switch device's virtual-function query reaches slot 6 and answers 0, while the
    // others are refused.
    EXPECT_EQ(AdlModuleGetVirtualDeviceInformation(nic, nullptr), c.claimed ? 0u : kWrongModule) << c.name;
    if (c.claimed) {
      EXPECT_EQ(AdlModuleGetDeviceName(nic, nullptr, nullptr, 7), kWrongModule);
      EXPECT_EQ(Module6InitializeAdapter(nic, nullptr, nullptr, 0), 0u) << "the switch module's own entry does nothing";
    }
  }
}

TEST(ModuleSlotTest, AGigabitVirtualFunctionIsClaimedByItsLocationAlone) {
  auto b = NicBoard(0x8086, 0x15A4);
  // The number of configuration reads before the query, so the next check can show that claiming
  // by location reads nothing.
  uint64_t reads = b->board.firmware().Calls("PciIo.Pci.Read");
  AdlDeviceLocation gigabit = VirtualFunction(0);
  AdlDeviceLocation ten_gigabit = VirtualFunction(3);
  // A virtual function served by module 0 is claimed by slot 0, and one served by module 3 is not.
  EXPECT_TRUE(AdlModuleIsDeviceSupported(&gigabit, 0));
  EXPECT_EQ(b->board.firmware().Calls("PciIo.Pci.Read"), reads) << "no configuration read";
  EXPECT_FALSE(AdlModuleIsDeviceSupported(&ten_gigabit, 0));
  uint32_t slot = 99;
  EXPECT_TRUE(AdlFindModuleForDevice(&gigabit, &slot));
  EXPECT_EQ(slot, 0u);
  // Slots 0 and 3 describe virtual functions through their modules: the gigabit one refuses a
  // parent that is not its SR-IOV server part, the 10 GbE one is not built yet.
  ADL_DEVICE device = {};
  EXPECT_EQ(Module0GetVirtualDeviceInformation(gigabit, &device), 0xC86A4002u);
  EXPECT_EQ(Module3GetVirtualDeviceInformation(ten_gigabit, &device), 0xC86A4002u);
  // Slot 1 answers 0 for the same location without describing anything.
  EXPECT_EQ(Module1GetVirtualDeviceInformation(gigabit, &device), 0u);
  EXPECT_EQ(Module0InitializeAdapter(gigabit, nullptr, nullptr, 0), ADL_INVALID_PARAMETER) << "no handle to open";
}

// Each module that is built claims its own devices in its own slot, every other slot refuses
// them, and a claimed device opens in its module (slot 4's need a board of their family).
TEST(ModuleSlotTest, BuiltModulesClaimTheirDevicesInTheirSlotsOnly) {
  // Stands for a device that no slot claims, and is also the slot variable's starting value.
  constexpr uint32_t kNone = 99;
  struct Case {
    uint16_t vendor, device;
    uint32_t slot;
    bool opens;
    const char *name;  // from the slot's name table, or the generic one when no slot claims it
  } cases[] = {
      {0x8086, 0x1229, 1, true, "Fast Ethernet Connection (device 0x1229)"},
      {0x8086, 0x10FE, 1, true, "Fast Ethernet Connection (device 0x10FE)"},
      {0x8086, 0x0001, kNone, false, "Unknown Device"},
      {0x1234, 0x1229, kNone, false, "Unknown Device"},
      {0x8086, 0x1048, 2, true, "First-generation 10 GbE adapter (device 0x1048)"},
      {0x8086, 0x1B48, 2, true, "First-generation 10 GbE adapter (device 0x1B48)"},
      {0x8086, 0x0002, kNone, false, "Unknown Device"},
      {0x1234, 0x1048, kNone, false, "Unknown Device"},
      {0x1678, 0x0100, 4, false, "Queue-pair 10 GbE adapter (device 0x0100)"},
      {0x1678, 0x0110, 4, false, "Queue-pair 10 GbE adapter (device 0x0110)"},
      {0x1678, 0x0101, kNone, false, "Unknown Device"},
      {0x8086, 0x0110, kNone, false, "Unknown Device"},
  };
  for (const Case &c : cases) {
    auto b = NicBoard(c.vendor, c.device);
    AdlDeviceLocation nic = At(1, 0, 0);
    const bool claimed = c.slot != kNone;
    uint32_t slot = kNone;
    EXPECT_EQ(AdlFindModuleForDevice(&nic, &slot), claimed) << std::hex << c.device;
    EXPECT_EQ(slot, c.slot) << std::hex << c.device;
    // A claimed device is expected to sit in a slot whose signature is valid, so the validated
    // lookup agrees with the plain one.
    EXPECT_EQ(AdlIsDeviceSupportedByValidModule(&nic), claimed) << "a built slot answers its own signature";
    // Every slot from 0 to 6 other than the claiming one must refuse the device and its opening;
    // for an unclaimed device that is all seven slots.
    for (uint32_t other = 0; other <= 6; ++other) {
      if (other == c.slot) continue;
      EXPECT_FALSE(AdlModuleIsDeviceSupported(&nic, other)) << std::hex << c.device << " in slot " << other;
      EXPECT_EQ(AdlModuleTable[other].InitializeAdapter(nic, nullptr, nullptr, 0), kWrongModule)
          << std::hex << c.device << " in slot " << other;
    }
    char name[96] = {};
    uint32_t length = sizeof(name);
    // Unclaimed devices still get a name, the generic "Unknown Device", with success.
    EXPECT_EQ(AdlGetDeviceNameFromLocation(&nic, name, &length), 0u) << std::hex << c.device;
    EXPECT_STREQ(name, c.name) << std::hex << c.device;
    // Entry 7 of the slots without virtual functions answers 0 and leaves the record.
    ADL_DEVICE record = Patterned();
    EXPECT_EQ(AdlModuleGetVirtualDeviceInformation(nic, &record), claimed ? 0u : kWrongModule) << std::hex << c.device;
    EXPECT_TRUE(Untouched(record)) << std::hex << c.device;
    // Only slot 1 and 2 devices are opened; each handle must report its slot and be released.
    if (c.opens) {
      AdlAdapterHandle *handle = nullptr;
      EXPECT_EQ(AdlInitializeAdapter(nic, nullptr, &handle, 0), 0u) << std::hex << c.device;
      EXPECT_EQ(AdlGetModuleId(handle), static_cast<int32_t>(c.slot));
      EXPECT_EQ(AdlReleaseAdapter(handle), 0u);
    }
  }
}

// Each module's operation table holds its own opening routine in the initialise slot; nothing in
// the library calls it, so the table is filled here as the module's set-up fills it, and the slot
// answers that routine's checks (a handle variable that holds no handle is refused) and opens
// nothing.
TEST(ModuleSlotTest, EachModulesInitialiseSlotIsItsOwnOpening) {
  AdapterBoard board(adapter_test::kSmallFlash);
  ASSERT_TRUE(board.ok()) << board.error();
  // The mask under which the opening routines trace their entry.
  AdlDebugSetMask(0x10000);  // the entry traces
  struct Case {
    const char *routine;
    void (*fill)(AdlAdapterHandle *);
  } cases[] = {
      {"AdlPeltoInitializeAdapter", [](AdlAdapterHandle *h) { (void)_AdlPeltoSetupOperationTable(h, 0); }},
      {"_AdlTundoInitializeAdapter", [](AdlAdapterHandle *h) { (void)_AdlTundoSetupOperationTable(h, nullptr); }},
      {"_AdlSepraInitializeAdapter", [](AdlAdapterHandle *h) { (void)_AdlSepraSetupOperationTable(h, nullptr); }},
      {"_AdlQuarvInitializeAdapter",
       [](AdlAdapterHandle *h) {
         uint32_t flags = ADL_INIT_EEPROM;
         (void)_AdlQuarvSetupOperationTable(h, &flags);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.routine);
    AdlAdapterHandle record = {};
    // Fills the operation table the way that module's set-up does, without opening an adapter.
    c.fill(&record);
    ASSERT_NE(record.Operations.InitializeAdapter, nullptr);
    // The count of live memory blocks before the calls, compared afterwards to show that nothing
    // was allocated.
    const uint64_t live = board.board.firmware().pool().LiveBlocks();
    board.TakeTrace();
    ADL_DEVICE device = {};
    AdlAdapterHandle *none = nullptr;
    // The missing handle variable and the missing device record each give ADL_INVALID_PARAMETER,
    // and with both present the empty handle variable gives kInvalidHandle.
    EXPECT_EQ(record.Operations.InitializeAdapter(At(1, 0, 0), &device, nullptr, 0), ADL_INVALID_PARAMETER);
    EXPECT_EQ(record.Operations.InitializeAdapter(At(1, 0, 0), nullptr, &none, 0), ADL_INVALID_PARAMETER);
    EXPECT_EQ(record.Operations.InitializeAdapter(At(1, 0, 0), &device, &none, 0), kInvalidHandle);
    EXPECT_EQ(none, nullptr);
    // One entry trace per call, three in all, so each call reaches its routine before refusing.
    EXPECT_EQ(adapter_test::Occurrences(board.TakeTrace(), "Entering " + std::string(c.routine) + "\n"), 3u);
    EXPECT_EQ(board.board.firmware().pool().LiveBlocks(), live) << "nothing allocated";
  }
}

TEST(ModuleSlotTest, The40GbeModuleClaimsItsPhysicalAndVirtualFunctionsInSlotFive) {
  struct Case {
    uint16_t vendor, device;
    bool claimed;
  } cases[] = {
      {0x8086, 0x1572, true},   // a physical function
      {0x8086, 0x154C, true},   // a virtual function: claimed, though opening refuses it
      {0x8086, 0x1586, false},  // the vendor's, but no function of the family
      {0x1234, 0x1572, false},
  };
  for (const Case &c : cases) {
    auto b = NicBoard(c.vendor, c.device);
    AdlDeviceLocation nic = At(1, 0, 0);
    uint32_t slot = 99;
    EXPECT_EQ(AdlFindModuleForDevice(&nic, &slot), c.claimed) << std::hex << c.device;
    EXPECT_EQ(slot, c.claimed ? 5u : 99u) << std::hex << c.device;
    EXPECT_EQ(AdlIsDeviceSupportedByValidModule(&nic), c.claimed) << "slot 5 answers its own signature";
    // A claimed device is named from the slot's own table (its fallback row); others are refused.
    char name[96] = {};
    uint32_t length = sizeof(name);
    EXPECT_EQ(AdlModuleGetDeviceName(nic, name, &length, 5), c.claimed ? 0u : kWrongModule) << std::hex << c.device;
    // The buffer is zeroed, so a refused call leaves an empty string.
    EXPECT_STREQ(name, c.claimed ? "Unknown Device" : "") << std::hex << c.device;
    ADL_DEVICE record = Patterned();
    EXPECT_EQ(AdlModuleGetVirtualDeviceInformation(nic, &record), c.claimed ? 0u : kWrongModule)
        << std::hex << c.device;
    EXPECT_TRUE(Untouched(record)) << std::hex << c.device;
    if (!c.claimed) {
      // Only refused devices are opened through slot 5 directly.
      EXPECT_EQ(Module5InitializeAdapter(nic, nullptr, nullptr, 0), kWrongModule) << std::hex << c.device;
    }
  }
}

TEST(SwitchMacTypeTest, IdsGiveMacTypes) {
  struct Case {
    const char *name;
    uint16_t vendor, device;
    int32_t result;
    uint32_t mac_type;
    uint32_t library_type;
  } cases[] = {
      {"physical function", 0x8086, 0x15A4, 0, ZERIK_MAC_PF, ADL_ZERIK_MAC_TYPE_PF},
      {"virtual function", 0x8086, 0x15A5, 0, ZERIK_MAC_VF, ADL_ZERIK_MAC_TYPE_VF},
      {"unknown device", 0x8086, 0x15A6, -1, 0x77, 0},
      {"other vendor", 0x1234, 0x15A4, -1, 0x77, 0},
  };
  for (const Case &c : cases) {
    zerik_hw hw = {};
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    // A value no case expects, so a failed call that leaves the type alone is visible.
    hw.mac_type = 0x77;
    EXPECT_EQ(zerik_set_mac_type(&hw), c.result) << c.name;
    EXPECT_EQ(hw.mac_type, c.mac_type) << c.name << ": a failure leaves the type as it was";
    uint8_t config[64] = {};
    // The vendor ID is placed at offset 0 and the device ID at offset 2 of a zeroed configuration
    // space, in host byte order.
    memcpy(config, &c.vendor, 2);
    memcpy(config + 2, &c.device, 2);
    EXPECT_EQ(_AdlZerikGetMacTypeFromPci(config), c.library_type) << c.name;
    EXPECT_EQ(_AdlZerikIsDeviceSupported(config), c.library_type != 0) << c.name;
  }
}

TEST(SwitchMacTypeTest, OperationSetsAndBusInformation) {
  zerik_hw hw = {};
  // A zeroed record has no bus information routine, so the call answers ZERIK_NOT_IMPLEMENTED.
  EXPECT_EQ(zerik_get_bus_info(&hw), ZERIK_NOT_IMPLEMENTED);
  hw.vendor_id = ZERIK_VENDOR_ID;
  hw.device_id = 0x15A6;
  // An unknown device fails set-up and installs no operations.
  EXPECT_EQ(zerik_init_shared_code(&hw), -1);
  EXPECT_EQ(hw.mac_ops.get_bus_info, nullptr) << "no operations installed";

  hw.device_id = ZERIK_DEV_ID_VF;
  EXPECT_EQ(zerik_init_shared_code(&hw), 0);
  // The virtual function's init and stop slots are expected to hold the same routine.
  EXPECT_EQ(hw.mac_ops.init_hw, zerik_stop_hw_vf);
  EXPECT_EQ(hw.mac_ops.stop_hw, zerik_stop_hw_vf);
  EXPECT_EQ(hw.mac_ops.start_hw, zerik_start_hw_vf);

  zerik_hw pf = {};
  // Nonzero values, so the zeroing by the bus information call below is seen.
  pf.bus_speed = pf.bus_width = 9;
  EXPECT_EQ(zerik_init_ops_pf(&pf), 0);
  EXPECT_EQ(pf.mac_ops.init_hw, zerik_init_hw_pf);
  EXPECT_EQ(pf.max_msix_vectors, 1);
  EXPECT_EQ(zerik_get_bus_info(&pf), 0);
  EXPECT_EQ(pf.bus_speed, 0u);
  EXPECT_EQ(pf.bus_width, 0u);
  EXPECT_EQ(pf.max_payload, 1u);
}

// The library never opens a switch device (its module carries no valid signature), so the
// hardware operations run here through the slots the operation sets install on a record of the
// test's own: each traces its entry, answers 0 and touches nothing.
TEST(SwitchMacTypeTest, HardwareOperationsTraceTheirEntryAndChangeNothing) {
  AdapterBoard board(adapter_test::kSmallFlash);
  ASSERT_TRUE(board.ok()) << board.error();
  AdlDebugSetMask(ZERIK_DEBUG_MASK_ENTRY);
  struct Case {
    const char *name;
    uint16_t device;
    // A pointer to a member that selects which operation slot the case calls.
    int32_t (*zerik_mac_operations::*slot)(zerik_hw *);
    const char *routine;
  } cases[] = {
      {"PF init", ZERIK_DEV_ID_PF, &zerik_mac_operations::init_hw, "zerik_init_hw_pf"},
      {"PF start", ZERIK_DEV_ID_PF, &zerik_mac_operations::start_hw, "zerik_start_hw_pf"},
      {"PF stop", ZERIK_DEV_ID_PF, &zerik_mac_operations::stop_hw, "zerik_stop_hw_pf"},
      {"VF init", ZERIK_DEV_ID_VF, &zerik_mac_operations::init_hw, "zerik_stop_hw_vf"},
      {"VF start", ZERIK_DEV_ID_VF, &zerik_mac_operations::start_hw, "zerik_start_hw_vf"},
      {"VF stop", ZERIK_DEV_ID_VF, &zerik_mac_operations::stop_hw, "zerik_stop_hw_vf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zerik_hw hw = {};
    hw.vendor_id = ZERIK_VENDOR_ID;
    hw.device_id = c.device;
    ASSERT_EQ(zerik_init_shared_code(&hw), 0);
    // Nonzero fields set after set-up, so any write by the operation would break the byte
    // comparison.
    hw.bus_speed = 7;
    hw.max_payload = 3;
    unsigned char before[sizeof(hw)];
    memcpy(before, &hw, sizeof(hw));
    board.TakeTrace();
    EXPECT_EQ((hw.mac_ops.*c.slot)(&hw), 0);
    EXPECT_EQ(memcmp(before, &hw, sizeof(hw)), 0) << "the record is as it was";
    const std::string trace = board.TakeTrace();
    EXPECT_EQ(adapter_test::Occurrences(trace, "Entering "), 1u) << trace;
    EXPECT_NE(trace.find(": Entering " + std::string(c.routine) + "\n"), std::string::npos) << trace;
    // Each trace line carries its mask in hex, and this one must be the entry mask.
    EXPECT_NE(trace.find("00010000:"), std::string::npos) << "under the entry mask";
  }
}

TEST(SwitchMacTypeTest, RegisterSetAddressOfAnInvalidHandleIsNull) {
  // Preset to a nonzero value, so the clearing is seen.
  uint64_t physical = 5;
  AdlAdapterHandle stranger = {};
  // A zeroed record with only a register base set still counts as an invalid handle: the answer is
  // 0 and the physical address is cleared. Null arguments also give 0.
  stranger.RegisterBase = 0x1000;
  EXPECT_EQ(_AdlZerikGetRegisterSetAddress(&stranger, &physical), 0u);
  EXPECT_EQ(physical, 0u);
  EXPECT_EQ(_AdlZerikGetRegisterSetAddress(nullptr, nullptr), 0u);
}

TEST(SwitchMacTypeTest, TheLinkModeIsUnknownAndNamedSo) {
  // The name lookup gives null before the module's link-mode query and "Unknown" after it.
  EXPECT_EQ(AdlGetLinkModeName(ADL_LINK_MODE_UNKNOWN), nullptr);
  AdlAdapterHandle stranger = {};
  EXPECT_EQ(_AdlZerikGetLinkMode(&stranger), ADL_LINK_MODE_UNKNOWN);
  EXPECT_STREQ(AdlGetLinkModeName(ADL_LINK_MODE_UNKNOWN), "Unknown");
}

// The module fills no operation table, so no handle reaches its stubs: asked directly, each
// answers its fixed value and leaves the record it is given as it was.
TEST(SwitchMacTypeTest, StubsAnswerTheirFixedValuesAndTouchNothing) {
  // Once with only bit 17 of the offloads set and once with every bit but that one, so only the
  // first run reports the security offload.
  for (uint32_t offloads : {0x20000u, ~0x20000u}) {
    AdlAdapterHandle stranger = {};
    stranger.SupportedOffloads = offloads;
    unsigned char before[sizeof(stranger)];
    memcpy(before, &stranger, sizeof(stranger));
    const bool security = offloads == 0x20000u;
    struct Case {
      const char *name;
      uint64_t answer, expected;
    } cases[] = {
        {"status", _AdlZerikStubStatus(&stranger), 0},
        {"false", _AdlZerikStubFalse(&stranger), false},
        {"all ones", _AdlZerikStubAllOnes(&stranger), 0xFFFFFFFFu},
        {"largest packet", _AdlZerikGetMaxPacketSize(&stranger), 0x8000},
        {"module number", static_cast<uint64_t>(_AdlZerikGetModuleId(&stranger)), 6},
        {"security offload is bit 17 of the supported offloads", _AdlZerikIsSecurityOffloadSupported(&stranger),
         security},
    };
    for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.name << ", offloads " << std::hex << offloads;
    EXPECT_EQ(memcmp(before, &stranger, sizeof(stranger)), 0);
  }
}
