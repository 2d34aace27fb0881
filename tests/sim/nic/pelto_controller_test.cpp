// The fast-Ethernet controller model: its control block on both BARs, the command byte, the port
// resets, the command unit walking blocks in host memory, the receive unit filling descriptors,
// the loopbacks, the statistics dump, the link-change latch, the flash write line, the EEPROM
// pins and the PHY behind the MDI control register.
#include "sim/nic/pelto/pelto_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/firmware/firmware.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_eeprom.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::Pelto;

// The MDI values are bit flags in the MDI control register: a read or write operation, and a ready
// bit that the model sets in the reply once the operation is done.
constexpr uint16_t kIoBar = 0xE000;
constexpr uint32_t kMdiRead = 0x08000000u, kMdiWrite = 0x04000000u, kMdiReady = 0x10000000u;
// Both constants are nanoseconds, the unit of the machine's clock.
constexpr uint64_t kUs = 1000, kSecondNs = 1000000000;
// These bits go in a block's command word at offset 2 and are read by the command unit as it walks
// the list.
constexpr uint16_t kCmdSuspend = 0x4000, kCmdEndOfList = 0x8000;
constexpr uint32_t kBlockSize = 2048;

// The first refused case shows this family needs msix_bar = 0. Extra lines are appended inside
// [nic0].
std::string Board(const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = pelto\nmsix_bar = 0\n"
         "vendor_id = 0x8086\ndevice_id = 0x1229\n" +
         lines;
}

class PeltoModel : public nic_test::NicBoard {
 public:
  explicit PeltoModel(const std::string &ini, const nic_test::Files &files = {}) : NicBoard(ini, files) {}
  sim::NicRegisterFile &File() { return Registers(); }
  // The offsets used below are bytes of the control block. 0 is the status: command unit state in
  // bits 7:6 and receive unit state in bits 5:2. 1 is the acknowledge byte, 2 the command byte, 3
  // the interrupt mask, 12 flash control, 14 EEPROM control and 28 general control.
  uint8_t Byte(uint32_t offset) { return static_cast<uint8_t>(File().ReadBytes(offset, 1)); }
  void SetByte(uint32_t offset, uint8_t value) { File().WriteBytes(offset, 1, value); }
  // The pointer must be in place first, because writing the command byte makes the model take the
  // command at once. The high nibble goes to the command unit and the low nibble to the receive
  // unit, as the cu.commands count in the next tests shows.
  void Command(uint8_t command, uint32_t pointer) {
    File().WriteBytes(Pelto::kGeneralPointer, 4, pointer);
    SetByte(2, command);
  }
  // A failed snapshot is reported as a test failure, and the default state is returned.
  sim::PeltoState State() {
    sim::PeltoState state;
    EXPECT_TRUE(sim::PeltoSnapshot(board.machine(), 0, 0, &state));
    return state;
  }
  uint32_t CommandUnit() { return Byte(0) >> 6; }
  // A block of host memory the command unit can reach.
  uint8_t *Block() {
    auto *block = static_cast<uint8_t *>(board.firmware().pool().AllocatePool(kBlockSize));
    std::memset(block, 0, kBlockSize);
    return block;
  }
  // Links in host memory are 32-bit, so only the low 32 bits of the pointer are kept.
  static uint32_t Address(const uint8_t *block) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)); }
  // A block is laid out as: status at 0 (written by the model, never here), command at 2, link at
  // 4 and parameters from 8. A null next gives link 0.
  static void Write(uint8_t *block, uint16_t cmd, const uint8_t *next, const std::vector<uint8_t> &parameters = {}) {
    std::memcpy(block + 2, &cmd, 2);
    uint32_t link = next ? Address(next) : 0;
    std::memcpy(block + 4, &link, 4);
    if (!parameters.empty()) std::memcpy(block + 8, parameters.data(), parameters.size());
  }
  static uint16_t Stat(const uint8_t *block) {
    uint16_t stat;
    std::memcpy(&stat, block, 2);
    return stat;
  }
  // Register number sits in bits 20:16, PHY address in 25:21 and data in 15:0. Waiting 100 us lets
  // the operation finish, so the value read back carries the ready bit.
  uint32_t Mdi(uint32_t command) {
    File().Write(Pelto::kMdiControl, command);
    Advance(100 * kUs);
    return File().Read(Pelto::kMdiControl);
  }
  // A receive frame descriptor of `size` data bytes linked to `next`.
  uint8_t *Rfd(uint16_t cmd, const uint8_t *next, uint16_t size = 2048) {
    uint8_t *rfd = Block();
    Write(rfd, cmd, next);
    std::memcpy(rfd + 14, &size, 2);
    return rfd;
  }
  static uint16_t Count(const uint8_t *rfd) {
    uint16_t count;
    std::memcpy(&count, rfd + 12, 2);
    return count;
  }
  uint32_t ReceiveUnit() { return (Byte(0) >> 2) & 0xF; }
  // Sends one frame through a transmit block that ends the list, and lets it go.
  void Send(const std::vector<uint8_t> &frame) {
    uint8_t *transmit = Block();
    std::vector<uint8_t> parameters = {0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(frame.size()),
                                       static_cast<uint8_t>(0x80 | frame.size() >> 8), 1, 1};
    parameters.insert(parameters.end(), frame.begin(), frame.end());
    Write(transmit, 4 | kCmdEndOfList, transmit, parameters);
    Command(0x10, Address(transmit));
    // This advances one block time plus the wire time of every byte, so the frame has left and any
    // loopback has delivered it.
    Advance(Pelto::kBlockNs + frame.size() * Pelto::kWireNsPerByte);
  }
  // A configure block whose byte 10 (bits 7:6) asks for a loopback.
  void Configure(uint8_t byte10) {
    uint8_t *configure = Block();
    std::vector<uint8_t> map(22, 0);
    map[0] = 22;
    map[10] = byte10;
    Write(configure, 2 | kCmdEndOfList, configure, map);
    Command(0x10, Address(configure));
    Advance(10 * kUs);
  }
};

// Bytes run seed, seed+1, and so on, wrapping past 0xFF.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
  return frame;
}

TEST(PeltoModelTest, BoardsThatAreNoFastEthernetControllerAreRefused) {
  struct Case {
    const char *name;
    std::string ini;
    const char *error;
  } cases[] = {
      {"an MSI-X BAR", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = pelto\n",
       "has no MSI-X table: set msix_bar = 0"},
      {"an SPI EEPROM", Board("eeprom_words = 64\n"), "drives a Microwire EEPROM"},
      {"a gigabit personality too", Board("gigabit = pcie\n"), "cannot both be set"},
  };
  // Each case must fail, and its error text must contain the given fragment.
  for (const Case &c : cases) {
    PeltoModel b(c.ini);
    EXPECT_FALSE(b.ok) << c.name;
    EXPECT_NE(b.error.find(c.error), std::string::npos) << c.name << ": " << b.error;
  }
}

// Port offsets map byte for byte onto the same control block as BAR 0. For example, a 2-byte read
// at +6 returns the pointer's high half, 0x1234.
TEST(PeltoModelTest, TheIoBarDecodesTheControlBlockDirectly) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  sim::Machine &machine = b.board.machine();
  machine.PortWrite(kIoBar + 3, 1, 0xA5);
  EXPECT_EQ(b.Byte(3), 0xA5) << "interrupt mask byte, written through the port";
  b.File().WriteBytes(Pelto::kGeneralPointer, 4, 0x12345678);
  EXPECT_EQ(machine.PortRead(kIoBar + 4, 4), 0x12345678u);
  EXPECT_EQ(machine.PortRead(kIoBar + 6, 2), 0x1234u);
  EXPECT_EQ(machine.ReadPhysical(0xF7E00000 + 4, 4), 0x12345678u) << "the same register on BAR 0";
  EXPECT_EQ(machine.PortRead(kIoBar + 0x14, 4), 0u) << "nothing at 0x14";
}

TEST(PeltoModelTest, TheCommandByteIsTakenAtOnceUnlessStuck) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  b.Command(0x60, 0x1000);
  EXPECT_EQ(b.Byte(2), 0u);
  b.Command(0x06, 0x2000);
  EXPECT_EQ(b.State().command_base, 0x1000u);
  EXPECT_EQ(b.State().receive_base, 0x2000u);
  // 0x01 gives 0x10 in bits 5:2, receive state 4; abort brings it back to 0.
  b.SetByte(2, 0x01);
  EXPECT_EQ(b.Byte(0) & 0x3C, 0x10) << "receive unit ready";
  b.SetByte(2, 0x04);
  EXPECT_EQ(b.Byte(0) & 0x3C, 0x00) << "receive unit aborted";
  EXPECT_EQ(b.Counter("nic0.cu.commands"), 1u) << "only the base load went to the command unit";

  PeltoModel stuck(Board("fault_command_stuck = 1\n"));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  stuck.Command(0x60, 0x1000);
  stuck.Advance(1000 * kUs);
  EXPECT_EQ(stuck.Byte(2), 0x60) << "never taken";
  EXPECT_EQ(stuck.State().command_base, 0u) << "and never carried out";
  EXPECT_EQ(stuck.Counter("nic0.cu.commands"), 0u);
}

TEST(PeltoModelTest, ALateCommandIsTakenAMillisecondLaterAndOnlyThatOne) {
  // The value 2 delays only the second command, by kLateCommandNs. Until that command is taken,
  // byte 2 still shows it and the old base stays. scb.commands counts all three writes, and
  // cu.commands counts the two 0x60 loads.
  PeltoModel b(Board("fault_command_late = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Command(0x60, 0x1000);
  EXPECT_EQ(b.Byte(2), 0u) << "the first is taken at once";
  b.Command(0x60, 0x3000);
  b.Advance(Pelto::kLateCommandNs - 10 * kUs);
  EXPECT_EQ(b.Byte(2), 0x60) << "the second still waits";
  EXPECT_EQ(b.State().command_base, 0x1000u);
  b.Advance(20 * kUs);
  EXPECT_EQ(b.Byte(2), 0u);
  EXPECT_EQ(b.State().command_base, 0x3000u) << "and is carried out when taken";
  b.Command(0x06, 0x2000);
  EXPECT_EQ(b.Byte(2), 0u) << "the third is taken at once";
  EXPECT_EQ(b.Counter("nic0.scb.commands"), 3u);
  EXPECT_EQ(b.Counter("nic0.cu.commands"), 2u);

  // A software reset drops a command still waiting.
  PeltoModel reset(Board("fault_command_late = 1\n"));
  ASSERT_TRUE(reset.ok) << reset.error;
  reset.Command(0x60, 0x1000);
  reset.File().WriteBytes(Pelto::kPort, 4, 0);
  EXPECT_EQ(reset.Byte(2), 0u);
  reset.Advance(2 * Pelto::kLateCommandNs);
  EXPECT_EQ(reset.State().command_base, 0u) << "never carried out";
}

TEST(PeltoModelTest, PortResets) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  // The block suspends and links to itself, so the command unit parks in the suspended state; the
  // receive unit is started and byte 3 masked alongside.
  uint8_t *block = b.Block();
  b.Write(block, kCmdSuspend, block);
  b.Command(0x10, b.Address(block));
  b.SetByte(2, 0x01);
  b.SetByte(3, 0x01);
  b.Advance(10 * kUs);
  ASSERT_EQ(b.CommandUnit(), Pelto::kUnitSuspended);
  b.File().Write(Pelto::kPort, 2);
  EXPECT_EQ(b.Byte(0), 0u) << "selective reset: both units idle";
  EXPECT_EQ(b.Byte(3), 0x01) << "the rest stays";
  EXPECT_EQ(b.File().Read(Pelto::kGeneralPointer), b.Address(block));
  b.File().Write(Pelto::kPort, 0);
  EXPECT_EQ(b.Byte(3), 0x00) << "software reset: interrupts unmasked again";
  EXPECT_EQ(b.File().Read(Pelto::kGeneralPointer), 0u);
  b.File().Write(Pelto::kPort, 3);
  EXPECT_EQ(b.Counter("nic0.port.resets"), 2u) << "function 3 is no reset";
}

// The list is nop, address setup, configure with suspend, and transmit with end of list, whose
// link points back to nop. At 5 us a block: nop ends at 5 us, address at 10, configure at 15. Then
// the resume (0x20) sends the 14-byte frame after another 5 us plus its wire time.
TEST(PeltoModelTest, TheCommandUnitWalksBlocksFiveMicrosecondsEach) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  uint8_t *nop = b.Block(), *address = b.Block(), *configure = b.Block(), *transmit = b.Block();
  b.Write(nop, 0, address);
  b.Write(address, 1, configure, {0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33});
  // The map is 32 bytes of 0x5A, but byte 0 = 0x16 = 22 limits what the unit takes to 22.
  std::vector<uint8_t> map(32, 0x5A);
  map[0] = 0x16;
  b.Write(configure, 2 | kCmdSuspend, transmit, map);
  std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 0x08, 0x06};
  std::vector<uint8_t> parameters = {0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(frame.size()), 0x80, 1, 1};
  for (uint8_t byte : frame) parameters.push_back(byte);
  b.Write(transmit, 4 | kCmdEndOfList, nop, parameters);

  b.Command(0x10, b.Address(nop));
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitActive);
  b.Advance(4 * kUs);
  EXPECT_EQ(b.Stat(nop), 0u) << "a block takes 5 us";
  b.Advance(1 * kUs);
  EXPECT_EQ(b.Stat(nop), 0xA000u);
  EXPECT_EQ(b.Stat(address), 0u);
  b.Advance(10 * kUs);
  EXPECT_EQ(b.Stat(configure), 0xA000u);
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitSuspended) << "suspended after the suspend bit";
  EXPECT_EQ(b.Byte(1) & 0xA0, 0xA0) << "a block completed, the unit left the active state";
  // Writing the set bits back to byte 1 clears them.
  b.SetByte(1, 0xA0);
  EXPECT_EQ(b.Byte(1), 0u) << "acknowledged";
  sim::PeltoState state = b.State();
  EXPECT_EQ(state.station_address, (std::vector<uint8_t>{0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33}));
  EXPECT_EQ(state.configuration, std::vector<uint8_t>(map.begin(), map.begin() + 22)) << "22 bytes, as byte 0 says";
  EXPECT_TRUE(state.frames.empty());

  b.SetByte(2, 0x20);
  b.Advance(5 * kUs);
  EXPECT_EQ(b.Stat(transmit), 0u) << "the frame is on the wire, 80 ns a byte";
  b.Advance(frame.size() * Pelto::kWireNsPerByte);
  EXPECT_EQ(b.Stat(transmit), 0xA000u);
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitIdle) << "idle after the end of the list";
  ASSERT_EQ(b.State().frames.size(), 1u);
  EXPECT_EQ(b.State().frames[0], frame);
  // Setting suspend on the finished nop shows nothing was fetched, since the unit is already idle.
  b.Write(nop, kCmdSuspend, address);
  b.SetByte(2, 0x20);
  b.Advance(20 * kUs);
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitIdle) << "a resume while idle is ignored";
  EXPECT_EQ(b.Counter("nic0.cu.blocks"), 4u);
  EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 1u);
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 1u);
  EXPECT_EQ(b.Counter("nic0.cu.frames"), 1u);
  // The three commands are the start and the two resumes.
  EXPECT_EQ(b.Counter("nic0.cu.commands"), 3u);
}

// The suspend bit is read when a block completes, not when it starts. The first block's bit is
// cleared while it runs, so the unit goes on to the second block, which suspends.
TEST(PeltoModelTest, ASuspendBitClearedBeforeTheBlockCompletesLetsTheUnitRunOn) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  uint8_t *first = b.Block(), *second = b.Block();
  b.Write(first, kCmdSuspend, second);
  b.Write(second, kCmdSuspend, first);
  b.Command(0x10, b.Address(first));
  b.Write(first, 0, second);  // cleared while the unit works on it
  b.Advance(10 * kUs);
  EXPECT_EQ(b.Stat(second), 0xA000u);
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitSuspended);
}

TEST(PeltoModelTest, WithoutBusMasteringTheUnitStops) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  uint8_t *block = b.Block();
  b.Write(block, kCmdSuspend, block);
  sim::NicFunction &function = b.Function();
  // Clearing bit 2 of the PCI command register turns off bus mastering, so the first fetch fails
  // as a DMA fault.
  function.ConfigWrite(0x04, 2, function.ConfigRead(0x04, 2) & ~0x4u);
  b.Command(0x10, b.Address(block));
  b.Advance(10 * kUs);
  EXPECT_EQ(b.Stat(block), 0u);
  EXPECT_EQ(b.CommandUnit(), Pelto::kUnitIdle);
  EXPECT_EQ(b.Counter("nic0.cu.dma_faults"), 1u);
}

// bit() holds DI, raises SK and lowers it. The read is start bit 1 and opcode 10, then 6 address
// bits MSB first for a 64-word part: 5 is 000101. The first five bits come from the loop, the last
// from 5 & 1. Sixteen data bits are then sampled with SK high, MSB first; the file stores 0xC35A
// as 5A C3.
TEST(PeltoModelTest, TheEepromControlByteDrivesTheMicrowirePart) {
  constexpr uint8_t kSk = 0x01, kCs = 0x02, kDi = 0x04, kDo = 0x08;
  std::vector<uint16_t> words(64, 0);
  words[5] = 0xC35A;
  PeltoModel b(Board("eeprom_words = 64\neeprom_kind = microwire\n"), {{"nic0-eeprom.bin", nic_test::LittleEndian(words)}});
  ASSERT_TRUE(b.ok) << b.error;
  auto bit = [&](bool one) {
    uint8_t level = kCs | (one ? kDi : 0);
    b.SetByte(14, level);
    b.SetByte(14, level | kSk);
    b.SetByte(14, level);
  };
  b.SetByte(14, kCs);
  for (bool one : {true, true, false}) bit(one);  // start bit, read
  for (int i = 5; i >= 1; --i) {
    bit((5 >> i) & 1);
    EXPECT_EQ(b.Byte(14) & kDo, kDo) << "the part leaves DO floating while it takes the address";
  }
  bit(5 & 1);
  EXPECT_EQ(b.Byte(14) & kDo, 0) << "the dummy bit after the last address bit";
  uint16_t word = 0;
  for (int i = 0; i < 16; ++i) {
    b.SetByte(14, kCs | kSk);
    word = static_cast<uint16_t>(word << 1 | ((b.Byte(14) & kDo) ? 1 : 0));
    b.SetByte(14, kCs);
  }
  EXPECT_EQ(word, 0xC35A);
  b.SetByte(14, 0);

  PeltoModel none(Board());
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.Byte(14) & kDo, kDo) << "no part: the pull-up";
}

// Register 2 returns the high half of the configured PHY id. Register 16 bits 1:0 give a speed and
// duplex code once the link is up. Linking waits the 2 s advanced below. Registers 25, 27 and 28
// hold whatever is written.
TEST(PeltoModelTest, ThePhyAnswersAtTheMdiControlRegister) {
  struct Case {
    uint32_t phy_id;
    uint32_t partner;
    uint16_t code;       // register 16 bits 1:0 once linked
    uint16_t vendor17;   // register 17 once linked; 0 where the PHY keeps it as written
  } cases[] = {
      {0x02A80154, 0x2F, 3, 0},           // 100 full, never the partner's gigabit
      {0x02A80154, 0x04, 2, 0},           // 100 half
      {0x02A80154, 0x02, 1, 0},           // 10 full
      {0x00154061, 0x2F, 3, 0x6400},      // link bit 10, code in 14:13
      {0x004DD061, 0x01, 0, 0x0400},
  };
  for (const Case &c : cases) {
    char lines[96];
    // Both formatted lines, with 8 and 2 hex digits, fit in 96 bytes.
    snprintf(lines, sizeof(lines), "phy_id = 0x%08X\nlink_partner = 0x%02X\n", c.phy_id, c.partner);
    PeltoModel b(Board(lines));
    ASSERT_TRUE(b.ok) << b.error;
    // The reply repeats the command (register 2, PHY address 1) with ready set and the id's high
    // half in the data bits.
    EXPECT_EQ(b.Mdi(kMdiRead | 2u << 16 | 1u << 21), kMdiReady | kMdiRead | 2u << 16 | 1u << 21 | (c.phy_id >> 16));
    EXPECT_EQ(b.Mdi(kMdiRead | 16u << 16 | 1u << 21) & 0x3, 0u) << "no link yet";
    b.Advance(2 * kSecondNs);
    EXPECT_EQ(b.Mdi(kMdiRead | 16u << 16 | 1u << 21) & 0x3, c.code) << std::hex << c.phy_id << " " << c.partner;
    if (c.vendor17) {
      EXPECT_EQ(b.Mdi(kMdiRead | 17u << 16 | 1u << 21) & 0xFFFF, c.vendor17) << std::hex << c.phy_id;
    }
    for (uint32_t reg : {25u, 27u, 28u}) {
      b.Mdi(kMdiWrite | reg << 16 | 1u << 21 | 0x0085);
      EXPECT_EQ(b.Mdi(kMdiRead | reg << 16 | 1u << 21) & 0xFFFF, 0x0085u) << reg << " keeps what is written";
    }
  }
}

// Bit 3 of byte 28 holds the PHY in reset; phy.resets counts one per entry. While held, reads
// return 0xFFFF. On release, register 27 drops the 0x8000 written before, and register 2 again
// gives 0x0015, the high half of the id.
TEST(PeltoModelTest, GeneralControlBitThreeHoldsThePhyInReset) {
  PeltoModel b(Board("phy_id = 0x00154061\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Mdi(kMdiWrite | 27u << 16 | 1u << 21 | 0x8000);
  b.SetByte(28, 0x08);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), 1u);
  EXPECT_EQ(b.Mdi(kMdiRead | 2u << 16 | 1u << 21) & 0xFFFF, 0xFFFFu) << "silent while held";
  b.SetByte(28, 0x00);
  EXPECT_EQ(b.Mdi(kMdiRead | 27u << 16 | 1u << 21) & 0xFFFF, 0u) << "back at its power-on state";
  EXPECT_EQ(b.Mdi(kMdiRead | 2u << 16 | 1u << 21) & 0xFFFF, 0x0015u);
  b.SetByte(28, 0x04);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), 1u) << "other bits are kept, nothing more";
  EXPECT_EQ(b.Byte(28), 0x04);
}

// MAC loopback brings each sent 60-byte frame back to the receive unit. Loading a receive base of
// 0 makes the start pointer an absolute address. The first descriptor takes the whole frame, the
// 40-byte one is cut short, and the third ends the list, so the fourth frame is missed. That gives
// sent 4, received 3 and missed 1.
TEST(PeltoModelTest, TheReceiveUnitFillsDescriptorsUntilTheEndOfTheList) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  b.Configure(0x40);  // MAC loopback
  uint8_t *third = b.Rfd(kCmdEndOfList, nullptr);
  uint8_t *second = b.Rfd(0, third, 40);  // too small for the frame it gets
  uint8_t *first = b.Rfd(0, second);
  b.Command(0x06, 0);
  b.Command(0x01, b.Address(first));
  EXPECT_EQ(b.ReceiveUnit(), Pelto::kReceiveReady);
  EXPECT_EQ(b.State().receive_at, b.Address(first));
  EXPECT_EQ(b.Counter("nic0.ru.starts"), 1u);

  std::vector<uint8_t> frame = Frame(60, 3);
  b.Send(frame);
  EXPECT_EQ(b.Stat(first), 0xA000u);
  EXPECT_EQ(b.Count(first), 0xC000u | 60);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), first + 16));
  EXPECT_EQ(b.State().receive_at, b.Address(second)) << "on to the descriptor at Link";
  b.Send(frame);
  EXPECT_EQ(b.Count(second), 0x4000u | 40) << "what the data area holds, without the end of the frame";
  // The block was zeroed, so a 0 past the 40 data bytes shows nothing was written there.
  EXPECT_EQ(second[16 + 40], 0) << "nothing past the data area";
  b.Send(frame);
  EXPECT_EQ(b.Stat(third), 0xA000u);
  EXPECT_EQ(b.ReceiveUnit(), Pelto::kReceiveNoResources) << "after the end of the list";
  b.Send(frame);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 3u);
  EXPECT_EQ(b.Counter("nic0.rx.missed"), 1u);
  EXPECT_EQ(b.State().counters[Pelto::kCounterReceived], 3u);
  EXPECT_EQ(b.State().counters[Pelto::kCounterMissed], 1u);
  EXPECT_EQ(b.State().counters[Pelto::kCounterSent], 4u);

  b.Command(0x01, b.Address(first));
  EXPECT_EQ(b.ReceiveUnit(), Pelto::kReceiveReady);
  b.SetByte(2, 0x04);
  EXPECT_EQ(b.ReceiveUnit(), Pelto::kReceiveIdle) << "aborted";
  b.Send(frame);
  EXPECT_EQ(b.Counter("nic0.rx.missed"), 2u) << "an idle unit loses the frame";
}

TEST(PeltoModelTest, FramesComeBackOnlyThroughALoopbackOrAPlug) {
  struct Case {
    const char *name;
    std::string lines;
    uint8_t byte10;
    bool phy_loopback;  // PHY control bit 14
    bool back;
  } cases[] = {
      {"none", "", 0x00, false, false},
      {"MAC loopback", "", 0x40, false, true},
      {"PHY loopback", "", 0xC0, true, true},
      {"PHY loopback, the MAC looping too", "", 0x40, true, true},
      {"PHY loopback while the MAC does not listen", "", 0x00, true, false},
      {"external, no plug", "", 0xC0, false, false},
      {"a plug", "loopback_plug = 1\n", 0x00, false, true},
  };
  for (const Case &c : cases) {
    PeltoModel b(Board("phy_id = 0x02A80154\n" + c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    if (c.phy_loopback) b.Mdi(kMdiWrite | 0u << 16 | 1u << 21 | 0x4000);
    uint16_t control = 0;
    // This reads the PHY control register back to check that bit 14 was set through register 0.
    ASSERT_TRUE(sim::GigabitPhyControl(b.board.machine(), 0, 0, &control));
    EXPECT_EQ((control & 0x4000) != 0, c.phy_loopback) << c.name;
    b.Configure(c.byte10);
    uint8_t *rfd = b.Rfd(kCmdEndOfList, nullptr);
    b.Command(0x01, b.Address(rfd));
    b.Send(Frame(60, 0));
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u) << c.name;
    EXPECT_EQ(b.Counter("nic0.rx.frames"), c.back ? 1u : 0u) << c.name;
  }
}

// The two frames loop back to a receive unit that was never started, so both count in word 12.
// Command 0x70 dumps the counters and restarts them. 16 counter words sit at the area's start, and
// the completion word at offset 64 comes kDumpNs later as 0xA007. CRC errors come from the board
// key. Under the no-dump fault nothing is written and the counters keep their 2.
TEST(PeltoModelTest, ADumpWritesTheCountersAndTheCompletionWordAMillisecondLater) {
  struct Case {
    const char *name;
    std::string lines;
    bool dumps;
    uint32_t crc;
  } cases[] = {
      {"a dump", "", true, 0},
      {"with CRC errors", "crc_errors = 5\n", true, 5},
      {"a dump that never comes", "fault_stats_no_dump = 1\n", false, 0},
  };
  for (const Case &c : cases) {
    PeltoModel b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    uint8_t *area = b.Block();
    b.Command(0x40, b.Address(area));
    EXPECT_EQ(b.State().dump_address, b.Address(area)) << c.name;
    b.Configure(0x40);  // the frames come back to a receive unit that is not started
    b.Send(Frame(60, 0));
    b.Send(Frame(60, 0));
    b.SetByte(2, 0x70);
    b.Advance(Pelto::kDumpNs - kUs);
    uint32_t word = 0;
    std::memcpy(&word, area + 64, 4);
    EXPECT_EQ(word, 0u) << c.name << ": not yet";
    b.Advance(kUs);
    std::memcpy(&word, area + 64, 4);
    EXPECT_EQ(word, c.dumps ? 0xA007u : 0u) << c.name;
    uint32_t counters[16];
    std::memcpy(counters, area, sizeof(counters));
    EXPECT_EQ(counters[0], c.dumps ? 2u : 0u) << c.name << ": frames sent";
    EXPECT_EQ(counters[10], c.crc) << c.name;
    EXPECT_EQ(counters[12], c.dumps ? 2u : 0u) << c.name << ": no descriptor for either";
    EXPECT_EQ(b.State().counters[0], c.dumps ? 0u : 2u) << c.name << ": a dump starts the counters again";
    EXPECT_EQ(b.Counter("nic0.stats.dumps"), c.dumps ? 1u : 0u) << c.name;
  }
}

TEST(PeltoModelTest, ASoftwareResetForgetsTheDumpAddressAndTheCounters) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  uint8_t *area = b.Block();
  b.Command(0x40, b.Address(area));
  b.Send(Frame(60, 0));
  b.File().Write(Pelto::kPort, 0);
  EXPECT_EQ(b.State().dump_address, 0u);
  EXPECT_EQ(b.State().counters[0], 0u);
  // The dump then fails on the missing address, counted as a DMA fault and not as a dump.
  b.SetByte(2, 0x70);  // with the address forgotten the counters go nowhere
  b.Advance(2 * Pelto::kDumpNs);
  EXPECT_EQ(b.Counter("nic0.stats.dumps"), 0u);
  EXPECT_EQ(b.Counter("nic0.cu.dma_faults"), 1u);
}

// Bit 31 is set when the link comes up after the 2 s advance. It stays set across reads and clears
// only when written back. Writing 0x1200 to PHY register 0 restarts negotiation, so the link drops
// and returns and the latch sets again.
TEST(PeltoModelTest, TheLinkChangeLatchHoldsUntilWrittenBack) {
  PeltoModel b(Board("phy_id = 0x02A80154\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.File().Read(Pelto::kLinkChange), 0u);
  b.Advance(2 * kSecondNs);
  EXPECT_EQ(b.File().Read(Pelto::kLinkChange), 0x80000000u) << "the link came up";
  EXPECT_EQ(b.File().Read(Pelto::kLinkChange), 0x80000000u) << "latched";
  b.File().Write(Pelto::kLinkChange, 0x80000000u);
  EXPECT_EQ(b.File().Read(Pelto::kLinkChange), 0u) << "cleared by writing it back";
  b.Mdi(kMdiWrite | 0u << 16 | 1u << 21 | 0x1200);  // negotiation restarted: down, and up again
  b.Advance(2 * kSecondNs);
  EXPECT_EQ(b.File().Read(Pelto::kLinkChange), 0x80000000u);
}

TEST(PeltoModelTest, TheExpansionRomBarKeepsWhatIsWritten) {
  PeltoModel b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicFunction &function = b.Function();
  EXPECT_EQ(function.ConfigRead(0x30, 4), 0u);
  // Both values read back whole, with no size mask applied to the low bits.
  function.ConfigWrite(0x30, 4, 0xE001);
  EXPECT_EQ(function.ConfigRead(0x30, 4), 0xE001u);
  function.ConfigWrite(0x30, 4, 0xFEB00000);
  EXPECT_EQ(function.ConfigRead(0x30, 4), 0xFEB00000u);
}

// In byte 12, bit 0 enables writes and bit 1 disables them, so only 0x1 lets window writes reach
// the part. Blocked writes leave parallel.commands at 0, and offset 0 then reads the 0xFF cell
// instead of the id byte 0xBF.
TEST(PeltoModelTest, TheFlashTakesWritesOnlyWithWriteEnableSetAndDisableClear) {
  struct Case {
    uint8_t control;
    bool reaches;
  } cases[] = {{0x0, false}, {0x1, true}, {0x2, false}, {0x3, false}};
  for (const Case &c : cases) {
    PeltoModel b(Board("flash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\nparallel_flash_size = 0x10000\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.SetByte(12, c.control);
    EXPECT_EQ(b.Byte(12), c.control);
    sim::Machine &machine = b.board.machine();
    for (auto [offset, data] : {std::pair{0x5555u, 0xAAu}, {0x2AAAu, 0x55u}, {0x5555u, 0x90u}})
      machine.WritePhysical(0xF7D00000 + offset, 1, data);
    EXPECT_EQ(b.Counter("nic0.parallel.commands"), c.reaches ? 3u : 0u) << int{c.control};
    EXPECT_EQ(machine.ReadPhysical(0xF7D00000, 1), c.reaches ? 0xBFu : 0xFFu) << int{c.control} << ": autoselect";
  }
}

}  // namespace
