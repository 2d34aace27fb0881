/*
 * Checks the runtime's file helpers and GetExitCode, which turns the final status into the process
 * exit code and keeps error.log. The helpers answer with the statuses seen here: 3 for a missing
 * argument, 13 when a file cannot be opened, 15 on a short write, and 349 or 350 from the
 * existence probe. GetExitCode uses the console's last error-level text. On success it only makes
 * sure an error.log exists, creating an empty one if needed; on failure it rewrites the log with
 * that text when there is one. Each test creates a console capture before printing or touching
 * files.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/console.h"
#include "tests/support/runtime_console_capture.h"

using ConsoleCapture = testing_support::RuntimeConsoleCapture;

TEST(Files, ShortWriteFromTheStartIsAnError) {
  ConsoleCapture Capture;
  // /dev/full opens for writing, but every write fails for lack of space, so each helper gets a
  // short write and returns 15, whether given the open stream or the path.
  FILE *Full = OpenFile("/dev/full", "wb");
  ASSERT_NE(Full, nullptr);
  const char Data[64] = {};
  EXPECT_EQ(WriteFileFromStart(Full, Data, sizeof(Data)), 15);
  EXPECT_EQ(AppendFileData(Full, Data, sizeof(Data)), 15);
  CloseFile(Full);
  EXPECT_EQ(WriteBufferToFile("/dev/full", Data, sizeof(Data), 1), 15);
}

TEST(Files, MissingArgumentsAreRefusedBeforeAnyFileIsTouched) {
  ConsoleCapture Capture;
  char Buffer[4];
  uint32_t Count = 0;
  EXPECT_EQ(OpenFile(nullptr, "r"), nullptr);
  EXPECT_EQ(OpenFile("x", nullptr), nullptr);
  EXPECT_EQ(AppendFileData(nullptr, Buffer, 1), 3);
  EXPECT_EQ(WriteFileFromStart(nullptr, Buffer, 1), 3);
  EXPECT_EQ(ReadFileData(nullptr, Buffer, 1, &Count), 3);
  EXPECT_EQ(GetFileSize(nullptr, &Count), 3);
  EXPECT_EQ(WriteBufferToFile(nullptr, Buffer, 1, 1), 3);
  EXPECT_EQ(WriteBufferToFile("x", nullptr, 1, 1), 3);
  EXPECT_EQ(ReadFileToBuffer(nullptr, Buffer, 1, 1), 3);
  EXPECT_EQ(ReadWholeFile(nullptr, &Count, 1), nullptr);
  // A null name gives 2, which differs from both the found and the not-found answers.
  EXPECT_EQ(CheckFileExists(nullptr), 2);
  // No file named x was created, so the argument checks run before anything is opened.
  EXPECT_FALSE(ConsoleCapture::Exists("x"));
  // Closing null is accepted.
  CloseFile(nullptr);
}

TEST(Files, WholeFileRoundTrip) {
  ConsoleCapture Capture;
  // The length is given explicitly because the data holds a zero byte; writing and reading it back
  // whole checks that every byte passes through unchanged.
  const std::string Data("\x01\x02\x00\xFF data", 9);
  ASSERT_EQ(WriteBufferToFile("image.bin", Data.data(), static_cast<uint32_t>(Data.size()), 1), 0);
  // Rewriting from the start with less data keeps nothing of the old length: the file is truncated.
  ASSERT_EQ(WriteBufferToFile("image.bin", "ab", 2, 0), 0);
  EXPECT_EQ(ConsoleCapture::ReadFile("image.bin"), "ab");
  ASSERT_EQ(WriteBufferToFile("image.bin", Data.data(), static_cast<uint32_t>(Data.size()), 1), 0);

  uint32_t Size = 0;
  // Returns a buffer that the caller frees with free, and sets Size to its byte count.
  uint8_t *Whole = ReadWholeFile("image.bin", &Size, 1);
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Whole), Size), Data);
  free(Whole);

  FILE *File = OpenFile("image.bin", "rb");
  ASSERT_EQ(GetFileSize(File, &Size), 0);
  EXPECT_EQ(Size, Data.size());
  char Buffer[32] = {};
  uint32_t Count = 0;
  EXPECT_EQ(ReadFileData(File, Buffer, sizeof(Buffer), &Count), 0);  // short read is no error
  EXPECT_EQ(Count, Data.size());
  CloseFile(File);

  // A missing file gives null from ReadWholeFile and 13 from ReadFileToBuffer; a path that cannot
  // be opened for writing also gives 13.
  EXPECT_EQ(ReadWholeFile("missing.bin", &Size, 1), nullptr);
  EXPECT_EQ(ReadFileToBuffer("missing.bin", Buffer, 4, 1), 13);
  EXPECT_EQ(WriteBufferToFile("no-such-directory/x", "a", 1, 1), 13);
}

TEST(Files, ExistenceProbe) {
  ConsoleCapture Capture;
  ConsoleCapture::WriteFile("there.txt", "x");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // Opening a named pipe for reading would wait for a writer that never comes: the probe must not
  // open it so, and a probe that did ends the program here.
  alarm(10);
  // Both the regular file and the pipe count as present with 349, and an absent name gives 350.
  EXPECT_EQ(CheckFileExists("there.txt"), 349);
  EXPECT_EQ(CheckFileExists("pipe"), 349);
  EXPECT_EQ(CheckFileExists("absent.txt"), 350);
  // Cancels the alarm once every probe has returned.
  alarm(0);
}

TEST(ExitCode, FollowsTheFinalStatus) {
  struct Case {
    ToolStatus Status;
    int32_t Code;
  } Cases[] = {{0, 0}, {246, 2}, {381, 1}, {1, 1}, {-5, 1}, {2, 1}};
  for (const Case &C : Cases) {
    ConsoleCapture Capture;
    EXPECT_EQ(GetExitCode(C.Status), C.Code) << C.Status;
  }
}

TEST(ExitCode, SuccessCreatesAnEmptyErrorLogAndKeepsAnExistingOne) {
  ConsoleCapture Capture;
  // An error text exists, yet on success the log is still created empty.
  PrintWithLevel(kPrintError, "%s", "an error that did not end the run");
  EXPECT_EQ(GetExitCode(0), 0);
  ASSERT_TRUE(ConsoleCapture::Exists("error.log"));
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "");
  // Success leaves existing content untouched.
  ConsoleCapture::WriteFile("error.log", "from an earlier run");
  EXPECT_EQ(GetExitCode(0), 0);
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "from an earlier run");
}

TEST(ExitCode, FailureRewritesErrorLogWithTheLastErrorText) {
  ConsoleCapture Capture;
  ConsoleCapture::WriteFile("error.log", "from an earlier run, longer than the new text");
  // The last error-level print wins: the status text of 1 replaces the formatted message 84, and
  // the normal print that follows does not count.
  PrintWithLevel(kPrintError, GetMessageText(84), 381);
  PrintWithLevel(kPrintError, "%s", GetToolStatusText(1));
  PrintWithLevel(kPrintNormal, "%s", GetToolStatusText(7));
  EXPECT_EQ(GetExitCode(381), 1);
  // None of the longer old content is left, so the log was rewritten from the start and truncated.
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "\nKIV Operation Failed.\n");
}

TEST(ExitCode, FailureWithoutAnErrorTextLeavesErrorLogAlone) {
  ConsoleCapture Capture;
  // With no error-level text, failure still gives 1 and leaves an existing log's content as it
  // was.
  EXPECT_EQ(GetExitCode(381), 1);
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "");
  ConsoleCapture::WriteFile("error.log", "kept");
  EXPECT_EQ(GetExitCode(381), 1);
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "kept");
}

TEST(ExitCode, WarningsOnAMediumWithoutErrorLogGiveOne) {
  ConsoleCapture Capture;
  // A directory of that name makes ProbeErrorLog return -1; status 246 then gives 1 instead of 2,
  // while 0 still gives 0.
  ASSERT_EQ(mkdir("error.log", 0700), 0);  // "error.log" cannot be opened as a file
  EXPECT_EQ(ProbeErrorLog(), -1);
  EXPECT_EQ(GetExitCode(246), 1);
  EXPECT_EQ(GetExitCode(0), 0);
}
