/*
 * Models the flash-less controller's one-time-programmable memory, loaded from an image file when
 * the block is made and written back, low byte first, by Save. Make builds one OtpBlock and
 * attaches it to every function's register file, so all functions share the same data, locks and
 * guard. Programming a dword or setting a lock takes effect only after the guard constant has been
 * written to OTPCTL, and only when no busy period is running and the never-ready fault is off.
 * Each program or lock starts a busy period measured on the simulated clock. Programming can only
 * set bits, each lock bit freezes 8 bytes, and a reset of a register file clears the guard.
 */
#include "sim/nic/gigabit/gigabit_otp.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/module0/gavra_otp_guard.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

using O = GigabitOtp;

constexpr uint32_t kBytes = O::kDwords * 4;
// Dword d falls under lock d * 4 / 8; dword 5, for example, falls under lock 2.
constexpr uint32_t kBytesPerLock = 8;
constexpr NicField kLockBit{"locked", 0, 0, NicAccess::kReadWrite};
constexpr NicField kControlValue{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kProtected{"protected", 0, 0, NicAccess::kReadOnly};

class OtpBlock : public NicBlock {
 public:
  OtpBlock(Machine &machine, const std::string &section, std::string path, std::vector<uint32_t> data, bool never_ready,
           uint64_t weak)
      : machine_(machine),
        path_(std::move(path)),
        data_(std::move(data)),
        attempts_(O::kDwords, 0),
        locks_(O::kLockBits, false),
        never_ready_(never_ready),
        weak_(weak),
        programs_(section + ".otp.programs"),
        lock_sets_(section + ".otp.lock_sets") {}

  bool Attach(NicRegisterFile &file, bool protection) {
    // Reads return whole dwords. Writes pass on only the masked bits, so a partial write programs
    // only the bits inside its mask.
    bool ok = file.AddWindow({"OTP_DATA", O::kData, kBytes, [this](uint32_t offset) { return data_[offset / 4]; },
                              [this](uint32_t offset, uint32_t value, uint32_t mask) { Program(offset / 4, value & mask); }}) ;
    // An array of O::kLockBits registers: the register index selects the lock, and a read shows
    // its current state.
    ok = ok && file.Add({"OTP_LOCK", O::kLock, 0, {kLockBit},
                         [this](NicRegister &r) { r.Set(kLockBit, locks_[r.index()] ? 1 : 0); },
                         [this](NicRegister &r, const NicWrite &w) { Lock(r, NicWritten(w, kLockBit) != 0); },
                         O::kLockBits}) != nullptr;
    ok = ok && file.Add({"OTPCTL", O::kControl, 0, {kControlValue}, [this](NicRegister &r) { ShowControl(r); },
                         [this](NicRegister &r, const NicWrite &w) {
                           // The guard is set only while the last value written equals the guard
                           // constant; any other value disarms it.
                           guard_ = NicWritten(w, kControlValue) == ADL_GAVRA_OTP_WRITE_GUARD;
                           ShowControl(r);
                         }}) != nullptr;
    // Fixed at creation from otp_protected and read-only.
    ok = ok && file.Add({"OTPSTAT", O::kStatus, kProtected.Put(0, protection ? 1 : 0), {kProtected}}) != nullptr;
    file.OnReset([this] { guard_ = false; });
    return ok;
  }

  void Save(Board &) override {
    std::vector<uint8_t> bytes(kBytes);
    // Low byte first, matching how Make reads the image. If the file cannot be opened, nothing is
    // written.
    for (uint32_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<uint8_t>(data_[i / 4] >> (8 * (i % 4)));
    if (FILE *f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

 private:
  bool Busy() const { return machine_.clock().NowNs() < busy_until_; }
  bool Accepting() const { return guard_ && !never_ready_ && !Busy(); }

  void ShowControl(NicRegister &r) {
    uint32_t shown = 0;
    // Shows 0 without the guard; with it, busy while the deadline lies ahead, otherwise ready
    // unless the never-ready fault is set.
    if (guard_) shown = Busy() ? O::kBusy : (never_ready_ ? 0 : O::kReady);
    r.Set(kControlValue, shown);
  }

  void Program(uint32_t dword, uint32_t value) {
    // Writes that are not accepted are dropped without being counted. A write to a locked dword is
    // counted but changes nothing.
    if (!Accepting()) return;
    machine_.Count(programs_);
    if (locks_[dword * 4 / kBytesPerLock]) return;
    // Only bits not yet set cost time, and OR can never clear a bit. For data 0x0F and value 0x3C,
    // fresh is 0x30, giving a busy period of 2 * kBitNs.
    const uint32_t fresh = value & ~data_[dword];
    busy_until_ = machine_.clock().NowNs() + O::kBitNs * std::popcount(fresh);
    // A weak cell keeps its old state until the program has been repeated often enough.
    if (++attempts_[dword] < weak_) return;
    data_[dword] |= fresh;
  }

  void Lock(NicRegister &r, bool set) {
    const uint32_t k = r.index();
    // Writing 0 never clears a lock. Setting one costs one bit time.
    if (set && Accepting() && !locks_[k]) {
      locks_[k] = true;
      machine_.Count(lock_sets_);
      busy_until_ = machine_.clock().NowNs() + O::kBitNs;
    }
    r.Set(kLockBit, locks_[k] ? 1 : 0);
  }

  Machine &machine_;
  std::string path_;
  std::vector<uint32_t> data_;
  std::vector<uint64_t> attempts_;
  std::vector<bool> locks_;
  bool never_ready_;
  uint64_t weak_;
  std::string programs_, lock_sets_;
  bool guard_ = false;
  uint64_t busy_until_ = 0;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "flashless") return nullptr;
  const std::string image = c.board.Text(c.section, "otp_image");
  // An absolute path is used as given; any other is resolved by StatePath.
  const std::string path = !image.empty() && image[0] == '/' ? image : c.board.StatePath(image);
  std::vector<uint32_t> data(O::kDwords, 0);
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    // One extra byte is read to detect an oversized image. A shorter or missing file leaves the
    // remaining dwords zero.
    std::vector<uint8_t> bytes(kBytes + 1, 0);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got > kBytes) {
      *error = c.board.Where(c.section, "otp_image") + "[" + c.section + "] otp_image " + path + " holds more than 256 bytes";
      return nullptr;
    }
    for (uint32_t i = 0; i < O::kDwords; ++i)
      data[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | uint32_t{bytes[4 * i + 3]} << 24;
  }
  auto block = std::make_unique<OtpBlock>(c.machine, c.section, path, std::move(data),
                                          c.board.Number(c.section, "fault_otp_never_ready") != 0,
                                          c.board.Number(c.section, "fault_otp_weak"));
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file, c.board.Number(c.section, "otp_protected") != 0);
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-otp",
    16,
    {{"otp_image", BoardKeyKind::kText, "nicN-otp.bin",
      "flash-less controller's OTP: 64 dwords, low byte first, in the board directory unless absolute; written back"},
     {"otp_protected", BoardKeyKind::kNumber, "0", "1: the flash-less controller's OTP protection is on (0x12114 bit 0)"},
     {"fault_otp_never_ready", BoardKeyKind::kNumber, "0", "1: the OTP control register never shows ready"},
     {"fault_otp_weak", BoardKeyKind::kNumber, "0", "n: a programmed OTP dword takes its new bits only from its n-th program"}},
    Make,
});

}  // namespace

}  // namespace sim
