/*
 * Provides the SR-IOV capability in function 0's configuration space and maps each virtual
 * function's register file and MSI-X storage into the machine's MMIO space. Make adds the pool
 * registers to function 0 and the statistics to each VF, installs the capability words, and hooks
 * function 0's configuration writes to SriovBlock::Written. Every such write, every reset and the
 * constructor re-run Place, which derives each VF's presence and addresses from control, NumVFs,
 * the page size and the two BARs. Place remaps only the VFs whose addresses have changed.
 */
#include "sim/nic/gigabit/gigabit_sriov.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

using S = GigabitSriov;
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Read-only for software; the block itself never writes these.
constexpr NicField kCount{"count", 31, 0, NicAccess::kReadOnly};

// A VF's registers as the bus sees them through the PF's VF BAR 0: the VF's own register file.
class VfRegisters : public MmioDevice {
 public:
  // Passes bus accesses straight to the VF's register file, cutting the offset to 32 bits.
  explicit VfRegisters(NicRegisterFile &file) : file_(file) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    return file_.ReadBytes(static_cast<uint32_t>(offset), width);
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    file_.WriteBytes(static_cast<uint32_t>(offset), width, value);
  }

 private:
  NicRegisterFile &file_;
};

// A VF's MSI-X table through VF BAR 3: plain storage.
class VfMsix : public MmioDevice {
 public:
  // Assembles the value little-endian. Bytes past the 16 KB store read 0 and writes to them are
  // dropped: a 4-byte read at 0x3FFE returns only two bytes.
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    uint64_t value = 0;
    for (unsigned i = 0; i < width && offset + i < bytes_.size(); ++i) value |= uint64_t{bytes_[offset + i]} << (8 * i);
    return value;
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    for (unsigned i = 0; i < width && offset + i < bytes_.size(); ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(S::kVfBarAlignment);
};

class SriovBlock : public NicBlock {
 public:
  // Pairs each VF register file with its PCI function. The first Place applies the configuration
  // state as it stands.
  SriovBlock(Machine &machine, const std::string &section, NicFunction &pf, const NicBlockContext &c)
      : machine_(machine), pf_(pf), enables_(section + ".sriov.enables") {
    for (size_t n = 0; n < c.vfs.size(); ++n) {
      vfs_.push_back(Vf{c.vf_pci[n], std::make_unique<VfRegisters>(*c.vfs[n]), std::make_unique<VfMsix>()});
    }
    Place();
  }
  ~SriovBlock() override {
    for (Vf &vf : vfs_) Unmap(vf);
  }

  void Written(uint16_t offset, unsigned width) {
    // True when the write covers the control word's first byte: offset 0x166 with width 4 covers
    // 0x166 to 0x169. Only a change from off to on is counted.
    if (offset + width > S::kControl && offset <= S::kControl) {
      const bool enabled = (pf_.Get(S::kControl, 2) & S::kVfEnable) != 0;
      if (enabled && !enabled_) machine_.Count(enables_);
      enabled_ = enabled;
    }
    // Every configuration write re-places the VFs, whatever its offset.
    Place();
  }

  void Reset(ResetKind) override {
    // Clearing enabled_ lets the next enable count again.
    enabled_ = false;
    Place();
  }

 private:
  struct Vf {
    NicFunction *pci;
    std::unique_ptr<VfRegisters> registers;
    std::unique_ptr<VfMsix> msix;
    // 0 means not mapped.
    uint64_t mapped_registers = 0, mapped_msix = 0;
  };

  void Unmap(Vf &vf) {
    if (vf.mapped_registers) machine_.UnmapMmio(vf.mapped_registers);
    if (vf.mapped_msix) machine_.UnmapMmio(vf.mapped_msix);
    vf.mapped_registers = vf.mapped_msix = 0;
  }

  // VF n exists while VF enable is on and NumVFs counts it; its ranges decode while VF memory
  // space is on too, one stride per VF in VF BAR 0 and two in VF BAR 3. The stride is the VF's
  // register range rounded up to the system page size.
  void Place() {
    // Page size 1 gives 4096 bytes and a stride of max(16384, 4096) = 16384. Page size 8 gives a
    // stride of 32768, so VF 2 decodes at BAR 0 + 65536 and BAR 3 + 131072.
    const uint32_t control = pf_.Get(S::kControl, 2), count = pf_.Get(S::kNumVfs, 2);
    const uint64_t page = uint64_t{pf_.Get(S::kSystemPageSize, 4)} * S::kPageUnit;
    const uint64_t stride = std::max<uint64_t>(S::kVfBarAlignment, page);
    const uint64_t bar0 = pf_.Get(S::kVfBar0, 4), bar3 = pf_.Get(S::kVfBar3, 4);
    for (size_t n = 0; n < vfs_.size(); ++n) {
      Vf &vf = vfs_[n];
      const bool present = (control & S::kVfEnable) != 0 && n < count;
      const bool memory = present && (control & S::kVfMemorySpace) != 0;
      // A BAR of 0 means none, so nothing is mapped.
      const uint64_t registers = memory && bar0 != 0 ? bar0 + n * stride : 0;
      const uint64_t msix = memory && bar3 != 0 ? bar3 + 2 * n * stride : 0;
      // A VF that appears comes out of reset, as after a function-level reset.
      vf.pci->SlotPower(present);
      // Unchanged VFs keep their mappings.
      if (registers == vf.mapped_registers && msix == vf.mapped_msix) continue;
      Unmap(vf);
      // Each range is 16 KB, even when the stride is larger.
      if (registers) machine_.MapMmio(registers, S::kVfBarAlignment, vf.registers.get());
      if (msix) machine_.MapMmio(msix, S::kVfBarAlignment, vf.msix.get());
      vf.mapped_registers = registers;
      vf.mapped_msix = msix;
    }
  }

  Machine &machine_;
  NicFunction &pf_;
  std::string enables_;
  bool enabled_ = false;
  std::vector<Vf> vfs_;
};

std::vector<NicConfigWord> Words(uint16_t functions, uint16_t vfs, uint32_t vf_bar0, uint32_t vf_bar3) {
  // ~(0x4000 - 1) cut to 16 bits is 0xC000, so the low BAR word keeps only bits 15:14. For
  // 0x12344000 the words are 0x4000 and 0x1234.
  const uint16_t bar_kept = static_cast<uint16_t>(~(S::kVfBarAlignment - 1));
  // Each entry gives an offset, a value and, where present, the bits that writes keep.
  return {
      {S::kCapability, S::kCapabilityId},
      {S::kCapability + 2, S::kVersion},
      {S::kControl, 0, S::kControlKept},
      {S::kInitialVfs, vfs},
      {S::kTotalVfs, vfs},
      {S::kNumVfs, 0, 0xFFFF},
      {S::kFirstVfOffset, functions},
      {S::kVfStride, 1},
      {S::kVfDeviceId, S::kVfDevice},
      {S::kSupportedPageSizes, S::kPageSizes},
      {S::kSystemPageSize, 1, 0xFFFF},
      {S::kVfBar0, static_cast<uint16_t>(vf_bar0 & bar_kept), bar_kept},
      {S::kVfBar0 + 2, static_cast<uint16_t>(vf_bar0 >> 16), 0xFFFF},
      {S::kVfBar3, static_cast<uint16_t>(vf_bar3 & bar_kept), bar_kept},
      {S::kVfBar3 + 2, static_cast<uint16_t>(vf_bar3 >> 16), 0xFFFF},
  };
}

// Only the server part gets the capability, and it needs at least one PCI function. A BAR of 0
// passes the 16 KB check.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "server" || c.pci.empty()) return nullptr;
  const uint64_t vf_bar0 = c.board.Number(c.section, "vf_bar0"), vf_bar3 = c.board.Number(c.section, "vf_bar3");
  for (const char *key : {"vf_bar0", "vf_bar3"}) {
    const uint64_t value = c.board.Number(c.section, key);
    if (value > 0xFFFFFFFFu || value % S::kVfBarAlignment != 0) {
      *error = c.board.Where(c.section, key) + "[" + c.section + "] " + key +
               " must be a 32-bit address on a 16 KB boundary";
      return nullptr;
    }
  }
  NicFunction &pf = *c.pci[0];
  for (const NicRegisterSpec &declared :
       {NicRegisterSpec{"MRQC", S::kMultipleQueueControl, 0, {kKept}}, NicRegisterSpec{"VFRE", S::kVfReceiveEnables, 0, {kKept}},
        NicRegisterSpec{"VFTE", S::kVfTransmitEnables, 0, {kKept}},
        NicRegisterSpec{"VMOLR", S::kVfOffloadControl, 0, {kKept}, nullptr, nullptr, S::kVfOffloadControls, 4}}) {
    // The pool registers are added only when function 0 does not already have them.
    if (!c.functions[0]->Find(declared.offset) && !c.functions[0]->Add(declared)) {
      *error = "[" + c.section + "] " + c.functions[0]->Conflict();
      return nullptr;
    }
  }
  for (NicRegisterFile *vf : c.vfs) {
    for (const NicRegisterSpec &declared : {NicRegisterSpec{"VFGPRC", S::kVfReceivedPackets, 0, {kCount}},
                                        NicRegisterSpec{"VFGPTC", S::kVfTransmittedPackets, 0, {kCount}},
                                        NicRegisterSpec{"VFGORC", S::kVfReceivedOctets, 0, {kCount}},
                                        NicRegisterSpec{"VFGOTC", S::kVfTransmittedOctets, 0, {kCount}},
                                        NicRegisterSpec{"VFMPRC", S::kVfMulticastReceived, 0, {kCount}}}) {
      // Statistics are added unconditionally, so a clash is reported as an error.
      if (!vf->Add(declared)) {
        *error = "[" + c.section + "] " + vf->Conflict();
        return nullptr;
      }
    }
  }
  pf.AddConfigWords(Words(static_cast<uint16_t>(c.pci.size()), static_cast<uint16_t>(c.vfs.size()),
                          static_cast<uint32_t>(vf_bar0), static_cast<uint32_t>(vf_bar3)));
  auto block = std::make_unique<SriovBlock>(c.machine, c.section, pf, c);
  SriovBlock *raw = block.get();
  // Each configuration write of function 0 reaches Written with its offset and width.
  pf.SetConfigWritten([raw](uint16_t offset, unsigned width) { raw->Written(offset, width); });
  return block;
}

// Registers the block and its two board keys under its name.
NicBlockRegistration registration({
    "nic-gigabit-sriov",
    28,
    {{"vf_bar0", BoardKeyKind::kNumber, "0",
      "server: the firmware's VF BAR 0 (SR-IOV capability 0x184), 32-bit on a 16 KB boundary; 0 none"},
     {"vf_bar3", BoardKeyKind::kNumber, "0",
      "server: the firmware's VF BAR 3 (SR-IOV capability 0x190), 32-bit on a 16 KB boundary; 0 none"}},
    Make,
});

}  // namespace

}  // namespace sim
