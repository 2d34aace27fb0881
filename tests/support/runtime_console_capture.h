// The console capture of tests of the layers below the flash code: their globals go back when
// the capture ends, and the test program links no flash code.
#pragma once

#include "tests/support/console_capture_basic.h"
#include "tests/support/runtime_globals.h"

namespace testing_support {
using RuntimeConsoleCapture = BasicConsoleCapture<RuntimeGlobals>;
}  // namespace testing_support
