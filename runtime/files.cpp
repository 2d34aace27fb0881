#include "runtime/files.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "flash/global_context.h"
#include "runtime/console.h"

namespace {

// The data goes out at once: the verbose log must hold every text even when the run ends in a
// reset, and a file cut short must not pass for a written one (a full medium shows up as a short
// write only once the stream's buffer is pushed out).
ToolStatus WriteFileAt(FILE *File, int Origin, const void *Data, uint32_t Length) {
  if (File == nullptr || Data == nullptr) {
    return 3;
  }
  if (fseek(File, 0, Origin) != 0) {
    return 14;
  }
  if (fwrite(Data, 1, Length, File) != Length || fflush(File) != 0) {
    return 15;
  }
  return 0;
}

}  // namespace

FILE *OpenFile(const char *Name, const char *Mode) {
  if (Name == nullptr || Mode == nullptr) {
    return nullptr;
  }
  return fopen(Name, Mode);
}

void CloseFile(FILE *File) {
  if (File != nullptr) {
    fclose(File);
  }
}

ToolStatus AppendFileData(FILE *File, const void *Data, uint32_t Length) {
  return WriteFileAt(File, SEEK_END, Data, Length);
}

ToolStatus WriteFileFromStart(FILE *File, const void *Data, uint32_t Length) {
  return WriteFileAt(File, SEEK_SET, Data, Length);
}

ToolStatus ReadFileData(FILE *File, void *Buffer, uint32_t Length, uint32_t *Count) {
  if (File == nullptr || Buffer == nullptr || Count == nullptr) {
    return 3;
  }
  *Count = static_cast<uint32_t>(fread(Buffer, 1, Length, File));
  return 0;
}

ToolStatus GetFileSize(FILE *File, uint32_t *Size) {
  if (File == nullptr || Size == nullptr) {
    return 3;
  }
  if (fseek(File, 0, SEEK_END) != 0) {
    return 14;
  }
  const long End = ftell(File);
  if (End < 0 || fseek(File, 0, SEEK_SET) != 0) {
    return 14;
  }
  *Size = static_cast<uint32_t>(End);
  return 0;
}

ToolStatus WriteBufferToFile(const char *Name, const void *Data, uint32_t Length, uint32_t Binary) {
  if (Name == nullptr || Data == nullptr) {
    return 3;
  }
  FILE *File = OpenFile(Name, Binary == 1 ? "wb" : "w");
  if (File == nullptr) {
    return 13;
  }
  const ToolStatus Status = WriteFileFromStart(File, Data, Length);
  CloseFile(File);
  return Status;
}

ToolStatus ReadFileToBuffer(const char *Name, void *Buffer, uint32_t Length, uint32_t Binary) {
  if (Name == nullptr || Buffer == nullptr) {
    return 3;
  }
  FILE *File = OpenFile(Name, Binary == 1 ? "rb" : "r");
  if (File == nullptr) {
    return 13;
  }
  uint32_t Count = 0;
  (void)ReadFileData(File, Buffer, Length, &Count);
  CloseFile(File);
  return 0;
}

uint8_t *ReadWholeFile(const char *Name, uint32_t *Size, uint32_t Binary) {
  if (Name == nullptr || Size == nullptr) {
    return nullptr;
  }
  FILE *File = OpenFile(Name, Binary == 1 ? "rb" : "r");
  if (File == nullptr) {
    return nullptr;
  }
  uint32_t FileSize = 0;
  uint8_t *Buffer = nullptr;
  if (GetFileSize(File, &FileSize) == 0) {
    // One spare byte so an empty file still gets a buffer of its own.
    Buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(FileSize) + 1));
  }
  if (Buffer != nullptr) {
    uint32_t Count = 0;
    (void)ReadFileData(File, Buffer, FileSize, &Count);
    *Size = Count;
  }
  CloseFile(File);
  return Buffer;
}

ToolStatus CheckFileExists(const char *Name) {
  if (Name == nullptr) {
    if (VerboseOption != 0) {
      PrintWithLevel(kPrintError, "%s", "filename not specified.\n");
    }
    return 2;
  }
  // A file that opens for reading exists, asked without opening it: on a host, opening a named
  // pipe for reading waits for a writer, and the writer may be this very run, once it is told.
  return access(Name, R_OK) == 0 ? kFileExists : kFileMissing;
}

int32_t ProbeErrorLog() {
  FILE *File = OpenFile(kErrorLogName, "a+");
  if (File == nullptr) {
    return -1;
  }
  CloseFile(File);
  return 0;
}

ToolStatus WriteErrorLog(const char *Text) {
  if (Text == nullptr) {
    Text = GetLastErrorText();
  }
  if (Text == nullptr) {
    return 0;
  }
  return WriteBufferToFile(kErrorLogName, Text, static_cast<uint32_t>(strlen(Text)), 1);
}

int32_t GetExitCode(ToolStatus Status) {
  const int32_t Probe = ProbeErrorLog();
  if (Status != 0 && Probe == 0) {
    (void)WriteErrorLog(nullptr);
  }
  if (Status != 0 && Probe != 0) {
    return 1;
  }
  if (Status == 246) {
    return 2;
  }
  return Status != 0 ? 1 : 0;
}
