// The management bus of the simulated gigabit controllers and the copper PHY on it, for every
// gigabit personality (none has neither). Each port has its own bus and PHY; the keys are the
// controller's.
//
//   0x0020 MDIC   bits 15:0 data, 20:16 PHY register, 25:21 PHY address, 27:26 opcode (01 write,
//                 10 read), bit 28 ready, bit 30 error (both read-only). A write of a command
//                 clears ready and error and puts one frame on the bus; ready sets kCycleNs later
//                 with the register field echoed, and with the data read in bits 15:0 for a read.
//                 Both or neither opcode bit: no frame, error set with ready. An address where no
//                 PHY answers reads 0xFFFF and drops writes. (server, flashless) bit 31 the bus
//                 goes to the external MDIO pins (read-only): [nicN] sgmii_mdio at power-on, with
//                 bits 25:21 showing [nicN] phy_addr until the first command (gigabit_server.h).
//
// The PHY answers at [nicN] phy_addr with the identifier [nicN] phy_id (register 2 the high
// half, register 3 the low half with the revision in bits 3:0); phy_id 0: no PHY on the bus. The
// identifier picks the silicon generation and so how registers 16-31 are paged:
//   plain        (m88 and the others not named below) registers 0-31, no pages
//   whole_31     (0x02A803x0, 0x001378E0) a value written to register 31 selects page value >> 5
//   two_address  (0x01410CB0, 0x004DD04x, 0x004DD3A0, 0x0154005x, 0x01540090, 0x015400A0) the
//                PHY answers at address phy_addr and at 2; register 31 selects page value >> 5,
//                register 22 page value; page 800 is the wake-up window (register 17 takes the
//                wake-up register's number, register 18 its data) while register 17 of page 769
//                has bit 2 set; at address 2, registers 16/17 (29/30 on 0x004DD04x/0x004DD3A0)
//                are the address and data ports of 64 debug registers
//   page_22      (0x015403A0) register 22 selects page value
// Registers 0-15 are the same on every page. IEEE clause 22 registers:
//   0  control: bit 15 reset (self-clearing: registers 0, 4, 9 to their defaults, auto-negotiation
//      restarts), 14 loopback, 12 auto-negotiation enable, 11 power down (drops the link), 9
//      restart (self-clearing), 13/6 speed and 8 duplex of a forced link (and of the loopback).
//      In loopback the PHY links with its MAC at once, without a cable, at the speed and duplex
//      of bits 13/6 and 8 (auto-negotiation off), and returns what the MAC sends; leaving it
//      restarts the link on the cable
//   1  status (read-only): abilities, bit 5 auto-negotiation complete, bit 2 link, latching low
//      (a drop reads 0 once even when the link is back)
//   4  advertisement, 9 1000BASE-T control: kept
//   5  partner abilities and pause bits, 6 expansion (bit 1 page received clears on read),
//   10 1000BASE-T status: read-only, filled when auto-negotiation completes
// Auto-negotiation completes kAutonegNs after a restart, reset or power-up against the link
// partner [nicN] link_partner (0x01 10 half, 0x02 10 full, 0x04 100 half, 0x08 100 full, 0x20
// 1000 full; 0 no cable), pause bits [nicN] partner_pause (bit 0 symmetric, bit 1 asymmetric):
// the link comes up at the best mode both advertise, or stays down. A forced mode links
// kAutonegNs later when the partner has that speed. [nicN] partner_autoneg 0: the partner does
// not negotiate; this PHY parallel-detects its 10/100 speed at half duplex (register 5 stays 0).
// [nicN] cable_m (10), cable_reversed, cable_crossed describe the cable for the vendor status
// registers. Every other register keeps what is written.
// [nicN] loopback_plug = 1: the cable ends in a loopback plug instead of a partner (link_partner
// is not used): the PHY negotiates with itself, so it links at the best mode it advertises with
// its own pause bits, or links at a forced 10 or 100 Mb/s (a forced 1000 does not link); on
// fiber and serdes the port sees its own signal and negotiates when it negotiates itself.
// The controller's PHY reset line (CTRL bit 31) holds the PHY silent; releasing it brings the PHY
// back to its power-on state.
// A queue-pair 10 GbE controller ([nicN] family = sepra, phy_kind = c22) carries the same PHY,
// reached through its MDIO frame register (sim/nic/sepra/sepra_phy.h); it has no MDIC and no PHY
// reset line, and its PHY's extensions see the personality "sepra".
// A fast-Ethernet controller ([nicN] family = pelto, sim/nic/pelto/pelto_controller.h) carries the
// same PHY and frame in its MDI control register at 0x10 instead of MDIC, holds the PHY in reset
// with general control bit 3 (byte 0x1C) instead, and has no optical side; its PHY's extensions
// see the personality "pelto".
//
// What the MAC shows in STATUS (bits 0 full duplex, 1 link, 7:6 speed), by [nicN] media:
//   copper (default)  link: device control bit 6 (set link up) and the PHY's link; speed: device
//                     control bits 9:8 while bit 11 forces the speed, else the PHY's; duplex:
//                     device control bit 0 while bit 12 forces it, else the PHY's
//   MAC loopback      (RCTL 0x0100 bits 7:6 = 01, or on pcie and chipset_lan interconnect register
//                     3 bits 13:12 not 0) the MAC returns frames itself: link while device
//                     control bit 6 forces it, at device control's speed bits 9:8 and duplex bit 0
//   fiber, serdes     the partner is there when link_partner is not 0 (signal); it negotiates
//                     when partner_autoneg is 1. Device control bit 19 reads the signal (set =
//                     signal; on early set = no signal). Link at 1000 full duplex, outside link
//                     reset (device control bit 3), once the negotiation completed or while bit 6
//                     forces it. RCTL bits 7:6 = 11 loops the transceiver: the port sees its
//                     own signal and negotiates with itself.
//   0x0178 TXCW   kept; bit 31 this port negotiates: a written 1 (or leaving link reset)
//                 restarts the negotiation, which completes kOpticalAutonegNs later when the
//                 partner negotiates too
//   0x0180 RXCW   (read-only) bit 30 synchronised (signal), 29 /C/ received (the partner
//                 negotiates and has not completed), 27 invalid symbols (fault_invalid_symbols),
//                 15:0 the partner's configuration word while /C/ (bit 5 full duplex, 7 pause,
//                 8 asymmetric pause)
//   0x4200-0x421C (server, flashless) the PCS: 0x4200, 0x4204, 0x4208 PCS_LCTL, 0x4210, 0x4214,
//                 0x4218 the advertisement: kept; 0x420C PCS_LSTAT (read-only) bit 0 link, 2:1
//                 speed (2 = 1000), 3 full duplex, 4 sync, 16 negotiation complete; 0x421C the
//                 partner's ability (read-only, once negotiated): bit 5 full duplex, 7 pause, 8
//                 asymmetric pause from partner_pause
//
//   0x1028 I2CCMD (server, flashless) bits 15:0 data, 23:16 register (24:16 an SFP byte offset),
//                 26:24 PHY address, 27 read opcode (clear: write), 29 ready, 31 error. With
//                 [nicN] phy_on_i2c = 1 a command to phy_addr reaches the PHY's register with its
//                 data bytes swapped (the PHY then answers only here); every other command reaches
//                 the SFP module's 512 bytes of [nicN] sfp_image: a read answers the byte at the
//                 offset in bits 7:0 and the next one in 15:8, a write stores both; no image: the
//                 command ends with the error bit, as it does while CTRL_EXT bit 7 powers the
//                 SFP cage down. Writing a command clears ready and error; ready (with the
//                 command's own error) sets kI2cNs later. While CTRL_EXT bit 25 (I2C enable) is
//                 clear a command is not carried: ready stays clear.
//   0x0034 SIRL   (pcie, chipset_lan) the serial interconnect's 32 16-bit registers: bits 15:0
//                 data, 20:16 register, 21 read enable. A write without read enable stores the
//                 data; with it, the register's data shows in bits 15:0 kInterconnectNs later.
//                 Register 0x1F powers on at [nicN] sirel_1f on pcie (gigabit_pcie.h), 0 else.
//   0x0024 MPHY_ADDR_CTRL, 0x0E10 MPHY_DATA (chipset_lan, server with [nicN] mphy = 1) bits 15:0 the
//                 mPHY register, 16 busy (kMphyBusyNs after each write of either register), 30
//                 enable access (a written 1 opens access), 31 access disabled (set at power-on;
//                 a written 1 without enable closes access). While access is open MPHY_DATA reads
//                 and writes the 32-bit mPHY register; closed, it reads 0 and drops writes.
//
// Faults of [nicN]: fault_mdic_never_ready (MDIC ready never sets), fault_mdic_error (every cycle
// ends with the error bit), fault_mdic_wrong_register (the reply echoes another register number),
// fault_mdic_read_error (a mask: a read cycle of register r ends with the error bit when bit r is
// set, as from a PHY that does not answer that register; writes and other registers go on),
// fault_phy_reset_stuck (a reset through register 0 never ends: bit 15 reads set, the link stays
// down and the PHY takes no more writes until it powers on again),
// fault_i2c_never_ready (I2CCMD ready never sets), fault_mphy_busy (busy never clears),
// fault_invalid_symbols (RXCW bit 27 set while there is signal).
// Counters: nicN.mdio.reads, nicN.mdio.writes (frames put on the bus); nicN.loopback.level when
// the board saves: where the first port that loops its frames turns them (GigabitLoopback: 0
// none, 1 MAC, 2 PHY, 3 transceiver, 4 plug).
//
// Behaviour of one silicon generation or one personality joins through a PHY extension, in a
// file of its own (see GigabitPhyExtensionRegistration below): vendor registers, extra pages,
// clause 45 devices behind registers 13/14, DSP registers, a pin-driven management interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/nic/nic_block.h"

namespace sim {

class Board;
class Machine;
class NicRegister;
class NicRegisterFile;

struct GigabitPhy {
  static constexpr uint32_t kMdic = 0x0020;
  static constexpr uint64_t kCycleNs = 60000;
  static constexpr uint64_t kAutonegNs = 1000000000;
  static constexpr uint32_t kDefaultAddress = 1;
  static constexpr uint32_t kI2ccmd = 0x1028, kInterconnect = 0x0034;
  static constexpr uint64_t kI2cNs = 100000;
  static constexpr uint64_t kInterconnectNs = 1000;
  static constexpr uint32_t kMphyControl = 0x0024, kMphyData = 0x0E10;
  static constexpr uint64_t kMphyBusyNs = 5000;
  static constexpr uint32_t kDefaultPartner = 0x2F;
  static constexpr uint32_t kDefaultCableMetres = 10;
  static constexpr uint32_t kTxcw = 0x0178, kRxcw = 0x0180;
  static constexpr uint32_t kPcsConfig = 0x4200, kPcsLinkControl = 0x4208, kPcsLinkStatus = 0x420C,
                            kPcsAdvertise = 0x4218, kPcsPartnerAbility = 0x421C;
  static constexpr uint64_t kOpticalAutonegNs = 5000000;
};

// One frame a port's bus carried, as the PHY side saw it.
struct MdioFrame {
  bool write;
  uint32_t address;
  uint32_t reg;
  uint16_t data;  // written, or answered
};

// ---- The PHY extension seam -------------------------------------------------------------------
//
// An extension is made for every port whose PHY (phy_id not 0) falls in its identifier range and
// whose personality it names. Each register access of a frame (MDIC, the I2C port, the view's
// Frame) first settles auto-negotiation, then asks the port's extensions in ascending order; the
// first that answers true has handled it, otherwise the default handling above runs. Register
// numbers are 0-31 as on the wire, with the page the PHY's page scheme has selected (0 on
// unpaged PHYs) and the address the frame carried (phy_addr, or 2 on the two-address PHYs).
//
//   namespace {
//   class VendorStatus : public sim::GigabitPhyExtension {
//     bool Read(sim::GigabitPhyView &phy, const sim::GigabitPhyAccess &a, uint16_t *value) override {
//       if (a.reg != 17) return false;
//       *value = phy.LinkUp() ? 0x0400 : 0;
//       return true;
//     }
//   };
//   sim::GigabitPhyExtensionRegistration registration({
//       "m88-status", 10, 0x01410C00, 0x01410CF0, {},
//       {{"m88_quirk", sim::BoardKeyKind::kNumber, "0", "1: ..."}},
//       [](sim::GigabitPhyExtensionContext &c, std::string *) -> std::unique_ptr<sim::GigabitPhyExtension> {
//         return std::make_unique<VendorStatus>();
//       }});
//   }  // namespace
//
// The keys are declared for every [nicN] section like a NicBlock's (one owner per key name);
// the maker reads them from c.board / c.section. A maker answering null with an empty error
// leaves the extension out of that port; with an error the run does not start. A file that
// registers an extension is linked whole (the build finds "GigabitPhyExtensionRegistration name").

// One register access as the PHY saw it.
struct GigabitPhyAccess {
  uint32_t address;  // the PHY address of the frame
  uint32_t page;     // the page selected when the access arrived (0 on unpaged PHYs)
  uint32_t reg;      // 0-31
};

// What an extension sees of its PHY. Link, speed and duplex are those of the copper link after
// auto-negotiation settled; the cable keys are the port's [nicN] keys.
class GigabitPhyView {
 public:
  virtual ~GigabitPhyView() = default;
  virtual Machine &machine() = 0;
  virtual Board &board() = 0;
  virtual const std::string &section() const = 0;  // "nic0" ...
  virtual const std::string &personality() const = 0;
  virtual uint32_t id() const = 0;       // with the revision in bits 3:0
  virtual uint32_t address() const = 0;  // phy_addr
  virtual uint32_t page() const = 0;
  virtual uint64_t NowNs() const = 0;    // the virtual clock
  virtual bool LinkUp() = 0;
  virtual uint32_t SpeedMbps() = 0;  // 10, 100, 1000; 0 without link
  virtual bool FullDuplex() = 0;
  virtual uint32_t CableMetres() const = 0;  // [nicN] cable_m
  virtual bool CableReversed() const = 0;    // [nicN] cable_reversed
  virtual bool CableCrossed() const = 0;     // [nicN] cable_crossed
  // A frame through the whole PHY (extensions included), as if it came over MDIC: for an
  // interface that reaches the same PHY some other way. An address nobody answers reads 0xFFFF.
  virtual uint16_t Frame(bool write, uint32_t address, uint32_t reg, uint16_t data) = 0;
  // The default storage of a register 16-31 of a page (registers that "keep what is written").
  virtual uint16_t Stored(uint32_t page, uint32_t reg) = 0;
  virtual void Store(uint32_t page, uint32_t reg, uint16_t value) = 0;
};

class GigabitPhyExtension {
 public:
  virtual ~GigabitPhyExtension() = default;
  // True: handled (a read answers *value). False: the next extension, then the default.
  virtual bool Read(GigabitPhyView &, const GigabitPhyAccess &, uint16_t *) { return false; }
  virtual bool Write(GigabitPhyView &, const GigabitPhyAccess &, uint16_t) { return false; }
  // The PHY came back to its power-on state (power-on, board reset, PHY reset line released).
  virtual void PowerOn(GigabitPhyView &) {}
  // The port's device control register was written (the MAC has applied the write already);
  // an extension driving pins of it may change it.
  virtual void DeviceControlWritten(GigabitPhyView &, NicRegister &) {}
  // False while the PHY is off the MAC's management bus (on another interface, powering up): an
  // MDIC frame then reaches nothing, reads 0xFFFF and ends with the error bit.
  virtual bool OnManagementBus(GigabitPhyView &) { return true; }
  // The modes (link_partner mask form) auto-negotiation may settle on, out of those this PHY and
  // its partner have in common; the best of them wins as usual.
  virtual uint32_t LinkModes(GigabitPhyView &, uint32_t common) { return common; }
};

struct GigabitPhyExtensionContext {
  Board &board;
  Machine &machine;
  const std::string &section;      // "nic0" ...
  unsigned number;                 // N of [nicN]
  unsigned function;               // the port
  NicRegisterFile &file;           // the port's registers
  const std::string &personality;  // [nicN] gigabit
  uint32_t phy_id;                 // with the revision
};

struct GigabitPhyExtensionInfo {
  const char *name;
  int order;                               // ascending: asked first
  uint32_t first_id, last_id;              // identifier range, revision bits ignored
  std::vector<std::string> personalities;  // empty: every personality
  std::vector<NicBlockKey> keys;
  std::function<std::unique_ptr<GigabitPhyExtension>(GigabitPhyExtensionContext &, std::string *error)> make;
};

class GigabitPhyExtensionRegistration {
 public:
  explicit GigabitPhyExtensionRegistration(GigabitPhyExtensionInfo info);
};

// Called by the MAC personality: its device control register was written (`before` the value
// before the write; the port's PHY extensions hear of it too) or is being read (the signal pin).
void GigabitPhyDeviceControlWritten(Machine &machine, unsigned number, unsigned function, NicRegister &ctrl,
                                    uint32_t before);
void GigabitPhyDeviceControlRead(Machine &machine, unsigned number, unsigned function, NicRegister &ctrl);
// Called by the MAC personality on the controller's global reset: every port's PHY powers on again.
void GigabitPhyPowerOnAll(Machine &machine, unsigned number);

struct GigabitPhyLink {
  bool up;
  uint32_t speed_mbps;  // 10, 100, 1000
  bool full_duplex;
};
// The copper link as the port's PHY has it; false without a PHY.
bool GigabitPhyLinkState(Machine &machine, unsigned number, unsigned function, GigabitPhyLink *link);
// How often the port's PHY link has come up or gone down since the board was built; false
// without a PHY. A MAC that latches link changes compares it with what it saw last.
bool GigabitPhyLinkChanges(Machine &machine, unsigned number, unsigned function, uint64_t *changes);
// The port's PHY control register (register 0) as the PHY holds it, without a bus frame; false
// without a PHY. A MAC follows its loopback bit.
bool GigabitPhyControl(Machine &machine, unsigned number, unsigned function, uint16_t *control);
// The link the MAC shows in STATUS for the device control value `ctrl` (see the top of this
// file); false on a controller without the gigabit bus.
bool GigabitPhyMacLink(Machine &machine, unsigned number, unsigned function, uint32_t ctrl, GigabitPhyLink *link);

// Where a port's transmitted frames come back to its receiver, the closest to the MAC first: the
// MAC's loopback, the transceiver's (fiber, serdes), the PHY's (copper), or a loopback plug on a
// linked cable; kNone when they leave the port.
enum class GigabitLoopback : uint32_t { kNone = 0, kMac = 1, kPhy = 2, kTransceiver = 3, kPlug = 4 };
GigabitLoopback GigabitLoopbackLevel(Machine &machine, unsigned number, unsigned function);

// One clause-22 frame to port `function`'s PHY from a controller that carries the frames in a
// register of its own (the queue-pair 10 GbE's MDIO frame register, [nicN] phy_kind = c22): a
// read answers the PHY's value (0xFFFF where no PHY answers), a write the data. False when that
// controller has no gigabit bus.
bool GigabitPhyFrame(Machine &machine, unsigned number, unsigned function, bool write, uint32_t address, uint32_t reg,
                     uint16_t data, uint16_t *answer);

// The frames port `function` of controller `number` has carried since power-on, oldest first;
// false when that controller has no gigabit bus.
bool GigabitPhyFrames(Machine &machine, unsigned number, unsigned function,
                      std::vector<MdioFrame> *frames);

}  // namespace sim
