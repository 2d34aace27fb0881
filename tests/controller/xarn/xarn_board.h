// A board with one simulated 10 GbE controller and a zero-filled xarn_hw on a handle opened on it,
// as module 3 hands the record to the controller code: register_base the BAR 0 mapping, the
// vendor and device IDs of the device the test plays (the board keeps the IDs the test module
// claims), adapter_stopped set. Until module 3 exists, the test module of slot 7 opens the handle
// and this fixture gives it the register slots over the memory accessors, noting every access.
// The adapter trace goes to "DEZUD.LOG" in the board directory, which is the working directory
// while the test runs; every global touched is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_hw.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_eeprom.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace xarn_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint64_t kRegisterBarPerFunction = 0x40000;
constexpr uint32_t kRegisterSpace = 0x20000;
constexpr uint16_t kVendor = 0x8086;
// Entry traces and failure texts of the controller code.
constexpr char kTraceMask[] = "0x00010040";

// Where an xveu board puts its MSI-X tables: past the functions' 256 KB register ranges.
constexpr char kMsixBarXveu[] = "msix_bar = 0xF7F00000\n";

// The board text of a controller the test module claims, with its 10 GbE personality and extra
// [nic0] lines.
inline std::string NicBoard(const std::string &personality = "xvbe", const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = " + personality + "\n" +
         (personality == "xveu" ? kMsixBarXveu : "") + nic_lines;
}

// Every register access the controller code made through the handle, in order.
struct Access {
  bool write;
  uint32_t offset;
  uint32_t value;
  bool operator==(const Access &) const = default;
};

class XarnBoard {
 public:
  // device_id: the device the record says it is; eeprom: the words of nic0-eeprom.bin (none: the
  // board creates it erased); function: the controller's function the handle is opened on.
  explicit XarnBoard(const std::string &ini, uint16_t device_id = 0x10FB, const std::vector<uint16_t> &eeprom = {},
                     uint8_t function = 0) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-xarn-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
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
    saved_slot_ = AdlModuleTable[7];
    AdlModuleTable[7] = adapter_test::TestModule::Entries();
    std::string error;
    ok_ = board.Load(dir_.string(), &error) && board.PowerOn(&error);
    error_ = error;
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    if (!ok_) {
      error_ = "AdlOsInitialize failed";
      return;
    }
    if (AdlInitializeAdapter(adapter_test::At(1, 0, function), nullptr, &handle, 0) != ADL_SUCCESS) {
      ok_ = false;
      error_ = "the test module did not open the controller";
      return;
    }
    current_ = this;
    handle->RegisterBase += function * kRegisterBarPerFunction;
    handle->Operations.ReadMacRegister32 = ReadRegister;
    handle->Operations.WriteMacRegister32 = WriteRegister;
    hw = std::make_unique<xarn_hw>();
    std::memset(hw.get(), 0, sizeof(xarn_hw));
    hw->adapter = handle;
    hw->register_base = handle->RegisterBase;
    hw->vendor_id = kVendor;
    hw->device_id = device_id;
    hw->adapter_stopped = true;
    function_base_ = kRegisterBar + function * kRegisterBarPerFunction;
  }
  ~XarnBoard() {
    current_ = nullptr;
    if (handle != nullptr) AdlReleaseAdapter(handle);
    AdlDebugCloseSdkLog();
    AdlDebugEnableSdkLog(0);
    AdlDebugSetMask(0);
    if (ok_ || handle != nullptr) AdlOsDeinitialize();
    AdlModuleTable[7] = saved_slot_;
    adapter_test::ResetAdapterGlobals();
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // The handle's function's BAR 0 as the bus sees it, past the controller code.
  uint32_t Bar0(uint32_t offset) { return AdlReadMemory32(handle, function_base_ + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { AdlWriteMemory32(handle, function_base_ + offset, value); }
  // Another function's BAR 0.
  uint32_t Bar0Of(uint8_t function, uint32_t offset) {
    return AdlReadMemory32(handle, kRegisterBar + function * kRegisterBarPerFunction + offset);
  }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    std::ifstream in(dir_ / "DEZUD.LOG");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    AdlDebugOpenSdkLog();
    return text;
  }
  bool Logged(const std::string &text) { return Log().find(text) != std::string::npos; }
  // The word the controller's EEPROM holds now, past the controller code.
  uint16_t EepromWord(uint32_t word) {
    uint16_t value = 0;
    EXPECT_TRUE(sim::NicEepromPeek(board.machine(), 0, word, &value)) << "the board has no EEPROM";
    return value;
  }
  // nic0-eeprom.bin as the board saves it.
  std::vector<uint16_t> SavedEeprom() {
    board.Save();
    std::ifstream in(dir_ / "nic0-eeprom.bin", std::ios::binary);
    std::vector<uint16_t> words;
    for (int lo, hi; (lo = in.get()) != EOF && (hi = in.get()) != EOF;)
      words.push_back(static_cast<uint16_t>(lo | hi << 8));
    return words;
  }
  uint64_t NowUs() { return board.machine().clock().NowNs() / 1000u; }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  std::vector<Access> TakeAccesses() {
    std::vector<Access> taken;
    taken.swap(accesses);
    return taken;
  }
  std::vector<Access> Writes() const {
    std::vector<Access> writes;
    for (const Access &a : accesses)
      if (a.write) writes.push_back(a);
    return writes;
  }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;
  std::unique_ptr<xarn_hw> hw;
  std::vector<Access> accesses;
  // Values the register slot answers for these offsets instead of the device: for status words
  // the simulated controller does not model yet (the link).
  std::map<uint32_t, uint32_t> answers;
  // Sees (and may change) every value the register slot reads, after answers.
  std::function<void(uint32_t offset, uint32_t *value)> on_read;

 private:
  // Module 3's memory-path register slots: BAR 0 through the memory accessors.
  static AdlStatus ReadRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
    if (offset >= kRegisterSpace) return 0xC86A2006u;
    *value = AdlReadMemory32(h, h->RegisterBase + offset);
    if (current_ && current_->answers.count(offset)) *value = current_->answers[offset];
    if (current_ && current_->on_read) current_->on_read(offset, value);
    if (current_) current_->accesses.push_back({false, offset, *value});
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    if (offset >= kRegisterSpace) return 0xC86A2006u;
    if (current_) current_->accesses.push_back({true, offset, value});
    AdlWriteMemory32(h, h->RegisterBase + offset, value);
    return ADL_SUCCESS;
  }

  static inline int serial_ = 0;
  static inline XarnBoard *current_ = nullptr;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  uint64_t function_base_ = kRegisterBar;
  std::string error_;
  bool ok_ = false;
  AdlModuleEntryPoints saved_slot_{};
};

}  // namespace xarn_test
