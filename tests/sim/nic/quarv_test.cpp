// The simulated 40 GbE controller seen from the bus: its 32 MB register ranges, the admin queue's
// rings and firmware in host memory, the shadow-RAM window and timer, the PF reset, the NVM image
// a new board starts from, and the checks of its board keys.
#include "sim/nic/quarv/quarv_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/quarv/quarv_nvm.h"
#include "tests/sim/nic/nic_test_board.h"
#include "uefi/cpu.h"

namespace {

using Q = sim::QuarvController;
using sim::NicRegisterFile;

constexpr uint64_t kBar = 0xE0000000;

std::string Ini(const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" +
         lines;
}

// Host memory the device reaches by DMA: rings and buffers of one admin queue.
class HostMemory {
 public:
  explicit HostMemory(sim::Machine &machine, size_t size = 64 * 1024) : machine_(machine), size_(size) {
    bytes_ = static_cast<uint8_t *>(std::aligned_alloc(4096, size));
    std::memset(bytes_, 0, size);
    machine_.AddRam(Address(0), size);
  }
  ~HostMemory() {
    machine_.RemoveRam(Address(0));
    std::free(bytes_);
  }
  uint64_t Address(size_t offset) const { return reinterpret_cast<uint64_t>(bytes_) + offset; }
  uint8_t *At(size_t offset) { return bytes_ + offset; }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8); }
  uint32_t U32(size_t offset) const { return U16(offset) | static_cast<uint32_t>(U16(offset + 2)) << 16; }
  void Put16(size_t offset, uint16_t v) { std::memcpy(bytes_ + offset, &v, 2); }
  void Put32(size_t offset, uint32_t v) { std::memcpy(bytes_ + offset, &v, 4); }

 private:
  sim::Machine &machine_;
  size_t size_;
  uint8_t *bytes_;
};

// The PF primary set's registers, and where this test keeps its rings and buffers.
constexpr uint32_t kSendBaseLow = 0x80000, kSendBaseHigh = 0x80100, kSendLength = 0x80200, kSendHead = 0x80300,
                   kSendTail = 0x80400;
constexpr uint32_t kReceiveBaseLow = 0x80080, kReceiveBaseHigh = 0x80180, kReceiveLength = 0x80280,
                   kReceiveHead = 0x80380, kReceiveTail = 0x80480;
constexpr size_t kSendRing = 0, kReceiveRing = 0x1000, kBuffers = 0x2000, kEntries = 8;

class QuarvQueue {
 public:
  QuarvQueue(NicRegisterFile &file, HostMemory &memory) : file_(file), memory_(memory) {}
  void TurnOn() {
    file_.Write(kSendBaseLow, static_cast<uint32_t>(memory_.Address(kSendRing)));
    file_.Write(kSendBaseHigh, static_cast<uint32_t>(memory_.Address(kSendRing) >> 32));
    file_.Write(kSendLength, kEntries | Q::kLengthEnable);
    file_.Write(kReceiveBaseLow, static_cast<uint32_t>(memory_.Address(kReceiveRing)));
    file_.Write(kReceiveBaseHigh, static_cast<uint32_t>(memory_.Address(kReceiveRing) >> 32));
    file_.Write(kReceiveLength, kEntries | Q::kLengthEnable);
  }
  // A command in send slot index, with an optional buffer of length bytes (flags as given).
  void Place(uint32_t index, uint16_t opcode, uint16_t flags = 0x6000, uint16_t length = 0) {
    const size_t at = kSendRing + 32 * index;
    std::memset(memory_.At(at), 0, 32);
    memory_.Put16(at, flags);
    memory_.Put16(at + 2, opcode);
    memory_.Put16(at + 4, length);
    if (length) {
      const uint64_t buffer = memory_.Address(kBuffers + 0x400 * index);
      memory_.Put32(at + 24, static_cast<uint32_t>(buffer >> 32));
      memory_.Put32(at + 28, static_cast<uint32_t>(buffer));
    }
  }
  // Posts receive slot index with a buffer of length bytes.
  void PostReceive(uint32_t index, uint16_t length) {
    const size_t at = kReceiveRing + 32 * index;
    std::memset(memory_.At(at), 0, 32);
    memory_.Put16(at, 0x1000);
    memory_.Put16(at + 4, length);
    const uint64_t buffer = memory_.Address(kBuffers + 0x4000 + 0x400 * index);
    memory_.Put32(at + 24, static_cast<uint32_t>(buffer >> 32));
    memory_.Put32(at + 28, static_cast<uint32_t>(buffer));
  }
  size_t Send(uint32_t index) const { return kSendRing + 32 * index; }
  size_t Receive(uint32_t index) const { return kReceiveRing + 32 * index; }
  size_t Buffer(uint32_t index) const { return kBuffers + 0x400 * index; }

 private:
  NicRegisterFile &file_;
  HostMemory &memory_;
};

TEST(QuarvModelTest, ThirtyTwoMegabyteRangesAtTheirStep) {
  nic_test::NicBoard board(Ini("functions = 2\n"));
  ASSERT_TRUE(board.ok) << board.error;
  sim::NicFunction &f0 = board.Function(1, 0, 0), &f1 = board.Function(1, 0, 1);
  EXPECT_EQ(f0.ConfigRead(0x10, 4), kBar | 0x4) << "64-bit memory BAR";
  EXPECT_EQ(f1.ConfigRead(0x10, 4), (kBar + (32u << 20)) | 0x4);
  EXPECT_EQ(f0.ConfigRead(0x14, 4), 0u);
  f0.ConfigWrite(0x04, 2, 0);  // sized with decode off
  f0.ConfigWrite(0x10, 4, 0xFFFFFFFF);
  EXPECT_EQ(f0.ConfigRead(0x10, 4), 0xFE000004u) << "32 MB";
  f0.ConfigWrite(0x1C, 4, 0xFFFFFFFF);
  EXPECT_EQ(f0.ConfigRead(0x1C, 4), 0xFFFF8000u) << "the MSI-X BAR: 32 KB";
  f0.ConfigWrite(0x10, 4, static_cast<uint32_t>(kBar));
  f0.ConfigWrite(0x1C, 4, 0xF7E20000);
  f0.ConfigWrite(0x04, 2, 0x6);

  NicRegisterFile &file1 = board.Registers(1, 0, 1);
  file1.Write(kSendBaseLow, 0x12345000);
  EXPECT_EQ(CpuReadPhysical32(kBar + (32u << 20) + kSendBaseLow), 0x12345000u) << "function 1's own space";
  EXPECT_EQ(CpuReadPhysical32(kBar + kSendBaseLow), 0u);
  const uint64_t unclaimed = board.Counter("nic0.reg.unclaimed");
  EXPECT_EQ(CpuReadPhysical32(kBar + (32u << 20) - 4), 0u) << "the space's last word: nothing there";
  EXPECT_EQ(CpuReadPhysical32(kBar + 0x1201C), 0u) << "no bit-banged flash port";
  EXPECT_EQ(board.Counter("nic0.reg.unclaimed"), unclaimed + 2);
  EXPECT_EQ(board.Registers().Size(), 32u << 20);
}

TEST(QuarvModelTest, BoardKeysThatStopThePowerOn) {
  struct Case {
    const char *lines;
    const char *key;
  } cases[] = {
      {"register_bar = 0xE1000000\n", "register_bar"}, {"gigabit = pcie\n", "quarv"},
      {"family = tundo\n", "quarv"},                   {"sr_size_code = 7\n", "sr_size_code"},
      {"fw_version = 4\n", "fw_version"},              {"fault_aq_retval = 0x106\n", "fault_aq_retval"},
      {"msix_bar = 0xE0100000\n", "msix_bar"},         {"mac_addr = 0x1000000000000\n", "mac_addr"},
  };
  for (const Case &c : cases) {
    nic_test::NicBoard board("[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" + std::string(c.lines));
    EXPECT_FALSE(board.ok) << c.lines;
    EXPECT_NE(board.error.find(c.key), std::string::npos) << board.error;
  }
}

TEST(QuarvModelTest, TheFirmwareTakesCommandsAfterItsLatency) {
  nic_test::NicBoard board(Ini("fw_latency_us = 30\n"));
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &file = board.Registers();
  QuarvQueue queue(file, memory);
  queue.TurnOn();
  queue.Place(0, 0x0001);
  queue.Place(1, 0x0A06);
  memory.Put32(queue.Send(1) + 16, 0xCAFE);
  file.Write(kSendTail, 2);
  board.Advance(29000);
  EXPECT_EQ(file.Read(kSendHead), 0u);
  EXPECT_EQ(memory.U16(queue.Send(0)), 0x6000) << "not yet taken";
  board.Advance(1000);
  EXPECT_EQ(file.Read(kSendHead), 2u);
  EXPECT_EQ(memory.U16(queue.Send(0)), 0x6003) << "done and complete";
  EXPECT_EQ(memory.U16(queue.Send(0) + 24), 4);
  EXPECT_EQ(memory.U16(queue.Send(0) + 26), 2);
  EXPECT_EQ(memory.U16(queue.Send(0) + 28), 1);
  EXPECT_EQ(memory.U16(queue.Send(0) + 30), 0);
  EXPECT_EQ(memory.U16(queue.Send(1)), 0x6003);
  EXPECT_EQ(memory.U32(queue.Send(1) + 16), 0xCAFEu) << "an unserved command comes back as sent";
  EXPECT_EQ(board.Counter("nic0.aq.commands"), 2u);

  // Turned off, the ring is not followed; turned on again, it starts empty.
  queue.Place(2, 0x0001);
  file.Write(kSendLength, 0);
  file.Write(kSendTail, 3);
  board.Advance(100000);
  EXPECT_EQ(board.Counter("nic0.aq.commands"), 2u);
  file.Write(kSendLength, kEntries | Q::kLengthEnable);
  EXPECT_EQ(file.Read(kSendHead), 0u);
  EXPECT_EQ(file.Read(kSendTail), 0u);
}

TEST(QuarvModelTest, BuffersAnswersAndEvents) {
  nic_test::NicBoard board(Ini());
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &file = board.Registers();
  QuarvQueue queue(file, memory);
  queue.TurnOn();
  // A capability list into a buffer too short, then into one long enough.
  queue.Place(0, 0x000A, 0x7000, 64);
  queue.Place(1, 0x000A, 0x7000, 96);
  file.Write(kSendTail, 2);
  board.Advance(100000);
  EXPECT_EQ(memory.U16(queue.Send(0)), 0x7007) << "with the error bit";
  EXPECT_EQ(memory.U16(queue.Send(0) + 6), Q::kRetvalNoMemory);
  EXPECT_EQ(memory.U16(queue.Send(0) + 4), 96) << "the length it needs";
  EXPECT_EQ(memory.U16(queue.Buffer(0)), 0) << "the short buffer is left alone";
  EXPECT_EQ(memory.U16(queue.Send(1) + 6), 0);
  EXPECT_EQ(memory.U32(queue.Send(1) + 20), 3u);
  EXPECT_EQ(memory.U16(queue.Buffer(1)), 0x41);
  EXPECT_EQ(memory.U32(queue.Buffer(1) + 4), 64u);
  EXPECT_EQ(memory.U16(queue.Buffer(1) + 64), 0x63);

  // Events wait for a posted slot: the firmware fills from head up to the tail.
  queue.Place(2, 0x0607);
  memory.Put16(queue.Send(2) + 16, 3);  // link events on
  queue.Place(3, 0x0605);
  file.Write(kSendTail, 4);
  board.Advance(100000);
  EXPECT_EQ(file.Read(kReceiveHead), 0u) << "no slot posted";
  queue.PostReceive(0, 512);
  queue.PostReceive(1, 512);
  file.Write(kReceiveTail, 1);
  EXPECT_EQ(file.Read(kReceiveHead), 1u) << "the down event";
  EXPECT_EQ(memory.U16(queue.Receive(0)), 0x1003);
  EXPECT_EQ(memory.U16(queue.Receive(0) + 2), 0x0607);
  EXPECT_EQ(memory.U16(queue.Receive(0) + 4), 0) << "no message";
  EXPECT_EQ(memory.At(queue.Receive(0))[20] & 0x1, 0) << "down";
  EXPECT_EQ(memory.U32(queue.Receive(0) + 28), static_cast<uint32_t>(memory.Address(kBuffers + 0x4000)))
      << "the slot keeps its buffer";
  board.Advance(Q::kLinkRestartNs);
  EXPECT_EQ(file.Read(kReceiveHead), 1u) << "the up event waits: slot 1 is the tail";
  file.Write(kReceiveTail, 2);
  EXPECT_EQ(file.Read(kReceiveHead), 2u);
  EXPECT_EQ(memory.At(queue.Receive(1))[20] & 0x1, 1) << "up";
  EXPECT_EQ(board.Counter("nic0.aq.events"), 2u);
}

TEST(QuarvModelTest, AVirtualFunctionHasTheVfSet) {
  nic_test::NicBoard board(Ini("vf_functions = 1\n"));
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &vf = board.Registers(1, 0, 1);
  EXPECT_EQ(board.Function(1, 0, 1).ConfigRead(0x10, 4), (kBar + (32u << 20)) | 0x4) << "after the PF's range";
  vf.Write(0x7C00, static_cast<uint32_t>(memory.Address(0)));
  vf.Write(0x7800, static_cast<uint32_t>(memory.Address(0) >> 32));
  vf.Write(0x6800, 4 | Q::kLengthEnable);
  memory.Put16(0, 0x6000);
  memory.Put16(2, 0x0001);
  vf.Write(0x8400, 1);
  board.Advance(100000);
  EXPECT_EQ(vf.Read(0x6400), 1u);
  EXPECT_EQ(memory.U16(24), 4) << "the firmware answers the VF's queue too";
  EXPECT_EQ(vf.Read(kSendLength), 0u) << "the PF's sets are not the VF's";
}

TEST(QuarvModelTest, FaultsOfTheAdminQueue) {
  {
    nic_test::NicBoard board(Ini("fault_aq_no_writeback = 1\n"));
    ASSERT_TRUE(board.ok) << board.error;
    HostMemory memory(board.board.machine());
    QuarvQueue queue(board.Registers(), memory);
    queue.TurnOn();
    queue.Place(0, 0x0001);
    board.Registers().Write(kSendTail, 1);
    board.Advance(1000000);
    EXPECT_EQ(board.Registers().Read(kSendHead), 0u);
    EXPECT_EQ(memory.U16(queue.Send(0)), 0x6000);
  }
  nic_test::NicBoard board(Ini("fault_aq_bad_head = 1\nfault_aq_retval = 0x0001:0x0123\n"));
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  QuarvQueue queue(board.Registers(), memory);
  queue.TurnOn();
  queue.Place(0, 0x0001);
  board.Registers().Write(kSendTail, 1);
  board.Advance(1000000);
  EXPECT_EQ(board.Registers().Read(kSendHead), 0x3FFu);
  EXPECT_EQ(board.Registers().Read(kReceiveHead), 0x3FFu);
  EXPECT_EQ(memory.U16(queue.Send(0) + 6), 0x0123);
  EXPECT_EQ(memory.U16(queue.Send(0) + 24), 0) << "the faulted command does nothing else";
}

TEST(QuarvModelTest, ShadowRamTimerAndModeRegisters) {
  nic_test::NicBoard board(Ini("sr_size_code = 2\nnvm_timer_start = 0xFFFFFFF0\nfault_sr_never_done = 3\n"));
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &file = board.Registers();
  EXPECT_EQ(file.Read(Q::kNvmGeneral), 2u << 5 | Q::kAutoloadDone | Q::kAutoloadComplete) << "autoload done";
  EXPECT_EQ(file.Read(Q::kFlashAccess), 0x40u);
  EXPECT_EQ(file.Read(Q::kSrControl), 0x80000000u) << "idle: done";
  file.Write(Q::kSrControl, 0x18u << 14 | 0x40000000u);
  EXPECT_EQ(file.Read(Q::kSrControl) & 0x80000000u, 0u);
  board.Advance(Q::kSrReadNs);
  EXPECT_EQ(file.Read(Q::kSrControl), 0x80000000u | 0x18u << 14);
  EXPECT_EQ(file.Read(Q::kSrData), static_cast<uint32_t>(Q::kNvmVersion) << 16);
  file.Write(Q::kSrControl, 0u << 14 | 0x40000000u);
  board.Advance(Q::kSrReadNs);
  EXPECT_EQ(file.Read(Q::kSrData), static_cast<uint32_t>(Q::kNvmControlWord) << 16);
  EXPECT_EQ(board.Registers().Read(Q::kSrControl), 0x80000000u) << "the register is the device's";
  file.Write(Q::kSrControl, 1u << 14 | 0x40000000u);
  board.Advance(1000000000);
  EXPECT_EQ(file.Read(Q::kSrControl) & 0x80000000u, 0u) << "the third read never finishes";
  EXPECT_EQ(board.Counter("nic0.nvm.sr_reads"), 3u);

  // 500 ticks a millisecond, 32 bits wide.
  nic_test::NicBoard timer(Ini("nvm_timer_start = 0xFFFFFFF0\nblank_nvm = 1\n"));
  ASSERT_TRUE(timer.ok) << timer.error;
  const uint32_t t0 = timer.Registers().Read(Q::kTimer);
  timer.Advance(2000000);
  EXPECT_EQ(timer.Registers().Read(Q::kTimer) - t0, 1000u);
  EXPECT_LT(timer.Registers().Read(Q::kTimer), t0) << "wrapped";
  EXPECT_EQ(timer.Registers().Read(Q::kFlashAccess), 0u) << "blank NVM";
}

TEST(QuarvModelTest, PfResetClearsAfterAMillisecondAndStopsTheRings) {
  nic_test::NicBoard board(Ini("functions = 2\n"));
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &pf0 = board.Registers(), &pf1 = board.Registers(1, 0, 1);
  pf0.Write(kSendLength, 8 | Q::kLengthEnable);
  pf1.Write(kSendLength, 8 | Q::kLengthEnable);
  pf0.Write(0x80240, 8 | Q::kLengthEnable);
  pf0.Write(Q::kPfReset, 1);
  board.Advance(Q::kPfResetNs - 1000);
  EXPECT_EQ(pf0.Read(Q::kPfReset), 1u);
  board.Advance(1000);
  EXPECT_EQ(pf0.Read(Q::kPfReset), 0u);
  EXPECT_EQ(pf0.Read(kSendLength), 0u);
  EXPECT_EQ(pf0.Read(0x80240), 0u) << "both of the PF's sets";
  EXPECT_EQ(pf1.Read(kSendLength), 8u | Q::kLengthEnable) << "the other PF runs on";

  nic_test::NicBoard stuck(Ini("fault_pfr_stuck = 1\n"));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  stuck.Registers().Write(Q::kPfReset, 1);
  stuck.Advance(1000000000);
  EXPECT_EQ(stuck.Registers().Read(Q::kPfReset), 1u);
}

TEST(QuarvModelTest, ANewBoardStartsFromAMinimalValidNvm) {
  nic_test::NicBoard board(Ini("sr_size_code = 4\nmac_addr = 0x02AABBCCDD00\nspi_flash_size = 0x200000\n"));
  ASSERT_TRUE(board.ok) << board.error;
  std::vector<uint8_t> flash = board.SavedFile("nic0-flash.bin");
  ASSERT_EQ(flash.size(), 0x200000u);
  auto word = [&](uint32_t i) { return static_cast<uint16_t>(flash[2 * i] | flash[2 * i + 1] << 8); };
  EXPECT_EQ(word(0), 0x0040);
  EXPECT_EQ(word(0x18), Q::kNvmVersion);
  const uint32_t block = word(Q::kMacPointerWord) / 2;
  EXPECT_EQ(word(block), 0xAA02);
  EXPECT_EQ(word(block + 2), 0x00DD);
  EXPECT_EQ(word(block + 5), 0x01DD) << "port 1: the address + 1";
  std::vector<uint16_t> shadow(8192);
  for (uint32_t i = 0; i < shadow.size(); ++i) shadow[i] = word(i);
  EXPECT_EQ(sim::QuarvNvm::ChecksumOf(shadow), word(0x3F));
  EXPECT_EQ(flash[0x100000], 0xFF) << "the rest erased";

  // A board that has its NVM keeps it.
  flash[0x10] = 0x12;
  nic_test::NicBoard kept(Ini(), {{"nic0-flash.bin", flash}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.SavedFile("nic0-flash.bin")[0x10], 0x12);
}

}  // namespace
