#include "sim/nic/gigabit/chipset_lan_flash.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/chipset/spi/spi_flash.h"
#include "sim/chipset/spi/spi_flash_board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

constexpr unsigned kGbeRegion = 3;
constexpr uint32_t kRegionFields = 0x1FFF1FFF;
constexpr uint32_t kDone = 1u << 0, kCycleError = 1u << 1, kAccessError = 1u << 2, kClearable = 7;
constexpr uint32_t kEraseBlockShift = 3, kBusy = 1u << 5, kDescriptorValid = 1u << 14;
constexpr uint32_t kGo = 1u << 0, kCycleShift = 1, kCycleMask = 3, kCountShift = 8, kCountMask = 3;
constexpr uint32_t kCycleRead = 0, kCycleWrite = 2, kCycleErase = 3;
constexpr uint32_t kAddressMask = 0x00FFFFFF;
constexpr uint32_t kEraseCode4k = 1, kEraseCode64k = 3;

class FlashWindow : public MmioDevice, public NicBlock {
 public:
  explicit FlashWindow(SpiController &core) : core_(core) {}

  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    if (width <= 4 && (offset & 3) + width <= 4) {
      // Within one register (every access the driver makes): read it once.
      uint32_t word = ReadRegister(static_cast<uint32_t>(offset & ~3ull)) >> (8 * (offset & 3));
      value = width == 4 ? word : word & ((1u << (8 * width)) - 1);
    } else {
      for (unsigned i = 0; i < width; ++i) {
        uint64_t at = offset + i;
        uint32_t word = ReadRegister(static_cast<uint32_t>(at & ~3ull));
        value |= static_cast<uint64_t>((word >> (8 * (at & 3))) & 0xFF) << (8 * i);
      }
    }
    // Reading the status is how software waits: the time passes that nothing changes before.
    if (offset <= ChipsetLanFlash::kStatus + 1 && offset + width > ChipsetLanFlash::kStatus) core_.Poll();
    return value;
  }

  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    uint64_t first = offset & ~3ull, last = (offset + width - 1) & ~3ull;
    for (uint64_t reg = first; reg <= last; reg += 4) {
      uint32_t word = 0, lanes = 0;
      for (unsigned i = 0; i < width; ++i) {
        uint64_t at = offset + i;
        if ((at & ~3ull) != reg) continue;
        word |= static_cast<uint32_t>((value >> (8 * i)) & 0xFF) << (8 * (at & 3));
        lanes |= 1u << (at & 3);
      }
      WriteRegister(static_cast<uint32_t>(reg), word, lanes);
    }
  }

  void Reset(ResetKind) override {
    control_ = 0;
    address_ = 0;
    data_.fill(0);
  }

 private:
  uint32_t ReadRegister(uint32_t offset) {
    core_.Settle();
    switch (offset) {
      case ChipsetLanFlash::kRegion: return core_.Freg(kGbeRegion) & kRegionFields;
      case ChipsetLanFlash::kStatus: return Status() | uint32_t{control_} << 16;
      case ChipsetLanFlash::kAddress: return address_;
      case ChipsetLanFlash::kData: {
        uint32_t word;
        std::memcpy(&word, data_.data(), 4);
        return word;
      }
      default: return 0;
    }
  }

  uint32_t Status() const {
    const SpiStatus &status = core_.Status(SpiMaster::kGbe);
    uint32_t word = (status.done ? kDone : 0) | (status.fcerr ? kCycleError : 0) | (status.ael ? kAccessError : 0);
    bool block64k = core_.flash().Component(0).erase_granularity == kFlashBlockSize;
    word |= (block64k ? kEraseCode64k : kEraseCode4k) << kEraseBlockShift;
    if (core_.Busy()) word |= kBusy;
    if (core_.DescriptorValid()) word |= kDescriptorValid;
    return word;
  }

  void WriteRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
    core_.Settle();
    switch (offset) {
      case ChipsetLanFlash::kStatus: {
        if (lanes & 1) {
          SpiStatus &status = core_.Status(SpiMaster::kGbe);
          if (value & kDone) status.done = false;
          if (value & kCycleError) status.fcerr = false;
          if (value & kAccessError) status.ael = false;
        }
        uint32_t control = value >> 16;
        if (lanes & 4) control_ = static_cast<uint16_t>((control_ & 0xFF00) | (control & 0xFE));
        if (lanes & 8) control_ = static_cast<uint16_t>((control_ & 0x00FF) | (control & 0xFF00));
        if ((lanes & 4) && (control & kGo)) StartCycle();
        return;
      }
      case ChipsetLanFlash::kAddress: {
        uint32_t mask = 0;
        for (unsigned i = 0; i < 4; ++i)
          if (lanes >> i & 1) mask |= 0xFFu << (8 * i);
        address_ = ((address_ & ~mask) | (value & mask)) & kAddressMask;
        return;
      }
      case ChipsetLanFlash::kData:
        for (unsigned i = 0; i < 4; ++i)
          if (lanes >> i & 1) data_[i] = static_cast<uint8_t>(value >> (8 * i));
        return;
      default: return;  // read-only or unused
    }
  }

  void StartCycle() {
    SpiCycleKind kind;
    switch ((control_ >> kCycleShift) & kCycleMask) {
      case kCycleRead: kind = SpiCycleKind::kRead; break;
      case kCycleWrite: kind = SpiCycleKind::kWrite; break;
      case kCycleErase: kind = EraseKind(); break;
      default: kind = SpiCycleKind::kInvalid; break;
    }
    uint32_t length = ((control_ >> kCountShift) & kCountMask) + 1;
    core_.RunCycle(SpiMaster::kGbe, kind, address_, length, data_.data());
  }

  // The block the chip at the address erases.
  SpiCycleKind EraseKind() const {
    const FlashArray &flash = core_.flash();
    int component = flash.ComponentAt(address_);
    return component >= 0 && flash.Component(component).erase_granularity == kFlashBlockSize ? SpiCycleKind::kErase64k
                                                                                              : SpiCycleKind::kErase4k;
  }

  SpiController &core_;
  uint16_t control_ = 0;
  uint32_t address_ = 0;
  std::array<uint8_t, 64> data_{};  // a cycle hands over up to its byte count
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "chipset_lan") return nullptr;
  uint64_t base = c.board.Number(c.section, "lan_flash_window");
  if (base == 0) return nullptr;
  if (base > 0xFFFFFFFFu || (base & (NicFunction::kFlashWindowSize - 1)) != 0) {
    *error = c.board.Where(c.section, "lan_flash_window") + "[" + c.section +
             "] lan_flash_window must be a 4 KB aligned address below 4 GB";
    return nullptr;
  }
  SpiFlash *flash = SpiFlashOf(c.board);
  if (!flash) {
    *error = "[" + c.section + "] lan_flash_window needs the board's SPI flash";
    return nullptr;
  }
  auto window = std::make_unique<FlashWindow>(flash->controller());
  if (!c.pci.empty()) c.pci[0]->SetFlashWindow(static_cast<uint32_t>(base), window.get());
  return window;
}

NicBlockRegistration registration({
    "nic-chipset-lan-flash",
    25,
    {{"lan_flash_window", BoardKeyKind::kNumber, "0xF7E40000",
      "chipset_lan: the flash window (memory BAR 1, 4 KB) onto the GbE region, 0 none"}},
    Make,
});

}  // namespace

}  // namespace sim
