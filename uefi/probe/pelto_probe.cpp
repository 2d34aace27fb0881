// KIV-PELTO-PROBE.efi, an image for tests only: the same system code as KIV.efi with a main of
// its own that runs the fast-Ethernet module (adapter module 1) on every function the library
// gives it, on firmware and devices nobody here wrote. One "PROBE PELTO" line per step:
//   PROBE PELTO bb:dd.f 0xVVVV:0xDDDD REV 0xRR INIT s MAC_TYPE t EEPROM words CHECKSUM ok|bad PHY id
//     opened with a full initialisation, the EEPROM read and summed, the PHY identified
//   PROBE PELTO bb:dd.f START s TX s
//     started, receive unit on, one broadcast frame sent with confirmation (after every function
//     has started, so each one's frame finds the others listening)
//   PROBE PELTO bb:dd.f REFUSED s STAT 0xSSSS ACTUAL-COUNT 0xCCCC END-OF-FRAME b COUNT-UPDATED b
//     a completed receive descriptor the module refused, with the words the device wrote into it
//   PROBE PELTO bb:dd.f RX frames STATS sent received
//     the frames taken in 100 ms of polling, and the controller's counters of frames sent and
//     received
// then "PROBE PELTO END". It is never installed; the QEMU tests boot it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module1/pelto_i.h"
#include "platform/adl_device.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "uefi/entry.h"

namespace {

constexpr uint32_t kModuleSlot = 1;
constexpr uint32_t kMaxAdapters = 8;
constexpr uint32_t kInitFlags = ADL_INIT_FULL | ADL_INIT_EEPROM | ADL_INIT_PCI_COMMAND;
constexpr uint32_t kFrameBytes = 60;
constexpr uint16_t kProbeEtherType = 0x88B5;  // local experimental
constexpr uint32_t kStationBytes = 6;
constexpr uint32_t kPollRounds = 100, kPollMs = 1;
constexpr uint32_t kTotals = ADL_PELTO_STATISTICS_TOTALS;
constexpr uint32_t kTotalSent = 0, kTotalReceived = 9;

struct Adapter {
  AdlDeviceLocation Location;
  ADL_DEVICE Device;
  AdlAdapterHandle *Handle;
  AdlStatus Init;
  uint32_t Received;
};

void PrintPrefix(const Adapter &A) {
  uint32_t Word = A.Location.LocationWord;
  printf("PROBE PELTO %02lx:%02lx.%lx", (unsigned long)ADL_LOCATION_BUS(Word), (unsigned long)ADL_LOCATION_DEVICE(Word),
         (unsigned long)ADL_LOCATION_FUNCTION(Word));
}

// The functions the library gives to module 1, as the enumeration finds them.
uint32_t FindAdapters(Adapter *Adapters) {
  uint32_t Count = AdlGetPciDeviceCount();
  if (Count == 0) return 0;
  AdlDeviceLocation *List =
      (AdlDeviceLocation *)AdlOsAllocateMemory(Count * (uint32_t)sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  uint32_t Found = 0;
  if (List != nullptr && AdlEnumeratePciDevices(List, &Count) == ADL_SUCCESS) {
    for (uint32_t Index = 0; Index < Count && Found < kMaxAdapters; Index++) {
      uint32_t Slot = 0;
      if (!AdlFindModuleForDevice(&List[Index], &Slot) || Slot != kModuleSlot) continue;
      Adapter &A = Adapters[Found++];
      memset(&A, 0, sizeof(A));
      A.Location = List[Index];
      (void)AdlGetDeviceInformation(A.Location, &A.Device);
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Found;
}

void Open(Adapter &A) {
  A.Init = AdlInitializeAdapter(A.Location, nullptr, &A.Handle, kInitFlags);
  uint32_t Words = 0, PhyId = 0;
  bool ChecksumOk = false;
  if (A.Handle != nullptr) {
    (void)AdlGetEepromSize(A.Handle, &Words);
    uint16_t Expected = 0, Stored = 0;
    ChecksumOk = Words != 0 && AdlCalculateEepromChecksum(A.Handle, &Expected) == ADL_SUCCESS &&
                 AdlReadEeprom16(A.Handle, Words - 1, &Stored) == ADL_SUCCESS && Expected == Stored;
    (void)AdlGetPhyId(A.Handle, &PhyId);
  }
  PrintPrefix(A);
  printf(" 0x%04lX:0x%04lX REV 0x%02lX INIT 0x%08lX MAC_TYPE 0x%08lX EEPROM %lu CHECKSUM %s PHY 0x%08lX\n",
         (unsigned long)A.Device.VendorId, (unsigned long)A.Device.DeviceId, (unsigned long)A.Device.RevisionId,
         (unsigned long)A.Init, (unsigned long)(A.Handle != nullptr ? AdlGetMacType(A.Handle) : 0),
         (unsigned long)Words, ChecksumOk ? "ok" : "bad", (unsigned long)PhyId);
}

AdlStatus Start(Adapter &A) {
  AdlStatus Status = AdlStartAdapter(A.Handle);
  if (Status == ADL_SUCCESS) Status = AdlSetReceiveUnit(A.Handle, 1);
  return Status;
}

// A broadcast frame from the adapter's own station address.
AdlStatus SendOne(Adapter &A) {
  uint8_t Frame[kFrameBytes];
  memset(Frame, 0, sizeof(Frame));
  memset(Frame, 0xFF, kStationBytes);
  (void)AdlReadAdapterMacAddress(A.Handle, Frame + kStationBytes);
  Frame[2 * kStationBytes] = (uint8_t)(kProbeEtherType >> 8);
  Frame[2 * kStationBytes + 1] = (uint8_t)kProbeEtherType;
  for (uint32_t Byte = 2 * kStationBytes + 2; Byte < kFrameBytes; Byte++) Frame[Byte] = (uint8_t)Byte;
  return AdlTransmitDataAndConfirm(A.Handle, Frame, sizeof(Frame), 0, nullptr);
}

// Takes every completed descriptor. One the module refuses is shown with the descriptor's words,
// so the console tells why: a frame received whole has bits 15 and 14 of its actual count set.
void TakeFrames(Adapter &A) {
  uint8_t Buffer[ADL_PELTO_RFD_DATA_SIZE];
  for (;;) {
    const AdlPeltoRfdNode *Node = _AdlPeltoInterface(A.Handle)->RxToProcess;
    if (Node == nullptr) return;
    // The words as the device left them: the module recycles the descriptor before it answers.
    uint16_t Stat = 0, ActualCount = 0;
    memcpy(&Stat, &Node->Virtual->Stat, sizeof(Stat));
    memcpy(&ActualCount, &Node->Virtual->ActualCount, sizeof(ActualCount));
    const bool Completed = (Stat & ADL_PELTO_STAT_COMPLETE) != 0;
    // Asked even with nothing completed: that is when the module restarts a receive unit that ran
    // out of descriptors.
    uint32_t Length = sizeof(Buffer);
    const AdlStatus Status = AdlReceiveData(A.Handle, Buffer, &Length, nullptr);
    if (Status == ADL_SUCCESS) {
      A.Received++;
    } else if (!Completed) {
      return;
    } else {
      PrintPrefix(A);
      printf(" REFUSED 0x%08lX STAT 0x%04X ACTUAL-COUNT 0x%04X END-OF-FRAME %u COUNT-UPDATED %u\n",
             (unsigned long)Status, Stat, ActualCount, (ActualCount & ADL_PELTO_RFD_END_OF_FRAME) != 0 ? 1u : 0u,
             (ActualCount & ADL_PELTO_RFD_COUNT_UPDATED) != 0 ? 1u : 0u);
    }
    // A descriptor the module did not move past would be met again for ever.
    if (_AdlPeltoInterface(A.Handle)->RxToProcess == Node) return;
  }
}

int ProbeMain(int, CHAR16 **) {
  AdlStatus Started = AdlOsInitialize(gImageHandle, gST);
  printf("PROBE PELTO OS 0x%08lX\n", (unsigned long)Started);
  if (Started != ADL_SUCCESS) return 1;
  Adapter Adapters[kMaxAdapters];
  const uint32_t Count = FindAdapters(Adapters);
  printf("PROBE PELTO FUNCTIONS %lu\n", (unsigned long)Count);
  for (uint32_t I = 0; I < Count; I++) Open(Adapters[I]);
  AdlStatus Starts[kMaxAdapters];
  for (uint32_t I = 0; I < Count; I++) Starts[I] = Adapters[I].Handle != nullptr ? Start(Adapters[I]) : Adapters[I].Init;
  for (uint32_t I = 0; I < Count; I++) {
    Adapter &A = Adapters[I];
    AdlStatus Sent = A.Handle != nullptr && Starts[I] == ADL_SUCCESS ? SendOne(A) : Starts[I];
    PrintPrefix(A);
    printf(" START 0x%08lX TX 0x%08lX\n", (unsigned long)Starts[I], (unsigned long)Sent);
  }
  for (uint32_t Round = 0; Round < kPollRounds; Round++) {
    for (uint32_t I = 0; I < Count; I++) {
      if (Adapters[I].Handle != nullptr) TakeFrames(Adapters[I]);
    }
    (void)AdlOsDelayMilliseconds(kPollMs);
  }
  for (uint32_t I = 0; I < Count; I++) {
    Adapter &A = Adapters[I];
    uint64_t Totals[kTotals];
    memset(Totals, 0, sizeof(Totals));
    if (A.Handle != nullptr) (void)AdlGetStatistics(A.Handle, Totals, sizeof(Totals));
    PrintPrefix(A);
    printf(" RX %lu STATS %lu %lu\n", (unsigned long)A.Received, (unsigned long)Totals[kTotalSent],
           (unsigned long)Totals[kTotalReceived]);
  }
  for (uint32_t I = 0; I < Count; I++) {
    if (Adapters[I].Handle != nullptr) (void)AdlReleaseAdapter(Adapters[I].Handle);
  }
  AdlOsDeinitialize();
  printf("%s", "PROBE PELTO END\n");
  return 0;
}

// The image entry runs whatever main this names; the constructors run before it.
struct UsePeltoProbeMain {
  UsePeltoProbeMain() { gKivMain = ProbeMain; }
} gUsePeltoProbeMain;

}  // namespace
