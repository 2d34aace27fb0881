// Memory-buffered streams over real files in a scratch directory.
#include "engine/memstream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each test gets its own directory from mkdtemp under /tmp. The helpers write and read files there
// directly, not through MemStream, so a test can check exactly what a stream wrote back.
class MemStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array rather than
    // a pointer to a string literal.
    char Template[] = "/tmp/memstreamXXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
  }
  void TearDown() override {
    // An open stream writes its buffer back when it is closed, so every stream is closed before
    // the directory is removed; otherwise a later write-back would target a deleted path and a
    // stream would stay open for the next test.
    MemStreamCloseAll();
    std::string Command = "rm -rf " + Dir;
    ASSERT_EQ(system(Command.c_str()), 0);
  }
  std::string Path(const char *Name) const { return Dir + "/" + Name; }
  void WriteFile(const char *Name, const std::string &Data) const {
    FILE *File = fopen(Path(Name).c_str(), "wb");
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(fwrite(Data.data(), 1, Data.size(), File), Data.size());
    fclose(File);
  }
  std::string ReadFile(const char *Name) const {
    FILE *File = fopen(Path(Name).c_str(), "rb");
    // A missing file yields "<missing>" rather than "", so a test that expects an empty file, as
    // after mode "a", can tell the two apart.
    if (File == nullptr) return "<missing>";
    std::string Data;
    // Byte is an int so that EOF stays distinct from a 0xFF data byte, which fgetc returns as 255.
    int Byte;
    while ((Byte = fgetc(File)) != EOF) Data.push_back(static_cast<char>(Byte));
    fclose(File);
    return Data;
  }
  std::string Dir;
};

TEST_F(MemStreamTest, ModesAndArguments) {
  // errno is cleared before each check so that a value left by an earlier call cannot make the
  // expectation pass.
  errno = 0;
  EXPECT_EQ(MemStreamOpen(Path("x").c_str(), "rw"), nullptr);
  EXPECT_EQ(errno, kMemErrorInvalid);
  errno = 0;
  EXPECT_EQ(MemStreamOpen("", "r"), nullptr);
  EXPECT_EQ(errno, kMemErrorInvalid);
  // "r" on a missing file gives none; "a" creates it.
  EXPECT_EQ(MemStreamOpen(Path("missing").c_str(), "r"), nullptr);
  // Mode "a" creates the file and gives the writable and append flags but not the readable one;
  // closing the stream without writing leaves an empty file.
  MemStream *Stream = MemStreamOpen(Path("created").c_str(), "a");
  ASSERT_NE(Stream, nullptr);
  EXPECT_EQ(Stream->Flags, kMemStreamWritable | kMemStreamAppend);
  EXPECT_EQ(MemStreamClose(Stream), 0);
  EXPECT_EQ(ReadFile("created"), "");
}

TEST_F(MemStreamTest, LinesAndBytes) {
  // The file holds 9 bytes, o n e \n t w o 0xFF x, at indices 0 through 8.
  WriteFile("f", std::string("one\ntwo\xFF") + "x");
  MemStream *Stream = MemStreamOpen(Path("f").c_str(), "r");
  ASSERT_NE(Stream, nullptr);
  char Line[64];
  ASSERT_NE(MemStreamGets(Line, sizeof(Line), Stream), nullptr);
  EXPECT_STREQ(Line, "one\n");
  // 0xFF is data, not the end; the last line gains a line feed.
  ASSERT_NE(MemStreamGets(Line, sizeof(Line), Stream), nullptr);
  EXPECT_STREQ(Line, "two\xFFx\n");
  // Eof is already true after the second line, yet one more Gets still returns a lone line feed;
  // only after that does Getc report -1.
  EXPECT_TRUE(MemStreamEof(Stream));
  ASSERT_NE(MemStreamGets(Line, sizeof(Line), Stream), nullptr);
  EXPECT_STREQ(Line, "\n");
  EXPECT_EQ(MemStreamGetc(Stream), -1);
  MemStreamRewind(Stream);
  // Offset 7 holds the 0xFF byte, which Getc returns as 255 rather than -1, leaving the position
  // at 8.
  EXPECT_EQ(MemStreamSeek(Stream, 7, SEEK_SET), 0);
  EXPECT_EQ(MemStreamGetc(Stream), 0xFF);
  EXPECT_EQ(MemStreamTell(Stream), 8);
  // Out-of-range seeks are clamped rather than refused: 8 - 100 gives 0, and 100 past the end
  // gives the size, 9. Only an unknown origin such as 7 returns 1.
  EXPECT_EQ(MemStreamSeek(Stream, -100, SEEK_CUR), 0);
  EXPECT_EQ(MemStreamTell(Stream), 0);
  EXPECT_EQ(MemStreamSeek(Stream, 100, SEEK_END), 0);
  EXPECT_EQ(MemStreamTell(Stream), 9);
  EXPECT_EQ(MemStreamSeek(Stream, 0, 7), 1);
  EXPECT_EQ(MemStreamGets(Line, 1, Stream), nullptr);
  // Reading mode refuses writes without touching the file.
  errno = 0;
  // On a read-only stream Putc returns 0, not the -1 that a full or foreign stream gives. It also
  // sets errno and the error flag, which ClearError resets.
  EXPECT_EQ(MemStreamPutc('z', Stream), 0);
  EXPECT_EQ(errno, kMemErrorAccess);
  EXPECT_EQ(MemStreamError(Stream), 1);
  MemStreamClearError(Stream);
  EXPECT_EQ(MemStreamError(Stream), 0);
  EXPECT_EQ(MemStreamClose(Stream), 0);
  EXPECT_EQ(ReadFile("f"), std::string("one\ntwo\xFF") + "x");
}

TEST_F(MemStreamTest, ChangesAreWrittenBackAtClose) {
  WriteFile("g", "abcdef");
  MemStream *Stream = MemStreamOpen(Path("g").c_str(), "r+");
  ASSERT_NE(Stream, nullptr);
  // Position 2 holds 'c', so the overwrite gives abXdef. The writes at the end then add gh and 42;
  // Puts and Printf each return 2, the number of characters written.
  EXPECT_EQ(MemStreamSeek(Stream, 2, SEEK_SET), 0);
  EXPECT_EQ(MemStreamPutc('X', Stream), 'X');
  EXPECT_EQ(MemStreamSeek(Stream, 0, SEEK_END), 0);
  EXPECT_EQ(MemStreamPuts("gh", Stream), 2);
  EXPECT_EQ(MemStreamPrintf(Stream, "%d", 42), 2);
  uint8_t Items[12];
  MemStreamRewind(Stream);
  EXPECT_EQ(MemStreamRead(Items, 4, 3, Stream), 2u);  // 10 bytes hold two whole items
  EXPECT_EQ(MemStreamClose(Stream), 0);
  EXPECT_EQ(ReadFile("g"), "abXdefgh42");

  // Append writes go to the end wherever Position is.
  Stream = MemStreamOpen(Path("g").c_str(), "a+");
  ASSERT_NE(Stream, nullptr);
  MemStreamRewind(Stream);
  // Rewind leaves the position at 0, yet in append mode the two bytes land after the 10 existing
  // ones, giving 12 bytes.
  EXPECT_EQ(MemStreamWrite("!!", 1, 2, Stream), 2u);
  EXPECT_EQ(MemStreamClose(Stream), 0);
  EXPECT_EQ(ReadFile("g"), "abXdefgh42!!");
}

TEST_F(MemStreamTest, FullStreamKeepsItsBytes) {
  MemStream *Stream = MemStreamOpen(Path("big").c_str(), "wb");
  ASSERT_NE(Stream, nullptr);
  std::string Block(kMemStreamChunkSize, 'k');
  // Writing kMemStreamChunkCount blocks of the chunk size fills the stream; the checks below take
  // its capacity, kMemStreamCapacity, to be that product.
  for (uint32_t k = 0; k < kMemStreamChunkCount; ++k) {
    ASSERT_EQ(MemStreamWrite(Block.data(), 1, Block.size(), Stream), Block.size());
  }
  errno = 0;
  // The failed Putc leaves the buffer unchanged, so the written-back file holds no 'z'.
  EXPECT_EQ(MemStreamPutc('z', Stream), -1);
  EXPECT_EQ(errno, kMemErrorFull);
  EXPECT_EQ(MemStreamError(Stream), 1);
  EXPECT_EQ(MemStreamClose(Stream), 0);
  const std::string Data = ReadFile("big");
  EXPECT_EQ(Data.size(), kMemStreamCapacity);
  EXPECT_EQ(Data.find('z'), std::string::npos);
  // A file longer than a stream cannot be loaded.
  WriteFile("big", Data + "more");
  EXPECT_EQ(MemStreamOpen(Path("big").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, kMemErrorFull);
}

TEST_F(MemStreamTest, ForeignRecordsAreRefused) {
  // A zeroed record that MemStreamOpen never returned. Every call refuses it: the reading calls
  // with -1 or nullptr, Close and Error with 1, Eof with true. Close also refuses nullptr.
  MemStream Foreign{};
  char Line[8];
  errno = 0;
  EXPECT_EQ(MemStreamGetc(&Foreign), -1);
  EXPECT_EQ(errno, kMemErrorBadStream);
  EXPECT_EQ(MemStreamGets(Line, sizeof(Line), &Foreign), nullptr);
  EXPECT_EQ(MemStreamPutc('a', &Foreign), -1);
  EXPECT_EQ(MemStreamTell(&Foreign), -1);
  EXPECT_EQ(MemStreamClose(&Foreign), 1);
  EXPECT_EQ(errno, kMemErrorBadStream);
  EXPECT_TRUE(MemStreamEof(&Foreign));
  EXPECT_EQ(MemStreamError(&Foreign), 1);
  EXPECT_EQ(MemStreamClose(nullptr), 1);
}

TEST_F(MemStreamTest, CloseAllWritesBackEveryOpenStream) {
  // Two streams are open at once; CloseAll writes each one back, so both files hold what Puts gave
  // them without any single Close.
  MemStream *A = MemStreamOpen(Path("a").c_str(), "w");
  MemStream *B = MemStreamOpen(Path("b").c_str(), "w");
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  MemStreamPuts("first", A);
  MemStreamPuts("second", B);
  MemStreamCloseAll();
  EXPECT_EQ(ReadFile("a"), "first");
  EXPECT_EQ(ReadFile("b"), "second");
}

}  // namespace
