// How a device model joins the simulated board.
//
// A board is a directory: board.ini (what the machine is made of) and the state files the models
// keep between runs. A model takes part by registering once, at namespace scope in its own .cpp:
//
//   namespace {
//   class SpiFlashPart : public sim::BoardPart {
//     bool PowerOn(sim::Board &board, std::string *error) override;  // build from keys + state
//     void Save(sim::Board &board) override;                          // write state files
//     void Reset(sim::Board &board, sim::ResetKind kind) override;    // latch again, ...
//   };
//   sim::BoardPartRegistration registration({
//       "spi-flash", 20,
//       {{"flash", "image", sim::BoardKeyKind::kText, "flash.bin", "flash contents, in the board directory"}},
//       [] { return std::make_unique<SpiFlashPart>(); }});
//   }  // namespace
//
// Every key a board.ini may hold is declared by exactly one registration; a key nobody declared
// is refused with its file, line and name, and the run does not start. The default board.ini
// written on first use lists every declared key with its default and help text.
//
// Power-on runs the parts in ascending order (equal orders in registration order, which is link
// order): the firmware, its console and the PCI root bridge exist before any part runs; each
// part adds its devices to board.machine() and its protocols or tables to board.firmware().
// After all parts, the firmware installs one PCI I/O instance per PCI function present.
// Suggested orders: 10 chipset core (host bridge, LPC), 20 flash chips, 30 SPI controller,
// 40 engine, 50 interrupt controller and other legacy devices, 60 network controllers.
//
// After the run every part saves its state (Board::Save), then last-run.txt is written from the
// machine's counters. A reset of the board (firmware ResetSystem, a reset port write by a model)
// goes through Board::Reset, which calls every part's Reset in power-on order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Board;

enum class BoardKeyKind { kNumber, kText };

struct BoardKey {
  const char *section;
  const char *name;
  BoardKeyKind kind;
  // Written to the default board.ini; null leaves the key out of it (commented, unset).
  const char *default_value;
  // One line of help, written above the key in the default board.ini.
  const char *help;
};

enum class ResetKind {
  kWarm,      // CPU reset; power stays on
  kCold,      // platform reset; registers latch again from the flash
  kGlobal,    // global reset of chipset and engine
  kShutdown,  // power off; the next run powers on again
};

class BoardPart {
 public:
  virtual ~BoardPart() = default;
  // Builds the part's devices from the board's keys and its state files (Board::StatePath).
  // False, with a message naming the key or file, stops the run before the tool starts.
  virtual bool PowerOn(Board &board, std::string *error) = 0;
  // Writes the part's state files, so the next run sees what this one left.
  virtual void Save(Board &) {}
  virtual void Reset(Board &, ResetKind) {}
};

struct BoardPartInfo {
  const char *name;
  int order;
  std::vector<BoardKey> keys;
  // Builds the part at power-on; null for a registration that only declares keys.
  std::function<std::unique_ptr<BoardPart>()> make;
};

class BoardPartRegistration {
 public:
  explicit BoardPartRegistration(BoardPartInfo info);
};

// Every registration linked into the program, in registration order.
const std::vector<BoardPartInfo> &RegisteredBoardParts();

}  // namespace sim
