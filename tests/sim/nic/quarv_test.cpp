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

// Matches register_bar in Ini. Function n's 32 MB range starts at kBar + n * 32 MB.
constexpr uint64_t kBar = 0xE0000000;

std::string Ini(const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" +
         lines;
}

// Host memory the device reaches by DMA: rings and buffers of one admin queue.
class HostMemory {
 public:
  // The buffer is 4096-aligned, zeroed, and added to the machine as RAM at its own pointer value,
  // so the device's DMA addresses are plain host pointers. The default 64 KB is a multiple of the
  // alignment, as aligned_alloc requires.
  explicit HostMemory(sim::Machine &machine, size_t size = 64 * 1024) : machine_(machine), size_(size) {
    bytes_ = static_cast<uint8_t *>(std::aligned_alloc(4096, size));
    std::memset(bytes_, 0, size);
    machine_.AddRam(Address(0), size);
  }
  // The range is removed from the machine before the memory is freed, so the device cannot reach
  // freed bytes.
  ~HostMemory() {
    machine_.RemoveRam(Address(0));
    std::free(bytes_);
  }
  uint64_t Address(size_t offset) const { return reinterpret_cast<uint64_t>(bytes_) + offset; }
  uint8_t *At(size_t offset) { return bytes_ + offset; }
  // Assembles the value little-endian from single bytes; U32 joins two U16 halves the same way.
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
// Descriptors are 32 bytes, so 8 entries take 256 bytes of each ring. Send slot i's buffer sits at
// 0x2000 + 0x400 * i, and receive slot i's at 0x6000 + 0x400 * i, all inside the default 64 KB.
constexpr size_t kSendRing = 0, kReceiveRing = 0x1000, kBuffers = 0x2000, kEntries = 8;

class QuarvQueue {
 public:
  QuarvQueue(NicRegisterFile &file, HostMemory &memory) : file_(file), memory_(memory) {}
  // Writes the bases before the lengths, so each ring already has its address when the enable bit
  // arrives with the length.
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
    // Descriptor layout as this test uses it: flags at 0, opcode at 2, data length at 4, return
    // value at 6, parameters from 16, and the buffer address high at 24 and low at 28.
    const size_t at = kSendRing + 32 * index;
    std::memset(memory_.At(at), 0, 32);
    memory_.Put16(at, flags);
    memory_.Put16(at + 2, opcode);
    memory_.Put16(at + 4, length);
    // With no buffer, bytes 24-31 stay zero from the memset.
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
    // Flags 0x1000 mark a posted slot; the firmware's event comes back with 0x1003 (see
    // BuffersAnswersAndEvents).
    memory_.Put16(at, 0x1000);
    memory_.Put16(at + 4, length);
    // Receive buffers start 0x4000 past kBuffers, clear of the eight send buffers.
    const uint64_t buffer = memory_.Address(kBuffers + 0x4000 + 0x400 * index);
    memory_.Put32(at + 24, static_cast<uint32_t>(buffer >> 32));
    memory_.Put32(at + 28, static_cast<uint32_t>(buffer));
  }
  // These return offsets into HostMemory, for use with its accessors, not bus addresses.
  size_t Send(uint32_t index) const { return kSendRing + 32 * index; }
  size_t Receive(uint32_t index) const { return kReceiveRing + 32 * index; }
  size_t Buffer(uint32_t index) const { return kBuffers + 0x400 * index; }

 private:
  NicRegisterFile &file_;
  HostMemory &memory_;
};

// Function 1's BAR sits 32 MB above function 0's, with bit 2 marking a 64-bit memory BAR. Sizing
// reads 0xFE000004, whose address bits give 0x02000000 (32 MB). The MSI-X BAR at 0x1C reads
// 0xFFFF8000, giving 0x8000 (32 KB).
TEST(QuarvModelTest, ThirtyTwoMegabyteRangesAtTheirStep) {
  nic_test::NicBoard board(Ini("functions = 2\n"));
  ASSERT_TRUE(board.ok) << board.error;
  sim::NicFunction &f0 = board.Function(1, 0, 0), &f1 = board.Function(1, 0, 1);
  EXPECT_EQ(f0.ConfigRead(0x10, 4), kBar | 0x4) << "64-bit memory BAR";
  EXPECT_EQ(f1.ConfigRead(0x10, 4), (kBar + (32u << 20)) | 0x4);
  EXPECT_EQ(f0.ConfigRead(0x14, 4), 0u);
  // Decode is turned off so the all-ones sizing pattern is never live as an address.
  f0.ConfigWrite(0x04, 2, 0);  // sized with decode off
  f0.ConfigWrite(0x10, 4, 0xFFFFFFFF);
  EXPECT_EQ(f0.ConfigRead(0x10, 4), 0xFE000004u) << "32 MB";
  f0.ConfigWrite(0x1C, 4, 0xFFFFFFFF);
  EXPECT_EQ(f0.ConfigRead(0x1C, 4), 0xFFFF8000u) << "the MSI-X BAR: 32 KB";
  f0.ConfigWrite(0x10, 4, static_cast<uint32_t>(kBar));
  f0.ConfigWrite(0x1C, 4, 0xF7E20000);
  // Restores the BARs, then sets memory decode and bus mastering (command bits 1 and 2).
  f0.ConfigWrite(0x04, 2, 0x6);

  NicRegisterFile &file1 = board.Registers(1, 0, 1);
  file1.Write(kSendBaseLow, 0x12345000);
  // Reading through the bus at function 1's range finds the value, while the same offset in
  // function 0's range reads zero.
  EXPECT_EQ(CpuReadPhysical32(kBar + (32u << 20) + kSendBaseLow), 0x12345000u) << "function 1's own space";
  EXPECT_EQ(CpuReadPhysical32(kBar + kSendBaseLow), 0u);
  // Taken before the two probes below, each of which hits no register and adds one to the counter.
  const uint64_t unclaimed = board.Counter("nic0.reg.unclaimed");
  EXPECT_EQ(CpuReadPhysical32(kBar + (32u << 20) - 4), 0u) << "the space's last word: nothing there";
  EXPECT_EQ(CpuReadPhysical32(kBar + 0x1201C), 0u) << "no bit-banged flash port";
  EXPECT_EQ(board.Counter("nic0.reg.unclaimed"), unclaimed + 2);
  EXPECT_EQ(board.Registers().Size(), 32u << 20);
}

// Each case sets one invalid key, and the error text must name the key. For the gigabit and family
// cases, the named key is quarv.
TEST(QuarvModelTest, BoardKeysThatStopThePowerOn) {
  struct Case {
    const char *lines;
    const char *key;
  } cases[] = {
      {"register_bar = 0xE1000000\n", "register_bar"}, {"gigabit = pcie\n", "quarv"},
      {"family = tundo\n", "quarv"},                   {"sr_size_code = 7\n", "sr_size_code"},
      {"fw_version = 4\n", "fw_version"},              {"fault_aq_retval = 0x106\n", "fault_aq_retval"},
      {"msix_bar = 0xE0100000\n", "msix_bar"},         {"mac_addr = 0x1000000000000\n", "mac_addr"},
      {"pf_count = 32\n", "pf_count"},
  };
  for (const Case &c : cases) {
    // No [flash] section here, unlike Ini; each case supplies only the [nic0] lines.
    nic_test::NicBoard board("[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" + std::string(c.lines));
    EXPECT_FALSE(board.ok) << c.lines;
    EXPECT_NE(board.error.find(c.key), std::string::npos) << board.error;
  }
}

// With fw_latency_us = 30, at 29 µs (Advance counts ns) nothing is taken; at 30 µs both commands
// are done together and the head reaches 2. Flags go from 0x6000 to 0x6003. Opcode 0x0001 fills
// words 24-30 with 4, 2, 1 and 0, while 0x0A06, which the firmware does not serve, keeps its
// parameter 0xCAFE.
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
  // A zero length disables the ring, so the tail write that follows starts nothing and the counter
  // stays at 2.
  file.Write(kSendLength, 0);
  file.Write(kSendTail, 3);
  board.Advance(100000);
  EXPECT_EQ(board.Counter("nic0.aq.commands"), 2u);
  // Enabling again resets head and tail to 0, so slot 2's command is never taken.
  file.Write(kSendLength, kEntries | Q::kLengthEnable);
  EXPECT_EQ(file.Read(kSendHead), 0u);
  EXPECT_EQ(file.Read(kSendTail), 0u);
}

// A buffer shorter than the reply fails with kRetvalNoMemory and the error flag (0x7007). The
// needed length, 96, is written back into the data length, and the short buffer is not touched.
// The same command with 96 bytes succeeds.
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
  // Parameter 3 at offset 16 turns link events on, per the inline comment.
  memory.Put16(queue.Send(2) + 16, 3);  // link events on
  queue.Place(3, 0x0605);
  file.Write(kSendTail, 4);
  board.Advance(100000);
  // Events that have nothing to go into wait; no receive slot is posted yet.
  EXPECT_EQ(file.Read(kReceiveHead), 0u) << "no slot posted";
  queue.PostReceive(0, 512);
  queue.PostReceive(1, 512);
  // The tail is written with no Advance, and the head moves at once: queued events fill posted
  // slots as soon as the tail makes room. Tail 1 exposes only slot 0.
  file.Write(kReceiveTail, 1);
  EXPECT_EQ(file.Read(kReceiveHead), 1u) << "the down event";
  EXPECT_EQ(memory.U16(queue.Receive(0)), 0x1003);
  EXPECT_EQ(memory.U16(queue.Receive(0) + 2), 0x0607);
  EXPECT_EQ(memory.U16(queue.Receive(0) + 4), 0) << "no message";
  EXPECT_EQ(memory.At(queue.Receive(0))[20] & 0x1, 0) << "down";
  // The event is written over the descriptor, but the buffer address at 28 is left as posted.
  EXPECT_EQ(memory.U32(queue.Receive(0) + 28), static_cast<uint32_t>(memory.Address(kBuffers + 0x4000)))
      << "the slot keeps its buffer";
  board.Advance(1000000000);  // link_up_ms (1000)
  EXPECT_EQ(file.Read(kReceiveHead), 1u) << "the up event waits: slot 1 is the tail";
  // Moving the tail to 2 releases slot 1, and the waiting up event lands there immediately.
  file.Write(kReceiveTail, 2);
  EXPECT_EQ(file.Read(kReceiveHead), 2u);
  EXPECT_EQ(memory.At(queue.Receive(1))[20] & 0x1, 1) << "up";
  EXPECT_EQ(board.Counter("nic0.aq.events"), 2u);
}

// A VF's queue set lives at its own offsets: base low 0x7C00, base high 0x7800, length 0x6800,
// tail 0x8400, head 0x6400. Its range comes right after the PF's 32 MB.
TEST(QuarvModelTest, AVirtualFunctionHasTheVfSet) {
  nic_test::NicBoard board(Ini("vf_functions = 1\n"));
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &vf = board.Registers(1, 0, 1);
  EXPECT_EQ(board.Function(1, 0, 1).ConfigRead(0x10, 4), (kBar + (32u << 20)) | 0x4) << "after the PF's range";
  vf.Write(0x7C00, static_cast<uint32_t>(memory.Address(0)));
  vf.Write(0x7800, static_cast<uint32_t>(memory.Address(0) >> 32));
  // A ring of four entries, enabled.
  vf.Write(0x6800, 4 | Q::kLengthEnable);
  memory.Put16(0, 0x6000);
  memory.Put16(2, 0x0001);
  vf.Write(0x8400, 1);
  board.Advance(100000);
  EXPECT_EQ(vf.Read(0x6400), 1u);
  EXPECT_EQ(memory.U16(24), 4) << "the firmware answers the VF's queue too";
  // The PF's primary length register reads zero on the VF, because the VF does not have the PF's
  // sets.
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
  // fault_aq_bad_head makes both head registers read 0x3FF. fault_aq_retval maps opcode 0x0001 to
  // return value 0x0123 and skips its reply, so word 24 stays 0 instead of 4.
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

// sr_size_code 2 shows in kNvmGeneral at bit 5. A read starts by writing the word number at bit 14
// with bit 30. The done bit (31) clears until kSrReadNs has passed, and the word then arrives in
// the upper 16 bits of kSrData. Word 0x18 holds kNvmVersion and word 0 holds kNvmControlWord.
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
  // fault_sr_never_done = 3 makes this third read hang for a full second; it is still counted,
  // which gives 3.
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
  // A blank NVM reads 0 here, where the earlier board read 0x40.
  EXPECT_EQ(timer.Registers().Read(Q::kFlashAccess), 0u) << "blank NVM";
}

// The reset bit reads 1 until kPfResetNs has passed. It then clears both of this PF's queue sets
// (the primary one and the one at 0x80240), and PF 1's ring keeps running.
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

  // fault_pfr_stuck keeps the reset bit set for a full second.
  nic_test::NicBoard stuck(Ini("fault_pfr_stuck = 1\n"));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  stuck.Registers().Write(Q::kPfReset, 1);
  stuck.Advance(1000000000);
  EXPECT_EQ(stuck.Registers().Read(Q::kPfReset), 1u);
}

// The saved image is as large as spi_flash_size. MAC 02:AA:BB:CC:DD:00 is stored as little-endian
// words 0xAA02, 0xCCBB and 0x00DD, and port 1's copy three words later ends 0x01DD. Word 0x3F
// holds the checksum of the first 8192 words.
TEST(QuarvModelTest, ANewBoardStartsFromAMinimalValidNvm) {
  nic_test::NicBoard board(Ini("sr_size_code = 4\nmac_addr = 0x02AABBCCDD00\nspi_flash_size = 0x200000\n"));
  ASSERT_TRUE(board.ok) << board.error;
  std::vector<uint8_t> flash = board.SavedFile("nic0-flash.bin");
  ASSERT_EQ(flash.size(), 0x200000u);
  auto word = [&](uint32_t i) { return static_cast<uint16_t>(flash[2 * i] | flash[2 * i + 1] << 8); };
  EXPECT_EQ(word(0), 0x0040);
  EXPECT_EQ(word(0x18), Q::kNvmVersion);
  // The pointer word is halved to give a word index into the image.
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
  // Handing the saved file to a new board keeps it: the changed byte at 0x10 survives instead of
  // being regenerated.
  nic_test::NicBoard kept(Ini(), {{"nic0-flash.bin", flash}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.SavedFile("nic0-flash.bin")[0x10], 0x12);
}

// Runs the commands placed in send slots first up to (not including) last.
void RunCommands(nic_test::NicBoard &board, NicRegisterFile &file, uint32_t last) {
  // The firmware takes slots from the head up to this tail; 1,000,000 ns then pass so the commands
  // can finish.
  file.Write(kSendTail, last);
  board.Advance(1000000);
}

// A reset triggered through PF 1 shows on PF 0, because status and trigger are single device-wide
// registers. It disables every function's rings but keeps their bases, and drops the firmware's
// filters but keeps the alternate RAM. Load status returns to 0x8 at 200 ms, and the status clears
// 300 ms later, at 500 ms.
TEST(QuarvModelTest, CoreAndGlobalResetsStopEveryRingAndReportTheirEnd) {
  struct Case {
    const char *name;
    uint32_t trigger;
    const char *counter;
  } cases[] = {{"core", Q::kResetCore, "nic0.resets.core"}, {"global", Q::kResetGlobal, "nic0.resets.global"}};
  for (const Case &c : cases) {
    nic_test::NicBoard board(Ini("functions = 2\n"));
    ASSERT_TRUE(board.ok) << board.error;
    HostMemory memory(board.board.machine());
    NicRegisterFile &pf0 = board.Registers(), &pf1 = board.Registers(1, 0, 1);
    QuarvQueue queue(pf0, memory);
    queue.TurnOn();
    pf1.Write(0x802C0, 8 | Q::kLengthEnable);
    // A filter and an alternate-RAM word before the reset.
    queue.Place(0, 0x0250, 0x7400, 16);
    memory.Put16(queue.Send(0) + 16, 1);
    memory.Put16(queue.Send(0) + 18, 0x8200);
    memory.At(queue.Buffer(0))[5] = 0x42;
    // Writes 0xABCD to alternate RAM word 7. The second address, 0xFFFFFFFF, adds no second write.
    queue.Place(1, 0x0900);
    memory.Put32(queue.Send(1) + 16, 7);
    memory.Put32(queue.Send(1) + 20, 0xABCD);
    memory.Put32(queue.Send(1) + 24, 0xFFFFFFFF);
    RunCommands(board, pf0, 2);
    EXPECT_EQ(pf0.Read(Q::kNvmLoadStatus), 0x8u) << c.name << ": the core is up";

    pf1.Write(Q::kResetTrigger, c.trigger);
    EXPECT_EQ(board.Counter(c.counter), 1u) << c.name;
    EXPECT_EQ(pf0.Read(Q::kResetStatus), c.trigger) << c.name << ": one register for every function";
    EXPECT_EQ(pf0.Read(Q::kResetTrigger), c.trigger) << c.name;
    EXPECT_EQ(pf0.Read(Q::kNvmLoadStatus), 0u) << c.name;
    EXPECT_EQ(pf0.Read(kSendLength), 0u) << c.name;
    EXPECT_EQ(pf0.Read(kReceiveLength), 0u) << c.name;
    EXPECT_EQ(pf1.Read(0x802C0), 0u) << c.name << ": every function's sets";
    EXPECT_EQ(pf0.Read(kSendBaseLow), static_cast<uint32_t>(memory.Address(kSendRing))) << c.name << ": bases kept";
    sim::QuarvState state;
    // Reads the device state of nic 0 directly, bypassing the bus.
    ASSERT_TRUE(sim::QuarvSnapshot(board.board.machine(), 0, &state));
    EXPECT_TRUE(state.filters[0x200].empty()) << c.name << ": the firmware forgot the filters";
    EXPECT_EQ(state.alternate_ram[7], 0xABCDu) << c.name << ": the alternate RAM stays";

    // 1 µs short of 200 ms, the core is still down.
    board.Advance(200000000 - 1000);
    EXPECT_EQ(pf0.Read(Q::kNvmLoadStatus), 0u) << c.name;
    board.Advance(1000);
    EXPECT_EQ(pf0.Read(Q::kNvmLoadStatus), 0x8u) << c.name << ": core done after 200 ms";
    EXPECT_EQ(pf0.Read(Q::kResetStatus), c.trigger) << c.name;
    board.Advance(300000000);
    EXPECT_EQ(pf0.Read(Q::kResetStatus), 0u) << c.name << ": no longer busy after 500 ms";
    EXPECT_EQ(pf0.Read(Q::kResetTrigger), 0u) << c.name;
  }
}

// With both trigger bits set, only the global reset is counted. fault_reset_stuck keeps the status
// bit set, and fault_core_reset_never_done keeps load status at 0, even after 100 s.
TEST(QuarvModelTest, ResetFaultsAndTimes) {
  nic_test::NicBoard board(Ini("fault_reset_stuck = 1\nfault_core_reset_never_done = 1\nreset_ms = 10\n"));
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &file = board.Registers();
  file.Write(Q::kResetTrigger, Q::kResetGlobal | Q::kResetCore);
  EXPECT_EQ(board.Counter("nic0.resets.global"), 1u) << "the global reset wins";
  EXPECT_EQ(board.Counter("nic0.resets.core"), 0u);
  board.Advance(100000000000);
  EXPECT_EQ(file.Read(Q::kResetStatus), Q::kResetGlobal) << "stuck";
  EXPECT_EQ(file.Read(Q::kNvmLoadStatus), 0u) << "never done";

  // The times follow the keys: load status returns at core_reset_ms (5 ms), and the status clears
  // at reset_ms (10 ms).
  nic_test::NicBoard quick(Ini("reset_ms = 10\ncore_reset_ms = 5\n"));
  ASSERT_TRUE(quick.ok) << quick.error;
  quick.Registers().Write(Q::kResetTrigger, Q::kResetCore);
  quick.Advance(5000000);
  EXPECT_EQ(quick.Registers().Read(Q::kNvmLoadStatus), 0x8u);
  EXPECT_EQ(quick.Registers().Read(Q::kResetStatus), Q::kResetCore);
  quick.Advance(5000000);
  EXPECT_EQ(quick.Registers().Read(Q::kResetStatus), 0u);
}

TEST(QuarvModelTest, DeviceAndPfRegisters) {
  nic_test::NicBoard board(Ini("functions = 2\n"));
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &pf0 = board.Registers(), &pf1 = board.Registers(1, 0, 1);
  // Each PF gets 64 queues: first queue in the low bits, last from bit 16. So 0x3F0000 is 0-63 and
  // 0x7F0040 is 64-127.
  EXPECT_EQ(pf0.Read(Q::kQueueAlloc), 0x3F0000u) << "queues 0-63";
  EXPECT_EQ(pf1.Read(Q::kQueueAlloc), 0x7F0040u) << "queues 64-127";
  EXPECT_EQ(pf1.Read(Q::kPortNumber), 1u);
  EXPECT_EQ(pf0.Read(Q::kFilterCapacityA), 4096u);
  EXPECT_EQ(pf0.Read(Q::kFilterCapacityB), 0x10000u);
  EXPECT_EQ(pf0.Read(Q::kPfCount), 2u) << "the number of functions";
  EXPECT_EQ(pf0.Read(Q::kMfpMode), 0u);
  EXPECT_EQ(pf0.Read(Q::kNvmGeneral) & (Q::kAutoloadDone | Q::kAutoloadComplete), Q::kAutoloadDone | Q::kAutoloadComplete);
  // Device-wide registers are one register; the PF's own are its own.
  pf0.Write(Q::kHwConfigA, 0x11);
  // A write through PF 1 to kPfEnable + 4 reads back on PF 0, so that register is one for the
  // device.
  pf1.Write(Q::kPfEnable + 4, 0x80000000);
  EXPECT_EQ(pf1.Read(Q::kHwConfigA), 0x11u);
  EXPECT_EQ(pf0.Read(Q::kPfEnable + 4), 0x80000000u);
  // kFilterControl is per PF: PF 1 still reads zero.
  pf0.Write(Q::kFilterControl, 0xC0000);
  EXPECT_EQ(pf1.Read(Q::kFilterControl), 0u);
  pf0.Write(Q::kQueueAlloc, 0);
  EXPECT_EQ(pf0.Read(Q::kQueueAlloc), 0x3F0000u) << "read-only";
  // A PF reset is counted.
  pf1.Write(Q::kPfReset, 1);
  EXPECT_EQ(board.Counter("nic0.resets.pf"), 1u);

  // queues = 0 leaves no allocation. hash_capacity 0x5FFFFFF keeps its low 26 bits (0x1FFFFFF).
  // fault_autoload clears both autoload bits.
  nic_test::NicBoard other(Ini("queues = 0\npf_count = 4\nmfp_mode = 1\nfcoe_filters_max = 0x100\n"
                               "hash_capacity = 0x5FFFFFF\nfault_autoload = 1\n"));
  ASSERT_TRUE(other.ok) << other.error;
  NicRegisterFile &file = other.Registers();
  EXPECT_EQ(file.Read(Q::kQueueAlloc), 0u) << "no queues";
  EXPECT_EQ(file.Read(Q::kPfCount), 4u);
  EXPECT_EQ(file.Read(Q::kMfpMode), 0x2u);
  EXPECT_EQ(file.Read(Q::kFilterCapacityA), 0x100u);
  EXPECT_EQ(file.Read(Q::kFilterCapacityB), 0x1FFFFFFu) << "26 bits";
  EXPECT_EQ(file.Read(Q::kNvmGeneral) & (Q::kAutoloadDone | Q::kAutoloadComplete), 0u) << "autoload failed";
}

// With tools_aq_busy, the set at 0x80240 starts enabled and the primary set free. A PF reset
// leaves that set alone; a core reset clears it at once, with no Advance.
TEST(QuarvModelTest, AnotherToolsAlternateQueueShowsUntilACoreReset) {
  nic_test::NicBoard board(Ini("tools_aq_busy = 1\n"));
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &file = board.Registers();
  EXPECT_EQ(file.Read(0x80240), Q::kLengthEnable);
  EXPECT_EQ(file.Read(kSendLength), 0u) << "the primary set is free";
  file.Write(Q::kPfReset, 1);
  board.Advance(Q::kPfResetNs);
  EXPECT_EQ(file.Read(0x80240), Q::kLengthEnable) << "a PF reset does not end the other tool's ring";
  file.Write(Q::kResetTrigger, Q::kResetCore);
  EXPECT_EQ(file.Read(0x80240), 0u);
}

TEST(QuarvModelTest, SwitchElementsAndVsiParameters) {
  nic_test::NicBoard board(Ini("functions = 2\n"));
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &pf1 = board.Registers(1, 0, 1);
  QuarvQueue queue(pf1, memory);
  queue.TurnOn();
  // A 512-byte buffer takes the 16-byte header and three 16-byte element records. Slot 3's 48
  // bytes fall short of 16 + 3 * 16 = 64, which gives kRetvalNoMemory.
  queue.Place(0, 0x0200, 0x7000, 512);
  queue.Place(1, 0x0212, 0x7000, 128);
  memory.Put16(queue.Send(1) + 16, 513);
  queue.Place(2, 0x0212, 0x7000, 128);
  memory.Put16(queue.Send(2) + 16, 514);  // no such VSI
  queue.Place(3, 0x0200, 0x7000, 48);     // too short
  RunCommands(board, pf1, 4);
  const size_t reply = queue.Buffer(0);
  EXPECT_EQ(memory.U16(queue.Send(0) + 6), 0);
  EXPECT_EQ(memory.U16(reply), 3) << "reported";
  EXPECT_EQ(memory.U16(reply + 2), 3) << "total";
  struct Element {
    uint8_t type;
    uint16_t seid, uplink, downlink;
  } expected[] = {{1, 2, 0, 17}, {2, 17, 513, 2}, {19, 513, 17, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    // Records start 16 bytes in: type byte at 0, SEID at 2, uplink at 4, downlink at 6.
    const size_t at = reply + 16 + 16 * i;
    EXPECT_EQ(memory.At(at)[0], expected[i].type) << i;
    EXPECT_EQ(memory.U16(at + 2), expected[i].seid) << i;
    EXPECT_EQ(memory.U16(at + 4), expected[i].uplink) << i;
    EXPECT_EQ(memory.U16(at + 6), expected[i].downlink) << i;
  }
  EXPECT_EQ(memory.U16(queue.Send(1) + 6), 0);
  EXPECT_EQ(memory.U16(queue.Send(1) + 16), 513);
  // For SEID 513 the reply carries VSI number 1 at 18 and 0x101 at buffer offset 0x60. SEID 514
  // has no VSI and fails with kRetvalBadArgument.
  EXPECT_EQ(memory.U16(queue.Send(1) + 18), 1) << "VSI number";
  EXPECT_EQ(memory.U16(queue.Buffer(1) + 0x60), 0x101) << "queue-set handle";
  EXPECT_EQ(memory.U16(queue.Send(2) + 6), Q::kRetvalBadArgument);
  EXPECT_EQ(memory.U16(queue.Send(3) + 6), Q::kRetvalNoMemory);

  // The fault inflates the reported count to 40, yet only three records are written: the fourth
  // record's first byte, at 16 + 48, stays 0.
  nic_test::NicBoard claims(Ini("fault_switch_count = 40\n"));
  ASSERT_TRUE(claims.ok) << claims.error;
  HostMemory claims_memory(claims.board.machine());
  QuarvQueue claims_queue(claims.Registers(), claims_memory);
  claims_queue.TurnOn();
  claims_queue.Place(0, 0x0200, 0x7000, 512);
  RunCommands(claims, claims.Registers(), 1);
  EXPECT_EQ(claims_memory.U16(claims_queue.Buffer(0)), 40);
  EXPECT_EQ(claims_memory.At(claims_queue.Buffer(0) + 16 + 48)[0], 0) << "still three elements";
}

TEST(QuarvModelTest, MacVlanFiltersAreKeptPerVsi) {
  nic_test::NicBoard board(Ini());
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &file = board.Registers();
  QuarvQueue queue(file, memory);
  queue.TurnOn();
  // Slot n's filter elements: the address 02:00:00:00:00:k for entry k, VLAN v.
  auto filters = [&](uint32_t slot, uint16_t opcode, uint16_t seid, uint32_t count, uint32_t first, uint16_t vlan = 0) {
    queue.Place(slot, opcode, 0x7400, static_cast<uint16_t>(16 * count));
    memory.Put16(queue.Send(slot) + 16, static_cast<uint16_t>(count));
    memory.Put16(queue.Send(slot) + 18, seid);
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t *e = memory.At(queue.Buffer(slot) + 16 * k);
      e[0] = 0x02;
      e[5] = static_cast<uint8_t>(first + k);
      memory.Put16(queue.Buffer(slot) + 16 * k + 6, vlan);
    }
  };
  // Traced: slot 0 holds {01, 02}; slot 1 adds only 03; slot 2 adds 02 on VLAN 7; slot 3 removes
  // 01 and 02 on VLAN 0. That leaves 03/0 and 02/7, so slot 4's 2 + 63 = 65 exceeds 64 and is
  // refused whole.
  filters(0, 0x0250, 0x8200, 2, 1);
  filters(1, 0x0250, 0x8200, 2, 2);      // one new, one held already
  filters(2, 0x0250, 0x8200, 1, 2, 7);   // another VLAN: another filter
  filters(3, 0x0251, 0x8200, 2, 1);      // removes 02:..:01 and 02:..:02 on VLAN 0
  filters(4, 0x0250, 0x8200, 63, 100);   // 2 held + 63 > 64: refused whole
  filters(5, 0x0250, 0x0200, 1, 9);      // SEID without its valid bit
  filters(6, 0x0250, 0x8201, 1, 9);      // no such VSI
  RunCommands(board, file, 7);
  for (uint32_t slot : {0u, 1u, 2u, 3u})
    EXPECT_EQ(memory.U16(queue.Send(slot) + 6), 0) << slot;
  EXPECT_EQ(memory.U16(queue.Send(4) + 6), Q::kRetvalNoSpace);
  EXPECT_EQ(memory.U16(queue.Send(5) + 6), Q::kRetvalBadArgument);
  EXPECT_EQ(memory.U16(queue.Send(6) + 6), Q::kRetvalBadArgument);
  sim::QuarvState state;
  ASSERT_TRUE(sim::QuarvSnapshot(board.board.machine(), 0, &state));
  const std::vector<sim::QuarvFilter> expected = {{0x020000000003, 0}, {0x020000000002, 7}};
  EXPECT_EQ(state.filters[0x200], expected);
}

TEST(QuarvModelTest, AlternateRamWordsAndBlocks) {
  nic_test::NicBoard board(Ini());
  ASSERT_TRUE(board.ok) << board.error;
  HostMemory memory(board.board.machine());
  NicRegisterFile &file = board.Registers();
  QuarvQueue queue(file, memory);
  queue.TurnOn();
  // The four 32-bit parameters at offsets 16, 20, 24 and 28.
  auto params = [&](uint32_t slot, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    memory.Put32(queue.Send(slot) + 16, a);
    memory.Put32(queue.Send(slot) + 20, b);
    memory.Put32(queue.Send(slot) + 24, c);
    memory.Put32(queue.Send(slot) + 28, d);
  };
  queue.Place(0, 0x0900);
  // Two address/value pairs: word 41 gets 0x80000001 and word 38 gets 0x80000000.
  params(0, 41, 0x80000001, 38, 0x80000000);
  queue.Place(1, 0x0901, 0x7400, 8);
  // A block write of 2 words from 2046, fed from the buffer, fills words 2046 and 2047 of the
  // 2048.
  memory.Put32(queue.Send(1) + 16, 2046);
  memory.Put32(queue.Send(1) + 20, 2);
  memory.Put32(queue.Buffer(1), 0x1111);
  memory.Put32(queue.Buffer(1) + 4, 0x2222);
  queue.Place(2, 0x0902);
  // A read of word 41 returns its value at offset 20.
  params(2, 41, 0, 0xFFFFFFFF, 0x5A5A);
  queue.Place(3, 0x0903, 0x7400, 12);
  // A block read of 3 words from 37 returns 0, 0x80000000 and 0.
  memory.Put32(queue.Send(3) + 16, 37);
  memory.Put32(queue.Send(3) + 20, 3);
  queue.Place(4, 0x0900);
  params(4, 5, 1, 2048, 1);  // the second address is past the RAM: nothing written
  queue.Place(5, 0x0901, 0x7400, 8);
  // 2047 + 2 runs past word 2047, so this fails and words 2046-2047 keep slot 1's values.
  memory.Put32(queue.Send(5) + 16, 2047);
  memory.Put32(queue.Send(5) + 20, 2);
  queue.Place(6, 0x0904);
  RunCommands(board, file, 7);
  EXPECT_EQ(memory.U32(queue.Send(2) + 20), 0x80000001u);
  EXPECT_EQ(memory.U32(queue.Send(2) + 28), 0x5A5Au) << "no second address: left as sent";
  EXPECT_EQ(memory.U32(queue.Buffer(3)), 0u) << "words 37-39: only 38 was written";
  EXPECT_EQ(memory.U32(queue.Buffer(3) + 4), 0x80000000u);
  EXPECT_EQ(memory.U32(queue.Buffer(3) + 8), 0u);
  EXPECT_EQ(memory.U16(queue.Send(4) + 6), Q::kRetvalBadArgument);
  EXPECT_EQ(memory.U16(queue.Send(5) + 6), Q::kRetvalBadArgument);
  // Slot 6's opcode 0x0904 is the one counted as a latch.
  EXPECT_EQ(board.Counter("nic0.altram.latches"), 1u);
  sim::QuarvState state;
  ASSERT_TRUE(sim::QuarvSnapshot(board.board.machine(), 0, &state));
  ASSERT_EQ(state.alternate_ram.size(), 2048u);
  // Slot 4's bad second address refuses the whole command, so its first pair (word 5) is not
  // written either.
  EXPECT_EQ(state.alternate_ram[5], 0u);
  EXPECT_EQ(state.alternate_ram[2046], 0x1111u);
  EXPECT_EQ(state.alternate_ram[2047], 0x2222u);
}

}  // namespace
