// The part file and the binary table of known VSCC values, loaded from any bytes: no crash, no
// access out of bounds, and a part list that loads has every field in its range.
#include <cstdint>
#include <cstdio>
#include <string>

#include "flash/part_file.h"
#include "fuzz/fuzz_support.h"

namespace {
std::string TextPath, TablePath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  kivfuzz::Machine();
  const std::string Dir = kivfuzz::ScratchDirectory("part");
  TextPath = Dir + "/chipdefs.txt";
  TablePath = Dir + "/vsccommn.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The first byte picks the reader: odd for the binary table, even for the text file.
  if (Size == 0) return 0;
  const std::string &Path = (Data[0] & 1) ? TablePath : TextPath;
  FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) return 0;
  std::fwrite(Data + 1, 1, Size - 1, File);
  std::fclose(File);

  const ToolStatus Status = LoadFlashPartFile(Path.c_str());
  if (Status == 0 && !(Data[0] & 1)) {
    for (uint32_t Index = 0; Index < PartListCount; ++Index) {
      const FlashPartDef &Part = PartList[Index];
      if (Part.EraseSize != 256 && Part.EraseSize != 4096 && Part.EraseSize != 65536) kivfuzz::Broken("erase size");
      if (Part.WriteGranularity != 1 && Part.WriteGranularity != 64) kivfuzz::Broken("write granularity");
      if (Part.WriteStatusEnable > 1) kivfuzz::Broken("write-status enable");
      if (Part.Size == 0) kivfuzz::Broken("size");
      if ((Part.JedecId & 0xFF000000u) != 0xE0000000u) kivfuzz::Broken("identifier marker");
    }
  }
  FreeFlashPartList();
  SpiUnloadVsccTables();
  std::remove(Path.c_str());
  return 0;
}
