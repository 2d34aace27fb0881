/*
 * Turns the engine's status words into report text without reading hardware. Each ValueName table
 * maps one field's values to names, and each StatusField row gives a field's label, shift, mask,
 * table and fallback text. FormatFieldLine extracts and names one field, AppendFieldLine adds that
 * line to the report, and AppendPhaseStatusLine picks a progress-code table by the phase.
 * FormatFwStatusReport builds the report in a local buffer, in a fixed order: the FWSTS1 fields,
 * the flash log, the FWSTS2 fields with the phase status, and the configuration status. Every loop
 * here depends on the closing marker rows: kListEnd in value tables, a null label in field tables.
 */
#include "runtime/fw_status_report.h"

#include <cstring>

#include "runtime/strings.h"

namespace {

// A value and its meaning; each list is closed by the marker row.
struct ValueName {
  // Compared as unsigned against the extracted value; -1 is kept for the closing row, so no real
  // value may use it.
  int32_t Value;
  const char *Name;
};
// Closes both ValueName and PhaseCodes tables; FindName and the phase loop stop on it.
constexpr int32_t kListEnd = -1;

// One field of a status word: where it sits, its list, and what a value outside the list shows.
struct StatusField {
  // A null label closes a field table.
  const char *Label;
  // Bit position of the field's lowest bit in the word.
  uint32_t Shift;
  uint32_t Mask;  // after the shift
  const ValueName *Names;
  // Text shown when FindName finds no row for the value.
  const char *OtherName;
  // When true, an unlisted value also prints its number, as "Unknown (14)"; when false, only
  // OtherName appears.
  bool OtherShowsNumber;
};

// %-40s pads every label to 40 columns so the meanings line up.
constexpr char kKnownFormat[] = "%-40s%s\n";
constexpr char kNumberedFormat[] = "%-40s%s (%lu)\n";
// The phase-status line ends with an extra newline, so the FWSTS2 group is followed by an empty
// line.
constexpr char kPhaseStatusFormat[] = "%-40s%s\n\n";
constexpr char kUnknown[] = "Unknown";

// The field is 4 bits wide and the table covers 0-13, so 14 and 15 print as "Unknown (14)" and
// "Unknown (15)".
constexpr ValueName kCurrentStates[] = {
    {0, "Reset"},
    {1, "Init"},
    {2, "Recovery"},
    {3, "Test"},
    {4, "Disabled"},
    {5, "Normal"},
    {6, "Disabled and waiting to timeout"},
    {7, "State transition"},
    {8, "Invalid CPU and SXB combination"},
    {9, "Invalid SXB SKU emulation"},
    {10, "Kestrum failure: ACM module failure"},
    {11, "Kestrum failure: SM module failure"},
    {12, "Kestrum failure: SM Timer zeroed out, infinite wait"},
    {13, "Kestrum enabled: SXB is plugged in"},
    {kListEnd, nullptr},
};
constexpr ValueName kManufacturingModes[] = {{0, "Disabled"}, {1, "Enabled"}, {kListEnd, nullptr}};
constexpr ValueName kFlashPartitions[] = {{0, "Valid"}, {1, "Invalid"}, {kListEnd, nullptr}};
// Value 3 has no row, so a 3-bit field of 3 prints "Unknown (3)".
constexpr ValueName kOperationalStates[] = {
    {0, "Transitioning"},   {1, "CM0 with UMA"},    {2, "CM0 Power Gated"},
    {4, "CM3 with no UMA"}, {5, "CM0 with no UMA"}, {6, "Bring Up"},
    {7, "FW error when CM0 with no UMA"},
    {kListEnd, nullptr},
};
constexpr ValueName kInitComplete[] = {{0, "Initializing"}, {1, "Complete"}, {kListEnd, nullptr}};
constexpr ValueName kBupLoadStates[] = {{0, "Success"}, {1, "Failure"}, {kListEnd, nullptr}};
// Codes 6-15 print as "Unknown Failure (n)" through this field's own fallback text.
constexpr ValueName kErrorCodes[] = {
    {0, "No Error"},      {1, "Unknown Failure"}, {2, "Disabled"},        {3, "Image Failure"},
    {4, "Debug Error"},   {5, "PG exit Failure"}, {kListEnd, nullptr},
};
constexpr ValueName kModesOfOperation[] = {
    {0, "Normal"},
    {1, "Ignition"},
    {2, "Alt Disable Mode"},
    {3, "Temporary Disable mode"},
    {4, "Unsecured mode by H/W jumper"},
    {5, "Unsecured mode by ZUBI message"},
    {kListEnd, nullptr},
};
constexpr ValueName kFlashLog[] = {{0, "Not Present"}, {1, "Present"}, {kListEnd, nullptr}};
// The field is 4 bits, so phases 9-15 fall to "Unknown (n)".
constexpr ValueName kPhases[] = {
    {0, "ROM/Preboot"}, {1, "RBE"},           {2, "Privilege Micro-Kernel"}, {3, "BringUp"}, {4, "Loading"},
    {5, "IDLM Specific"}, {6, "HOSTCOMM Module"}, {7, "FWUpdate"},           {8, "Orvante"}, {kListEnd, nullptr},
};
// Both values of the 2-bit field at bits 1-2 have rows, so this line is never unknown.
constexpr ValueName kIccStates[] = {
    {0, "No valid OEM data, ICC not programmed"},
    {1, "No valid OEM data, ICC programmed with default values"},
    {2, "Valid OEM data, ICC not programmed"},
    {3, "Valid OEM data, ICC programmed"},
    {kListEnd, nullptr},
};
constexpr ValueName kFileSystemCorrupted[] = {{0, "No"}, {1, "Yes"}, {kListEnd, nullptr}};
constexpr ValueName kConfigStatus[] = {
    {0, "Not committed"}, {1, "Match"}, {2, "Internal Error"}, {3, "No match"}, {kListEnd, nullptr},
};

// Only the first row is formatted straight into the report; the rest are appended. ModeOfOperation
// prints a bare "Unknown" for values 6-15, with no number.
constexpr StatusField kFwsts1Fields[] = {
    {"  CurrentState:", 0, 0xF, kCurrentStates, kUnknown, true},
    {"  ManufacturingMode:", 4, 0x1, kManufacturingModes, kUnknown, true},
    {"  FlashPartition:", 5, 0x1, kFlashPartitions, kUnknown, true},
    {"  OperationalState:", 6, 0x7, kOperationalStates, kUnknown, true},
    {"  InitComplete:", 9, 0x1, kInitComplete, kUnknown, true},
    {"  BUPLoadState:", 10, 0x1, kBupLoadStates, kUnknown, true},
    {"  ErrorCode:", 12, 0xF, kErrorCodes, "Unknown Failure", true},
    {"  ModeOfOperation:", 16, 0xF, kModesOfOperation, kUnknown, false},
    {nullptr, 0, 0, nullptr, nullptr, false},
};
// Bit 2 of the word the caller passes as FlashLogWord.
constexpr StatusField kFlashLogField = {"  SPI Flash Log:", 2, 0x1, kFlashLog, kUnknown, true};
// Lines come out in table order, so Phase prints before ICC even though its bits sit higher.
constexpr StatusField kFwsts2Fields[] = {
    {"  Phase:", 28, 0xF, kPhases, kUnknown, true},
    {"  ICC:", 1, 0x3, kIccStates, kUnknown, true},
    {"  QX File System Corrupted:", 6, 0x1, kFileSystemCorrupted, kUnknown, true},
    {nullptr, 0, 0, nullptr, nullptr, false},
};
// Bits 30-31 have all four values listed, so the line always names one.
constexpr StatusField kConfigStatusField = {"  FPF and QX Config Status:", 30, 0x3, kConfigStatus, kUnknown, true};

// Progress codes of the phases that report one (FWSTS2 bits 16-23).
constexpr ValueName kRomCodes[] = {
    {0, "BEGIN"},
    {1, "INIT_HARDWARE"},
    {2, "INIT_TPM_EST"},
    {3, "INIT_SUSRAM"},
    {4, "GET_FUSES"},
    {5, "DERIVE_UMCHID"},
    {6, "DISABLE"},
    {7, "INIT_ZUBI"},
    {8, "FIND_IMAGE"},
    {9, "MANIFEST_FOUND"},
    {10, "LOAD_MODULE"},
    {11, "CALL_NEXT_MODULE"},
    {12, "FIND_KIV"},
    {13, "FIND_CODE_PARTITION"},
    {14, "INIT_PAGING_LOGIC"},
    {15, "PATCH_FAILURE"},
    {16, "HW_PAGE_FAULT"},
    {17, "KIV_INVALID"},
    {18, "BRUCE_FORCE_SCAN"},
    {19, "IDLM_FOUND"},
    {20, "PG_EXIT_START"},
    {21, "PG_EXIT_KERNEL_LOAD"},
    {241, "PROTECTED_START"},
    {242, "PRE_PMC_HANDSHAKE"},
    {243, "POST_PMC_HANDSHAKE"},
    {244, "FUSES_PULLED"},
    {245, "BEFORE_SRAM_INIT"},
    {246, "AFTER_SRAM_INIT"},
    {254, "HALT"},
    {255, "DO_RESET"},
    {kListEnd, nullptr},
};
// The code is 8 bits wide, so 30-255 show as "UNKNOWN".
constexpr ValueName kKernelCodes[] = {
    {0, "BEGIN"},
    {1, "APPDEFINE_START"},
    {2, "APPDEFINE_END"},
    {3, "PM_GO_S3_RCVD"},
    {4, "PM_GO_S4_RCVD"},
    {5, "PM_GO_S5_RCVD"},
    {6, "PM_POWER_DOWN_RCVD"},
    {7, "PM_PWR_CYCLE_RST_RCVD"},
    {8, "PM_NON_PWR_CYCLE_RST_RCVD"},
    {9, "PM_HOST_WAKE_RCVD"},
    {10, "PM_AC_PWR_SRC"},
    {11, "PM_DC_PWR_SRC"},
    {12, "PM_DID_RCVD"},
    {13, "UNKNOWN_FLASH_DEVICE"},
    {14, "INVALID_VSCC_TABLE"},
    {15, "INVALID_FLASH_PARTITION_BOUNDARY"},
    {16, "CHIPSET_DESCRIPTOR_ACCESS_DENIED"},
    {17, "UNSUPPORTED_FLASH_CONFIGURATION"},
    {18, "STATUS_LOAD_BUP"},
    {19, "ARC_EXCEPTION"},
    {20, "BACKBONE_EXCEPTION"},
    {21, "NON-COMP_EXCEPTION"},
    {22, "PCIM_EXCEPTION"},
    {23, "WATCHDOG_EXCEPTION"},
    {24, "SUPERTASK_CODE_CACHE_EXCEPTION"},
    {25, "SUPERTASK_DATA_CACHE_EXCEPTION"},
    {26, "SUPERTASK_AUX_EXCEPTION"},
    {27, "SUPERTASK_ARC_EXCEPTION"},
    {28, "SUPERTASK_CODE_EXCEPTION"},
    {29, "PM_GO_DS3_RCVD"},
    {kListEnd, nullptr},
};
// 69 and 77-122 have no row, nor does anything above 123; those show "UNKNOWN".
constexpr ValueName kBringUpCodes[] = {
    {0, "BEGIN"},
    {1, "DISABLE_HOST_WAKE_EVENT"},
    {2, "ENABLE_CLOCK_GATING"},
    {3, "PM_QX_HANDSHAKING"},
    {4, "FLOW_DETERMINATION"},
    {5, "PMC_PATCHING"},
    {6, "GET_FLASH_VSCC"},
    {7, "SET_FLASH_VSCC"},
    {8, "VSCC_FAILURE"},
    {9, "EFFS_INITIALIZATION"},
    {10, "CHECK_QX_STRAP_DISABLED"},
    {11, "TIMEOUT_WAITING_T34"},
    {12, "CHECK_STRAP_DISABLED"},
    {13, "CHECK_BUP_OVERRIDE_STRAP"},
    {14, "CHECK_QX_POLICY_DISABLED"},
    {15, "PKTPM_INITIALIZATION"},
    {16, "BLOB_INITIALIZATION"},
    {17, "CM3"},
    {18, "CM0"},
    {19, "FLOW_ERROR"},
    {20, "CM3_CLOCK_SWITCH"},
    {21, "CM3_CLOCK_SWITCH_ERROR"},
    {22, "CM3_FLASH_PAGING"},
    {23, "CM3_ICV_RECOVERY"},
    {24, "CM3_LOAD_KERNEL"},
    {25, "CM0_HOST_PREP"},
    {26, "CM0_SKIP_HOST_PREP"},
    {27, "CM0_ICC_PROG"},
    {28, "CM0_T34_ERROR"},
    {29, "CM0_FLEX_SKU"},
    {30, "CM0_TPM_START"},
    {31, "CM0_DID_WAIT"},
    {32, "CM0_DID_ERROR"},
    {33, "CM0_DID_NOMEM"},
    {34, "CM0_UMA_ENABLE"},
    {35, "CM0_UMA_ENABLE_ERROR"},
    {36, "CM0_DID_ACK"},
    {37, "CM0_DID_ACK_ERROR"},
    {38, "CM0_CLOCK_SWITCH"},
    {39, "CM0_CLOCK_SWITCH_ERROR"},
    {40, "CM0_TEMP_DISABLE"},
    {41, "CM0_TEMP_DISABLE_ERROR"},
    {42, "CM0_TEMP_DISABLE_UMA_ENABLE"},
    {43, "CM0_IPK_CHECK"},
    {44, "CM0_IPK_RECREATION"},
    {45, "CM0_IPK_RECREATION_ERROR"},
    {46, "CM0_UMA_VALIDATION"},
    {47, "CM0_UMA_VALIDATION_ERROR"},
    {48, "CM0_UMA_VALIDATION_IPK"},
    {49, "CM0_START"},
    {50, "CM0_LOAD_KERNEL"},
    {51, "CM0_FTPM_INIT"},
    {52, "CM0_FTPM_ABORT"},
    {53, "HALT_UPON_FIPS_BUP_ERR"},
    {54, "HALT_UPON_FIPS_CRYPTO_DRV_ERR"},
    {55, "HALT_UPON_FIPS_TLS_ERR"},
    {56, "HALT_UPON_FIPS_DT_ERR"},
    {57, "HALT_UPON_FIPS_UNKNOWN_ERR"},
    {58, "CM0_MEMORY_ACCESS_RANGE_ERR"},
    {59, "QXUNIT_RESET_LIMIT_ERR"},
    {60, "QXUNIT_RESET_ENTER_RECOVERY"},
    {61, "HALT_UPON_UNKNOWN_ERROR"},
    {62, "VALIDATE_NFT"},
    {63, "READ_FIXED_DATA"},
    {64, "READ_ICC_DATA"},
    {65, "ZERO_UMA"},
    {66, "HALT_UPON_SKU_ERROR"},
    {67, "DERIVE_CHIPSET_KEY_ERROR"},
    {68, "HOST_ERROR"},
    {70, "FTP_LOAD_ERROR"},
    {71, "MFG_CMRST"},
    {72, "MPR_VIOLATION_CMRST"},
    {73, "ICC_START_POLL_BEGIN"},
    {74, "ICC_START_POLL_END"},
    {75, "HOBIT_SET"},
    {76, "POLL_CPURST_DEASSERT_BEGIN"},
    {123, "SXB ID MISMATCH"},
    {kListEnd, nullptr},
};
// 12 and anything above 17 show "UNKNOWN".
constexpr ValueName kIdlmCodes[] = {
    {0, "START"},
    {1, "UMCHID_NOT_PROGRAMMED"},
    {2, "PLATFORM_NOT_AUTHORIZED"},
    {3, "FAILED_TO_VALIDATE_KIV"},
    {4, "FTPR_PARTITION_NOT_FOUND"},
    {5, "FAILED_TO_VALIDATE_MANIFEST"},
    {6, "FAILED_TO_ALLOCATE_PAGES"},
    {7, "FAILED_TO_FIND_BUP_MODULE"},
    {8, "LOADING_BRINGUP"},
    {9, "GDID_FOUND_ON_NON_GRW_SXB"},
    {10, "BACKBONE_EXCEPTION_FOUND"},
    {11, "PIDS_MANIFEST_MARKER_NOT_FOUND"},
    {13, "PIDS_MODULE_NOT_FOUND"},
    {14, "FAILED_TO_LOAD_PIDS_MODULE"},
    {15, "EXCEEDED_MAX_NUMBER_PIDS"},
    {16, "FAILED_TO_VALIDATE_PIDS_MANIFEST"},
    {17, "FAILED_TO_VALIDATE_PIDS_MARKER"},
    {kListEnd, nullptr},
};

// Which phases report a progress code, and their lists; closed by the marker row.
struct PhaseCodes {
  // Phase value from FWSTS2 bits 28-31.
  int32_t Phase;
  const ValueName *Codes;
};
// Phases 1, 4 and 6-15 have no row, so no phase-status line is written for them.
constexpr PhaseCodes kPhaseCodeLists[] = {
    {0, kRomCodes}, {2, kKernelCodes}, {3, kBringUpCodes}, {5, kIdlmCodes}, {kListEnd, nullptr},
};

constexpr char kPhaseStatusLabel[] = "  PhaseStatus:";
constexpr char kUnknownCode[] = "UNKNOWN";
// The same bit ranges GetEngineCurrentState reads.
constexpr uint32_t kPhaseShift = 28, kPhaseMask = 0xF;
constexpr uint32_t kPhaseCodeShift = 16, kPhaseCodeMask = 0xFF;

// Linear scan up to the kListEnd row; the closing row is never compared, so a value of 0xFFFFFFFF
// finds nothing.
const char *FindName(const ValueName *Names, uint32_t Value) {
  for (const ValueName *Row = Names; Row->Value != kListEnd; ++Row)
    if (static_cast<uint32_t>(Row->Value) == Value) return Row->Name;
  // Null tells the caller to use the fallback text.
  return nullptr;
}

// The field's line into Line (kFwStatusLineSize bytes).
void FormatFieldLine(const StatusField &Field, uint32_t Word, char *Line) {
  // Shift binds tighter than &, so this is (Word >> Shift) & Mask; ErrorCode in 0x00003000 gives
  // 3, "Image Failure".
  const uint32_t Value = Word >> Field.Shift & Field.Mask;
  const char *Name = FindName(Field.Names, Value);
  // Known value: label and name; unknown value: label and OtherName, with the number only when
  // OtherShowsNumber is set.
  if (Name != nullptr) {
    (void)FormatString(Line, kFwStatusLineSize, kFwStatusLineSize, kKnownFormat, Field.Label, Name);
  } else if (Field.OtherShowsNumber) {
    (void)FormatString(Line, kFwStatusLineSize, kFwStatusLineSize, kNumberedFormat, Field.Label, Field.OtherName,
                       static_cast<unsigned long>(Value));
  } else {
    (void)FormatString(Line, kFwStatusLineSize, kFwStatusLineSize, kKnownFormat, Field.Label, Field.OtherName);
  }
}

void AppendFieldLine(const StatusField &Field, uint32_t Word, char *Report) {
  // Starts zeroed, and each line is limited to kFwStatusLineSize bytes before it is appended.
  char Line[kFwStatusLineSize] = {};
  FormatFieldLine(Field, Word, Line);
  (void)SafeStrCat(Report, kFwStatusReportSize, Line);
}

}  // namespace

// Uses the one-field table kFlashLogField.
void AppendSpiFlashLogLine(uint32_t FlashLogWord, char *Report) { AppendFieldLine(kFlashLogField, FlashLogWord, Report); }

void AppendPhaseStatusLine(uint32_t Fwsts2, char *Report) {
  // FWSTS2 0x30120000 gives phase 3 and code 0x12 (18), which the bring-up table names "CM0".
  const uint32_t Phase = Fwsts2 >> kPhaseShift & kPhaseMask;
  const uint32_t Code = Fwsts2 >> kPhaseCodeShift & kPhaseCodeMask;
  char Line[kFwStatusLineSize] = {};
  // Only the first matching phase row is used; a phase with no row leaves Line empty, and
  // appending it adds nothing.
  for (const PhaseCodes *Row = kPhaseCodeLists; Row->Phase != kListEnd; ++Row) {
    if (static_cast<uint32_t>(Row->Phase) != Phase) continue;
    const char *Name = FindName(Row->Codes, Code);
    (void)FormatString(Line, sizeof Line, sizeof Line, kPhaseStatusFormat, kPhaseStatusLabel,
                       Name != nullptr ? Name : kUnknownCode);
    break;
  }
  (void)SafeStrCat(Report, kFwStatusReportSize, Line);
}

void AppendFwsts2Lines(uint32_t Fwsts2, char *Report) {
  // Field lines first, then the phase-status line, which ends the FWSTS2 group.
  for (const StatusField *Field = kFwsts2Fields; Field->Label != nullptr; ++Field) AppendFieldLine(*Field, Fwsts2, Report);
  AppendPhaseStatusLine(Fwsts2, Report);
}

uint64_t FormatFwStatusReport(uint32_t Fwsts1, uint32_t Fwsts2, uint32_t FlashLogWord, uint32_t ConfigStatusWord,
                              char *Buffer, uint32_t BufferSize) {
  // Zeroed, so the report is empty until the first line is written.
  char Report[kFwStatusReportSize] = {};
  // The first line goes straight into the report, under the same line limit as the rest.
  FormatFieldLine(kFwsts1Fields[0], Fwsts1, Report);
  for (const StatusField *Field = kFwsts1Fields + 1; Field->Label != nullptr; ++Field)
    AppendFieldLine(*Field, Fwsts1, Report);
  AppendSpiFlashLogLine(FlashLogWord, Report);
  AppendFwsts2Lines(Fwsts2, Report);
  AppendFieldLine(kConfigStatusField, ConfigStatusWord, Report);
  // The report's length, without the terminator.
  const uint64_t Length = strlen(Report);
  // Room for the terminator is required: a 600-character report needs BufferSize of at least 601,
  // otherwise 0 comes back and Buffer is not touched.
  if (Buffer == nullptr || BufferSize <= Length) return 0;
  (void)SafeStrCopy(Buffer, BufferSize, Report);
  return Length;
}
