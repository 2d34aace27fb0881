// The variable table's invariants and a sample of its rows.
#include "engine/nvar_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/nvar_handlers.h"
#include "engine/nvar_present.h"

namespace {

// Each char is passed to tolower as unsigned char, since a negative char value would be undefined
// behaviour for tolower.
std::string Lower(const char *Text) {
  std::string Result(Text);
  std::transform(Result.begin(), Result.end(), Result.begin(), [](unsigned char c) { return std::tolower(c); });
  return Result;
}

// The table has kNvarSupportRowCount real rows, followed by a closing row at that index with the
// end name, an empty file name and no handler. Each real row has a file, a handler, Found cleared
// and kNvarFindable set.
TEST(NvarTable, HasItsRowsAndTheClosingRow) {
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    EXPECT_STRNE(NvarSupportTable[i].ExternalName, kNvarEndOfList) << i;
    EXPECT_NE(NvarSupportTable[i].FileNameId[0], '\0') << i;
    EXPECT_NE(NvarSupportTable[i].Handler, nullptr) << i;
    EXPECT_EQ(NvarSupportTable[i].Found, 0u) << i;
    EXPECT_NE(NvarSupportTable[i].NvarDetail & kNvarFindable, 0u) << i;
  }
  const NvarSupportEntry &End = NvarSupportTable[kNvarSupportRowCount];
  EXPECT_STREQ(End.ExternalName, "End_Of_NVAR_List");
  EXPECT_STREQ(End.FileNameId, "");
  EXPECT_EQ(End.Handler, nullptr);
}

// Names and aliases go into one set, so an alias may not repeat any row's name, and no two differ
// only in case. Empty aliases are skipped.
TEST(NvarTable, NamesAndAliasesAreUniqueWithoutRegardToCase) {
  std::set<std::string> Seen;
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    const NvarSupportEntry &Row = NvarSupportTable[i];
    EXPECT_TRUE(Seen.insert(Lower(Row.ExternalName)).second) << Row.ExternalName;
    if (Row.Alias[0] != '\0') {
      EXPECT_TRUE(Seen.insert(Lower(Row.Alias)).second) << Row.Alias;
    }
  }
}

// A rule row sits at 12 * RuleId in the rule file; for example, OEM Tag with RuleId 43 sits at
// offset 516, as the test at 326 pins. Rows without kNvarRule carry kNoRuleId. There are exactly
// 21 rule rows.
TEST(NvarTable, EveryRuleLivesInItsSlotOfTheRuleFile) {
  int Rules = 0;
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    const NvarSupportEntry &Row = NvarSupportTable[i];
    if ((Row.NvarDetail & kNvarRule) == 0) {
      EXPECT_EQ(Row.RuleId, kNoRuleId) << Row.ExternalName;
      continue;
    }
    ++Rules;
    EXPECT_EQ(Row.FileOffset, 12 * Row.RuleId) << Row.ExternalName;
    EXPECT_STREQ(Row.FileNameId, "/home/policy/cfgmgr/cfg_rules") << Row.ExternalName;
  }
  EXPECT_EQ(Rules, 21);
}

// The 15 one-bit handlers are used by 18 rows, so some rows share a handler. Each of those rows
// must have FirstByteMask 1.
TEST(NvarTable, OneBitFieldRowsCompareTheBitUnmasked) {
  const NvarValueHandler OneBit[] = {
      NvarBit0Of32Handler,  NvarBit2Of32Handler,  NvarBit4Of32Handler,    NvarBit12Of32Handler,
      NvarBit16Of32Handler, NvarBit18Of32Handler, NvarBit20Of32Handler,   NvarBit21Of32Handler,
      NvarBit29Of32Handler, NvarBit31Of32Handler, NvarBit0Of16Handler,    NvarBit1Of16Handler,
      NvarBit3Of16Handler,  NvarNotBit1Of16Handler, NvarNotBit2Of16Handler};
  int Rows = 0;
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    const NvarSupportEntry &Row = NvarSupportTable[i];
    if (std::find(std::begin(OneBit), std::end(OneBit), Row.Handler) == std::end(OneBit)) continue;
    ++Rows;
    EXPECT_EQ(Row.FirstByteMask, 1) << Row.ExternalName;
  }
  EXPECT_EQ(Rows, 18);
}

// Each list holds non-negative entries ending with kValueNameListEnd. The ASSERT stops the test
// after 19 entries, so a list without its end cannot run the loop on through memory. The name
// table itself ends with an empty name at kValueNameCount.
TEST(NvarTable, ValueNameListsAreClosedAndInsideTheNameTable) {
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    const int32_t *List = NvarSupportTable[i].ValueNames;
    if (List == nullptr) continue;
    int Count = 0;
    for (; *List < kValueNameListEnd; ++List) {
      EXPECT_GE(*List, 0);
      ASSERT_LT(++Count, 20) << NvarSupportTable[i].ExternalName;
    }
    EXPECT_EQ(*List, kValueNameListEnd);
  }
  EXPECT_STREQ(NvarValueNameTable[kValueNameCount].Name, "");
}

// Rows whose file lies under "/home/rdv/" (10 characters, hence the strncmp length) carry the
// remote-management dependency, except Config Server FQDN. All other rows carry 0.
TEST(NvarTable, RemoteManagementRowsCarryTheDependency) {
  for (uint32_t i = 0; i < kNvarSupportRowCount; ++i) {
    const NvarSupportEntry &Row = NvarSupportTable[i];
    const bool Remote = strncmp(Row.FileNameId, "/home/rdv/", 10) == 0 && strcmp(Row.ExternalName, "Config Server FQDN") != 0;
    EXPECT_EQ(Row.Dependency, Remote ? kRemoteManagementDependency : 0u) << Row.ExternalName;
  }
}

// These rows are pinned by index, so inserting or reordering table rows breaks this test even when
// the rows themselves are right.
TEST(NvarTable, SampleRows) {
  const NvarSupportEntry &Tag = NvarSupportTable[57];
  EXPECT_STREQ(Tag.ExternalName, "OEM Tag");
  EXPECT_STREQ(Tag.Alias, "OEM_TAG");
  EXPECT_EQ(Tag.RuleId, 43u);
  EXPECT_EQ(Tag.NvarDetail, 0x449u);
  EXPECT_EQ(Tag.ModeMask, 0x1F);
  EXPECT_EQ(Tag.MaxDataSize, 4u);
  EXPECT_EQ(Tag.FileOffset, 516u);
  EXPECT_EQ(Tag.Handler, GenericNvarHandler);

  const NvarSupportEntry &Password = NvarSupportTable[0];
  EXPECT_STREQ(Password.ExternalName, "QXBxPassword");
  EXPECT_STREQ(Password.FileNameId, "/home/policy/pwdmgr/segreto");
  EXPECT_EQ(Password.NvarDetail, 0x50Bu);

  const NvarSupportEntry &Active = NvarSupportTable[9];
  EXPECT_STREQ(Active.ExternalName, "OEM Customizable Certificate 1 Active");
  EXPECT_STREQ(Active.FileNameId, "/home/rdv/skip_rtfd/hshStr.crt20");
  EXPECT_EQ(Active.NvarDetail, 0x428u);
  EXPECT_EQ(Active.ModeMask, 0x0F);
  EXPECT_EQ(Active.MaxDataSize, 99u);
  EXPECT_EQ(Active.ValueNames, kValueNamesACT);
  EXPECT_EQ(Active.Handler, CertActiveHandler);
  EXPECT_STREQ(NvarSupportTable[8].Alias, "OEMCustomCert1");
  EXPECT_EQ(NvarSupportTable[8].ModeMask, 0x15);

  const NvarSupportEntry &Profile = NvarSupportTable[92];
  EXPECT_STREQ(Profile.ExternalName, "Kestrum Profile Configuration");
  EXPECT_EQ(Profile.MaxDataSize, 256u);
  EXPECT_EQ(Profile.FirstByteMask, 15);
  EXPECT_EQ(Profile.Handler, KestrumProfileHandler);

  const NvarSupportEntry &Eom = NvarSupportTable[101];
  EXPECT_STREQ(Eom.ExternalName, "QXManufacturingModeDone");
  EXPECT_STREQ(Eom.FileNameId, "/home/mca/eom");
  EXPECT_EQ(Eom.ModeMask, 0x0B);

  EXPECT_EQ(NvarSupportTable[98].Handler, NvarNotBit1Of16Handler);
  EXPECT_EQ(NvarSupportTable[67].Handler, NvarBit16Of32Handler);
  EXPECT_EQ(NvarSupportTable[36].ModeMask, 0);
}

// Names and values are pinned by index; for example, entry 27 is named "0x11" with value 17.
TEST(NvarTable, SampleValueNames) {
  EXPECT_STREQ(NvarValueNameTable[0].Name, "00");
  EXPECT_STREQ(NvarValueNameTable[27].Name, "0x11");
  EXPECT_EQ(NvarValueNameTable[27].Value, 17);
  EXPECT_STREQ(NvarValueNameTable[54].Name, "SLP_M#||SPDA");
  EXPECT_EQ(NvarValueNameTable[54].Value, 132);
  EXPECT_STREQ(NvarValueNameTable[88].Name, "Galvo Manageability Capable");
  EXPECT_STREQ(NvarValueNameTable[94].Name, "FVME");
  EXPECT_EQ(NvarValueNameTable[94].Value, 5);
}

}  // namespace
