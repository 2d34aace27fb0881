// Stand-in for the SMBIOS reader of the engine records until it is built.
#include "runtime/engine_smbios.h"

// Placeholder: replaced by the SMBIOS reader; answers "record not found".
ToolStatus ReadFwstsFromSmbios(void *Output, uint32_t Length) {
  if (Output == nullptr || Length == 0) return 3;
  return 7;
}
