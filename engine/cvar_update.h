// The CVAR update engine: the value rules by FOV id that turn pending updates into the bytes the
// engine stores, the certificate record, the manufacturing-mode-done byte and the CVAR list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/texts.h"

// Operations of ReadOrSetMfgModeDone.
inline constexpr int32_t kMfgModeDoneRead = 1;
inline constexpr int32_t kMfgModeDoneSet = 16;
// Values of the manufacturing-mode-done byte.
inline constexpr uint8_t kMfgModeUnlocked = 0;
inline constexpr uint8_t kMfgModeLocked = 1;
inline constexpr uint8_t kMfgModeAlreadyUpdated = 255;

inline constexpr const char *kMfgModeDoneName = "QXManufacturingModeDone";

// Operation 1 reads the byte into State; operation 16 sets it when State holds 0. 0, 360 (a byte
// other than 0, 1 or 255), 361 (already locked), 357 (another operation), 2 (no State) or the
// status of the variable calls.
ToolStatus ReadOrSetMfgModeDone(int32_t Operation, uint8_t *State);
