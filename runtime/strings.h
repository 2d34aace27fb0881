// Shared prompt and timer routines.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// Whole seconds from time(), then a sub-second count that stays 0.
struct TimeStamp {
  uint32_t Seconds;
  uint32_t SubSeconds;
};

ToolStatus StartTimer(TimeStamp *Stamp);
ToolStatus GetElapsedMilliseconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Milliseconds);

// Answer: 1 yes, 2 no, 3 quit.
ToolStatus PromptYesNoQuit(const char *Question, uint8_t *Answer, int32_t AutoYes);
