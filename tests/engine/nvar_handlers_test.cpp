// The special value handlers: bit fields, certificate parts, GUID, opt-in, GPIO pins and IP
// addresses, presented through the generic handler.
#include "engine/nvar_handlers.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <initializer_list>
#include <vector>

#include "tests/engine/nvar_fixture.h"

namespace {

// Show keeps the row in the member Copy, so a test can inspect the row's fields after its handler
// has run.
class Handlers : public NvarConsole {
 protected:
  // Runs the row's own handler on the value in display mode; the handler's result.
  int32_t Show(const char *Name, const std::vector<uint8_t> &Value) {
    Copy = Row(Name);
    // Display mode takes no expected value, so the compare buffer is null and its length is 0.
    return Copy.Handler(&Copy, Value.data(), static_cast<uint32_t>(Value.size()), kNvarModeShow, nullptr, 0);
  }
  NvarSupportEntry Copy = {};
};

// One display case: the row Name, its raw Value bytes, and the exact text Shown after "Value: ".
struct FieldCase {
  const char *Label;
  const char *Name;
  std::vector<uint8_t> Value;
  const char *Shown;
};
void PrintTo(const FieldCase &Case, std::ostream *Out) { *Out << Case.Label; }


// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class BitFields : public ::testing::WithParamInterface<FieldCase>, public Handlers {};

TEST_P(BitFields, ShowTheFieldWithTheRowsNames) {
  EXPECT_EQ(Show(GetParam().Name, GetParam().Value), kNvarShown);
  // Comparing the whole output also proves that the handler printed nothing else.
  EXPECT_EQ(Output(), std::string("Value: ") + GetParam().Shown + "\n\n");
}

// Each shown text is the row's name for the field value, then " / " and the value as two hex
// digits. A multi-bit field shows its bits as a number: 0x07 in a two-bit field gives 03, and 0x3C
// in the four-bit key manifest field gives 0F.
INSTANTIATE_TEST_SUITE_P(
    Rows, BitFields,
    ::testing::Values(
        // Network services list the inverted names: No = 1.
        FieldCase{"NetworkServicesSet", "Brenz(R) QX Network Services Supported", {0, 0, 1, 0}, "No / 01"},
        FieldCase{"NetworkServicesClear", "Brenz(R) QX Network Services Supported", {0xFF, 0xFF, 0xFE, 0xFF}, "Yes / 00"},
        FieldCase{"CpuDebuggingBitSet", "CPU Debugging", {0x02, 0}, "Enabled / 00"},
        FieldCase{"CpuDebuggingBitClear", "CPU Debugging", {0x00, 0}, "Disabled / 01"},
        FieldCase{"NearFieldBit31", "Enable Near Field Communication", {0, 0, 0, 0x80}, "Yes / 01"},
        FieldCase{"VyrBit29", "Brenz(R) VYR initial power-up state", {0, 0, 0, 0x20}, "Enabled / 01"},
        // A one-bit field is found by its own position: each value sets it alone, or clears it alone.
        FieldCase{"TouchBit4Of32", "Brenz(R) Tactel Touch Technology", {0x10, 0, 0, 0}, "Yes / 01"},
        FieldCase{"MeasuredBootBit0Of16", "Measured Boot Enabled", {0xFE, 0xFF}, "False / 00"},
        FieldCase{"VerifiedBootBit1Of16", "Verified Boot Enabled", {0x02, 0}, "True / 01"},
        FieldCase{"ProtectBiosBit3Of16", "Protect BIOS Environment Enabled", {0x08, 0}, "True / 01"},
        FieldCase{"EnforcementTwoBits", "Error Enforcement Policy", {0x07, 0}, "Restricted / 03"},
        FieldCase{"KeyManifestIdFourBits", "Key Manifest ID", {0x3C, 0}, "0F"},
        FieldCase{"OptInPolicy", "Opt-in Policy", {0x05, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "15"}),
    [](const ::testing::TestParamInfo<FieldCase> &Info) { return std::string(Info.param.Label); });

// Builds a zeroed kCertRecordSize record with the flags byte, the name copied without a
// terminator, a separate length byte and the algorithm byte. The stream bytes count from 0 to 63,
// so a dump shows which offsets were printed.
std::vector<uint8_t> CertRecord(uint8_t Flags, const std::string &Name, uint8_t NameLength, uint8_t Algorithm) {
  std::vector<uint8_t> Record(kCertRecordSize, 0);
  Record[0] = Flags;
  std::copy(Name.begin(), Name.end(), Record.begin() + kCertFriendlyNameAt);
  Record[kCertFriendlyNameLengthAt] = NameLength;
  Record[kCertAlgorithmAt] = Algorithm;
  for (uint32_t i = 0; i < 64; ++i) Record[kCertStreamAt + i] = static_cast<uint8_t>(i);
  return Record;
}

TEST_F(Handlers, CertificateEntryShowsActiveNameAndStreamInTurn) {
  // Flags 0x02 shows as active, and algorithm 2 gives a 32-byte stream that ends on the 0x0010
  // line.
  EXPECT_EQ(Show("OEM Default Certificate", CertRecord(0x02, "Vendor", 6, 2)), kNvarShown);
  const std::string Out = Output();
  EXPECT_EQ(Out.substr(0, Out.find("Stream ")), "Active Value: True / Active / 01\n\nFriendly Name Value: Vendor\n\n");
  EXPECT_NE(Out.find("Stream Value: \n\n  0x0000 : 00 01 02"), std::string::npos) << Out;
  EXPECT_NE(Out.find("  0x0010 : 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \n\n"), std::string::npos);  // 32 bytes
}

TEST_F(Handlers, StreamLengthFollowsTheAlgorithm) {
  // Algorithm 0 gives 48 bytes: the dump reaches the 0x0020 line, whose first bytes are 20 21, and
  // has no 0x0030 line.
  EXPECT_EQ(Show("OEM Default Certificate Stream", CertRecord(0, "", 0, 0)), kNvarShown);
  EXPECT_NE(Output().find("  0x0020 : 20 21"), std::string::npos);  // 48 bytes
  EXPECT_EQ(Output().find("  0x0030"), std::string::npos);
  // An algorithm without a hash length presents nothing and fails the read.
  const int32_t Result = Show("OEM Default Certificate Stream", CertRecord(0, "", 0, 5));
  // Algorithm 5 counts as a failure: the result is neither kNvarShown nor kNvarPresentedNothing.
  EXPECT_NE(Result, kNvarShown);
  EXPECT_NE(Result, kNvarPresentedNothing);
}

TEST_F(Handlers, FriendlyNameIsAtMostThirtyTwoBytes) {
  // A length byte of 0xFF is limited by the row's MaxDataSize of 32, so exactly 32 N's are shown.
  std::vector<uint8_t> Record = CertRecord(0, std::string(32, 'N'), 0xFF, 2);
  EXPECT_EQ(Show("OEM Default Certificate Friendly Name", Record), kNvarShown);
  EXPECT_EQ(Copy.MaxDataSize, 32u);
  EXPECT_EQ(Output(), "Friendly Name Value: " + std::string(32, 'N') + "\n\n");
}

TEST_F(Handlers, ShortCertificateIsReportedAndPresentsNothing) {
  // The certificate handlers need at least 99 bytes; 98 bytes print the size message and return
  // kNvarPresentedNothing.
  EXPECT_EQ(Show("OEM Default Certificate Active", std::vector<uint8_t>(98, 0)), kNvarPresentedNothing);
  EXPECT_EQ(Output(), "Unexpected variable data size 98 expected size at least 99\n");
}

TEST_F(Handlers, CertificateEntryRefusesCompare) {
  NvarSupportEntry Entry = Row("OEMCustomCert2");
  const std::vector<uint8_t> Record = CertRecord(0, "", 0, 2);
  const uint8_t Expected[1] = {0};
  // Compare mode on a certificate row returns kNvarMismatch and error 58, naming the row and its
  // parts.
  EXPECT_EQ(Entry.Handler(&Entry, Record.data(), kCertRecordSize, kNvarModeCompare, const_cast<uint8_t *>(Expected), 1),
            kNvarMismatch);
  EXPECT_NE(Output().find("\nError 58: You cannot do a compare on a complex structure such as \n"
                          "       \"OEM Customizable Certificate 2\". \n"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find("             \"OEM Customizable Certificate 2 Stream\" \n"), std::string::npos);
}

TEST_F(Handlers, IpAddresses) {
  std::vector<uint8_t> Record(60, 0);
  // Byte 0 selects the family: 2 shows bytes 2 to 5 dotted, and 28 shows the 16 bytes from byte 2
  // as eight 4-digit hex groups.
  Record[0] = 2;
  Record[2] = 192, Record[3] = 168, Record[4] = 0, Record[5] = 1;
  EXPECT_EQ(Show("CfgSrvAdr", Record), kNvarShown);
  EXPECT_EQ(Output(), "Value: 192.168.0.1\n\n");
  Record[0] = 28;
  // Bytes 4 and 5 still hold 0 and 1 from the first case, which gives the second group 0001.
  Record[2] = 0xFE, Record[3] = 0x80;
  const size_t Before = Output().size();
  EXPECT_EQ(Show("CfgSrvAdr", Record), kNvarShown);
  EXPECT_EQ(Output().substr(Before), "Value: FE80:0001:0000:0000:0000:0000:0000:0000\n\n");
  // With byte 2 cleared, the address shows as an empty value even though byte 3 is still 0x80.
  Record[2] = 0;
  const size_t Empty = Output().size();
  EXPECT_EQ(Show("CfgSrvAdr", Record), kNvarShown);
  EXPECT_EQ(Output().substr(Empty), "Value: \n\n");
}

// Each record is five little-endian 32-bit words, the three given followed by two zeros, making 20
// bytes, the size that GetGpioPinRecordSize reports.
std::vector<uint8_t> PinRecords(std::initializer_list<std::array<uint32_t, 3>> Records) {
  std::vector<uint8_t> Value;
  for (const auto &R : Records) {
    for (uint32_t Word : {R[0], R[1], R[2], 0u, 0u}) {
      for (int i = 0; i < 4; ++i) Value.push_back(static_cast<uint8_t>(Word >> (8 * i)));
    }
  }
  return Value;
}

// One pin case: the row, its record bytes and the expected pin name, which is empty when no pin is
// shown.
struct PinCase {
  const char *Label;
  const char *Row;
  std::vector<uint8_t> Value;
  const char *Shown;
};
void PrintTo(const PinCase &Case, std::ostream *Out) { *Out << Case.Label; }


// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class NfcPins : public ::testing::WithParamInterface<PinCase>, public Handlers {};

TEST_P(NfcPins, ShowThePinOfTheRowsFunction) {
  EXPECT_EQ(Show(GetParam().Row, GetParam().Value), kNvarShown);
  EXPECT_EQ(Output(), std::string("Value: ") + GetParam().Shown + "\n\n");
}

// The handler uses the record whose first word matches the row's function, so the IRQ case skips
// the first record. Group A holds 17 pins, so pin 17 is out of range; that case, group 11 and a
// value with no record for the function all show an empty value.
INSTANTIATE_TEST_SUITE_P(
    Records, NfcPins,
    ::testing::Values(PinCase{"ResetPin", "NFC Reset GPIO Select", PinRecords({{0, 0, 5}}), "GPP_A_5"},
                      PinCase{"IrqSecondRecord", "NFC IRQ GPIO Select", PinRecords({{0, 0, 5}, {1, 9, 11}}), "GPD_11"},
                      PinCase{"DfuPin", "NFC DFU GPIO Select", PinRecords({{8, 6, 7}}), "GPP_G_7"},
                      PinCase{"PinBeyondItsGroup", "NFC Reset GPIO Select", PinRecords({{0, 0, 17}}), ""},
                      PinCase{"GroupBeyondTheTable", "NFC Reset GPIO Select", PinRecords({{0, 11, 0}}), ""},
                      PinCase{"NoRecordOfTheFunction", "NFC DFU GPIO Select", PinRecords({{0, 0, 5}}), ""}),
    [](const ::testing::TestParamInfo<PinCase> &Info) { return std::string(Info.param.Label); });

TEST_F(Handlers, PinNamesAreBuiltInGroupOrder) {
  // The table lists each group's pins in order, 157 names in all. Group A has pins 0 to 16, so B
  // starts at 17, and the last entry's Value, 156, equals its index.
  EXPECT_EQ(BuildGpioPinNames(), 157u);
  EXPECT_STREQ(GpioPinNameTable[0].Name, "GPP_A_0");
  EXPECT_STREQ(GpioPinNameTable[17].Name, "GPP_B_0");
  EXPECT_STREQ(GpioPinNameTable[156].Name, "GPD_11");
  EXPECT_EQ(GpioPinNameTable[156].Value, 156);
  EXPECT_EQ(GetGpioPinRecordSize(), 20u);
  EXPECT_EQ(GetFixedTypeCode(), 2u);
}

TEST_F(Handlers, EmptyGpioValueSaysSo) {
  NvarSupportEntry Gpio = Row("GpioNvar");
  const uint8_t None = 0;
  // A zero-length value prints the no-data text and still returns kNvarShown.
  EXPECT_EQ(Gpio.Handler(&Gpio, &None, 0, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: No data read, file may be empty.\n\n\n\n");
}

TEST_F(Handlers, GuidShowsItsTextAndChecksTextForm) {
  // The first three fields print byte-reversed, so 15 67 6A 8E shows as 8E6A6715, while the last
  // eight bytes print in order.
  const std::vector<uint8_t> Guid = {0x15, 0x67, 0x6A, 0x8E, 0xBC, 0x9A, 0x43, 0x40,
                                     0x88, 0xEF, 0x9E, 0x39, 0xC6, 0xF6, 0x3E, 0x0F};
  EXPECT_EQ(Show("Firmware Update OEM ID", Guid), kNvarShown);
  EXPECT_EQ(Output(), "Value: 8E6A6715-9ABC-4043-88EF-9E39C6F63E0F\n\n");
  NvarSupportEntry Id = Row("Firmware Update OEM ID");
  char Same[] = "8e6a6715-9abc-4043-88ef-9e39c6f63e0f";
  // Check-text mode accepts lowercase hex digits.
  EXPECT_EQ(Id.Handler(&Id, Guid.data(), 16, kNvarModeCheckText, Same, 0), kNvarMatch);
  char Colon[] = "8E6A6715:9ABC-4043-88EF-9E39C6F63E0F";
  const size_t Before = Output().size();
  // A colon where a hyphen belongs fails the format check: the call returns kNvarPresentedNothing
  // and prints the expected-format message.
  EXPECT_EQ(Id.Handler(&Id, Guid.data(), 16, kNvarModeCheckText, Colon, 0), kNvarPresentedNothing);
  EXPECT_EQ(Output().substr(Before), std::string("Invalid string format \"") + Colon +
                                         "\"\nExpected format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n");
  char Other[] = "8E6A6715-9ABC-4043-88EF-9E39C6F63E00";
  // A well-formed text that differs in one byte gives kNvarMismatch.
  EXPECT_EQ(Id.Handler(&Id, Guid.data(), 16, kNvarModeCheckText, Other, 0), kNvarMismatch);
  // Fifteen bytes are too few for a GUID, so nothing is presented.
  EXPECT_EQ(Show("Firmware Update OEM ID", std::vector<uint8_t>(15, 0)), kNvarPresentedNothing);
}

}  // namespace
