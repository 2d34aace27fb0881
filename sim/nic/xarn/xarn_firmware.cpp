// What a 10 GbE controller's firmware shares with software ([nicN] xarn, see xarn_mac.h): the
// software semaphore SWSM and the resource semaphore SW_FW_SYNC, both the controller's, and each
// port's host interface, answered by a firmware stand-in.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2;
// SW_FW_SYNC: the resources software may hold, the firmware's copy of them, the register semaphore.
constexpr uint32_t kSoftwareResources = 0x041F;
constexpr uint32_t kFirmwareShift = 5;
constexpr uint32_t kFirmwareResources = kSoftwareResources << kFirmwareShift;
constexpr uint32_t kRegisterSemaphore = 0x80000000u;
constexpr NicField kHostEnabled{"enabled", 0, 0, NicAccess::kReadOnly};
constexpr NicField kCommand{"command", 1, 1, NicAccess::kSelfClearing};
constexpr NicField kStatusValid{"status_valid", 2, 2, NicAccess::kReadOnly};
// The driver information command: header bytes command, data length, response, checksum.
constexpr uint8_t kDriverInfoCommand = 0xDD, kDriverInfoLength = 5, kResponseSuccess = 1;
constexpr uint32_t kDriverInfoBytes = 9;  // header and data, which the checksum covers

uint8_t Byte(const uint32_t *words, uint32_t i) { return static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4))); }

struct Config {
  bool register_semaphore = false;
  uint32_t fw_holds = 0;  // resource mask
  bool mng = false;
  bool smbi_stuck = false, swesmbi_held = false, fw_no_answer = false;
};

class XarnFirmwareBlock : public NicBlock {
 public:
  XarnFirmwareBlock(Machine &machine, const std::string &section, const Config &config)
      : machine_(machine),
        config_(config),
        swfw_writes_(section + ".swfw.writes"),
        commands_(section + ".hic.commands"),
        driver_version_(section + ".hic.driver_version") {}

  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->hicr = file.Add({"HICR", XarnMac::kHicr, kHostEnabled.Put(0, config_.mng), {kHostEnabled, kCommand, kStatusValid},
                        [this, p](NicRegister &) { Settle(*p); },
                        [this, p](NicRegister &r, const NicWrite &w) { HostControlWritten(*p, r, w); }});
    bool ok = p->hicr != nullptr;
    ok = ok && file.AddWindow({"HOST_IF", XarnMac::kHostWindow, XarnMac::kHostWindowBytes,
                               [p](uint32_t offset) { return p->window[offset / 4]; },
                               [p](uint32_t offset, uint32_t data, uint32_t mask) {
                                 uint32_t &word = p->window[offset / 4];
                                 word = (word & ~mask) | (data & mask);
                               }});
    ok = ok && file.AddWindow({"SWSM", XarnMac::kSwsm, 4, [this](uint32_t) { return SemaphoreRead(); },
                               [this](uint32_t, uint32_t data, uint32_t mask) { SemaphoreWritten(data, mask); }});
    ok = ok && file.AddWindow({"SW_FW_SYNC", XarnMac::kSwFwSync, 4, [this](uint32_t) { return SyncRead(); },
                               [this](uint32_t, uint32_t data, uint32_t mask) { SyncWritten(data, mask); }});
    file.OnReset([p] {
      p->pending = false;
      p->window.fill(0);
    });
    return ok;
  }

  void Reset(ResetKind) override {
    swsm_ = 0;
    software_holds_ = 0;
    register_semaphore_taken_ = false;
  }

 private:
  struct Port {
    NicRegister *hicr = nullptr;
    bool pending = false;
    uint64_t done_ns = 0;
    std::array<uint32_t, XarnMac::kHostWindowBytes / 4> window{};
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  void HostControlWritten(Port &port, NicRegister &r, const NicWrite &w) {
    if (!NicWrote(w, kCommand) || port.pending) return;
    machine_.Count(commands_);
    r.Set(kStatusValid, 0);
    port.pending = true;
    port.done_ns = Now() + XarnMac::kCommandNs;
  }

  void Settle(Port &port) {
    if (!port.pending || Now() < port.done_ns || config_.fw_no_answer) return;
    port.pending = false;
    Answer(port);
    port.hicr->Set(kCommand, 0);
    port.hicr->Set(kStatusValid, 1);
  }

  // The firmware knows the driver information command; any other block stays as written.
  void Answer(Port &port) {
    const uint32_t *words = port.window.data();
    if (Byte(words, 0) != kDriverInfoCommand || Byte(words, 1) != kDriverInfoLength) return;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kDriverInfoBytes; ++i) sum = static_cast<uint8_t>(sum + Byte(words, i));
    if (sum != 0) return;
    machine_.counters()[driver_version_] =
        uint64_t{Byte(words, 8)} << 24 | uint64_t{Byte(words, 7)} << 16 | uint64_t{Byte(words, 6)} << 8 | Byte(words, 5);
    uint8_t checksum = static_cast<uint8_t>(0u - (kDriverInfoCommand + kResponseSuccess));
    port.window[0] = kDriverInfoCommand | uint32_t{kResponseSuccess} << 16 | uint32_t{checksum} << 24;
  }

  uint32_t SemaphoreRead() {
    uint32_t value = swsm_ | (config_.smbi_stuck ? kSmbi : 0);
    // The reader that finds SMBI clear owns it from now on.
    if (!(value & kSmbi)) swsm_ |= kSmbi;
    return value;
  }

  void SemaphoreWritten(uint32_t data, uint32_t mask) {
    if ((mask & kSmbi) && !(data & kSmbi)) swsm_ &= ~kSmbi;
    if (mask & kSwesmbi) {
      if (!(data & kSwesmbi))
        swsm_ &= ~kSwesmbi;
      else if (!config_.swesmbi_held)
        swsm_ |= kSwesmbi;
    }
  }

  uint32_t SyncRead() {
    uint32_t value = software_holds_ | ((config_.fw_holds << kFirmwareShift) & kFirmwareResources);
    if (config_.register_semaphore) {
      // The reader that finds the register semaphore clear owns it from now on.
      if (register_semaphore_taken_) value |= kRegisterSemaphore;
      register_semaphore_taken_ = true;
    }
    return value;
  }

  void SyncWritten(uint32_t data, uint32_t mask) {
    machine_.Count(swfw_writes_);
    uint32_t software = kSoftwareResources & mask;
    software_holds_ = (software_holds_ & ~software) | (data & software);
    if (config_.register_semaphore && (mask & kRegisterSemaphore) && !(data & kRegisterSemaphore))
      register_semaphore_taken_ = false;
  }

  Machine &machine_;
  Config config_;
  std::string swfw_writes_, commands_, driver_version_;
  std::vector<std::unique_ptr<Port>> ports_;
  // The controller's.
  uint32_t swsm_ = 0;
  uint32_t software_holds_ = 0;
  bool register_semaphore_taken_ = false;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *) {
  // The MAC core checks the personality's name and refuses a bad one.
  std::string personality = c.board.Text(c.section, "xarn");
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  Config config;
  config.register_semaphore = personality == "xvdo" || personality == "xveu";
  config.fw_holds = static_cast<uint32_t>(c.board.Number(c.section, "fw_holds"));
  config.mng = c.board.Number(c.section, "mng") != 0;
  config.smbi_stuck = c.board.Number(c.section, "fault_smbi_stuck") != 0;
  config.swesmbi_held = c.board.Number(c.section, "fault_swesmbi_held") != 0;
  config.fw_no_answer = c.board.Number(c.section, "fault_fw_no_answer") != 0;
  auto block = std::make_unique<XarnFirmwareBlock>(c.machine, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

// Its keys are the gigabit personality's (fw_holds, mng and the faults), read here too.
NicBlockRegistration registration({"nic-xarn-firmware", 30, {}, Make});

}  // namespace

}  // namespace sim
