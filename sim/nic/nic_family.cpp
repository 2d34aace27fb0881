// [nicN] family: which of the smaller controller families a controller's registers are (fast
// Ethernet "pelto", first-generation 10 GbE "tundo", queue-pair 10 GbE "sepra"). Each family's
// block reads the key and joins only its own controllers; this file owns the key, so the value is
// checked once, whatever families are linked. A controller is one family: the gigabit MAC
// personality and a family both claim register 0, so the pair is refused by name here rather than
// as an overlap of two blocks' registers. It also owns the keys several families read
// (loopback_plug, fault_tx_stuck, wire, fault_rx_crc), since a key is declared by one block only.
#include <string>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"

namespace sim {
namespace {

constexpr const char *kFamilies[] = {"none", "pelto", "tundo", "sepra"};

std::unique_ptr<NicBlock> CheckFamily(NicBlockContext &c, std::string *error) {
  std::string family = c.board.Text(c.section, "family");
  bool known = false;
  for (const char *name : kFamilies) known = known || family == name;
  if (!known) {
    *error = c.board.Where(c.section, "family") + "[" + c.section + "] family must be none, pelto, tundo or sepra";
  } else if (family != "none" && c.board.Text(c.section, "gigabit") != "none") {
    *error = c.board.Where(c.section, "family") + "[" + c.section + "] family = " + family +
             " and gigabit = " + c.board.Text(c.section, "gigabit") + " cannot both be set";
  }
  return nullptr;  // the key's owner adds no registers
}

NicBlockRegistration registration({
    "nic-family",
    5,
    {{"family", BoardKeyKind::kText, "none",
      "registers of a smaller controller family: none, pelto (fast Ethernet), tundo (first-generation "
      "10 GbE) or sepra (queue-pair 10 GbE); not together with gigabit"},
     {"loopback_plug", BoardKeyKind::kNumber, "0",
      "1 the cable ends in a loopback plug: every frame a port sends comes back (families pelto, tundo, sepra; gigabit: gigabit_phy.h)"},
     {"fault_tx_stuck", BoardKeyKind::kNumber, "0",
      "1 the transmit unit never fetches a descriptor (family tundo); send WQEs are taken and never done (family sepra)"},
     {"wire", BoardKeyKind::kText, "none",
      "the cable: gigabit nicM joins function 0 of this controller and of nicM (gigabit_dma.h); "
      "quarv loopback (frames come back), ports (function 0 and 1 cabled) or none"},
     {"fault_rx_crc", BoardKeyKind::kNumber, "0",
      "received frames carry the CRC error: quarv 1 every frame (error bit 0); xarn n every n-th frame (xarn_dma.h)"}},
    CheckFamily,
});

}  // namespace
}  // namespace sim
