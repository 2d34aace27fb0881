/*
 * Registers the SPI flash as a board part, together with the descriptions of its [flash] keys. At
 * power-on the part builds a SpiFlashConfig in layers: first the descriptor shape for the
 * chipset's LPC device ID, then the chipset's SPI base, then each [flash] key through
 * SetSpiFlashKey. It then creates a default image if needed and attaches the flash to the machine.
 * Once attached, it follows the chipset's SPI base register and asks the chipset for the BIOS
 * write enable. Save writes the contents and the trace, and every reset except a warm one latches
 * the controller again.
 */
#include "sim/chipset/spi/spi_flash_board.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board_part.h"
#include "sim/chipset/chipset_board.h"
#include "sim/chipset/spi/spi_board_keys.h"

namespace sim {

namespace {

// The same name is used to register the part and to find it in SpiFlashOf, so both lookups reach
// the same part.
constexpr char kPartName[] = "spi-flash";

// Entry n is the key for FREG n, sized by kMaxRegions so that every region number has its own key.
const char *const kFregKeys[kMaxRegions] = {"freg0", "freg1", "freg2",  "freg3",  "freg4",  "freg5",
                                            "freg6", "freg7", "freg8",  "freg9",  "freg10", "freg11",
                                            "freg12", "freg13", "freg14", "freg15"};
const char *const kPrKeys[kProtectedRanges] = {"pr0", "pr1", "pr2", "pr3", "pr4"};

// Keys handed to SetSpiFlashKey as written in board.ini (defaults applied by the board).
const char *const kPassedKeys[] = {
    "component0", "component1", "signature_address", "region_count", "timing", "descriptor_valid",
    "fracc", "lockdown", "fault_stuck_busy", "fault_done_never_sets", "fault_cycle_type",
    "fault_fcerr", "fault_ael", "fault_no_effect", "fault_fcerr_without_done", "fault_mismatched_second_component",
};

// Only the first freg and pr entry carries help text that covers the whole series; the later
// entries have null help.
std::vector<BoardKey> Keys() {
  std::vector<BoardKey> keys = {
      {"flash", "image", BoardKeyKind::kText, "flash.bin",
       "flash contents, in the board directory unless absolute; created with the default layout when missing"},
      {"flash", "component0", BoardKeyKind::kText, "0xEF4017, 8388608, 4096",
       "first chip: JEDEC ID, size in bytes, smallest erase (4096 or 65536)"},
      {"flash", "component1", BoardKeyKind::kText, nullptr, "second chip, same form; none when unset"},
      {"flash", "signature_address", BoardKeyKind::kNumber, nullptr,
       "descriptor signature address (0 or 16); unset: as the chipset generation has it"},
      {"flash", "region_count", BoardKeyKind::kNumber, nullptr,
       "descriptor region words (5, 10 or 16); unset: as the chipset generation has it"},
      {"flash", "timing", BoardKeyKind::kNumber, "1", "1: the chips' busy time advances the virtual clock"},
      {"flash", "trace", BoardKeyKind::kNumber, "0", "1: write every SPI cycle to spi-trace.txt after the run"},
      {"flash", "descriptor_valid", BoardKeyKind::kNumber, nullptr,
       "override of the descriptor-valid latch (0 or 1); unset: from the signature"},
      {"flash", "fracc", BoardKeyKind::kNumber, nullptr,
       "override of FRACC (bit n read, bit 8+n write region n); unset: from the host master word"},
      {"flash", "lockdown", BoardKeyKind::kNumber, "0", "1: firmware set the lock-down bit at boot"},
      {"flash", "fault_stuck_busy", BoardKeyKind::kText, "0",
       "fault: cycle in progress never clears: 1 from power-on, or from the cycles [KIND][#N][@ADDRESS] on"},
      {"flash", "fault_done_never_sets", BoardKeyKind::kText, "0",
       "fault: cycles run but done never sets: 1 for every cycle, or the cycles [KIND][#N][@ADDRESS]"},
      {"flash", "fault_cycle_type", BoardKeyKind::kNumber, nullptr, "fault: the cycle type field reads back this value"},
      {"flash", "fault_fcerr", BoardKeyKind::kText, nullptr,
       "fault: FCERR on cycles matching [KIND][#N][@ADDRESS], comma-separated (KIND read, write, erase4k, "
       "erase64k, jedec)"},
      {"flash", "fault_ael", BoardKeyKind::kText, nullptr, "fault: AEL on matching cycles, same form"},
      {"flash", "fault_no_effect", BoardKeyKind::kText, nullptr,
       "fault: matching programs or erases report done but do not stick, same form"},
      {"flash", "fault_fcerr_without_done", BoardKeyKind::kText, nullptr,
       "fault: FCERR on matching cycles, and done never sets, same form"},
      {"flash", "fault_mismatched_second_component", BoardKeyKind::kNumber, "0",
       "fault: the second chip is a part with another command set (64 KB erase only)"},
  };
  for (unsigned n = 0; n < kMaxRegions; ++n)
    keys.push_back({"flash", kFregKeys[n], BoardKeyKind::kNumber, nullptr,
                    n == 0 ? "freg0 ... freg15: override of FREG n; unset: from the descriptor's region word" : nullptr});
  for (unsigned i = 0; i < kProtectedRanges; ++i)
    keys.push_back({"flash", kPrKeys[i], BoardKeyKind::kNumber, nullptr,
                    i == 0 ? "pr0 ... pr4: protected range registers as firmware left them" : nullptr});
  return keys;
}

class SpiFlashPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    SpiFlashConfig config;
    // The shape comes from the chipset first, so a given signature_address or region_count key,
    // applied later, overrides it.
    FlashShapeOfChipset(static_cast<uint16_t>(board.Number("chipset", "lpc_device_id")), &config.signature_address,
                        &config.region_count);
    Chipset *chipset = ChipsetOf(board);
    // Without a chipset part, the config's default spi_base is used.
    if (chipset) config.spi_base = chipset->spi().Base();

    std::string image = board.Text("flash", "image");
    // A path starting with '/' is used as written; any other path is resolved in the board's state
    // directory, so the default "flash.bin" lands there.
    config.image_path = !image.empty() && image[0] == '/' ? image : board.StatePath(image);
    // The default component is dropped, so the chips come only from component0 (always applied)
    // and component1 (applied when given).
    config.components.clear();
    std::vector<const char *> keys(std::begin(kPassedKeys), std::end(kPassedKeys));
    keys.insert(keys.end(), std::begin(kFregKeys), std::end(kFregKeys));
    keys.insert(keys.end(), std::begin(kPrKeys), std::end(kPrKeys));
    for (const char *key : keys) {
      // Keys with a default take it when unset; the others only act when given.
      bool defaulted = std::string(key) == "component0" || std::string(key) == "timing";
      // For example, if timing is unset it is still passed and takes its default "1", while an
      // unset fault_fcerr is skipped.
      if ((defaulted || board.Given("flash", key)) &&
          !SetSpiFlashKey(&config, key, board.Text("flash", key), error)) {
        *error = board.Where("flash", key) + *error;
        return false;
      }
    }

    bool image_failed = false;
    if (!CreateDefaultFlashImage(config, error, &image_failed)) {
      // The error names the key most likely at fault: image when the image itself failed,
      // otherwise component1 when given, else component0.
      const char *key = image_failed                        ? "image"
                        : board.Given("flash", "component1") ? "component1"
                                                             : "component0";
      *error = board.Where("flash", key) + "[flash] " + key + ": " + *error;
      return false;
    }
    if (!(spi_ = SpiFlash::Attach(board.machine(), config, error))) {
      *error = "[flash] " + *error;
      return false;
    }
    if (chipset) {
      // When software moves the SPI function's base register, the window is remapped there. The
      // listener captures this, so it relies on the part outliving the chipset's use of it.
      chipset->spi().SetBaseListener([this](uint32_t base) { spi_->MoveTo(base); });
      spi_->controller().SetBiosWriteEnable([chipset] { return chipset->spi().BiosWriteEnabled(); });
    }
    // trace has a default of 0, so tracing is off unless the key is set to a nonzero value.
    trace_ = board.Number("flash", "trace") != 0;
    spi_->controller().SetTrace(trace_);
    return true;
  }

  void Save(Board &board) override {
    // Before a successful power-on there is no flash to sync or trace.
    if (!spi_) return;
    spi_->flash().Sync();
    if (trace_) spi_->controller().WriteTrace(board.StatePath("spi-trace.txt"));
  }

  void Reset(Board &board, ResetKind kind) override {
    // A CPU-only reset leaves the chipset's registers as they are.
    if (!spi_ || kind == ResetKind::kWarm) return;
    Chipset *chipset = ChipsetOf(board);
    // The base is compared first, so the window is remapped only when the chipset's register no
    // longer matches where it is mapped.
    if (chipset && chipset->spi().Base() != spi_->spi_base()) spi_->MoveTo(chipset->spi().Base());
    spi_->PowerOn();
  }

  SpiFlash *spi() { return spi_.get(); }

 private:
  std::unique_ptr<SpiFlash> spi_;
  bool trace_ = false;
};

// Built during static initialization; the factory makes a fresh part whose spi_ stays null until
// PowerOn succeeds.
BoardPartRegistration registration({kPartName, 30, Keys(), [] { return std::make_unique<SpiFlashPart>(); }});

// Both bounds are inclusive: InRange(0xA24F, 0xA240, 0xA24F) is true.
bool InRange(uint16_t id, uint16_t first, uint16_t last) { return id >= first && id <= last; }

}  // namespace

SpiFlash *SpiFlashOf(Board &board) {
  // The part registered under kPartName is always a SpiFlashPart. The result is null when the
  // board has no such part, and also before power-on.
  auto *part = static_cast<SpiFlashPart *>(board.Part(kPartName));
  return part ? part->spi() : nullptr;
}

// Device IDs are matched against ranges, and the first range that matches wins. For example,
// 0xA245 falls in 0xA240-0xA24F and gives signature 16 with 16 regions, 0x9D50 gives 16 with 10,
// and an ID matching no range, such as 0x1234, gives 0 with 5.
void FlashShapeOfChipset(uint16_t id, uint32_t *signature_address, uint32_t *region_count) {
  // The generations with 16-region descriptors, then 10, then the 5-region ones that keep the
  // signature at 16; the oldest descriptor-mode generation keeps it at 0.
  if (InRange(id, 0xA1C0, 0xA1CF) || InRange(id, 0xA240, 0xA24F)) {
    *signature_address = 16;
    *region_count = 16;
  } else if (InRange(id, 0x9D40, 0x9D5F) || InRange(id, 0xA140, 0xA15F) || InRange(id, 0xA2C0, 0xA2CF) ||
             id == 0xA2D1 || id == 0xA2D2) {
    *signature_address = 16;
    *region_count = 10;
  } else if (InRange(id, 0x1C40, 0x1C5F) || InRange(id, 0x1CC0, 0x1CDF) || InRange(id, 0x1D40, 0x1D4F) ||
             InRange(id, 0x1E40, 0x1E5F) || InRange(id, 0x8C40, 0x8C5F) || InRange(id, 0x9C40, 0x9C5F) ||
             InRange(id, 0x9CC0, 0x9CDF)) {
    *signature_address = 16;
    *region_count = 5;
  } else {
    *signature_address = 0;
    *region_count = 5;
  }
}

}  // namespace sim
