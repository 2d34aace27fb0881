/*
 * Reads the engine's six firmware status registers and answers the state questions asked before
 * engine requests. CheckZubiStatus reads the vendor ID of bus 0, device 22, function 0 to learn
 * whether the engine function is visible. ReadFwStatusRegisters uses that answer to take the
 * registers either from that function's configuration space or from the SMBIOS copy.
 * GetFwStatusRegister narrows that read to one register, and the phase, disable and functional
 * checks decode fields of FWSTS1 and FWSTS2 from it, so each check repeats the full read.
 */
#include "runtime/fw_status.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/engine_smbios.h"
#include "runtime/pci_physical.h"
#include "runtime/texts.h"

namespace {

constexpr uint8_t kEngineDevice = 22;
constexpr uint32_t kFwstsCount = 6;
// Dword indexes of FWSTS1-6 in the engine function's configuration space.
constexpr uint32_t kFwstsDword[kFwstsCount] = {0x40 / 4, 0x48 / 4, 0x60 / 4, 0x64 / 4, 0x68 / 4, 0x6C / 4};

constexpr ToolStatus kInternalError = 3;
constexpr ToolStatus kEngineDisabled = 369;
constexpr ToolStatus kDisableNotNeeded = 394;
constexpr ToolStatus kAlreadyDisabled = 395;
constexpr ToolStatus kFwStatusUnreadable = 542;
constexpr ToolStatus kRecoveryMode = 543;
constexpr ToolStatus kUndefinedState = 544;

constexpr uint32_t kStateRecovery = 2;

// Mode is bits 16-19 and state bits 0-3; FWSTS1 0x00020005 gives mode 2, state 5.
uint32_t OperationMode(uint32_t Fwsts1) { return (Fwsts1 >> 16) & 0xF; }
uint32_t CurrentState(uint32_t Fwsts1) { return Fwsts1 & 0xF; }

// Message numbers of the phase names, by phase; phases 9-15 are unknown.
int32_t PhaseNameMessage(uint8_t Phase) {
  static const int32_t kMessage[9] = {9, 12, 11, 10, 13, 14, 15, 16, 17};
  // Phase 3 gives kMessage[3] = 10; any phase from 9 to 15 gives 18.
  return Phase < 9 ? kMessage[Phase] : 18;
}

}  // namespace

ToolStatus CheckZubiStatus(int32_t *Hidden) {
  if (Hidden == nullptr) return kInternalError;
  *Hidden = 1;
  uint32_t ids = 0;
  ToolStatus status = ReadPciConfig32(0, kEngineDevice, 0, 0x00, &ids);
  // Only the low 16 bits, the vendor ID, are compared; the device ID in the upper half is ignored.
  if (status == 0 && (ids & 0xFFFF) == 0x8086) *Hidden = 0;
  return status;
}

ToolStatus ReadFwStatusRegisters(uint32_t *Fwsts1, uint32_t *Fwsts2, uint32_t *Fwsts3, uint32_t *Fwsts4,
                                 uint32_t *Fwsts5, uint32_t *Fwsts6, int32_t PrintFlag) {
  uint32_t *out[kFwstsCount] = {Fwsts1, Fwsts2, Fwsts3, Fwsts4, Fwsts5, Fwsts6};
  // All six pointers are checked before any is written, so a null argument leaves every output
  // untouched.
  for (uint32_t *register_out : out)
    if (register_out == nullptr) return kInternalError;
  // Outputs are zeroed first, so each early return below leaves them at 0.
  for (uint32_t *register_out : out) *register_out = 0;

  int32_t hidden = 1;
  ToolStatus status = CheckZubiStatus(&hidden);
  if (status != 0) return status;

  if (hidden) {
    uint8_t copy[kFwstsCount * 4];
    status = ReadFwstsFromSmbios(copy, sizeof(copy));
    if (status != 0) return status;
    // The SMBIOS copy holds each register as four bytes, low byte first: bytes 05 00 02 00 become
    // 0x00020005.
    for (uint32_t i = 0; i < kFwstsCount; ++i)
      *out[i] = static_cast<uint32_t>(copy[i * 4]) | static_cast<uint32_t>(copy[i * 4 + 1]) << 8 |
                static_cast<uint32_t>(copy[i * 4 + 2]) << 16 | static_cast<uint32_t>(copy[i * 4 + 3]) << 24;
  } else {
    // A dword whose read fails stays 0, which the FWSTS1 test below reports.
    uint32_t config[64];
    std::memset(config, 0, sizeof(config));
    // The full 256-byte space is read and only the six FWSTS dwords are picked out; the read stops
    // at its first failure.
    ReadPciConfigSpace(0, kEngineDevice, 0, config);
    for (uint32_t i = 0; i < kFwstsCount; ++i) *out[i] = config[kFwstsDword[i]];
  }

  if (PrintFlag)
    for (uint32_t i = 0; i < kFwstsCount; ++i)
      PrintWithLevel(kPrintNormal, GetMessageText(static_cast<int32_t>(2 + i)), static_cast<unsigned long>(*out[i]));

  if (*Fwsts1 == 0 || *Fwsts1 == 0xFFFFFFFF) return kFwStatusUnreadable;
  return 0;
}

ToolStatus GetFwStatusRegister(int8_t Register, uint32_t *Value) {
  if (Value == nullptr) return kInternalError;
  *Value = 0;
  uint32_t fwsts[kFwstsCount];
  ToolStatus status = ReadFwStatusRegisters(&fwsts[0], &fwsts[1], &fwsts[2], &fwsts[3], &fwsts[4], &fwsts[5], 0);
  if (status != 0) return status;
  // The index is checked only after the full read, so 0 or 7 still reads every register, then
  // returns kInternalError with Value at 0.
  if (Register < 1 || Register > static_cast<int8_t>(kFwstsCount)) return kInternalError;
  *Value = fwsts[Register - 1];
  return 0;
}

ToolStatus GetEngineCurrentState(uint8_t *Phase, uint8_t *PhaseStatus, int32_t PrintFlag) {
  if (Phase == nullptr || PhaseStatus == nullptr) return kInternalError;
  // A failed read still yields phase 0 and status 0; the caller judges by the status.
  uint32_t fwsts2 = 0;
  ToolStatus status = GetFwStatusRegister(2, &fwsts2);
  // FWSTS2 0x30120000 gives phase 3 and phase status 0x12.
  uint8_t phase = static_cast<uint8_t>(fwsts2 >> 28);
  uint8_t phase_status = static_cast<uint8_t>((fwsts2 >> 16) & 0xFF);
  if (PrintFlag)
    PrintWithLevel(kPrintVerbose, GetMessageText(8), static_cast<unsigned>(phase),
                   GetMessageText(PhaseNameMessage(phase)));
  *Phase = phase;
  *PhaseStatus = phase_status;
  return status;
}

ToolStatus CheckEngineDisableState() {
  uint32_t fwsts1 = 0;
  uint32_t fwsts2 = 0;
  ToolStatus status1 = GetFwStatusRegister(1, &fwsts1);
  ToolStatus status2 = GetFwStatusRegister(2, &fwsts2);
  // When both reads fail, the two codes are ORed into one status.
  if (status1 != 0 || status2 != 0) return status1 | status2;

  // FWSTS1 0x00000002 (mode 0, recovery state) with FWSTS2 bit 0 set gives kRecoveryMode; with bit
  // 0 clear it gives kUndefinedState; mode 0 in any other state allows the disable.
  switch (OperationMode(fwsts1)) {
    case 0:
      if (CurrentState(fwsts1) != kStateRecovery) return 0;
      return (fwsts2 & 0x1) ? kRecoveryMode : kUndefinedState;
    case 2:
    case 3:
      return kAlreadyDisabled;
    case 4:
    case 5:
      return kDisableNotNeeded;
    default:
      return kUndefinedState;
  }
}

ToolStatus CheckEngineFunctional() {
  uint32_t fwsts1 = 0;
  ToolStatus status = GetFwStatusRegister(1, &fwsts1);
  if (status != 0) return status;
  // An engine in recovery can still take requests whatever its mode says.
  if (OperationMode(fwsts1) == 0 || CurrentState(fwsts1) == kStateRecovery) return 0;
  return kEngineDisabled;
}
