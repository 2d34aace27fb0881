// The gigabit controller personality of the simulated network controllers: the MAC core that
// every gigabit family shares, chosen by [nicN] gigabit (text; the PCI IDs stay what [nicN]
// says):
//   none (default)  no gigabit registers
//   first_gen       the oldest register layout (below)
//   early, pci      the current layout
//   pcie            the current layout with the extended configuration control register
//   server          the current layout with 16 more receive addresses
//   flashless       the current layout
//   chipset_lan     the current layout with the extended configuration control register
// Two functions of one controller are two ports: the semaphores are the controller's, every
// other register here is the port's own.
//
// Register map (offsets of the current layout; "kept" means read-write storage)
//   0x0000 CTRL     bit 2 master disable: STATUS bit 19 clears kMasterQuietNs later; bit 26
//                   device reset (self-clearing): every register below back to its power-on
//                   value, receive address 0 loaded from EEPROM words 0-2 when an EEPROM is
//                   fitted, EECD bit 9 set kAutoReadNs later; bit 31 holds the PHY in reset;
//                   the other bits kept
//                   server, flashless: bit 29 resets every port of the controller the same way,
//                   and every port's PHY back to its power-on state
//   0x0008 STATUS   bits 3:2 the function (port) number, bit 19 bus-master requests pending
//                   (server, flashless: bit 20 set by every device reset, a written 1 clears it)
//                   (set while master disable is clear; read-only); bit 0 full duplex, 1 link
//                   up, 7:6 speed (0 10, 1 100, 2 1000): the link the medium shows (gigabit_phy.h);
//                   (pci) bits 15:11 the bus from [nicN] pci_bus (gigabit_pci.h)
//                   (chipset_lan) bit 9 LAN initialisation done: sets kLanInitNs after power-on,
//                   a device reset or the release of the PHY reset; bit 10 PHY reset asserted:
//                   set at power-on and when CTRL bit 31 is asserted (alone or with bit 26);
//                   software clears each by writing it 0. A device reset written with bit 31
//                   resets the PHY too (chipset_lan).
//   0x0010 EECD     bits 2:0 SK, CS, DI driven onto the serial EEPROM (nic_eeprom.h) and bit 3
//                   its DO, while software holds the grant: bit 6 written 1 requests, bit 7
//                   grants at once (first_gen and early: no request/grant, bits 7:6 kept, the
//                   pins always pass); bits 5:4 kept; bit 8 an EEPROM is fitted (not on
//                   chipset_lan); bit 9 the NVM settings load is done (read-only; not on pci);
//                   the part's size and kind: pcie, server, flashless bit 10 16-bit SPI
//                   addresses and bits 14:11 log2(words) - 6; pci bit 13 SPI, bit 10 16-bit SPI
//                   addresses or a 256-word Microwire part, bit 9 a 256-word Microwire part
//   0x0024, 0x5B44, 0x5B48, 0x5B4C  indirect 8-bit registers (0x0024 is the mPHY control on a
//                   chipset_lan or server with [nicN] mphy = 1, see gigabit_phy.h): a write of data |
//                   offset << 8 stores the byte at that offset of the register's 256-byte table;
//                   bit 31 (ready) clears and sets again kEightBitReadyNs later
//   0x0018 CTRL_EXT (early, pci, pcie, server, flashless, chipset_lan; each personality's own
//                   file declares it) bit 13 reloads the settings from the EEPROM at once
//                   (receive address 0 from words 0-2, as after a device reset) and clears itself
//                   (counter nicN.eeprom.reloads); bit 28 the driver-loaded indication, kept
//   0x00C0 ICR      interrupt cause, cleared by reading; bit 2 link status change: set when the
//                   link STATUS shows has come up or gone down since it last showed (the link is
//                   looked at whenever STATUS, EECD or ICR is read)
//   0x00D8 IMC      interrupt mask clear (write-only)
//   0x0100 RCTL, 0x0400 TCTL, 0x0458 AIT, 0x0E00 LEDCTL, 0x5820 MANC, 0x5B00 GCR   kept (MANC's
//                   power-on and reset value on server, flashless: [nicN] manc, gigabit_server.h;
//                   MANC bit 27 is the older parts' driver-loaded indication)
//   0x1000 PBA      packet-buffer allocation: bits 15:0 the receive share in KB (read-write),
//                   bits 31:16 the transmit share (read-only): the buffer is the two halves of
//                   the power-on value [nicN] pba, and a written receive share r leaves total - r
//                   (0 when r is larger) to transmit. Default pba: first_gen, early, pci
//                   0x00100030 (48 KB receive, 16 KB transmit), pcie 0x00140014, server and
//                   flashless 0x00100020, chipset_lan 0x000E0012
//   0x0F00 EXTCNF_CTRL (pcie, chipset_lan; the controller's) bit 5 the software flag: a written
//                   1 sticks unless the firmware holds it, a written 0 frees it, a device reset
//                   clears it; the other bits kept
//   0x2160 FCRTL, 0x2168 FCRTH   flow-control thresholds, kept
//   0x0028 FCAL, 0x002C FCAH, 0x0030 FCT, 0x0170 FCTTV   pause frame address, type, timer: kept
//   0x4000-0x4228   statistics, cleared by reading (server, flashless: but 0x4200-0x421C, the PCS)
//   0x5200 MTA      128 multicast table registers, kept
//   0x5400 RAL/RAH  16 receive addresses, low and high word each, kept
//   0x54E0 RAL/RAH  (server) receive addresses 16-31
//   0x5600 VFTA     128 VLAN filter registers, kept
//   0x5B50 SWSM     (the controller's) bit 0 SMBI: a read that finds it clear sets it, so that
//                   reader owns it; bit 1 SWESMBI: a written 1 sticks unless the firmware holds
//                   it; a written 0 frees each bit; bit 3 (the port's own) the driver-loaded
//                   indication of the pcie parts, kept; (pcie) bit 2 kept, the request that the
//                   firmware run the patch it finds in the EEPROM (gigabit_pcie.h)
// first_gen decodes receive addresses at 0x0040, the multicast table at 0x0200, the VLAN table
// at 0x0600 and the thresholds at 0x0168 (low) and 0x0160 (high); their current offsets are not
// decoded there.
//
// The firmware sees a driver loaded on a port while any of its driver-loaded bits (CTRL_EXT bit
// 28, MANC bit 27, SWSM bit 3) is set: the counter nicN.driver_loaded is the number of such
// ports when the board saves.
// Configuration: [nicN] power_state (0-3) is the power state (bits 1:0 of the power-management
// capability's control/status) every function starts in.
// Keys of [nicN]: gigabit, pba, power_state, and the faults (0 off, 1 on)
//   fault_auto_read_never_done   EECD bit 9 never sets after a reset
//   fault_master_pending         STATUS bit 19 never clears
//   fault_smbi_stuck             SMBI reads set whatever happens
//   fault_swesmbi_held           the firmware holds SWESMBI: a written 1 does not stick
//   fault_swflag_held            the firmware holds the software flag: bit 5 reads set
//   fault_swflag_refused         a 1 written to the software flag never sticks (bit 5 reads clear)
//   fault_8bit_ctrl_never_ready  the indirect 8-bit registers never show ready
//   fault_eeprom_grant_never     an EECD request is never granted
//   fault_lan_init_never_done    (chipset_lan) STATUS bit 9 never sets after a reset
//   smbi_held                    SMBI is set at power-on (a driver died holding it) and reads
//                                set until software writes it 0
// flashless adds EECD bits 19, 23 and 26 and its own registers: gigabit_flashless.h.
// pcie with [nicN] nvm_flash = 1 (keys of gigabit_pcie.h) adds to EECD: bits 16:15 read 11 (the
// NVM is a flash behind the controller), bit 19 written 1 commits the words software wrote to the
// flash (the board file) and clears kFlashUpdateNs later (never with
// fault_flash_update_never_done), bit 20 kept (1 at reset).
// Counters: nicN.mac.resets (device resets), nicN.phy.resets (PHY reset asserted).
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

class Machine;

struct GigabitMac {
  static constexpr uint64_t kMasterQuietNs = 50000;
  static constexpr uint64_t kAutoReadNs = 5000000;
  static constexpr uint64_t kEightBitReadyNs = 10000;
  static constexpr uint64_t kFlashUpdateNs = 3000000;
  static constexpr uint64_t kLanInitNs = 1000000;
  static constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kEecd = 0x0010, kIcr = 0x00C0, kImc = 0x00D8;
  static constexpr uint32_t kRctl = 0x0100, kTctl = 0x0400, kAit = 0x0458, kLedctl = 0x0E00;
  static constexpr uint32_t kExtcnfCtrl = 0x0F00, kManc = 0x5820, kGcr = 0x5B00, kSwsm = 0x5B50;
  static constexpr uint32_t kEightBitRegisters[4] = {0x0024, 0x5B44, 0x5B48, 0x5B4C};
  static constexpr uint32_t kMphyControl = 0x0024;
  static constexpr uint32_t kStatisticsFirst = 0x4000, kStatisticsLast = 0x4228;
  static constexpr uint32_t kFcal = 0x0028, kFcah = 0x002C, kFct = 0x0030, kFcttv = 0x0170;
  static constexpr uint32_t kPcsFirst = 0x4200, kPcsLast = 0x421C;  // server, flashless
  static constexpr uint32_t kReceiveAddressEntries = 16;
  static constexpr uint32_t kCtrlExt = 0x0018, kPba = 0x1000;
  static constexpr uint32_t kCtrlExtReload = 1u << 13, kCtrlExtDriverLoaded = 1u << 28;
  static constexpr uint32_t kMancDriverLoaded = 1u << 27, kSwsmDriverLoaded = 1u << 3;
  static constexpr uint32_t kSwsmPatchRequest = 1u << 2;  // pcie
  static constexpr uint32_t kMaxPowerState = 3;
};

class NicRegister;
class NicRegisterFile;
struct NicWrite;

// What a port's CTRL_EXT does beside keeping its bits, for the block that declares the register
// on `file` (a port of controller `number`): called from its write hook after the access rules.
void GigabitMacExtendedControlWritten(Machine &machine, unsigned number, NicRegisterFile &file, NicRegister &ctrl_ext,
                                      const NicWrite &w);

// The controller's SWSM bits as software would read them, without the read taking SMBI.
uint32_t GigabitMacSemaphore(Machine &machine, unsigned number);

// Calls listener with the port's function number after each device reset (CTRL bit 26) of
// controller `number`, for blocks of the same controller that keep state past their registers.
void GigabitMacOnDeviceReset(Machine &machine, unsigned number, std::function<void(unsigned function)> listener);
// Calls listener after every software write of a port's device control register that is not a
// device reset (the value before and after), for blocks that watch its pins.
void GigabitMacOnControlWritten(Machine &machine, unsigned number,
                                std::function<void(unsigned function, uint32_t before, uint32_t after)> listener);
// A software write to a receive-address register (low or high word) at `offset` for which
// `locked` answers true leaves the register as it was: entries the firmware holds.
void GigabitMacLockReceiveAddresses(Machine &machine, unsigned number,
                                    std::function<bool(unsigned function, uint32_t offset)> locked);

}  // namespace sim
