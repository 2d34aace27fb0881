/*
 * Adds the registers and configuration-header changes that set the first_gen, early and pci
 * personalities apart from the MAC core, and maps [nicN] pci_bus to STATUS bus bits. Make picks a
 * Kind from the personality, returning no block and no error for any other, checks pcix_designed,
 * and attaches one PciEraBlock to each function. Attach adds CTRL_EXT and, for pci, the CTRL alias
 * and the transmit FIFO registers. It then shapes the configuration header immediately and again
 * on each file reset.
 */
#include "sim/nic/gigabit/gigabit_pci.h"

#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kPhyResetPin{"phy_reset_pin", 4, 4, NicAccess::kReadWrite};
constexpr NicField kPhyResetOutput{"phy_reset_output", 8, 8, NicAccess::kReadWrite};
constexpr uint8_t kPcixCapabilityId = 0x07;
constexpr uint32_t kPcixReadSizeWritable = 0x000C;
constexpr unsigned kPcixDesignedShift = 21;
constexpr uint32_t kPcixDesignedLimit = 3;
constexpr uint32_t kCommandMwi = 0x0010;

enum class Kind { kFirstGen, kEarly, kPci };

struct BusName {
  const char *name;
  uint32_t bits;  // STATUS bits 15:11
};
// For example, pcix133 is 0x16, binary 10110 in bits 15:11: bit 12 (64-bit) and bit 13 (PCI-X) are
// set, and bits 15:14 hold 2.
constexpr BusName kBuses[] = {{"pci33", 0x00}, {"pci66", 0x01}, {"pcix66", 0x06}, {"pcix100", 0x0E}, {"pcix133", 0x16}};

class PciEraBlock : public NicBlock {
 public:
  PciEraBlock(Machine &machine, unsigned number, const std::string &section, Kind kind, uint32_t designed)
      : machine_(machine),
        number_(number),
        phy_resets_(section + ".phy.resets"),
        kind_(kind),
        designed_(designed) {}

  bool Attach(NicRegisterFile &file, NicFunction &pci) {
    NicRegisterFile *f = &file;
    NicFunction *p = &pci;
    bool ok = true;
    if (kind_ != Kind::kFirstGen) {
      ok = ok && file.Add({"CTRL_EXT", GigabitPci::kCtrlExt, 0, {kKept}, nullptr,
                           [this, f](NicRegister &r, const NicWrite &w) { ExtendedControlWritten(*f, r, w); }});
    }
    if (kind_ == Kind::kPci) {
      ok = ok && file.Add({"CTRL_ALIAS", GigabitPci::kCtrlAlias, 0, {kKept},
                           [f](NicRegister &r) { r.Set(f->Find(GigabitMac::kCtrl)->value()); },
                           [f](NicRegister &r, const NicWrite &w) {
                             // The second door of device control: the write happens there.
                             uint32_t value = (w.before & ~w.mask) | (w.data & w.mask);
                             // The merge rebuilds the full dword the alias write meant, and
                             // writing through the file runs CTRL's own write handling, such as
                             // the device reset count.
                             f->Write(GigabitMac::kCtrl, value);
                             // Reads CTRL back so the alias shows what CTRL holds after its write.
                             r.Set(f->Find(GigabitMac::kCtrl)->value());
                           }});
      // The queue's head and tail are the DMA engine's (gigabit_dma.h), the busy FIFO too.
      for (uint32_t offset : {GigabitPci::kTdfh, GigabitPci::kTdft, GigabitPci::kTdfhs, GigabitPci::kTdfts})
        ok = ok && file.Add({"TX_FIFO", offset, 0, {kKept}});
    }
    // The header is built again at slot power, which then resets the file.
    file.OnReset([this, p] { ShapeHeader(*p); });
    // OnReset covers later resets; this call shapes the header for power-on.
    ShapeHeader(pci);
    return ok;
  }

 private:
  void ShapeHeader(NicFunction &pci) {
    if (kind_ == Kind::kFirstGen) {
      // Bit 4 is added to whatever the command register already allows to be written, so existing
      // writable bits stay.
      pci.SetWritable(NicFunction::kCommand, 2, pci.WriteMask(NicFunction::kCommand, 2) | kCommandMwi);
      return;
    }
    if (kind_ != Kind::kPci) return;
    pci.Set(GigabitPci::kPcixCap, 1, kPcixCapabilityId);
    // A next-capability pointer of 0 makes this the last capability in the list.
    pci.Set(GigabitPci::kPcixCap + 1, 1, 0);
    pci.Set(GigabitPci::kPcixCommand, 2, 0);
    // Only bits 3:2, the maximum memory read byte count, take writes.
    pci.SetWritable(GigabitPci::kPcixCommand, 2, kPcixReadSizeWritable);
    // pcix_designed 3 gives 3 << 21 = 0x00600000, bits 22:21 of the status dword.
    pci.Set(GigabitPci::kPcixStatus, 4, designed_ << kPcixDesignedShift);
  }

  void ExtendedControlWritten(NicRegisterFile &file, NicRegister &r, const NicWrite &w) {
    GigabitMacExtendedControlWritten(machine_, number_, file, r, w);
    if (kind_ != Kind::kEarly) return;
    // The hold is counted on its rising edge only. Writing 0x100 after 0x110 counts once, and
    // writing 0x100 again does not count.
    bool held = r.Get(kPhyResetOutput) && !r.Get(kPhyResetPin);
    bool was_held = kPhyResetOutput.Get(w.before) && !kPhyResetPin.Get(w.before);
    if (held && !was_held) machine_.Count(phy_resets_.c_str());
  }

  Machine &machine_;
  unsigned number_;
  std::string phy_resets_;
  Kind kind_;
  uint32_t designed_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "gigabit");
  Kind kind;
  if (personality == "first_gen")
    kind = Kind::kFirstGen;
  else if (personality == "early")
    kind = Kind::kEarly;
  else if (personality == "pci")
    kind = Kind::kPci;
  else
    return nullptr;
  uint64_t designed = c.board.Number(c.section, "pcix_designed");
  // Checked before any block is built, so a bad value leaves nothing attached.
  if (designed > kPcixDesignedLimit) {
    *error = c.board.Where(c.section, "pcix_designed") + "[" + c.section + "] pcix_designed must be 0 to 3";
    return nullptr;
  }
  auto block = std::make_unique<PciEraBlock>(c.machine, c.number, c.section, kind, static_cast<uint32_t>(designed));
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], *c.pci[f]);
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-pci",
    21,
    {{"pcix_designed", BoardKeyKind::kNumber, "0",
      "pci: designed maximum memory read byte count of the PCI-X capability (0 512 ... 3 4096 bytes)"},
     {"fault_tx_fifo_busy", BoardKeyKind::kNumber, "0", "1: the transmit queue's tail reads one past its head"}},
    Make,
});

}  // namespace

// The first table name equal to the key's text supplies the bits; any other text, including an
// empty one, is an error.
bool GigabitPciBusBits(const Board &board, const std::string &section, uint32_t *bits, std::string *error) {
  for (const BusName &b : kBuses) {
    if (board.Text(section, "pci_bus") == b.name) {
      *bits = b.bits;
      return true;
    }
  }
  *error = board.Where(section, "pci_bus") + "[" + section + "] pci_bus must be pci33, pci66, pcix66, pcix100 or pcix133";
  return false;
}

}  // namespace sim
