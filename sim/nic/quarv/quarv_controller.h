// The simulated 40 GbE controller ([nicN] quarv = 1): every function of the controller is a
// physical function (PF number = function number; the PCI IDs stay [nicN]'s), driven by its
// firmware through admin queues, with its NVM in a serial flash part that the firmware owns and
// the shadow-RAM registers show.
//
// PCI: BAR 0/1 64-bit, 32 MB, at [nicN] register_bar + f x 32 MB (register_bar 32 MB aligned,
// else the board does not power on); the MSI-X BAR 32 KB where [nicN] msix_bar puts it.
//
// Register map ("kept": read-write storage; "GL": the device's own register, the same in every
// function)
//   Admin queues: three register sets, each a send ring (commands) and a receive ring (events):
//                         PF primary        PF alternate      VF (on virtual functions)
//     send base high      0x80100           0x80140           0x7800     kept
//     send base low       0x80000           0x80040           0x7C00     kept
//     send length         0x80200           0x80240           0x6800
//     send head           0x80300           0x80340           0x6400
//     send tail           0x80400           0x80440           0x8400
//     receive base high   0x80180           0x801C0           0x6000     kept
//     receive base low    0x80080           0x800C0           0x6C00     kept
//     receive length      0x80280           0x802C0           0x8000
//     receive head        0x80380           0x803C0           0x7400
//     receive tail        0x80480           0x804C0           0x7000
//   length: bits 9:0 the ring's entries, bit 31 on. A ring runs while bit 31 is set; turning it
//   on starts it empty (head and tail 0), turning it off stops it where it is.
//   head: bits 9:0, read-only (the firmware moves it). tail: bits 9:0, kept.
//   Send ring: fw_latency_us after a tail write the firmware takes every descriptor from head up
//   to tail: it reads the 32 bytes and, with flag 0x1000 (buffer), datalen bytes at the
//   descriptor's address (bytes 24-31); runs the command; writes back the descriptor with flags
//   bits 0-1 set (bit 2 too when retval is not 0), retval and the results, and the buffer when the
//   command answers in it; then moves head past it. Unserved opcodes complete with retval 0 and
//   the descriptor as sent.
//   Receive ring: the slots from head up to (not including) tail are posted: the firmware writes
//   an event into the slot at head (flags bits 0-1 set with the slot's buffer flags, bit 2 with an
//   error retval; opcode; datalen at most the slot's; the message into the slot's buffer) and
//   moves head. Events wait while no slot is posted.
//   GL 0xB6100  bits 7:5 shadow-RAM size code ([nicN] sr_size_code), read-only
//   GL 0xB6108  bit 6 the NVM is in normal mode (clear with [nicN] blank_nvm = 1), read-only;
//               the part's pins, the host's access and the whole-part erase: quarv_flash.h
//   GL 0xB6104, 0xBE484, 0xB6120-0xB6128 and the flash window in BAR 0: quarv_flash.h
//   GL 0xB6110  GLNVM_SRCTL: bits 28:14 word address (kept), bit 30 start (a 1 written starts a
//               read; clears with done), bit 31 done (read-only; set while idle): a read is done
//               kSrReadNs after its start. In blank mode a start with bit 29 writes the word of
//               0xB6114 bits 15:0 to the word address instead (into the part, its sector merged),
//               done 10 us later; a start while busy is dropped
//   GL 0xB6114  bits 31:16 the word the last read found (read-only); bits 15:0 kept
//   GL 0x881BC  free-running timer: [nicN] nvm_timer_start + 500 ticks per ms, 32 bits
//   0x92400     bit 0 PF software reset: a 1 written starts it, it clears kPfResetNs later; the
//               PF's admin-queue registers are then back at their reset values (rings off) and
//               its NVM ownership ends
//               (counter nicN.resets.pf)
//   0x78E8C, 0xB8180, 0x12A500   kept (the steps around a PF reset)
//   GL 0xB6100  bits 0 and 25: the NVM's autoload is done (both clear with [nicN] fault_autoload)
//   GL 0xB8190  GLGEN_RTRIG: bit 0 core reset, bit 1 global reset (a 1 written starts it, global
//               wins; read set while it runs). At the trigger every admin-queue length register
//               of every function reads 0 (rings off, events dropped), the firmware forgets what
//               it was told (NVM ownership, port addresses written, link events, filters; the
//               alternate RAM stays) and a shadow-RAM read in progress is lost
//               (counters nicN.resets.core, nicN.resets.global)
//   GL 0xB8188  GLGEN_RSTAT bits 1:0: the trigger bits of the reset in progress for [nicN]
//               reset_ms (500) after the trigger, then 0 (never with fault_reset_stuck)
//   GL 0xB6008  GLNVM_ULD bit 3: the core is done; clear from a trigger until core_reset_ms (200)
//               later (for ever with fault_core_reset_never_done); set at power-on
//   GL 0x442F0, 0xAE080, 0x246280, and 0xC0800/0xC0C00/0xC0B00 + 4 x pf (16 each)   kept
//   GL 0xC20D0  bits 15:0 [nicN] fcoe_filters_max (4096); GL 0xC2048 bits 25:0 hash_capacity
//               (0x10000): the filter capacities, read-only
//   GL 0x1C0AB4 bits 4:0 [nicN] pf_count (the number of functions); GL 0xBE4C0 bit 1 mfp_mode
//   0x1C0400    PFLAN_QALLOC: bits 10:0 the PF's first queue (pf x queues), bits 26:16 its last
//               (first + queues - 1); 0 with queues = 0; read-only
//   0x1C0480    bits 1:0 the PF's port (its number), read-only
//   0x1C0AC0, 0x256CE0, 0xB81A0   kept (filter control, transmit enable, PF reset control)
//   0xB8080, 0x6B400   kept (wake-up control, wake-up filters)
//   0x6B600     wake-up status, write 1 to clear: [nicN] wake_status at power-on (what woke the board)
//   0x245980, 0x269BA4, 0x245700, and 0x206000 + 4v (VSI v, 0 to 383)   kept (the FCoE receive
//               unit, queue context, classifier and each VSI's FCoE enable)
// The alternate send ring's length register (0x80240) reads bit 31 set from power-on with
// [nicN] tools_aq_busy = 1: another tool runs that ring.
// There is no bit-banged flash port at 0x1201C.
//
// The shadow RAM is the first 512 x 2^sr_size_code words of the NVM (little-endian words of the
// flash part: [nicN] spi_flash_jedec_id, 0xEF4015 when 0, spi_flash_size, flash_image). A
// missing flash_image is created as a minimal valid NVM: word 0 kNvmControlWord, word 0x18
// kNvmVersion, word 0x2F the checksum pointer kChecksumModuleWord, word kMacPointerWord the byte
// offset of a block of four port addresses (mac_addr + n, 3 words each, low byte first), the
// other pointer words 0xFFFF, word 0x3F the checksum (0xBABA minus the 16-bit sum of the shadow
// RAM without word 0x3F and the 1024 words the checksum pointer names).
//
// Firmware commands (bytes are descriptor bytes; u16 and u32 little-endian):
//   0x0001 version: u16 at 24, 26 = [nicN] fw_version major, minor; 28, 30 = fw_api
//   0x0008 request resource (u16 at 16 the resource, at 18 the access: 1 read, 2 write), the
//          NVM (resource 1): granted to the function for fw_nvm_timeout_ms (u32 at 20 = that
//          time); held by another owner: retval 12 and its remaining milliseconds at 20. For
//          fw_nvm_owner_ms after power-on another owner holds it. A grant ends by itself when
//          its time is up. Other resources: granted, 0 ms.
//   0x0009 release resource: the owner gives the NVM back; anyone else gets retval 13
//   0x000A / 0x000B capabilities: elements of 32 bytes (u16 ID, u32 number at 4, logical ID at
//          8, physical ID at 12): 0x41 and 0x42 receive/transmit queues ([nicN] queues, base
//          pf x queues; the device list: queues x functions, base 0) unless fw_reports_queues =
//          0, 0x63 the MDIO port (number 1, physical ID [nicN] mdio_port, unset: the PF), then
//          [nicN] cap_extra filler elements of ID kFillerCapability. u32 at 20 = the element
//          count, datalen = count x 32. A buffer shorter than that: retval kRetvalNoMemory,
//          datalen = the length needed, the buffer untouched.
//   0x0106 port address: read: bytes 20-25 = the port's address ([nicN] mac_addr + pf, unless
//          a write changed it); write (u16 at 16 bit 15): bytes 20-25 become the port's address
//   0x0600 PHY capabilities: the 532-byte buffer gets u32 at 0 = 1 << phy_type, byte 4 the speeds
//          the port offers (kOwnSpeeds: 0x2 100 Mb/s, 0x4 1, 0x8 10, 0x10 40 Gb/s); a buffer
//          under 532 bytes: kRetvalNoMemory
//   0x0601 PHY configuration: byte 20 the speeds asked for (0: all the port offers), byte 21
//          the abilities; the link drops and comes back [nicN] link_up_ms (1000) later at the
//          best speed the port, the request and the partner ([nicN] partner_speeds, 0x1E when
//          unset) share, speed code 1-4 for 0x2-0x10; none shared: it stays down
//   0x0605 restart link: the link drops and comes back link_up_ms later
//   0x0618 loopback: u16 at 16 the loopback bits (kept); while any is set the link is up
//          without a partner
//   0x0252 add / 0x0253 remove VLAN filters: u16 at 16 the count, u16 at 18 the VSI's SEID with
//          bit 15; count x 8-byte entries (u16 at 0 the VLAN ID; VLAN 0 changes nothing). A VSI
//          holding VLANs drops tagged frames of other VLANs. Bad SEID or a short buffer:
//          kRetvalBadArgument
//   0x0254 promiscuous flags: u16 at 16 the flags, 18 the bits they set, 20 the VSI's SEID (0:
//          the caller's own VSI); flag 0x1 takes frames of every address
//   0x0607 link status: u16 at 16 = 3 turns link events on, 2 off (answer: 1 when on); byte 18
//          [nicN] phy_type, 19 link_speed while up (else 0), 20 bit 0 up, bit 5 the partner's
//          symmetric pause while up, bit 6 media present,
//          21 autonegotiation: bit 0 complete, bits 2 and 3 the partner's symmetric and
//          asymmetric pause ([nicN] partner_pause); link up while [nicN] link_partner is not 0.
//          With events on, every change of the link posts a 0x0607 event with those bytes.
//   0x0200 switch configuration: the buffer gets a 16-byte header (u16 at 0 the elements
//          reported, at 2 the total; [nicN] fault_switch_count = N claims N in both) and 16-byte
//          elements (byte 0 type, u16 at 2 SEID, 4 uplink, 6 downlink): the MAC (type 1, SEID 2,
//          downlink 16 + pf), the PF (type 2, SEID 16 + pf, uplink 512 + pf, downlink 2) and its
//          VSI (type 19, SEID 512 + pf, uplink 16 + pf); a buffer under 64 bytes: kRetvalNoMemory
//   0x0212 VSI parameters: u16 at 16 a VSI's SEID (512 + p); the 128-byte buffer gets its block,
//          zero but for the queue-set handle 0x100 + p in the u16 at 0x60; u16 at 16 = the SEID,
//          18 = p. Another SEID: kRetvalBadArgument; a buffer under 128 bytes: kRetvalNoMemory
//   0x0250 add / 0x0251 remove MAC/VLAN filters: u16 at 16 the count, u16 at 18 the VSI's SEID
//          with bit 15; count x 16-byte elements (bytes 0-5 the address, u16 at 6 the VLAN).
//          Kept per VSI, an address and VLAN once; more than kMaxFilters: kRetvalNoSpace and
//          nothing added. Removing one the VSI does not hold changes nothing. A SEID without
//          bit 15 or of no VSI, or a buffer short of the count: kRetvalBadArgument
//   0x0900 write alternate RAM: u32 at 16 address, 20 value, 24 a second address (0xFFFFFFFF
//          none), 28 its value; 0x0901 block write: u32 at 16 address, 20 dword count, the
//          dwords in the buffer; 0x0902 read: address at 16 answers at 20, a second address at
//          24 at 28; 0x0903 block read into the buffer. The RAM is kAlternateRamDwords dwords
//          per controller, zero at power-on and kept across core and global resets; an address
//          beyond it: kRetvalBadArgument and nothing done
//   0x0904 alternate write done: the firmware takes the structure in (counter
//          nicN.altram.latches)
//   0x0701 read NVM, 0x0702 erase, 0x0703 update: byte 16 bit 0 last command, byte 17 module
//          pointer (0: the flat NVM; else the shadow word holding the module's start: a byte
//          offset, or (value & 0x7FFF) x 4096 with bit 15), u16 at 18 the byte length, u32 at 20
//          the byte offset in the module. They need the NVM held by the function (13 otherwise),
//          erase and update with write access (13 otherwise); an erase or update reaching words
//          of [nicN] nvm_read_only or nvm_ro_words answers 1; one already in progress answers 12;
//          a range past the part answers kRetvalBadArgument. A read answers in the buffer at
//          once; an erase or update changes the part nvm_write_us later and then posts its
//          completion event (same opcode and parameters; none with fault_nvm_no_event). In the
//          flat NVM (pointer 0, the shadow RAM's home) the firmware keeps what is around the
//          range: sector by sector it reads, merges, erases and programs. Through a module
//          pointer it acts as the part does: an erase's length counts 4 KB sectors, each erased
//          whole, and an update is a plain program that only clears bits, so an update without
//          its erase shows.
//
// Faults of [nicN]: fault_aq_no_writeback (the firmware takes no descriptor), fault_aq_retval =
// OPCODE:CODE (that command answers CODE and does nothing else), fault_aq_event_error =
// OPCODE:CODE (those events carry flag bit 2 and retval CODE), fault_aq_bad_head (every head
// register reads 0x3FF), fault_cap_count = N (capability replies claim N elements),
// fault_sr_never_done = N (shadow-RAM reads from the N-th on never finish), fault_pfr_stuck (the
// PF reset bit never clears), fault_autoload, fault_reset_stuck, fault_core_reset_never_done
// and fault_switch_count = N (above). fw_trace = 1 writes nicN-aq-trace.txt, one line per command taken:
// "opcode 0x%04X flags 0x%04X datalen %u retval 0x%04X params %08X %08X %08X %08X" (flags,
// datalen and parameters as sent, retval as answered).
// Counters: nicN.aq.commands, nicN.aq.events, nicN.nvm.sr_reads, nicN.nvm.words_written,
// nicN.nvm.update_commands, nicN.nvm.erase_commands, nicN.flash.bytes.programmed and
// nicN.flash.bytes.erased (what the part did, whoever asked),
// nicN.resets.pf, .core, .global, nicN.altram.latches. QuarvSnapshot (below) shows the filters
// and the alternate RAM.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class Machine;

struct QuarvController {
  static constexpr uint64_t kRegisterSize = 32ull << 20;
  static constexpr uint32_t kMsixSize = 32 * 1024;
  // Descriptor flags the firmware sets and reads.
  static constexpr uint16_t kFlagDone = 0x0001, kFlagComplete = 0x0002, kFlagError = 0x0004;
  static constexpr uint16_t kFlagLargeBuffer = 0x0200, kFlagRead = 0x0400, kFlagBuffer = 0x1000;
  static constexpr uint32_t kDescriptorBytes = 32;
  static constexpr uint32_t kIndexMask = 0x3FF;
  static constexpr uint32_t kLengthEnable = 0x80000000u;
  // Firmware return codes.
  static constexpr uint16_t kRetvalReadOnly = 1, kRetvalBadArgument = 14, kRetvalNoMemory = 9, kRetvalBusy = 12,
                            kRetvalNotOwner = 13, kRetvalNoSpace = 16;
  static constexpr uint16_t kFillerCapability = 0x00FE;
  static constexpr uint16_t kUnicastPromiscuous = 0x1;
  // Speed bits of the PHY configuration and capabilities: 100 Mb/s, 1, 10 and 40 Gb/s.
  static constexpr uint8_t kOwnSpeeds = 0x1E;
  // Registers.
  static constexpr uint32_t kNvmGeneral = 0xB6100, kFlashAccess = 0xB6108, kSrControl = 0xB6110, kSrData = 0xB6114;
  static constexpr uint32_t kTimer = 0x881BC, kPfReset = 0x92400;
  static constexpr uint32_t kResetPrepare = 0x78E8C, kResetMode = 0xB8180, kResetDone = 0x12A500;
  static constexpr uint32_t kResetTrigger = 0xB8190, kResetStatus = 0xB8188, kNvmLoadStatus = 0xB6008;
  static constexpr uint32_t kResetCore = 1, kResetGlobal = 2;
  static constexpr uint32_t kHwConfigA = 0x442F0, kHwConfigB = 0xAE080, kHwConfigDone = 0x246280;
  static constexpr uint32_t kPfFunctionId = 0xC0800, kPfQueueOwner = 0xC0C00, kPfEnable = 0xC0B00, kPfSlots = 16;
  static constexpr uint32_t kFilterCapacityA = 0xC20D0, kFilterCapacityB = 0xC2048;
  static constexpr uint32_t kPfCount = 0x1C0AB4, kMfpMode = 0xBE4C0;
  static constexpr uint32_t kQueueAlloc = 0x1C0400, kPortNumber = 0x1C0480, kFilterControl = 0x1C0AC0;
  static constexpr uint32_t kTransmitEnable = 0x256CE0, kPfResetControl = 0xB81A0;
  static constexpr uint32_t kWakeUpControl = 0xB8080, kWakeUpFilter = 0x6B400, kWakeUpStatus = 0x6B600;
  static constexpr uint32_t kFcoeReceiveUnit = 0x245980, kFcoeQueueContext = 0x269BA4, kFcoeClassifier = 0x245700;
  static constexpr uint32_t kVsiFcoeEnable = 0x206000, kVsis = 384;
  static constexpr uint32_t kAutoloadDone = 0x1, kAutoloadComplete = 0x2000000;
  // Switch elements and filters.
  static constexpr uint16_t kMacSeid = 2, kPfSeidBase = 16, kVsiSeidBase = 512, kQueueSetBase = 0x100;
  static constexpr uint32_t kVsiBlockBytes = 128, kQueueSetHandleAt = 0x60;
  static constexpr uint32_t kMaxFilters = 64;
  static constexpr uint32_t kAlternateRamDwords = 2048;
  // Times.
  static constexpr uint64_t kSrReadNs = 5000;
  static constexpr uint64_t kPfResetNs = 1000000;
  static constexpr uint64_t kNsPerTimerTick = 2000;  // 500 ticks per millisecond
  // The NVM image the board creates.
  static constexpr uint16_t kNvmControlWord = 0x0040, kNvmVersion = 0x0402;
  static constexpr uint32_t kVersionWord = 0x18, kChecksumModuleWord = 0x2F, kChecksumWord = 0x3F;
  static constexpr uint32_t kMacPointerWord = 0x27;
  static constexpr uint32_t kImageMacBlockWord = 0x100, kImageChecksumModule = 0x1000;
  static constexpr uint32_t kChecksumSkipWords = 1024;
  static constexpr uint16_t kChecksumBase = 0xBABA;
};

// What the firmware of [nicN] `number` keeps now: each VSI's MAC/VLAN filters (by SEID: address
// as a 48-bit number, VLAN) and the alternate RAM.
struct QuarvFilter {
  uint64_t address = 0;
  uint16_t vlan = 0;
  bool operator==(const QuarvFilter &other) const { return address == other.address && vlan == other.vlan; }
};
struct QuarvState {
  std::map<uint16_t, std::vector<QuarvFilter>> filters;
  std::vector<uint32_t> alternate_ram;
};
bool QuarvSnapshot(Machine &machine, unsigned number, QuarvState *state);

}  // namespace sim
