// The queue-pair 10 GbE controller's MDIO master, its ports' PHYs and the lane status (the
// register map is in sepra_controller.h).
//
// MDIO master. A write of indirect 0x2084 is one IEEE 802.3 management frame: bits 31-30 start
// (01 clause 22, 00 clause 45), 29-28 operation (clause 22: 10 read, 01 write; clause 45: 00
// address, 01 write, 11 read), 27-23 PHY address, 22-18 register or device, 15-0 data or the
// clause-45 register. Port p's PHY answers at [nicN] phy_addr | p; no PHY at an address: reads
// give 0xFFFF, writes are lost. A read leaves its data in bits 0-15 of 0x2084. Bit 0 of indirect
// 0x21F0 (write 1 to clear) sets kDoneNs after a clause-45 frame ([nicN] fault_mdio_never_done =
// 1: never); clause-22 frames have no done bit. Counter nicN.mdio.frames.
//
// [nicN] phy_kind:
//   c45 (default) a 10 Gb/s PHY with firmware. Device 1 register 0 bit 15 resets the PHY (every
//        register back to 0, firmware stopped; the bit clears itself); 1.2 and 1.3 answer the
//        high and low half of [nicN] phy_id. 1.0xC300 written 2 while it holds 0 starts the
//        firmware (nicN.phy.fw_starts; [nicN] fault_phy_no_heartbeat = 1: it never runs). While
//        it runs 3.0xD7EE counts the milliseconds since the start, and 3.0xD7FD reads 0 until
//        kFirmwareReadyNs after it, then 0x30, 0x70 while a wire is present
//        ([nicN] fault_phy_status_low = 1: 0x10). With the link (firmware ready and a wire)
//        3.0x21 bit 15 reads 1 and 7.0x30 the speed code of [nicN] phy_speed (10000: 0x09, 1000:
//        0x03; 0 without link). 4.0xC000 bit 14 loops every frame the port sends back to it.
//        Every other register keeps what is written.
//   c22  the gigabit PHY model on clause-22 frames (its keys phy_id, link_partner,
//        fault_phy_reset_stuck; see sim/nic/gigabit/gigabit_phy.h); clause-45 frames reach
//        nothing.
//   none no PHY.
// A wire is present while [nicN] loopback_plug = 1 or [nicN] link_partner is not 0.
//
// Lanes: bits 0x0F0F0000 of indirect 0x2800 (port 0) and 0x2A00 (the other ports) and bits 0-3 of
// 0x280C and 0x2A0C read 1 while a wire is present ([nicN] fault_lanes_down = 1: 0); the other
// bits keep what is written. Bit 15 of the port status 0x2010 + 0x200 * port reads the same lane
// link.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Board;
class Machine;

// One clause-45 data frame (read or write) or clause-22 frame as the PHY side saw it.
struct SepraPhyAccess {
  bool clause45;
  bool write;
  uint32_t address;
  uint32_t device;    // clause 45; 0 for clause 22
  uint32_t reg;
  uint16_t value;     // written, or answered
};

struct SepraPhyConfig {
  enum class Kind { kClause45, kClause22, kNone };
  Kind kind = Kind::kClause45;
  uint32_t address = 0;
  uint32_t id = 0;
  uint16_t speed_code = 0;
  bool wire = false;
  bool mdio_never_done = false;
  bool no_heartbeat = false;
  bool status_low = false;
  bool lanes_down = false;
};

class SepraPhys {
 public:
  static constexpr uint32_t kFrame = 0x2084;
  static constexpr uint32_t kDoneStatus = 0x21F0;
  static constexpr uint32_t kDone = 1u << 0;
  static constexpr uint64_t kDoneNs = 5000;
  static constexpr uint64_t kFirmwareReadyNs = 100000000;
  static constexpr uint32_t kLanePort0 = 0x2800, kLaneOther = 0x2A00;
  static constexpr uint32_t kLaneSync = 0x0C;
  static constexpr uint32_t kLaneAlignedBits = 0x0F0F0000, kLaneSyncBits = 0xF;
  static constexpr uint32_t kPortStatus = 0x2010, kPortStride = 0x200, kPortLink = 1u << 15;

  // Reads the keys of [section]; false with *error naming the key.
  static bool Configure(Board &board, const std::string &section, SepraPhyConfig *config, std::string *error);

  SepraPhys(Machine &machine, const std::string &section, unsigned number, uint32_t ports, SepraPhyConfig config);
  ~SepraPhys();

  // The indirect registers this block owns: true when it answered (*value the register's value
  // from `held`, what was last written there).
  bool Read(uint32_t address, uint32_t held, uint32_t *value);
  // A write to one of them: true when taken; *held becomes what the register keeps.
  bool Write(uint32_t address, uint32_t value, uint32_t *held);

  bool Loopback(uint32_t port) const;
  void Reset();
  const std::vector<SepraPhyAccess> &Log() const { return log_; }

 private:
  struct Phy {
    std::map<uint32_t, uint16_t> registers;  // device << 16 | register
    std::map<uint32_t, uint16_t> address;    // each device's address register
    bool firmware = false;
    uint64_t firmware_start_ns = 0;
  };

  Phy *At(uint32_t address);
  void Frame(uint32_t value, uint32_t *held);
  uint16_t Read45(Phy &phy, uint32_t device, uint32_t reg);
  void Write45(Phy &phy, uint32_t device, uint32_t reg, uint16_t value);
  bool FirmwareReady(const Phy &phy) const;
  bool LanesUp() const { return config_.wire && !config_.lanes_down; }
  uint64_t Now() const;

  Machine &machine_;
  unsigned number_;
  SepraPhyConfig config_;
  std::vector<Phy> phys_;
  uint64_t done_ns_ = UINT64_MAX;  // when the done bit sets; UINT64_MAX none pending
  std::string frames_, fw_starts_;
  std::vector<SepraPhyAccess> log_;
};

// The PHY accesses controller `number` has carried since power-on, oldest first; false without
// a queue-pair 10 GbE controller there.
bool SepraPhyLog(Machine &machine, unsigned number, std::vector<SepraPhyAccess> *log);

}  // namespace sim
