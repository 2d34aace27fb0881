// The engine's field-programmable fuses as its HCI client serves them (message group 0x0A):
// READ_FILE (command 2) of a path under "/fpf/" and the fuse commit (command 6).
//
// Each fuse has a width in bits and a value: the bytes of its host file under the engine's file
// root (engine-fs/fpf/<name>), created as zeros when absent, so a test or a user gives a fuse
// another value by editing that file.
//
// Rules the engine keeps:
// - A fuse reads only once it is burnt (committed): before that READ_FILE answers 15 ("FPF file
//   was not written"). A burnt fuse answers its bit count at offset 4 (the smaller of the
//   data_size asked, in bits, and its width) and its whole value from offset 8, width / 8 bytes
//   rounded up. A path under "/fpf/" that names no fuse answers 3.
// - The commit request is the header and one byte whose bits 0-3 are the commit code: 15 burns
//   every fuse, 1 "VyrEnabled", 0 every other fuse; any other code answers 11. It answers 20
//   while end of manufacturing does not hold, 19 when every fuse of the code is burnt already,
//   else 0 after burning. Burning is for good: the burnt fuses are kept in the host file
//   <root>.fuses, one name per line, across resets and runs.
// - Fault keys: a forced status for every commit, and a bit count that every fuse read claims.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char *kFusePathPrefix = "/fpf/";
inline constexpr uint8_t kFuseCommitCommand = 6;

struct EngineFuse {
  const char *name;
  uint32_t width_bits;
};
// The fuses the engine has, in the order the commit walks them.
extern const EngineFuse kEngineFuses[];
extern const size_t kEngineFuseCount;

class EngineFuses {
 public:
  // root: the engine's file root; the fuse files live under root + "/fpf". False with a message
  // when they cannot be created.
  bool Open(const std::string &root, std::string *error);
  void SetCommitFaultStatus(uint8_t status) { commit_fault_status_ = status; }
  // Every read of a burnt fuse claims this bit count (0: the real one).
  void SetReadFaultBits(uint32_t bits) { read_fault_bits_ = bits; }

  // READ_FILE of a fuse path: the status, and the bit count and value in the reply from offset 4.
  uint8_t Read(const std::string &path, uint32_t asked_bits, std::vector<uint8_t> *reply) const;
  // The commit request; end_of_manufacturing tells whether the engine's manufacturing has ended.
  uint8_t Commit(const uint8_t *request, size_t length, bool end_of_manufacturing);

  bool Burnt(const std::string &name) const { return burnt_.count(name) != 0; }

 private:
  std::string ValuePath(const std::string &name) const { return root_ + "/fpf/" + name; }
  std::string BurntPath() const { return root_ + ".fuses"; }
  void SaveBurnt() const;

  std::string root_;
  std::set<std::string> burnt_;
  uint8_t commit_fault_status_ = 0;
  uint32_t read_fault_bits_ = 0;
};

}  // namespace sim
