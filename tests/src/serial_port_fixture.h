// A handle whose register slots are one bit-banged serial port (register 0x1201C: clock bit 0,
// chip select bit 1, data out bit 2, data in bit 3) wired straight to the simulated serial flash
// part, on a small board for virtual time and the trace file. Tests of the serial flash code
// drive the part through this port without the NIC's register file in between.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/nic/serial_flash_chip.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"

namespace serial_port_test {

constexpr uint32_t kPortRegister = 0x1201C;
constexpr uint32_t kClock = 1u << 0, kChipSelect = 1u << 1, kDataOut = 1u << 2, kDataIn = 1u << 3;

struct Port {
  sim::SerialFlashChip *chip = nullptr;
  sim::Machine *machine = nullptr;
  uint32_t value = kChipSelect;
  uint64_t accesses = 0;
  int pre_hooks = 0, post_hooks = 0;
  // The bits the host clocked out, eight to a byte, one list a frame (chip select low to high).
  std::vector<std::vector<uint8_t>> frames;
  uint32_t bits = 0;
};
inline Port port;

// Follows the pins as the part sees them: a frame opens when chip select falls, and each rising
// clock edge inside it takes the data-out bit.
inline void RecordPins(uint32_t before, uint32_t after) {
  const bool selected = (after & kChipSelect) == 0;
  if ((before & kChipSelect) != 0 && selected) {
    port.frames.emplace_back();
    port.bits = 0;
  }
  if (!selected || (before & kClock) != 0 || (after & kClock) == 0 || port.frames.empty()) return;
  std::vector<uint8_t> &frame = port.frames.back();
  if (port.bits++ % 8 == 0) frame.push_back(0);
  frame.back() = static_cast<uint8_t>(frame.back() << 1 | ((after & kDataOut) != 0 ? 1 : 0));
}

inline AdlStatus ReadRegister(AdlAdapterHandle *, uint32_t offset, uint32_t *value) {
  ++port.accesses;
  port.machine->clock().Advance(sim::Machine::kAccessStepNs);
  *value = offset == kPortRegister ? (port.value & ~kDataIn) | (port.chip->DataOut() ? kDataIn : 0) : 0;
  return ADL_SUCCESS;
}
inline AdlStatus WriteRegister(AdlAdapterHandle *, uint32_t offset, uint32_t value) {
  ++port.accesses;
  port.machine->clock().Advance(sim::Machine::kAccessStepNs);
  if (offset != kPortRegister) return ADL_SUCCESS;
  RecordPins(port.value, value);
  port.value = value & (kClock | kChipSelect | kDataOut);
  port.chip->SetPins((value & kChipSelect) != 0, (value & kClock) != 0, (value & kDataOut) != 0);
  return ADL_SUCCESS;
}
inline void PreHook(AdlAdapterHandle *) { ++port.pre_hooks; }
inline void PostHook(AdlAdapterHandle *) { ++port.post_hooks; }

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    std::memset(&handle_, 0, sizeof(handle_));
    AdlHandleTable[3] = &handle_;
    handle_.Operations.ReadMacRegister32 = ReadRegister;
    handle_.Operations.WriteMacRegister32 = WriteRegister;
    AdlFlashInfo &info = handle_.FlashInfo;
    info.SpiControlRegister = kPortRegister;
    info.SpiDataRegister = kPortRegister;
    info.SpiClockMask = kClock;
    info.SpiChipSelectMask = kChipSelect;
    info.SpiDataOutMask = kDataOut;
    info.SpiDataInMask = kDataIn;
    info.SpiDataInShift = 3;
    info.PreAccessHook = PreHook;
    info.PostAccessHook = PostHook;
    AdlDebugSetMask(ADL_DEBUG_MASK_FLASH_PROGRESS | ADL_DEBUG_MASK_SERIAL_ENTRY);
  }
  void TearDown() override {
    AdlDebugSetMask(0);
    port = Port{};
    chip_.reset();
  }
  // A part answering JEDEC ID jedec (and the legacy ID, when given) of size bytes.
  void Fit(uint32_t jedec, uint32_t size = 128 * 1024, int32_t legacy = -1, bool stuck_busy = false,
           bool protect = false) {
    sim::SerialFlashChipConfig config;
    config.jedec_id = jedec;
    config.legacy_id = legacy;
    config.size = size;
    config.fault_stuck_busy = stuck_busy;
    config.protected_at_power_on = protect;
    chip_ = std::make_unique<sim::SerialFlashChip>(board_->board.machine(), config);
    std::string error;
    ASSERT_TRUE(chip_->Open(&error)) << error;
    port = Port{};
    port.chip = chip_.get();
    port.machine = &board_->board.machine();
    chip_->SetPins(true, false, false);
  }
  uint64_t Frames() { return board_->Counter("nic0.spi.frames"); }
  uint64_t NowMs() { return board_->board.machine().clock().NowNs() / 1000000; }

  std::unique_ptr<adapter_test::AdapterBoard> board_;
  std::unique_ptr<sim::SerialFlashChip> chip_;
  AdlAdapterHandle handle_{};
};

}  // namespace serial_port_test
