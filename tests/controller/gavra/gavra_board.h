// A board with one simulated network controller and a zero-filled gavra_hw on a handle opened on
// it, as the gigabit module would hand the record to the controller code: reg_base the BAR 0
// mapping, io_base the I/O BAR, the PCI IDs from the board. Until the gigabit module exists, the
// test module of slot 7 opens the handle and this fixture gives it the module's register slots
// over the memory accessors. The adapter trace goes to "DEZUD.LOG" in the board directory,
// which is the working directory while the test runs; every global touched is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/gavra/gavra_hw.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace gavra_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint16_t kIoBar = 0xE000;
constexpr uint16_t kIoPortsPerFunction = 32;
constexpr uint64_t kRegisterBarPerFunction = 0x40000;
constexpr uint32_t kRegisterSpace = 0x20000;
// Entry traces and failure texts of the controller code.
constexpr char kTraceMask[] = "0x00010040";

// The board text of a controller that the test module claims, with its gigabit personality and
// extra [nic0] lines.
inline std::string NicBoard(const std::string &personality = "pcie", const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

// Every register access the controller code made through the handle, in order.
struct Access {
  bool write;
  uint32_t offset;
  uint32_t value;
};

class GavraBoard {
 public:
  // eeprom: the words of nic0-eeprom.bin (none: the board creates it erased); function: the
  // controller's function the handle is opened on; bus and device where the board puts [nic0].
  explicit GavraBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {}, uint8_t function = 0,
                      uint8_t bus = 1, uint8_t device = 0) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-gavra-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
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
    AdlDeviceLocation location = adapter_test::At(bus, device, function);
    location_ = location;
    if (AdlInitializeAdapter(location, nullptr, &handle, 0) != ADL_SUCCESS) {
      ok_ = false;
      error_ = "the test module did not open the controller";
      return;
    }
    current_ = this;
    handle->IoBase = kIoBar + function * kIoPortsPerFunction;
    handle->RegisterBase += function * kRegisterBarPerFunction;
    handle->Operations.ReadMacRegister32 = ReadRegister;
    handle->Operations.WriteMacRegister32 = WriteRegister;
    hw = std::make_unique<gavra_hw>();
    std::memset(hw.get(), 0, sizeof(gavra_hw));
    hw->adapter = handle;
    hw->reg_base = handle->RegisterBase;
    hw->io_base = handle->IoBase;
    uint32_t ids = 0, revision = 0;
    AdlOsReadPciConfig32(location, 0, &ids);
    AdlOsReadPciConfig32(location, 2, &revision);
    hw->vendor_id = (uint16_t)ids;
    hw->device_id = (uint16_t)(ids >> 16);
    hw->revision_id = (uint8_t)revision;
  }
  ~GavraBoard() {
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
  AdlDeviceLocation location() const { return location_; }
  const std::string &error() const { return error_; }

  // BAR 0 as the bus sees it, past the controller code.
  uint32_t Bar0(uint32_t offset) { return AdlReadMemory32(handle, kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { AdlWriteMemory32(handle, kRegisterBar + offset, value); }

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
  uint64_t NowUs() { return board.machine().clock().NowNs() / 1000u; }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  std::vector<Access> TakeAccesses() {
    std::vector<Access> taken;
    taken.swap(accesses);
    return taken;
  }
  size_t Writes() const {
    size_t n = 0;
    for (const Access &a : accesses) n += a.write;
    return n;
  }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;
  std::unique_ptr<gavra_hw> hw;
  std::vector<Access> accesses;
  // Values the register slot answers for these offsets instead of the device: for decoding
  // tests of status bits the simulated controller does not model.
  std::map<uint32_t, uint32_t> answers;
  // Sees (and may change) every value the register slot reads, after answers.
  std::function<void(uint32_t offset, uint32_t *value)> on_read;

 private:
  // The gigabit module's memory-path register slots: BAR 0 through the memory accessors.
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
  static inline GavraBoard *current_ = nullptr;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  std::string error_;
  AdlDeviceLocation location_{};
  bool ok_ = false;
  AdlModuleEntryPoints saved_slot_{};
};

// The frames the management bus of port 0 of nic0 carried so far.
inline std::vector<sim::MdioFrame> PhyFrames(GavraBoard &board) {
  std::vector<sim::MdioFrame> frames;
  sim::GigabitPhyFrames(board.board.machine(), 0, 0, &frames);
  return frames;
}

// "w1.31=0x11B1 " / "r1.17 " for each frame from `from` on.
inline std::string DescribeFrames(const std::vector<sim::MdioFrame> &frames, size_t from = 0) {
  std::string out;
  char text[48];
  for (size_t i = from; i < frames.size(); ++i) {
    const sim::MdioFrame &f = frames[i];
    if (f.write)
      std::snprintf(text, sizeof text, "w%u.%u=0x%X ", f.address, f.reg, f.data);
    else
      std::snprintf(text, sizeof text, "r%u.%u ", f.address, f.reg);
    out += text;
  }
  return out;
}

}  // namespace gavra_test
