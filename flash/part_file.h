// The flash part definition file.
#pragma once

#include "runtime/texts.h"

ToolStatus LoadFlashPartFile(const char *FileName);
void FreeFlashPartList();
