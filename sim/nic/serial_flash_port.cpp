// The bit-banged serial flash port of the simulated controllers and the part behind it.
//
// Register 0x1201C (FLPORT), on every function of the controller, all driving the one part:
//   bit 0 clock, bit 1 chip select (the pin's level: 1 deselected, its reset value), bit 2 data
//   out to the part (read-write), bit 3 data in from the part (read-only; 1 while the part does
//   not drive it, as with no part at all).
// Each write moves the part's pins to the register's new bits; the part answers on data in.
// On a flash-less gigabit controller ([nicN] gigabit = flashless) software asks for the pins
// with bit 4 (request) and has them while bit 5 (grant, read-only) is set; the firmware stand-in
// grants every request at once.
//
// Keys of [nicN]: spi_flash_jedec_id (0: no part answers 0x9F), spi_flash_legacy_id (unset: the
// part answers 0xFF bytes), spi_flash_size, spi_flash_protected (1 sets every protection bit at
// power-on), flash_image (the contents, in the board directory), fault_spi_stuck_busy,
// fault_spi_no_effect. Without either ID no part is fitted and the port reads data in as 1. A 40 GbE
// controller ([nicN] quarv = 1) has no port: its firmware owns its part.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/serial_flash_chip.h"

namespace sim {

namespace {

constexpr uint32_t kPortOffset = 0x1201C;
constexpr NicField kClock{"clock", 0, 0, NicAccess::kReadWrite};
constexpr NicField kChipSelect{"chip_select", 1, 1, NicAccess::kReadWrite};
constexpr NicField kDataOut{"data_out", 2, 2, NicAccess::kReadWrite};
constexpr NicField kDataIn{"data_in", 3, 3, NicAccess::kReadOnly};
constexpr NicField kRequest{"request", 4, 4, NicAccess::kReadWrite};
constexpr NicField kGrant{"grant", 5, 5, NicAccess::kReadOnly};
constexpr uint32_t kPortReset = 1u << 1 | 1u << 3;
constexpr uint64_t kLegacyIdLimit = 0xFFFF;
constexpr uint64_t kJedecIdLimit = 0xFFFFFF;

// The parts fitted, by machine and controller, while their ports live.
std::map<std::pair<const Machine *, unsigned>, SerialFlashChip *> &FittedChips() {
  static std::map<std::pair<const Machine *, unsigned>, SerialFlashChip *> chips;
  return chips;
}

class SerialFlashPort : public NicBlock {
 public:
  ~SerialFlashPort() override {
    if (chip_) FittedChips().erase(key_);
  }
  bool Build(NicBlockContext &c, std::string *error) {
    const std::string &s = c.section;
    // A 40 GbE controller has no such port: its firmware owns the part (sim/nic/quarv/).
    if (c.board.Number(s, "quarv") != 0) return true;
    const uint64_t jedec = c.board.Number(s, "spi_flash_jedec_id");
    const bool legacy = c.board.Given(s, "spi_flash_legacy_id");
    if (jedec > kJedecIdLimit) {
      *error = c.board.Where(s, "spi_flash_jedec_id") + "[" + s + "] spi_flash_jedec_id has more than 24 bits";
      return false;
    }
    if (legacy && c.board.Number(s, "spi_flash_legacy_id") > kLegacyIdLimit) {
      *error = c.board.Where(s, "spi_flash_legacy_id") + "[" + s + "] spi_flash_legacy_id has more than 16 bits";
      return false;
    }
    if (jedec != 0 || legacy) {
      SerialFlashChipConfig config;
      config.jedec_id = static_cast<uint32_t>(jedec);
      config.legacy_id = legacy ? static_cast<int32_t>(c.board.Number(s, "spi_flash_legacy_id")) : -1;
      const uint64_t size = c.board.Number(s, "spi_flash_size");
      if (size == 0 || size % kFlashBlockSize != 0 || size > (1u << 24)) {
        *error = c.board.Where(s, "spi_flash_size") + "[" + s +
                 "] spi_flash_size must be a multiple of 64 KB up to 16 MB";
        return false;
      }
      config.size = static_cast<uint32_t>(size);
      config.protected_at_power_on = c.board.Number(s, "spi_flash_protected") != 0;
      config.fault_stuck_busy = c.board.Number(s, "fault_spi_stuck_busy") != 0;
      config.fault_no_effect = c.board.Number(s, "fault_spi_no_effect") != 0;
      // A board without a directory (one built in memory) keeps the cells in memory.
      const std::string image = c.board.Text(s, "flash_image");
      if (!image.empty() && image[0] == '/') config.image_path = image;
      else if (!c.board.Dir().empty()) config.image_path = c.board.StatePath(image);
      config.counter_prefix = s;
      chip_ = std::make_unique<SerialFlashChip>(c.machine, config);
      std::string why;
      if (!chip_->Open(&why)) {
        *error = c.board.Where(s, "flash_image") + "[" + s + "] flash_image: " + why;
        return false;
      }
      chip_->SetPins(true, false, false);
      key_ = {&c.machine, c.number};
      FittedChips()[key_] = chip_.get();
    }
    // The queue-pair 10 GbE family drives the part from a flash controller of its own.
    if (c.board.Text(s, "family") == "sepra") return true;
    std::vector<NicField> fields = {kClock, kChipSelect, kDataOut, kDataIn};
    if (c.board.Text(s, "gigabit") == "flashless") {
      fields.push_back(kRequest);
      fields.push_back(kGrant);
    }
    for (NicRegisterFile *file : c.functions) {
      NicRegister *port = file->Add({"FLPORT", kPortOffset, kPortReset, fields,
                                     [this](NicRegister &r) {
                                       r.Set(kDataIn, DataIn());
                                       r.Set(kGrant, r.Get(kRequest));
                                     },
                                     [this](NicRegister &r, const NicWrite &) { Drive(r); }});
      if (port == nullptr) return true;  // the file reports the overlap
      // The register is back at its reset value (deselected, clock low): the part follows.
      file->OnReset([this] {
        if (chip_) chip_->SetPins(true, false, false);
      });
    }
    return true;
  }
  void Save(Board &) override {
    if (chip_) chip_->Sync();
  }

 private:
  uint32_t DataIn() const { return chip_ == nullptr || chip_->DataOut() ? 1 : 0; }
  void Drive(NicRegister &r) {
    if (chip_) chip_->SetPins(r.Get(kChipSelect) != 0, r.Get(kClock) != 0, r.Get(kDataOut) != 0);
    r.Set(kDataIn, DataIn());
  }

  std::unique_ptr<SerialFlashChip> chip_;
  std::pair<const Machine *, unsigned> key_{};
};

NicBlockRegistration registration({
    "serial-flash-port",
    30,
    {{"spi_flash_jedec_id", BoardKeyKind::kNumber, "0", "JEDEC ID (24 bits) of the serial flash part on the port, 0 none"},
     {"spi_flash_legacy_id", BoardKeyKind::kNumber, nullptr, "16-bit ID of the part's 0x90/0xAB/0x15 commands"},
     {"spi_flash_size", BoardKeyKind::kNumber, "0x100000", "size of the serial flash part in bytes"},
     {"spi_flash_protected", BoardKeyKind::kNumber, "0", "1 sets every block-protection bit at power-on"},
     {"flash_image", BoardKeyKind::kText, "nicN-flash.bin", "serial flash contents, in the board directory"},
     {"fault_spi_stuck_busy", BoardKeyKind::kNumber, "0", "1: the busy bit never clears once a program or erase starts"},
     {"fault_spi_no_effect", BoardKeyKind::kNumber, "0", "1: programs and erases end without changing the cells"}},
    [](NicBlockContext &c, std::string *error) -> std::unique_ptr<NicBlock> {
      auto port = std::make_unique<SerialFlashPort>();
      if (!port->Build(c, error)) return nullptr;
      return port;
    },
});

}  // namespace

SerialFlashChip *NicSerialFlashChip(const Machine &machine, unsigned number) {
  auto found = FittedChips().find({&machine, number});
  return found == FittedChips().end() ? nullptr : found->second;
}

}  // namespace sim
