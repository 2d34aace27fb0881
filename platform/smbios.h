// SMBIOS table access: finds the firmware's SMBIOS 2.x tables through the UEFI configuration
// table and hands out structures, either as raw copies or expanded into fixed-layout records in
// which every string reference is replaced by the string itself in a 64-byte slot.
//
// Every search takes its own copy of the entry point and of the structure table, so the library
// keeps no state between searches besides the caller's cursor. Nothing here prints, except the
// byte dump.
#pragma once

#include <cstdint>

#include "uefi/uefi.h"

// The library's own statuses: the two top bits set, 0x03 in bits 16-23, the number below.
inline constexpr EFI_STATUS SmbiosStatusStringTooLong = 0xC000000000030001ull;
inline constexpr EFI_STATUS SmbiosStatusNotFound = 0xC000000000030002ull;
inline constexpr EFI_STATUS SmbiosStatusNotExpanded = 0xC000000000030003ull;
inline constexpr EFI_STATUS SmbiosStatusNoTable = 0xC000000000030004ull;
// No memory for a copy (the firmware's EFI_BUFFER_TOO_SMALL).
inline constexpr EFI_STATUS SmbiosStatusNoMemory = EFI_BUFFER_TOO_SMALL;

// A type or handle filter of this value matches every structure; a cursor of this value starts a
// search at the table's beginning.
inline constexpr uint16_t kSmbiosAny = 0xFFFF;
inline constexpr uint16_t kSmbiosCursorStart = 0xFFFF;

inline constexpr uint32_t kSmbiosStringSlotSize = 64;

// The SMBIOS 2.x entry point as the firmware publishes it.
inline constexpr uint32_t kSmbiosEntryPointLength = 0x1F;
inline constexpr uint32_t kSmbiosEntryLengthOffset = 0x05;
inline constexpr uint32_t kSmbiosTableLengthOffset = 0x16;
inline constexpr uint32_t kSmbiosTableAddressOffset = 0x18;
inline constexpr uint32_t kSmbiosStructureCountOffset = 0x1C;

// Structure header: type, formatted length, handle.
inline constexpr uint32_t kSmbiosHeaderSize = 4;
inline constexpr uint32_t kSmbiosTypeOffset = 0;
inline constexpr uint32_t kSmbiosLengthOffset = 1;
inline constexpr uint32_t kSmbiosHandleOffset = 2;

// Keeps the boot services and the system table's console, and looks up the SMBIOS entry of the
// configuration table. 0, or SmbiosStatusNoTable when there is none or it gives no address.
EFI_STATUS SmbiosInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// A pool copy of the entry point, as many bytes as its length field says; the caller releases it
// with SmbiosFreePool. 0 when it starts with "_SM_", else SmbiosStatusNotFound (the copy is still
// given). SmbiosStatusNotFound without a copy when no entry point is known or its length is too
// short to hold the table's fields; SmbiosStatusNoMemory without a copy when the pool is empty.
EFI_STATUS SmbiosGetEntryPoint(uint8_t **Copy);

// The next structure matching the type and handle filters (kSmbiosAny: no filter), expanded when
// its type has a layout. A search by handle, or with no cursor or a cursor of kSmbiosCursorStart,
// starts at the table's beginning; otherwise at the cursor, which then receives the offset after
// the found structure, or kSmbiosCursorStart when nothing matched. A type filter whose type has no
// layout gives a raw copy and SmbiosStatusNotExpanded. Record and RecordSize must be given; the
// record is pool memory for SmbiosFreePool (null with size 0 when nothing is given).
EFI_STATUS SmbiosGetStructure(uint16_t Type, uint16_t Handle, void **Record, uint16_t *RecordSize, uint16_t *Cursor);
// The same search, always giving a raw copy of the whole structure (formatted area and strings).
EFI_STATUS SmbiosGetRawStructure(uint16_t Type, uint16_t Handle, void **Record, uint16_t *RecordSize,
                                 uint16_t *Cursor);

// Builds the expanded record of a structure whose bytes (formatted area and strings) lie in the
// Available bytes from Structure. Returns the record's size; types without a layout, and a failed
// allocation, give no record and 0. Fields beyond the formatted length read as zeros and empty
// strings.
uint16_t SmbiosExpandStructure(uint8_t Type, void **Record, const uint8_t *Structure, uint32_t Available);

// Formatted length plus the string set up to and including its double NUL. 0, or
// SmbiosStatusNotFound (size 0) when the structure does not end within the Available bytes.
EFI_STATUS SmbiosStructureSize(const uint8_t *Structure, uint16_t *Size, uint32_t Available);

// String Number of the structure into a 64-byte slot. Number 0, or one beyond the strings present,
// gives an empty slot. A string of 64 characters or more is cut to 63 with SmbiosStatusStringTooLong.
EFI_STATUS SmbiosCopyString(const uint8_t *Structure, uint8_t Number, char *Slot, uint32_t Available);

// Judged on the low 8 bits: true for 0-30, 32-39, 126 and 127.
bool SmbiosIsExpandable(uint16_t Type);

// Each byte as "%02x " on the console and through the masked debug print (load events), a line
// end after every 20 bytes and at the end. Returns 0.
EFI_STATUS SmbiosDumpBytes(const uint8_t *Data, uint32_t Count);

// Pool memory of loader data; null when the pool is empty or the library did not start.
void *SmbiosAllocatePool(UINTN Size);
void SmbiosFreePool(void *Buffer);
void SmbiosCopyMem(void *Destination, const void *Source, UINTN Count);
