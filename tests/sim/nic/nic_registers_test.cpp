/*
 * Checks the NIC register file through one register, TEST at 0x100, whose fields cover every
 * access rule: self-clearing start, read-only done, write-1-to-clear cause, read-to-clear events,
 * write-only key and read-write data. The fixture powers a two-function nic0 and adds TEST to
 * function 0's file, leaving function 1's file empty. TEST's write hook records each NicWrite and
 * captures data when start is written. Tests reach the register through memory BAR 0, the I/O pair
 * and the configuration window. They also cover byte and 64-bit accesses, unclaimed offsets,
 * arrays, windows, overlap refusal, growing the space and reset.
 */
#include "sim/nic/nic_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "uefi/cpu.h"

namespace {

using sim::NicAccess;
using sim::NicField;
using sim::NicRegister;
using sim::NicRegisterFile;
using sim::NicWrite;

// Each field gives its high and then its low bit, so cause is bits 7:4.
constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
constexpr NicField kCause{"cause", 7, 4, NicAccess::kWrite1Clear};
constexpr NicField kEvents{"events", 11, 8, NicAccess::kReadToClear};
constexpr NicField kKey{"key", 15, 12, NicAccess::kWriteOnly};
constexpr NicField kData{"data", 31, 16, NicAccess::kReadWrite};

constexpr uint64_t kBar0 = 0xF7E00000;
constexpr uint16_t kIoBase = 0xE000;

// A board with one controller of two functions, and a register with every access rule declared
// on function 0's file (function 1's file stays empty).
class NicRegistersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ok_ = board_.Parse("[nic0]\npresent = 1\nfunctions = 2\n", "board.ini", &error) && board_.PowerOn(&error);
    ASSERT_TRUE(ok_) << error;
    file_ = &Function(0).registers();
    // The reset value 0x0000AB00 puts 0xA in key and 0xB in events.
    reg_ = file_->Add({"TEST", 0x0100, 0x0000AB00, {kStart, kDone, kCause, kEvents, kKey, kData}, nullptr,
                       [this](NicRegister &r, const NicWrite &w) {
                         writes_.push_back(w);
                         // Whenever a write sets start, started_ takes the data that write
                         // carries. Until then it stays 0xFFFFFFFF.
                         if (sim::NicWrote(w, kStart)) started_ = sim::NicWritten(w, kData);
                         (void)r;
                       }});
    ASSERT_NE(reg_, nullptr);
  }
  sim::NicFunction &Function(uint8_t f) {
    return *static_cast<sim::NicFunction *>(board_.machine().FindPciFunction({0, 1, 0, f}));
  }
  uint64_t Counter(const char *name) { return board_.machine().counters()[name]; }

  sim::Board board_;
  bool ok_ = false;
  NicRegisterFile *file_ = nullptr;
  NicRegister *reg_ = nullptr;
  std::vector<NicWrite> writes_;
  uint32_t started_ = 0xFFFFFFFF;
};

TEST_F(NicRegistersTest, AccessRulesThroughMemoryBar0) {
  // Reset value: key 0xA (write-only), events 0xB (read-to-clear).
  EXPECT_EQ(reg_->value(), 0x0000AB00u);
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x100), 0x00000B00u) << "write-only key reads 0";
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x100), 0x00000000u) << "events cleared by the read";
  reg_->Set(kCause, 0xF);
  reg_->Set(kDone, 1);
  // 0x2D sets bits 0, 2, 3 and 5. Byte 0x50 puts 5 in key and 0 in events. The upper half, 0x1234,
  // is data, which the hook captures because start is set.
  CpuWritePhysical32(kBar0 + 0x100, 0x1234502Du);  // start, done, reserved bits 2-3, cause 0x2 (bit 5), key 5
  EXPECT_EQ(started_, 0x1234u);
  EXPECT_EQ(reg_->Get(kStart), 1u) << "self-clearing bits stay until the model clears them";
  EXPECT_EQ(reg_->Get(kDone), 1u) << "read-only bits keep the model's value";
  EXPECT_EQ(reg_->Get(kCause), 0xDu) << "the 1 written cleared bit 5 only";
  EXPECT_EQ(reg_->Get(kKey), 5u) << "kept for the model";
  ASSERT_EQ(writes_.size(), 1u);
  // before holds the value the write found, with cause still 0xF.
  EXPECT_EQ(writes_[0].before & kCause.Mask(), 0xF0u);
  CpuWritePhysical32(kBar0 + 0x100, 0);
  EXPECT_EQ(reg_->Get(kStart), 1u) << "a 0 leaves a self-clearing bit";
  // 0xD3 is start 1, done 2 and cause 0xD shifted to 0xD0. Data was just written 0, and key reads
  // 0.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x100), 0x000000D3u) << "start, done, cause; key and data read 0";
}

TEST_F(NicRegistersTest, ByteAccessesReachOnlyTheirBytes) {
  reg_->Set(kCause, 0xF);
  // A byte write at +2 changes only data bits 23:16, and the hook sees mask 0x00FF0000.
  CpuWritePhysical8(kBar0 + 0x102, 0x77);
  EXPECT_EQ(reg_->Get(kData), 0x0077u);
  EXPECT_EQ(reg_->Get(kCause), 0xFu);
  EXPECT_EQ(writes_.back().mask, 0x00FF0000u);
  EXPECT_EQ(CpuReadPhysical16(kBar0 + 0x102), 0x0077u);
  // A 16-bit read of the low half returns and clears the events there; the high half stays.
  reg_->Set(kEvents, 0x3);
  // Cause 0xF and events 0x3 give 0x03F0.
  EXPECT_EQ(CpuReadPhysical16(kBar0 + 0x100), 0x03F0u);
  EXPECT_EQ(reg_->Get(kEvents), 0u);
  // A 64-bit write is two register writes, low word first.
  file_->Add({"NEXT", 0x0104});
  // The low dword, 0x00050000, goes to 0x100 and sets data to 5. The high dword goes to 0x104.
  CpuWritePhysical64(kBar0 + 0x100, 0xCAFEF00D00050000ull);
  EXPECT_EQ(reg_->Get(kData), 0x0005u);
  EXPECT_EQ(file_->Find(0x104)->value(), 0xCAFEF00Du);
}

TEST_F(NicRegistersTest, UnclaimedOffsetsReadZeroDropWritesAndCount) {
  uint64_t reads = Counter("nic0.reg.read"), writes = Counter("nic0.reg.write");
  CpuWritePhysical32(kBar0 + 0x200, 0xFFFFFFFF);
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x200), 0u);
  // The last dword of the space is unclaimed too, so the write and two reads make 3.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicRegisterFile::kSize - 4), 0u);
  EXPECT_EQ(Counter("nic0.reg.unclaimed"), 3u);
  // Unclaimed accesses are counted apart from register reads.
  EXPECT_EQ(Counter("nic0.reg.read"), reads);
  CpuReadPhysical32(kBar0 + 0x100);
  CpuWritePhysical32(kBar0 + 0x100, 0);
  EXPECT_EQ(Counter("nic0.reg.read"), reads + 1);
  EXPECT_EQ(Counter("nic0.reg.write"), writes + 1);
  // Function 1 has its own space: nothing is declared there.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x40000 + 0x100), 0u);
  EXPECT_EQ(Counter("nic0.reg.unclaimed"), 4u);
}

TEST_F(NicRegistersTest, TheIoPairAndTheConfigurationWindowReachTheSameRegister) {
  sim::Machine &m = board_.machine();
  reg_->Set(kData, 0x5A5A);
  m.PortWrite(kIoBase, 4, 0x100);
  EXPECT_EQ(m.PortRead(kIoBase, 4), 0x100u) << "the address port is a latch";
  // Events still hold the reset value 0xB, since nothing in this test has read them.
  EXPECT_EQ(m.PortRead(kIoBase + 4, 4), 0x5A5A0B00u) << "with the reset events";
  m.PortWrite(kIoBase + 4, 4, 0x12340000);
  EXPECT_EQ(reg_->Get(kData), 0x1234u);
  // Port +8 lies past the pair and reads 0.
  EXPECT_EQ(m.PortRead(kIoBase + 8, 4), 0u);

  sim::NicFunction &f = Function(0);
  EXPECT_EQ(f.ConfigRead(sim::NicFunction::kWindowData, 4), 0u) << "no register selected";
  f.ConfigWrite(sim::NicFunction::kWindowData, 4, 0x43210000);
  EXPECT_EQ(reg_->Get(kData), 0x1234u) << "dropped without the enable bit";
  f.ConfigWrite(sim::NicFunction::kWindowAddress, 4, sim::NicFunction::kWindowEnable | 0x100);
  EXPECT_EQ(f.ConfigRead(sim::NicFunction::kWindowData, 4), 0x12340000u);
  f.ConfigWrite(sim::NicFunction::kWindowData, 4, 0x43210000);
  // The write through the window reached the same register BAR 0 reads.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x100), 0x43210000u);
}

TEST_F(NicRegistersTest, MemoryDecodeOffHidesBar0ButNotTheOtherPaths) {
  reg_->Set(kData, 0x1111);
  Function(0).ConfigWrite(sim::NicFunction::kCommand, 2, 0x1);  // I/O only
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x100), 0xFFFFFFFFu);
  board_.machine().PortWrite(kIoBase, 4, 0x100);
  // I/O still reaches the register, with events untouched since reset.
  EXPECT_EQ(board_.machine().PortRead(kIoBase + 4, 4), 0x11110B00u);
}

TEST_F(NicRegistersTest, ArraysAndWindowsAndRefusedOverlaps) {
  // Four registers 8 bytes apart from 0x5200, so 0x5218 is index 3.
  NicRegister *table = file_->Add({"TABLE", 0x5200, 0, {}, nullptr, nullptr, 4, 8});
  ASSERT_NE(table, nullptr);
  CpuWritePhysical32(kBar0 + 0x5218, 0xABCD);
  EXPECT_EQ(file_->Find(0x5218)->index(), 3u);
  EXPECT_EQ(file_->Find(0x5218)->value(), 0xABCDu);
  EXPECT_EQ(file_->Find(0x5204), nullptr) << "between the array's registers";

  std::vector<uint32_t> words(4);
  // The window's callbacks get the offset into it, and the write callback merges data under mask.
  ASSERT_TRUE(file_->AddWindow({"WINDOW", 0x8000, 16, [&](uint32_t at) { return words[at / 4]; },
                                [&](uint32_t at, uint32_t data, uint32_t mask) {
                                  words[at / 4] = (words[at / 4] & ~mask) | (data & mask);
                                }}));
  // Byte 9 is word 2, bits 15:8, so 0x42 lands as 0x4200.
  CpuWritePhysical8(kBar0 + 0x8009, 0x42);
  EXPECT_EQ(words[2], 0x4200u);
  EXPECT_EQ(CpuReadPhysical32(kBar0 + 0x8008), 0x4200u);

  EXPECT_TRUE(file_->Conflict().empty());
  // 0x8004 falls inside WINDOW and 0x100 belongs to TEST, so both are refused.
  EXPECT_EQ(file_->Add({"LATE", 0x8004}), nullptr);
  EXPECT_EQ(file_->Add({"AGAIN", 0x0100}), nullptr);
  EXPECT_EQ(file_->Conflict(), "LATE at 0x08004 overlaps WINDOW") << "the first conflict is kept";
  // 65 registers 4 apart from 0x5100 reach 0x5200, TABLE's first register.
  EXPECT_EQ(file_->Add({"ARRAY", 0x5100, 0, {}, nullptr, nullptr, 65, 4}), nullptr) << "runs into TABLE";
  EXPECT_EQ(file_->Find(0x5100), nullptr) << "a refused array takes nothing";
  // Offsets must be dword aligned and lie inside the space.
  EXPECT_EQ(file_->Add({"ODD", 0x0302}), nullptr);
  EXPECT_EQ(file_->Add({"PAST", NicRegisterFile::kSize}), nullptr);
}

TEST_F(NicRegistersTest, AGrownSpaceTakesDeclarationsUpToItsNewEnd) {
  // 32 MB.
  constexpr uint32_t kLarge = 32u << 20;
  EXPECT_EQ(file_->Add({"FAR", kLarge - 4}), nullptr) << "beyond the 128 KB space";
  file_->Grow(kLarge);
  EXPECT_EQ(file_->Size(), kLarge);
  file_->Grow(NicRegisterFile::kSize);
  EXPECT_EQ(file_->Size(), kLarge) << "never smaller";
  NicRegister *far = file_->Add({"FAR", kLarge - 4});
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(file_->Add({"PAST", kLarge}), nullptr);
  EXPECT_EQ(file_->Find(0x0100), reg_) << "what was declared stays";
  // A 0x1000-byte window at 0x100000 blocks 0x100FFC but leaves the dwords on either side free.
  ASSERT_TRUE(file_->AddWindow({"MIDDLE", 0x100000, 0x1000, nullptr, nullptr}));
  EXPECT_EQ(file_->Add({"INSIDE", 0x100FFC}), nullptr);
  EXPECT_NE(file_->Add({"AFTER", 0x101000}), nullptr) << "the word after a window is free";
  EXPECT_NE(file_->Add({"BEFORE", 0x0FFFFC}), nullptr);
  far->Set(0xA5A5A5A5);
  EXPECT_EQ(file_->Read(kLarge - 4), 0xA5A5A5A5u);
  EXPECT_EQ(file_->Read(kLarge - 8), 0u) << "unclaimed";
}

TEST_F(NicRegistersTest, SlotPowerAndBoardResetBringTheResetValuesBack) {
  reg_->Set(0xFFFF0000u);
  // A warm board reset brings back the reset value, data 0.
  board_.Reset(sim::ResetKind::kWarm);
  EXPECT_EQ(reg_->Get(kData), 0u);
  reg_->Set(0xFFFF0000u);
  // Turning slot power off and on does the same.
  Function(0).SlotPower(false);
  Function(0).SlotPower(true);
  EXPECT_EQ(reg_->Get(kData), 0u);
}

}  // namespace
