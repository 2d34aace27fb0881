// The image entry: what the firmware environment's C runtime does before the tool's main runs.
#pragma once

#include "uefi/uefi.h"

// Kept by the image entry for the C library and for the tool's start-up.
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Checks the firmware revision, turns the watchdog off, opens the console streams, turns the
// loaded image's command line into wide arguments and runs Kiv::main. Returns EFI_SUCCESS when
// main's exit code is 0, an error status otherwise. The firmware build's efi_main and the
// simulated machine's host program both call it.
EFI_STATUS KivImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The exit code main returned in the last KivImageEntry run (the host program exits with it);
// 1 when the entry refused to run main.
int KivLastExitCode();

// The main the image entry runs: Kiv::main unless a test points it at its own.
using KivMainFunction = int (*)(int argc, CHAR16 **argv);
extern KivMainFunction gKivMain;

// Opens the C library's console streams ("consolein:", "consoleout:", "consoleerr:") on the
// system table's console. Each build's C library defines it; false when a stream cannot open.
bool KivOpenConsoleStreams(EFI_SYSTEM_TABLE *SystemTable);
void KivCloseConsoleStreams();

// The lowest firmware revision the image runs on: 1.10.
constexpr UINT32 kKivMinimumFirmwareRevision = 0x0001000A;

namespace Kiv {
// The tool's main. It lives in a namespace so the host program can keep the C++ entry `::main`.
int main(int argc, CHAR16 **argv);
}  // namespace Kiv
