// Flash block write and erase: byte ranges turned into erase-block work on the SPI flash, keeping
// every byte outside the range, skipping blocks that already hold the data.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

ToolStatus WriteBufferToFlash(const uint8_t *Data, uint32_t Address, uint32_t Length, int32_t ShowProgress);
ToolStatus EraseAddress(uint32_t Address, uint32_t Length);
ToolStatus EraseWholeFlash();

ToolStatus ReadFlashData(uint32_t Address, uint8_t *Buffer, uint32_t Length, int32_t ShowProgress);
ToolStatus EraseBlocks(uint32_t Start, uint32_t Count, uint32_t BlockSize, int32_t ShowProgress);
ToolStatus ProgramBlocks(uint32_t Start, uint32_t Count, const uint8_t *Data, uint32_t BlockSize,
                         int32_t ShowProgress);
ToolStatus WritePartialBlock(uint32_t Address, const uint8_t *Data, uint32_t DataLength, uint32_t BlockSize,
                             int32_t ShowProgress, uint32_t *Covered);
ToolStatus ErasePartialBlock(uint32_t BlockAddress, uint32_t From, uint32_t To);
// The PDR warning and question before a write or an erase; 454 when the user declines.
ToolStatus CheckPdrOverlap(uint32_t Address, uint32_t Length);

// Message 84 and the error's text, formatted with the arguments, at level 3; with UnlessLast an
// error equal to the last one reported stays quiet. The error becomes the last one either way.
void ReportFlashError(int32_t UnlessLast, ToolStatus Number, ...);
// The same with the text shown as it stands, never used as a format: for errors passed up from
// the driver, whose texts this caller cannot know to take no argument.
void ReportFlashErrorText(int32_t UnlessLast, ToolStatus Number);
// PromptYesNoQuit with the run's -Y answer; true only for yes.
bool ConfirmWithUser(const char *Question);
