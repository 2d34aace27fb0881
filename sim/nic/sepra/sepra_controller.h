// The queue-pair 10 GbE controller ([nicN] family = sepra): up to four functions, one per port,
// each with its own register file; what the functions share (the EEPROM part, the flash
// controller and its part, the global control word, the indirect register space) is one per
// controller.
//
// Direct registers, on every function:
//   0x20 EECMD   bits 0-15 word offset (read-write); bit 16 read request, bit 17 write request:
//                a 1 written starts the request, which reads 1 until the part has done it
//                (NicEeprom::kReadNs for a read, kWriteNs for a write, in virtual time). The part
//                does one request at a time: one written while another runs is dropped. A write
//                with both bits is a write. A word beyond the part answers the word modulo its
//                size, as the part does.
//   0x24 EEDATA  bits 0-15: the word a write request takes; a read request's word lands here when
//                the request is done.
//   0x28 FLCMD   write: bits 24-31 an opcode, bits 0-23 a byte address. The controller takes
//                0x01 (status write of FLDATA's low byte), 0x02 (page program of FLDATA's 4
//                bytes, low byte first, at the address), 0x05 (status read into FLDATA), 0x06
//                (write enable), 0x0B (fast read of the dword the address falls in, the
//                address's low two bits ignored, into FLDATA, low byte first), 0xC7 (chip erase) and 0xD8 (block erase at
//                the address); any other opcode is refused (counted, nothing sent). Each opcode
//                taken is one frame on the part's pins.
//                read: bit 0 busy while a frame runs (kSerialClockNs a clock); bits 1-2 read 01
//                while the part is unprotected, 10 while any block-protection bit is set.
//                A command written while a frame runs is dropped. A frame's answer reaches FLDATA
//                when the frame ends.
//   0x2C FLDATA  read-write, one word for the controller.
//   0x30 GLCTL   global control: read-write, one word for the controller.
//   0x40 QPDB    doorbell, write-only: bits 0-17 a QP ID of this function's port, bit 23 the send
//                queue (clear: the receive queue), bits 24-31 a count. The control QP (ID = the
//                port, send queue) carries out its next count control WQEs; a NIC QP's send queue
//                sends its next count send WQEs; its receive queue gets count more receive WQEs.
//                A doorbell for a QP the port does not have counts nicN.qp.unknown_doorbells.
//                Without bus mastering (PCI command bit 2) nothing is read: nicN.dma.faults.
//   0x44 CQCRED  write-only: bits 0-14 a CQ ID, bits 16-28 a count of entries the host gives
//                back; taken only with bit 29 set.
//   0x50 + 8w    INDADDR w (w 0-3): read-write, the indirect register window w reaches
//   0x54 + 8w    INDDATA w: reads and writes the indirect register INDADDR w names
// Indirect registers (one space for the controller, 32-bit addresses):
//   0xA0         reads 0x80 until 0x5004 is written 0x10001, then 0; writes leave it. A board
//                reset brings 0x80 back.
//   0x2808 + 0x200 * port  PCS control; a 1 then a 0 in bit 0 is a MAC reset of that port
//   0x00 + 8 * port, 0x04 + 8 * port  low and high half of the port's control QP context address,
//                kept; writing the low half hands the control QP over: the controller reads the
//                16-byte context (its ring's address at byte 8) and its WQEs from slot 0 on, and
//                sets bit 8 of the queue status kControlQpReadyNs later
//                ([nicN] fault_cqp_never_ready = 1: never).
//   0x40 + 8 * port  queue status, read-only: bit 8 control QP ready, bit 9 control CQ (the CQ
//                whose ID is the port) created ([nicN] fault_ccq_never_ready = 1: never), bit 11
//                event queue created
//   0x2100-0x2188 + 0x200 * port  the port's counters, read-only, each read answering the count
//                since the previous read: 0x2100/0x2104 bytes sent, 0x2108/0x210C frames sent,
//                0x213C/0x2140 bytes received, 0x2144/0x2148 frames received (low/high halves of
//                one count: the low read takes it, the high read answers its high half); the
//                others read 0
//   0x6010       kept; frames reach a port only while its bit (1 << port) is set, else they are
//                counted in nicN.rx.filtered
//   any other    keeps what was written (0 until then); a board reset clears the space.
//
// Control WQEs (64 bytes: header at 0, bits 0-5 the opcode; object word at 4; bus address at 24;
// completion context at 32), each answered by a control CQE in the control CQ:
//   3  create CQ: ID = object word bits 0-14, entries = header bits 16-31, ring at the bus
//      address, its events carry the completion context (bits 0-62); the control CQ (ID = the
//      port) has 32-byte entries, the others 16-byte ones. A CQ starts without credit.
//   5  destroy CQ (same ID)
//   22 create event queue: ring at the bus address, object word entries of 8 bytes
//   24 destroy event queue
//   0  create QP: ID = object word; the 24-byte QP context at the bus address gives the send ring
//      (byte 8) and the receive ring (byte 16), 32 WQEs of 64 bytes each; its completions go to
//      the CQ of its own ID
//   2  destroy QP (ID = object word); the port's frames waiting for it are dropped
//   Another opcode, a CQ or event queue of 0 entries: nothing done, status 1.
// Control CQE (32 bytes): completion context at 8, QP ID (the control QP's, the port) at 20, status
// at 24 (0 done; 1 with [nicN] fault_control_cqe_error = 1), flags at 28: opcode | 0x100 |
// 0x80000000. An entry is written at the CQ's next slot only while it has credit (each entry
// written takes one; CQCRED gives them back), else it is lost and counted in nicN.cq.overflows.
// Each entry written is followed, once the port has an event queue, by an event: 8 bytes at the
// queue's next slot, the CQ's completion context | 1 << 63, written whatever the slot holds
// ([nicN] fault_no_events = 1: never).
// Send WQE (64 bytes): flags at 0 (bit 31 asks for a completion), frame length at 4, buffer at 24.
// The frame is read from the buffer and sent (nicN.tx.frames); [nicN] loopback_plug = 1 brings
// every frame sent back to the same port. A frame of length 0 or above kMaxFrameBytes is not sent
// (error code 1). [nicN] fault_tx_stuck = 1: send WQEs are taken and never done (no frame, no
// completion). Receive WQE: buffer length at 0, buffer at 8. A frame that reaches the port waits in
// its receive buffer (kReceiveBufferBytes; a frame that does not fit is dropped:
// nicN.rx.overruns) until the port's first QP has a receive WQE, then fills it (nicN.rx.frames); a
// frame longer than the WQE's buffer is dropped with error code 1. NIC CQE (16 bytes): at 12 the
// byte count (bits 0-15), error code (16-23), bit 24 for a send, bit 31 valid.
//
// Keys of [nicN]: family = sepra joins this block; functions 1 to 4. The EEPROM part is the
// board's ([nicN] eeprom_words, eeprom_image, fault_eeprom_never_done: a request never ends, its
// bit stays 1, nothing is written); the serial flash part is the board's too (spi_flash_jedec_id,
// spi_flash_size, spi_flash_protected, flash_image, fault_spi_stuck_busy), reached only through
// FLCMD. fault_flash_cmd_stuck = N (0 none): the N-th command the controller takes never ends;
// bit 0 of FLCMD stays 1 from then on and the frame is never sent. The queue engine's keys
// (loopback_plug, fault_cqp_never_ready, fault_ccq_never_ready, fault_control_cqe_error,
// fault_no_events, fault_tx_stuck) are told above. Queues, waiting frames and counts belong to
// each port: a reset of its function forgets them, a board reset those of every port.
// Counters: nicN.eeprom.read, nicN.eeprom.write (words), nicN.spi.frames,
// nicN.flash.bytes.programmed, nicN.flash.bytes.erased (the part's), nicN.flash.refused_opcodes,
// nicN.indirect.reads, nicN.indirect.writes, nicN.mac.resets; the queue engine's
// nicN.qp.control_wqes, nicN.qp.send_wqes, nicN.qp.receive_credits (receive WQEs given),
// nicN.cq.entries, nicN.cq.overflows, nicN.events, nicN.tx.frames, nicN.rx.frames,
// nicN.rx.filtered, nicN.rx.overruns, nicN.qp.unknown_doorbells, nicN.dma.faults.
#pragma once

#include <cstdint>

namespace sim {

struct Sepra {
  static constexpr uint32_t kMaxFunctions = 4;

  static constexpr uint32_t kEepromCommand = 0x20;
  static constexpr uint32_t kEepromData = 0x24;
  static constexpr uint32_t kFlashCommand = 0x28;
  static constexpr uint32_t kFlashData = 0x2C;
  static constexpr uint32_t kGlobalControl = 0x30;
  static constexpr uint32_t kIndirectAddress = 0x50;
  static constexpr uint32_t kIndirectData = 0x54;
  static constexpr uint32_t kIndirectWindows = 4;
  static constexpr uint32_t kIndirectStride = 8;

  static constexpr uint32_t kEepromRead = 1u << 16;
  static constexpr uint32_t kEepromWrite = 1u << 17;
  static constexpr uint32_t kFlashBusy = 1u << 0;
  static constexpr uint32_t kFlashWriteReady = 1u << 1;
  static constexpr uint32_t kFlashProtected = 1u << 2;
  static constexpr uint32_t kOpcodeShift = 24;

  static constexpr uint32_t kInitStatus = 0xA0;
  static constexpr uint32_t kInitNeeded = 0x80;
  static constexpr uint32_t kInitStart = 0x5004;
  static constexpr uint32_t kInitStartValue = 0x10001;
  static constexpr uint32_t kPcsControl = 0x2808;
  static constexpr uint32_t kPortStride = 0x200;
  static constexpr uint32_t kPcsReset = 1u << 0;

  // The controller's serial clock: 50 MHz, the part's read clock.
  static constexpr uint64_t kSerialClockNs = 20;

  // The queue engine.
  static constexpr uint32_t kDoorbell = 0x40;
  static constexpr uint32_t kCqCredit = 0x44;
  static constexpr uint32_t kDoorbellQpMask = 0x3FFFF;
  static constexpr uint32_t kDoorbellSendQueue = 1u << 23;
  static constexpr uint32_t kDoorbellCountShift = 24;
  static constexpr uint32_t kCreditCqMask = 0x7FFF;
  static constexpr uint32_t kCreditCountShift = 16;
  static constexpr uint32_t kCreditCountMask = 0x1FFF;
  static constexpr uint32_t kCreditTaken = 1u << 29;
  static constexpr uint32_t kControlQpLow = 0x00;
  static constexpr uint32_t kControlQpHigh = 0x04;
  static constexpr uint32_t kQueueStatus = 0x40;
  static constexpr uint32_t kQueueStride = 8;
  static constexpr uint32_t kControlQpReady = 1u << 8;
  static constexpr uint32_t kControlCqReady = 1u << 9;
  static constexpr uint32_t kEventQueueReady = 1u << 11;
  static constexpr uint64_t kControlQpReadyNs = 1000000;
  static constexpr uint32_t kPortBlock = 0x2000;
  static constexpr uint32_t kCountersFirst = 0x100;
  static constexpr uint32_t kCountersLast = 0x188;
  static constexpr uint32_t kBytesSentLow = 0x100, kBytesSentHigh = 0x104;
  static constexpr uint32_t kFramesSentLow = 0x108, kFramesSentHigh = 0x10C;
  static constexpr uint32_t kBytesReceivedLow = 0x13C, kBytesReceivedHigh = 0x140;
  static constexpr uint32_t kFramesReceivedLow = 0x144, kFramesReceivedHigh = 0x148;
  static constexpr uint32_t kFilterAccept = 0x6010;

  // Host-memory formats.
  static constexpr uint32_t kWqeBytes = 64;
  static constexpr uint32_t kControlRingEntries = 32;
  static constexpr uint32_t kQueueEntries = 32;
  static constexpr uint32_t kControlCqeBytes = 32;
  static constexpr uint32_t kNicCqeBytes = 16;
  static constexpr uint32_t kEventBytes = 8;
  static constexpr uint32_t kOpcodeMask = 0x3F;
  static constexpr uint32_t kCreateQp = 0, kDestroyQp = 2, kCreateCq = 3, kDestroyCq = 5, kCreateEventQueue = 22,
                            kDestroyEventQueue = 24;
  static constexpr uint32_t kCqeControl = 1u << 8;
  static constexpr uint32_t kCqeValid = 1u << 31;
  static constexpr uint32_t kCqeSend = 1u << 24;
  static constexpr uint32_t kCqeErrorShift = 16;
  static constexpr uint32_t kCqeBytesMask = 0xFFFF;
  static constexpr uint32_t kErrorLength = 1;
  static constexpr uint32_t kStatusFailed = 1;
  static constexpr uint64_t kEventValid = 1ull << 63;
  static constexpr uint32_t kCompletionRequested = 1u << 31;
  static constexpr uint32_t kMaxFrameBytes = 16384;
  static constexpr uint32_t kReceiveBufferBytes = 256 * 1024;
};

}  // namespace sim
