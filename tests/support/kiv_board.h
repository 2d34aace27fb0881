// Whole runs of kiv on a board made for the test (the run itself is kiv_e2e::KivRun's), with the
// part file the repository ships in the work directory, and readers for what a run leaves on the
// board: the flash image, the SPI trace and the counters of last-run.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kiv_run.h"

namespace kiv_e2e {



// One cycle of the SPI model's trace: master, kind, flash address, bytes, result.
struct TracedCycle {
  std::string master, kind;
  uint32_t address = 0, length = 0;
  std::string result;
  bool operator==(const TracedCycle &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const TracedCycle &c) {
  return out << c.master << ' ' << c.kind << " 0x" << std::hex << c.address << std::dec << ' ' << c.length << ' '
             << c.result;
}

class KivBoard : public kiv_e2e::KivRun {
 protected:
  KivBoard() {
    std::filesystem::create_directories(board);
    std::filesystem::copy_file(std::string(KIV_SOURCE_DIR) + "/chipdefs.txt", work + "/chipdefs.txt");
  }

  // Writes board.ini before the first run; keys left out take the default board's values.
  void BoardIni(const std::string &text) { WriteBoard(text); }

  static void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string Flash() const { return Read(board + "/flash.bin"); }

  // One little-endian word of the board's flash, read from the file alone (a whole 8 MB image
  // per word would dominate a test); all ones beyond the end of the file.
  uint32_t FlashWord(uint32_t at) const {
    std::ifstream in(board + "/flash.bin", std::ios::binary);
    unsigned char bytes[4];
    if (!in.seekg(at) || !in.read(reinterpret_cast<char *>(bytes), sizeof bytes)) return 0xFFFFFFFF;
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
  }

  std::vector<TracedCycle> Trace() const {
    std::vector<TracedCycle> cycles;
    std::istringstream in(Read(board + "/spi-trace.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      uint64_t time_us;
      std::string address;
      TracedCycle c;
      fields >> time_us >> c.master >> c.kind >> address >> c.length >> c.result;
      c.address = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
      cycles.push_back(c);
    }
    return cycles;
  }

  // The value of one counter of the run's last-run.txt, -1 when absent.
  long long Counter(const std::string &name) const {
    std::istringstream in(Read(board + "/last-run.txt"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(name + " = ", 0) == 0) return std::stoll(line.substr(name.size() + 3));
    return -1;
  }

  static size_t Count(const std::string &text, const std::string &part) { return kiv_e2e::Occurrences(text, part); }
};

}  // namespace kiv_e2e
