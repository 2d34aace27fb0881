// The firmware-backed half of the image's C library (pool memory, exit handlers, stdio on the
// image's volume and the console, time, getenv) over a small fake of the firmware's services.
// The fake volume behaves like the shell's: opening with create keeps an existing file's length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uefi/entry.h"
#include "uefi/firmware/libc_core.h"
#include "uefi/firmware/libc_firmware.h"

namespace {

// One open handle on the fake volume. The handlers cast the protocol pointer back to this record,
// which works only because Protocol is the first member. Position belongs to the handle, while the
// bytes live in World->Files under Name, so two handles on one name share the data.
struct FakeFile {
  EFI_FILE_PROTOCOL Protocol;  // first, so the protocol pointer is the record
  std::u16string Name;
  bool Root;
  bool Writable;
  uint64_t Position;
};

// The state of the fake firmware, reached by every handler through World, which SetUp points at
// the fixture's world_. OpenHandles and Pools let TearDown detect handles and blocks left behind.
struct FakeWorld {
  std::map<std::u16string, std::vector<uint8_t>> Files;
  std::set<std::u16string> Directories;
  int OpenHandles = 0;
  int Flushes = 0;
  std::u16string Console;
  // ReadKeyStroke hands these out one at a time, flipping KeyReady so that each key is preceded by
  // one not-ready answer.
  std::deque<EFI_INPUT_KEY> Keys;
  bool KeyReady = false;
  // Maps each block address given out to the raw allocation it sits in, so that FreePool frees the
  // right address and rejects unknown ones.
  std::map<void *, void *> Pools;
  bool FailAllocations = false;
  EFI_TIME Now{};
  EFI_STATUS TimeStatus = EFI_SUCCESS;
  bool HasShell = false;
  std::map<std::u16string, std::u16string> Environment;
};
FakeWorld *World;

// Copies a NUL-terminated CHAR16 string up to, but not including, its terminator.
std::u16string Wide(const CHAR16 *Text) {
  std::u16string out;
  for (; *Text != 0; Text++) {
    out.push_back(static_cast<char16_t>(*Text));
  }
  return out;
}

bool SameGuid(const EFI_GUID *A, const EFI_GUID &B) { return std::memcmp(A, &B, sizeof B) == 0; }

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64);

EFI_FILE_PROTOCOL *NewHandle(const std::u16string &Name, bool Root, bool Writable);

// Frees the record and lowers OpenHandles; TearDown expects the count back at zero.
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  World->OpenHandles--;
  delete reinterpret_cast<FakeFile *>(This);
  return EFI_SUCCESS;
}

// Closes the handle as well, so the caller must not close it again.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  World->Files.erase(reinterpret_cast<FakeFile *>(This)->Name);
  FileClose(This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  auto *file = reinterpret_cast<FakeFile *>(This);
  // operator[] creates an empty entry for a name that has none.
  std::vector<uint8_t> &data = World->Files[file->Name];
  if (file->Position > data.size()) {
    return EFI_DEVICE_ERROR;  // as the firmware answers a read from beyond the end
  }
  // The request is clamped to what is left: with 10 bytes, position 8 and a request of 4,
  // available is 2 and *Size comes back as 2. At exactly the end the answer is EFI_SUCCESS with
  // *Size 0.
  uint64_t available = data.size() - file->Position;
  *Size = *Size < available ? *Size : available;
  std::memcpy(Buffer, data.data() + file->Position, *Size);
  file->Position += *Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  auto *file = reinterpret_cast<FakeFile *>(This);
  if (!file->Writable) {
    *Size = 0;
    return EFI_ACCESS_DENIED;
  }
  std::vector<uint8_t> &data = World->Files[file->Name];
  // A write past the end grows the file; resize zero-fills any gap left by a seek beyond the end.
  if (data.size() < file->Position + *Size) {
    data.resize(file->Position + *Size);
  }
  std::memcpy(data.data() + file->Position, Buffer, *Size);
  file->Position += *Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  *Position = reinterpret_cast<FakeFile *>(This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  auto *file = reinterpret_cast<FakeFile *>(This);
  // All ones means the end of file, as in the UEFI file protocol; any other value is kept as is,
  // even past the end.
  file->Position = Position == ~0ULL ? World->Files[file->Name].size() : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer) {
  EFI_GUID infoGuid = EFI_FILE_INFO_ID;
  auto *file = reinterpret_cast<FakeFile *>(This);
  // The info record carries the name, so its size grows with the name plus one CHAR16 for the
  // terminator. A caller whose buffer is too small gets this size back and has to ask again.
  UINTN needed = SIZE_OF_EFI_FILE_INFO + (file->Name.size() + 1) * sizeof(CHAR16);
  if (!SameGuid(Type, infoGuid)) {
    return EFI_UNSUPPORTED;
  }
  if (*Size < needed) {
    *Size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *info = static_cast<EFI_FILE_INFO *>(Buffer);
  std::memset(info, 0, needed);
  info->Size = needed;
  // The root and any name in Directories report size zero and the directory attribute, which the
  // tests of what cannot be opened rely on.
  bool directory = file->Root || World->Directories.count(file->Name) != 0;
  info->FileSize = directory ? 0 : World->Files[file->Name].size();
  info->Attribute = directory ? EFI_FILE_DIRECTORY : 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *) {
  World->Flushes++;
  return EFI_SUCCESS;
}

EFI_FILE_PROTOCOL *NewHandle(const std::u16string &Name, bool Root, bool Writable) {
  auto *file = new FakeFile{};
  file->Protocol.Open = FileOpen;
  file->Protocol.Close = FileClose;
  file->Protocol.Delete = FileDelete;
  file->Protocol.Read = FileRead;
  file->Protocol.Write = FileWrite;
  file->Protocol.GetPosition = FileGetPosition;
  file->Protocol.SetPosition = FileSetPosition;
  file->Protocol.GetInfo = FileGetInfo;
  file->Protocol.Flush = FileFlush;
  file->Name = Name;
  file->Root = Root;
  file->Writable = Writable;
  World->OpenHandles++;
  return &file->Protocol;
}

// The parent handle is ignored and names are looked up flat. Without EFI_FILE_MODE_CREATE an
// unknown name is EFI_NOT_FOUND. Creating leaves an existing file's bytes in place, so a "w"
// stream ends up short only if the library cuts the file itself.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **New, CHAR16 *Name, UINT64 Mode, UINT64) {
  std::u16string name = Wide(Name);
  bool exists = World->Files.count(name) != 0 || World->Directories.count(name) != 0;
  if (!exists && (Mode & EFI_FILE_MODE_CREATE) == 0) {
    return EFI_NOT_FOUND;
  }
  if (!exists) {
    // operator[] inserts an empty file under the name.
    World->Files[name];
  }
  *New = NewHandle(name, false, (Mode & EFI_FILE_MODE_WRITE) != 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **Root) {
  *Root = NewHandle(u"", true, false);
  return EFI_SUCCESS;
}

// Text is appended untranslated, so any CR LF pairs seen in Console come from the library.
EFI_STATUS EFIAPI OutputString(SIMPLE_TEXT_OUTPUT_INTERFACE *, CHAR16 *Text) {
  World->Console += Wide(Text);
  return EFI_SUCCESS;
}

// Every key is preceded by a "not ready", so the reader has to wait for it; no key left is an
// input failure.
EFI_STATUS EFIAPI ReadKeyStroke(SIMPLE_INPUT_INTERFACE *, EFI_INPUT_KEY *Key) {
  if (World->Keys.empty()) {
    return EFI_DEVICE_ERROR;
  }
  if (!World->KeyReady) {
    World->KeyReady = true;
    return EFI_NOT_READY;
  }
  World->KeyReady = false;
  *Key = World->Keys.front();
  World->Keys.pop_front();
  return EFI_SUCCESS;
}

// Always reports event 0 at once, so waiting never blocks; the not-ready answers of ReadKeyStroke
// are what make the reader wait.
EFI_STATUS EFIAPI WaitForEvent(UINTN, EFI_EVENT *, UINTN *Index) {
  *Index = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Block) {
  if (World->FailAllocations) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Blocks come 8 mod 16, as some firmware hands them out.
  auto *raw = static_cast<uint8_t *>(std::aligned_alloc(16, (Size + 31) / 16 * 16));
  *Block = raw + 8;
  // The offset address is the key, because that is what callers free; the raw address is what
  // std::free needs.
  World->Pools[*Block] = raw;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID *Block) {
  auto found = World->Pools.find(Block);
  if (found == World->Pools.end()) {
    ADD_FAILURE() << "FreePool of a block the pool never gave";
    return EFI_INVALID_PARAMETER;
  }
  std::free(found->second);
  World->Pools.erase(found);
  return EFI_SUCCESS;
}

EFI_LOADED_IMAGE LoadedImage{};
EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Volume{};
// These two ints are used only for their addresses, which act as the device and image handles that
// HandleProtocol recognises.
int DeviceHandleTarget;
int ImageHandleTarget;

// Answers only two pairs: the loaded image on the image handle, whose DeviceHandle SetUp points at
// the device handle, and the file system on that handle. Anything else is EFI_UNSUPPORTED.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface) {
  EFI_GUID loadedImageGuid = LOADED_IMAGE_PROTOCOL;
  EFI_GUID fileSystemGuid = SIMPLE_FILE_SYSTEM_PROTOCOL;
  if (Handle == &ImageHandleTarget && SameGuid(Guid, loadedImageGuid)) {
    *Interface = &LoadedImage;
    return EFI_SUCCESS;
  }
  if (Handle == &DeviceHandleTarget && SameGuid(Guid, fileSystemGuid)) {
    *Interface = &Volume;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
  auto found = World->Environment.find(Wide(Name));
  // Returns a pointer into the stored string, valid while the map keeps that entry; an unknown
  // name gives null.
  return found == World->Environment.end() ? nullptr : reinterpret_cast<const CHAR16 *>(found->second.c_str());
}

EFI_SHELL_PROTOCOL Shell{};

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Guid, VOID *, VOID **Interface) {
  EFI_GUID shellGuid = EFI_SHELL_PROTOCOL_GUID;
  // Without HasShell the shell protocol is not found, which lets the environment test check getenv
  // with no shell.
  if (World->HasShell && SameGuid(Guid, shellGuid)) {
    *Interface = &Shell;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *) {
  *Time = World->Now;
  // The time is filled in even when the injected failure status is returned.
  return World->TimeStatus;
}

class LibcFirmware : public ::testing::Test {
 protected:
  // Points World and the library's globals at this fixture's tables. The tables are members, so
  // each test starts from a fresh fake, while the file-scope protocol records are refilled each
  // time.
  void SetUp() override {
    World = &world_;
    boot_.AllocatePool = AllocatePool;
    boot_.FreePool = FreePool;
    boot_.HandleProtocol = HandleProtocol;
    boot_.LocateProtocol = LocateProtocol;
    boot_.WaitForEvent = WaitForEvent;
    runtime_.GetTime = GetTime;
    out_.OutputString = OutputString;
    in_.ReadKeyStroke = ReadKeyStroke;
    system_.ConOut = &out_;
    system_.StdErr = &out_;
    system_.ConIn = &in_;
    system_.BootServices = &boot_;
    system_.RuntimeServices = &runtime_;
    LoadedImage.DeviceHandle = &DeviceHandleTarget;
    Volume.OpenVolume = OpenVolume;
    Shell.GetEnv = GetEnv;
    gImageHandle = &ImageHandleTarget;
    gST = &system_;
    gBS = &boot_;
    gRT = &runtime_;
  }

  void TearDown() override {
    // Open streams are closed before the leak checks, so a stream a test leaves open is not
    // counted as a leaked handle; the globals are cleared after.
    KivLibc::CloseAllFiles();
    EXPECT_EQ(world_.OpenHandles, 0) << "a file handle was left open";
    EXPECT_TRUE(world_.Pools.empty()) << "a pool block was not freed";
    gImageHandle = nullptr;
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // operator[] creates an empty file for an unknown name, so use Files.count where absence
  // matters.
  std::string FileText(const std::u16string &Name) {
    const std::vector<uint8_t> &data = world_.Files[Name];
    return std::string(data.begin(), data.end());
  }

  void PutFile(const std::u16string &Name, const std::string &Text) {
    world_.Files[Name] = std::vector<uint8_t>(Text.begin(), Text.end());
  }

  FakeWorld world_;
  EFI_BOOT_SERVICES boot_{};
  EFI_RUNTIME_SERVICES runtime_{};
  SIMPLE_TEXT_OUTPUT_INTERFACE out_{};
  SIMPLE_INPUT_INTERFACE in_{};
  EFI_SYSTEM_TABLE system_{};
};

TEST_F(LibcFirmware, BlocksAreAlignedTo16AndGiveBackTheirPoolBlock) {
  void *small = KivLibc::malloc(1);
  void *empty = KivLibc::malloc(0);
  void *page = KivLibc::AllocateAligned(10, 4096);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(page, nullptr);
  // The fake pool hands out blocks at 8 mod 16, yet the library's blocks must be 16-aligned. free
  // must still give the pool back its own address, or Pools stays non-empty and TearDown fails.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
  // An alignment of 24, which is not a power of two, gets null.
  EXPECT_EQ(KivLibc::AllocateAligned(10, 24), nullptr);
  KivLibc::free(small);
  KivLibc::free(empty);
  KivLibc::free(page);
  KivLibc::free(nullptr);
}

TEST_F(LibcFirmware, ReallocKeepsTheContentsAndCallocChecksTheProduct) {
  auto *text = static_cast<char *>(KivLibc::malloc(6));
  std::memcpy(text, "hello", 6);
  text = static_cast<char *>(KivLibc::realloc(text, 4096));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  text = static_cast<char *>(KivLibc::realloc(text, 3));
  EXPECT_EQ(std::string(text, 3), "hel");
  // Reallocating to zero frees the block and returns null; TearDown would otherwise report a
  // leaked block.
  EXPECT_EQ(KivLibc::realloc(text, 0), nullptr);

  // SIZE_MAX / 2 times 3 overflows size_t, so calloc has to refuse instead of allocating the
  // wrapped product.
  EXPECT_EQ(KivLibc::calloc(SIZE_MAX / 2, 3), nullptr);
  auto *zeros = static_cast<uint8_t *>(KivLibc::calloc(4, 8));
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(zeros, zeros + 32), std::vector<uint8_t>(32, 0));
  KivLibc::free(zeros);

  auto *kept = static_cast<char *>(KivLibc::realloc(nullptr, 4));
  ASSERT_NE(kept, nullptr);
  std::memcpy(kept, "abc", 4);
  // With the pool failing, growing fails, while the old block keeps its bytes and still belongs to
  // the caller, who frees it below.
  world_.FailAllocations = true;
  EXPECT_EQ(KivLibc::realloc(kept, 64), nullptr);
  EXPECT_STREQ(kept, "abc") << "a failed realloc leaves the block as it was";
  world_.FailAllocations = false;
  KivLibc::free(kept);

  world_.FailAllocations = true;
  EXPECT_EQ(KivLibc::malloc(8), nullptr);
  EXPECT_EQ(KivLibc::strdup("x"), nullptr);
}

// The handlers are capture-less lambdas passed as plain function pointers, so their output has to
// go to a global.
std::string ExitOrder;
TEST_F(LibcFirmware, ExitHandlersRunLastRegisteredFirst) {
  ExitOrder.clear();
  KivLibc::atexit([] { ExitOrder += "a"; });
  KivLibc::RegisterExitHandler([](void *Tag) { ExitOrder += static_cast<const char *>(Tag); }, const_cast<char *>("b"));
  KivLibc::atexit([] { ExitOrder += "c"; });
  // The second run adds nothing, so handlers are dropped once run. atexit and RegisterExitHandler
  // entries share one last-in, first-out order.
  KivLibc::RunExitHandlers();
  KivLibc::RunExitHandlers();
  EXPECT_EQ(ExitOrder, "cba");
}

TEST_F(LibcFirmware, WritingOverALongerFileLeavesOnlyTheNewBytes) {
  PutFile(u"error.log", "an old and much longer text");
  // The fake's create keeps the old length, so "w" only works if the stream truncates.
  KivLibc::Stream *file = KivLibc::fopen("error.log", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(KivLibc::fputs("new", file), 0);
  EXPECT_EQ(KivLibc::fclose(file), 0);
  EXPECT_EQ(FileText(u"error.log"), "new");
}

TEST_F(LibcFirmware, ReadingCountsWholeItemsAndStopsAtTheEnd) {
  PutFile(u"image.bin", "0123456789");
  KivLibc::Stream *file = KivLibc::fopen("image.bin", "rb");
  ASSERT_NE(file, nullptr);
  char items[12] = {};
  // Three items of 4 bytes over 10 bytes give two whole items and two bytes of a third. fread
  // counts only whole items, but all 10 bytes still reach the buffer.
  EXPECT_EQ(KivLibc::fread(items, 4, 3, file), 2u);
  EXPECT_EQ(std::string(items, 10), "0123456789");
  EXPECT_TRUE(KivLibc::feof(file));
  EXPECT_FALSE(KivLibc::ferror(file));
  EXPECT_EQ(KivLibc::fgetc(file), -1);
  EXPECT_EQ(KivLibc::fwrite("x", 1, 1, file), 0u) << "a read-only stream takes no writes";
  // The refused write sets the error flag, and clearerr then clears it together with end-of-file.
  EXPECT_TRUE(KivLibc::ferror(file));
  KivLibc::clearerr(file);
  EXPECT_FALSE(KivLibc::feof(file) || KivLibc::ferror(file));
  KivLibc::fclose(file);
}

TEST_F(LibcFirmware, SeekAndTellFollowTheFile) {
  PutFile(u"chipdefs.txt", "line one\nline two\n");
  KivLibc::Stream *file = KivLibc::fopen("chipdefs.txt", "r");
  ASSERT_NE(file, nullptr);
  // Origins 0, 1 and 2 are start, current and end, as SEEK_SET, SEEK_CUR and SEEK_END. The file
  // has 18 bytes, so -4 from the current end lands on "two\n".
  EXPECT_EQ(KivLibc::fseek(file, 0, 2), 0);
  EXPECT_EQ(KivLibc::ftell(file), 18);
  EXPECT_EQ(KivLibc::fseek(file, -4, 1), 0);
  char line[16];
  EXPECT_STREQ(KivLibc::fgets(line, sizeof line, file), "two\n");
  EXPECT_EQ(KivLibc::fgets(line, sizeof line, file), nullptr);
  // -19 from an 18-byte end would be position -1, so it is refused.
  EXPECT_EQ(KivLibc::fseek(file, -19, 2), -1) << "before the start";
  KivLibc::rewind(file);
  EXPECT_EQ(KivLibc::fgetc(file), 'l');
  // Pushing back a different character moves ftell back to 0, and the next fgetc returns the
  // pushed 'L', not the file's 'l'.
  EXPECT_EQ(KivLibc::ungetc('L', file), 'L');
  EXPECT_EQ(KivLibc::ftell(file), 0);
  EXPECT_EQ(KivLibc::fgetc(file), 'L');
  // A size of 5 reads at most 4 characters and then adds the NUL.
  EXPECT_STREQ(KivLibc::fgets(line, 5, file), "ine ");
  KivLibc::fclose(file);
}

TEST_F(LibcFirmware, ReadingFromBeyondTheEndFindsTheEnd) {
  PutFile(u"image.bin", "0123");
  KivLibc::Stream *file = KivLibc::fopen("image.bin", "rb");
  ASSERT_NE(file, nullptr);
  // Seeking past the end is allowed and reported as is. The fake answers EFI_DEVICE_ERROR for a
  // read from there, yet the stream must report end-of-file, not an error.
  EXPECT_EQ(KivLibc::fseek(file, 10, 0), 0);
  EXPECT_EQ(KivLibc::ftell(file), 10);
  char byte;
  EXPECT_EQ(KivLibc::fread(&byte, 1, 1, file), 0u);
  EXPECT_TRUE(KivLibc::feof(file));
  EXPECT_FALSE(KivLibc::ferror(file));
  KivLibc::fclose(file);
}

TEST_F(LibcFirmware, AppendAndUpdateModes) {
  PutFile(u"log.txt", "first\n");
  KivLibc::Stream *file = KivLibc::fopen("log.txt", "a");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(KivLibc::fputs("second\n", file), 0);
  // fflush reaches the firmware's Flush exactly once.
  EXPECT_EQ(KivLibc::fflush(file), 0);
  EXPECT_EQ(world_.Flushes, 1);
  KivLibc::fclose(file);
  EXPECT_EQ(FileText(u"log.txt"), "first\nsecond\n");

  file = KivLibc::fopen("log.txt", "r+");
  ASSERT_NE(file, nullptr);
  // r+ writes from the start without truncating.
  EXPECT_EQ(KivLibc::fputc('F', file), 'F');
  KivLibc::fclose(file);
  EXPECT_EQ(FileText(u"log.txt"), "First\nsecond\n");

  file = KivLibc::fopen("log.txt", "a+");
  ASSERT_NE(file, nullptr);
  // In a+ reads follow the seek, but the write after it still goes to the end.
  EXPECT_EQ(KivLibc::fseek(file, 0, 0), 0);
  EXPECT_EQ(KivLibc::fgetc(file), 'F');
  EXPECT_EQ(KivLibc::fputs("third\n", file), 0) << "appending writes at the end after a read";
  KivLibc::fclose(file);
  EXPECT_EQ(FileText(u"log.txt"), "First\nsecond\nthird\n");

  // a+ on a missing name creates the file.
  file = KivLibc::fopen("new.txt", "a+");
  ASSERT_NE(file, nullptr);
  KivLibc::fclose(file);
  EXPECT_EQ(world_.Files.count(u"new.txt"), 1u);
}

TEST_F(LibcFirmware, WhatCannotBeOpened) {
  world_.Directories.insert(u"EFI");
  EXPECT_EQ(KivLibc::fopen("missing.bin", "rb"), nullptr);
  EXPECT_EQ(KivLibc::fopen("EFI", "r"), nullptr) << "a directory is not a file";
  EXPECT_EQ(KivLibc::fopen("", "r"), nullptr);
  EXPECT_EQ(KivLibc::fopen("x.bin", "q"), nullptr);
  // A 300-character name is refused as well; none of these failed opens may create a file, as the
  // last check shows for the missing one.
  EXPECT_EQ(KivLibc::fopen(std::string(300, 'a').c_str(), "w"), nullptr);
  EXPECT_EQ(world_.Files.count(u"missing.bin"), 0u);
}

// access asks what opening for reading would answer, and leaves no handle and no file behind.
TEST_F(LibcFirmware, AccessTellsWhetherAFileOpensForReading) {
  PutFile(u"dump.bin", "kept");
  world_.Directories.insert(u"EFI");
  // These are the usual F_OK, W_OK and R_OK values.
  constexpr int kExists = 0, kReadable = 4, kWritable = 2;
  struct Case {
    const char *name;
    int mode;
    int answer;
  } cases[] = {
      {"dump.bin", kReadable, 0}, {"dump.bin", kExists, 0},  {"missing.bin", kReadable, -1},
      {"EFI", kReadable, -1},     {"", kReadable, -1},       {"dump.bin", kWritable, -1},
  };
  for (const Case &c : cases) {
    KivLibc::Errno = 0;
    EXPECT_EQ(KivLibc::access(c.name, c.mode), c.answer) << c.name << " " << c.mode;
    EXPECT_EQ(world_.OpenHandles, 0) << c.name;
  }
  // 22 is EINVAL, left by the last case, the only one asking about writing.
  EXPECT_EQ(KivLibc::Errno, 22) << "only whether a file reads is served";
  EXPECT_EQ(FileText(u"dump.bin"), "kept");
  EXPECT_EQ(world_.Files.count(u"missing.bin"), 0u);
}

TEST_F(LibcFirmware, SlashesAreTheFirmwaresBackslashes) {
  // The fake stores the name with a backslash, so the stream functions must turn slashes into
  // backslashes for both opening and removing.
  PutFile(u"dir\\a.txt", "x");
  KivLibc::Stream *file = KivLibc::fopen("dir/a.txt", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(KivLibc::fgetc(file), 'x');
  KivLibc::fclose(file);
  EXPECT_EQ(KivLibc::remove("dir/a.txt"), 0);
  EXPECT_EQ(world_.Files.count(u"dir\\a.txt"), 0u);
  // The second remove finds nothing and returns -1.
  EXPECT_EQ(KivLibc::remove("dir/a.txt"), -1);
}

TEST_F(LibcFirmware, FilesLeftOpenAreClosedAtTheEnd) {
  // This stream is dropped without a pointer, so only CloseAllFiles can close it. Closing still
  // has to write out the buffered "kept" of the other one.
  ASSERT_NE(KivLibc::fopen("one.txt", "w"), nullptr);
  KivLibc::Stream *two = KivLibc::fopen("two.txt", "w");
  ASSERT_NE(two, nullptr);
  KivLibc::fputs("kept", two);
  EXPECT_EQ(world_.OpenHandles, 2);
  KivLibc::CloseAllFiles();
  EXPECT_EQ(world_.OpenHandles, 0);
  EXPECT_EQ(FileText(u"two.txt"), "kept");
}

TEST_F(LibcFirmware, ConsoleGetsCrLfLinesAndLongTextsWhole) {
  std::string long_text(1500, 'x');
  // Each line feed reaches the console as CR LF.
  EXPECT_EQ(KivLibc::fputs("a\nb", &KivLibc::ConsoleOut), 0);
  auto print = [](const char *Format, ...) {
    va_list args;
    va_start(args, Format);
    int length = KivLibc::vfprintf(&KivLibc::ConsoleOut, Format, args);
    va_end(args);
    return length;
  };
  // 1500 x's, two brackets and a line feed make 1503. The return counts the line feed once,
  // although the console gets CR LF, and the long text arrives in one piece.
  EXPECT_EQ(print("[%s]\n", long_text.c_str()), 1503);
  std::u16string expected = u"a\r\nb[" + std::u16string(1500, u'x') + u"]\r\n";
  EXPECT_EQ(world_.Console, expected);
  // fwrite counts all four bytes, but the NULs are left out of the console text.
  EXPECT_EQ(KivLibc::fwrite("c\0d\0", 1, 4, &KivLibc::ConsoleOut), 4u);
  EXPECT_EQ(world_.Console, expected + u"cd") << "a NUL must not cut the text short";
  // This name opens the console output stream itself, which cannot seek.
  EXPECT_EQ(KivLibc::fopen("consoleout:", "w"), &KivLibc::ConsoleOut);
  EXPECT_EQ(KivLibc::fseek(&KivLibc::ConsoleOut, 0, 0), -1);
}

EFI_STATUS EFIAPI ErrorOutputString(SIMPLE_TEXT_OUTPUT_INTERFACE *, CHAR16 *Text) {
  World->Console += u"<err>" + Wide(Text);
  return EFI_SUCCESS;
}

// StdErr in a copy of the system table is diverted to ErrorOutputString, which tags error text.
// Reopening with a null StdErr sends errors to ConOut, and a missing ConIn makes opening fail.
TEST_F(LibcFirmware, ConsoleStreamsOpenOnTheGivenConsole) {
  SIMPLE_TEXT_OUTPUT_INTERFACE error{};
  error.OutputString = ErrorOutputString;
  EFI_SYSTEM_TABLE system = system_;
  system.StdErr = &error;
  ASSERT_TRUE(KivLibc::OpenConsoleStreams(&system));
  KivLibc::fputs("o", &KivLibc::ConsoleOut);
  KivLibc::fputs("e", &KivLibc::ConsoleError);
  EXPECT_EQ(world_.Console, u"o<err>e");

  system.StdErr = nullptr;
  ASSERT_TRUE(KivLibc::OpenConsoleStreams(&system));
  KivLibc::fputs("e", &KivLibc::ConsoleError);
  EXPECT_EQ(world_.Console, u"o<err>ee") << "without StdErr, errors go to the console output";

  system.ConIn = nullptr;
  EXPECT_FALSE(KivLibc::OpenConsoleStreams(&system));
  KivLibc::CloseConsoleStreams();
}

TEST_F(LibcFirmware, ConsoleInputWaitsForKeysAndReadsEnterAsLineFeed) {
  // The keys are 'y', an up-arrow scan key with no character, Enter, and a character outside the
  // byte range.
  world_.Keys = {{0, u'y'}, {SCAN_UP, 0}, {0, u'\r'}, {0, 0x263A}};
  char answer[8];
  // fgets stops after Enter, which becomes a line feed; the scan key adds nothing, not even an
  // echo.
  EXPECT_STREQ(KivLibc::fgets(answer, sizeof answer, &KivLibc::ConsoleIn), "y\n");
  // The character that does not fit a byte reads as '?'.
  EXPECT_EQ(KivLibc::fgetc(&KivLibc::ConsoleIn), '?');
  EXPECT_EQ(KivLibc::fgetc(&KivLibc::ConsoleIn), -1) << "a failing console ends the input";
  EXPECT_TRUE(KivLibc::feof(&KivLibc::ConsoleIn));
  EXPECT_EQ(world_.Console, u"y\r\n?") << "typed keys are echoed";
}

TEST_F(LibcFirmware, TimeCountsSecondsSince1970) {
  world_.Now = {2024, 2, 29, 12, 34, 56, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  long stored = 0;
  // The same value is returned and stored through the pointer.
  EXPECT_EQ(KivLibc::time(&stored), 1709210096L);
  EXPECT_EQ(stored, 1709210096L);
  world_.Now = {1969, 12, 31, 23, 59, 58, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  // Two seconds before the epoch gives -2, so earlier dates count backwards instead of being
  // clamped.
  EXPECT_EQ(KivLibc::time(nullptr), -2L);
  world_.TimeStatus = EFI_DEVICE_ERROR;
  // A failing GetTime gives -1, even though the fake still filled in a time.
  EXPECT_EQ(KivLibc::time(nullptr), -1L);
  // The difference of the two counts as a double: 96 seconds.
  EXPECT_EQ(KivLibc::difftime(1709210096L, 1709210000L), 96.0);
}

TEST_F(LibcFirmware, EnvironmentComesFromTheShell) {
  EXPECT_EQ(KivLibc::getenv("ZR_DEBUG_LOG"), nullptr) << "no shell, no environment";
  world_.HasShell = true;
  world_.Environment[u"ZR_DEBUG_LOG"] = u"0x00000010";
  // The shell's wide value comes back as a narrow string.
  ASSERT_NE(KivLibc::getenv("ZR_DEBUG_LOG"), nullptr);
  EXPECT_STREQ(KivLibc::getenv("ZR_DEBUG_LOG"), "0x00000010");
  EXPECT_EQ(KivLibc::getenv("PATH"), nullptr);
  // An empty name finds nothing, even with a shell present.
  EXPECT_EQ(KivLibc::getenv(""), nullptr);
}

}  // namespace
