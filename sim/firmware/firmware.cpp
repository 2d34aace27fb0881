/*
 * Implements the boot services and the runtime ResetSystem as free EFIAPI functions that reach the
 * running Firmware through a global pointer. Most of them first ask Fails whether a failure is
 * injected for their name and return that status when one is. Firmware makes itself current on
 * construction, restores the previous one on destruction, fills the service tables, installs the
 * console and loaded-image handles, and keeps events in a map keyed by their own address. Timer
 * deadlines are handed to the machine clock through one listener: ArmClock points it at the
 * earliest armed timer, and FireTimers runs when the clock reaches that deadline.
 */
#include "sim/firmware/firmware.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/core/machine.h"

namespace sim {

namespace {

// Holds the firmware that services use; the constructor pushes onto it and the destructor pops, so
// nested firmwares stack.
Firmware *g_firmware = nullptr;

EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID kTextInGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
EFI_GUID kTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// A periodic timer with no period fires on every tick of the firmware's timer interrupt.
constexpr uint64_t kTimerTickNs = 10'000'000;

Firmware &Fw() { return Firmware::Current(); }

#define KIV_SERVICE(name)                       \
  do {                                          \
    EFI_STATUS injected_;                       \
    if (Fw().Fails(name, &injected_)) return injected_; \
  } while (0)

// Bytes of a device path before its end-of-entire-path node.
UINTN DevicePathSize(const EFI_DEVICE_PATH *path) {
  // Each node has a type, a subtype and a little-endian 16-bit length that covers the header.
  // Nodes of 12 and 8 bytes followed by the end node give 20. A length under 4 also stops the
  // walk, so a zero-length node cannot loop forever.
  const UINT8 *p = reinterpret_cast<const UINT8 *>(path);
  UINTN size = 0;
  for (;;) {
    UINT8 type = p[size], sub = p[size + 1];
    UINT16 length = static_cast<UINT16>(p[size + 2] | (p[size + 3] << 8));
    if ((type == 0x7F && sub == 0xFF) || length < 4) return size;
    size += length;
  }
}

[[noreturn]] EFIAPI void NoFirmware() {
  std::fprintf(stderr, "sim: no simulated firmware is running\n");
  std::abort();
}

// Keeps the full clock advance behind a function of the firmware's convention, so Stall never
// calls the host's convention directly.
EFIAPI void AdvanceToDeadline(Clock &clock, uint64_t ns) { clock.Advance(ns); }

// Drivers poll with one-microsecond stalls, a hundred and more for a frame. A service of the
// firmware's calling convention that calls a function of the host's must keep ten vector
// registers around the call (the host's convention lets a callee change them, the firmware's does
// not), which costs more than the stall's own work; so the common path here calls only functions
// of the firmware's convention: the failure check's rare steps and the clock's when a timer falls
// due.
EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  if (!g_firmware) NoFirmware();
  Firmware &firmware = *g_firmware;
  EFI_STATUS injected;
  if (firmware.Fails("Stall", &injected)) return injected;
  Clock &clock = firmware.machine().clock();
  // One microsecond becomes 1000 ns; the fast advance is tried first, and the full advance runs
  // only when that returns false.
  const uint64_t ns = static_cast<uint64_t>(Microseconds) * 1000;
  if (!clock.AdvanceIfNothingDue(ns)) AdvanceToDeadline(clock, ns);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  KIV_SERVICE("AllocatePool");
  // Types from EfiMaxMemoryType up to just below 0x70000000 are refused; values at or above it
  // pass.
  if (!Buffer || (PoolType >= EfiMaxMemoryType && static_cast<UINT32>(PoolType) < 0x70000000u))
    return EFI_INVALID_PARAMETER;
  void *block = Fw().pool().AllocatePool(Size);
  if (!block) return EFI_OUT_OF_RESOURCES;
  *Buffer = block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  KIV_SERVICE("FreePool");
  return Fw().pool().FreePool(Buffer) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE, UINTN NoPages, EFI_PHYSICAL_ADDRESS *Memory) {
  KIV_SERVICE("AllocatePages");
  if (!Memory) return EFI_INVALID_PARAMETER;
  PoolArena &pool = Fw().pool();
  // Only AllocateAnyPages and AllocateMaxAddress are served; the memory type is ignored.
  if (Type == AllocateAddress) return EFI_NOT_FOUND;
  void *block = pool.AllocatePages(NoPages);
  if (!block) return EFI_OUT_OF_RESOURCES;
  uint64_t address = reinterpret_cast<uint64_t>(block);
  // The pages are taken anywhere and then given back if the last byte lies above the limit. Two
  // pages at 0x100000 end at 0x101FFF, so a limit of 0x101000 makes the call return EFI_NOT_FOUND.
  if (Type == AllocateMaxAddress && address + NoPages * 4096 - 1 > *Memory) {
    pool.FreePages(block, NoPages);
    return EFI_NOT_FOUND;
  }
  *Memory = address;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN NoPages) {
  KIV_SERVICE("FreePages");
  return Fw().pool().FreePages(reinterpret_cast<void *>(Memory), NoPages) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event) {
  KIV_SERVICE("CreateEvent");
  return Fw().CreateEvent(Type, NotifyTpl, NotifyFunction, NotifyContext, Event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  KIV_SERVICE("SetTimer");
  return Fw().SetTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  KIV_SERVICE("CloseEvent");
  return Fw().CloseEvent(Event);
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  KIV_SERVICE("CheckEvent");
  return Fw().CheckEvent(Event);
}

EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  KIV_SERVICE("WaitForEvent");
  return Fw().WaitForEvent(NumberOfEvents, Event, Index);
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface) {
  KIV_SERVICE("InstallProtocolInterface");
  if (!Handle || !Protocol || InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  // The handle the database returns is written back; a null return means it refused the install.
  EFI_HANDLE h = Fw().handles().Install(*Handle, *Protocol, Interface);
  if (!h) return EFI_INVALID_PARAMETER;
  *Handle = h;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  KIV_SERVICE("UninstallProtocolInterface");
  if (!Protocol) return EFI_INVALID_PARAMETER;
  HandleDatabase &db = Fw().handles();
  // The interface given must be the one installed, or nothing is removed.
  if (db.Find(Handle, *Protocol) != Interface) return EFI_NOT_FOUND;
  return db.Uninstall(Handle, *Protocol) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  KIV_SERVICE("HandleProtocol");
  HandleDatabase &db = Fw().handles();
  // A handle the database does not know is a bad parameter; a known handle without the protocol is
  // EFI_UNSUPPORTED.
  if (!Protocol || !Interface || !db.IsHandle(Handle)) return EFI_INVALID_PARAMETER;
  void *instance = db.Find(Handle, *Protocol);
  if (!instance) return EFI_UNSUPPORTED;
  *Interface = instance;
  return EFI_SUCCESS;
}

// The handles a search names, or a status when the search itself is wrong.
EFI_STATUS SearchHandles(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, std::vector<EFI_HANDLE> *out) {
  switch (SearchType) {
    case AllHandles:
      *out = Fw().handles().HandlesWith(nullptr);
      break;
    case ByProtocol:
      if (!Protocol) return EFI_INVALID_PARAMETER;
      *out = Fw().handles().HandlesWith(Protocol);
      break;
    default:
      // Registrations for protocol notification are not modelled.
      return EFI_INVALID_PARAMETER;
  }
  // An empty result is reported as EFI_NOT_FOUND, so callers that get success always have at least
  // one handle.
  return out->empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *, UINTN *BufferSize,
                               EFI_HANDLE *Buffer) {
  KIV_SERVICE("LocateHandle");
  if (!BufferSize) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  EFI_STATUS status = SearchHandles(SearchType, Protocol, &found);
  if (EFI_ERROR(status)) return status;
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // The size check comes before the null-buffer check, so a caller can pass size 0 and a null
  // buffer to learn the needed size, for example 24 bytes for three handles with 8-byte pointers.
  if (*BufferSize < needed) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, found.data(), needed);
  *BufferSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *, UINTN *NoHandles,
                                     EFI_HANDLE **Buffer) {
  KIV_SERVICE("LocateHandleBuffer");
  if (!NoHandles || !Buffer) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  EFI_STATUS status = SearchHandles(SearchType, Protocol, &found);
  if (EFI_ERROR(status)) return status;
  // The list is allocated from the firmware pool, so the caller frees it with FreePool.
  void *block = Fw().pool().AllocatePool(found.size() * sizeof(EFI_HANDLE));
  if (!block) return EFI_OUT_OF_RESOURCES;
  std::memcpy(block, found.data(), found.size() * sizeof(EFI_HANDLE));
  *Buffer = static_cast<EFI_HANDLE *>(block);
  *NoHandles = found.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH **DevicePath, EFI_HANDLE *Device) {
  KIV_SERVICE("LocateDevicePath");
  if (!Protocol || !DevicePath || !*DevicePath || !Device) return EFI_INVALID_PARAMETER;
  HandleDatabase &db = Fw().handles();
  UINTN wanted = DevicePathSize(*DevicePath);
  EFI_HANDLE best = nullptr;
  UINTN best_size = 0;
  // The handle whose own path is the longest prefix of the given one.
  for (EFI_HANDLE h : db.HandlesWith(Protocol)) {
    auto *path = static_cast<EFI_DEVICE_PATH *>(db.Find(h, kDevicePathGuid));
    if (!path) continue;
    UINTN size = DevicePathSize(path);
    if (size > wanted || std::memcmp(path, *DevicePath, size) != 0) continue;
    // A strictly longer match replaces the best, so on equal lengths the first handle found is
    // kept. With a 30-byte path and candidate prefixes of 10 and 20 bytes, the 20-byte one wins
    // and the path is advanced 20 bytes to its remainder.
    if (!best || size > best_size) {
      best = h;
      best_size = size;
    }
  }
  if (!best) return EFI_NOT_FOUND;
  *Device = best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH *>(reinterpret_cast<UINT8 *>(*DevicePath) + best_size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  KIV_SERVICE("OpenProtocol");
  HandleDatabase &db = Fw().handles();
  if (!Protocol || !db.IsHandle(Handle)) return EFI_INVALID_PARAMETER;
  if (!Interface && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_INVALID_PARAMETER;
  void *instance = db.Find(Handle, *Protocol);
  if (!instance) return EFI_UNSUPPORTED;
  // A test-only open may have a null Interface and is not recorded as an open.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = instance;
    db.Open(Handle, *Protocol, AgentHandle, ControllerHandle, Attributes);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle) {
  KIV_SERVICE("CloseProtocol");
  HandleDatabase &db = Fw().handles();
  // The agent must also be a known handle, since opens are recorded against it.
  if (!Protocol || !db.IsHandle(Handle) || !db.IsHandle(AgentHandle)) return EFI_INVALID_PARAMETER;
  return db.Close(Handle, *Protocol, AgentHandle, ControllerHandle) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface) {
  KIV_SERVICE("LocateProtocol");
  if (!Protocol || !Interface) return EFI_INVALID_PARAMETER;
  HandleDatabase &db = Fw().handles();
  std::vector<EFI_HANDLE> found = db.HandlesWith(Protocol);
  if (found.empty()) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  *Interface = db.Find(found.front(), *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  KIV_SERVICE("InstallConfigurationTable");
  if (!Guid) return EFI_INVALID_PARAMETER;
  // A null table removes an existing entry for the GUID.
  Fw().AddConfigurationTable(*Guid, Table);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN, CHAR16 *) {
  KIV_SERVICE("SetWatchdogTimer");
  Fw().RecordWatchdog(Timeout, WatchdogCode);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN, CHAR16 *) {
  KIV_SERVICE("ResetSystem");
  // Records the reset and runs the handler; the call then returns to its caller.
  Fw().OnResetSystem(ResetType, ResetStatus);
  return EFI_SUCCESS;
}

}  // namespace

struct Firmware::Event {
  UINT32 type;
  EFI_TPL tpl;
  EFI_EVENT_NOTIFY notify;
  void *context;
  bool signaled = false;
  // A key event asks the console for input instead of using signaled.
  bool key = false;  // the console's WaitForKey
  EFI_TIMER_DELAY timer = TimerCancel;
  uint64_t period_ns = 0, deadline_ns = 0;
  // Events live in a map ordered by address, so this counter gives timers with equal deadlines a
  // fixed order.
  uint64_t created = 0;  // orders timers that fall due at the same time
};

Firmware::Firmware(Machine &machine, UINT32 revision) : machine_(machine), pool_(machine) {
  // Saving the previous firmware lets the destructor restore it.
  previous_ = g_firmware;
  g_firmware = this;

  EFI_BOOT_SERVICES &bs = boot_services_;
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.Revision = revision;
  bs.Hdr.HeaderSize = sizeof(bs);
  bs.AllocatePages = AllocatePages;
  bs.FreePages = FreePages;
  bs.AllocatePool = AllocatePool;
  bs.FreePool = FreePool;
  bs.CreateEvent = sim::CreateEvent;
  bs.SetTimer = sim::SetTimer;
  bs.WaitForEvent = sim::WaitForEvent;
  bs.CloseEvent = sim::CloseEvent;
  bs.CheckEvent = sim::CheckEvent;
  bs.InstallProtocolInterface = InstallProtocolInterface;
  bs.UninstallProtocolInterface = UninstallProtocolInterface;
  bs.HandleProtocol = HandleProtocol;
  bs.LocateHandle = LocateHandle;
  bs.LocateDevicePath = LocateDevicePath;
  bs.InstallConfigurationTable = InstallConfigurationTable;
  bs.Stall = Stall;
  bs.SetWatchdogTimer = SetWatchdogTimer;
  bs.OpenProtocol = OpenProtocol;
  bs.CloseProtocol = CloseProtocol;
  bs.LocateHandleBuffer = LocateHandleBuffer;
  bs.LocateProtocol = LocateProtocol;

  EFI_RUNTIME_SERVICES &rs = runtime_services_;
  rs.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rs.Hdr.Revision = revision;
  rs.Hdr.HeaderSize = sizeof(rs);
  rs.ResetSystem = ResetSystem;

  EFI_SYSTEM_TABLE &st = system_table_;
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = revision;
  st.Hdr.HeaderSize = sizeof(st);
  static char16_t vendor[] = u"KIV simulated firmware";
  st.FirmwareVendor = reinterpret_cast<CHAR16 *>(vendor);
  st.FirmwareRevision = 0x00010000;
  st.ConsoleInHandle = handles_.Install(nullptr, kTextInGuid, console_.In());
  st.ConIn = console_.In();
  st.ConsoleOutHandle = handles_.Install(nullptr, kTextOutGuid, console_.Out());
  st.ConOut = console_.Out();
  st.StandardErrorHandle = st.ConsoleOutHandle;
  st.StdErr = console_.Out();
  st.RuntimeServices = &runtime_services_;
  st.BootServices = &boot_services_;

  EFI_EVENT key_event = nullptr;
  // This call goes to the member CreateEvent, so no injected failure can stop it. A wait event
  // with no notify function passes every check there, and CloseEvent refuses to close it.
  CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, nullptr, nullptr, &key_event);
  key_event_ = FindEvent(key_event);
  key_event_->key = true;
  console_.In()->WaitForKey = key_event;

  loaded_image_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  loaded_image_.SystemTable = &system_table_;
  loaded_image_.ImageCodeType = EfiLoaderCode;
  loaded_image_.ImageDataType = EfiLoaderData;
  image_handle_ = handles_.Install(nullptr, kLoadedImageGuid, &loaded_image_);
  // Gives the image a command line before any test sets one.
  SetCommandLine("KIV.efi", {});

  // No timer is armed yet: the clock need not call until SetTimer arms one.
  clock_listener_ = machine_.clock().AddListener([this](uint64_t now_ns) { FireTimers(now_ns); }, Clock::kNever);
}

Firmware::~Firmware() {
  machine_.clock().RemoveListener(clock_listener_);
  // The previous firmware is restored only when this one is still current.
  if (g_firmware == this) g_firmware = previous_;
}

Firmware &Firmware::Current() {
  if (!g_firmware) NoFirmware();
  return *g_firmware;
}

bool Firmware::HasCurrent() { return g_firmware != nullptr; }

void Firmware::SetCommandLine(const std::string &program, const std::vector<std::string> &args) {
  std::u16string line;
  auto append = [&line](const std::string &arg, bool first) {
    if (!first) line += u' ';
    // Empty arguments and arguments with a space or tab are quoted so that they stay one argument.
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) line += u'"';
    // Host arguments are UTF-8; characters beyond one UTF-16 unit are not expected on a
    // command line and are passed byte by byte.
    for (size_t i = 0; i < arg.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(arg[i]);
      // Two-byte and three-byte UTF-8 sequences are decoded into one UTF-16 unit; C3 A9 gives
      // ((0x03) << 6) | 0x29 = 0xE9.
      if (c >= 0xC0 && c < 0xE0 && i + 1 < arg.size()) {
        line += static_cast<char16_t>(((c & 0x1F) << 6) | (arg[i + 1] & 0x3F));
        ++i;
      } else if (c >= 0xE0 && c < 0xF0 && i + 2 < arg.size()) {
        line += static_cast<char16_t>(((c & 0x0F) << 12) | ((arg[i + 1] & 0x3F) << 6) | (arg[i + 2] & 0x3F));
        i += 2;
      } else {
        line += static_cast<char16_t>(c);
      }
    }
    if (quote) line += u'"';
  };
  append(program, true);
  for (const std::string &arg : args) append(arg, false);
  command_line_ = line;
  // LoadOptions points into command_line_, which stays valid until the next SetCommandLine. The
  // size counts the terminator: "KIV.efi" gives (7 + 1) * 2 = 16 bytes.
  loaded_image_.LoadOptions = command_line_.data();
  loaded_image_.LoadOptionsSize = static_cast<UINT32>((command_line_.size() + 1) * sizeof(CHAR16));
}

void Firmware::AddConfigurationTable(const EFI_GUID &guid, void *table) {
  auto it = std::find_if(configuration_.begin(), configuration_.end(),
                         [&](const EFI_CONFIGURATION_TABLE &t) { return SameGuid(t.VendorGuid, guid); });
  if (it != configuration_.end()) {
    if (table)
      it->VendorTable = table;
    else
      configuration_.erase(it);
  } else if (table) {
    configuration_.push_back({guid, table});
  }
  // The count and the pointer are refreshed after every change because the vector may have moved
  // its storage.
  system_table_.NumberOfTableEntries = configuration_.size();
  system_table_.ConfigurationTable = configuration_.empty() ? nullptr : configuration_.data();
}

void Firmware::InjectFailure(const std::string &service, EFI_STATUS status, int skip, int times) {
  // Replaces any earlier setting for the same service.
  failures_[service] = {status, skip, times};
}

uint64_t *Firmware::CallCount(const char *service) { return &calls_.try_emplace(service).first->second; }

EFIAPI uint64_t *Firmware::Remember(const char *service, CachedCall *set) {
  // Shifts the first three cached entries down one place, dropping the fourth, and puts this
  // service first.
  std::copy_backward(set, set + 3, set + 4);
  set[0] = {service, CallCount(service)};
  return set[0].count;
}

EFIAPI bool Firmware::Injected(const char *service, EFI_STATUS *status) {
  auto it = failures_.find(service);
  if (it == failures_.end()) return false;
  Failure &f = it->second;
  // The first skip calls pass. After that, times calls fail and a negative times never runs out.
  // With skip 2 and times 1, calls 1 and 2 pass, call 3 fails and later calls pass.
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.times == 0) return false;
  if (f.times > 0) --f.times;
  *status = f.status;
  machine_.Count("firmware.injected_failures");
  // Deep enough to reach from here through the system's allocators and a module's open to the
  // test that drove it.
  constexpr int kStackFrames = 64;
  failed_call_stack_.resize(kStackFrames);
  // Keeps only the frames backtrace filled.
  failed_call_stack_.resize(static_cast<size_t>(backtrace(failed_call_stack_.data(), kStackFrames)));
  return true;
}

uint64_t Firmware::Calls(const std::string &service) const {
  auto it = calls_.find(service);
  return it == calls_.end() ? 0 : it->second;
}

void Firmware::OnResetSystem(EFI_RESET_TYPE type, EFI_STATUS status) {
  resets_.push_back({type, status});
  machine_.Count("firmware.resets");
  if (reset_handler_) reset_handler_(type);
}

Firmware::Event *Firmware::FindEvent(EFI_EVENT event) const {
  // Looks the pointer up as a key, so an unknown event yields null and is never dereferenced.
  auto it = events_.find(static_cast<Event *>(event));
  return it == events_.end() ? nullptr : it->second.get();
}

EFI_STATUS Firmware::CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void *context, EFI_EVENT *event) {
  if (!event) return EFI_INVALID_PARAMETER;
  if ((type & EVT_NOTIFY_SIGNAL) && (type & EVT_NOTIFY_WAIT)) return EFI_INVALID_PARAMETER;
  // A signal event needs a notify function and a level above TPL_APPLICATION up to TPL_HIGH_LEVEL;
  // a wait event's level is checked only when it has a notify function.
  bool bad_tpl = tpl <= TPL_APPLICATION || tpl > TPL_HIGH_LEVEL;
  if ((type & EVT_NOTIFY_SIGNAL) && (!notify || bad_tpl)) return EFI_INVALID_PARAMETER;
  if ((type & EVT_NOTIFY_WAIT) && notify && bad_tpl) return EFI_INVALID_PARAMETER;
  auto record = std::make_unique<Event>();
  record->type = type;
  record->tpl = tpl;
  record->notify = notify;
  record->context = context;
  record->created = ++events_created_;
  Event *e = record.get();
  events_[e] = std::move(record);
  *event = e;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_100ns) {
  Event *e = FindEvent(event);
  if (!e || !(e->type & EVT_TIMER) || type >= TimerTypeMax) return EFI_INVALID_PARAMETER;
  uint64_t now = machine_.clock().NowNs();
  // The trigger is in 100 ns units: TimerRelative with 10,000,000 gives now plus one second.
  // TimerCancel changes only the type, which leaves the event out of EarliestTimer.
  uint64_t ns = trigger_100ns * 100;
  e->timer = type;
  if (type == TimerPeriodic) {
    // A zero period means every 10 ms tick.
    e->period_ns = ns ? ns : kTimerTickNs;
    e->deadline_ns = now + e->period_ns;
  } else if (type == TimerRelative) {
    e->period_ns = 0;
    e->deadline_ns = now + ns;
  }
  ArmClock();
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CloseEvent(EFI_EVENT event) {
  Event *e = FindEvent(event);
  // The console's key event must outlive every caller.
  if (!e || e == key_event_) return EFI_INVALID_PARAMETER;
  events_.erase(e);
  // The closed event may have been the earliest timer, so the clock's deadline is recomputed.
  ArmClock();
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CheckEvent(EFI_EVENT event) {
  Event *e = FindEvent(event);
  if (!e || (e->type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  // The key event is polled without taking a key, so a later ReadKeyStroke still gets it.
  if (e->key) return console_.KeyAvailable() ? EFI_SUCCESS : EFI_NOT_READY;
  if (!e->signaled) return EFI_NOT_READY;
  // Success clears the flag, so each signal satisfies one check.
  e->signaled = false;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::WaitForEvent(UINTN count, EFI_EVENT *events, UINTN *index) {
  if (count == 0 || !events || !index) return EFI_INVALID_PARAMETER;
  // All events are validated before any waiting; a signal event stops the call and names its
  // index.
  for (UINTN i = 0; i < count; ++i) {
    Event *e = FindEvent(events[i]);
    if (!e) return EFI_INVALID_PARAMETER;
    if (e->type & EVT_NOTIFY_SIGNAL) {
      *index = i;
      return EFI_UNSUPPORTED;
    }
  }
  for (;;) {
    uint64_t next = UINT64_MAX;
    for (UINTN i = 0; i < count; ++i) {
      if (CheckEvent(events[i]) == EFI_SUCCESS) {
        *index = i;
        return EFI_SUCCESS;
      }
      Event *e = FindEvent(events[i]);
      // Only the waited events' timers count, so the clock jumps to the earliest of those.
      if (e->timer != TimerCancel && e->deadline_ns < next) next = e->deadline_ns;
    }
    // Nothing to wait for: the host's input ended and no timer is armed. Waiting would never
    // end, so the wait fails instead.
    if (next == UINT64_MAX) return EFI_DEVICE_ERROR;
    uint64_t now = machine_.clock().NowNs();
    // Advancing at least 1 ns keeps the loop moving when a deadline has already passed, and the
    // advance lets the clock reach the listener's deadline, where FireTimers can signal the
    // timers.
    machine_.clock().Advance(next > now ? next - now : 1);
  }
}

Firmware::Event *Firmware::EarliestTimer() const {
  Event *earliest = nullptr;
  for (const auto &entry : events_) {
    Event *e = entry.second.get();
    if (e->timer == TimerCancel) continue;
    // On equal deadlines the earlier-created event wins.
    if (!earliest || e->deadline_ns < earliest->deadline_ns ||
        (e->deadline_ns == earliest->deadline_ns && e->created < earliest->created))
      earliest = e;
  }
  return earliest;
}

void Firmware::ArmClock() {
  const Event *e = EarliestTimer();
  // With no armed timer the listener gets kNever.
  machine_.clock().SetDeadline(clock_listener_, e ? e->deadline_ns : Clock::kNever);
}

void Firmware::FireTimers(uint64_t now_ns) {
  // Timers fire in the order of their deadlines, a periodic one once for each period that passed.
  // A notify function may arm, cancel or close its own event or others, so the earliest timer is
  // looked up again after each.
  for (;;) {
    Event *e = EarliestTimer();
    if (!e || e->deadline_ns > now_ns) break;
    // The deadline moves before the notify runs, so a notify that calls SetTimer keeps its new
    // setting. With a 10 ms period, a 10 ms deadline and now at 35 ms, the timer fires three times
    // and next falls due at 40 ms.
    if (e->timer == TimerPeriodic)
      e->deadline_ns += e->period_ns;
    else
      e->timer = TimerCancel;
    if ((e->type & EVT_NOTIFY_SIGNAL) && e->notify) {
      machine_.Count("firmware.timer_notifies");
      e->notify(e, e->context);
    } else {
      // A timer that is not a signal event is marked for CheckEvent and WaitForEvent instead.
      e->signaled = true;
    }
  }
  // Re-arms the clock for whatever timer is now earliest.
  ArmClock();
}

}  // namespace sim
