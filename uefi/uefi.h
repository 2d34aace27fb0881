// The one door to the UEFI types, GUIDs and protocol layouts. gnu-efi's headers carry no
// extern "C" guards, so they are wrapped here and nowhere else.
#pragma once

extern "C" {
#include <efi.h>
}
