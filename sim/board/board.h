// The simulated board: board.ini, the machine and firmware built from it, the parts that
// registered (board_part.h), their state files and last-run.txt. See board_part.h for how a
// device model takes part.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board_part.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/device_io.h"
#include "sim/pci/pci_io.h"
#include "sim/pci/root_bridge.h"

namespace sim {

// The board the host program uses: $KIV_BOARD, else ./kiv-board.
std::string BoardDirectory();

// board.ini as text: every registered key with its default and help.
std::string DefaultBoardIni();

class Board {
 public:
  Board();
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Reads dir/board.ini, creating the directory and the default board.ini when it has none.
  // False with a message (file, line, key) when the board cannot be used.
  bool Load(const std::string &dir, std::string *error);
  // Parses board.ini text; file_name only names it in messages.
  bool Parse(const std::string &text, const std::string &file_name, std::string *error);

  // Builds the machine, the firmware and every registered part.
  bool PowerOn(std::string *error);
  // Saves every part's state and writes last-run.txt.
  void Save();
  void WriteLastRun();
  // A reset of the whole board: every part's Reset, then the reset hook (the host program ends
  // the run there, as a real machine would restart).
  void Reset(ResetKind kind);
  void SetResetHook(std::function<void(ResetKind)> hook) { reset_hook_ = std::move(hook); }

  // The board directory; a board given only as text (Parse) gets a scratch directory at power-on,
  // removed with the board.
  const std::string &Dir() const { return dir_; }
  // A state file's path: in the board directory, unless the name is already absolute.
  std::string StatePath(const std::string &file) const;

  // Values of board.ini with the declared defaults filled in. Number() of an unset key without
  // default is 0, Text() is empty.
  bool Given(const std::string &section, const std::string &name) const;
  uint64_t Number(const std::string &section, const std::string &name) const;
  std::string Text(const std::string &section, const std::string &name) const;
  // Where a value came from, to start a message about it: "file:line: " for a key board.ini
  // gives, "file: " for a default.
  std::string Where(const std::string &section, const std::string &name) const;

  Machine &machine() { return *machine_; }
  Firmware &firmware() { return *firmware_; }
  BoardPart *Part(const std::string &name) const;

 private:
  static const BoardKey *FindKey(const std::string &section, const std::string &name);
  std::string Value(const std::string &section, const std::string &name) const;

  struct Entry {
    std::string value;
    int line;
  };
  std::string dir_;
  bool scratch_dir_ = false;
  std::string file_name_;
  std::map<std::pair<std::string, std::string>, Entry> values_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Firmware> firmware_;
  std::unique_ptr<RootBridge> root_bridge_;
  std::unique_ptr<DeviceIo> device_io_;
  std::vector<std::pair<std::string, std::unique_ptr<BoardPart>>> parts_;
  std::vector<std::unique_ptr<PciIoDevice>> pci_io_;
  std::function<void(ResetKind)> reset_hook_;
};

}  // namespace sim
