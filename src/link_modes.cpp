/*
 * Maps link-mode codes to names in one registry shared by all handles, and answers, lists and sets
 * an adapter's link mode through its module. AdlGetLinkMode registers a name for each code its
 * media-type fallback returns. AdlGetSupportedLinkModes copies the module's list only when the
 * caller's count matches it. AdlSetLinkMode relies on that mismatch to learn the count before
 * fetching the list.
 */
#include "src/link_modes.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/devicegen_i.h"
#include "src/service_status.h"

AdlLinkModeNameRow AdlLinkModeNameRegistry[ADL_LINK_MODE_NAME_ROWS];

// Registration never replaces anything: an existing code keeps its first name, and a full registry
// drops the new one. Code is returned in every case, so callers can register inline. Names are cut
// to ADL_LINK_MODE_NAME_SIZE - 1 characters.
uint32_t AdlRegisterLinkModeName(uint32_t Code, const char *Name) {
  AdlLinkModeNameRow *free_row = nullptr;
  for (AdlLinkModeNameRow &row : AdlLinkModeNameRegistry) {
    if (row.Used == 0) {
      if (free_row == nullptr) free_row = &row;
    } else if (row.Code == Code) {
      return Code;
    }
  }
  if (free_row != nullptr) {
    free_row->Used = 1;
    free_row->Code = Code;
    free_row->Name[0] = '\0';
    if (Name != nullptr) {
      std::strncpy(free_row->Name, Name, ADL_LINK_MODE_NAME_SIZE - 1);
      free_row->Name[ADL_LINK_MODE_NAME_SIZE - 1] = '\0';
    }
  }
  return Code;
}

const char *AdlGetLinkModeName(uint32_t Code) {
  for (const AdlLinkModeNameRow &row : AdlLinkModeNameRegistry) {
    // The first free row ends the search, because registration in this file always fills the
    // lowest free row.
    if (row.Used == 0) break;
    if (row.Code == Code) return row.Name;
  }
  return nullptr;
}

uint32_t AdlGetLinkMode(AdlAdapterHandle *Handle) {
  AdlRegisterLinkModeName(ADL_LINK_MODE_UNKNOWN, "Unknown");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_LINK_MODE_UNKNOWN;
  if (Handle->Operations.GetLinkMode != nullptr) {
    const uint32_t code = Handle->Operations.GetLinkMode(Handle);
    // A module answer of unknown counts as no answer, and the media type decides instead.
    if (code != ADL_LINK_MODE_UNKNOWN) return code;
  }
  switch (AdlGetMediaType(Handle)) {
    case ADL_MEDIA_TYPE_COPPER:
      return AdlRegisterLinkModeName(ADL_LINK_MODE_COPPER, "Copper");
    case ADL_MEDIA_TYPE_FIBER:
      return AdlRegisterLinkModeName(ADL_LINK_MODE_FIBER, "Fiber");
    case ADL_MEDIA_TYPE_SERDES:
      return AdlRegisterLinkModeName(ADL_LINK_MODE_SERDES, "SerDes");
    default:
      return ADL_LINK_MODE_UNKNOWN;
  }
}

AdlStatus AdlGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count) {
  // Count is checked before the handle, so a null count reports not enough space even on a bad
  // handle.
  if (Count == nullptr) return _AdlNotEnoughSpace();
  const AdlStatus invalid = _AdlInvalidHandleStatus();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  const uint32_t wanted = *Count;
  // The module learns how much room the list has, so it never has a reason to overrun it.
  uint32_t list[ADL_SUPPORTED_LINK_MODES_ROOM] = {};
  *Count = ADL_SUPPORTED_LINK_MODES_ROOM;
  if (Handle->Operations.GetSupportedLinkModes == nullptr) {
    *Count = 0;
    return AdlNotImplemented();
  }
  const AdlStatus status = Handle->Operations.GetSupportedLinkModes(Handle, list, Count);
  if (status != ADL_SUCCESS) return status;
  if (*Count > ADL_SUPPORTED_LINK_MODES_ROOM) return _AdlNotEnoughSpace();
  // The list is copied only when the caller asked for exactly the module's count. Asking for 0
  // when the module has 4 sets *Count to 4 and reports not enough space; a second call asking for
  // 4 copies them.
  if (*Count != wanted || Codes == nullptr) return _AdlNotEnoughSpace();
  std::memcpy(Codes, list, *Count * sizeof(uint32_t));
  return ADL_SUCCESS;
}

AdlStatus AdlSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code) {
  const AdlStatus invalid = _AdlInvalidHandleStatus();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (AdlGetLinkMode(Handle) == Code) return ADL_SUCCESS;
  uint32_t count = 0;
  // This first pass only learns the count, so its not-enough-space answer is expected.
  AdlStatus status = AdlGetSupportedLinkModes(Handle, nullptr, &count);
  if (status != ADL_SUCCESS && status != _AdlNotEnoughSpace()) return status;
  if (count > ADL_SUPPORTED_LINK_MODES_ROOM) return _AdlNotEnoughSpace();
  // One code more than reported, so a module that reports none still gets a list to fill.
  uint32_t *codes = static_cast<uint32_t *>(AdlOsAllocateMemory((count + 1) * sizeof(uint32_t), __FILE__, __LINE__));
  if (codes == nullptr) return _AdlResourceAllocationFailed();
  status = AdlGetSupportedLinkModes(Handle, codes, &count);
  bool listed = false;
  if (status == ADL_SUCCESS) {
    for (uint32_t i = 0; i < count; ++i) listed = listed || codes[i] == Code;
  }
  // When Code is not in the list, the module is not asked to set it and the listing status is
  // returned.
  if (listed) {
    status = Handle->Operations.SetLinkMode != nullptr ? Handle->Operations.SetLinkMode(Handle, Code) : AdlNotImplemented();
  }
  AdlOsFreeMemory(codes, __FILE__, __LINE__);
  return status;
}
