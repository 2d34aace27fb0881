// Engine disable and reset requests to the engine's HCI client.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Asks the running engine to disable itself and watches the firmware status registers until it
// reports the disabled state: 369 when it did. AutoYes answers the recovery-mode question.
ToolStatus DisableQx(int32_t PrintFlag, int32_t AutoYes);
// Asks the engine to reset; 0 when the request was sent. The connection stays open: the caller
// resets the platform right afterwards.
ToolStatus ResetQx(int32_t PrintFlag);
