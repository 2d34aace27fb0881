// The region lock of end of manufacturing: the descriptor's master access words the platform
// expects, checked and written over a copy of the descriptor read from the flash.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// The copy of the descriptor the lock works on: the first 4 KB of the flash.
inline constexpr uint32_t kDescriptorCopySize = 4096;

// A new buffer of Length bytes (a negative length: the flash the host can reach) read from the
// flash at Address; the caller frees it.
ToolStatus ReadFlashToNewBuffer(uint32_t Address, int32_t Length, uint8_t **Buffer, uint32_t *BufferLength);
// The master section's offset in the copy; 329 when the copy shows no engine region.
ToolStatus GetMasterSectionOffset(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Offset);
// Base and size of the engine region (region word 2) and the GbE region (region word 3) in the
// copy; 329 when it is absent. The size is one 4 KB block short of the region, as these routines
// always gave it; no operation uses them.
ToolStatus GetEngineRegionFromCopy(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Base, uint32_t *Size);
ToolStatus GetGbeRegionFromCopy(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Base, uint32_t *Size);

// 0 when every master word in the flash is 0 or the expected one, 353 otherwise. In verbose mode
// each differing word is printed, unless Quiet (a look ahead whose answer is only acted on).
ToolStatus CheckRegionAccess(bool Quiet = false);
// Asks whether to lock the flash regions; 454 when the user declines.
ToolStatus ConfirmRegionAccess();
// Writes the expected words, after the question unless Confirmed (it was answered yes already);
// 454 when the user declines. When the write fails, the descriptor's first 4 KB are written back
// from the copy read before it, so a failed lock leaves the descriptor as it was.
ToolStatus SetRegionAccess(bool Confirmed);
