/*
 * Checks the table builders and how the board places tables. Each Build function returns bytes
 * whose 8-bit sum is zero, with fields at the offsets checked. A board with [tables] keys then
 * puts the root pointer, its RSDT and the tables it lists into physical memory, where they are
 * read back through physical reads. Keys that would place a table outside the BIOS area, or that
 * exceed a field's width, parse but make power-on fail.
 */
#include "sim/tables/acpi_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/board/board.h"
#include "sim/tables/bios_area.h"
#include "uefi/cpu.h"

namespace {

// 8-bit wrapping sum of the first `length` bytes. A table is valid when this is 0. The RSDP is
// summed over its first 20 bytes.
uint8_t Sum(const std::vector<uint8_t> &bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

uint32_t Dword(const std::vector<uint8_t> &bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

uint32_t PhysicalDword(uint64_t address) { return CpuReadPhysical32(address); }

}  // namespace

TEST(AcpiTablesTest, TablesFollowTheirFormatsAndSumToZero) {
  auto rsdp = sim::BuildRsdp(0x000E0100);
  EXPECT_EQ(std::memcmp(rsdp.data(), "RSD PTR ", 8), 0);
  EXPECT_EQ(Sum(rsdp, 20), 0);
  EXPECT_EQ(Dword(rsdp, 16), 0xE0100u);

  auto rsdt = sim::BuildRsdt({0x1000, 0x2000});
  // 36 header bytes plus 4 per entry give 44 for two entries. The second entry sits at 40.
  EXPECT_EQ(Dword(rsdt, 4), 44u);
  EXPECT_EQ(Dword(rsdt, 40), 0x2000u);
  EXPECT_EQ(Sum(rsdt, rsdt.size()), 0);

  auto mcfg = sim::BuildMcfg(0xE0000000, 128);
  EXPECT_EQ(std::memcmp(mcfg.data(), "MCFG", 4), 0);
  // The 64-bit base starts at 44, so 48 is its high half. Byte 55 is the end bus: 128 buses give
  // 127.
  EXPECT_EQ(Dword(mcfg, 44), 0xE0000000u);
  EXPECT_EQ(Dword(mcfg, 48), 0u);
  EXPECT_EQ(mcfg[55], 127);
  EXPECT_EQ(Sum(mcfg, mcfg.size()), 0);

  auto asf = sim::BuildAsf();
  EXPECT_EQ(std::memcmp(asf.data(), "ASF!", 4), 0);
  EXPECT_EQ(Sum(asf, asf.size()), 0);

  auto pir = sim::BuildPir(48);
  EXPECT_EQ(pir.size(), 48u);
  // The $PIR table size word is at offset 6.
  EXPECT_EQ(pir[6], 48);
  EXPECT_EQ(Sum(pir, pir.size()), 0);

  auto ibft = sim::BuildIbft(0x0218, 0x0509, "BRENZ");
  EXPECT_EQ(std::memcmp(ibft.data(), "iBFT", 4), 0);
  // The OEM ID is six bytes, padded with a space.
  EXPECT_EQ(std::memcmp(ibft.data() + 10, "BRENZ ", 6), 0);
  EXPECT_EQ(ibft[sim::kIbftNic1Bdf] | ibft[sim::kIbftNic1Bdf + 1] << 8, 0x0218);
  EXPECT_EQ(ibft[sim::kIbftNic2Bdf] | ibft[sim::kIbftNic2Bdf + 1] << 8, 0x0509);
  EXPECT_EQ(Sum(ibft, ibft.size()), 0);
}

TEST(AcpiTablesTest, TheBoardPlacesTheRootPointerWhereItsKeySays) {
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Parse("[tables]\nrsdp = 0xF1000\nasf = 1\n[chipset]\npciex_base = 0xC0000000\n", "board.ini",
                          &error));
  ASSERT_TRUE(board.PowerOn(&error)) << error;
  EXPECT_EQ(PhysicalDword(0xF1000), 0x20445352u);
  uint32_t rsdt = PhysicalDword(0xF1000 + 16);
  EXPECT_EQ(PhysicalDword(rsdt), 0x54445352u);  // "RSDT"
  // Asserted so the entry reads that follow stay inside the RSDT. Its three entries are the
  // zero-signature table, MCFG, and the ASF table that asf = 1 asks for.
  ASSERT_EQ(PhysicalDword(rsdt + 4), 36u + 3 * 4);
  EXPECT_EQ(PhysicalDword(PhysicalDword(rsdt + 36)), 0u) << "first a table with a zero signature";
  uint32_t mcfg = PhysicalDword(rsdt + 40);
  EXPECT_EQ(PhysicalDword(mcfg), 0x4746434Du);  // "MCFG"
  EXPECT_EQ(PhysicalDword(mcfg + 44), 0xC0000000u);
  EXPECT_EQ(PhysicalDword(PhysicalDword(rsdt + 44)), 0x21465341u);  // "ASF!"
}

TEST(AcpiTablesTest, KeysOutsideTheAreaOrTheirWidthAreRefused) {
  for (const char *ini : {"[tables]\nrsdp = 0xDFFF0\n", "[tables]\nrsdp = 0xFFFF0\n", "[tables]\npir_size = 0x10000\n"}) {
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Parse(ini, "board.ini", &error)) << error;
    // Parse accepts these, and only power-on checks placement and width.
    EXPECT_FALSE(board.PowerOn(&error)) << ini;
    EXPECT_NE(error.find("[tables]"), std::string::npos) << error;
  }
}
