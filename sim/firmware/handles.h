// The firmware's handle database: handles carrying protocol instances, in creation order, with
// the record of who opened what. Tests add and remove instances freely.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b);

class HandleDatabase {
 public:
  // Installs the instance on the handle (a new handle when null) and returns the handle; null
  // when the handle is unknown or already carries the protocol.
  EFI_HANDLE Install(EFI_HANDLE handle, const EFI_GUID &protocol, void *instance);
  // A handle whose last protocol goes away ceases to exist, as in a real firmware.
  bool Uninstall(EFI_HANDLE handle, const EFI_GUID &protocol);

  bool IsHandle(EFI_HANDLE handle) const;
  void *Find(EFI_HANDLE handle, const EFI_GUID &protocol) const;
  // Handles carrying the protocol (every handle when null), in creation order.
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID *protocol) const;

  // OpenProtocol/CloseProtocol bookkeeping: a test sees opens left behind.
  void Open(EFI_HANDLE handle, const EFI_GUID &protocol, EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes);
  bool Close(EFI_HANDLE handle, const EFI_GUID &protocol, EFI_HANDLE agent, EFI_HANDLE controller);
  size_t OpenCount() const;

 private:
  struct Opened {
    EFI_GUID protocol;
    EFI_HANDLE agent, controller;
    UINT32 attributes;
  };
  struct Interface {
    EFI_GUID protocol;
    void *instance;
  };
  struct Record {
    std::vector<Interface> interfaces;
    std::vector<Opened> opens;
  };
  Record *Lookup(EFI_HANDLE handle) const;

  std::vector<std::unique_ptr<Record>> records_;
};

}  // namespace sim
