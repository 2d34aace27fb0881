// The fast-Ethernet controller of a [nicN] section with family = pelto (and msix_bar = 0: the
// controller has no MSI-X table). Its registers are a 32-byte control block at the start of the
// register space, reached through memory BAR 0 and through the I/O BAR decoded directly (port
// base + n is byte n). Registers of the block:
//
//   0x00 byte 0  status (read-only): bits 7:6 the command unit (0 idle, 1 suspended, 2 active),
//                bits 5:2 the receive unit (0 idle, 2 no resources, 4 ready)
//        byte 1  status/acknowledge: bit 7 a command block completed, bit 5 the command unit
//                left the active state; each 1 written clears its bit
//        byte 2  command: a value written is taken at once and the byte reads 0 again
//                ([nicN] fault_command_stuck = 1: never taken, it keeps reading what was written
//                and does nothing; [nicN] fault_command_late = N: the Nth non-zero command written
//                since power-on is taken only kLateCommandNs later, the byte reading it until then,
//                as a controller busy for a while; a software reset drops it). Counter
//                nicN.scb.commands (every non-zero command written). Bits 7:4 go to the command
//                unit: 1 start at base + general
//                pointer (idle or suspended), 2 resume (suspended only; ignored otherwise),
//                4 load the statistics dump address (base + general pointer), 6 load the unit's
//                base from the general pointer, 7 dump the statistics counters and reset them
//                (below). Bits 2:0 go to the receive unit: 1 start at base + general pointer
//                (ready; counts nicN.ru.starts), 4 abort (idle), 6 load its base. Other values
//                are taken and do nothing. Counter nicN.cu.commands (values with command-unit
//                bits).
//        byte 3  interrupt mask: bit 0 masks every interrupt; the byte is kept
//   0x04 general pointer: kept; the address a command takes
//   0x08 port (write-only), bits 3:0: 0 software reset (the control block's registers, both
//        units and their bases, the dump address and the statistics counters back to their
//        reset state; what the blocks set is forgotten), 2 selective reset (both units idle);
//        others do nothing. Counter nicN.port.resets.
//   0x0C byte 12 flash control: bits 1:0 kept. The controller drives the write line of the
//        parallel flash behind memory BAR 4 ([nicN] flash_bar, parallel_flash_id,
//        parallel_flash_size, flash_image; sim/nic/parallel_flash.cpp): writes reach the part
//        only while bit 0 is set and bit 1 clear.
//        byte 14 EEPROM control: bit 0 SK, bit 1 CS, bit 2 DI drive the Microwire part of
//        [nicN] eeprom_words (64 or 256, eeprom_kind = microwire); bit 3 DO (read-only) is the
//        part's data out, 1 without a part (the pull-up)
//   0x10 MDI control: the gigabit PHY model's management frame (sim/nic/gigabit/gigabit_phy.h):
//        bits 15:0 data, 20:16 register, 25:21 PHY address, 27:26 opcode (01 write, 10 read),
//        28 ready; the PHY at [nicN] phy_addr with [nicN] phy_id and its link keys, fault
//        fault_mdic_never_ready. A 10/100 PHY (pelto_phy.cpp): register 16 bits 1:0 the link's
//        speed and duplex (3 = 100 full); the PHYs 0x00154061 and 0x004DD061 also register 17
//        (bit 10 link, bits 14:13 the same code); 25, 27 and 28 keep what is written.
//   0x18 link change: bit 31 latches every change of the PHY's link (up or down); a 1 written
//        clears it. The other bits read 0.
//   0x1C byte 28 general control: bit 3 holds the PHY in reset (a written 0 -> 1 counts
//        nicN.phy.resets; the PHY powers on afresh once the bit drops); the byte is kept
//        byte 29 general status: reads 0
// The word at 0x14 and the bytes the list leaves out read 0 and drop writes. Configuration dword
// 12 (0x30, the expansion ROM BAR) keeps what is written and decodes nothing.
//
// The command unit walks a list of command blocks in host memory, by bus mastering (PCI command
// bit 2; without it, or where no memory answers, the unit stops idle and counts
// nicN.cu.dma_faults). A block: bytes 0-1 Stat (written by the unit), 2-3 Cmd (bits 2:0 the
// command, bit 14 suspend after it, bit 15 end of list), 4-7 Link (the next block, from the
// unit's base), parameters from byte 8. The unit reaches a block when started on it, resumed
// onto it or after the previous one; kBlockNs later the block completes (a transmit block
// kWireNsPerByte a byte of its frame later still): the unit reads the block as it is then,
// carries the command out, writes Stat = 0xA000 (complete, OK) and counts nicN.cu.blocks; then
// it goes idle after an end-of-list block, suspends after a block with the suspend bit, or
// reaches the block at Link ([nicN] fault_command_unit_never_idle = 1: an end-of-list block never
// completes, the unit staying active on it until a port or software reset). A resume while the
// unit is suspended reaches the block at the suspended block's Link. Commands:
//   0 no operation
//   1 address set-up: the six bytes at 8 become the station address (nicN.cu.address_setups)
//   2 configure: byte 8 bits 5:0 give the number of configuration bytes (22 or 24), kept from
//     byte 8 on (nicN.cu.configures)
//   4 transmit: the frame at byte 16, its length from bytes 12-13 bits 13:0; it is sent
//     (nicN.cu.frames, nicN.tx.frames, statistics counter 0)
//   others complete doing nothing.
//
// A frame sent comes back to the receive unit when configuration byte 10 bits 7:6 are 01 (the
// MAC loops it back), when they are 01 or 11 while the PHY's control register has bit 14 set
// (the PHY loops it back; with 00 the MAC does not listen while it sends), or, leaving on the
// wire, when [nicN] loopback_plug = 1 (a plug that returns every frame). Otherwise it leaves and
// nobody here receives it. The model has no address filter: every frame that comes back is
// taken.
//
// The receive unit fills a list of receive frame descriptors (RFDs) in host memory: bytes 0-1
// Stat, 2-3 Cmd (bit 15 end of list), 4-7 Link (the next RFD, from the unit's base), 12-13 the
// actual count, 14-15 the size of the data area, the data from byte 16. A frame that arrives
// while the unit is ready fills the RFD at hand: its bytes at 16 (as many as the size holds),
// the actual count = the bytes stored | 0x4000, with 0x8000 when the whole frame fitted, then
// Stat = 0xA000; it counts nicN.rx.frames and statistics counter 9. After an end-of-list RFD the
// unit reports no resources; otherwise it moves to the RFD at Link. A frame that arrives while
// the unit is not ready (no resources, idle) is lost: nicN.rx.missed and statistics counter 12.
//
// Statistics: sixteen 32-bit counters (0 frames sent, 9 frames received, 10 CRC errors, 11
// alignment errors, 12 frames lost for want of an RFD; the others stay 0). Command 7 writes them
// to the dump address kDumpNs later, with the completion word 0xA007 at byte 64, and zeroes
// them (nicN.stats.dumps); [nicN] crc_errors (0) are added to counter 10 at every dump.
// [nicN] fault_stats_no_dump = 1: the dump never happens (nothing is written).
// A board reset, slot power or a software reset puts both units idle with base 0.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

struct Pelto {
  static constexpr uint32_t kBlockNs = 5000;
  static constexpr uint32_t kWireNsPerByte = 80;  // 100 Mb/s
  static constexpr uint64_t kDumpNs = 1000000;
  static constexpr uint64_t kLateCommandNs = 1000000;
  static constexpr uint32_t kStatus = 0x00, kGeneralPointer = 0x04, kPort = 0x08, kEepromControl = 0x0C,
                            kMdiControl = 0x10, kLinkChange = 0x18, kGeneralControl = 0x1C;
  static constexpr uint32_t kUnitIdle = 0, kUnitSuspended = 1, kUnitActive = 2;
  static constexpr uint32_t kReceiveIdle = 0, kReceiveNoResources = 2, kReceiveReady = 4;
  static constexpr uint32_t kCounters = 16;
  static constexpr uint32_t kCounterSent = 0, kCounterReceived = 9, kCounterCrc = 10, kCounterAlignment = 11,
                            kCounterMissed = 12;
};

// What the controller of [nicN] `number` (function `function`) holds now.
struct PeltoState {
  uint32_t command_unit = 0;  // Pelto::kUnit*
  uint32_t receive_unit = 0;  // Pelto::kReceive*
  uint32_t command_base = 0, receive_base = 0;
  uint32_t receive_at = 0;     // the RFD at hand
  uint32_t dump_address = 0;   // where statistics go; 0 before a load
  std::vector<uint8_t> configuration;  // the bytes of the last configure block; empty before one
  std::vector<uint8_t> station_address;  // empty before an address set-up
  std::vector<std::vector<uint8_t>> frames;  // sent, oldest first
  uint32_t counters[Pelto::kCounters] = {};  // the statistics counters since the last dump
};
bool PeltoSnapshot(Machine &machine, unsigned number, unsigned function, PeltoState *state);

}  // namespace sim
