// The input file of the configurable-variable update ("-U -IN <file>") from any bytes, applied to
// the simulated engine as the command applies it. Rules: reading the file never writes to the
// engine, and a file the reader refuses changes no engine file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/cvar_table.h"
#include "engine/fov_file.h"
#include "flash/engine_fronts.h"
#include "flash/global_context.h"
#include "fuzz/fuzz_support.h"
#include "runtime/console.h"
#include "sim/engine/engine_files_board.h"

namespace {

kivfuzz::ScratchBoard *Scratch;
sim::EngineFiles *Files;
std::string InputPath;

void FreshRun() {
  memset(&GlobalContext, 0, sizeof GlobalContext);
  GlobalContext.LastError = -1;
  GlobalContext.Prompt = 0;
  GlobalContext.InputFileGiven = 1;
  GlobalContext.InputFileName = InputPath.c_str();
  VerboseOption = 0;
  PageOption = 0;
  ResetPrintStateForTests();
  FreeCvarUpdateList();
  memset(OemCertificateStaging, 0, sizeof OemCertificateStaging);
  CloseFovFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  Scratch = new kivfuzz::ScratchBoard;
  if (!Scratch->Start("cvar", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n")) kivfuzz::Broken("the board");
  Files = sim::BoardEngineFiles(Scratch->Board);
  if (Files == nullptr) kivfuzz::Broken("the engine's files");
  InputPath = Scratch->Path("input.cfg");
  if (std::freopen("/dev/null", "r", stdin) == nullptr) kivfuzz::Broken("the console");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FILE *File = std::fopen(InputPath.c_str(), "wb");
  if (File == nullptr) return 0;
  std::fwrite(Data, 1, Size, File);
  std::fclose(File);
  Files->DropStaged();

  // The reader alone first, for its verdict.
  FreshRun();
  const uint64_t Writes = Files->counters().writes;
  const ToolStatus Verdict = ReadFovFile(InputPath.c_str());
  if (Files->counters().writes != Writes || Files->HasStaged()) kivfuzz::Broken("reading the file writes nothing");
  FreshRun();

  // Then the command as it runs.
  (void)UpdateCvarCommand();
  if (Verdict != 0 && (Files->counters().writes != Writes || Files->HasStaged()))
    kivfuzz::Broken("a refused file changes no engine file");
  FreshRun();
  Files->DropStaged();
  return 0;
}
