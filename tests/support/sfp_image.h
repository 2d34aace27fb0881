// SFP module images for the simulated module cages: the 512 bytes (ID page, then the diagnostics
// page) in a file of their own that a board names by path, built from the fields a module's
// identification reads. Vendors of the modules are invented; their company identifiers are what
// the tests are about.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sfp_test {

// The ID EEPROM's fields the identification reads.
struct SfpFields {
  uint8_t identifier = 0x03;
  uint8_t comp_10g = 0;  // byte 3
  uint8_t comp_1g = 0;   // byte 6
  uint8_t cable = 0;     // byte 8
  uint32_t company = 0;  // bytes 37-39
  uint8_t cable_spec = 0;  // byte 60
};
constexpr uint8_t kSr = 0x10, kLr = 0x20, kCompBit7 = 0x80;
constexpr uint8_t kSx = 0x01, kLx = 0x02, kBaseT = 0x08;
constexpr uint8_t kPassive = 0x04, kActive = 0x08, kLimiting = 0x04;
constexpr uint32_t kOwnCompany = 0x001B21, kUnknownCompany = 0x5EC0DE;

// A module's 512 bytes in a file of their own; the vendor name is "NORTHWIND OPTIX".
class SfpImage {
 public:
  explicit SfpImage(const SfpFields &f) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("kiv-xarn-sfp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".bin");
    std::vector<uint8_t> bytes(512, 0);
    bytes[0] = f.identifier;
    bytes[3] = f.comp_10g;
    bytes[6] = f.comp_1g;
    bytes[8] = f.cable;
    const std::string vendor = "NORTHWIND OPTIX ";
    for (size_t i = 0; i < vendor.size(); ++i) bytes[20 + i] = static_cast<uint8_t>(vendor[i]);
    bytes[37] = static_cast<uint8_t>(f.company >> 16);
    bytes[38] = static_cast<uint8_t>(f.company >> 8);
    bytes[39] = static_cast<uint8_t>(f.company);
    bytes[60] = f.cable_spec;
    for (unsigned i = 0; i < 256; ++i) bytes[256 + i] = static_cast<uint8_t>(0x80 + i);  // diagnostics
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), 512);
  }
  ~SfpImage() { std::filesystem::remove(path_); }
  SfpImage(const SfpImage &) = delete;
  SfpImage &operator=(const SfpImage &) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace sfp_test
