// The platform layer's and the adapter library's globals as a fresh run finds them: a fixture
// that holds a PlatformGlobals puts them back when its test ends.
#pragma once

#include <cstring>

#include "platform/adl_device.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/adl_status.h"
#include "platform/adl_tables.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/pciexp_i.h"
#include "tests/support/restore.h"

namespace testing_support {

// What the library kept of the last board, forgotten: the PCI Express window it found in that
// board's tables, the locations it saved, and the first dated debug line's time stamp, read off
// that board's clock. The next board's library looks them up in its own, and dates its lines from
// its own first.
inline void ForgetTheLastBoard() {
  AdlMcfgBaseFound = false;
  AdlMcfgBaseAddress = 0;
  PciExpSavedLocationCount = 0;
  std::memset(PciExpSavedLocations, 0, sizeof(PciExpSavedLocations));
  AdlDebugGlobals.FirstTimeStamp = 0;
}

class PlatformGlobals {
 public:
  PlatformGlobals() = default;
  PlatformGlobals(const PlatformGlobals &) = delete;
  PlatformGlobals &operator=(const PlatformGlobals &) = delete;

 private:
  Restore<AdlOsGlobalState> os_{AdlOsGlobals};
  Restore<decltype(AdlStatusTextRegistry)> status_texts_{AdlStatusTextRegistry};
  Restore<decltype(AdlVirtualDeviceIdTable)> virtual_ids_{AdlVirtualDeviceIdTable};
  Restore<decltype(AdlIrqVectorTable)> irq_vectors_{AdlIrqVectorTable};
  Restore<decltype(AdlSavedIrqHandlers)> saved_irq_handlers_{AdlSavedIrqHandlers};
  Restore<decltype(AdlLayerIrqHandlers)> layer_irq_handlers_{AdlLayerIrqHandlers};
  Restore<AdlPeriodicTimerRecord> periodic_timer_{AdlPeriodicTimer};
  Restore<EFI_EVENT> periodic_timer_event_{AdlPeriodicTimerEvent};
  Restore<decltype(AdlHandleTable)> handles_{AdlHandleTable};
  Restore<decltype(AdlDmaAllocationTable)> dma_{AdlDmaAllocationTable};
  Restore<decltype(PciExpConfigStore)> config_store_{PciExpConfigStore};
  // The window base found in one board's tables is no other board's: each board looks it up.
  Restore<uint32_t> mcfg_base_{AdlMcfgBaseAddress};
  Restore<bool> mcfg_found_{AdlMcfgBaseFound};
  Restore<decltype(PciExpSavedLocations)> saved_locations_{PciExpSavedLocations};
  Restore<uint32_t> saved_location_count_{PciExpSavedLocationCount};
  // Of the debug log only the first line's time stamp: its streams are the test's to close, and a
  // stream put back would be one closed since. A time stamp of another board's clock would date
  // this one's lines.
  Restore<uint64_t> debug_first_stamp_{AdlDebugGlobals.FirstTimeStamp};
};

}  // namespace testing_support
