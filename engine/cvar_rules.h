// The value checks of the CVAR update: password rule, configuration-server addresses, host and
// domain names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/texts.h"

inline constexpr uint16_t kAddressFamilyIpv4 = 2;
inline constexpr uint16_t kAddressFamilyIpv6 = 28;
inline constexpr uint32_t kIpv4AddressBytes = 4;
inline constexpr uint32_t kIpv6AddressBytes = 16;

// 0, or 355 when the text does not meet the password criteria.
ToolStatus CheckPasswordRules(const char *Text);
// Family 2 fills the first 4 bytes of Address, family 28 all 16; 0 on success.
int32_t ParseIpAddress(uint16_t Family, const char *Text, uint8_t *Address);
// 1 when valid, 0 when not.
int32_t CheckHostName(const char *First, const char *Last);
int32_t CheckDomainName(const char *Text, size_t Length);
