/*
 * Drives the image's entry point on a simulated machine and firmware, with the program's main
 * replaced by RecordingMain, which copies the wide argument vector it gets into g_args. Each test
 * builds a firmware and sets its load options, revision or an injected failure. It then calls
 * Boot, which mutes host console output and enters KivImageEntry. The checks cover the split
 * arguments, the exit code that KivLastExitCode keeps, the watchdog calls, the gST and gBS
 * globals, and whether the argument table's pool blocks come back.
 */
#include "uefi/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"

namespace {

// These globals are shared by RecordingMain and the tests; the fixture constructor resets the
// counters, and each call of RecordingMain clears g_args first.
std::vector<std::u16string> g_args;
int g_exit_code = 0;
int g_calls = 0;

int RecordingMain(int argc, CHAR16 **argv) {
  ++g_calls;
  g_args.clear();
  for (int i = 0; i < argc; ++i) g_args.emplace_back(reinterpret_cast<const char16_t *>(argv[i]));
  // The vector must carry a null entry just past the last argument, as C main expects.
  EXPECT_EQ(argv[argc], nullptr);
  return g_exit_code;
}

class EntryTest : public ::testing::Test {
 protected:
  EntryTest() {
    gKivMain = RecordingMain;
    g_calls = 0;
    g_exit_code = 0;
  }
  // Puts back the real main so that later code sees Kiv::main and not the recorder.
  ~EntryTest() override { gKivMain = Kiv::main; }

  EFI_STATUS Boot(sim::Firmware &firmware) {
    firmware.console().SetHostOutput(nullptr);
    return KivImageEntry(firmware.ImageHandle(), firmware.SystemTable());
  }

  sim::Machine machine;
};

TEST_F(EntryTest, CommandLineBecomesWideArgumentsAsTheShellSplitsThem) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"KIV.efi -F image.bin -BIOS", {u"KIV.efi", u"-F", u"image.bin", u"-BIOS"}},
      {u"  KIV.efi\t -y  ", {u"KIV.efi", u"-y"}},
      {u"KIV.efi -F \"my image.bin\"", {u"KIV.efi", u"-F", u"my image.bin"}},
      {u"KIV.efi a\"b c\"d \"\"", {u"KIV.efi", u"ab cd", u""}},
      {u"KIV.efi", {u"KIV.efi"}},
  };
  for (const Case &c : cases) {
    sim::Firmware firmware(machine);
    std::u16string line = c.line;
    EFI_LOADED_IMAGE *image = nullptr;
    EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
    // The load options are planted in the image handle's loaded-image protocol before entry. The
    // fourth case shows that quoted pieces join the unquoted text around them and that an empty
    // quote pair still gives an empty argument.
    firmware.SystemTable()->BootServices->HandleProtocol(firmware.ImageHandle(), &guid, reinterpret_cast<void **>(&image));
    image->LoadOptions = line.data();
    image->LoadOptionsSize = static_cast<UINT32>(line.size() * 2);  // no terminator: the size bounds it
    ASSERT_EQ(Boot(firmware), EFI_SUCCESS);
    EXPECT_EQ(g_args, c.args);
    EXPECT_EQ(firmware.pool().LiveBlocks(), 0u) << "the argument table is given back";
  }
}

TEST_F(EntryTest, HostArgumentsRoundTripThroughLoadOptions) {
  sim::Firmware firmware(machine);
  // Host arguments are given as UTF-8, and an empty one must survive the round trip. The last
  // one's two bytes must come through as the single wide character the expectation lists.
  firmware.SetCommandLine("KIV.efi", {"-F", "a b.bin", "", "-\xC3\xA9"});
  ASSERT_EQ(Boot(firmware), EFI_SUCCESS);
  EXPECT_EQ(g_args, (std::vector<std::u16string>{u"KIV.efi", u"-F", u"a b.bin", u"", u"-\u00E9"}));
}

TEST_F(EntryTest, RunsMainWithTheWatchdogOffAndKeepsItsExitCode) {
  sim::Firmware firmware(machine);
  g_exit_code = 2;
  // A nonzero exit code from main turns the entry's status into an error, while the code itself
  // stays readable through KivLastExitCode.
  EXPECT_TRUE(EFI_ERROR(Boot(firmware)));
  EXPECT_EQ(KivLastExitCode(), 2);
  ASSERT_EQ(firmware.WatchdogCalls().size(), 1u);
  // Exactly one watchdog call is made, with timeout zero.
  EXPECT_EQ(firmware.WatchdogCalls()[0].timeout, 0u);
  EXPECT_EQ(gST, firmware.SystemTable());
  EXPECT_EQ(gBS, firmware.SystemTable()->BootServices);
}

TEST_F(EntryTest, RefusesFirmwareBelowRevision110) {
  struct Case {
    UINT32 revision;
    bool runs;
  } cases[] = {{0x00010002, false}, {0x00010009, false}, {0x0001000A, true}, {0x00020046, true}};
  for (const Case &c : cases) {
    sim::Firmware firmware(machine, c.revision);
    // This is reset for each case because every iteration boots again.
    g_calls = 0;
    EFI_STATUS status = Boot(firmware);
    EXPECT_EQ(g_calls, c.runs ? 1 : 0) << std::hex << c.revision;
    if (c.runs) continue;
    EXPECT_TRUE(EFI_ERROR(status));
    EXPECT_EQ(KivLastExitCode(), 1);
    // On refusal the console gets this message, the exit code is 1 and the watchdog is never
    // touched.
    EXPECT_EQ(firmware.console().Text(), "Please start this image in EFI higher version \r\n");
    EXPECT_TRUE(firmware.WatchdogCalls().empty());
  }
}

TEST_F(EntryTest, FailedArgumentAllocationEndsTheRunWithoutMain) {
  sim::Firmware firmware(machine);
  // Every pool allocation fails, so the argument table cannot be built. The entry then returns
  // that status as is, without calling main.
  firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Boot(firmware), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(KivLastExitCode(), 1);
}

}  // namespace
