// The 10 GbE module's NVM module write on the simulated integrated-copper controller: a combo
// image whose firmware module (256 KB) goes into the free area through the flash window, the
// pointer words then swapped. Prints the bytes the part programmed and erased against the
// module's size (each byte once), the host milliseconds per KB (wall clock) and the virtual
// seconds (the machine's clock), and checks the module reads back from its new place.
//
// Usage: bench_xarn_flash_module
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

constexpr uint32_t kPart = 1u << 20;
constexpr uint32_t kModuleBytes = 0x40000;
constexpr uint32_t kImageModuleOffset = 0x10000;
constexpr uint32_t kShadowWords = 2048;
constexpr uint32_t kModule = 9;
constexpr uint32_t kToolFlags = 0x60000000;
constexpr uint32_t kChecksumWord = 0x3F;

void PutWord(std::vector<uint8_t> &image, uint32_t word, uint16_t value) {
  image[2 * word] = static_cast<uint8_t>(value);
  image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// Bank 0: valid, module 9 at 0x80000, the free area at 0x40000, the option ROM at 0xC0000, no
// module 10, and the checksum over words 0-0x3E (no checksummed sections).
void PlaceShadow(std::vector<uint8_t> &nvm) {
  std::vector<uint16_t> words(kShadowWords, 0xFFFF);
  words[0] = 0x0040;
  words[4] = 0xFFFF;
  words[5] = 0x80C0;
  words[0x0F] = 0x8080;
  words[0x3E] = 0x8040;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[kChecksumWord] = static_cast<uint16_t>(0xBABA - sum);
  for (uint32_t i = 0; i < kShadowWords; ++i) PutWord(nvm, i, words[i]);
}

}  // namespace

int main() {
  bench::BenchBoard bench("xarn-module");
  std::vector<uint8_t> nvm(kPart, 0xFF);
  PlaceShadow(nvm);
  std::ofstream(bench.dir() / "nic0-flash.bin", std::ios::binary).write(reinterpret_cast<const char *>(nvm.data()), kPart);
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nxarn = xvdo\nvendor_id = 0x8086\ndevice_id = 0x1528\n"
                     "msix_bar = 0xF7100000\neeprom_words = 2048\nspi_flash_jedec_id = 0x1F4501\n"
                     "spi_flash_size = 0x100000\nflash_image = nic0-flash.bin\nflash_size_code = 4\nflash_full = 1\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &handle, kToolFlags) != ADL_SUCCESS) {
    std::fprintf(stderr, "the adapter did not open\n");
    return 1;
  }
  std::vector<uint8_t> image(kImageModuleOffset + kModuleBytes, 0xFF);
  PutWord(image, 4, 0xFFFF);
  PutWord(image, 5, 0xFFFF);
  PutWord(image, 0x0F, 0x8010);
  for (uint32_t i = 0; i < kModuleBytes; ++i) image[kImageModuleOffset + i] = static_cast<uint8_t>((i * 29 + (i >> 11)) % 0xFF);

  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t programmed = counters["nic0.flash.bytes.programmed"], erased = counters["nic0.flash.bytes.erased"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  const auto start = std::chrono::steady_clock::now();
  const AdlStatus status = AdlWriteFlashImage(handle, image.data(), static_cast<uint32_t>(image.size()), nullptr);
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double virtual_s = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e9;
  const uint64_t programmed_bytes = counters["nic0.flash.bytes.programmed"] - programmed;
  const uint64_t erased_bytes = counters["nic0.flash.bytes.erased"] - erased;
  std::vector<uint8_t> back(kModuleBytes);
  const AdlStatus read = AdlReadFlashModule(handle, kModule, 0, back.data(), kModuleBytes);
  const bool same = read == ADL_SUCCESS && std::memcmp(image.data() + kImageModuleOffset, back.data(), kModuleBytes) == 0;

  std::printf("10 GbE NVM: a 256 KB firmware module into the free area, %s\n", same ? "contents match" : "CONTENTS DIFFER");
  std::printf("  status 0x%08lX  bytes programmed %llu  bytes erased %llu  (module %u)\n", static_cast<unsigned long>(status),
              static_cast<unsigned long long>(programmed_bytes), static_cast<unsigned long long>(erased_bytes), kModuleBytes);
  std::printf("  host ms/KB %6.3f  virtual s %6.2f\n", host_s * 1000.0 / (kModuleBytes / 1024), virtual_s);
  const int result = status == ADL_SUCCESS && same && programmed_bytes == kModuleBytes && erased_bytes == kModuleBytes ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
