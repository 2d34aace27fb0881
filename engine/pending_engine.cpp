// Placeholder until the engine disable request is built with the engine clients; the integrator
// deletes this file. An engine that needs no disable, or is disabled already, is answered as the
// real request would answer it; any other engine cannot be disabled yet, so the write that needs
// it stops with 63 ("Operation is not supported").
#include "engine/engine_disable.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"

ToolStatus DisableQx(int32_t PrintFlag, int32_t) {
  if (PrintFlag) PrintWithLevel(1, "%s", "Disabling the QX \n");
  const ToolStatus State = CheckEngineDisableState();
  if (State == 394 || State == 395) return State;
  PrintWithLevel(3, "%s", "\nThe QX cannot be disabled by this build of the tool.\n");
  return 63;
}
