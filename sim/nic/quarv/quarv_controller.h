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
//   GL 0xB6108  bit 6 the NVM is in normal mode (clear with [nicN] blank_nvm = 1), read-only
//   GL 0xB6110  GLNVM_SRCTL: bits 29:14 word address (kept), bit 30 start (a 1 written starts a
//               read; clears with done), bit 31 done (read-only; set while idle): a read is done
//               kSrReadNs after its start
//   GL 0xB6114  bits 31:16 the word the last read found (read-only)
//   GL 0x881BC  free-running timer: [nicN] nvm_timer_start + 500 ticks per ms, 32 bits
//   0x92400     bit 0 PF software reset: a 1 written starts it, it clears kPfResetNs later; the
//               PF's admin-queue registers are then back at their reset values (rings off) and
//               its NVM ownership ends
//   0x78E8C, 0xB8180, 0x12A500   kept (the steps around a PF reset)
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
//   0x0605 restart link: the link drops and comes back kLinkRestartNs later
//   0x0607 link status: u16 at 16 = 3 turns link events on, 2 off (answer: 1 when on); byte 18
//          [nicN] phy_type, 19 link_speed while up (else 0), 20 bit 0 up, bit 6 media present,
//          21 autonegotiation: bit 0 complete, bits 2 and 3 the partner's symmetric and
//          asymmetric pause ([nicN] partner_pause); link up while [nicN] link_partner is not 0.
//          With events on, every change of the link posts a 0x0607 event with those bytes.
//   0x0701 read NVM, 0x0702 erase, 0x0703 update: byte 16 bit 0 last command, byte 17 module
//          pointer (0: the flat NVM; else the shadow word holding the module's start: a byte
//          offset, or (value & 0x7FFF) x 4096 with bit 15), u16 at 18 the byte length, u32 at 20
//          the byte offset in the module. They need the NVM held by the function (13 otherwise),
//          erase and update with write access (13 otherwise); an erase or update reaching words
//          of [nicN] nvm_read_only answers 1; one already in progress answers 12; a range past the
//          part answers kRetvalBadArgument. A read answers in the buffer at once; an erase or
//          update changes the part nvm_write_us later (sector by sector: read, merge, erase,
//          program) and then posts its completion event (same opcode and parameters).
//
// Faults of [nicN]: fault_aq_no_writeback (the firmware takes no descriptor), fault_aq_retval =
// OPCODE:CODE (that command answers CODE and does nothing else), fault_aq_event_error =
// OPCODE:CODE (those events carry flag bit 2 and retval CODE), fault_aq_bad_head (every head
// register reads 0x3FF), fault_cap_count = N (capability replies claim N elements),
// fault_sr_never_done = N (shadow-RAM reads from the N-th on never finish), fault_pfr_stuck (the
// PF reset bit never clears). fw_trace = 1 writes nicN-aq-trace.txt, one line per command taken:
// "opcode 0x%04X flags 0x%04X datalen %u retval 0x%04X params %08X %08X %08X %08X" (flags,
// datalen and parameters as sent, retval as answered).
// Counters: nicN.aq.commands, nicN.aq.events, nicN.nvm.sr_reads, nicN.nvm.words_written.
#pragma once

#include <cstdint>

namespace sim {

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
                            kRetvalNotOwner = 13;
  static constexpr uint16_t kFillerCapability = 0x00FE;
  // Registers.
  static constexpr uint32_t kNvmGeneral = 0xB6100, kFlashAccess = 0xB6108, kSrControl = 0xB6110, kSrData = 0xB6114;
  static constexpr uint32_t kTimer = 0x881BC, kPfReset = 0x92400;
  static constexpr uint32_t kResetPrepare = 0x78E8C, kResetMode = 0xB8180, kResetDone = 0x12A500;
  // Times.
  static constexpr uint64_t kSrReadNs = 5000;
  static constexpr uint64_t kPfResetNs = 1000000;
  static constexpr uint64_t kLinkRestartNs = 50000000;
  static constexpr uint64_t kNsPerTimerTick = 2000;  // 500 ticks per millisecond
  // The NVM image the board creates.
  static constexpr uint16_t kNvmControlWord = 0x0040, kNvmVersion = 0x0402;
  static constexpr uint32_t kVersionWord = 0x18, kChecksumModuleWord = 0x2F, kChecksumWord = 0x3F;
  static constexpr uint32_t kMacPointerWord = 0x27;
  static constexpr uint32_t kImageMacBlockWord = 0x100, kImageChecksumModule = 0x1000;
  static constexpr uint32_t kChecksumSkipWords = 1024;
  static constexpr uint16_t kChecksumBase = 0xBABA;
};

}  // namespace sim
