// Module 4's PHYs and link through the adapter library: identification from EEPROM section 2,
// the PHY firmware start at reset, the type-9 sequence, the 1 Gb/s PHY's clause-22 set-up, link
// state from the PHY firmware or the lanes, link reset and loopback, link changes per port, and
// MDIO that never finishes.
#include "adapters/module4/sepra_phy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/adl_memory.h"
#include "sim/nic/sepra/sepra_phy.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::SepraBoard;

// Adding the EEPROM flag makes the open run PHY identification and set-up. Opens without it leave
// the PHY unidentified.
constexpr uint32_t kWithPhy = sepra_test::kOpenFlags | ADL_INIT_EEPROM;
constexpr AdlStatus kInitializationFailed = 0xC86A2002u;
// Board lines giving a PHY at MDIO address 2 and a link partner, which the tests use to get a
// link.
constexpr const char *kWire = "phy_addr = 2\nlink_partner = 0x20\n";

// Section 2 names the ports' PHYs: word S + 12 the types, S + 56 the addresses (port 0 the high
// byte, port 1 the low byte).
std::vector<uint16_t> PhyEeprom(uint16_t types, uint16_t addresses = 0x0203) {
  // Starts from the default EEPROM and replaces two words. For example, PhyEeprom(0x0409) gives
  // port 0 type 4 and port 1 type 9, and the default 0x0203 places them at addresses 2 and 3.
  std::vector<uint16_t> words = sepra_test::EepromImage();
  words[sepra_test::kS2 + 12] = types;
  words[sepra_test::kS2 + 56] = addresses;
  return words;
}

// Ignores the read's status; a failed read returns 0.
uint32_t Indirect(AdlAdapterHandle *h, uint32_t reg) {
  uint32_t value = 0;
  AdlReadIndirectRegister(h, reg, &value);
  return value;
}

// Clause-45 read of the given device and register, expected to succeed.
uint16_t Phy(AdlAdapterHandle *h, uint32_t device, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16Ex(h, device, reg, &value), ADL_SUCCESS);
  return value;
}

bool Has(const std::string &trace, const std::string &line) { return trace.find(line) != std::string::npos; }

TEST(SepraPhyIdentifyTest, EachPortTakesItsByteOfSection2AndSetsItsPhyUp) {
  SepraBoard b("phy_addr = 2\nphy_id = 0x01234567\n", PhyEeprom(0x0409));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h0 = b.Open(0, kWithPhy);
  ASSERT_NE(h0, nullptr);
  std::string trace = b.TakeTrace();
  EXPECT_TRUE(Has(trace, "_AdlSepraIdentifyPhy: Phy identified as PHY TYPE 4.\n")) << trace;
  EXPECT_TRUE(Has(trace, "_AdlSepraIdentifyPhy: Phy address set to 2.\n"));
  AdlAdapterHandle *h1 = b.Open(1, kWithPhy);
  ASSERT_NE(h1, nullptr);
  trace = b.TakeTrace();
  EXPECT_TRUE(Has(trace, "_AdlSepraIdentifyPhy: Phy identified as PHY TYPE 9.\n")) << trace;
  EXPECT_TRUE(Has(trace, "_AdlSepraIdentifyPhy: Phy address set to 3.\n"));
  EXPECT_EQ(AdlGetPhyAddress(h0), 2u);
  EXPECT_EQ(AdlGetPhyAddress(h1), 3u);
  EXPECT_EQ(h0->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x80u) << "the identified PHY's speeds";

  // The set-up put interface mode 0x15 into bits 0-4 of each port's block, keeping the rest.
  EXPECT_EQ(Indirect(h0, 0x2004), 0x15u);
  EXPECT_EQ(Indirect(h1, 0x2204), 0x15u);
  // Starting from all ones shows which bits the set-up changes: only bit 3 comes back cleared.
  AdlWriteIndirectRegister(h0, 0x2004, 0xFFFFFFFF);
  EXPECT_EQ(_AdlSepraInitializePhy(h0), ADL_SUCCESS);
  EXPECT_EQ(Indirect(h0, 0x2004), 0xFFFFFFF7u);

  uint32_t id = 0;
  EXPECT_EQ(AdlGetPhyId(h0, &id), ADL_SUCCESS);
  // The low four bits of the ID are dropped: 0x01234567 reads as 0x01234560, and the dropped 7 is
  // kept as the PHY revision.
  EXPECT_EQ(id, 0x01234560u);
  EXPECT_EQ(_AdlSepraInterface(h0)->PhyRevision, 7u);
  EXPECT_EQ(AdlGetPhyId(h1, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x01234560u) << "port 1's PHY at address 3";
}

TEST(SepraPhyIdentifyTest, TheTypeByteSetsTheFlagsAndIsCappedAt10) {
  struct Case {
    uint8_t byte;
    uint32_t type;
    uint8_t ten_gigabit;
    uint8_t clause22;
    uint32_t speeds;
    uint32_t media;
  };
  // Any type byte above 10 counts as type 10; for example, 0x20 gives type 10 with the ten-gigabit
  // flag.
  const Case cases[] = {
      {0x01, 1, 0, 0, 0x80, 3},      {0x02, 2, 0, 1, 0, 0xFFFF},    {0x03, 3, 0, 0, 0, 0xFFFF},
      {0x04, 4, 1, 0, 0x80, 1},      {0x05, 5, 0, 1, 0x80, 0xFFFF}, {0x08, 8, 1, 0, 0x80, 1},
      {0x09, 9, 1, 0, 0x80, 0xFFFF}, {0x0A, 10, 1, 0, 0, 0xFFFF},   {0x20, 10, 1, 0, 0, 0xFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.byte));
    // Shifting by 8 puts the byte in port 0's half of the word and leaves port 1's half 0.
    SepraBoard b("", PhyEeprom(static_cast<uint16_t>(c.byte << 8)));
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0);  // without the PHY set-up: nothing identified yet
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_AdlSepraInterface(h)->PhyType, 0u);
    EXPECT_EQ(_AdlSepraIdentifyPhy(h), ADL_SUCCESS);
    const ADL_SEPRA_ADAPTER_INTERFACE *i = _AdlSepraInterface(h);
    EXPECT_EQ(i->PhyType, c.type);
    EXPECT_EQ(i->TenGigabitPhyPresent, c.ten_gigabit);
    EXPECT_EQ(i->Clause22Phy, c.clause22);
    uint32_t speeds = 0;
    EXPECT_EQ(AdlGetSupportedSpeeds(h, &speeds), ADL_SUCCESS);
    EXPECT_EQ(speeds, c.speeds);
    EXPECT_EQ(_AdlSepraGetMediaType(h), c.media);
    uint32_t id = 0xFFFFFFFF;
    EXPECT_EQ(AdlGetPhyId(h, &id), ADL_SUCCESS);
    // Only types outside 4 to 9 have their ID checked, and theirs must read 0.
    if (c.type < 4 || c.type > 9) {
      EXPECT_EQ(id, 0u) << "only types 4 to 9 have their ID read";
    }
  }
}

TEST(SepraPhyResetTest, TheFirstResetStartsTheFirmwareOnceAndLaterResetsLeaveIt) {
  SepraBoard b(kWire, PhyEeprom(0x0409));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0, kWithPhy);
  ASSERT_NE(h, nullptr);
  (void)b.TakeTrace();
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 1u);
  EXPECT_TRUE(Has(b.TakeTrace(), "HeartBeat found\n"));
  // Once the firmware is up, 3.0xD7FD reads at least 0x30, and 3.0xD7EE changes across a 5 ms
  // wait.
  EXPECT_GE(Phy(h, 3, 0xD7FD), 0x30u);
  const uint16_t beat = Phy(h, 3, 0xD7EE);
  AdlOsDelayMilliseconds(5);
  EXPECT_NE(Phy(h, 3, 0xD7EE), beat) << "the heartbeat runs";
  EXPECT_EQ(Phy(h, 1, 0xF00D), 0xFEu) << "the writes after the firmware reported started";

  // A PHY whose firmware already started is not started again, so the count stays at 1.
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 1u) << "a started PHY is left alone";
}

TEST(SepraPhyResetTest, AFirmwareThatDoesNotComeUpFailsThePhyResetButNotTheStart) {
  struct Case {
    const char *key;
    bool heartbeat;
  };
  // Two failures: no heartbeat at all, or a heartbeat whose status never comes up.
  const Case cases[] = {{"fault_phy_no_heartbeat = 1\n", false}, {"fault_phy_status_low = 1\n", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    SepraBoard b(std::string(kWire) + c.key, PhyEeprom(0x0409));
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0, kWithPhy);
    ASSERT_NE(h, nullptr);
    (void)b.TakeTrace();
    // The adapter reset still succeeds, while the PHY reset called directly answers
    // kInitializationFailed.
    EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS) << "reset answers the start's result";
    EXPECT_EQ(Has(b.TakeTrace(), "HeartBeat found\n"), c.heartbeat);
    EXPECT_EQ(_AdlSepraResetPhy(h), kInitializationFailed);
    // 1.0xF00D is never written, so it reads 0.
    EXPECT_EQ(Phy(h, 1, 0xF00D), 0u) << "nothing written after a status that never came";
  }
}

// The type-9 reset as the PHY saw it: device 1 and 3 of port 1's PHY (32 + n) at address 3.
struct Step {
  // The clause-45 device the write went to.
  uint32_t device;
  uint32_t reg;
  uint16_t value;
};
std::vector<Step> Type9Steps(uint16_t loopback_value) {
  return {{1, 0x0000, 0x8000}, {1, 0xC300, 0},     {1, 0xC302, 0xC},     {1, 0xC316, 10},   {1, 0xC318, 0x52},
          {1, 0xC31A, 0x80},   {3, 0x26, loopback_value},                {1, 0xC319, 0x10}, {3, 0x27, 0x13},
          {1, 0xD006, 7},      {1, 0xD007, 10},    {1, 0xD008, 9},       {3, 0x28, 0xA528}, {3, 0x22, 0x406D},
          {3, 0x23, 0x20},     {1, 0xC300, 2},     {1, 0xD006, 0xB},     {1, 0xD007, 3},    {1, 0xD008, 4}};
}

// Collects the writes to MDIO address 3 logged since *seen, then moves *seen to the log's end, so
// consecutive calls return runs that do not overlap. Reads, and writes to other addresses, are
// skipped but still counted past.
std::vector<Step> WritesSince(SepraBoard &b, size_t *seen) {
  std::vector<sim::SepraPhyAccess> log;
  EXPECT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  std::vector<Step> writes;
  for (size_t i = *seen; i < log.size(); ++i) {
    if (log[i].write && log[i].address == 3) writes.push_back({log[i].device, log[i].reg, log[i].value});
  }
  *seen = log.size();
  return writes;
}

// Compares a prefix only: writes after the wanted ones are allowed and not checked.
void ExpectSteps(const std::vector<Step> &got, const std::vector<Step> &want) {
  ASSERT_GE(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].device, want[i].device);
    EXPECT_EQ(got[i].reg, want[i].reg);
    EXPECT_EQ(got[i].value, want[i].value);
  }
}

TEST(SepraPhyResetTest, Type9WritesItsSequenceInOrderAndEngagesLoopbackThroughIt) {
  SepraBoard b(kWire, PhyEeprom(0x0409));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(1, kWithPhy);
  ASSERT_NE(h, nullptr);
  size_t seen = 0;
  (void)WritesSince(b, &seen);
  (void)b.TakeTrace();
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  std::vector<Step> writes = WritesSince(b, &seen);
  // Exactly 19 writes, so the sequence has nothing extra.
  EXPECT_EQ(writes.size(), 19u);
  ExpectSteps(writes, Type9Steps(0xE00));
  EXPECT_TRUE(Has(b.TakeTrace(), "HeartBeat found\n"));
  EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 1u);

  // PHY loopback on type 9 resets the adapter once, with 0xE03 in 3.0x26, then sets 4.0xC000.
  AdlLinkSettings settings = h->LinkSettings;
  settings.LoopbackMode = 2;
  // Entering loopback runs the whole sequence again with 0xE03, then sets bit 14 of 4.0xC000.
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
  writes = WritesSince(b, &seen);
  ExpectSteps(writes, Type9Steps(0xE03));
  EXPECT_EQ(Phy(h, 4, 0xC000) & 0x4000, 0x4000u);
  EXPECT_EQ(_AdlSepraInterface(h)->LoopbackMode, 2u);
  settings.LoopbackMode = 3;
  // Moving between loopback modes 2 and 3 adds no firmware start; the count stays at 2 from the
  // one loopback reset.
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 2u) << "already in loopback: no second reset";
  (void)WritesSince(b, &seen);

  settings.LoopbackMode = 0;
  // Leaving loopback resets once more with 0xE00, clears bit 14, and brings the count to 3.
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
  ExpectSteps(WritesSince(b, &seen), Type9Steps(0xE00));
  EXPECT_EQ(Phy(h, 4, 0xC000) & 0x4000, 0u);
  EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 3u);
}

// The 1 Gb/s set-up (PHY type 2) as the PHY saw it, one clause-22 frame a step. A write that
// follows a read of its register keeps the bits `keep` of what the read answered and sets `set`.
struct C22Step {
  // Whether the frame is a write; otherwise it is a read.
  bool write;
  uint32_t reg;
  uint16_t keep, set;
};
// Eighteen frames, six of them writes (to registers 23, 0, 0, 25, 4 and 9). For example, the
// control write keeps 0xBFFF of the value read and sets 0x1140; when the reset has cleared
// register 0 it reads 0, so 0x1140 is written.
constexpr C22Step kGigabitSetup[] = {
    {false, 1, 0, 0},       {true, 23, 0, 0xB000},      {true, 0, 0, 0x8000},  // reset
    {false, 0, 0, 0},                                                           // bit 15 already clear
    {false, 0, 0, 0},       {true, 0, 0xBFFF, 0x1140},  {false, 0, 0, 0},      // control
    {false, 23, 0, 0},      {false, 30, 0, 0},
    {false, 25, 0, 0},      {true, 25, 0, 0xFFEE},      {false, 25, 0, 0},
    {false, 4, 0, 0},       {true, 4, 0x3C1F, 0xC000},  {false, 4, 0, 0},      // advertisement
    {false, 9, 0, 0},       {true, 9, 0xFEFF, 0},       {false, 9, 0, 0},      // 1000BASE-T control
};

// Requires exactly the table's frame count after from. Each write's value is checked against the
// frame just before it. The table's first step is a read, so the check never looks before from.
void ExpectGigabitSetup(const std::vector<sim::SepraPhyAccess> &log, size_t from) {
  constexpr size_t kSteps = sizeof(kGigabitSetup) / sizeof(kGigabitSetup[0]);
  ASSERT_EQ(log.size() - from, kSteps);
  for (size_t i = 0; i < kSteps; ++i) {
    SCOPED_TRACE(i);
    const sim::SepraPhyAccess &got = log[from + i];
    const C22Step &want = kGigabitSetup[i];
    EXPECT_FALSE(got.clause45);
    EXPECT_EQ(got.address, 2u);
    EXPECT_EQ(got.write, want.write);
    EXPECT_EQ(got.reg, want.reg);
    if (want.write) {
      EXPECT_EQ(got.value, (log[from + i - 1].value & want.keep) | want.set);
    }
  }
}

TEST(SepraPhyResetTest, AGigabitPhyIsSetUpOverClause22AtOpenAndAtReset) {
  // Type 2 in port 0's byte, with a clause-22 PHY at address 2.
  SepraBoard b("phy_kind = c22\nphy_addr = 2\nphy_id = 0x01410DD1\n", PhyEeprom(0x0200));
  ASSERT_TRUE(b.ok()) << b.error();
  // Adds the PHY-write trace bit, so every clause-22 write's entry line reaches the trace.
  AdlDebugSetMask(sepra_test::kTraceMask | ADL_SEPRA_TRACE_PHY_WRITE);
  AdlAdapterHandle *h = b.Open(0, kWithPhy);
  ASSERT_NE(h, nullptr);
  std::vector<sim::SepraPhyAccess> log;
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  ExpectGigabitSetup(log, 0);
  EXPECT_EQ(log[5].value, 0x1140u) << "the control word after a reset that cleared it";
  EXPECT_EQ(Indirect(h, 0x2004) & 0x1C, 0x4u) << "the 1 Gb/s interface mode";
  std::string trace = b.TakeTrace();
  EXPECT_TRUE(Has(trace, "Entering Function _AdlSepra1gbPhyFw.\n")) << trace;
  EXPECT_EQ(adapter_test::Occurrences(trace, "Entering Function _AdlSepraWritePhyRegisterClause22.\n"), 6u);
  // The last frame, a read of register 9, holds its answer in the frame register's low half.
  EXPECT_EQ(Indirect(h, 0x2084), 0x60000000u | 2u << 23 | 9u << 18 | 0x20000u | log.back().value);

  const size_t before = log.size();
  // The reset repeats the same 18 frames.
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  ExpectGigabitSetup(log, before);

  EXPECT_EQ(_AdlSepraSetPhyControl(h, 1), sepra_test::kNotImplemented);
  EXPECT_EQ(AdlWritePhyRegister16(h, 4, 0x0DE1), ADL_SUCCESS);
  EXPECT_EQ(Indirect(h, 0x2084), 0x50000000u | 2u << 23 | 4u << 18 | 0x20000u | 0x0DE1u) << "one clause-22 write frame";
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  // Only the one write frame is added; mode 1 sent nothing.
  ASSERT_EQ(log.size(), before + sizeof(kGigabitSetup) / sizeof(kGigabitSetup[0]) + 1) << "no frame for mode 1";
  EXPECT_TRUE(log.back().write);
  EXPECT_EQ(log.back().reg, 4u);
  EXPECT_EQ(log.back().value, 0x0DE1u);
}

// A clause-22 PHY whose reset never ends: the set-up writes the reset, polls register 0 its
// hundred times and stops there with the time-out, at the open and at every reset; it never goes
// on to set the PHY up as if the reset had ended.
TEST(SepraPhyResetTest, AClause22PhyWhoseResetNeverEndsStopsTheSetUpWithATimeOut) {
  SepraBoard b("phy_kind = c22\nphy_addr = 2\nphy_id = 0x01410DD1\nfault_phy_reset_stuck = 1\n", PhyEeprom(0x0200));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0, kWithPhy);  // the open does not pass the PHY set-up's result on
  ASSERT_NE(h, nullptr);
  // The set-up polls register 0 this many times before giving up.
  constexpr size_t kPolls = 100;
  // Checks the frames after from: a read of register 1, the write to 23, the reset write of 0x8000
  // to register 0, then exactly 100 reads of register 0, all still showing bit 15.
  auto expect_stopped_at_the_reset = [&](size_t from) {
    std::vector<sim::SepraPhyAccess> log;
    ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
    ASSERT_EQ(log.size() - from, 3 + kPolls) << "nothing after the polls";
    EXPECT_FALSE(log[from].write);
    EXPECT_EQ(log[from].reg, 1u);
    EXPECT_TRUE(log[from + 1].write);
    EXPECT_EQ(log[from + 1].reg, 23u);
    EXPECT_TRUE(log[from + 2].write);
    EXPECT_EQ(log[from + 2].reg, 0u);
    EXPECT_EQ(log[from + 2].value, 0x8000u);
    for (size_t i = from + 3; i < log.size(); ++i) {
      EXPECT_FALSE(log[i].write) << i;
      EXPECT_EQ(log[i].reg, 0u) << i;
      EXPECT_EQ(log[i].value & 0x8000u, 0x8000u) << i;
    }
  };
  expect_stopped_at_the_reset(0);
  // Taking a snapshot before each call lets the check look only at that call's frames.
  std::vector<sim::SepraPhyAccess> log;
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS) << "the reset does not pass the PHY reset's result on";
  expect_stopped_at_the_reset(log.size());
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  EXPECT_EQ(_AdlSepra1gbPhyFw(h), sepra_test::kTimeout);
  expect_stopped_at_the_reset(log.size());
  // The clause-22 reset called directly also answers the time-out; its frames are not checked.
  EXPECT_EQ(_AdlSepraResetPhyClause22(h), sepra_test::kTimeout);
}

TEST(SepraLinkTest, TheLinkComesFromThePhyFirmwareOrTheLanes) {
  struct Case {
    const char *name;
    std::string lines;
    uint16_t types;  // port 0's in the high byte
    bool link;
    uint32_t media;
  };
  const Case cases[] = {
      {"type 4 with a wire", kWire, 0x0409, true, 1},
      {"type 4 without", "phy_addr = 2\n", 0x0409, false, 0},
      {"type 4, status low", std::string(kWire) + "fault_phy_status_low = 1\n", 0x0409, false, 0},
      {"type 1 lanes", kWire, 0x0109, true, 3},
      {"type 1 lanes down", std::string(kWire) + "fault_lanes_down = 1\n", 0x0109, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SepraBoard b(c.lines, PhyEeprom(c.types));
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0, kWithPhy);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
    // MAC control is cleared first, so the enables the link read sets become visible.
    AdlWriteMacRegister32(h, 0x30, 0);
    AdlLinkState state;
    // Filling with 0xA5 shows every field the link read leaves alone; Size is then set properly.
    std::memset(&state, 0xA5, sizeof(state));
    state.Size = sizeof(state);
    EXPECT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 0u);
    uint32_t control = 0;
    AdlReadMacRegister32(h, 0x30, &control);
    if (c.link) {
      EXPECT_EQ(state.LinkEstablished, 1u);
      EXPECT_EQ(state.MediaPresent, 1u);
      EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
      EXPECT_EQ(state.MediaType, c.media);
      // A type-4 firmware link sets the port enables 0x1D, while the lane-based type 1 leaves
      // control at 0.
      EXPECT_EQ(control, c.types >> 8 == 4 ? 0x1Du : 0u) << "the port enables follow a firmware link";
    } else {
      EXPECT_EQ(state.LinkEstablished, 0xA5u) << "as the caller passed it";
      EXPECT_EQ(state.LinkSpeedDuplex, 0xA5A5A5A5u);
      EXPECT_EQ(state.MediaType, 0xA5A5A5A5u);
    }
    EXPECT_EQ(state.LinkFlowControl, 0xA5A5A5A5u) << "never written";
  }
}

TEST(SepraLinkTest, ResetLinkCachesTheSettingsChecksTheSpeedsAndAppliesLoopback) {
  SepraBoard b(kWire, PhyEeprom(0x0409));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0, kWithPhy);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS);

  AdlLinkSettings settings = h->LinkSettings;
  // An advertised value with bits other than 0x80 is refused, but it is still cached and the state
  // is still filled.
  settings.AutoNegAdvertisedSpeedDuplex = 0xFFFF;
  AdlLinkState state = {};
  state.Size = sizeof(state);
  EXPECT_EQ(AdlResetLink(h, &settings, &state), ADL_INVALID_PARAMETER) << "only 0x80 is supported";
  AdlLinkSettings cached = {};
  EXPECT_EQ(AdlGetLinkSettings(h, &cached), ADL_SUCCESS);
  EXPECT_EQ(cached.AutoNegAdvertisedSpeedDuplex, 0xFFFFu) << "cached all the same";
  EXPECT_EQ(state.LinkEstablished, 1u) << "and the state filled";
  settings.AutoNegEnabled = 0;
  settings.ForcedSpeedDuplex = 0x20;
  // Forcing 0x20 is refused, and forcing 0x80 is accepted.
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_INVALID_PARAMETER) << "1 Gb/s forced";
  settings.ForcedSpeedDuplex = 0x80;
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);

  // Mode 4 on type 4 still answers success, but it is rewritten to 0 in the caller's settings and
  // in the module's record.
  settings.LoopbackMode = 4;
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
  EXPECT_EQ(settings.LoopbackMode, 0u) << "internal loopback is type 1's only: refused";
  EXPECT_EQ(_AdlSepraInterface(h)->LoopbackMode, 0u);

  // PHY loopback: 4.0xC000 bit 14, and a frame sent comes back without a plug.
  settings.LoopbackMode = 2;
  EXPECT_EQ(AdlResetLink(h, &settings, &state), ADL_SUCCESS);
  EXPECT_EQ(Phy(h, 4, 0xC000), 0x4000u);
  EXPECT_EQ(state.LoopbackMode, 2u);
  std::vector<uint8_t> frame(100);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 3 + 1);
  // With PHY loopback, the frame sent on queue 0 comes back on queue 0 byte for byte.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 100, 0, nullptr), ADL_SUCCESS);
  std::vector<uint8_t> back(2048);
  uint32_t length = 2048;
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, back.data(), &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(std::memcmp(back.data(), frame.data(), 100), 0);

  settings.LoopbackMode = 0;
  // Leaving loopback clears 4.0xC000, and the same frame is no longer received.
  EXPECT_EQ(AdlResetLink(h, &settings, &state), ADL_SUCCESS);
  EXPECT_EQ(Phy(h, 4, 0xC000), 0u);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 100, 0, nullptr), ADL_SUCCESS);
  EXPECT_NE(AdlReceiveDataOnQueue(h, 0, back.data(), &length, nullptr), ADL_SUCCESS) << "nothing comes back";
}

TEST(SepraLinkTest, InternalLoopbackIsType1sAndLinkChangesArePerPort) {
  // Both ports are type 1 at the default addresses.
  SepraBoard b(kWire, PhyEeprom(0x0101));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h0 = b.Open(0, kWithPhy);
  AdlAdapterHandle *h1 = b.Open(1, kWithPhy);
  ASSERT_TRUE(h0 && h1);
  // Each port keeps its own change flag: it reports true once and then false.
  EXPECT_TRUE(AdlHasLinkStatusChanged(h0)) << "the link is up the first time";
  EXPECT_FALSE(AdlHasLinkStatusChanged(h0));
  EXPECT_TRUE(AdlHasLinkStatusChanged(h1)) << "port 1 has not seen it yet";
  EXPECT_FALSE(AdlHasLinkStatusChanged(h1));

  AdlLinkSettings settings = h0->LinkSettings;
  settings.LoopbackMode = 4;
  AdlLinkState state = {};
  EXPECT_EQ(AdlResetLink(h0, &settings, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, 4u);
  EXPECT_EQ(settings.LoopbackMode, 4u);
  // Modes 1 and 5 are refused on type 1: the call succeeds, but settings and state are both
  // rewritten to 0.
  for (uint32_t refused : {1u, 5u}) {
    settings.LoopbackMode = refused;
    EXPECT_EQ(AdlResetLink(h0, &settings, &state), ADL_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, 0u) << refused;
    EXPECT_EQ(state.LoopbackMode, 0u);
  }
}

TEST(SepraPhyAccessTest, MdioThatNeverFinishesAnswersTimeout) {
  SepraBoard b("phy_addr = 2\nfault_mdio_never_done = 1\n", PhyEeprom(0x0409));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // Widens the debug mask so the time-out and returned-value lines reach the trace.
  AdlDebugSetMask(0x180 | 0x200);
  // Status bits other than done do not make a frame finished.
  AdlWriteIndirectRegister(h, 0x21F0, 0x6);
  uint16_t value = 0x1234;
  EXPECT_EQ(AdlReadPhyRegister16(h, 0, &value), sepra_test::kTimeout);
  // After the time-out the caller's value is unchanged, and the trace reports 4660, which is
  // 0x1234.
  EXPECT_EQ(value, 0x1234u);
  // A clause-45 write also times out.
  EXPECT_EQ(AdlWritePhyRegister16Ex(h, 3, 0x26, 1), sepra_test::kTimeout);
  const std::string trace = b.TakeTrace();
  EXPECT_TRUE(Has(trace, "PHY Not Responding, interrupt Status = 0x6.\n")) << trace;
  EXPECT_TRUE(Has(trace, "_AdlSepraReadPhyRegisterClause45 returned value 4660.\n"));
  // A whole reset of the type-4 port runs into the same time-outs and fails its PHY reset.
  EXPECT_EQ(_AdlSepraResetPhy(h), kInitializationFailed);
}

}  // namespace
