// The engine's HCI client as far as the tool uses it now: the disable and reset requests.
//
// Messages begin with a 32-bit header: group bits 0-7, command bits 8-14, response bit 15,
// result bits 24-31. Group 0xFF command 0x10 (4 bytes) asks the engine to disable itself; group
// 0x00 command 0x10 with the parameters 3 and 4 (8 bytes) asks it to reset. Neither is answered.
// Group 0x0A (MCA) is the engine's file system (engine_files.h). Group 0x03 command 0x02 with the
// item number 31 (8 bytes) is answered with the request's header (response bit set), the item
// number, a length byte and the engine's data item ([engine] hci_data_item). Any other message is answered
// with its header, the response bit set and result "not supported".
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/zubi_bus.h"

namespace sim {

class Engine;

// The answer of a client to a message it does not know: the header back, response bit set.
inline constexpr uint8_t kEngineResultUnsupported = 0x01;
void AnswerUnsupported(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message);

class HciClient : public ZubiClient {
 public:
  explicit HciClient(Engine &engine) : engine_(engine) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override;
  // A write of the password file carries the clear password: traces show its header only.
  bool Withhold(const std::vector<uint8_t> &message) const override;

 private:
  Engine &engine_;
};

// A client whose messages the engine does not serve yet; secret ones keep payloads out of traces.
class UnsupportedClient : public ZubiClient {
 public:
  explicit UnsupportedClient(bool secret) : secret_(secret) {}
  void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) override {
    AnswerUnsupported(bus, address, message);
  }
  bool Withhold(const std::vector<uint8_t> &) const override { return secret_; }

 private:
  bool secret_;
};

}  // namespace sim
