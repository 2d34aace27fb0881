// The seam between the system and the simulated machine. The system reaches the firmware only
// through UEFI's tables, the C library, the CPU seam of uefi/cpu.h and the console-stream hooks
// of uefi/entry.h; anything else it took from sim/ would be missing from the firmware image.
// Checked on the sources (no system file includes sim/) and on the built libraries (no system
// object references a symbol the simulated machine defines, beyond the seam).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const kSystemFolders[] = {"platform", "runtime", "flash", "engine", "src", "adapters", "controller", "uefi"};

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

struct SymbolTable {
  std::set<std::string> defined, undefined;
};

// The global symbols the files define and the ones they leave undefined, from one run of nm.
SymbolTable Symbols(const std::vector<std::string> &files) {
  SymbolTable table;
  std::string command = "nm -P";
  for (const std::string &file : files) command += " '" + file + "'";
  command += " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) return table;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string name, kind;
    fields >> name >> kind;
    // Archive members are listed as "archive[member]:"; local symbols (lower case, except 'u',
    // a unique global) do not cross objects.
    if (name.empty() || name.back() == ':' || kind.empty()) continue;
    if (kind == "U" || kind == "w" || kind == "v")
      table.undefined.insert(name);
    else if (!std::islower(static_cast<unsigned char>(kind[0])) || kind == "u")
      table.defined.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return table;
}

// The seam's own names: the CPU seam's routines as uefi/cpu.h declares them, the console-stream
// hooks and the clock of the C library, which the machine owns in the host build.
std::set<std::string> SeamFunctions() {
  std::set<std::string> names = {"KivOpenConsoleStreams", "KivCloseConsoleStreams", "time", "difftime"};
  std::ifstream header(std::string(KIV_SOURCE_DIR) + "/uefi/cpu.h");
  std::string line;
  std::regex declaration(R"(\b(Cpu\w+)\s*\()");
  while (std::getline(header, line)) {
    std::smatch match;
    if (std::regex_search(line, match, declaration)) names.insert(match[1]);
  }
  return names;
}

// The plain name of a (possibly mangled) symbol: the function's own name without its scope.
std::string Demangled(const std::string &symbol) {
  std::string command = "echo '" + symbol + "' | c++filt";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return symbol;
  char line[4096] = {};
  if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
  pclose(pipe);
  std::string name(line);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string PlainName(const std::string &demangled) {
  std::string name = demangled.substr(0, demangled.find('('));
  return name;
}

TEST(Seam, NoSystemFileIncludesTheSimulatedMachine) {
  const std::regex include(R"(^\s*#\s*include\s*[<"]\s*(\.\./)*sim/)");
  std::vector<std::string> offenders;
  int files = 0;
  for (const char *folder : kSystemFolders) {
    std::filesystem::path root = std::filesystem::path(KIV_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number)
        if (std::regex_search(line, include))
          offenders.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_GT(files, 0);
  std::string report;
  for (const std::string &offender : offenders) report += offender + "\n";
  EXPECT_TRUE(offenders.empty()) << report;
}

TEST(Seam, SystemObjectsReachTheMachineOnlyThroughTheSeam) {
  const SymbolTable system = Symbols(Split(KIV_SYSTEM_ARCHIVES, ':'));
  const SymbolTable machine = Symbols(Split(KIV_SIM_OBJECTS, ':'));
  ASSERT_FALSE(system.undefined.empty());
  ASSERT_FALSE(machine.defined.empty());
  const std::set<std::string> seam = SeamFunctions();
  ASSERT_GT(seam.size(), 4u) << "uefi/cpu.h declares no Cpu routine";

  std::string report;
  int seam_uses = 0;
  for (const std::string &symbol : system.undefined) {
    if (system.defined.count(symbol) || !machine.defined.count(symbol)) continue;
    const std::string demangled = Demangled(symbol);
    if (seam.count(PlainName(demangled)))
      ++seam_uses;
    else
      report += demangled + "\n";
  }
  EXPECT_TRUE(report.empty()) << "system code uses the simulated machine's:\n" << report;
  // The seam's routines are what the machine gives the system: were none of them seen taken
  // from it, the check would be looking at the wrong files.
  EXPECT_GT(seam_uses, 0);
}

}  // namespace
