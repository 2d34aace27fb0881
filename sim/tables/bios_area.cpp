#include "sim/tables/bios_area.h"

#include <sys/mman.h>

#include <cstring>

#include "sim/core/machine.h"

namespace sim {

namespace {
constexpr uint64_t kStep = 16;

uint8_t *g_area = nullptr;
Machine *g_attached = nullptr;
uint64_t g_next = kBiosAreaBase;
}  // namespace

bool AttachBiosArea(Machine &machine) {
  if (g_area == nullptr) {
    void *p = mmap(reinterpret_cast<void *>(kBiosAreaBase), kBiosAreaSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != reinterpret_cast<void *>(kBiosAreaBase)) {
      if (p != MAP_FAILED) munmap(p, kBiosAreaSize);
      return false;
    }
    g_area = static_cast<uint8_t *>(p);
  }
  // A machine that holds the area as RAM already attached it; a new machine may sit where a
  // destroyed one was, so the pointer alone does not tell.
  if (g_attached == &machine && machine.IsRam(kBiosAreaBase, kBiosAreaSize)) return true;
  if (g_attached != nullptr && g_attached != &machine) DetachBiosArea(*g_attached);
  std::memset(g_area, 0, kBiosAreaSize);
  g_next = kBiosAreaBase;
  machine.AddRam(kBiosAreaBase, kBiosAreaSize);
  g_attached = &machine;
  return true;
}

void DetachBiosArea(Machine &machine) {
  if (g_attached != &machine) return;
  if (machine.IsRam(kBiosAreaBase, kBiosAreaSize)) machine.RemoveRam(kBiosAreaBase);
  g_attached = nullptr;
}

uint64_t PlaceInBiosArea(const void *data, size_t length) {
  if (g_attached == nullptr || length > kBiosAreaBase + kBiosAreaSize - g_next) return 0;
  uint64_t address = g_next;
  std::memcpy(g_area + (address - kBiosAreaBase), data, length);
  g_next = (address + length + kStep - 1) / kStep * kStep;
  return address;
}

}  // namespace sim
