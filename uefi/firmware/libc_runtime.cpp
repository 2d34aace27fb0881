// The C++ run-time support the compiler expects of the image, and the ways the image ends early.
#include <bits/functexcept.h>

#include <cstddef>
#include <new>

#include "uefi/entry.h"
#include "uefi/firmware/libc_firmware.h"

namespace {

// Ends the image at once after a message on the console: nothing can be returned to a caller.
[[noreturn]] void Fatal(const char *Message) {
  if (gST != nullptr && gST->ConOut != nullptr) {
    CHAR16 text[96];
    size_t n = 0;
    for (const char *p = "\r\nKIV.efi: "; *p != '\0'; p++) {
      text[n++] = static_cast<CHAR16>(*p);
    }
    for (; *Message != '\0' && n < 90; Message++) {
      text[n++] = static_cast<CHAR16>(*Message);
    }
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = 0;
    gST->ConOut->OutputString(gST->ConOut, text);
  }
  KivLibc::CloseAllFiles();
  if (gBS != nullptr) {
    gBS->Exit(gImageHandle, EFI_ABORTED, 0, nullptr);
  }
  for (;;) {
  }
}

// Without exceptions an allocation that fails cannot be reported to the caller of new.
void *AllocateOrDie(size_t Size, size_t Alignment) {
  void *block = KivLibc::AllocateAligned(Size, Alignment < 16 ? 16 : Alignment);
  if (block == nullptr) {
    Fatal("out of memory");
  }
  return block;
}

}  // namespace

extern "C" {

int __cxa_atexit(void (*Handler)(void *), void *Argument, void * /*Dso*/) {
  return KivLibc::RegisterExitHandler(Handler, Argument);
}

// One image, one shared object: the handle the compiler passes to __cxa_atexit.
void *__dso_handle = &__dso_handle;

void __cxa_pure_virtual() { Fatal("pure virtual call"); }

[[noreturn]] void abort() { Fatal("abort"); }

[[noreturn]] void exit(int Status) {
  KivLibc::RunExitHandlers();
  KivLibc::CloseAllFiles();
  gBS->Exit(gImageHandle, Status == 0 ? EFI_SUCCESS : EFI_ABORTED, 0, nullptr);
  for (;;) {
  }
}

}  // extern "C"

void *operator new(size_t Size) { return AllocateOrDie(Size, 16); }
void *operator new[](size_t Size) { return AllocateOrDie(Size, 16); }
void *operator new(size_t Size, std::align_val_t Alignment) {
  return AllocateOrDie(Size, static_cast<size_t>(Alignment));
}
void *operator new[](size_t Size, std::align_val_t Alignment) {
  return AllocateOrDie(Size, static_cast<size_t>(Alignment));
}
void *operator new(size_t Size, const std::nothrow_t &) noexcept { return KivLibc::malloc(Size); }
void *operator new[](size_t Size, const std::nothrow_t &) noexcept { return KivLibc::malloc(Size); }
void operator delete(void *Block) noexcept { KivLibc::free(Block); }
void operator delete[](void *Block) noexcept { KivLibc::free(Block); }
void operator delete(void *Block, size_t) noexcept { KivLibc::free(Block); }
void operator delete[](void *Block, size_t) noexcept { KivLibc::free(Block); }
void operator delete(void *Block, std::align_val_t) noexcept { KivLibc::free(Block); }
void operator delete[](void *Block, std::align_val_t) noexcept { KivLibc::free(Block); }
void operator delete(void *Block, size_t, std::align_val_t) noexcept { KivLibc::free(Block); }
void operator delete[](void *Block, size_t, std::align_val_t) noexcept { KivLibc::free(Block); }
void operator delete(void *Block, const std::nothrow_t &) noexcept { KivLibc::free(Block); }
void operator delete[](void *Block, const std::nothrow_t &) noexcept { KivLibc::free(Block); }

// Where the standard library would throw, the image stops with the reason.
namespace std {
void __throw_out_of_range_fmt(const char *, ...) { Fatal("out of range"); }
void __throw_out_of_range(const char *) { Fatal("out of range"); }
void __throw_length_error(const char *) { Fatal("length error"); }
void __throw_logic_error(const char *) { Fatal("logic error"); }
void __throw_invalid_argument(const char *) { Fatal("invalid argument"); }
void __throw_bad_alloc() { Fatal("out of memory"); }
void __throw_bad_array_new_length() { Fatal("bad array length"); }
}  // namespace std
