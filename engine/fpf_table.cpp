// The fuses the tool knows, the names their values are shown with, and the handlers that decode
// the fields packed into one fuse.
#include "engine/fpf_client.h"

namespace {

// Value-name lists: indexes into FpfValueNameTable, each ended by the end index.
const int32_t kEnabledWhenOne[] = {33, 32, 0, 1, kFpfValueNameEnd};
// The reverse of kEnabledWhenOne: byte 0 prints "Enabled / 00" and byte 1 prints "Disabled / 01".
const int32_t kEnabledWhenZero[] = {31, 30, 0, 1, kFpfValueNameEnd};
// Values 0 to 15 print as "0x00" to "0x0F"; any other value matches no name, and FpfPrintValue
// falls back to the raw hex byte.
const int32_t kHexNibble[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, kFpfValueNameEnd};
// Policy values 0 to 3 print a name followed by their digits; byte 2, for example, prints
// "Diagnostics / 02".
const int32_t kPolicy[] = {42, 43, 44, 45, 0, 1, 2, 3, kFpfValueNameEnd};

// A field of a fuse value shifted down to bit 0, shown or compared as a one-byte value. The
// policy word is the first two value bytes, little-endian; the other fields sit in the first byte.
template <bool InWord, unsigned Shift, unsigned Width>
ToolStatus FpfBitFieldHandler(const FpfEntry *Row, const uint8_t *Value, uint16_t, uint16_t Mode,
                              const uint8_t *Expected, uint16_t ExpectedCount) {
  // Example, Key Manifest ID (word, shift 6, width 4): value bytes C0 03 form 0x03C0, shifting
  // down by 6 gives 0x0F, masking to 4 bits keeps 0x0F, shown as "0x0F". A bit count of 1 is
  // passed on, so FpfSizeHandler handles exactly one byte.
  const uint32_t Source = InWord ? static_cast<uint32_t>(Value[0]) | static_cast<uint32_t>(Value[1]) << 8 : Value[0];
  const uint8_t Field = static_cast<uint8_t>((Source >> Shift) & ((1u << Width) - 1));
  return FpfSizeHandler(Row, &Field, 1, Mode, Expected, ExpectedCount);
}

constexpr bool kWord = true;
constexpr bool kFirstByte = false;
constexpr unsigned kOneBit = 1;
constexpr unsigned kNibble = 4;

}  // namespace

// Rows are searched in order and the first fit wins. The eight /fpf/SbPolicies rows share one fuse
// file: the first shows it whole, and the seven after it each show one field. The commit-only
// "All" row has no handler, so it can only be committed, with code 15. The "End of FPF" row must
// stay last, and the row count must equal kFpfTableRows.
const FpfEntry FpfTable[kFpfTableRows] = {
    {"/fpf/SbPolicies", "Kestrum Profile Configuration", "Kestrum", kFpfCommitable, 0, 16, nullptr, FpfSizeHandler, 0},
    {"/fpf/SbPolicies", "Force Kestrum ACM Enabled", "", kFpfRead, 0, 2, kEnabledWhenOne,
     FpfBitFieldHandler<kWord, 0, kOneBit>, 0},
    {"/fpf/SbPolicies", "CPU Debugging", "", kFpfRead, 0, 2, kEnabledWhenZero, FpfBitFieldHandler<kWord, 1, kOneBit>, 0},
    {"/fpf/SbPolicies", "BSP Initialization", "", kFpfRead, 0, 2, kEnabledWhenZero,
     FpfBitFieldHandler<kWord, 2, kOneBit>, 0},
    {"/fpf/SbPolicies", "Protect BIOS Environment Enabled", "", kFpfRead, 0, 2, kEnabledWhenOne,
     FpfBitFieldHandler<kWord, 3, kOneBit>, 0},
    {"/fpf/SbPolicies", "Measured Boot Enabled", "", kFpfRead, 0, 2, kEnabledWhenOne,
     FpfBitFieldHandler<kWord, 4, kOneBit>, 0},
    {"/fpf/SbPolicies", "Verified Boot Enabled", "", kFpfRead, 0, 2, kEnabledWhenOne,
     FpfBitFieldHandler<kWord, 5, kOneBit>, 0},
    {"/fpf/SbPolicies", "Key Manifest ID", "", kFpfRead, 0, 4, kHexNibble, FpfBitFieldHandler<kWord, 6, kNibble>, 0},
    {"/fpf/Enf0", "Error Enforcement Policy", "", kFpfRead, 0, 2, kPolicy, FpfEnforcementPolicyHandler, 0},
    {"/fpf/Enf0", "Error Enforcement Policy 0", "", kFpfRead, 0, 1, nullptr, FpfSizeHandler, 0},
    {"/fpf/Enf1", "Error Enforcement Policy 1", "", kFpfRead, 0, 1, nullptr, FpfSizeHandler, 0},
    {"/fpf/VyrEnabled", "Enable Brenz (R) Veyra", "VYR", kFpfCommitable, 0, 1, kEnabledWhenOne,
     FpfBitFieldHandler<kFirstByte, 0, kOneBit>, 1},
    {"/fpf/SbAcmSvn", "Kestrum Module SVN", "", kFpfRead, kFpfNotForCompare, 2, kHexNibble,
     FpfBitFieldHandler<kFirstByte, 0, kNibble>, 0},
    {"/fpf/SbKmSvn", "Key Manifest SVN", "", kFpfRead, kFpfNotForCompare, 2, kHexNibble,
     FpfBitFieldHandler<kFirstByte, 0, kNibble>, 0},
    {"/fpf/SbBsmmSvn", "BIOS Startup Module SVN", "", kFpfRead, kFpfNotForCompare, 2, kHexNibble,
     FpfBitFieldHandler<kFirstByte, 0, kNibble>, 0},
    {"/fpf/OemCred", "OEM Credential", "", kFpfRead, 0, 256, nullptr, FpfSizeHandler, 0},
    {"/fpf/VexilHash", "Vexil Encryption Key", "", kFpfCommitable, 0, 256, nullptr, FpfSizeHandler, 0},
    {"/fpf/All", "All", "", kFpfCommitOnly, 0, 0, nullptr, nullptr, 15},
    {"End of FPF", "End_Of_FPF_List", "", 0, 0, 0, nullptr, nullptr, 0},
};

// Indexes, not texts, carry the meaning: "False", "True", "Enabled" and others appear twice with
// opposite values, and each list picks the entries it wants. Index 46 is the end index, so its
// empty entry is never printed.
const ValueNameEntry FpfValueNameTable[kFpfValueNameCount] = {
    {"00", 0},          {"01", 1},           {"02", 2},           {"03", 3},           {"04", 4},
    {"05", 5},          {"06", 6},           {"07", 7},           {"08", 8},           {"09", 9},
    {"0x00", 0},        {"0x01", 1},         {"0x02", 2},         {"0x03", 3},         {"0x04", 4},
    {"0x05", 5},        {"0x06", 6},         {"0x07", 7},         {"0x08", 8},         {"0x09", 9},
    {"0x0A", 10},       {"0x0B", 11},        {"0x0C", 12},        {"0x0D", 13},        {"0x0E", 14},
    {"0x0F", 15},       {"False", 0},        {"True", 1},         {"False", 1},        {"True", 0},
    {"Disabled", 1},    {"Enabled", 0},      {"Disabled", 0},     {"Enabled", 1},      {"10b Disabled", 2},
    {"11b Enabled", 3}, {"No", 0},           {"Yes", 1},          {"No", 1},           {"Yes", 0},
    {"Not Available", 0}, {"Available", 1},  {"Unrestricted", 0}, {"Remediation", 1},  {"Diagnostics", 2},
    {"Restricted", 3},  {"", 0},
};
