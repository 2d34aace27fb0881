// Placeholder for the image entry until uefi/entry.cpp lands; the image entry work replaces it.
// Built into KIV.efi only while uefi/entry.cpp is absent.
#include <cstdio>

#include "uefi/entry.h"

EFI_STATUS KivImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  printf("KIV.efi: the image entry is not built yet.\n");
  return EFI_UNSUPPORTED;
}

int KivLastExitCode() {
  return 1;
}
