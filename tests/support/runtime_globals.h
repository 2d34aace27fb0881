// The globals of the layers below the flash code (platform, runtime, image entry) as a fresh run
// finds them: a fixture that holds a RuntimeGlobals puts them back, the console's print state
// included, when its test ends. Tests of those layers hold this one and so link no flash code.
#pragma once

#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"
#include "uefi/entry.h"

namespace testing_support {

class RuntimeGlobals {
 public:
  RuntimeGlobals() = default;
  ~RuntimeGlobals() { ResetPrintStateForTests(); }
  RuntimeGlobals(const RuntimeGlobals &) = delete;
  RuntimeGlobals &operator=(const RuntimeGlobals &) = delete;

 private:
  PlatformGlobals platform_layer_;
  Restore<uint32_t> verbose_option_{VerboseOption};
  Restore<uint32_t> page_option_{PageOption};
  Restore<decltype(VerboseLogFileName)> verbose_log_name_{VerboseLogFileName};
  Restore<PlatformInfoRecord> platform_{PlatformInfo};
  Restore<EFI_HANDLE> image_handle_{gImageHandle};
  Restore<EFI_SYSTEM_TABLE *> system_table_{gST};
  Restore<EFI_BOOT_SERVICES *> boot_services_{gBS};
  Restore<EFI_RUNTIME_SERVICES *> runtime_services_{gRT};
};

}  // namespace testing_support
