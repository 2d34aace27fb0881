/*
 * Gives the GbE master of the board's chipset SPI controller a 4 KB register window. FlashWindow
 * splits each MMIO access into per-register words with byte-lane masks, keeps its own control,
 * address and data latches, and passes every cycle to the shared SpiController with the latched
 * address, byte count and data buffer. An HSFCTL write with go set starts a hardware cycle chosen
 * by its cycle field. An SWCTL write with go set instead takes an opcode from the controller's
 * menu and maps it to a cycle kind. Both status registers read the one GbE status latch, so their
 * done and error bits move together.
 */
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
// Keeps the base bits 0-12 and limit bits 16-28 of the region register and drops the bits between
// and above them.
constexpr uint32_t kRegionFields = 0x1FFF1FFF;
constexpr uint32_t kDone = 1u << 0, kCycleError = 1u << 1, kAccessError = 1u << 2, kClearable = 7;
constexpr uint32_t kEraseBlockShift = 3, kBusy = 1u << 5, kDescriptorValid = 1u << 14;
constexpr uint32_t kGo = 1u << 0, kCycleShift = 1, kCycleMask = 3, kCountShift = 8, kCountMask = 3;
constexpr uint32_t kCycleRead = 0, kCycleWrite = 2, kCycleErase = 3;
constexpr uint32_t kAddressMask = 0x00FFFFFF;
constexpr uint32_t kEraseCode4k = 1, kEraseCode64k = 3;
// Software sequencing: the status byte at 0x90 (bit 0 cycle in progress, bit 2 done, bit 3 error;
// done and error clear by writing 1) with the control in the three bytes above it.
constexpr uint32_t kSwInProgress = 1u << 0, kSwDone = 1u << 2, kSwError = 1u << 3;
constexpr uint32_t kSwControlShift = 8, kSwGo = 1u << 1, kSwSlotShift = 4, kSwSlotMask = 7, kSwCountShift = 8,
                   kSwCountMask = 3, kSwDataPhase = 1u << 14;
// Bit 1 (go) is masked out, so go never reads back as set; the rest of the 24 control bits are
// stored as written.
constexpr uint32_t kSwControlKept = 0x00FFFD;  // the go bit reads 0
constexpr uint8_t kOpRead = 0x03, kOpProgram = 0x02, kOpErase4kA = 0x20, kOpErase4kB = 0xD7, kOpErase64kA = 0xD8,
                  kOpErase64kB = 0x52;
constexpr uint8_t kIdOpcodes[] = {0x9F, 0x90, 0xAB, 0x15};

class FlashWindow : public MmioDevice, public NicBlock {
 public:
  explicit FlashWindow(SpiController &core) : core_(core) {}

  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    // Example: a 16-bit read at 0x06 gives (6 & 3) + 2 = 4, so the word at 0x04 is read once,
    // shifted right 16 and masked to 16 bits, which is HSFCTL.
    if (width <= 4 && (offset & 3) + width <= 4) {
      // Within one register (every access the driver makes): read it once.
      uint32_t word = ReadRegister(static_cast<uint32_t>(offset & ~3ull)) >> (8 * (offset & 3));
      // Width 4 is taken unmasked because 1u << 32 would be undefined.
      value = width == 4 ? word : word & ((1u << (8 * width)) - 1);
    } else {
      // An access that crosses a register boundary is put together byte by byte, so each register
      // it touches is read once per byte.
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
    // Example: a 16-bit write at 0x06 yields one word for register 0x04, holding the value in bits
    // 16-31 with lanes 0b1100, so only the HSFCTL half changes.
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

  // Only this window's latches are cleared; the GbE status latch, opcode type and opcode menu live
  // in the controller and keep their values.
  void Reset(ResetKind) override {
    control_ = 0;
    sw_control_ = 0;
    prefix_ = 0;
    address_ = 0;
    data_.fill(0);
  }

 private:
  uint32_t ReadRegister(uint32_t offset) {
    core_.Settle();
    switch (offset) {
      case ChipsetLanFlash::kRegion: return core_.Freg(kGbeRegion) & kRegionFields;
      // A 32-bit read at 0x04 returns HSFSTS in the low half and HSFCTL in the high half.
      case ChipsetLanFlash::kStatus: return Status() | uint32_t{control_} << 16;
      case ChipsetLanFlash::kAddress: return address_;
      case ChipsetLanFlash::kData: {
        uint32_t word;
        std::memcpy(&word, data_.data(), 4);
        return word;
      }
      case ChipsetLanFlash::kSwStatus: return SoftwareStatus() | sw_control_ << kSwControlShift;
      // PREOP is the low half and the controller's OPTYPE is the high half.
      case ChipsetLanFlash::kSwPrefix: return uint32_t{prefix_} | uint32_t{core_.OpcodeType() & 0xFFFF} << 16;
      case ChipsetLanFlash::kSwMenu: return static_cast<uint32_t>(core_.OpcodeMenu());
      case ChipsetLanFlash::kSwMenu + 4: return static_cast<uint32_t>(core_.OpcodeMenu() >> 32);
      default: return 0;
    }
  }

  uint32_t Status() const {
    const SpiStatus &status = core_.Status(SpiMaster::kGbe);
    uint32_t word = (status.done ? kDone : 0) | (status.fcerr ? kCycleError : 0) | (status.ael ? kAccessError : 0);
    // Only the 4 KB or 64 KB code is ever reported, judged from component 0 alone.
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
        // The clear bits sit in byte 0, so a write that leaves that lane out clears nothing;
        // writing 1 clears a bit.
        if (lanes & 1) {
          SpiStatus &status = core_.Status(SpiMaster::kGbe);
          if (value & kDone) status.done = false;
          if (value & kCycleError) status.fcerr = false;
          if (value & kAccessError) status.ael = false;
        }
        uint32_t control = value >> 16;
        // Bit 0 is dropped from the stored control, so go reads 0; whether to start is judged from
        // the written value instead.
        if (lanes & 4) control_ = static_cast<uint16_t>((control_ & 0xFF00) | (control & 0xFE));
        if (lanes & 8) control_ = static_cast<uint16_t>((control_ & 0x00FF) | (control & 0xFF00));
        // The high byte is stored first, so a 16-bit write of count and go together starts the
        // cycle with the new count.
        if ((lanes & 4) && (control & kGo)) StartCycle();
        return;
      }
      case ChipsetLanFlash::kAddress: {
        uint32_t mask = 0;
        for (unsigned i = 0; i < 4; ++i)
          if (lanes >> i & 1) mask |= 0xFFu << (8 * i);
        // Example: an 8-bit write to 0x0B lands in lane 3, which kAddressMask removes, so it
        // leaves the address unchanged.
        address_ = ((address_ & ~mask) | (value & mask)) & kAddressMask;
        return;
      }
      case ChipsetLanFlash::kData:
        for (unsigned i = 0; i < 4; ++i)
          if (lanes >> i & 1) data_[i] = static_cast<uint8_t>(value >> (8 * i));
        return;
      case ChipsetLanFlash::kSwStatus: {
        if (lanes & 1) {
          SpiStatus &status = core_.Status(SpiMaster::kGbe);
          if (value & kSwDone) status.done = false;
          // SWSTS has one error bit, so writing it clears both the cycle error and the access
          // error.
          if (value & kSwError) status.fcerr = status.ael = false;
        }
        // The control sits 8 bits above the status byte, so lanes 1-3 cover it; a 32-bit write
        // gives the mask 0xFFFFFF.
        const uint32_t mask = Lanes(lanes) >> kSwControlShift;
        const uint32_t control = value >> kSwControlShift;
        sw_control_ = ((sw_control_ & ~mask) | (control & mask)) & kSwControlKept;
        // A cycle starts only when the go bit is in one of this access's lanes and is written as
        // 1.
        if ((mask & kSwGo) && (control & kSwGo)) StartSoftwareCycle();
        return;
      }
      case ChipsetLanFlash::kSwPrefix: {
        const uint32_t mask = Lanes(lanes);
        prefix_ = static_cast<uint16_t>((prefix_ & ~mask) | (value & mask));
        // The upper lanes of this register change the controller's opcode type, which the host's
        // window shares.
        if (mask >> 16) core_.SetOpcodeType((core_.OpcodeType() & ~(mask >> 16)) | ((value & mask) >> 16));
        return;
      }
      case ChipsetLanFlash::kSwMenu:
      case ChipsetLanFlash::kSwMenu + 4: {
        // The register at 0x9C holds menu bytes 4-7, the upper 32 bits of the 64-bit menu.
        const unsigned shift = offset == ChipsetLanFlash::kSwMenu ? 0 : 32;
        const uint64_t mask = static_cast<uint64_t>(Lanes(lanes)) << shift;
        core_.SetOpcodeMenu((core_.OpcodeMenu() & ~mask) | ((static_cast<uint64_t>(value) << shift) & mask));
        return;
      }
      default: return;  // read-only or unused
    }
  }

  static uint32_t Lanes(uint32_t lanes) {
    uint32_t mask = 0;
    for (unsigned i = 0; i < 4; ++i)
      if (lanes >> i & 1) mask |= 0xFFu << (8 * i);
    return mask;
  }

  uint32_t SoftwareStatus() const {
    const SpiStatus &status = core_.Status(SpiMaster::kGbe);
    return (status.done ? kSwDone : 0) | (status.fcerr || status.ael ? kSwError : 0) | (core_.Busy() ? kSwInProgress : 0);
  }

  // The opcode of the chosen menu slot decides the cycle: every identification opcode reads the
  // part's JEDEC bytes, the read and program opcodes move data, the erase opcodes erase their
  // block; the others (write enable and disable, status) touch no cell and end at once.
  void StartSoftwareCycle() {
    // The slot picks a byte of the menu: slot 2 takes bits 16-23.
    const uint8_t opcode = static_cast<uint8_t>(core_.OpcodeMenu() >> (8 * ((sw_control_ >> kSwSlotShift) & kSwSlotMask)));
    // With no data phase the length is 0; otherwise it is the count field plus one, 1 to 4 bytes.
    const uint32_t length = (sw_control_ & kSwDataPhase) ? ((sw_control_ >> kSwCountShift) & kSwCountMask) + 1 : 0;
    SpiCycleKind kind = SpiCycleKind::kInvalid;
    for (uint8_t id : kIdOpcodes)
      if (opcode == id) kind = SpiCycleKind::kJedecId;
    if (opcode == kOpRead) kind = SpiCycleKind::kRead;
    if (opcode == kOpProgram) kind = SpiCycleKind::kWrite;
    if (opcode == kOpErase4kA || opcode == kOpErase4kB) kind = SpiCycleKind::kErase4k;
    if (opcode == kOpErase64kA || opcode == kOpErase64kB) kind = SpiCycleKind::kErase64k;
    if (kind == SpiCycleKind::kInvalid) {
      // An opcode that reaches no cell runs no cycle; done is set at once, but only when the
      // controller is not busy.
      if (!core_.Busy()) core_.Status(SpiMaster::kGbe).done = true;
      return;
    }
    // An identification cycle always moves 3 bytes whatever the byte count says.
    core_.RunCycle(SpiMaster::kGbe, kind, address_, kind == SpiCycleKind::kJedecId ? 3 : length, data_.data());
  }

  void StartCycle() {
    SpiCycleKind kind;
    // Cycle code 1, the only other value of the two-bit field, goes to the controller as kInvalid.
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
    // An address outside every component gives -1 and falls back to a 4 KB erase.
    int component = flash.ComponentAt(address_);
    return component >= 0 && flash.Component(component).erase_granularity == kFlashBlockSize ? SpiCycleKind::kErase64k
                                                                                              : SpiCycleKind::kErase4k;
  }

  SpiController &core_;
  uint16_t control_ = 0;
  uint32_t sw_control_ = 0;
  uint16_t prefix_ = 0;
  uint32_t address_ = 0;
  std::array<uint8_t, 64> data_{};  // a cycle hands over up to its byte count
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Any other gigabit kind yields no block and no error, as does a window address of 0 below.
  if (c.board.Text(c.section, "gigabit") != "chipset_lan") return nullptr;
  uint64_t base = c.board.Number(c.section, "lan_flash_window");
  if (base == 0) return nullptr;
  // Because kFlashWindowSize is a power of two, masking with it minus one tests the 4 KB
  // alignment.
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
  // Only the first PCI function gets the window; it keeps a raw pointer while the returned
  // unique_ptr owns the window.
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
