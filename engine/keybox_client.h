// Keybox client.
#pragma once

#include "runtime/texts.h"

ToolStatus ProvisionKeybox(const char *FileName);
ToolStatus VerifyKeybox();
