/*
 * Serves the engine's fuses from host files: each fuse's value is a file under <root>/fpf, and the
 * burnt fuses are listed by name in <root>.fuses. Open sets the root the other methods use,
 * creates missing value files as zeros and reloads the burnt list. Read answers only burnt fuses.
 * Commit adds fuses to the burnt set and rewrites the list. The burnt set is the state the three
 * share.
 */
#include "sim/engine/engine_fuses.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {

// Order matters to Commit, which walks this table from first to last.
const EngineFuse kEngineFuses[] = {
    {"SbPolicies", 16}, {"Enf0", 1},      {"Enf1", 1},       {"VyrEnabled", 1}, {"SbAcmSvn", 4},
    {"SbKmSvn", 4},     {"SbBsmmSvn", 4}, {"OemCred", 256},  {"VexilHash", 256},
};
const size_t kEngineFuseCount = sizeof kEngineFuses / sizeof kEngineFuses[0];

namespace {

constexpr uint8_t kOk = 0;
constexpr uint8_t kNotFound = 3;
constexpr uint8_t kBadParameter = 11;
constexpr uint8_t kNotWritten = 15;
constexpr uint8_t kAlreadyCommitted = 19;
constexpr uint8_t kNoEndOfManufacturing = 20;

constexpr size_t kHeaderSize = 4;
constexpr size_t kCommitRequestSize = 5;
constexpr uint8_t kCommitCodeMask = 0x0F;
constexpr uint8_t kCommitEvery = 15;
constexpr uint8_t kCommitVyr = 1;
constexpr uint8_t kCommitOthers = 0;
constexpr const char *kVyrFuse = "VyrEnabled";

const EngineFuse *FindFuse(const std::string &name) {
  for (size_t i = 0; i < kEngineFuseCount; ++i)
    if (name == kEngineFuses[i].name) return &kEngineFuses[i];
  return nullptr;
}

// Rounds up to whole bytes: 1 bit gives 1, 4 gives 1, 16 gives 2, 256 gives 32.
uint32_t ValueBytes(const EngineFuse &fuse) { return (fuse.width_bits + 7) / 8; }

// Writes the least significant byte first.
void Put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool EngineFuses::Open(const std::string &root, std::string *error) {
  root_ = root;
  burnt_.clear();
  std::error_code ec;
  std::filesystem::create_directories(root_ + "/fpf", ec);
  for (size_t i = 0; i < kEngineFuseCount; ++i) {
    const std::string path = ValuePath(kEngineFuses[i].name);
    // An existing file is left untouched, so a value edited on the host survives reopening.
    if (std::filesystem::exists(path)) continue;
    std::ofstream out(path, std::ios::binary);
    const std::vector<uint8_t> zeros(ValueBytes(kEngineFuses[i]), 0);
    out.write(reinterpret_cast<const char *>(zeros.data()), static_cast<std::streamsize>(zeros.size()));
    if (!out) {
      if (error) *error = path + ": cannot create the fuse file";
      return false;
    }
  }
  // A missing list leaves no fuse burnt, and lines that name no fuse in the table are ignored.
  std::ifstream in(BurntPath());
  std::string name;
  while (std::getline(in, name))
    if (FindFuse(name) != nullptr) burnt_.insert(name);
  return true;
}

uint8_t EngineFuses::Read(const std::string &path, uint32_t asked_bits, std::vector<uint8_t> *reply) const {
  // Drops as many leading characters as kFusePathPrefix has, so "/fpf/Enf0" looks up "Enf0".
  const EngineFuse *fuse = FindFuse(path.substr(std::string(kFusePathPrefix).size()));
  if (fuse == nullptr) return kNotFound;
  if (!Burnt(fuse->name)) return kNotWritten;
  std::ifstream in(ValuePath(fuse->name), std::ios::binary);
  std::vector<uint8_t> value(std::istreambuf_iterator<char>(in), {});
  // The fuse is as wide as it is, whatever its host file holds.
  value.resize(ValueBytes(*fuse), 0);
  reply->assign(kHeaderSize + 4, 0);
  // Example: asking 8 bits of SbPolicies (16 bits wide) claims 8, but both value bytes still
  // follow. A nonzero read fault replaces the count, and the value is unchanged.
  Put32(reply->data() + kHeaderSize, read_fault_bits_ != 0 ? read_fault_bits_ : std::min(asked_bits, fuse->width_bits));
  reply->insert(reply->end(), value.begin(), value.end());
  return kOk;
}

uint8_t EngineFuses::Commit(const uint8_t *request, size_t length, bool end_of_manufacturing) {
  // A forced status wins over every check, even a request of the wrong length.
  if (commit_fault_status_ != 0) return commit_fault_status_;
  if (length != kCommitRequestSize) return kBadParameter;
  const uint8_t code = request[kHeaderSize] & kCommitCodeMask;
  if (code != kCommitEvery && code != kCommitVyr && code != kCommitOthers) return kBadParameter;
  if (!end_of_manufacturing) return kNoEndOfManufacturing;
  bool burnt_any = false;
  for (size_t i = 0; i < kEngineFuseCount; ++i) {
    const std::string name = kEngineFuses[i].name;
    // Code 15 names every fuse. Code 1 makes both sides true only for VyrEnabled. Code 0 makes
    // both sides false for every other fuse.
    const bool named = code == kCommitEvery || (code == kCommitVyr) == (name == kVyrFuse);
    if (!named || Burnt(name)) continue;
    burnt_.insert(name);
    burnt_any = true;
  }
  // When nothing new was burnt the list file is not rewritten.
  if (!burnt_any) return kAlreadyCommitted;
  SaveBurnt();
  return kOk;
}

void EngineFuses::SaveBurnt() const {
  // Truncates and writes the whole set in its sorted order, one name per line, as Open reads it
  // back.
  std::ofstream out(BurntPath(), std::ios::trunc);
  for (const std::string &name : burnt_) out << name << "\n";
}

}  // namespace sim
