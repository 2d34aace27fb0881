// HDCP receiver client.
#pragma once

#include "runtime/texts.h"

ToolStatus ProvisionHdcpRx(const char *KeyFile, const char *CertFile);
ToolStatus ReadHdcpRxStatus();
