// Module 4's life cycle with each wait of the queue engine and the PHY that never ends, one at a
// time: open, start, frames both ways and a burst, a reset, stop and release on a port whose wire
// plug returns every frame. The step where the wait first runs out answers an error, never
// success; every later step either works or answers an error; the pool and the DMA pages hold
// what they held before the open; and nothing hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module4/sepra_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module4/sepra_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using sepra_test::SepraBoard;

constexpr uint32_t kFullOpen = ADL_INIT_FULL | ADL_INIT_FLASH | ADL_INIT_EEPROM;
constexpr uint32_t kFrameBytes = 60;

struct Steps {
  std::vector<std::string> failed;
  void Call(const char *what, AdlStatus status) {
    if (status != ADL_SUCCESS) failed.push_back(what);
  }
};

void SendAndReceive(Steps &s, AdlAdapterHandle *h) {
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  s.Call("send and confirm", AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), kFrameBytes, 0, nullptr));
  uint8_t buffer[kFrameBytes];
  uint32_t length = sizeof(buffer);
  s.Call("receive", AdlReceiveDataOnQueue(h, 0, buffer, &length, nullptr));
}

void LifeCycle(AdlAdapterHandle *h, Steps &s) {
  s.Call("start", AdlStartAdapter(h));
  uint16_t value = 0;
  s.Call("PHY register", AdlReadPhyRegister16Ex(h, 1, 2, &value));
  s.Call("EEPROM word", AdlReadEeprom16(h, 0, &value));
  SendAndReceive(s, h);
  std::vector<uint8_t> frame(kFrameBytes, 0x33);
  uint32_t count = 2;
  s.Call("packets", AdlTransmitPackets(h, 0, frame.data(), kFrameBytes, kFrameBytes, &count));
  s.Call("reset", AdlResetAdapter(h));
  SendAndReceive(s, h);
  s.Call("stop", AdlStopAdapter(h));
}

TEST(SepraTimeoutSweep, EachWaitThatNeverEnds) {
  // The flash controller's waits poll ten million times before they give up; their time-outs are
  // shown on their own (sepra_flash_test.cpp), not once per step here. The PHY firmware's
  // heartbeat and status waits run only in a reset of a port never started, which goes on
  // without them by design.
  struct Case {
    const char *fault;
    const char *first_failure;  // the step where the wait first runs out
  } cases[] = {
      {"", nullptr},
      {"fault_cqp_never_ready", "start"},
      {"fault_ccq_never_ready", "start"},
      {"fault_control_cqe_error", "start"},
      {"fault_no_events", "start"},
      {"fault_tx_stuck", "send and confirm"},
      {"fault_mdio_never_done", "PHY register"},
      // The PHY's type is read from the EEPROM at its first access: that is where it shows.
      {"fault_eeprom_never_done", "PHY register"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<uint8_t> flash(0x10000);
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i % 0xFF);
    const std::string fault = *c.fault ? std::string(c.fault) + " = 1\n" : "";
    // Port 0 has a 10 Gb/s PHY of type 4 at address 2, whose firmware a reset checks and starts.
    std::vector<uint16_t> eeprom = sepra_test::EepromImage();
    eeprom[sepra_test::kS2 + 12] = 0x0400;
    eeprom[sepra_test::kS2 + 56] = 0x0200;
    SepraBoard b("loopback_plug = 1\nfunctions = 1\nphy_addr = 2\n" + fault, eeprom, flash);
    ASSERT_TRUE(b.ok()) << b.error();
    AdlDebugSetMask(0);
    const adapter_test::PoolState before = adapter_test::PoolNow(b.board);
    AdlAdapterHandle *h = b.Open(0, kFullOpen);
    ASSERT_NE(h, nullptr);
    Steps s;
    LifeCycle(h, s);
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    if (c.first_failure == nullptr) {
      EXPECT_TRUE(s.failed.empty()) << s.failed.front();
    } else {
      ASSERT_FALSE(s.failed.empty()) << "the wait ran out and every step answered success";
      EXPECT_EQ(s.failed.front(), c.first_failure);
    }
    EXPECT_EQ(adapter_test::PoolNow(b.board), before) << "blocks left behind";
  }
}

}  // namespace
