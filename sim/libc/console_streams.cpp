// The C library's console streams of the host build: "consoleout:" and "consoleerr:" write
// through the system table's console, as the firmware environment's C library does, so output
// the tool prints with printf lands in the firmware console in order with its colour changes.
// stdin stays the host's (the firmware console reads its keys from the same stream).
#include <cstdio>
#include <cstring>

#include "uefi/entry.h"

namespace {

FILE *g_saved_out = nullptr;
FILE *g_saved_err = nullptr;
bool g_open = false;

ssize_t WriteToConsole(void *cookie, const char *data, size_t size) {
  auto *out = static_cast<EFI_SIMPLE_TEXT_OUT_PROTOCOL *>(cookie);
  CHAR16 chunk[257];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) continue;
    chunk[used++] = static_cast<unsigned char>(data[i]);
    if (used == 256 || i + 1 == size) {
      chunk[used] = 0;
      out->OutputString(out, chunk);
      used = 0;
    }
  }
  if (used) {
    chunk[used] = 0;
    out->OutputString(out, chunk);
  }
  return static_cast<ssize_t>(size);
}

FILE *OpenOn(EFI_SIMPLE_TEXT_OUT_PROTOCOL *out) {
  cookie_io_functions_t io{};
  io.write = WriteToConsole;
  FILE *f = fopencookie(out, "w", io);
  if (f) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

bool KivOpenConsoleStreams(EFI_SYSTEM_TABLE *SystemTable) {
  if (g_open) return true;
  if (!SystemTable->ConOut || !SystemTable->ConIn) return false;
  FILE *out = OpenOn(SystemTable->ConOut);
  FILE *err = OpenOn(SystemTable->StdErr ? SystemTable->StdErr : SystemTable->ConOut);
  if (!out || !err) {
    if (out) fclose(out);
    if (err) fclose(err);
    return false;
  }
  fflush(stdout);
  fflush(stderr);
  g_saved_out = stdout;
  g_saved_err = stderr;
  stdout = out;
  stderr = err;
  g_open = true;
  return true;
}

void KivCloseConsoleStreams() {
  if (!g_open) return;
  FILE *out = stdout, *err = stderr;
  stdout = g_saved_out;
  stderr = g_saved_err;
  fclose(out);
  fclose(err);
  g_open = false;
}
