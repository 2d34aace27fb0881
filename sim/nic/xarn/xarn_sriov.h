// SR-IOV of the simulated second-generation and integrated-copper controllers ([nicN] xarn =
// xvbe or xvdo): the capability in each port's configuration space, the mirrors of its virtual
// functions (VFs) in the port's own register file, the VFs' configuration headers, the mailbox
// between the port (PF) and each VF, and a stand-in for the PF driver that answers the VFs. A VF
// has no register window of its own: software reaches a VF's registers through these mirrors of
// the PF.
//
// Configuration space of each port (16-bit words):
//   0x160 capability ID 0x0010, 0x162 version 1, no next capability
//   0x168 control: bit 0 VF enable, bit 3 VF memory space (kept); others read 0
//   0x16C initial VFs and 0x16E total VFs: [nicN] total_vfs
//   0x170 NumVFs, bits 0-15 (kept)
//   0x174 First VF offset [nicN] vf_offset, 0x176 VF stride [nicN] vf_stride
//   0x17A VF device ID: 0x10ED (xvbe) or 0x1515 (xvdo)
// Each VF n below NumVFs has a configuration header of its own on the port's bus while VF enable
// is on, at routing r = (First VF offset / 8 + n x VF stride) mod 128: device r bits 4:0, function
// bits 1:0 from r bits 6:5, function bit 2 the port's function bit 0 (a routing that lands on
// another function reaches that one). The header reads the port's vendor ID, the VF device ID,
// the port's revision and subsystem IDs, class 0x020000; no BARs (the VF's registers are the
// port's mirrors below), no interrupt pin; command bit 2 (bus master) keeps what is written. A VF
// that appears comes up with its header in its reset state.
// Register map, v the VF number (0-63):
//   0x00300 + 4v  VF v's control: bit 26 function reset (self-clearing): sets VF v's reset
//                 event, shows reset in progress (0x40 of its mailbox control) for kVfResetNs,
//                 then reset done (0x80); the other bits kept
//   0x04C00 + 4v  VF v's mailbox control as the VF sees it: 0x01 VF wrote, 0x02 VF
//                 acknowledges (write-only: they tell the PF and give the buffer up); 0x04 VF
//                 claims the buffer (reads set while it holds it); 0x10 PF wrote, 0x20 PF
//                 acknowledged, 0x80 reset done: each latched until read; 0x40 reset in progress
//   0x04B00 + 4v  VF v's mailbox control as the PF sees it: 0x01 PF wrote, 0x02 PF
//                 acknowledges (write-only, give the buffer up); 0x08 PF claims the buffer
//   0x13000 + 64v VF v's 16 mailbox words; a write while neither side holds the buffer is
//                 dropped (counted)
//   0x00710 + 4k  cause of VFs 16k to 16k + 15: bit (v & 15) VF v wrote, bit 16 + (v & 15) VF v
//                 acknowledged; write 1 to clear
//   reset events: bit (v & 31) of 0x00700 (VFs 0-31) and 0x00704 (32-63), write 1 to clear;
//                 xvbe shows them again, read-only, at 0x00600 and 0x001C0
//   0x0F000 + 4v  VMOLR, 0x0101C + 64v and 0x01020 + 64v, 0x0D01C + 64v, 0x08300 + 4v,
//                 0x08400 + 8v and 0x08404 + 8v the VF statistics mirrors (the DMA engine
//                 counts VF v's frames there, xarn_pools.h), 0x05818, 0x11000,
//                 0x00898, 0x04900, 0x08120, 0x04A80, 0x02F00, 0x051E0,
//                 0x051E4, 0x08110, 0x08114   kept (where the MAC core does not keep them)
//   0x11088       the window onto the VFs' configuration space, command: bit 31 enable, bits
//                 21:16 the VF, bits 11:2 the dword of its header; kept
//   0x1108C       the window's data: reads and writes that dword of that VF's header while the
//                 command enables the window and the VF is on the bus; else reads all ones, and
//                 writes go nowhere
// A device reset of the port (CTRL bit 26) ends every VF's reset, claim and message.
//
// Keys of [nicN]: total_vfs (64), vf_offset (0x180), vf_stride (2), and those of the gigabit
// mailbox: pf_agent (1: the stand-in answers each VF message at once: it takes the message,
// acknowledges it and replies as a PF driver does: 1 reset with 0x80000001, vf_mac in bytes 4-9
// and filter type 0, after which its replies carry clear-to-send (bit 29); 2 with 0x80000002,
// or 0x40000002 with pf_refuses_mac; 3, 4, 5, 6 and 8 with code | bit 31; others with bit 30;
// 0: nothing answers, a test plays the PF), vf_mac, pf_refuses_mac, fault_vf_reset_stuck (a
// VF's reset never ends).
// Counters: nicN.pf_agent.messages (VF messages the stand-in took), nicN.mailbox.refused,
// nicN.vf.resets.
#pragma once

#include <cstdint>

namespace sim {

struct XarnSriov {
  static constexpr uint32_t kVfs = 64, kWords = 16;
  static constexpr uint64_t kVfResetNs = 50000;
  static constexpr uint16_t kCapability = 0x160, kControl = 0x168, kInitialVfs = 0x16C, kTotalVfs = 0x16E;
  static constexpr uint16_t kNumVfs = 0x170, kFirstVfOffset = 0x174, kVfStride = 0x176, kVfDeviceId = 0x17A;
  static constexpr uint16_t kCapabilityId = 0x0010, kVersion = 0x0001, kControlKept = 0x0009;
  static constexpr uint16_t kVfDeviceXvbe = 0x10ED, kVfDeviceXvdo = 0x1515;
  static constexpr uint32_t kVfCtrl = 0x00300, kVfMailbox = 0x04C00, kPfMailbox = 0x04B00, kMemory = 0x13000,
                            kMemoryStride = 64, kCause = 0x00710, kResetEvents = 0x00700,
                            kResetEventsXvbeLow = 0x00600, kResetEventsXvbeHigh = 0x001C0;
  static constexpr uint32_t kVfReq = 0x01, kVfAck = 0x02, kVfClaim = 0x04, kVfPfSts = 0x10, kVfPfAck = 0x20,
                            kVfResetInProgress = 0x40, kVfResetDone = 0x80;
  static constexpr uint32_t kPfSts = 0x01, kPfAck = 0x02, kPfClaim = 0x08;
  static constexpr uint32_t kVmolr = 0x0F000;
  static constexpr uint32_t kConfigCommand = 0x11088, kConfigData = 0x1108C;
};

}  // namespace sim
