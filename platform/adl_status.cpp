/*
 * Packs severity, module and code into one status and keeps each raised code's text in a fixed
 * 1000-row table. Rows are filled front to back and this code never clears them, so
 * AdlGetStatusText stops at the first row not marked used.
 */
#include "platform/adl_status.h"

AdlStatusTextRow AdlStatusTextRegistry[ADL_STATUS_REGISTRY_SIZE];

AdlStatus AdlMakeStatus(int32_t Severity, int32_t Module, int32_t Code, const char *Text) {
  AdlStatus Status = 0;
  if (Severity != 0 || Code != 0) {
    // Error severity 3, module 10, code 2 gives 0xC0000000 | 0x08600000 | 0x000A0000 | 2 =
    // 0xC86A0002.
    Status = (uint32_t)Severity << 30 | 0x08600000u | (uint32_t)Module << 16 | (uint32_t)Code;
  }
  // Free rows hold code 0, so a success status matches the first free row and registers nothing.
  AdlStatusTextRow *FreeRow = nullptr;
  for (AdlStatusTextRow &Row : AdlStatusTextRegistry) {
    if (FreeRow == nullptr && Row.Used == 0) {
      FreeRow = &Row;
    }
    if (Row.Code == Status) {
      return Status;
    }
  }
  if (FreeRow != nullptr) {
    FreeRow->Used = 1;
    FreeRow->Code = Status;
    FreeRow->Text = Text;
  }
  return Status;
}

const char *AdlGetStatusText(AdlStatus Status) {
  if (Status == ADL_SUCCESS) {
    return "Success";
  }
  if (Status == ADL_INVALID_PARAMETER) {
    return "A parameter was invalid";
  }
  for (const AdlStatusTextRow &Row : AdlStatusTextRegistry) {
    if (Row.Used != 1) {
      break;
    }
    if (Row.Code == Status) {
      return Row.Text;
    }
  }
  return nullptr;
}
