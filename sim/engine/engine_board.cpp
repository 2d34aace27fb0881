/*
 * Registers the engine as a board part. At power-on it checks the [engine] keys, builds the Engine
 * on the chipset's engine function, and sets the bus faults and message lengths. It then restores
 * the saved manufacturing-ended and disabled flags from the state file before installing the
 * interface protocol. Save writes those flags back, plus the bus trace when tracing is on. Resets
 * other than warm restart the engine. EngineOf finds the part by its name.
 */
#include "sim/engine/engine_board.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/chipset/chipset_board.h"

namespace sim {

namespace {

// The same key strings are written by Save and read by StateSays, so changing one breaks the round
// trip between runs.
constexpr char kPartName[] = "engine";
constexpr char kDisabledKey[] = "disabled";
constexpr char kManufacturingEndedKey[] = "manufacturing_mode_ended";

// Names separated by blanks or commas.
std::vector<std::string> Names(const std::string &text) {
  std::vector<std::string> names;
  std::string name;
  // The appended blank flushes the last name: "hci,keybox" gives {"hci", "keybox"}, and runs of
  // separators add no empty names.
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// A missing or unreadable file answers false. A line counts only as "key = number" with blanks
// around "=", exactly as Save writes it.
bool StateSays(const std::string &path, const char *wanted) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, equals;
    int value = 0;
    // The first matching line decides; lines that do not parse are skipped.
    if (fields >> key >> equals >> value && key == wanted && equals == "=") return value != 0;
  }
  return false;
}

// "<client name>, <length>": the one client whose properties announce another maximum message
// length than it takes.
bool AnnounceClientLength(Board &board, ZubiBus &bus, std::string *error) {
  // "hci, 0x100" gives the name {"hci"} and a length of 256, since base 0 accepts hex.
  const std::string value = board.Text("engine", "client_max_length");
  const size_t comma = value.find(',');
  // Without a comma the name list is empty and end stays null, so the check below rejects the
  // value.
  std::vector<std::string> name = Names(comma == std::string::npos ? "" : value.substr(0, comma));
  char *end = nullptr;
  const unsigned long long length =
      comma == std::string::npos ? 0 : std::strtoull(value.c_str() + comma + 1, &end, 0);
  while (end != nullptr && *end == ' ') ++end;
  // This rejects more than one name, an unknown name, a missing number (end still at its start)
  // and anything other than trailing blanks after the number.
  if (name.size() != 1 || !IsEngineClientName(name[0]) || end == nullptr || end == value.c_str() + comma + 1 ||
      *end != '\0' || length > 0xFFFFFFFFull) {
    *error = board.Where("engine", "client_max_length") +
             "[engine] client_max_length: expected <client name>, <length 0-0xFFFFFFFF>";
    return false;
  }
  // The length is within 32 bits here, so the cast keeps it exact.
  bus.AnnounceMaxMessageLength(name[0], static_cast<uint32_t>(length));
  return true;
}

class EnginePart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    // The engine's status registers belong to the chipset's engine function, so without a chipset
    // there is nothing to build on.
    Chipset *chipset = ChipsetOf(board);
    if (!chipset) {
      *error = "the engine needs the chipset";
      return false;
    }
    EngineSettings settings;
    settings.disable_delay_ms = board.Number("engine", "disable_delay_ms");
    settings.disable_ignored = board.Number("engine", "fault_disable_ignored") != 0;
    settings.duplicate_hci = board.Number("engine", "fault_duplicate_guid") != 0;
    // Every name must be in the client table; one unknown name fails the whole power-on.
    for (const std::string &name : Names(board.Text("engine", "absent_clients"))) {
      if (!IsEngineClientName(name)) {
        *error = board.Where("engine", "absent_clients") + "[engine] absent_clients names no engine client \"" + name +
                 "\"";
        return false;
      }
      settings.absent.insert(name);
    }
    const uint64_t max_length = board.Number("engine", "max_message_length");
    // These range checks run before the Engine is made, so a failure here leaves engine_ null.
    for (const char *key : {"fault_connect_status", "fault_disconnect_status"}) {
      if (board.Number("engine", key) > 0xFF) {
        *error = board.Where("engine", key) + "[engine] " + key + " is a status byte";
        return false;
      }
    }
    if (max_length > 0xFFFFFFFF) {
      *error = board.Where("engine", "max_message_length") + "[engine] max_message_length is too large";
      return false;
    }
    // The settings are copied into the Engine, which keeps its own EngineSettings.
    engine_ = std::make_unique<Engine>(board.machine(), chipset->engine(), settings);
    ZubiFaults faults;
    faults.no_flow_control = board.Number("engine", "fault_no_flow_control") != 0;
    faults.early_flow_control = board.Number("engine", "fault_early_flow_control") != 0;
    faults.late_reply = board.Number("engine", "fault_late_reply") != 0;
    faults.empty_reply = board.Number("engine", "fault_empty_reply") != 0;
    faults.read_fails = board.Number("engine", "fault_read_fails");
    // Checked above to be at most 0xFF, so the cast loses nothing.
    faults.connect_status = static_cast<uint8_t>(board.Number("engine", "fault_connect_status"));
    faults.disconnect_status = static_cast<uint8_t>(board.Number("engine", "fault_disconnect_status"));
    engine_->bus().SetFaults(faults);
    // 0 lets each client use its own table length (see the key help below).
    engine_->bus().SetMaxMessageLength(static_cast<uint32_t>(max_length));
    // Applied after the common maximum, and only when the key is present in board.ini.
    if (board.Given("engine", "client_max_length") && !AnnounceClientLength(board, engine_->bus(), error)) return false;
    trace_ = board.Number("engine", "trace") != 0;
    engine_->bus().SetTracing(trace_);
    state_path_ = board.StatePath(board.Text("engine", "state"));
    // Manufacturing mode is ended before the disable, because Disable builds FWSTS1 from
    // RestartFwsts1; a restored disabled engine therefore already reads bit 4 clear.
    if (StateSays(state_path_, kManufacturingEndedKey)) engine_->EndManufacturingMode();
    if (StateSays(state_path_, kDisabledKey)) engine_->Disable();
    // The protocol is installed last, after the engine's restored state is in place.
    if (board.Number("engine", "zubi") != 0) engine_->bus().Install(board.firmware());
    return true;
  }

  void Save(Board &board) override {
    if (!engine_) return;
    // The file is rewritten whole. "disabled" is always written, while the manufacturing line only
    // appears once ended; StateSays reads a missing line as false.
    std::ofstream state(state_path_, std::ios::trunc);
    state << kDisabledKey << " = " << (engine_->disabled() ? 1 : 0) << "\n";
    if (engine_->manufacturing_mode_ended()) state << kManufacturingEndedKey << " = 1\n";
    if (trace_) {
      // Fixed name in the state directory; the file is written only when tracing was enabled at
      // power-on.
      std::ofstream out(board.StatePath("zubi-trace.txt"), std::ios::trunc);
      for (const std::string &line : engine_->bus().trace()) out << line << "\n";
    }
  }

  void Reset(Board &, ResetKind kind) override {
    // A warm reset keeps a disabled engine disabled; any other kind restarts it and clears the
    // disable.
    if (engine_ && kind != ResetKind::kWarm) engine_->Restart();
  }

  Engine *engine() { return engine_.get(); }

 private:
  std::unique_ptr<Engine> engine_;
  std::string state_path_;
  bool trace_ = false;
};

// The part name, a registration number, the key table with its defaults and help texts, and a
// factory for EnginePart.
BoardPartRegistration registration({
    kPartName,
    40,
    {
        {"engine", "state", BoardKeyKind::kText, "engine-state.txt",
         "the engine's state file in the board directory: a disable lasts until the board resets"},
        {"engine", "zubi", BoardKeyKind::kNumber, "1", "0: the firmware offers no engine interface protocol"},
        {"engine", "max_message_length", BoardKeyKind::kNumber, "0",
         "maximum message length every client announces and enforces (0: each client's own)"},
        {"engine", "client_max_length", BoardKeyKind::kText, nullptr,
         "<client>, <length>: the client (hci, keybox, hdcp, token, fwu, rdv) announces this maximum message "
         "length but takes messages up to its own"},
        {"engine", "disable_delay_ms", BoardKeyKind::kNumber, "3000",
         "virtual time from a disable request to the disabled state"},
        {"engine", "trace", BoardKeyKind::kNumber, "0",
         "1: write every ZUBI message to zubi-trace.txt after the run (key material withheld)"},
        {"engine", "fault_no_flow_control", BoardKeyKind::kNumber, "0", "fault: the engine never grants a credit"},
        {"engine", "fault_early_flow_control", BoardKeyKind::kNumber, "0",
         "fault: the engine's credit arrives on the client queue ahead of each reply"},
        {"engine", "fault_late_reply", BoardKeyKind::kNumber, "0", "fault: every reply arrives 30 s late"},
        {"engine", "fault_read_fails", BoardKeyKind::kNumber, "0",
         "fault: the N-th client-message read of the run fails (0: none)"},
        {"engine", "fault_empty_reply", BoardKeyKind::kNumber, "0", "fault: every reply is 0 bytes long"},
        {"engine", "fault_duplicate_guid", BoardKeyKind::kNumber, "0",
         "fault: a second HCI client at a lower address, whose properties status is not 0"},
        {"engine", "fault_connect_status", BoardKeyKind::kNumber, "0",
         "fault: status byte of every connect reply (0: the real one)"},
        {"engine", "fault_disconnect_status", BoardKeyKind::kNumber, "0",
         "fault: status byte of every disconnect reply (0: the real one)"},
        {"engine", "fault_disable_ignored", BoardKeyKind::kNumber, "0",
         "fault: the engine takes the disable request and stays enabled"},
        {"engine", "absent_clients", BoardKeyKind::kText, nullptr,
         "clients the engine does not offer: hci, keybox, hdcp, token, fwu, rdv (blank or comma separated)"},
    },
    [] { return std::make_unique<EnginePart>(); },
});

}  // namespace

Engine *EngineOf(Board &board) {
  // Assumes the part registered under kPartName is an EnginePart; a null part gives a null engine.
  auto *part = static_cast<EnginePart *>(board.Part(kPartName));
  return part ? part->engine() : nullptr;
}

}  // namespace sim
