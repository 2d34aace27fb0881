// SFP module identification against the simulated module on the port's I2C bus: the kind per MAC
// type and port, the PHY type by company, the supported-module policy, an empty cage, and the
// lookup of the module's initialisation sequence in the controller's EEPROM.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_sfp.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xarn_phy_board.h"

namespace {

using xarn_test::kActive;
using xarn_test::kBaseT;
using xarn_test::kCompBit7;
using xarn_test::kLimiting;
using xarn_test::kLr;
using xarn_test::kLx;
using xarn_test::kOwnCompany;
using xarn_test::kPassive;
using xarn_test::kSr;
using xarn_test::kSx;
using xarn_test::kUnknownCompany;
using xarn_test::NicBoard;
using xarn_test::SfpFields;
using xarn_test::SfpImage;
using xarn_test::XarnBoard;

// Media-type callbacks for hw->mac.ops.get_media_type. Each ignores the hardware and reports one
// fixed media type, so a test picks which identification path xarn_identify_module_generic takes.
uint32_t Fiber(xarn_hw *) { return XARN_MEDIA_TYPE_FIBER; }
uint32_t Qsfp(xarn_hw *) { return XARN_MEDIA_TYPE_FIBER_QSFP; }
uint32_t Copper(xarn_hw *) { return XARN_MEDIA_TYPE_COPPER; }

// The controller EEPROM: the sequence list at 0x400 (module ID 5 with its sequence at 0x500, 6 at
// 0x510), the device capabilities word as given.
std::vector<uint16_t> SequenceEeprom(uint16_t caps = 0) {
  // Every word starts as 0xFFFF, so any word not set below reads as empty. 0x800 words is the 2048
  // that the board record gives as eeprom_words.
  std::vector<uint16_t> words(0x800, 0xFFFF);
  words[XARN_DEVICE_CAPS] = caps;
  // The list pointer names 0x400, but the entries start one word later, at 0x401. They pair a
  // module ID with its sequence offset and end at 0xFFFF. So ID 5 sits at 0x401 with 0x500 at
  // 0x402, and ID 6 sits at 0x403 with 0x510 at 0x404. The lookup reports the offset word's
  // position (0x402 or 0x404) as list_offset.
  words[XARN_PHY_INIT_OFFSET_NL] = 0x400;
  const uint16_t list[] = {5, 0x500, 6, 0x510, 0xFFFF};
  for (size_t i = 0; i < std::size(list); ++i) words[0x401 + i] = list[i];
  return words;
}

// A port with the module in its cage, made ready as a fiber family leaves it.
std::unique_ptr<XarnBoard> SfpBoard(const SfpImage &image, const std::string &lines = "", uint8_t function = 0,
                                    const std::vector<uint16_t> &eeprom = SequenceEeprom(),
                                    const char *personality = "xvbe", uint16_t device = 0x10FB) {
  // Two functions and a 2048-word EEPROM, with the module image attached by path. Callers' extra
  // record lines are appended last.
  auto b = std::make_unique<XarnBoard>(
      NicBoard(personality, "functions = 2\neeprom_words = 2048\nsfp_image = " + image.path() + "\n" + lines), device,
      eeprom, function);
  EXPECT_TRUE(b->ok()) << b->error();
  // A failed board is still returned, so the caller's ASSERT_TRUE(b->ok()) stops the test before
  // the hw setup below is needed.
  if (!b->ok()) return b;
  xarn_hw *hw = b->hw.get();
  xarn_test::InitPhyLayers(hw);
  // The layer set-up installs its own ops, so the media and capability callbacks are overridden
  // afterwards. Otherwise the media would not be fiber and the capabilities word would not come
  // from the EEPROM.
  hw->mac.ops.get_media_type = Fiber;
  hw->mac.ops.get_device_caps = xarn_get_device_caps_generic;
  return b;
}

// The same short-reach module gets kind 5 on port 0 and 6 on port 1. Those kinds equal the IDs in
// SequenceEeprom's list, so each port's lookup lands on its own entry.
TEST(XarnSfpTest, OwnShortReachModuleOnEachPort) {
  SfpFields fields;
  fields.comp_10g = kSr;
  fields.company = kOwnCompany;
  SfpImage image(fields);
  struct Case {
    uint8_t function;
    uint32_t sfp_type;
    uint16_t list_offset, data_offset;
  } cases[] = {{0, 5, 0x402, 0x500}, {1, 6, 0x404, 0x510}};
  for (const Case &c : cases) {
    auto b = SfpBoard(image, "", c.function);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    EXPECT_EQ(hw->phy.ops.identify_module(hw), XARN_SUCCESS);
    EXPECT_EQ(hw->bus.lan_id, c.function);
    EXPECT_EQ(hw->phy.sfp_type, c.sfp_type);
    EXPECT_EQ(hw->phy.type, xarn_phy_sfp_001b21);
    EXPECT_EQ(hw->phy.id, 3u) << "the identifier byte";
    EXPECT_TRUE(hw->phy.sfp_setup_needed);
    EXPECT_FALSE(hw->phy.multispeed_fiber);
    uint16_t list_offset = 0, data_offset = 0;
    EXPECT_EQ(xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset), XARN_SUCCESS);
    EXPECT_EQ(list_offset, c.list_offset);
    EXPECT_EQ(data_offset, c.data_offset);
    // A zero sync register after identification shows that every semaphore taken for the I2C reads
    // was released.
    EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);
    // The same module again: nothing changed, nothing to set up.
    hw->phy.sfp_setup_needed = false;
    EXPECT_EQ(xarn_identify_module_generic(hw), XARN_SUCCESS);
    EXPECT_FALSE(hw->phy.sfp_setup_needed);
  }
}

TEST(XarnSfpTest, KindsCompaniesAndTheSupportedModulePolicy) {
  const char *warning =
      "xarn_identify_sfp_module_generic: WARNING: Brenz (R) Linkware are quality tested using Brenz (R) Lumoptic. "
      "Using untested modules is not supported and may cause unstable operation or damage to the module or the "
      "adapter. Brenz Corporation is not responsible for any harm caused by using untested modules.\n";
  // Brace order of SfpFields as used here: identifier, 10 Gb/s compliance, 1 Gb/s compliance,
  // cable technology, company, then an optional cable-compliance byte. allow sets
  // hw->allow_unsupported_sfp, caps becomes the EEPROM capabilities word, and type_before presets
  // phy.type. text, when not null, must appear in the log.
  struct Case {
    const char *name;
    SfpFields fields;
    bool allow;
    uint16_t caps;
    uint32_t type_before;
    int32_t status;
    uint32_t sfp_type, phy_type;
    const char *text;
  } cases[] = {
      {"10GBASE-LR of an unknown company", {3, kLr, 0, 0, kUnknownCompany}, false, 0, 0, XARN_ERR_SFP_NOT_SUPPORTED, 5,
       xarn_phy_sfp_unsupported, "xarn_identify_sfp_module_generic: SFP+ module not supported\n"},
      {"... allowed by the record", {3, kLr, 0, 0, kUnknownCompany}, true, 0, 0, XARN_SUCCESS, 5, xarn_phy_sfp_unknown,
       warning},
      {"... allowed by the device capabilities", {3, kLr, 0, 0, kUnknownCompany}, false, 1, 0, XARN_SUCCESS, 5,
       xarn_phy_sfp_unknown, nullptr},
      {"1000BASE-T of an unknown company", {3, 0, kBaseT, 0, kUnknownCompany}, false, 0, 0, XARN_SUCCESS, 9,
       xarn_phy_sfp_unknown, nullptr},
      {"1000BASE-SX", {3, 0, kSx, 0, kUnknownCompany}, false, 0, 0, XARN_SUCCESS, 11, xarn_phy_sfp_unknown, nullptr},
      {"1000BASE-LX", {3, 0, kLx, 0, kUnknownCompany}, false, 0, 0, XARN_SUCCESS, 13, xarn_phy_sfp_unknown, nullptr},
      {"10 Gb/s compliance bit 7", {3, kCompBit7, 0, 0, kUnknownCompany}, false, 0, 0, XARN_SUCCESS, 15,
       xarn_phy_sfp_unknown, nullptr},
      {"passive cable of 00-40-76", {3, 0, 0, kPassive, 0x004076}, false, 0, 0, XARN_SUCCESS, 3,
       xarn_phy_sfp_passive_004076, nullptr},
      {"optical module of 00-40-76 keeps the type", {3, kSr, 0, 0, 0x004076}, false, 1, xarn_phy_generic, XARN_SUCCESS,
       5, xarn_phy_generic, nullptr},
      {"passive cable of an unknown company", {3, 0, 0, kPassive, kUnknownCompany}, false, 0, 0, XARN_SUCCESS, 3,
       xarn_phy_sfp_passive_unknown, nullptr},
      {"active limiting cable of 00-90-65", {3, 0, 0, kActive, 0x009065, kLimiting}, false, 0, 0, XARN_SUCCESS, 7,
       xarn_phy_sfp_active_009065, nullptr},
      {"active limiting cable of an unknown company", {3, 0, 0, kActive, kUnknownCompany, kLimiting}, false, 0, 0,
       XARN_SUCCESS, 7, xarn_phy_sfp_active_unknown, nullptr},
      {"active cable, not limiting: accepted all the same", {3, 0, 0, kActive, kUnknownCompany}, false, 0, 0,
       XARN_SUCCESS, 0xFFFF, xarn_phy_sfp_active_unknown, nullptr},
      {"optical module of 00-90-65", {3, kSr, 0, 0, 0x009065}, false, 1, 0, XARN_SUCCESS, 5, xarn_phy_sfp_009065,
       nullptr},
      {"optical module of 00-17-6A", {3, kSr, 0, 0, 0x00176A}, false, 1, 0, XARN_SUCCESS, 5, xarn_phy_sfp_00176a,
       nullptr},
      {"not an SFP", {0x0D, kSr, 0, 0, kOwnCompany}, false, 0, 0, XARN_ERR_SFP_NOT_SUPPORTED, 0xFFFF,
       xarn_phy_sfp_unsupported, nullptr},
  };
  // Read across the cases: a 10 Gb/s optic of an unknown company is refused unless the record
  // allows it (logging the warning) or caps is 1. The 1 Gb/s kinds (9, 11, 13) and cables are
  // accepted with caps 0. An active cable that is not limiting still succeeds but gets no kind
  // (0xFFFF), while a non-SFP identifier fails with 0xFFFF.
  for (const Case &c : cases) {
    SfpImage image(c.fields);
    auto b = SfpBoard(image, "", 0, SequenceEeprom(c.caps));
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    hw->allow_unsupported_sfp = c.allow;
    // Presetting phy.type matters only for the case that starts at xarn_phy_generic. There an
    // optic of that company leaves the type as it was instead of assigning one.
    hw->phy.type = c.type_before;
    EXPECT_EQ(xarn_identify_module_generic(hw), c.status) << c.name;
    EXPECT_EQ(hw->phy.sfp_type, c.sfp_type) << c.name;
    EXPECT_EQ(hw->phy.type, c.phy_type) << c.name;
    // The setup flag follows the kind: set whenever a kind was assigned, clear when the result is
    // 0xFFFF, whatever the returned status.
    EXPECT_EQ(hw->phy.sfp_setup_needed, c.sfp_type != 0xFFFF) << c.name;
    if (c.text) {
      EXPECT_TRUE(b->Logged(c.text)) << c.name;
    }
    // With no kind there is no sequence to look up, so the lookup refuses as not supported.
    if (c.sfp_type == 0xFFFF) {
      uint16_t list_offset = 0, data_offset = 0;
      EXPECT_EQ(xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset), XARN_ERR_SFP_NOT_SUPPORTED)
          << c.name;
    }
  }

  // Rate-selectable optics: 1 Gb/s and 10 Gb/s of the same reach.
  struct Dual {
    // Multispeed is set only when the 1 Gb/s compliance matches the 10 Gb/s reach: SR with SX or
    // LR with LX. SR with LX leaves it clear.
    uint8_t comp_10g, comp_1g;
    bool multispeed;
  } duals[] = {{kSr, kSx, true}, {kLr, kLx, true}, {kSr, kLx, false}};
  for (const Dual &d : duals) {
    SfpImage image({3, d.comp_10g, d.comp_1g, 0, kOwnCompany});
    auto b = SfpBoard(image);
    ASSERT_TRUE(b->ok());
    // Calls the SFP-specific identification directly, skipping the media dispatch in
    // xarn_identify_module_generic.
    EXPECT_EQ(xarn_identify_sfp_module_generic(b->hw.get()), XARN_SUCCESS);
    EXPECT_EQ(b->hw->phy.multispeed_fiber, d.multispeed) << int(d.comp_10g) << "/" << int(d.comp_1g);
  }
}

// On the first generation the kinds are the XARN_SFP_TYPE_* constants, with no per-port variant.
// There is no supported-module refusal either: a 1000BASE-T module of an unknown company returns
// success with kind 0xFFFF.
TEST(XarnSfpTest, TheFirstGenerationHasItsOwnKindsAndNoPolicy) {
  struct Case {
    SfpFields fields;
    uint32_t sfp_type;
  } cases[] = {
      {{3, 0, 0, kPassive, kUnknownCompany}, XARN_SFP_TYPE_DA_CU},
      {{3, kSr, 0, 0, kUnknownCompany}, XARN_SFP_TYPE_SR},
      {{3, kLr, 0, 0, kUnknownCompany}, XARN_SFP_TYPE_LR},
      {{3, 0, kBaseT, 0, kUnknownCompany}, 0xFFFF},
  };
  for (const Case &c : cases) {
    SfpImage image(c.fields);
    // Port 1 is used so that a kind depending on the port would differ from the expected constant.
    auto b = SfpBoard(image, "", 1, SequenceEeprom(), "xvam", 0x10C6);
    ASSERT_TRUE(b->ok());
    EXPECT_EQ(xarn_identify_module_generic(b->hw.get()), XARN_SUCCESS) << c.sfp_type;
    EXPECT_EQ(b->hw->phy.sfp_type, c.sfp_type) << "one kind for both ports";
  }
}

TEST(XarnSfpTest, AnEmptyCageIsTriedTenTimes) {
  SfpImage image({3, kSr, 0, 0, kOwnCompany});
  // With the cage reported empty, every I2C read fails and identification retries until it gives
  // up.
  auto b = SfpBoard(image, "sfp_present = 0\n");
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  // A copper PHY type and a nonzero ID are preset so the test can show that a failed
  // identification resets both.
  hw->phy.type = xarn_phy_copper_external;
  hw->phy.id = 0x00A19410;
  uint64_t start = b->NowUs();
  EXPECT_EQ(xarn_identify_module_generic(hw), XARN_ERR_SFP_NOT_PRESENT);
  // Ten attempts take at least 0.9 s of simulated time in total.
  EXPECT_GE(b->NowUs() - start, 900000u);
  EXPECT_EQ(hw->phy.sfp_type, XARN_SFP_TYPE_NOT_PRESENT);
  EXPECT_EQ(hw->phy.type, xarn_phy_unknown);
  EXPECT_EQ(hw->phy.id, 0u);
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u) << "the semaphore is free after every attempt";
  // Ten attempts, each ending in one bus clear. Only the first nine log "Retrying"; the tenth logs
  // the final read error checked below.
  EXPECT_EQ(b->Counter("nic0.i2c.bus_clears"), 10u);
  std::string log = b->Log();
  size_t retries = 0;
  for (size_t at = log.find("I2C byte read error - Retrying.\n"); at != std::string::npos;
       at = log.find("I2C byte read error - Retrying.\n", at + 1))
    ++retries;
  EXPECT_EQ(retries, 9u);
  EXPECT_NE(log.find("xarn_read_i2c_byte_generic: I2C byte read error.\n"), std::string::npos);
  uint16_t list_offset = 0, data_offset = 0;
  // A kind of XARN_SFP_TYPE_NOT_PRESENT makes the lookup report not present rather than not
  // supported.
  EXPECT_EQ(xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset), XARN_ERR_SFP_NOT_PRESENT);

  // The PHY that resets by script keeps its type and identifier.
  hw->phy.type = xarn_phy_script_reset;
  hw->phy.id = 0x03429050;
  EXPECT_EQ(xarn_identify_sfp_module_generic(hw), XARN_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw->phy.type, xarn_phy_script_reset);
  EXPECT_EQ(hw->phy.id, 0x03429050u);
}

TEST(XarnSfpTest, TheMediaDecidesWhatIsIdentified) {
  SfpImage image({3, kSr, 0, 0, kOwnCompany});
  struct Case {
    uint32_t (*media)(xarn_hw *);
    int32_t module, sfp;
    uint32_t sfp_type;
  } cases[] = {
      {Qsfp, XARN_SUCCESS, XARN_ERR_SFP_NOT_PRESENT, XARN_SFP_TYPE_NOT_PRESENT},
      {Copper, XARN_ERR_SFP_NOT_PRESENT, XARN_ERR_SFP_NOT_PRESENT, XARN_SFP_TYPE_NOT_PRESENT},
      {nullptr, XARN_ERR_SFP_NOT_PRESENT, XARN_ERR_SFP_NOT_PRESENT, XARN_SFP_TYPE_NOT_PRESENT},
  };
  // A QSFP medium makes xarn_identify_module_generic succeed while the SFP routine still reports
  // not present. Copper or no media callback at all gives not present from both. In every case no
  // module byte is read.
  for (const Case &c : cases) {
    auto b = SfpBoard(image);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    hw->mac.ops.get_media_type = c.media;
    EXPECT_EQ(xarn_identify_module_generic(hw), c.module);
    EXPECT_EQ(xarn_identify_sfp_module_generic(hw), c.sfp);
    EXPECT_EQ(hw->phy.sfp_type, c.sfp_type);
    EXPECT_EQ(b->Counter("nic0.i2c.bytes"), 0u) << "the module was not read";
    EXPECT_EQ(xarn_identify_qsfp_module_generic(hw), c.media == Qsfp ? XARN_SUCCESS : XARN_ERR_SFP_NOT_PRESENT);
  }
}

// Each case sets phy.sfp_type directly, so the lookup runs without identification. The words pairs
// patch single EEPROM words first.
TEST(XarnSfpTest, SequenceLookup) {
  SfpImage image({3, kSr, 0, 0, kOwnCompany});
  struct Case {
    const char *name;
    uint16_t device;
    uint32_t sfp_type;
    // On every failing case both outputs must stay at the 0 they start with. Kind 9 and port 1's
    // kind 16 map onto list IDs 5 and 6. Kind 3 has no list entry. A list pointer (word 0x2B here)
    // of 0 or 0xFFFF means no list. An erased offset word refuses the module. The last case starts
    // the list at 0x7FD, so the walk reads past the 2048-word part and fails at offset 2049.
    std::vector<std::pair<uint16_t, uint16_t>> words;  // changes to the EEPROM
    int32_t status;
    uint16_t list_offset, data_offset;
    const char *text;
  } cases[] = {
      {"1000BASE-T looked up as 5", 0x10FB, 9, {}, XARN_SUCCESS, 0x402, 0x500, nullptr},
      {"port 1's compliance bit 7 looked up as 6", 0x10FB, 16, {}, XARN_SUCCESS, 0x404, 0x510, nullptr},
      {"unsupported", 0x10FB, 0xFFFF, {}, XARN_ERR_SFP_NOT_SUPPORTED, 0, 0, nullptr},
      {"not present", 0x10FB, 0xFFFE, {}, XARN_ERR_SFP_NOT_PRESENT, 0, 0, nullptr},
      {"the first generation's cable device", 0x10E1, 0, {}, XARN_ERR_SFP_NOT_SUPPORTED, 0, 0, nullptr},
      {"no entry for a passive cable", 0x10FB, 3, {}, XARN_ERR_SFP_NOT_SUPPORTED, 0, 0,
       "xarn_get_sfp_init_sequence_offsets: No matching SFP+ module found\n"},
      {"no list", 0x10FB, 5, {{0x2B, 0}}, XARN_ERR_SFP_NO_INIT_SEQ_PRESENT, 0, 0, nullptr},
      {"erased list pointer", 0x10FB, 5, {{0x2B, 0xFFFF}}, XARN_ERR_SFP_NO_INIT_SEQ_PRESENT, 0, 0, nullptr},
      {"absent sequence", 0x10FB, 5, {{0x402, 0xFFFF}}, XARN_ERR_SFP_NOT_SUPPORTED, 0, 0,
       "xarn_get_sfp_init_sequence_offsets: SFP+ module not supported\n"},
      {"a list that runs off the part", 0x10FB, 5, {{0x2B, 0x7FC}, {0x7FD, 1}, {0x7FF, 2}}, XARN_ERR_PHY, 0, 0,
       "xarn_get_sfp_init_sequence_offsets: eeprom read at offset 2049 failed"},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> eeprom = SequenceEeprom();
    for (auto [word, value] : c.words) eeprom[word] = value;
    auto b = SfpBoard(image, "", 0, eeprom, "xvbe", c.device);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    hw->phy.sfp_type = c.sfp_type;
    uint16_t list_offset = 0, data_offset = 0;
    EXPECT_EQ(xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset), c.status) << c.name;
    EXPECT_EQ(list_offset, c.list_offset) << c.name;
    EXPECT_EQ(data_offset, c.data_offset) << c.name;
    if (c.text) {
      EXPECT_TRUE(b->Logged(c.text)) << c.name;
    }
  }
}

}  // namespace
