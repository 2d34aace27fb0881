// The chipset LAN's indirect register access (chipset_lan_registers.h): a command reaches any
// register of the port's file by its offset, and shows done kIndirectNs later.
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/chipset_lan_registers.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

using R = ChipsetLanRegisters;
// Bits 1:0 hold the command software writes; Started reads them back to choose the operation.
constexpr NicField kCommand{"command", 1, 0, NicAccess::kReadWrite};
constexpr NicField kDone{"done", 2, 2, NicAccess::kReadOnly};
constexpr NicField kReadData{"data", 31, 0, NicAccess::kReadOnly};
// Only these two codes make a command pending. Writing 0 or 2 still clears done, and nothing sets
// it again until a later read or write command.
constexpr uint32_t kRead = 1, kWrite = 3;

class IndirectBlock : public NicBlock {
 public:
  IndirectBlock(Machine &machine, bool never_done) : machine_(machine), never_done_(never_done) {}

  // Adds the window's four registers to one function's file and keeps them in a new Port. Returns
  // false if the file refused any of them.
  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    // Each Port sits behind a unique_ptr, so the raw pointer that the hooks capture stays valid
    // when ports_ grows.
    Port *p = ports_.back().get();
    p->file = &file;
    // Reads of INDIRECT_COMMAND and INDIRECT_READ_DATA run Settle. A command therefore completes
    // on the first such read at or after done_ns; until software polls, no access is made.
    p->command = file.Add({"INDIRECT_COMMAND", R::kIndirectCommand, 0, {kCommand, kDone},
                           [this, p](NicRegister &) { Settle(*p); },
                           [this, p](NicRegister &r, const NicWrite &w) { Started(*p, r, w); }});
    p->offset = file.Add({"INDIRECT_OFFSET", R::kIndirectOffset, 0, {}});
    p->read_data = file.Add({"INDIRECT_READ_DATA", R::kIndirectReadData, 0, {kReadData},
                             [this, p](NicRegister &) { Settle(*p); }});
    p->write_data = file.Add({"INDIRECT_WRITE_DATA", R::kIndirectWriteData, 0, {}});
    return p->command && p->offset && p->read_data && p->write_data;
  }

  // Drops any command in flight, so it never completes after the reset.
  void Reset(ResetKind) override {
    for (auto &port : ports_) port->pending = false;
  }

 private:
  struct Port {
    NicRegisterFile *file = nullptr;
    NicRegister *command = nullptr, *offset = nullptr, *read_data = nullptr, *write_data = nullptr;
    bool pending = false;
    uint32_t operation = 0;
    uint64_t done_ns = 0;
  };

  // A write whose mask misses bits 1:0 is ignored. A new command before done replaces the
  // operation and restarts the timer. For example, a command written at 5000 ns settles from 15000
  // ns.
  void Started(Port &port, NicRegister &r, const NicWrite &w) {
    if (!(w.mask & kCommand.Mask())) return;
    r.Set(kDone, 0);
    port.operation = r.Get(kCommand);
    port.pending = port.operation == kRead || port.operation == kWrite;
    port.done_ns = machine_.clock().NowNs() + R::kIndirectNs;
  }

  // The access happens when the command is done; the window's own registers are not reached.
  void Settle(Port &port) {
    if (!port.pending || machine_.clock().NowNs() < port.done_ns || never_done_) return;
    port.pending = false;
    uint32_t offset = port.offset->value();
    // For example, offset 0x5B68 lies in 0x5B60-0x5B6C, so a read returns 0 and a write is
    // dropped.
    bool own = offset >= R::kIndirectCommand && offset <= R::kIndirectWriteData;
    if (port.operation == kRead)
      port.read_data->Set(own ? 0 : port.file->Read(offset));
    else if (!own)
      port.file->Write(offset, port.write_data->value());
    // Done is set only after the access and the read data are in place, so software that sees bit
    // 2 also sees the data.
    port.command->Set(kDone, 1);
  }

  Machine &machine_;
  bool never_done_;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *) {
  if (c.board.Text(c.section, "gigabit") != "chipset_lan") return nullptr;
  // Any nonzero fault_indirect_never_done keeps every port's command pending forever.
  auto block = std::make_unique<IndirectBlock>(c.machine, c.board.Number(c.section, "fault_indirect_never_done") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

NicBlockRegistration registration({
    "nic-chipset-lan-indirect",
    27,
    {{"fault_indirect_never_done", BoardKeyKind::kNumber, "0",
      "chipset_lan: 1 an indirect register access never shows done (0x5B60 bit 2)"}},
    Make,
});

}  // namespace

}  // namespace sim
