// Placeholder until the engine clients land; that work replaces this file.
#include "engine/fpf_client.h"
#include "engine/hdcp_client.h"
#include "engine/keybox_client.h"
#include "engine/nvar_client.h"
#include "engine/token_client.h"

// Each of these eight entry points ignores its arguments and returns status 45 at once, without
// opening any engine connection or printing anything.
ToolStatus ProvisionHdcpRx(const char *, const char *) { return 45; }
ToolStatus ReadHdcpRxStatus() { return 45; }
ToolStatus GetPartIdToFile(const char *) { return 45; }
ToolStatus WriteToken(const char *) { return 45; }
ToolStatus EraseToken() { return 45; }
ToolStatus ProvisionKeybox(const char *) { return 45; }
ToolStatus VerifyKeybox() { return 45; }
ToolStatus DisplaySupportedFpfs(uint32_t, uint32_t) { return 45; }
