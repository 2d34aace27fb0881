// The engine behind the ZUBI link: its firmware status registers (held by the chipset's engine
// function), its clients on the bus and the requests that change its state.
//
// A disable request takes effect disable_delay of virtual time later: FWSTS1 reads operation mode
// 3 (temporarily disabled), FWSTS2 phase 3 with phase status 0x47, and the link goes down, so no
// client can be reached until the engine restarts. A reset request, or a reset of the board,
// restarts the engine with the registers the board gave it. Once the engine's manufacturing has
// ended (its file system says so), the first restart after it clears the manufacturing-mode bit
// (FWSTS1 bit 4) for good.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/chipset/pci_functions.h"
#include "sim/core/machine.h"
#include "sim/engine/zubi_bus.h"

namespace sim {

class EngineFiles;

struct EngineSettings {
  uint64_t disable_delay_ms = 3000;
  bool disable_ignored = false;    // the engine takes the disable request and does nothing
  bool duplicate_hci = false;      // a second HCI client, not connectable, below the real one
  std::set<std::string> absent;    // clients (by name) the engine does not offer
};

// One client of the engine-client table: the name traces and counters use.
struct EngineClientRow {
  const char *name;
  const char *guid;
  uint32_t max_message_length;  // fits the client's largest message
  bool secret;                  // its messages carry key material: traces show headers only
};
extern const EngineClientRow kEngineClients[];
extern const size_t kEngineClientCount;
// True when the name is one of the table's.
bool IsEngineClientName(const std::string &name);

class Engine {
 public:
  static constexpr uint32_t kDisabledMode = 3;
  static constexpr uint32_t kDisabledPhase = 3;
  static constexpr uint32_t kDisabledPhaseStatus = 0x47;

  // The function's registers at this moment are the board's values the engine restarts with.
  Engine(Machine &machine, EngineFunction &function, const EngineSettings &settings);
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  ZubiBus &bus() { return bus_; }
  bool disabled() const { return disabled_; }

  // Requests of the HCI client.
  void RequestDisable();
  void RequestReset();
  // The disabled state at once, as a state file brings it back at power-on.
  void Disable();
  // Registers back to the board's values, link up, no disable pending, nothing staged.
  void Restart();
  // FWSTS1 reads manufacturing mode off from now on, as a state file brings it back at power-on.
  void EndManufacturingMode();
  bool manufacturing_mode_ended() const { return manufacturing_mode_ended_; }
  // The file system the HCI client serves (group 0x0A); null while the engine has none.
  void SetFiles(EngineFiles *files) { files_ = files; }
  EngineFiles *files() { return files_; }
  // The data item the HCI client hands out (item 31), and the length its reply claims for it
  // (a claim above the data's size is a fault of the board).
  void SetDataItem(std::vector<uint8_t> data, uint32_t claimed_length) {
    data_item_ = std::move(data);
    data_item_claim_ = claimed_length;
  }
  const std::vector<uint8_t> &data_item() const { return data_item_; }
  uint32_t data_item_claim() const { return data_item_claim_; }

 private:
  void OnClock(uint64_t now_ns);
  // FWSTS1 as the engine restarts with it.
  uint32_t RestartFwsts1() const;

  Machine &machine_;
  EngineFunction &function_;
  EngineSettings settings_;
  uint32_t board_fwsts_[6];
  ZubiBus bus_;
  bool disabled_ = false;
  bool disable_pending_ = false;
  uint64_t disable_at_ns_ = 0;
  int listener_ = 0;
  EngineFiles *files_ = nullptr;
  bool manufacturing_mode_ended_ = false;
  std::vector<uint8_t> data_item_;
  uint32_t data_item_claim_ = 0;
};

}  // namespace sim
