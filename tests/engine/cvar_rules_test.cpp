// The value checks of the CVAR update.
#include "engine/cvar_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Status 0 passes and 355 rejects. The cases fix the edges: 32 characters pass, 33 fail and five
// fail. An upper-case letter, a digit and a special character are each required. A blank is
// allowed, while a comma, a colon, a double quote or 0x7F anywhere is refused.
TEST(CvarRules, Passwords) {
  const struct {
    const char *Label;
    std::string Text;
    ToolStatus Status;
  } Cases[] = {{"all classes", "Abcdef1!", 0},
               {"with blank", "Ab cdef1!", 0},
               {"no upper case", "abcdef1!", 355},
               {"no digit", "Abcdefg!", 355},
               {"no special", "Abcdefg1", 355},
               {"five characters", "Ab1!x", 355},
               {"33 characters", "Abcdef1!" + std::string(25, 'x'), 355},
               {"32 characters", "Abcdef1!" + std::string(24, 'x'), 0},
               {"comma", "Abcdef1!,", 355},
               {"colon", "Abcdef1!:", 355},
               {"quote", "Abcdef1!\"", 355},
               {"above 126", "Abcdef1!\x7F", 355}};
  for (const auto &Case : Cases) EXPECT_EQ(CheckPasswordRules(Case.Text.c_str()), Case.Status) << Case.Label;
}

TEST(CvarRules, Addresses) {
  // The buffer is sized for an IPv6 address; an IPv4 parse fills only its first four bytes.
  uint8_t Address[kIpv6AddressBytes] = {};
  ASSERT_EQ(ParseIpAddress(kAddressFamilyIpv4, "10.0.0.1", Address), 0);
  EXPECT_EQ(std::vector<uint8_t>(Address, Address + 4), (std::vector<uint8_t>{0x0A, 0, 0, 1}));
  // Leading zeros, too few or too many parts, an empty part, a value above 255, a trailing blank
  // and letters are all refused.
  for (const char *Bad : {"10.00.0.1", "10.0.0", "256.1.1.1", "1.2.3.4.5", "1..2.3", "1.2.3.4 ", "a.b.c.d"}) {
    EXPECT_NE(ParseIpAddress(kAddressFamilyIpv4, Bad, Address), 0) << Bad;
  }
  ASSERT_EQ(ParseIpAddress(kAddressFamilyIpv6, "fe80::1", Address), 0);
  const uint8_t Expected[kIpv6AddressBytes] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(Address, Expected, sizeof Expected), 0);
  // A gap may stand for the whole address or sit at the end, and a group may carry leading zeros
  // up to four digits.
  for (const char *Good : {"::1", "::", "1:2:3:4:5:6:7:8", "0000FFFF::"}) {
    EXPECT_EQ(ParseIpAddress(kAddressFamilyIpv6, Good, Address), 0) << Good;
  }
  // Refused: two gaps, a lone leading or trailing colon, seven or nine groups, a five-digit group,
  // a non-hex letter and an embedded IPv4 tail.
  for (const char *Bad : {"1::2::3", ":1::2", "1::2:", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "10000::", "g::1", "::1.2.3.4"}) {
    EXPECT_NE(ParseIpAddress(kAddressFamilyIpv6, Bad, Address), 0) << Bad;
  }
  // An unknown address family, here 7, returns 3.
  EXPECT_EQ(ParseIpAddress(7, "1.2.3.4", Address), 3);
}

TEST(CvarRules, HostNames) {
  const struct {
    std::string Name;
    int32_t Valid;
  } Cases[] = {{"board-7_a#b", 1}, {"b", 1}, {"-board", 0}, {"board-", 0}, {"bo.ard", 0},
               {std::string(63, 'h'), 1}, {std::string(64, 'h'), 0}};
  for (const auto &Case : Cases) {
    // The second pointer is the last character, not one past it.
    EXPECT_EQ(CheckHostName(Case.Name.data(), Case.Name.data() + Case.Name.size() - 1), Case.Valid) << Case.Name;
  }
}

TEST(CvarRules, DomainNames) {
  const struct {
    std::string Name;
    int32_t Valid;
  } Cases[] = {{"", 1},          {"example.com", 1},           {"example.com.", 1}, {".", 0},
               {"a..b", 0},      {"-a.com", 0},                {"a-.com", 0},       {"a_b.com", 0},
               {std::string(63, 'd') + ".com", 1}, {std::string(64, 'd') + ".com", 0},
               {std::string(95, 'd') + "." + std::string(95, 'e') + ".x", 0}};
  // An empty name passes and a trailing dot is allowed. A label may be up to 63 characters.
  // Underscore, which host names accept, is refused here, as is a hyphen at either end of a label.
  for (const auto &Case : Cases) EXPECT_EQ(CheckDomainName(Case.Name.data(), Case.Name.size()), Case.Valid) << Case.Name;
}

}  // namespace
