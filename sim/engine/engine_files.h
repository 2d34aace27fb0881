// The engine's file system as its HCI client serves it: message group 0x0A (MCA), commands
// 1 attribute query, 2 READ_FILE, 3 SET_FILE, 4 COMMIT_FILE.
//
// Every message begins with a 32-bit little-endian header: group bits 0-7, command bits 8-14,
// is-response bit 15, status bits 24-31 (0 in requests). File requests carry the engine path
// NUL-terminated in a 64-byte field at offset 4; READ_FILE and SET_FILE add offset (68),
// data_size (72) and flags (76), and SET_FILE its data bytes from 77.
//
// Rules the engine keeps:
// - Only the files it knows exist; any other path answers status 3 (not found).
// - The attribute query answers the file's size at offset 4 of an 8-byte reply.
// - READ_FILE answers the bytes from the offset, clipped at the file's end, with data_size = the
//   bytes returned; with flags bit 0 it answers the file's 32-byte SHA-256 instead. An offset
//   beyond the file answers 11.
// - SET_FILE stages bytes at the offset (a write beyond the file answers 11). In the rule file
//   every slot of 12 bytes is an 8-byte rule record naming its slot, then 4 value bytes; a write
//   whose record names another slot answers 11. Reads see staged bytes.
// - The password file is kept as the SHA-256 of the password only: a write stages the digest of
//   the bytes sent, and the clear password is never stored, staged or traced.
// - COMMIT_FILE takes every staged file over (8 when nothing is staged; 1 instead of 0 when the
//   engine is set to ask for a global reset after a commit).
// - A reset of the engine drops what is staged.
// - End of manufacturing holds once "/home/mca/eom" has been committed as 1: from then every
//   SET_FILE answers 22 (no permission) and every COMMIT_FILE 10 (locked after manufacturing).
// - Paths under "/fpf/" and the fuse commit are the fuses' (engine_fuses.h).
//
// Committed files live on the host, one file per engine file at its engine path under the root
// directory; absent ones are created with their initial content. Staged files are kept across
// runs under the root's ".staged" sibling until a commit or a reset.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/engine/engine_fuses.h"

namespace sim {

inline constexpr uint8_t kMcaGroup = 0x0A;
inline constexpr uint32_t kEngineRuleSlotSize = 12;
inline constexpr uint32_t kEngineRuleSlots = 64;
inline constexpr const char *kEngineRuleFile = "/home/policy/cfgmgr/cfg_rules";
inline constexpr const char *kEnginePasswordFile = "/home/policy/pwdmgr/segreto";
inline constexpr const char *kEngineEomFile = "/home/mca/eom";

struct EngineFileCounters {
  uint64_t attribute_queries = 0;
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t commits = 0;
};

class EngineFiles {
 public:
  // root: host directory of the committed files. False with a message when it cannot be used.
  bool Open(const std::string &root, std::string *error);
  void SetCommitNeedsReset(bool needs_reset) { commit_needs_reset_ = needs_reset; }
  // Every file message on the path answers the status from now on.
  void SetFaultStatus(const std::string &path, uint8_t status) { fault_path_ = path, fault_status_ = status; }
  // Every commit answers the status from now on (0: the real answer).
  void SetCommitFaultStatus(uint8_t status) { commit_fault_status_ = status; }

  // Answers one request of the group; false when the message is not of group 0x0A.
  bool Handle(const uint8_t *request, size_t length, std::vector<uint8_t> *reply);

  // Writes the staged files where the next run finds them.
  void Save();
  // The engine restarted: what is staged is gone.
  void DropStaged();

  // Known engine files and their sizes at creation.
  static const std::map<std::string, uint32_t> &KnownFiles();
  // The content a file has before anything was written to it.
  static std::vector<uint8_t> InitialContent(const std::string &path);

  bool HasStaged() const { return !staged_.empty(); }
  // The committed manufacturing-mode-done byte is 1.
  bool EndOfManufacturing() const;
  EngineFuses &fuses() { return fuses_; }
  const EngineFileCounters &counters() const { return counters_; }

 private:
  std::string HostPath(const std::string &path) const;
  std::string StagedPath(const std::string &path) const;
  // Current content: staged when staged, else committed.
  std::vector<uint8_t> Content(const std::string &path) const;
  uint8_t Attribute(const std::string &path, std::vector<uint8_t> *reply);
  uint8_t Read(const std::string &path, const uint8_t *request, std::vector<uint8_t> *reply);
  uint8_t Write(const std::string &path, const uint8_t *request, size_t length);
  uint8_t Commit();

  std::string root_;
  std::map<std::string, std::vector<uint8_t>> staged_;
  bool commit_needs_reset_ = false;
  std::string fault_path_;
  uint8_t fault_status_ = 0;
  uint8_t commit_fault_status_ = 0;
  EngineFileCounters counters_;
  EngineFuses fuses_;
};

// SHA-256 of a byte string, as the engine computes it.
std::vector<uint8_t> EngineSha256(const uint8_t *data, size_t length);

}  // namespace sim
