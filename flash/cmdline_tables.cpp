// The command-line tables: every option the tool has, the values that may follow each, what
// they write into the options record and which combinations form a valid command line.
#include "flash/cmdline_tables.h"

#include "flash/global_context.h"
#include "flash/main.h"
#include "runtime/platform_detect.h"

CommandLineTableSet CommandLineTables;

// Target is a union, and only the RULE_CALLBACK bit of Kind says which member the builders below
// filled, so the check reads that member alone. A rule from EndOfList has Kind 0 and a zeroed
// target, so it is not a callback, its Variable is null, and the result is false.
bool GlobalRuleHasTarget(const GlobalRule *Rule) {
  if (Rule->Kind & RULE_CALLBACK) return Rule->Target.Callback != nullptr;
  return Rule->Target.Variable != nullptr;
}

namespace {

// Each builder fills the rule fields by position: target, kind bits, a bit number, a size, a
// value, then a zeroed tail. ForceValue puts its fixed Value in the value slot and 4 in the size
// slot. Kind lets a caller add flags such as RULE_CONTINUE.
constexpr GlobalRule ForceValue(void *Target, uint32_t Value, uint32_t Kind = 0) {
  return {{.Variable = Target}, RULE_FORCE_VALUE | Kind, 0, 4, Value, {}};
}
// Enum carries only the target and RULE_ENUM; its bit, value and tail stay zero, and its size slot
// holds 4 as in the other word rules.
constexpr GlobalRule Enum(void *Target) { return {{.Variable = Target}, RULE_ENUM, 0, 4, 0, {}}; }
// Bit goes into the third slot; both callers in this file pass bit 0.
constexpr GlobalRule SetBit(void *Target, uint32_t Bit) {
  return {{.Variable = Target}, RULE_SET_BIT, Bit, 4, 0, {}};
}
// Used only for the options whose value is checked against a RangeEntry list: start address,
// length and the QX alt-disable value.
constexpr GlobalRule SetNumber(void *Target) {
  return {{.Variable = Target}, RULE_SET_NUMBER, 0, 4, 0, {}};
}
// Size goes into the slot that the word rules fill with 4. Both callers pass sizeof of the
// destination array, so resizing that array carries through here without another edit.
constexpr GlobalRule CopyString(void *Target, uint32_t Size) {
  return {{.Variable = Target}, RULE_COPY_STRING, 0, Size, 0, {}};
}
// The size slot is 0 because nothing is written through a variable. The pointer goes into the
// Callback member, and RULE_CALLBACK is always set, which is what makes GlobalRuleHasTarget read
// that member.
constexpr GlobalRule Callback(OptionCallback Target, uint32_t Kind = 0) {
  return {{.Callback = Target}, RULE_CALLBACK | Kind, 0, 0, 0, {}};
}
// Every rule array below ends with this all-zero rule.
constexpr GlobalRule EndOfList() { return {}; }

// Option rules.
const GlobalRule VersionRules[] = {Enum(&GlobalContext.Operation), EndOfList()};
// Shared by LIST, I, F, ERASE, VERIFY, D, B, GRESET, DISABLEQX, GETPID, WRITETOKEN and ERASETOKEN
// (rows 7 to 12, 24, 37, 45 and 52 to 54). Any change here applies to all of them. Each writes the
// Operation enum and forces EngineOperation to 0.
const GlobalRule FlashOperationRules[] = {
    Enum(&GlobalContext.Operation),
    ForceValue(&GlobalContext.EngineOperation, 0, RULE_CONTINUE), EndOfList()};
// The same shape as FlashOperationRules, except that EngineOperation is forced to 1. It is shared
// by CVARS, ZADARO, U, CLOSEMNF, READFPF, COMPAREFPF, FPFS and COMMITFPF.
const GlobalRule EngineOperationRules[] = {
    Enum(&GlobalContext.Operation),
    ForceValue(&GlobalContext.EngineOperation, 1, RULE_CONTINUE), EndOfList()};
// VerboseOption, and later PageOption and VerboseLogFileName, are globals outside GlobalContext.
const GlobalRule VerboseOption1Rules[] = {ForceValue(&VerboseOption, 1), EndOfList()};
// -Y sets Prompt to 0 rather than setting a flag.
const GlobalRule Prompt0Rules[] = {ForceValue(&GlobalContext.Prompt, 0), EndOfList()};
// Every region option writes a distinct single-bit value (1, 2, 4, 8, 16, 256, 512, 1024, 2048)
// into the one Region field. Each rule sequence requires at most one region option.
const GlobalRule Region1Rules[] = {ForceValue(&GlobalContext.Region, 1), EndOfList()};
const GlobalRule Region2Rules[] = {ForceValue(&GlobalContext.Region, 2), EndOfList()};
const GlobalRule Region4Rules[] = {ForceValue(&GlobalContext.Region, 4), EndOfList()};
const GlobalRule Region8Rules[] = {ForceValue(&GlobalContext.Region, 8), EndOfList()};
const GlobalRule Region16Rules[] = {ForceValue(&GlobalContext.Region, 16), EndOfList()};
const GlobalRule Region256Rules[] = {ForceValue(&GlobalContext.Region, 256), EndOfList()};
const GlobalRule Region512Rules[] = {ForceValue(&GlobalContext.Region, 512), EndOfList()};
const GlobalRule Region1024Rules[] = {ForceValue(&GlobalContext.Region, 1024), EndOfList()};
const GlobalRule Region2048Rules[] = {ForceValue(&GlobalContext.Region, 2048), EndOfList()};
// SAVEMAC and SAVESXID use SetBit on bit 0 instead of forcing a whole value. Only sequences 10,
// 13, 55 and 58 accept them.
const GlobalRule SaveMacRules[] = {SetBit(&GlobalContext.SaveMac, 0), EndOfList()};
const GlobalRule SaveSxidRules[] = {SetBit(&GlobalContext.SaveSxid, 0), EndOfList()};
// -E turns erasing off by forcing EraseBeforeWrite to 0.
const GlobalRule EraseBeforeWrite0Rules[] = {ForceValue(&GlobalContext.EraseBeforeWrite, 0),
                                             EndOfList()};
const GlobalRule Rewrite1Rules[] = {ForceValue(&GlobalContext.Rewrite, 1), EndOfList()};
const GlobalRule PageOption1Rules[] = {ForceValue(&PageOption, 1), EndOfList()};
const GlobalRule Hashed1Rules[] = {ForceValue(&GlobalContext.Hashed, 1), EndOfList()};

// Value rules.
const GlobalRule FileNameRules[] = {Callback(StoreFileName), EndOfList()};
// Reached only through the NOVERIFY word of sub-parameter row 2, never through an option row
// directly.
const GlobalRule NoVerifyRules[] = {ForceValue(&GlobalContext.NoVerify, 1), EndOfList()};
// Paired with sub-parameter row 5, whose range admits any 32-bit value.
const GlobalRule StartAddressRules[] = {SetNumber(&GlobalContext.StartAddress), EndOfList()};
// Paired with sub-parameter row 6, whose range starts at 1.
const GlobalRule LengthRules[] = {SetNumber(&GlobalContext.Length), EndOfList()};
// PartFileName is passed as an array, so sizeof yields its full length, not the size of a pointer.
const GlobalRule PartFileNameRules[] = {
    CopyString(GlobalContext.PartFileName, sizeof GlobalContext.PartFileName), EndOfList()};
const GlobalRule OutputFileNameRules[] = {Callback(StoreOutputFileName), EndOfList()};
// InputFileGiven is forced to 1 and the input-file callback is also run; the two rules are listed
// in that order. The callback alone carries RULE_CONTINUE.
const GlobalRule InputFileNameRules[] = {ForceValue(&GlobalContext.InputFileGiven, 1),
                                         Callback(StoreInputFileName, RULE_CONTINUE), EndOfList()};
const GlobalRule VariableNameRules[] = {Callback(StoreVariableName), EndOfList()};
const GlobalRule VariableValueRules[] = {Callback(StoreVariableValue), EndOfList()};
// Reached through sub-parameter row 12. That row is open but lacks SUBPARAM_REQUIRED, so the log
// file name after VERBOSE is optional.
const GlobalRule VerboseLogFileNameRules[] = {
    CopyString(VerboseLogFileName, sizeof VerboseLogFileName), EndOfList()};
// The NO word after GRESET forces GresetDriveGpio to 0.
const GlobalRule GresetDriveGpio0Rules[] = {ForceValue(&GlobalContext.GresetDriveGpio, 0),
                                            EndOfList()};
// Writes the same Region value (16) as Region16Rules. This one is tied to the PDR word of
// sub-parameter row 14, while Region16Rules is tied to the PDR option itself.
const GlobalRule PdrRegionRules[] = {ForceValue(&GlobalContext.Region, 16), EndOfList()};
// The two CloseMnf callbacks belong to sub-parameter rows 15 and 16, one for each word position
// after CLOSEMNF.
const GlobalRule CloseMnfWordRules[] = {Callback(StoreCloseMnfWord), EndOfList()};
const GlobalRule SecondCloseMnfWordRules[] = {Callback(StoreSecondCloseMnfWord), EndOfList()};
// Shared by row 17, where the name is required and which R, READFPF and COMPAREFPF use. It is also
// shared by row 19, which is open but not required.
const GlobalRule ReadNameRules[] = {Callback(StoreReadName), EndOfList()};
// Reached through sub-parameter row 18, limited to the range 0 to 1.
const GlobalRule QxAltDisableValueRules[] = {SetNumber(&GlobalContext.QxAltDisableValue),
                                             EndOfList()};
// Reached through sub-parameter row 21, the row after the key-and-cert row 20.
const GlobalRule CertFileNameRules[] = {Callback(StoreCertFileName), EndOfList()};

// Each word list closes with an empty entry.
const FixedWord NoVerifyWords[] = {"NOVERIFY", ""};
const FixedWord NoWords[] = {"NO", ""};
const FixedWord PdrWords[] = {"PDR", ""};
// CloseMnfWords is used by both rows 15 and 16, so either position takes NO or PDR.
const FixedWord CloseMnfWords[] = {"NO", "PDR", ""};

// Each range list holds rows of RANGE_KIND, low bound and high bound, and closes with an all-zero
// row. This list covers the full unsigned 32-bit span.
const RangeEntry AnyNumberRange[] = {{RANGE_KIND, 0, 0xFFFFFFFF}, {0, 0, 0}};
// The low bound of 1 leaves 0 out, so LENGTH cannot be given as zero.
const RangeEntry NonZeroNumberRange[] = {{RANGE_KIND, 1, 0xFFFFFFFF}, {0, 0, 0}};
// Bounds 0 to 1, matching the "<0|1>" text of row 18.
const RangeEntry BitValueRange[] = {{RANGE_KIND, 0, 1}, {0, 0, 0}};

// The union member used must match the row's flags. Rows given Words carry SUBPARAM_FIXED, rows
// given Ranges carry SUBPARAM_RANGE, and rows with NoWordList are open. Keep the member and the
// flag in step when editing a row.
constexpr SubParameterWords NoWordList = {.Fixed = nullptr};
constexpr SubParameterWords Words(const FixedWord *List) { return {.Fixed = List}; }
constexpr SubParameterWords Ranges(const RangeEntry *List) { return {.Ranges = List}; }

// Most open values are required. Rows 12 and 19 use SUBPARAM_OPEN alone, which makes their value
// optional.
constexpr uint32_t OPEN_REQUIRED = SUBPARAM_OPEN | SUBPARAM_REQUIRED;

// A rule sequence lists pairs of an option id and a kind. EndPair, with option 0 and PAIR_END,
// closes each list.
constexpr RuleSequencePair Required(uint32_t Option) { return {Option, PAIR_REQUIRED}; }
constexpr RuleSequencePair Optional(uint32_t Option) { return {Option, PAIR_OPTIONAL}; }
constexpr RuleSequencePair EndPair() { return {0, PAIR_END}; }

}  // namespace

// Row fields are: syntax text, the option's own rules, a SubParameterList row index (0 for none),
// flags, a row callback and help text. For example, ADDRESS|A at row 27 names row 5, "<address>".
// Rows 0 and 57 are PARAM_END bounds, and the trailing numbers give each row's index. Some
// options, such as P, O and IN, have no rules of their own and act only through the rules of their
// value row. The callback is set only on rows 19 to 21, which also carry PARAM_HIDE_SEQUENCES. A
// '|' joins two spellings in one syntax text.
ParameterEntry ParameterList[PARAMETER_ROWS] = {
    {"", nullptr, 0, PARAM_END, nullptr, ""},
    {"H|?", nullptr, 0, 0, nullptr, "Displays help screen."},  // 1
    {"VER", VersionRules, 0, 0, nullptr, "Displays version information."},  // 2
    {"EXP", nullptr, 0, 0, nullptr, "Displays example usage of this tool."},  // 3
    {"VERBOSE", VerboseOption1Rules, 12, 0, nullptr, "Display the debug information of the tool."},  // 4
    {"Y", Prompt0Rules, 0, 0, nullptr, "Do NOT prompt when a warning occurs."},  // 5
    {"P", nullptr, 7, 0, nullptr, "Specifies a flash part definition file to use."},  // 6
    {"LIST", FlashOperationRules, 0, 0, nullptr, "List all SPI devices supported."},  // 7
    {"I", FlashOperationRules, 0, 0, nullptr, "Displays information about the flash image."},  // 8
    {"F", FlashOperationRules, 1, 0, nullptr, "Load binary file into flash.  \"NoVerify\" skips verify."},  // 9
    {"ERASE", FlashOperationRules, 0, 0, nullptr, "Erase the contents of flash."},  // 10
    {"VERIFY", FlashOperationRules, 3, 0, nullptr, "Compare binary file to flash."},  // 11
    {"D", FlashOperationRules, 4, 0, nullptr, "Dump flash contents to file or \"STDOUT\"."},  // 12
    {"DESC", Region1Rules, 0, 0, nullptr, "Load/verify/dump Descriptor region."},  // 13
    {"BIOS", Region2Rules, 0, 0, nullptr, "Load/verify/dump BIOS region."},  // 14
    {"QX", Region4Rules, 0, 0, nullptr, "Load/verify/dump Brenz QX region."},  // 15
    {"GBE", Region8Rules, 0, 0, nullptr, "Load/verify/dump Legacy GbE region."},  // 16
    {"PDR", Region16Rules, 0, 0, nullptr, "Load/verify/dump PDR region."},  // 17
    {"EC", Region256Rules, 0, 0, nullptr, "Load/verify/dump Embedded Controller region."},  // 18
    {"YU", Region512Rules, 0, PARAM_HIDE_SEQUENCES, IsPlatformCode15, "Load/verify/dump Yurel region."},  // 19
    {"10GBE", Region1024Rules, 0, PARAM_HIDE_SEQUENCES, IsPlatformCode15, "Load/verify/dump Lorvik 10G GbE region."},  // 20
    {"10GBE_UI", Region2048Rules, 0, PARAM_HIDE_SEQUENCES, IsPlatformCode15, "Load/verify/dump Lorvik Uplink Initialization ROM region."},  // 21
    {"SAVEMAC", SaveMacRules, 0, 0, nullptr, "Saves the GbE MAC when GbE is being reflashed."},  // 22
    {"SAVESXID", SaveSxidRules, 0, 0, nullptr, "Saves the GbE SSID and SVID when GbE is being reflashed."},  // 23
    {"B", FlashOperationRules, 0, 0, nullptr, "Check to see if the flash part is erased."},  // 24
    {"E", EraseBeforeWrite0Rules, 0, 0, nullptr, "Do NOT erase area before writing to flash."},  // 25
    {"REWRITE", Rewrite1Rules, 0, 0, nullptr, "Rewrite the SPI with file data even if flash is identical."},  // 26
    {"ADDRESS|A", nullptr, 5, 0, nullptr, "Flash address to load/verify/dump file."},  // 27
    {"LENGTH|L", nullptr, 6, 0, nullptr, "Number of bytes to load/verify/dump."},  // 28
    {"CVARS", EngineOperationRules, 0, 0, nullptr, "Displays a list of Manufacturing Line Configurable NVARs supported."},  // 29
    {"ZADARO", EngineOperationRules, 0, 0, nullptr, "Generates a Manufacturing Line Configurable NVAR Input File."},  // 30
    {"U", EngineOperationRules, 0, 0, nullptr, "Update Manufacturing Line Configurable NVAR."},  // 31
    {"O", nullptr, 8, 0, nullptr, "Sets an output file name."},  // 32
    {"IN", nullptr, 9, 0, nullptr, "Input Manufacturing Line Configurable NVAR file."},  // 33
    {"N", nullptr, 10, 0, nullptr, "Name of variable."},  // 34
    {"V", nullptr, 11, 0, nullptr, "Value for variable."},  // 35
    {"CLOSEMNF", EngineOperationRules, 15, 0, nullptr, "End of Manufacturing. Details on NO & PDR use -exp option."},  // 36
    {"GRESET", FlashOperationRules, 13, 0, nullptr, "Global reset drives GPIO30 low unless \"NO\" is provided."},  // 37
    {"PAGE", PageOption1Rules, 0, 0, nullptr, "Pauses the screen when a page of text is reached."},  // 38
    {"SPIBAR", nullptr, 0, 0, nullptr, "Display the SPI BAR."},  // 39
    {"R", nullptr, 17, 0, nullptr, "Read a variable."},  // 40
    {"VARS", nullptr, 0, 0, nullptr, "Display supported variables."},  // 41
    {"COMMIT", nullptr, 0, 0, nullptr, "Commit Manufacturing Line Configurable NVARs."},  // 42
    {"HASHED", Hashed1Rules, 0, 0, nullptr, "Display a variable (from read command) in hashed format."},  // 43
    {"QXALTDISABLE", nullptr, 18, 0, nullptr, ""},  // 44
    {"DISABLEQX", FlashOperationRules, 0, 0, nullptr, ""},  // 45
    {"READFPF", EngineOperationRules, 17, 0, nullptr, "Displays an FPF value."},  // 46
    {"COMPAREFPF", EngineOperationRules, 17, 0, nullptr, "Compares an FPF with the value passed in."},  // 47
    {"FPFS", EngineOperationRules, 0, 0, nullptr, "Displays the list of FPFs."},  // 48
    {"COMMITFPF", EngineOperationRules, 19, 0, nullptr, "Commits the FPFs."},  // 49
    {"PROVHDCP", nullptr, 20, 0, nullptr, "Provision platform with the key and cert provided."},  // 50
    {"READHDCP", nullptr, 0, 0, nullptr, "Displays the HDCP Rx provisioning status."},  // 51
    {"GETPID", FlashOperationRules, 22, 0, nullptr, "Retrieve the part id into a file."},  // 52
    {"WRITETOKEN", FlashOperationRules, 23, 0, nullptr, "Write the token where the filename is the token name."},  // 53
    {"ERASETOKEN", FlashOperationRules, 0, 0, nullptr, "Delete the token."},  // 54
    {"PROVKB", nullptr, 25, 0, nullptr, "Provide keybox to firmware."},  // 55
    {"VERIFYKB", nullptr, 0, 0, nullptr, ""},  // 56
    {"", nullptr, 0, PARAM_END, nullptr, ""},
};

// Row fields are: the rules run for the value, a word or range list, flags, and the syntax text.
// Rows 0 and 26 are SUBPARAM_END bounds. Rows 1, 15 and 20 carry SUBPARAM_MULTIPLE. Each is
// followed by a row that no option names directly: row 2 holds NOVERIFY for "<f>[NoVerify]", row
// 16 holds the second of "[NO] [PDR]", and row 21 holds the cert file after the key. Those
// following rows mostly have empty syntax text because the text of the row before already shows
// them.
SubParameterEntry SubParameterList[SUBPARAMETER_ROWS] = {
    {nullptr, NoWordList, SUBPARAM_END, ""},
    {FileNameRules, NoWordList, OPEN_REQUIRED | SUBPARAM_MULTIPLE, "<f>[NoVerify]"},  // 1
    {NoVerifyRules, Words(NoVerifyWords), SUBPARAM_FIXED, ""},                          // 2
    {FileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                               // 3
    {FileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                               // 4
    {StartAddressRules, Ranges(AnyNumberRange), SUBPARAM_RANGE | SUBPARAM_REQUIRED,
     "<address>"},  // 5
    {LengthRules, Ranges(NonZeroNumberRange), SUBPARAM_RANGE | SUBPARAM_REQUIRED,
     "<length>"},                                                                      // 6
    {PartFileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                          // 7
    {OutputFileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                        // 8
    {InputFileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                         // 9
    {VariableNameRules, NoWordList, OPEN_REQUIRED, "<name>"},                          // 10
    {VariableValueRules, NoWordList, OPEN_REQUIRED, "<value>"},                        // 11
    {VerboseLogFileNameRules, NoWordList, SUBPARAM_OPEN, "<file>"},                    // 12
    {GresetDriveGpio0Rules, Words(NoWords), SUBPARAM_FIXED, "[NO]"},                   // 13
    {PdrRegionRules, Words(PdrWords), SUBPARAM_FIXED, "[PDR]"},                        // 14
    {CloseMnfWordRules, Words(CloseMnfWords), SUBPARAM_FIXED | SUBPARAM_MULTIPLE,
     "[NO] [PDR]"},                                                                    // 15
    {SecondCloseMnfWordRules, Words(CloseMnfWords), SUBPARAM_FIXED, ""},               // 16
    {ReadNameRules, NoWordList, OPEN_REQUIRED, "<name>"},                              // 17
    {QxAltDisableValueRules, Ranges(BitValueRange), SUBPARAM_RANGE | SUBPARAM_REQUIRED,
     "<0|1>"},                                                                         // 18
    {ReadNameRules, NoWordList, SUBPARAM_OPEN, "<name>"},                              // 19
    {FileNameRules, NoWordList, OPEN_REQUIRED | SUBPARAM_MULTIPLE,
     "<xxkey.bin><xxcert.bin>"},                                                       // 20
    {CertFileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                          // 21
    {FileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                              // 22
    {FileNameRules, NoWordList, OPEN_REQUIRED, "<file>"},                              // 23
    {VariableValueRules, NoWordList, OPEN_REQUIRED, "<pid>"},                          // 24
    {FileNameRules, NoWordList, OPEN_REQUIRED, "<encrypted file>"},                    // 25
    {nullptr, NoWordList, SUBPARAM_END, ""},
};

// The first field is the sequence id, which the header places in the high 32 bits of ParseResult.
// Ids are not row positions: 55 to 64 sit right after 19, and 65 onward follow 54. A new row
// therefore needs an unused id, and the closing row, id 77 with only EndPair, must stay last. For
// example, "-f image.bin -bios" gives exactly the required options of id 12, and adding -rewrite
// gives the required trio of id 57. Every row but the closing one allows PAGE.
RuleSequence RuleSequenceList[RULE_SEQUENCE_ROWS] = {
    {0, {Required(OPTION_VER), Optional(OPTION_PAGE), EndPair()}},
    {1, {Required(OPTION_LIST), Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE),
             EndPair()}},
    {2, {Required(OPTION_I), Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {3, {Required(OPTION_B), Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {4, {Required(OPTION_CVARS), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {5, {Required(OPTION_ZADARO), Optional(OPTION_O), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {6, {Required(OPTION_U), Required(OPTION_IN), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {7, {Required(OPTION_U), Required(OPTION_N), Required(OPTION_V), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {8, {Required(OPTION_CLOSEMNF), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {9, {Required(OPTION_GRESET), Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {10, {Required(OPTION_F), Optional(OPTION_E), Optional(OPTION_LENGTH), Optional(OPTION_ADDRESS),
             Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_SAVEMAC), Optional(OPTION_SAVESXID), Optional(OPTION_PAGE),
             EndPair()}},
    {11, {Required(OPTION_F), Required(OPTION_QX), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {12, {Required(OPTION_F), Required(OPTION_BIOS), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {13, {Required(OPTION_F), Required(OPTION_GBE), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_SAVEMAC),
             Optional(OPTION_SAVESXID), Optional(OPTION_PAGE), EndPair()}},
    {14, {Required(OPTION_F), Required(OPTION_DESC), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {15, {Required(OPTION_F), Required(OPTION_PDR), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {16, {Required(OPTION_F), Required(OPTION_EC), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {17, {Required(OPTION_F), Required(OPTION_YU), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {18, {Required(OPTION_F), Required(OPTION_10GBE), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {19, {Required(OPTION_F), Required(OPTION_10GBE_UI), Optional(OPTION_E), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {55, {Required(OPTION_F), Required(OPTION_REWRITE), Optional(OPTION_LENGTH),
             Optional(OPTION_ADDRESS), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_SAVEMAC), Optional(OPTION_SAVESXID),
             Optional(OPTION_PAGE), EndPair()}},
    {56, {Required(OPTION_F), Required(OPTION_QX), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {57, {Required(OPTION_F), Required(OPTION_BIOS), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {58, {Required(OPTION_F), Required(OPTION_GBE), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_SAVEMAC),
             Optional(OPTION_SAVESXID), Optional(OPTION_PAGE), EndPair()}},
    {59, {Required(OPTION_F), Required(OPTION_DESC), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {60, {Required(OPTION_F), Required(OPTION_PDR), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {61, {Required(OPTION_F), Required(OPTION_EC), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {62, {Required(OPTION_F), Required(OPTION_YU), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {63, {Required(OPTION_F), Required(OPTION_10GBE), Required(OPTION_REWRITE), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {64, {Required(OPTION_F), Required(OPTION_10GBE_UI), Required(OPTION_REWRITE),
             Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {20, {Required(OPTION_ERASE), Optional(OPTION_LENGTH), Optional(OPTION_ADDRESS),
             Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {21, {Required(OPTION_ERASE), Required(OPTION_QX), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {22, {Required(OPTION_ERASE), Required(OPTION_BIOS), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {23, {Required(OPTION_ERASE), Required(OPTION_GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {24, {Required(OPTION_ERASE), Required(OPTION_DESC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {25, {Required(OPTION_ERASE), Required(OPTION_PDR), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {26, {Required(OPTION_ERASE), Required(OPTION_EC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {27, {Required(OPTION_ERASE), Required(OPTION_YU), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {28, {Required(OPTION_ERASE), Required(OPTION_10GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {29, {Required(OPTION_ERASE), Required(OPTION_10GBE_UI), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {30, {Required(OPTION_VERIFY), Optional(OPTION_LENGTH), Optional(OPTION_ADDRESS),
             Optional(OPTION_Y), Optional(OPTION_P), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {31, {Required(OPTION_VERIFY), Required(OPTION_QX), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {32, {Required(OPTION_VERIFY), Required(OPTION_BIOS), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {33, {Required(OPTION_VERIFY), Required(OPTION_GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {34, {Required(OPTION_VERIFY), Required(OPTION_DESC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {35, {Required(OPTION_VERIFY), Required(OPTION_PDR), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {36, {Required(OPTION_VERIFY), Required(OPTION_EC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {37, {Required(OPTION_VERIFY), Required(OPTION_YU), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {38, {Required(OPTION_VERIFY), Required(OPTION_10GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {39, {Required(OPTION_VERIFY), Required(OPTION_10GBE_UI), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {40, {Required(OPTION_D), Optional(OPTION_LENGTH), Optional(OPTION_ADDRESS), Optional(OPTION_Y),
             Optional(OPTION_P), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {41, {Required(OPTION_D), Required(OPTION_QX), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {42, {Required(OPTION_D), Required(OPTION_BIOS), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {43, {Required(OPTION_D), Required(OPTION_GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {44, {Required(OPTION_D), Required(OPTION_DESC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {45, {Required(OPTION_D), Required(OPTION_PDR), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {46, {Required(OPTION_D), Required(OPTION_EC), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {47, {Required(OPTION_D), Required(OPTION_YU), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {48, {Required(OPTION_D), Required(OPTION_10GBE), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {49, {Required(OPTION_D), Required(OPTION_10GBE_UI), Optional(OPTION_Y), Optional(OPTION_P),
             Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {50, {Required(OPTION_SPIBAR), Optional(OPTION_Y), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {51, {Required(OPTION_R), Optional(OPTION_O), Optional(OPTION_Y), Optional(OPTION_VERBOSE),
             Optional(OPTION_HASHED), Optional(OPTION_PAGE), EndPair()}},
    {52, {Required(OPTION_VARS), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {53, {Required(OPTION_COMMIT), Optional(OPTION_Y), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {54, {Required(OPTION_QXALTDISABLE), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE),
             EndPair()}},
    {65, {Required(OPTION_DISABLEQX), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {66, {Required(OPTION_READFPF), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {67, {Required(OPTION_COMPAREFPF), Required(OPTION_V), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {68, {Required(OPTION_FPFS), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {69, {Required(OPTION_COMMITFPF), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {70, {Required(OPTION_PROVHDCP), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {71, {Required(OPTION_READHDCP), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {72, {Required(OPTION_GETPID), Optional(OPTION_Y), Optional(OPTION_VERBOSE),
             Optional(OPTION_PAGE), EndPair()}},
    {73, {Required(OPTION_WRITETOKEN), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {74, {Required(OPTION_ERASETOKEN), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {75, {Required(OPTION_PROVKB), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {76, {Required(OPTION_VERIFYKB), Optional(OPTION_VERBOSE), Optional(OPTION_PAGE), EndPair()}},
    {77, {EndPair()}},
};

// Each entry carries its own line breaks; a doubled "\n" leaves a blank line between examples. The
// list closes with an empty entry.
const CommandLineText UsageExampleLines[] = {
    "\n  kiv.exe -f image.bin \n",
    "  This usage will write the data in the bin file to the SPI flash part\n",
    "  starting at address zero.\n\n",
    "  kiv.exe -f image.bin -bios \n",
    "  This usage will write the data in the bin file to Bios region of the SPI\n",
    "  flash part.\n\n",
    "  kiv.exe -closemnf NO PDR\n",
    "  This usage should be performed at close of manufacturing.  It will set\n",
    "  End of Manufacturing and also sets SPI flash region access to Brenz\n",
    "  recommended values.  The \"NO\" addition will prevent the system from\n",
    "  doing a global reset following a successful update of the QX\n",
    "  Manufacturing Mode Done, the Region Access permissions, or both. \n",
    "  The \"PDR\" addition will allow CPU\\BIOS Read & Write access to the\n",
    "  PDR region of flash.\n\n",
    "  kiv.exe -greset NO \n",
    "  This usage should be used in order to perform a global reset.\n",
    "  The \"NO\" afterwards will disable the driving of GPIO30 for mobile SKUs.\n",
    "",
};

// Holds only the closing empty entry, so it is a text list with no lines.
const CommandLineText UsageEmptyLines[] = {""};

// Only the pointers are stored; no table or text is copied. Every array and string passed in must
// therefore stay alive as long as CommandLineTables is used. Until this runs, each pointer in
// CommandLineTables is null, because the object is zero-initialized as a namespace-scope global.
void SetCommandLineTables(ParameterEntry *Options, SubParameterEntry *SubParameters,
                          const char *ProgramName, const CommandLineText *HeaderLines,
                          const CommandLineText *FooterLines, const CommandLineText *ExampleLines) {
  CommandLineTables.Options = Options;
  CommandLineTables.SubParameters = SubParameters;
  CommandLineTables.ProgramName = ProgramName;
  CommandLineTables.HeaderLines = HeaderLines;
  CommandLineTables.FooterLines = FooterLines;
  CommandLineTables.ExampleLines = ExampleLines;
}

// The row argument is ignored. Each call queries GetPlatformCode again and returns 1 only when it
// reports 15, otherwise 0. Rows 19 to 21 use it as their row callback.
int IsPlatformCode15(ParameterEntry *) { return GetPlatformCode() == 15 ? 1 : 0; }
