// Registers a [nicN] gigabit = chipset_lan controller has beside the gigabit MAC core
// (gigabit_mac.h), on every function:
//   0x000C SMBus settings, 0x003C, 0x00F0-0x00F8 latency tolerance and buffer-flush timers,
//          0x0F08 LCD configuration length, 0x0F10 PHY control, 0x1000 PBA, 0x5F50-0x5F8C the
//          receive-address CRCs: kept (0x0028, the PHY-configuration permission here, is the MAC
//          core's kept FCAL)
//   0x0018 CTRL_EXT   bit 2 (LANPHYPC done) read-only, clear; the other bits kept
//   0x5B54 FWSM       (read-only) bit 15 firmware valid from [nicN] fw_valid, bit 6 "PHY reset
//                     allowed" clear when [nicN] phy_reset_blocked = 1, bits 7-9 the firmware's
//                     receive-address lock from [nicN] shra_lock
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

constexpr uint32_t kCtrlExt = 0x0018, kFwsm = 0x5B54;
constexpr NicField kCtrlExtLow{"control", 1, 0, NicAccess::kReadWrite};
constexpr NicField kLanPhyPcDone{"lanphypc_done", 2, 2, NicAccess::kReadOnly};
constexpr NicField kCtrlExtHigh{"control", 31, 3, NicAccess::kReadWrite};
constexpr NicField kFwsmValue{"value", 31, 0, NicAccess::kReadOnly};
constexpr NicField kFwsmLock{"shra_lock", 9, 7, NicAccess::kReadOnly};
constexpr uint32_t kResetAllowed = 1u << 6, kFirmwareValid = 1u << 15;
constexpr uint32_t kCrcRegisters = 16;

struct Kept {
  const char *name;
  uint32_t offset;
  uint32_t count;
};
constexpr Kept kKept[] = {
    {"SMBUS_SETTINGS", 0x000C, 1}, {"FEXTNVM3", 0x003C, 1},
    {"LTR_OBFF", 0x00F0, 3},       {"LCD_CONFIG_LENGTH", 0x0F08, 1},     {"PHY_CTRL", 0x0F10, 1},
    {"PBA", 0x1000, 1},            {"RA_CRC", 0x5F50, kCrcRegisters},
};

class ChipsetLanRegisters : public NicBlock {};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Text(c.section, "gigabit") != "chipset_lan") return nullptr;
  uint64_t lock = c.board.Number(c.section, "shra_lock");
  if (lock > kFwsmLock.Get(kFwsmLock.Mask())) {
    *error = c.board.Where(c.section, "shra_lock") + "[" + c.section + "] shra_lock must be 0 to 7";
    return nullptr;
  }
  uint32_t fwsm = kFwsmLock.Put(0, static_cast<uint32_t>(lock));
  if (c.board.Number(c.section, "fw_valid") != 0) fwsm |= kFirmwareValid;
  if (c.board.Number(c.section, "phy_reset_blocked") == 0) fwsm |= kResetAllowed;
  for (NicRegisterFile *file : c.functions) {
    for (const Kept &k : kKept) file->Add({k.name, k.offset, 0, {}, nullptr, nullptr, k.count, 4});
    file->Add({"CTRL_EXT", kCtrlExt, 0, {kCtrlExtLow, kLanPhyPcDone, kCtrlExtHigh}});
    file->Add({"FWSM", kFwsm, fwsm, {kFwsmValue}});
  }
  return std::make_unique<ChipsetLanRegisters>();
}

NicBlockRegistration registration({
    "nic-chipset-lan-registers",
    26,
    {{"fw_valid", BoardKeyKind::kNumber, "0", "chipset_lan: 1 the manageability firmware is valid (FWSM bit 15)"},
     {"phy_reset_blocked", BoardKeyKind::kNumber, "0", "chipset_lan: 1 the firmware blocks PHY resets (FWSM bit 6 clear)"},
     {"shra_lock", BoardKeyKind::kNumber, "0", "chipset_lan: the firmware's receive-address lock, FWSM bits 7-9"}},
    Make,
});

}  // namespace

}  // namespace sim
