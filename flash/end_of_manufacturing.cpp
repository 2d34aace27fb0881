// End of manufacturing ("CLOSEMNF"): the engine's manufacturing-mode-done byte, then the region
// lock of the descriptor's master words, then the global reset that makes both take effect.
// Each is set only when it is not set already, so a second run changes nothing.
#include "engine/cvar_table.h"
#include "engine/cvar_update.h"
#include "flash/global_context.h"
#include "flash/global_reset.h"
#include "flash/protection.h"
#include "flash/region_lock.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"

namespace {

constexpr ToolStatus kErrorLockMismatch = 353;
constexpr ToolStatus kErrorModeDoneVerify = 360;
constexpr ToolStatus kErrorGlobalLockSet = 361;
constexpr ToolStatus kErrorCloseFailed = 392;
constexpr ToolStatus kErrorDeclined = 454;

// The mode-done byte: read, and set when it is 0. Changed tells whether this run set it.
ToolStatus LockModeDoneByte(bool *Changed) {
  uint8_t Value = 0;
  bool SetTried = false;
  ToolStatus Status = ReadOrSetMfgModeDone(kMfgModeDoneRead, &Value);
  if ((Status == 0 && Value == kMfgModeLocked) || Status == kErrorGlobalLockSet) {
    PrintWithLevel(kPrintVerbose, "%s", "QX Manufacturer Mode Byte already locked. \n");
    Status = 0;
  } else if (Status == 0) {
    PrintWithLevel(kPrintVerbose, "%s", "QX Manufacturer Mode Byte is not Locked\n");
    SetTried = true;
    Status = ReadOrSetMfgModeDone(kMfgModeDoneSet, &Value);
    if (Status == 0 && Value == kMfgModeLocked) {
      PrintWithLevel(kPrintVerbose, "%s", "Locking the QX Manufacturing Mode Done Byte..\n");
      *Changed = true;
    } else if (Status == 0) {
      PrintWithLevel(kPrintVerbose, "%s", "Unable to update QX Manufacturing Mode Done in flash.\n");
      Status = kErrorModeDoneVerify;
    } else {
      PrintWithLevel(kPrintVerbose, "%s", "QX Manufacturer Mode Byte cannot be Locked. \n");
    }
  } else {
    PrintWithLevel(kPrintNormal, "%s", "Unknown QX Manufacturing Mode Done Bit condition.\n");
  }

  if (*Changed) {
    PrintWithLevel(kPrintNormal, "%s", "Setting the QX Manufacturing Mode Done bit was successful.\n");
  } else if (Value == kMfgModeLocked || Value == kMfgModeAlreadyUpdated) {
    // A byte of 0xFF counts as set, yet its status stays what the set gave it.
    PrintWithLevel(kPrintNormal, "%s", "The QX Manufacturing Mode Done bit had already been set.  No updated needed. \n");
  } else {
    if (SetTried && Value == kMfgModeUnlocked) {
      PrintWithLevel(kPrintWarning, "%s", "\nThe Manufacturing Mode Done Bit was not set successfully.\n\n");
    }
    PrintWithLevel(kPrintVerbose, "\n%s\n", GetErrorText(Status));
    Status = kErrorCloseFailed;
  }
  return Status;
}

ToolStatus ReportLockFailure(ToolStatus Status) {
  if (Status == kErrorDeclined) {
    PrintWithLevel(kPrintWarning, "%s", "\nThe user declined to set the Region Access Permissions!\n\n");
  } else {
    PrintWithLevel(kPrintWarning, "%s", "\nSetting the Regional Access permissions failed.\n\n");
  }
  return kErrorCloseFailed;
}

// The master words: checked, and written when one differs. Changed tells whether this run wrote;
// Confirmed whether the lock's question was answered yes already.
ToolStatus LockRegions(bool Confirmed, bool *Changed) {
  ToolStatus Status = CheckRegionAccess();
  if (Status == 0) {
    PrintWithLevel(kPrintVerbose, "%s", "Region Access permissions already set. \n");
    PrintWithLevel(kPrintNormal, "%s", "Region Access Permissions were already set.  No update needed. \n");
    return 0;
  }
  if (Status == kErrorLockMismatch) {
    Status = SetRegionAccess(Confirmed);
    if (Status == 0) Status = CheckRegionAccess();
  }
  if (Status == 0) {
    PrintWithLevel(kPrintNormal, "%s", "Region Access Permissions were set successfully.\n");
    *Changed = true;
    return 0;
  }
  return ReportLockFailure(Status);
}

}  // namespace

ToolStatus CloseManufacturing() {
  ToolStatus Status = CheckEngineFunctional();
  if (Status != 0) {
    PrintWithLevel(kPrintNormal, "%s", "The QX is not in a functional state.  Cannot execute Commit. \n");
    return Status;
  }
  if (VerboseOption != 0) PrintWithLevel(kPrintVerbose, "%s", "Verifying End of Manufacturing settings...\n");

  // The lock's question comes before the first change: declining it, or meeting the end of the
  // input, must leave the engine's byte as well as the flash as they were.
  const bool LockAsked = CheckRegionAccess(true) == kErrorLockMismatch;
  if (LockAsked && ConfirmRegionAccess() != 0) {
    FreeCvarUpdateList();
    return ReportLockFailure(kErrorDeclined);
  }
  bool ByteChanged = false;
  bool WordsChanged = false;
  Status = LockModeDoneByte(&ByteChanged);
  if (Status == 0) Status = LockRegions(LockAsked, &WordsChanged);
  if (Status == 0 && (ByteChanged || WordsChanged)) {
    if (GlobalContext.CloseMnfNoReset == 0) {
      PrintWithLevel(kPrintVerbose, "%s", "\nChanges were made to the QX Manufacturing  Mode Bit  \n");
      PrintWithLevel(kPrintVerbose, "%s", "and/or the Region Access Permissions.   Resetting in progress \n\n");
      Status = GlobalReset();
    } else {
      PrintWithLevel(kPrintVerbose, "%s", "\nChanges were made to the QX Manufacturing Mode Done Bit \n");
      PrintWithLevel(kPrintVerbose, "%s", "and/or the Region Access Permissions.  \n");
      PrintWithLevel(kPrintVerbose, "%s", "No reset was done, but is needed.\n");
    }
  }
  FreeCvarUpdateList();
  return Status;
}
