/*
 * Implements the handle database. A handle is simply the address of its Record, and records_ owns
 * the records in creation order. Install adds a protocol to a known handle or creates a new one.
 * Uninstall drops the interface and its opens, and destroys the record when its last interface
 * goes. Open and Close keep a per-handle list that OpenCount sums.
 */
#include "sim/firmware/handles.h"

#include <algorithm>
#include <cstring>

namespace sim {

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0; }

// This is a linear scan that compares pointers and never dereferences the handle, so a stale or
// foreign handle just yields null.
HandleDatabase::Record *HandleDatabase::Lookup(EFI_HANDLE handle) const {
  for (const auto &r : records_)
    if (r.get() == handle) return r.get();
  return nullptr;
}

bool HandleDatabase::IsHandle(EFI_HANDLE handle) const { return handle && Lookup(handle); }

EFI_HANDLE HandleDatabase::Install(EFI_HANDLE handle, const EFI_GUID &protocol, void *instance) {
  Record *record;
  if (handle) {
    record = Lookup(handle);
    // An unknown handle creates nothing. It is refused, like a duplicate protocol.
    if (!record) return nullptr;
    for (const Interface &i : record->interfaces)
      if (SameGuid(i.protocol, protocol)) return nullptr;
  } else {
    // The new record's address becomes the handle returned.
    records_.push_back(std::make_unique<Record>());
    record = records_.back().get();
  }
  record->interfaces.push_back({protocol, instance});
  return record;
}

bool HandleDatabase::Uninstall(EFI_HANDLE handle, const EFI_GUID &protocol) {
  Record *record = Lookup(handle);
  if (!record) return false;
  auto &ifs = record->interfaces;
  auto it = std::find_if(ifs.begin(), ifs.end(), [&](const Interface &i) { return SameGuid(i.protocol, protocol); });
  if (it == ifs.end()) return false;
  ifs.erase(it);
  auto &opens = record->opens;
  // Opens of the removed protocol go with it, so OpenCount no longer counts them.
  opens.erase(std::remove_if(opens.begin(), opens.end(), [&](const Opened &o) { return SameGuid(o.protocol, protocol); }),
              opens.end());
  if (ifs.empty())
    records_.erase(std::find_if(records_.begin(), records_.end(), [&](const auto &r) { return r.get() == record; }));
  return true;
}

void *HandleDatabase::Find(EFI_HANDLE handle, const EFI_GUID &protocol) const {
  Record *record = Lookup(handle);
  if (!record) return nullptr;
  for (const Interface &i : record->interfaces)
    if (SameGuid(i.protocol, protocol)) return i.instance;
  return nullptr;
}

std::vector<EFI_HANDLE> HandleDatabase::HandlesWith(const EFI_GUID *protocol) const {
  std::vector<EFI_HANDLE> out;
  for (const auto &r : records_)
    if (!protocol || Find(r.get(), *protocol)) out.push_back(r.get());
  return out;
}

void HandleDatabase::Open(EFI_HANDLE handle, const EFI_GUID &protocol, EFI_HANDLE agent, EFI_HANDLE controller,
                          UINT32 attributes) {
  // An unknown handle is ignored, and repeated opens are all kept.
  if (Record *record = Lookup(handle)) record->opens.push_back({protocol, agent, controller, attributes});
}

bool HandleDatabase::Close(EFI_HANDLE handle, const EFI_GUID &protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  Record *record = Lookup(handle);
  if (!record) return false;
  auto &opens = record->opens;
  // Attributes are not compared, and only the first matching open is removed.
  auto it = std::find_if(opens.begin(), opens.end(), [&](const Opened &o) {
    return SameGuid(o.protocol, protocol) && o.agent == agent && o.controller == controller;
  });
  if (it == opens.end()) return false;
  opens.erase(it);
  return true;
}

size_t HandleDatabase::OpenCount() const {
  size_t n = 0;
  for (const auto &r : records_) n += r->opens.size();
  return n;
}

}  // namespace sim
