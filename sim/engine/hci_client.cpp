#include "sim/engine/hci_client.h"

#include "sim/engine/engine.h"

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

bool IsRequest(const std::vector<uint8_t> &m, uint8_t group) {
  return m.size() >= kHeaderSize && m[0] == group && m[1] == kEngineCommand && m[2] == 0 && m[3] == 0;
}

}  // namespace

void AnswerUnsupported(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  std::vector<uint8_t> answer(kHeaderSize, 0);
  for (size_t i = 0; i < kHeaderSize && i < message.size(); ++i) answer[i] = message[i];
  answer[1] |= kResponseBit;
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
  AnswerUnsupported(bus, address, message);
}

}  // namespace sim
