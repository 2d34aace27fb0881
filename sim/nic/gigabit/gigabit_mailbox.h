// The mailbox between the simulated server controller's physical function (PF) and its virtual
// functions (VFs), the VFs' own small register files, and a stand-in for the PF driver that
// answers the VFs.
//
// Present on a controller with [nicN] gigabit = server or flashless; VF n is the n-th function
// after the physical ones ([nicN] vf_functions, nic_function.h). The PF side lives on function
// 0 and has room for 16 VFs whether or not they exist.
//
// PF register map
//   0x0800 + 64 n   VF n's 16 mailbox words (the same words the VF sees at its 0x0800)
//   0x0C00 + 4 n    control for VF n: 0x01 PF wrote a message, 0x02 PF acknowledges (both
//                   write-only: they tell the VF); 0x08 PF claims the buffer (reads set while
//                   the PF holds it)
//   0x0C80          cause: bit n VF n wrote, bit 16 + n VF n acknowledged; write 1 to clear
//   0x0C88          reset events: bit n VF n was reset; write 1 to clear
// VF register map (its own file)
//   0x0000 CTRL     bit 26 function reset (self-clearing): sets the PF's reset event bit,
//                   shows reset in progress for kVfResetNs, then reset done; other bits kept
//   0x0008 STATUS   bits 0 (full duplex), 1 (link up), 6-7 (speed) as the PF's port shows them
//   0x0800          the 16 mailbox words
//   0x0C40          control: 0x01 VF wrote, 0x02 VF acknowledges (write-only: they tell the
//                   PF); 0x04 VF claims the buffer (reads set while the VF holds it); 0x10 PF
//                   wrote, 0x20 PF acknowledged, 0x80 reset done: each latched until read;
//                   0x40 reset in progress, while it lasts
// The buffer: a claim is granted only while the other side holds none; it ends when its holder
// writes its message or acknowledge bit. A side that writes mailbox words without holding the
// claim is ignored (counted as nicN.mailbox.refused). A device reset of the VF ends its claim.
//
// Keys of [nicN]
//   pf_agent (1)           a PF driver answers each VF message at once: it acknowledges it
//                          and replies: message 1 (reset) with 0x80000001 and vf_mac in words
//                          1-2 (memory order), after which its replies carry clear-to-send
//                          (bit 29); 2 with 0x80000002, or 0x40000002 with pf_refuses_mac; 3-5
//                          with 16 words (type | bit 31); 6 with type | bit 31; others bit 30.
//                          0: nothing answers; a test runs the PF side itself.
//   vf_mac                 the address the stand-in gives, 48-bit, first byte highest
//   pf_refuses_mac (0)     1: the stand-in refuses every station address
//   fault_vf_reset_stuck   1: a VF reset never ends (reset in progress stays)
// Counters: nicN.pf_agent.messages (VF messages the stand-in took), nicN.pf_agent.mc_count (the
// count field of the last multicast message), nicN.pf_agent.mc_hash0 (its first hash),
// nicN.mailbox.refused, nicN.vf.resets.
#pragma once

#include <cstdint>

namespace sim {

struct GigabitMailbox {
  static constexpr uint32_t kVfs = 16, kWords = 16;
  static constexpr uint64_t kVfResetNs = 20000;
  static constexpr uint32_t kPfMemory = 0x0800, kPfMemoryStride = 64, kPfControl = 0x0C00, kCause = 0x0C80,
                            kResetEvents = 0x0C88;
  static constexpr uint32_t kVfCtrl = 0x0000, kVfStatus = 0x0008, kVfMemory = 0x0800, kVfControl = 0x0C40;
  static constexpr uint32_t kPfSts = 0x01, kPfAck = 0x02, kPfClaim = 0x08;
  static constexpr uint32_t kVfReq = 0x01, kVfAck = 0x02, kVfClaim = 0x04, kVfPfSts = 0x10, kVfPfAck = 0x20,
                            kVfResetInProgress = 0x40, kVfResetDone = 0x80;
};

}  // namespace sim
