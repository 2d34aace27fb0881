// The raw hash file that a certificate entry of the input file names, from any bytes, applied to
// the simulated engine by the certificate update. Rules: the file is only read, and a certificate
// is written only from a first line that holds a whole hash of 20, 32 or 48 bytes in hexadecimal.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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
std::string HashPath;

const char *const kCertificates[] = {"OEMCustomCert1", "OEMCustomCert2", "OEMCustomCert3"};

// The first line as a C text holds it, without the line end.
std::string FirstLine(const uint8_t *Data, size_t Size) {
  std::string Line;
  for (size_t At = 0; At < Size && Data[At] != '\n' && Data[At] != '\0'; ++At) Line.push_back(static_cast<char>(Data[At]));
  while (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return Line;
}

bool IsWholeHash(const std::string &Line) {
  if (Line.size() != 40 && Line.size() != 64 && Line.size() != 96) return false;
  for (char C : Line) {
    if (!std::isxdigit(static_cast<unsigned char>(C))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  Scratch = new kivfuzz::ScratchBoard;
  if (!Scratch->Start("hash", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n")) kivfuzz::Broken("the board");
  Files = sim::BoardEngineFiles(Scratch->Board);
  if (Files == nullptr) kivfuzz::Broken("the engine's files");
  HashPath = Scratch->Path("hash.txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Byte 0: which certificate and whether it is active; the rest is the hash file.
  if (Size < 1) return 0;
  const uint8_t Choice = Data[0];
  const std::string Content(reinterpret_cast<const char *>(Data + 1), Size - 1);
  std::ofstream(HashPath, std::ios::binary | std::ios::trunc) << Content;

  memset(&GlobalContext, 0, sizeof GlobalContext);
  GlobalContext.LastError = -1;
  ResetPrintStateForTests();
  FreeCvarUpdateList();
  memset(OemCertificateStaging, 0, sizeof OemCertificateStaging);
  Files->DropStaged();
  const uint32_t Index = Choice % kCertificateCount;
  OemCertificateRecord &Staging = OemCertificateStaging[Index];
  Staging.Flags = (Choice & 0x80) ? kCertificateIsActive : 0;
  memcpy(Staging.FriendlyName, "Fuzz", 4);
  Staging.FriendlyNameLength = 4;
  memcpy(Staging.RawHashFile, HashPath.c_str(), HashPath.size());

  const ToolStatus Status = UpdateSingleCvar(kCertificates[Index], "x");
  std::ifstream In(HashPath, std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(In), {}) != Content) kivfuzz::Broken("the hash file is only read");
  if (Status == 0 && !IsWholeHash(FirstLine(Data + 1, Size - 1)))
    kivfuzz::Broken("a certificate is written only from a whole hash");
  if (Status == 0 && !Files->HasStaged()) kivfuzz::Broken("a certificate written reaches the engine");
  FreeCvarUpdateList();
  Files->DropStaged();
  return 0;
}
