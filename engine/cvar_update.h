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

// Size of the certificate record buffer; the record written is 35 + the hash length.
inline constexpr uint32_t kCertificateRecordSize = 214;
inline constexpr uint32_t kCertificateHashAt = 35;

struct CvarUpdate;

// Checks, converts and writes every pending update of CvarUpdateList, then frees the list. 2 for
// an empty list; the status of the first update that fails its checks (reported, the walk stops);
// else the status of the last update handled.
ToolStatus ApplyCvarUpdates();
// Writes the certificate of the update from its staging record; Path is the staging RawHashFile
// text, a hash file's name or the hash itself.
ToolStatus UpdateCertificateCvar(const CvarUpdate *Update, const char *Path);
// Builds CvarUpdateList with every CVAR and its current value and shows it in verbose mode. The
// caller frees the list.
ToolStatus ReadAllCvars();
// The CVAR list, after checking that the host may read the engine region; 318 when it may not.
ToolStatus ListCvarsWithRegionCheck();

// The comma-separated field at *Position of Text: Size 4 into Number, 2 into Word, any other size
// a field of exactly 2 x Size hex digits into Bytes. 1 on success, 0 otherwise (0 also at a line
// feed, which ends the fields; Position then stays on it).
int32_t ParseCommaSeparatedField(char *Text, uint32_t *Position, uint32_t *Number, uint16_t *Word, uint8_t *Bytes,
                                 uint32_t Size);
// Index of the last C in the first Length bytes of Data, or 0.
uint32_t FindLastChar(const uint8_t *Data, uint32_t Length, uint8_t C);
