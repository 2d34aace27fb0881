// Link modes: the process-wide registry of link-mode names and the link-mode calls of the
// adapter API, which fall back to the media type when the module does not name a mode.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_LINK_MODE_NAME_ROWS 128
#define ADL_LINK_MODE_NAME_SIZE 128
// Room of the list the library hands a module that reports its supported modes.
#define ADL_SUPPORTED_LINK_MODES_ROOM 128u

#define ADL_LINK_MODE_UNKNOWN 0u
#define ADL_LINK_MODE_FIBER 1u
#define ADL_LINK_MODE_COPPER 2u
#define ADL_LINK_MODE_SERDES 4u

// Media types as the modules' GetMediaType answers them.
#define ADL_MEDIA_TYPE_COPPER 0u
#define ADL_MEDIA_TYPE_FIBER 1u
#define ADL_MEDIA_TYPE_SERDES 3u

struct AdlLinkModeNameRow {
  uint8_t Used;
  uint32_t Code;
  char Name[ADL_LINK_MODE_NAME_SIZE];
};

// Filled from the first row, never cleared while the library runs.
extern AdlLinkModeNameRow AdlLinkModeNameRegistry[ADL_LINK_MODE_NAME_ROWS];

// Keeps the first name a code is given; a full registry drops the registration. Answers the code.
uint32_t AdlRegisterLinkModeName(uint32_t Code, const char *Name);
// The registered name, or null.
const char *AdlGetLinkModeName(uint32_t Code);

// 0 ("Unknown") for an invalid handle or a mode neither the module nor the media type names.
uint32_t AdlGetLinkMode(AdlAdapterHandle *Handle);
AdlStatus AdlSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code);
// Count: on entry the room of Codes (null: none), on return the module's count of modes.
AdlStatus AdlGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count);
