// time and difftime from the runtime services' clock, getenv from the shell's environment.
#include <cstddef>
#include <cstdint>

#include "uefi/entry.h"
#include "uefi/firmware/libc_core.h"
#include "uefi/firmware/libc_firmware.h"

namespace KivLibc {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  Year -= Month <= 2 ? 1 : 0;
  int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
  auto yearOfEra = static_cast<unsigned>(Year - era * 400);
  unsigned dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

}  // namespace

// The firmware clock's fields as they stand: the tool only measures spans with it.
long time(long *Result) {
  EFI_TIME now;
  long seconds = -1;
  if (gRT != nullptr && gRT->GetTime(&now, nullptr) == EFI_SUCCESS) {
    seconds = static_cast<long>(DaysFromCivil(now.Year, now.Month, now.Day) * 86400 + now.Hour * 3600 +
                                now.Minute * 60 + now.Second);
  }
  if (Result != nullptr) {
    *Result = seconds;
  }
  return seconds;
}

double difftime(long End, long Start) {
  return static_cast<double>(End - Start);
}

// The shell keeps the environment; outside a shell there is none. The value is valid until the
// next call, as the C library allows.
char *getenv(const char *Name) {
  static EFI_GUID shellGuid = EFI_SHELL_PROTOCOL_GUID;
  static char value[512];
  CHAR16 wide[128];
  size_t length = strlen(Name);
  EFI_SHELL_PROTOCOL *shell = nullptr;
  if (gBS == nullptr || length == 0 || length >= sizeof wide / sizeof wide[0] ||
      gBS->LocateProtocol(&shellGuid, nullptr, reinterpret_cast<void **>(&shell)) != EFI_SUCCESS) {
    return nullptr;
  }
  for (size_t i = 0; i <= length; i++) {
    wide[i] = static_cast<unsigned char>(Name[i]);
  }
  const CHAR16 *found = shell->GetEnv(wide);
  if (found == nullptr) {
    return nullptr;
  }
  size_t n = 0;
  for (; found[n] != 0 && n + 1 < sizeof value; n++) {
    value[n] = found[n] < 0x100 ? static_cast<char>(found[n]) : '?';
  }
  value[n] = '\0';
  return value;
}

}  // namespace KivLibc
