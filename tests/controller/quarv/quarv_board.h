// A board with one simulated 40 GbE controller and a zero-filled quarv_hw on a handle opened on
// it, filled as the 40 GbE module fills the record before the shared-code initialisation:
// register base the function's 32 MB BAR 0, the adapter handle, vendor 0x8086 with the device ID
// the test names, PF number, admin-queue sizes (32 entries each way, 4096-byte buffers), debug
// mask all ones. The function keeps [nic0]'s PCI IDs (the simulated controller's defaults), so
// the test module of slot 7 opens it as a carrier and this fixture gives the handle register
// slots over the 32 MB range. The adapter trace goes to "DEZUD.LOG" in the board directory, the
// working directory while the test runs; every global touched is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_hw.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace quarv_test {

constexpr uint64_t kRegisterBar = 0xE0000000;
constexpr uint64_t kRegisterBarPerFunction = 32ull << 20;
constexpr uint32_t kRegisterSpace = 32u << 20;
constexpr uint16_t kPfDevice = 0x1572;
constexpr uint16_t kSlowDevice = 0xFAFA;
// Entry traces and failure texts of the controller code.
constexpr char kTraceMask[] = "0x00010040";

// The board text of a 40 GbE controller with extra [nic0] lines.
inline std::string QuarvIni(const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" +
         nic_lines;
}

class QuarvBoard {
 public:
  explicit QuarvBoard(const std::string &ini, uint16_t device_id = kPfDevice, uint8_t function = 0) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-quarv-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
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
    handle->RegisterBase = kRegisterBar + function * kRegisterBarPerFunction;
    handle->RegisterBasePhysical = handle->RegisterBase;
    handle->Operations.ReadMacRegister32 = ReadRegister;
    handle->Operations.WriteMacRegister32 = WriteRegister;
    hw = std::make_unique<quarv_hw>();
    std::memset(hw.get(), 0, sizeof(quarv_hw));
    hw->register_base = handle->RegisterBase;
    hw->adapter_handle = handle;
    hw->vendor_id = QUARV_VENDOR_ID;
    hw->device_id = device_id;
    hw->function_number = function;
    hw->pf_id = function;
    hw->link_status_needed = 1;
    hw->debug_mask = 0xFFFFFFFF;
    hw->aq.receive_entries = 32;
    hw->aq.send_entries = 32;
    hw->aq.receive_buffer_size = 4096;
    hw->aq.send_buffer_size = 4096;
  }
  ~QuarvBoard() {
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
  QuarvBoard(const QuarvBoard &) = delete;
  QuarvBoard &operator=(const QuarvBoard &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // The shared-code initialisation and the admin queue, as the module brings them up.
  int Open() {
    int status = quarv_init_shared_code(hw.get());
    return status != QUARV_SUCCESS ? status : quarv_aq_init(hw.get());
  }

  // BAR 0 of the handle's function as the bus sees it, past the controller code.
  uint32_t Bar0(uint32_t offset) { return AdlReadMemory32(handle, handle->RegisterBase + offset); }
  sim::NicRegisterFile &Registers(uint8_t function = 0) {
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, function}))->registers();
  }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    std::ifstream in(dir_ / "DEZUD.LOG");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    AdlDebugOpenSdkLog();
    return text;
  }
  // The log's lines as they were printed: without the area and time prefix of each line and
  // without the lines that mark the file's opening and closing.
  std::string Printed() {
    std::string text = Log(), printed;
    constexpr size_t kPrefix = 16;  // "00000040:00000: "
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(at, end - at);
      at = end;
      if (line.rfind("-------------", 0) == 0) continue;
      if (line.size() >= kPrefix && line[8] == ':' && line[14] == ':') line.erase(0, kPrefix);
      printed += line;
    }
    return printed;
  }
  // A file of the board directory as the board saves it now.
  std::vector<uint8_t> File(const std::string &name) {
    board.Save();
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::string> TraceLines() {
    std::ifstream in(dir_ / "nic0-aq-trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  uint64_t NowUs() { return board.machine().clock().NowNs() / 1000u; }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  void AdvanceUs(uint64_t us) { board.machine().clock().Advance(us * 1000); }

  // Takes events until one with the opcode arrives (other events are dropped) or the wait ends.
  int WaitForEvent(uint16_t opcode, quarv_aq_event *event, uint32_t max_us = 100000) {
    for (uint32_t waited = 0; waited < max_us; waited += 10) {
      event->msg_len = 0;
      event->msg_buf = nullptr;
      int status = quarv_aq_receive_event(hw.get(), event, nullptr);
      if (status != QUARV_ERR_ADMIN_QUEUE_NO_WORK && (status != QUARV_SUCCESS || event->desc.opcode == opcode))
        return status;
      AdlOsDelayMicroseconds(10);
    }
    return QUARV_ERR_ADMIN_QUEUE_NO_WORK;
  }

  // Register accesses the controller code made, and register values to answer instead.
  struct Access {
    bool write;
    uint32_t offset;
    uint32_t value;
  };
  std::vector<Access> accesses;
  std::function<void(uint32_t offset, uint32_t *value)> on_read;
  size_t Count(bool write, uint32_t offset) const {
    size_t n = 0;
    for (const Access &a : accesses) n += a.write == write && a.offset == offset;
    return n;
  }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;
  std::unique_ptr<quarv_hw> hw;

 private:
  // The 40 GbE module's register slots: the 32 MB BAR 0 through the memory accessors.
  static AdlStatus ReadRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
    if (offset >= kRegisterSpace) return 0xC86A2006u;
    *value = AdlReadMemory32(h, h->RegisterBase + offset);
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

  struct Current {
    explicit Current(QuarvBoard *board) { current_ = board; }
    ~Current() { current_ = nullptr; }
  };
  static inline int serial_ = 0;
  static inline QuarvBoard *current_ = nullptr;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  std::string error_;
  bool ok_ = false;
  AdlModuleEntryPoints saved_slot_{};
  Current current_guard_{this};
};

// Host time of a call, for the checks that a virtual wait costs little real time.
template <typename F>
double HostSeconds(F &&f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quarv_test
