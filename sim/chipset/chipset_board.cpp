/*
 * Makes the chipset a board part. The registration lists the [chipset] and [engine] keys with
 * their defaults and help text, together with a factory for ChipsetPart. At power-on the part
 * turns the keys into a ChipsetConfig through ChipsetConfigFromBoard, which checks each number
 * against its register width, and attaches the chipset to the board's machine. On resets other
 * than warm ones, it restores the chipset's registers. ChipsetOf finds the part by name to hand
 * the chipset to other parts.
 */
#include "sim/chipset/chipset_board.h"

#include <memory>

#include "sim/board/board_part.h"

namespace sim {

namespace {

constexpr char kPartName[] = "chipset";

class ChipsetPart : public BoardPart {
 public:
  // A key that does not fit fails power-on with the message from Fits, and nothing is attached.
  bool PowerOn(Board &board, std::string *error) override {
    ChipsetConfig config;
    if (!ChipsetConfigFromBoard(board, &config, error)) return false;
    chipset_ = AttachChipset(board.machine(), config);
    return true;
  }
  void Reset(Board &, ResetKind kind) override {
    // A warm reset keeps what software wrote. The null check covers a reset that comes before a
    // successful power-on.
    if (kind != ResetKind::kWarm && chipset_) chipset_->Reset();
  }
  Chipset *chipset() { return chipset_.get(); }

 private:
  // This stays null until PowerOn succeeds. Owning the chipset keeps its PCI functions on the
  // machine.
  std::unique_ptr<Chipset> chipset_;
};

// Each key is given as section, name, kind, default text and help. Every default here matches the
// initial value of ChipsetConfig or EngineConfig.
BoardPartRegistration registration({
    kPartName,
    10,
    {
        {"chipset", "lpc_device_id", BoardKeyKind::kNumber, "0xA1C1",
         "device ID of the LPC bridge (device 31, function 0): names the chipset generation"},
        {"chipset", "lpc_bus", BoardKeyKind::kNumber, "0", "bus of the LPC bridge"},
        {"chipset", "pciex_base", BoardKeyKind::kNumber, "0xE0000000",
         "PCI Express configuration window base as firmware left host bridge register 0x60/0x64"},
        {"chipset", "pciex_buses", BoardKeyKind::kNumber, "256",
         "buses the window decodes: 256, 128 or 64 (anything else: reserved length code)"},
        {"chipset", "pciex_enabled", BoardKeyKind::kNumber, "1", "1 when the window decodes"},
        {"chipset", "spi_base", BoardKeyKind::kNumber, "0xFE010000",
         "SPI controller register range (device 31, function 5, register 0x10)"},
        {"chipset", "spi_hidden", BoardKeyKind::kNumber, "0", "1 hides the SPI function: it reads all ones"},
        {"chipset", "bios_control", BoardKeyKind::kNumber, "0",
         "SPI function register 0xDC at power-on: bit 0 BIOS write enable, bit 1 BIOS lock enable"},
        {"chipset", "gpio_base", BoardKeyKind::kNumber, "0x500", "GPIO I/O base (device 31, function 2, register 0x48)"},
        {"chipset", "global_reset_holds", BoardKeyKind::kNumber, "1",
         "0 makes register 0xAC bit 20 (global reset) refuse to stay set"},
        {"engine", "fwsts1", BoardKeyKind::kNumber, "0x90000255", "firmware status register 1 (device 22, 0x40)"},
        {"engine", "fwsts2", BoardKeyKind::kNumber, "0x60000000", "firmware status register 2 (0x48)"},
        {"engine", "fwsts3", BoardKeyKind::kNumber, "0x00000020", "firmware status register 3 (0x60)"},
        {"engine", "fwsts4", BoardKeyKind::kNumber, "0x00004000", "firmware status register 4 (0x64)"},
        {"engine", "fwsts5", BoardKeyKind::kNumber, "0x00000000", "firmware status register 5 (0x68)"},
        {"engine", "fwsts6", BoardKeyKind::kNumber, "0x40000000", "firmware status register 6 (0x6C)"},
        {"engine", "hidden", BoardKeyKind::kNumber, "0", "1 hides the engine's PCI function: it reads all ones"},
    },
    [] { return std::make_unique<ChipsetPart>(); },
});

// Reads the key and rejects values above limit; when an error is wanted, it is prefixed by
// board.Where. For example, lpc_bus = 256 exceeds 0xFF, and the message ends in "[chipset] lpc_bus
// is too large for its register".
bool Fits(const Board &board, const char *section, const char *name, uint64_t limit, uint64_t *value,
          std::string *error) {
  *value = board.Number(section, name);
  if (*value <= limit) return true;
  if (error) *error = board.Where(section, name) + "[" + section + "] " + name + " is too large for its register";
  return false;
}

}  // namespace

bool ChipsetConfigFromBoard(const Board &board, ChipsetConfig *config, std::string *error) {
  uint64_t v = 0;
  if (!Fits(board, "chipset", "lpc_device_id", 0xFFFF, &v, error)) return false;
  config->lpc_device_id = static_cast<uint16_t>(v);
  if (!Fits(board, "chipset", "lpc_bus", 0xFF, &v, error)) return false;
  config->lpc_bus = static_cast<uint8_t>(v);
  // The 39-bit limit matches base address bits 38:26 of the host bridge register. SetWindow later
  // drops the bits below 26.
  if (!Fits(board, "chipset", "pciex_base", 0x7FFFFFFFFFull, &v, error)) return false;
  config->window_base = v;
  // Any 32-bit count passes here. Counts other than 256, 128 or 64 become the reserved length
  // code, whose window decodes no buses.
  if (!Fits(board, "chipset", "pciex_buses", 0xFFFFFFFF, &v, error)) return false;
  config->window_bus_count = static_cast<uint32_t>(v);
  // Flag keys take any nonzero number as on and are not range-checked.
  config->window_enabled = board.Number("chipset", "pciex_enabled") != 0;
  if (!Fits(board, "chipset", "spi_base", 0xFFFFFFFF, &v, error)) return false;
  config->spi_base = static_cast<uint32_t>(v);
  config->spi_hidden = board.Number("chipset", "spi_hidden") != 0;
  // Bits other than 0 and 1 pass this check, and SpiFunction then drops them.
  if (!Fits(board, "chipset", "bios_control", 0xFFFFFFFF, &v, error)) return false;
  config->bios_control = static_cast<uint32_t>(v);
  // All 16 bits are accepted, but PmFunction keeps only bits 15:7 plus bit 0 set. For example,
  // 0x5FF is stored as 0x581.
  if (!Fits(board, "chipset", "gpio_base", 0xFFFF, &v, error)) return false;
  config->gpio_base = static_cast<uint16_t>(v);
  config->global_reset_holds = board.Number("chipset", "global_reset_holds") != 0;
  // The names are in the same order as config->engine.fwsts, with FWSTS1 first.
  static const char *const kFwsts[6] = {"fwsts1", "fwsts2", "fwsts3", "fwsts4", "fwsts5", "fwsts6"};
  for (int i = 0; i < 6; ++i) {
    if (!Fits(board, "engine", kFwsts[i], 0xFFFFFFFF, &v, error)) return false;
    config->engine.fwsts[i] = static_cast<uint32_t>(v);
  }
  config->engine.hidden = board.Number("engine", "hidden") != 0;
  return true;
}

Chipset *ChipsetOf(Board &board) {
  // The static_cast relies on the part registered as "chipset" being the ChipsetPart this file's
  // factory makes. The result is null when the board has no such part or it has not been powered
  // on.
  auto *part = static_cast<ChipsetPart *>(board.Part(kPartName));
  return part ? part->chipset() : nullptr;
}

}  // namespace sim
