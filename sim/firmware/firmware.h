// The simulated firmware: system table, boot and runtime services, console, handle database,
// pool arena, timer events, configuration table and the loaded image of the tool. One Firmware
// serves one Machine; the EFIAPI services find it through Firmware::Current().
//
// Every service can be made to fail: InjectFailure("LocateHandle", EFI_NOT_FOUND) makes the
// next call answer EFI_NOT_FOUND without doing its work. Service names are the boot and runtime
// service names ("AllocatePool", "Stall", ...) and "<Protocol>.<Function>" for protocol
// functions ("ConOut.OutputString", "PciRootBridgeIo.Pci.Read", "PciIo.Mem.Write", ...).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/firmware/console.h"
#include "sim/firmware/handles.h"
#include "sim/firmware/pool.h"
#include "uefi/uefi.h"

namespace sim {

class Machine;

class Firmware {
 public:
  // UEFI 2.70 unless the board says otherwise.
  static constexpr UINT32 kDefaultRevision = (2 << 16) | 70;

  explicit Firmware(Machine &machine, UINT32 revision = kDefaultRevision);
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  static Firmware &Current();
  static bool HasCurrent();

  Machine &machine() { return machine_; }
  EFI_SYSTEM_TABLE *SystemTable() { return &system_table_; }
  EFI_HANDLE ImageHandle() const { return image_handle_; }
  HandleDatabase &handles() { return handles_; }
  PoolArena &pool() { return pool_; }
  Console &console() { return console_; }

  // The loaded image's command line. LoadOptions holds it as the shell passes it: UTF-16, the
  // program name first, arguments with blanks in double quotes, NUL-terminated.
  void SetCommandLine(const std::string &program, const std::vector<std::string> &args);
  const std::u16string &CommandLine() const { return command_line_; }

  void AddConfigurationTable(const EFI_GUID &guid, void *table);

  // Failure injection: after `skip` calls that work, the next `times` calls (-1: every call)
  // answer `status`.
  void InjectFailure(const std::string &service, EFI_STATUS status, int skip = 0, int times = 1);
  void ClearFailures() { failures_.clear(); }
  // Where the last call an injected failure answered was made: the return addresses of its call
  // stack, innermost first (the firmware's own frames included), so a test can name the routines
  // that made it.
  const std::vector<void *> &FailedCallStack() const { return failed_call_stack_; }
  // A service's name as the services pass it: a literal (or another constant array of static
  // storage), so it lives as long as the program, never changes, and where it lives tells it apart
  // from every other name. A name built at run time does not convert: it takes the string form.
  struct ServiceName {
    template <size_t N>
    consteval ServiceName(const char (&name)[N]) : text(name) {}
    const char *text;
  };
  // Counts the call and says whether it must fail (and with what). Every service calls it first,
  // with its name as a literal: the count's place is remembered by where the name lives, as the
  // machine's counters are, so a poll of millions of stalls or register accesses stays cheap.
  bool Fails(ServiceName service, EFI_STATUS *status) {
    // A name that lives where a cached name lived is that name: names reaching here never move or
    // change, so the place alone finds the count. Eight sets of four, as the machine's counters.
    static_assert(std::tuple_size_v<decltype(call_cache_)> == 32, "eight sets of four");
    const auto where = reinterpret_cast<uintptr_t>(service.text);
    CachedCall *set = &call_cache_[((where * 0x9E3779B97F4A7C15ull) >> 61) * 4];
    uint64_t *count = nullptr;
    for (int way = 0; way < 4; ++way)
      if (set[way].name == service.text) {
        count = set[way].count;
        break;
      }
    if (!count) [[unlikely]] count = Remember(service.text, set);
    ++*count;
    return !failures_.empty() && Injected(service.text, status);
  }
  // A name built at run time may share its storage with a name built before: it is looked up by
  // its text every time, and never remembered by where it lives.
  bool Fails(const std::same_as<std::string> auto &service, EFI_STATUS *status) {
    ++*CallCount(service.c_str());
    return !failures_.empty() && Injected(service.c_str(), status);
  }
  uint64_t Calls(const std::string &service) const;

  struct WatchdogCall {
    UINTN timeout;
    UINT64 code;
  };
  const std::vector<WatchdogCall> &WatchdogCalls() const { return watchdog_calls_; }

  struct ResetCall {
    EFI_RESET_TYPE type;
    EFI_STATUS status;
  };
  const std::vector<ResetCall> &Resets() const { return resets_; }
  // Runs when the tool resets the system (the board latches its devices again). ResetSystem
  // returns to the caller after it, so tests can look at the machine afterwards.
  void SetResetHandler(std::function<void(EFI_RESET_TYPE)> handler) { reset_handler_ = std::move(handler); }

  // Events the tool created and has not closed.
  size_t OpenEvents() const { return events_.size() - 1; }

  // Services, public so protocol models share the failure and event machinery.
  struct Event;
  Event *FindEvent(EFI_EVENT event) const;
  void OnResetSystem(EFI_RESET_TYPE type, EFI_STATUS status);
  void RecordWatchdog(UINTN timeout, UINT64 code) { watchdog_calls_.push_back({timeout, code}); }
  EFI_STATUS CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void *context, EFI_EVENT *event);
  EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_100ns);
  EFI_STATUS CloseEvent(EFI_EVENT event);
  EFI_STATUS CheckEvent(EFI_EVENT event);
  EFI_STATUS WaitForEvent(UINTN count, EFI_EVENT *events, UINTN *index);

 private:
  struct Failure {
    EFI_STATUS status;
    int skip, times;
  };
  struct CachedCall {
    const char *name;  // where the caller's name lives
    uint64_t *count;
  };
  // The count of a service, made at its first call. Out of line: the services' common path
  // stays small enough to be built into each of them.
  uint64_t *CallCount(const char *service);
  // The calls Fails makes off its common path. They keep the firmware's calling convention, so a
  // service built on Fails calls nothing of the host's on that path (see Stall).
  // CallCount, kept first in the set of the cache where the name falls.
  EFIAPI uint64_t *Remember(const char *service, CachedCall *set);
  // Applies an injected failure of the service, if any.
  EFIAPI bool Injected(const char *service, EFI_STATUS *status);
  void FireTimers(uint64_t now_ns);
  // The armed timer due first (ties: the one created first); null when none is armed.
  Event *EarliestTimer() const;
  // Tells the clock when the next timer falls due, so accesses in between cost no timer work.
  void ArmClock();

  Machine &machine_;
  PoolArena pool_;
  HandleDatabase handles_;
  Console console_;
  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  std::vector<EFI_CONFIGURATION_TABLE> configuration_;
  EFI_LOADED_IMAGE loaded_image_{};
  EFI_HANDLE image_handle_ = nullptr;
  std::u16string command_line_;
  // Looked up by the caller's text as it is, without a string made for each call.
  std::map<std::string, Failure, std::less<>> failures_;
  std::map<std::string, uint64_t, std::less<>> calls_;
  std::vector<void *> failed_call_stack_;
  std::array<CachedCall, 32> call_cache_{};
  std::vector<WatchdogCall> watchdog_calls_;
  std::vector<ResetCall> resets_;
  std::function<void(EFI_RESET_TYPE)> reset_handler_;
  std::map<Event *, std::unique_ptr<Event>> events_;
  Event *key_event_ = nullptr;
  int clock_listener_ = 0;
  uint64_t events_created_ = 0;
  Firmware *previous_ = nullptr;
};

}  // namespace sim
