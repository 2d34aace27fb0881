// The vendor status registers of the simulated copper PHYs: what each silicon generation reports
// about the link it settled on and the cable behind it (speed, duplex, crossover, polarity, cable
// length, receive gain). They join the PHY through its extension seam (gigabit_phy.h); writes
// and every register not named here keep the PHY's default handling.
//
//   m88   (0x01410C00-0x01410EA0, 0x004DD040-0x004DD3A0), page 0
//         0 a software reset (bit 15) keeps registers 0, 4 and 9 as written and applies them
//         (negotiation or the forced mode starts again);
//         16 kept (power-on 0x0060, automatic crossover); 17 read-only: bits 15:14 speed (0 10, 1 100, 2 1000), 13 full duplex, 11
//         resolved, 10 link, 9:7 cable-length code (0 <50 m, 1 <80, 2 <110, 3 <140, 5 the rest;
//         at 1000 Mb/s), 6 MDI-X, 1 polarity reversed
//   yopa  (0x02A80380-0x02A80390), page = register 31 value >> 5
//         17 read-only: bits 15:14 speed (3 1000, 2 100, 1 10), 13 full duplex, 11 MDI-X, 1
//         polarity reversed (10/100); 19 read-only: bit 15 speed downgraded (never);
//         0xB4 (page 5 register 20): bit 3 pair A reversed (1000 Mb/s); 0x11B1, 0x12B1, 0x14B1,
//         0x18B1 (register 17 of pages 0x8D, 0x95, 0xA5, 0xC5): bits 15:9 the pair's AGC gain
//         index, the first index whose cable length is nearest [nicN] cable_m
//   yoki  (0x001378E0, 0x02A80310-0x02A80330), page 0
//         16 bit 8 polarity reversed, 28 bit 5 MDI-X; their other bits kept
//   gvqu  (0x01540050-0x015403A0), page 0
//         26 read-only: bits 12 and 6 the link resolved (both set once speed and duplex are
//         settled), 9:8 speed (0 10, 1 100, 2 1000), 11 MDI-X, 10 polarity reversed; on the
//         two-address PHYs (0x0154005x, 0x01540090, 0x015400A0) it answers at address 2 too,
//         where the copper registers sit when the PHY's own address carries port control;
//         31 read (a write still selects the page): bits 9:2 cable length in metres, 0xFF
//         without link
// Without link every status reads 0 (gvqu length 0xFF). MDI-X is [nicN] cable_crossed unless
// the m88's register 16 bits 6:5 force MDI (0) or MDI-X (1); polarity is [nicN] cable_reversed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kSpeed1000 = 1000, kSpeed100 = 100;

uint16_t Bit(bool on, unsigned bit) { return on ? static_cast<uint16_t>(1u << bit) : 0; }

constexpr uint32_t kIeeeControl = 0;
constexpr uint16_t kIeeeReset = 0x8000, kIeeeRestart = 0x0200;

// m88 generation.
constexpr uint32_t kM88Control = 16, kM88Status = 17;
constexpr unsigned kM88SpeedShift = 14, kM88DuplexBit = 13, kM88ResolvedBit = 11, kM88LinkBit = 10,
                   kM88CableShift = 7, kM88MdixBit = 6, kM88PolarityBit = 1;
constexpr unsigned kM88MdiModeShift = 5;
constexpr uint16_t kM88MdiModeMask = 0x3;
constexpr uint16_t kM88ForceMdi = 0, kM88ForceMdix = 1;
constexpr uint16_t kM88MdiAutoDefault = 0x0060;
constexpr uint32_t kM88DebugAt16Id = 0x01410CB0;
// Upper bounds (exclusive) of cable-length codes 0-3; longer cables report code 5.
constexpr uint32_t kM88CableBounds[] = {50, 80, 110, 140};
constexpr uint16_t kM88LongestCode = 5;

uint16_t M88CableCode(uint32_t metres) {
  for (uint16_t code = 0; code < sizeof kM88CableBounds / sizeof kM88CableBounds[0]; ++code)
    if (metres < kM88CableBounds[code]) return code;
  return kM88LongestCode;
}

class M88Status : public GigabitPhyExtension {
 public:
  // The PHY comes up with automatic crossover.
  void PowerOn(GigabitPhyView &phy) override { phy.Store(0, kM88Control, kM88MdiAutoDefault); }
  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.page != 0 || !Here(phy, a) || a.reg != kM88Status) return false;
    *value = 0;
    if (!phy.LinkUp()) return true;
    uint32_t speed = phy.SpeedMbps();
    uint16_t field = speed == kSpeed1000 ? 2 : speed == kSpeed100 ? 1 : 0;
    uint16_t mode = (phy.Stored(0, kM88Control) >> kM88MdiModeShift) & kM88MdiModeMask;
    bool mdix = mode == kM88ForceMdi ? false : mode == kM88ForceMdix ? true : phy.CableCrossed();
    *value = static_cast<uint16_t>(field << kM88SpeedShift | Bit(phy.FullDuplex(), kM88DuplexBit) |
                                   Bit(true, kM88ResolvedBit) | Bit(true, kM88LinkBit) |
                                   (speed == kSpeed1000 ? M88CableCode(phy.CableMetres()) << kM88CableShift : 0) |
                                   Bit(mdix, kM88MdixBit) | Bit(phy.CableReversed(), kM88PolarityBit));
    return true;
  }
  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t value) override {
    if (!Here(phy, a)) return false;
    if (a.reg == kIeeeControl && (value & kIeeeReset)) {
      // A software reset commits registers 0, 4 and 9 as written instead of restoring them.
      phy.Frame(true, a.address, kIeeeControl, static_cast<uint16_t>((value & ~kIeeeReset) | kIeeeRestart));
      return true;
    }
    return a.page == 0 && a.reg == kM88Status;  // read-only
  }

 private:
  // A two-address PHY is one PHY at both addresses, except where address 2 carries the debug
  // window on registers 16/17.
  static bool Here(GigabitPhyView &phy, const GigabitPhyAccess &a) {
    return a.address == phy.address() || (phy.id() & ~0xFu) != kM88DebugAt16Id;
  }
};

// yopa generation.
constexpr uint32_t kYopaStatus = 17, kYopaStatus2 = 19;
constexpr unsigned kYopaSpeedShift = 14, kYopaDuplexBit = 13, kYopaMdixBit = 11, kYopaPolarityBit = 1;
constexpr uint32_t kYopaPairPolarityPage = 5, kYopaPairPolarityReg = 20;
constexpr unsigned kYopaPairAReversedBit = 3;
constexpr uint32_t kYopaAgcPages[] = {0x8D, 0x95, 0xA5, 0xC5};
constexpr uint32_t kYopaAgcReg = 17;
constexpr unsigned kYopaGainShift = 9;
// Metres of cable per AGC gain index (the receiver's calibration).
constexpr uint16_t kAgcMetres[] = {
    0,  0,  0,  0,  0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,   3,   6,   10,  13,  16,
    19, 23, 26, 29, 32,  35,  38,  41,  6,   10,  14,  18,  22,  26,  30,  33,  37,  41,  44,  48,  51,  54,  58,  61,
    21, 26, 31, 35, 40,  44,  49,  53,  57,  61,  65,  68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,
    79, 83, 87, 91, 94,  98,  101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119, 121,
    83, 89, 95, 100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
constexpr uint16_t kAgcEntries = sizeof kAgcMetres / sizeof kAgcMetres[0];

uint16_t GainIndexFor(uint32_t metres) {
  uint16_t best = 1;
  for (uint16_t i = 1; i < kAgcEntries; ++i)
    if (std::abs(int(kAgcMetres[i]) - int(metres)) < std::abs(int(kAgcMetres[best]) - int(metres))) best = i;
  return best;
}

class YopaStatus : public GigabitPhyExtension {
 public:
  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (!Ours(a)) return false;
    *value = 0;
    if (!phy.LinkUp()) return true;
    uint32_t speed = phy.SpeedMbps();
    if (a.page == 0 && a.reg == kYopaStatus) {
      uint16_t field = speed == kSpeed1000 ? 3 : speed == kSpeed100 ? 2 : 1;
      *value = static_cast<uint16_t>(field << kYopaSpeedShift | Bit(phy.FullDuplex(), kYopaDuplexBit) |
                                     Bit(phy.CableCrossed(), kYopaMdixBit) |
                                     Bit(speed != kSpeed1000 && phy.CableReversed(), kYopaPolarityBit));
    } else if (a.page == kYopaPairPolarityPage && a.reg == kYopaPairPolarityReg) {
      *value = Bit(speed == kSpeed1000 && phy.CableReversed(), kYopaPairAReversedBit);
    } else if (a.reg == kYopaAgcReg) {
      *value = static_cast<uint16_t>(GainIndexFor(phy.CableMetres()) << kYopaGainShift);
    }
    return true;
  }
  bool Write(GigabitPhyView &, const GigabitPhyAccess &a, uint16_t) override { return Ours(a); }

 private:
  static bool Ours(const GigabitPhyAccess &a) {
    if (a.page == 0) return a.reg == kYopaStatus || a.reg == kYopaStatus2;
    if (a.page == kYopaPairPolarityPage) return a.reg == kYopaPairPolarityReg;
    for (uint32_t page : kYopaAgcPages)
      if (a.page == page) return a.reg == kYopaAgcReg;
    return false;
  }
};

// yoki generation: status bits inside registers that otherwise keep what is written.
constexpr uint32_t kYokiSpecial = 16, kYokiMiscControl = 28;
constexpr unsigned kYokiPolarityBit = 8, kYokiMdixBit = 5;

class YokiStatus : public GigabitPhyExtension {
 public:
  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.page != 0 || (a.reg != kYokiSpecial && a.reg != kYokiMiscControl)) return false;
    bool special = a.reg == kYokiSpecial;
    unsigned bit = special ? kYokiPolarityBit : kYokiMdixBit;
    bool on = phy.LinkUp() && (special ? phy.CableReversed() : phy.CableCrossed());
    *value = static_cast<uint16_t>((phy.Stored(0, a.reg) & ~(1u << bit)) | Bit(on, bit));
    return true;
  }
};

// gvqu generation.
constexpr uint32_t kGvquStatus2 = 26, kGvquCableLength = 31;
constexpr unsigned kGvquSpeedShift = 8, kGvquMdixBit = 11, kGvquPolarityBit = 10, kGvquLengthShift = 2;
constexpr unsigned kGvquResolvedBit = 12, kGvquLinkBit = 6;
constexpr uint16_t kGvquLengthMask = 0xFF;
constexpr uint32_t kGvquCopperAddress = 2;
constexpr uint32_t kGvquTwoAddressIds[] = {0x01540050, 0x01540090, 0x015400A0};

class GvquStatus : public GigabitPhyExtension {
 public:
  bool Read(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.page != 0) return false;
    if (a.reg == kGvquStatus2 && (a.address == phy.address() || AtCopperAddress(phy, a))) {
      *value = 0;
      if (!phy.LinkUp()) return true;
      uint32_t speed = phy.SpeedMbps();
      uint16_t field = speed == kSpeed1000 ? 2 : speed == kSpeed100 ? 1 : 0;
      *value = static_cast<uint16_t>(Bit(true, kGvquResolvedBit) | Bit(true, kGvquLinkBit) |
                                     field << kGvquSpeedShift | Bit(phy.CableCrossed(), kGvquMdixBit) |
                                     Bit(phy.CableReversed(), kGvquPolarityBit));
      return true;
    }
    if (a.address != phy.address()) return false;
    if (a.reg == kGvquCableLength) {
      uint32_t metres = phy.LinkUp() ? phy.CableMetres() : kGvquLengthMask;
      if (metres > kGvquLengthMask) metres = kGvquLengthMask;
      *value = static_cast<uint16_t>(metres << kGvquLengthShift);
      return true;
    }
    return false;
  }
  bool Write(GigabitPhyView &phy, const GigabitPhyAccess &a, uint16_t) override {
    return a.page == 0 && a.reg == kGvquStatus2 && (a.address == phy.address() || AtCopperAddress(phy, a));  // read-only
  }

 private:
  static bool AtCopperAddress(GigabitPhyView &phy, const GigabitPhyAccess &a) {
    if (a.address != kGvquCopperAddress) return false;
    for (uint32_t id : kGvquTwoAddressIds)
      if ((phy.id() & ~0xFu) == id) return true;
    return false;
  }
};

template <typename T>
std::unique_ptr<GigabitPhyExtension> Make(GigabitPhyExtensionContext &, std::string *) {
  return std::make_unique<T>();
}

constexpr int kStatusOrder = 50;  // after any extension that reshapes the register space

GigabitPhyExtensionRegistration m88_registration({"phy-m88-status", kStatusOrder, 0x01410C00, 0x01410EA0, {}, {},
                                                  Make<M88Status>});
GigabitPhyExtensionRegistration gvra_registration({"phy-gvra-status", kStatusOrder, 0x004DD040, 0x004DD3A0, {}, {},
                                                   Make<M88Status>});
GigabitPhyExtensionRegistration yopa_registration({"phy-yopa-status", kStatusOrder, 0x02A80380, 0x02A80390, {}, {},
                                                   Make<YopaStatus>});
GigabitPhyExtensionRegistration yoki_registration({"phy-yoki-status", kStatusOrder, 0x02A80310, 0x02A80330, {}, {},
                                                   Make<YokiStatus>});
GigabitPhyExtensionRegistration yoki_early_registration({"phy-yoki-early-status", kStatusOrder, 0x001378E0,
                                                         0x001378E0, {}, {}, Make<YokiStatus>});
GigabitPhyExtensionRegistration gvqu_registration({"phy-gvqu-status", kStatusOrder, 0x01540050, 0x015403A0, {}, {},
                                                   Make<GvquStatus>});

}  // namespace
}  // namespace sim
