// The CVAR rows and bit tables: invariants, a sample of rows, the lookups and the pending list.
#include "engine/cvar_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/nvar_client.h"
#include "engine/nvar_table.h"

namespace {

// Lowers a name, so two names that differ only in case count as duplicates in the set below.
std::string Lower(const char *Text) {
  std::string Result(Text);
  std::transform(Result.begin(), Result.end(), Result.begin(), [](unsigned char c) { return std::tolower(c); });
  return Result;
}

TEST(CvarTable, RowsAreUniqueAndClosedByTheEndRow) {
  std::set<std::string> Names, Ids;
  // Every row but the last is a real CVAR. Only the last carries kCvarEndMaxLength, and it closes
  // the table.
  for (uint32_t i = 0; i < CvarCount; ++i) {
    const CvarEntry &Row = CvarTable[i];
    EXPECT_TRUE(Names.insert(Lower(Row.Name)).second) << Row.Name;
    EXPECT_TRUE(Ids.insert(Row.FovId).second) << Row.Name;
    EXPECT_EQ(Row.SpareWord, 0u) << Row.Name;
    EXPECT_EQ(Row.RowWord, 1u) << Row.Name;
    EXPECT_EQ(Row.FlagByte, 1u) << Row.Name;
    const bool Last = i + 1 == CvarCount;
    EXPECT_EQ(Row.MaxLength == kCvarEndMaxLength, Last) << Row.Name;
    if (!Last) {
      EXPECT_TRUE(Row.Type == kCvarTypeNumber || Row.Type == kCvarTypeText || Row.Type == kCvarTypeCertificate)
          << Row.Name;
      // Every non-closing row is listed except the one with FOV id 59.
      EXPECT_EQ(Row.Listed, Row.FovId != std::string("59") ? 1u : 0u) << Row.Name;
    }
  }
  // The closing row has its own name, FOV id "0", the end type, format byte 255 and is not listed.
  const CvarEntry &End = CvarTable[CvarCount - 1];
  EXPECT_STREQ(End.Name, kCvarEndOfList);
  EXPECT_STREQ(End.FovId, "0");
  EXPECT_EQ(End.Type, kCvarTypeEnd);
  EXPECT_EQ(End.FormatByte, 255u);
  EXPECT_EQ(End.Listed, 0u);
}

TEST(CvarTable, SampleRows) {
  const struct {
    const char *Name;
    const char *FovId;
    uint32_t MaxLength;
    uint8_t Type;
    uint8_t FormatByte;
  } Cases[] = {{"QXBxPassword", "1", 32, kCvarTypeText, 2},       {"OEMSkuRule", "7", 4, kCvarTypeNumber, 1},
               {"OEMCustomCert3", "16", 96, kCvarTypeCertificate, 2}, {"OEM_TAG", "34", 4, kCvarTypeNumber, 1},
               {"DomainName", "6", 192, kCvarTypeText, 2},        {"CfgSrvFqdn", "44", 256, kCvarTypeText, 1},
               {"GpioNvar", "48", 80, kCvarTypeNumber, 1},        {"QXManufacturingModeDone", "59", 1, kCvarTypeNumber, 1}};
  // Spot-checks rows of all three types. A lookup by name must return each row's FOV id, maximum
  // length, type and format byte.
  for (const auto &Case : Cases) {
    const CvarEntry *Row = nullptr;
    ASSERT_EQ(FindCvarEntry(Case.Name, &Row), 0) << Case.Name;
    EXPECT_STREQ(Row->FovId, Case.FovId) << Case.Name;
    EXPECT_EQ(Row->MaxLength, Case.MaxLength) << Case.Name;
    EXPECT_EQ(Row->Type, Case.Type) << Case.Name;
    EXPECT_EQ(Row->FormatByte, Case.FormatByte) << Case.Name;
  }
}

// Every CVAR's value is read and written through the variable client under the CVAR name.
TEST(CvarTable, EveryCvarResolvesToItsVariableRow) {
  // i + 1 < CvarCount skips the closing row. Every other name must also be known to the variable
  // lookup.
  for (uint32_t i = 0; i + 1 < CvarCount; ++i) {
    NvarSupportEntry Row{};
    EXPECT_EQ(FindNvarEntry(CvarTable[i].Name, "", &Row), 0) << CvarTable[i].Name;
  }
  const struct {
    const char *Cvar;
    const char *External;
  } Cases[] = {{"OEM_TAG", "OEM Tag"},
               {"Rcfg", "RCFG/ZTC"},
               {"CfgSrvAdr", "Config Server IPv6/IPv4 Address"},
               {"OEMCustomCert2", "OEM Customizable Certificate 2"},
               {"GpioNvar", "GPIO"},
               {"Privacy/SecurityLevel", "Redirection Privacy / Security Level"}};
  // The variable rows carry longer external names, e.g. GpioNvar maps to GPIO.
  for (const auto &Case : Cases) {
    NvarSupportEntry Row{};
    ASSERT_EQ(FindNvarEntry(Case.Cvar, "", &Row), 0) << Case.Cvar;
    EXPECT_STREQ(Row.ExternalName, Case.External) << Case.Cvar;
  }
}

TEST(CvarBitTables, MasksFollowTheBitAndTablesAreClosed) {
  const struct {
    const CvarBitEntry *Table;
    uint32_t Count;
  } Tables[] = {{OemSkuRuleBitTable, kOemSkuRuleBitCount}, {FeatureShipStateBitTable, kFeatureShipStateBitCount}};
  // Counted over both tables: exactly one bit has polarity 0, namely bit 16 of the OEM SKU rule
  // table.
  int PolarityZero = 0;
  for (const auto &T : Tables) {
    for (uint32_t i = 0; i + 1 < T.Count; ++i) {
      const CvarBitEntry &Bit = T.Table[i];
      // For bit 16 the OR mask is 0x00010000 and the AND mask is 0xFFFEFFFF. OR with the first
      // sets the bit, and AND with the second clears it.
      EXPECT_EQ(Bit.OrMask, 1u << Bit.Bit) << Bit.Name;
      EXPECT_EQ(Bit.AndMask, ~Bit.OrMask) << Bit.Name;
      EXPECT_EQ(Bit.Listed, 1u) << Bit.Name;
      if (Bit.Polarity == 0) {
        ++PolarityZero;
        EXPECT_EQ(T.Table, OemSkuRuleBitTable);
        EXPECT_EQ(Bit.Bit, 16u);
      }
    }
    // Each bit table ends in a row with an all-ones OR mask, a zero AND mask and the end markers.
    const CvarBitEntry &End = T.Table[T.Count - 1];
    EXPECT_EQ(End.Bit, kCvarBitEnd);
    EXPECT_EQ(End.OrMask, 0xFFFFFFFFu);
    EXPECT_EQ(End.AndMask, 0u);
    EXPECT_EQ(End.Listed, kCvarBitEndListed);
  }
  EXPECT_EQ(PolarityZero, 1);
  EXPECT_STREQ(OemSkuRuleBitTable[0].Description, "Brenz(R) RDV Supported");
  EXPECT_STREQ(FeatureShipStateBitTable[1].Description, "Quibb Initial Power-up State");
}

TEST(CvarLookups, NamesMatchWithoutRegardToCaseButExactly) {
  const CvarEntry *Row = nullptr;
  // The lookup ignores case but not extra characters; a trailing blank is enough to fail.
  EXPECT_EQ(FindCvarEntry("oemskurule", &Row), 0);
  EXPECT_STREQ(Row->Name, "OEMSkuRule");
  EXPECT_EQ(FindCvarEntry("OEMSkuRule ", &Row), kCvarStatusNoSuchCvar);
  // A null name or a null result pointer returns 3.
  EXPECT_EQ(FindCvarEntry(nullptr, &Row), 3);
  EXPECT_EQ(FindCvarEntry("OEMSkuRule", nullptr), 3);
  // The closing row is found by name.
  EXPECT_EQ(FindCvarEntry(kCvarEndOfList, &Row), 0);
}

TEST(CvarLookups, FieldLookups) {
  CvarUpdate Update{};
  EXPECT_EQ(GetCvarRowWord("HostName", &Update), 0);
  EXPECT_EQ(Update.RowWord, 1u);
  // GetCvarRowWord answers a null name with kCvarStatusNoSuchCvar, not with the 3 that
  // FindCvarEntry gives.
  EXPECT_EQ(GetCvarRowWord(nullptr, &Update), kCvarStatusNoSuchCvar);
  uint32_t Value = 0;
  EXPECT_EQ(GetCvarMaxLength("domainname", &Value), 0);
  EXPECT_EQ(Value, 192u);
  EXPECT_EQ(GetCvarType("OEMCustomCert1", &Value), 0);
  EXPECT_EQ(Value, kCvarTypeCertificate);
  EXPECT_EQ(GetCvarFlagByte("IdleTO", &Value), 0);
  EXPECT_EQ(Value, 1u);
  EXPECT_EQ(GetCvarSpareWord("IdleTO", &Value), 0);
  EXPECT_EQ(Value, 0u);
  EXPECT_EQ(GetCvarMaxLength("Bogus", &Value), kCvarStatusNoSuchCvar);

  char Id[kCvarFovIdLength];
  // The buffer is filled with x to show how many bytes get written. CfgSrvPort's id 57 takes two
  // bytes, and the third stays x.
  memset(Id, 'x', sizeof(Id));
  EXPECT_EQ(GetCvarFovId("CfgSrvPort", Id), 0);
  EXPECT_EQ(std::string(Id, 3), "57x");  // no terminator is written
  // A null output buffer returns 2.
  EXPECT_EQ(GetCvarFovId("CfgSrvPort", nullptr), 2);
  // The closing row's id, "0", is returned like any other.
  EXPECT_EQ(GetCvarFovId("EndOfCvarList", Id), 0);
  EXPECT_EQ(Id[0], '0');

  char Name[kCvarNameLength] = {};
  // The reverse lookup maps a FOV id back to its name. An unknown id gives kCvarStatusNoSuchCvar,
  // and a null buffer gives 2.
  EXPECT_EQ(FindCvarNameByFovId("59", Name), 0);
  EXPECT_STREQ(Name, "QXManufacturingModeDone");
  EXPECT_EQ(FindCvarNameByFovId("999", Name), kCvarStatusNoSuchCvar);
  EXPECT_EQ(FindCvarNameByFovId("1", nullptr), 2);
}

TEST(CvarUpdateList, AppendsAtTheTailAndFreesEverything) {
  // The list head is a global. It must be empty at the start, and FreeCvarUpdateList must leave it
  // null for later tests.
  ASSERT_EQ(CvarUpdateList, nullptr);
  for (uint32_t i = 0; i < 3; ++i) {
    CvarUpdate *Update = AllocCvarUpdate();
    ASSERT_NE(Update, nullptr);
    // A new record starts with State 0 and an empty value.
    EXPECT_EQ(Update->State, 0u);
    EXPECT_EQ(Update->Value[0], '\0');
    Update->Length = i;
    // Appending goes to the tail, so lengths 0, 1 and 2 read back in that order from the head.
    AppendCvarUpdate(Update);
  }
  uint32_t Expected = 0;
  for (CvarUpdate *Update = CvarUpdateList; Update != nullptr; Update = Update->Next) {
    EXPECT_EQ(Update->Length, Expected++);
  }
  EXPECT_EQ(Expected, 3u);
  FreeCvarUpdateList();
  EXPECT_EQ(CvarUpdateList, nullptr);
}

}  // namespace
