// Heap, exit handlers and the C++ run-time support of the image, over the boot services' pool.
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>

#include "uefi/entry.h"
#include "uefi/firmware/firmware_libc.h"
#include "uefi/firmware/libc_core.h"

namespace {

// Pool blocks come 8 mod 16 on some firmware while the compiler keeps 16-byte data aligned, so
// every block is over-allocated, aligned, and remembers its pool block just below the user part.
struct BlockHeader {
  void *Pool;
  size_t Size;
};
static_assert(sizeof(BlockHeader) == 16);

void *AllocateAligned(size_t Size, size_t Alignment) {
  if (gBS == nullptr || Alignment < 16 || Size > (SIZE_MAX >> 2)) {
    return nullptr;
  }
  void *pool = nullptr;
  if (gBS->AllocatePool(EfiLoaderData, Size + sizeof(BlockHeader) + Alignment, &pool) != EFI_SUCCESS) {
    return nullptr;
  }
  uintptr_t user = (reinterpret_cast<uintptr_t>(pool) + sizeof(BlockHeader) + Alignment - 1) & ~(Alignment - 1);
  auto *header = reinterpret_cast<BlockHeader *>(user) - 1;
  header->Pool = pool;
  header->Size = Size;
  return reinterpret_cast<void *>(user);
}

BlockHeader *HeaderOf(void *Block) {
  return static_cast<BlockHeader *>(Block) - 1;
}

void *AllocateOrDie(size_t Size, size_t Alignment) {
  void *block = AllocateAligned(Size, Alignment);
  if (block == nullptr) {
    KivLibcFatal("out of memory");
  }
  return block;
}

// Exit handlers: plain atexit ones and the compiler's destructor records.
struct ExitHandler {
  void (*Plain)();
  void (*WithArgument)(void *);
  void *Argument;
};
constexpr int kMaxExitHandlers = 64;
ExitHandler ExitHandlers[kMaxExitHandlers];
int ExitHandlerCount = 0;

}  // namespace

extern "C" {

void *malloc(size_t Size) { return AllocateAligned(Size, 16); }

void free(void *Block) {
  if (Block != nullptr) {
    gBS->FreePool(HeaderOf(Block)->Pool);
  }
}

void *calloc(size_t Count, size_t Size) {
  if (Size != 0 && Count > SIZE_MAX / Size) {
    return nullptr;
  }
  void *block = malloc(Count * Size);
  if (block != nullptr) {
    KivLibc::memset(block, 0, Count * Size);
  }
  return block;
}

void *realloc(void *Block, size_t Size) {
  if (Block == nullptr) {
    return malloc(Size);
  }
  if (Size == 0) {
    free(Block);
    return nullptr;
  }
  void *grown = malloc(Size);
  if (grown != nullptr) {
    size_t old = HeaderOf(Block)->Size;
    KivLibc::memcpy(grown, Block, old < Size ? old : Size);
    free(Block);
  }
  return grown;
}

char *strdup(const char *Text) {
  size_t size = KivLibc::strlen(Text) + 1;
  auto *copy = static_cast<char *>(malloc(size));
  return copy != nullptr ? static_cast<char *>(KivLibc::memcpy(copy, Text, size)) : nullptr;
}

int atexit(void (*Handler)()) {
  if (ExitHandlerCount == kMaxExitHandlers) {
    return -1;
  }
  ExitHandlers[ExitHandlerCount++] = {Handler, nullptr, nullptr};
  return 0;
}

int __cxa_atexit(void (*Handler)(void *), void *Argument, void * /*Dso*/) {
  if (ExitHandlerCount == kMaxExitHandlers) {
    return -1;
  }
  ExitHandlers[ExitHandlerCount++] = {nullptr, Handler, Argument};
  return 0;
}

// One image, one shared object: the handle the compiler passes to __cxa_atexit.
void *__dso_handle = &__dso_handle;

void __cxa_pure_virtual() { KivLibcFatal("pure virtual call"); }

[[noreturn]] void abort() { KivLibcFatal("abort"); }

[[noreturn]] void exit(int Status) {
  KivLibcRunExitHandlers();
  KivLibcCloseAllFiles();
  gBS->Exit(gImageHandle, Status == 0 ? EFI_SUCCESS : EFI_ABORTED, 0, nullptr);
  for (;;) {
  }
}

}  // extern "C"

void KivLibcRunExitHandlers() {
  while (ExitHandlerCount > 0) {
    ExitHandler handler = ExitHandlers[--ExitHandlerCount];
    if (handler.Plain != nullptr) {
      handler.Plain();
    } else {
      handler.WithArgument(handler.Argument);
    }
  }
}

void KivLibcFatal(const char *Message) {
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
  KivLibcCloseAllFiles();
  if (gBS != nullptr) {
    gBS->Exit(gImageHandle, EFI_ABORTED, 0, nullptr);
  }
  for (;;) {
  }
}

// Without exceptions an allocation that fails cannot be reported to the caller of new.
void *operator new(size_t Size) { return AllocateOrDie(Size, 16); }
void *operator new[](size_t Size) { return AllocateOrDie(Size, 16); }
void *operator new(size_t Size, std::align_val_t Alignment) {
  return AllocateOrDie(Size, static_cast<size_t>(Alignment) < 16 ? 16 : static_cast<size_t>(Alignment));
}
void *operator new[](size_t Size, std::align_val_t Alignment) { return operator new(Size, Alignment); }
void *operator new(size_t Size, const std::nothrow_t &) noexcept { return malloc(Size); }
void *operator new[](size_t Size, const std::nothrow_t &) noexcept { return malloc(Size); }
void operator delete(void *Block) noexcept { free(Block); }
void operator delete[](void *Block) noexcept { free(Block); }
void operator delete(void *Block, size_t) noexcept { free(Block); }
void operator delete[](void *Block, size_t) noexcept { free(Block); }
void operator delete(void *Block, std::align_val_t) noexcept { free(Block); }
void operator delete[](void *Block, std::align_val_t) noexcept { free(Block); }
void operator delete(void *Block, size_t, std::align_val_t) noexcept { free(Block); }
void operator delete[](void *Block, size_t, std::align_val_t) noexcept { free(Block); }
void operator delete(void *Block, const std::nothrow_t &) noexcept { free(Block); }
void operator delete[](void *Block, const std::nothrow_t &) noexcept { free(Block); }

// Where the standard library would throw, the image stops with the reason.
namespace std {
void __throw_out_of_range_fmt(const char *, ...) { KivLibcFatal("out of range"); }
void __throw_out_of_range(const char *) { KivLibcFatal("out of range"); }
void __throw_length_error(const char *) { KivLibcFatal("length error"); }
void __throw_logic_error(const char *) { KivLibcFatal("logic error"); }
void __throw_invalid_argument(const char *) { KivLibcFatal("invalid argument"); }
void __throw_bad_alloc() { KivLibcFatal("out of memory"); }
void __throw_bad_array_new_length() { KivLibcFatal("bad array length"); }
}  // namespace std
