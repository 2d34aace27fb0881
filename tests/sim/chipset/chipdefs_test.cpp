// The shipped part list: every line a well-formed part, identifiers unique, and the simulated
// boards' chips present with the parameters the model gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chipset/spi/spi_flash.h"

namespace {

// Holds one parsed line of chipdefs.txt: the name, then six numbers in file order.
struct Part {
  std::string name;
  unsigned long id, bits, erase, opcode, granularity, wsr;
};

// Reads the list from the source tree. A file that cannot be opened yields no parts, which the
// size check in the first test catches.
std::vector<Part> LoadParts() {
  std::ifstream in(std::string(KIV_SOURCE_DIR) + "/chipdefs.txt");
  std::vector<Part> parts;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    std::string clean;
    for (char c : line)
      if (c > 0x20 && c < 0x7F) clean += c;
    std::vector<std::string> fields;
    std::stringstream ss(clean);
    std::string field;
    while (std::getline(ss, field, ',')) fields.push_back(field);
    EXPECT_EQ(fields.size(), 7u) << line;
    if (fields.size() != 7) continue;
    // Base 0 accepts 0x hex, leading-0 octal and decimal; text that does not parse gives 0.
    auto num = [](const std::string &s) { return std::strtoul(s.c_str(), nullptr, 0); };
    parts.push_back({fields[0], num(fields[1]), num(fields[2]), num(fields[3]), num(fields[4]),
                     num(fields[5]), num(fields[6])});
  }
  return parts;
}

TEST(Chipdefs, EveryPartIsWellFormedAndUnique) {
  std::vector<Part> parts = LoadParts();
  ASSERT_GE(parts.size(), 10u);
  std::map<unsigned long, std::string> ids;
  for (const Part &p : parts) {
    EXPECT_LE(p.name.size(), 32u) << p.name;
    EXPECT_EQ(p.id >> 24, 0u) << p.name;
    EXPECT_TRUE(p.erase == 256 || p.erase == 4096 || p.erase == 65536) << p.name;
    EXPECT_TRUE(p.granularity == 1 || p.granularity == 64) << p.name;
    EXPECT_LE(p.wsr, 1u) << p.name;
    // Sizes are given in bits and must be whole multiples of 64 KB.
    EXPECT_EQ(p.bits % (8 * 65536), 0u) << p.name;
    // emplace returns false for an identifier already seen.
    EXPECT_TRUE(ids.emplace(p.id, p.name).second) << "duplicate identifier for " << p.name;
  }
}

TEST(Chipdefs, ListsTheSimulatedChips) {
  std::vector<Part> parts = LoadParts();
  sim::FlashComponentConfig standard;
  // The model's default chip and the chip used for mismatched components must both be listed.
  struct Want { unsigned long id, bytes, erase; } wants[] = {
      {standard.jedec_id, standard.size, standard.erase_granularity},
      {sim::kMismatchedComponentJedecId, 8u << 20, 65536},
  };
  for (const Want &w : wants) {
    bool found = false;
    for (const Part &p : parts) {
      if (p.id != w.id) continue;
      found = true;
      // The list gives sizes in bits, while the model gives them in bytes.
      EXPECT_EQ(p.bits / 8, w.bytes) << p.name;
      EXPECT_EQ(p.erase, w.erase) << p.name;
    }
    EXPECT_TRUE(found) << std::hex << w.id;
  }
}

}  // namespace
