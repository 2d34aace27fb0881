// The gigabit module's life cycle with each firmware allocation failing in turn: an open with
// full initialisation, the start, frames both ways through a PHY loopback, loaded packets, a
// second queue, statistics, the stop and the release, on the client part (the smallest board:
// two transmit queues, one receive queue), and a virtual function of the server part opened,
// started and released beside its parent. Each run must answer the failure where it met it, give
// back every pool block and DMA page, and leave the board so that a fresh open works.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module0/gavra_gvxa_flash.h"
#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_statistics.h"
#include "adapters/module0/gavra_txrx.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/forwarded_operations.h"
#include "src/handle_settings.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using adapter_test::Steps;
using adapter_test::SweepAllocations;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kOpen = 0xB8000000u;  // full initialisation with EEPROM access
constexpr uint32_t kQuietTrace = 0x1;    // errors only: hundreds of runs, each with a log
constexpr char kPool[] = "AllocatePool", kDma[] = "PciIo.AllocateBuffer";

// The client part (type 31), its PHY with no cable: a PHY loopback links it with itself.
std::unique_ptr<ModuleBoard> ClientBoard() {
  auto b = std::make_unique<ModuleBoard>(
      Board("pcie", 0x10D3, "phy_id = 0x01410CB1\nlink_partner = 0\neeprom_words = 64\n"), gigabit_eeprom_test::Image(64));
  if (b->ok()) AdlDebugSetMask(kQuietTrace);
  return b;
}

AdlLinkSettings PhyLoopback() {
  AdlLinkSettings s;
  std::memset(&s, 0, sizeof(s));
  s.Size = ADL_LINK_SETTINGS_SIZE;
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = 0x2F;
  s.ForcedSpeedDuplex = ADL_GAVRA_SPEED_1000_FULL;
  s.LoopbackMode = ADL_GAVRA_LOOPBACK_PHY;
  return s;
}

// Where an open may go on past a failed allocation: the offload defaults of the full
// initialisation, whose results it does not use (without memory for the five-tuple filter set the
// handle keeps none).
const adapter_test::Absorbables kOpenAbsorbs = {
    {"_AdlGavraInitializeOffloadDefaults", "the open does not use the offload defaults' results"}};

// An open as a step. The life cycles go on after a failed open, so that the library meets a handle
// that never opened; an open that answered success past a failure it could not carry ended the
// run, and its handle is given back at once (the one call made past the end): nothing after it
// sees the broken handle.
bool Open(Steps &s, const char *what, AdlDeviceLocation at, AdlAdapterHandle **h, uint32_t flags) {
  const bool opened = s.Call(what, [&] { return AdlInitializeAdapter(at, nullptr, h, flags); }, kOpenAbsorbs);
  if (s.Ended() && *h != nullptr) {
    s.GiveBack("release of the broken open", [&] { return AdlReleaseAdapter(*h); });
    *h = nullptr;
  }
  return opened;
}

// Frames out and back through the loopback, each check a step of its own.
void FramesBothWays(AdlAdapterHandle *h, Steps &s, int frames) {
  std::vector<uint8_t> frame(128, 0x5A), got(2048);
  std::memset(frame.data(), 0xFF, 6);
  for (int n = 0; n < frames; ++n) {
    uint32_t end = 0;
    s.Retry("transmit", [&] {
      end = 1;
      return AdlTransmitDataOnQueue(h, 0, frame.data(), 128, &end);
    });
    uint32_t length = 0, flags = 0;
    s.Retry("receive", [&] {
      length = 2048;
      return AdlReceiveDataOnQueue(h, 0, got.data(), &length, &flags);
    });
  }
}

// A failed open leaves the handle in the caller's hands: it is released all the same.
void OpenAndRelease(ModuleBoard &b, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  Open(s, "fresh open", adapter_test::At(1, 0, 0), &h, kOpen);
  if (h != nullptr) s.GiveBack("fresh release", [&] { return AdlReleaseAdapter(h); });
  (void)b;
}

// Open, start with the rings sized by the caller or by the start's defaults, traffic, loaded
// packets, the statistics, the stop and the release.
void ClientLifeCycle(ModuleBoard &b, Steps &s, uint32_t transmit_count, uint32_t receive_count) {
  AdlAdapterHandle *h = nullptr;
  const bool opened = Open(s, "open", adapter_test::At(1, 0, 0), &h, kOpen);
  if (transmit_count != 0) {
    // A pool that comes short but keeps its minimum counts as allocated.
    s.Retry("allocate transmit", [&] { return AdlAllocateTransmitResources(h, transmit_count, 0); }, [&] {
      const uint32_t buffers = opened ? h->TransmitBufferPool.Count : 0;
      return buffers >= ADL_TRANSMIT_POOL_MINIMUM && buffers < transmit_count;
    });
  }
  if (receive_count != 0) s.Retry("allocate receive", [&] { return AdlAllocateReceiveResources(h, receive_count, 0); });
  s.Retry("start", [&] { return AdlStartAdapter(h); });
  s.Call("transmit unit", [&] { return AdlSetTransmitUnit(h, 1); });
  s.Call("receive unit", [&] { return AdlSetReceiveUnit(h, 1); });
  AdlLinkSettings loopback = PhyLoopback();
  s.Call("PHY loopback", [&] { return AdlResetLink(h, &loopback, nullptr); });
  FramesBothWays(h, s, 2);
  std::vector<uint8_t> packets(256, 0x3C);
  uint32_t count = 0;
  s.Retry("load packets", [&] {
    count = 4;
    return AdlLoadPackets(h, 0, packets.data(), 256, 128, &count);
  });
  s.Call("send loaded packets", [&] { return AdlTransmitPackets(h, 0, nullptr, 0, 0, &count); });
  s.Retry("second transmit queue", [&] { return AdlSetCurrentTxQueue(h, 1); });
  AdlGavraStatistics stats = {};
  s.Retry("statistics", [&] { return AdlGetStatistics(h, &stats, sizeof(stats)); });
  s.Call("stop", [&] { return AdlStopAdapter(h); });
  if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
  (void)b;
}

TEST(GavraAllocationSweep, PoolOverTheClientLifeCycle) {
  const uint64_t calls = SweepAllocations<ModuleBoard>(
      kPool, ClientBoard, [](ModuleBoard &b, Steps &s) { ClientLifeCycle(b, s, 0, 0); }, OpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// The start's own rings are large; the caller's smaller ones reach the same allocations with
// fewer pages, and a pool of 16 buffers shows the short pool that still counts.
TEST(GavraAllocationSweep, DmaOverTheClientLifeCycle) {
  const uint64_t calls = SweepAllocations<ModuleBoard>(
      kDma, ClientBoard, [](ModuleBoard &b, Steps &s) { ClientLifeCycle(b, s, 16, 8); }, OpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// The dual-port server part (type 40) keeps its extended control register at the open, to put
// it back when a loopback ends.
TEST(GavraAllocationSweep, PoolOfTheDualPortOpen) {
  const uint64_t calls = SweepAllocations<ModuleBoard>(
      kPool,
      [] {
        auto b = std::make_unique<ModuleBoard>(Board("pcie", 0x10BA, "eeprom_words = 64\nphy_id = 0x01410CA0\n"),
                                               gigabit_eeprom_test::Image(64));
        if (b->ok()) AdlDebugSetMask(kQuietTrace);
        return b;
      },
      OpenAndRelease, OpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// A poll that never ends (the PHY's management interface never ready, the EEPROM's load after a
// reset never done): the whole life cycle still ends, gives back every pool block and DMA page,
// and the call that reaches the stuck register directly answers an error. (An EEPROM read
// register that never finishes is answered at each read, eeprom_test.cpp; a life cycle of such
// reads, each to its time limit, takes seconds.)
TEST(GavraStuckPollTest, TheLifeCycleEndsAndGivesEverythingBack) {
  struct Case {
    const char *fault;
    bool phy_read_fails;
  } cases[] = {
      {"fault_mdic_never_ready = 1\n", true},
      {"fault_auto_read_never_done = 1\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    ModuleBoard b(Board("pcie", 0x10D3, std::string("phy_id = 0x01410CB1\nlink_partner = 0\neeprom_words = 64\n") + c.fault),
                  gigabit_eeprom_test::Image(64));
    ASSERT_TRUE(b.ok()) << b.error();
    AdlDebugSetMask(kQuietTrace);
    const adapter_test::PoolState before = adapter_test::PoolNow(b.board);
    // Each step answers as its own routine decides under the stuck poll; only the end counts here.
    Steps unchecked(b.board.firmware(), kPool, UINT64_MAX);
    ClientLifeCycle(b, unchecked, 0, 0);
    EXPECT_EQ(adapter_test::PoolNow(b.board), before);
    AdlAdapterHandle *h = nullptr;
    ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &h, kOpen), ADL_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(AdlReadPhyRegister16(h, 2, &value) != ADL_SUCCESS, c.phy_read_fails);
    EXPECT_EQ(AdlReadEeprom16(h, 3, &value), ADL_SUCCESS);
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(adapter_test::PoolNow(b.board), before);
  }
}

// The client part whose NVM shares its flash: an image written after the 8 KB it keeps.
std::unique_ptr<ModuleBoard> ClientFlashBoard() {
  auto b = std::make_unique<ModuleBoard>(
      Board("pcie", 0x10D3,
            "eeprom_words = 64\nnvm_flash = 1\nspi_flash_jedec_id = 0xEF4013\nspi_flash_size = 0x80000\n"
            "flash_window = 0xF7C00000\n"),
      gigabit_eeprom_test::Image(64));
  if (b->ok()) AdlDebugSetMask(kQuietTrace);
  return b;
}

constexpr uint32_t kOpenWithFlash = kOpen | ADL_INIT_FLASH;

TEST(GavraAllocationSweep, PoolOfTheClientFlashImage) {
  const uint64_t calls = SweepAllocations<ModuleBoard>(
      kPool, ClientFlashBoard,
      [](ModuleBoard &b, Steps &s) {
        AdlAdapterHandle *h = nullptr;
        Open(s, "open", adapter_test::At(1, 0, 0), &h, kOpenWithFlash);
        std::vector<uint8_t> image(4096, 0x5C);
        s.Retry("flash image",
                [&] { return AdlWriteFlashImage(h, image.data(), static_cast<uint32_t>(image.size()), nullptr); });
        if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
        (void)b;
      },
      OpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// The server part of type 64: its open sets the five-tuple filter defaults, its start gives
// each of its eight queues a record, and an image write that keeps the configuration reads the
// protected blocks into buffers of their own (its sweep starts from an open handle, made with the
// board, whose open the first sweep covers).
class ServerBoard : public ModuleBoard {
 public:
  explicit ServerBoard(bool open)
      : ModuleBoard(Board("server", 0x150E, "eeprom_words = 512\nlink_partner = 0\n"), gigabit_eeprom_test::Image(512)) {
    if (!ModuleBoard::ok()) return;
    AdlDebugSetMask(kQuietTrace);
    ready_ = !open || AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &handle, kOpen) == ADL_SUCCESS;
  }
  bool ok() const { return ModuleBoard::ok() && ready_; }

 private:
  bool ready_ = false;
};

TEST(GavraAllocationSweep, PoolOfTheServerOpenAndStart) {
  const uint64_t calls = SweepAllocations<ServerBoard>(
      kPool, [] { return std::make_unique<ServerBoard>(false); },
      [](ServerBoard &b, Steps &s) {
        AdlAdapterHandle *h = nullptr;
        Open(s, "open", adapter_test::At(1, 0, 0), &h, kOpen);
        s.Retry("start", [&] { return AdlStartAdapter(h); });
        s.Call("stop", [&] { return AdlStopAdapter(h); });
        if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
        (void)b;
      },
      [](ServerBoard &b, Steps &s) { OpenAndRelease(b, s); });
  EXPECT_GT(calls, 0u);
}

TEST(GavraAllocationSweep, PoolOfTheServerKeptBlocks) {
  const uint64_t calls = SweepAllocations<ServerBoard>(
      kPool, [] { return std::make_unique<ServerBoard>(true); },
      [](ServerBoard &b, Steps &s) {
        std::vector<uint16_t> image(512, 0x7777);
        s.Retry("image keeping the configuration",
                [&] { return AdlWriteEepromImageKeepConfig(b.handle, image.data(), 512, 0, nullptr, 0x1, nullptr, 0); });
      },
      [](ServerBoard &b, Steps &s) { OpenAndRelease(b, s); });
  EXPECT_GT(calls, 0u);
}

// The flash-less part with a 1 MB flash of its own (a file beside the board) and a shadow RAM
// whose pointers place the firmware at 16 KB and the free area at 32 KB: a combined image written
// through its shared path, then a firmware update that the firmware authenticates.
constexpr uint32_t kGvxaFlashBytes = 0x100000, kGvxaFirmware = 0x2000, kGvxaFreeArea = 0x3000, kGvxaArea = 0x1000;
constexpr uint16_t kGvxaFirmwarePointer = 0x8002, kGvxaFreeAreaPointer = 0x8003, kGvxaAreaUnits = 0x0001;

// The flash file, made before the board that names it and removed after it.
struct FlashFile {
  FlashFile() {
    static int serial = 0;
    path = (std::filesystem::temp_directory_path() /
            ("kiv-gvxa-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".bin"))
               .string();
    std::vector<char> bytes(kGvxaFlashBytes, static_cast<char>(0x3C));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~FlashFile() { std::filesystem::remove(path); }
  std::string path;
};

class FlashlessBoard : private FlashFile, public ModuleBoard {
 public:
  explicit FlashlessBoard(bool open = false)
      : ModuleBoard(Board("flashless", 0x1533,
                          "flash_present = 1\nflash_mode = 0\neeprom_words = 2048\neeprom_read_ns = 0\nspi_flash_jedec_id = 0xEF4014\n"
                          "spi_flash_size = 0x100000\nflash_image = " + path + "\n"),
                    Words()) {
    if (!ModuleBoard::ok()) return;
    AdlDebugSetMask(kQuietTrace);
    ready_ = !open || AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &handle, kOpenWithFlash) == ADL_SUCCESS;
  }
  bool ok() const { return ModuleBoard::ok() && ready_; }

  // The image the writes take: the shadow RAM's bank with its pointers, the firmware after it.
  static std::vector<uint8_t> Image() {
    std::vector<uint8_t> image(kGvxaFreeArea, 0xFF);
    auto put = [&](uint32_t word, uint16_t value) {
      image[2 * word] = static_cast<uint8_t>(value);
      image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    };
    put(ADL_GVXA_WORD_BANK_SIGNATURE, 0x4000);
    put(ADL_GVXA_WORD_FIRMWARE_POINTER, kGvxaFirmwarePointer);
    put(ADL_GVXA_WORD_FREE_AREA_POINTER, kGvxaFreeAreaPointer);
    put(ADL_GVXA_WORD_FREE_AREA_SIZE, kGvxaAreaUnits);
    for (uint32_t i = kGvxaFirmware; i < kGvxaFirmware + kGvxaArea; ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
    return image;
  }

 private:
  static std::vector<uint16_t> Words() {
    std::vector<uint16_t> words = gigabit_eeprom_test::Image(2048);
    words[ADL_GVXA_WORD_FIRMWARE_POINTER] = kGvxaFirmwarePointer;
    words[ADL_GVXA_WORD_FREE_AREA_POINTER] = kGvxaFreeAreaPointer;
    words[ADL_GVXA_WORD_FREE_AREA_SIZE] = kGvxaAreaUnits;
    gigabit_eeprom_test::SetChecksum(words);
    return words;
  }

  bool ready_ = false;
};

// The flash-less part's firmware update after its open; and, from an open handle made with the
// board (the first sweep covers that open), its shared image: the image's bank adopts the
// device's identity and goes to the shadow RAM.
void FlashlessOpenAndRelease(FlashlessBoard &b, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  Open(s, "fresh open", adapter_test::At(1, 0, 0), &h, kOpenWithFlash);
  if (h != nullptr) s.GiveBack("fresh release", [&] { return AdlReleaseAdapter(h); });
  (void)b;
}

TEST(GavraAllocationSweep, PoolOfTheFlashlessFirmwareUpdate) {
  const uint64_t calls = SweepAllocations<FlashlessBoard>(
      kPool, [] { return std::make_unique<FlashlessBoard>(); },
      [](FlashlessBoard &b, Steps &s) {
        AdlAdapterHandle *h = nullptr;
        Open(s, "open", adapter_test::At(1, 0, 0), &h, kOpenWithFlash);
        std::vector<uint8_t> image = FlashlessBoard::Image();
        s.Retry("firmware update",
                [&] { return AdlUpdateFlashModule(h, 9, image.data(), static_cast<uint32_t>(image.size())); });
        if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
        (void)b;
      },
      FlashlessOpenAndRelease);
  EXPECT_GT(calls, 0u);
}

TEST(GavraAllocationSweep, PoolOfTheFlashlessSharedImage) {
  const uint64_t calls = SweepAllocations<FlashlessBoard>(
      kPool, [] { return std::make_unique<FlashlessBoard>(true); },
      [](FlashlessBoard &b, Steps &s) {
        std::vector<uint8_t> image = FlashlessBoard::Image();
        s.Retry("shared flash image",
                [&] { return AdlWriteSharedFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr); });
      },
      FlashlessOpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// The SR-IOV server part with one VF, its PF opened for the VF's sake (and, for the VF's own
// stages, the VFs switched on and VF 0 opened beside it): what the sweep does not fail stays
// open from the board's making to its end.
class VfBoard : public ModuleBoard {
 public:
  explicit VfBoard(bool open_vf)
      : ModuleBoard(Board("server", 0x10C9,
                          "eeprom_words = 64\nlink_partner = 0\nvf_functions = 1\nvf_bar0 = 0xF0000000\n"
                          "vf_bar3 = 0xF0100000\n"),
                    gigabit_eeprom_test::Image(64)) {
    if (!ModuleBoard::ok()) return;
    AdlDebugSetMask(kQuietTrace);
    ready_ = AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &pf, 0) == ADL_SUCCESS;
    if (!ready_ || !open_vf) return;
    uint32_t count = 1;
    ready_ = AdlEnableVirtualDevices(pf, 1, 1) == ADL_SUCCESS && AdlGetVirtualDeviceInfo(pf, &location, &count) == ADL_SUCCESS &&
             AdlInitializeAdapter(location, nullptr, &vf, kOpen) == ADL_SUCCESS;
  }
  bool ok() const { return ModuleBoard::ok() && ready_; }
  // A preparation that failed after the making: the board is no use to a sweep.
  void Spoil() { ready_ = false; }

  AdlAdapterHandle *pf = nullptr, *vf = nullptr;
  AdlDeviceLocation location = {};

 private:
  bool ready_ = false;
};

// The PF switches its VFs on and lists them; VF 0 opens beside it (opening a handle on the PF of
// its own) and is released.
void VfOpenAndRelease(VfBoard &b, Steps &s) {
  s.Retry("enable VFs", [&] { return AdlEnableVirtualDevices(b.pf, 1, 1); });
  AdlDeviceLocation location = {};
  uint32_t count = 1;
  s.Call("list VFs", [&] { return AdlGetVirtualDeviceInfo(b.pf, &location, &count); });
  AdlAdapterHandle *vf = nullptr;
  Open(s, "VF open", location, &vf, kOpen);
  if (vf != nullptr) s.GiveBack("VF release", [&] { return AdlReleaseAdapter(vf); });
}

TEST(GavraAllocationSweep, PoolOfAVirtualFunctionsOpen) {
  const uint64_t calls = SweepAllocations<VfBoard>(
      kPool, [] { return std::make_unique<VfBoard>(false); }, VfOpenAndRelease, VfOpenAndRelease);
  EXPECT_GT(calls, 0u);
}

// The opened VF starts (with rings the caller sizes, or the start's), takes its second receive
// queue (the pool sweep; the DMA sweep gives that queue a sweep of its own), sends, reads its
// statistics, stops and gives its rings back.
void VfQueues(VfBoard &b, Steps &s, uint32_t ring_count) {
  AdlAdapterHandle *vf = b.vf;
  if (ring_count != 0) {
    s.Retry("VF allocate transmit", [&] { return AdlAllocateTransmitResources(vf, ring_count, 0); }, [&] {
      const uint32_t buffers = vf->TransmitBufferPool.Count;
      return buffers >= ADL_TRANSMIT_POOL_MINIMUM && buffers < ring_count;
    });
    s.Retry("VF allocate receive", [&] { return AdlAllocateReceiveResources(vf, ring_count, 0); });
  }
  s.Retry("VF start", [&] { return AdlStartAdapter(vf); });
  if (ring_count == 0) s.Retry("VF second receive queue", [&] { return AdlSetCurrentRxQueue(vf, 1); });
  s.Call("VF transmit unit", [&] { return AdlSetTransmitUnit(vf, 1); });
  std::vector<uint8_t> frame(128, 0x5A);
  std::memset(frame.data(), 0xFF, 6);
  s.Retry("VF transmit", [&] { return AdlTransmitDataOnQueue(vf, 0, frame.data(), 128, nullptr); });
  AdlGavraStatistics stats = {};
  s.Retry("VF statistics", [&] { return AdlGetStatistics(vf, &stats, sizeof(stats)); });
  s.Call("VF stop", [&] { return AdlStopAdapter(vf); });
  s.Call("VF free transmit", [&] { return AdlFreeTransmitResources(vf); });
  s.Call("VF free receive", [&] { return AdlFreeReceiveResources(vf); });
}

// After a failure the VF still starts and stops, and gives back what the start took.
void VfStartsAgain(VfBoard &b, Steps &s) {
  s.Call("VF start again", [&] { return AdlStartAdapter(b.vf); });
  s.Call("VF stop again", [&] { return AdlStopAdapter(b.vf); });
  s.Call("VF free transmit again", [&] { return AdlFreeTransmitResources(b.vf); });
  s.Call("VF free receive again", [&] { return AdlFreeReceiveResources(b.vf); });
}

TEST(GavraAllocationSweep, PoolOfAVirtualFunctionsQueues) {
  const uint64_t calls = SweepAllocations<VfBoard>(
      kPool, [] { return std::make_unique<VfBoard>(true); }, [](VfBoard &b, Steps &s) { VfQueues(b, s, 0); },
      VfStartsAgain);
  EXPECT_GT(calls, 0u);
}

TEST(GavraAllocationSweep, DmaOfAVirtualFunctionsStart) {
  const uint64_t calls = SweepAllocations<VfBoard>(
      kDma, [] { return std::make_unique<VfBoard>(true); }, [](VfBoard &b, Steps &s) { VfQueues(b, s, 8); },
      VfStartsAgain);
  EXPECT_GT(calls, 0u);
}

// The started VF's second receive queue comes with its 16 buffers on first selection, and the
// module's per-queue release (no slot of a VF) gives that queue back.
void VfSecondQueue(VfBoard &b, Steps &s) {
  s.Retry("VF second receive queue", [&] { return AdlSetCurrentRxQueue(b.vf, 1); });
  s.Call("VF free second receive queue", [&] { return _AdlGavraFreeReceiveResourcesPerQueue(b.vf, 1); });
}

TEST(GavraAllocationSweep, DmaOfAVirtualFunctionsSecondQueue) {
  const uint64_t calls = SweepAllocations<VfBoard>(
      kDma,
      [] {
        auto b = std::make_unique<VfBoard>(true);
        if (b->ok() && (AdlAllocateTransmitResources(b->vf, 8, 0) != ADL_SUCCESS ||
                        AdlAllocateReceiveResources(b->vf, 8, 0) != ADL_SUCCESS || AdlStartAdapter(b->vf) != ADL_SUCCESS))
          b->Spoil();
        return b;
      },
      VfSecondQueue, VfSecondQueue);
  EXPECT_GT(calls, 0u);
}

}  // namespace
