// NVAR access over the HCI client.
#pragma once

#include <cstdint>

// Lists the variable names; configurable ones only when the flag is 1.
void DisplaySupportedVariables(int32_t ConfigurableOnly);
