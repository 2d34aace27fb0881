// A simulated board with a network controller, for the tests of the controller's models: a
// scratch directory holds board.ini and whatever the test puts beside it (an EEPROM, flash, iNVM
// or module image), and the board is loaded and powered on from it as the tool's machine is.
// Registers are reached through each function's own file, as the bus delivers software's
// accesses, and time moves only when the test advances it, so hardware waits cost nothing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_function.h"

namespace nic_test {

// Files written beside board.ini: name to bytes. An empty entry writes no file, so a test passes
// an optional image as it has it and the board then runs as it does without one.
using Files = std::map<std::string, std::vector<uint8_t>>;

// Words as a controller's EEPROM file keeps them: low byte first.
inline std::vector<uint8_t> LittleEndian(const std::vector<uint16_t> &words) {
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * words.size());
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

class NicBoard {
 public:
  explicit NicBoard(const std::string &ini, const Files &files = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-nic-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    for (const auto &[name, bytes] : files) {
      if (bytes.empty()) continue;
      std::ofstream(dir_ / name, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ok = board.Load(dir_.string(), &error) && board.PowerOn(&error);
  }
  ~NicBoard() { std::filesystem::remove_all(dir_); }
  NicBoard(const NicBoard &) = delete;
  NicBoard &operator=(const NicBoard &) = delete;

  // The function at bus:device.function on segment 0; the controller sits at 1:0.0 on every board
  // these tests build, so a test that asks for one that is not there fails on the null it reads.
  sim::NicFunction &Function(uint8_t bus = 1, uint8_t device = 0, uint8_t function = 0) {
    return *static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, bus, device, function}));
  }
  sim::NicRegisterFile &Registers(uint8_t bus = 1, uint8_t device = 0, uint8_t function = 0) {
    return Function(bus, device, function).registers();
  }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  void Advance(uint64_t ns) { board.machine().clock().Advance(ns); }

  // Where a file of the board's directory lives; what the models hold reaches it on Save.
  std::filesystem::path Path(const std::string &name) const { return dir_ / name; }
  std::vector<uint8_t> SavedFile(const std::string &name) {
    board.Save();
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }

  sim::Board board;
  bool ok = false;
  std::string error;

 private:
  static inline int serial_ = 0;
  std::filesystem::path dir_;
};

}  // namespace nic_test
