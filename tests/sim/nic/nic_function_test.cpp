/*
 * Checks the PCI configuration header of the simulated NIC: identity, class, multi-function flag,
 * BAR placement and sizing, decode gated by the command register, the capability chain, and
 * refusal of bad keys. NicBoard parses an inline board.ini with nic0 present plus the given keys,
 * powers it on, and reads or writes configuration space at bus 0, device 1 and the given function.
 */
#include "sim/nic/nic_function.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/board/board.h"
#include "uefi/cpu.h"

namespace {

using sim::NicFunction;

struct NicBoard {
  explicit NicBoard(const std::string &keys) {
    std::string error;
    // PowerOn runs only if Parse succeeded.
    ok = board.Parse("[nic0]\npresent = 1\n" + keys, "board.ini", &error) && board.PowerOn(&error);
    this->error = error;
  }
  uint32_t Read(uint8_t function, uint16_t offset, unsigned width = 4) {
    return board.machine().ConfigRead({0, 1, 0, function}, offset, width);
  }
  void Write(uint8_t function, uint16_t offset, uint32_t value, unsigned width = 4) {
    board.machine().ConfigWrite({0, 1, 0, function}, offset, width, value);
  }
  sim::Board board;
  bool ok = false;
  std::string error;
};

}  // namespace

TEST(NicFunctionTest, TheHeaderIsANetworkFunctionWithItsBarsAssigned) {
  NicBoard b("functions = 2\nvendor_id = 0x8086\ndevice_id = 0x10D3\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Read(0, 0), 0x10D38086u);
  // The class code, the top 24 bits of dword 0x08, is the network controller class.
  EXPECT_EQ(b.Read(0, 0x08) >> 8, 0x020000u);
  // Bit 7 of the header type marks a multi-function device, and it is set on both functions when
  // functions = 2.
  EXPECT_EQ(b.Read(0, 0x0E, 1), 0x80u);
  EXPECT_EQ(b.Read(1, 0x0E, 1), 0x80u);
  // BAR 0 is 64-bit memory (type bits 0x4), so 0x14 holds its upper half, 0. 0x18 is an I/O BAR
  // (bit 0) at 0xE000.
  EXPECT_EQ(b.Read(0, 0x10), 0xF7E00004u);
  EXPECT_EQ(b.Read(0, 0x14), 0u);
  EXPECT_EQ(b.Read(0, 0x18), 0xE001u);
  EXPECT_EQ(b.Read(0, 0x1C), 0xF7E20000u);
  EXPECT_EQ(b.Read(1, 0x10), 0xF7E40004u) << "function 1 follows function 0";
  // Function 1's I/O range is 0x20 above function 0's.
  EXPECT_EQ(b.Read(1, 0x18), 0xE021u);
  EXPECT_EQ(b.Read(0, 0x3C, 1), 11u);
  // Command bits 0 to 2, for I/O, memory and bus master, are on after power-on.
  EXPECT_EQ(b.Read(0, 0x04, 2), 0x7u);

  NicBoard single("");
  ASSERT_TRUE(single.ok) << single.error;
  EXPECT_EQ(single.Read(0, 0x0E, 1), 0u);
  // A single-function board leaves function 1 absent, so it reads all ones.
  EXPECT_EQ(single.Read(1, 0), 0xFFFFFFFFu);
}

TEST(NicFunctionTest, BarsSizeByTheirWritableBits) {
  NicBoard b("");
  ASSERT_TRUE(b.ok) << b.error;
  struct Case {
    uint16_t offset;
    uint32_t sized;
  } cases[] = {{0x10, 0xFFFE0004}, {0x14, 0xFFFFFFFF}, {0x18, 0x0000FFE1}, {0x1C, 0xFFFFC000}, {0x20, 0}, {0x24, 0}};
  for (const Case &c : cases) {
    // After all ones are written, the bits that stay 0 give the size. 0xFFFE0004 means 128 KB for
    // BAR 0, 0xFFE1 means 32 I/O bytes, and 0xFFFFC000 means 16 KB for BAR 3. BARs 4 and 5 read 0.
    b.Write(0, c.offset, 0xFFFFFFFF);
    EXPECT_EQ(b.Read(0, c.offset), c.sized) << std::hex << c.offset;
  }
}

TEST(NicFunctionTest, RangesDecodeOnlyWhileTheCommandRegisterEnablesThem) {
  NicBoard b("");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(CpuReadPhysical32(0xF7E00010), 0u) << "decoded: a register nobody declared reads 0";
  b.board.machine().PortWrite(0xE000, 4, 0xCAFE);
  EXPECT_EQ(b.board.machine().PortRead(0xE000, 4), 0xCAFEu) << "the I/O address port latches";
  // Command 0 turns off memory and I/O decode, so all three ranges read all ones.
  b.Write(0, 0x04, 0, 2);
  EXPECT_EQ(CpuReadPhysical32(0xF7E00010), 0xFFFFFFFFu);
  EXPECT_EQ(CpuReadPhysical32(0xF7E20000), 0xFFFFFFFFu);
  EXPECT_EQ(b.board.machine().PortRead(0xE000, 4), 0xFFFFFFFFu);
  // Moved while off, decoded at the new place once enabled.
  b.Write(0, 0x10, 0xF0000000);
  // 0x2 enables memory only.
  b.Write(0, 0x04, 0x2, 2);
  EXPECT_EQ(CpuReadPhysical32(0xF0000010), 0u);
  EXPECT_EQ(b.board.machine().PortRead(0xE000, 4), 0xFFFFFFFFu) << "I/O stays off";
}

TEST(NicFunctionTest, CapabilitiesChainAndLeaveDwords26And27Free) {
  NicBoard b("max_payload = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  // Status bit 4 says a capability list exists.
  EXPECT_EQ(b.Read(0, 0x06, 2) & 0x10, 0x10u);
  uint8_t expected[] = {0x01, 0x05, 0x11, 0x10};
  uint32_t pointer = b.Read(0, 0x34, 1);
  for (uint8_t id : expected) {
    ASSERT_NE(pointer, 0u);
    EXPECT_EQ(b.Read(0, static_cast<uint16_t>(pointer), 1), id);
    // No capability starts in or runs over 0x98-0x9F.
    EXPECT_TRUE(pointer + 0x10 <= 0x98 || pointer >= 0xA0) << std::hex << pointer;
    if (id == 0x10) {
      // In the 0x10 capability, bits 7:5 of the word at +8 hold the max_payload key, 2 here.
      EXPECT_EQ((b.Read(0, static_cast<uint16_t>(pointer + 8), 2) >> 5) & 7, 2u);
    }
    if (id == 0x11) {
      EXPECT_EQ(b.Read(0, static_cast<uint16_t>(pointer + 4)) & 7, 3u) << "table in BAR 3";
    }
    pointer = b.Read(0, static_cast<uint16_t>(pointer + 1), 1);
  }
  EXPECT_EQ(pointer, 0u);
  EXPECT_EQ(b.Read(0, 0x98), 0u);
  EXPECT_EQ(b.Read(0, 0x9C), 0u);
}

TEST(NicFunctionTest, KeysOutsideTheirRegistersOrOnAnotherFunctionAreRefused) {
  // Out-of-range values for functions, device and io_bar each fail with an error naming the
  // section.
  for (const char *keys : {"functions = 3\n", "functions = 0\n", "device = 32\n", "io_bar = 0x10000\n"}) {
    NicBoard b(keys);
    EXPECT_FALSE(b.ok) << keys;
    EXPECT_NE(b.error.find("[nic0]"), std::string::npos) << b.error;
  }
  std::string error;
  sim::Board board;
  // Two controllers with no other keys parse, but power-on refuses them and names [nic1].
  ASSERT_TRUE(board.Parse("[nic0]\npresent = 1\n[nic1]\npresent = 1\n", "board.ini", &error));
  EXPECT_FALSE(board.PowerOn(&error));
  EXPECT_NE(error.find("[nic1]"), std::string::npos) << error;
}
