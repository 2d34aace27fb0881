// How the simulated 40 GbE controller joins a board: the [nicN] keys, the 32 MB register ranges,
// the NVM, the firmware stand-in and an admin queue per register set, the PF reset, and the
// clock listener that lets the firmware work in the background (quarv_controller.h).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/quarv/quarv_admin_queue.h"
#include "sim/nic/quarv/quarv_controller.h"
#include "sim/nic/quarv/quarv_device.h"
#include "sim/nic/quarv/quarv_firmware.h"
#include "sim/nic/quarv/quarv_flash.h"
#include "sim/nic/quarv/quarv_nvm.h"
#include "sim/nic/quarv/quarv_pe.h"
#include "sim/nic/quarv/quarv_port.h"
#include "sim/nic/quarv/quarv_queues.h"

namespace sim {

namespace {

// All 32 bits read back as written; used for the base and reset-step registers.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Bit 0 of PF_SOFTWARE_RESET; ResetFunction clears it when a PF reset finishes on the clock.
constexpr NicField kSoftwareReset{"pf_software_reset", 0, 0, NicAccess::kSelfClearing};
// Used when spi_flash_jedec_id is 0.
constexpr uint32_t kDefaultJedecId = 0xEF4015;
// Bounds for a 24-bit JEDEC ID, a 48-bit port address and 32-bit values.
constexpr uint64_t kJedecIdLimit = 0xFFFFFF, kMacLimit = 0xFFFFFFFFFFFFull, kTimerLimit = 0xFFFFFFFFull;
// 16 MB, the largest spi_flash_size accepted.
constexpr uint64_t kMaxFlash = 1u << 24;
// A size code of 7 would make 65536 words, more than the driver's 16-bit size holds.
constexpr uint64_t kMaxSizeCode = 6;
// Bound for queues and cap_extra; larger values are clamped, not refused.
constexpr uint64_t kMaxQueues = 1024;
// Each virtual function gets 128 KB of registers, placed after all the PFs' 32 MB ranges.
constexpr uint64_t kVfRegisterStride = 128 * 1024;
// Where the board puts each further function's MSI-X range (nic_function.cpp).
constexpr uint64_t kMsixStride = 0x40000;
constexpr uint64_t kNsPerUs = 1000, kNsPerMs = 1000000;
// pf_count is a 5-bit value, 0 to 31.
constexpr uint64_t kPfCountLimit = 0x1F;
// A two-bit doorbell mode and a three-bit window code.
constexpr uint64_t kDoorbellModeLimit = 3, kWindowCodeLimit = 7;
// The protocol engine's keys: SD fields of 14 bits, 6-bit opcodes, the 14-bit CQE index field,
// an 8-bit log2 size field.
constexpr uint64_t kFpmSdLimit = 0x3FFF, kPeOpcodeLimit = 0x3F, kPeIndexLimit = 0x3FFF, kPeLog2Limit = 0xFF;

// The PF reset of one function.
struct PfReset {
  NicRegister *control = nullptr;
  // The PF number, handed to the firmware when a reset gives up what the PF held.
  unsigned owner = 0;
  // When a started reset finishes; Clock::kNever while none is pending.
  uint64_t done_ns = Clock::kNever;
  // The PF's primary and alternate admin queues, reset together.
  std::vector<QuarvAdminQueue *> queues;
};

class QuarvBlock;
// Maps a machine and NIC number to its live block so QuarvSnapshot can find it; the constructor
// adds the entry and the destructor erases it.
std::map<std::pair<Machine *, unsigned>, QuarvBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, QuarvBlock *> blocks;
  return blocks;
}

// Owns every part of one controller. Parts and register hooks call Reschedule, which points one
// clock listener at the earliest deadline. OnClock then takes due admin commands, ticks the
// firmware and finishes PF resets.
class QuarvBlock : public NicBlock {
 public:
  // Members are built in declaration order, which this list follows: flash_ takes nvm_'s chip, and
  // the callbacks given to engine_ and pe_ reach firmware_, port_ and engine_, all declared before
  // them.
  QuarvBlock(Machine &machine, unsigned number, const QuarvNvmConfig &nvm, const QuarvFirmwareConfig &firmware,
             const QuarvQueueConfig &queues, const QuarvDeviceConfig &device, bool tools_aq_busy, bool reset_stuck,
             const QuarvFlashConfig &flash, QuarvQueueEngineConfig engine, const QuarvPeConfig &pe,
             const QuarvPortConfig &port)
      : machine_(machine),
        number_(number),
        nvm_(machine, nvm),
        flash_(machine, nvm_.chip(), flash),
        firmware_(machine, nvm_, firmware, [this] { Reschedule(); }),
        device_(machine, device, [this](bool) { DeviceReset(); }),
        queue_config_(queues),
        port_(machine, port),
        engine_(machine, WithFilters(std::move(engine))),
        pe_(machine, WithBacking(pe)),
        tools_aq_busy_(tools_aq_busy),
        reset_stuck_(reset_stuck),
        pf_resets_counter_(device.counter_prefix + ".resets.pf") {
    // Registered with no deadline; Reschedule sets one once work falls due.
    listener_ = machine_.clock().AddListener([this](uint64_t now) { OnClock(now); }, Clock::kNever);
    Blocks()[{&machine_, number_}] = this;
  }
  // Removes both the map entry and the listener, so neither outlives the block.
  ~QuarvBlock() override {
    Blocks().erase({&machine_, number_});
    machine_.clock().RemoveListener(listener_);
  }

  void Snapshot(QuarvState *state) const { firmware_.Snapshot(state); }
  std::string FlashConflict() const { return flash_.Conflict(); }
  const std::string &StuckError() const { return stuck_error_; }

  bool Open(std::string *error) { return nvm_.Open(error); }

  // One PF: both register sets, the NVM registers and the reset.
  bool AttachPf(NicRegisterFile &file, unsigned pf) {
    // Every part is attached even after an earlier one failed; ok gathers the results.
    bool ok = nvm_.Attach(file);
    ok = flash_.Attach(file) && ok;
    ok = device_.AttachPf(file, pf) && ok;
    ok = engine_.AttachPf(file, pf) && ok;
    ok = pe_.AttachPf(file, pf) && ok;
    // After the queue engine: the register test keeps the registers it does not declare.
    ok = port_.AttachPf(file, pf, &stuck_error_) && ok;
    // Owned by resets_ through unique_ptr, so r stays valid for the hooks below while the vector
    // grows.
    auto reset = std::make_unique<PfReset>();
    reset->owner = pf;
    // Each PF gets two admin queues, one on the primary set and one on the alternate set.
    for (const QuarvQueueSet *set : {&kQuarvPfQueues, &kQuarvPfAlternateQueues}) {
      QuarvAdminQueue *queue = AddQueue(*set, pf);
      ok = queue->Attach(file) && ok;
      reset->queues.push_back(queue);
    }
    PfReset *r = reset.get();
    r->control = file.Add({"PF_SOFTWARE_RESET", QuarvController::kPfReset, 0, {kSoftwareReset}, nullptr,
                           [this, r](NicRegister &, const NicWrite &w) {
                             // A write setting the bit starts a reset only when none is pending;
                             // writes during a running reset are neither counted nor rescheduled.
                             if (NicWrote(w, kSoftwareReset) && r->done_ns == Clock::kNever) {
                               machine_.Count(pf_resets_counter_);
                               // Stuck, the bit stays set: nothing ever clears it.
                               if (!reset_stuck_) r->done_ns = machine_.clock().NowNs() + QuarvController::kPfResetNs;
                               Reschedule();
                             }
                           }});
    // The attach fails if the control register was refused.
    ok = r->control != nullptr && ok;
    // The prepare, mode and done registers only store what is written.
    for (uint32_t offset : {QuarvController::kResetPrepare, QuarvController::kResetMode, QuarvController::kResetDone})
      ok = file.Add({"PF_RESET_STEP", offset, 0, {kKept}}) != nullptr && ok;
    resets_.push_back(std::move(reset));
    // A reset of this function's register file ends any PF reset at once without waiting for
    // done_ns, and resets the PF's queue-engine and protocol-engine state.
    file.OnReset([this, r] { ResetFunction(*r, false); });
    file.OnReset([this, pf] { engine_.ResetPf(pf); });
    file.OnReset([this, pf] { pe_.ResetPf(pf); });
    return ok;
  }

  // VF owners are numbered after the PFs: VF 0 of a two-PF board is owner 2. A reset of the VF's
  // register file resets its admin queue.
  bool AttachVf(NicRegisterFile &file, unsigned owner) {
    QuarvAdminQueue *queue = AddQueue(kQuarvVfQueues, owner);
    file.OnReset([queue] { queue->Reset(); });
    return queue->Attach(file);
  }

  // Writes the NVM back when the board is saved.
  void Save(Board &) override { nvm_.Sync(); }
  // Every part goes back to reset and pending PF resets are dropped; Reschedule comes last so it
  // sees the reset Due values.
  void Reset(ResetKind) override {
    device_.Reset();
    firmware_.Reset();
    nvm_.Reset();
    flash_.Reset();
    for (auto &q : queues_) q->Reset();
    for (auto &r : resets_) r->done_ns = Clock::kNever;
    engine_.Reset();
    pe_.Reset();
    port_.Reset();
    Reschedule();
  }

 private:
  // Receive filtering asks the firmware which addresses each VSI holds.
  QuarvQueueEngineConfig WithFilters(QuarvQueueEngineConfig config) {
    // The queue engine asks the firmware which addresses and VLANs a PF accepts and tells the port
    // about traffic for its counters.
    config.accepts = [this](unsigned pf, uint64_t address) { return firmware_.Accepts(pf, address); };
    config.accepts_vlan = [this](unsigned pf, uint16_t vlan) { return firmware_.AcceptsVlan(pf, vlan); };
    config.on_transmit = [this](unsigned pf, size_t bytes, bool stamp) { port_.Transmitted(pf, bytes, stamp); };
    config.on_receive = [this](unsigned pf, size_t bytes, bool crc_error) { port_.Received(pf, bytes, crc_error); };
    return config;
  }

  // The protocol engine's objects live in the segment tables the queue engine keeps.
  QuarvPeConfig WithBacking(QuarvPeConfig config) {
    // An object counts as backed when the queue engine's segment tables cover its FPM address.
    config.hmc_backed = [this](unsigned pf, uint64_t fpm) { return engine_.Backed(pf, fpm); };
    return config;
  }

  // Each queue gets its own copy of the shared config with owner set; queues_ owns it, so the
  // returned pointer stays valid.
  QuarvAdminQueue *AddQueue(const QuarvQueueSet &set, unsigned owner) {
    QuarvQueueConfig config = queue_config_;
    config.owner = owner;
    // Another tool that runs the alternate ring shows it on from power-on.
    if (&set == &kQuarvPfAlternateQueues && tools_aq_busy_) config.send_length_reset = QuarvController::kLengthEnable;
    // Commands go to the firmware; a queue's changed callback recomputes the listener's deadline.
    queues_.push_back(std::make_unique<QuarvAdminQueue>(
        machine_, set, config, [this](QuarvCommand &c) { firmware_.Run(c); }, [this] { Reschedule(); }));
    return queues_.back().get();
  }

  // A core or global reset reaches every function: the rings stop and the firmware starts over.
  void DeviceReset() {
    // Rings stop but keep their base and tail registers; firmware and NVM start over, then the
    // deadline is recomputed.
    for (auto &q : queues_) q->StopRings();
    firmware_.DeviceReset();
    nvm_.Reset();
    Reschedule();
  }

  // A finished PF reset: the function's queues are back at reset and what it held is given up.
  void ResetFunction(PfReset &r, bool finished) {
    // finished is true from OnClock at done_ns, and then the reset bit is cleared; from a
    // register-file reset it is false and the bit is not touched here.
    r.done_ns = Clock::kNever;
    if (finished) r.control->Set(kSoftwareReset, 0);
    // Both admin queues go back to reset and the firmware ends the PF's ownership.
    for (QuarvAdminQueue *q : r.queues) q->Reset();
    firmware_.EndOwnership(r.owner);
  }

  // Due admin commands are taken first, then the firmware ticks, then finished PF resets run, so a
  // PF reset due in the same tick comes after its queues' commands.
  void OnClock(uint64_t now) {
    for (auto &q : queues_)
      if (q->Due() <= now) q->TakeCommands();
    firmware_.Tick();
    for (auto &r : resets_)
      if (r->done_ns <= now) ResetFunction(*r, true);
    Reschedule();
  }

  // The listener has one deadline, the earliest of the firmware's, every queue's and every pending
  // reset's: firmware at 5000, a queue at 3000 and no reset pending gives 3000.
  void Reschedule() {
    uint64_t next = firmware_.Due();
    for (auto &q : queues_) next = std::min(next, q->Due());
    for (auto &r : resets_) next = std::min(next, r->done_ns);
    machine_.clock().SetDeadline(listener_, next);
  }

  Machine &machine_;
  unsigned number_;
  QuarvNvm nvm_;
  QuarvFlash flash_;
  QuarvFirmware firmware_;
  QuarvDevice device_;
  QuarvQueueConfig queue_config_;
  QuarvPort port_;
  QuarvQueueEngine engine_;
  QuarvPe pe_;
  // Filled by port_.AttachPf; Make reports it under fault_reg_stuck.
  std::string stuck_error_;
  bool tools_aq_busy_;
  bool reset_stuck_;
  std::string pf_resets_counter_;
  // The id AddListener returned, used to set deadlines and to remove the listener.
  int listener_ = 0;
  std::vector<std::unique_ptr<QuarvAdminQueue>> queues_;
  std::vector<std::unique_ptr<PfReset>> resets_;
};

// "A.B" into two numbers below 0x10000.
bool ParseVersion(const std::string &text, uint16_t *major, uint16_t *minor) {
  char *end = nullptr;
  unsigned long a = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '.') return false;
  const char *rest = end + 1;
  unsigned long b = std::strtoul(rest, &end, 10);
  if (end == rest || *end != '\0' || a > 0xFFFF || b > 0xFFFF) return false;
  *major = static_cast<uint16_t>(a);
  *minor = static_cast<uint16_t>(b);
  return true;
}

// "A:B" into two numbers (decimal or 0x-hexadecimal); empty: nothing.
bool ParsePair(const std::string &text, uint64_t *a, uint64_t *b) {
  char *end = nullptr;
  *a = std::strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != ':') return false;
  const char *rest = end + 1;
  *b = std::strtoull(rest, &end, 0);
  return end != rest && *end == '\0';
}

// "W,FIRST-LAST,..." into inclusive word ranges; empty: nothing.
bool ParseWordList(const std::string &text, std::vector<std::pair<uint32_t, uint32_t>> *ranges) {
  const char *at = text.c_str();
  while (*at != '\0') {
    char *end = nullptr;
    const uint64_t first = std::strtoull(at, &end, 0);
    if (end == at) return false;
    uint64_t last = first;
    at = end;
    if (*at == '-') {
      const char *from = at + 1;
      last = std::strtoull(from, &end, 0);
      if (end == from) return false;
      at = end;
    }
    if (first > last || last > 0xFFFFFFFF) return false;
    ranges->push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
    while (*at == ' ') ++at;
    if (*at == ',') {
      ++at;
      while (*at == ' ') ++at;
      if (*at == '\0') return false;
    } else if (*at != '\0') {
      return false;
    }
  }
  return true;
}

// An unset key leaves fault unchanged and succeeds; otherwise both numbers must fit 16 bits, and
// the error names where the key was set.
bool ParseCodeFault(NicBlockContext &c, const char *key, QuarvCodeFault *fault, std::string *error) {
  const std::string text = c.board.Text(c.section, key);
  if (text.empty()) return true;
  uint64_t opcode = 0, code = 0;
  if (!ParsePair(text, &opcode, &code) || opcode > 0xFFFF || code > 0xFFFF) {
    *error = c.board.Where(c.section, key) + "[" + c.section + "] " + key + " must be OPCODE:CODE, 16 bits each";
    return false;
  }
  fault->opcode = static_cast<int32_t>(opcode);
  fault->code = static_cast<uint16_t>(code);
  return true;
}

// Returns nullptr with no error when quarv is 0, and nullptr with an error for a bad key. It
// checks the keys part by part, builds the block, opens the NVM and then maps each PF and each VF.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string &s = c.section;
  if (c.board.Number(s, "quarv") == 0) return nullptr;
  auto fail = [&](const char *key, const std::string &why) -> std::unique_ptr<NicBlock> {
    *error = c.board.Where(s, key) + "[" + s + "] " + why;
    return nullptr;
  };
  if (c.board.Text(s, "gigabit") != "none" || c.board.Text(s, "family") != "none")
    return fail("quarv", "quarv = 1 cannot be set with gigabit or family");
  const uint64_t register_bar = c.board.Number(s, "register_bar");
  if (register_bar % QuarvController::kRegisterSize != 0)
    return fail("register_bar", "register_bar must be 32 MB aligned for a 40 GbE controller");
  const uint64_t pf_count = c.functions.size(), vf_count = c.vfs.size();
  // The MSI-X ranges stay where [nicN] puts them, one per function at kMsixStride steps; they must
  // not fall into the larger register ranges.
  const uint64_t msix_bar = c.board.Number(s, "msix_bar");
  // register_bar 0x80000000 with two PFs and no VFs ends at 0x84000000, so an msix_bar of
  // 0x82000000 lies inside and fails. The check is skipped when either address is 0.
  const uint64_t registers_end = register_bar + pf_count * QuarvController::kRegisterSize + vf_count * kVfRegisterStride;
  const uint64_t msix_end = msix_bar + (pf_count + vf_count) * kMsixStride;
  if (register_bar != 0 && msix_bar != 0 && msix_bar < registers_end && register_bar < msix_end)
    return fail("msix_bar", "msix_bar lies inside the 40 GbE register ranges");

  QuarvNvmConfig nvm;
  const uint64_t jedec = c.board.Number(s, "spi_flash_jedec_id");
  if (jedec > kJedecIdLimit) return fail("spi_flash_jedec_id", "spi_flash_jedec_id has more than 24 bits");
  nvm.jedec_id = jedec != 0 ? static_cast<uint32_t>(jedec) : kDefaultJedecId;
  const uint64_t size = c.board.Number(s, "spi_flash_size");
  if (size == 0 || size % kFlashBlockSize != 0 || size > kMaxFlash)
    return fail("spi_flash_size", "spi_flash_size must be a multiple of 64 KB up to 16 MB");
  nvm.size = static_cast<uint32_t>(size);
  const std::string image = c.board.Text(s, "flash_image");
  // An absolute image path is used as given; any other value goes through StatePath, and only when
  // the board has a directory.
  if (!image.empty() && image[0] == '/') nvm.image_path = image;
  else if (!c.board.Dir().empty()) nvm.image_path = c.board.StatePath(image);
  nvm.sr_size_code = static_cast<uint32_t>(c.board.Number(s, "sr_size_code"));
  // The shadow RAM holds 512 << code words of 2 bytes each and must fit the part: code 6 needs
  // 65536 bytes, exactly one 64 KB part, and code 5 needs 32768.
  if (nvm.sr_size_code > kMaxSizeCode || (512ull << nvm.sr_size_code) * 2 > size)
    return fail("sr_size_code", "sr_size_code must be 0 to 6 and the shadow RAM fit the flash part");
  nvm.blank = c.board.Number(s, "blank_nvm") != 0;
  nvm.autoload_failed = c.board.Number(s, "fault_autoload") != 0;
  const uint64_t timer = c.board.Number(s, "nvm_timer_start");
  if (timer > kTimerLimit) return fail("nvm_timer_start", "nvm_timer_start has more than 32 bits");
  nvm.timer_start = static_cast<uint32_t>(timer);
  nvm.mac_addr = c.board.Number(s, "mac_addr");
  if (nvm.mac_addr > kMacLimit) return fail("mac_addr", "mac_addr has more than 48 bits");
  nvm.never_done_from = c.board.Number(s, "fault_sr_never_done");
  nvm.counter_prefix = s;

  QuarvFirmwareConfig fw;
  fw.counter_prefix = s;
  fw.functions = static_cast<unsigned>(pf_count);
  if (!ParseVersion(c.board.Text(s, "fw_version"), &fw.fw_major, &fw.fw_minor))
    return fail("fw_version", "fw_version must be MAJOR.MINOR");
  if (!ParseVersion(c.board.Text(s, "fw_api"), &fw.api_major, &fw.api_minor))
    return fail("fw_api", "fw_api must be MAJOR.MINOR");
  // Queue counts above kMaxQueues are clamped.
  fw.queues = static_cast<uint32_t>(std::min<uint64_t>(c.board.Number(s, "queues"), kMaxQueues));
  fw.reports_queues = c.board.Number(s, "fw_reports_queues") != 0;
  // -1 marks the key as unset.
  fw.mdio_port = c.board.Given(s, "mdio_port") ? static_cast<int64_t>(c.board.Number(s, "mdio_port")) : -1;
  fw.cap_extra = static_cast<uint32_t>(std::min<uint64_t>(c.board.Number(s, "cap_extra"), kMaxQueues));
  fw.mac_addr = nvm.mac_addr;
  fw.link_partner = c.board.Number(s, "link_partner") != 0;
  fw.phy_type = static_cast<uint8_t>(c.board.Number(s, "phy_type"));
  fw.link_speed = static_cast<uint8_t>(c.board.Number(s, "link_speed"));
  // Only the low two bits are kept.
  fw.partner_pause = static_cast<uint8_t>(c.board.Number(s, "partner_pause") & 0x3);
  // The key is the first-generation 10 GbE block's too (declared there); this family's default
  // is every speed it has.
  if (c.board.Given(s, "partner_speeds"))
    fw.partner_speeds = static_cast<uint8_t>(c.board.Number(s, "partner_speeds") & QuarvController::kOwnSpeeds);
  fw.link_up_ns = c.board.Number(s, "link_up_ms") * kNsPerMs;
  fw.nvm_timeout_ms = static_cast<uint32_t>(c.board.Number(s, "fw_nvm_timeout_ms"));
  fw.nvm_owner_ms = static_cast<uint32_t>(c.board.Number(s, "fw_nvm_owner_ms"));
  fw.nvm_write_ns = c.board.Number(s, "nvm_write_us") * kNsPerUs;
  const std::string read_only = c.board.Text(s, "nvm_read_only");
  if (!read_only.empty()) {
    // "0x100:16" protects words 0x100 to 0x10F; a count of 0 adds nothing.
    uint64_t first = 0, count = 0;
    if (!ParsePair(read_only, &first, &count) || first > 0xFFFFFFFF || count > 0xFFFFFFFF)
      return fail("nvm_read_only", "nvm_read_only must be FIRST:COUNT (words)");
    if (count != 0) fw.read_only_words.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(first + count - 1)});
  }
  // Appended after the nvm_read_only range, so both keys can apply at once.
  if (!ParseWordList(c.board.Text(s, "nvm_ro_words"), &fw.read_only_words))
    return fail("nvm_ro_words", "nvm_ro_words must be words or FIRST-LAST ranges, separated by commas");
  fw.no_nvm_event = c.board.Number(s, "fault_nvm_no_event") != 0;
  // ParseCodeFault has already written the error.
  if (!ParseCodeFault(c, "fault_aq_retval", &fw.retval_fault, error)) return nullptr;
  if (!ParseCodeFault(c, "fault_aq_event_error", &fw.event_error_fault, error)) return nullptr;
  if (c.board.Given(s, "fault_cap_count")) fw.cap_count = static_cast<int64_t>(c.board.Number(s, "fault_cap_count"));
  if (c.board.Given(s, "fault_switch_count"))
    fw.switch_count = static_cast<int64_t>(std::min<uint64_t>(c.board.Number(s, "fault_switch_count"), 0xFFFF));
  // The trace file is written only when the board has a state directory.
  if (c.board.Number(s, "fw_trace") != 0 && !c.board.Dir().empty()) fw.trace_path = c.board.StatePath(s + "-aq-trace.txt");

  // Shared by every admin queue; AddQueue sets each queue's owner.
  QuarvQueueConfig queues;
  queues.counter_prefix = s;
  queues.latency_ns = c.board.Number(s, "fw_latency_us") * kNsPerUs;
  queues.bad_head = c.board.Number(s, "fault_aq_bad_head") != 0;
  queues.no_writeback = c.board.Number(s, "fault_aq_no_writeback") != 0;

  QuarvDeviceConfig device;
  device.counter_prefix = s;
  device.queues = fw.queues;
  // Defaults to the number of functions, but any value from 0 to 31 is accepted whatever that
  // number is.
  device.pf_count = static_cast<uint32_t>(c.board.Given(s, "pf_count") ? c.board.Number(s, "pf_count") : pf_count);
  if (device.pf_count > kPfCountLimit) return fail("pf_count", "pf_count must be 0 to 31");
  device.mfp_mode = c.board.Number(s, "mfp_mode") != 0;
  device.fcoe_filters_max = static_cast<uint32_t>(c.board.Number(s, "fcoe_filters_max"));
  device.hash_capacity = static_cast<uint32_t>(c.board.Number(s, "hash_capacity"));
  device.reset_ns = c.board.Number(s, "reset_ms") * kNsPerMs;
  device.core_reset_ns = c.board.Number(s, "core_reset_ms") * kNsPerMs;
  // The key is the first-generation 10 GbE block's too (declared there): a reset that never ends.
  device.reset_stuck = c.board.Number(s, "fault_reset_stuck") != 0;
  device.core_reset_never_done = c.board.Number(s, "fault_core_reset_never_done") != 0;
  device.wake_status = static_cast<uint32_t>(c.board.Number(s, "wake_status"));

  QuarvFlashConfig flash;
  flash.counter_prefix = s;
  flash.blank = nvm.blank;
  // The key is declared with the gigabit flash access (gigabit_flash_access.cpp): shown unless 0.
  flash.window = !c.board.Given(s, "flash_window") || c.board.Number(s, "flash_window") != 0;
  // The doorbell mode is read once here and handed to the protocol engine below.
  flash.doorbell_mode = static_cast<uint32_t>(c.board.Number(s, "pe_doorbell_mode"));
  flash.window_code = static_cast<uint32_t>(c.board.Number(s, "flash_window_code"));
  if (flash.doorbell_mode > kDoorbellModeLimit) return fail("pe_doorbell_mode", "pe_doorbell_mode must be 0 to 3");
  if (flash.window_code > kWindowCodeLimit) return fail("flash_window_code", "flash_window_code must be 0 to 7");
  flash.erase_ns = c.board.Number(s, "flash_erase_ms") * kNsPerMs;
  flash.erase_never_done = c.board.Number(s, "fault_flash_erase_never_done") != 0;

  QuarvQueueEngineConfig engine;
  engine.counter_prefix = s;
  engine.queues = fw.queues;
  engine.queue_enable_ns = c.board.Number(s, "queue_enable_us") * kNsPerUs;
  engine.tx_latency_ns = c.board.Number(s, "tx_latency_us") * kNsPerUs;
  engine.enable_never = c.board.Number(s, "fault_queue_enable_never") != 0;
  engine.disable_never = c.board.Number(s, "fault_queue_disable_never") != 0;
  engine.rx_crc_fault = c.board.Number(s, "fault_rx_crc") != 0;
  const std::string wire = c.board.Text(s, "wire");
  // Any value other than loopback, ports or none fails.
  if (wire == "loopback") engine.wire = QuarvWire::kLoopback;
  else if (wire == "ports") engine.wire = QuarvWire::kPorts;
  else if (wire != "none") return fail("wire", "wire must be loopback, ports or none");
  if (c.board.Number(s, "capture") != 0 && !c.board.Dir().empty()) engine.capture_path = c.board.StatePath(s + "-wire.pcap");

  QuarvPeConfig pe;
  pe.counter_prefix = s;
  // The device registers report the same enable.
  pe.enabled = c.board.Number(s, "pe") != 0;
  device.pe_enabled = pe.enabled;
  pe.doorbell_mode = flash.doorbell_mode;
  pe.cqp_create_ns = c.board.Number(s, "pe_cqp_create_us") * kNsPerUs;
  pe.op_ns = c.board.Number(s, "pe_op_us") * kNsPerUs;
  const uint64_t first_sd = c.board.Number(s, "pe_first_sd"), sd_count = c.board.Number(s, "pe_sd_count");
  if (first_sd > kFpmSdLimit) return fail("pe_first_sd", "pe_first_sd must be 0 to 0x3FFF");
  if (sd_count > kFpmSdLimit) return fail("pe_sd_count", "pe_sd_count must be 0 to 0x3FFF");
  pe.first_sd = static_cast<uint32_t>(first_sd);
  pe.sd_count = static_cast<uint32_t>(sd_count);
  const uint64_t codes = c.board.Number(s, "pe_cqp_error_codes");
  // kTimerLimit serves here as the 32-bit bound.
  if (codes > kTimerLimit) return fail("pe_cqp_error_codes", "pe_cqp_error_codes has more than 32 bits");
  pe.cqp_error_codes = static_cast<uint32_t>(codes);
  pe.inject_aeqe = static_cast<uint32_t>(std::min<uint64_t>(c.board.Number(s, "pe_inject_aeqe"), kTimerLimit));
  pe.cqp_never_done = c.board.Number(s, "fault_pe_cqp_never_done") != 0;
  pe.tail_error = c.board.Number(s, "fault_pe_tail_error") != 0;
  // The optional faults are set only when given; opcode, indexes and log2 are range checked, and
  // addresses are taken whole.
  if (c.board.Given(s, "fault_pe_cqp_error")) {
    const uint64_t opcode = c.board.Number(s, "fault_pe_cqp_error");
    if (opcode > kPeOpcodeLimit) return fail("fault_pe_cqp_error", "fault_pe_cqp_error must be an opcode, 0 to 63");
    pe.error_opcode = static_cast<uint32_t>(opcode);
  }
  if (c.board.Given(s, "fault_pe_cqe_cqp")) pe.cqe_cqp = c.board.Number(s, "fault_pe_cqe_cqp");
  if (c.board.Given(s, "fault_pe_cqe_index")) {
    const uint64_t index = c.board.Number(s, "fault_pe_cqe_index");
    if (index > kPeIndexLimit) return fail("fault_pe_cqe_index", "fault_pe_cqe_index must be 0 to 0x3FFF");
    pe.cqe_index = static_cast<uint32_t>(index);
  }
  if (c.board.Given(s, "fault_pe_ceqe_cq")) pe.ceqe_cq = c.board.Number(s, "fault_pe_ceqe_cq");
  if (c.board.Given(s, "fault_pe_cqe_qp")) pe.cqe_qp = c.board.Number(s, "fault_pe_cqe_qp");
  if (c.board.Given(s, "fault_pe_cqe_wqe_index")) {
    const uint64_t index = c.board.Number(s, "fault_pe_cqe_wqe_index");
    if (index > kPeIndexLimit) return fail("fault_pe_cqe_wqe_index", "fault_pe_cqe_wqe_index must be 0 to 0x3FFF");
    pe.cqe_wqe_index = static_cast<uint32_t>(index);
  }
  pe.flush_error = c.board.Number(s, "fault_pe_flush_error") != 0;
  if (c.board.Given(s, "fault_pe_fpm_log2")) {
    const uint64_t log2 = c.board.Number(s, "fault_pe_fpm_log2");
    if (log2 > kPeLog2Limit) return fail("fault_pe_fpm_log2", "fault_pe_fpm_log2 must be 0 to 255");
    pe.fpm_log2 = static_cast<uint32_t>(log2);
  }

  QuarvPortConfig port;
  port.counter_prefix = s;
  // The key is the gigabit PHY's (declared there, 0 by default): unset or 0, this PHY's own ID.
  if (c.board.Number(s, "phy_id") != 0) port.phy_id = static_cast<uint32_t>(c.board.Number(s, "phy_id"));
  // The key is the 10 GbE PHY's too (declared there): the MDIO busy bit never clears.
  port.mdio_busy_fault = c.board.Number(s, "fault_mdio_busy") != 0;
  // OFFSET and BITS must each fit 32 bits; has_stuck marks the fault as given.
  const std::string stuck = c.board.Text(s, "fault_reg_stuck");
  if (!stuck.empty()) {
    uint64_t offset = 0, bits = 0;
    if (!ParsePair(stuck, &offset, &bits) || offset > 0xFFFFFFFF || bits > 0xFFFFFFFF)
      return fail("fault_reg_stuck", "fault_reg_stuck must be OFFSET:BITS");
    port.has_stuck = true;
    port.stuck_offset = static_cast<uint32_t>(offset);
    port.stuck_bits = static_cast<uint32_t>(bits);
  }

  auto block = std::make_unique<QuarvBlock>(c.machine, c.number, nvm, fw, queues, device,
                                            c.board.Number(s, "tools_aq_busy") != 0,
                                            c.board.Number(s, "fault_pfr_stuck") != 0, flash, std::move(engine), pe,
                                            port);
  // The flash part reports conflicting window settings, and the error names pe_doorbell_mode.
  if (!block->FlashConflict().empty()) return fail("pe_doorbell_mode", block->FlashConflict());
  std::string why;
  if (!block->Open(&why)) return fail("flash_image", "flash_image: " + why);
  // Each PF's 32 MB range in turn; the virtual functions' ranges after them.
  for (size_t f = 0; f < c.pci.size(); ++f) {
    // Each PF's range starts kRegisterSize after the one before; a register_bar of 0 passes 0 to
    // every function.
    c.pci[f]->SetMemoryRanges(register_bar ? register_bar + f * QuarvController::kRegisterSize : 0,
                              QuarvController::kRegisterSize, QuarvController::kMsixSize);
    block->AttachPf(*c.functions[f], static_cast<unsigned>(f));
  }
  // Checked only after all PFs are attached, since port_.AttachPf fills it.
  if (!block->StuckError().empty()) return fail("fault_reg_stuck", block->StuckError());
  for (size_t n = 0; n < c.vf_pci.size(); ++n) {
    // VF ranges follow all PF ranges: with register_bar 0x80000000 and two PFs, VF 1 starts at
    // 0x84020000.
    c.vf_pci[n]->SetMemoryRanges(register_bar ? register_bar + pf_count * QuarvController::kRegisterSize + n * kVfRegisterStride : 0,
                                 kVfRegisterStride, NicFunction::kMsixSize);
    // VF owners come after the PF owners, counted from the number of functions rather than from
    // pf_count.
    block->AttachVf(*c.vfs[n], static_cast<unsigned>(pf_count + n));
  }
  return block;
}

// Declares every [nicN] key this block reads, with its kind, default and help text, and names Make
// as the builder.
NicBlockRegistration registration({
    "nic-quarv",
    40,
    {{"quarv", BoardKeyKind::kNumber, "0",
      "1: every function is a 40 GbE physical function (32 MB BAR 0 at register_bar + f x 32 MB, which must be 32 MB "
      "aligned); see sim/nic/quarv/quarv_controller.h"},
     {"fw_version", BoardKeyKind::kText, "4.2", "quarv: firmware version MAJOR.MINOR"},
     {"fw_api", BoardKeyKind::kText, "1.0", "quarv: firmware interface version MAJOR.MINOR"},
     {"queues", BoardKeyKind::kNumber, "64", "quarv: transmit and receive queues per PF in the capabilities"},
     {"fw_reports_queues", BoardKeyKind::kNumber, "1", "quarv: 0 leaves the queue counts out of the capabilities"},
     {"mdio_port", BoardKeyKind::kNumber, nullptr, "quarv: MDIO port in the capabilities; unset: the PF number"},
     {"cap_extra", BoardKeyKind::kNumber, "0", "quarv: filler elements at the end of each capability list"},
     {"mac_addr", BoardKeyKind::kNumber, "0x02A0B0C0D000", "quarv: PF 0's port address (PF n: + n)"},
     {"phy_type", BoardKeyKind::kNumber, "21", "quarv: PHY type the link status reports"},
     {"link_speed", BoardKeyKind::kNumber, "4", "quarv: link speed code the link status reports while up"},
     {"fw_latency_us", BoardKeyKind::kNumber, "20", "quarv: from a send tail write to the firmware taking the commands"},
     {"fw_nvm_timeout_ms", BoardKeyKind::kNumber, "18000", "quarv: how long the firmware grants the NVM"},
     {"fw_nvm_owner_ms", BoardKeyKind::kNumber, "0", "quarv: another owner holds the NVM this long after power-on"},
     {"nvm_write_us", BoardKeyKind::kNumber, "100", "quarv: an NVM erase or update takes this long"},
     {"nvm_read_only", BoardKeyKind::kText, nullptr, "quarv: FIRST:COUNT NVM words an erase or update may not change"},
     {"nvm_ro_words", BoardKeyKind::kText, nullptr,
      "quarv: NVM words (W or FIRST-LAST, comma-separated) an erase or update may not change: it answers 1"},
     {"fault_nvm_no_event", BoardKeyKind::kNumber, "0", "quarv: 1 NVM erases and updates post no completion event"},
     {"pe_doorbell_mode", BoardKeyKind::kNumber, "1", "quarv: 0xBE484 bits 5:4; 1 puts the flash window at 8 MB, else 4 MB"},
     {"flash_window_code", BoardKeyKind::kNumber, "5", "quarv: flash window of 64 KB << code (0xBE484 bits 8:6)"},
     {"flash_erase_ms", BoardKeyKind::kNumber, "20000", "quarv: a whole-part erase (0xB6108 bit 31) keeps busy this long"},
     {"fault_flash_erase_never_done", BoardKeyKind::kNumber, "0", "quarv: 1 the whole-part erase's busy bit never clears"},
     {"sr_size_code", BoardKeyKind::kNumber, "5", "quarv: shadow RAM of 512 x 2^code words (0 to 6)"},
     {"blank_nvm", BoardKeyKind::kNumber, "0", "quarv: 1 the NVM is in blank mode (0xB6108 bit 6 clear)"},
     {"nvm_timer_start", BoardKeyKind::kNumber, "0", "quarv: the free-running timer's value at power-on"},
     {"fw_trace", BoardKeyKind::kNumber, "0", "quarv: 1 writes nicN-aq-trace.txt, one line per admin command"},
     {"fault_aq_no_writeback", BoardKeyKind::kNumber, "0", "quarv: 1 the firmware takes no admin command"},
     {"fault_aq_retval", BoardKeyKind::kText, nullptr, "quarv: OPCODE:CODE that command answers CODE"},
     {"fault_aq_event_error", BoardKeyKind::kText, nullptr, "quarv: OPCODE:CODE those events carry the error flag"},
     {"fault_aq_bad_head", BoardKeyKind::kNumber, "0", "quarv: 1 every admin head register reads 0x3FF"},
     {"fault_cap_count", BoardKeyKind::kNumber, nullptr, "quarv: capability replies claim this many elements"},
     {"fault_sr_never_done", BoardKeyKind::kNumber, "0", "quarv: shadow-RAM reads from the N-th on never finish"},
     {"fault_pfr_stuck", BoardKeyKind::kNumber, "0", "quarv: 1 the PF reset bit never clears"},
     {"tools_aq_busy", BoardKeyKind::kNumber, "0", "quarv: 1 another tool runs the alternate admin queue (0x80240 bit 31)"},
     {"pf_count", BoardKeyKind::kNumber, nullptr, "quarv: PF count in 0x1C0AB4; unset: the number of functions"},
     {"mfp_mode", BoardKeyKind::kNumber, "0", "quarv: 1 multi-function mode (0xBE4C0 bit 1)"},
     {"fcoe_filters_max", BoardKeyKind::kNumber, "4096", "quarv: first filter capacity (0xC20D0 bits 15:0)"},
     {"hash_capacity", BoardKeyKind::kNumber, "0x10000", "quarv: second filter capacity (0xC2048 bits 25:0)"},
     {"reset_ms", BoardKeyKind::kNumber, "500", "quarv: a core or global reset's status stays busy this long"},
     {"core_reset_ms", BoardKeyKind::kNumber, "200", "quarv: 0xB6008 bit 3 comes back this long after a reset"},
     {"fault_autoload", BoardKeyKind::kNumber, "0", "quarv: 1 the NVM autoload bits of 0xB6100 read 0"},
     {"fault_core_reset_never_done", BoardKeyKind::kNumber, "0", "quarv: 1 0xB6008 bit 3 never comes back"},
     {"fault_switch_count", BoardKeyKind::kNumber, nullptr, "quarv: the switch configuration claims this many elements"},
     {"wake_status", BoardKeyKind::kNumber, "0", "quarv: the wake-up status (0x6B600) at power-on"},
     // The LAN queues (quarv_queues.h).
     {"queue_enable_us", BoardKeyKind::kNumber, "100", "quarv: a queue's enabled bit follows its request this long after"},
     {"tx_latency_us", BoardKeyKind::kNumber, "2", "quarv: from a transmit tail write to the descriptors being taken"},
     {"capture", BoardKeyKind::kNumber, "0", "quarv: 1 writes every frame on the wire to nicN-wire.pcap"},
     {"fault_queue_enable_never", BoardKeyKind::kNumber, "0", "quarv: 1 no queue's enabled bit ever sets"},
     {"fault_queue_disable_never", BoardKeyKind::kNumber, "0", "quarv: 1 no queue's enabled bit clears once set"},
     // The protocol engine (quarv_pe.h).
     {"pe", BoardKeyKind::kNumber, "0", "quarv: 1 the RDMA protocol engine is enabled (0xB81A0 bit 0)"},
     {"pe_cqp_create_us", BoardKeyKind::kNumber, "50", "quarv: the CQP done register sets this long after its context"},
     {"pe_op_us", BoardKeyKind::kNumber, "10", "quarv: the engine takes one control WQE this often"},
     {"pe_first_sd", BoardKeyKind::kNumber, "1", "quarv: the first SD index the FPM query reports"},
     {"pe_sd_count", BoardKeyKind::kNumber, "16", "quarv: the SD count the FPM query reports"},
     {"pe_cqp_error_codes", BoardKeyKind::kNumber, "0", "quarv: 0x8880 after a failed CQP create (major << 16 | minor)"},
     {"pe_inject_aeqe", BoardKeyKind::kNumber, "0", "quarv: AEQ entries the engine posts when the AEQ is created"},
     {"fault_pe_cqp_never_done", BoardKeyKind::kNumber, "0", "quarv: 1 the CQP done register never sets"},
     {"fault_pe_cqp_error", BoardKeyKind::kNumber, nullptr, "quarv: OPCODE: that control command completes with an error"},
     {"fault_pe_tail_error", BoardKeyKind::kNumber, "0", "quarv: 1 the CQP tail register's error bit 31 is set"},
     {"fault_pe_cqe_cqp", BoardKeyKind::kNumber, nullptr, "quarv: ADDRESS every control CQE names as its CQP"},
     {"fault_pe_cqe_index", BoardKeyKind::kNumber, nullptr, "quarv: N every control CQE gives as its WQE index"},
     {"fault_pe_ceqe_cq", BoardKeyKind::kNumber, nullptr, "quarv: ADDRESS every CEQ entry names as its CQ"},
     {"fault_pe_fpm_log2", BoardKeyKind::kNumber, nullptr, "quarv: N the FPM query gives as every object's log2 size"},
     {"fault_pe_cqe_qp", BoardKeyKind::kNumber, nullptr, "quarv: ADDRESS the next QP completion names as its QP"},
     {"fault_pe_cqe_wqe_index", BoardKeyKind::kNumber, nullptr, "quarv: N the next QP completion gives as its WQE index"},
     {"fault_pe_flush_error", BoardKeyKind::kNumber, "0", "quarv: 1 the next QP doorbell runs no WQE and reports one error"},
     // The port (quarv_port.h).
     {"link_up_ms", BoardKeyKind::kNumber, "1000", "quarv: a PHY configuration or link restart brings the link back this late"},
     {"fault_reg_stuck", BoardKeyKind::kText, nullptr, "quarv: OFFSET:BITS those bits of a register-test register read 0"}},
    Make,
});

}  // namespace

// Returns false when no block is registered for that machine and NIC number.
bool QuarvSnapshot(Machine &machine, unsigned number, QuarvState *state) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  block->second->Snapshot(state);
  return true;
}

}  // namespace sim
