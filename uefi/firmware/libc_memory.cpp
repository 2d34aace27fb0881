// Heap and exit handlers of the image, over the boot services' pool.
#include <cstddef>
#include <cstdint>

#include "uefi/entry.h"
#include "uefi/firmware/libc_core.h"
#include "uefi/firmware/libc_firmware.h"

namespace KivLibc {
namespace {

// Pool blocks come 8 mod 16 on some firmware while the compiler keeps 16-byte data aligned, so
// every block is over-allocated, aligned, and remembers its pool block just below the user part.
struct BlockHeader {
  // Pool is the address AllocatePool returned, and free hands exactly it back. Size is the size
  // the caller asked for, which realloc uses to limit its copy.
  void *Pool;
  size_t Size;
};
// The header fills exactly the 16 bytes below the user part, so a 16-byte alignment places it
// right after a block that is already aligned.
static_assert(sizeof(BlockHeader) == 16);

BlockHeader *HeaderOf(void *Block) {
  return static_cast<BlockHeader *>(Block) - 1;
}

struct ExitHandler {
  void (*Plain)();
  void (*WithArgument)(void *);
  void *Argument;
};
constexpr int kMaxExitHandlers = 64;
ExitHandler ExitHandlers[kMaxExitHandlers];
int ExitHandlerCount = 0;

}  // namespace

void *AllocateAligned(size_t Size, size_t Alignment) {
  // Capping Size and Alignment at a quarter of SIZE_MAX keeps the pool request sum from wrapping.
  if (gBS == nullptr || Alignment < 16 || (Alignment & (Alignment - 1)) != 0 || Size > (SIZE_MAX >> 2) ||
      Alignment > (SIZE_MAX >> 2)) {
    return nullptr;
  }
  void *pool = nullptr;
  if (gBS->AllocatePool(EfiLoaderData, Size + sizeof(BlockHeader) + Alignment, &pool) != EFI_SUCCESS) {
    return nullptr;
  }
  // For example, a pool at 0x1008 with Alignment 16 gives (0x1008 + 16 + 15) & ~15 = 0x1020. The
  // header then sits at 0x1010, and the user part ends at 0x1020 + Size, which is inside the Size
  // + 32 bytes requested.
  uintptr_t user = (reinterpret_cast<uintptr_t>(pool) + sizeof(BlockHeader) + Alignment - 1) & ~(Alignment - 1);
  BlockHeader *header = HeaderOf(reinterpret_cast<void *>(user));
  header->Pool = pool;
  header->Size = Size;
  return reinterpret_cast<void *>(user);
}

void *malloc(size_t Size) { return AllocateAligned(Size, 16); }

void free(void *Block) {
  if (Block != nullptr) {
    gBS->FreePool(HeaderOf(Block)->Pool);
  }
}

void *calloc(size_t Count, size_t Size) {
  // A product that would overflow returns null before any allocation is made.
  if (Size != 0 && Count > SIZE_MAX / Size) {
    return nullptr;
  }
  void *block = malloc(Count * Size);
  if (block != nullptr) {
    memset(block, 0, Count * Size);
  }
  return block;
}

// realloc always moves the block to a new one. If that allocation fails, it returns null and the
// old block stays valid.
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
    memcpy(grown, Block, old < Size ? old : Size);
    free(Block);
  }
  return grown;
}

char *strdup(const char *Text) {
  size_t size = strlen(Text) + 1;
  auto *copy = static_cast<char *>(malloc(size));
  return copy != nullptr ? static_cast<char *>(memcpy(copy, Text, size)) : nullptr;
}

// Both registration forms use the one 64-slot array and return -1 once it is full.
int atexit(void (*Handler)()) {
  if (ExitHandlerCount == kMaxExitHandlers) {
    return -1;
  }
  ExitHandlers[ExitHandlerCount++] = {Handler, nullptr, nullptr};
  return 0;
}

int RegisterExitHandler(void (*Handler)(void *), void *Argument) {
  if (ExitHandlerCount == kMaxExitHandlers) {
    return -1;
  }
  ExitHandlers[ExitHandlerCount++] = {nullptr, Handler, Argument};
  return 0;
}

// The count drops before each call, so a handler that registers another one has it run next.
void RunExitHandlers() {
  while (ExitHandlerCount > 0) {
    ExitHandler handler = ExitHandlers[--ExitHandlerCount];
    if (handler.Plain != nullptr) {
      handler.Plain();
    } else {
      handler.WithArgument(handler.Argument);
    }
  }
}

}  // namespace KivLibc
