#include "engine/engine_disable.h"

#include <cstdio>

#include "engine/zubi_transport.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kGeneralError = 21;
constexpr ToolStatus kCommunication = 28;
constexpr ToolStatus kDisabled = 369;
constexpr ToolStatus kDisableNotNeeded = 394;
constexpr ToolStatus kAlreadyDisabled = 395;
constexpr ToolStatus kDisableFailed = 396;
constexpr ToolStatus kCannotReachEngine = 397;
constexpr ToolStatus kRecoveryMode = 543;
constexpr ToolStatus kUndefinedState = 544;

constexpr int32_t kErrorMessage = 84;           // "\nError %d: "
constexpr int32_t kDisablingTimeText = 3;       // "   QX disabling time: %d.%d seconds. \n"

// HCI message header: group bits 0-7, command bits 8-14, is-response bit 15, result bits 24-31.
constexpr uint8_t kDisableGroup = 0xFF;
constexpr uint8_t kResetGroup = 0x00;
constexpr uint8_t kEngineCommand = 0x10;
// Parameters of the reset request, fixed by the engine firmware.
constexpr uint8_t kResetFirstParameter = 3;
constexpr uint8_t kResetSecondParameter = 4;
constexpr uint32_t kRequestTimeoutMs = 5000;

// The engine reports the disabled state as phase 3 ("Bring Up") with progress code 0x47.
constexpr uint8_t kDisabledPhase = 3;
constexpr uint8_t kDisabledPhaseStatus = 0x47;
constexpr uint32_t kPollPeriodMs = 1000;
constexpr uint64_t kPollLimitMs = 15000;
constexpr uint64_t kMillisecondsPerSecond = 1000;

bool IsDisabled(uint8_t Phase, uint8_t PhaseStatus) {
  return Phase == kDisabledPhase && PhaseStatus == kDisabledPhaseStatus;
}

void ReportRequestError(ToolStatus Error, const char *Request) {
  PrintWithLevel(kPrintError, GetMessageText(kErrorMessage), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s", GetErrorText(Error));
  PrintWithLevel(kPrintError, ": %s", Request);
}

// What the engine's state allows before a disable request: 0 to go on, else the result.
ToolStatus CheckBeforeDisable(int32_t AutoYes) {
  const ToolStatus State = CheckEngineDisableState();
  switch (State) {
    case 0:
      return 0;
    case kDisableNotNeeded:
    case kAlreadyDisabled:
      return State;
    case kRecoveryMode: {
      PrintWithLevel(kPrintWarning, "%s",
                     "QX firmware is in recovery mode. We recommend to use the firmware update tool to restore the "
                     "firmware and preserve all the QX user settings.\n");
      uint8_t Answer = 0;
      PromptYesNoQuit("Do you wish to proceed with the flash write operation?", &Answer, static_cast<uint32_t>(AutoYes));
      return Answer == kAnswerYes ? 0 : kRecoveryMode;
    }
    case kUndefinedState:
      PrintWithLevel(kPrintVerbose, "%s",
                     "Unable to detect QX operational state. Continue to try to disable QX via QXI.\n");
      return 0;
    default:
      PrintWithLevel(kPrintNormal, "%s",
                     "The QX is not in a functional state.  Cannot attempt to disable QX. \n");
      return State;
  }
}

// Watches the status registers until the engine reports the disabled state or the limit passes.
ToolStatus PollForDisabled(int32_t PrintFlag) {
  if (PrintFlag) PrintWithLevel(kPrintVerbose, "%s", "Disabling the QX ");
  TimeStamp Start = {};
  ToolStatus Status = StartTimer(&Start);
  if (Status != 0) return Status;
  uint64_t Elapsed = 0;
  uint8_t Phase = 0;
  uint8_t PhaseStatus = 0;
  while (Elapsed < kPollLimitMs) {
    Status = GetEngineCurrentState(&Phase, &PhaseStatus, 0);
    if (Status != 0) return Status;
    if (IsDisabled(Phase, PhaseStatus)) break;
    SleepMilliseconds(kPollPeriodMs);
    // The progress marks go straight to the console: not to the verbose log, not into paging.
    if (PrintFlag) {
      printf("%s", ". ");
      fflush(stdout);
    }
    TimeStamp Now = {};
    Status = StartTimer(&Now);
    if (Status == 0) Status = GetElapsedMilliseconds(&Start, &Now, &Elapsed);
    if (Status != 0) return Status;
  }
  PrintWithLevel(kPrintVerbose, GetToolStatusText(kDisablingTimeText), static_cast<int>(Elapsed / kMillisecondsPerSecond),
                 static_cast<int>(Elapsed % kMillisecondsPerSecond));
  if (!IsDisabled(Phase, PhaseStatus)) return kDisableFailed;
  PrintWithLevel(kPrintVerboseWarning, "%s", "QX is Disabled. \n");
  return kDisabled;
}

}  // namespace

ToolStatus DisableQx(int32_t PrintFlag, int32_t AutoYes) {
  if (PrintFlag) PrintWithLevel(kPrintVerbose, "%s", "Disabling the QX \n");
  const ToolStatus Allowed = CheckBeforeDisable(AutoYes);
  if (Allowed != 0) return Allowed;

  if (ZubiConnectInterface(ZubiClientGuidTable[kZubiClientHci], &ZubiHciConnection) != 0) {
    PrintWithLevel(kPrintVerbose, "%s", "Could not communicate with the ZUBI. \n");
    return kCannotReachEngine;
  }
  const uint8_t Request[] = {kDisableGroup, kEngineCommand, 0, 0};
  const ToolStatus Sent = SendMessage(&ZubiHciConnection, Request, sizeof Request, kRequestTimeoutMs);
  if (Sent != 0 && PrintFlag) ReportRequestError(kCommunication, "Request QX Reset");
  // The engine answers a disable with its status registers, not with a message: close at once.
  (void)ZubiDisconnect(&ZubiHciConnection);
  if (Sent != 0) return kCommunication;
  return PollForDisabled(PrintFlag);
}

ToolStatus ResetQx(int32_t PrintFlag) {
  const ToolStatus Functional = CheckEngineFunctional();
  if (Functional != 0) {
    PrintWithLevel(kPrintNormal, "%s", "The QX is not in a functional state.  Cannot execute QX Reboot. \n");
    return Functional;
  }
  if (PrintFlag) PrintWithLevel(kPrintVerbose, "%s", "Initializing ZUBI Client...\n");
  if (ZubiConnectInterface(ZubiClientGuidTable[kZubiClientHci], &ZubiHciConnection) != 0) {
    ReportRequestError(kGeneralError, "Request QX Reset (Ack)");
    return kGeneralError;
  }
  if (PrintFlag) PrintWithLevel(kPrintVerbose, "%s", "Preparing message data for QX Reset Request command...\n");
  const uint8_t Request[] = {kResetGroup, kEngineCommand, 0, 0, kResetFirstParameter, kResetSecondParameter, 0, 0};
  if (PrintFlag) PrintWithLevel(kPrintVerbose, "%s", "Sending QX Reset Request command...\n");
  // No answer is read and the connection stays open: the platform resets right after this.
  if (SendMessage(&ZubiHciConnection, Request, sizeof Request, kRequestTimeoutMs) != 0) return kCommunication;
  return 0;
}
