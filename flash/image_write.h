// Image file write ("-F") and verify ("-VERIFY").
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

ToolStatus WriteFileToFlash(const char *FileName, uint32_t Address, uint32_t Length);
ToolStatus VerifyFlash(const char *FileName, uint32_t Address, uint32_t Length);

// The whole file in a new buffer filled with 0xFF first; no buffer for an empty file.
ToolStatus LoadImageFile(const char *FileName, uint8_t **Buffer, uint32_t *Size);
// Settles the write length with the user; 454 when a question is answered no or quit.
ToolStatus CheckWriteLength(uint32_t Address, uint32_t *WriteLength, uint32_t FileLength, const char *FileName);
ToolStatus CompareFlashWithBuffer(const uint8_t *Buffer, uint32_t Address, uint32_t Length);
// The selected region's bytes of a full flash image (one that holds the descriptor signature at
// SignatureAddress): a new buffer, or the image itself when it already is the region's content.
// 2 when the descriptor points outside the file, names an absent region, or the file is too short.
ToolStatus CutRegionFromImage(uint8_t **Image, uint32_t *FileLength, uint32_t RegionBit, uint32_t SignatureAddress);
