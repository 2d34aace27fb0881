/*
 * Builds a simulated board from board.ini and from the device parts that register themselves at
 * static-initialization time. Each BoardPartRegistration appends to a process-wide registry and
 * indexes its keys by section and name, aborting when another registration already declared one.
 * Load or Parse then fills a map of given values, refusing any key the index lacks, and the
 * accessors fall back to the declared defaults. PowerOn needs a parsed board: it builds the
 * machine, the firmware and the PCI plumbing, then each part in ascending order. Save,
 * WriteLastRun and Reset need a board that has powered on.
 */
#include "sim/board/board.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace sim {

namespace {

// A function-local static is built on its first call, so a registration at namespace scope in any
// translation unit can reach the registry whatever order the units are initialized in.
std::vector<BoardPartInfo> &Registry() {
  static std::vector<BoardPartInfo> registry;
  return registry;
}

// Every declared key by section and name, with the part that declared it: a registration finds a
// second declaration through it, and every line of every board.ini its key, among some two
// thousand, without comparing it with each.
struct DeclaredKey {
  // For declared keys these views point at the registration's own C strings; FindKey builds one
  // over its arguments only for the length of the lookup.
  std::string_view section, name;
  bool operator==(const DeclaredKey &) const = default;
};
struct DeclaredKeyHash {
  size_t operator()(const DeclaredKey &k) const {
    // Combines the two hashes as hash(section) * 31 + hash(name), so the same name in two sections
    // usually hashes differently.
    return std::hash<std::string_view>{}(k.section) * 31 + std::hash<std::string_view>{}(k.name);
  }
};
struct Declaration {
  const BoardKey *key;
  const char *part;
};
// Built on first use for the same reason as Registry; each entry points into a key array held by a
// registry entry.
std::unordered_map<DeclaredKey, Declaration, DeclaredKeyHash> &DeclaredKeys() {
  static std::unordered_map<DeclaredKey, Declaration, DeclaredKeyHash> keys;
  return keys;
}

// The keys the machine itself reads.
BoardPartRegistration core_keys({"machine",
                                 0,
                                 {{"firmware", "revision", BoardKeyKind::kNumber, "0x00020046",
                                   "UEFI revision of the system table (major << 16 | minor)"},
                                  {"cpu", "tsc_hz", BoardKeyKind::kNumber, "2000000000",
                                   "time-stamp counter ticks per second"}},
                                 nullptr});

// Also strips carriage returns, so a board.ini with CRLF line ends parses the same; a line of only
// blanks gives the empty string.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A comment starts with # or ; at the start of the line or after a blank.
std::string StripComment(const std::string &line) {
  // For example, "tsc_hz = 5 # fast" keeps "tsc_hz = 5 ", while "a#b" stays whole because the #
  // follows no blank.
  for (size_t i = 0; i < line.size(); ++i)
    if ((line[i] == '#' || line[i] == ';') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// Accepts decimal or 0x-prefixed hexadecimal, and the whole text must be consumed. "0x00020046" is
// read in base 16. "0x" alone is not over two characters, so it is read in base 10 and stops at
// the x, which fails. "-1" fails the first-character check, so strtoull never sees the sign.
bool ParseNumber(const std::string &text, uint64_t *value) {
  if (text.empty()) return false;
  const char *digits = text.c_str();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits += 2;
    base = 16;
  }
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return false;
  // errno is cleared so that an ERANGE from an overflowing number can be told apart from a
  // leftover error.
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(digits, &end, base);
  if (errno || *end) return false;
  *value = v;
  return true;
}

bool WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Reports only the stream state after the write; the file is closed when out goes out of scope.
  return static_cast<bool>(out);
}

}  // namespace

// Each key is checked against the keys of earlier registrations before anything is stored, so a
// clash aborts before the registry changes.
BoardPartRegistration::BoardPartRegistration(BoardPartInfo info) {
  std::unordered_map<DeclaredKey, Declaration, DeclaredKeyHash> &declared = DeclaredKeys();
  for (const BoardKey &key : info.keys) {
    auto other = declared.find({key.section, key.name});
    if (other == declared.end()) continue;
    std::fprintf(stderr, "sim: board key [%s] %s is declared by both \"%s\" and \"%s\"\n", key.section, key.name,
                 other->second.part, info.name);
    std::abort();
  }
  // The registry moves its entries as it grows, and a moved entry keeps its key array where it
  // was: the index may point into it.
  static_assert(std::is_nothrow_move_constructible_v<BoardPartInfo>);
  const BoardPartInfo &part = Registry().emplace_back(std::move(info));
  // Declaration holds the address of the key inside the registry entry, which stays valid as the
  // registry grows, because moving a BoardPartInfo moves its key vector's buffer rather than
  // copying it.
  for (const BoardKey &key : part.keys) declared.emplace(DeclaredKey{key.section, key.name}, Declaration{&key, part.name});
}

const std::vector<BoardPartInfo> &RegisteredBoardParts() { return Registry(); }

std::string BoardDirectory() {
  const char *env = std::getenv("KIV_BOARD");
  // An empty KIV_BOARD counts as unset.
  return env && *env ? env : "kiv-board";
}

std::string DefaultBoardIni() {
  std::ostringstream out;
  out << "# Simulated KIV board. Numbers are decimal or 0x-hexadecimal; # and ; start comments.\n";
  std::vector<std::string> sections;
  // Sections come out in the order they first appear across registrations, and each section lists
  // its keys in registration order. The core keys alone give [firmware] and then [cpu].
  for (const BoardPartInfo &part : Registry())
    for (const BoardKey &key : part.keys)
      if (std::find(sections.begin(), sections.end(), key.section) == sections.end()) sections.push_back(key.section);
  for (const std::string &section : sections) {
    out << "\n[" << section << "]\n";
    for (const BoardPartInfo &part : Registry())
      for (const BoardKey &key : part.keys) {
        if (section != key.section) continue;
        if (key.help) out << "# " << key.help << "\n";
        // A key without a default is written commented out, so a parse of the default file leaves
        // it unset.
        if (key.default_value)
          out << key.name << " = " << key.default_value << "\n";
        else
          out << "# " << key.name << " =\n";
      }
  }
  return out.str();
}

Board::Board() = default;

Board::~Board() {
  // Parts and protocols go before the firmware and the machine they live in.
  pci_io_.clear();
  // In reverse power-on order: a part may hold on to the devices of parts before it.
  while (!parts_.empty()) parts_.pop_back();
  // The Device I/O protocol and the root bridge were built on the firmware, and the firmware on
  // the machine, so each goes before what it was built from.
  device_io_.reset();
  root_bridge_.reset();
  firmware_.reset();
  machine_.reset();
  std::error_code ignored;
  // Only a scratch directory made by PowerOn is removed; a directory passed to Load is kept, and
  // removal errors are ignored.
  if (scratch_dir_) std::filesystem::remove_all(dir_, ignored);
}

const BoardKey *Board::FindKey(const std::string &section, const std::string &name) {
  auto found = DeclaredKeys().find(DeclaredKey{section, name});
  return found == DeclaredKeys().end() ? nullptr : found->second.key;
}

bool Board::Load(const std::string &dir, std::string *error) {
  dir_ = dir;
  std::string path = StatePath("board.ini");
  struct stat st;
  // Any stat failure counts as a missing board.ini; an already existing directory is accepted.
  if (stat(path.c_str(), &st) != 0) {
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create the board directory " + dir + ": " + std::strerror(errno);
      return false;
    }
    if (!WriteFile(path, DefaultBoardIni())) {
      *error = "cannot write " + path;
      return false;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path, error);
}

bool Board::Parse(const std::string &text, const std::string &file_name, std::string *error) {
  // Values from an earlier parse are dropped first; a parse that fails keeps the values read
  // before the bad line.
  values_.clear();
  file_name_ = file_name;
  std::istringstream in(text);
  std::string raw, section;
  int line_number = 0;
  while (std::getline(in, raw)) {
    ++line_number;
    std::string where = file_name + ":" + std::to_string(line_number) + ": ";
    std::string line = Trim(StripComment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      // "[]" is refused here, but "[ ]" trims to an empty section, and the first key after it then
      // fails as coming before any section.
      if (line.back() != ']' || line.size() < 3) {
        *error = where + "malformed section header \"" + line + "\"";
        return false;
      }
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = where + "expected \"key = value\", found \"" + line + "\"";
      return false;
    }
    // The split is at the first '=', so a text value may itself contain '=' and may be empty.
    std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (section.empty()) {
      *error = where + "key \"" + name + "\" comes before any [section]";
      return false;
    }
    const BoardKey *key = FindKey(section, name);
    if (!key) {
      *error = where + "unknown key \"" + name + "\" in [" + section + "]";
      return false;
    }
    uint64_t number;
    // Only number keys are checked here; a text key takes any value.
    if (key->kind == BoardKeyKind::kNumber && !ParseNumber(value, &number)) {
      *error = where + "key \"" + name + "\" in [" + section + "] needs a number (decimal or 0x-hexadecimal), found \"" +
               value + "\"";
      return false;
    }
    // emplace leaves an existing entry in place, so a key given a second time is refused rather
    // than overwritten.
    if (!values_.emplace(std::make_pair(section, name), Entry{value, line_number}).second) {
      *error = where + "key \"" + name + "\" in [" + section + "] is given twice";
      return false;
    }
  }
  return true;
}

// The order is the given value, then the declared default, then the empty string for an unset key
// without a default.
std::string Board::Value(const std::string &section, const std::string &name) const {
  auto it = values_.find({section, name});
  if (it != values_.end()) return it->second.value;
  const BoardKey *key = FindKey(section, name);
  return key && key->default_value ? key->default_value : "";
}

std::string Board::Where(const std::string &section, const std::string &name) const {
  auto it = values_.find({section, name});
  return file_name_ + (it != values_.end() ? ":" + std::to_string(it->second.line) : "") + ": ";
}

bool Board::Given(const std::string &section, const std::string &name) const {
  return values_.count({section, name}) != 0;
}

uint64_t Board::Number(const std::string &section, const std::string &name) const {
  uint64_t v = 0;
  // A value that does not parse, such as that of a text key, gives 0.
  return ParseNumber(Value(section, name), &v) ? v : 0;
}

std::string Board::Text(const std::string &section, const std::string &name) const { return Value(section, name); }

std::string Board::StatePath(const std::string &file) const {
  // With dir_ "kiv-board", "flash.bin" becomes "kiv-board/flash.bin", while "/tmp/f.bin" stays as
  // it is; before any directory is set, names pass through unchanged.
  return dir_.empty() || (!file.empty() && file.front() == '/') ? file : dir_ + "/" + file;
}

BoardPart *Board::Part(const std::string &name) const {
  // Linear search; the first part with the name wins.
  for (const auto &p : parts_)
    if (p.first == name) return p.second.get();
  return nullptr;
}

bool Board::PowerOn(std::string *error) {
  // A board given as text has no directory: its state files go to a scratch directory of its own,
  // never into whatever directory the program runs in (a source tree, say).
  if (dir_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-board-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why the string's own data is
    // passed.
    if (mkdtemp(pattern.data()) == nullptr) {
      *error = std::string("cannot create a scratch board directory: ") + std::strerror(errno);
      return false;
    }
    dir_ = pattern;
    scratch_dir_ = true;
  }
  machine_ = std::make_unique<Machine>();
  machine_->clock().SetTscHz(Number("cpu", "tsc_hz"));
  firmware_ = std::make_unique<Firmware>(*machine_, static_cast<UINT32>(Number("firmware", "revision")));
  firmware_->SetResetHandler([this](EFI_RESET_TYPE type) {
    // Warm and shutdown map to their own kinds; every other EFI reset type becomes a cold reset.
    Reset(type == EfiResetWarm ? ResetKind::kWarm : type == EfiResetShutdown ? ResetKind::kShutdown : ResetKind::kCold);
  });
  root_bridge_ = std::make_unique<RootBridge>(*firmware_, 0, 0, 255);
  // Firmware older than 1.10 publishes PCI access through the Device I/O protocol.
  if (firmware_->SystemTable()->Hdr.Revision < 0x0001000A) device_io_ = std::make_unique<DeviceIo>(*firmware_);

  // Registrations without a make function only declare keys and are skipped; stable_sort keeps
  // registration order among parts of equal order.
  std::vector<const BoardPartInfo *> order;
  for (const BoardPartInfo &info : Registry())
    if (info.make) order.push_back(&info);
  std::stable_sort(order.begin(), order.end(), [](auto *a, auto *b) { return a->order < b->order; });
  for (const BoardPartInfo *info : order) {
    // The part joins parts_ before its PowerOn runs, so a part that fails is still destroyed with
    // the board, and later parts can find earlier ones through Part.
    parts_.emplace_back(info->name, info->make());
    if (!parts_.back().second->PowerOn(*this, error)) return false;
  }
  // This runs after every part, so the PCI I/O instances cover each function the parts added.
  pci_io_ = InstallPciIoForAllFunctions(*firmware_);
  return true;
}

void Board::Save() {
  for (auto &p : parts_) p.second->Save(*this);
  WriteLastRun();
}

void Board::WriteLastRun() {
  // Needs a board that has powered on: machine_ and firmware_ are dereferenced unchecked.
  Machine &m = *machine_;
  m.counters()["clock.virtual_us"] = m.clock().NowUs();
  m.counters()["pool.allocations"] = firmware_->pool().Allocations();
  m.counters()["pool.live_blocks"] = firmware_->pool().LiveBlocks();
  m.counters()["pool.peak_bytes"] = firmware_->pool().PeakBytes();
  std::ostringstream out;
  for (const auto &c : m.counters()) out << c.first << " = " << c.second << "\n";
  WriteFile(StatePath("last-run.txt"), out.str());
}

void Board::Reset(ResetKind kind) {
  // The count is taken before the parts reset, and the hook runs only after every part has reset.
  machine_->Count("board.resets");
  for (auto &p : parts_) p.second->Reset(*this, kind);
  if (reset_hook_) reset_hook_(kind);
}

}  // namespace sim
