// The link, pin control and analog registers of a 10 GbE controller's ports ([nicN] xarn, see
// xarn_link.h).
#include "sim/nic/xarn/xarn_link.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/xarn/xarn_bypass.h"
#include "sim/nic/xarn/xarn_i2c.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

// The whole-word read-write field used by registers that only hold what software writes; the
// fields below split individual registers into bits with their own access rules.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Link mode, restart and bit 14 are read only to decide whether an AUTOC write begins a link
// attempt; AUTOC itself is stored through kKept.
constexpr NicField kLinkMode{"lms", 15, 13, NicAccess::kReadWrite};
constexpr NicField kRestart{"restart_an", 12, 12, NicAccess::kReadWrite};
constexpr NicField kPipelineBit{"lms_bit14", 14, 14, NicAccess::kReadWrite};
// On the shared-bus device ESDP is split three ways: bit 0 written by software, bit 1 set only by
// ShowGrant, and bits 31:2 kept as pins.
constexpr NicField kBusRequest{"i2c_request", 0, 0, NicAccess::kReadWrite};
constexpr NicField kBusGrant{"i2c_grant", 1, 1, NicAccess::kReadOnly};
constexpr NicField kPins{"pins", 31, 2, NicAccess::kReadWrite};
constexpr NicField kReadOnly{"status", 31, 0, NicAccess::kReadOnly};
// Read-to-clear, so the bit Evaluate sets on a link edge stays until software reads EICR.
constexpr NicField kLinkChanged{"lsc", 20, 20, NicAccess::kReadToClear};
constexpr uint32_t kLaserOff = 0x8, kRateSelect = 0x20;
// CORECTL command layout: bit 16 selects a read, bits 15:8 select one of 256 analog registers and
// bits 7:0 carry the data byte.
constexpr uint32_t kAnalogRead = 0x10000, kAnalogDataMask = 0xFF, kAnalogRegisterShift = 8;
// Either 10 Gb/s advertisement bit alone is enough for ModeSpeeds to offer 10 Gb/s.
constexpr uint32_t kAdvertise10gFirst = 0x00010000, kAdvertise1g = 0x40000000, kAdvertise10gSecond = 0x80000000;
// These masks share the encoding of partner_speeds, so the mode's, the partner's and the module's
// speeds intersect with a plain AND.
constexpr uint32_t kSpeed10g = 0x80, kSpeed1g = 0x20, kSpeed100 = 0x08;
// The speed code is shifted into bits 29:28; for example 10 Gb/s gives code 3, so LINKS reads
// 0x40000000 | 0x30000000 = 0x70000000, plus bit 31 in a backplane mode.
constexpr uint32_t kLinksNegotiated = 0x80000000, kLinksUp = 0x40000000, kLinksSpeedShift = 28;
constexpr uint32_t kAnlp1Progress = 0x00020000, kAnlp1Symmetric = 0x400, kAnlp1Asymmetric = 0x800;
constexpr uint32_t kPcsNegotiated = 0x00010000, kPcsSymmetric = 0x80, kPcsAsymmetric = 0x100;
constexpr uint32_t kPartnerNegotiates = 0x40;
constexpr uint32_t kPauseSymmetric = 1, kPauseAsymmetric = 2;
// Module bytes: the 10 Gb/s and 1 Gb/s codes, and the rate-select bytes of the diagnostics page.
constexpr uint8_t kModuleId = 0xA0, kModuleDiagnostics = 0xA2;
// Byte offsets read through XarnSfpByte: two on the identification page and two on the diagnostics
// page.
constexpr uint8_t kCodes10g = 3, kCodes1g = 6, kRateSelect0 = 0x6E, kRateSelect1 = 0x76;
// Masks tested against those bytes: any bit of k10gCodes or k1gCodes counts as that speed, and bit
// 3 of both rate-select bytes selects the fast rate.
constexpr uint8_t k10gCodes = 0x30, k1gCodes = 0x0B, kSoftRateSelect = 0x08;
// autoneg_ms is multiplied by this so it can be compared with the clock's nanoseconds.
constexpr uint64_t kNsPerMs = 1000000;

// Link modes of AUTOC bits 15:13.
enum Mode : uint32_t { k1g = 0, k10g = 1, k1gAn = 2, k10gSerial = 3, kKx4Kx = 4, k1g100 = 5, kKx4KxKr = 6, kKxKr100 = 7 };

// Board keys read once in Make; the block's ports all share this copy.
struct Config {
  uint32_t autoc = 0, autoc2 = 0;
  uint64_t autoneg_ns = 0;
  uint32_t partner_speeds = 0;
  uint32_t partner_pause = 0;
  bool partner_autoneg = true;
  bool pipeline_stuck = false;
  bool shared_bus = false;
  bool grant_never = false;
  bool first_generation = false;  // xvam: analog registers at 0x04800, LINKS bit 29 alone for 10 Gb/s
};

// One block per controller with one Port per PCI function; status registers are not driven by
// timers but recomputed by Evaluate whenever software reads them, from the clock and the port's
// recorded times.
class XarnLinkBlock : public NicBlock {
 public:
  // Counter names are the section name with a suffix appended, so each controller counts
  // separately.
  XarnLinkBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        link_up_(section + ".link.up"),
        analog_writes_(section + ".analog.writes") {}
  // Erases the device-reset callbacks keyed by each port's register file, since those callbacks
  // capture this block.
  ~XarnLinkBlock() override {
    for (const auto &p : ports_) XarnForgetDeviceReset(p->file);
  }

  // Each Port is heap-allocated so the pointer captured by the hooks stays valid while ports_
  // grows; the result is false when any register was refused, though Make does not inspect it.
  bool Attach(NicRegisterFile &file, unsigned function) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->file = &file;
    p->function = function;
    // Used as the read hook of LINKS, ANLP1, the PCS status registers and EICR, so any read of
    // them first recomputes the port's link state.
    auto refresh = [this, p](NicRegister &) { Evaluate(*p); };
    p->autoc = Add(*p, {"AUTOC", XarnLink::kAutoc, config_.autoc, {kKept}, nullptr,
                        [this, p](NicRegister &r, const NicWrite &w) { AutocWritten(*p, r, w); }});
    p->autoc2 = Add(*p, {"AUTOC2", XarnLink::kAutoc2, config_.autoc2, {kKept}});
    p->links = Add(*p, {"LINKS", XarnLink::kLinks, 0, {kReadOnly}, refresh});
    p->anlp1 = Add(*p, {"ANLP1", XarnLink::kAnlp1, 0, {kReadOnly}, refresh});
    p->pcs_status = Add(*p, {"PCS1GLSTA", XarnLink::kPcsStatus, 0, {kReadOnly}, refresh});
    p->pcs_partner = Add(*p, {"PCS1GANLP", XarnLink::kPcsPartner, 0, {kReadOnly}, refresh});
    p->eicr = Add(*p, {"EICR", XarnLink::kEicr, 0, {kLinkChanged}, refresh});
    // The registers Evaluate dereferences are checked first; after the first refusal the remaining
    // Adds are skipped by the short-circuit.
    bool ok = p->autoc && p->autoc2 && p->links && p->anlp1 && p->pcs_status && p->pcs_partner && p->eicr;
    ok = ok && Add(*p, {"PCS1GLCTL", XarnLink::kPcsControl, 0, {kKept}});
    ok = ok && Add(*p, {"PCS1GANA", XarnLink::kPcsAdvertisement, 0, {kKept}});
    ok = ok && Add(*p, {"MACC", XarnLink::kMacControl, 0, {kKept}});
    // MMNGC is fixed: it only reports partner_autoneg from power-on.
    ok = ok && Add(*p, {"MMNGC", XarnLink::kMmngc, config_.partner_autoneg ? kPartnerNegotiates : 0, {kReadOnly}});
    // With the shared bus, each ESDP read recomputes the grant bit; otherwise the whole word is
    // kept, and both variants share the write handler.
    if (config_.shared_bus)
      p->esdp = Add(*p, {"ESDP", XarnLink::kEsdp, 0, {kBusRequest, kBusGrant, kPins},
                         [this, p](NicRegister &r) { ShowGrant(*p, r); },
                         [this, p](NicRegister &r, const NicWrite &w) { PinsWritten(*p, r, w); }});
    else
      p->esdp = Add(*p, {"ESDP", XarnLink::kEsdp, 0, {kKept}, nullptr,
                         [this, p](NicRegister &r, const NicWrite &w) { PinsWritten(*p, r, w); }});
    // First-generation parts place the analog registers at kAtlasctl instead of kCorectl; the
    // handler is the same.
    p->corectl = Add(*p, {"CORECTL", config_.first_generation ? XarnLink::kAtlasctl : XarnLink::kCorectl, 0, {kKept}, nullptr,
                          [this, p](NicRegister &r, const NicWrite &) { AnalogWritten(*p, r); }});
    ok = ok && p->esdp && p->corectl;
    // The register file's own reset and the MAC's device reset both return the port to power-on;
    // the direct call sets the initial state now.
    file.OnReset([this, p] { PowerOnPort(*p); });
    XarnOnDeviceReset(&file, [this, p] { PowerOnPort(*p); });
    PowerOnPort(*p);
    return ok;
  }

 private:
  struct Port {
    NicRegisterFile *file = nullptr;
    unsigned function = 0;
    std::vector<NicRegister *> registers;
    NicRegister *autoc = nullptr, *autoc2 = nullptr, *links = nullptr, *anlp1 = nullptr, *pcs_status = nullptr,
                *pcs_partner = nullptr, *esdp = nullptr, *corectl = nullptr, *eicr = nullptr;
    // Indexed by an 8-bit register number, so every index AnalogWritten forms is in range.
    std::array<uint8_t, 256> analog{};
    bool armed = false;           // software started a negotiation since power-on or reset
    bool restarted = false;       // ... and the time of the last one
    uint64_t restart_ns = 0;
    // Start of the autoneg_ns delay: set at power-on, on each restart, and when the laser is
    // turned on.
    uint64_t attempt_ns = 0;      // the current link attempt began
    // Time bit 0 of ESDP last went from 0 to 1; the grant delay counts from here.
    uint64_t requested_ns = 0;    // the shared bus was asked for
    // Link state at the previous Evaluate, used to detect up and down edges.
    bool was_up = false;
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Only registers the file accepted are recorded, so PowerOnPort resets exactly this block's
  // registers; a refusal returns null.
  NicRegister *Add(Port &p, const NicRegisterSpec &spec) {
    NicRegister *r = p.file->Add(spec);
    if (r) p.registers.push_back(r);
    return r;
  }

  // Clearing armed keeps negotiating modes down until the next restart write, while attempt_ns =
  // now lets forced modes come up autoneg_ns after the reset.
  void PowerOnPort(Port &p) {
    for (NicRegister *r : p.registers) r->Reset();
    p.analog.fill(0);
    p.armed = p.restarted = p.was_up = false;
    p.attempt_ns = Now();
    p.restart_ns = p.requested_ns = 0;
  }

  // armed lets a negotiating mode bring the link up and restarted lets ANLP1 show progress; both
  // delays count from this moment.
  void Restart(Port &p) {
    p.armed = p.restarted = true;
    p.restart_ns = p.attempt_ns = Now();
  }

  // Compares against the value before the write: with AUTOC at 0x8000, writing 0x9000 (bit 12) or
  // 0xA000 (new mode) restarts, while rewriting 0x8000 does nothing.
  void AutocWritten(Port &p, NicRegister &r, const NicWrite &w) {
    if (NicWrote(w, kRestart) || r.Get(kPipelineBit) != kPipelineBit.Get(w.before) ||
        r.Get(kLinkMode) != kLinkMode.Get(w.before))
      Restart(p);
  }

  void PinsWritten(Port &p, NicRegister &r, const NicWrite &w) {
    // Laser bit 3 going from 1 to 0 turns the laser on, which starts a new attempt and delays the
    // link by autoneg_ns again.
    if ((w.before & kLaserOff) && !(r.value() & kLaserOff)) p.attempt_ns = Now();
    if (config_.shared_bus) {
      // Only a 0 to 1 edge of the request restarts the grant delay; rewriting it as 1 keeps the
      // original time.
      if (r.Get(kBusRequest) && !kBusRequest.Get(w.before)) p.requested_ns = Now();
      // Recomputed on the write too, so clearing the request drops the grant at once.
      ShowGrant(p, r);
    }
    // Both ESDP variants forward every write to the bypass block.
    XarnBypassPinsWritten(machine_, number_, p.function, r);
  }

  void ShowGrant(Port &p, NicRegister &r) {
    // For example, with the request set at 5 ms and kGrantNs of 1 ms, reads before 6 ms show bit 1
    // clear and reads from 6 ms on show it set.
    bool granted = r.Get(kBusRequest) && !config_.grant_never && Now() >= p.requested_ns + XarnLink::kGrantNs;
    r.Set(kBusGrant, granted);
  }

  // The register already holds the written command. Writing 0x000023AB stores 0xAB in analog
  // register 0x23 and counts a write; writing 0x00012300 replaces bits 7:0 with that register's
  // byte, giving 0x000123AB, and counts nothing.
  void AnalogWritten(Port &p, NicRegister &r) {
    const uint32_t command = r.value();
    const uint8_t reg = static_cast<uint8_t>(command >> kAnalogRegisterShift);
    if (command & kAnalogRead) {
      r.Set((command & ~kAnalogDataMask) | p.analog[reg]);
      return;
    }
    p.analog[reg] = static_cast<uint8_t>(command & kAnalogDataMask);
    machine_.Count(analog_writes_);
  }

  // Negotiating modes need an armed port; k1gAn negotiates through the 1 Gb/s PCS registers rather
  // than the backplane bits.
  static bool Negotiating(uint32_t mode) { return mode == k1gAn || mode == kKx4Kx || mode == kKx4KxKr || mode == kKxKr100; }
  static bool BackplaneNegotiation(uint32_t mode) { return mode == kKx4Kx || mode == kKx4KxKr || mode == kKxKr100; }

  // Forced modes ignore the advertisement bits. For example, mode 0x8000 with bit 30 gives 1 Gb/s
  // only, and 0xE000 with bit 31 gives 0x80 | 0x08.
  static uint32_t ModeSpeeds(uint32_t autoc) {
    uint32_t advertised = (autoc & (kAdvertise10gFirst | kAdvertise10gSecond) ? kSpeed10g : 0) |
                          (autoc & kAdvertise1g ? kSpeed1g : 0);
    switch (kLinkMode.Get(autoc)) {
      case k1g:
      case k1gAn: return kSpeed1g;
      case k10g:
      case k10gSerial: return kSpeed10g;
      case k1g100: return kSpeed1g | kSpeed100;
      case kKxKr100: return advertised | kSpeed100;
      default: return advertised;
    }
  }

  // The speeds the module in the cage runs at now; false without a module.
  bool ModuleSpeeds(Port &p, uint32_t *speeds) {
    uint8_t codes10 = 0, codes1 = 0, rs0 = 0, rs1 = 0;
    if (!XarnSfpByte(machine_, number_, p.function, kModuleId, kCodes10g, &codes10)) return false;
    XarnSfpByte(machine_, number_, p.function, kModuleId, kCodes1g, &codes1);
    XarnSfpByte(machine_, number_, p.function, kModuleDiagnostics, kRateSelect0, &rs0);
    XarnSfpByte(machine_, number_, p.function, kModuleDiagnostics, kRateSelect1, &rs1);
    const bool has10 = codes10 & k10gCodes, has1 = codes1 & k1gCodes;
    if (has10 && has1) {
      const bool fast = (p.esdp->value() & kRateSelect) || ((rs0 & kSoftRateSelect) && (rs1 & kSoftRateSelect));
      *speeds = fast ? kSpeed10g : kSpeed1g;
    } else {
      *speeds = has1 ? kSpeed1g : kSpeed10g;
    }
    return true;
  }

  // The speed the link is up at now (0: down).
  uint32_t LinkSpeed(Port &p) {
    // Checks in order: an unarmed negotiating mode, the attempt delay, the partner, then the
    // module and laser; the highest speed left wins.
    const uint32_t autoc = p.autoc->value(), mode = kLinkMode.Get(autoc);
    if (Negotiating(mode) && !p.armed) return 0;
    // For example, with autoneg_ms 100 the link stays down for 100 ms after the attempt began,
    // whatever else allows it.
    if (Now() < p.attempt_ns + config_.autoneg_ns) return 0;
    uint32_t speeds = ModeSpeeds(autoc) & config_.partner_speeds;
    uint32_t module = 0;
    if (ModuleSpeeds(p, &module)) {
      // The laser bit matters only when a module is present.
      if (p.esdp->value() & kLaserOff) return 0;
      speeds &= module;
    }
    // For example, mode 0xA000 offers 0x28, and with partner_speeds 0x08 only 100 Mb/s is left;
    // with partner_speeds 0 (no cable) nothing is left.
    for (uint32_t speed : {kSpeed10g, kSpeed1g, kSpeed100})
      if (speeds & speed) return speed;
    return 0;
  }

  // Runs on every read of a status register and rewrites all of them.
  void Evaluate(Port &p) {
    const uint32_t speed = LinkSpeed(p), mode = kLinkMode.Get(p.autoc->value());
    uint32_t code = speed == kSpeed10g ? 3 : speed == kSpeed1g ? 2 : speed == kSpeed100 ? 1 : 0;
    // The first generation has one speed bit: bit 29 set at 10 Gb/s, clear at 1 Gb/s.
    if (config_.first_generation) code = speed == kSpeed10g ? 2 : 0;
    // The backplane bit and ANLP1 pause bits need the link up in a KX mode, while the PCS bits
    // need it up at 1 Gb/s in mode 0x4000.
    const bool backplane = speed != 0 && BackplaneNegotiation(mode);
    const bool pcs = speed == kSpeed1g && mode == k1gAn;
    p.links->Set((speed ? kLinksUp | code << kLinksSpeedShift : 0) | (backplane ? kLinksNegotiated : 0));
    // Progress does not depend on the link: it needs only a restart since power-on and kProgressNs
    // elapsed, unless pipeline_stuck.
    const bool progress = p.restarted && !config_.pipeline_stuck && Now() >= p.restart_ns + XarnLink::kProgressNs;
    const bool sym = config_.partner_pause & kPauseSymmetric, asym = config_.partner_pause & kPauseAsymmetric;
    p.anlp1->Set((progress ? kAnlp1Progress : 0) | (backplane && sym ? kAnlp1Symmetric : 0) |
                 (backplane && asym ? kAnlp1Asymmetric : 0));
    p.pcs_status->Set(pcs ? kPcsNegotiated : 0);
    p.pcs_partner->Set((pcs && sym ? kPcsSymmetric : 0) | (pcs && asym ? kPcsAsymmetric : 0));
    // Counts only up edges.
    if (speed && !p.was_up) machine_.Count(link_up_);
    // Both edges set EICR bit 20; because Evaluate runs on reads, an edge is noticed at the first
    // status read after it happens.
    if ((speed != 0) != p.was_up) p.eicr->Set(kLinkChanged, 1);
    p.was_up = speed != 0;
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::string link_up_, analog_writes_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// A missing or unknown personality yields no block and no error here.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "xarn");
  // The MAC core checks the personality's name and refuses a bad one.
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  uint64_t autoc = c.board.Number(c.section, "autoc"), autoc2 = c.board.Number(c.section, "autoc2");
  uint64_t partner = c.board.Number(c.section, "partner_speeds");
  auto refuse = [&](const char *key, const std::string &text) {
    *error = c.board.Where(c.section, key) + "[" + c.section + "] " + text;
    return nullptr;
  };
  // Rejects out-of-range values before they are narrowed to 32 bits.
  if (autoc > 0xFFFFFFFFu) return refuse("autoc", "autoc must fit 32 bits");
  if (autoc2 > 0xFFFFFFFFu) return refuse("autoc2", "autoc2 must fit 32 bits");
  // Only the bits 0x80, 0x20 and 0x08 may be set.
  if (partner & ~uint64_t{kSpeed10g | kSpeed1g | kSpeed100})
    return refuse("partner_speeds", "partner_speeds must be a mask of 0x80, 0x20 and 0x08");
  Config config;
  config.autoc = static_cast<uint32_t>(autoc);
  config.autoc2 = static_cast<uint32_t>(autoc2);
  config.autoneg_ns = c.board.Number(c.section, "autoneg_ms") * kNsPerMs;
  config.partner_speeds = static_cast<uint32_t>(partner);
  // Only the two pause bits are kept.
  config.partner_pause = static_cast<uint32_t>(c.board.Number(c.section, "partner_pause") & 0x3);
  config.partner_autoneg = c.board.Number(c.section, "partner_autoneg") != 0;
  config.pipeline_stuck = c.board.Number(c.section, "fault_pipeline_stuck") != 0;
  // The shared bus exists only on xvbe parts with device_id kSharedBusDevice.
  config.shared_bus = personality == "xvbe" && c.board.Number(c.section, "device_id") == XarnLink::kSharedBusDevice;
  config.grant_never = c.board.Number(c.section, "fault_i2c_grant_never") != 0;
  config.first_generation = personality == "xvam";
  auto block = std::make_unique<XarnLinkBlock>(c.machine, c.number, c.section, config);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], static_cast<unsigned>(f));
  return block;
}

// Declares only the four keys this block owns; the other keys Make reads belong to the PHY blocks.
NicBlockRegistration registration({
    "nic-xarn-link",
    24,
    {{"autoc", BoardKeyKind::kNumber, "0", "xarn: link control (AUTOC 0x042A0) at power-on"},
     {"autoc2", BoardKeyKind::kNumber, "0", "xarn: link control 2 (AUTOC2 0x042A8) at power-on"},
     {"partner_speeds", BoardKeyKind::kNumber, "0xA8",
      "xarn: the link partner's speeds: 0x80 10 Gb/s, 0x20 1 Gb/s, 0x08 100 Mb/s; 0 no cable"},
     {"fault_pipeline_stuck", BoardKeyKind::kNumber, "0",
      "xarn: 1 the negotiation never shows progress after a restart (ANLP1 bits 19:16 stay 0)"}},
    Make,
});

}  // namespace

}  // namespace sim
