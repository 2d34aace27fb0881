// A board with one simulated first-generation 10 GbE controller and a zero-filled tundo_hw on a
// handle opened on it, as module 2 would hand the record to the controller code: reg_base the
// BAR 0 mapping, adapter the handle. So that no module code stands between the tests and the
// controller code, the controller carries the switch device's IDs (0x8086:0x15A4), which slot 6
// claims and then refuses after the handle was taken; that handle stays valid, and this fixture
// fills its register slots over BAR 0. The adapter
// trace goes to "DEZUD.LOG" in the board directory, the working directory while the test runs;
// every global touched is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controller/tundo/tundo_eeprom.h"
#include "controller/tundo/tundo_hw.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"
#include "uefi/cpu.h"

namespace tundo_test {

constexpr uint32_t kRegisterSpace = 0x20000;
constexpr uint32_t kBar0Dword = 4;
constexpr uint32_t kBarFlags = 0xF;
// The switch device's answer when its handle is opened: the handle stays, the module does not.
constexpr AdlStatus kSwitchRefused = 0xC86A201Eu;
// Entry traces and the controller code's other texts.
constexpr char kTraceMask[] = "0x00010040";

// The board text of a first-generation 10 GbE controller with its 64-word Microwire EEPROM and
// extra [nic0] lines.
inline std::string Board(const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
         "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x15A4\nfamily = tundo\n"
         "eeprom_words = 64\neeprom_kind = microwire\n" +
         nic_lines;
}

inline uint16_t Sum(const std::vector<uint16_t> &words, size_t count) {
  uint16_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  return sum;
}

// A 64-word image: station address 00:1B:21:AA:BB:CC, word 10 the signature word, word 13 the
// device ID, some words that tell themselves apart, and word 63 the checksum.
inline std::vector<uint16_t> Image(uint16_t device_id = TUNDO_DEVICE_ID_QOMA, uint16_t word10 = 0x4000) {
  std::vector<uint16_t> words(TUNDO_EEPROM_WORDS, 0);
  words[0] = 0x1B00;
  words[1] = 0xAA21;
  words[2] = 0xCCBB;
  words[3] = 0x0303;
  words[8] = 0x8888;
  words[9] = 0x9999;
  words[10] = word10;
  words[11] = 0x1111;
  words[12] = 0x1212;
  words[13] = device_id;
  words[14] = 0x1414;
  words[15] = 0x1515;
  words[32] = 0x3232;
  words[34] = 0x6945;  // byte 68 0x45, byte 69 0x69
  words[63] = static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - Sum(words, TUNDO_EEPROM_CHECKSUM_WORD));
  return words;
}

// Every register access the controller code made through the handle, in order.
struct Access {
  bool write;
  uint32_t offset;
  uint32_t value;
};

class TundoBoard {
 public:
  // eeprom: the words of nic0-eeprom.bin (none: the board creates the part erased).
  explicit TundoBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = Image()) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-tundo-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!eeprom.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      for (uint16_t w : eeprom) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    setenv("ZR_DEBUG_LOG", kTraceMask, 1);
    adapter_test::ResetAdapterGlobals();
    std::string error;
    ok_ = board.Load(dir_.string(), &error) && board.PowerOn(&error);
    error_ = error;
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    if (!ok_) {
      error_ = "AdlOsInitialize failed";
      return;
    }
    AdlDeviceLocation location = adapter_test::At(1, 0, 0);
    if (AdlInitializeAdapter(location, nullptr, &handle, 0) != kSwitchRefused || handle == nullptr) {
      ok_ = false;
      error_ = "the switch slot did not leave a handle on the controller";
      return;
    }
    uint32_t bar = 0;
    AdlOsReadPciConfig32(location, kBar0Dword, &bar);
    handle->RegisterBasePhysical = bar & ~kBarFlags;
    uint32_t length = kRegisterSpace;
    AdlOsMapPhysicalMemory(&handle->RegisterBase, handle->RegisterBasePhysical, &length);
    handle->Operations.ReadMacRegister32 = ReadRegister;
    handle->Operations.WriteMacRegister32 = WriteRegister;
    current_ = this;
    hw = std::make_unique<tundo_hw>();
    std::memset(hw.get(), 0, sizeof(tundo_hw));
    hw->reg_base = handle->RegisterBase;
    hw->adapter = handle;
  }
  ~TundoBoard() {
    current_ = nullptr;
    if (handle != nullptr) AdlReleaseAdapter(handle);
    AdlDebugCloseSdkLog();
    AdlDebugEnableSdkLog(0);
    AdlDebugSetMask(0);
    if (ok_ || handle != nullptr) AdlOsDeinitialize();
    adapter_test::ResetAdapterGlobals();
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }
  TundoBoard(const TundoBoard &) = delete;
  TundoBoard &operator=(const TundoBoard &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // BAR 0 as the bus sees it, past the controller code.
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(handle->RegisterBasePhysical + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(handle->RegisterBasePhysical + offset, value); }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    std::ifstream in(dir_ / "DEZUD.LOG");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    AdlDebugOpenSdkLog();
    return text;
  }
  // nic0-eeprom.bin as the board saves it now.
  std::vector<uint16_t> EepromFile() {
    board.Save();
    std::ifstream in(dir_ / "nic0-eeprom.bin", std::ios::binary);
    std::vector<uint16_t> words;
    for (int lo, hi; (lo = in.get()) != EOF && (hi = in.get()) != EOF;)
      words.push_back(static_cast<uint16_t>(lo | hi << 8));
    return words;
  }
  uint64_t NowUs() { return board.machine().clock().NowUs(); }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  std::vector<Access> TakeAccesses() {
    std::vector<Access> taken;
    taken.swap(accesses);
    return taken;
  }
  size_t Count(bool write, uint32_t offset) const {
    size_t n = 0;
    for (const Access &a : accesses) n += a.write == write && a.offset == offset;
    return n;
  }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;
  std::unique_ptr<tundo_hw> hw;
  std::vector<Access> accesses;
  // Sees (and may change) every value the register slot reads: for answers the simulated
  // controller never gives.
  std::function<void(uint32_t offset, uint32_t *value)> on_read;

 private:
  // Module 2's memory-path register slots: BAR 0 through its mapping.
  static AdlStatus ReadRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
    if (offset >= kRegisterSpace) return 0xC86A2006u;
    *value = CpuReadPhysical32(h->RegisterBase + offset);
    if (current_ && current_->on_read) current_->on_read(offset, value);
    if (current_) current_->accesses.push_back({false, offset, *value});
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    if (offset >= kRegisterSpace) return 0xC86A2006u;
    if (current_) current_->accesses.push_back({true, offset, value});
    CpuWritePhysical32(h->RegisterBase + offset, value);
    return ADL_SUCCESS;
  }

  static inline int serial_ = 0;
  static inline TundoBoard *current_ = nullptr;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  std::string error_;
  bool ok_ = false;
};

inline size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace tundo_test
