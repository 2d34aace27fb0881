// KIV-PROBE.efi, an image for tests only: the same system code as KIV.efi with a main of its own
// that starts the platform layer and prints, one "PROBE" line each, what it finds on the real
// firmware: the PCI functions behind the firmware's PCI I/O handles, the firmware tables in low
// memory and, when an "MCFG" base is found, the host bridge's first dword read through the window
// and through the root bridge. It is never installed; the QEMU tests boot it.
#include <cstdint>
#include <cstdio>

#include "platform/adl_device.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/adl_tables.h"
#include "platform/pci_location.h"
#include "src/pciexp_i.h"
#include "uefi/entry.h"

namespace {

constexpr uint32_t kBar0Dword = 4;

AdlDeviceLocation PlainLocation(uint32_t Bus, uint32_t Device, uint32_t Function) {
  AdlDeviceLocation Location = {};
  Location.LocationWord = ADL_LOCATION_WORD(0, Bus, Device, Function);
  return Location;
}

void PrintFunctions() {
  uint32_t Count = AdlGetPciDeviceCount();
  printf("PROBE HANDLES %lu\n", (unsigned long)Count);
  if (Count == 0) {
    return;
  }
  AdlDeviceLocation *List =
      (AdlDeviceLocation *)AdlOsAllocateMemory(Count * (uint32_t)sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  if (List == nullptr || AdlEnumeratePciDevices(List, &Count) != ADL_SUCCESS) {
    printf("%s", "PROBE ENUMERATION FAILED\n");
    AdlOsFreeMemory(List, __FILE__, __LINE__);
    return;
  }
  for (uint32_t Index = 0; Index < Count; Index++) {
    ADL_DEVICE Device;
    if (AdlGetDeviceInformation(List[Index], &Device) != ADL_SUCCESS) {
      continue;
    }
    uint32_t Word = List[Index].LocationWord;
    uint32_t Bar0 = 0;
    AdlOsReadPciConfig32(List[Index], kBar0Dword, &Bar0);
    printf("PROBE PCI %02lx:%02lx.%lx 0x%04lX:0x%04lX BAR0 0x%08lX\n", (unsigned long)ADL_LOCATION_BUS(Word),
           (unsigned long)ADL_LOCATION_DEVICE(Word), (unsigned long)ADL_LOCATION_FUNCTION(Word),
           (unsigned long)Device.VendorId, (unsigned long)Device.DeviceId, (unsigned long)Bar0);
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
}

void PrintTables() {
  uint64_t Rsdp = AdlFindRsdp(ADL_LEGACY_SCAN_START);
  printf("PROBE RSDP %s 0x%08lX\n", Rsdp != 0 ? "present" : "absent", (unsigned long)Rsdp);
  uint32_t Mcfg = _AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START);
  printf("PROBE MCFG 0x%08lX\n", (unsigned long)Mcfg);
  printf("PROBE ASF %s\n", AdlIsAsfTablePresent() == ADL_SUCCESS ? "present" : "absent");
  printf("PROBE SMBIOS %s\n", AdlFindSmbiosEntryPoint() != 0 ? "present" : "absent");
  uint32_t Length = 0;
  AdlStatus Pir = AdlGetPciIrqRoutingTable(nullptr, &Length);
  printf("PROBE PIR %s\n", Pir == AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0003, "Not Implemented") ? "absent"
                                                                                                            : "present");
  if (Mcfg != 0) {
    uint32_t Window = 0, Root = 0;
    AdlStatus WindowStatus = AdlReadPciConfig32(PlainLocation(0, 0, 0), 0, &Window);
    AdlStatus RootStatus = AdlOsReadPciConfig32(PlainLocation(0, 0, 0), 0, &Root);
    printf("PROBE WINDOW 0x%08lX 0x%08lX ROOT 0x%08lX 0x%08lX\n", (unsigned long)WindowStatus, (unsigned long)Window,
           (unsigned long)RootStatus, (unsigned long)Root);
  }
}

int ProbeMain(int, CHAR16 **) {
  AdlStatus Started = AdlOsInitialize(gImageHandle, gST);
  printf("PROBE START 0x%08lX\n", (unsigned long)Started);
  if (Started != ADL_SUCCESS) {
    return 1;
  }
  uint32_t Lpc = 0;
  AdlStatus LpcStatus = AdlOsReadPciConfig32(PlainLocation(0, 31, 0), 0, &Lpc);
  printf("PROBE CONFIG 00:1f.0 0x%08lX 0x%04lX:0x%04lX\n", (unsigned long)LpcStatus, (unsigned long)(Lpc & 0xFFFF),
         (unsigned long)(Lpc >> 16));
  PrintFunctions();
  PrintTables();
  AdlOsDeinitialize();
  printf("%s", "PROBE END\n");
  return 0;
}

// The image entry runs whatever main this names; the constructors run before it.
struct UseProbeMain {
  UseProbeMain() { gKivMain = ProbeMain; }
} gUseProbeMain;

}  // namespace
