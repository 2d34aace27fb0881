// board.ini, the simulation's own input, parsed from any bytes, with the flash keys applied as a
// board's power-on applies them: no crash, and a chip that is accepted is one a board can hold.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/board/board.h"
#include "sim/chipset/spi/spi_board_keys.h"

namespace {
std::string Dir;
const char *const kFlashKeys[] = {"component0", "component1", "signature_address", "region_count", "timing",
                                  "descriptor_valid", "fracc", "lockdown", "fault_stuck_busy", "fault_done_never_sets",
                                  "fault_cycle_type", "fault_fcerr", "fault_ael", "fault_no_effect",
                                  "fault_fcerr_without_done", "freg0", "pr0"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  kivfuzz::Machine();
  Dir = kivfuzz::ScratchDirectory("board");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FILE *File = std::fopen((Dir + "/board.ini").c_str(), "wb");
  if (File == nullptr) return 0;
  std::fwrite(Data, 1, Size, File);
  std::fclose(File);
  sim::Board Board;
  std::string Error;
  if (!Board.Load(Dir, &Error)) return 0;
  sim::SpiFlashConfig Config;
  Config.components.clear();
  for (const char *Key : kFlashKeys) {
    if (!Board.Given("flash", Key)) continue;
    if (!sim::SetSpiFlashKey(&Config, Key, Board.Text("flash", Key), &Error)) return 0;
  }
  uint64_t Total = 0;
  for (const sim::FlashComponentConfig &C : Config.components) {
    if (C.size == 0 || C.size % sim::kFlashBlockSize != 0) kivfuzz::Broken("a component size is whole 64 KB blocks");
    if (C.erase_granularity != sim::kFlashSectorSize && C.erase_granularity != sim::kFlashBlockSize)
      kivfuzz::Broken("an erase size is 4 KB or 64 KB");
    Total += C.size;
  }
  (void)Total;
  return 0;
}
