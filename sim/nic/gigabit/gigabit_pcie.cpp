/*
 * Models what the pcie personality adds to the MAC core. That covers the flash opcode,
 * host-interface and firmware status registers, a per-port configuration-done indication timed
 * from each device reset, a firmware EEPROM patch that runs on the machine clock, and the
 * software/firmware semaphores. One PcieBlock serves the controller: Attach runs per function, but
 * the clock listener, SWSM2 value, semaphore, patch state and configuration timers are shared.
 * Every port's FWSM is kept in fwsm_, so the patch busy bit changes on all of them at once. Make
 * hooks PortReset into the MAC's device reset and may lock EEPROM word 0x12 and hold EEPROM
 * writes.
 */
#include "sim/nic/gigabit/gigabit_pcie.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/resource_semaphore.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"

namespace sim {

namespace {

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kChipOpcode{"chip_opcode", 7, 0, NicAccess::kReadWrite};
constexpr NicField kSectorOpcode{"sector_opcode", 15, 8, NicAccess::kReadWrite};
constexpr NicField kOpcodeFlags{"flags", 31, 16, NicAccess::kReadWrite};
constexpr NicField kFwMode{"mode", 3, 1, NicAccess::kReadOnly};
constexpr NicField kFwValid{"valid", 15, 15, NicAccess::kReadOnly};
constexpr NicField kFwPatchBusy{"patch_busy", 0, 0, NicAccess::kReadOnly};
constexpr uint32_t kEecdPresent = 0x100;
constexpr uint32_t kFwModeMask = 0x7, kResourceMask = 0xFFFF;
constexpr uint32_t kHicrResetEnable = 0x40, kHicrReset = 0x80;
constexpr uint32_t kConfigDonePort0 = 0x40000;
constexpr unsigned kPorts = 2;
constexpr uint32_t kPlainRegisters[] = {0x0404, 0x0410, 0x0F10, 0x1100, 0x3828, 0x3840,
                                        0x3928, 0x3940, 0x5008, 0x5B64, 0x5F04};

class PcieBlock : public NicBlock {
 public:
  PcieBlock(Machine &machine, unsigned number, const std::string &section, uint32_t opcode, bool cfg_never_done,
            uint32_t fw_mode, uint32_t fw_holds, bool patch_never_done)
      : machine_(machine), number_(number), opcode_(opcode), cfg_never_done_(cfg_never_done), fw_mode_(fw_mode),
        patch_never_done_(patch_never_done), firmware_resets_(section + ".mng.resets"),
        patch_runs_(section + ".fw_patch.runs"), sync_(machine, section, fw_holds) {
    // The listener starts with no deadline. PatchStarted arms it, PatchDone and Reset disarm it,
    // and the destructor removes it.
    patch_listener_ = machine_.clock().AddListener([this](uint64_t) { PatchDone(); }, Clock::kNever);
  }
  ~PcieBlock() override { machine_.clock().RemoveListener(patch_listener_); }

  bool Attach(NicRegisterFile &file) {
    // The opcode sits in bits 15:8 at power-on, so flash_sector_opcode 0x20 gives FLOP 0x2000.
    bool ok = file.Add({"FLOP", GigabitPcie::kFlop, kSectorOpcode.Put(0, opcode_), {kChipOpcode, kSectorOpcode, kOpcodeFlags}}) != nullptr;
    ok = ok && file.Add({"CTRL_EXT", GigabitMac::kCtrlExt, 0, {kKept}, nullptr,
                         [this, f = &file](NicRegister &r, const NicWrite &w) {
                           GigabitMacExtendedControlWritten(machine_, number_, *f, r, w);
                         }});
    ok = ok && file.Add({"HICR", GigabitPcie::kHicr, 0, {kKept}, nullptr,
                         [this](NicRegister &r, const NicWrite &w) {
                           HostInterfaceWritten(r.value());
                           // The patch starts only when the written word equals kPatchStart as a
                           // whole; setting that bit among others does not start it.
                           if (w.data == GigabitPcie::kPatchStart) PatchStarted();
                         }});
    for (uint32_t offset : kPlainRegisters) ok = ok && file.Add({"PCIE_CONTROL", offset, 0, {kKept}});
    ok = ok && file.AddWindow({"CONFIG_DONE", GigabitPcie::kConfigDone, 4,
                               [this](uint32_t) { return ConfigDone(); }, [](uint32_t, uint32_t, uint32_t) {}});
    // The valid bit follows a non-zero mode: fw_mode 2 gives (2 << 1) | 0x8000 = 0x8004.
    NicRegister *fwsm = file.Add({"FWSM", GigabitPcie::kFwsm, kFwMode.Put(0, fw_mode_) | kFwValid.Put(0, fw_mode_ != 0),
                                  {kFwPatchBusy, kFwMode, kFwValid}});
    if (fwsm) fwsm_.push_back(fwsm);
    ok = ok && fwsm != nullptr;
    // Every file gets a window onto the same sync_, so all ports share one semaphore state.
    ok = ok && file.AddWindow(sync_.Window(GigabitPcie::kSwFwSync));
    // A single value shared by all ports; the mask keeps the bytes a narrower write does not
    // cover.
    ok = ok && file.AddWindow({"SWSM2", GigabitPcie::kSwsm2, 4, [this](uint32_t) { return swsm2_; },
                               [this](uint32_t, uint32_t data, uint32_t mask) { swsm2_ = (swsm2_ & ~mask) | (data & mask); }});
    return ok;
  }

  void PortReset(unsigned function) {
    // Only ports 0 and 1 have a configuration-done bit; other functions are ignored.
    if (function >= kPorts) return;
    config_pending_[function] = true;
    config_done_ns_[function] = machine_.clock().NowNs() + GigabitPcie::kConfigDoneNs;
  }

  // Word 0x12 refuses software while the controller says its EEPROM is fitted and valid.
  void LockSizeWord(NicRegisterFile &file) {
    // The lambda reads EECD of the given file each time it runs, so the lock follows bit 8 as it
    // changes. Make passes function 0's file.
    NicEepromLockWords(machine_, number_, [this, f = &file](uint32_t word) {
      const NicRegister *eecd = f->Find(GigabitMac::kEecd);
      return word == GigabitPcie::kSizeWord && eecd && (eecd->value() & kEecdPresent);
    });
  }

  void Reset(ResetKind) override {
    // Drops a running patch without copying anything. Clearing the pending flags makes both ports
    // read done.
    patch_running_ = false;
    machine_.clock().SetDeadline(patch_listener_, Clock::kNever);
    swsm2_ = 0;
    sync_.Reset();
    reset_enable_seen_ = false;
    config_pending_ = {};
  }

 private:
  // The firmware starts again on the second write of its two-step handshake.
  void HostInterfaceWritten(uint32_t value) {
    // Writing 0x40 then 0x80 counts one reset. Writing 0xC0 while armed also counts, but 0xC0
    // unarmed does nothing. Writes with neither bit leave the armed state as it is.
    if (value & kHicrResetEnable && !(value & kHicrReset)) {
      reset_enable_seen_ = true;
    } else if (value & kHicrReset && reset_enable_seen_) {
      reset_enable_seen_ = false;
      machine_.Count(firmware_resets_.c_str());
    }
  }

  // The firmware runs its EEPROM patch when software asks for it through SWSM bit 2.
  void PatchStarted() {
    // Ignored while a patch runs, and when the MAC semaphore's patch-request bit is clear.
    if (patch_running_ || !(GigabitMacSemaphore(machine_, number_) & GigabitMac::kSwsmPatchRequest)) return;
    patch_running_ = true;
    SetPatchBusy(true);
    // Under the fault no deadline is set, so the busy bit stays set until something clears it.
    if (!patch_never_done_) machine_.clock().SetDeadline(patch_listener_, machine_.clock().NowNs() + GigabitPcie::kPatchNs);
  }

  void PatchDone() {
    // Disarmed first, so the listener does not fire again; a call with nothing running then
    // returns.
    machine_.clock().SetDeadline(patch_listener_, Clock::kNever);
    if (!patch_running_) return;
    patch_running_ = false;
    uint16_t pointer = 0, first = 0, value = 0;
    // The checksum word's value is copied into the size word only when all three peeks succeed and
    // both the pointer and first patch words match. Otherwise the EEPROM is left alone, but busy
    // is still cleared.
    if (NicEepromPeek(machine_, number_, GigabitPcie::kPatchPointerWord, &pointer) &&
        NicEepromPeek(machine_, number_, GigabitPcie::kPatchWord, &first) && pointer == GigabitPcie::kPatchPointer &&
        first == GigabitPcie::kPatchFirstWord && NicEepromPeek(machine_, number_, GigabitPcie::kChecksumWord, &value)) {
      NicEepromPoke(machine_, number_, GigabitPcie::kSizeWord, value);
      machine_.Count(patch_runs_.c_str());
    }
    SetPatchBusy(false);
  }

  void SetPatchBusy(bool busy) {
    for (NicRegister *r : fwsm_) r->Set(kFwPatchBusy, busy ? 1 : 0);
  }

  uint32_t ConfigDone() {
    uint32_t value = 0;
    for (unsigned f = 0; f < kPorts; ++f) {
      // The pending flag is cleared lazily, on the first read at or after the deadline. The fault
      // keeps it set, so the port never reads done.
      if (config_pending_[f] && machine_.clock().NowNs() >= config_done_ns_[f] && !cfg_never_done_)
        config_pending_[f] = false;
      // Port 0 is bit 18 (0x40000) and port 1 is bit 19. A pending port 1 alone gives 0x40000.
      if (!config_pending_[f]) value |= kConfigDonePort0 << f;
    }
    return value;
  }

  Machine &machine_;
  unsigned number_;
  uint32_t opcode_;
  bool cfg_never_done_;
  uint32_t fw_mode_;
  bool patch_never_done_;
  std::string firmware_resets_, patch_runs_;
  int patch_listener_ = 0;
  bool patch_running_ = false;
  std::vector<NicRegister *> fwsm_;
  ResourceSemaphore sync_;
  uint32_t swsm2_ = 0;
  bool reset_enable_seen_ = false;
  // Zero-initialised, so both ports read done before the first device reset.
  std::array<bool, kPorts> config_pending_{};
  std::array<uint64_t, kPorts> config_done_ns_{};
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  (void)error;
  if (c.board.Text(c.section, "gigabit") != "pcie") return nullptr;
  // fw_mode keeps its low three bits and fw_holds its low sixteen, matching the FWSM field and the
  // semaphore width.
  auto block = std::make_unique<PcieBlock>(c.machine, c.number, c.section,
                                           static_cast<uint32_t>(c.board.Number(c.section, "flash_sector_opcode")),
                                           c.board.Number(c.section, "fault_port_cfg_never_done") != 0,
                                           static_cast<uint32_t>(c.board.Number(c.section, "fw_mode")) & kFwModeMask,
                                           static_cast<uint32_t>(c.board.Number(c.section, "fw_holds")) & kResourceMask,
                                           c.board.Number(c.section, "fault_fw_patch_never_done") != 0);
  if (c.board.Number(c.section, "nvm_flash") != 0) NicEepromHoldWrites(c.machine, c.number);
  PcieBlock *raw = block.get();
  // Device resets from the MAC start the configuration-done timer of the port that was reset.
  GigabitMacOnDeviceReset(c.machine, c.number, [raw](unsigned function) { raw->PortReset(function); });
  for (NicRegisterFile *file : c.functions) raw->Attach(*file);
  // Locks only when at least one function exists, because the lock reads function 0's EECD.
  if (c.board.Number(c.section, "size_word_locked") != 0 && !c.functions.empty()) raw->LockSizeWord(*c.functions[0]);
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-pcie",
    30,
    {{"nvm_flash", BoardKeyKind::kNumber, "0", "1: the pcie controller's NVM is a flash committed through EECD bit 19"},
     {"flash_configured", BoardKeyKind::kNumber, "0",
      "with nvm_flash: 1 EECD bit 25 shows that the NVM's configuration names the flash part"},
     {"flash_sector_opcode", BoardKeyKind::kNumber, "0x20", "sector-erase opcode the pcie flash shows in FLOP bits 15:8"},
     {"sirel_1f", BoardKeyKind::kNumber, "0", "power-on value of the pcie interconnect's register 0x1F"},
     {"size_word_locked", BoardKeyKind::kNumber, "0",
      "1: while EECD bit 8 is set, software writes of EEPROM word 0x12 are ignored (the firmware's patch changes it)"},
     {"fault_fw_patch_never_done", BoardKeyKind::kNumber, "0",
      "fault: 1 makes a started firmware EEPROM patch never finish (FWSM bit 0 stays set, nothing is copied)"}},
    Make,
});

}  // namespace

}  // namespace sim
