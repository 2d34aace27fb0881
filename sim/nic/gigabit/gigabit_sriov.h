// The SR-IOV extended capability of the simulated server controller's function 0: the
// capability the PF driver reads to size, place and switch on its virtual functions.
//
// Present with [nicN] gigabit = server. Configuration space of function 0 (16-bit words):
//   0x160 capability ID 0x0010, 0x162 version 1, no next capability
//   0x168 control: bit 0 VF enable, bit 3 VF memory space, bit 4 ARI (kept); others read 0
//   0x16C initial VFs and 0x16E total VFs: [nicN] vf_functions
//   0x170 NumVFs (kept)
//   0x174 First VF offset: the physical function count, so VF n is function `functions` + n;
//   0x176 VF stride 1
//   0x17A VF device ID 0x10CA
//   0x17C supported page sizes 0x0553 (4 KB to 4 MB), 0x180 system page size (kept, 1 = 4 KB)
//   0x184 VF BAR 0 and 0x190 VF BAR 3: 32-bit memory, [nicN] vf_bar0 and vf_bar3 as the
//         firmware assigned them (0 none); the bits below 16 KB read 0
// Virtual functions: VF n (PCI function `functions` + n) reads all ones and drops writes until VF
// enable is on with NumVFs above n; it then comes up out of reset. Its own BARs decode nothing:
// while VF memory space (control bit 3) is on too, its registers (16 KB) answer at VF BAR 0 +
// n x stride and its MSI-X table (16 KB) at VF BAR 3 + 2n x stride, the stride being 16 KB or
// the system page size (0x180 x 4 KB) when that is larger.
// Each VF's statistics (read-only, wrapping at 32 bits, kept through reads): 0x0F10 good
// packets received, 0x0F14 good packets sent, 0x0F18 good octets received, 0x0F34 good octets
// sent, 0x0F3C multicast packets received.
// Registers 0x5818 (multiple receive queues control, where the PF driver selects the pool mode),
// 0x0C8C VFRE and 0x0C90 VFTE (bit n lets VF n receive / send, gigabit_dma.h) and 0x5AD0 + 4n
// VMOLR (VF n's offload control, 8 of them) keep what is written.
// Counter nicN.sriov.enables: writes of the control word that turn VF enable on.
#pragma once

#include <cstdint>

namespace sim {

struct GigabitSriov {
  static constexpr uint16_t kCapability = 0x160, kControl = 0x168, kInitialVfs = 0x16C, kTotalVfs = 0x16E;
  static constexpr uint16_t kNumVfs = 0x170, kFirstVfOffset = 0x174, kVfStride = 0x176, kVfDeviceId = 0x17A;
  static constexpr uint16_t kSupportedPageSizes = 0x17C, kSystemPageSize = 0x180, kVfBar0 = 0x184, kVfBar3 = 0x190;
  static constexpr uint16_t kCapabilityId = 0x0010, kVersion = 0x0001, kVfDevice = 0x10CA;
  static constexpr uint16_t kVfEnable = 0x0001, kVfMemorySpace = 0x0008, kControlKept = 0x0019, kPageSizes = 0x0553;
  static constexpr uint32_t kPageUnit = 4096;
  static constexpr uint32_t kVfBarAlignment = 16 * 1024;
  static constexpr uint32_t kMultipleQueueControl = 0x5818, kVfReceiveEnables = 0x0C8C, kVfTransmitEnables = 0x0C90;
  static constexpr uint32_t kVfOffloadControl = 0x5AD0, kVfOffloadControls = 8;
  static constexpr uint32_t kVfReceivedPackets = 0x0F10, kVfTransmittedPackets = 0x0F14, kVfReceivedOctets = 0x0F18,
                            kVfTransmittedOctets = 0x0F34, kVfMulticastReceived = 0x0F3C;
};

}  // namespace sim
