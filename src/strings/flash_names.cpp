/*
 * Names an adapter's flash part. A module's own name operation is asked first; otherwise the flash
 * ID is read and named from the handle's known part or from the flash part table. Fixed texts
 * cover an adapter with no flash and an unknown ID. Statuses are built with AdlMakeStatus and
 * compared by value with freshly made ones.
 */
#include "src/strings/flash_names.h"

#include <cstdio>
#include <cstring>

#include "src/adlflash/adlflash_serial.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Flash IDs an adapter reports when it carries no flash part.
constexpr uint16_t kNoFlashIds[] = {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};

AdlStatus FlashDoesNotExist() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_DOES_NOT_EXIST, "Flash does not exist");
}

// Copies as much of Text as fits with its terminator; a buffer of size 0 receives nothing.
void CopyTruncated(char *Buffer, uint32_t Size, const char *Text) {
  if (Size == 0) return;
  size_t length = std::strlen(Text);
  if (length > Size - 1) length = Size - 1;
  std::memcpy(Buffer, Text, length);
  Buffer[length] = '\0';
}

}  // namespace

// Name is cleared first, so it is null when a no-flash ID is rejected, before the part table is
// searched.
AdlStatus AdlLookupFlashName(uint16_t FlashId, const char **Name) {
  if (Name != nullptr) *Name = nullptr;
  for (uint16_t none : kNoFlashIds) {
    if (FlashId == none) return FlashDoesNotExist();
  }
  uint16_t id = FlashId;
  const AdlFlashPartRow *row = nullptr;
  AdlLookupFlashPart(&id, &row);
  if (Name != nullptr) *Name = row->Name;
  return ADL_SUCCESS;
}

AdlStatus AdlGetFlashName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length) {
  const AdlStatus invalid =
      AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Buffer == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetFlashName != nullptr) {
    AdlStatus answer = Handle->Operations.GetFlashName(Handle, Buffer, Length);
    // Only a not-implemented answer falls through to the generic path; any other module answer,
    // success or failure, is returned as it is.
    if (answer != AdlNotImplemented()) return answer;
  }
  const uint32_t size = *Length;
  uint16_t id = 0;
  AdlStatus result = AdlGetFlashId(Handle, &id);
  const char *name = nullptr;
  if (result == ADL_SUCCESS) {
    if (Handle->FlashInfo.PartKnown != 0) {
      name = Handle->FlashInfo.PartName;
      if (name == nullptr) result = FlashDoesNotExist();
    } else {
      result = AdlLookupFlashName(id, &name);
    }
  }
  // Length is updated only on success; the fallback texts leave it at the buffer size. An unknown
  // ID 0x1F prints "Unknown [001F]".
  if (result == ADL_SUCCESS) {
    CopyTruncated(Buffer, size, name);
    *Length = static_cast<uint32_t>(std::strlen(name));
  } else if (result == FlashDoesNotExist()) {
    CopyTruncated(Buffer, size, "No FLASH");
  } else if (result == AdlMakeStatus(ADL_SEVERITY_NOTICE, ADL_MODULE, ADL_NOTICE_FLASH_ID_UNKNOWN, "Flash ID is unknown")) {
    if (size != 0) snprintf(Buffer, size, "Unknown [%-4.4X]", static_cast<unsigned>(id));
  }
  return result;
}
