// How a block of registers joins the simulated network controllers.
//
// A controller is a [nicN] section of board.ini (N 0 to 3) with one or two PCI functions; each
// function has its own register file (nic_registers.h). A block (the EEPROM, a MAC personality,
// a flash port) registers once, at namespace scope in its own .cpp, with the keys it reads from
// every [nicN] section and a maker:
//
//   namespace {
//   class EepromBlock : public sim::NicBlock {
//     void Save(sim::Board &board) override;               // write state files
//     void Reset(sim::ResetKind kind) override;            // back to the reset state
//   };
//   sim::NicBlockRegistration registration({
//       "eeprom", 10,
//       {{"eeprom_words", sim::BoardKeyKind::kNumber, "0", "EEPROM size in words, 0 none"},
//        {"eeprom_image", sim::BoardKeyKind::kText, "nicN-eeprom.bin", "EEPROM contents"}},
//       [](sim::NicBlockContext &c, std::string *error) -> std::unique_ptr<sim::NicBlock> {
//         if (c.board.Number(c.section, "eeprom_words") == 0) return nullptr;  // not fitted
//         ... c.functions[f]->Add({...}) for each function f ...
//       }});
//   }  // namespace
//
// - Keys are declared for all four sections ([nic0] ... [nic3]); "nicN" in a default becomes the
//   section's name. A key name is declared by one block only.
// - At power-on, for every present controller, after its functions exist: each block's maker
//   runs, in ascending order (equal orders in link order), with the controller's section, its
//   number and the register files of its functions (functions[0] is function 0). A maker answers
//   the block, or null: with an empty error the block is not fitted on this controller, with an
//   error (naming the key, via board.Where) the run does not start. A register that overlaps
//   another block's also stops the run, with both names.
// - After the run every block's Save runs (state files through board.StatePath). A reset of the
//   board resets every register file (its registers, then its reset listeners, see
//   NicRegisterFile::OnReset), then calls the blocks' Reset with the kind; a function's slot
//   power coming back resets that function's file. A block that keeps state beside its registers
//   (an operation in flight) listens on each file it joined.
// - A file that registers a block is linked whole (the build finds "NicBlockRegistration name").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board_part.h"
#include "sim/nic/nic_registers.h"

namespace sim {

class Board;
class Machine;
class NicFunction;

struct NicBlockKey {
  const char *name;
  BoardKeyKind kind;
  const char *default_value;  // "nicN" becomes the section's name; null: unset
  const char *help;
};

struct NicBlockContext {
  Board &board;
  Machine &machine;
  const std::string &section;  // "nic0" ...
  unsigned number;             // N of [nicN]
  std::vector<NicRegisterFile *> functions;
  std::vector<NicFunction *> pci;  // the functions' PCI side, same order
  // The virtual functions ([nicN] vf_functions) after the physical ones: VF n is vfs[n]. Their
  // register files hold only what a block that models them declares.
  std::vector<NicRegisterFile *> vfs;
  std::vector<NicFunction *> vf_pci;
};

class NicBlock {
 public:
  virtual ~NicBlock() = default;
  virtual void Save(Board &) {}
  virtual void Reset(ResetKind) {}
};

struct NicBlockInfo {
  const char *name;
  int order;
  std::vector<NicBlockKey> keys;
  std::function<std::unique_ptr<NicBlock>(NicBlockContext &, std::string *error)> make;
};

class NicBlockRegistration {
 public:
  explicit NicBlockRegistration(NicBlockInfo info);
};

// Every block linked into the program, in ascending order.
std::vector<const NicBlockInfo *> RegisteredNicBlocks();

}  // namespace sim
