/*
 * Implements the keybox, HDCP and token clients, which share one ProvisioningEngine. Its settings
 * come from the board, its state records what was provisioned, and its function pointer supplies
 * the firmware status. The keybox and HDCP clients take the 16-byte header (version, command,
 * status, length) and answer with a header only. The token client packs kind, command, length in
 * 4-byte units and a response flag into one word. InstallProvisioningClients puts all three on the
 * bus in place of the clients of those names.
 */
#include "sim/engine/provisioning_clients.h"

#include <cstring>

#include "sim/engine/hci_client.h"

namespace sim {

namespace {

// Bit 4 of firmware status register 1.
constexpr uint32_t kManufacturingModeBit = 1u << 4;  // FWSTS1

// 16-byte header of the keybox and HDCP messages: four little-endian words.
constexpr size_t kWideHeaderSize = 16;
constexpr uint32_t kWideVersion = 0x10000;
constexpr size_t kCommandOffset = 4;
constexpr size_t kStatusOffset = 8;
constexpr size_t kLengthOffset = 12;

constexpr uint32_t kKeyboxProvision = 0xA000E;
constexpr uint32_t kKeyboxVerify = 0xA000F;
constexpr uint32_t kKeyboxReplyBit = 0x80000000;
constexpr uint32_t kKeyboxSize = 144;

constexpr uint32_t kHdcpProvision = 0x30015;
constexpr uint32_t kHdcpStatus = 0x30023;
constexpr uint32_t kHdcpPayload = 778;

constexpr size_t kTokenHeaderSize = 4;
constexpr uint32_t kTokenRequestLowByte = 0x05;  // version 1, kind 1
constexpr uint32_t kTokenCommandShift = 8;
constexpr uint32_t kTokenLengthShift = 16;
constexpr uint32_t kTokenLengthMask = 0xFFF;
constexpr uint32_t kTokenResponseFlag = 0x80000000;
constexpr uint32_t kTokenGetPartId = 0x10;
constexpr uint32_t kTokenWrite = 0x15;
constexpr uint32_t kTokenDelete = 0x16;
constexpr uint32_t kTokenDone = 1;
constexpr uint32_t kTokenNothingDeleted = 0;
constexpr size_t kPartIdFlagsOffset = 8;
constexpr size_t kPartIdCountOffset = 20;
constexpr size_t kPartIdLpcOffset = 24;
constexpr size_t kPartIdOffset = 28;
constexpr uint32_t kPreproductionFlag = 1;

// Reads in host byte order; each caller checks the message size before reading a word.
uint32_t Word(const std::vector<uint8_t> &m, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, &m[at], sizeof value);
  return value;
}
void PutWord(std::vector<uint8_t> &m, size_t at, uint32_t value) { std::memcpy(&m[at], &value, sizeof value); }

std::vector<uint8_t> WideHeader(uint32_t command, uint32_t status) {
  std::vector<uint8_t> reply(kWideHeaderSize, 0);
  PutWord(reply, 0, kWideVersion);
  PutWord(reply, kCommandOffset, command);
  PutWord(reply, kStatusOffset, status);
  return reply;
}

std::vector<uint8_t> TokenReply(uint32_t command, size_t size, uint32_t status) {
  std::vector<uint8_t> reply(size, 0);
  // Payload bytes rounded up to 4-byte units: an 8-byte reply has 4 payload bytes, giving 1 unit.
  const uint32_t units = static_cast<uint32_t>((size - kTokenHeaderSize + 3) / 4);
  // Example: a write reply is 0x05 | 0x15 << 8 | 1 << 16 | 0x80000000, which is 0x80011505.
  PutWord(reply, 0,
          kTokenRequestLowByte | command << kTokenCommandShift | (units & kTokenLengthMask) << kTokenLengthShift |
              kTokenResponseFlag);
  PutWord(reply, kTokenHeaderSize, status);
  return reply;
}

}  // namespace

bool ProvisioningEngine::InManufacturingMode() const {
  // With no function the engine counts as still in manufacturing mode.
  return function == nullptr || (function->Fwsts(1) & kManufacturingModeBit) != 0;
}

void KeyboxClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  if (message.size() < kWideHeaderSize || Word(message, 0) != kWideVersion) {
    AnswerUnsupported(bus, address, message);
    return;
  }
  const uint32_t command = Word(message, kCommandOffset);
  uint32_t status = 0;
  if (command == kKeyboxProvision) {
    // Both the length field and the actual size must agree: 144 payload bytes, 160 in all.
    if (Word(message, kLengthOffset) != kKeyboxSize || message.size() != kWideHeaderSize + kKeyboxSize) {
      status = kKeyboxUnknownError;
    } else if (engine_->settings.keybox_status_forced) {
      status = engine_->settings.keybox_status;
    } else if (!engine_->InManufacturingMode()) {
      status = kKeyboxAfterEom;
    }
    // Only status 0 records the keybox, so a forced nonzero status leaves the state unchanged.
    if (status == 0) engine_->state.keybox = true;
  } else if (command == kKeyboxVerify) {
    // Verify answers from the recorded state alone.
    status = engine_->state.keybox ? 0 : kKeyboxNotProvisioned;
  } else {
    AnswerUnsupported(bus, address, message);
    return;
  }
  // The keybox reply sets bit 31 of the command; the HDCP reply below echoes the command
  // unchanged.
  bus.ClientSend(address, WideHeader(command | kKeyboxReplyBit, status));
}

void HdcpClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  if (message.size() < kWideHeaderSize || Word(message, 0) != kWideVersion) {
    AnswerUnsupported(bus, address, message);
    return;
  }
  const uint32_t command = Word(message, kCommandOffset);
  uint32_t status = 0;
  if (command == kHdcpProvision) {
    if (Word(message, kLengthOffset) != kHdcpPayload || message.size() != kWideHeaderSize + kHdcpPayload) {
      status = kHdcpBadRequest;
    } else if (engine_->settings.hdcp_status_forced) {
      status = engine_->settings.hdcp_status;
    } else if (!engine_->InManufacturingMode()) {
      status = kHdcpAfterEom;
    }
    if (status == 0) engine_->state.hdcp = true;
  } else if (command == kHdcpStatus) {
    status = engine_->state.hdcp ? 0 : kHdcpNotProvisioned;
  } else {
    // Unlike the keybox client, HDCP answers an unknown command with its own status instead of the
    // unsupported answer.
    status = kHdcpUnknownCommand;
  }
  bus.ClientSend(address, WideHeader(command, status));
}

void TokenClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  // The low byte must be exactly 0x05; anything else gets the unsupported answer.
  if (message.size() < kTokenHeaderSize || (Word(message, 0) & 0xFF) != kTokenRequestLowByte) {
    AnswerUnsupported(bus, address, message);
    return;
  }
  const uint32_t header = Word(message, 0);
  const uint32_t command = header >> kTokenCommandShift & 0xFF;
  const size_t payload = message.size() - kTokenHeaderSize;
  const size_t units = header >> kTokenLengthShift & kTokenLengthMask;
  constexpr size_t kStatusReplySize = kTokenHeaderSize + 4;
  // A write needs a payload and a length field that matches it: 10 payload bytes need 3 units.
  if (command == kTokenWrite && payload > 0 && units == (payload + 3) / 4) {
    engine_->state.token = true;
    bus.ClientSend(address, TokenReply(command, kStatusReplySize, kTokenDone));
  } else if (command == kTokenDelete && payload == 0) {
    const bool stored = engine_->state.token;
    engine_->state.token = false;
    bus.ClientSend(address, TokenReply(command, kStatusReplySize, stored ? kTokenDone : kTokenNothingDeleted));
  } else if (command == kTokenGetPartId && payload == 0) {
    // Flags go at offset 8, a count of 1 at 20, the LPC device id at 24 and the four part-id words
    // from 28 to 43.
    std::vector<uint8_t> reply = TokenReply(command, kTokenPartIdReplySize, 0);
    const ProvisioningSettings &settings = engine_->settings;
    PutWord(reply, kPartIdFlagsOffset, settings.preproduction ? kPreproductionFlag : 0);
    PutWord(reply, kPartIdCountOffset, 1);
    PutWord(reply, kPartIdLpcOffset, settings.lpc_device_id);
    for (size_t i = 0; i < settings.part_id.size(); ++i) PutWord(reply, kPartIdOffset + 4 * i, settings.part_id[i]);
    bus.ClientSend(address, std::move(reply));
  } else {
    AnswerUnsupported(bus, address, message);
  }
}

void InstallProvisioningClients(ZubiBus &bus, const std::shared_ptr<ProvisioningEngine> &engine) {
  // Each client is installed with its own largest message size.
  bus.ReplaceClient("keybox", std::make_shared<KeyboxClient>(engine), kKeyboxClientMaxMessage);
  bus.ReplaceClient("hdcp", std::make_shared<HdcpClient>(engine), kHdcpClientMaxMessage);
  bus.ReplaceClient("token", std::make_shared<TokenClient>(engine), kTokenClientMaxMessage);
}

}  // namespace sim
