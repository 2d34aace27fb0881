// stdio streams of the image: files on the loaded image's own volume through the Simple File
// System protocol, and the console as stdin, stdout and stderr.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "uefi/entry.h"
#include "uefi/firmware/libc_core.h"
#include "uefi/firmware/libc_firmware.h"

namespace KivLibc {

// Selects how a Stream reads and writes: through the console protocols or through a firmware file
// handle.
enum class StreamKind { ConsoleIn, ConsoleOut, ConsoleError, File };

// One per file opened by fopen, allocated from malloc, plus the three static console streams
// below.
struct Stream {
  StreamKind Kind;
  EFI_FILE_PROTOCOL *Handle;  // files only
  bool Writable;
  bool Append;  // every write goes to the end, wherever reading stands
  // AtEnd and Failed stay set until clearerr. fseek also clears AtEnd, and rewind clears Failed.
  bool AtEnd;
  bool Failed;
  int Pushback;  // -1 when none
  Stream *Next;  // open files, newest first
};

// The console streams are static and never on the OpenFiles list. fopen returns them for their
// special names, and fclose leaves them alone.
Stream ConsoleIn{StreamKind::ConsoleIn, nullptr, false, false, false, false, -1, nullptr};
Stream ConsoleOut{StreamKind::ConsoleOut, nullptr, true, false, false, false, -1, nullptr};
Stream ConsoleError{StreamKind::ConsoleError, nullptr, true, false, false, false, -1, nullptr};

namespace {

// The console the streams were opened on; until then (and after closing) the system table's.
SIMPLE_TEXT_OUTPUT_INTERFACE *OpenedOutput = nullptr;
SIMPLE_TEXT_OUTPUT_INTERFACE *OpenedError = nullptr;
SIMPLE_INPUT_INTERFACE *OpenedInput = nullptr;

constexpr int kEof = -1;
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;

// Head of the list of streams from fopen. fopen pushes onto it, fclose unlinks, and CloseAllFiles
// empties it.
Stream *OpenFiles = nullptr;

// Bytes go out as the characters of the same value; a line feed becomes the console's CR LF.
void ConsoleWrite(const Stream *Target, const char *Data, size_t Length) {
  // Standard error goes to OpenedError and everything else to OpenedOutput. Before
  // OpenConsoleStreams, or after CloseConsoleStreams, the system table's StdErr or ConOut is used
  // instead.
  SIMPLE_TEXT_OUTPUT_INTERFACE *out = Target->Kind == StreamKind::ConsoleError ? OpenedError : OpenedOutput;
  if (out == nullptr && gST != nullptr) {
    out = Target->Kind == StreamKind::ConsoleError && gST->StdErr != nullptr ? gST->StdErr : gST->ConOut;
  }
  if (out == nullptr) {
    return;
  }
  // A NUL would end the console's string early: it is not shown.
  CHAR16 chunk[130];
  // The chunk is flushed once 128 units are used, and one byte adds at most two units (CR LF). So
  // the worst case is used at 127, a '\n' taking it to 129, and the NUL landing in the last slot,
  // chunk[129].
  size_t used = 0;
  for (size_t i = 0; i < Length; i++) {
    auto c = static_cast<unsigned char>(Data[i]);
    if (c == '\0') {
      continue;
    }
    if (c == '\n') {
      chunk[used++] = '\r';
    }
    chunk[used++] = c;
    if (used >= 128) {
      chunk[used] = 0;
      out->OutputString(out, chunk);
      used = 0;
    }
  }
  if (used > 0) {
    chunk[used] = 0;
    out->OutputString(out, chunk);
  }
}

// Waits for a key; Enter reads as a line feed. Typed characters are echoed, as a console user
// expects when answering a prompt.
int ConsoleReadCharacter() {
  // Same fallback as output: the opened console first, otherwise the system table's ConIn.
  SIMPLE_INPUT_INTERFACE *in = OpenedInput != nullptr ? OpenedInput : (gST != nullptr ? gST->ConIn : nullptr);
  if (in == nullptr) {
    return kEof;
  }
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = in->ReadKeyStroke(in, &key);
    // EFI_NOT_READY only means no key is waiting yet, so this blocks on the WaitForKey event and
    // then tries again.
    if (status == EFI_NOT_READY) {
      UINTN index;
      if (gBS->WaitForEvent(1, &in->WaitForKey, &index) != EFI_SUCCESS) {
        return kEof;
      }
      continue;
    }
    if (status != EFI_SUCCESS) {
      return kEof;
    }
    // Keys with no character (scan-code keys such as arrows) are skipped.
    if (key.UnicodeChar == 0) {
      continue;
    }
    // Enter becomes '\n'. Characters below 0x100 keep their value, and others become '?'.
    char c = key.UnicodeChar == '\r' ? '\n' : (key.UnicodeChar < 0x100 ? static_cast<char>(key.UnicodeChar) : '?');
    ConsoleWrite(&ConsoleOut, &c, 1);
    return static_cast<unsigned char>(c);
  }
}

// Follows the loaded image's device handle to its Simple File System and opens that volume's root
// directory. The caller must Close the root it gets.
EFI_FILE_PROTOCOL *OpenVolumeRoot() {
  static EFI_GUID loadedImageGuid = LOADED_IMAGE_PROTOCOL;
  static EFI_GUID fileSystemGuid = SIMPLE_FILE_SYSTEM_PROTOCOL;
  if (gBS == nullptr) {
    return nullptr;
  }
  EFI_LOADED_IMAGE *image = nullptr;
  if (gBS->HandleProtocol(gImageHandle, &loadedImageGuid, reinterpret_cast<void **>(&image)) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_FILE_IO_INTERFACE *volume = nullptr;
  if (gBS->HandleProtocol(image->DeviceHandle, &fileSystemGuid, reinterpret_cast<void **>(&volume)) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *root = nullptr;
  return volume->OpenVolume(volume, &root) == EFI_SUCCESS ? root : nullptr;
}

// Opens Name, relative to the volume's root, with '/' taken as the firmware's '\'.
EFI_FILE_PROTOCOL *OpenOnVolume(const char *Name, UINT64 Mode) {
  CHAR16 wide[260];
  size_t length = strlen(Name);
  // Empty names are refused, as are names too long for the 260-unit buffer. The copy loop includes
  // the terminating NUL.
  if (length == 0 || length >= sizeof wide / sizeof wide[0]) {
    return nullptr;
  }
  for (size_t i = 0; i <= length; i++) {
    auto c = static_cast<unsigned char>(Name[i]);
    wide[i] = c == '/' ? '\\' : c;
  }
  EFI_FILE_PROTOCOL *root = OpenVolumeRoot();
  if (root == nullptr) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *file = nullptr;
  EFI_STATUS status = root->Open(root, &file, wide, Mode, 0);
  // The root is closed at once, whether or not the Open succeeded; the returned file handle is
  // used on its own.
  root->Close(root);
  return status == EFI_SUCCESS ? file : nullptr;
}

// Size and directory flag of an open file; false when the firmware cannot tell.
bool QueryFile(EFI_FILE_PROTOCOL *Handle, UINT64 *Size, bool *Directory) {
  static EFI_GUID infoGuid = EFI_FILE_INFO_ID;
  // Room for the info header plus 520 bytes of file name (260 UTF-16 units). If the firmware needs
  // more, GetInfo fails and this returns false.
  alignas(8) uint8_t buffer[SIZE_OF_EFI_FILE_INFO + 520];
  UINTN size = sizeof buffer;
  if (Handle->GetInfo(Handle, &infoGuid, &size, buffer) != EFI_SUCCESS) {
    return false;
  }
  auto *info = reinterpret_cast<EFI_FILE_INFO *>(buffer);
  *Size = info->FileSize;
  *Directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  return true;
}

}  // namespace

// The console names are matched case-insensitively and returned whatever Mode says. For files,
// only Mode[0] and the presence of '+' matter.
Stream *fopen(const char *Name, const char *Mode) {
  if (Name == nullptr || Mode == nullptr) {
    Errno = kEINVAL;
    return nullptr;
  }
  if (strcasecmp(Name, "consolein:") == 0) {
    return &ConsoleIn;
  }
  if (strcasecmp(Name, "consoleout:") == 0) {
    return &ConsoleOut;
  }
  if (strcasecmp(Name, "consoleerr:") == 0) {
    return &ConsoleError;
  }
  bool update = strchr(Mode, '+') != nullptr;
  constexpr UINT64 readWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  EFI_FILE_PROTOCOL *handle = nullptr;
  switch (Mode[0]) {
    case 'r':
      handle = OpenOnVolume(Name, update ? readWrite : EFI_FILE_MODE_READ);
      break;
    case 'w': {
      // Creating over an existing file keeps its old length: delete it first.
      EFI_FILE_PROTOCOL *old = OpenOnVolume(Name, readWrite);
      if (old != nullptr && old->Delete(old) != EFI_SUCCESS) {
        return nullptr;
      }
      handle = OpenOnVolume(Name, readWrite | EFI_FILE_MODE_CREATE);
      break;
    }
    case 'a':
      handle = OpenOnVolume(Name, readWrite | EFI_FILE_MODE_CREATE);
      // Setting the position to all ones moves a UEFI file handle to its end. If that fails, the
      // stream is not opened.
      if (handle != nullptr && handle->SetPosition(handle, 0xFFFFFFFFFFFFFFFFULL) != EFI_SUCCESS) {
        handle->Close(handle);
        handle = nullptr;
      }
      break;
    default:
      Errno = kEINVAL;
      return nullptr;
  }
  if (handle == nullptr) {
    return nullptr;
  }
  UINT64 size;
  bool directory;
  // Directories are refused, as are handles whose info cannot be read.
  if (!QueryFile(handle, &size, &directory) || directory) {
    handle->Close(handle);
    return nullptr;
  }
  auto *stream = static_cast<Stream *>(malloc(sizeof(Stream)));
  if (stream == nullptr) {
    handle->Close(handle);
    return nullptr;
  }
  *stream = {StreamKind::File, handle, Mode[0] != 'r' || update, Mode[0] == 'a', false, false, -1, OpenFiles};
  // New streams go at the head, so the list runs newest first.
  OpenFiles = stream;
  return stream;
}

// A null or console stream returns 0 and does nothing. A file stream is unlinked and freed even if
// the firmware's Close fails, and that failure is reported as EOF.
int fclose(Stream *File) {
  if (File == nullptr || File->Kind != StreamKind::File) {
    return 0;
  }
  for (Stream **link = &OpenFiles; *link != nullptr; link = &(*link)->Next) {
    if (*link == File) {
      *link = File->Next;
      break;
    }
  }
  EFI_STATUS status = File->Handle->Close(File->Handle);
  free(File);
  return status == EFI_SUCCESS ? 0 : kEof;
}

// A null File flushes every open file. The results are ORed, so a single kEof (-1) among zeros
// makes the whole call return -1.
int fflush(Stream *File) {
  if (File == nullptr) {
    int result = 0;
    for (Stream *s = OpenFiles; s != nullptr; s = s->Next) {
      result |= fflush(s);
    }
    return result;
  }
  if (File->Kind != StreamKind::File || !File->Writable) {
    return 0;
  }
  if (File->Handle->Flush(File->Handle) != EFI_SUCCESS) {
    File->Failed = true;
    return kEof;
  }
  return 0;
}

size_t fread(void *Data, size_t Size, size_t Count, Stream *File) {
  if (Size == 0 || Count == 0) {
    return 0;
  }
  // Size * Count would overflow size_t.
  if (Count > SIZE_MAX / Size) {
    File->Failed = true;
    return 0;
  }
  auto *bytes = static_cast<uint8_t *>(Data);
  size_t total = Size * Count;
  size_t done = 0;
  // A byte given back by ungetc is returned first, and it counts toward the total.
  if (File->Pushback >= 0) {
    bytes[done++] = static_cast<uint8_t>(File->Pushback);
    File->Pushback = -1;
  }
  while (done < total) {
    // The console is read one key at a time, blocking until each key arrives.
    if (File->Kind == StreamKind::ConsoleIn) {
      int c = ConsoleReadCharacter();
      if (c == kEof) {
        File->AtEnd = true;
        break;
      }
      bytes[done++] = static_cast<uint8_t>(c);
      continue;
    }
    if (File->Kind != StreamKind::File) {
      File->Failed = true;
      break;
    }
    // chunk goes in as the number of bytes wanted and comes back as the number actually read.
    UINTN chunk = total - done;
    if (File->Handle->Read(File->Handle, &chunk, bytes + done) != EFI_SUCCESS) {
      // The firmware refuses a read from beyond the end, where a seek may have left the stream;
      // there the C library finds the end of the file, not an error.
      UINT64 position;
      UINT64 size;
      bool directory;
      if (File->Handle->GetPosition(File->Handle, &position) == EFI_SUCCESS &&
          QueryFile(File->Handle, &size, &directory) && position >= size) {
        File->AtEnd = true;
      } else {
        File->Failed = true;
      }
      break;
    }
    // A successful read of zero bytes is the end of the file.
    if (chunk == 0) {
      File->AtEnd = true;
      break;
    }
    done += chunk;
  }
  // A trailing partial element is not counted: with Size 4 and 10 bytes read, the result is 2.
  return done / Size;
}

size_t fwrite(const void *Data, size_t Size, size_t Count, Stream *File) {
  if (Size == 0 || Count == 0) {
    return 0;
  }
  if (Count > SIZE_MAX / Size || !File->Writable) {
    File->Failed = true;
    return 0;
  }
  size_t total = Size * Count;
  // Console writes cannot fail here and always report Count.
  if (File->Kind != StreamKind::File) {
    ConsoleWrite(File, static_cast<const char *>(Data), total);
    return Count;
  }
  if (File->Append) {
    // In append mode each write first moves to the end of the file. A failed move is not checked.
    File->Handle->SetPosition(File->Handle, 0xFFFFFFFFFFFFFFFFULL);
  } else if (File->Pushback >= 0) {
    // The byte given back was never consumed from the file: write where the reader stands.
    UINT64 position;
    if (File->Handle->GetPosition(File->Handle, &position) == EFI_SUCCESS && position > 0) {
      File->Handle->SetPosition(File->Handle, position - 1);
    }
  }
  File->Pushback = -1;
  UINTN written = total;
  if (File->Handle->Write(File->Handle, &written, const_cast<void *>(Data)) != EFI_SUCCESS || written != total) {
    File->Failed = true;
    return written / Size;
  }
  return Count;
}

// SEEK_CUR starts from the firmware position less one if a byte is pushed back. SEEK_END starts
// from the file size.
int fseek(Stream *File, long Offset, int Origin) {
  if (File->Kind != StreamKind::File) {
    Errno = kEINVAL;
    return -1;
  }
  UINT64 base = 0;
  if (Origin == kSeekCur) {
    if (File->Handle->GetPosition(File->Handle, &base) != EFI_SUCCESS) {
      return -1;
    }
    base -= File->Pushback >= 0 ? 1 : 0;
  } else if (Origin == kSeekEnd) {
    bool directory;
    if (!QueryFile(File->Handle, &base, &directory)) {
      return -1;
    }
  } else if (Origin != kSeekSet) {
    Errno = kEINVAL;
    return -1;
  }
  // A negative Offset must not reach before byte 0. Writing -(Offset + 1) keeps LONG_MIN from
  // overflowing. With base 10, Offset -10 gives 9 and is allowed, landing at 0; Offset -11 gives
  // 10 and is refused.
  if (Offset < 0 && static_cast<UINT64>(-(Offset + 1)) >= base) {
    Errno = kEINVAL;
    return -1;
  }
  // For a negative Offset the unsigned addition wraps to the intended smaller position.
  if (File->Handle->SetPosition(File->Handle, base + static_cast<UINT64>(Offset)) != EFI_SUCCESS) {
    return -1;
  }
  File->Pushback = -1;
  File->AtEnd = false;
  return 0;
}

long ftell(Stream *File) {
  UINT64 position;
  if (File->Kind != StreamKind::File || File->Handle->GetPosition(File->Handle, &position) != EFI_SUCCESS) {
    Errno = kEINVAL;
    return -1;
  }
  // The firmware position is already past a pushed-back byte, so one is subtracted.
  return static_cast<long>(position) - (File->Pushback >= 0 ? 1 : 0);
}

// fseek clears AtEnd and the pushback, and Failed is cleared here. For a console stream only
// Failed is cleared.
void rewind(Stream *File) {
  fseek(File, 0, kSeekSet);
  File->Failed = false;
}

int feof(Stream *File) { return File->AtEnd; }
int ferror(Stream *File) { return File->Failed; }

void clearerr(Stream *File) {
  File->AtEnd = false;
  File->Failed = false;
}

int fgetc(Stream *File) {
  unsigned char c;
  return fread(&c, 1, 1, File) == 1 ? c : kEof;
}

// Only one byte can be pushed back. A second ungetc before a read fails, and so does pushing EOF.
int ungetc(int Character, Stream *File) {
  if (Character == kEof || File->Pushback >= 0) {
    return kEof;
  }
  File->Pushback = static_cast<unsigned char>(Character);
  File->AtEnd = false;
  return File->Pushback;
}

// Reads at most Size - 1 bytes and keeps the '\n'. If Size is 1, the result is the empty string.
// If nothing was read before EOF or an error, the result is null.
char *fgets(char *Buffer, int Size, Stream *File) {
  if (Size <= 0) {
    return nullptr;
  }
  int n = 0;
  while (n + 1 < Size) {
    int c = fgetc(File);
    if (c == kEof) {
      break;
    }
    Buffer[n++] = static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  if (n == 0 && Size > 1) {
    return nullptr;
  }
  Buffer[n] = '\0';
  return Buffer;
}

int fputc(int Character, Stream *File) {
  char c = static_cast<char>(Character);
  return fwrite(&c, 1, 1, File) == 1 ? static_cast<unsigned char>(c) : kEof;
}

int fputs(const char *Text, Stream *File) {
  size_t length = strlen(Text);
  return fwrite(Text, 1, length, File) == length ? 0 : kEof;
}

int vfprintf(Stream *File, const char *Format, va_list Arguments) {
  // Short texts are formatted on the stack; longer ones get a block of their exact size.
  char small[512];
  // The first vsnprintf uses up Arguments, so a copy is kept for the second pass. For example, a
  // 600-byte result gets a 601-byte block.
  va_list again;
  va_copy(again, Arguments);
  int length = vsnprintf(small, sizeof small, Format, Arguments);
  char *text = small;
  if (length >= static_cast<int>(sizeof small)) {
    text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) {
      va_end(again);
      File->Failed = true;
      return -1;
    }
    vsnprintf(text, static_cast<size_t>(length) + 1, Format, again);
  }
  va_end(again);
  size_t written = fwrite(text, 1, static_cast<size_t>(length), File);
  if (text != small) {
    free(text);
  }
  return written == static_cast<size_t>(length) ? length : -1;
}

// Only existence and read access can be asked. The check opens the file read-only and closes it
// again, so directories and console names answer through fopen's rules.
int access(const char *Name, int Mode) {
  constexpr int kReadable = 4;  // R_OK; F_OK is 0
  if ((Mode & ~kReadable) != 0) {
    Errno = kEINVAL;
    return -1;
  }
  Stream *file = fopen(Name, "r");
  if (file == nullptr) {
    return -1;
  }
  fclose(file);
  return 0;
}

int remove(const char *Name) {
  // Delete is what closes the handle when it is called. If the open fails, nothing is deleted.
  EFI_FILE_PROTOCOL *file = OpenOnVolume(Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  return file != nullptr && file->Delete(file) == EFI_SUCCESS ? 0 : -1;
}

// Both output and input must exist. Standard error falls back to ConOut when the table has no
// StdErr.
bool OpenConsoleStreams(EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable->ConOut == nullptr || SystemTable->ConIn == nullptr) {
    return false;
  }
  OpenedOutput = SystemTable->ConOut;
  OpenedError = SystemTable->StdErr != nullptr ? SystemTable->StdErr : SystemTable->ConOut;
  OpenedInput = SystemTable->ConIn;
  return true;
}

// The console routines then go back to reading the system table's consoles directly.
void CloseConsoleStreams() {
  OpenedOutput = nullptr;
  OpenedError = nullptr;
  OpenedInput = nullptr;
}

// Each fclose unlinks the current head, so the loop ends once every file is closed.
void CloseAllFiles() {
  while (OpenFiles != nullptr) {
    fclose(OpenFiles);
  }
}

}  // namespace KivLibc
