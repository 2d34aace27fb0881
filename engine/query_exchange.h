// The one exchange every engine query makes (firmware-update, remote-management and the HCI
// data item): connect to the client on its record of the query connection table, check the
// client's maximum message length against what the query reads, send one request, read one
// reply into a zeroed buffer of that length, disconnect. Failures print their report at the
// error level: message 84 with the number, then the error's text.
#pragma once

#include <cstdint>

#include "engine/zubi_transport.h"
#include "runtime/texts.h"

// On success *Reply holds the client's maximum message length of bytes (at least Minimum, zero
// past what arrived) and *ReplyLength what arrived; the caller frees *Reply. A failed connect,
// send or read reports CommunicationError and returns the transport's status; an empty reply
// reports and returns CommunicationError; 43 a client maximum below Minimum; 25 no memory.
ToolStatus QueryExchange(ZubiClientIndex Client, ToolStatus CommunicationError, const uint8_t *Request,
                         uint32_t RequestLength, uint32_t Minimum, uint8_t **Reply, uint32_t *ReplyLength);

// Message 84 with the number, then the text, both at the error level.
void ReportQueryError(ToolStatus Error);
