// Module 3's life cycles with each firmware allocation failing in turn (tests/support/
// allocation_sweep.h). Every failure must end in an error of the call that met it, leave the pool
// and the DMA pages as they were once the adapters are released, and leave the controller to a
// fresh open.
//
// Three life cycles, each on the smallest board that has its part:
//   - a first-family port (32 transmit queues): open with full initialisation, rings of eight
//     descriptors from the allocation slots, start, MAC loopback, frames both ways, a second
//     receive queue, loaded packets, statistics, the blast layout, stop, release;
//   - a second-generation port and one of its virtual functions: the physical function in MAC
//     loopback, VFs switched on and listed, the VF's record, the VF opened with rings of eight
//     from its slots, started, a frame each way, its statistics, released, the VFs switched off;
//   - an integrated-copper port's EEPROM and NVM images: the device's protected blocks merged into
//     an image, and a shared flash image with its EEPROM part.
// Each open is also swept by itself: the second generation's full one (its offload defaults: the
// IPsec table, the five-tuple filter set) and the one with no flags its VFs start from, the first
// family's full one and the copper port's for its images.
//
// A call may absorb a failure only where the module's design says so: an open where the failed
// allocation was made at one of the places named below (kOpenAbsorbs), a transmit allocation that
// got its pool's minimum but not every buffer or left a queue without its head write-back word,
// the release of a fully opened port (its reset takes rings again, and the release always
// answers success). After such a call every call must work. Rings, queues, sends, receives and
// images are taken again on the same handle when they met the failure.
//
// The sweeps go by stage and in parts to stay short: the open's pool blocks, then the pool blocks
// after the opens, then the DMA pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_flash.h"
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_virt.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_tables.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_eeprom_words.h"
#include "tests/support/adapter_board.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/module_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace {

using adapter_test::Steps;

constexpr uint32_t kSmallRing = 8;
constexpr uint32_t kBlastDescriptors = 32;
constexpr uint32_t kFrameBytes = 64, kMacBytes = 6;
constexpr uint32_t kConfirmPolls = 500;
constexpr uint8_t kStation[] = {0x00, 0x1B, 0x21, 0x10, 0x20, 0x30};
constexpr uint32_t kVfFlags = ADL_INIT_FULL | ADL_INIT_MULTI_FUNCTION_PORTS;
constexpr uint32_t kImageFlags = ADL_INIT_EEPROM | ADL_INIT_FLASH;
constexpr const char *kPool = "AllocatePool";
constexpr const char *kDma = "PciIo.AllocateBuffer";

// A port without its trace: a sweep opens it hundreds of times. Each board starts the platform
// layer as a fresh run does (nothing cached from a board before), so every run of a life cycle
// makes the same calls as the one the sweep counted.
struct FreshPlatform {
  testing_support::PlatformGlobals globals;
  testing_support::Restore<bool> mcfg_found{AdlMcfgBaseFound};
  testing_support::Restore<uint32_t> mcfg_base{AdlMcfgBaseAddress};
};
class SweepBoard : private FreshPlatform, public adapter_test::ModuleBoard {
 public:
  SweepBoard(const std::string &nic_lines, const std::vector<uint8_t> &flash = {})
      : ModuleBoard("xarn-sweep", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\n" + nic_lines,
                    0, {}, flash) {}
  static AdlDeviceLocation Location() { return adapter_test::At(1, 0, 0); }
};

// Revision 1: the main receive and transmit path.
constexpr char kFirstFamilyLines[] = "device_id = 0x10C6\nxarn = xvam\nrevision_id = 1\n";
std::unique_ptr<SweepBoard> FirstFamilyBoard() { return std::make_unique<SweepBoard>(kFirstFamilyLines); }

constexpr char kSecondGenerationLines[] = "device_id = 0x10F8\nxarn = xvbe\nautoc = 0xC000C000\npartner_speeds = 0x80\n";
std::unique_ptr<SweepBoard> SecondGenerationBoard() { return std::make_unique<SweepBoard>(kSecondGenerationLines); }

// Device 0x1528 with a 64-word shadow RAM in a 1 MB flash: module 9 at 0x80000, the free area at
// 0x40000, the option ROM in the flash's last 4 KB (0xFF000), which the shared image writes.
constexpr uint32_t kShadowWords = 64, kFlashBytes = 0x100000, kBankBytes = 4096;
constexpr uint32_t kOptionRomPointer = 5, kFirmwarePointer = 0x0F, kFreeAreaPointer = 0x3E;
std::vector<uint16_t> CopperShadow() {
  std::vector<uint16_t> w(kShadowWords, 0xFFFF);
  w[0] = 0x0040;  // a valid bank
  w[kOptionRomPointer] = 0x80FF;
  w[kFirmwarePointer] = 0x8080;
  w[kFreeAreaPointer] = 0x8040;
  w[xarn_module_test::kChecksumWord] = xarn_module_test::Checksum(w);
  return w;
}
void PutBank(std::vector<uint8_t> &flash, const std::vector<uint16_t> &bank) {
  for (uint32_t i = 0; i < bank.size(); ++i) {
    flash[2 * i] = static_cast<uint8_t>(bank[i]);
    flash[2 * i + 1] = static_cast<uint8_t>(bank[i] >> 8);
  }
}
std::vector<uint8_t> CopperFlash() {
  std::vector<uint8_t> flash(kFlashBytes, 0xFF);
  PutBank(flash, CopperShadow());
  return flash;
}
// A combo image with only the option ROM beside its shadow-RAM bank.
std::vector<uint8_t> CopperCombo() {
  std::vector<uint8_t> image(kFlashBytes, 0xFF);
  std::vector<uint16_t> bank = CopperShadow();
  bank[kFirmwarePointer] = 0xFFFF;
  PutBank(image, bank);
  for (uint32_t i = 0; i < kBankBytes; ++i) image[0xFF000 + i] = static_cast<uint8_t>(i);
  return image;
}
constexpr char kCopperLines[] =
    "device_id = 0x1528\nxarn = xvdo\nmsix_bar = 0xF7100000\neeprom_words = 64\nspi_flash_jedec_id = 0x1F4501\n"
    "spi_flash_size = 0x100000\nflash_size_code = 4\nflash_full = 1\n";
std::unique_ptr<SweepBoard> CopperBoard() { return std::make_unique<SweepBoard>(kCopperLines, CopperFlash()); }

std::vector<uint8_t> Frame(uint32_t seed, const uint8_t *destination = nullptr) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (uint32_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(seed * 7 + i * 13);
  frame[0] = 0x02;  // unicast: the promiscuous filter takes it
  if (destination != nullptr) std::memcpy(frame.data(), destination, kMacBytes);
  return frame;
}

AdlLinkSettings MacLoopback() {
  AdlLinkSettings s{};
  s.Size = ADL_XARN_LINK_SETTINGS_SIZE;
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = 0x80;
  s.ForcedSpeedDuplex = ADL_XARN_SPEED_NOT_IN_FORCE;
  s.LoopbackMode = ADL_XARN_LOOPBACK_MAC;
  return s;
}

// Whether a transmit allocation that answered success left out only what the module may leave
// out without saying so: buffers of a pool that still got its minimum, or a queue's head
// write-back word (that queue then cannot count by head write-back).
bool LeftOutQuietly(AdlAdapterHandle *h, uint32_t pool_asked) {
  ADL_XARN_ADAPTER_INTERFACE *x = h != nullptr ? _AdlXarnInterface(h) : nullptr;
  if (x == nullptr || x->TransmitQueues == nullptr) return false;
  if (pool_asked != 0 && h->TransmitBufferPool.Count < pool_asked) return true;
  for (uint32_t q = 0; q < x->TransmitQueueCount; ++q)
    if (x->TransmitQueues[q].Ring != nullptr && x->TransmitQueues[q].HeadWriteBack == nullptr) return true;
  return false;
}

// Where an open may go on past a failed allocation: another module's device check, made before
// this module is asked; the RSDT copy of the PCI Express window's lookup, which the controller
// code's first configuration read makes (the lookup then finds no window and keeps nothing, and
// the open does not use that code's result); and the offload defaults of the full
// initialisation (the IPsec table, the five-tuple filter set), whose results the open does not
// use either: the handle goes without them.
const adapter_test::Absorbables kOpenAbsorbs =
    adapter_test::DeviceChecksBefore(3) +
    adapter_test::Absorbables{
        {"_AdlFindMcfgBaseAddress", "the window's lookup finds nothing and keeps nothing; the next access looks again"},
        {"_AdlXarnInitializeOffloadDefaults", "the open does not use the offload defaults' results"}};

// Where a life cycle run under a board fault rather than a failed allocation puts each call's
// status, in order (null: the calls go to the sweep).
std::vector<std::pair<std::string, AdlStatus>> *g_recording = nullptr;

// Reports each call of a life cycle to the sweep.
class Cycle {
 public:
  explicit Cycle(Steps &steps) : steps_(steps) {}

  AdlAdapterHandle *Open(const char *what, AdlDeviceLocation location, uint32_t flags) {
    AdlAdapterHandle *h = nullptr;
    const Steps::Step open = [&] { return AdlInitializeAdapter(location, nullptr, &h, flags); };
    const bool ok = g_recording != nullptr ? Call(what, open) : steps_.Call(what, open, kOpenAbsorbs);
    if (!ok && h != nullptr) {
      // A handle the open kept goes back through the release, as a caller gives it back.
      GiveBack("release after a failed open", [&] { return AdlReleaseAdapter(h); });
      return nullptr;
    }
    return ok ? h : nullptr;
  }
  bool Call(const char *what, const Steps::Step &step) {
    return g_recording != nullptr ? Record(what, step()) : steps_.Call(what, step);
  }
  // A call that gives back a handle: made also after a broken rule ended the sweep's life cycle.
  bool GiveBack(const char *what, const Steps::Step &step) {
    return g_recording != nullptr ? Record(what, step()) : steps_.GiveBack(what, step);
  }
  // A step the sweep takes again on the same handle when it met the failure.
  bool Retry(const char *what, const Steps::Step &step) {
    return g_recording != nullptr ? Record(what, step()) : steps_.Retry(what, step);
  }
  // A transmit allocation (slot, blast); `pool_asked` the pool buffers it takes, 0 none. Taken
  // again on the same handle when it met the failure.
  bool Transmit(const char *what, AdlAdapterHandle *h, const Steps::Step &step, uint32_t pool_asked) {
    if (g_recording != nullptr) return Record(what, step());
    return steps_.Retry(what, step, [&] { return LeftOutQuietly(h, pool_asked); });
  }
  // The release of a fully opened port resets it, which takes rings where none are left, and
  // always answers success: what the reset took, the release gives back. While the life cycle
  // runs it is a call that may go on past the failure; once a broken rule ended it, only the
  // giving back is left.
  bool Release(const char *what, AdlAdapterHandle *h) {
    const Steps::Step release = [h] { return AdlReleaseAdapter(h); };
    if (g_recording != nullptr) return Record(what, release());
    return steps_.Ended() ? steps_.GiveBack(what, release) : steps_.Call(what, release, true);
  }
  void RoundTrip(AdlAdapterHandle *h, uint32_t seed, const uint8_t *destination = nullptr) {
    std::vector<uint8_t> frame = Frame(seed, destination), got(2048);
    Retry("send and confirm",
          [&] { return AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), kFrameBytes, kConfirmPolls, nullptr); });
    uint32_t length = 0, flags = 0;
    Retry("receive", [&] {
      length = static_cast<uint32_t>(got.size());
      return AdlReceiveDataOnQueue(h, 0, got.data(), &length, &flags);
    });
  }

 private:
  static bool Record(const char *what, AdlStatus status) {
    g_recording->emplace_back(what, status);
    return status == ADL_SUCCESS;
  }

  Steps &steps_;
};

// The first family's port, all of it.
void FirstFamilyCycle(SweepBoard &b, Steps &s) {
  Cycle c(s);
  AdlAdapterHandle *h = c.Open("open", b.Location(), ADL_INIT_FULL);
  if (h == nullptr) return;
  c.Transmit("transmit rings", h, [&] { return AdlAllocateTransmitResources(h, kSmallRing, 0); }, kSmallRing);
  c.Retry("receive ring", [&] { return AdlAllocateReceiveResources(h, kSmallRing, 0); });
  c.Transmit("start", h, [&] { return AdlStartAdapter(h); }, 0);
  AdlLinkSettings loopback = MacLoopback();
  c.Call("MAC loopback", [&] { return AdlResetLink(h, &loopback, nullptr); });
  c.Call("transmitter on", [&] { return AdlSetTransmitUnit(h, 1); });
  c.Call("receiver on", [&] { return AdlSetReceiveUnit(h, 1); });
  c.RoundTrip(h, 1);
  c.RoundTrip(h, 2);
  c.Retry("receive queue 1", [&] { return AdlSetCurrentRxQueue(h, 1); });
  c.Call("receive queue 0 again", [&] { return AdlSetCurrentRxQueue(h, 0); });
  std::vector<uint8_t> packets = Frame(3);
  uint32_t loaded = 0;
  c.Retry("loaded packets", [&] {
    loaded = 2;
    return AdlTransmitPackets(h, 0, packets.data(), kFrameBytes, kFrameBytes, &loaded);
  });
  std::vector<uint64_t> statistics(ADL_XARN_STATISTICS_COUNT);
  c.Retry("statistics", [&] { return AdlGetStatistics(h, statistics.data(), ADL_XARN_STATISTICS_BYTES); });
  uint32_t blast = 0;
  c.Transmit("blast layout", h, [&] {
    blast = kBlastDescriptors;
    return AdlAllocateTxBlastResources(h, kFrameBytes, &blast);
  }, 0);
  c.Call("stop", [&] { return AdlStopAdapter(h); });
  c.Release("release", h);
}

// The second generation's physical function and one virtual function on it.
void VirtualFunctionCycle(SweepBoard &b, Steps &s) {
  Cycle c(s);
  AdlAdapterHandle *pf = c.Open("open", b.Location(), 0);
  if (pf == nullptr) return;
  // The VFs' addresses follow the PF's station address.
  c.Call("station address", [&] { return AdlSetReceiveAddress(pf, kStation, 0); });
  AdlLinkSettings loopback = MacLoopback();
  c.Call("MAC loopback", [&] { return AdlResetLink(pf, &loopback, nullptr); });
  c.Retry("VFs on", [&] { return AdlEnableVirtualDevices(pf, 2, 1); });
  AdlDeviceLocation vfs[2] = {};
  uint32_t count = 0;
  c.Call("VFs listed", [&] { return AdlGetVirtualDeviceInfo(pf, vfs, &count); });
  if (count == 2) {
    // VF 1: VF 0's pool is the PF's own.
    ADL_DEVICE record{};
    c.Call("VF record", [&] { return AdlGetDeviceInformation(vfs[1], &record); });
    if (AdlAdapterHandle *vf = c.Open("VF open", vfs[1], kVfFlags)) {
      c.Transmit("VF transmit ring", vf, [&] { return AdlAllocateTransmitResources(vf, kSmallRing, 0); }, kSmallRing);
      c.Retry("VF receive ring", [&] { return AdlAllocateReceiveResources(vf, kSmallRing, 0); });
      c.Retry("VF start", [&] { return AdlStartAdapter(vf); });
      c.Call("VF transmitter on", [&] { return AdlSetTransmitUnit(vf, 1); });
      c.Call("VF receiver on", [&] { return AdlSetReceiveUnit(vf, 1); });
      uint8_t station[kMacBytes] = {};
      c.Call("VF address", [&] { return AdlReadAdapterMacAddress(vf, station); });
      c.RoundTrip(vf, 4, station);
      std::vector<uint64_t> statistics(ADL_XARN_STATISTICS_COUNT);
      c.Retry("VF statistics", [&] { return AdlGetStatistics(vf, statistics.data(), ADL_XARN_STATISTICS_BYTES); });
      c.Release("VF release", vf);
    }
  }
  c.Call("VFs off", [&] { return AdlEnableVirtualDevices(pf, 0, 0); });
  c.GiveBack("release", [&] { return AdlReleaseAdapter(pf); });
}

// The integrated-copper port's EEPROM and NVM images.
void ImageCycle(SweepBoard &b, Steps &s) {
  Cycle c(s);
  AdlAdapterHandle *h = c.Open("open", b.Location(), kImageFlags);
  if (h == nullptr) return;
  std::vector<uint16_t> image = CopperShadow();
  image[0x20] = 0x5A5A;
  image[xarn_module_test::kChecksumWord] = xarn_module_test::Checksum(image);
  c.Retry("protected blocks merged into an image",
          [&] { return AdlWriteEepromImageKeepConfig(h, image.data(), kShadowWords, 0, nullptr, 0, nullptr, 0); });
  std::vector<uint8_t> combo = CopperCombo();
  c.Retry("shared flash image",
          [&] { return AdlWriteSharedFlashImage(h, combo.data(), static_cast<uint32_t>(combo.size()), nullptr); });
  c.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

// The opens and releases that must work after every failure.
void ReopenFirstFamily(SweepBoard &b, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  s.Call("open again", [&] { return AdlInitializeAdapter(b.Location(), nullptr, &h, 0); });
  s.Call("start again", [&] { return AdlStartAdapter(h); });
  if (h != nullptr) s.GiveBack("release again", [&] { return AdlReleaseAdapter(h); });
}
void ReopenWithVirtualFunction(SweepBoard &b, Steps &s) {
  AdlAdapterHandle *pf = nullptr, *vf = nullptr;
  s.Call("open again", [&] { return AdlInitializeAdapter(b.Location(), nullptr, &pf, 0); });
  s.Call("VFs on again", [&] { return AdlEnableVirtualDevices(pf, 2, 1); });
  AdlDeviceLocation vfs[2] = {};
  uint32_t count = 0;
  s.Call("VFs listed again", [&] { return AdlGetVirtualDeviceInfo(pf, vfs, &count); });
  if (count == 2) s.Call("VF open again", [&] { return AdlInitializeAdapter(vfs[1], nullptr, &vf, kVfFlags); });
  if (vf != nullptr) s.GiveBack("VF release again", [&] { return AdlReleaseAdapter(vf); });
  s.Call("VFs off again", [&] { return AdlEnableVirtualDevices(pf, 0, 0); });
  if (pf != nullptr) s.GiveBack("release again", [&] { return AdlReleaseAdapter(pf); });
}
void ReopenImages(SweepBoard &b, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  s.Call("open again", [&] { return AdlInitializeAdapter(b.Location(), nullptr, &h, kImageFlags); });
  if (h != nullptr) s.GiveBack("release again", [&] { return AdlReleaseAdapter(h); });
}

using Make = std::function<std::unique_ptr<SweepBoard>()>;
using Cycles = std::function<void(SweepBoard &, Steps &)>;

// An open and its release alone. The full one of the second generation brings the offload
// defaults (the IPsec table, the five-tuple filter set); a full open takes small rings before the
// release, whose reset would otherwise take the default ones for every queue.
void OpenAndRelease(SweepBoard &b, Steps &s, uint32_t flags) {
  Cycle c(s);
  AdlAdapterHandle *h = c.Open("open", b.Location(), flags);
  if (h == nullptr) return;
  if ((flags & ADL_INIT_FULL) != 0) {
    c.Transmit("transmit rings", h, [&] { return AdlAllocateTransmitResources(h, kSmallRing, 0); }, kSmallRing);
    c.Retry("receive ring", [&] { return AdlAllocateReceiveResources(h, kSmallRing, 0); });
  }
  c.Release("release", h);
}
Cycles OpenAndReleaseWith(uint32_t flags) {
  return [flags](SweepBoard &b, Steps &s) { OpenAndRelease(b, s, flags); };
}

// How many calls of `service` the open of a board makes: the later stages' sweeps start after it.
uint64_t OpenCalls(const std::function<std::unique_ptr<SweepBoard>()> &make, const char *service, uint32_t flags) {
  std::unique_ptr<SweepBoard> b = make();
  EXPECT_TRUE(b->ok()) << b->error();
  const uint64_t before = b->board.firmware().Calls(service);
  AdlAdapterHandle *h = nullptr;
  EXPECT_EQ(AdlInitializeAdapter(SweepBoard::Location(), nullptr, &h, flags), ADL_SUCCESS);
  const uint64_t made = b->board.firmware().Calls(service) - before;
  if (h != nullptr) (void)AdlReleaseAdapter(h);
  return made;
}


// A stage of a sweep: its service and life cycle, where its calls begin (after the open, which a
// stage of its own sweeps) and how many parts it is cut into. Part p (from 1) fails kPartCalls of
// them in turn; the last part runs to the end of the life cycle's calls.
struct Stage {
  const char *service;
  Make make;
  Cycles cycle, reopen;
  std::function<uint64_t()> first;  // the first call swept
  uint64_t parts;
  std::function<uint64_t()> last = [] { return UINT64_MAX; };  // the last call swept
};

// Calls per part: about three seconds of a loaded machine's time.
constexpr uint64_t kPartCalls = 10;

void SweepPart(const Stage &stage, uint64_t part) {
  const uint64_t first = stage.first() + (part - 1) * kPartCalls;
  const uint64_t last = part == stage.parts ? stage.last() : first + kPartCalls - 1;
  adapter_test::SweepAllocations<SweepBoard>(stage.service, stage.make, stage.cycle, stage.reopen, first, last);
}

uint64_t FromTheStart() { return 1; }

// The opens: the second generation's full one and the one with no flags its VFs' life cycle
// starts from, the first family's full one, and the integrated copper port's for its images.
const Stage kPoolInTheOpen{kPool, SecondGenerationBoard, OpenAndReleaseWith(ADL_INIT_FULL), ReopenFirstFamily,
                           FromTheStart, 4, [] { return OpenCalls(SecondGenerationBoard, kPool, ADL_INIT_FULL); }};
const Stage kPoolInThePlainOpen{kPool, SecondGenerationBoard, OpenAndReleaseWith(0), ReopenFirstFamily, FromTheStart,
                                4, [] { return OpenCalls(SecondGenerationBoard, kPool, 0); }};
const Stage kPoolInTheFirstFamilyOpen{kPool, FirstFamilyBoard, OpenAndReleaseWith(ADL_INIT_FULL), ReopenFirstFamily,
                                      FromTheStart, 4,
                                      [] { return OpenCalls(FirstFamilyBoard, kPool, ADL_INIT_FULL); }};
const Stage kPoolInTheCopperOpen{kPool, CopperBoard, OpenAndReleaseWith(kImageFlags), ReopenImages, FromTheStart,
                                 4, [] { return OpenCalls(CopperBoard, kPool, kImageFlags); }};
// The pool blocks of the first family's life cycle after its open: ring arrays, the pool's
// entries, the second receive queue, the loaded packets' list, the blast rings and layout.
const Stage kPoolOfTheFirstFamily{kPool, FirstFamilyBoard, FirstFamilyCycle, ReopenFirstFamily,
                                  [] { return OpenCalls(FirstFamilyBoard, kPool, ADL_INIT_FULL) + 1; }, 8};
// Its DMA pages: the pool, rings and head write-back words from the slots, the receive buffers,
// the second receive queue, the blast rings and pool.
const Stage kDmaOfTheFirstFamily{kDma, FirstFamilyBoard, FirstFamilyCycle, ReopenFirstFamily, FromTheStart, 19};
// The virtual function's pool blocks after the PF's open: the configuration copy of the
// enabling, the VF's record, its open (the device checks of its location, its parent's open, its
// block and queue arrays) and its rings.
const Stage kPoolOfTheVirtualFunction{kPool, SecondGenerationBoard, VirtualFunctionCycle, ReopenWithVirtualFunction,
                                      [] { return OpenCalls(SecondGenerationBoard, kPool, 0) + 1; }, 10};
const Stage kDmaOfTheVirtualFunction{kDma, SecondGenerationBoard, VirtualFunctionCycle, ReopenWithVirtualFunction,
                                     FromTheStart, 2};
// The image stage's own pool blocks: the protected-block lists and their data, and the shared
// image's EEPROM bank.
const Stage kPoolOfTheImages{kPool, CopperBoard, ImageCycle, ReopenImages,
                             [] { return OpenCalls(CopperBoard, kPool, kImageFlags) + 1; }, 1};

}  // namespace

#define KIV_XARN_SWEEP_PART(stage, part) \
  TEST(XarnAllocationSweep, stage##Part##part) { SweepPart(k##stage, part); }

KIV_XARN_SWEEP_PART(PoolInTheOpen, 1)
KIV_XARN_SWEEP_PART(PoolInTheOpen, 2)
KIV_XARN_SWEEP_PART(PoolInTheOpen, 3)
KIV_XARN_SWEEP_PART(PoolInTheOpen, 4)
KIV_XARN_SWEEP_PART(PoolInThePlainOpen, 1)
KIV_XARN_SWEEP_PART(PoolInThePlainOpen, 2)
KIV_XARN_SWEEP_PART(PoolInThePlainOpen, 3)
KIV_XARN_SWEEP_PART(PoolInThePlainOpen, 4)
KIV_XARN_SWEEP_PART(PoolInTheFirstFamilyOpen, 1)
KIV_XARN_SWEEP_PART(PoolInTheFirstFamilyOpen, 2)
KIV_XARN_SWEEP_PART(PoolInTheFirstFamilyOpen, 3)
KIV_XARN_SWEEP_PART(PoolInTheFirstFamilyOpen, 4)
KIV_XARN_SWEEP_PART(PoolInTheCopperOpen, 1)
KIV_XARN_SWEEP_PART(PoolInTheCopperOpen, 2)
KIV_XARN_SWEEP_PART(PoolInTheCopperOpen, 3)
KIV_XARN_SWEEP_PART(PoolInTheCopperOpen, 4)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 1)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 2)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 3)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 4)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 5)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 6)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 7)
KIV_XARN_SWEEP_PART(PoolOfTheFirstFamily, 8)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 1)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 2)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 3)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 4)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 5)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 6)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 7)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 8)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 9)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 10)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 11)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 12)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 13)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 14)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 15)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 16)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 17)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 18)
KIV_XARN_SWEEP_PART(DmaOfTheFirstFamily, 19)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 1)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 2)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 3)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 4)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 5)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 6)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 7)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 8)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 9)
KIV_XARN_SWEEP_PART(PoolOfTheVirtualFunction, 10)
KIV_XARN_SWEEP_PART(DmaOfTheVirtualFunction, 1)
KIV_XARN_SWEEP_PART(DmaOfTheVirtualFunction, 2)
KIV_XARN_SWEEP_PART(PoolOfTheImages, 1)

#undef KIV_XARN_SWEEP_PART

namespace {

// The waits on the controller that can run out, each under the board key that makes it never
// finish: the whole life cycle still ends, the calls whose wait ran out answer their error (and
// the receives then find no frame), every other call works, the releases give back everything
// and a fresh open works. Several waits the module goes on from by design (the master-disable and
// pending-transaction waits of the stop, the link-reset and pipeline polls, the MDIO and
// semaphore waits): there every call works.
struct Wait {
  const char *key;
  std::map<std::string, AdlStatus> failing;  // by step; a step met twice fails both times
};

void RunUnderWaits(const std::string &base_lines, const std::vector<uint8_t> &flash, const Cycles &cycle,
                   const Cycles &reopen, const std::vector<Wait> &waits) {
  for (const Wait &w : waits) {
    SCOPED_TRACE(w.key);
    SweepBoard b(base_lines + w.key + " = 1\n", flash);
    ASSERT_TRUE(b.ok()) << b.error();
    const adapter_test::PoolState before = adapter_test::PoolNow(b.board);
    std::vector<std::pair<std::string, AdlStatus>> record;
    g_recording = &record;
    Steps unused(b.board.firmware(), kPool, 0);
    cycle(b, unused);
    g_recording = nullptr;
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().first, "release") << "the life cycle did not reach the release";
    for (const auto &[what, status] : record) {
      const auto failing = w.failing.find(what);
      EXPECT_EQ(status, failing == w.failing.end() ? ADL_SUCCESS : failing->second) << what;
    }
    EXPECT_EQ(adapter_test::PoolNow(b.board), before);
    Steps again(b.board.firmware(), kPool, 0);
    reopen(b, again);
    EXPECT_EQ(adapter_test::PoolNow(b.board), before);
  }
}

constexpr AdlStatus kTransmitTimedOut = 0xC86A2024u, kUnavailable = 0xC86A2014u, kTimeoutError = 0xC86A0004u;

}  // namespace

TEST(XarnAllocationSweep, WaitsOfTheFirstFamily) {
  RunUnderWaits(kFirstFamilyLines, {}, FirstFamilyCycle, ReopenFirstFamily,
                {{"fault_tx_hang", {{"send and confirm", kTransmitTimedOut}, {"receive", kUnavailable}}},
                 {"fault_master_pending", {}},
                 {"fault_transactions_pending", {}},
                 {"fault_link_reset_stuck", {}},
                 {"fault_mdio_busy", {}},
                 {"fault_smbi_stuck", {}},
                 {"fault_swesmbi_held", {}},
                 {"fault_descriptor_cache_busy", {}}});
}

TEST(XarnAllocationSweep, WaitsOfTheVirtualFunction) {
  RunUnderWaits(kSecondGenerationLines, {}, VirtualFunctionCycle, ReopenWithVirtualFunction,
                {{"fault_tx_hang", {{"send and confirm", kTransmitTimedOut}, {"receive", kUnavailable}}},
                 {"fault_pipeline_stuck", {}},
                 {"fault_sec_rx_never_ready", {}},
                 {"fault_master_pending", {}}});
}

TEST(XarnAllocationSweep, WaitsOfTheImages) {
  RunUnderWaits(kCopperLines, CopperFlash(), ImageCycle, ReopenImages,
                {{"fault_flash_update_never_done", {{"shared flash image", 0xC86A200Cu}}},
                 {"fault_eeprom_never_done", {{"shared flash image", 0xC86A2029u}}},
                 {"fault_fla_grant_never", {{"shared flash image", 0xC86A2010u}}},
                 {"fault_spi_stuck_busy", {{"shared flash image", kTimeoutError}}}});
}

