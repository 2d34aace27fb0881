// A simulated board with the platform layer started on it, for tests of device enumeration, the
// firmware tables and the PCI Express window: built from board.ini text, with the layer's debug
// trace (area 0x400000 and the iSCSI area) caught in a file of a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/adl_os.h"
#include "platform/adl_tables.h"
#include "sim/board/board.h"
#include "src/adldebug.h"
#include "src/pciexp_i.h"
#include "tests/support/platform_globals.h"

namespace pci_test {

// A root port with a slot on bus 1 and a two-function network controller in it.
inline const char kSlotBoard[] =
    "[pcie_port0]\npresent = 1\n"
    "[nic0]\npresent = 1\nfunctions = 2\n";

class PciBoard {
 public:
  explicit PciBoard(const std::string &ini) {
    dir_ = std::filesystem::temp_directory_path() / ("kiv-pci-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    testing_support::ForgetTheLastBoard();
    std::string error;
    ok_ = board.Parse(ini, "board.ini", &error) && board.PowerOn(&error);
    error_ = error;
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    log_ = (dir_ / "trace.log").string();
    AdlDebugSetMask(ADL_DEBUG_MASK_PCI | ADL_DEBUG_MASK_ISCSI);
    AdlDebugOpenLogFile(log_.c_str());
  }
  ~PciBoard() {
    AdlDebugCloseLogFile();
    AdlDebugSetMask(0);
    AdlOsDeinitialize();
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // The trace written since the last call.
  std::string TakeTrace() {
    AdlDebugCloseLogFile();
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log_);
    AdlDebugOpenLogFile(log_.c_str());
    // Drop the lines the log writes when it opens and closes.
    std::string kept, line;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.find("debuglog file") == std::string::npos) kept += line;
    }
    return kept;
  }
  static size_t Occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }

  sim::Board board;

 private:
  // The library's globals go back as the board found them (its destructor has stopped the library),
  // the PCI Express window it found in this board's tables among them.
  testing_support::PlatformGlobals globals_;
  static inline int serial_ = 0;
  std::filesystem::path dir_;
  std::string log_, error_;
  bool ok_ = false;
};

inline AdlDeviceLocation At(uint8_t bus, uint8_t device, uint8_t function, uint8_t segment = 0) {
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(segment, bus, device, function);
  return location;
}

}  // namespace pci_test
