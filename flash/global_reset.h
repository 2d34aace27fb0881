// Global reset of the platform.
#pragma once

#include "runtime/texts.h"

ToolStatus GlobalReset();
