// The gigabit module's EEPROM support: the routines the rest of the module calls.
#pragma once

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Settles the EEPROM address width in the NVM control register after a reset; answers "Not
// Implemented" until EEPROM detection is built (the reset goes on without it).
AdlStatus _AdlGavraFixEecdAddressWidth(AdlAdapterHandle *Handle);
