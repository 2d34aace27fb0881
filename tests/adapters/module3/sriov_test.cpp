// SR-IOV of the 10 GbE module on a second-generation port with the simulated VF mirrors and PF
// stand-in: enabling, listing and disabling virtual functions, a VF's device record and handle
// (start, address, link, mailbox, statistics, release), its own operation table, its rings and the
// frames through them in the parent's MAC loopback, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "adapters/module3/xarn_virt.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/pciexp_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::ResetLinkInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// Bit 24 of the open flags. As the flags test below shows, any flag in bits 24 to 30 makes the
// start send the VF's reset request to the PF; bit 31 alone only builds rings.
constexpr uint32_t kHardwareInitFlag = 0x01000000u;
// Written into receive address 0 by Open. The PF gives VF v this address with byte 2 raised by v +
// 1, so VF 2 gets 0x21 + 3 = 0x24 in byte 2.
constexpr uint8_t kParentMac[6] = {0x00, 0x1B, 0x21, 0x10, 0x20, 0x30};
// The address the simulated PF returns in its reset reply. A started VF's permanent address must
// equal it.
constexpr uint8_t kStandInMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A backplane port whose partner offers 10 Gb/s, and the SR-IOV keys; `device` another
// second-generation PF.
std::string SriovBoard(const std::string &keys = "", uint16_t device = 0x10F8) {
  // The caller's keys are appended after the fixed link keys. A case such as total_vfs or
  // vf_offset therefore adds to this board and keeps its 10 Gb/s link set-up.
  return Board("xvbe", device, "autoc = 0xC000C000\npartner_speeds = 0x80\nautoneg_ms = 5\n" + keys);
}

// Owns one board, borrows its PF handle and holds at most one open VF. A null pf_ or vf_ tells
// TearDown that there is nothing to undo.
class XarnSriov : public ::testing::Test {
 protected:
  // May be called more than once in one test, as the loop tests do. Each call replaces board_, so
  // the caller must first clear pf_ and vf_ for the old board.
  void Open(const std::string &keys = "", uint16_t device = 0x10F8) {
    board_ = std::make_unique<ModuleBoard>(SriovBoard(keys, device));
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(board_->Open(0), ADL_SUCCESS);
    pf_ = board_->handle;
    uint32_t low = 0, high = 0;
    // The first four address bytes go into the low word with byte 0 as the lowest byte on a
    // little-endian host. This matches the 0x33221102 layout the flexible-filter test expects.
    std::memcpy(&low, kParentMac, 4);
    // Bytes 4 and 5 plus bit 31, which marks the entry valid, give 0x80003020 for kParentMac.
    high = kParentMac[4] | kParentMac[5] << 8 | 0x80000000u;
    board_->SetBar0(0x5400, low);
    board_->SetBar0(0x5404, high);
    // The link-change memory is module-wide rather than per handle. It is reset here so each test
    // starts from the "up" memory and does not inherit a change seen by an earlier test.
    _AdlXarnVirtResetLinkMemory();
  }
  // The VF is released before the VFs are disabled on the PF, because the VF handle refers to its
  // parent. The disable result is ignored, since most tests have already disabled or never enabled
  // VFs.
  void TearDown() override {
    if (vf_ != nullptr) {
      EXPECT_EQ(AdlReleaseAdapter(vf_), ADL_SUCCESS);
    }
    if (pf_ != nullptr) (void)AdlEnableVirtualDevices(pf_, 0, 0);
  }
  // Takes a byte offset and passes the dword index. For example, 0x170 reads dword 0x5C, whose low
  // 16 bits hold NumVFs.
  uint32_t Config(uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(AdlReadPciConfig32(pf_->DeviceLocation, offset / 4, &value), ADL_SUCCESS);
    return value;
  }
  // The count comes back through the pointer. The 64 entries match the most VFs the enabling will
  // write, as the 100-VF case below shows.
  std::array<AdlDeviceLocation, 64> List(uint32_t *count) {
    std::array<AdlDeviceLocation, 64> locations{};
    EXPECT_EQ(AdlGetVirtualDeviceInfo(pf_, locations.data(), count), ADL_SUCCESS);
    return locations;
  }
  // A listed VF opens as any adapter does: its own configuration header names it.
  static AdlStatus OpenAt(AdlDeviceLocation location, AdlAdapterHandle **handle, uint32_t flags) {
    return AdlInitializeAdapter(location, nullptr, handle, flags);
  }
  // Opens VF `number` of four enabled ones.
  AdlStatus OpenVf(uint32_t number, uint32_t flags) {
    EXPECT_EQ(AdlEnableVirtualDevices(pf_, 4, 1), ADL_SUCCESS);
    uint32_t count = 0;
    auto locations = List(&count);
    return OpenAt(locations[number], &vf_, flags);
  }

  // The parent loops frames back in its MAC; VF `number` is started with its rings and units on,
  // and `station` gets the VF's address.
  void StartVfInLoopback(uint32_t number, uint8_t *station) {
    ASSERT_NO_FATAL_FAILURE(ResetLinkInMacLoopback(pf_));
    ASSERT_EQ(OpenVf(number, 0x80000000u | kHardwareInitFlag), ADL_SUCCESS);
    ASSERT_EQ(AdlStartAdapter(vf_), ADL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(UnitsOn(vf_));
    ASSERT_EQ(AdlReadAdapterMacAddress(vf_, station), ADL_SUCCESS);
  }

  // Destroying the board discards pf_ with it, so pf_ must be cleared whenever board_ is reset.
  std::unique_ptr<ModuleBoard> board_;
  AdlAdapterHandle *pf_ = nullptr;
  AdlAdapterHandle *vf_ = nullptr;
};

TEST_F(XarnSriov, FourVfsAreEnabledWithTheirAddressesAndPoolsListedAndDisabled) {
  Open();
  ASSERT_EQ(AdlEnableVirtualDevices(pf_, 4, 1), ADL_SUCCESS);
  // NumVFs sits in the low 16 bits of the SR-IOV capability dword at 0x170.
  EXPECT_EQ(Config(0x170) & 0xFFFF, 4u);
  EXPECT_EQ(Config(0x168) & 0x9, 0x9u) << "VF enable and VF memory space";
  EXPECT_EQ(board_->Bar0(0x5818) & 0xA, 0xAu);
  EXPECT_EQ(board_->Bar0(0xA600) & 1, 1u) << "the PF's own pool";
  for (uint32_t vf = 0; vf < 4; ++vf) {
    uint8_t address[6] = {}, valid = 0;
    uint64_t pool = 0;
    (void)AdlGetReceiveAddress(pf_, vf + 1, address, &pool, &valid);
    uint8_t expected[6];
    std::memcpy(expected, kParentMac, 6);
    // For example, VF 0 expects byte 2 to be 0x22 and VF 3 expects 0x25.
    expected[2] = static_cast<uint8_t>(expected[2] + vf + 1);
    EXPECT_EQ(0, std::memcmp(address, expected, 6)) << vf;
    EXPECT_EQ(valid, 1u);
    // The pool is a one-bit mask, so VF 2 expects 0x4.
    EXPECT_EQ(pool, 1u << vf) << "receive address " << vf + 1 << " goes to pool " << vf;
  }
  EXPECT_EQ(board_->Bar0(0x11000) & 3, 3u);
  EXPECT_EQ(board_->Bar0(0x898) & 0xC000, 0x8000u);

  uint32_t count = 99;
  // With no buffer the call fails with the same "no room" status the PBA string gives, yet it
  // still reports how many VFs exist.
  EXPECT_EQ(AdlGetVirtualDeviceInfo(pf_, nullptr, &count), 0xC86A0002u) << "no room";
  EXPECT_EQ(count, 4u) << "the count comes back anyway";
  auto locations = List(&count);
  ASSERT_EQ(count, 4u);
  const uint32_t parent = pf_->DeviceLocation.LocationWord;
  for (uint32_t vf = 0; vf < 4; ++vf) {
    const AdlDeviceLocation &l = locations[vf];
    // Bits 8 to 15 of the parent's location word are replaced by 0x30 + 2v, so VF 0 gets 0x30 and
    // VF 3 gets 0x36.
    EXPECT_EQ(l.LocationWord, (parent & ~0xFF00u) | (0x30u + 2 * vf) << 8) << vf;
    EXPECT_EQ(l.Tag, 0xA55A5AA5u);
    EXPECT_EQ(l.Device.Virtual.ParentLocation, parent);
    EXPECT_EQ(l.Device.Virtual.Module, 3u);
    EXPECT_EQ(l.Device.Virtual.VirtualFunction, 1u);
    // The slot is 16 + v, so VF 0 gives 16. The count test subtracts 16 to get the VF number back.
    EXPECT_EQ(_AdlXarnGetVfSlotFromLocation(l), 16u + vf);
  }

  // Disabling must undo each enable bit checked above, and afterwards the listing reports zero
  // VFs.
  ASSERT_EQ(AdlEnableVirtualDevices(pf_, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(Config(0x170) & 0xFFFF, 0u);
  EXPECT_EQ(Config(0x168) & 0x9, 0u);
  EXPECT_EQ(board_->Bar0(0x11000) & 3, 0u);
  EXPECT_EQ(board_->Bar0(0x51B0) & 1, 0u);
  EXPECT_EQ(AdlGetVirtualDeviceInfo(pf_, nullptr, &count), 0xC86A0002u);
  EXPECT_EQ(count, 0u);
}

TEST_F(XarnSriov, TheCountIsAtMostTotalVfsWrittenWholeAndListedOnlyWhereLocationsHold) {
  struct Case {
    const char *keys;
    uint32_t asked, enabled, listed;
  } cases[] = {
      {"", 20, 20, 20},                     // above a 4-bit field: written whole
      {"", 100, 64, 40},                    // 64 at most; VFs 40-63 wrap the 7-bit field
      {"total_vfs = 16\n", 20, 16, 16},     // the capability's TotalVFs
      {"vf_offset = 0x1A0\n", 8, 8, 0},     // VF 0 would sit where VF 2 belongs
      {"vf_offset = 0x80\n", 8, 8, 0},      // slots below 32 are no VF numbers
  };
  // Each case builds a fresh board, so one case's enabled VFs cannot carry into the next.
  for (const Case &c : cases) {
    Open(c.keys);
    // Worked through the cases: asking for 100 writes 64. Only 40 are listed, because VF 39 sits
    // at field 0x30 + 78 = 0x7E while VF 40 would need 0x80, past the 7-bit field.
    ASSERT_EQ(AdlEnableVirtualDevices(pf_, c.asked, 1), ADL_SUCCESS);
    EXPECT_EQ(Config(0x170), c.enabled) << c.keys << c.asked;
    uint32_t count = 0;
    auto locations = List(&count);
    EXPECT_EQ(count, c.listed) << c.keys << c.asked;
    for (uint32_t i = 0; i < count; ++i)
      EXPECT_LT(_AdlXarnGetVfSlotFromLocation(locations[i]) - 16, c.enabled) << i;
    ASSERT_EQ(AdlEnableVirtualDevices(pf_, 0, 0), ADL_SUCCESS);
    EXPECT_EQ(Config(0x170), 0u) << "disabling clears the whole count";
    // pf_ is cleared before the board that owns it is destroyed, so neither the next Open nor
    // TearDown touches a freed handle.
    pf_ = nullptr;
    board_.reset();
  }
}

TEST_F(XarnSriov, AVfRecordComesFromItsParent) {
  Open();
  ASSERT_EQ(AdlEnableVirtualDevices(pf_, 4, 1), ADL_SUCCESS);
  uint32_t count = 0;
  auto locations = List(&count);
  ADL_DEVICE vf{}, parent{};
  ASSERT_EQ(AdlGetDeviceInformation(locations[1], &vf), ADL_SUCCESS);
  ASSERT_EQ(AdlGetDeviceInformation(pf_->DeviceLocation, &parent), ADL_SUCCESS);
  // The unary plus reads each field as a plain value before the compare.
  EXPECT_EQ(+vf.Signature, 0xA55A5AA5u);
  EXPECT_EQ(+vf.DeviceId, 0x10EDu);
  EXPECT_EQ(+vf.VendorId, 0x8086u);
  EXPECT_EQ(+vf.BaseClass, 2u);
  EXPECT_EQ(+vf.BarCount, 2u);
  // The VF record copies its parent's BAR table entry for entry.
  EXPECT_EQ(0, std::memcmp(vf.Bars, parent.Bars, sizeof(vf.Bars)));
  EXPECT_EQ(+vf.Location.LocationWord, locations[1].LocationWord);

  AdlDeviceLocation not_virtual = locations[1];
  // Clearing only the virtual-function mark makes the module's own device-information call refuse
  // the location, with the same status an out-of-range VF open returns.
  not_virtual.Device.Virtual.VirtualFunction = 0;
  EXPECT_EQ(_AdlXarnVirtGetDeviceInformation(not_virtual, &vf), 0xC86A4002u);
}

TEST_F(XarnSriov, AVfHandleStartsWithTheStandInsAddressReadsItsParentsLinkAndTalksToThePf) {
  Open();
  AdlLinkSettings settings{};
  settings.Size = 28;
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = 0x80;
  settings.ForcedSpeedDuplex = 0xFFFF;
  // The PF link is reset to advertise only 10 Gb/s, so the VF's later link and speed queries have
  // a known parent state to mirror.
  ASSERT_EQ(AdlResetLink(pf_, &settings, nullptr), ADL_SUCCESS);
  // 10 ms outlasts the board's 5 ms autonegotiation, so the link is up before the VF reads it.
  AdlOsDelayMilliseconds(10);

  ASSERT_EQ(OpenVf(2, kHardwareInitFlag), ADL_SUCCESS);
  EXPECT_EQ(vf_->ParentHandle->DeviceLocation.LocationWord, pf_->DeviceLocation.LocationWord);
  // A VF has no registers of its own here. It reaches its queue mirrors through the parent's
  // register base.
  EXPECT_EQ(vf_->RegisterBase, pf_->RegisterBase);
  EXPECT_EQ(AdlGetModuleId(vf_), 3u);
  EXPECT_EQ(vf_->AdapterStopped, 1u);
  ASSERT_EQ(AdlStartAdapter(vf_), ADL_SUCCESS);
  EXPECT_EQ(vf_->AdapterStopped, 0u);
  EXPECT_EQ(vf_->HardwareInitialized, 1u);
  xarn_hw *hw = _AdlXarnHw(vf_);
  EXPECT_EQ(0, std::memcmp(hw->mac.permanent_addr, kStandInMac, 6)) << "the reset reply's address";
  // The start's reset request reaches VF 2's own control register exactly once and sends exactly
  // one message to the PF.
  EXPECT_EQ(board_->Counter("nic0.vf.resets"), 1u) << "the reset reached VF 2's own control register";
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 1u);
  uint8_t assigned[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(vf_, assigned), ADL_SUCCESS);
  // 0x21 + 3 = 0x24: VF 2 is given receive address 3.
  EXPECT_EQ(assigned[2], kParentMac[2] + 3) << "receive address 3, the PF's choice for VF 2";

  AdlLinkState state{};
  ASSERT_EQ(AdlGetLinkState(vf_, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(state.MediaType, 5u);
  EXPECT_NE(board_->Bar0(0x42A4) & 0x40000000u, 0u) << "the parent's link register";

  // The speeds, the media and a link reset's state are the parent's; the reset changes nothing.
  uint32_t speeds = 0, parent_speeds = 0;
  ASSERT_EQ(AdlGetSupportedSpeeds(vf_, &speeds), ADL_SUCCESS);
  ASSERT_EQ(AdlGetSupportedSpeeds(pf_, &parent_speeds), ADL_SUCCESS);
  EXPECT_EQ(speeds, 0x80u) << "the parent advertises 10 Gb/s alone since its link reset";
  EXPECT_EQ(speeds, parent_speeds);
  EXPECT_EQ(AdlGetMediaType(vf_), ADL_XARN_MEDIA_SERDES);
  // The parent's link control is recorded so the check at 404 can prove the VF's forced reset left
  // it untouched.
  const uint32_t link_control = board_->Bar0(0x42A0);
  AdlLinkSettings forced = settings;
  forced.AutoNegEnabled = 0;
  forced.ForcedSpeedDuplex = 0x20;
  AdlLinkState parents{};
  // The VF asks to force another speed, but it gets back the parent's 10 Gb/s state and nothing is
  // written.
  ASSERT_EQ(AdlResetLink(vf_, &forced, &parents), ADL_SUCCESS);
  EXPECT_EQ(parents.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(parents.MediaType, ADL_XARN_MEDIA_SERDES) << "the parent's state, not the VF's";
  EXPECT_EQ(board_->Bar0(0x42A0), link_control);
  EXPECT_EQ(AdlResetLink(vf_, nullptr, nullptr), ADL_SUCCESS);
  ASSERT_EQ(AdlInitializeOffloadCapabilities(vf_), ADL_SUCCESS);
  EXPECT_EQ(vf_->SupportedOffloads, 0x2055u);

  // A reset stops the VF and starts it with the hardware set-up again: another reset request.
  ASSERT_EQ(AdlResetAdapter(vf_), ADL_SUCCESS);
  EXPECT_EQ(vf_->AdapterStopped, 0u);
  EXPECT_EQ(vf_->HardwareInitialized, 1u);
  EXPECT_EQ(board_->Counter("nic0.vf.resets"), 2u);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 2u);

  AdlXarnMailboxMessage message{};
  message.WordCount = 2;
  // The request word is 0x00010004. The reply at 425 keeps those low bits and adds the high
  // acknowledgement bits.
  message.Words[0] = 4 | 1u << 16;
  message.Words[1] = 100;
  EXPECT_EQ(AdlSendMailboxMessage(vf_, &message), ADL_SUCCESS);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 3u);
  AdlXarnMailboxMessage reply{};
  reply.WordCount = 2;
  EXPECT_EQ(AdlReceiveMailboxMessage(vf_, &reply), ADL_SUCCESS);
  EXPECT_EQ(reply.Words[0], 0xA0010004u) << "acknowledged, clear to send";

  // Released here and cleared, so TearDown does not release the same VF twice.
  EXPECT_EQ(AdlReleaseAdapter(vf_), ADL_SUCCESS);
  vf_ = nullptr;
  EXPECT_EQ(AdlEnableVirtualDevices(pf_, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(Config(0x170), 0u);
}

TEST_F(XarnSriov, OnlyFlagsInBits24To30RunTheHardwareSetUp) {
  Open();
  struct Case {
    uint32_t flags;
    bool hardware;
    AdlStatus result;
  } cases[] = {{0, false, ADL_SUCCESS}, {kHardwareInitFlag, true, ADL_SUCCESS}, {0x40000000u, true, ADL_SUCCESS},
               {0x80000000u, false, ADL_SUCCESS}};
  for (const Case &c : cases) {
    const uint64_t before = board_->Counter("nic0.pf_agent.messages");
    ASSERT_EQ(OpenVf(0, c.flags), ADL_SUCCESS) << std::hex << c.flags;
    EXPECT_EQ(AdlStartAdapter(vf_), c.result) << std::hex << c.flags;
    // Rings exist only when bit 31 is set, whichever set-up bits come with it.
    const bool rings = (c.flags & 0x80000000u) != 0;
    EXPECT_EQ(_AdlXarnInterface(vf_)->ReceiveQueues[0].Ring != nullptr, rings) << std::hex << c.flags;
    // VF 0's queue 0 block is the PF's 0x1000, and offset 8 holds the ring length. A non-zero
    // value there means the ring was programmed.
    EXPECT_EQ(board_->Bar0(0x1008) != 0, rings) << "VF 0's receive queue 0 is the PF's queue 0";
    EXPECT_EQ(board_->Counter("nic0.pf_agent.messages") - before, c.hardware ? 1u : 0u) << std::hex << c.flags;
    EXPECT_EQ(board_->Bar0(0x51E0), 0xFFFFFFFFu);
    if (c.result == ADL_SUCCESS) {
      // A second start must be accepted without sending another reset request, so the message
      // count stays where the first start left it.
      EXPECT_EQ(AdlStartAdapter(vf_), ADL_SUCCESS) << "already started";
      EXPECT_EQ(board_->Counter("nic0.pf_agent.messages") - before, c.hardware ? 1u : 0u);
    }
    // Each case releases its VF and clears vf_ before OpenVf stores the next one.
    EXPECT_EQ(AdlReleaseAdapter(vf_), ADL_SUCCESS);
    vf_ = nullptr;
  }
}

// The virtual function's own table: a refill through its table slot writes every slot again, whatever
// the flags, and its open slot leads to the virtual function's open, which refuses a missing device
// record or a handle the library never allocated.
TEST_F(XarnSriov, TheVfTableRefillsItselfAndItsOpenSlotIsTheVfOpen) {
  Open();
  ASSERT_EQ(OpenVf(1, 0), ADL_SUCCESS);
  AdlAdapterOperations &ops = vf_->Operations;
  // The table filled by the VF open is the reference. Each refill below must reproduce it byte for
  // byte.
  const AdlAdapterOperations filled = ops;
  for (uint32_t flags : {0u, ADL_INIT_REGISTERS_BY_IO_BAR}) {
    // The whole table is zeroed except the setup slot, so the refill has to come through that slot
    // alone and rewrite every other slot.
    std::memset(&ops, 0, sizeof(ops));
    ops.SetupOperationTable = filled.SetupOperationTable;
    ASSERT_EQ(ops.SetupOperationTable(vf_, &flags), ADL_SUCCESS);
    EXPECT_EQ(std::memcmp(&ops, &filled, sizeof(ops)), 0) << flags;
  }
  std::memset(&ops, 0, sizeof(ops));
  ops.SetupOperationTable = filled.SetupOperationTable;
  ASSERT_EQ(ops.SetupOperationTable(vf_, nullptr), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&ops, &filled, sizeof(ops)), 0) << "no flags";
  EXPECT_EQ(ops.SetupOperationTable(nullptr, nullptr), 0xC86A2001u);

  ADL_DEVICE device{};
  AdlAdapterHandle *none = nullptr;
  // A missing device record is refused as a bad parameter. The call at 482 gets a zeroed record
  // the library never produced and returns a different status; the output handle stays null in
  // both cases.
  EXPECT_EQ(ops.InitializeAdapter(vf_->DeviceLocation, nullptr, &none, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(ops.InitializeAdapter(vf_->DeviceLocation, &device, &none, 0), 0xC86A2001u);
  EXPECT_EQ(none, nullptr);
}

TEST_F(XarnSriov, AResetThatNeverEndsFailsTheStartAndSendsNothing) {
  // The fault key keeps the VF's reset bit from ever clearing. The start must therefore time out
  // before the reset message to the PF is sent.
  Open("fault_vf_reset_stuck = 1\n");
  ASSERT_EQ(OpenVf(1, kHardwareInitFlag), ADL_SUCCESS);
  EXPECT_EQ(AdlStartAdapter(vf_), 0xC86A0004u);
  EXPECT_EQ(vf_->HardwareInitialized, 0u);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 0u);
}

// Where no VF header answers, no module claims the location; where one answers that the module
// did not enable (NumVFs raised past the module's count behind its back), the module refuses it
// before the parent is opened.
TEST_F(XarnSriov, LocationsOutsideTheEnabledVfsAreRefusedBeforeAnyRegisterAccess) {
  Open();
  ASSERT_EQ(AdlEnableVirtualDevices(pf_, 4, 1), ADL_SUCCESS);
  uint32_t count = 0;
  const AdlDeviceLocation first = List(&count)[0];
  // NumVFs is raised from 4 to 8 directly in config space, without telling the module, so VF
  // headers 4 to 7 start answering.
  ASSERT_EQ(AdlWritePciConfig32(pf_->DeviceLocation, 0x170 / 4, 8), ADL_SUCCESS);
  struct Case {
    uint32_t field;  // bits 8-14 of the location word
    AdlStatus status;
  } cases[] = {
      {0x30u + 2 * 4, 0xC86A4002u},  // VF 4: its header answers, the module enabled four
      {0x30u + 2 * 8, 0xC86A201Fu},  // VF 8: past NumVFs, nothing answers
      {0x08u, 0xC86A201Fu},
      {0x7Fu, 0xC86A201Fu},
  };
  for (const Case &c : cases) {
    AdlDeviceLocation location = first;
    // Only bits 8 to 14 are replaced. For example, 0x38 is VF 4's header, which now answers but
    // lies past the module's four, while 0x40 is VF 8, past NumVFs.
    location.LocationWord = (location.LocationWord & ~0x7F00u) | c.field << 8;
    AdlAdapterHandle *handle = nullptr;
    EXPECT_EQ(OpenAt(location, &handle, kHardwareInitFlag), c.status) << std::hex << c.field;
    // A refused VF open may still hand back a handle. It has no parent and is released here.
    if (handle != nullptr) {
      EXPECT_EQ(handle->ParentHandle, nullptr) << "the parent was never opened";
      EXPECT_EQ(AdlReleaseAdapter(handle), ADL_SUCCESS);
    }
  }
  // Each refusal happened in the module before any message reached the PF's mailbox.
  EXPECT_EQ(board_->Counter("nic0.mailbox.refused"), 0u);
}

// With four queues to each pool the port's 128 queues serve VFs 0-31; the queue mirrors of VF 32
// and up would be other registers of the PF (0x8000 and on for its transmit queues).
TEST_F(XarnSriov, OnlyVfsWhosePoolsHaveQueuesOpen) {
  Open();
  // 40 VFs are enabled, but at four queues per pool only VFs 0 to 31 have queues.
  ASSERT_EQ(AdlEnableVirtualDevices(pf_, 40, 1), ADL_SUCCESS);
  uint32_t count = 0;
  const auto locations = List(&count);
  ASSERT_EQ(count, 40u);
  ASSERT_EQ(OpenAt(locations[31], &vf_, kHardwareInitFlag), ADL_SUCCESS);
  EXPECT_EQ(_AdlXarnVfNumber(vf_), 31u);
  EXPECT_EQ(AdlReleaseAdapter(vf_), ADL_SUCCESS);
  vf_ = nullptr;
  for (uint32_t number : {32u, 39u}) {
    AdlAdapterHandle *handle = nullptr;
    // VF 32's transmit queue 0 would be at 0x6000 + 64 * 128 = 0x8000, outside the PF's queue
    // blocks, so its open is refused.
    EXPECT_EQ(OpenAt(locations[number], &handle, kHardwareInitFlag), 0xC86A4002u) << number;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->ParentHandle, nullptr) << "refused before the parent is opened";
    EXPECT_EQ(AdlReleaseAdapter(handle), ADL_SUCCESS);
  }
}

// The parent's window onto its VFs' configuration space, named for this VF: its IDs come back,
// and the enabling's bus-master bit is there to be cleared and set again; the window is closed
// after each access.
TEST_F(XarnSriov, AVfReachesItsOwnConfigurationThroughItsParentsWindow) {
  Open();
  ASSERT_EQ(OpenVf(2, kHardwareInitFlag), ADL_SUCCESS);
  uint32_t value = 0;
  // Dword 0 returns the VF's device and vendor IDs through the parent's window.
  ASSERT_EQ(_AdlXarnVirtReadParentRegister32(vf_, 0, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x10ED8086u);
  // The window register reads 0 again after each access, so no VF's window stays open between
  // calls.
  EXPECT_EQ(board_->Bar0(0x11088), 0u) << "the window closed";
  ASSERT_EQ(_AdlXarnVirtReadParentRegister32(vf_, 1, &value), ADL_SUCCESS);
  EXPECT_EQ(value & 0x4, 0x4u) << "bus master, from the enabling";
  // Writing 0 to the command dword clears the bus-master bit. The VF's own header at 561 and the
  // next window read both show that.
  ASSERT_EQ(_AdlXarnVirtWriteParentRegister32(vf_, 1, 0), ADL_SUCCESS);
  EXPECT_EQ(board_->Bar0(0x11088), 0u);
  uint32_t command = 0xFFFFFFFF;
  ASSERT_EQ(AdlReadPciConfig32(vf_->DeviceLocation, 1, &command), ADL_SUCCESS);
  EXPECT_EQ(command & 0x4, 0u) << "VF 2's own header shows the write";
  ASSERT_EQ(_AdlXarnVirtReadParentRegister32(vf_, 1, &value), ADL_SUCCESS);
  EXPECT_EQ(value & 0x4, 0u);
  EXPECT_EQ(_AdlXarnVirtReadParentRegister32(vf_, 0, nullptr), ADL_INVALID_PARAMETER);
}

// A VF reads its own counters, unless its parent is a limited platform (0xF0C4), which keeps the
// VF's counts in the PF's slots: a VF there never reads its registers. The last case goes on to
// the wraps.
TEST_F(XarnSriov, StatisticsExtendTheVfsOwnCountersAcrossWraps) {
  struct Case {
    uint16_t parent;
    uint64_t received, sent, multicast;  // counters 80 and 58, 81 and 61, 60
  } cases[] = {{0xF0C4, 0, 0, 0}, {0x10F8, 10, 7, 0x1234}};
  // The array holds 200 counters, which is 1600 bytes, and the size checks at 600 and 601 rely on
  // that.
  std::array<uint64_t, 200> counters{};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.parent));
    // Skipped on the first case. Later cases release the previous VF and board before opening a
    // new one.
    if (board_ != nullptr) {  // the previous case's VF and board go
      EXPECT_EQ(AdlReleaseAdapter(vf_), ADL_SUCCESS);
      ASSERT_EQ(AdlEnableVirtualDevices(pf_, 0, 0), ADL_SUCCESS);
      vf_ = pf_ = nullptr;
      board_.reset();
    }
    Open("", c.parent);
    ASSERT_EQ(OpenVf(3, 0), ADL_SUCCESS);
    // Each VF's register blocks are 64 bytes apart, so VF 3's receive-packet counter is 0x101C +
    // 192 = 0x10DC.
    board_->SetBar0(0x101C + 64 * 3, 10);       // receive packets
    board_->SetBar0(0x08300 + 4 * 3, 7);        // transmit packets
    board_->SetBar0(0x0D01C + 64 * 3, 0x1234);  // multicast
    ASSERT_EQ(AdlGetStatistics(vf_, counters.data(), sizeof(counters)), ADL_SUCCESS);
    EXPECT_EQ(counters[80], c.received);
    EXPECT_EQ(counters[58], c.received);
    EXPECT_EQ(counters[81], c.sent);
    EXPECT_EQ(counters[61], c.sent);
    EXPECT_EQ(counters[60], c.multicast);
  }
  // This only works after the 0x10F8 case, the last one. There, 4 is below the previous reading of
  // 10, so the count is taken as one wrap: 2^32 + 4.
  board_->SetBar0(0x101C + 64 * 3, 4);  // the 32-bit counter wrapped
  ASSERT_EQ(AdlGetStatistics(vf_, counters.data(), sizeof(counters)), ADL_SUCCESS);
  EXPECT_EQ(counters[80], (1ull << 32) + 4);
  EXPECT_EQ(AdlGetStatistics(vf_, nullptr, 1600), ADL_INVALID_PARAMETER);
  // One byte short of 200 counters gives "no room", while a null buffer gives a bad parameter.
  EXPECT_EQ(AdlGetStatistics(vf_, counters.data(), 1599), 0xC86A0002u);
}

TEST(XarnVfCounters, ExtendingCountsEveryWrap) {
  struct Case {
    uint64_t total;
    uint32_t reading, wraps, total_after, wraps_after_high;
  } cases[] = {{0, 5, 0, 5, 0}, {100, 100, 0, 100, 0}, {0xFFFFFFF0ull, 3, 0, 3, 1}, {(2ull << 32) | 9, 8, 2, 8, 3}};
  for (const Case &c : cases) {
    uint64_t total = c.total;
    uint32_t wraps = c.wraps;
    _AdlXarnExtendCounter32(&total, c.reading, &wraps);
    EXPECT_EQ(wraps, c.wraps_after_high) << c.total;
    // The high word of the total always equals the returned wrap count.
    EXPECT_EQ(total, (uint64_t)c.wraps_after_high << 32 | c.total_after) << c.total;
  }
}

TEST_F(XarnSriov, LinkChangeMemoryIsModuleWideAndStartsAtUp) {
  Open();
  ASSERT_EQ(OpenVf(0, 0), ADL_SUCCESS);
  // The memory starts at "up" after the reset in Open, so the first query sees a change. It then
  // stores the new state, so the second query sees none.
  EXPECT_TRUE(AdlHasLinkStatusChanged(vf_)) << "bit 7 clear against a memory of 1";
  EXPECT_FALSE(AdlHasLinkStatusChanged(vf_));
}

TEST_F(XarnSriov, DescriptorTypesAreForcedToAdvanced) {
  Open();
  ASSERT_EQ(OpenVf(0, 0), ADL_SUCCESS);
  // Type 0 is not refused. It is changed to advanced type 1 and logged, and type 2 at 631 is
  // changed the same way.
  EXPECT_EQ(AdlSetTxDescriptorType(vf_, 0), ADL_SUCCESS);
  EXPECT_EQ(_AdlXarnInterface(vf_)->TransmitQueues[0].DescriptorType, 1u);
  EXPECT_TRUE(board_->Logged("_AdlXarnVirtSetTxDescriptorType forcing advanced descriptor type. 0 was requested.\n"));
  EXPECT_EQ(AdlSetRxDescriptorType(vf_, 2), ADL_SUCCESS);
  EXPECT_EQ(_AdlXarnInterface(vf_)->ReceiveQueues[0].DescriptorType, 1u);
}

// Register blocks of the PF's queue 4v + q, which VF v's queue q mirrors.
uint32_t RxBlock(uint32_t vf, uint32_t q) { return 0x1000 + 64 * (4 * vf + q); }
// VF 2's transmit queue 0 is at 0x6000 + 64 * 8 = 0x6200, the PF's queue 8.
uint32_t TxBlock(uint32_t vf, uint32_t q) { return 0x6000 + 64 * (4 * vf + q); }

TEST_F(XarnSriov, AVfsRingsAreProgrammedThroughItsMirrors) {
  Open();
  ASSERT_EQ(OpenVf(2, 0x80000000u | kHardwareInitFlag), ADL_SUCCESS);
  ASSERT_EQ(AdlSetResourceCalculationMethod(vf_, 4, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(vf_), ADL_SUCCESS);
  const ADL_XARN_ADAPTER_INTERFACE *block = _AdlXarnInterface(vf_);
  ASSERT_EQ(block->TransmitQueueCount, 1u);
  ASSERT_EQ(block->ReceiveQueueCount, 1u);
  const TxControl &tx = block->TransmitQueues[0];
  const RxControl &rx = block->ReceiveQueues[0];
  EXPECT_EQ(tx.DescriptorType, 1u) << "advanced only";
  EXPECT_EQ(rx.DescriptorType, 1u);
  // The queues keep the VF's own register offsets, and the translation to the PF's blocks happens
  // on each register access.
  EXPECT_EQ(tx.TailRegister, 0x2018u) << "the VF's own offsets; the register path translates them";
  EXPECT_EQ(rx.TailRegister, 0x1018u);
  struct Ring {
    uint32_t block;
    uint64_t ring;
    uint32_t count, tail;
  } rings[] = {{TxBlock(2, 0), tx.RingPhysicalAddress, tx.DescriptorCount, 0},
               {RxBlock(2, 0), rx.RingPhysicalAddress, rx.DescriptorCount, rx.DescriptorCount - 1}};
  for (const Ring &r : rings) {
    SCOPED_TRACE(r.block);
    EXPECT_EQ(board_->Bar0(r.block), static_cast<uint32_t>(r.ring));
    EXPECT_EQ(board_->Bar0(r.block + 4), static_cast<uint32_t>(r.ring >> 32));
    // Descriptors are 16 bytes each, so the length register holds the count times 16.
    EXPECT_EQ(board_->Bar0(r.block + 8), r.count * 16);
    EXPECT_EQ(board_->Bar0(r.block + 0x10), 0u);
    EXPECT_EQ(board_->Bar0(r.block + 0x18), r.tail);
  }
  // The head write-back address is stored with bit 0 set.
  EXPECT_EQ(board_->Bar0(TxBlock(2, 0) + 0x38), static_cast<uint32_t>(tx.HeadWriteBackPhysicalAddress) | 1);
  EXPECT_NE(board_->Bar0(RxBlock(2, 0) + 0x28) & 0x02000000u, 0u) << "enabled before the base is written";
  EXPECT_EQ(board_->Bar0(RxBlock(2, 0) + 0x14), 16u | 1u << 25) << "16 KB buffers, advanced descriptors";
  EXPECT_EQ(board_->Bar0(0xF000 + 4 * 2) & 0x19000000u, 0x19000000u) << "VF 2's VMOLR";
  const uint64_t *ring = static_cast<const uint64_t *>(rx.Ring);
  // In the receive format both 64-bit halves of descriptor 5 carry the buffer's address.
  EXPECT_EQ(ring[2 * 5], rx.BufferPhysicalAddresses[5]);
  EXPECT_EQ(ring[2 * 5 + 1], rx.BufferPhysicalAddresses[5]) << "both halves carry the buffer";

  // Selections: out of range, and of queues whose rings exist.
  EXPECT_EQ(AdlSetCurrentTxQueue(vf_, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetCurrentRxQueue(vf_, 1), 0xC86A2001u);
  EXPECT_EQ(AdlSetCurrentTxQueue(vf_, 0), ADL_INVALID_PARAMETER) << "nothing to allocate";
  EXPECT_NE(board_->Bar0(TxBlock(2, 0) + 0x28) & 0x02000000u, 0u) << "and the queue is enabled";
  EXPECT_EQ(AdlSetCurrentRxQueue(vf_, 0), 0xC86A2001u);
}

TEST_F(XarnSriov, TwoFramesGoRoundThroughAVfsRingsInItsParentsMacLoopback) {
  Open();
  uint8_t station[6] = {};
  ASSERT_NO_FATAL_FAILURE(StartVfInLoopback(2, station));

  constexpr uint32_t kLengths[] = {60, 1514};
  uint64_t octets = 0;
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> frame(kLengths[n]);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(n * 31 + i * 7);
    std::memcpy(frame.data(), station, 6);  // the VF's own address: the pool selects name VF 2
    ASSERT_NO_FATAL_FAILURE(Transmit(vf_, frame));
    std::vector<uint8_t> got(2048);
    const Received r = Receive(vf_, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    ASSERT_EQ(r.length, kLengths[n]);
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), r.length), 0);
    EXPECT_EQ(r.flags, 1u) << "end of packet, no error";
    // The statistics count 4 more bytes per frame than the frame itself: 60 + 1514 = 1574 bytes
    // sent, but 64 + 1518 = 1582 octets counted.
    octets += kLengths[n] + 4;
  }
  std::vector<uint8_t> got(2048);
  EXPECT_EQ(Receive(vf_, 0, got).status, 0xC86A2014u) << "nothing more came";
  // The receive tail ends at 1 after both frames, the index of the last descriptor re-armed.
  EXPECT_EQ(board_->Bar0(RxBlock(2, 0) + 0x18), 1u) << "the re-armed descriptor's index in VF 2's tail";
  EXPECT_EQ(board_->Counter("nic0.tx.packets"), 2u);
  EXPECT_EQ(board_->Counter("nic0.rx.packets"), 2u);
  // What the path itself counted, before the statistics take the VF's registers.
  const uint64_t *own = _AdlXarnInterface(vf_)->Statistics;
  const uint64_t bytes = kLengths[0] + kLengths[1];
  EXPECT_EQ(own[81], 2u);
  // The path's own byte totals leave out the 4 extra bytes per frame, so they are 1574. The
  // registers read at 719 give 1582.
  EXPECT_EQ(own[63], bytes);
  EXPECT_EQ(own[80], 2u);
  EXPECT_EQ(own[79], bytes);
  EXPECT_EQ(own[62], bytes) << "the second received-bytes total follows the first";

  std::array<uint64_t, 200> counters{};
  ASSERT_EQ(AdlGetStatistics(vf_, counters.data(), sizeof(counters)), ADL_SUCCESS);
  struct Count {
    uint32_t index;
    uint64_t value;
  } expected[] = {{80, 2}, {58, 2}, {81, 2}, {61, 2}, {79, octets}, {62, octets}, {63, octets}, {60, 0}};
  for (const Count &c : expected) EXPECT_EQ(counters[c.index], c.value) << c.index;
  // VF 2's receive-packet counter is at 0x101C + 128. VF 3's counter staying 0 shows the pool
  // select kept every frame on VF 2.
  EXPECT_EQ(board_->Bar0(0x101C + 64 * 2), 2u) << "VF 2's own receive count";
  EXPECT_EQ(board_->Bar0(0x101C + 64 * 3), 0u) << "VF 3 saw nothing";
}

TEST_F(XarnSriov, LoadedPacketsLeaveThroughTheVfsTail) {
  Open();
  uint8_t station[6] = {};
  ASSERT_NO_FATAL_FAILURE(StartVfInLoopback(1, station));
  constexpr uint32_t kPacket = 64, kPackets = 4;
  std::vector<uint8_t> packets(kPacket * kPackets, 0x3C);
  for (uint32_t n = 0; n < kPackets; ++n) std::memcpy(packets.data() + n * kPacket, station, 6);
  uint32_t count = kPackets;
  // The 256-byte buffer is cut into four 64-byte packets. Each carries the VF's own address, so
  // the loopback returns them to VF 1.
  ASSERT_EQ(AdlTransmitPackets(vf_, 0, packets.data(), kPacket * kPackets, kPacket, &count), ADL_SUCCESS);
  EXPECT_EQ(count, kPackets);
  // VF 1's queue 0 is the PF's queue 4, and its tail advances by one per packet from 0 to 4.
  EXPECT_EQ(board_->Bar0(TxBlock(1, 0) + 0x18), kPackets) << "VF 1's tail is the PF's queue 4";
  EXPECT_EQ(board_->Counter("nic0.tx.packets"), kPackets);
  // VF 1's receive counter is at 0x101C + 64 = 0x105C.
  EXPECT_EQ(board_->Bar0(0x101C + 64 * 1), kPackets) << "all came back to VF 1";
  EXPECT_EQ(_AdlXarnInterface(vf_)->Statistics[81], kPackets);
  EXPECT_EQ(_AdlXarnInterface(vf_)->Statistics[63], kPacket * kPackets);
}

TEST_F(XarnSriov, TransmitEnableUsesQueueZeroOfTheVf) {
  Open();
  ASSERT_EQ(OpenVf(2, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(vf_, 1), ADL_SUCCESS);
  // 0x6028 + 64 * 8 is offset 0x28 of VF 2's queue 0 block, the PF's queue 8. Bit 25 there is the
  // enable bit the ring test also checks.
  EXPECT_NE(board_->Bar0(0x6028 + 64 * 8) & 0x02000000u, 0u) << "VF 2's queue 0 is the PF's queue 8";
  EXPECT_EQ(board_->Bar0(0x4A80) & 1, 1u);
  EXPECT_TRUE(AdlIsQueueEnabled(vf_, 0, 1));
  // Turning the unit off must clear that same queue's enable bit again.
  ASSERT_EQ(AdlSetTransmitUnit(vf_, 0), ADL_SUCCESS);
  EXPECT_EQ(board_->Bar0(0x6028 + 64 * 8) & 0x02000000u, 0u);
}

}  // namespace
