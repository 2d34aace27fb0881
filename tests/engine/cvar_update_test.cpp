// The CVAR update engine against the simulated engine: the value rules and their reports, the
// certificate record, the 5 MB dependency check, the CVAR list and the manufacturing-mode-done
// byte; and the two field routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cvar_table.h"
#include "engine/cvar_update.h"
#include "engine/fov_file.h"
#include "engine/fwu_client.h"
#include "tests/engine/nvar_board.h"

namespace {

// Engine path of the manufacturing-mode-done byte. Tests seed it with WriteEngineFile and read its
// committed copy with Committed().
constexpr char kEomFile[] = "/home/mca/eom";

class CvarBoard : public NvarBoard {
 protected:
  // The last error and the certificate staging records are globals shared by all tests, so they
  // are saved here and restored in the destructor. LastError starts at -1, so a test can see that
  // a failure wrote it.
  CvarBoard() : SavedLastError(GlobalContext.LastError), SavedStaging() {
    memcpy(SavedStaging, OemCertificateStaging, sizeof SavedStaging);
    GlobalContext.LastError = -1;
  }
  ~CvarBoard() override {
    // Also frees any list a failed test left behind and clears a capability cache a test may have
    // filled.
    FreeCvarUpdateList();
    ResetCapabilityCacheForTests();
    memcpy(OemCertificateStaging, SavedStaging, sizeof SavedStaging);
    GlobalContext.LastError = SavedLastError;
  }
  // One pending update of the named CVAR, as the command line builds it.
  static void Pend(const char *Name, const std::string &Value) {
    // Copies the row's maximum length, type and FOV id. snprintf cuts a value that does not fit
    // the record's buffer.
    const CvarEntry *Entry = nullptr;
    ASSERT_EQ(FindCvarEntry(Name, &Entry), 0) << Name;
    CvarUpdate *Update = AllocCvarUpdate();
    Update->State = kCvarStatePending;
    Update->Length = Entry->MaxLength;
    Update->Type = Entry->Type;
    memcpy(Update->FovId, Entry->FovId, sizeof Update->FovId);
    snprintf(Update->Value, sizeof Update->Value, "%s", Value.c_str());
    AppendCvarUpdate(Update);
  }
  // The value bytes the engine holds now (staged or committed).
  static std::vector<uint8_t> Stored(const char *Name, uint32_t Length) {
    // Reads through the variable client, so it sees staged values. Committed() reads the host file
    // behind an engine path, which shows only what a commit has written.
    std::vector<uint8_t> Bytes(Length);
    EXPECT_EQ(ReadNvarValue(Name, Bytes.data(), Length), 0) << Name;
    return Bytes;
  }
  int32_t SavedLastError;
  OemCertificateRecord SavedStaging[kCertificateCount];
  std::vector<uint8_t> Committed(const std::string &Path) {
    std::ifstream In(HostPath(Path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
};

struct ModeDoneCase {
  const char *Label;
  uint8_t Stored;
  ToolStatus Result;
  const char *Shown;
};
void PrintTo(const ModeDoneCase &Case, std::ostream *Out) { *Out << Case.Label; }

class ModeDoneReads : public ::testing::WithParamInterface<ModeDoneCase>, public CvarBoard {};

// The verdict is printed only with VerboseOption set to 1, and the option is restored right after
// the call. 0x5A is not among the stored bytes, so State shows the call overwrote it, even on
// results 361 and 360.
TEST_P(ModeDoneReads, GiveTheStoredByteAndItsVerdict) {
  PowerOn();
  WriteEngineFile(kEomFile, {GetParam().Stored});
  const uint32_t SavedVerbose = VerboseOption;
  VerboseOption = 1;
  uint8_t State = 0x5A;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), GetParam().Result);
  VerboseOption = SavedVerbose;
  EXPECT_EQ(State, GetParam().Stored);
  EXPECT_NE(Output().find(GetParam().Shown), std::string::npos) << Output();
}

// Byte 0 (unlocked) and byte 255 (already updated) pass, and byte 1 (locked) gives 361. Any other
// byte, e.g. 7, gives 360 and is printed in hex.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ModeDoneReads,
    ::testing::Values(ModeDoneCase{"Unlocked", 0, 0, "Reading \"QXManufacturingModeDone\" bit ... Unlocked \n"},
                      ModeDoneCase{"Locked", 1, 361, "bit ... Locked \n"},
                      ModeDoneCase{"AlreadyUpdated", 255, 0, "bit ... Already Updated \n"},
                      ModeDoneCase{"Invalid", 7, 360, "bit ... Invalid value :  0x07 \n"}),
    [](const ::testing::TestParamInfo<ModeDoneCase> &Info) { return std::string(Info.param.Label); });

TEST_F(CvarBoard, ModeDoneReadIsQuietWithoutTheVerboseOption) {
  PowerOn();
  uint8_t State = 0x5A;
  // A freshly powered board holds 0, and with verbose off nothing is printed.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 0);
  EXPECT_EQ(State, 0);
  EXPECT_EQ(Output().find("Reading"), std::string::npos);
}

TEST_F(CvarBoard, ModeDoneSetWritesAndCommitsTheLock) {
  PowerOn();
  uint8_t State = kMfgModeUnlocked;
  // Setting from unlocked writes 1, commits once and turns State into locked. Afterwards both a
  // read and a second set return 361, and the commit count stays at 1.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 0);
  EXPECT_EQ(State, kMfgModeLocked);
  EXPECT_EQ(Files().counters().commits, 1u);
  EXPECT_EQ(Committed(kEomFile), std::vector<uint8_t>{1});
  EXPECT_NE(Output().find("Updating QXManufacturingModeDone bit..\n"), std::string::npos);
  // Once locked, the next run reads it as set.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 361);
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 361);
  EXPECT_EQ(Files().counters().commits, 1u);
}

TEST_F(CvarBoard, ModeDoneSetLeavesOtherStatesAlone) {
  PowerOn();
  uint8_t State = kMfgModeAlreadyUpdated;
  // From already updated, a set changes nothing and writes nothing.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 0);
  EXPECT_EQ(State, kMfgModeAlreadyUpdated);
  EXPECT_EQ(Files().counters().writes, 0u);
}

TEST_F(CvarBoard, ModeDoneFailuresKeepTheStateUnlocked) {
  // A failing commit comes back as 516. State stays unlocked and the committed byte stays 0.
  PowerOn("fault_commit_status = 10\n");
  uint8_t State = kMfgModeUnlocked;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 516);
  EXPECT_EQ(State, kMfgModeUnlocked);
  EXPECT_EQ(Committed(kEomFile), std::vector<uint8_t>{0});
}

TEST_F(CvarBoard, ModeDoneWriteFailureIsGivenBack) {
  // A failing file write comes back as 508 before any commit; the same fault also fails a read
  // with 508.
  PowerOn(std::string("fault_file_status = ") + kEomFile + ", 2\n");
  uint8_t State = kMfgModeUnlocked;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 508);
  EXPECT_EQ(State, kMfgModeUnlocked);
  EXPECT_EQ(Files().counters().commits, 0u);
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 508);
}

TEST_F(CvarBoard, ModeDoneRefusesBadArguments) {
  PowerOn();
  // A null State gives 2. Operation value 2 gives 357, prints the value and writes nothing.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, nullptr), 2);
  uint8_t State = 0;
  EXPECT_EQ(ReadOrSetMfgModeDone(2, &State), 357);
  EXPECT_NE(Output().find("Invalid Operation Request value in QXManufacturingModeDone ... 0x02"), std::string::npos);
  EXPECT_EQ(Files().counters().writes, 0u);
}

struct RuleCase {
  const char *Label;
  const char *Cvar;
  std::string Value;
  ToolStatus Result;
  std::vector<uint8_t> Bytes;  // what the engine holds after a success
  const char *Shown;           // a line the run prints (empty: none checked)
};
void PrintTo(const RuleCase &Case, std::ostream *Out) { *Out << Case.Label; }

class ValueRules : public ::testing::WithParamInterface<RuleCase>, public CvarBoard {};

// ApplyCvarUpdates consumes the list whatever the result. On failure nothing is written, LastError
// holds the status, and the error is printed under the CVAR's name.
TEST_P(ValueRules, CheckConvertAndWrite) {
  const RuleCase &Case = GetParam();
  PowerOn();
  Pend(Case.Cvar, Case.Value);
  EXPECT_EQ(ApplyCvarUpdates(), Case.Result);
  EXPECT_EQ(CvarUpdateList, nullptr);
  if (Case.Result == 0) {
    // The password is kept as its digest, which the password test checks.
    if (!Case.Bytes.empty()) {
      EXPECT_EQ(Stored(Case.Cvar, static_cast<uint32_t>(Case.Bytes.size())), Case.Bytes);
    }
  } else {
    EXPECT_EQ(Files().counters().writes, 0u);
    EXPECT_EQ(GlobalContext.LastError, Case.Result);
    EXPECT_NE(Output().find(std::string("\nCould not update [") + Case.Cvar + "]..\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("Error " + std::to_string(Case.Result) + ": "), std::string::npos) << Output();
  }
  // Shown may be empty. find("") returns 0, so such cases check no line.
  EXPECT_NE(Output().find(Case.Shown), std::string::npos) << Output();
}

// Zero-fills a value to its full stored size, e.g. an 18-byte address record from its first six
// bytes.
std::vector<uint8_t> Padded(std::vector<uint8_t> Head, size_t Size) {
  Head.resize(Size, 0);
  return Head;
}

// OEMSkuRule needs all four bytes, while OEM_TAG pads a short value; both are stored
// little-endian. Address records begin with two bytes, 2 for IPv4 and 28 for IPv6, then the
// address. GPIO data must fill whole 20-byte entries: 80 digits give 40 bytes, while 60 digits
// give 30 and fail with 557. Host name, password and PkiDns values made only of hex digits fail
// with 540.
INSTANTIATE_TEST_SUITE_P(
    Cvars, ValueRules,
    ::testing::Values(
        RuleCase{"WordTooShort", "OEMSkuRule", "0x1F", 356, {}, "The value entered is too short.  It needs to be 4 bytes.\n"},
        RuleCase{"WordWhole", "OEMSkuRule", "0x0000001F", 0, {0x1F, 0, 0, 0}, "OEMSkuRule value: 0x0000001F \n"},
        RuleCase{"TagShortIsPadded", "OEM_TAG", "0x1F", 0, {0x1F, 0, 0, 0}, ""},
        RuleCase{"TagTooLong", "OEM_TAG", "0x1234567890", 356, {}, "The value entered is too long.  It needs to be 4 bytes.\n"},
        RuleCase{"TagNotHex", "OEM_TAG", "0x12G4", 357, {}, "0x12G4 is an invalid value for this CVAR. \n"},
        RuleCase{"OptInWithFlag", "OptInPolicy", "0x11", 0, Padded({1, 0, 0, 0, 1}, 16), ""},
        RuleCase{"OptInAll", "OptInPolicy", "0x1F", 0, Padded({0xFF, 0xFF, 0xFF, 0xFF, 1}, 16), ""},
        RuleCase{"OptInOther", "OptInPolicy", "0x02", 357, {}, "0x02 is an invalid value for this CVAR. \n"},
        RuleCase{"IdleTimeout", "IdleTO", "0x012C", 0, {0x2C, 0x01}, "IdleTO value: 0x012C \n"},
        RuleCase{"IdleTimeoutZero", "IdleTO", "0x0000", 357, {}, ""},
        RuleCase{"Ipv4", "CfgSrvAdr", "10.0.0.1", 0, Padded({2, 0, 10, 0, 0, 1}, 18), ""},
        RuleCase{"Ipv4LeadingZero", "CfgSrvAdr", "10.00.0.1", 357, {}, "10.00.0.1 is an invalid value"},
        RuleCase{"Ipv4ThreeParts", "CfgSrvAdr", "10.0.0", 357, {}, ""},
        RuleCase{"Ipv6", "CfgSrvAdr", "fe80::1", 0, Padded({28, 0, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 18), ""},
        RuleCase{"Ipv6TwoGaps", "CfgSrvAdr", "1::2::3", 357, {}, ""},
        RuleCase{"GpioTwoEntries", "GpioNvar", "0x" + std::string(80, '5'), 0, std::vector<uint8_t>(40, 0x55), ""},
        RuleCase{"GpioPartEntry", "GpioNvar", "0x" + std::string(60, '5'), 557, {},
                 "of the GPIO pin data structure size, 20 bytes.\n"},
        RuleCase{"HostNameOfHexLetters", "HostName", "cafe", 540, {}, "\"cafe\" is an invalid value for this CVAR. \n"},
        RuleCase{"HostNameWithMarks", "HostName", "my-host_1", 0, Padded({'m', 'y', '-', 'h', 'o', 's', 't', '_', '1'}, 64), ""},
        RuleCase{"HostNameBadStart", "HostName", "-host", 540, {}, ""},
        RuleCase{"Password", "QXBxPassword", "Kv#7pass", 0, {}, ""},
        RuleCase{"PasswordTooShort", "QXBxPassword", "Kv#7p", 355, {}, ""},
        RuleCase{"PasswordOfHexDigits", "QXBxPassword", "abcdef12", 540, {}, "\"********\" is an invalid value for this CVAR. \n"},
        RuleCase{"PkiAsBareHex", "PkiDns", "ABCD", 540, {}, ""},
        RuleCase{"FqdnOneCharacter", "CfgSrvFqdn", "q", 356, {}, ""},
        RuleCase{"WlanPowerWell", "SetWLANPowerWell", "0x86", 0, {0x86}, ""},
        RuleCase{"WlanPowerWellOther", "SetWLANPowerWell", "0x84", 357, {}, ""},
        RuleCase{"OdmIdZero", "ODM_ID", "0x00000000", 357, {}, ""},
        RuleCase{"EdpPort", "EDP_PORT_CFG", "0x07", 357, {}, ""},
        RuleCase{"NfcAddress", "NfcSmbusAddr", "0x2A", 0, {0x2A}, ""},
        RuleCase{"PrivacyLevel", "Privacy/SecurityLevel", "0x00", 357, {}, ""}),
    [](const ::testing::TestParamInfo<RuleCase> &Info) { return std::string(Info.param.Label); });

// Verbose output must still hide the password. After CommitNvars, the engine's password file holds
// the SHA-256 of the clear text. A rejected password is not shown either.
TEST_F(CvarBoard, ThePasswordIsNeverShownAndOnlyItsDigestKept) {
  PowerOn();
  SetVerboseOutput(1);
  Pend("QXBxPassword", "Kv#7pass");
  EXPECT_EQ(ApplyCvarUpdates(), 0);
  EXPECT_EQ(Output().find("Kv#7pass"), std::string::npos) << Output();
  int32_t Reset = 0;
  ASSERT_EQ(CommitNvars(&Reset), 0);
  const std::string Clear = "Kv#7pass";
  EXPECT_EQ(Committed(sim::kEnginePasswordFile), sim::EngineSha256(reinterpret_cast<const uint8_t *>(Clear.data()), Clear.size()));
  Pend("QXBxPassword", "Kv#7pa,s");
  EXPECT_EQ(ApplyCvarUpdates(), 355);
  EXPECT_EQ(Output().find("Kv#7pa,s"), std::string::npos) << Output();
}

// OEM_TAG, ahead of the failing IdleTO, is written: 0x12345678 becomes 78 56 34 12. NfcSmbusAddr,
// behind it, stays 0. The list is freed, so a second call finds nothing and returns 2.
TEST_F(CvarBoard, AFailedRuleStopsTheWalkAfterTheRecordsBefore) {
  PowerOn();
  Pend("OEM_TAG", "0x12345678");
  Pend("IdleTO", "0x0000");
  Pend("NfcSmbusAddr", "0x2A");
  EXPECT_EQ(ApplyCvarUpdates(), 357);
  EXPECT_EQ(Stored("OEM_TAG", 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(Stored("NfcSmbusAddr", 1), std::vector<uint8_t>{0});
  EXPECT_EQ(ApplyCvarUpdates(), 2);  // the list is gone
}

// A host name given alone zeroes the domain name stored earlier; its first four bytes are checked.
TEST_F(CvarBoard, ALoneHostNameClearsTheDomainNameBehindIt) {
  PowerOn();
  Pend("DomainName", "example.com");
  ASSERT_EQ(ApplyCvarUpdates(), 0);
  Pend("HostName", "board7");
  ASSERT_EQ(ApplyCvarUpdates(), 0);
  EXPECT_EQ(Stored("DomainName", 4), std::vector<uint8_t>(4, 0));
}

// The 5 MB dependency check leaves a variable out only when the SKU probe answers.
TEST_F(CvarBoard, RemoteManagementVariablesNeedAZovraSkuOnlyWhenTheCacheSaysSo) {
  PowerOn();
  const struct {
    int32_t Loaded;
    uint32_t Capabilities;
    bool Written;
  } Cases[] = {{0, 0, true}, {1, 0x5, true}, {1, 0x2, false}};
  // Cache not loaded: both are written. Loaded with 0x5: both are written. Loaded with 0x2: the
  // host name is left out and only OEM_TAG is written. Writes are counted as the change in the
  // counter.
  for (const auto &Case : Cases) {
    ResetCapabilityCacheForTests();
    EngineCapabilityCache.Loaded = Case.Loaded;
    EngineCapabilityCache.CapabilityRecord[0] = static_cast<uint8_t>(Case.Capabilities);
    const uint64_t Before = Files().counters().writes;
    Pend("HostName", "board7");
    Pend("OEM_TAG", "0x00000001");  // no dependency: always written
    EXPECT_EQ(ApplyCvarUpdates(), 0);
    EXPECT_EQ(Files().counters().writes - Before, Case.Written ? 2u : 1u) << Case.Loaded << " " << Case.Capabilities;
  }
}

class Certificates : public CvarBoard {
 protected:
  // Fills staging record 0 with the active flag, the friendly name and its length, and the raw
  // hash file text cut to kRawHashFileLength. It then pends OEMCustomCert1, and applying that
  // pending update takes up the staged record.
  void Stage(const char *FriendlyName, const std::string &RawHashFile) {
    OemCertificateRecord &Staging = OemCertificateStaging[0];
    memset(&Staging, 0, sizeof Staging);
    Staging.Flags = kCertificateIsActive;
    Staging.FriendlyNameLength = static_cast<uint8_t>(strlen(FriendlyName));
    memcpy(Staging.FriendlyName, FriendlyName, strlen(FriendlyName));
    memcpy(Staging.RawHashFile, RawHashFile.data(), std::min<size_t>(RawHashFile.size(), kRawHashFileLength));
    Pend("OEMCustomCert1", "staged");
  }
  std::string Path(const char *Name) const { return Capture.Directory + "/" + Name; }
};

TEST_F(Certificates, AHashInTheInputFileMakesTheRecord) {
  PowerOn();
  // Here the raw hash field holds 40 hex characters itself rather than a path, and the record is
  // built from them.
  Stage("Line7", std::string(40, 'A'));
  EXPECT_EQ(ApplyCvarUpdates(), 0);
  EXPECT_NE(Output().find("Updating variable [OEMCustomCert1]..\n"), std::string::npos) << Output();
  EXPECT_NE(Output().find("Retrieving Hash Data from FOV Input File.\n"), std::string::npos);
  EXPECT_EQ(Files().counters().writes, 1u);
}

struct HashFileCase {
  const char *Label;
  std::string Line;
  ToolStatus Result;
};
void PrintTo(const HashFileCase &Case, std::ostream *Out) { *Out << Case.Label; }

class HashFiles : public ::testing::WithParamInterface<HashFileCase>, public Certificates {};

// The first line of the named file is the hash. 40, 64 and 96 hex digits pass, with LF, CRLF or no
// line end. 41 digits give 2, 98 or more give 356, and non-hex gives 549. A 0x or 0X prefix counts
// toward the length and fails with 356. Every failure writes nothing and reports an invalid data
// length.
TEST_P(HashFiles, FirstLineWithoutItsLineEnd) {
  PowerOn();
  std::ofstream(Path("hash.txt"), std::ios::binary) << GetParam().Line;
  Stage("Line7", Path("hash.txt"));
  const ToolStatus Result = ApplyCvarUpdates();
  EXPECT_EQ(Result, GetParam().Result) << Output();
  EXPECT_NE(Output().find("Reading file ["), std::string::npos) << Output();
  if (GetParam().Result == 0) {
    EXPECT_EQ(Files().counters().writes, 1u);
  } else {
    EXPECT_EQ(Files().counters().writes, 0u);
    EXPECT_NE(Output().find("Cannot update OEMCustomCert1. Invalid data length..\n"), std::string::npos) << Output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HashFiles,
    ::testing::Values(HashFileCase{"Sha256WithLineFeed", std::string(64, 'b') + "\n", 0},
                      HashFileCase{"Sha384WithCrLf", std::string(96, 'C') + "\r\nsecond line\n", 0},
                      HashFileCase{"Sha1Bare", std::string(40, '1'), 0},
                      HashFileCase{"OddLength", std::string(41, '1') + "\n", 2},
                      HashFileCase{"LongerThanAnyHash", std::string(98, 'A') + "\n", 356},
                      HashFileCase{"FarLongerThanAnyHash", std::string(4000, 'A'), 356},
                      HashFileCase{"NotHex", std::string(40, 'x') + "\n", 549},
                      HashFileCase{"PrefixShortOfTheHash", "0x" + std::string(38, '1') + "\n", 356},
                      HashFileCase{"PrefixBeforeAWholeHash", "0X" + std::string(40, '1'), 356}),
    [](const ::testing::TestParamInfo<HashFileCase> &Info) { return std::string(Info.param.Label); });

TEST_F(Certificates, TheRecordHoldsFlagsNameAlgorithmAndHash) {
  PowerOn();
  std::string Hash;
  // 64 hex digits built from two index patterns. For example, pair i=1 is "17", which must be
  // stored as 0x17.
  for (int i = 0; i < 32; ++i) Hash += "0123456789abcdef"[i % 16], Hash += "0123456789abcdef"[(i * 7) % 16];
  std::ofstream(Path("hash.txt")) << Hash << "\n";
  Stage("Line7", Path("hash.txt"));
  ASSERT_EQ(ApplyCvarUpdates(), 0);
  // 35 header bytes plus the 32-byte hash. They are the flags byte, a 32-byte zero-padded name,
  // then bytes 33 and 34.
  const std::vector<uint8_t> Record = Stored("OEMCustomCert1", 35 + 32);
  EXPECT_EQ(Record[0], kCertificateIsActive);
  EXPECT_EQ(std::string(Record.begin() + 1, Record.begin() + 33), std::string("Line7") + std::string(27, '\0'));
  EXPECT_EQ(Record[33], 5);
  EXPECT_EQ(Record[34], 2);  // a 32-byte hash
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(Record[35 + i], std::stoi(Hash.substr(2 * i, 2), nullptr, 16)) << i;
  }
}

TEST_F(Certificates, AnEmptyRawHashFileIsReportedOnce) {
  PowerOn();
  Stage("Line7", "");
  EXPECT_EQ(ApplyCvarUpdates(), 358);
  EXPECT_NE(Output().find("Error 358: Invalid hash certificate file \"\"."), std::string::npos) << Output();
  Stage("Line7", "");
  EXPECT_EQ(ApplyCvarUpdates(), 358);
  size_t Count = 0;
  // Counts the occurrences; the second failing run must report nothing new.
  for (size_t At = Output().find("Error 358"); At != std::string::npos; At = Output().find("Error 358", At + 1)) ++Count;
  EXPECT_EQ(Count, 1u);
}

TEST_F(CvarBoard, TheListShowsEveryListedCvarWithItsState) {
  PowerOn();
  // ReadAllCvars prints the header and one line per listed CVAR. It also builds a pending record
  // for every row except the closing one.
  ASSERT_EQ(ReadAllCvars(), 0);
  EXPECT_NE(Output().find("\n  Num  Name               FOV_ID         State       Length    \n"
                          "  ---  -----------------  -------------  ----------  -------   \n"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find("  07 OEM_TAG               (0x01):To be updated      4  \n"), std::string::npos) << Output();
  EXPECT_NE(Output().find("  32 QXManufacturingModeDone  (0x01):To be updated      1  \n"), std::string::npos);
  uint32_t Records = 0;
  const CvarUpdate *Tag = nullptr;
  for (const CvarUpdate *Update = CvarUpdateList; Update != nullptr; Update = Update->Next, ++Records) {
    // FOV id 34 belongs to OEM_TAG.
    if (strcmp(Update->FovId, "34") == 0) Tag = Update;
  }
  EXPECT_EQ(Records, CvarCount - 1);
  ASSERT_NE(Tag, nullptr);
  EXPECT_EQ(Tag->State, kCvarStatePending);
}

TEST_F(CvarBoard, TheListEndsWhenTheModeDoneByteCannotBeRead) {
  // A failing read of the mode-done byte ends the listing with 509 and frees the records.
  PowerOn(std::string("fault_file_status = ") + kEomFile + ", 3\n");
  EXPECT_EQ(ReadAllCvars(), 509);
  EXPECT_EQ(CvarUpdateList, nullptr);
}

TEST_F(CvarBoard, TheCheckedListNeedsReadAccessToTheEngineRegion) {
  PowerOn();
  // No flash descriptor has been read: the engine region cannot be located.
  EXPECT_EQ(ListCvarsWithRegionCheck(), 318);
  EXPECT_NE(Output().find(" The Host/CPU does not have read access to the QX Region.  \n Cannot complete request. \n"),
            std::string::npos)
      << Output();
  EXPECT_EQ(CvarUpdateList, nullptr);
}

// Position advances across calls. The size picks the output: 4 fills Number, 2 fills Word and 3
// fills Bytes from hex pairs in either case. The base follows the text: 0x10 is hex, 017 is octal
// (15) and 42 is decimal. The leading comma and the empty field are passed over.
TEST(CvarFields, CommaSeparatedFieldsByBaseAndSize) {
  char Text[] = ",0x10,017,,42,A1b2C3,zz\n";
  uint32_t Position = 0;
  uint32_t Number = 0;
  uint16_t Word = 0;
  uint8_t Bytes[3] = {};
  EXPECT_EQ(ParseCommaSeparatedField(Text, &Position, &Number, &Word, Bytes, 4), 1);
  EXPECT_EQ(Number, 0x10u);
  EXPECT_EQ(ParseCommaSeparatedField(Text, &Position, &Number, &Word, Bytes, 2), 1);
  EXPECT_EQ(Word, 017);
  EXPECT_EQ(ParseCommaSeparatedField(Text, &Position, &Number, &Word, Bytes, 4), 1);
  EXPECT_EQ(Number, 42u);
  EXPECT_EQ(ParseCommaSeparatedField(Text, &Position, &Number, &Word, Bytes, 3), 1);
  EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 3), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
  // The last field runs into the line feed: it is no number.
  EXPECT_EQ(ParseCommaSeparatedField(Text, &Position, &Number, &Word, Bytes, 4), 0);
  // After 5, the next field is empty up to the line feed. The call returns 0 and leaves Position
  // on the line feed.
  char Ended[] = "5,\n";
  Position = 0;
  EXPECT_EQ(ParseCommaSeparatedField(Ended, &Position, &Number, &Word, Bytes, 4), 1);
  EXPECT_EQ(ParseCommaSeparatedField(Ended, &Position, &Number, &Word, Bytes, 4), 0);
  EXPECT_EQ(Ended[Position], '\n');
  char Short[] = "A1B2";
  Position = 0;
  // Four hex digits asked to fill three bytes return 0.
  EXPECT_EQ(ParseCommaSeparatedField(Short, &Position, &Number, &Word, Bytes, 3), 0);
}

TEST(CvarFields, LastCharacterIndex) {
  const uint8_t Data[] = {'a', '/', 'b', '/', 'c', '/'};
  // Searches only the first Length bytes and returns the index of the last match, so length 5
  // gives 3 and length 6 gives 5. A result of 0 also stands for no match and for an empty range.
  EXPECT_EQ(FindLastChar(Data, 5, '/'), 3u);
  EXPECT_EQ(FindLastChar(Data, 6, '/'), 5u);
  EXPECT_EQ(FindLastChar(Data, 6, 'x'), 0u);
  EXPECT_EQ(FindLastChar(Data, 0, 'a'), 0u);
}

}  // namespace
