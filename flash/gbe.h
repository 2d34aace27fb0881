// GbE preservation: the board's own MAC address and subsystem IDs kept across a GbE write, and
// the checksum word of every valid GbE bank a write touches recomputed, both in the image buffer.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// Byte offsets within a GbE bank; words are little-endian.
constexpr uint32_t kGbeMacOffset = 0;
constexpr uint32_t kGbeMacLength = 6;
constexpr uint32_t kGbeIdsOffset = 22;
constexpr uint32_t kGbeIdsLength = 4;
constexpr uint32_t kGbeValidityOffset = 39;
constexpr uint32_t kGbeChecksumOffset = 126;
constexpr uint32_t kGbeHeaderLength = 128;
constexpr uint16_t kGbeChecksumTarget = 0xBABA;

// The validity byte marks a bank valid when it is not 0xFF and its bits 7-6 are 10.
bool GbeBankValid(uint8_t ValidityByte);
uint16_t ComputeGbeChecksum(const uint16_t *Words, uint32_t Count, uint16_t Target);
// Image holds the bytes of flash addresses [Address, Address + Length).
ToolStatus SaveGbeMacAndIds(uint8_t *Image, uint32_t Address, uint32_t Length);
// May replace *Image by a longer buffer (the old one is freed) and move *Address back.
ToolStatus UpdateGbeChecksums(uint8_t **Image, uint32_t *Address, uint32_t *Length);
