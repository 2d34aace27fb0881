// A board with one simulated 40 GbE controller ([nic0] quarv = 1, 0x8086:0x1572 unless the test
// names another device, at 1:0.0) that the adapter library opens through module 5, as a caller
// would. The firmware writes its command trace (nic0-aq-trace.txt) and the module its traces
// (a log file) into the board directory; every global the tests touch is put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/module5/quarv_i.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/quarv/quarv_controller.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/support/adapter_board.h"
#include "tests/support/module_board.h"

namespace quarv_module_test {

// The module's areas, the controller code's failure lines and the library's own.
constexpr uint32_t kTraceMask = 0x10000 | 0x200 | 0x400 | 0x800 | 0x40;
constexpr uint64_t kRegisterBar = 0xE0000000;
constexpr uint64_t kFunctionRange = 32ull << 20;
constexpr uint16_t kPfDevice = 0x1572, kVfDevice = 0x154C;
constexpr uint32_t kShadowRam = ADL_INIT_EEPROM, kToolFlags = ADL_INIT_EEPROM | ADL_INIT_FLASH;
constexpr uint32_t kFullWithMfp = ADL_INIT_FULL | ADL_INIT_MULTI_FUNCTION_PORTS;
constexpr AdlStatus kInvalidHandle = 0xC86A2001, kInitFailed = 0xC86A2002, kResetFailed = 0xC86A2005,
                    kInvalidRegister = 0xC86A2006, kHardwareFailure = 0xC86A2019, kNotImplemented = 0xC86A0003,
                    kNotEnabled = 0xC86A0005, kCommandFailed = 0xC86A0007, kAqInitFailed = 0xC86A1006;

inline std::string Ini(const std::string &nic_lines, uint16_t device) {
  char head[320];
  snprintf(head, sizeof(head),
           "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
           "[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0x%llX\nvendor_id = 0x8086\ndevice_id = 0x%04X\n"
           "fw_trace = 1\n",
           static_cast<unsigned long long>(kRegisterBar), device);
  return head + nic_lines;
}

class QuarvAdapterBoard : public adapter_test::ModuleBoard {
 public:
  explicit QuarvAdapterBoard(const std::string &nic_lines = "", uint16_t device = kPfDevice)
      : ModuleBoard("quarv-module", Ini(nic_lines, device), kTraceMask) {}
  ~QuarvAdapterBoard() {
    if (handle != nullptr) AdlReleaseAdapter(handle);
  }

  // Opens function `function` of the controller through the library.
  AdlStatus Open(uint32_t flags, uint8_t function = 0) {
    function_ = function;
    return AdlInitializeAdapter(adapter_test::At(1, 0, function), nullptr, &handle, flags);
  }
  // Releases the handle; the fixture no longer holds it.
  AdlStatus Release() {
    AdlStatus status = AdlReleaseAdapter(handle);
    handle = nullptr;
    return status;
  }
  ADL_QUARV_ADAPTER_INTERFACE &Private() { return *_AdlQuarvInterface(handle); }

  // The firmware's command trace: one line per command taken.
  std::vector<std::string> AqTrace() {
    std::ifstream in(Dir() / "nic0-aq-trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A register of the opened function as the bus shows it, past the module.
  uint32_t Bar0(uint32_t offset) {
    return static_cast<uint32_t>(board.machine().ReadPhysical(kRegisterBar + function_ * kFunctionRange + offset, 4));
  }
  uint64_t NowMs() { return board.machine().clock().NowNs() / 1000000u; }
  uint64_t LiveBlocks() { return board.firmware().pool().LiveBlocks(); }
  sim::QuarvState State() {
    sim::QuarvState state;
    EXPECT_TRUE(sim::QuarvSnapshot(board.machine(), 0, &state));
    return state;
  }

  AdlAdapterHandle *handle = nullptr;

 private:
  uint8_t function_ = 0;
};

inline size_t Occurrences(const std::string &text, const std::string &what) {
  return adapter_test::Occurrences(text, what);
}

inline size_t LinesWith(const std::vector<std::string> &lines, const std::string &what) {
  size_t n = 0;
  for (const std::string &line : lines) n += line.find(what) != std::string::npos;
  return n;
}

}  // namespace quarv_module_test
