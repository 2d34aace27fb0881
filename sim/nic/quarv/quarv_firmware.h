// The firmware stand-in of the simulated 40 GbE controller: what it answers to each command of
// an admin queue, the NVM resource it arbitrates, the NVM erases and updates it carries out in
// the background, the link it reports and the events it posts (the command list is at the top of
// quarv_controller.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/quarv/quarv_admin_queue.h"
#include "sim/nic/quarv/quarv_controller.h"
#include "sim/nic/quarv/quarv_nvm.h"

namespace sim {

// An opcode and the code a fault makes it answer; opcode -1: no fault.
struct QuarvCodeFault {
  int32_t opcode = -1;
  uint16_t code = 0;
};

struct QuarvFirmwareConfig {
  std::string counter_prefix = "nic0";
  unsigned functions = 1;
  uint16_t fw_major = 4, fw_minor = 2, api_major = 1, api_minor = 0;
  uint32_t queues = 64;
  bool reports_queues = true;
  int64_t mdio_port = -1;  // -1: the PF's number
  uint32_t cap_extra = 0;
  uint64_t mac_addr = 0;
  bool link_partner = true;
  uint8_t phy_type = 21, link_speed = 4, partner_pause = 1;
  uint8_t partner_speeds = 0x1E;           // speed bits (0x2, 0x4, 0x8, 0x10) the partner offers
  uint64_t link_up_ns = 1000000000;        // a link (re)start takes this long
  uint32_t nvm_timeout_ms = 18000, nvm_owner_ms = 0;
  uint64_t nvm_write_ns = 100000;
  // Words an erase or update may not change: [first, last] ranges.
  std::vector<std::pair<uint32_t, uint32_t>> read_only_words;
  bool no_nvm_event = false;  // NVM erases and updates end without their completion event
  QuarvCodeFault retval_fault, event_error_fault;
  int64_t cap_count = -1;  // -1: the replies claim what they hold
  int64_t switch_count = -1;  // -1: the switch configuration claims what it holds
  std::string trace_path;  // empty: no trace
};

class QuarvFirmware {
 public:
  // changed: tells the controller that the firmware's next deadline moved.
  QuarvFirmware(Machine &machine, QuarvNvm &nvm, const QuarvFirmwareConfig &config, std::function<void()> changed);
  ~QuarvFirmware();
  QuarvFirmware(const QuarvFirmware &) = delete;
  QuarvFirmware &operator=(const QuarvFirmware &) = delete;

  // Runs one command that the queue's function sent; answers in place.
  void Run(QuarvCommand &command);
  // When background work (an NVM erase or update, the link coming back) falls due.
  uint64_t Due() const;
  void Tick();
  // A PF reset ends what the function held.
  void EndOwnership(unsigned owner);
  // A core or global reset: what the firmware was told is forgotten; the alternate RAM stays.
  void DeviceReset();
  // Power-on state (board reset).
  void Reset();
  void Snapshot(QuarvState *state) const;
  // Whether PF pf's VSI holds a MAC filter for this address (any VLAN) or takes every address.
  bool Accepts(unsigned pf, uint64_t address) const;
  // Whether PF pf's VSI takes tagged frames of this VLAN.
  bool AcceptsVlan(unsigned pf, uint16_t vlan) const;

 private:
  struct NvmOperation {
    bool active = false;
    uint64_t due_ns = 0;
    QuarvAdminQueue *queue = nullptr;
    QuarvDescriptor request;
    uint32_t address = 0, length = 0;
    bool erase = false;
    bool in_module = false;     // addressed through a module pointer: programmed as the part takes it
    std::vector<uint8_t> data;  // what an update writes
  };

  void GetVersion(QuarvCommand &c);
  void RequestResource(QuarvCommand &c, unsigned owner);
  void ReleaseResource(QuarvCommand &c, unsigned owner);
  void Capabilities(QuarvCommand &c, unsigned owner);
  void MacAddress(QuarvCommand &c, unsigned owner);
  void RestartLink(QuarvCommand &c);
  void LinkStatus(QuarvCommand &c);
  void Nvm(QuarvCommand &c, unsigned owner);
  // quarv_firmware_switch.cpp
  void SwitchConfiguration(QuarvCommand &c, unsigned owner);
  void VsiParameters(QuarvCommand &c);
  void MacVlanFilters(QuarvCommand &c);
  void AlternateRam(QuarvCommand &c);
  void VlanFilters(QuarvCommand &c);
  void Promiscuous(QuarvCommand &c, unsigned owner);
  void PhyCapabilities(QuarvCommand &c);
  void SetPhyConfig(QuarvCommand &c);
  void Loopback(QuarvCommand &c);
  // The link speed code the link comes up at; 0: no speed both ends offer.
  uint8_t LinkSpeedCode() const;
  void LinkDown(uint64_t up_ns);
  // The PF whose VSI has this SEID; false for no VSI.
  bool VsiOwner(uint16_t seid, unsigned *pf) const;
  void WriteLinkStatus(QuarvDescriptor &d, bool events_on) const;
  void PostLinkEvent();
  void PostEvent(QuarvAdminQueue *queue, const QuarvDescriptor &request);
  bool LinkUp() const;
  void ExpireOwnership();
  bool ReadOnly(uint64_t address, uint64_t length) const;
  void Trace(const QuarvDescriptor &sent, uint16_t retval);

  Machine &machine_;
  QuarvNvm &nvm_;
  QuarvFirmwareConfig config_;
  std::function<void()> changed_;
  std::string commands_counter_;
  FILE *trace_ = nullptr;

  // The NVM resource: its holder (kNoOwner none), the access it holds, until when.
  static constexpr unsigned kNoOwner = ~0u, kOtherOwner = ~0u - 1;
  unsigned nvm_owner_ = kNoOwner;
  uint16_t nvm_access_ = 0;
  uint64_t nvm_until_ns_ = 0;
  NvmOperation operation_;
  std::map<unsigned, uint64_t> port_addresses_;
  uint64_t link_up_ns_ = 0;
  bool link_event_pending_ = false;
  QuarvAdminQueue *link_events_ = nullptr;  // the queue that asked for link events
  std::map<uint16_t, std::vector<QuarvFilter>> filters_;  // by VSI SEID
  std::vector<uint32_t> alternate_ram_;
  std::map<uint16_t, std::set<uint16_t>> vlans_;   // VSI SEID -> member VLANs
  std::map<uint16_t, uint16_t> promiscuous_;       // VSI SEID -> promiscuous flags
  int32_t phy_speeds_ = -1;                        // the last PHY configuration's speed byte; -1 none
  uint16_t loopback_ = 0;                          // the loopback bits the firmware was given
  std::string latches_counter_, update_counter_, erase_counter_;
};

}  // namespace sim
