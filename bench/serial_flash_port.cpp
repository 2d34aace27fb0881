// Serial flash through the bit-banged port: programs 64 KB of data into a blank serial flash part
// (0xEF4014, 1 MB) of a simulated controller with the serial image writer, every port bit going
// AdlWriteMacRegister32 -> module slot -> memory BAR 0 -> register file -> the part. Prints:
//   - register accesses (the port register's reads and writes) per programmed byte,
//   - virtual milliseconds (the machine's clock) and host milliseconds (wall clock),
//   - SPI frames against the least the page writer needs: per 256-byte chunk two write-enable
//     frames, the program frame and one status read that finds the part idle.
// The writer first tries the byte path (whose byte programs carry no write enable, so the part
// refuses them and the first byte fails after its attempts), then programs by pages; both count.
//
// Usage: bench_serial_flash_port
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

constexpr uint32_t kDataSize = 64 * 1024;
constexpr uint32_t kChunk = 256;
constexpr uint32_t kLeastFramesPerChunk = 4;
constexpr uint32_t kPort = 0x1201C;
constexpr uint16_t kVendor = 0xFFFE, kDevice = 0x0001;
constexpr int kSlot = 7;

bool Check(const uint8_t *configuration) {
  uint16_t vendor, device;
  std::memcpy(&vendor, configuration, 2);
  std::memcpy(&device, configuration + 2, 2);
  return vendor == kVendor && device == kDevice;
}
bool IsDeviceSupported(AdlDeviceLocation location) { return _AdlModuleCheckDevice(location, Check, __FILE__, __LINE__); }
AdlStatus ReadRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
  *value = AdlReadMemory32(h, h->RegisterBase + offset);
  return ADL_SUCCESS;
}
AdlStatus WriteRegister(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
  return AdlWriteMemory32(h, h->RegisterBase + offset, value) ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}
AdlStatus Release(AdlAdapterHandle *) { return ADL_SUCCESS; }
AdlStatus Initialize(AdlDeviceLocation location, const void *, AdlAdapterHandle **handle, uint32_t) {
  if (!IsDeviceSupported(location)) return _AdlWrongModule();
  AdlAdapterHandle *h = *handle;
  h->RegisterBase = h->RegisterBasePhysical = 0xF7E00000;
  h->Operations.ReleaseAdapter = Release;
  h->Operations.ReadMacRegister32 = ReadRegister;
  h->Operations.WriteMacRegister32 = WriteRegister;
  h->Operations.ReadFlash8 = _AdlSpiReadFlashByte;
  h->Operations.WriteFlash8 = _AdlSpiWriteFlash8;
  AdlFlashInfo &info = h->FlashInfo;
  info.SpiControlRegister = info.SpiDataRegister = kPort;
  info.SpiClockMask = 1u << 0;
  info.SpiChipSelectMask = 1u << 1;
  info.SpiDataOutMask = 1u << 2;
  info.SpiDataInMask = 1u << 3;
  info.SpiDataInShift = 3;
  AdlStatus status = _AdlDetectSerialFlash(h);
  info.FlashSize = info.PhysicalFlashSize;
  return status;
}
AdlStatus GetName(AdlDeviceLocation, char *, uint32_t *) { return AdlNotImplemented(); }
bool IsPresent() { return true; }
uint32_t Signature() { return AdlModuleSignatureTable[kSlot]; }
uint32_t Hook(void *, uint64_t) { return 0; }
AdlStatus VirtualInfo(AdlDeviceLocation, ADL_DEVICE *) { return ADL_SUCCESS; }

}  // namespace

int main() {
  bench::BenchBoard bench("serial");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nspi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlModuleEntryPoints saved = AdlModuleTable[kSlot];
  AdlModuleTable[kSlot] = {IsDeviceSupported, Initialize, GetName, IsPresent, Signature, Hook, VirtualInfo};
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &handle, 0) != ADL_SUCCESS) {
    std::fprintf(stderr, "the adapter did not open or its part was not found\n");
    return 1;
  }

  std::vector<uint8_t> data(kDataSize);
  std::mt19937 random(25);
  for (uint8_t &b : data) b = static_cast<uint8_t>(random() % 0xFF);  // never 0xFF: every byte programs

  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t reads = counters["nic0.reg.read"], writes = counters["nic0.reg.write"];
  const uint64_t frames = counters["nic0.spi.frames"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  auto start = std::chrono::steady_clock::now();
  AdlStatus status = _AdlWriteSerialFlashImage(handle, data.data(), kDataSize, 0, nullptr);
  double host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, uint64_t> &after = board.machine().counters();
  const double accesses = static_cast<double>(after["nic0.reg.read"] - reads + after["nic0.reg.write"] - writes);
  const double sent_frames = static_cast<double>(after["nic0.spi.frames"] - frames);
  const double virtual_ms = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e6;
  const uint64_t programmed = after["nic0.flash.bytes.programmed"];

  board.Save();
  std::ifstream in(bench.dir() / "nic0-flash.bin", std::ios::binary);
  std::vector<uint8_t> image(kDataSize);
  in.read(reinterpret_cast<char *>(image.data()), kDataSize);
  const bool same = std::memcmp(image.data(), data.data(), kDataSize) == 0;
  const double least_frames = static_cast<double>(kDataSize / kChunk * kLeastFramesPerChunk);

  std::printf("serial flash port: 64 KB into a blank 0xEF4014 part, status 0x%08lX, %s\n",
              static_cast<unsigned long>(status), same ? "contents match" : "CONTENTS DIFFER");
  std::printf("  bytes programmed              %llu\n", static_cast<unsigned long long>(programmed));
  std::printf("  register accesses per byte    %.1f\n", accesses / kDataSize);
  std::printf("  virtual ms                    %.1f\n", virtual_ms);
  std::printf("  host ms                       %.1f\n", host_ms);
  std::printf("  SPI frames / least            %.0f / %.0f = %.2f\n", sent_frames, least_frames,
              sent_frames / least_frames);
  result = status == ADL_SUCCESS && same ? 0 : 1;
  AdlReleaseAdapter(handle);
  AdlModuleTable[kSlot] = saved;
  return result;
}
