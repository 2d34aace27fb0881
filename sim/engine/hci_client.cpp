/*
 * Routes each message from the bus to the engine. Disable and reset requests become engine calls
 * with no reply. Data item 31 is answered from the engine's stored item. The engine's file store
 * gets the next try, and any message left over is answered as unsupported. Withhold tells the bus
 * which messages carry the password file.
 */
#include "sim/engine/hci_client.h"

#include <cstring>

#include "sim/engine/engine.h"
#include "sim/engine/engine_files.h"

namespace sim {

namespace {

constexpr uint8_t kEngineCommand = 0x10;
constexpr uint8_t kDisableGroup = 0xFF;
constexpr uint8_t kResetGroup = 0x00;
constexpr size_t kDisableSize = 4;
constexpr size_t kResetSize = 8;
constexpr uint8_t kResetFirstParameter = 3;
constexpr uint8_t kResetSecondParameter = 4;
constexpr size_t kHeaderSize = 4;
constexpr uint8_t kResponseBit = 0x80;  // bit 15 of the header
constexpr uint8_t kDataItemGroup = 0x03;
constexpr uint8_t kDataItemCommand = 0x02;
constexpr uint32_t kDataItemNumber = 31;
constexpr size_t kDataItemRequestSize = 8;
constexpr uint32_t kDataItemMaxLength = 255;

// Byte 1 must be exactly command 0x10 with the response bit clear, and result bytes 2-3 must be
// zero.
bool IsRequest(const std::vector<uint8_t> &m, uint8_t group) {
  return m.size() >= kHeaderSize && m[0] == group && m[1] == kEngineCommand && m[2] == 0 && m[3] == 0;
}

}  // namespace

void AnswerUnsupported(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  std::vector<uint8_t> answer(kHeaderSize, 0);
  // Copies up to four header bytes; a shorter message leaves the rest zero.
  for (size_t i = 0; i < kHeaderSize && i < message.size(); ++i) answer[i] = message[i];
  answer[1] |= kResponseBit;
  // Byte 3 holds result bits 24-31.
  answer[3] = kEngineResultUnsupported;
  bus.ClientSend(address, std::move(answer));
}

void HciClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  if (message.size() == kDisableSize && IsRequest(message, kDisableGroup)) {
    engine_.RequestDisable();
    return;
  }
  if (message.size() == kResetSize && IsRequest(message, kResetGroup) && message[4] == kResetFirstParameter &&
      message[5] == kResetSecondParameter) {
    engine_.RequestReset();
    return;
  }
  if (message.size() == kDataItemRequestSize && message[0] == kDataItemGroup && message[1] == kDataItemCommand &&
      message[2] == 0 && message[3] == 0) {
    uint32_t item = 0;
    // The item number is read from bytes 4-7 in host byte order.
    std::memcpy(&item, &message[kHeaderSize], sizeof item);
    if (item == kDataItemNumber) {
      // Header, the item number, a length byte, then the data.
      const std::vector<uint8_t> &data = engine_.data_item();
      std::vector<uint8_t> answer(message.begin(), message.end());
      answer[1] |= kResponseBit;
      const uint32_t claim = engine_.data_item_claim();
      // The length byte is clamped: a claim of 300 gives 255, a claim of 0 gives 0. The data bytes
      // follow in full, whatever the claim.
      answer.push_back(static_cast<uint8_t>(claim > kDataItemMaxLength ? kDataItemMaxLength : claim));
      answer.insert(answer.end(), data.begin(), data.end());
      bus.ClientSend(address, std::move(answer));
      return;
    }
  }
  std::vector<uint8_t> answer;
  // files() is null until a store is attached; Handle returning false leaves the message to the
  // unsupported answer.
  if (engine_.files() != nullptr && engine_.files()->Handle(message.data(), message.size(), &answer)) {
    bus.ClientSend(address, std::move(answer));
    return;
  }
  AnswerUnsupported(bus, address, message);
}

bool HciClient::Withhold(const std::vector<uint8_t> &message) const {
  constexpr uint8_t kSetFile = 3;
  constexpr size_t kNameAt = 4, kNameSize = 64;
  // Masking with 0x7F ignores the response bit, so the answer to a set-file is withheld as well as
  // the request. The name field is compared over its 64 bytes, so it needs no terminator.
  if (message.size() < kNameAt + kNameSize || message[0] != kMcaGroup || (message[1] & 0x7F) != kSetFile) return false;
  const char *name = reinterpret_cast<const char *>(message.data() + kNameAt);
  return strncmp(name, kEnginePasswordFile, kNameSize) == 0;
}

}  // namespace sim
