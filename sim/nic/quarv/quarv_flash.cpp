/*
 * Emulates the host's register paths to the NIC flash part: pin-level access behind a timed
 * request/grant, a whole-part erase, a byte engine for 32-bit reads and single-byte programs, and
 * a read-only BAR 0 window. No events are scheduled. Each register access compares the machine
 * clock against the deadlines stored when an operation began (grant_ns_, erase_done_ns_,
 * engine_done_ns_), so results appear on the first access after the time passes. Attach registers
 * the accessors on a function's register file, and Reset returns everything to idle without
 * touching the part's contents.
 */
#include "sim/nic/quarv/quarv_flash.h"

#include "sim/chipset/spi/flash_array.h"

namespace sim {

namespace {

constexpr uint32_t kClock = 1u << 0, kChipSelect = 1u << 1, kDataOut = 1u << 2, kDataIn = 1u << 3;
// Only these pin bits are stored in pins_; the other written bits are acted on and not kept.
constexpr uint32_t kPins = kClock | kChipSelect | kDataOut | kDataIn;
constexpr uint32_t kRequest = 1u << 4, kGranted = 1u << 5, kNormalMode = 1u << 6;
constexpr uint32_t kBusy = 1u << 30, kEraseAll = 1u << 31;
constexpr uint32_t kWindowPresent = 1u << 3;
constexpr uint32_t kDoorbellShift = 4, kDoorbellMask = 0x3, kWindowCodeShift = 6, kWindowCodeMask = 0x7;
constexpr uint32_t kMovedWindowMode = 1;
constexpr uint32_t kAddressMask = 0xFFFFFF, kWrite = 1u << 24, kStart = 1u << 26, kRunning = 1u << 27;
constexpr uint32_t kDataValid = 1u << 30, kIdle = 1u << 31;
constexpr uint32_t kReadEnable = 1u << 0;
constexpr uint32_t kIdBytesShift = 8, kByteMask = 0xFF;
constexpr uint8_t kErased = 0xFF;

}  // namespace

// Counter names come from the prefix, e.g. "nic1" gives "nic1.flash.bytes.programmed", the same
// names QuarvNvm counts into.
QuarvFlash::QuarvFlash(Machine &machine, SerialFlashChip &chip, const QuarvFlashConfig &config)
    : machine_(machine),
      chip_(chip),
      config_(config),
      programmed_counter_(config.counter_prefix + ".flash.bytes.programmed"),
      erased_counter_(config.counter_prefix + ".flash.bytes.erased") {}

// A window exists when configured or in blank mode; doorbell_mode 1 places it at 8 MB, and every
// other value at 4 MB.
uint32_t QuarvFlash::WindowOffset() const {
  if (!config_.window && !config_.blank) return 0;
  return config_.doorbell_mode == kMovedWindowMode ? kWindowMovedBase : kWindowBase;
}

// Only a 4 MB base can reach the pages, since both lie above 4 MB and below 8 MB. With a 4 MB
// base, code 5 spans 2 MB and covers 0x4C4200, while codes 0 to 3 (up to 512 KB) end before it.
// Checking page >= base first keeps the unsigned subtraction from wrapping.
std::string QuarvFlash::Conflict() const {
  const uint32_t base = WindowOffset();
  if (base == 0) return "";
  for (uint32_t page : kDoorbellPages)
    if (page >= base && page - base < WindowSize())
      return "the flash window at 4 MB covers the protocol engine's doorbell pages; set pe_doorbell_mode = 1 or a "
             "smaller flash_window_code";
  return "";
}

// SetPins(true, false, false) leaves the part deselected with clock and data low. Clearing
// erase_started_ alone ends any erase, whatever erase_done_ns_ holds.
void QuarvFlash::Reset() {
  pins_ = 0;
  requested_ = false;
  erase_started_ = false;
  engine_running_ = engine_write_ = engine_valid_ = read_enable_ = false;
  engine_address_ = engine_data_ = 0;
  program_byte_ = 0;
  chip_.SetPins(true, false, false);
}

// Outside blank mode a request is kept and reads back, but the grant never comes.
bool QuarvFlash::Granted() const {
  return requested_ && config_.blank && machine_.clock().NowNs() >= grant_ns_;
}

bool QuarvFlash::Erasing() const {
  return erase_started_ && (config_.erase_never_done || machine_.clock().NowNs() < erase_done_ns_);
}

// The stored bit 3 is dropped and replaced by the part's data output only while access is granted.
uint32_t QuarvFlash::ReadAccess() {
  uint32_t value = pins_ & ~kDataIn;
  if (Granted()) {
    value |= kGranted;
    if (chip_.DataOut()) value |= kDataIn;
  }
  if (requested_) value |= kRequest;
  if (!config_.blank) value |= kNormalMode;
  if (Erasing()) value |= kBusy | kEraseAll;
  return value;
}

void QuarvFlash::WriteAccess(uint32_t data, uint32_t mask) {
  // Written bit 3 is never stored, because it belongs to the part.
  pins_ = (pins_ & ~(mask & kPins)) | (data & mask & kPins & ~kDataIn);
  if (mask & kRequest) {
    const bool request = (data & kRequest) != 0;
    // The grant deadline starts only on a 0-to-1 change of the request, so rewriting 1 keeps the
    // first deadline; writing 0 ends the grant at once, because Granted checks requested_.
    if (request && !requested_) grant_ns_ = machine_.clock().NowNs() + kGrantNs;
    requested_ = request;
  }
  // The pins reach the part only while the host holds it; otherwise the part sits deselected.
  if (Granted()) chip_.SetPins((pins_ & kChipSelect) != 0, (pins_ & kClock) != 0, (pins_ & kDataOut) != 0);
  else chip_.SetPins(true, false, false);
  // The erase happens at once, in full, with or without a grant; only the busy time is simulated,
  // and another erase written while busy is ignored.
  if ((data & mask & kEraseAll) && !Erasing()) {
    FlashArray &flash = chip_.flash();
    for (uint32_t block = 0; block < flash.TotalSize(); block += kFlashBlockSize) flash.Erase(block, kFlashBlockSize);
    machine_.Count(erased_counter_, flash.TotalSize());
    erase_started_ = true;
    erase_done_ns_ = machine_.clock().NowNs() + config_.erase_ns;
  }
}

// On a 4 MB part, address 0x3FFFFE gives the last two real bytes in bits 15:0 and 0xFFFF above
// them.
uint32_t QuarvFlash::ReadPart(uint32_t address) const {
  const FlashArray &flash = chip_.flash();
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint64_t at = uint64_t{address} + i;
    const uint8_t byte = at < flash.TotalSize() ? flash.Data()[at] : kErased;
    value |= uint32_t{byte} << (8 * i);
  }
  return value;
}

void QuarvFlash::ProgramByte(uint32_t address, uint8_t value) {
  FlashArray &flash = chip_.flash();
  if (address >= flash.TotalSize()) return;
  flash.Program(address, &value, 1);
  machine_.Count(programmed_counter_, 1);
}

// A finished program uses program_byte_ as it is now, so a data-register write during the run
// changes the byte programmed. A finished read without read enable leaves the engine idle with no
// data.
void QuarvFlash::Settle() {
  if (!engine_running_ || machine_.clock().NowNs() < engine_done_ns_) return;
  engine_running_ = false;
  if (engine_write_) {
    ProgramByte(engine_address_, program_byte_);
    return;
  }
  if (!read_enable_) return;  // the data never comes
  read_enable_ = false;
  engine_data_ = ReadPart(engine_address_);
  engine_valid_ = true;
}

// Running takes priority over valid, and valid over idle. The address and write bit show the last
// operation started.
uint32_t QuarvFlash::ReadControl() {
  Settle();
  uint32_t value = engine_address_;
  if (engine_write_) value |= kWrite;
  if (engine_running_) value |= kRunning;
  else if (engine_valid_) value |= kDataValid;
  else value |= kIdle;
  return value;
}

// Without start, nothing is latched, not even the address. Starting discards any unread data.
void QuarvFlash::WriteControl(uint32_t data, uint32_t mask) {
  Settle();
  if (!(data & mask & kStart) || engine_running_) return;
  engine_address_ = data & kAddressMask;
  engine_write_ = (data & kWrite) != 0;
  engine_valid_ = false;
  engine_running_ = true;
  engine_done_ns_ = machine_.clock().NowNs() + kEngineNs;
}

// The ID register shows the JEDEC ID's upper 16 bits with the bytes swapped, e.g. 0x123456 gives
// 0x3412.
bool QuarvFlash::Attach(NicRegisterFile &file) {
  const uint32_t jedec = chip_.config().jedec_id;
  const uint32_t id = (jedec >> kIdBytesShift) & 0xFFFF;
  const uint32_t swapped = (id & kByteMask) << 8 | id >> 8;
  const uint32_t window_config = (config_.window ? kWindowPresent : 0) |
                                 (config_.doorbell_mode & kDoorbellMask) << kDoorbellShift |
                                 (config_.window_code & kWindowCodeMask) << kWindowCodeShift;
  // Each later AddWindow sits left of && ok, so every register is still attempted after a failure,
  // and ok reports whether all succeeded.
  bool ok = file.AddWindow({"GLNVM_FLA", kFlashAccess, 4, [this](uint32_t) { return ReadAccess(); },
                            [this](uint32_t, uint32_t data, uint32_t mask) { WriteAccess(data, mask); }});
  ok = file.AddWindow({"GLNVM_FLASHID", kFlashId, 4, [swapped](uint32_t) { return swapped; }, nullptr}) && ok;
  ok = file.AddWindow({"GLGEN_FLASH_WINDOW", kWindowConfig, 4, [window_config](uint32_t) { return window_config; },
                       nullptr}) &&
       ok;
  ok = file.AddWindow({"GLNVM_ENGINE_CTL", kEngineControl, 4, [this](uint32_t) { return ReadControl(); },
                       [this](uint32_t, uint32_t data, uint32_t mask) { WriteControl(data, mask); }}) &&
       ok;
  ok = file.AddWindow({"GLNVM_ENGINE_DATA", kEngineData, 4,
                       [this](uint32_t) {
                         // Reading the data consumes it, so the control register then shows idle.
                         Settle();
                         const uint32_t value = engine_data_;
                         engine_valid_ = false;
                         return value;
                       },
                       [this](uint32_t, uint32_t data, uint32_t mask) {
                         if (mask & kByteMask) program_byte_ = static_cast<uint8_t>(data);
                       }}) &&
       ok;
  ok = file.AddWindow({"GLNVM_ENGINE_READ", kEngineReadEnable, 4,
                       [this](uint32_t) { return read_enable_ ? kReadEnable : 0u; },
                       [this](uint32_t, uint32_t data, uint32_t mask) {
                         if (mask & kReadEnable) read_enable_ = (data & kReadEnable) != 0;
                       }}) &&
       ok;
  if (WindowOffset() != 0)
    ok = file.AddWindow({"FLASH_WINDOW", WindowOffset(), WindowSize(),
                         [this](uint32_t offset) { return ReadPart(offset); }, nullptr}) &&
         ok;
  return ok;
}

}  // namespace sim
