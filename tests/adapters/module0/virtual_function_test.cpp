// A virtual function of the simulated server part opened as a handle of its own through the
// adapter API: its device record, the parent it opens beside itself, its registers, address,
// statistics, link flag and mailbox, and the release that hands everything back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_vfs.h"
#include "platform/adl_enumerate.h"
#include "platform/pci_location.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"
#include "uefi/cpu.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u, kTimeout = 0xC86A0004u, kInvalidRegister = 0xC86A2006u;
constexpr AdlStatus kInvalidSlot = 0xC86A4002u;
constexpr uint32_t kOpen = gigabit_eeprom_test::kOpen;
constexpr uint64_t kVfBar0 = 0xF0000000, kVfBar3 = 0xF0100000, kPage = 0x4000;
const std::string kSriov = "phy_id = 0x01410C00\neeprom_words = 64\nvf_functions = 2\nvf_bar0 = 0xF0000000\n"
                           "vf_bar3 = 0xF0100000\n";

// The PF opened with its VFs enabled, and their locations.
struct Vfs {
  explicit Vfs(const std::string &lines = "") : b(Board("server", 0x10C9, kSriov + lines), gigabit_eeprom_test::Image(64)) {
    if (!b.ok() || b.Open(kOpen) != ADL_SUCCESS) return;
    uint32_t count = 2;
    ok = AdlEnableVirtualDevices(b.handle, 2, 1) == ADL_SUCCESS &&
         AdlGetVirtualDeviceInfo(b.handle, locations, &count) == ADL_SUCCESS && count == 2;
  }
  sim::NicRegisterFile &VfFile(uint8_t n) { return b.Registers(static_cast<uint8_t>(1 + n)); }
  void SetVfCounter(uint8_t n, uint32_t offset, uint32_t value) { VfFile(n).Find(offset)->Set(value); }

  ModuleBoard b;
  AdlDeviceLocation locations[2] = {};
  bool ok = false;
};

TEST(GigabitVirtualFunctionTest, EachVfOpensBesideItsParentWithItsOwnAddressAndRegisters) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    ADL_DEVICE device = {};
    ASSERT_EQ(AdlGetDeviceInformation(v.locations[n], &device), ADL_SUCCESS);
    // The record is packed: its fields are copied out before they are compared.
    EXPECT_EQ(uint32_t{device.DeviceId}, 0x10CAu);
    EXPECT_EQ(uint32_t{device.VendorId}, 0x8086u);
    EXPECT_EQ(uint32_t{device.BarCount}, 2u);
    EXPECT_EQ(uint64_t{device.Bars[0].Address}, kVfBar0 + n * kPage);
    EXPECT_EQ(uint64_t{device.Bars[1].Address}, kVfBar3 + 2 * n * kPage);

    AdlAdapterHandle *vf = nullptr;
    ASSERT_EQ(AdlInitializeAdapter(v.locations[n], nullptr, &vf, kOpen), ADL_SUCCESS);
    EXPECT_EQ(AdlGetMacType(vf), 63u);
    ASSERT_NE(vf->ParentHandle, nullptr);
    EXPECT_EQ(vf->ParentHandle->DeviceLocation.LocationWord, v.b.handle->DeviceLocation.LocationWord);

    uint8_t address[6] = {}, expected[6] = {};
    uint64_t pool = 0;
    uint8_t valid = 0;
    ASSERT_EQ(AdlReadAdapterMacAddress(vf, address), ADL_SUCCESS);
    (void)AdlGetReceiveAddress(v.b.handle, n, expected, &pool, &valid);
    EXPECT_EQ(std::memcmp(address, expected, 6), 0) << "the PF's receive-address entry n";
    EXPECT_NE(address[0] | address[1] | address[5], 0);

    // The VF's own registers: its CTRL through its window, nothing above 16 KB.
    ASSERT_EQ(AdlWriteMacRegister32(vf, 0x0000, 0x40), ADL_SUCCESS);
    EXPECT_EQ(v.VfFile(static_cast<uint8_t>(n)).Read(0x0000), 0x40u);
    uint32_t value = 0xABCD;
    EXPECT_EQ(AdlReadMacRegister32(vf, 0x4000, &value), kInvalidRegister);
    EXPECT_EQ(AdlWriteMacRegister32(vf, 0x4000, 1), kInvalidRegister);
    EXPECT_EQ(value, 0xABCDu);
    (void)v.b.Log();
    EXPECT_EQ(AdlReadMacRegister32(vf, 0x0100, &value), ADL_SUCCESS);
    EXPECT_EQ(AdlReadMacRegister32(vf, 0x0F14, &value), ADL_SUCCESS);
    const std::string log = v.b.Log();
    EXPECT_NE(log.find("Read of illegal register offset 0x00100"), std::string::npos);
    EXPECT_EQ(log.find("Read of illegal register offset 0x00f14"), std::string::npos);
    EXPECT_EQ(AdlReleaseAdapter(vf), ADL_SUCCESS);
  }
}

// A VF's open slot leads to the VF's own open, which refuses a missing device record or handle
// pointer and a handle the library never allocated; its table has no refill slot.
TEST(GigabitVirtualFunctionTest, AVfsOpenSlotIsTheVfOpen) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[0], nullptr, &vf, kOpen), ADL_SUCCESS);
  EXPECT_EQ(vf->Operations.SetupOperationTable, nullptr);
  ADL_DEVICE device{};
  AdlAdapterHandle *none = nullptr;
  const std::string::size_type logged = v.b.Log().size();
  EXPECT_EQ(vf->Operations.InitializeAdapter(v.locations[0], nullptr, &none, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(vf->Operations.InitializeAdapter(v.locations[0], &device, &none, 0), 0xC86A2001u);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(v.b.Log().find("Entering _AdlGavraVirtInitializeAdapter\n", logged), std::string::npos);
  EXPECT_EQ(AdlReleaseAdapter(vf), ADL_SUCCESS);
}

// A VF's fixed answers, its link taken from the parent (a link reset changes nothing of it and
// only reports), its transmit queues kept on the advanced descriptors, and its reset, which
// starts it again with the default settings after resetting it through the mailbox.
TEST(GigabitVirtualFunctionTest, FixedAnswersTheParentsLinkAndTheReset) {
  Vfs v("link_partner = 0x2F\n");
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[1], nullptr, &vf, kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlGetModuleId(vf), 0);
  EXPECT_EQ(AdlGetModuleId(v.b.handle), 0);
  EXPECT_EQ(AdlGetInterruptVectorMask(vf), 7u);
  vf->SupportedOffloads = 0;
  ASSERT_EQ(AdlInitializeOffloadCapabilities(vf), ADL_SUCCESS);
  EXPECT_EQ(vf->SupportedOffloads, 0x2055u);

  AdlLinkSettings wait = {};
  wait.Size = ADL_LINK_SETTINGS_SIZE;
  wait.AutoNegEnabled = 1;
  wait.AutoNegAdvertisedSpeedDuplex = 0x2F;
  wait.ForcedSpeedDuplex = ADL_LINK_NO_FORCED_SPEED;
  wait.LoopbackMode = ADL_LINK_NO_LOOPBACK;
  wait.Flag = 1;
  ASSERT_EQ(AdlResetLink(v.b.handle, &wait, nullptr), ADL_SUCCESS);
  AdlLinkState parent = {}, own = {};
  parent.Size = own.Size = ADL_LINK_STATE_SIZE;
  ASSERT_EQ(AdlGetLinkState(v.b.handle, &parent), ADL_SUCCESS);
  ASSERT_EQ(AdlGetLinkState(vf, &own), ADL_SUCCESS);
  EXPECT_EQ(own.LinkEstablished, 1u);
  EXPECT_EQ(own.LinkSpeedDuplex, parent.LinkSpeedDuplex);
  const uint32_t rctl = v.b.Bar0(0x0100);
  AdlLinkSettings loop = wait;
  loop.LoopbackMode = ADL_GAVRA_LOOPBACK_MAC;
  AdlLinkState state = {};
  state.Size = ADL_LINK_STATE_SIZE;
  ASSERT_EQ(AdlResetLink(vf, &loop, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, parent.LinkSpeedDuplex);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(v.b.Bar0(0x0100), rctl) << "the parent's loopback is not the VF's to set";
  EXPECT_EQ(AdlResetLink(vf, &loop, nullptr), ADL_SUCCESS);

  (void)v.b.Log();
  EXPECT_EQ(AdlSetTxDescriptorType(vf, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetTxDescriptorType(vf), 1u);
  EXPECT_TRUE(v.b.Logged("_AdlGavraVirtSetTxDescriptorType forcing advanced descriptor type. 0 was requested.\n"));

  ASSERT_EQ(AdlStartAdapter(vf), ADL_SUCCESS);
  ASSERT_EQ(vf->HardwareInitialized, 1u);
  vf->LinkSettings.LoopbackMode = ADL_GAVRA_LOOPBACK_MAC;
  const uint64_t messages = v.b.Counter("nic0.pf_agent.messages");
  ASSERT_EQ(AdlResetAdapter(vf), ADL_SUCCESS);
  EXPECT_EQ(vf->AdapterStopped, 0u);
  EXPECT_EQ(vf->HardwareInitialized, 1u) << "initialised again";
  EXPECT_GT(v.b.Counter("nic0.pf_agent.messages"), messages) << "the VF's reset went through the mailbox";
  EXPECT_EQ(vf->LinkSettings.LoopbackMode, ADL_LINK_NO_LOOPBACK) << "the default settings";
  EXPECT_EQ(AdlReleaseAdapter(vf), ADL_SUCCESS);
}

// A VF's MSI-X table is its own, two pages per VF above VF BAR 3, reached through the VF's
// mapping.
TEST(GigabitVirtualFunctionTest, MsixTableWordsLandInTheVfsOwnTable) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[1], nullptr, &vf, kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlGetMsixTableSize(vf), 0x4000u);
  ASSERT_EQ(AdlWriteMsixTable32(vf, 2, 0xFEE0100Cu), ADL_SUCCESS);
  EXPECT_EQ(CpuReadPhysical32(kVfBar3 + 2 * kPage + 8), 0xFEE0100Cu);
  CpuWritePhysical32(kVfBar3 + 2 * kPage + 12, 0x41u);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMsixTable32(vf, 3, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x41u);
  EXPECT_EQ(AdlReadMsixTable32(vf, 0x1000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(CpuReadPhysical32(kVfBar3 + 8), 0u) << "VF 0's table is untouched";
  EXPECT_EQ(AdlReleaseAdapter(vf), ADL_SUCCESS);
}

TEST(GigabitVirtualFunctionTest, TheMailboxReachesThePfAndComesBack) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[1], nullptr, &vf, kOpen), ADL_SUCCESS);
  AdlGavraMailboxMessage message = {};
  message.VfNumber = 7;  // the VF side has one mailbox and ignores the number
  message.WordCount = 1;
  message.Words[0] = 1;  // reset
  ASSERT_EQ(AdlSendMailboxMessage(vf, &message), ADL_SUCCESS);
  EXPECT_EQ(v.b.Counter("nic0.pf_agent.messages"), 1u);
  message.WordCount = 3;
  ASSERT_EQ(AdlReceiveMailboxMessage(vf, &message), ADL_SUCCESS);
  EXPECT_EQ(message.Words[0] & 0x8000FFFFu, 0x80000001u) << "the reset acknowledged";
  // Nothing more to read: the wait ends in a time-out.
  EXPECT_EQ(AdlReceiveMailboxMessage(vf, &message), kTimeout);
  message.WordCount = 17;
  EXPECT_EQ(AdlSendMailboxMessage(vf, &message), kTimeout) << "more than a mailbox holds";
}

TEST(GigabitVirtualFunctionTest, WithoutAnAnsweringPfTheMailboxTimesOut) {
  Vfs v("pf_agent = 0\n");
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[0], nullptr, &vf, kOpen), ADL_SUCCESS);
  AdlGavraMailboxMessage message = {};
  message.WordCount = 1;
  message.Words[0] = 1;
  const uint64_t before = v.b.board.machine().clock().NowNs();
  EXPECT_EQ(AdlSendMailboxMessage(vf, &message), kTimeout) << "written, never acknowledged";
  EXPECT_GE(v.b.board.machine().clock().NowNs() - before, 500u * 5 * 1000000) << "500 polls 5 ms apart";
  EXPECT_EQ(AdlReceiveMailboxMessage(vf, &message), kTimeout);
}

TEST(GigabitVirtualFunctionTest, StatisticsCarryTheVfCountersOnPastTheirWrap) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *vf = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[1], nullptr, &vf, kOpen), ADL_SUCCESS);
  AdlGavraStatistics stats = {};
  v.SetVfCounter(1, 0x0F10, 0xFFFFFFF0);  // received packets
  v.SetVfCounter(1, 0x0F14, 7);           // sent packets
  v.SetVfCounter(1, 0x0F18, 0xFFFFFF00);  // received octets
  v.SetVfCounter(1, 0x0F34, 640);         // sent octets
  v.SetVfCounter(1, 0x0F3C, 3);           // multicast received
  ASSERT_EQ(AdlGetStatistics(vf, &stats, sizeof(stats)), ADL_SUCCESS);
  EXPECT_EQ(stats.Counters[42], 0xFFFFFFF0u);
  EXPECT_EQ(stats.Counters[43], 7u);
  // The counters wrap: the next reading below the last one adds 2^32.
  v.SetVfCounter(1, 0x0F10, 0x10);
  v.SetVfCounter(1, 0x0F18, 0x100);
  EXPECT_EQ(AdlGetStatistics(vf, nullptr, sizeof(stats)), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetStatistics(vf, &stats, 671), kNotEnoughSpace);
  ASSERT_EQ(AdlGetStatistics(vf, &stats, sizeof(stats)), ADL_SUCCESS);
  struct Expect {
    uint32_t index;
    uint64_t value;
  } expected[] = {
      {42, 0x100000010ull}, {26, 0x100000010ull}, {43, 7},   {29, 7},  {40, 0x100000100ull},
      {30, 0x100000100ull}, {41, 640},            {31, 640}, {28, 3},
  };
  for (const Expect &e : expected) EXPECT_EQ(stats.Counters[e.index], e.value) << "index " << e.index;
  // The physical function's own counters are none of the VF's business.
  EXPECT_EQ(stats.Counters[0], 0u);
  EXPECT_EQ(stats.Counters[6], 0u);
  // The VF's counters are not cleared by reading: after a clear only what came since shows, and
  // a counter that wraps after the clear still adds up.
  ASSERT_EQ(AdlClearStatistics(vf), ADL_SUCCESS);
  v.SetVfCounter(1, 0x0F14, 9);
  v.SetVfCounter(1, 0x0F10, 0x8);
  v.SetVfCounter(1, 0x0F3C, 5);
  ASSERT_EQ(AdlGetStatistics(vf, &stats, sizeof(stats)), ADL_SUCCESS);
  EXPECT_EQ(stats.Counters[43], 2u);
  EXPECT_EQ(stats.Counters[29], 2u);
  EXPECT_EQ(stats.Counters[42], 0xFFFFFFF8ull);
  EXPECT_EQ(stats.Counters[40], 0u);
  EXPECT_EQ(stats.Counters[28], 2u);
}

// A PF wired to a client part, both started with VF 1 opened and started beside them: the VF's
// frames go out over the PF's cable and frames for its address come back to the VF.
struct WiredVf {
  WiredVf()
      : v("wire = nic1\n[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\n"
          "msix_bar = 0xF7C20000\nvendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\nphy_id = 0x01410CB1\n") {
    if (!v.ok || AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &client, kOpen) != ADL_SUCCESS) return;
    // The PF's start clears its receive addresses: the VFs get theirs again after it.
    if (AdlStartAdapter(v.b.handle) != ADL_SUCCESS || AdlEnableVirtualDevices(v.b.handle, 2, 1) != ADL_SUCCESS ||
        AdlInitializeAdapter(v.locations[1], nullptr, &vf, kOpen) != ADL_SUCCESS)
      return;
    for (AdlAdapterHandle *h : {v.b.handle, client, vf}) {
      if (AdlStartAdapter(h) != ADL_SUCCESS || AdlSetTransmitUnit(h, 1) != ADL_SUCCESS ||
          AdlSetReceiveUnit(h, 1) != ADL_SUCCESS)
        return;
    }
    v.b.board.machine().clock().Advance(5000000000ull);
    ok = true;
  }
  // The VF's address, as frames for it carry it.
  std::vector<uint8_t> ToVf(size_t length) {
    std::vector<uint8_t> frame(length, 0x5A);
    (void)AdlReadAdapterMacAddress(vf, frame.data());
    return frame;
  }

  Vfs v;
  AdlAdapterHandle *client = nullptr, *vf = nullptr;
  bool ok = false;
};

TEST(GigabitVirtualFunctionTest, AStartedVfSendsAndReceivesThroughItsParent) {
  WiredVf w;
  ASSERT_TRUE(w.ok) << w.v.b.error();
  Vfs &v = w.v;
  AdlAdapterHandle *client = w.client, *vf = w.vf;
  EXPECT_EQ(v.b.Bar0(0x0C90), 1u << 1) << "the PF lets VF 1 send";
  EXPECT_EQ(v.b.Bar0(0x0C8C), 1u << 1) << "and receive";
  EXPECT_EQ(v.b.Bar0(0x0100) & 0x801Au, 0x801Au);
  EXPECT_TRUE(AdlIsQueueEnabled(vf, 0, 1));
  EXPECT_FALSE(AdlIsQueueEnabled(vf, 2, 1)) << "a VF has two queues";

  std::vector<uint8_t> frame(256, 0x5A), got(2048);
  std::memset(frame.data(), 0xFF, 6);
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(AdlTransmitDataOnQueue(vf, 0, frame.data(), 100, nullptr), ADL_SUCCESS);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(client, 0, got.data(), &length, &flags), ADL_SUCCESS);
  }
  uint8_t address[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(vf, address), ADL_SUCCESS);
  std::memcpy(frame.data(), address, 6);
  frame[0] |= 1;  // the same address as a multicast one misses the pool
  ASSERT_EQ(AdlTransmitDataOnQueue(client, 0, frame.data(), 80, nullptr), ADL_SUCCESS);
  std::memcpy(frame.data(), address, 6);
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(AdlTransmitDataOnQueue(client, 0, frame.data(), 200, nullptr), ADL_SUCCESS);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(vf, 0, got.data(), &length, &flags), ADL_SUCCESS);
    EXPECT_EQ(std::memcmp(got.data(), address, 6), 0);
  }
  AdlGavraStatistics stats = {};
  ASSERT_EQ(AdlGetStatistics(vf, &stats, sizeof(stats)), ADL_SUCCESS);
  EXPECT_EQ(stats.Counters[43], 3u);
  EXPECT_EQ(stats.Counters[41], 3u * 104);
  EXPECT_EQ(stats.Counters[42], 2u);
  EXPECT_EQ(stats.Counters[40], 2u * 204);
  EXPECT_EQ(stats.Counters[28], 0u);
  // Only the advanced descriptors: a request for the legacy ones is traced and changes nothing.
  (void)v.b.Log();
  EXPECT_EQ(AdlSetRxDescriptorType(vf, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetRxDescriptorType(vf), 1u);
  EXPECT_TRUE(v.b.Logged("_AdlGavraVirtSetRxDescriptorType forcing advanced descriptor type. 0 was requested.\n"));
  ASSERT_EQ(AdlStopAdapter(vf), ADL_SUCCESS);
  EXPECT_FALSE(AdlIsQueueEnabled(vf, 0, 1));
  EXPECT_FALSE(AdlIsQueueEnabled(vf, 0, 0));
}

// The VF's second queues come on first selection: the receive queue with its split receive
// control (advanced descriptors, 16 KB buffers, drop when full) and its pool's offload control in
// the parent, the transmit queue enabled; frames then leave on queue 1 and still arrive on queue 0.
TEST(GigabitVirtualFunctionTest, SelectingTheSecondQueuesProgramsThemAndFramesFlow) {
  WiredVf w;
  ASSERT_TRUE(w.ok) << w.v.b.error();
  sim::NicRegisterFile &file = w.v.VfFile(1);
  EXPECT_EQ(file.Read(0x290C), 0u) << "queue 1 waits for its first selection";
  EXPECT_EQ(w.v.b.Bar0(0x5AD4) & 0x59010000u, 0u);
  ASSERT_EQ(AdlSetCurrentRxQueue(w.vf, 1), ADL_SUCCESS);
  RxControl rx{};
  ASSERT_EQ(AdlGetRxQueueStructureOnQueue(w.vf, 1, &rx), ADL_SUCCESS);
  ASSERT_NE(rx.Ring, nullptr);
  EXPECT_EQ(rx.DescriptorCount, 16u);
  EXPECT_EQ(file.Read(0x2900), static_cast<uint32_t>(rx.RingPhysicalAddress));
  EXPECT_EQ(file.Read(0x2908), 16u * 16);
  EXPECT_EQ(file.Read(0x290C), 0x80000000u | 1u << 25 | 16u);
  EXPECT_EQ(w.v.b.Bar0(0x5AD4) & 0x59010000u, 0x59010000u) << "VF 1's pool in the parent";
  EXPECT_EQ(w.v.b.Bar0(0x5AD0 + 4 * 2), 0u) << "no other pool";
  EXPECT_TRUE(w.v.b.Logged("Wrote 0x82000010 to the SRRCTL1\n"));

  ASSERT_EQ(AdlSetCurrentTxQueue(w.vf, 1), ADL_SUCCESS);
  EXPECT_TRUE(AdlIsQueueEnabled(w.vf, 1, 1));
  std::vector<uint8_t> frame(128, 0xC3), got(2048);
  std::memset(frame.data(), 0xFF, 6);
  const uint64_t sent = w.v.b.Counter("nic0.tx.frames");
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(AdlTransmitDataOnQueue(w.vf, 1, frame.data(), 128, nullptr), ADL_SUCCESS);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(w.client, 0, got.data(), &length, &flags), ADL_SUCCESS);
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(got[100], 0xC3);
  }
  EXPECT_EQ(w.v.b.Counter("nic0.tx.frames"), sent + 2);
  const std::vector<uint8_t> to_vf = w.ToVf(150);
  ASSERT_EQ(AdlTransmitDataOnQueue(w.client, 0, const_cast<uint8_t *>(to_vf.data()), 150, nullptr), ADL_SUCCESS);
  uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
  ASSERT_EQ(AdlReceiveDataOnQueue(w.vf, 0, got.data(), &length, &flags), ADL_SUCCESS);
  EXPECT_EQ(length, 150u);
}

// The one-call burst loads the frames through the VF's own packet loader and starts them: the
// partner receives each frame of the source whole and in order.
TEST(GigabitVirtualFunctionTest, AStartedVfSendsAPacketBurstItsPartnerReceives) {
  WiredVf w;
  ASSERT_TRUE(w.ok) << w.v.b.error();
  std::vector<uint8_t> frames(256);
  for (uint32_t n = 0; n < 2; ++n) {
    std::memset(frames.data() + 128 * n, 0xFF, 6);
    std::memset(frames.data() + 128 * n + 6, static_cast<int>(0xA0 + n), 122);
  }
  uint32_t count = 2;
  ASSERT_EQ(AdlTransmitPackets(w.vf, 0, frames.data(), 256, 128, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 2u);
  std::vector<uint8_t> got(2048);
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(w.client, 0, got.data(), &length, &flags), ADL_SUCCESS);
    ASSERT_EQ(length, 128u);
    EXPECT_EQ(std::memcmp(got.data(), frames.data() + 128 * n, 128), 0);
  }
  uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
  EXPECT_NE(AdlReceiveDataOnQueue(w.client, 0, got.data(), &length, &flags), ADL_SUCCESS) << "two frames, no more";
}

TEST(GigabitVirtualFunctionTest, EachVfHandleKeepsItsOwnLinkFlag) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  AdlAdapterHandle *first = nullptr, *second = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(v.locations[0], nullptr, &first, kOpen), ADL_SUCCESS);
  ASSERT_EQ(AdlInitializeAdapter(v.locations[1], nullptr, &second, kOpen), ADL_SUCCESS);
  // No cable: each VF's STATUS shows the link down, and each handle starts believing it up.
  EXPECT_TRUE(AdlHasLinkStatusChanged(first));
  EXPECT_FALSE(AdlHasLinkStatusChanged(first));
  EXPECT_TRUE(AdlHasLinkStatusChanged(second)) << "the change seen through the first VF is the second's too";
  EXPECT_FALSE(AdlHasLinkStatusChanged(second));
}

TEST(GigabitVirtualFunctionTest, ReleaseHandsBackTheVfsAndTheirParents) {
  Vfs v;
  ASSERT_TRUE(v.ok) << v.b.error();
  const uint64_t before = v.b.SavedCounter("pool.live_blocks");
  AdlAdapterHandle *vfs[2] = {};
  for (uint32_t n = 0; n < 2; ++n) ASSERT_EQ(AdlInitializeAdapter(v.locations[n], nullptr, &vfs[n], kOpen), ADL_SUCCESS);
  EXPECT_GT(v.b.SavedCounter("pool.live_blocks"), before);
  ASSERT_EQ(AdlStartAdapter(vfs[1]), ADL_SUCCESS);
  // A caller that walks the handle table may release a VF's parent before the VF: the VF's own
  // release then reaches nothing through it, and still hands back what it holds.
  ASSERT_EQ(AdlReleaseAdapter(vfs[1]->ParentHandle), ADL_SUCCESS);
  for (AdlAdapterHandle *vf : vfs) EXPECT_EQ(AdlReleaseAdapter(vf), ADL_SUCCESS);
  EXPECT_EQ(v.b.SavedCounter("pool.live_blocks"), before);
  uint32_t free_slots = 0;
  for (AdlAdapterHandle *h : AdlHandleTable) free_slots += h == nullptr;
  EXPECT_EQ(free_slots, ADL_MAX_ADAPTER_HANDLES - 1u) << "only the test's own PF handle is left";
}

TEST(GigabitVirtualFunctionTest, LocationsThatAreNoVfOfAServerPartAreRefused) {
  ADL_DEVICE device = {};
  {
    Vfs v;
    ASSERT_TRUE(v.ok) << v.b.error();
    AdlDeviceLocation not_a_vf = v.locations[0];
    not_a_vf.LocationWord = v.b.handle->DeviceLocation.LocationWord;  // where the PF itself sits
    EXPECT_EQ(AdlGetDeviceInformation(not_a_vf, &device), kInvalidSlot);
    AdlAdapterHandle *vf = nullptr;
    EXPECT_NE(AdlInitializeAdapter(not_a_vf, nullptr, &vf, kOpen), ADL_SUCCESS);
    // VF 0 behind a VF BAR 0 the firmware took back has no registers to map.
    v.b.board.machine().FindPciFunction({0, 1, 0, 0})->ConfigWrite(0x184, 4, 0);
    EXPECT_EQ(AdlInitializeAdapter(v.locations[0], nullptr, &vf, kOpen), 0xC86A2002u);
    EXPECT_TRUE(v.b.Logged("Device could not get mapped memory address\n"));
  }
  // A client part's function as the parent: not the SR-IOV server type.
  ModuleBoard client(Board("pcie", 0x10D3, "functions = 2\n"));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_EQ(client.Open(0), ADL_SUCCESS);
  AdlDeviceLocation child = {};
  child.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 1);
  child.Tag = ADL_FULL_LOCATION_TAG;
  child.Device.Virtual.ParentLocation = client.handle->DeviceLocation.LocationWord;
  child.Device.Virtual.VirtualFunction = 1;
  EXPECT_EQ(AdlGetDeviceInformation(child, &device), kInvalidSlot);
  EXPECT_TRUE(client.Logged("Couldn't find a matching MAC type for the parent device: 0x10d3"));
}

}  // namespace


