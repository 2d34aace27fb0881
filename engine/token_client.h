// Token and part-id client.
#pragma once

#include "runtime/texts.h"

ToolStatus GetPartIdToFile(const char *FileName);
ToolStatus WriteToken(const char *FileName);
ToolStatus EraseToken();
