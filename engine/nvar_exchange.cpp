// Placeholder until the engine transport lands: every file message fails as a transport that
// cannot find the engine would.
#include "engine/nvar_client.h"

namespace {
constexpr ToolStatus kNotSupported = 45;
}

ToolStatus ReadNvarFile(NvarSupportEntry *, uint8_t, uint8_t *, uint16_t, uint16_t *, int32_t *, int32_t) {
  return kNotSupported;
}
ToolStatus GetNvarAttribute(NvarSupportEntry *, uint8_t *) { return kNotSupported; }
ToolStatus SetNvarFile(NvarSupportEntry *, uint8_t, const uint8_t *, uint16_t, int32_t *) { return kNotSupported; }
ToolStatus CommitNvars(int32_t *) { return kNotSupported; }
