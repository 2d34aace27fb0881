// The queue-pair 10 GbE controller's MDIO master, PHYs and lanes (see sepra_phy.h).
#include "sim/nic/sepra/sepra_phy.h"

#include <utility>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {

namespace {

// Frame fields.
constexpr uint32_t kStartShift = 30, kOpShift = 28, kTwoBits = 0x3;
constexpr uint32_t kAddressShift = 23, kFieldShift = 18, kFiveBits = 0x1F;
constexpr uint32_t kDataMask = 0xFFFF;
constexpr uint32_t kStartClause22 = 1, kStartClause45 = 0;
constexpr uint32_t kC22Read = 2, kC22Write = 1;
constexpr uint32_t kC45Address = 0, kC45Write = 1, kC45Read = 3;
// The value an unanswered read returns, whether the PHY is absent or the kind does not take this
// clause.
constexpr uint16_t kNobody = 0xFFFF;

// Clause-45 registers the PHY gives a meaning.
constexpr uint32_t kPma = 1, kPcs = 3, kPhyXs = 4, kAutoneg = 7;
constexpr uint32_t kControl = 0, kIdHigh = 2, kIdLow = 3;
constexpr uint16_t kReset = 0x8000;
constexpr uint32_t kFirmwareControl = 0xC300;
constexpr uint16_t kFirmwareHold = 0, kFirmwareRun = 2;
constexpr uint32_t kHeartbeat = 0xD7EE, kFirmwareStatus = 0xD7FD, kLinkStatus = 0x21, kSpeed = 0x30,
                   kLoopback = 0xC000;
constexpr uint16_t kStatusStarted = 0x30, kStatusLinkReady = 0x70, kStatusLow = 0x10;
constexpr uint16_t kLinkUp = 0x8000, kLoopbackOn = 0x4000;
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint16_t kSpeedCode10g = 0x09, kSpeedCode1g = 0x03;
constexpr uint32_t kMbps10g = 10000, kMbps1g = 1000;

// Key(1, 0xC300) is 0x1C300: device in the high half, register in the low 16 bits.
uint32_t Key(uint32_t device, uint32_t reg) { return device << 16 | reg; }

// Lets SepraPhyLog find a block by machine and controller number; the constructor adds the entry
// and the destructor removes it.
std::map<std::pair<Machine *, unsigned>, SepraPhys *> &Registry() {
  static std::map<std::pair<Machine *, unsigned>, SepraPhys *> registry;
  return registry;
}

}  // namespace

bool SepraPhys::Configure(Board &board, const std::string &section, SepraPhyConfig *config, std::string *error) {
  const std::string kind = board.Text(section, "phy_kind");
  // An empty phy_kind selects clause 45.
  if (kind.empty() || kind == "c45") {
    config->kind = SepraPhyConfig::Kind::kClause45;
  } else if (kind == "c22") {
    config->kind = SepraPhyConfig::Kind::kClause22;
  } else if (kind == "none") {
    config->kind = SepraPhyConfig::Kind::kNone;
  } else {
    *error = board.Where(section, "phy_kind") + "[" + section + "] phy_kind must be c45, c22 or none";
    return false;
  }
  // Only exactly 10000 or 1000 pass; 1000 gives speed code 0x03.
  const uint64_t speed = board.Number(section, "phy_speed");
  if (speed != kMbps10g && speed != kMbps1g) {
    *error = board.Where(section, "phy_speed") + "[" + section + "] phy_speed must be 10000 or 1000";
    return false;
  }
  config->speed_code = speed == kMbps10g ? kSpeedCode10g : kSpeedCode1g;
  // Only five bits are kept, so phy_addr 33 becomes 1.
  config->address = static_cast<uint32_t>(board.Number(section, "phy_addr")) & kFiveBits;
  config->id = static_cast<uint32_t>(board.Number(section, "phy_id"));
  config->wire = board.Number(section, "loopback_plug") != 0 || board.Number(section, "link_partner") != 0;
  config->mdio_never_done = board.Number(section, "fault_mdio_never_done") != 0;
  config->no_heartbeat = board.Number(section, "fault_phy_no_heartbeat") != 0;
  config->status_low = board.Number(section, "fault_phy_status_low") != 0;
  config->lanes_down = board.Number(section, "fault_lanes_down") != 0;
  return true;
}

SepraPhys::SepraPhys(Machine &machine, const std::string &section, unsigned number, uint32_t ports,
                     SepraPhyConfig config)
    : machine_(machine),
      number_(number),
      config_(config),
      phys_(ports),
      frames_(section + ".mdio.frames"),
      fw_starts_(section + ".phy.fw_starts") {
  Registry()[{&machine_, number_}] = this;
}

SepraPhys::~SepraPhys() { Registry().erase({&machine_, number_}); }

uint64_t SepraPhys::Now() const { return machine_.clock().NowNs(); }

void SepraPhys::Reset() {
  // Each Phy loses its registers, address registers and firmware state; no done bit is pending and
  // the access log is emptied.
  for (Phy &phy : phys_) phy = Phy{};
  done_ns_ = UINT64_MAX;
  log_.clear();
}

bool SepraPhys::Loopback(uint32_t port) const {
  // Only the clause-45 model has the loopback register; a port out of range never loops.
  if (config_.kind != SepraPhyConfig::Kind::kClause45 || port >= phys_.size()) return false;
  auto found = phys_[port].registers.find(Key(kPhyXs, kLoopback));
  return found != phys_[port].registers.end() && (found->second & kLoopbackOn) != 0;
}

// Port p's PHY answers at phy_addr | p.
SepraPhys::Phy *SepraPhys::At(uint32_t address) {
  // The port is ORed into the address, not added. With phy_addr 1, ports 0 and 1 both answer at 1,
  // and the loop returns port 0 first.
  for (uint32_t port = 0; port < phys_.size(); ++port)
    if ((config_.address | port) == address) return &phys_[port];
  return nullptr;
}

// Ready 100 ms after the firmware start; a PHY whose firmware never started is never ready.
bool SepraPhys::FirmwareReady(const Phy &phy) const {
  return phy.firmware && Now() >= phy.firmware_start_ns + kFirmwareReadyNs;
}

bool SepraPhys::Read(uint32_t address, uint32_t held, uint32_t *value) {
  const bool lane_block = address == kLanePort0 || address == kLaneOther;
  const bool lane_sync = address == kLanePort0 + kLaneSync || address == kLaneOther + kLaneSync;
  // done_ns_ at UINT64_MAX keeps the bit clear.
  if (address == kDoneStatus) {
    *value = Now() >= done_ns_ ? (held | kDone) : (held & ~kDone);
  } else if (lane_block || lane_sync) {
    // The block registers carry the aligned bits and the +0x0C registers the low four sync bits;
    // every other bit reads as written.
    const uint32_t bits = lane_block ? kLaneAlignedBits : kLaneSyncBits;
    *value = LanesUp() ? (held | bits) : (held & ~bits);
  } else if (address >= kPortStatus && address < kPortStatus + kPortStride * phys_.size() &&
             (address - kPortStatus) % kPortStride == 0) {
    *value = LanesUp() ? (held | kPortLink) : (held & ~kPortLink);
  } else {
    // The frame register reads back what the last frame left there; false lets the caller handle
    // any other address.
    return address == kFrame ? (*value = held, true) : false;
  }
  return true;
}

bool SepraPhys::Write(uint32_t address, uint32_t value, uint32_t *held) {
  if (address == kDoneStatus) {
    // Writing 1 cancels a pending done. The bit is stripped from held because Read computes it
    // from done_ns_ each time.
    if ((value & kDone) != 0) done_ns_ = UINT64_MAX;
    *held = value & ~kDone;
    return true;
  }
  if (address != kFrame) return false;
  *held = value;
  // held is set to the written word first, so a read frame only replaces its data bits.
  Frame(value, held);
  return true;
}

void SepraPhys::Frame(uint32_t value, uint32_t *held) {
  machine_.Count(frames_);
  // A clause-22 read of PHY 1 register 2 is 0x60880000: start 1, op 2, address 1, field 2.
  const uint32_t start = value >> kStartShift & kTwoBits, op = value >> kOpShift & kTwoBits;
  const uint32_t address = value >> kAddressShift & kFiveBits, field = value >> kFieldShift & kFiveBits;
  const uint16_t data = static_cast<uint16_t>(value & kDataMask);
  if (start == kStartClause22) {
    // Ops 00 and 11 are counted as frames but change and log nothing.
    if (op != kC22Read && op != kC22Write) return;
    const bool write = op == kC22Write;
    uint16_t answer = kNobody;
    // Only the c22 kind answers here; otherwise answer stays kNobody and writes are lost.
    Phy *phy = config_.kind == SepraPhyConfig::Kind::kClause22 ? At(address) : nullptr;
    if (phy != nullptr) {
      const auto port = static_cast<unsigned>(phy - phys_.data());
      (void)GigabitPhyFrame(machine_, number_, port, write, config_.address, field, data, &answer);
    }
    // Clause-22 entries log device 0 and the register field.
    log_.push_back({false, write, address, 0, field, write ? data : answer});
    if (!write) *held = (value & ~kDataMask) | answer;
    return;
  }
  // Start values 2 and 3 do nothing beyond the frame count.
  if (start != kStartClause45) return;
  // Every clause-45 frame rearms done, including address frames, frames to absent PHYs and op 10.
  if (!config_.mdio_never_done) done_ns_ = Now() + kDoneNs;
  Phy *phy = config_.kind == SepraPhyConfig::Kind::kClause45 ? At(address) : nullptr;
  // Address frames latch the register for the device named in field and are not logged.
  if (op == kC45Address) {
    if (phy != nullptr) phy->address[field] = data;
    return;
  }
  // With no PHY at the address, the log shows register 0.
  const uint32_t reg = phy != nullptr ? phy->address[field] : 0;
  if (op == kC45Write) {
    if (phy != nullptr) Write45(*phy, field, reg, data);
    log_.push_back({true, true, address, field, reg, data});
  } else if (op == kC45Read) {
    // Op 10 matches neither branch, so it is neither logged nor answered.
    const uint16_t answer = phy != nullptr ? Read45(*phy, field, reg) : kNobody;
    log_.push_back({true, false, address, field, reg, answer});
    *held = (value & ~kDataMask) | answer;
  }
}

uint16_t SepraPhys::Read45(Phy &phy, uint32_t device, uint32_t reg) {
  const bool ready = FirmwareReady(phy);
  const bool link = ready && config_.wire && !config_.status_low;
  // operator[] inserts 0 for a register never written, so unwritten registers read 0.
  const uint16_t kept = phy.registers[Key(device, reg)];
  // The ID halves always come from phy_id, whatever was written.
  if (device == kPma && reg == kIdHigh) return static_cast<uint16_t>(config_.id >> 16);
  if (device == kPma && reg == kIdLow) return static_cast<uint16_t>(config_.id);
  if (device == kPcs && reg == kHeartbeat) {
    // Milliseconds truncated to 16 bits, so 70000 ms reads 4464; before a start the register
    // returns what was written.
    return phy.firmware ? static_cast<uint16_t>((Now() - phy.firmware_start_ns) / kNsPerMs) : kept;
  }
  if (device == kPcs && reg == kFirmwareStatus) {
    // Not ready reads 0 even with status_low set; after that status_low outranks the wire.
    if (!ready) return 0;
    if (config_.status_low) return kStatusLow;
    return config_.wire ? kStatusLinkReady : kStatusStarted;
  }
  if (device == kPcs && reg == kLinkStatus) return link ? (kept | kLinkUp) : (kept & ~kLinkUp);
  if (device == kAutoneg && reg == kSpeed) return link ? config_.speed_code : 0;
  return kept;
}

void SepraPhys::Write45(Phy &phy, uint32_t device, uint32_t reg, uint16_t value) {
  // Reset clears the whole Phy, address latches and firmware included. Only the control register
  // keeps the written value, minus bit 15.
  if (device == kPma && reg == kControl && (value & kReset) != 0) {
    phy = Phy{};
    phy.registers[Key(device, reg)] = static_cast<uint16_t>(value & ~kReset);
    return;
  }
  uint16_t &kept = phy.registers[Key(device, reg)];
  // Compares against the value held before this write, so writing 2 twice starts the firmware
  // once. With no_heartbeat the start is counted but the firmware never runs.
  if (device == kPma && reg == kFirmwareControl && kept == kFirmwareHold && value == kFirmwareRun) {
    machine_.Count(fw_starts_);
    if (!config_.no_heartbeat) {
      phy.firmware = true;
      phy.firmware_start_ns = Now();
    }
  }
  kept = value;
}

// Copies the whole log into *log.
bool SepraPhyLog(Machine &machine, unsigned number, std::vector<SepraPhyAccess> *log) {
  auto found = Registry().find({&machine, number});
  if (found == Registry().end()) return false;
  *log = found->second->Log();
  return true;
}

}  // namespace sim
