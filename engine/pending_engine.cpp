// Placeholder until the engine clients land; that work replaces this file.
#include "engine/engine_disable.h"
#include "engine/fpf_client.h"
#include "engine/hdcp_client.h"
#include "engine/keybox_client.h"
#include "engine/nvar_client.h"
#include "engine/token_client.h"
#include "runtime/fw_status.h"

ToolStatus ProvisionHdcpRx(const char *, const char *) { return 45; }
ToolStatus ReadHdcpRxStatus() { return 45; }
ToolStatus GetPartIdToFile(const char *) { return 45; }
ToolStatus WriteToken(const char *) { return 45; }
ToolStatus EraseToken() { return 45; }
// Placeholder until the engine disable request lands with the engine clients. An engine that needs no
// disable, or is disabled already, gets the request's own answer; any other cannot be disabled yet (45).
ToolStatus DisableQx(int32_t, int32_t) {
  const ToolStatus State = CheckEngineDisableState();
  if (State == 394 || State == 395) return State;
  return 45;
}
ToolStatus ProvisionKeybox(const char *) { return 45; }
ToolStatus VerifyKeybox() { return 45; }
ToolStatus DisplaySupportedFpfs(uint32_t, uint32_t) { return 45; }
