// The queue-pair 10 GbE controller's registers (the map is in sepra_controller.h).
#include "sim/nic/sepra/sepra_controller.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/sepra/sepra_flash_controller.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

namespace {

constexpr NicField kWord{"word", 15, 0, NicAccess::kReadWrite};
constexpr NicField kReadRequest{"read", 16, 16, NicAccess::kSelfClearing};
constexpr NicField kWriteRequest{"write", 17, 17, NicAccess::kSelfClearing};
constexpr NicField kEepromData{"data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kFlashBusy{"busy", 0, 0, NicAccess::kReadOnly};
constexpr NicField kFlashWriteReady{"write_ready", 1, 1, NicAccess::kReadOnly};
constexpr NicField kFlashProtected{"protected", 2, 2, NicAccess::kReadOnly};
constexpr uint32_t kOpcodeByte = 0xFF000000u;
constexpr uint16_t kNoPart = 0xFFFF;  // what a word read answers without an EEPROM part
constexpr uint32_t kPorts = Sepra::kMaxFunctions;

// One function's EEPROM request.
struct EepromRequest {
  NicRegister *command = nullptr;
  NicRegister *data = nullptr;
  bool pending = false;
  bool write = false;
  uint32_t word = 0;
  uint16_t value = 0;
  uint64_t done_ns = 0;
};

class SepraBlock : public NicBlock {
 public:
  SepraBlock(NicBlockContext &c, bool eeprom_never_done, uint64_t stuck_command)
      : machine_(c.machine),
        number_(c.number),
        eeprom_never_done_(eeprom_never_done),
        eeprom_read_counter_(c.section + ".eeprom.read"),
        eeprom_write_counter_(c.section + ".eeprom.write"),
        indirect_read_counter_(c.section + ".indirect.reads"),
        indirect_write_counter_(c.section + ".indirect.writes"),
        mac_reset_counter_(c.section + ".mac.resets"),
        flash_(c.machine, NicSerialFlashChip(c.machine, c.number), c.section, stuck_command) {
    requests_.resize(c.functions.size());
  }

  void Attach(size_t function, NicRegisterFile &file) {
    EepromRequest &request = requests_[function];
    request.command = file.Add({"EECMD", Sepra::kEepromCommand, 0, {kWord, kReadRequest, kWriteRequest},
                                [this](NicRegister &) { SettleEeprom(); },
                                [this, function](NicRegister &r, const NicWrite &w) { StartEeprom(function, r, w); }});
    request.data = file.Add({"EEDATA", Sepra::kEepromData, 0, {kEepromData}, [this](NicRegister &) { SettleEeprom(); }});
    file.Add({"FLCMD", Sepra::kFlashCommand, Sepra::kFlashWriteReady, {kFlashBusy, kFlashWriteReady, kFlashProtected},
              [this](NicRegister &r) { r.Set(flash_.Status()); },
              [this](NicRegister &r, const NicWrite &w) {
                flash_.Command(w.data & w.mask, (w.mask & kOpcodeByte) == kOpcodeByte);
                r.Set(flash_.Status());
              }});
    file.Add({"FLDATA", Sepra::kFlashData, 0, {}, [this](NicRegister &r) { r.Set(flash_.Data()); },
              [this](NicRegister &r, const NicWrite &) { flash_.SetData(r.value()); }});
    file.Add({"GLCTL", Sepra::kGlobalControl, 0, {}, [this](NicRegister &r) { r.Set(global_control_); },
              [this](NicRegister &r, const NicWrite &) { global_control_ = r.value(); }});
    file.Add({"INDADDR", Sepra::kIndirectAddress, 0, {}, nullptr, nullptr, Sepra::kIndirectWindows,
              Sepra::kIndirectStride});
    NicRegisterFile *where = &file;
    file.Add({"INDDATA", Sepra::kIndirectData, 0, {},
              [this, where](NicRegister &r) { r.Set(ReadIndirect(WindowAddress(*where, r))); },
              [this, where](NicRegister &r, const NicWrite &) { WriteIndirect(WindowAddress(*where, r), r.value()); },
              Sepra::kIndirectWindows, Sepra::kIndirectStride});
    // A reset of the function ends its request; a word the part has taken for writing is
    // written all the same.
    file.OnReset([this, function] {
      EepromRequest &r = requests_[function];
      if (r.pending && r.write && !eeprom_never_done_) Store(r);
      r.pending = false;
    });
  }

  void Reset(ResetKind) override {
    indirect_.clear();
    init_needed_ = true;
    global_control_ = 0;
    flash_.Reset();
  }

 private:
  static uint32_t WindowAddress(NicRegisterFile &file, const NicRegister &data) {
    return file.Find(Sepra::kIndirectAddress + Sepra::kIndirectStride * data.index())->value();
  }

  uint32_t ReadIndirect(uint32_t address) {
    machine_.Count(indirect_read_counter_);
    if (address == Sepra::kInitStatus) return init_needed_ ? Sepra::kInitNeeded : 0;
    auto found = indirect_.find(address);
    return found == indirect_.end() ? 0 : found->second;
  }

  void WriteIndirect(uint32_t address, uint32_t value) {
    machine_.Count(indirect_write_counter_);
    if (address == Sepra::kInitStatus) return;
    if (address == Sepra::kInitStart && value == Sepra::kInitStartValue) init_needed_ = false;
    uint32_t &held = indirect_[address];
    for (uint32_t port = 0; port < kPorts; ++port) {
      const bool pulsed_off = (held & Sepra::kPcsReset) != 0 && (value & Sepra::kPcsReset) == 0;
      if (address == Sepra::kPcsControl + Sepra::kPortStride * port && pulsed_off) machine_.Count(mac_reset_counter_);
    }
    held = value;
  }

  void StartEeprom(size_t function, NicRegister &r, const NicWrite &w) {
    const bool write = NicWrote(w, kWriteRequest);
    if (!write && !NicWrote(w, kReadRequest)) return;
    SettleEeprom();
    EepromRequest &request = requests_[function];
    if (request.pending) return;  // the request in flight goes on
    if (write) r.Set(kReadRequest, 0);
    const uint64_t now = machine_.clock().NowNs();
    request.pending = true;
    request.write = write;
    request.word = r.Get(kWord);
    request.value = static_cast<uint16_t>(request.data->Get(kEepromData));
    // One request at a time for the whole controller: a later one waits for the part.
    request.done_ns = std::max(now, eeprom_free_ns_) + (write ? NicEeprom::kWriteNs : NicEeprom::kReadNs);
    eeprom_free_ns_ = request.done_ns;
  }

  void Store(const EepromRequest &request) {
    NicEepromPoke(machine_, number_, request.word, request.value);
    machine_.Count(eeprom_write_counter_);
  }

  // Finishes the requests whose time has come, in the order the part did them.
  void SettleEeprom() {
    if (eeprom_never_done_) return;
    for (;;) {
      EepromRequest *next = nullptr;
      for (EepromRequest &r : requests_)
        if (r.pending && r.done_ns <= machine_.clock().NowNs() && (!next || r.done_ns < next->done_ns)) next = &r;
      if (next == nullptr) return;
      next->pending = false;
      if (next->write) {
        Store(*next);
        next->command->Set(kWriteRequest, 0);
      } else {
        uint16_t word = kNoPart;
        NicEepromPeek(machine_, number_, next->word, &word);
        next->data->Set(kEepromData, word);
        machine_.Count(eeprom_read_counter_);
        next->command->Set(kReadRequest, 0);
      }
    }
  }

  Machine &machine_;
  unsigned number_;
  bool eeprom_never_done_;
  std::string eeprom_read_counter_, eeprom_write_counter_;
  std::string indirect_read_counter_, indirect_write_counter_, mac_reset_counter_;
  std::vector<EepromRequest> requests_;
  uint64_t eeprom_free_ns_ = 0;
  SepraFlashController flash_;
  uint32_t global_control_ = 0;
  std::unordered_map<uint32_t, uint32_t> indirect_;
  bool init_needed_ = true;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  (void)error;
  if (c.board.Text(c.section, "family") != "sepra") return nullptr;
  auto block = std::make_unique<SepraBlock>(c, c.board.Number(c.section, "fault_eeprom_never_done") != 0,
                                            c.board.Number(c.section, "fault_flash_cmd_stuck"));
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(f, *c.functions[f]);
  return block;
}

NicBlockRegistration registration({
    "sepra",
    40,
    {{"fault_flash_cmd_stuck", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE flash controller: the N-th command never ends (busy stays set); 0 none"}},
    Make,
});

}  // namespace

}  // namespace sim
