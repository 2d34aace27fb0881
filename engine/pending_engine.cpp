// Placeholder until the engine clients land; that work replaces this file.
#include "engine/fpf_client.h"
#include "engine/nvar_client.h"

ToolStatus DisplaySupportedFpfs(uint32_t, uint32_t) { return 45; }
