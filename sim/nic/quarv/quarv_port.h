// The port side of a simulated 40 GbE controller: the MDIO master with the PHY behind each port,
// the time-synchronisation clock and its stamps, the port statistics the data path counts, the
// registers of the register test, and the per-VF admin-queue registers of each PF.
//
// MDIO (per function; p = 0..3 the MDIO port)
//   0x8818C + 4p  command: bits 15:0 the clause 45 address, 20:16 register (clause 22) or device
//                 (clause 45), 25:21 PHY address, 27:26 operation, 29:28 start code (kept);
//                 bit 30 busy: a 1 written starts the operation, which is done (busy clear)
//                 kMdioBusyNs later; with [nicN] fault_mdio_busy it never clears.
//                 Start code 01 (clause 22): operation 10 reads, 01 writes. Start code 00 (clause
//                 45): operation 00 sets the device's address, 11 reads, 01 writes.
//   0x8819C + 4p  data: bits 15:0 the value to write (kept), 31:16 the value read (read-only)
//   The PHY at address a (0..3, one per port, shared by every function) answers clause 22 with
//   32 kept registers, 2 and 3 its identifier ([nicN] phy_id, 0x01410DD1 when unset, read-only),
//   and clause 45 devices 1, 3 and 7 with kept registers; other devices and addresses read
//   0xFFFF and drop writes. Counters nicN.mdio.reads, nicN.mdio.writes.
// Time (per function)
//   0x1E4100 / 0x1E4120  system time low / high: grows by the increment every nanosecond of
//                 virtual time; a write sets that half. Reading the low half latches the high.
//   0x1E4040 / 0x1E4060  increment low / high (bits 5:0), kept
//   0x1E4280  adjust: a write adds bits 30:0 to the system time (subtracts with bit 31); reads
//                 back the last value written
//   0x1E4200, 0x85020  transmit / receive time-sync control (bit 31 on), kept
//   0x1E4220  bit 4: a transmit stamp is latched (read-only) in 0x1E41C0 / 0x1E41E0; reading
//                 the high half frees the latch
//   0x85140   bits 3:0: receive stamp slots latched (read-only); slot i in 0x850C0 + 32i (low),
//                 0x85040 + 32i (high); reading a slot's high half frees it. A frame arriving
//                 while 0x85020 bit 31 is set latches slot 0 when it is free.
// Statistics (device-wide, read-only, port p at + 8p; 64-bit counters low, then high at + 4):
//   0x3005A0 received bytes, 0x3005C0 received frames (64-bit), 0x300680 sent bytes, 0x3009C0
//   sent frames (64-bit), 0x300080 frames received with a CRC error; every other register of
//   0x300000-0x300AFF and 0x375400-0x37541F reads 0.
// Register test: the registers 0x104000 + 4i (i < 64), 0x38000/0x38080/0x38100, 0x30000,
//   0x30800, 0x31000 + 4i (i < 64), 0x38400, 0x38500, 0x35000 + 4i (i < 511), 0x3C000 and
//   0x3A000 + 4i (i < 1536), 0x38800 keep the bits of their test mask (those another block
//   declares keep theirs). [nicN] fault_reg_stuck = OFFSET:BITS makes those bits of one of
//   them read 0.
// Per-VF admin queues (per function, VF n < 256): send base high 0x81000, low 0x80800, length
//   0x81800, head 0x82000, tail 0x82800; receive base high 0x81400, low 0x80C00, length
//   0x81C00, head 0x82400, tail 0x82C00, each + 4n, kept.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"

namespace sim {

struct QuarvPortConfig {
  std::string counter_prefix = "nic0";
  uint32_t phy_id = 0x01410DD1;
  bool mdio_busy_fault = false;
  bool has_stuck = false;
  uint32_t stuck_offset = 0, stuck_bits = 0;
};

class QuarvPort {
 public:
  static constexpr uint32_t kPorts = 4;
  static constexpr uint64_t kMdioBusyNs = 50000;

  QuarvPort(Machine &machine, const QuarvPortConfig &config);

  // Declares this block's registers on PF pf's file; false (with the file's conflict) when a
  // declaration was refused. stuck_error: set when fault_reg_stuck names no register-test
  // register of this block.
  bool AttachPf(NicRegisterFile &file, unsigned pf, std::string *stuck_error);
  void Reset();

  // The data path's events.
  void Transmitted(unsigned pf, size_t bytes, bool stamp);
  void Received(unsigned pf, size_t bytes, bool crc_error);

 private:
  struct Phy {
    std::array<uint16_t, 32> clause22 = {};
    std::map<uint32_t, uint16_t> address;                // clause 45 device -> address
    std::map<uint32_t, std::map<uint16_t, uint16_t>> clause45;  // device -> register -> value
  };
  struct Mdio {
    NicRegister *command = nullptr, *data = nullptr;
    uint64_t done_ns = Clock::kNever;
  };
  struct Time {
    uint64_t base = 0, base_ns = 0;  // the system time at base_ns
    uint64_t increment = 0;          // per nanosecond, as last written
    uint32_t latched_high = 0;
    NicRegister *increment_low = nullptr, *increment_high = nullptr;
    NicRegister *tx_status = nullptr, *tx_low = nullptr, *tx_high = nullptr;
    NicRegister *rx_control = nullptr, *rx_status = nullptr;
    NicRegister *rx_low[4] = {}, *rx_high[4] = {};
  };
  struct Function {
    std::array<Mdio, kPorts> mdio;
    Time time;
  };

  void Complete(Mdio &m);
  uint64_t SystemTime(Time &t) const;
  void Rebase(Time &t, uint64_t value);
  bool AttachMdio(NicRegisterFile &file, Function &f);
  bool AttachTime(NicRegisterFile &file, Function &f);
  bool AttachStatistics(NicRegisterFile &file);
  bool AttachRegisterTest(NicRegisterFile &file, bool *stuck_found);
  bool AttachVfQueues(NicRegisterFile &file);
  void Add32(uint32_t offset, uint64_t delta);
  void Add64(uint32_t offset, uint64_t delta);

  Machine &machine_;
  QuarvPortConfig config_;
  std::string reads_counter_, writes_counter_;
  std::array<Phy, kPorts> phys_;
  std::map<unsigned, std::unique_ptr<Function>> functions_;
  std::map<uint32_t, uint32_t> statistics_;  // register offset -> value
};

}  // namespace sim
