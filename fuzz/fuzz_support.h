// What every fuzz target shares: a quiet console and a simulated machine for the C library's
// clock, both set up once per process; for the targets that need more, a board in a scratch
// directory with the platform layer started on it, and a check of the firmware pool's guards.
#pragma once

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "uefi/entry.h"

namespace kivfuzz {

// The parsers print usage screens and warnings: send the console to nowhere.
inline void QuietConsole() {
  if (std::getenv("KIV_FUZZ_VERBOSE") == nullptr && std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

inline sim::Machine &Machine() {
  static sim::Machine *machine = new sim::Machine;
  return *machine;
}

// A failed check of a rule: a crash the fuzzer keeps, with the rule's name on standard error.
[[noreturn]] inline void Broken(const char *rule) {
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

// An overrun of a firmware pool block is caught only when the bytes around it are poisoned: the
// targets check it once, as the unit tests do, so a build that forgets it fails at start-up.
inline void CheckPoolGuards(sim::Firmware &Firmware) {
  EFI_BOOT_SERVICES *Services = Firmware.SystemTable()->BootServices;
  void *Block = nullptr;
  if (Services->AllocatePool(EfiBootServicesData, 24, &Block) != EFI_SUCCESS) Broken("a pool block for the guard check");
  auto *Bytes = static_cast<uint8_t *>(Block);
  if (__asan_address_is_poisoned(Bytes + 23) || !__asan_address_is_poisoned(Bytes + 24) ||
      !__asan_address_is_poisoned(Bytes - 1)) {
    Broken("the firmware pool's guard bytes are poisoned");
  }
  Services->FreePool(Block);
}

// A scratch directory of this process's own, named by mkdtemp so that no other process (targets
// side by side, or a stale directory of an earlier run) holds the same one, and removed when the
// process that made it ends. Name tells the directories of several targets apart.
inline std::string ScratchDirectory(const char *Name) {
  static std::vector<std::string> *Made = new std::vector<std::string>;
  static const pid_t Owner = getpid();
  std::string Pattern =
      (std::filesystem::temp_directory_path() / ("kiv-fuzz-" + std::string(Name) + "-XXXXXX")).string();
  if (mkdtemp(Pattern.data()) == nullptr) Broken("a scratch directory");
  if (Made->empty())
    std::atexit([] {
      std::error_code Ignored;
      if (getpid() == Owner)
        for (const std::string &Dir : *Made) std::filesystem::remove_all(Dir, Ignored);
    });
  Made->push_back(Pattern);
  return Pattern;
}

// A board in a scratch directory of its own, powered once per process, with the firmware's
// tables in gST and gBS and the platform layer started as the image entry starts them. The
// directory goes when the process ends.
class ScratchBoard {
 public:
  // False when the board cannot be built.
  bool Start(const char *Name, const std::string &Ini) {
    Dir = ScratchDirectory(Name);
    std::filesystem::create_directories(Dir + "/board");
    std::ofstream(Dir + "/board/board.ini") << Ini;
    std::string Error;
    if (!Board.Load(Dir + "/board", &Error) || !Board.PowerOn(&Error)) {
      std::fprintf(stderr, "fuzz board: %s\n", Error.c_str());
      return false;
    }
    gST = Board.firmware().SystemTable();
    gBS = gST->BootServices;
    gImageHandle = Board.firmware().ImageHandle();
    if (AdlOsInitialize(gImageHandle, gST) != 0) return false;
    CheckPoolGuards(Board.firmware());
    return true;
  }
  // A path in the scratch directory for the tool's own files.
  std::string Path(const std::string &Name) const { return Dir + "/" + Name; }

  sim::Board Board;
  std::string Dir;
};

}  // namespace kivfuzz
