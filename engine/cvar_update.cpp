#include "engine/cvar_update.h"

#include <cstring>

#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "flash/global_context.h"
#include "runtime/console.h"

namespace {

constexpr ToolStatus kStatusNoArgument = 2;
constexpr uint32_t kLowByteMask = 0xFF;
constexpr ToolStatus kErrorInvalidHexValue = 357;
constexpr ToolStatus kErrorModeDoneVerify = 360;
constexpr ToolStatus kErrorGlobalLockSet = 361;

const char *ModeDoneWord(uint8_t Value) {
  switch (Value) {
    case kMfgModeUnlocked:
      return "Unlocked";
    case kMfgModeLocked:
      return "Locked";
    case kMfgModeAlreadyUpdated:
      return "Already Updated";
    default:
      return "Invalid value : ";
  }
}

bool IsKnownModeDone(uint8_t Value) {
  return Value == kMfgModeUnlocked || Value == kMfgModeLocked || Value == kMfgModeAlreadyUpdated;
}

}  // namespace

ToolStatus ReadOrSetMfgModeDone(int32_t Operation, uint8_t *State) {
  if (State == nullptr) return kStatusNoArgument;
  if (Operation == kMfgModeDoneRead) {
    NvarValueRecord Record;
    memset(&Record, 0, sizeof Record);
    const ToolStatus Status = ReadNvarWithHandler(kMfgModeDoneName, &Record, kNvarModeFormat, 0);
    if (Status != 0) return Status;
    const uint8_t Value = static_cast<uint8_t>(Record.Number & kLowByteMask);
    *State = Value;
    if (VerboseOption != 0) {
      PrintWithLevel(kPrintNormal, "Reading \"%s\" bit ... %s ", kMfgModeDoneName, ModeDoneWord(Value));
      if (IsKnownModeDone(Value)) {
        PrintWithLevel(kPrintWarning, "%s", "\n");
      } else {
        PrintWithLevel(kPrintWarning, "0x%02X \n", Value);
      }
    }
    if (!IsKnownModeDone(Value)) return kErrorModeDoneVerify;
    return Value == kMfgModeLocked ? kErrorGlobalLockSet : 0;
  }
  if (Operation == kMfgModeDoneSet) {
    if (*State == kMfgModeLocked) return kErrorGlobalLockSet;
    if (*State != kMfgModeUnlocked) return 0;
    PrintWithLevel(kPrintVerbose, "Updating %s bit..\n", kMfgModeDoneName);
    const uint8_t Locked = kMfgModeLocked;
    ToolStatus Status = WriteNvarByName(kMfgModeDoneName, &Locked, sizeof Locked);
    if (Status != 0) return Status;
    int32_t ResetRequired = 0;
    Status = CommitNvars(&ResetRequired);
    if (Status != 0) return Status;
    *State = kMfgModeLocked;
    return 0;
  }
  PrintWithLevel(kPrintError, "Invalid Operation Request value in %s ... 0x%02X", kMfgModeDoneName,
                 static_cast<unsigned>(Operation));
  return kErrorInvalidHexValue;
}
