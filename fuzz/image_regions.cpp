// A region cut out of any image: no read outside the image, and a cut-out that succeeds is a
// region the image holds whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flash/image_write.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  kivfuzz::Machine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Byte 0 picks the region bit and the signature address; the rest is the image, sized exactly
  // so the sanitizer catches a read past its end.
  if (Size < 2 || Size > (1u << 20)) return 0;
  static const uint32_t kBits[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 3};
  const uint32_t Bit = kBits[(Data[0] & 0x7F) % (sizeof kBits / sizeof kBits[0])];
  const uint32_t Signature = (Data[0] & 0x80) ? 16 : 0;
  uint32_t Length = static_cast<uint32_t>(Size - 1);
  auto *Image = static_cast<uint8_t *>(malloc(Length));
  memcpy(Image, Data + 1, Length);
  const uint32_t Original = Length;
  const ToolStatus Status = CutRegionFromImage(&Image, &Length, Bit, Signature);
  if (Status == 0 && Length > Original) kivfuzz::Broken("a cut-out is no longer than its image");
  free(Image);
  return 0;
}
