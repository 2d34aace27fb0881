// KIV-NICPROBE.efi, an image for tests only: the same system code as KIV.efi with a main of its
// own that runs the gigabit module (adapter module 0) on every function the library gives it, on
// firmware and devices nobody here wrote. One line per step and function:
//   NICPROBE bb:dd.f 0xVVVV:0xDDDD STEP 0xSSSSSSSS PASS|FAIL|INFO details
// Each function in turn: OPEN, MACTYPE, IOPATH, RESET, STATION, EEPROM, PHY, LINK, LOOPBACK (MAC,
// then PHY), FLASH, STATS and, on the SR-IOV physical function, VF. Then, with every function
// started, TXRX: each sends one broadcast frame and reports each frame of another function it
// received (FROM) or did not (MISSING); RELEASE; and "NICPROBE END". A step PASSes when the module
// did what the hardware does; what a device lacks shows as FAIL. It is never installed; the QEMU
// tests boot it.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_device.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "uefi/entry.h"

namespace {

constexpr uint32_t kGigabitSlot = 0;
constexpr uint32_t kMaxFunctions = 8;
constexpr uint16_t kVendor = 0x8086;
constexpr uint32_t kOpenFlags = ADL_INIT_FULL | ADL_INIT_FLASH | ADL_INIT_EEPROM | ADL_INIT_STOP_NETWORK_DRIVERS |
                                ADL_INIT_PCI_COMMAND;
constexpr uint32_t kStationBytes = 6;
constexpr uint32_t kFrameBytes = 60;
constexpr uint32_t kEtherTypeOffset = 2 * kStationBytes;
constexpr uint16_t kProbeEtherType = 0x88B5;  // local experimental
constexpr uint32_t kBufferBytes = 2048;
constexpr uint32_t kPollMs = 1, kLoopbackPolls = 200, kTrafficPolls = 500;
constexpr uint32_t kLinkWaitMs = 3000, kLinkPollMs = 10;
constexpr uint32_t kLoopbackMac = 1, kLoopbackPhy = 2, kLoopbackNone = 0;
constexpr uint32_t kEepromWordsShown = 3;
constexpr uint32_t kReceivedPackets = 42, kTransmittedPackets = 43;
constexpr uint32_t kProbeVfs = 2;
// The station addresses the test gives each function: 52:54:00:4B and the device ID.
constexpr uint8_t kStationPrefix[] = {0x52, 0x54, 0x00, 0x4B};

// The library MAC type each device ID opens as.
struct ExpectedType {
  uint16_t DeviceId;
  uint32_t MacType;
};
constexpr ExpectedType kExpectedTypes[] = {
    {0x100E, 7}, {0x10D3, 31}, {0x100C, 6}, {0x100F, 8}, {0x10C9, 62}, {0x10CA, 63}, {0, 0},
};
constexpr uint16_t kSriovFunction = 0x10C9;

struct Function {
  AdlDeviceLocation Location;
  ADL_DEVICE Device;
  AdlAdapterHandle *Handle;
  uint8_t Station[kStationBytes];
  bool Started;
  bool Sent;
  uint32_t FramesSent;
  uint32_t FramesBack;
  bool From[kMaxFunctions];
};

void Report(const Function &F, const char *Step, AdlStatus Status, const char *Verdict, const char *Format, ...) {
  char Details[160];
  va_list Arguments;
  va_start(Arguments, Format);
  vsnprintf(Details, sizeof(Details), Format, Arguments);
  va_end(Arguments);
  uint32_t Word = F.Location.LocationWord;
  printf("NICPROBE %02lx:%02lx.%lx 0x%04lX:0x%04lX %s 0x%08lX %s %s\n", (unsigned long)ADL_LOCATION_BUS(Word),
         (unsigned long)ADL_LOCATION_DEVICE(Word), (unsigned long)ADL_LOCATION_FUNCTION(Word),
         (unsigned long)F.Device.VendorId, (unsigned long)F.Device.DeviceId, Step, (unsigned long)Status, Verdict,
         Details);
}

const char *Verdict(bool Pass) { return Pass ? "PASS" : "FAIL"; }

void FormatStation(const uint8_t *Station, char *Text, size_t Size) {
  snprintf(Text, Size, "%02X:%02X:%02X:%02X:%02X:%02X", Station[0], Station[1], Station[2], Station[3], Station[4],
           Station[5]);
}

// The functions of vendor 0x8086 the library supports and gives the gigabit module.
uint32_t FindFunctions(Function *Functions) {
  uint32_t Count = AdlGetPciDeviceCount();
  if (Count == 0) return 0;
  AdlDeviceLocation *List =
      (AdlDeviceLocation *)AdlOsAllocateMemory(Count * (uint32_t)sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  uint32_t Found = 0;
  if (List != nullptr && AdlEnumeratePciDevices(List, &Count) == ADL_SUCCESS) {
    for (uint32_t Index = 0; Index < Count && Found < kMaxFunctions; Index++) {
      ADL_DEVICE Device;
      uint32_t Slot = 0;
      if (AdlGetDeviceInformation(List[Index], &Device) != ADL_SUCCESS || Device.VendorId != kVendor) continue;
      if (!AdlIsDeviceSupported(&List[Index]) || !AdlFindModuleForDevice(&List[Index], &Slot) ||
          Slot != kGigabitSlot) {
        continue;
      }
      Function &F = Functions[Found++];
      memset(&F, 0, sizeof(F));
      F.Location = List[Index];
      F.Device = Device;
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Found;
}

void CheckMacType(const Function &F) {
  const uint32_t Type = (uint32_t)AdlGetMacType(F.Handle);
  for (const ExpectedType *Row = kExpectedTypes; Row->DeviceId != 0; Row++) {
    if (Row->DeviceId == F.Device.DeviceId) {
      Report(F, "MACTYPE", ADL_SUCCESS, Verdict(Type == Row->MacType), "%lu", (unsigned long)Type);
      return;
    }
  }
  Report(F, "MACTYPE", ADL_SUCCESS, "INFO", "%lu", (unsigned long)Type);
}

// A second handle on the I/O BAR reads the device status the memory path reads.
void CheckIoPath(const Function &F) {
  AdlAdapterHandle *Io = nullptr;
  AdlStatus Status = AdlInitializeAdapter(F.Location, nullptr, &Io, ADL_INIT_REGISTERS_BY_IO_BAR);
  if (Status != ADL_SUCCESS) {
    Report(F, "IOPATH", Status, "FAIL", "open");
    return;
  }
  uint32_t Flags = 0, ByIo = 0, ByMemory = 0;
  (void)AdlGetInitFlags(Io, &Flags);
  const uint32_t Path = Flags & ADL_INIT_REGISTER_PATH_MASK;
  Status = AdlReadMacRegister32(Io, GAVRA_STATUS, &ByIo);
  const AdlStatus MemoryStatus = AdlReadMacRegister32(F.Handle, GAVRA_STATUS, &ByMemory);
  if (Status == ADL_SUCCESS) Status = MemoryStatus;
  const AdlStatus Released = AdlReleaseAdapter(Io);
  if (Status == ADL_SUCCESS) Status = Released;
  const bool Pass = Status == ADL_SUCCESS && Path == ADL_INIT_REGISTERS_BY_IO_BAR && ByIo == ByMemory;
  Report(F, "IOPATH", Status, Verdict(Pass), "PATH %lu IO 0x%08lX MEMORY 0x%08lX", (unsigned long)Path,
         (unsigned long)ByIo, (unsigned long)ByMemory);
}

void CheckStation(Function &F) {
  const AdlStatus Status = AdlReadAdapterMacAddress(F.Handle, F.Station);
  const uint8_t Given[kStationBytes] = {kStationPrefix[0], kStationPrefix[1], kStationPrefix[2], kStationPrefix[3],
                                        (uint8_t)(F.Device.DeviceId >> 8), (uint8_t)F.Device.DeviceId};
  char Text[24];
  FormatStation(F.Station, Text, sizeof(Text));
  Report(F, "STATION", Status, Verdict(Status == ADL_SUCCESS && memcmp(F.Station, Given, kStationBytes) == 0), "%s",
         Text);
}

void CheckEeprom(const Function &F) {
  uint32_t Words = 0;
  uint16_t Shown[kEepromWordsShown] = {};
  AdlStatus Status = AdlGetEepromSize(F.Handle, &Words);
  for (uint32_t Word = 0; Word < kEepromWordsShown && Status == ADL_SUCCESS; Word++) {
    Status = AdlReadEeprom16(F.Handle, Word, &Shown[Word]);
  }
  AdlStatus Checksum = AdlValidateEepromChecksum(F.Handle);
  if (Status == ADL_SUCCESS) Status = Checksum;
  Report(F, "EEPROM", Status, Verdict(Status == ADL_SUCCESS && Words != 0),
         "SIZE %lu WORDS 0x%04X 0x%04X 0x%04X CHECKSUM 0x%08lX", (unsigned long)Words, Shown[0], Shown[1], Shown[2],
         (unsigned long)Checksum);
}

void CheckPhy(const Function &F) {
  uint32_t Id = 0;
  const AdlStatus Status = AdlGetPhyId(F.Handle, &Id);
  const uint32_t Address = AdlGetPhyAddress(F.Handle);
  Report(F, "PHY", Status, Verdict(Status == ADL_SUCCESS && Id != 0 && Id != 0xFFFFFFFFu), "ID 0x%08lX ADDRESS %lu",
         (unsigned long)Id, (unsigned long)Address);
}

// A renegotiated link comes up once auto-negotiation completes: the state is read again until it
// does or the wait ends.
uint32_t WaitForLink(const Function &F, AdlLinkState &State) {
  uint32_t Waited = 0;
  while (State.LinkEstablished == 0 && Waited < kLinkWaitMs) {
    (void)AdlOsDelayMilliseconds(kLinkPollMs);
    Waited += kLinkPollMs;
    (void)AdlGetLinkState(F.Handle, &State);
  }
  return Waited;
}

// What the link reset's answer means, for the console: the reset returns while auto-negotiation
// still runs, so its "no link" beside a link that came up afterwards is the normal course, not a
// fault of the device.
void DescribeReset(AdlStatus Status, const AdlLinkState &State, char *Text, size_t Size) {
  if (Status == ADL_SUCCESS) {
    snprintf(Text, Size, "%s", "RESET SUCCESS");
    return;
  }
  const char *Meaning = AdlGetStatusText(Status);
  const bool Negotiating = (Status & 0xFFFFu) == ADL_GAVRA_ERROR_NO_LINK && State.LinkEstablished != 0;
  snprintf(Text, Size, "RESET \"%s\"%s", Meaning != nullptr ? Meaning : "unknown status",
           Negotiating ? " WHILE AUTO-NEGOTIATION RAN" : "");
}

void CheckLink(const Function &F) {
  AdlLinkState State = {};
  State.Size = ADL_LINK_STATE_SIZE;
  const AdlStatus Status = AdlResetLink(F.Handle, nullptr, &State);
  const uint32_t Waited = WaitForLink(F, State);
  char Meaning[64];
  DescribeReset(Status, State, Meaning, sizeof(Meaning));
  Report(F, "LINK", Status, Verdict(State.LinkEstablished != 0), "ESTABLISHED %u AFTER %lu MS SPEED-DUPLEX 0x%lX %s",
         State.LinkEstablished, (unsigned long)Waited, (unsigned long)State.LinkSpeedDuplex, Meaning);
}

// A broadcast frame of the probe's ether type from the function's station address; Mark tells
// frames apart.
void BuildFrame(const Function &F, uint8_t Mark, uint8_t *Frame) {
  memset(Frame, 0xFF, kStationBytes);
  memcpy(Frame + kStationBytes, F.Station, kStationBytes);
  Frame[kEtherTypeOffset] = (uint8_t)(kProbeEtherType >> 8);
  Frame[kEtherTypeOffset + 1] = (uint8_t)kProbeEtherType;
  for (uint32_t Byte = kEtherTypeOffset + 2; Byte < kFrameBytes; Byte++) Frame[Byte] = (uint8_t)(Mark + Byte);
}

bool IsProbeFrame(const uint8_t *Frame, uint32_t Length) {
  return Length >= kFrameBytes && Frame[kEtherTypeOffset] == (uint8_t)(kProbeEtherType >> 8) &&
         Frame[kEtherTypeOffset + 1] == (uint8_t)kProbeEtherType;
}

AdlStatus Send(Function &F, uint8_t *Frame) {
  const AdlStatus Status = AdlTransmitDataAndConfirm(F.Handle, Frame, kFrameBytes, 0, nullptr);
  if (Status == ADL_SUCCESS) F.FramesSent++;
  return Status;
}

// In a loopback mode the function's own frame comes back whole.
void CheckLoopback(Function &F, uint32_t Mode, const char *Name, uint8_t Mark) {
  AdlLinkSettings Settings = {};
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  AdlStatus Status = AdlGetLinkSettings(F.Handle, &Settings);
  AdlLinkState State = {};
  State.Size = ADL_LINK_STATE_SIZE;
  Settings.LoopbackMode = Mode;
  // The frame is sent whatever the link reset answered (a loopback without link answers so):
  // whether it comes back is the test.
  AdlStatus Reset = Status == ADL_SUCCESS ? AdlResetLink(F.Handle, &Settings, &State) : Status;
  uint8_t Frame[kFrameBytes];
  BuildFrame(F, Mark, Frame);
  if (Status == ADL_SUCCESS) Status = Send(F, Frame);
  bool Back = false;
  uint32_t Frames = 0;
  for (uint32_t Poll = 0; Status == ADL_SUCCESS && !Back && Poll < kLoopbackPolls; Poll++) {
    uint8_t Buffer[kBufferBytes];
    uint32_t Length = sizeof(Buffer);
    if (AdlReceiveData(F.Handle, Buffer, &Length, nullptr) == ADL_SUCCESS) {
      Frames++;
      Back = Length >= kFrameBytes && memcmp(Buffer, Frame, kFrameBytes) == 0;
      continue;
    }
    (void)AdlOsDelayMilliseconds(kPollMs);
  }
  F.FramesBack += Frames;
  Report(F, "LOOPBACK", Status, Verdict(Status == ADL_SUCCESS && Back), "%s RESET 0x%08lX FRAMES %lu %s", Name,
         (unsigned long)Reset, (unsigned long)Frames, Back ? "BACK" : "NOT-BACK");
}

void CheckLoopbacks(Function &F) {
  AdlStatus Status = AdlStartAdapter(F.Handle);
  if (Status == ADL_SUCCESS) Status = AdlSetTransmitUnit(F.Handle, 1);
  if (Status == ADL_SUCCESS) Status = AdlSetReceiveUnit(F.Handle, 1);
  F.Started = Status == ADL_SUCCESS;
  if (!F.Started) {
    Report(F, "LOOPBACK", Status, "FAIL", "START");
    return;
  }
  CheckLoopback(F, kLoopbackMac, "MAC", 0x10);
  CheckLoopback(F, kLoopbackPhy, "PHY", 0x20);
  // Back to the normal link for the traffic between the functions.
  AdlLinkSettings Settings = {};
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  AdlLinkState State = {};
  State.Size = ADL_LINK_STATE_SIZE;
  Status = AdlGetLinkSettings(F.Handle, &Settings);
  Settings.LoopbackMode = kLoopbackNone;
  if (Status == ADL_SUCCESS) Status = AdlResetLink(F.Handle, &Settings, &State);
  const uint32_t Waited = WaitForLink(F, State);
  char Meaning[64];
  DescribeReset(Status, State, Meaning, sizeof(Meaning));
  Report(F, "LOOPBACK", Status, Verdict(State.LinkEstablished != 0), "NONE ESTABLISHED %u AFTER %lu MS %s",
         State.LinkEstablished, (unsigned long)Waited, Meaning);
}

void CheckFlash(const Function &F) {
  uint16_t Id = 0;
  uint32_t Size = 0;
  AdlStatus Status = AdlGetFlashId(F.Handle, &Id);
  const AdlStatus SizeStatus = AdlGetFlashSize(F.Handle, &Size);
  if (Status == ADL_SUCCESS) Status = SizeStatus;
  Report(F, "FLASH", Status, Verdict(Status == ADL_SUCCESS && Size != 0), "ID 0x%04X SIZE %lu WINDOW 0x%08lX", Id,
         (unsigned long)Size, (unsigned long)F.Handle->FlashInfo.FlashBarPhysicalAddress);
}

// The packet counters hold what the loopbacks sent and took.
void CheckStatistics(const Function &F) {
  uint64_t Counters[ADL_GAVRA_STATISTICS_COUNT];
  memset(Counters, 0, sizeof(Counters));
  const AdlStatus Status = AdlGetStatistics(F.Handle, Counters, sizeof(Counters));
  const bool Pass = Status == ADL_SUCCESS && Counters[kTransmittedPackets] == F.FramesSent &&
                    Counters[kReceivedPackets] == F.FramesBack;
  // A module that does not count yet answers "Not Implemented": nothing a device lacks.
  Report(F, "STATS", Status, Status == AdlNotImplemented() ? "INFO" : Verdict(Pass), "RECEIVED %lu TRANSMITTED %lu EXPECTED %lu %lu",
         (unsigned long)Counters[kReceivedPackets], (unsigned long)Counters[kTransmittedPackets],
         (unsigned long)F.FramesBack, (unsigned long)F.FramesSent);
}

void CheckVirtualFunctions(const Function &F) {
  if (F.Device.DeviceId != kSriovFunction) return;
  const uint32_t Supported = AdlGetNumOfSupportedVfs(F.Handle);
  AdlStatus Status = AdlEnableVirtualDevices(F.Handle, kProbeVfs, 1);
  Report(F, "VF", Status, Verdict(Status == ADL_SUCCESS && Supported >= kProbeVfs), "SUPPORTED %lu ENABLED %lu",
         (unsigned long)Supported, (unsigned long)(Status == ADL_SUCCESS ? kProbeVfs : 0));
  if (Status == ADL_SUCCESS) (void)AdlEnableVirtualDevices(F.Handle, kProbeVfs, 0);
}

void RunSteps(Function &F) {
  AdlStatus Status = AdlInitializeAdapter(F.Location, nullptr, &F.Handle, kOpenFlags);
  if (Status != ADL_SUCCESS) F.Handle = nullptr;
  Report(F, "OPEN", Status, Verdict(Status == ADL_SUCCESS), "FLAGS 0x%08lX", (unsigned long)kOpenFlags);
  if (F.Handle == nullptr) return;
  CheckMacType(F);
  CheckIoPath(F);
  Status = AdlResetAdapter(F.Handle);
  Report(F, "RESET", Status, Verdict(Status == ADL_SUCCESS), "%s", "-");
  CheckStation(F);
  CheckEeprom(F);
  CheckPhy(F);
  CheckLink(F);
  CheckLoopbacks(F);
  CheckFlash(F);
  CheckStatistics(F);
  CheckVirtualFunctions(F);
}

void TakeFrames(Function &F, const Function *Functions, uint32_t Count) {
  for (;;) {
    uint8_t Buffer[kBufferBytes];
    uint32_t Length = sizeof(Buffer);
    if (AdlReceiveData(F.Handle, Buffer, &Length, nullptr) != ADL_SUCCESS) return;
    if (!IsProbeFrame(Buffer, Length)) continue;
    for (uint32_t Other = 0; Other < Count; Other++) {
      if (&Functions[Other] == &F || memcmp(Buffer + kStationBytes, Functions[Other].Station, kStationBytes) != 0) {
        continue;
      }
      F.From[Other] = true;
      char Text[24];
      FormatStation(Functions[Other].Station, Text, sizeof(Text));
      Report(F, "TXRX", ADL_SUCCESS, "PASS", "FROM %s", Text);
    }
  }
}

bool AllArrived(const Function *Functions, uint32_t Count) {
  for (uint32_t I = 0; I < Count; I++) {
    for (uint32_t Other = 0; Other < Count; Other++) {
      if (Other != I && Functions[I].Started && Functions[Other].Sent && !Functions[I].From[Other]) return false;
    }
  }
  return true;
}

// Every started function sends one frame; each reports the frames of the others it took.
void ExchangeFrames(Function *Functions, uint32_t Count) {
  for (uint32_t I = 0; I < Count; I++) {
    uint8_t Buffer[kBufferBytes];
    uint32_t Length = sizeof(Buffer);
    while (Functions[I].Started && AdlReceiveData(Functions[I].Handle, Buffer, &Length, nullptr) == ADL_SUCCESS) {
      Length = sizeof(Buffer);  // what the loopbacks left behind
    }
  }
  for (uint32_t I = 0; I < Count; I++) {
    Function &F = Functions[I];
    if (!F.Started) continue;
    uint8_t Frame[kFrameBytes];
    BuildFrame(F, 0x30, Frame);
    const AdlStatus Status = Send(F, Frame);
    F.Sent = Status == ADL_SUCCESS;
    Report(F, "TXRX", Status, Verdict(F.Sent), "%s", "SENT");
  }
  for (uint32_t Poll = 0; Poll < kTrafficPolls && !AllArrived(Functions, Count); Poll++) {
    for (uint32_t I = 0; I < Count; I++) {
      if (Functions[I].Started) TakeFrames(Functions[I], Functions, Count);
    }
    (void)AdlOsDelayMilliseconds(kPollMs);
  }
  for (uint32_t I = 0; I < Count; I++) {
    for (uint32_t Other = 0; Other < Count; Other++) {
      if (Other == I || !Functions[Other].Sent || Functions[I].From[Other]) continue;
      char Text[24];
      FormatStation(Functions[Other].Station, Text, sizeof(Text));
      Report(Functions[I], "TXRX", ADL_SUCCESS, "FAIL", "MISSING %s", Text);
    }
  }
}

int ProbeMain(int, CHAR16 **) {
  AdlStatus Started = AdlOsInitialize(gImageHandle, gST);
  printf("NICPROBE OS 0x%08lX\n", (unsigned long)Started);
  if (Started != ADL_SUCCESS) return 1;
  Function Functions[kMaxFunctions];
  const uint32_t Count = FindFunctions(Functions);
  printf("NICPROBE FUNCTIONS %lu\n", (unsigned long)Count);
  for (uint32_t I = 0; I < Count; I++) RunSteps(Functions[I]);
  ExchangeFrames(Functions, Count);
  for (uint32_t I = 0; I < Count; I++) {
    if (Functions[I].Handle == nullptr) continue;
    const AdlStatus Status = AdlReleaseAdapter(Functions[I].Handle);
    Report(Functions[I], "RELEASE", Status, Verdict(Status == ADL_SUCCESS), "%s", "-");
  }
  AdlOsDeinitialize();
  printf("%s", "NICPROBE END\n");
  return 0;
}

// The image entry runs whatever main this names; the constructors run before it.
struct UseNicProbeMain {
  UseNicProbeMain() { gKivMain = ProbeMain; }
} gUseNicProbeMain;

}  // namespace
