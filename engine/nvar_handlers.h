// Value handlers for packed and structured values: bit fields of policy words, the parts of a
// certificate hash record, GUID, verified-boot profile, opt-in policy, GPIO pins and IP address.
// Each derives the part its row stands for and hands it to the generic handler.
#pragma once

#include <cstdint>

#include "engine/nvar_table.h"

#define KIV_NVAR_HANDLER(Name)                                                                            \
  int32_t Name(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument, \
               int32_t ArgumentLength)

// Bit fields of the 32-bit word at the start of the value.
KIV_NVAR_HANDLER(NvarBit0Of32Handler);
KIV_NVAR_HANDLER(NvarBit2Of32Handler);
KIV_NVAR_HANDLER(NvarBit4Of32Handler);
KIV_NVAR_HANDLER(NvarBit12Of32Handler);
KIV_NVAR_HANDLER(NvarBit16Of32Handler);
KIV_NVAR_HANDLER(NvarBit18Of32Handler);
KIV_NVAR_HANDLER(NvarBit20Of32Handler);
KIV_NVAR_HANDLER(NvarBit21Of32Handler);
KIV_NVAR_HANDLER(NvarBit29Of32Handler);
KIV_NVAR_HANDLER(NvarBit31Of32Handler);
// Bit fields of the 16-bit word at the start of the value; "Not" gives 1 when the bit is clear.
KIV_NVAR_HANDLER(NvarBit0Of16Handler);
KIV_NVAR_HANDLER(NvarBit1Of16Handler);
KIV_NVAR_HANDLER(NvarBit3Of16Handler);
KIV_NVAR_HANDLER(NvarNotBit1Of16Handler);
KIV_NVAR_HANDLER(NvarNotBit2Of16Handler);
KIV_NVAR_HANDLER(NvarBits0To1Of16Handler);
KIV_NVAR_HANDLER(NvarBits2To5Of16Handler);

KIV_NVAR_HANDLER(CertActiveHandler);
KIV_NVAR_HANDLER(CertFriendlyNameHandler);
KIV_NVAR_HANDLER(CertStreamHandler);
KIV_NVAR_HANDLER(CertHashEntryHandler);
KIV_NVAR_HANDLER(GuidNvarHandler);
KIV_NVAR_HANDLER(KestrumProfileHandler);
KIV_NVAR_HANDLER(OptInPolicyHandler);
KIV_NVAR_HANDLER(GpioNvarHandler);
KIV_NVAR_HANDLER(NfcGpioSelectHandler);
KIV_NVAR_HANDLER(IpAddressHandler);

#undef KIV_NVAR_HANDLER

// Certificate hash record, the value of every certificate row.
inline constexpr uint32_t kCertRecordSize = 99;
inline constexpr uint32_t kCertFlagsAt = 0;
inline constexpr uint8_t kCertActiveBit = 1u << 1;
inline constexpr uint32_t kCertFriendlyNameAt = 1;
inline constexpr uint32_t kCertFriendlyNameMax = 32;
inline constexpr uint32_t kCertFriendlyNameLengthAt = 33;
inline constexpr uint32_t kCertAlgorithmAt = 34;
inline constexpr uint32_t kCertStreamAt = 35;
// Hash length of an algorithm index; 0 for an index outside the table.
uint32_t CertHashLength(uint32_t AlgorithmIndex);

// GPIO pin record of the "GPIO" rows.
inline constexpr uint32_t kGpioPinRecordSize = 20;
inline constexpr uint32_t kGpioFunctionNfcReset = 0;
inline constexpr uint32_t kGpioFunctionNfcInterrupt = 1;
inline constexpr uint32_t kGpioFunctionNfcDownload = 8;
inline constexpr uint32_t kGpioGroupCount = 11;
inline constexpr uint32_t kGpioPinNameCapacity = 255;
// The pin names "GPP_A_0" ... "GPD_11", each with its index as value byte.
extern ValueNameEntry GpioPinNameTable[kGpioPinNameCapacity];
// Fills the pin-name table; gives the number of names written.
uint32_t BuildGpioPinNames();

// IP address record.
inline constexpr uint32_t kIpRecordSize = 18;
inline constexpr uint16_t kAddressFamilyIpv4 = 2;
inline constexpr uint16_t kAddressFamilyIpv6 = 28;

uint32_t GetGpioPinRecordSize();
uint32_t GetFixedTypeCode();
