// The NVM of a gigabit controller from any bytes: four simulated controllers (a PCI one with a
// Microwire EEPROM, a PCI Express one and a server one with SPI EEPROMs, a flash-less one with
// its iNVM), one of them per input under one of the device IDs its families answer to, with the
// NVM words (or the iNVM dwords) taken from the input. The controller code runs its NVM set-up
// and then reads the checksums (the server sections with them), the station address with the
// alternate-address pointer, the board part number as string, length and number, the versions,
// the LED settings and the protected blocks. Rules besides no crash: the part-number string's
// terminator stays inside the caller's buffer, and every buffer the caller gives (sized exactly,
// so the sanitizer sees one word too many) is left whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_hw.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "fuzz/fuzz_support.h"
#include "sim/nic/gigabit/gigabit_otp.h"
#include "sim/nic/nic_eeprom.h"
#include "src/device_i.h"
#include "uefi/cpu.h"

namespace {

// One controller of the board: its [nicN] lines, its NVM and the device IDs tried on it.
struct Controller {
  const char *personality;
  const char *nic_lines;
  uint32_t eeprom_words;  // 0: the NVM is the iNVM
  std::vector<uint16_t> device_ids;
};

constexpr uint64_t kRegisterBarBase = 0xF0000000;
constexpr uint64_t kRegisterBarStride = 0x100000;
constexpr uint16_t kIoBarBase = 0xE000;
constexpr uint16_t kIoBarStride = 0x100;
constexpr uint64_t kMsixBarOffset = 0x80000;  // the MSI-X table past the register range
constexpr uint32_t kRegisterSpace = 0x20000;
constexpr AdlStatus kRegisterOutOfRange = 0xC86A2006u;
constexpr uint32_t kInvmBytes = sim::GigabitOtp::kDwords * 4;
// Longer inputs and blocks are not read: the words past these cost time and reach no new code.
constexpr size_t kImageWordsMax = 4096;
constexpr uint32_t kBlockWordsMax = 4096;
constexpr uint16_t kReadWordsMax = 1024;

const Controller kControllers[] = {
    {"pci", "eeprom_words = 256\neeprom_kind = microwire\n", 256,
     {0x100E, 0x1015, 0x1008, 0x100C, 0x100F, 0x1026, 0x1010, 0x1079, 0x1013, 0x1076, 0x1019, 0x1075}},
    {"pcie", "eeprom_words = 512\n", 512, {0x105E, 0x10A4, 0x107D, 0x108B, 0x10D3, 0x150C, 0x1096, 0x10BA}},
    {"server", "eeprom_words = 512\n", 512,
     {0x10A7, 0x10C9, 0x10E8, 0x1526, 0x1509, 0x150E, 0x0438, 0x151F, 0x1521, 0x1546, 0x1F40, 0x1F45}},
    {"flashless", "eeprom_words = 0\n", 0, {0x1533, 0x1531, 0x157B, 0x1532, 0x1539}},
};
constexpr unsigned kControllerCount = sizeof kControllers / sizeof kControllers[0];

kivfuzz::ScratchBoard *Scratch;
AdlAdapterHandle *Handles[kControllerCount];
// The iNVM dwords of the current input, as the registers of the controller whose NVM it is show
// them (none: every register is the model's).
uint8_t Invm[kInvmBytes];
AdlAdapterHandle *InvmHandle = nullptr;

std::string BoardIni() {
  std::string Ini = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
  for (unsigned N = 0; N < kControllerCount; ++N) {
    const uint64_t Bar = kRegisterBarBase + N * kRegisterBarStride;
    Ini += "[nic" + std::to_string(N) + "]\npresent = 1\nbus = " + std::to_string(N + 1) +
           "\nvendor_id = 0x8086\ngigabit = " + kControllers[N].personality + "\nregister_bar = " + std::to_string(Bar) +
           "\nmsix_bar = " + std::to_string(Bar + kMsixBarOffset) + "\nio_bar = " + std::to_string(kIoBarBase + N * kIoBarStride) +
           "\n" + kControllers[N].nic_lines;
  }
  return Ini;
}

// The gigabit module's register slots: BAR 0 through the CPU seam, except the flash-less
// controller's iNVM window, which shows the input.
AdlStatus ReadRegister(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Offset >= kRegisterSpace) return kRegisterOutOfRange;
  const uint32_t InvmOffset = Offset - sim::GigabitOtp::kData;
  if (Handle == InvmHandle && Offset >= sim::GigabitOtp::kData && InvmOffset < kInvmBytes) {
    memcpy(Value, Invm + (InvmOffset & ~3u), sizeof *Value);
    return ADL_SUCCESS;
  }
  *Value = CpuReadPhysical32(Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus WriteRegister(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (Offset >= kRegisterSpace) return kRegisterOutOfRange;
  CpuWritePhysical32(Handle->RegisterBase + Offset, Value);
  return ADL_SUCCESS;
}

// The record as the gigabit module hands it to the controller code.
void FreshRecord(gavra_hw *Hw, unsigned N, uint16_t DeviceId) {
  memset(Hw, 0, sizeof *Hw);
  Hw->adapter = Handles[N];
  Hw->reg_base = Handles[N]->RegisterBase;
  Hw->io_base = Handles[N]->IoBase;
  Hw->vendor_id = 0x8086;
  Hw->device_id = DeviceId;
}

void ReadPartNumber(gavra_hw *Hw, uint8_t Size) {
  uint32_t Length = 0, Number = 0;
  (void)gavra_read_pba_length(Hw, &Length);
  (void)gavra_read_pba_num(Hw, &Number);
  auto Text = std::make_unique<uint8_t[]>(Size == 0 ? 1 : Size);
  memset(Text.get(), 0xA5, Size == 0 ? 1 : Size);
  const int32_t Status = gavra_read_pba_string(Hw, Size == 0 ? nullptr : Text.get(), Size);
  if (Status == GAVRA_SUCCESS && memchr(Text.get(), 0, Size) == nullptr)
    kivfuzz::Broken("the part number's terminator stays inside the caller's buffer");
  if (std::getenv("KIV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "part number: length %u, number 0x%X, string %d \"%s\"\n", Length, Number, Status,
                 Status == GAVRA_SUCCESS ? reinterpret_cast<const char *>(Text.get()) : "");
  }
}

void ReadProtectedBlocks(gavra_hw *Hw, std::vector<uint16_t> &Image, uint32_t Mask) {
  uint16_t Count = 0;
  uint16_t *ImageWords = Image.empty() ? nullptr : Image.data();
  const auto ImageSize = static_cast<uint32_t>(Image.size());
  if (gavra_get_protected_blocks(Hw, nullptr, &Count, Mask, ImageWords, ImageSize) != GAVRA_SUCCESS || Count == 0)
    return;
  std::vector<gavra_protected_block> Blocks(Count);
  if (gavra_get_protected_blocks(Hw, Blocks.data(), &Count, Mask, ImageWords, ImageSize) != GAVRA_SUCCESS) return;
  std::vector<std::unique_ptr<uint16_t[]>> Data;
  for (uint16_t I = 0; I < Count; ++I) {
    // Blocks from the device are read word by word: keep them to what the part holds.
    if (Blocks[I].block_size > kBlockWordsMax) return;
    Data.push_back(std::make_unique<uint16_t[]>(Blocks[I].block_size == 0 ? 1 : Blocks[I].block_size));
    Blocks[I].data = Data.back().get();
  }
  (void)gavra_read_protected_blocks(Hw, Blocks.data(), Count, ImageWords, ImageSize);
  (void)gavra_read_protected_blocks(Hw, Blocks.data(), Count, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  Scratch = new kivfuzz::ScratchBoard;
  if (!Scratch->Start("gigabit", BoardIni())) kivfuzz::Broken("the board");
  for (unsigned N = 0; N < kControllerCount; ++N) {
    AdlDeviceLocation Location = {};
    Location.LocationWord = N + 1;  // bus N + 1, device 0, function 0
    if (_AdlAllocateHandle(Location, &Handles[N]) != ADL_SUCCESS) kivfuzz::Broken("an adapter handle");
    Handles[N]->RegisterBase = kRegisterBarBase + N * kRegisterBarStride;
    Handles[N]->IoBase = static_cast<uint16_t>(kIoBarBase + N * kIoBarStride);
    Handles[N]->Operations.ReadMacRegister32 = ReadRegister;
    Handles[N]->Operations.WriteMacRegister32 = WriteRegister;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Byte 0: the controller and device ID; byte 1: the size of the part-number buffer (0-63) and
  // the block types asked for; bytes 2-5: a word read's first word and count; the rest the NVM
  // words, low byte first (erased past the input), or the iNVM bytes of the flash-less one.
  if (Size < 6) return 0;
  const unsigned N = Data[0] % kControllerCount;
  const Controller &C = kControllers[N];
  const uint16_t DeviceId = C.device_ids[(Data[0] / kControllerCount) % C.device_ids.size()];
  const uint8_t PartNumberSize = Data[1] & 0x3F;
  const uint32_t BlockMask = 1u << (Data[1] >> 6) | 0x80u;
  const uint16_t ReadFirst = static_cast<uint16_t>(Data[2] | Data[3] << 8);
  const uint16_t ReadCount = static_cast<uint16_t>((Data[4] | Data[5] << 8) % kReadWordsMax);
  const uint8_t *Nvm = Data + 6;
  const size_t NvmBytes = Size - 6;

  std::vector<uint16_t> Image;
  for (size_t At = 0; At + 1 < NvmBytes && Image.size() < kImageWordsMax; At += 2)
    Image.push_back(static_cast<uint16_t>(Nvm[At] | Nvm[At + 1] << 8));
  sim::Machine &Machine = Scratch->Board.machine();
  if (C.eeprom_words != 0) {
    for (uint32_t Word = 0; Word < C.eeprom_words; ++Word)
      sim::NicEepromPoke(Machine, N, Word, Word < Image.size() ? Image[Word] : 0xFFFF);
  }
  memset(Invm, 0, sizeof Invm);
  memcpy(Invm, Nvm, std::min<size_t>(NvmBytes, sizeof Invm));
  InvmHandle = C.eeprom_words == 0 ? Handles[N] : nullptr;

  auto Hw = std::make_unique<gavra_hw>();
  FreshRecord(Hw.get(), N, DeviceId);
  // The family's tables, then the MAC and NVM parameters: the NVM's kind and size come from
  // the controller's registers and, for some families, from NVM words.
  if (gavra_setup_init_funcs(Hw.get(), false) != GAVRA_SUCCESS) return 0;
  if (gavra_init_mac_params(Hw.get()) != GAVRA_SUCCESS || gavra_init_nvm_params(Hw.get()) != GAVRA_SUCCESS) return 0;

  const int32_t Checksum = gavra_validate_nvm_checksum(Hw.get());
  const int32_t Address = gavra_read_mac_addr(Hw.get());
  if (std::getenv("KIV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "controller %u, device 0x%04X, MAC type %u, NVM type %u of %u words: checksum %d, address %d\n",
                 N, DeviceId, Hw->mac.type, Hw->nvm.type, Hw->nvm.word_size, Checksum, Address);
  }
  ReadPartNumber(Hw.get(), PartNumberSize);
  gavra_fw_version Version;
  gavra_get_fw_version(Hw.get(), &Version);
  uint16_t Led = 0;
  if (Hw->nvm.ops.valid_led_default != nullptr) (void)Hw->nvm.ops.valid_led_default(Hw.get(), &Led);
  (void)gavra_id_led_init(Hw.get());
  ReadProtectedBlocks(Hw.get(), Image, BlockMask);
  auto Words = std::make_unique<uint16_t[]>(ReadCount == 0 ? 1 : ReadCount);
  (void)gavra_read_nvm(Hw.get(), ReadFirst, ReadCount, Words.get());
  return 0;
}
