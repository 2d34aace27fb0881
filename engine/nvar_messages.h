// The four MCA file messages of the HCI client, built and judged byte by byte, apart from the
// exchanges that carry them.
#pragma once

#include <cstdint>

#include "engine/nvar_client.h"

// Request builders; each fills the whole request (zeroed first) and gives its length.
uint32_t BuildNvarAttributeRequest(const NvarSupportEntry *Row, uint8_t *Request);
uint32_t BuildNvarReadRequest(const NvarSupportEntry *Row, uint8_t Flags, uint8_t *Request);
// The n data bytes of a SET_FILE: the rule record and the value for a rule row, the value length
// for text rows and rows that write only their length, else the engine file's size when known.
uint32_t NvarSetDataSize(const NvarSupportEntry *Row, uint16_t Length, uint32_t FileSize);
// Fills the 77-byte head and the n data bytes; a value shorter than n is zero-filled.
void BuildNvarSetRequest(const NvarSupportEntry *Row, uint8_t Flags, const uint8_t *Value, uint16_t Length,
                         uint32_t DataSize, uint8_t *Request);
uint32_t BuildNvarCommitRequest(uint8_t *Request);

// The engine status of a reply to a READ_FILE or SET_FILE: its Result when it answers the
// command, else kEngineNoValidReply.
int32_t NvarReplyStatus(const uint8_t *Reply, uint8_t Command);
// Result mappings of the messages.
ToolStatus MapNvarReadStatus(int32_t EngineStatus);
ToolStatus MapNvarSetStatus(int32_t EngineStatus);
ToolStatus MapNvarAttributeStatus(int32_t EngineStatus);
// 0 also for a reset request, which sets the flag.
ToolStatus MapNvarCommitStatus(int32_t EngineStatus, int32_t *ResetRequired);
