// The GbE checksum update on any banks and any write range into the GbE region: no write outside
// the image, and every bank that gets a checksum sums to 0xBABA as it will stand after the write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "flash/gbe.h"
#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "fuzz/fuzz_support.h"
#include "runtime/platform_detect.h"
#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_flash.h"

namespace {

// Two banks of 0x1000 bytes each follow the GbE base at 0x1000. Only the first 128 bytes (64
// words) of a bank are summed, and each input supplies exactly those two headers.
constexpr uint64_t kSpiBase = 0xFED1F800;
constexpr uint32_t kFlashSize = 1u << 19;
constexpr uint32_t kGbeBase = 0x1000, kBankSize = 0x1000, kHeader = 128;
// Attached once in LLVMFuzzerInitialize and kept for every run. Each input overwrites the two bank
// headers directly in its flash bytes.
std::unique_ptr<sim::SpiFlash> Spi;

// Gate for checking a bank: the byte at header offset 39 must have its top two bits 10. For
// example, 0x80 through 0xBF pass, while 0x00 and 0xC0 fail.
bool Valid(uint8_t Byte) { return Byte != 0xFF && (Byte & 0xC0) == 0x80; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  sim::SpiFlashConfig Config;
  Config.spi_base = kSpiBase;
  Config.components = {sim::FlashComponentConfig{0xEF4013, kFlashSize, 4096, {}}};
  Config.charge_clock = false;
  std::string Error;
  Spi = sim::SpiFlash::Attach(kivfuzz::Machine(), Config, &Error);
  if (!Spi || !sim::BuildDefaultFlash(Spi->flash().Data(), kFlashSize, sim::DefaultDescriptorLayout(kFlashSize, 16, 5),
                                      sim::GbeBank{}))
    kivfuzz::Broken("the board");
  Spi->PowerOn();
  PlatformInfo.PlatformCode = 12;
  PlatformInfo.SignatureAddress = 16;
  PlatformInfo.RegionCount = 5;
  const std::string Parts = kivfuzz::ScratchDirectory("gbe") + "/chipdefs.txt";
  FILE *File = std::fopen(Parts.c_str(), "w");
  std::fputs("W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n", File);
  std::fclose(File);
  // Both loading the one-line part file and starting the controller must return 0; the temporary
  // file is removed either way.
  const bool Loaded = LoadFlashPartFile(Parts.c_str()) == 0 && SpiControllerInit(static_cast<uint32_t>(kSpiBase), 16) == 0;
  std::remove(Parts.c_str());
  if (!Loaded) kivfuzz::Broken("the driver");
  GlobalContext.Prompt = 0;
  GlobalContext.LastError = -1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Two bytes of choices, both banks' headers as the flash holds them, then the image.
  if (Size < 4 + 2 * kHeader + 1 || Size > 4 + 2 * kHeader + 2 * kBankSize) return 0;
  // Bit 0 of byte 0 selects GbE-region mode, in which both banks count as taken whatever the write
  // covers.
  GlobalContext.Region = (Data[0] & 1) ? FlashRegionGbe : 0;
  // Bytes 1 and 2 form a big-endian offset reduced into the two banks. For example, 0x3234 %
  // 0x2000 = 0x1234, giving address 0x2234 inside bank 1.
  const uint32_t Offset = (static_cast<uint32_t>(Data[1]) << 8 | Data[2]) % (2 * kBankSize);
  uint8_t *Flash = Spi->flash().Data();
  memcpy(Flash + kGbeBase, Data + 4, kHeader);
  memcpy(Flash + kGbeBase + kBankSize, Data + 4 + kHeader, kHeader);
  uint32_t Length = static_cast<uint32_t>(Size - 4 - 2 * kHeader);
  uint32_t Address = kGbeBase + Offset;
  // Clamps the write so it ends at the end of bank 1. For example, address 0x2F80 with 300 bytes
  // becomes 0x3000 - 0x2F80 = 0x80 bytes.
  if (Address + Length > kGbeBase + 2 * kBankSize) Length = kGbeBase + 2 * kBankSize - Address;
  // Allocated at exactly Length so the sanitizer sees any access past it. The update takes Image,
  // Address and Length by pointer, and the checks below read all three back.
  auto *Image = static_cast<uint8_t *>(malloc(Length));
  memcpy(Image, Data + 4 + 2 * kHeader, Length);
  // The write span as given, kept before the update can move Address and Length.
  const uint64_t First = Address, End = static_cast<uint64_t>(Address) + Length;

  bool Taken[2];
  for (uint32_t Bank = 0; Bank < 2; ++Bank) {
    const uint64_t Base = kGbeBase + Bank * kBankSize;
    // A bank is expected to be recomputed in region mode, or when the write overlaps its header
    // [Base, Base+128). For example, a write over 0x2000 to 0x2010 takes bank 1 only.
    Taken[Bank] = GlobalContext.Region == FlashRegionGbe || (First < Base + kHeader && Base < End);
  }
  if (UpdateGbeChecksums(&Image, &Address, &Length) == 0) {
    // The returned range must cover the original span on both sides.
    if (Address > First || static_cast<uint64_t>(Address) + Length < End) kivfuzz::Broken("the range only grows");
    for (uint32_t Bank = 0; Bank < 2; ++Bank) {
      const uint64_t Base = kGbeBase + Bank * kBankSize;
      // Reads a byte as it will stand after the write: from the image inside the returned range,
      // otherwise from the flash.
      auto At = [&](uint64_t A) { return A >= Address && A < Address + Length ? Image[A - Address] : Flash[A]; };
      // Only banks whose checksum word, header bytes 126 and 127, lies inside the returned range
      // are checked.
      const bool InRange = Base + 126 >= Address && Base + 128 <= static_cast<uint64_t>(Address) + Length;
      if (!Taken[Bank] || !InRange || !Valid(At(Base + 39))) continue;
      uint16_t Sum = 0;
      // Little-endian sum of the 64 header words, wrapping at 16 bits.
      for (uint32_t Word = 0; Word < 64; ++Word) Sum = static_cast<uint16_t>(Sum + (At(Base + 2 * Word) | At(Base + 2 * Word + 1) << 8));
      if (Sum != 0xBABA) kivfuzz::Broken("a recomputed bank sums to 0xBABA");
    }
  }
  free(Image);
  return 0;
}
