// The FOV file: the base file listing every listed CVAR with its current value, and the reader
// that turns an edited file into pending CVAR updates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/texts.h"

inline constexpr uint32_t kCertificateCount = 3;
inline constexpr uint32_t kFriendlyNameLength = 32;
inline constexpr uint32_t kRawHashFileLength = 96;
// Staging Flags bits.
inline constexpr uint8_t kCertificateStagedCleared = 0x01;
inline constexpr uint8_t kCertificateIsActive = 0x02;

struct OemCertificateRecord {
  uint8_t Flags;
  char FriendlyName[kFriendlyNameLength];
  uint8_t FriendlyNameLength;
  uint8_t HashAlgorithm;
  uint8_t Unused[83];
  char RawHashFile[kRawHashFileLength];
};

// One record per "OEMCustomCert1" to "OEMCustomCert3", filled by the reader.
extern OemCertificateRecord OemCertificateStaging[kCertificateCount];

inline constexpr int32_t kFovOpenRead = 0;
inline constexpr int32_t kFovOpenWrite = 1;

ToolStatus OpenFovFile(const char *Path, int32_t Mode);
void CloseFovFile();
ToolStatus WriteFovFile(const char *Path);
// Builds CvarUpdateList; the caller applies it on 0 and frees it otherwise.
ToolStatus ReadFovFile(const char *Path);
void ReadFovKeyText(const char *Path, const char *Key, char *Out, size_t Size);
int ReadFovKeyNumber(const char *Path, const char *Key, long *Out);
int ReadFovKeyByte(const char *Path, const char *Key, uint8_t *Out);
void FormatInGroupsOfFour(const char *Text, size_t Length, char *Buffer, size_t Size);
