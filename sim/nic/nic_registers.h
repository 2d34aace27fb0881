// The register file of one simulated network function: the register space behind memory BAR 0
// (128 KB, or what a block that makes the BAR larger asks for: 32 MB for the 40 GbE functions),
// built from small register types that device blocks declare.
//
// Register map rules
// - Registers are 32-bit words at 4-byte aligned offsets below the space's size. A register is declared
//   once, with its name, reset value, named fields and their access rules; an array of registers
//   (count, stride) is one declaration. A block may also claim a window: a range of offsets it
//   answers itself (a flash window, a table), 32 bits at a time.
// - Bits outside every field are reserved: they read 0 and writes leave them. A register declared
//   without fields is one read-write field "value" of bits 31:0.
// - Access rules of a field (what a write by software does; the model changes any bit with Set):
//     kReadWrite     reads what was written
//     kReadOnly      writes leave it; the model sets it
//     kWrite1Clear   the model sets it; each 1 written clears that bit, a 0 leaves it
//     kSelfClearing  a 1 written sets it (the work starts), a 0 leaves it; the model clears it
//                    when the work is done
//     kReadToClear   the model sets it; a read returns it and clears it
//     kWriteOnly     reads 0; the write hook sees what was written
// - Byte and 16-bit accesses reach the bytes they cover: a write changes only the fields' bits in
//   those bytes (the mask handed to the write hook), a read-to-clear read clears only the bits
//   it returned. An 8-byte access is two register accesses, low word first.
// - Hooks: a read hook runs before the value is read (bring the register up to date: a busy bit
//   that has had its time, a counter); a write hook runs after the access rules applied the
//   write (start the work, move other registers). Hooks may read and Set any register of the
//   file, through Find, without counting as software accesses.
// - The file keeps only what was declared (a sorted table of claimed ranges, nothing per word of
//   the space), so a 32 MB space costs no more than a 128 KB one.
// - An offset nobody declared reads 0, drops writes and counts "nicN.reg.unclaimed"; every
//   software access of a declared register counts "nicN.reg.read" or "nicN.reg.write" (N the
//   controller's number in the board file, shared by its functions).
// - Three ways reach the same registers: memory BAR 0 (while memory decode is on), the I/O BAR
//   (port +0 holds a register offset, port +4 reads or writes that register) and the
//   configuration window (dword 0x26 written with bit 31 and a register offset selects it,
//   dword 0x27 reads or writes it; without bit 31 dword 0x27 reads 0 and drops writes). Only
//   the register space's own accesses count; the address ports and dword 0x26 are not
//   registers of the file.
// - Reset puts every register back to its reset value and then runs the reset listeners, so a
//   block whose register resets the device (a reset bit) calls Reset and every block follows.
// - Declaring a register over another one's offsets is refused: Add answers null and the file
//   keeps the first conflict, which stops the board's power-on with both names.
//
// How a block joins: see nic_block.h (a block registers once and is built per controller from
// its [nicN] keys, declaring its registers on each function's file).
//
//   constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
//   constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
//   registers.Add({"CTRL", 0x0000, 0, {kStart, kDone},
//                  /*on_read=*/nullptr,
//                  /*on_write=*/[this](NicRegister &r, const NicWrite &w) {
//                    if (NicWrote(w, kStart)) StartWork(r);
//                  }});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Machine;

enum class NicAccess : uint8_t {
  kReadWrite,
  kReadOnly,
  kWrite1Clear,
  kSelfClearing,
  kReadToClear,
  kWriteOnly,
};

// One named field: bits hi..lo of a register.
struct NicField {
  const char *name;
  unsigned hi, lo;
  NicAccess access;

  constexpr uint32_t Mask() const {
    return (hi - lo >= 31 ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1)) << lo;
  }
  constexpr uint32_t Get(uint32_t word) const { return (word & Mask()) >> lo; }
  constexpr uint32_t Put(uint32_t word, uint32_t value) const { return (word & ~Mask()) | ((value << lo) & Mask()); }
};

// What a software write did, handed to the write hook.
struct NicWrite {
  uint32_t before;  // the register's value before the write
  uint32_t data;    // the data written (bits outside mask are not meaningful)
  uint32_t mask;    // the bits the write's bytes covered
};

// True when a write put a 1 into any bit of the field (the usual test for a start bit).
constexpr bool NicWrote(const NicWrite &w, const NicField &f) { return (w.data & w.mask & f.Mask()) != 0; }
// The field's value as the write gave it (bits the write did not cover read as before).
constexpr uint32_t NicWritten(const NicWrite &w, const NicField &f) {
  return f.Get((w.before & ~w.mask) | (w.data & w.mask));
}

class NicRegister;
using NicReadHook = std::function<void(NicRegister &)>;
using NicWriteHook = std::function<void(NicRegister &, const NicWrite &)>;

struct NicRegisterSpec {
  const char *name;
  uint32_t offset;
  uint32_t reset = 0;
  std::vector<NicField> fields = {};
  NicReadHook on_read = nullptr;
  NicWriteHook on_write = nullptr;
  // An array: count registers at offset, offset + stride, ...; each is its own NicRegister
  // (index() tells which) sharing the declaration's fields and hooks.
  uint32_t count = 1;
  uint32_t stride = 4;
};

// A range a block answers itself. Offsets handed to the functions are from the window's start,
// 4-byte aligned; mask as in NicWrite.
struct NicWindowSpec {
  const char *name;
  uint32_t offset;
  uint32_t size;  // a multiple of 4
  std::function<uint32_t(uint32_t offset)> read;
  std::function<void(uint32_t offset, uint32_t data, uint32_t mask)> write;
};

class NicRegister {
 public:
  const char *name() const { return name_; }
  uint32_t offset() const { return offset_; }
  uint32_t index() const { return index_; }
  // The stored value, without hooks or access rules (what software would read, save read-to-clear
  // and write-only fields, once the read hook has run).
  uint32_t value() const { return value_; }
  uint32_t Get(const NicField &f) const { return f.Get(value_); }
  // The model's changes: any bit, no access rule, no hook.
  void Set(uint32_t value) { value_ = value & defined_; }
  void Set(const NicField &f, uint32_t v) { Set(f.Put(value_, v)); }
  void Reset() { value_ = reset_ & defined_; }

 private:
  friend class NicRegisterFile;
  const char *name_ = "";
  uint32_t offset_ = 0, index_ = 0;
  uint32_t reset_ = 0, value_ = 0;
  // Bits of each rule, from the fields.
  uint32_t defined_ = 0, writable_ = 0, w1c_ = 0, set_only_ = 0, read_clear_ = 0, write_only_ = 0;
  const NicRegisterSpec *spec_ = nullptr;
};

class NicRegisterFile {
 public:
  // The space of a function whose block asks for nothing larger.
  static constexpr uint32_t kSize = 0x20000;

  // counter_prefix: "nic0" and so on, for the counters named above; size: the space in bytes.
  NicRegisterFile(Machine &machine, const std::string &counter_prefix, uint32_t size = kSize);
  ~NicRegisterFile();
  NicRegisterFile(const NicRegisterFile &) = delete;
  NicRegisterFile &operator=(const NicRegisterFile &) = delete;

  // Declares a register (or an array); null when an offset is taken, misaligned or out of the
  // space (the file keeps the conflict, see Conflict). The first register of an array is answered.
  NicRegister *Add(const NicRegisterSpec &spec);
  bool AddWindow(const NicWindowSpec &spec);
  // The register at an offset (any offset inside it), null when none is declared there.
  NicRegister *Find(uint32_t offset) const;
  // Empty, or "NAME at 0xOFFSET overlaps OTHER" for the first refused declaration.
  const std::string &Conflict() const { return conflict_; }
  uint32_t Size() const { return size_; }
  // Makes the space larger (never smaller); what was declared stays where it is.
  void Grow(uint32_t size) {
    if (size > size_) size_ = size;
  }

  // Software accesses: a 32-bit register with byte lanes (bit i of lanes: byte i).
  uint32_t Read(uint32_t offset, uint32_t lanes = 0xF);
  void Write(uint32_t offset, uint32_t value, uint32_t lanes = 0xF);
  // Any width (1, 2, 4, 8) at any offset, as memory BAR 0 delivers it.
  uint64_t ReadBytes(uint32_t offset, unsigned width);
  void WriteBytes(uint32_t offset, unsigned width, uint64_t value);

  // Every register back to its reset value, then the reset listeners in the order they were
  // added (power-on, board reset, or a block's own device-reset bit); windows are the blocks'.
  void Reset();
  void OnReset(std::function<void()> listener) { reset_listeners_.push_back(std::move(listener)); }

 private:
  struct Claim {
    NicRegister *reg = nullptr;
    const NicWindowSpec *window = nullptr;
  };
  // A claimed range [start, end) of the space, start being its key in spans_.
  struct Span {
    uint32_t end;
    uint32_t claim;  // index into claims_
  };
  bool Take(const char *name, uint32_t offset, uint32_t size, Claim claim);
  // The claim covering offset, null when nothing is declared there.
  const Claim *ClaimAt(uint32_t offset) const;

  Machine &machine_;
  std::string read_counter_, write_counter_, unclaimed_counter_;
  std::vector<std::unique_ptr<NicRegisterSpec>> specs_;
  std::vector<std::unique_ptr<NicRegister>> registers_;
  std::vector<std::unique_ptr<NicWindowSpec>> windows_;
  std::vector<Claim> claims_;
  std::map<uint32_t, Span> spans_;
  uint32_t size_;
  std::vector<std::function<void()>> reset_listeners_;
  std::string conflict_;
};

// The stored value of the register at `offset` (no hooks run, no access counted); 0 where none is
// declared, as a block reads another's optional register.
uint32_t NicValue(const NicRegisterFile &file, uint32_t offset);

// Declares `spec` in `file` and notes each register it made in `noted`, for a block that puts
// its own registers back on a reset the file's power-on reset does not cover. Null when refused.
NicRegister *NicAddNoted(NicRegisterFile &file, const NicRegisterSpec &spec, std::vector<NicRegister *> *noted);

}  // namespace sim
