// The PCI function core of the simulated network controllers: the type 0 header with its BARs,
// the capability list and the decoding of the BARs' ranges.
//
// Configuration space:
//   0x10/0x14 BAR 0/1: 64-bit memory BAR of the register range (128 KB, or the size a block sets
//             with SetMemoryRanges: the 40 GbE functions' 32 MB); on a function with a
//             flash window (SetFlashWindow) BAR 0 is a 32-bit register BAR and BAR 1 the 32-bit
//             flash window (4 KB)
//   0x18      BAR 2:   I/O BAR of 32 ports (absent when the board gives none): an address port
//                      and a data port onto the register file, or, decoded directly
//                      (DecodeIoDirectly), port +n is register byte n
//   0x1C      BAR 3:   32-bit memory BAR of the MSI-X table (16 KB, or a block's size; absent
//             when none)
//   0x20      BAR 4:   32-bit memory BAR a block may add (the flash window; absent otherwise)
//   0x3C      interrupt line (read-write), 0x3D interrupt pin A
// Dwords 0x26/0x27 are the window onto the register file (nic_registers.h); with [nicN]
// fault_csr_window_dead = 1 the data dword reads all ones and drops writes, as on a function whose
// window answers nothing.
// Capabilities: 0x40 power management -> 0x50 MSI (64-bit) -> 0x70 MSI-X (table in BAR 3, 5
// entries) -> 0xA0 PCI Express (endpoint; device control bits 7:5 Max Payload Size) -> end. Dwords
// 0x26 and 0x27 (0x98-0x9F) hold no capability. A block may move the PCI Express capability and
// fix 16-bit words of its own in the space it leaves (PlaceExpressCapability; a word is read-only
// but for the bits it names writable): the chipset LAN keeps its platform latency maxima at
// 0xA8/0xAA and its capability at 0xC0. A block may also move the MSI-X capability to another
// free dword below the PCI Express one and size its table (PlaceMsixCapability).
// A BAR's range decodes only while the command register enables its kind (bit 0 I/O, bit 1
// memory) and the BAR holds an address; the ranges hold plain storage until a register file
// claims them. Without slot power the function reads all ones and drops writes; power brings it
// back in its reset state (command 0, BARs 0).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"
#include "sim/pci/pcie_port.h"

namespace sim {

struct NicConfigWord {
  uint16_t offset;
  uint16_t value;
  uint16_t writable = 0;  // bits software may change; the value comes back at power-up
};

struct NicFunctionConfig {
  uint8_t bus = 1, device = 0, function = 0;
  bool multi_function = false;
  uint16_t vendor_id = 0xFFFE, device_id = 0x0001;
  uint16_t subsystem_vendor_id = 0xFFFE, subsystem_id = 0x0001;
  uint8_t revision_id = 0;
  uint8_t interrupt_line = 11;
  uint64_t register_bar = 0xF7E00000;  // 0: unassigned
  uint16_t io_bar = 0xE000;            // 0: no I/O BAR
  uint32_t msix_bar = 0xF7E20000;      // 0: no MSI-X BAR
  uint64_t register_size = 128 * 1024;  // powers of two
  uint32_t msix_size = 16 * 1024;
  uint8_t max_payload = 0;
  uint16_t express_cap = 0xA0;          // where the PCI Express capability sits
  uint16_t msix_cap = 0x70;             // where the MSI-X capability sits
  uint16_t msix_entries = 5;            // its table size (1 to 2048)
  std::vector<NicConfigWord> fixed_words;  // words a block fixes
  std::string counter_prefix = "nic0";  // names the register file's counters
  uint8_t power_state = 0;              // bits 1:0 of the power-management control/status at power-on
  bool window_dead = false;             // the configuration window answers nothing
};

class NicFunction : public PciFunction, public SlotPowered {
 public:
  static constexpr uint64_t kRegisterSize = 128 * 1024;
  static constexpr uint32_t kIoPorts = 32;
  static constexpr uint32_t kMsixSize = 16 * 1024;
  static constexpr uint16_t kCommand = 0x04;
  static constexpr uint16_t kExpressCap = 0xA0;
  static constexpr uint16_t kDeviceControl = kExpressCap + 0x08;
  static constexpr uint16_t kPowerManagementCap = 0x40;
  static constexpr uint16_t kPowerControlStatus = kPowerManagementCap + 0x04;  // bits 1:0 the power state
  static constexpr uint16_t kWindowAddress = 0x98;  // dword 0x26
  static constexpr uint16_t kWindowData = 0x9C;     // dword 0x27
  static constexpr uint32_t kWindowEnable = 0x80000000u;
  // The offset bits of a function with the default register space.
  static constexpr uint32_t kRegisterOffsetMask = NicRegisterFile::kSize - 1;

  NicFunction(Machine &machine, const NicFunctionConfig &config);
  ~NicFunction() override;

  uint32_t ConfigRead(uint16_t offset, unsigned width) override;
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;
  void SlotPower(bool on) override;
  // Gives the function a second memory BAR at base (size bytes, a power of two, 4 KB unless
  // given) onto device; called by the block that owns the window while the board powers on.
  void SetFlashWindow(uint32_t base, MmioDevice *device, uint32_t size = kFlashWindowSize);
  static constexpr uint32_t kFlashWindowSize = 4096;
  // The I/O BAR's address port written with kIoFlashSelect + n selects byte n of device's range
  // for the data port (the data port shows the aligned dword holding it, byte lanes as addressed);
  // called by the block that owns the flash while the board powers on.
  void SetIoFlash(MmioDevice *device);
  static constexpr uint32_t kIoFlashSelect = 0x80000;

  // Moves the PCI Express capability to `express_cap` (dword aligned, 0x40 bytes free from there)
  // and fixes the read-only words; called by a block while the board powers on. The words
  // survive slot power like the rest of the header.
  void PlaceExpressCapability(uint16_t express_cap, const std::vector<NicConfigWord> &words);

  // The power state the function is in from power-on (a block's key sets it while the board
  // powers on); slot power brings it back in D0.
  void SetPowerState(uint8_t state);
  uint16_t ExpressCapability() const { return settings_.express_cap; }

  // Moves the MSI-X capability to `msix_cap` (dword aligned, 12 bytes free there, below the PCI
  // Express capability) with a table of `entries` vectors; called by a block while the board
  // powers on.
  void PlaceMsixCapability(uint16_t msix_cap, uint16_t entries);
  // Gives the function a register range of register_size bytes at register_bar (0: unassigned;
  // both the range's and msix_size a power of two, each BAR aligned to its size) and an MSI-X
  // range of msix_size bytes where its BAR already is; the register file grows to the new size.
  // Called by a block that models a larger controller while the board powers on; the sizes
  // survive slot power as the rest of the header does.
  void SetMemoryRanges(uint64_t register_bar, uint64_t register_size, uint32_t msix_size);
  // Fixes more 16-bit words of the header, beside those the configuration gave (a block's own
  // register in configuration space, such as an expansion ROM BAR that keeps what is written);
  // called by a block while the board powers on. The words survive slot power.
  void AddConfigWords(const std::vector<NicConfigWord> &words);
  // The I/O BAR's ports reach register bytes 0-31 one to one (a block whose registers are all
  // there calls it while the board powers on); the choice survives slot power.
  void DecodeIoDirectly();

  // Adds 32-bit memory BAR 4 at address (0: left unassigned), size a power of two, decoded onto
  // device like the other memory BARs; the BAR survives slot power as the others do.
  void AddFlashBar(uint32_t address, uint32_t size, MmioDevice *device);

  // Called after every configuration write the function takes (offset, width); a block that
  // models a capability with effects beyond the header sets it while the board powers on.
  void SetConfigWritten(std::function<void(uint16_t, unsigned)> hook) { config_written_ = std::move(hook); }

  PciAddress Address() const { return {0, settings_.bus, settings_.device, settings_.function}; }
  bool Powered() const { return powered_; }
  NicRegisterFile &registers() { return *file_; }

 private:
  class Range;
  class RegisterRange;
  class IoPair;
  void BuildHeader(bool assigned);
  void Decode();
  void Unmap();

  Machine &machine_;
  NicFunctionConfig settings_;
  bool powered_ = true;
  std::unique_ptr<NicRegisterFile> file_;
  std::unique_ptr<RegisterRange> registers_;
  std::unique_ptr<Range> msix_;
  std::unique_ptr<IoPair> io_;
  uint32_t flash_bar_ = 0, flash_bar_size_ = 0;
  MmioDevice *flash_device_ = nullptr;
  uint32_t flash_window_base_ = 0, flash_window_size_ = kFlashWindowSize;
  MmioDevice *flash_window_ = nullptr;
  uint64_t mapped_registers_ = 0, mapped_msix_ = 0, mapped_flash_ = 0, mapped_flash_window_ = 0;
  uint16_t mapped_io_ = 0;
  std::function<void(uint16_t, unsigned)> config_written_;
};

}  // namespace sim
