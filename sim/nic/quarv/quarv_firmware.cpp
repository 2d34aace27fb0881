/*
 * Answers the commands that arrive on the admin queues and keeps the state those answers depend
 * on. `Run` dispatches each command by opcode; the handler edits the command's descriptor and
 * buffer in place, and the exchange is then traced. The state covers the NVM resource holder and
 * its expiry, one background NVM erase or write, per-PF MAC addresses, link timing and the one
 * queue subscribed to link events, the filter, VLAN and promiscuous tables, and the alternate RAM.
 * Background work is only scheduled: `Due` gives the earliest deadline, `Tick` completes whatever
 * has fallen due and posts its event, and `changed_` is called whenever a handler moves a
 * deadline. `Reset` restores the full power-on state; `DeviceReset` forgets what the firmware was
 * told but keeps the alternate RAM and the timers.
 */
#include "sim/nic/quarv/quarv_firmware.h"

#include <algorithm>

#include "sim/nic/quarv/quarv_controller.h"

namespace sim {

namespace {

// Opcodes the firmware serves.
constexpr uint16_t kGetVersion = 0x0001, kRequestResource = 0x0008, kReleaseResource = 0x0009;
// Opcode values, matched against the descriptor's opcode in `Run`.
constexpr uint16_t kFunctionCapabilities = 0x000A, kDeviceCapabilities = 0x000B, kMacAddress = 0x0106;
constexpr uint16_t kRestartLink = 0x0605, kLinkStatus = 0x0607, kPhyCapabilities = 0x0600, kSetPhyConfig = 0x0601,
                   kLoopback = 0x0618;
constexpr uint16_t kAddVlan = 0x0252, kRemoveVlan = 0x0253, kPromiscuous = 0x0254;
// Byte offsets for the PHY path: types and speeds are offsets in the reply buffer, which must be
// at least `kPhyCapabilityBytes` long; the configured speed and the loopback value are offsets in
// the descriptor.
constexpr unsigned kPhyCapabilityBytes = 532, kPhyTypesAt = 0, kPhySpeedsAt = 4, kConfigSpeedAt = 20,
                   kLoopbackAt = 16;
constexpr uint16_t kReadNvm = 0x0701, kEraseNvm = 0x0702, kUpdateNvm = 0x0703;
constexpr uint16_t kSwitchConfiguration = 0x0200, kVsiParameters = 0x0212, kAddMacVlan = 0x0250,
                   kRemoveMacVlan = 0x0251;
constexpr uint16_t kAltRamWrite = 0x0900, kAltRamWriteBlock = 0x0901, kAltRamRead = 0x0902, kAltRamReadBlock = 0x0903,
                   kAltRamDone = 0x0904;
// Parameter bytes of the descriptor.
constexpr unsigned kVersionAt = 24, kResourceAt = 16, kAccessAt = 18, kRemainingAt = 20, kCountAt = 20;
// Parameter byte offsets in the descriptor for the MAC-address and link-status commands.
constexpr unsigned kMacFlagsAt = 16, kMacAt = 20, kLinkCommandAt = 16, kPhyTypeAt = 18, kSpeedAt = 19;
constexpr unsigned kLinkFlagsAt = 20, kAutonegAt = 21;
// Parameter byte offsets for NVM commands: module number, length and offset.
constexpr unsigned kModuleAt = 17, kLengthAt = 18, kOffsetAt = 20;
// When this flag is set, the MAC command stores the address it carries; otherwise it returns the
// current address.
constexpr uint16_t kMacWrite = 0x8000;
// Resource id of the NVM, and the access type that erase and update commands require.
constexpr uint16_t kNvmResource = 1, kWriteAccess = 2;
// Values of the link-status command word that subscribe to link events and unsubscribe from them.
constexpr uint16_t kEventsOn = 3, kEventsOff = 2;
// Bits of the link flag and autonegotiation bytes in a link-status reply.
constexpr uint8_t kLinkUp = 0x01, kMediaPresent = 0x40, kAutonegComplete = 0x01, kPauseFlag = 0x20, kSymmetricPause = 0x1;
constexpr unsigned kPartnerPauseShift = 2;
constexpr uint32_t kMacBytes = 6;
// Capability elements.
constexpr uint32_t kElementBytes = 32;
// Element ids of the receive queue, transmit queue and MDIO port capabilities.
constexpr uint16_t kRxQueues = 0x41, kTxQueues = 0x42, kMdioPort = 0x63;
// A module pointer word: a byte offset, or 4 KB units with bit 15.
constexpr uint16_t kPointerInSectors = 0x8000, kPointerValue = 0x7FFF, kNoPointer = 0xFFFF;
constexpr uint32_t kPointerSector = 4096;
constexpr uint64_t kNsPerMs = 1000000;

// One capability element of the reply, written by `PutElement` as little-endian fields.
struct Element {
  uint16_t id;
  uint32_t number, logical_id, physical_id;
};

// Writes the fields at bytes 0, 4, 8 and 12 of the element and leaves the rest of its 32 bytes as
// the buffer held them. The caller must have checked that the buffer holds the element.
void PutElement(std::vector<uint8_t> &out, size_t at, const Element &e) {
  auto put = [&](size_t offset, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out[at + offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, e.id, 2);
  put(4, e.number, 4);
  put(8, e.logical_id, 4);
  put(12, e.physical_id, 4);
}

}  // namespace

QuarvFirmware::QuarvFirmware(Machine &machine, QuarvNvm &nvm, const QuarvFirmwareConfig &config,
                             std::function<void()> changed)
    : machine_(machine),
      nvm_(nvm),
      config_(config),
      changed_(std::move(changed)),
      commands_counter_(config.counter_prefix + ".aq.commands"),
      latches_counter_(config.counter_prefix + ".altram.latches"),
      update_counter_(config.counter_prefix + ".nvm.update_commands"),
      erase_counter_(config.counter_prefix + ".nvm.erase_commands") {
  // If `fopen` fails, `trace_` stays null and `Trace` writes nothing.
  if (!config_.trace_path.empty()) trace_ = std::fopen(config_.trace_path.c_str(), "w");
  Reset();
}

QuarvFirmware::~QuarvFirmware() {
  if (trace_) std::fclose(trace_);
}

// A nonzero `nvm_owner_ms` makes the resource start held by `kOtherOwner` until that many
// milliseconds pass. During that time requests from every function are answered busy.
void QuarvFirmware::Reset() {
  const uint64_t now = machine_.clock().NowNs();
  nvm_owner_ = config_.nvm_owner_ms != 0 ? kOtherOwner : kNoOwner;
  nvm_access_ = 0;
  // The value is widened to 64 bits before the multiply, so a large millisecond count cannot
  // overflow 32 bits.
  nvm_until_ns_ = now + uint64_t{config_.nvm_owner_ms} * kNsPerMs;
  operation_ = NvmOperation();
  port_addresses_.clear();
  // Because no event is pending, the link counts as up at once whenever a partner shares a speed.
  link_up_ns_ = now;
  link_event_pending_ = false;
  link_events_ = nullptr;
  filters_.clear();
  vlans_.clear();
  promiscuous_.clear();
  // -1 makes `LinkSpeedCode` report the configured `link_speed` until a PHY configuration arrives.
  phy_speeds_ = -1;
  loopback_ = 0;
  alternate_ram_.assign(QuarvController::kAlternateRamDwords, 0);
}

// A pending NVM operation is dropped without its completion event. `link_up_ns_` and
// `nvm_until_ns_` are kept, although the holder and subscriber are cleared.
void QuarvFirmware::DeviceReset() {
  nvm_owner_ = kNoOwner;
  nvm_access_ = 0;
  operation_ = NvmOperation();
  port_addresses_.clear();
  link_event_pending_ = false;
  link_events_ = nullptr;
  filters_.clear();
  vlans_.clear();
  promiscuous_.clear();
  phy_speeds_ = -1;
  loopback_ = 0;
}

// Returns `Clock::kNever` when neither an NVM operation nor a link event is pending.
uint64_t QuarvFirmware::Due() const {
  uint64_t due = Clock::kNever;
  if (operation_.active) due = operation_.due_ns;
  if (link_event_pending_) due = std::min(due, link_up_ns_);
  return due;
}

void QuarvFirmware::Tick() {
  const uint64_t now = machine_.clock().NowNs();
  // The operation is moved out and `operation_` cleared before the NVM is touched, so a command
  // run from the posted event can start a new operation.
  if (operation_.active && now >= operation_.due_ns) {
    NvmOperation done = std::move(operation_);
    operation_ = NvmOperation();
    if (done.erase && done.in_module) nvm_.EraseSectors(done.address, done.length);
    else if (done.erase) nvm_.Erase(done.address, done.length);
    else if (done.in_module) nvm_.Program(done.address, done.data.data(), done.length);
    else nvm_.Write(done.address, done.data.data(), done.length);
    // The completion event goes to the queue that sent the erase or update and repeats its
    // request.
    if (!config_.no_nvm_event) PostEvent(done.queue, done.request);
  }
  if (link_event_pending_ && now >= link_up_ns_) {
    link_event_pending_ = false;
    PostLinkEvent();
  }
}

void QuarvFirmware::EndOwnership(unsigned owner) {
  if (nvm_owner_ == owner) nvm_owner_ = kNoOwner;
}

// Logs the descriptor as sent, with the return value it ended with and the parameter dwords at
// bytes 16 to 28. The file is flushed after every line.
void QuarvFirmware::Trace(const QuarvDescriptor &sent, uint16_t retval) {
  if (!trace_) return;
  std::fprintf(trace_, "opcode 0x%04X flags 0x%04X datalen %u retval 0x%04X params %08X %08X %08X %08X\n",
               sent.opcode(), sent.flags(), static_cast<unsigned>(sent.datalen()), retval, sent.Get32(16),
               sent.Get32(20), sent.Get32(24), sent.Get32(28));
  std::fflush(trace_);
}

void QuarvFirmware::Run(QuarvCommand &c) {
  machine_.Count(commands_counter_);
  // The request is copied before any handler edits `c.desc`, so the trace shows what was sent.
  const QuarvDescriptor sent = c.desc;
  const unsigned owner = c.queue->owner();
  // The default fault opcode of -1 can never equal a 16-bit opcode. A match skips the handler and
  // returns only the fault code.
  if (config_.retval_fault.opcode == static_cast<int32_t>(sent.opcode())) {
    c.desc.Set16(QuarvDescriptor::kRetval, config_.retval_fault.code);
  } else {
    switch (sent.opcode()) {
      case kGetVersion: GetVersion(c); break;
      case kRequestResource: RequestResource(c, owner); break;
      case kReleaseResource: ReleaseResource(c, owner); break;
      case kFunctionCapabilities:
      case kDeviceCapabilities: Capabilities(c, owner); break;
      case kMacAddress: MacAddress(c, owner); break;
      case kRestartLink: RestartLink(c); break;
      case kPhyCapabilities: PhyCapabilities(c); break;
      case kSetPhyConfig: SetPhyConfig(c); break;
      case kLoopback: Loopback(c); break;
      case kAddVlan:
      case kRemoveVlan: VlanFilters(c); break;
      case kPromiscuous: Promiscuous(c, owner); break;
      case kLinkStatus: LinkStatus(c); break;
      case kReadNvm:
      case kEraseNvm:
      case kUpdateNvm: Nvm(c, owner); break;
      case kSwitchConfiguration: SwitchConfiguration(c, owner); break;
      case kVsiParameters: VsiParameters(c); break;
      case kAddMacVlan:
      case kRemoveMacVlan: MacVlanFilters(c); break;
      case kAltRamWrite:
      case kAltRamWriteBlock:
      case kAltRamRead:
      case kAltRamReadBlock: AlternateRam(c); break;
      // Only counted; the descriptor completes as sent.
      case kAltRamDone: machine_.Count(latches_counter_); break;
      default: break;  // completes as sent
    }
  }
  Trace(sent, c.desc.retval());
}

void QuarvFirmware::GetVersion(QuarvCommand &c) {
  c.desc.Set16(kVersionAt, config_.fw_major);
  c.desc.Set16(kVersionAt + 2, config_.fw_minor);
  c.desc.Set16(kVersionAt + 4, config_.api_major);
  c.desc.Set16(kVersionAt + 6, config_.api_minor);
}

// The NVM lease is expired lazily, only when a command looks at it.
void QuarvFirmware::ExpireOwnership() {
  if (nvm_owner_ != kNoOwner && machine_.clock().NowNs() >= nvm_until_ns_) nvm_owner_ = kNoOwner;
}

void QuarvFirmware::RequestResource(QuarvCommand &c, unsigned owner) {
  // Any resource other than the NVM is granted with 0 remaining and no error.
  if (c.desc.Get16(kResourceAt) != kNvmResource) {
    c.desc.Set32(kRemainingAt, 0);
    return;
  }
  ExpireOwnership();
  const uint64_t now = machine_.clock().NowNs();
  if (nvm_owner_ != kNoOwner && nvm_owner_ != owner) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalBusy);
    // The holder would already have been expired if its time were up, so `nvm_until_ns_ > now`
    // here. The remaining time is rounded up to whole milliseconds: 2.5 ms left reports 3.
    c.desc.Set32(kRemainingAt, static_cast<uint32_t>((nvm_until_ns_ - now + kNsPerMs - 1) / kNsPerMs));
    return;
  }
  // The same function can request again to renew its lease and change its access type.
  nvm_owner_ = owner;
  nvm_access_ = c.desc.Get16(kAccessAt);
  nvm_until_ns_ = now + uint64_t{config_.nvm_timeout_ms} * kNsPerMs;
  c.desc.Set32(kRemainingAt, config_.nvm_timeout_ms);
}

void QuarvFirmware::ReleaseResource(QuarvCommand &c, unsigned owner) {
  if (c.desc.Get16(kResourceAt) != kNvmResource) return;
  ExpireOwnership();
  // After an expiry, even the former holder is told it is not the owner.
  if (nvm_owner_ != owner) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalNotOwner);
    return;
  }
  nvm_owner_ = kNoOwner;
}

void QuarvFirmware::Capabilities(QuarvCommand &c, unsigned owner) {
  const bool device = c.desc.opcode() == kDeviceCapabilities;
  std::vector<Element> elements;
  if (config_.reports_queues) {
    // A device query covers all functions' queues from 0, while a function query covers its own:
    // with 64 queues, PF 1 gets 64 queues based at 64.
    const uint32_t count = device ? config_.queues * config_.functions : config_.queues;
    const uint32_t base = device ? 0 : config_.queues * owner;
    elements.push_back({kRxQueues, count, 0, base});
    elements.push_back({kTxQueues, count, 0, base});
  }
  const uint32_t mdio = config_.mdio_port < 0 ? owner : static_cast<uint32_t>(config_.mdio_port);
  elements.push_back({kMdioPort, 1, mdio, mdio});
  for (uint32_t i = 0; i < config_.cap_extra; ++i) elements.push_back({QuarvController::kFillerCapability, i, 0, 0});
  const size_t needed = elements.size() * kElementBytes;
  // The length needed is set even when the buffer is too small, so the caller learns the required
  // size: 3 elements need 96 bytes.
  c.desc.Set16(QuarvDescriptor::kDatalen, static_cast<uint16_t>(needed));
  if (c.buffer.size() < needed) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalNoMemory);
    return;
  }
  for (size_t i = 0; i < elements.size(); ++i) PutElement(c.buffer, i * kElementBytes, elements[i]);
  c.reply = true;
  // A non-negative `cap_count` overrides the element count the reply claims, whatever it actually
  // holds.
  c.desc.Set32(kCountAt, config_.cap_count >= 0 ? static_cast<uint32_t>(config_.cap_count)
                                                : static_cast<uint32_t>(elements.size()));
}

void QuarvFirmware::MacAddress(QuarvCommand &c, unsigned owner) {
  if (c.desc.Get16(kMacFlagsAt) & kMacWrite) {
    uint64_t mac = 0;
    // The six address bytes are read most significant first.
    for (unsigned i = 0; i < kMacBytes; ++i) mac = mac << 8 | c.desc.Get8(kMacAt + i);
    port_addresses_[owner] = mac;
    return;
  }
  auto kept = port_addresses_.find(owner);
  // A function that has never set an address gets `mac_addr` plus its PF number, so each PF
  // differs by one.
  const uint64_t mac = kept != port_addresses_.end() ? kept->second : config_.mac_addr + owner;
  for (unsigned i = 0; i < kMacBytes; ++i)
    c.desc.Set8(kMacAt + i, static_cast<uint8_t>(mac >> (8 * (kMacBytes - 1 - i))));
}

bool QuarvFirmware::LinkUp() const {
  // In loopback the port links with itself; otherwise it needs a partner and a shared speed.
  const bool can_link = loopback_ != 0 || (config_.link_partner && LinkSpeedCode() != 0);
  return can_link && machine_.clock().NowNs() >= link_up_ns_;
}

// A speed byte of 0 asks for every speed the port itself offers. In loopback, the partner's speeds
// do not limit the result.
uint8_t QuarvFirmware::LinkSpeedCode() const {
  if (phy_speeds_ < 0) return config_.link_speed;
  const uint8_t asked = phy_speeds_ != 0 ? static_cast<uint8_t>(phy_speeds_) : QuarvController::kOwnSpeeds;
  // For example, if `shared` is 0x0C, the loop below returns 3.
  const uint8_t shared = asked & QuarvController::kOwnSpeeds & (loopback_ != 0 ? 0xFF : config_.partner_speeds);
  // Speed bit 0x2 << (code - 1): the highest shared one.
  for (uint8_t code = 4; code >= 1; --code)
    if ((shared & (1u << code)) != 0) return code;
  return 0;
}

void QuarvFirmware::LinkDown(uint64_t up_ns) {
  // The down event is posted after `link_up_ns_` moves into the future, so it reports the link
  // down. A later event is scheduled only if the link can come up at all.
  const bool was_up = LinkUp();
  link_up_ns_ = up_ns;
  if (was_up) PostLinkEvent();
  link_event_pending_ = loopback_ != 0 || (config_.link_partner && LinkSpeedCode() != 0);
  changed_();
}

void QuarvFirmware::PhyCapabilities(QuarvCommand &c) {
  if (c.buffer.size() < kPhyCapabilityBytes) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalNoMemory);
    return;
  }
  // Sets one bit for the PHY type (bit 21 by default), or none for a type of 32 or above, whose
  // shift would be out of range.
  const uint32_t types = config_.phy_type < 32 ? 1u << config_.phy_type : 0;
  for (unsigned i = 0; i < 4; ++i) c.buffer[kPhyTypesAt + i] = static_cast<uint8_t>(types >> (8 * i));
  c.buffer[kPhySpeedsAt] = QuarvController::kOwnSpeeds;
  c.reply = true;
}

void QuarvFirmware::SetPhyConfig(QuarvCommand &c) {
  // Any PHY configuration, even one with an unchanged speed byte, takes the link down and restarts
  // it.
  phy_speeds_ = c.desc.Get8(kConfigSpeedAt);
  LinkDown(machine_.clock().NowNs() + config_.link_up_ns);
}

void QuarvFirmware::Loopback(QuarvCommand &c) {
  loopback_ = c.desc.Get16(kLoopbackAt);
  LinkDown(machine_.clock().NowNs() + config_.link_up_ns);
}

void QuarvFirmware::WriteLinkStatus(QuarvDescriptor &d, bool events_on) const {
  const bool up = LinkUp();
  d.Set16(kLinkCommandAt, events_on ? 1 : 0);
  d.Set8(kPhyTypeAt, config_.phy_type);
  d.Set8(kSpeedAt, up ? LinkSpeedCode() : 0);
  // Bit 5: the partner pauses symmetrically, on a link that is up.
  const bool pause = up && (config_.partner_pause & kSymmetricPause) != 0;
  d.Set8(kLinkFlagsAt, static_cast<uint8_t>((up ? kLinkUp : 0) | (config_.link_partner ? kMediaPresent : 0) |
                                            (pause ? kPauseFlag : 0)));
  // The partner's pause bits are reported from bit 2 upward whether or not the link is up.
  d.Set8(kAutonegAt, static_cast<uint8_t>((up ? kAutonegComplete : 0) | (config_.partner_pause << kPartnerPauseShift)));
}

void QuarvFirmware::LinkStatus(QuarvCommand &c) {
  const uint16_t asked = c.desc.Get16(kLinkCommandAt);
  // Only one queue receives link events: a subscribe from another queue takes the events over, and
  // an unsubscribe only works from the current subscriber.
  if (asked == kEventsOn) link_events_ = c.queue;
  else if (asked == kEventsOff && link_events_ == c.queue) link_events_ = nullptr;
  WriteLinkStatus(c.desc, link_events_ == c.queue);
}

void QuarvFirmware::RestartLink(QuarvCommand &) { LinkDown(machine_.clock().NowNs() + config_.link_up_ns); }

void QuarvFirmware::PostLinkEvent() {
  if (!link_events_) return;
  QuarvDescriptor event;
  event.Set16(QuarvDescriptor::kOpcode, kLinkStatus);
  WriteLinkStatus(event, true);
  PostEvent(link_events_, event);
}

void QuarvFirmware::PostEvent(QuarvAdminQueue *queue, const QuarvDescriptor &request) {
  QuarvEvent event;
  // The event repeats the request's opcode and parameters up to the slot's buffer address.
  std::copy(request.bytes, request.bytes + QuarvDescriptor::kAddress, event.desc.bytes);
  event.desc.Set16(QuarvDescriptor::kFlags, 0);
  event.desc.Set16(QuarvDescriptor::kDatalen, 0);
  // The event's return value is the configured event fault code when the fault opcode matches the
  // request, and 0 otherwise.
  event.desc.Set16(QuarvDescriptor::kRetval,
                   config_.event_error_fault.opcode == static_cast<int32_t>(request.opcode()) ? config_.event_error_fault.code
                                                                                                : 0);
  queue->Post(event);
}

bool QuarvFirmware::ReadOnly(uint64_t address, uint64_t length) const {
  if (length == 0) return false;
  // Converts the byte range into inclusive 16-bit word indices: bytes 5 to 8 are words 2 to 4. The
  // write is refused if any configured range overlaps them.
  const uint64_t first_word = address / 2, last_word = (address + length - 1) / 2;
  for (const auto &range : config_.read_only_words)
    if (first_word <= range.second && range.first <= last_word) return true;
  return false;
}

void QuarvFirmware::Nvm(QuarvCommand &c, unsigned owner) {
  const uint16_t opcode = c.desc.opcode();
  const bool writes = opcode != kReadNvm;
  if (opcode == kUpdateNvm) machine_.Count(update_counter_);
  if (opcode == kEraseNvm) machine_.Count(erase_counter_);
  ExpireOwnership();
  // Reads need only the lease, while erases and updates also need write access.
  if (nvm_owner_ != owner || (writes && nvm_access_ != kWriteAccess)) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalNotOwner);
    return;
  }
  const uint8_t module = c.desc.Get8(kModuleAt);
  uint64_t base = 0;
  if (module != 0) {
    // A module number selects a pointer word. The value `kNoPointer` means the module is absent.
    const uint16_t pointer = nvm_.Word(module);
    if (pointer == kNoPointer) {
      c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalBadArgument);
      return;
    }
    // A pointer with bit 15 set counts 4 KB units: 0x8003 gives base 12288. Otherwise it is a byte
    // offset, so 0x0200 gives 512.
    base = (pointer & kPointerInSectors) ? static_cast<uint64_t>(pointer & kPointerValue) * kPointerSector : pointer;
  }
  // An erase through a module pointer counts whole 4 KB sectors; everything else counts bytes.
  const bool sectors = opcode == kEraseNvm && module != 0;
  // An erase of length 2 through a module covers 8192 bytes.
  const uint64_t length = c.desc.Get16(kLengthAt) * uint64_t{sectors ? kPointerSector : 1};
  const uint64_t address = base + c.desc.Get32(kOffsetAt);
  // An erase carries no data, so only reads and updates need a buffer as long as the length.
  const bool data_short = opcode != kEraseNvm && c.buffer.size() < length;
  if (address + length > nvm_.Bytes() || data_short) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalBadArgument);
    return;
  }
  if (opcode == kReadNvm) {
    nvm_.Read(static_cast<uint32_t>(address), c.buffer.data(), static_cast<uint32_t>(length));
    c.reply = true;
    return;
  }
  if (ReadOnly(address, length)) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalReadOnly);
    return;
  }
  // Only one erase or update runs at a time; a second one is answered busy until `Tick` finishes
  // the first.
  if (operation_.active) {
    c.desc.Set16(QuarvDescriptor::kRetval, QuarvController::kRetvalBusy);
    return;
  }
  operation_.active = true;
  operation_.due_ns = machine_.clock().NowNs() + config_.nvm_write_ns;
  operation_.queue = c.queue;
  operation_.request = c.desc;
  operation_.address = static_cast<uint32_t>(address);
  operation_.length = static_cast<uint32_t>(length);
  operation_.erase = opcode == kEraseNvm;
  operation_.in_module = module != 0;
  // An update keeps a copy of its data because the command buffer may be reused before the write
  // completes. `changed_` then reports the new deadline.
  if (opcode == kUpdateNvm) operation_.data.assign(c.buffer.begin(), c.buffer.begin() + length);
  changed_();
}

}  // namespace sim
