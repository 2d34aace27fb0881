/*
 * Presents each network controller function as a PCI endpoint. BuildHeader fills the configuration
 * header and its write masks, and Decode maps the register file, the MSI-X storage, an optional
 * flash window or flash BAR and the I/O pair wherever the BARs and command bits now point. Every
 * change of layout runs Unmap, BuildHeader, then Decode, so no mapping outlives the range it was
 * made for. Registers are reached through BAR 0, the I/O pair and the configuration window.
 * NicPart turns each present [nicN] section into physical and virtual functions, then lets every
 * registered NicBlock join them and refuses the board on a block's message or a register conflict.
 */
#include "sim/nic/nic_function.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "sim/board/board.h"
#include "sim/board/board_part.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

constexpr uint32_t kNetworkClass = 0x020000;
constexpr uint8_t kMultiFunctionHeader = 0x80;
constexpr uint16_t kStatusCapabilityList = 1u << 4;
constexpr uint32_t kCommandWritable = 0x0547;
constexpr uint32_t kCommandIo = 0x1, kCommandMemory = 0x2, kCommandMaster = 0x4;
constexpr uint32_t kMemoryBar64 = 0x4;
constexpr uint32_t kIoBar = 0x1;
constexpr uint16_t kPowerManagementCap = NicFunction::kPowerManagementCap, kMsiCap = 0x50;
constexpr uint32_t kMsixPbaOffset = 0x2000;
constexpr uint32_t kBar3 = 3;
constexpr uint16_t kBar4 = 0x20;
constexpr uint16_t kPowerStateMask = 0x0003;

// Width 4 is handled on its own because 1u << 32 is undefined; width 2 gives 0xFFFF.
uint32_t AllOnes(unsigned width) { return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }

}  // namespace

// Storage behind a BAR until a register file claims the range.
class NicFunction::Range : public MmioDevice {
 public:
  explicit Range(size_t size) : bytes_(size) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    // Bytes assemble little-endian; bytes past the end read 0, so a 4-byte read two bytes before
    // the end returns only those two bytes.
    for (unsigned i = 0; i < width && offset + i < bytes_.size(); ++i) value |= uint64_t{bytes_[offset + i]} << (8 * i);
    return value;
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    // Bytes past the end of the storage are dropped.
    for (unsigned i = 0; i < width && offset + i < bytes_.size(); ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The register file as memory BAR 0 shows it.
class NicFunction::RegisterRange : public MmioDevice {
 public:
  explicit RegisterRange(NicRegisterFile &file) : file_(file) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    return file_.ReadBytes(static_cast<uint32_t>(offset), width);
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    file_.WriteBytes(static_cast<uint32_t>(offset), width, value);
  }

 private:
  NicRegisterFile &file_;
};

// The I/O BAR: an address port at +0 and a data port at +4 onto the register file. The address
// port is a plain latch (bits 0-16); the other ports read 0 and drop writes. Decoded directly,
// port +n is register byte n instead.
class NicFunction::IoPair : public PortDevice {
 public:
  static constexpr uint16_t kAddressPort = 0, kDataPort = 4, kPortWidth = 4;

  IoPair(NicRegisterFile &file, uint16_t base) : file_(file), base_(base) {}
  // The latch keeps the bits of an offset inside the register space.
  void SetSpace(uint64_t size) { offset_mask_ = static_cast<uint32_t>(size - 1); }
  void Move(uint16_t base) { base_ = base; }
  void Reset() { address_ = 0; }
  void DecodeDirectly() { direct_ = true; }
  void SetFlash(MmioDevice *flash) { flash_ = flash; }
  uint32_t PortRead(uint16_t port, unsigned width) override {
    // The port's offset from the BAR base, kept to 16 bits.
    uint32_t at = static_cast<uint16_t>(port - base_);
    if (direct_) return static_cast<uint32_t>(file_.ReadBytes(at, width));
    // With the flash select bit latched, a data-port access goes to the flash at the latched byte
    // offset instead of the register file.
    if (at >= kDataPort && at + width <= kDataPort + kPortWidth && FlashSelected())
      return static_cast<uint32_t>(flash_->MmioRead(FlashByte() + (at - kDataPort), width));
    if (at >= kDataPort && at + width <= kDataPort + kPortWidth)
      return static_cast<uint32_t>(file_.ReadBytes(Register() + (at - kDataPort), width));
    // The address port returns the latched bytes at the access's position: a 2-byte read at +2
    // gives address_ bits 16-31.
    if (at + width <= kAddressPort + kPortWidth) return (address_ >> (8 * at)) & Ones(width);
    // Accesses that straddle the two ports or lie past +8 read 0, for example a 4-byte read at +2.
    return 0;
  }
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override {
    uint32_t at = static_cast<uint16_t>(port - base_);
    if (direct_) return file_.WriteBytes(at, width, value);
    if (at >= kDataPort && at + width <= kDataPort + kPortWidth && FlashSelected()) {
      flash_->MmioWrite(FlashByte() + (at - kDataPort), width, value);
    } else if (at >= kDataPort && at + width <= kDataPort + kPortWidth) {
      file_.WriteBytes(Register() + (at - kDataPort), width, value);
    } else if (at + width <= kAddressPort + kPortWidth) {
      // The bytes this write covers: 2 bytes at +2 give 0xFFFF0000.
      uint32_t mask = Ones(width) << (8 * at);
      // With a flash behind the pair the latch also keeps the flash select bit and its offset.
      const uint32_t keep = flash_ ? kFlashLatch : offset_mask_;
      // Without a flash the latch keeps only offsets inside the register space: with a
      // 0x20000-byte space, writing 0xFFFFFFFF latches 0x1FFFF.
      address_ = ((address_ & ~mask) | ((value << (8 * at)) & mask)) & keep;
    }
  }

 private:
  static uint32_t Ones(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
  // The register a data-port access reaches, aligned down to its 32-bit word.
  uint32_t Register() const { return (address_ & offset_mask_) & ~3u; }
  bool FlashSelected() const { return flash_ != nullptr && (address_ & NicFunction::kIoFlashSelect) != 0; }
  // Subtracting the select bit, which FlashSelected has found set, leaves the offset below it,
  // aligned to a word.
  uint32_t FlashByte() const { return (address_ - NicFunction::kIoFlashSelect) & ~3u; }
  // With a flash the latch keeps the low 24 bits whatever the register space's size.
  static constexpr uint32_t kFlashLatch = 0x00FFFFFF;

  NicRegisterFile &file_;
  uint16_t base_;
  uint32_t address_ = 0;
  // Until SetSpace runs the latch covers the register file's kSize.
  uint32_t offset_mask_ = NicRegisterFile::kSize - 1;
  bool direct_ = false;
  MmioDevice *flash_ = nullptr;
};

NicFunction::NicFunction(Machine &machine, const NicFunctionConfig &config)
    : PciFunction(config.vendor_id, config.device_id), machine_(machine), settings_(config) {
  // The register file is created first because RegisterRange and IoPair keep references to it.
  file_ = std::make_unique<NicRegisterFile>(machine, config.counter_prefix, static_cast<uint32_t>(config.register_size));
  registers_ = std::make_unique<RegisterRange>(*file_);
  msix_ = std::make_unique<Range>(config.msix_size);
  io_ = std::make_unique<IoPair>(*file_, config.io_bar);
  io_->SetSpace(config.register_size);
  // The header starts assigned, with the board's addresses and the command bits on, so Decode maps
  // the ranges without firmware.
  BuildHeader(true);
  Decode();
}

NicFunction::~NicFunction() { Unmap(); }

// Assigned false leaves BARs, interrupt line, power state and command at zero, as SlotPower needs
// at power-on; true writes the board's addresses and enables decoding.
void NicFunction::BuildHeader(bool assigned) {
  // Both the values and the write masks start from zero before each field is placed.
  std::fill(std::begin(config_), std::end(config_), 0);
  std::fill(std::begin(write_mask_), std::end(write_mask_), 0);
  Set(0x00, 2, settings_.vendor_id);
  Set(0x02, 2, settings_.device_id);
  SetWritable(kCommand, 2, kCommandWritable);
  Set(0x06, 2, kStatusCapabilityList);
  Set(0x08, 4, kNetworkClass << 8 | settings_.revision_id);
  Set(0x0E, 1, settings_.multi_function ? kMultiFunctionHeader : 0);
  if (flash_window_) {
    // BAR 0 the register range and BAR 1 the flash window, both 32-bit.
    Set(0x10, 4, assigned ? static_cast<uint32_t>(settings_.register_bar) & ~0xFu : 0);
    // The flash window's base is aligned down to the window's size.
    Set(0x14, 4, assigned ? flash_window_base_ & ~(flash_window_size_ - 1) : 0);
    // The mask leaves the bits below the size read-only: a 0x20000-byte range gives 0xFFFE0000, so
    // writing all ones reads the size back.
    SetWritable(0x10, 4, static_cast<uint32_t>(~(settings_.register_size - 1)));
    SetWritable(0x14, 4, ~(flash_window_size_ - 1));
  } else {
    // BAR 0/1: the register range, 64-bit.
    Set(0x10, 4, (assigned ? static_cast<uint32_t>(settings_.register_bar) & ~0xFu : 0) | kMemoryBar64);
    // BAR 1 holds the upper half of the 64-bit register address.
    Set(0x14, 4, assigned ? static_cast<uint32_t>(settings_.register_bar >> 32) : 0);
    SetWritable(0x10, 4, static_cast<uint32_t>(~(settings_.register_size - 1)));
    SetWritable(0x14, 4, 0xFFFFFFFF);
  }
  if (settings_.io_bar != 0) {
    // The I/O base is aligned to kIoPorts and bit 0 marks the BAR as I/O space.
    Set(0x18, 4, (assigned ? settings_.io_bar & ~(kIoPorts - 1) : 0) | kIoBar);
    SetWritable(0x18, 4, ~(kIoPorts - 1) & 0xFFFF);
  }
  if (settings_.msix_bar != 0) {
    Set(0x1C, 4, assigned ? settings_.msix_bar & ~(settings_.msix_size - 1) : 0);
    SetWritable(0x1C, 4, ~(settings_.msix_size - 1));
  }
  // A flash BAR added by AddFlashBar survives later rebuilds because flash_device_ stays set.
  if (flash_device_ != nullptr) {
    Set(kBar4, 4, assigned ? flash_bar_ & ~(flash_bar_size_ - 1) : 0);
    SetWritable(kBar4, 4, ~(flash_bar_size_ - 1));
  }
  Set(0x2C, 2, settings_.subsystem_vendor_id);
  Set(0x2E, 2, settings_.subsystem_id);
  Set(0x34, 1, kPowerManagementCap);
  Set(0x3C, 1, assigned ? settings_.interrupt_line : 0);
  SetWritable(0x3C, 1, 0xFF);
  Set(0x3D, 1, 1);
  if (assigned) {
    // Memory and bus master are enabled always, I/O only when the function has an I/O BAR.
    uint32_t command = kCommandMemory | kCommandMaster | (settings_.io_bar != 0 ? kCommandIo : 0);
    Set(kCommand, 2, command);
  }

  // Power management capability: ID 0x01, then a pointer to MSI, then capabilities with version
  // field 3.
  Set(kPowerManagementCap, 1, 0x01);
  Set(kPowerManagementCap + 1, 1, kMsiCap);
  Set(kPowerManagementCap + 2, 2, 0x0003);
  Set(kPowerControlStatus, 2, assigned ? settings_.power_state & kPowerStateMask : 0);
  // Only the power state field, bits 0-1, is writable.
  SetWritable(kPowerControlStatus, 2, kPowerStateMask);
  // MSI capability ID 0x05, whose next pointer leads to MSI-X.
  Set(kMsiCap, 1, 0x05);
  const uint16_t msix = settings_.msix_cap;
  Set(kMsiCap + 1, 1, msix);
  Set(kMsiCap + 2, 2, 0x0080);  // 64-bit addresses
  // Writable bits are the enable bit 0 and the multiple message enable field, bits 4-6.
  SetWritable(kMsiCap + 2, 2, 0x0071);
  // The message address is dword-aligned, so its low two bits stay 0.
  SetWritable(kMsiCap + 4, 4, 0xFFFFFFFC);
  SetWritable(kMsiCap + 8, 4, 0xFFFFFFFF);
  SetWritable(kMsiCap + 12, 2, 0xFFFF);
  // MSI-X capability ID 0x11; the table size field holds entries minus one, so 16 entries read 15.
  Set(msix, 1, 0x11);
  const uint16_t express = settings_.express_cap, device_control = express + 0x08;
  Set(msix + 1, 1, express);
  Set(msix + 2, 2, settings_.msix_entries - 1u);
  // Only the enable bit 15 and the function mask bit 14 are writable.
  SetWritable(msix + 2, 2, 0xC000);
  // The table sits at offset 0 of BAR 3 and the pending bit array at 0x2000 of the same BAR.
  Set(msix + 4, 4, kBar3);
  Set(msix + 8, 4, kMsixPbaOffset | kBar3);
  // PCI Express capability ID 0x10 with next pointer 0, ending the list.
  Set(express, 1, 0x10);
  Set(express + 1, 1, 0x00);
  Set(express + 2, 2, 0x0002);      // version 2, endpoint
  Set(express + 4, 4, 0x00000001);  // 256-byte payloads supported
  // The payload code goes to device control bits 5-7: code 1 gives 0x20.
  Set(device_control, 2, (settings_.max_payload & 0x7u) << 5);
  SetWritable(device_control, 2, 0x00EF);
  Set(express + 0x0C, 4, 0x00000011);  // 2.5 GT/s x1
  // Link control keeps only the ASPM field, bits 0-1, writable.
  SetWritable(express + 0x10, 2, 0x0003);
  // Link status reads speed code 1 and width 1.
  Set(express + 0x12, 2, 0x0011);
  // Fixed words come last, so they override any field placed above at the same offset.
  for (const NicConfigWord &w : settings_.fixed_words) {
    Set(w.offset, 2, w.value);
    SetWritable(w.offset, 2, w.writable);
  }
  // Software may set the window's enable bit and any offset inside the register space.
  SetWritable(kWindowAddress, 4, kWindowEnable | static_cast<uint32_t>(settings_.register_size - 1));
}

uint32_t NicFunction::ConfigRead(uint16_t offset, unsigned width) {
  // An unpowered slot reads all ones at any width.
  if (!powered_) return AllOnes(width);
  // Only accesses wholly inside the data dword use the window; a straddling one falls through to
  // the plain header.
  if (offset >= kWindowData && offset + width <= kWindowData + 4) {
    if (settings_.window_dead) return AllOnes(width);
    uint32_t address = Get(kWindowAddress, 4);
    // A window that is not enabled reads 0.
    if (!(address & kWindowEnable)) return 0;
    // The offset is aligned to its dword and the access's byte position inside the data port is
    // added.
    return static_cast<uint32_t>(file_->ReadBytes((address & ~kWindowEnable & ~3u) + (offset - kWindowData), width));
  }
  return PciFunction::ConfigRead(offset, width);
}

void NicFunction::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  if (!powered_) return;
  // Window writes return without reaching the header, Decode or the config_written_ callback.
  if (offset >= kWindowData && offset + width <= kWindowData + 4) {
    uint32_t address = Get(kWindowAddress, 4);
    if ((address & kWindowEnable) && !settings_.window_dead)
      file_->WriteBytes((address & ~kWindowEnable & ~3u) + (offset - kWindowData), width, value);
    return;
  }
  PciFunction::ConfigWrite(offset, width, value);
  // Decode runs after every header write, so a new BAR or command value takes effect at once; the
  // callback sees the write afterwards.
  Decode();
  if (config_written_) config_written_(offset, width);
}

void NicFunction::DecodeIoDirectly() { io_->DecodeDirectly(); }

void NicFunction::SetIoFlash(MmioDevice *device) { io_->SetFlash(device); }

// BAR 4 is set here directly; later rebuilds keep it from flash_bar_.
void NicFunction::AddFlashBar(uint32_t address, uint32_t size, MmioDevice *device) {
  flash_bar_ = address;
  flash_bar_size_ = size;
  flash_device_ = device;
  Set(kBar4, 4, address & ~(size - 1));
  SetWritable(kBar4, 4, ~(size - 1));
  Decode();
}

void NicFunction::SlotPower(bool on) {
  // A repeat of the current state does nothing.
  if (on == powered_) return;
  powered_ = on;
  // Power off drops every mapping and leaves config reads all ones.
  Unmap();
  if (on) {
    // At power-on the header comes back unassigned with command 0, so Decode maps nothing until
    // software enables decoding; the register file and the I/O latch reset as well.
    BuildHeader(false);
    file_->Reset();
    io_->Reset();
    Decode();
  }
}

void NicFunction::PlaceExpressCapability(uint16_t express_cap, const std::vector<NicConfigWord> &words) {
  settings_.express_cap = express_cap;
  settings_.fixed_words = words;
  Unmap();
  // Rebuilding with assigned true also puts back the board's addresses and command, dropping what
  // software had written to the header; the same holds for the other Place and Add methods.
  BuildHeader(true);
  Decode();
}

void NicFunction::PlaceMsixCapability(uint16_t msix_cap, uint16_t entries) {
  settings_.msix_cap = msix_cap;
  settings_.msix_entries = entries;
  Unmap();
  BuildHeader(true);
  Decode();
}

void NicFunction::AddConfigWords(const std::vector<NicConfigWord> &words) {
  settings_.fixed_words.insert(settings_.fixed_words.end(), words.begin(), words.end());
  Unmap();
  BuildHeader(true);
  Decode();
}

void NicFunction::SetMemoryRanges(uint64_t register_bar, uint64_t register_size, uint32_t msix_size) {
  // Unmapping comes first because the old MSI-X storage is destroyed below while it could still be
  // mapped.
  Unmap();
  settings_.register_bar = register_bar;
  settings_.register_size = register_size;
  settings_.msix_size = msix_size;
  file_->Grow(static_cast<uint32_t>(register_size));
  msix_ = std::make_unique<Range>(msix_size);
  io_->SetSpace(register_size);
  BuildHeader(true);
  Decode();
}

void NicFunction::SetPowerState(uint8_t state) {
  settings_.power_state = state;
  // Only the status field changes; mappings stay as they are.
  Set(kPowerControlStatus, 2, state & kPowerStateMask);
}

// A flash window turns BAR 0/1 from one 64-bit register BAR into two 32-bit BARs: registers and
// the window.
void NicFunction::SetFlashWindow(uint32_t base, MmioDevice *device, uint32_t size) {
  Unmap();
  flash_window_base_ = base;
  flash_window_ = device;
  flash_window_size_ = size;
  BuildHeader(true);
  Decode();
}

void NicFunction::Unmap() {
  if (mapped_flash_window_) machine_.UnmapMmio(mapped_flash_window_);
  mapped_flash_window_ = 0;
  if (mapped_registers_) machine_.UnmapMmio(mapped_registers_);
  if (mapped_msix_) machine_.UnmapMmio(mapped_msix_);
  if (mapped_flash_) machine_.UnmapMmio(mapped_flash_);
  // I/O ports are released by mapping them to no device.
  if (mapped_io_) machine_.MapPorts(mapped_io_, kIoPorts, nullptr);
  // Zeroing every recorded base makes the next Decode map each range from scratch.
  mapped_registers_ = mapped_msix_ = mapped_flash_ = 0;
  mapped_io_ = 0;
}

// Each range has a wanted base: memory ranges only while the memory bit is on, I/O only while the
// I/O bit is on, and 0 for not mapped. A range is touched only when its wanted base differs from
// the mapped one, so a BAR programmed to 0 stays unmapped.
void NicFunction::Decode() {
  uint32_t command = Get(kCommand, 2);
  uint64_t registers = flash_window_ ? Get(0x10, 4) & ~0xFull
                                     : (static_cast<uint64_t>(Get(0x14, 4)) << 32 | Get(0x10, 4)) & ~0xFull;
  uint64_t window = flash_window_ ? Get(0x14, 4) & ~0xFull : 0;
  uint64_t msix = settings_.msix_bar != 0 ? Get(0x1C, 4) & ~0xFull : 0;
  // Bits 0-1 of an I/O BAR are flags, not address.
  uint16_t io = settings_.io_bar != 0 ? static_cast<uint16_t>(Get(0x18, 4) & ~0x3u) : 0;
  bool memory = (command & kCommandMemory) != 0;
  uint64_t want_registers = memory ? registers : 0, want_msix = memory ? msix : 0;
  uint16_t want_io = (command & kCommandIo) ? io : 0;
  if (want_registers != mapped_registers_) {
    if (mapped_registers_) machine_.UnmapMmio(mapped_registers_);
    if (want_registers) machine_.MapMmio(want_registers, settings_.register_size, registers_.get());
    mapped_registers_ = want_registers;
  }
  uint64_t want_window = memory ? window : 0;
  if (want_window != mapped_flash_window_) {
    if (mapped_flash_window_) machine_.UnmapMmio(mapped_flash_window_);
    if (want_window) machine_.MapMmio(want_window, flash_window_size_, flash_window_);
    mapped_flash_window_ = want_window;
  }
  if (want_msix != mapped_msix_) {
    if (mapped_msix_) machine_.UnmapMmio(mapped_msix_);
    if (want_msix) machine_.MapMmio(want_msix, settings_.msix_size, msix_.get());
    mapped_msix_ = want_msix;
  }
  uint64_t want_flash = memory && flash_device_ != nullptr ? Get(kBar4, 4) & ~0xFull : 0;
  if (want_flash != mapped_flash_) {
    if (mapped_flash_) machine_.UnmapMmio(mapped_flash_);
    if (want_flash) machine_.MapMmio(want_flash, flash_bar_size_, flash_device_);
    mapped_flash_ = want_flash;
  }
  if (want_io != mapped_io_) {
    if (mapped_io_) machine_.MapPorts(mapped_io_, kIoPorts, nullptr);
    if (want_io) {
      // The pair learns its new base before the ports route to it, so port offsets are computed
      // from that base.
      io_->Move(want_io);
      machine_.MapPorts(want_io, kIoPorts, io_.get());
    }
    mapped_io_ = want_io;
  }
}

namespace {

// Sections nic0 to nic3 are read.
constexpr int kNics = 4;
// A PCI device has function numbers 0-7.
constexpr uint64_t kMaxFunctions = 8;
// Each further function's ranges follow the previous function's.
constexpr uint64_t kFunctionMemoryStride = 0x40000;
constexpr uint16_t kFunctionIoStride = NicFunction::kIoPorts;

#define KIV_NIC_KEYS(n)                                                                                            \
  {"nic" #n, "present", BoardKeyKind::kNumber, "0", "1 adds network controller " #n},                              \
      {"nic" #n, "bus", BoardKeyKind::kNumber, "1", "bus of the controller"},                                      \
      {"nic" #n, "device", BoardKeyKind::kNumber, "0", "device number of the controller"},                         \
      {"nic" #n, "functions", BoardKeyKind::kNumber, "1",                                                          \
       "1 or 2 functions (two set the multi-function bit); up to 4 with family = sepra"},                           \
      {"nic" #n, "vf_functions", BoardKeyKind::kNumber, "0",                                                       \
       "virtual functions after the physical ones (VF n at function functions + n)"},                            \
      {"nic" #n, "vendor_id", BoardKeyKind::kNumber, "0xFFFE", "vendor ID"},                                       \
      {"nic" #n, "device_id", BoardKeyKind::kNumber, "0x0001", "device ID"},                                       \
      {"nic" #n, "subsystem_vendor_id", BoardKeyKind::kNumber, "0xFFFE", "subsystem vendor ID"},                   \
      {"nic" #n, "subsystem_id", BoardKeyKind::kNumber, "0x0001", "subsystem ID"},                                 \
      {"nic" #n, "revision_id", BoardKeyKind::kNumber, "0", "revision ID"},                                        \
      {"nic" #n, "interrupt_line", BoardKeyKind::kNumber, "11", "interrupt line the firmware assigned"},           \
      {"nic" #n, "register_bar", BoardKeyKind::kNumber, "0xF7E00000",                                              \
       "function 0's register range (64-bit memory BAR 0, 128 KB); further functions follow at 0x40000 steps"},    \
      {"nic" #n, "io_bar", BoardKeyKind::kNumber, "0xE000", "function 0's I/O BAR 2 (32 ports), 0 none"},          \
      {"nic" #n, "msix_bar", BoardKeyKind::kNumber, "0xF7E20000", "function 0's MSI-X table BAR 3 (16 KB), 0 none"}, \
      {"nic" #n, "max_payload", BoardKeyKind::kNumber, "0", "Max Payload Size code of device control"},            \
      {"nic" #n, "fault_csr_window_dead", BoardKeyKind::kNumber, "0",                                              \
       "1: the configuration window to the registers reads all ones and drops writes"}

class NicPart : public BoardPart {
 public:
  // Each present section is checked, then gets its functions and blocks; the first failure stops
  // power-on with its message.
  bool PowerOn(Board &board, std::string *error) override {
    machine_ = &board.machine();
    for (int n = 0; n < kNics; ++n) {
      std::string section = "nic" + std::to_string(n);
      if (board.Number(section, "present") == 0) continue;
      struct Limit {
        const char *name;
        uint64_t max;
      };
      // The queue-pair 10 GbE family has a function per port, up to four.
      const uint64_t max_functions = board.Text(section, "family") == "sepra" ? 4 : 2;
      for (Limit l : {Limit{"bus", 255}, Limit{"device", 31}, Limit{"functions", max_functions},
                      Limit{"vendor_id", 0xFFFF}, Limit{"device_id", 0xFFFF}, Limit{"subsystem_vendor_id", 0xFFFF}, Limit{"subsystem_id", 0xFFFF},
                      Limit{"revision_id", 0xFF}, Limit{"interrupt_line", 0xFF}, Limit{"io_bar", 0xFFFF},
                      Limit{"msix_bar", 0xFFFFFFFF}, Limit{"max_payload", 7}}) {
        // Every value must fit the configuration field or address it goes into.
        if (board.Number(section, l.name) > l.max) {
          *error = board.Where(section, l.name) + "[" + section + "] " + l.name + " is too large for its register";
          return false;
        }
      }
      uint64_t functions = board.Number(section, "functions");
      // The upper bound was checked with the limits above, so only 0 is left to refuse.
      if (functions == 0) {
        *error = board.Where(section, "functions") + "[" + section + "] functions must be 1 or 2";
        return false;
      }
      uint64_t vf_functions = board.Number(section, "vf_functions");
      // Virtual functions fill the numbers left after the physical ones: with 2 functions at most
      // 6.
      if (vf_functions > kMaxFunctions - functions) {
        *error = board.Where(section, "vf_functions") + "[" + section + "] vf_functions leaves no room: " +
                 "at most 8 functions in all";
        return false;
      }
      NicFunctionConfig config;
      config.bus = static_cast<uint8_t>(board.Number(section, "bus"));
      config.device = static_cast<uint8_t>(board.Number(section, "device"));
      // The multi-function bit counts virtual functions too, so one physical function with any VF
      // sets it.
      config.multi_function = functions + vf_functions > 1;
      config.vendor_id = static_cast<uint16_t>(board.Number(section, "vendor_id"));
      config.device_id = static_cast<uint16_t>(board.Number(section, "device_id"));
      config.subsystem_vendor_id = static_cast<uint16_t>(board.Number(section, "subsystem_vendor_id"));
      config.subsystem_id = static_cast<uint16_t>(board.Number(section, "subsystem_id"));
      config.revision_id = static_cast<uint8_t>(board.Number(section, "revision_id"));
      config.interrupt_line = static_cast<uint8_t>(board.Number(section, "interrupt_line"));
      config.max_payload = static_cast<uint8_t>(board.Number(section, "max_payload"));
      config.window_dead = board.Number(section, "fault_csr_window_dead") != 0;
      config.counter_prefix = section;
      size_t first = functions_.size();
      uint64_t registers = board.Number(section, "register_bar");
      uint64_t io = board.Number(section, "io_bar");
      uint64_t msix = board.Number(section, "msix_bar");
      // Function f's ranges sit f strides above function 0's: register_bar 0xF7E00000 gives
      // 0xF7E40000 for f = 1; a zero base stays zero for every function.
      for (uint64_t f = 0; f < functions + vf_functions; ++f) {
        config.function = static_cast<uint8_t>(f);
        config.register_bar = registers ? registers + f * kFunctionMemoryStride : 0;
        config.io_bar = static_cast<uint16_t>(io ? io + f * kFunctionIoStride : 0);
        config.msix_bar = static_cast<uint32_t>(msix ? msix + f * kFunctionMemoryStride : 0);
        PciAddress address{0, config.bus, config.device, config.function};
        // A function number another part already holds refuses the board.
        if (machine_->FindPciFunction(address)) {
          *error = board.Where(section, "device") + "[" + section + "] sits where another PCI function is";
          return false;
        }
        functions_.push_back(std::make_unique<NicFunction>(*machine_, config));
        machine_->AddPciFunction(address, functions_.back().get());
      }
      // first + functions is the index of the first virtual function.
      if (!MakeBlocks(board, section, static_cast<unsigned>(n), first, first + functions, error)) return false;
    }
    return true;
  }
  void Save(Board &board) override {
    for (auto &b : blocks_) b->Save(board);
  }
  void Reset(Board &, ResetKind kind) override {
    // Register files reset before the blocks, so each block's reset runs on reset registers.
    for (auto &f : functions_) f->registers().Reset();
    for (auto &b : blocks_) b->Reset(kind);
  }
  ~NicPart() override {
    // Blocks go first because they hold pointers to the functions' register files; the functions
    // leave the machine before the member vectors free them.
    blocks_.clear();
    for (auto &f : functions_) machine_->RemovePciFunction(f->Address());
  }

 private:
  // The controller's blocks, on the functions from first on.
  bool MakeBlocks(Board &board, const std::string &section, unsigned number, size_t first, size_t first_vf,
                  std::string *error) {
    NicBlockContext context{board, *machine_, section, number, {}, {}, {}, {}};
    for (size_t f = first; f < functions_.size(); ++f) {
      (f < first_vf ? context.functions : context.vfs).push_back(&functions_[f]->registers());
      (f < first_vf ? context.pci : context.vf_pci).push_back(functions_[f].get());
    }
    // Every registered block sees the context and returns null when it does not join this
    // controller.
    for (const NicBlockInfo *info : RegisteredNicBlocks()) {
      std::string message;
      std::unique_ptr<NicBlock> block = info->make(context, &message);
      // A non-empty message refuses the board even when a block came back.
      if (!message.empty()) {
        *error = message;
        return false;
      }
      if (block) blocks_.push_back(std::move(block));
    }
    // Register conflicts are checked only after every block has claimed its registers.
    for (const std::vector<NicRegisterFile *> *files : {&context.functions, &context.vfs}) {
      for (NicRegisterFile *file : *files) {
        if (!file->Conflict().empty()) {
          *error = "[" + section + "] register " + file->Conflict();
          return false;
        }
      }
    }
    return true;
  }

  Machine *machine_ = nullptr;
  std::vector<std::unique_ptr<NicFunction>> functions_;
  std::vector<std::unique_ptr<NicBlock>> blocks_;
};

BoardPartRegistration registration({
    "nics",
    60,
    {KIV_NIC_KEYS(0), KIV_NIC_KEYS(1), KIV_NIC_KEYS(2), KIV_NIC_KEYS(3)},
    [] { return std::make_unique<NicPart>(); },
});

}  // namespace

}  // namespace sim
