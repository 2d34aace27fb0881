// The provisioning clients as a part of the simulated board: they take over the engine's keybox,
// HDCP and token clients at power-on, from the [engine] keys below. Their state file records only
// whether a keybox or HDCP receiver was provisioned and whether a token is stored.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/board/board.h"
#include "sim/chipset/chipset_board.h"
#include "sim/engine/engine_board.h"
#include "sim/engine/provisioning_clients.h"

namespace sim {

namespace {

// The part's registered name.
constexpr char kPartName[] = "provisioning";
// The largest value that fits a 32-bit word, used to range-check board numbers before narrowing.
constexpr uint64_t kMaxWord = 0xFFFFFFFF;

// Four 32-bit numbers, decimal or 0x-hexadecimal, separated by commas or blanks.
bool ParsePartId(const std::string &text, std::array<uint32_t, 4> *id) {
  // Commas become blanks, so "1,2 3, 4" splits into four words.
  std::string spaced = text;
  for (char &c : spaced)
    if (c == ',') c = ' ';
  std::istringstream in(spaced);
  std::string word;
  size_t count = 0;
  while (in >> word) {
    // A fifth word fails the parse.
    if (count == id->size()) return false;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, 0);
    // Base 0 accepts decimal and 0x-hexadecimal, so "0x10" gives 16. A leading minus is refused
    // because strtoull would otherwise wrap "-1" to a huge value. Trailing characters, as in
    // "12z", leave end off the terminator.
    if (*end != '\0' || value > kMaxWord || word[0] == '-') return false;
    (*id)[count++] = static_cast<uint32_t>(value);
  }
  // Fewer than four words also fails.
  return count == id->size();
}

// A missing file leaves the defaults, malformed lines are skipped, and a later line for the same
// key wins.
void ReadState(const std::string &path, ProvisioningState *state) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, equals;
    int value = 0;
    if (!(fields >> key >> equals >> value) || equals != "=") continue;
    if (key == "keybox") state->keybox = value != 0;
    if (key == "hdcp") state->hdcp = value != 0;
    if (key == "token") state->token = value != 0;
  }
}

class ProvisioningPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    Engine *engine = EngineOf(board);
    Chipset *chipset = ChipsetOf(board);
    // Without both an engine and a chipset the part does nothing and power-on still succeeds;
    // engine_ stays null, so Save writes nothing.
    if (!engine || !chipset) return true;
    engine_ = std::make_shared<ProvisioningEngine>();
    ProvisioningSettings &settings = engine_->settings;
    for (const char *key : {"keybox_status", "hdcp_status"}) {
      // Both statuses are range-checked before the casts below.
      if (board.Number("engine", key) > kMaxWord) {
        *error = board.Where("engine", key) + "[engine] " + key + " is a 32-bit status";
        return false;
      }
    }
    // The forced flag is kept apart from the value, so a given 0 forces success even after
    // manufacturing mode, while an unset key leaves the clients to decide.
    settings.keybox_status_forced = board.Given("engine", "keybox_status");
    settings.keybox_status = static_cast<uint32_t>(board.Number("engine", "keybox_status"));
    settings.hdcp_status_forced = board.Given("engine", "hdcp_status");
    settings.hdcp_status = static_cast<uint32_t>(board.Number("engine", "hdcp_status"));
    settings.preproduction = board.Number("engine", "preproduction") != 0;
    // The cast keeps the low 16 bits of the number.
    settings.lpc_device_id = static_cast<uint16_t>(board.Number("chipset", "lpc_device_id"));
    if (!ParsePartId(board.Text("engine", "part_id"), &settings.part_id)) {
      *error = board.Where("engine", "part_id") + "[engine] part_id is four 32-bit numbers";
      return false;
    }
    // The clients read the firmware status through this pointer to decide whether manufacturing
    // mode holds.
    engine_->function = &chipset->engine();
    state_path_ = board.StatePath(board.Text("engine", "provisioning_state"));
    // State is loaded before the clients are installed, so a verify in this run sees what earlier
    // runs provisioned.
    ReadState(state_path_, &engine_->state);
    // All three clients share engine_, so Save reads the flags they set.
    InstallProvisioningClients(engine->bus(), engine_);
    return true;
  }

  void Save(Board &) override {
    if (!engine_) return;
    const ProvisioningState &state = engine_->state;
    // Writes each flag as 0 or 1 in the "key = value" form ReadState parses.
    std::ofstream(state_path_, std::ios::trunc) << "keybox = " << (state.keybox ? 1 : 0) << "\n"
                                                << "hdcp = " << (state.hdcp ? 1 : 0) << "\n"
                                                << "token = " << (state.token ? 1 : 0) << "\n";
  }

 private:
  std::shared_ptr<ProvisioningEngine> engine_;
  std::string state_path_;
};

// keybox_status and hdcp_status have no default, which lets Given tell an unset key from one set
// to 0.
BoardPartRegistration registration({
    kPartName,
    41,
    {
        {"engine", "provisioning_state", BoardKeyKind::kText, "provisioning-state.txt",
         "whether a keybox or HDCP receiver is provisioned and a token stored (never their bytes)"},
        {"engine", "keybox_status", BoardKeyKind::kNumber, nullptr,
         "status every keybox provisioning answers (unset: 0, or 0xF0036 after manufacturing mode)"},
        {"engine", "hdcp_status", BoardKeyKind::kNumber, nullptr,
         "status every HDCP provisioning answers (unset: 0, or 0x6017 after manufacturing mode)"},
        {"engine", "preproduction", BoardKeyKind::kNumber, "0", "1: the part-id reply says pre-production firmware"},
        {"engine", "part_id", BoardKeyKind::kText, "0x00000000, 0x00000000, 0x00000000, 0x00000000",
         "the chipset's part id the token client gives out: four 32-bit words"},
    },
    [] { return std::make_unique<ProvisioningPart>(); },
});

}  // namespace

}  // namespace sim
