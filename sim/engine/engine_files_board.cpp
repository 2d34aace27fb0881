/*
 * Registers a board part that opens the engine's file store in a directory under the board's
 * state, applies the [engine] commit and fault keys to the store and its fuses, and hands the
 * store to the engine at power-on. PowerOn checks each key before using it and stops with a
 * message at the first bad one. Save persists the files, and every reset except a warm one drops
 * staged changes. BoardEngineFiles finds the part by its registered name and gives other code its
 * store.
 */
#include "sim/engine/engine_files_board.h"

#include "sim/engine/engine_board.h"

#include <cstdlib>
#include <memory>

namespace sim {

namespace {

class EngineFilesPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    const std::string dir = board.Text("engine", "files");
    // Refusing any ".." keeps the store from resolving outside the board's state directory; an
    // empty name is refused as well.
    if (dir.empty() || dir.find("..") != std::string::npos) {
      if (error) *error = board.Where("engine", "files") + "[engine] files: a directory inside the board is needed";
      return false;
    }
    // The store is opened before any setting is applied to it, and a failed Open ends power-on
    // with the message Open wrote.
    if (!files_.Open(board.StatePath(dir), error)) return false;
    files_.SetCommitNeedsReset(board.Number("engine", "commit_needs_reset") != 0);
    // Each number is range-checked before its narrowing cast, so 0x100 is reported instead of
    // being truncated to 0, the value that means "answer the real status".
    if (board.Number("engine", "fault_commit_status") > 0xFF) {
      if (error) *error = board.Where("engine", "fault_commit_status") + "[engine] fault_commit_status is a status byte";
      return false;
    }
    files_.SetCommitFaultStatus(static_cast<uint8_t>(board.Number("engine", "fault_commit_status")));
    if (board.Number("engine", "fpf_commit_status") > 0xFF) {
      if (error) *error = board.Where("engine", "fpf_commit_status") + "[engine] fpf_commit_status is a status byte";
      return false;
    }
    files_.fuses().SetCommitFaultStatus(static_cast<uint8_t>(board.Number("engine", "fpf_commit_status")));
    if (board.Number("engine", "fault_fpf_bits") > 0xFFFFFFFF) {
      if (error) *error = board.Where("engine", "fault_fpf_bits") + "[engine] fault_fpf_bits is too large";
      return false;
    }
    files_.fuses().SetReadFaultBits(static_cast<uint32_t>(board.Number("engine", "fault_fpf_bits")));
    // This key has no default, so it is parsed only when the board gives it.
    if (board.Given("engine", "fault_file_status") && !ParseFault(board, error)) return false;
    // With no engine on the board the store is still opened and saved but attached to nothing.
    if (Engine *engine = EngineOf(board)) engine->SetFiles(&files_);
    return true;
  }
  void Save(Board &) override { files_.Save(); }
  // Warm resets keep staged file changes; every other kind discards them.
  void Reset(Board &, ResetKind kind) override {
    if (kind != ResetKind::kWarm) files_.DropStaged();
  }
  EngineFiles &files() { return files_; }

 private:
  // "<engine path>, <status>"
  bool ParseFault(Board &board, std::string *error) {
    // Example: "/a/b, 0x12" splits at the comma, strtoul with base 0 skips the blank and reads 18
    // with end at the terminator, and the path is "/a/b". With no comma the status is 256 and end
    // stays null, so the check below fails. Trailing text such as "5x" leaves end on 'x'. Only
    // trailing blanks are trimmed from the path.
    const std::string value = board.Text("engine", "fault_file_status");
    const size_t comma = value.find(',');
    char *end = nullptr;
    const unsigned long status =
        comma == std::string::npos ? 256 : std::strtoul(value.c_str() + comma + 1, &end, 0);
    std::string path = comma == std::string::npos ? "" : value.substr(0, comma);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    if (path.empty() || status > 255 || end == nullptr || *end != '\0') {
      if (error) *error = board.Where("engine", "fault_file_status") + "[engine] fault_file_status: expected <path>, <status 0-255>";
      return false;
    }
    files_.SetFaultStatus(path, static_cast<uint8_t>(status));
    return true;
  }

  EngineFiles files_;
};

// fault_file_status is registered without a default, which is why PowerOn asks Given before
// parsing it.
BoardPartRegistration registration({
    kEngineFilesPartName,
    41,
    {
        {"engine", "files", BoardKeyKind::kText, "engine-fs",
         "directory in the board holding one file per engine file, at the engine's path"},
        {"engine", "commit_needs_reset", BoardKeyKind::kNumber, "0",
         "1 makes the engine ask for a global reset after every commit of its files"},
        {"engine", "fault_commit_status", BoardKeyKind::kNumber, "0",
         "fault: every commit of the engine's files answers this status (0: the real one)"},
        {"engine", "fpf_commit_status", BoardKeyKind::kNumber, "0",
         "fault: every fuse commit answers this status (0: the real one)"},
        {"engine", "fault_fpf_bits", BoardKeyKind::kNumber, "0",
         "fault: every read of a burnt fuse claims this bit count (0: the real one)"},
        {"engine", "fault_file_status", BoardKeyKind::kText, nullptr,
         "<engine path>, <status>: every file message on that path answers the status"},
    },
    [] { return std::make_unique<EngineFilesPart>(); },
});

}  // namespace

EngineFiles *BoardEngineFiles(Board &board) {
  // The static_cast holds because the part registered under this name is created by this file's
  // factory as an EngineFilesPart.
  auto *part = static_cast<EngineFilesPart *>(board.Part(kEngineFilesPartName));
  return part != nullptr ? &part->files() : nullptr;
}

}  // namespace sim
