#include "sim/nic/gigabit/gigabit_sriov.h"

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

class SriovBlock : public NicBlock {
 public:
  SriovBlock(Machine &machine, const std::string &section, NicFunction &pf)
      : machine_(machine), pf_(pf), enables_(section + ".sriov.enables") {}

  void Written(uint16_t offset, unsigned width) {
    if (offset > S::kControl || offset + width <= S::kControl) return;
    const bool enabled = (pf_.Get(S::kControl, 2) & S::kVfEnable) != 0;
    if (enabled && !enabled_) machine_.Count(enables_);
    enabled_ = enabled;
  }

  void Reset(ResetKind) override { enabled_ = false; }

 private:
  Machine &machine_;
  NicFunction &pf_;
  std::string enables_;
  bool enabled_ = false;
};

std::vector<NicConfigWord> Words(uint16_t functions, uint16_t vfs, uint32_t vf_bar0, uint32_t vf_bar3) {
  const uint16_t bar_kept = static_cast<uint16_t>(~(S::kVfBarAlignment - 1));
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
  if (!c.functions[0]->Find(S::kMultipleQueueControl) &&
      !c.functions[0]->Add({"MRQC", S::kMultipleQueueControl, 0, {kKept}})) {
    *error = "[" + c.section + "] " + c.functions[0]->Conflict();
    return nullptr;
  }
  pf.AddConfigWords(Words(static_cast<uint16_t>(c.pci.size()), static_cast<uint16_t>(c.vfs.size()),
                          static_cast<uint32_t>(vf_bar0), static_cast<uint32_t>(vf_bar3)));
  auto block = std::make_unique<SriovBlock>(c.machine, c.section, pf);
  SriovBlock *raw = block.get();
  pf.SetConfigWritten([raw](uint16_t offset, unsigned width) { raw->Written(offset, width); });
  return block;
}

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
