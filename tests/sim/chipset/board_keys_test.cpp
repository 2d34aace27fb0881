/*
 * Exercises the board-key layer of the SPI flash model. SetSpiFlashKey turns one key and its text
 * value into fields of a SpiFlashConfig, covering chip components, controller overrides and fault
 * rules, and it refuses unknown keys and ill-formed or out-of-range values with a message.
 * CreateDefaultFlashImage is checked on three counts: it builds a descriptor-mode image on the
 * first call, it leaves an existing file alone on a later call, and it reports whether the file or
 * the chips stopped it.
 */
#include "sim/chipset/spi/spi_board_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "sim/builders/gbe_builder.h"

namespace {

TEST(SpiBoardKeys, KeysFillTheConfiguration) {
  sim::SpiFlashConfig c;
  std::string error;
  // A component value is identifier, size and erase granularity. A fault value names a cycle kind
  // with #n for the nth such cycle, an @address, or both, and a comma separates rules within one
  // value.
  const char *keys[][2] = {
      {"component0", "0xC22017, 8388608, 4096"},
      {"component1", "0x202017, 0x800000, 65536"},
      {"region_count", "10"},
      {"signature_address", "0"},
      {"timing", "0"},
      {"descriptor_valid", "1"},
      {"fracc", "0x0A0B"},
      {"freg4", "0x7FFF"},
      {"pr2", "0x87FF0700"},
      {"lockdown", "1"},
      {"fault_cycle_type", "5"},
      {"fault_fcerr", "read#3, @0x3000"},
      {"fault_no_effect", "write#2@0x400000"},
      {"fault_stuck_busy", "erase4k#2"},
      {"fault_done_never_sets", "1"},
      {"fault_fcerr_without_done", "jedec"},
  };
  // All keys land on one config in order, and fault keys append rules. The comma in the fcerr
  // value yields rules 0 and 1, and no_effect, stuck_busy and fcerr_without_done add rules 2 to 4.
  // done_never_sets = 1 sets a flag instead, so five rules result.
  for (auto &kv : keys) ASSERT_TRUE(sim::SetSpiFlashKey(&c, kv[0], kv[1], &error)) << kv[0] << ": " << error;
  ASSERT_EQ(c.components.size(), 2u);
  EXPECT_EQ(c.components[0].jedec_id, 0xC22017u);
  EXPECT_EQ(c.components[1].size, 8u << 20);
  EXPECT_EQ(c.components[1].erase_granularity, 65536u);
  EXPECT_EQ(c.region_count, 10u);
  EXPECT_EQ(c.signature_address, 0u);
  EXPECT_FALSE(c.charge_clock);
  EXPECT_EQ(c.overrides.descriptor_valid, true);
  EXPECT_EQ(c.overrides.fracc, 0x0A0Bu);
  EXPECT_EQ(c.overrides.freg[4], 0x7FFFu);
  EXPECT_EQ(c.overrides.protected_ranges[2], 0x87FF0700u);
  EXPECT_TRUE(c.overrides.lockdown);
  EXPECT_EQ(c.faults.cycle_type_readback, 5);
  ASSERT_EQ(c.faults.rules.size(), 5u);
  EXPECT_EQ(c.faults.rules[0].kind, sim::SpiCycleKind::kRead);
  EXPECT_EQ(c.faults.rules[0].nth, 3u);
  EXPECT_FALSE(c.faults.rules[1].kind);
  EXPECT_EQ(c.faults.rules[1].address, 0x3000u);
  EXPECT_EQ(c.faults.rules[2].action, sim::SpiFaultAction::kNoEffect);
  EXPECT_EQ(c.faults.rules[2].kind, sim::SpiCycleKind::kWrite);
  EXPECT_EQ(c.faults.rules[2].address, 0x400000u);
  EXPECT_EQ(c.faults.rules[3].action, sim::SpiFaultAction::kStuckBusy);
  EXPECT_EQ(c.faults.rules[3].kind, sim::SpiCycleKind::kErase4k);
  EXPECT_EQ(c.faults.rules[3].nth, 2u);
  // A rule value for stuck_busy adds a rule and leaves the stuck_busy flag alone, whereas the
  // value 1 for done_never_sets sets its flag.
  EXPECT_FALSE(c.faults.stuck_busy);
  EXPECT_TRUE(c.faults.done_never_sets);
  EXPECT_EQ(c.faults.rules[4].action, sim::SpiFaultAction::kFcerrWithoutDone);
}

TEST(SpiBoardKeys, BadKeysAndValuesAreRefused) {
  const char *keys[][2] = {
      {"colour", "1"},           {"component0", "0xEF4017, 8388608"}, {"component0", "0x1EF4017, 1, 2"},
      {"freg16", "0"},           {"pr5", "0"},                         {"lockdown", "2"},
      {"fault_ael", "format#1"}, {"fault_fcerr", "read#0"},            {"fracc", "0x1FFFFFFFF"},
      {"timing", "yes"},
      // Chip shapes no board can hold are refused before anything is built for them.
      {"component0", "0xEF4017, 0xFFFFFFFF, 4096"}, {"component0", "0xEF4017, 0, 4096"},
      {"component0", "0xEF4017, 0x8001000, 4096"},   {"component0", "0xEF4017, 0x10000000, 4096"},
      {"component0", "0xEF4017, 8388608, 256"},      {"fault_stuck_busy", "2"},
      {"fault_done_never_sets", "write#"},
  };
  for (auto &kv : keys) {
    // A fresh config for each key keeps one refusal from depending on an earlier key.
    sim::SpiFlashConfig c;
    std::string error;
    EXPECT_FALSE(sim::SetSpiFlashKey(&c, kv[0], kv[1], &error)) << kv[0] << " = " << kv[1];
    EXPECT_FALSE(error.empty());
  }
}

TEST(SpiBoardKeys, DefaultImageIsCreatedOnceAndBootsInDescriptorMode) {
  sim::SpiFlashConfig c;
  // The name is unique per process in the test temp directory and is removed first, so the first
  // call has to create the file.
  c.image_path = std::string(::testing::TempDir()) + "default_flash_" + std::to_string(getpid());
  std::remove(c.image_path.c_str());
  std::string error;
  ASSERT_TRUE(sim::CreateDefaultFlashImage(c, &error)) << error;
  {
    sim::Machine machine;
    auto spi = sim::SpiFlash::Attach(machine, c, &error);
    ASSERT_TRUE(spi) << error;
    EXPECT_TRUE(spi->controller().DescriptorValid());
    // A FREG3 of 0x00020001 puts the GbE region at 0x1000..0x2FFF, which is where the checksummed
    // bank is read.
    EXPECT_EQ(spi->controller().Freg(3), 0x00020001u);
    EXPECT_EQ(sim::GbeWordSum(spi->flash().Data() + 0x1000), 0xBABA);
    spi->flash().Data()[0x400000] = 0x00;  // a change the next creation must not undo
  }
  // The first attachment has ended by this point, and this second call finds the file already
  // present.
  ASSERT_TRUE(sim::CreateDefaultFlashImage(c, &error)) << error;
  sim::Machine machine;
  auto spi = sim::SpiFlash::Attach(machine, c, &error);
  ASSERT_TRUE(spi) << error;
  // The byte changed through the first attachment reads back, so it reached the file and the
  // second call left the file alone.
  EXPECT_EQ(spi->flash().Data()[0x400000], 0x00);
  spi.reset();
  std::remove(c.image_path.c_str());
}

// What stops a default image is told apart: the image file (the [flash] image key's to mend) or
// the chips (the components').
TEST(SpiBoardKeys, ADefaultImageThatCannotBeMadeSaysWhetherTheFileOrTheChipsStoppedIt) {
  const std::string dir = std::string(::testing::TempDir()) + "default_flash_dir_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Case {
    const char *what;
    std::string path;
    uint32_t size;
    bool image_failed;
    std::string error;
  } cases[] = {
      {"a directory that does not exist", dir + "/missing/flash.bin", 8u << 20, true,
       "cannot create " + dir + "/missing/flash.bin: No such file or directory"},
      {"a directory", dir, 8u << 20, true, "cannot open " + dir + " for writing: Is a directory"},
      {"no default flash on chips so small", dir + "/small.bin", 4096, false,
       "cannot build a default flash of this size"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::SpiFlashConfig config;
    config.image_path = c.path;
    config.components = {{0xEF4013, c.size, 4096, {}}};
    std::string error;
    // The flag starts at the opposite of the expected value, so the assertion shows that the
    // function wrote it.
    bool image_failed = !c.image_failed;
    EXPECT_FALSE(sim::CreateDefaultFlashImage(config, &error, &image_failed));
    EXPECT_EQ(image_failed, c.image_failed);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/small.bin")) << "no image is made without a flash to put in it";
  std::filesystem::remove_all(dir);
}

}  // namespace
