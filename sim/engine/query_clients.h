// The engine's firmware-update client (FWU) and remote-management client (RDV) as far as the
// tool's queries reach them.
//
// FWU: a request is a little-endian 32-bit message type, alone (4 bytes), except type 26 which
// carries a second word of 0 (8 bytes). Every reply starts with the reply type (request type + 1)
// and a status word (0 done); then, by request type:
//    0 -> 56 bytes: the firmware information record (version words at 8-15, the build word at
//         16-19, the firmware's 64-bit image stamp at 28-35)
//    8 -> 52 bytes: the update-state record, its progress word at 24
//   10 -> 12 bytes: the feature-enablement word at 8        ([engine] fwu_features)
//   12 -> 12 bytes: the capability word at 8                 ([engine] fwu_capabilities)
//   14 -> 12 bytes: the platform type at 8                   ([engine] fwu_platform_type)
//   18 -> 24 bytes: reply type 19, status 0 when an OEM id is held, 129 when not
//   26 -> 24 + 48 n bytes: partition count at 20, n entries of 48 bytes from 24, each the 4-byte
//         partition name, its flash offset at 16 and its size at 24
// A request of another type or the wrong length is answered with 8 bytes: the reply type and
// kFwuStatusInvalidRequest.
//
// RDV: requests and replies begin with a 12-byte header: major version 1, minor version 1, two
// reserved bytes, the 32-bit command, the 32-bit length of what follows. A reply carries its
// command with bit 23 set and, after the header, a 32-bit status (0 done) and the command's data:
//   0x04000048 (interface 0 wired, 1 wireless) -> 36 bytes: interface at 16, settings word at 20,
//              IPv4 address at 24, MAC address at 30-35
//   0x04000052 (interface) -> 212 bytes: the IPv6 settings, the address-configured word at 154
//   0x04000011, 0x0400002B -> 20 bytes: the state word at 16
//   0x0400005C -> 32 bytes: a 16-byte record at 16 (the request's announced payload may be left out)
// An interface the platform does not have answers status kRdvInterfaceAbsent, header and status
// only. An unknown command answers kRdvStatusInvalidCommand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/engine/zubi_bus.h"

namespace sim {

inline constexpr uint32_t kFwuClientMaxMessage = 512;
inline constexpr uint32_t kRdvClientMaxMessage = 512;

inline constexpr uint32_t kFwuStatusInvalidRequest = 0x89;
inline constexpr uint32_t kFwuOemIdNotFound = 129;
// Fixed fields of the information and update-state records.
inline constexpr uint32_t kFwuInfoBuildWord = 0x00000D61;
inline constexpr uint64_t kFwuInfoImageStamp = 0x0123456789ABCDEFull;
inline constexpr uint32_t kFwuUpdateProgressWord = 100;
// The partitions the firmware-update client lists; "WCOD" (wireless code) only when the
// platform has a wireless adapter the engine serves.
inline constexpr uint32_t kFwuWcodOffset = 0x00150000;
inline constexpr uint32_t kFwuWcodSize = 0x00040000;

inline constexpr uint32_t kRdvInterfaceAbsent = 2501;
inline constexpr uint32_t kRdvStatusInvalidCommand = 1;

struct FwuSettings {
  uint32_t capabilities = 0;
  uint32_t features = 0;
  uint32_t platform_type = 0;
  uint32_t oem_id_status = kFwuOemIdNotFound;
  bool wcod = false;
  bool empty_reply = false;         // fault: every reply is 0 bytes long
  uint32_t partition_count = 0;     // fault: the count the partition reply claims (0: the real one)
};

struct RdvInterface {
  bool present = false;
  std::array<uint8_t, 6> mac{};
  uint32_t settings = 0;
  uint32_t ipv4 = 0;
  uint32_t ipv6_word = 0;  // the address-configured word of the IPv6 reply
};

struct RdvSettings {
  RdvInterface lan, wlan;
  uint32_t state_11 = 0;
  uint32_t state_2b = 0;
  std::array<uint8_t, 16> record_5c{};
  uint32_t forced_status = 0;  // fault: every reply carries this status (0: the real one)
  bool short_ipv6 = false;     // fault: the IPv6 reply ends before its word at 154
};

class FwuClient : public ZubiClient {
 public:
  explicit FwuClient(const FwuSettings &settings) : settings_(settings) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;

 private:
  FwuSettings settings_;
};

class RdvClient : public ZubiClient {
 public:
  explicit RdvClient(const RdvSettings &settings) : settings_(settings) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;

 private:
  RdvSettings settings_;
};

// Puts the two clients on the engine's bus in place of the ones it lists as "fwu" and "rdv"; the
// firmware-update client announces fwu_max_message.
void InstallQueryClients(ZubiBus &bus, const FwuSettings &fwu, const RdvSettings &rdv, uint32_t fwu_max_message);

}  // namespace sim
