// The value checks of the CVAR update.
#include "engine/cvar_rules.h"

#include <cstring>

namespace {

constexpr ToolStatus kStatusPasswordRules = 355;
constexpr int32_t kStatusBadFamily = 3;
constexpr size_t kPasswordMin = 8;
constexpr size_t kPasswordMax = 32;
constexpr size_t kLabelMax = 63;
constexpr size_t kDomainMax = 192;
constexpr uint32_t kIpv4PartMax = 255;
constexpr uint32_t kIpv6GroupMax = 0xFFFF;
constexpr uint32_t kIpv6Groups = 8;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsUpper(char C) { return C >= 'A' && C <= 'Z'; }
bool IsLower(char C) { return C >= 'a' && C <= 'z'; }
bool IsAlnum(char C) { return IsDigit(C) || IsUpper(C) || IsLower(C); }
bool IsSpecial(char C) {
  // ASCII punctuation is the four printable ranges around the digits and letters, e.g. '!' (33) to
  // '/' (47) and '{' (123) to '~' (126); space (32) is not special.
  return (C >= 33 && C <= 47) || (C >= 58 && C <= 64) || (C >= 91 && C <= 96) || (C >= 123 && C <= 126);
}
int HexValue(char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

int32_t ParseIpv4(const char *Text, uint8_t *Address) {
  const char *P = Text;
  for (uint32_t Part = 0; Part < kIpv4AddressBytes; ++Part) {
    if (Part > 0) {
      if (*P != '.') return 1;
      ++P;
    }
    if (!IsDigit(*P)) return 1;
    if (*P == '0' && IsDigit(P[1])) return 1;  // no leading zero
    uint32_t Value = 0;
    while (IsDigit(*P)) {
      Value = Value * 10 + static_cast<uint32_t>(*P - '0');
      // Checked after every digit, so a long run of digits fails before Value can overflow.
      if (Value > kIpv4PartMax) return 1;
      ++P;
    }
    Address[Part] = static_cast<uint8_t>(Value);
  }
  return *P == '\0' ? 0 : 1;
}

// Parses the groups of one side of "::" into Groups; false on a bad group or separator.
bool ParseGroups(const char *Begin, const char *End, uint16_t *Groups, uint32_t *Count) {
  *Count = 0;
  // An empty side, such as the head of "::1", gives zero groups.
  if (Begin == End) return true;
  const char *P = Begin;
  while (true) {
    uint32_t Value = 0;
    const char *Start = P;
    while (P < End && HexValue(*P) >= 0) {
      Value = Value * 16 + static_cast<uint32_t>(HexValue(*P));
      if (Value > kIpv6GroupMax) return false;
      ++P;
    }
    // An empty group, as in a doubled ':', or a ninth group fails.
    if (P == Start || *Count >= kIpv6Groups) return false;
    Groups[(*Count)++] = static_cast<uint16_t>(Value);
    if (P == End) return true;
    // A ':' just before End would leave an empty last group, so it is refused here.
    if (*P != ':' || P + 1 == End) return false;
    ++P;
  }
}

int32_t ParseIpv6(const char *Text, uint8_t *Address) {
  const char *End = Text + strlen(Text);
  const char *Gap = strstr(Text, "::");
  uint16_t Head[kIpv6Groups] = {};
  uint16_t Tail[kIpv6Groups] = {};
  uint32_t HeadCount = 0;
  uint32_t TailCount = 0;
  if (Gap != nullptr) {
    // A second "::" or a ":::" is refused.
    if (strstr(Gap + 2, "::") != nullptr || Gap[2] == ':') return 1;
    if (!ParseGroups(Text, Gap, Head, &HeadCount) || !ParseGroups(Gap + 2, End, Tail, &TailCount)) return 1;
    // The gap must stand for at least one group, so eight explicit groups plus "::" fail.
    if (HeadCount + TailCount >= kIpv6Groups) return 1;
  } else {
    // Without a gap, exactly eight groups are needed.
    if (!ParseGroups(Text, End, Head, &HeadCount) || HeadCount != kIpv6Groups) return 1;
  }
  uint16_t Groups[kIpv6Groups] = {};
  for (uint32_t i = 0; i < HeadCount; ++i) Groups[i] = Head[i];
  // Tail groups are right-aligned: "fe80::1" gives Head {0xfe80}, Tail {1} and Groups
  // {0xfe80,0,0,0,0,0,0,1}.
  for (uint32_t i = 0; i < TailCount; ++i) Groups[kIpv6Groups - TailCount + i] = Tail[i];
  for (uint32_t i = 0; i < kIpv6Groups; ++i) {
    // Each group is stored big-endian as two bytes, 16 bytes in all.
    Address[2 * i] = static_cast<uint8_t>(Groups[i] >> 8);
    Address[2 * i + 1] = static_cast<uint8_t>(Groups[i] & 0xFF);
  }
  return 0;
}

// One DNS label: 1..63 alphanumerics or hyphens that neither start nor end with a hyphen.
bool IsLabel(const char *Text, size_t Length) {
  if (Length < 1 || Length > kLabelMax) return false;
  if (!IsAlnum(Text[0]) || !IsAlnum(Text[Length - 1])) return false;
  for (size_t i = 1; i + 1 < Length; ++i) {
    if (!IsAlnum(Text[i]) && Text[i] != '-') return false;
  }
  return true;
}

}  // namespace

ToolStatus CheckPasswordRules(const char *Text) {
  if (Text == nullptr) return kStatusPasswordRules;
  const size_t Length = strlen(Text);
  // 8..32 characters.
  if (Length < kPasswordMin || Length > kPasswordMax) return kStatusPasswordRules;
  bool Digit = false, Upper = false, Lower = false, Special = false;
  for (size_t i = 0; i < Length; ++i) {
    const int Code = static_cast<unsigned char>(Text[i]);
    const char C = Text[i];
    // Control bytes, bytes above 126, comma, colon and double quote are refused at once.
    if (Code < kFirstPrintable || Code > kLastPrintable || C == ',' || C == ':' || C == '"') return kStatusPasswordRules;
    Digit |= IsDigit(C);
    Upper |= IsUpper(C);
    Lower |= IsLower(C);
    Special |= IsSpecial(C);
  }
  // A letter is implied by an upper-case or lower-case one.
  return Digit && Upper && Lower && Special ? 0 : kStatusPasswordRules;
}

int32_t ParseIpAddress(uint16_t Family, const char *Text, uint8_t *Address) {
  if (Text == nullptr || Address == nullptr) return 1;
  if (Family == kAddressFamilyIpv4) return ParseIpv4(Text, Address);
  if (Family == kAddressFamilyIpv6) return ParseIpv6(Text, Address);
  // A family other than 2 or 28 gives 3, distinct from the parse failure 1.
  return kStatusBadFamily;
}

int32_t CheckHostName(const char *First, const char *Last) {
  // First and Last both point into the name, Last at its final character, so "ab" has Length 2.
  if (First == nullptr || Last == nullptr || Last < First) return 0;
  const size_t Length = static_cast<size_t>(Last - First) + 1;
  if (Length > kLabelMax) return 0;
  if (!IsAlnum(*First) || !IsAlnum(*Last)) return 0;
  for (const char *P = First + 1; P < Last; ++P) {
    // Inner characters may also be '#' or '_', which IsLabel does not accept in domain names.
    if (!IsAlnum(*P) && *P != '-' && *P != '#' && *P != '_') return 0;
  }
  return 1;
}

int32_t CheckDomainName(const char *Text, size_t Length) {
  // Length includes the optional trailing dot; 192 or more fails even if dropping the dot would
  // bring it below.
  if (Length >= kDomainMax) return 0;
  // An empty domain counts as valid.
  if (Length == 0) return 1;
  if (Text == nullptr) return 0;
  // One dot at the very end is allowed, a lone "." is not.
  if (Text[Length - 1] == '.') --Length;
  if (Length == 0) return 0;
  size_t Start = 0;
  // The check i == Length closes the last label: "a.b." becomes Length 3 with labels "a" and "b",
  // while "a..b" fails on its empty label.
  for (size_t i = 0; i <= Length; ++i) {
    if (i == Length || Text[i] == '.') {
      if (!IsLabel(Text + Start, i - Start)) return 0;
      Start = i + 1;
    }
  }
  return 1;
}
