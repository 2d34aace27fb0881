// Fronts of the fuse commands: "READFPF", "COMPAREFPF" and "COMMITFPF". Each looks the fuse up
// for its operation, lists the fuses that operation takes when the name does not fit, and
// reports its errors once.
#include "engine/fpf_client.h"
#include "flash/engine_fronts.h"
#include "flash/global_context.h"
#include "flash/main.h"

namespace {

constexpr ToolStatus kErrorNotValid = 73;
constexpr ToolStatus kErrorNoName = 403;
constexpr ToolStatus kErrorNoValue = 404;
constexpr ToolStatus kErrorMissingParameter = 405;
constexpr ToolStatus kErrorNotCommittable = 406;
constexpr ToolStatus kErrorNotSupported = 407;

constexpr uint8_t kReadMask = kFpfRead | kFpfCommitable;
constexpr uint8_t kCommitMask = kFpfCommitable | kFpfCommitOnly;
// A row whose exclusion mask has this bit is never compared.
constexpr uint8_t kCompareRefused = 0x02;

void ReportOnce(ToolStatus Error, const char *Argument) {
  ReportErrorUnlessLast(Error, Argument);
  GlobalContext.LastError = Error;
}

}  // namespace

ToolStatus KivReadFpf(const char *Name) {
  FpfEntry Row = {};
  const ToolStatus Status = Name == nullptr ? kErrorMissingParameter : FindFpfEntry(Name, &Row, kReadMask, kFpfNotForRead);
  if (Status != 0) {
    ReportOnce(Status, Name);
    DisplaySupportedFpfs(kReadMask, kFpfNotForRead);
    return kErrorNotValid;
  }
  return DisplayFpfValue(&Row);
}

ToolStatus KivCompareFpf(const char *Name, const char *Value) {
  if (Value == nullptr) return kErrorNoValue;
  if (Name == nullptr) return kErrorNoName;
  FpfEntry Row = {};
  if (FindFpfEntry(Name, &Row, kReadMask, kFpfNotForCompare) != 0 || (Row.ExclusionMask & kCompareRefused) != 0) {
    ReportOnce(kErrorNotValid, Name);
    DisplaySupportedFpfs(kReadMask, kFpfNotForCompare);
    return kErrorNotValid;
  }
  const ToolStatus Status = CompareFpf(&Row, Value);
  if (Status != 0) ReportOnce(Status, Value);
  return Status;
}

ToolStatus KivCommitFpf(const char *Name) {
  if (Name == nullptr) return kErrorMissingParameter;
  FpfEntry Row = {};
  const ToolStatus Status = FindFpfEntry(Name, &Row, kCommitMask, 0) != 0 ? kErrorNotCommittable : CommitFpf(&Row);
  if (Status == kErrorNotCommittable || Status == kErrorNotSupported) {
    ReportOnce(Status, nullptr);
    DisplaySupportedFpfs(kCommitMask, 0);
  }
  return Status;
}
