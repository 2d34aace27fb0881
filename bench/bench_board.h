// A benchmark's simulated board: a scratch directory of its own for the board text and any image
// files the benchmark puts there first, the board powered on from it, and the adapter library's OS
// layer bound to its firmware. All of it is undone when the object goes, early returns included,
// so a failed run leaves nothing behind in the temporary directory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "src/device_i.h"
#include "uefi/cpu.h"

namespace bench {

class BenchBoard {
 public:
  explicit BenchBoard(const std::string &name)
      : dir_(std::filesystem::temp_directory_path() / ("kiv-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~BenchBoard() {
    if (bound_) AdlOsDeinitialize();
    board_.reset();  // the board may still write its state files
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchBoard(const BenchBoard &) = delete;
  BenchBoard &operator=(const BenchBoard &) = delete;

  const std::filesystem::path &dir() const { return dir_; }

  // Writes the board text, loads and powers the board on and binds the OS layer to its firmware;
  // prints why not and answers false when the board does not come up.
  bool PowerOn(const std::string &board_text) {
    std::ofstream(dir_ / "board.ini") << board_text;
    board_ = std::make_unique<sim::Board>();
    std::string error;
    if (!board_->Load(dir_.string(), &error) || !board_->PowerOn(&error)) {
      std::fprintf(stderr, "board: %s\n", error.c_str());
      return false;
    }
    AdlOsInitialize(board_->firmware().ImageHandle(), board_->firmware().SystemTable());
    bound_ = true;
    return true;
  }

  sim::Board &board() { return *board_; }

  // A handle on the controller at 1:0.0, opened with no flags, whose 32-bit register slots reach
  // the first kRawRegisterSpace bytes of its BAR 0 directly: what a benchmark of controller code
  // needs without a module's own register paths. Prints why not and answers null.
  static constexpr uint32_t kRawRegisterSpace = 0x20000;
  AdlAdapterHandle *OpenRawHandle() {
    AdlDeviceLocation location = {};
    location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
    AdlAdapterHandle *handle = nullptr;
    (void)AdlInitializeAdapter(location, nullptr, &handle, 0);
    if (handle == nullptr) {
      std::fprintf(stderr, "no handle on the controller\n");
      return nullptr;
    }
    uint32_t bar = 0, length = kRawRegisterSpace;
    AdlOsReadPciConfig32(location, kBar0Dword, &bar);
    AdlOsMapPhysicalMemory(&handle->RegisterBase, bar & ~kBarFlags, &length);
    handle->Operations.ReadMacRegister32 = ReadRawRegister;
    handle->Operations.WriteMacRegister32 = WriteRawRegister;
    return handle;
  }

 private:
  static constexpr uint32_t kBar0Dword = 4, kBarFlags = 0xF;
  static AdlStatus ReadRawRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
    *value = CpuReadPhysical32(h->RegisterBase + offset);
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRawRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    CpuWritePhysical32(h->RegisterBase + offset, value);
    return ADL_SUCCESS;
  }

  std::filesystem::path dir_;
  std::unique_ptr<sim::Board> board_;
  bool bound_ = false;
};

}  // namespace bench
