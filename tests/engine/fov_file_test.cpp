// The FOV base file written from the engine model and FOV input files read into pending updates.
#include "engine/fov_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cvar_table.h"
#include "engine/keyfile.h"
#include "tests/engine/nvar_board.h"

namespace {

using testing_support::ConsoleCapture;

// Tests writing the FOV base file from the current NVAR values and reading FOV input files back
// into pending CVAR updates. Each test powers the NVAR board, writes files into the capture
// directory, and checks the written text, the console output and the updates left on
// CvarUpdateList. The destructor frees that list, closes key file 1 and the FOV file and zeroes
// the certificate staging area, so updates, open handles and staged certificates from one test
// never reach the next. Pending maps a CVAR name to its FOV id through the CVAR table and returns
// the first update in the pending state with that id, or null for an unknown name or no such
// update.
class FovBoard : public NvarBoard {
 protected:
  ~FovBoard() override {
    FreeCvarUpdateList();
    CloseKeyFile(1);
    CloseFovFile();
    memset(OemCertificateStaging, 0, sizeof OemCertificateStaging);
  }
  static const CvarUpdate *Pending(const char *Name) {
    const CvarEntry *Row = nullptr;
    if (FindCvarEntry(Name, &Row) != 0) return nullptr;
    for (const CvarUpdate *Update = CvarUpdateList; Update != nullptr; Update = Update->Next) {
      if (Update->State == kCvarStatePending && strcmp(Update->FovId, Row->FovId) == 0) return Update;
    }
    return nullptr;
  }
};

// The tag bytes are stored low byte first and appear as 0x12345678; the SKU word is followed by
// its bit lines with blank values, and internal entries and the list end marker are left out of
// the file.
TEST_F(FovBoard, BaseFileListsEveryListedCvarWithItsValue) {
  PowerOn();
  const uint8_t Tag[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(WriteNvarByName("OEM_TAG", Tag, 4), 0);
  const uint8_t Word[4] = {0x01, 0x00, 0x01, 0x00};
  ASSERT_EQ(WriteNvarByName("OEMSkuRule", Word, 4), 0);
  ASSERT_EQ(WriteFovFile("KIV.cfg"), 0);
  const std::string File = ConsoleCapture::ReadFile(Capture.Directory + "/KIV.cfg");
  EXPECT_EQ(File.rfind(";\t\n;   Kivern FOV Programming File              \n", 0), 0u);
  EXPECT_NE(File.find(";   since the system reset or use of the '-commit' command.  \n; \n"), std::string::npos);
  EXPECT_NE(File.find("\nOEM_TAG = 0x12345678\n\n"), std::string::npos) << File;
  EXPECT_NE(File.find(";   OEMSkuRule:  Entering a value for the complete 32-bit FOV entry  \n"), std::string::npos);
  EXPECT_NE(File.find("OEMSkuRule = 0x00010001\n    Brenz(R) RDV Supported = \n"), std::string::npos) << File;
  EXPECT_NE(File.find(";  OEMCustomCert1 Certificate \n"), std::string::npos);
  EXPECT_NE(File.find("OEMCustomCert3 IsActive      = \n"), std::string::npos);
  EXPECT_EQ(File.find("QXManufacturingModeDone"), std::string::npos);
  EXPECT_EQ(File.find("EndOfCvarList"), std::string::npos);
  EXPECT_NE(Output().find("Creating FOV base input file [ KIV.cfg ] ..."), std::string::npos);
}

// Only one FOV file may be open: a second open returns 400, and reading a missing file returns
// 377; after closing, the file just written opens for reading.
TEST_F(FovBoard, OneFovFileAtATime) {
  ASSERT_EQ(OpenFovFile("a.cfg", kFovOpenWrite), 0);
  EXPECT_EQ(OpenFovFile("b.cfg", kFovOpenWrite), 400);
  CloseFovFile();
  EXPECT_EQ(OpenFovFile("missing.cfg", kFovOpenRead), 377);
  EXPECT_EQ(OpenFovFile("a.cfg", kFovOpenRead), 0);
}

// The text after the ' is dropped from OEM_TAG's value, NULL gives HostName no update, and the
// blank SKU word is built from its bit lines starting at the stored 0x00010000.
TEST_F(FovBoard, InputFileBuildsPendingUpdatesAndNeverShowsThePassword) {
  PowerOn();
  const uint8_t Word[4] = {0x00, 0x00, 0x01, 0x00};
  ASSERT_EQ(WriteNvarByName("OEMSkuRule", Word, 4), 0);
  ConsoleCapture::WriteFile(Capture.Directory + "/in.cfg",
                            "OEM_TAG = 0xCAFEF00D ' a tag\nQXBxPassword = Secret#Word1\nHostName = NULL\n"
                            "OEMSkuRule =\n    Brenz(R) RDV Supported = enable\n"
                            "    Brenz(R) QX Network Services Supported = ENABLE\n    KVM Redirection Supported = maybe\n");
  ASSERT_EQ(ReadFovFile("in.cfg"), 0);
  const CvarUpdate *Tag = Pending("OEM_TAG");
  ASSERT_NE(Tag, nullptr);
  EXPECT_STREQ(Tag->Value, "0xCAFEF00D");
  EXPECT_EQ(Tag->Length, 4u);
  EXPECT_EQ(Tag->Type, kCvarTypeNumber);
  const CvarUpdate *Sku = Pending("OEMSkuRule");
  ASSERT_NE(Sku, nullptr);
  EXPECT_STREQ(Sku->Value, "00000001");  // bit 0 set, polarity-0 bit 16 cleared
  EXPECT_EQ(Pending("HostName"), nullptr);
  EXPECT_NE(Pending("QXBxPassword"), nullptr);
  // The password is stored as an update but is shown as asterisks; an invalid bit value only warns
  // and does not fail the read.
  const std::string Text = Output();
  EXPECT_EQ(Text.find("Secret#Word1"), std::string::npos);
  EXPECT_NE(Text.find("\"QXBxPassword\" will be updated with value: \"********\" \n"), std::string::npos);
  EXPECT_NE(Text.find("Warning: \"maybe\" is not a valid value for \"KVM Redirection Supported\" \n"), std::string::npos);
  EXPECT_NE(Text.find("Updating the OEM SKU Rule value from 0x00010000 to 0x00000001 \n"), std::string::npos);
}

// A word line with a value keeps that value as written and the bit lines under it are not applied.
TEST_F(FovBoard, WholeWordWinsOverBitLines) {
  PowerOn();
  ConsoleCapture::WriteFile(Capture.Directory + "/in.cfg",
                            "OEMSkuRule = 0x00000005\n    Brenz(R) RDV Supported = disable\n"
                            "    Quibb Initial Power-up State = enable\n");
  ASSERT_EQ(ReadFovFile("in.cfg"), 0);
  const CvarUpdate *Sku = Pending("OEMSkuRule");
  ASSERT_NE(Sku, nullptr);
  EXPECT_STREQ(Sku->Value, "0x00000005");
  // Bit lines without their word's line are never read.
  EXPECT_EQ(Pending("FeatureShipState"), nullptr);
}

// IsActive above 1 returns 357, a 33-character friendly name or an empty hash file returns 356,
// and a good entry stages OEMCustomCert2 in slot 1 with its flag, name and hash file.
TEST_F(FovBoard, CertificateEntriesAreStagedOrRefused) {
  PowerOn();
  const struct {
    const char *Label;
    const char *Lines;
    ToolStatus Status;
    const char *Error;
  } Cases[] = {
      {"good", "OEMCustomCert2 IsActive = 0x01\nOEMCustomCert2 FriendlyName = Line cert\nOEMCustomCert2 RawHashFile = h.bin\n",
       0, nullptr},
      {"active two", "OEMCustomCert2 IsActive = 2\nOEMCustomCert2 FriendlyName = x\nOEMCustomCert2 RawHashFile = h\n", 357,
       "OEMCustomCert2 IsActive can only be 0x00 or 0x01\n"},
      {"long name",
       "OEMCustomCert2 IsActive = 0\nOEMCustomCert2 FriendlyName = 123456789012345678901234567890123\n"
       "OEMCustomCert2 RawHashFile = h\n",
       356, "OEMCustomCert2 FriendlyName is too long.\n"},
      {"no hash", "OEMCustomCert2 IsActive = 1\nOEMCustomCert2 FriendlyName = n\nOEMCustomCert2 RawHashFile =\n", 356,
       "OEMCustomCert2 RawHashFile is empty.\n"},
  };
  for (const auto &Case : Cases) {
    // The bare file name is read from the newest capture's directory, so each case reads its own
    // c.cfg.
    ConsoleCapture Inner;
    ConsoleCapture::WriteFile(Inner.Directory + "/c.cfg", Case.Lines);
    EXPECT_EQ(ReadFovFile("c.cfg"), Case.Status) << Case.Label;
    if (Case.Error != nullptr) {
      EXPECT_NE(Inner.Output().find(Case.Error), std::string::npos) << Case.Label;
    }
    if (Case.Status == 0) {
      EXPECT_NE(Pending("OEMCustomCert2"), nullptr);
      EXPECT_EQ(OemCertificateStaging[1].Flags, kCertificateIsActive);
      EXPECT_EQ(std::string(OemCertificateStaging[1].FriendlyName, OemCertificateStaging[1].FriendlyNameLength), "Line cert");
      EXPECT_STREQ(OemCertificateStaging[1].RawHashFile, "h.bin");
    }
    // Freeing the list and closing key file 1 keep one case's updates and key file from reaching
    // the next.
    FreeCvarUpdateList();
    CloseKeyFile(1);
  }
}

// One unknown name fails the whole read with 347 and leaves no updates, even for the valid OEM_TAG
// line before it.
TEST_F(FovBoard, InvalidFileIsRefusedWhole) {
  ConsoleCapture::WriteFile(Capture.Directory + "/bad.cfg", "OEM_TAG = 0x1\nBogus = 1\n");
  EXPECT_EQ(ReadFovFile("bad.cfg"), 347);
  EXPECT_EQ(CvarUpdateList, nullptr);
  EXPECT_NE(Output().find("The following line was invalid: \n"), std::string::npos);
  EXPECT_NE(Output().find("Invalid Manufacturing Line Configurable variable name \"Bogus\".\n"), std::string::npos);
}

// Hex with 0x, octal with a leading 0 and decimal are read, and text after a space is ignored; a
// bad digit or missing key returns 0 with an error line, an empty value returns 0 silently, and
// the number stays untouched on failure.
TEST_F(FovBoard, KeyNumbers) {
  ConsoleCapture::WriteFile(Capture.Directory + "/n.cfg", "Hex = 0x1F\nOct = 017\nDec = 12 x\nBad = 1z\nEmpty =\nBig = 0x1234\n");
  const struct {
    const char *Key;
    int Result;
    long Number;
    const char *Error;
  } Cases[] = {{"Hex", 1, 31, nullptr},
               {"Oct", 1, 15, nullptr},
               {"Dec", 1, 12, nullptr},
               {"Bad", 0, -1, "ERROR: Section \"Bad\", Parameter \"Bad\" - Invalid Syntax!\n"},
               {"Empty", 0, -1, nullptr},
               {"None", 0, -1, "ERROR: Section \"None\", Parameter \"None\" - Not Found!\n"}};
  const std::string Path = Capture.Directory + "/n.cfg";
  for (const auto &Case : Cases) {
    ConsoleCapture Inner;
    long Number = -1;
    EXPECT_EQ(ReadFovKeyNumber(Path.c_str(), Case.Key, &Number), Case.Result)
        << Case.Key;
    EXPECT_EQ(Number, Case.Number) << Case.Key;
    EXPECT_EQ(Inner.Output(), Case.Error == nullptr ? "" : Case.Error) << Case.Key;
  }
  uint8_t Byte = 7;
  // Only the low byte is kept, so 0x1234 gives 0x34; this call takes the bare file name, not the
  // full path.
  EXPECT_EQ(ReadFovKeyByte("n.cfg", "Big", &Byte), 1);
  EXPECT_EQ(Byte, 0x34);
}

// Ten characters give ABCD-EFGH-IJ; a 6-byte buffer stops after five characters plus the
// terminator, keeping the trailing dash.
TEST(FovText, GroupsOfFour) {
  char Buffer[16];
  FormatInGroupsOfFour("ABCDEFGHIJ", 10, Buffer, sizeof Buffer);
  EXPECT_STREQ(Buffer, "ABCD-EFGH-IJ");
  FormatInGroupsOfFour("ABCDEFGHIJ", 10, Buffer, 6);
  EXPECT_STREQ(Buffer, "ABCD-");
}

}  // namespace
