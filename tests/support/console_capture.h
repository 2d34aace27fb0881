// The console capture of tests that drive the tool's flash code: every global of the tool goes
// back when the capture ends.
#pragma once

#include "tests/support/console_capture_basic.h"
#include "tests/support/system_globals.h"

namespace testing_support {
using ConsoleCapture = BasicConsoleCapture<SystemGlobals>;
}  // namespace testing_support
