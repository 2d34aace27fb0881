// The C runtime start-up of the image: everything between the firmware's call and the tool's main.
#include "uefi/entry.h"

#include <cstddef>

KivMainFunction gKivMain = Kiv::main;

namespace {

int gLastExitCode = 1;

EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

bool IsBlank(CHAR16 c) { return c == u' ' || c == u'\t'; }

// Splits a shell command line into arguments: blanks separate them, double quotes group blanks
// into one argument and are dropped, and "" alone is an empty argument. With Argv null only
// counts; otherwise writes each argument NUL-terminated into Text and points Argv at it.
UINTN SplitCommandLine(const CHAR16 *Line, UINTN Length, CHAR16 **Argv, CHAR16 *Text) {
  UINTN Count = 0;
  UINTN Index = 0;
  for (;;) {
    while (Index < Length && IsBlank(Line[Index])) ++Index;
    if (Index >= Length) break;
    if (Argv) Argv[Count] = Text;
    bool Quoted = false;
    while (Index < Length) {
      CHAR16 c = Line[Index];
      if (c == u'"') {
        Quoted = !Quoted;
      } else if (!Quoted && IsBlank(c)) {
        break;
      } else if (Text) {
        *Text++ = c;
      }
      ++Index;
    }
    if (Text) *Text++ = 0;
    ++Count;
  }
  return Count;
}

// Length in characters of the command line: up to its NUL or the end of the options.
UINTN CommandLineLength(const EFI_LOADED_IMAGE *Image) {
  if (!Image || !Image->LoadOptions) return 0;
  const CHAR16 *Line = static_cast<const CHAR16 *>(Image->LoadOptions);
  UINTN Limit = Image->LoadOptionsSize / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Limit && Line[Length] != 0) ++Length;
  return Length;
}

}  // namespace

int KivLastExitCode() { return gLastExitCode; }

EFI_STATUS KivImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gLastExitCode = 1;
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  if (SystemTable->Hdr.Revision < kKivMinimumFirmwareRevision) {
    if (SystemTable->ConOut) {
      static const char16_t Refusal[] = u"Please start this image in EFI higher version \r\n";
      SystemTable->ConOut->OutputString(SystemTable->ConOut,
                                        reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(Refusal)));
    }
    return EFI_INCOMPATIBLE_VERSION;
  }

  // A manufacturing run may take far longer than the firmware's five-minute default.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);

  if (!KivOpenConsoleStreams(SystemTable)) return EFI_DEVICE_ERROR;

  EFI_LOADED_IMAGE *Image = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&Image))))
    Image = nullptr;
  EFI_MEMORY_TYPE PoolType = Image ? Image->ImageDataType : EfiLoaderData;

  const CHAR16 *Line = Image ? static_cast<const CHAR16 *>(Image->LoadOptions) : nullptr;
  UINTN Length = CommandLineLength(Image);
  UINTN Argc = SplitCommandLine(Line, Length, nullptr, nullptr);

  // One block: the pointer table (closed by a null entry), then the argument texts, which
  // never need more than the line itself plus one terminator per argument.
  UINTN TableBytes = (Argc + 1) * sizeof(CHAR16 *);
  UINTN TextBytes = (Length + Argc + 1) * sizeof(CHAR16);
  void *Block = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(PoolType, TableBytes + TextBytes, &Block))) {
    KivCloseConsoleStreams();
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 **Argv = static_cast<CHAR16 **>(Block);
  CHAR16 *Text = reinterpret_cast<CHAR16 *>(static_cast<UINT8 *>(Block) + TableBytes);
  SplitCommandLine(Line, Length, Argv, Text);
  Argv[Argc] = nullptr;

  gLastExitCode = gKivMain(static_cast<int>(Argc), Argv);

  gBS->FreePool(Block);
  KivCloseConsoleStreams();
  return gLastExitCode == 0 ? EFI_SUCCESS : EFI_ABORTED;
}
