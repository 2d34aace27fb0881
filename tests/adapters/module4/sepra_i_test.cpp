// The queue-pair 10 GbE module's device check, open, registers, stop, reset and release, on the
// simulated controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "adapters/module4/sepra_i.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::SepraBoard;

// Expects the read to succeed. Starting from 0xDEADBEEF makes a read that writes nothing show up
// as that value.
uint32_t Indirect(AdlAdapterHandle *h, uint32_t reg) {
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(AdlReadIndirectRegister(h, reg, &value), ADL_SUCCESS);
  return value;
}

TEST(SepraDeviceTest, TheModuleTakesItsVendorsTwoDevicesOnly) {
  struct Case {
    uint16_t vendor, device;
    bool supported;
  } cases[] = {
      {0x1678, 0x0100, true}, {0x1678, 0x0110, true}, {0x1678, 0x0101, false},
      {0x1678, 0x0000, false}, {0x8086, 0x0110, false},
  };
  for (const Case &c : cases) {
    // Vendor at offset 0 and device at offset 2 are copied in host byte order.
    uint8_t header[256] = {};
    std::memcpy(header, &c.vendor, 2);
    std::memcpy(header + 2, &c.device, 2);
    header[0x2C] = 0x78;  // subsystem IDs and revision do not matter
    header[0x08] = 3;
    EXPECT_EQ(_AdlSepraIsDeviceSupported(header), c.supported) << std::hex << c.vendor << ":" << c.device;
    // The same pairs go through the MAC-type path: each supported pair gives the module's one MAC
    // type, and any other pair gives 0.
    const ADL_SEPRA_DEVICE_IDS ids = {c.vendor, c.device, 0, 0, 0};
    EXPECT_EQ(_AdlSepraGetMacType(&ids), c.supported ? 0x40001u : 0u);
  }
  // A null header is not supported.
  EXPECT_FALSE(_AdlSepraIsDeviceSupported(nullptr));
}

TEST(SepraOpenTest, BothPortsOpenWithTheirRegistersWindowsAndLimits) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Both handles stay open after the loop; the release loop at the end closes them.
  for (uint8_t port : {0, 1}) {
    SCOPED_TRACE(port);
    AdlAdapterHandle *h = b.Open(port);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AdlGetMacType(h), 0x40001u);
    EXPECT_EQ(AdlGetModuleId(h), 4);
    EXPECT_EQ(h->MaxPacketSize, 2048u);
    EXPECT_EQ(h->InitFlags & ADL_INIT_FULL, ADL_INIT_FULL) << "neither flash nor EEPROM is blank";
    EXPECT_EQ(h->MsixTableBase, 0u);
    EXPECT_EQ(h->HardwareInitialized, 0u) << "not started";
    EXPECT_EQ(h->LinkSettings.Size, 28u);
    EXPECT_EQ(h->LinkSettings.AutoNegEnabled, 1u);
    EXPECT_EQ(h->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0u) << "opened without the PHY set-up: type not known";
    EXPECT_EQ(h->LinkSettings.ForcedSpeedDuplex, 0xFFFFu);
    EXPECT_EQ(h->LinkSettings.LoopbackMode, 0u);
    uint64_t physical = 0;
    EXPECT_EQ(AdlGetRegisterSetAddress(h, &physical), h->RegisterBase);
    // Each port's register range sits 0x40000 above the previous one, so port 1 starts at
    // 0xF7E40000.
    EXPECT_EQ(physical, 0xF7E00000u + 0x40000u * port);
    EXPECT_EQ(_AdlSepraInterface(h)->Port, port);

    uint32_t value = 0x5A5A5A5A;
    // MAC register 0x1000 is outside the accepted range, while 0xFFC, the last dword below it,
    // reads as 0.
    EXPECT_EQ(AdlReadMacRegister32(h, 0x1000, &value), sepra_test::kInvalidMacRegister);
    EXPECT_EQ(value, 0x5A5A5A5Au) << "nothing read";
    EXPECT_EQ(AdlWriteMacRegister32(h, 0x1000, 0), sepra_test::kInvalidMacRegister);
    EXPECT_EQ(AdlReadMacRegister32(h, 0xFFC, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0u);

    // The MDIO frame register goes through window 0 on every port, the rest through the port's own.
    EXPECT_EQ(AdlWriteIndirectRegister(h, 0x2084, 0x1234), ADL_SUCCESS);
    // After the indirect write, MAC register 0x50 reads back the indirect address 0x2084. For a
    // port's own window the address register is 0x50 + 8 × port.
    EXPECT_EQ(AdlReadMacRegister32(h, 0x50, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0x2084u);
    EXPECT_EQ(AdlWriteIndirectRegister(h, 0x2004 + 0x200 * port, 7), ADL_SUCCESS);
    EXPECT_EQ(AdlReadMacRegister32(h, 0x50 + 8 * port, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0x2004u + 0x200 * port);
    // Both values read back through the same windows they were written through.
    EXPECT_EQ(Indirect(h, 0x2004 + 0x200 * port), 7u);
    EXPECT_EQ(Indirect(h, 0x2084), 0x1234u);

    // Each port's block starts at 0x2000 + 0x200 × port. Stopping clears the first word and the
    // word at +0x0C, which are set to 1 just before.
    const uint32_t block = 0x2000 + 0x200 * port;
    AdlWriteIndirectRegister(h, block, 1);
    AdlWriteIndirectRegister(h, block + 0x0C, 1);
    EXPECT_EQ(AdlStopAdapter(h), ADL_SUCCESS);
    EXPECT_EQ(Indirect(h, block), 0u);
    EXPECT_EQ(Indirect(h, block + 0x0C), 0u);
  }
  // Table entry 1 writes through window 1, whose address register is MAC 0x58.
  EXPECT_EQ(AdlWriteIndirectRegister(AdlHandleTable[1], 0x2204, 5), ADL_SUCCESS) << "port 1 through window 1";
  uint32_t address = 0;
  EXPECT_EQ(AdlReadMacRegister32(AdlHandleTable[1], 0x58, &address), ADL_SUCCESS);
  EXPECT_EQ(address, 0x2204u);
  // Releases every handle left in the table, then checks that the pool is back to what it was
  // before open.
  for (AdlAdapterHandle *h : AdlHandleTable) {
    if (h != nullptr) {
      EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    }
  }
  EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "release gives back what open took";
}

TEST(SepraOpenTest, OpenRefusesMissingArguments) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ADL_DEVICE device = {};
  AdlAdapterHandle *none = nullptr;
  // A missing handle pointer and a missing device each give invalid parameter. With both present,
  // the module's own entry refuses this location with a different status. Bus 9 has no device at
  // all.
  EXPECT_EQ(_AdlSepraInitializeAdapter(adapter_test::At(1, 0, 0), &device, nullptr, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlSepraInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &none, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlSepraInitializeAdapter(adapter_test::At(1, 0, 0), &device, &none, 0), 0xC86A2001u);
  EXPECT_EQ(Module4InitializeAdapter(adapter_test::At(9, 0, 0), &device, &none, 0), 0xC86A201Fu) << "no device there";
}

TEST(SepraOpenTest, OpenRefusesARegisterRangeItCannotMapAndReleaseGivesTheBlockBack) {
  SepraBoard unmapped("register_bar = 0\n");
  ASSERT_TRUE(unmapped.ok()) << unmapped.error();
  AdlAdapterHandle *h = nullptr;
  // register_bar = 0 leaves the register range unmapped, so the open fails at the register check.
  EXPECT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &h, sepra_test::kOpenFlags), 0xC86A2002u);
  EXPECT_NE(unmapped.TakeTrace().find("Register set address is NULL. Cannot continue init\n"), std::string::npos);
  // The failed open still hands back a handle, and the caller must release it.
  ASSERT_NE(h, nullptr) << "the handle stays for the caller's release";
  EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(unmapped.ExtraPoolBlocks(), 0) << "the private block goes with the handle";
}

TEST(SepraOpenTest, ABlankFlashOrEepromTurnsTheFullInitialisationOff) {
  struct Case {
    const char *name;
    bool eeprom_erased, flash_erased;
  } cases[] = {
      {"both written", false, false},
      {"EEPROM erased", true, false},
      {"flash erased", false, true},
  };
  for (const Case &c : cases) {
    // An erased EEPROM is 1024 words of 0xFFFF; an erased flash is passed as an empty vector.
    SepraBoard b("", c.eeprom_erased ? std::vector<uint16_t>(1024, 0xFFFF) : sepra_test::EepromImage(),
                 c.flash_erased ? std::vector<uint8_t>() : sepra_test::FlashImage());
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0);
    ASSERT_NE(h, nullptr) << c.name;
    const bool blank = c.eeprom_erased || c.flash_erased;
    // The full-initialisation flag is cleared whenever either part is blank, and only then.
    EXPECT_EQ(h->InitFlags & ADL_INIT_FULL, blank ? 0u : ADL_INIT_FULL) << c.name;
    EXPECT_EQ(h->InitFlags & ADL_INIT_FLASH, ADL_INIT_FLASH) << c.name << ": the other flags stay";
    const uint64_t resets = b.Counter("nic0.mac.resets");
    // Without the full initialisation a reset only stops, and a start creates no queues; with
    // it, the reset goes on to the start.
    EXPECT_EQ(AdlResetAdapter(h), ADL_SUCCESS) << c.name;
    // Only a full initialisation adds a MAC reset.
    EXPECT_EQ(b.Counter("nic0.mac.resets") - resets, blank ? 0u : 1u) << c.name;
    EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS) << c.name;
    EXPECT_EQ(h->HardwareInitialized, blank ? 0u : 1u) << c.name;
    // Only a start with full initialisation posts the four control work entries.
    EXPECT_EQ(b.Counter("nic0.qp.control_wqes"), blank ? 0u : 4u) << c.name;
  }
}

TEST(SepraResetTest, AResetSetsTheHardwareUpOnlyWhileTheControllerAsksForIt) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h0 = b.Open(0);
  AdlAdapterHandle *h1 = b.Open(1);
  ASSERT_TRUE(h0 && h1);
  // Indirect 0xA0 reads 0x80 before any set-up. A reset sets the hardware up only while this value
  // is present, and the set-up clears it.
  EXPECT_EQ(Indirect(h0, 0xA0), 0x80u);
  // Port 0's block word and MAC control are set beforehand, so the test can show which of them
  // port 1's reset changes.
  AdlWriteIndirectRegister(h1, 0x2000, 1);
  AdlWriteMacRegister32(h0, 0x30, 0x00330100);

  // Never started: MAC reset, hardware set-up, then the start.
  EXPECT_EQ(AdlResetAdapter(h1), ADL_SUCCESS);
  EXPECT_EQ(h1->HardwareInitialized, 1u);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(Indirect(h1, 0xA0), 0u) << "set up";
  EXPECT_EQ(Indirect(h1, 0x5004), 0x10001u);
  EXPECT_EQ(Indirect(h1, 0x2A38), 0x11110000u);
  const uint32_t block[] = {1, 0x15, 0xFFFF, 1, 0x3C1};
  // After set-up, port 1's block holds these five words, starting at 0x2200.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Indirect(h1, 0x2200 + 4 * i), block[i]) << i;
  EXPECT_EQ(Indirect(h1, 0x2000), 1u) << "port 0's block untouched";
  EXPECT_EQ(Indirect(h1, 0x8E8), 0x81800000u);
  EXPECT_EQ(Indirect(h1, 0x5020), 0x1F1F1F1Fu);
  EXPECT_EQ(Indirect(h1, 0x60C8), 0x20u);
  uint32_t control = 0;
  AdlReadMacRegister32(h1, 0x30, &control);
  // (0x00330100 & 0xFFCCFFFF) is 0x100; OR-ing in 0x2D gives 0x12D.
  EXPECT_EQ(control, (0x00330100u & 0xFFCCFFFFu) | 0x2Du) << "mode bit 8 set: the other mask; port 1's enables";

  // The controller no longer asks: the set-up is skipped, the MAC reset is not.
  AdlWriteIndirectRegister(h0, 0x2010, 0x77);
  // Expected result: 0x00110000 has bits 16 and 20 cleared and port 0's enables 0x1D set, giving
  // 0x1D.
  AdlWriteMacRegister32(h0, 0x30, 0x00110000);
  EXPECT_EQ(AdlResetAdapter(h0), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u);
  EXPECT_EQ(Indirect(h0, 0x2010), 0x77u);
  AdlReadMacRegister32(h0, 0x30, &control);
  EXPECT_EQ(control, 0x1Du) << "bits 16 and 20 cleared, port 0's enables";

  // A board reset brings the request back, and takes the controller's queues away. A started
  // adapter's reset makes them again without the set-up; one that was never started sets up.
  b.board.Reset(sim::ResetKind::kWarm);
  // The warm board reset brings the set-up request back.
  EXPECT_EQ(Indirect(h0, 0xA0), 0x80u);
  EXPECT_EQ(AdlResetAdapter(h0), ADL_SUCCESS);
  EXPECT_EQ(h0->HardwareInitialized, 1u);
  // The board reset cleared 0x2010, and it stays 0 because a handle that was started does not set
  // up again.
  EXPECT_EQ(Indirect(h0, 0x2010), 0u) << "started before: no set-up";
  EXPECT_EQ(AdlReleaseAdapter(h0), ADL_SUCCESS);
  // A freshly opened handle counts as never started, so its reset sets up and writes 0x3C1 into
  // 0x2010, the same value port 1 got at 0x2210.
  h0 = b.Open(0);
  ASSERT_NE(h0, nullptr);
  EXPECT_EQ(AdlResetAdapter(h0), ADL_SUCCESS);
  EXPECT_EQ(Indirect(h0, 0x2010), 0x3C1u);
}

TEST(SepraReleaseTest, ReleaseGivesBackWhatAStartThatFailedHalfWayLeft) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // What a start holds when it stops after creating its first queues: the records, the control
  // queue pair's blocks, the control CQ's ring and context, the transmit pool and receive buffers.
  ADL_SEPRA_ADAPTER_INTERFACE *block = _AdlSepraInterface(h);
  uint64_t bus = 0;
  // Each call allocates with 4096-byte alignment. bus is overwritten on every call and its value
  // is not kept.
  auto dma = [&](uint32_t size) { return AdlAllocateDmaMemory(h, size, 4096, &bus, __FILE__, __LINE__); };
  auto memory = [](uint32_t size) { return AdlOsAllocateMemory(size, __FILE__, __LINE__); };
  block->EventRing = static_cast<ADL_SEPRA_EVENT_RING *>(memory(sizeof(ADL_SEPRA_EVENT_RING)));
  block->EventRing->Ring = dma(256);
  block->CompletionQueues = static_cast<ADL_SEPRA_CQ *>(memory(2 * sizeof(ADL_SEPRA_CQ)));
  block->QueuePairs = static_cast<ADL_SEPRA_QP *>(memory(sizeof(ADL_SEPRA_QP)));
  block->ControlQpContext = dma(16);
  block->ControlWqeRing = dma(2048);
  block->CompletionQueues[0].CqeRing = dma(1024);
  block->CompletionQueues[0].ContextBlock = dma(32);
  block->QueuePairs[0].SlotBuffers = static_cast<uint32_t *>(memory(64 * sizeof(uint32_t)));
  ASSERT_EQ(_AdlAllocateTransmitBuffers(h, 32, 4096, 0), ADL_SUCCESS);
  ADL_SEPRA_QP &qp = block->QueuePairs[0];
  qp.ReceiveBufferCount = 32;
  qp.ReceiveBuffers = static_cast<void **>(memory(32 * sizeof(void *)));
  qp.ReceiveBufferBusAddresses = static_cast<uint64_t *>(memory(32 * sizeof(uint64_t)));
  for (uint32_t i = 0; i < 32; ++i) qp.ReceiveBuffers[i] = dma(4096);
  // The hand-built records, DMA blocks, 32 receive buffers and transmit pool together hold more
  // than 70 pool blocks.
  ASSERT_GT(b.ExtraPoolBlocks(), 70);

  EXPECT_EQ(h->HardwareInitialized, 0u) << "the start failed";
  EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  // The release frees every one of them even though HardwareInitialized is 0.
  EXPECT_EQ(b.ExtraPoolBlocks(), 0);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 0u) << "nothing was started, so nothing is reset";
}

}  // namespace
