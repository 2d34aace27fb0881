// The engine's provisioning clients: keybox, HDCP receiver, and the token and part-id client.
//
// Keybox client (messages begin with a 16-byte header: version 0x10000, command, status, length
// of what follows). Command 0xA000E with 144 bytes after the header provisions a keybox; 0xA000F
// alone asks whether one is provisioned. Each is answered with a 16-byte header: the command with
// bit 31 set, the status, length 0. Provisioning answers 0 (kept in the engine's state), or
// 0xF0036 once the engine left manufacturing mode (FWSTS1 bit 4 clear); the verify answers 0 when
// a keybox is provisioned, else kKeyboxNotProvisioned.
//
// HDCP receiver client (the same header shape: api_version 0x10000, command_id, status,
// buffer_len). 0x30015 with buffer_len 778 and 778 bytes behind it provisions (0, or 0x6017 after
// manufacturing mode); 0x30023 asks for the state (0, or 0x6019 when nothing is provisioned). The
// answer echoes api_version and command_id with buffer_len 0; a malformed request answers 0x1000,
// an unknown command 0x1003.
//
// Token client (a 32-bit header: version bits 0-1, kind bits 2-4, command bits 8-15, payload in
// 4-byte units bits 16-27, response flag bit 31). Command 0x15 stores the token behind the header
// (answered with status 1), 0x16 deletes it (status 1 when one was stored, 0 when none), 0x10
// answers the 44-byte part-id reply: header, status 0, ReqFlags (bit 0 pre-production), zeros,
// NumOfPartIDs 1, the LPC device ID, the part id as four 32-bit words.
//
// The engine keeps only whether a keybox or HDCP receiver is provisioned and whether a token is
// stored, never their bytes; the traces show headers only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/chipset/pci_functions.h"
#include "sim/engine/zubi_bus.h"

namespace sim {

struct ProvisioningState {
  bool keybox = false;
  bool hdcp = false;
  bool token = false;
};

struct ProvisioningSettings {
  bool keybox_status_forced = false;  // provisioning answers keybox_status, whatever the state
  uint32_t keybox_status = 0;
  bool hdcp_status_forced = false;
  uint32_t hdcp_status = 0;
  bool preproduction = false;
  uint16_t lpc_device_id = 0;
  std::array<uint32_t, 4> part_id{};
};

inline constexpr uint32_t kKeyboxClientMaxMessage = 512;
inline constexpr uint32_t kHdcpClientMaxMessage = 1024;
inline constexpr uint32_t kTokenClientMaxMessage = 9004;

inline constexpr uint32_t kKeyboxAfterEom = 0xF0036;
inline constexpr uint32_t kKeyboxUnknownError = 0xF0037;
inline constexpr uint32_t kKeyboxNotProvisioned = 0xF0038;
inline constexpr uint32_t kHdcpBadRequest = 0x1000;
inline constexpr uint32_t kHdcpUnknownCommand = 0x1003;
inline constexpr uint32_t kHdcpAfterEom = 0x6017;
inline constexpr uint32_t kHdcpNotProvisioned = 0x6019;
inline constexpr uint32_t kTokenPartIdReplySize = 44;

// What the clients share: the state they change, the settings of the board, and the engine's
// function, whose FWSTS1 says whether the engine is still in manufacturing mode.
struct ProvisioningEngine {
  ProvisioningState state;
  ProvisioningSettings settings;
  EngineFunction *function = nullptr;  // null: always in manufacturing mode
  bool InManufacturingMode() const;
};

class KeyboxClient : public ZubiClient {
 public:
  explicit KeyboxClient(std::shared_ptr<ProvisioningEngine> engine) : engine_(std::move(engine)) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;
  bool Withhold(const std::vector<uint8_t> &) const override { return true; }

 private:
  std::shared_ptr<ProvisioningEngine> engine_;
};

class HdcpClient : public ZubiClient {
 public:
  explicit HdcpClient(std::shared_ptr<ProvisioningEngine> engine) : engine_(std::move(engine)) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;
  bool Withhold(const std::vector<uint8_t> &) const override { return true; }

 private:
  std::shared_ptr<ProvisioningEngine> engine_;
};

class TokenClient : public ZubiClient {
 public:
  explicit TokenClient(std::shared_ptr<ProvisioningEngine> engine) : engine_(std::move(engine)) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;
  bool Withhold(const std::vector<uint8_t> &) const override { return true; }

 private:
  std::shared_ptr<ProvisioningEngine> engine_;
};

// Puts the three clients on the engine's bus in place of the ones it lists by these names.
void InstallProvisioningClients(ZubiBus &bus, const std::shared_ptr<ProvisioningEngine> &engine);

}  // namespace sim
