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
#include "sim/nic/nic_function.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/sepra/sepra_flash_controller.h"
#include "sim/nic/sepra/sepra_queue_engine.h"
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
// FLCMD hands the flash controller a flag telling whether this write's byte mask covers all of
// bits 24-31, that is, whether an opcode byte was written at all.
constexpr uint32_t kOpcodeByte = 0xFF000000u;
constexpr uint16_t kNoPart = 0xFFFF;  // what a word read answers without an EEPROM part
// Besides the most ports a controller has, the address decoders below answer kPorts to mean "no
// port at this address".
constexpr uint32_t kPorts = Sepra::kMaxFunctions;
constexpr NicField kWriteOnlyWord{"value", 31, 0, NicAccess::kWriteOnly};

// Copies the context's PCI functions into a plain vector of pointers, the form the queue engine's
// constructor takes.
std::vector<PciFunction *> PciSides(const NicBlockContext &c) {
  return std::vector<PciFunction *>(c.pci.begin(), c.pci.end());
}

// One function's EEPROM request.
struct EepromRequest {
  NicRegister *command = nullptr;
  NicRegister *data = nullptr;
  bool pending = false;
  bool write = false;
  // The word offset from EECMD bits 0-15, and the EEDATA value, both latched when the request
  // starts, so later register writes do not change a request in flight.
  uint32_t word = 0;
  uint16_t value = 0;
  // Virtual time at which the part finishes this request; it only means something while pending is
  // set.
  uint64_t done_ns = 0;
};

class SepraBlock : public NicBlock {
 public:
  // The queue engine asks through the lambda whether a port takes frames: bit port of indirect
  // 0x6010, so a held value of 0x5 lets ports 0 and 2 receive and filters ports 1 and 3.
  SepraBlock(NicBlockContext &c, bool eeprom_never_done, uint64_t stuck_command, SepraQueueFaults faults,
             bool loopback_plug)
      : machine_(c.machine),
        number_(c.number),
        eeprom_never_done_(eeprom_never_done),
        eeprom_read_counter_(c.section + ".eeprom.read"),
        eeprom_write_counter_(c.section + ".eeprom.write"),
        indirect_read_counter_(c.section + ".indirect.reads"),
        indirect_write_counter_(c.section + ".indirect.writes"),
        mac_reset_counter_(c.section + ".mac.resets"),
        flash_(c.machine, NicSerialFlashChip(c.machine, c.number), c.section, stuck_command),
        queues_(c.machine, c.section, PciSides(c), faults, loopback_plug,
                [this](uint32_t port) { return (Held(Sepra::kFilterAccept) >> port & 1) != 0; }) {
    // One request slot per function, indexed by the function number that Attach and the reset hook
    // use.
    requests_.resize(c.functions.size());
    // Ports from queue_ports_ up to kPorts still decode as counter or status addresses but read 0
    // and never reach the queue engine.
    queue_ports_ = static_cast<uint32_t>(c.functions.size());
  }

  void Attach(size_t function, NicRegisterFile &file) {
    EepromRequest &request = requests_[function];
    // Both EECMD and EEDATA settle due requests on a read, so the request bit reads 0 and the read
    // word shows as soon as done_ns has passed.
    request.command = file.Add({"EECMD", Sepra::kEepromCommand, 0, {kWord, kReadRequest, kWriteRequest},
                                [this](NicRegister &) { SettleEeprom(); },
                                [this, function](NicRegister &r, const NicWrite &w) { StartEeprom(function, r, w); }});
    request.data = file.Add({"EEDATA", Sepra::kEepromData, 0, {kEepromData}, [this](NicRegister &) { SettleEeprom(); }});
    file.Add({"FLCMD", Sepra::kFlashCommand, Sepra::kFlashWriteReady, {kFlashBusy, kFlashWriteReady, kFlashProtected},
              [this](NicRegister &r) { r.Set(flash_.Status()); },
              [this](NicRegister &r, const NicWrite &w) {
                flash_.Command(w.data & w.mask, (w.mask & kOpcodeByte) == kOpcodeByte);
                // Status is read back right after the command, so busy is already visible to the
                // next FLCMD read.
                r.Set(flash_.Status());
              }});
    file.Add({"FLDATA", Sepra::kFlashData, 0, {}, [this](NicRegister &r) { r.Set(flash_.Data()); },
              [this](NicRegister &r, const NicWrite &) { flash_.SetData(r.value()); }});
    file.Add({"GLCTL", Sepra::kGlobalControl, 0, {}, [this](NicRegister &r) { r.Set(global_control_); },
              [this](NicRegister &r, const NicWrite &) { global_control_ = r.value(); }});
    file.Add({"QPDB", Sepra::kDoorbell, 0, {kWriteOnlyWord}, nullptr,
              [this, function](NicRegister &, const NicWrite &w) {
                // The doorbell's function number is also its port number; the masked value goes to
                // the engine undecoded.
                queues_.Doorbell(static_cast<uint32_t>(function), w.data & w.mask);
              }});
    file.Add({"CQCRED", Sepra::kCqCredit, 0, {kWriteOnlyWord}, nullptr,
              [this, function](NicRegister &, const NicWrite &w) {
                queues_.Credit(static_cast<uint32_t>(function), w.data & w.mask);
              }});
    file.Add({"INDADDR", Sepra::kIndirectAddress, 0, {}, nullptr, nullptr, Sepra::kIndirectWindows,
              Sepra::kIndirectStride});
    // Each INDDATA window finds its INDADDR partner in this same file at read or write time, so a
    // window always uses the address last written to it.
    NicRegisterFile *where = &file;
    file.Add({"INDDATA", Sepra::kIndirectData, 0, {},
              [this, where](NicRegister &r) { r.Set(ReadIndirect(WindowAddress(*where, r))); },
              [this, where](NicRegister &r, const NicWrite &) { WriteIndirect(WindowAddress(*where, r), r.value()); },
              Sepra::kIndirectWindows, Sepra::kIndirectStride});
    // A reset of the function ends its request (a word the part has taken for writing is
    // written all the same) and forgets its port's queues.
    file.OnReset([this, function] {
      EepromRequest &r = requests_[function];
      if (r.pending && r.write && !eeprom_never_done_) Store(r);
      r.pending = false;
      queues_.ResetPort(static_cast<uint32_t>(function));
    });
  }

  // A board reset empties the indirect space and brings back init-needed, but leaves the EEPROM
  // requests and eeprom_free_ns_ as they are.
  void Reset(ResetKind) override {
    indirect_.clear();
    init_needed_ = true;
    global_control_ = 0;
    flash_.Reset();
    queues_.Reset();
  }

 private:
  static uint32_t WindowAddress(NicRegisterFile &file, const NicRegister &data) {
    // The window's index picks its address register: INDDATA 3 at 0x54 + 24 = 0x6C reads INDADDR 3
    // at 0x50 + 24 = 0x68.
    return file.Find(Sepra::kIndirectAddress + Sepra::kIndirectStride * data.index())->value();
  }

  uint32_t Held(uint32_t address) const {
    // find rather than operator[], so reading an address never adds it to the space; one never
    // written reads 0.
    auto found = indirect_.find(address);
    return found == indirect_.end() ? 0 : found->second;
  }

  // The port whose queue status sits at address, or kPorts.
  static uint32_t StatusPort(uint32_t address) {
    const uint32_t offset = address - Sepra::kQueueStatus;
    // The offset may wrap for low addresses, but the address test comes first and rejects them:
    // 0x48 gives offset 8 and port 1, while 0x44 gives offset 4, not a multiple of the stride, so
    // kPorts.
    if (address < Sepra::kQueueStatus || offset % Sepra::kQueueStride != 0) return kPorts;
    const uint32_t port = offset / Sepra::kQueueStride;
    return port < kPorts ? port : kPorts;
  }
  // The port whose counter sits at address (its offset in the port block in *offset), or kPorts.
  static uint32_t CounterPort(uint32_t address, uint32_t *offset) {
    if (address < Sepra::kPortBlock || address >= Sepra::kPortBlock + Sepra::kPortStride * kPorts) return kPorts;
    *offset = (address - Sepra::kPortBlock) % Sepra::kPortStride;
    // Only offsets 0x100 to 0x188 within a port's block are counters: 0x2344 is offset 0x144 of
    // port 1 (frames received low), while 0x2808 (offset 0x008, PCS control) is not a counter.
    if (*offset < Sepra::kCountersFirst || *offset > Sepra::kCountersLast) return kPorts;
    return (address - Sepra::kPortBlock) / Sepra::kPortStride;
  }
  // The port whose control QP address has its low half at address, or kPorts.
  static uint32_t ControlQpPort(uint32_t address) {
    if (address % Sepra::kQueueStride != Sepra::kControlQpLow) return kPorts;
    // Any address whose remainder by 8 is 0 qualifies, but only those below 8 * kPorts name a
    // port: 0x18 is port 3, while 0x40 (queue status) gives 8 and so kPorts.
    const uint32_t port = address / Sepra::kQueueStride;
    return port < kPorts ? port : kPorts;
  }

  uint32_t ReadIndirect(uint32_t address) {
    machine_.Count(indirect_read_counter_);
    // The decoders run in a fixed order: init status, then counters, then queue status, then plain
    // storage.
    if (address == Sepra::kInitStatus) return init_needed_ ? Sepra::kInitNeeded : 0;
    uint32_t offset = 0;
    const uint32_t counter_port = CounterPort(address, &offset);
    if (counter_port < queue_ports_) return queues_.ReadCounter(counter_port, offset);
    if (counter_port < kPorts) return 0;
    const uint32_t status_port = StatusPort(address);
    if (status_port < queue_ports_) return queues_.QueueStatus(status_port);
    if (status_port < kPorts) return 0;
    return Held(address);
  }

  void WriteIndirect(uint32_t address, uint32_t value) {
    machine_.Count(indirect_write_counter_);
    uint32_t offset = 0;
    // Read-only addresses are counted as written, but nothing is stored for them.
    if (address == Sepra::kInitStatus || StatusPort(address) < kPorts || CounterPort(address, &offset) < kPorts) return;
    // Only the exact start value clears init-needed; any value written to 0x5004 is still kept.
    if (address == Sepra::kInitStart && value == Sepra::kInitStartValue) init_needed_ = false;
    uint32_t &held = indirect_[address];
    for (uint32_t port = 0; port < kPorts; ++port) {
      // The bit is compared with the held value before it is overwritten below; this is why the
      // count must come before held = value.
      const bool pulsed_off = (held & Sepra::kPcsReset) != 0 && (value & Sepra::kPcsReset) == 0;
      if (address == Sepra::kPcsControl + Sepra::kPortStride * port && pulsed_off) machine_.Count(mac_reset_counter_);
    }
    held = value;
    // Only the low half hands the control QP over, joined with whatever the high half holds, so
    // the high half has to be written first.
    const uint32_t control_port = ControlQpPort(address);
    if (control_port < queue_ports_) {
      queues_.LatchControlQp(control_port, uint64_t{Held(address + Sepra::kControlQpHigh)} << 32 | value);
    }
  }

  void StartEeprom(size_t function, NicRegister &r, const NicWrite &w) {
    const bool write = NicWrote(w, kWriteRequest);
    // Writes that set neither request bit, such as a bare word-offset update, start nothing.
    if (!write && !NicWrote(w, kReadRequest)) return;
    // Settling first ends a request whose time has passed, so it no longer blocks this one.
    SettleEeprom();
    EepromRequest &request = requests_[function];
    if (request.pending) return;  // the request in flight goes on
    // A write with both bits set counts as a write, and its read bit is cleared.
    if (write) r.Set(kReadRequest, 0);
    const uint64_t now = machine_.clock().NowNs();
    request.pending = true;
    request.write = write;
    request.word = r.Get(kWord);
    request.value = static_cast<uint16_t>(request.data->Get(kEepromData));
    // One request at a time for the whole controller: a later one waits for the part.
    request.done_ns = std::max(now, eeprom_free_ns_) + (write ? NicEeprom::kWriteNs : NicEeprom::kReadNs);
    // Requests queue behind the part: a read at t = 1000 ends at 1000 + kReadNs, and a write from
    // another function made before then starts only at that end.
    eeprom_free_ns_ = request.done_ns;
  }

  void Store(const EepromRequest &request) {
    // The word is poked into the board's EEPROM image, then counted in the write counter.
    NicEepromPoke(machine_, number_, request.word, request.value);
    machine_.Count(eeprom_write_counter_);
  }

  // Finishes the requests whose time has come, in the order the part did them.
  void SettleEeprom() {
    // Under this fault, requests stay pending and their bits read 1 from then on.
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
        // This stays kNoPart unless the peek fills it.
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
  // When the EEPROM part is next free; one value for all functions.
  uint64_t eeprom_free_ns_ = 0;
  SepraFlashController flash_;
  uint32_t global_control_ = 0;
  // A sparse indirect space: only addresses that have been written have entries.
  std::unordered_map<uint32_t, uint32_t> indirect_;
  bool init_needed_ = true;
  SepraQueueEngine queues_;
  uint32_t queue_ports_ = 0;  // the ports that exist: one per function
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  (void)error;
  // Another family in this section gets no block from here.
  if (c.board.Text(c.section, "family") != "sepra") return nullptr;
  SepraQueueFaults faults;
  // Each fault key counts as on when its number is not 0; fault_flash_cmd_stuck instead passes its
  // number N unchanged.
  faults.control_qp_never_ready = c.board.Number(c.section, "fault_cqp_never_ready") != 0;
  faults.control_cq_never_ready = c.board.Number(c.section, "fault_ccq_never_ready") != 0;
  faults.control_cqe_error = c.board.Number(c.section, "fault_control_cqe_error") != 0;
  faults.no_events = c.board.Number(c.section, "fault_no_events") != 0;
  faults.transmit_stuck = c.board.Number(c.section, "fault_tx_stuck") != 0;
  auto block = std::make_unique<SepraBlock>(c, c.board.Number(c.section, "fault_eeprom_never_done") != 0,
                                            c.board.Number(c.section, "fault_flash_cmd_stuck"), faults,
                                            c.board.Number(c.section, "loopback_plug") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(f, *c.functions[f]);
  return block;
}

// Registers the family name, its board keys with default "0" and their help texts, and Make as the
// function that builds the block.
NicBlockRegistration registration({
    "sepra",
    40,
    {{"fault_flash_cmd_stuck", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE flash controller: the N-th command never ends (busy stays set); 0 none"},
     {"fault_cqp_never_ready", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE: 1 the control QP's ready bit (queue status bit 8) never sets"},
     {"fault_ccq_never_ready", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE: 1 the control CQ's ready bit (queue status bit 9) never sets"},
     {"fault_control_cqe_error", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE: 1 every control completion carries status 1"},
     {"fault_no_events", BoardKeyKind::kNumber, "0", "queue-pair 10 GbE: 1 the event queue never gets an event"},
     {"fault_tx_stuck", BoardKeyKind::kNumber, "0",
      "queue-pair 10 GbE: 1 send WQEs are taken and never done (no frame, no completion); family tundo: 1 the "
      "transmit unit never fetches a descriptor"}},
    Make,
});

}  // namespace

}  // namespace sim
