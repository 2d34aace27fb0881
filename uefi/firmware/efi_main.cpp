// The firmware's entry into the image. gnu-efi's crt0 relocates the image and calls efi_main with
// the System V convention; everything a C++ program expects before main happens here.
#include <cstddef>
#include <cstdint>

#include "uefi/entry.h"
#include "uefi/firmware/libc_firmware.h"

namespace {

struct DynamicEntry {
  int64_t Tag;
  uint64_t Value;
};
constexpr int64_t kDtNull = 0;
constexpr int64_t kDtInitArray = 25;
constexpr int64_t kDtInitArraySize = 27;

}  // namespace

// Defined by the linker: the image's dynamic section and its first byte.
extern "C" const DynamicEntry _DYNAMIC[] __attribute__((visibility("hidden")));
extern "C" const char ImageBase[] __attribute__((visibility("hidden")));

namespace {

// crt0 does not run the global constructors: walk the init array the dynamic section names.
// Its address is relative to the image (linked at 0); its entries were relocated with the rest.
void RunConstructors() {
  uint64_t array = 0;
  uint64_t size = 0;
  for (const DynamicEntry *entry = _DYNAMIC; entry->Tag != kDtNull; entry++) {
    if (entry->Tag == kDtInitArray) {
      array = entry->Value;
    } else if (entry->Tag == kDtInitArraySize) {
      size = entry->Value;
    }
  }
  if (array == 0) {
    return;
  }
  using Constructor = void (*)();
  auto *constructors = reinterpret_cast<const Constructor *>(ImageBase + array);
  for (size_t i = 0; i < size / sizeof(Constructor); i++) {
    constructors[i]();
  }
}

}  // namespace

extern "C" EFI_STATUS efi_main(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The C library serves constructors too, so it gets the firmware's tables first.
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  RunConstructors();
  EFI_STATUS status = KivImageEntry(ImageHandle, SystemTable);
  KivLibc::RunExitHandlers();
  KivLibc::CloseAllFiles();
  return status;
}
