// The firmware-update client queries and the capability cache against the engine model on a
// powered board: the requests on the bus, what each query takes from its reply, the probes over
// an unloaded and a loaded cache, and every error path the board's fault keys reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/fwu_client.h"
#include "sim/engine/query_clients.h"
#include "tests/engine/query_board.h"

namespace {

using FwuQueries = QueryBoard;

using ProbeFunction = ToolStatus (*)(int32_t *);

// Pairs a probe with its name for the failure messages in loops.
struct NamedProbe {
  const char *Name;
  ProbeFunction Probe;
};

// The probes that need a loaded cache. IsSku1_5Mb is kept apart because it answers differently on
// an unloaded cache.
constexpr NamedProbe kCachedProbes[] = {
    {"IsZovraSku", IsZovraSku},       {"IsStdSku", IsStdSku},         {"IsSmbSku", IsSmbSku},
    {"IsSku5Mb", IsSku5Mb},           {"IsWaluCapable", IsWaluCapable}, {"IsPlatformH", IsPlatformH},
    {"IsPlatformLp", IsPlatformLp},   {"IsIpv6Capable", IsIpv6Capable}, {"IsSbCapable", IsSbCapable},
    {"IsVyrCapable", IsVyrCapable},   {"IsRdvEnabled", IsRdvEnabled},   {"IsTouchEnabled", IsTouchEnabled},
    {"IsQuibbEnabled", IsQuibbEnabled}, {"IsNfcEnabled", IsNfcEnabled},
};

// Uppercase hex with a 0x prefix, the form the board keys are written in.
std::string Hex(uint32_t Value) {
  char Text[16];
  snprintf(Text, sizeof Text, "0x%X", Value);
  return Text;
}

// Board keys for the capability and feature words; the platform type is always 0x21.
std::string CacheKeys(uint32_t Capabilities, uint32_t Features) {
  return "fwu_capabilities = " + Hex(Capabilities) + "\nfwu_features = " + Hex(Features) +
         "\nfwu_platform_type = 0x21\n";
}

TEST_F(FwuQueries, ProbesOfAnUnloadedCacheAnswerZeroWithResult61AndAskNothing) {
  // Every listed probe answers 0 with status 61 here, and none of them connects or sends a
  // message.
  PowerOn(CacheKeys(0x5, 0xFFFFFFFF));
  for (const NamedProbe &Row : kCachedProbes) {
    int32_t Answer = 7;
    EXPECT_EQ(Row.Probe(&Answer), 61) << Row.Name;
    EXPECT_EQ(Answer, 0) << Row.Name;
  }
  // IsSku1_5Mb alone succeeds on the unloaded cache and answers 1.
  int32_t Small = 7;
  EXPECT_EQ(IsSku1_5Mb(&Small), 0);
  EXPECT_EQ(Small, 1);
  EXPECT_EQ(Counter("zubi.connects.fwu"), 0u);
  EXPECT_EQ(ClientMessages(), 0u);
}

TEST_F(FwuQueries, LoadAsksFeatureStateCapabilitiesInformationAndPlatformTypeOnce) {
  // The load sends four 4-byte requests to client 2, with leading bytes 0A, 0C, 00 and 0E, and
  // connects once for each request.
  PowerOn(CacheKeys(0x5, 0x4));
  ASSERT_EQ(LoadCapabilityCache(), 0);
  std::vector<std::string> Requests;
  // Only the client requests are kept from the trace; the bus frames are left out.
  for (const std::string &Line : Trace())
    if (Line.rfind("host->engine client", 0) == 0) Requests.push_back(Line);
  EXPECT_EQ(Requests, (std::vector<std::string>{
                          "host->engine client 2 4: 0A 00 00 00", "host->engine client 2 4: 0C 00 00 00",
                          "host->engine client 2 4: 00 00 00 00", "host->engine client 2 4: 0E 00 00 00"}));
  EXPECT_EQ(Counter("zubi.connects.fwu"), 4u);
  EXPECT_NE(Output().find("FW Capabilities value is 0x5\n"), std::string::npos);
  EXPECT_NE(Output().find("Feature enablement is 0x4\n"), std::string::npos);
  EXPECT_NE(Output().find("Platform type is 0x21\n"), std::string::npos);

  // A second load sends nothing, because a loaded cache is not asked for again.
  const uint64_t Sent = ClientMessages();
  EXPECT_EQ(LoadCapabilityCache(), 0);
  EXPECT_EQ(ClientMessages(), Sent);
}

TEST_F(FwuQueries, AFullFirmwareFiveMegabyteWordIsAZovraSku) {
  // 0x5 sets bits 0 and 2. The table below makes bits 0 and 2 the Zovra SKU and bit 2 the 5 MB
  // SKU, while Std and Smb are ruled out by bit 0.
  PowerOn(CacheKeys(0x5, 0));
  ASSERT_EQ(LoadCapabilityCache(), 0);
  int32_t Zovra = 0, Std = 1, Smb = 1, Large = 0, Small = 1;
  EXPECT_EQ(IsZovraSku(&Zovra), 0);
  EXPECT_EQ(IsStdSku(&Std), 0);
  EXPECT_EQ(IsSmbSku(&Smb), 0);
  EXPECT_EQ(IsSku5Mb(&Large), 0);
  EXPECT_EQ(IsSku1_5Mb(&Small), 0);
  EXPECT_EQ(Zovra, 1);
  EXPECT_EQ(Std, 0);
  EXPECT_EQ(Smb, 0);
  EXPECT_EQ(Large, 1);
  EXPECT_EQ(Small, 0);
}

// What a caller that drops 5 MB-only variables on other platforms sees: on a loaded cache of a
// platform without the full firmware the probe succeeds with answer 0, the one case it may drop;
// on an unloaded cache it fails, and the caller keeps every variable.
TEST_F(FwuQueries, ZovraAnswerOfALoadedCacheIsTheOnlyOneACallerMayActOn) {
  // 0x6 lacks bit 0. Both calls answer 0, so only the status, 61 before the load and 0 after it,
  // tells the two apart.
  PowerOn(CacheKeys(0x6, 0));
  int32_t Answer = 1;
  EXPECT_EQ(IsZovraSku(&Answer), 61);
  EXPECT_EQ(Answer, 0);
  ASSERT_EQ(LoadCapabilityCache(), 0);
  Answer = 1;
  EXPECT_EQ(IsZovraSku(&Answer), 0);
  EXPECT_EQ(Answer, 0);
}

struct ProbeCase {
  const char *Name;
  ProbeFunction Probe;
  uint32_t Capabilities;
  uint32_t Features;
  int32_t Answer;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const ProbeCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ProbeBits : public FwuQueries, public ::testing::WithParamInterface<ProbeCase> {};

// The answer starts at -1, so a probe that leaves its output unwritten cannot pass.
TEST_P(ProbeBits, AnswerFollowsTheCachedBits) {
  const ProbeCase &Case = GetParam();
  PowerOn(CacheKeys(Case.Capabilities, Case.Features));
  ASSERT_EQ(LoadCapabilityCache(), 0);
  int32_t Answer = -1;
  EXPECT_EQ(Case.Probe(&Answer), 0);
  EXPECT_EQ(Answer, Case.Answer);
}

// The generated test names come from Name, so each must be unique and a valid identifier.
// RdvIsAFeatureBit shows that IsRdvEnabled reads the feature word rather than the capability word,
// and NfcNotBit30 shows that it is bit 31, not bit 30, that counts.
INSTANTIATE_TEST_SUITE_P(
    Cache, ProbeBits,
    ::testing::Values(ProbeCase{"ZovraNeedsBit0", IsZovraSku, 0x4, 0, 0},
                      ProbeCase{"ZovraNeedsBit2", IsZovraSku, 0x1, 0, 0},
                      ProbeCase{"StdBits1And2", IsStdSku, 0x6, 0, 1},
                      ProbeCase{"StdNotWithBit0", IsStdSku, 0x7, 0, 0},
                      ProbeCase{"SmbBits2And3", IsSmbSku, 0xC, 0, 1},
                      ProbeCase{"SmbNotWithBit0", IsSmbSku, 0xD, 0, 0},
                      ProbeCase{"SmbNeedsBit2", IsSmbSku, 0x8, 0, 0},
                      ProbeCase{"Sku5MbBit2", IsSku5Mb, 0x4, 0, 1},
                      ProbeCase{"Sku1_5MbWithoutBit2", IsSku1_5Mb, 0xFFFFFFFB, 0, 1},
                      ProbeCase{"WaluBit6", IsWaluCapable, 0x40, 0, 1},
                      ProbeCase{"PlatformHBit8", IsPlatformH, 0x100, 0, 1},
                      ProbeCase{"PlatformLpBit9", IsPlatformLp, 0x200, 0, 1},
                      ProbeCase{"PlatformLpNotBit8", IsPlatformLp, 0x100, 0, 0},
                      ProbeCase{"Ipv6Bit17", IsIpv6Capable, 0x20000, 0, 1},
                      ProbeCase{"VerifiedBootBit28", IsSbCapable, 0x10000000, 0, 1},
                      ProbeCase{"VyrBit29", IsVyrCapable, 0x20000000, 0, 1},
                      ProbeCase{"RdvIsAFeatureBit", IsRdvEnabled, 0x4, 0, 0},
                      ProbeCase{"RdvFeatureBit2", IsRdvEnabled, 0, 0x4, 1},
                      ProbeCase{"TouchFeatureBit4", IsTouchEnabled, 0, 0x10, 1},
                      ProbeCase{"QuibbFeatureBit10", IsQuibbEnabled, 0, 0x400, 1},
                      ProbeCase{"NfcFeatureBit31", IsNfcEnabled, 0, 0x80000000, 1},
                      ProbeCase{"NfcNotBit30", IsNfcEnabled, 0, 0x40000000, 0}),
    [](const ::testing::TestParamInfo<ProbeCase> &Info) { return std::string(Info.param.Name); });

TEST_F(FwuQueries, CacheReadersHandOutTheRecordsWithoutAsking) {
  // The words are kept little-endian: 0x12345675 becomes 75 56 34 12. Expected is zero past its
  // first four bytes, so the rest of the record must be zero.
  PowerOn(CacheKeys(0x12345675, 0x80000404));
  ASSERT_EQ(LoadCapabilityCache(), 0);
  const uint64_t Sent = ClientMessages();
  uint8_t Record[kFwuCachedRecordSize];
  uint8_t Expected[kFwuCachedRecordSize] = {0x75, 0x56, 0x34, 0x12};
  ASSERT_EQ(GetCapabilityRecord(Record), 0);
  EXPECT_EQ(memcmp(Record, Expected, sizeof Record), 0);
  const uint8_t Features[kFwuCachedRecordSize] = {0x04, 0x04, 0x00, 0x80};
  ASSERT_EQ(GetFeatureStateRecord(Record), 0);
  EXPECT_EQ(memcmp(Record, Features, sizeof Record), 0);
  uint32_t Dword = 0;
  uint64_t Qword = 0;
  EXPECT_EQ(GetInfoRecordDword(&Dword), 0);
  EXPECT_EQ(GetInfoRecordQword(&Qword), 0);
  EXPECT_EQ(Dword, sim::kFwuInfoBuildWord);
  EXPECT_EQ(Qword, sim::kFwuInfoImageStamp);
  // Every reader above comes from the cache, with no message sent; a null output gives 3.
  EXPECT_EQ(ClientMessages(), Sent);
  EXPECT_EQ(GetInfoRecordDword(nullptr), 3);
  EXPECT_EQ(GetInfoRecordQword(nullptr), 3);
  EXPECT_EQ(GetCapabilityRecord(nullptr), 3);
  EXPECT_EQ(GetFeatureStateRecord(nullptr), 3);
}

TEST_F(FwuQueries, UpdateStateRecordAndItsWord) {
  PowerOn();
  uint8_t Record[kFwuType8RecordSize];
  // The record is filled with 0xA5 first, so any byte left unwritten would show.
  memset(Record, 0xA5, sizeof Record);
  ASSERT_EQ(FwuReadType8Record(Record), 0);
  EXPECT_EQ(Record[0], 9);  // the reply's own type
  EXPECT_EQ(Record[24], sim::kFwuUpdateProgressWord);
  uint32_t Word = 0;
  // The word read is the same value the record holds at byte 24.
  ASSERT_EQ(FwuReadType8Word(&Word), 0);
  EXPECT_EQ(Word, sim::kFwuUpdateProgressWord);
  uint8_t Platform[kFwuWordReplySize] = {};
  // Null outputs are refused with 3 before the platform read below is made.
  EXPECT_EQ(FwuReadType8Record(nullptr), 3);
  EXPECT_EQ(FwuReadType8Word(nullptr), 3);
  EXPECT_EQ(FwuReadPlatformType(nullptr), 3);
  ASSERT_EQ(FwuReadPlatformType(Platform), 0);
  // Byte 0 of the platform-type reply is the reply's own type.
  EXPECT_EQ(Platform[0], 15);
}

struct OemCase {
  const char *Name;
  uint32_t Status;
  int32_t Answer;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const OemCase &Case, std::ostream *Out) { *Out << Case.Name; }

class OemId : public FwuQueries, public ::testing::WithParamInterface<OemCase> {};

// The call succeeds whatever the reply's status, but it answers 1 only for status 0; both 129 and
// 5 give 0.
TEST_P(OemId, AvailableOnlyForStatusZero) {
  PowerOn("fwu_oem_id_status = " + std::to_string(GetParam().Status) + "\n");
  int32_t Answer = -1;
  EXPECT_EQ(IsOemIdAvailable(&Answer), 0);
  EXPECT_EQ(Answer, GetParam().Answer);
}

INSTANTIATE_TEST_SUITE_P(Reply, OemId,
                         ::testing::Values(OemCase{"Held", 0, 1}, OemCase{"NotFound", 129, 0},
                                           OemCase{"OtherStatus", 5, 0}),
                         [](const ::testing::TestParamInfo<OemCase> &Info) { return std::string(Info.param.Name); });

TEST_F(FwuQueries, WcodAttributesComeFromItsEntry) {
  PowerOn("wlan_present = 1\n");
  uint32_t First = 0, Second = 0;
  // The outputs take the offset and size of the WCOD entry.
  ASSERT_EQ(FwuReadWcodAttributes(&First, &Second), 0);
  EXPECT_EQ(First, sim::kFwuWcodOffset);
  EXPECT_EQ(Second, sim::kFwuWcodSize);
  // The partition-attribute request is 8 bytes long and begins with 1A.
  EXPECT_NE(std::find(Trace().begin(), Trace().end(), "host->engine client 2 8: 1A 00 00 00 00 00 00 00"),
            Trace().end());
}

TEST_F(FwuQueries, NoWcodEntryLeavesTheOutputsUntouched) {
  PowerOn("wlan_present = 0\n");
  // The marker values show that without a WCOD entry neither output is written, although the call
  // still succeeds.
  uint32_t First = 0xAAAAAAAA, Second = 0xBBBBBBBB;
  EXPECT_EQ(FwuReadWcodAttributes(&First, &Second), 0);
  EXPECT_EQ(First, 0xAAAAAAAAu);
  EXPECT_EQ(Second, 0xBBBBBBBBu);
}

// A count larger than the reply holds stops at the reply's end (the sanitizer watches the walk).
TEST_F(FwuQueries, AnOverstatedPartitionCountWalksOnlyTheEntriesReceived) {
  // The fault key claims 100000 entries in the partition reply.
  PowerOn("wlan_present = 0\nfault_fwu_partition_count = 100000\n");
  uint32_t First = 0xAAAAAAAA, Second = 0xBBBBBBBB;
  EXPECT_EQ(FwuReadWcodAttributes(&First, &Second), 0);
  EXPECT_EQ(First, 0xAAAAAAAAu);
  EXPECT_EQ(Second, 0xBBBBBBBBu);
}

TEST_F(FwuQueries, AClientMaximumBelowTheQuerysMinimumIs43) {
  // 11 bytes is below the size that the first capability query needs.
  PowerOn("fwu_max_message_length = 11\n");
  // The call fails with 43 before any message is sent, and it leaves no connection open.
  EXPECT_EQ(FwuLoadCapabilities(), 43);
  EXPECT_NE(Output().find("\nError 43: Application or driver internal error\n"), std::string::npos);
  EXPECT_EQ(ClientMessages(), 0u);
  EXPECT_EQ(ZubiQueryConnections[kZubiClientFwu].Connected, 0u);
}

TEST_F(FwuQueries, MinimumBuffersPerQuery) {
  // 52 serves every query but the information record (56) and the partition attributes (232).
  PowerOn("fwu_max_message_length = 52\n");
  uint32_t Word = 0, First = 0, Second = 0;
  EXPECT_EQ(FwuReadType8Word(&Word), 0);
  // The information record needs 56 bytes and the partition attributes 232, so both fail with 43
  // at 52.
  EXPECT_EQ(FwuLoadInfoRecord(), 43);
  EXPECT_EQ(FwuReadWcodAttributes(&First, &Second), 43);
  int32_t Answer = 0;
  EXPECT_EQ(IsOemIdAvailable(&Answer), 0);
}

TEST_F(FwuQueries, AnEmptyReplyIs86AndTheCacheStaysUnloaded) {
  // The fault key sends an empty reply to every query.
  PowerOn(CacheKeys(0x5, 0) + "fault_fwu_empty_reply = 1\n");
  EXPECT_EQ(LoadCapabilityCache(), 86);
  EXPECT_NE(Output().find("\nError 86: Communication error between application and Brenz(R) QX module (FWU client)\n"),
            std::string::npos);
  // The failed load leaves the cache unloaded, so the probes still give 61, and the connection is
  // released.
  EXPECT_EQ(EngineCapabilityCache.Loaded, 0);
  int32_t Answer = 0;
  EXPECT_EQ(IsZovraSku(&Answer), 61);
  EXPECT_EQ(ZubiQueryConnections[kZubiClientFwu].Connected, 0u);
}

TEST_F(FwuQueries, AnAbsentClientReturnsTheConnectStatusWithReport86) {
  PowerOn("absent_clients = fwu\n");
  uint32_t Word = 0;
  // The status comes from the failed connect, so it is neither 0 nor 86, yet the report printed is
  // Error 86.
  const ToolStatus Status = FwuReadType8Word(&Word);
  EXPECT_NE(Status, 0);
  EXPECT_NE(Status, 86);
  EXPECT_NE(Output().find("Error 86: "), std::string::npos);
  EXPECT_EQ(ClientMessages(), 0u);
}

TEST_F(FwuQueries, AFailedReadReturnsTheTransportStatus) {
  PowerOn("fault_read_fails = 1\n");
  uint8_t Platform[kFwuWordReplySize] = {};
  // A failed read returns the transport's own status and still prints the Error 86 report.
  const ToolStatus Status = FwuReadPlatformType(Platform);
  EXPECT_NE(Status, 0);
  EXPECT_NE(Output().find("Error 86: "), std::string::npos);
  // The disconnect is asked for even though the link's state after the failed read may refuse it.
  EXPECT_NE(std::find(Trace().begin(), Trace().end(), "host->engine bus 4: 07 02 01 00"), Trace().end());
}

TEST_F(FwuQueries, SkuFlagNeedsALoadedCacheAndLeavesItsOutputOnAFailedQuery) {
  PowerOn(CacheKeys(0x4, 0));
  int32_t Flag = 7;
  // 61 before the load; after it, capability bit 2 of 0x4 gives the flag 1.
  EXPECT_EQ(GetSku5MbFlag(&Flag), 61);
  ASSERT_EQ(LoadCapabilityCache(), 0);
  EXPECT_EQ(GetSku5MbFlag(&Flag), 0);
  EXPECT_EQ(Flag, 1);
  // A null output gives 3.
  EXPECT_EQ(GetSku5MbFlag(nullptr), 3);
}

TEST_F(FwuQueries, SkuFlagReturnsAFailedPlatformQueryUnchanged) {
  // With no cache keys and every reply empty, the call returns 86.
  PowerOn("fault_fwu_empty_reply = 1\n");
  int32_t Flag = 7;
  EXPECT_EQ(GetSku5MbFlag(&Flag), 86);
  // The flag keeps its earlier value when the query fails.
  EXPECT_EQ(Flag, 7);
}

TEST_F(FwuQueries, NullOutputsAre3) {
  PowerOn();
  // Null outputs are refused with 3 by every probe and reader, before any message is sent.
  for (const NamedProbe &Row : kCachedProbes) EXPECT_EQ(Row.Probe(nullptr), 3) << Row.Name;
  EXPECT_EQ(IsSku1_5Mb(nullptr), 3);
  EXPECT_EQ(IsOemIdAvailable(nullptr), 3);
  uint32_t Word = 0;
  EXPECT_EQ(FwuReadWcodAttributes(nullptr, &Word), 3);
  EXPECT_EQ(FwuReadWcodAttributes(&Word, nullptr), 3);
  EXPECT_EQ(ClientMessages(), 0u);
}

}  // namespace
