/*
 * Builds the engine's client list on the bus from kEngineClients, keeps the six status registers
 * the board gave it, and drives the disable and restart transitions. RequestDisable arms a clock
 * deadline, and OnClock calls Disable once virtual time reaches it. Disable and Restart both set
 * the deadline back to never. Restart writes the board's registers back, with FWSTS1 bit 4 cleared
 * once end of manufacturing has been seen, then restarts the bus and drops staged files.
 */
#include "sim/engine/engine.h"

#include "sim/engine/engine_files.h"
#include "sim/engine/hci_client.h"

namespace sim {

// In the order of the engine-client table, at addresses from 1 up.
const EngineClientRow kEngineClients[] = {
    {"rdv", "{12F80028-B4B7-4B2D-ACA8-46E0FF65814C}", 512, false},
    {"fwu", "{309DCDE8-CCB1-4062-8F78-600115A34327}", 512, false},
    {"client2", "{23F27E9B-9D26-4FCE-9227-DE06446E5B06}", 256, false},
    {"client3", "{05B79A6F-4628-4D7F-899D-A91514CB32AB}", 256, false},
    {"client4", "{F908627D-13BF-4A04-B91F-A64E9245323D}", 256, false},
    {"client5", "{D2DE1625-382D-417D-48A4-EFABBA8A1206}", 256, false},
    {"hci", "{8E6A6715-9ABC-4043-88EF-9E39C6F63E0F}", 4096, false},
    {"keybox", "{FBF6FCF1-96CF-4E2E-A6A6-1BAB8CBE36B1}", 512, true},
    {"client8", "{3E8D0870-271A-4208-8EB5-9ACB9402AE04}", 256, false},
    {"hdcp", "{B638AB7E-94E2-4EA2-A552-D1C54B627F04}", 1024, true},
    {"token", "{082EE5A7-7C25-470A-9643-0C06F0466EA1}", 2048, true},
};
// Derived from the array size, so adding a row to the table updates the count (11 rows here).
const size_t kEngineClientCount = sizeof kEngineClients / sizeof kEngineClients[0];

namespace {

// Index of the "hci" row (rdv is 0, hci is 6), so reordering the table must move this too.
constexpr size_t kHciRow = 6;
constexpr uint8_t kPropertiesNotConnectable = 1;
// FWSTS1 keeps the mode in bits 16-19; FWSTS2 keeps the phase in bits 28-31 and the phase status
// in bits 16-23.
constexpr uint32_t kModeShift = 16, kModeMask = 0xFu << kModeShift;
constexpr uint32_t kPhaseShift = 28, kPhaseMask = 0xFu << kPhaseShift;
constexpr uint32_t kPhaseStatusShift = 16, kPhaseStatusMask = 0xFFu << kPhaseStatusShift;
// With the default delay of 3000 ms, the deadline lies 3,000,000,000 ns ahead.
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint32_t kManufacturingModeBit = 1u << 4;

}  // namespace

// Linear scan with an exact, case-sensitive match; "HCI" is not a client name.
bool IsEngineClientName(const std::string &name) {
  for (size_t i = 0; i < kEngineClientCount; ++i)
    if (name == kEngineClients[i].name) return true;
  return false;
}

Engine::Engine(Machine &machine, EngineFunction &function, const EngineSettings &settings)
    : machine_(machine), function_(function), settings_(settings), bus_(machine) {
  // Registers 1-6 are stored at indices 0-5, and this snapshot is all that Restart and Disable
  // ever write back.
  for (int i = 0; i < 6; ++i) board_fwsts_[i] = function_.Fwsts(i + 1);
  // One handler object serves the hci row, so all HCI state lives in this single client.
  std::shared_ptr<ZubiClient> hci = std::make_shared<HciClient>(*this);
  ZubiGuid guid{};
  // Added before the table loop, reusing the hci guid and length but not connectable. The absent
  // set does not apply to it.
  if (settings_.duplicate_hci) {
    ParseZubiGuid(kEngineClients[kHciRow].guid, &guid);
    bus_.AddClient("hci-duplicate", guid, kEngineClients[kHciRow].max_message_length,
                   std::make_shared<UnsupportedClient>(false), kPropertiesNotConnectable);
  }
  for (size_t i = 0; i < kEngineClientCount; ++i) {
    const EngineClientRow &row = kEngineClients[i];
    // An absent client is simply never added to the bus.
    if (settings_.absent.count(row.name)) continue;
    ParseZubiGuid(row.guid, &guid);
    std::shared_ptr<ZubiClient> handler = i == kHciRow ? hci : std::make_shared<UnsupportedClient>(row.secret);
    bus_.AddClient(row.name, guid, row.max_message_length, handler);
  }
  // Nothing is pending yet: the clock need not call until a disable is requested.
  listener_ = machine_.clock().AddListener([this](uint64_t now_ns) { OnClock(now_ns); }, Clock::kNever);
}

Engine::~Engine() { machine_.clock().RemoveListener(listener_); }

void Engine::RequestDisable() {
  machine_.Count("engine.disable_requests");
  // The request is counted even when ignored. A repeated request while one is pending moves the
  // deadline to now plus the delay.
  if (settings_.disable_ignored || disabled_) return;
  disable_pending_ = true;
  disable_at_ns_ = machine_.clock().NowNs() + settings_.disable_delay_ms * kNsPerMs;
  machine_.clock().SetDeadline(listener_, disable_at_ns_);
}

void Engine::RequestReset() {
  machine_.Count("engine.reset_requests");
  Restart();
}

// Called whenever the clock fires the listener, so both the pending flag and the time are checked.
void Engine::OnClock(uint64_t now_ns) {
  if (disable_pending_ && now_ns >= disable_at_ns_) Disable();
}

void Engine::Disable() {
  disable_pending_ = false;
  machine_.clock().SetDeadline(listener_, Clock::kNever);
  disabled_ = true;
  // Built from the restart value rather than the live register, so an ended manufacturing mode
  // stays cleared. Only the mode field becomes 3.
  function_.SetFwsts(1, (RestartFwsts1() & ~kModeMask) | kDisabledMode << kModeShift);
  // Starts from the board's FWSTS2; with a board value of 0 the result is 0x30470000.
  function_.SetFwsts(2, (board_fwsts_[1] & ~(kPhaseMask | kPhaseStatusMask)) | kDisabledPhase << kPhaseShift |
                            kDisabledPhaseStatus << kPhaseStatusShift);
  bus_.SetLinkUp(false);
}

void Engine::Restart() {
  disable_pending_ = false;
  machine_.clock().SetDeadline(listener_, Clock::kNever);
  disabled_ = false;
  // Checked before the registers are written, so the very restart that follows a committed end of
  // manufacturing already clears bit 4.
  if (files_ != nullptr && files_->EndOfManufacturing()) manufacturing_mode_ended_ = true;
  // All six registers are restored first, then FWSTS1 is overwritten with its restart value.
  for (int i = 0; i < 6; ++i) function_.SetFwsts(i + 1, board_fwsts_[i]);
  function_.SetFwsts(1, RestartFwsts1());
  bus_.Restart();
  if (files_ != nullptr) files_->DropStaged();
}

void Engine::EndManufacturingMode() {
  manufacturing_mode_ended_ = true;
  // Clears the bit in the live FWSTS1 at once; the flag keeps it cleared through later restarts
  // and disables.
  function_.SetFwsts(1, function_.Fwsts(1) & ~kManufacturingModeBit);
}

uint32_t Engine::RestartFwsts1() const {
  // For example, a board value of 0x1F0 restarts as 0x1E0 once manufacturing has ended.
  return manufacturing_mode_ended_ ? board_fwsts_[0] & ~kManufacturingModeBit : board_fwsts_[0];
}

}  // namespace sim
