#include "runtime/engine_smbios.h"

// Placeholder until the SMBIOS reader of the engine records replaces this file; answers "record not found".
ToolStatus ReadFwstsFromSmbios(void *Output, uint32_t Length) {
  if (Output == nullptr || Length == 0) return 3;
  return 7;
}
