// The forwarding entry points' departures from the common rule, the firmware and alternate-RAM
// calls with their traces, the EEPROM checksum update, and the pool, FIFO and flow-steering
// settings kept in the handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/adl_memory.h"
#include "src/forwarded_operations.h"
#include "src/pool_steering_settings.h"
#include "tests/support/adapter_board.h"

namespace {

// Status values compared against below. The same values appear under the same names in the other
// settings test.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kFailure = 0xC86A2002u;

// The fixture has one handle registered in slot 6 of the library's table and one never registered.
// Both are zero-initialized, so every operation slot starts empty.
class ForwardedOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    AdlHandleTable[6] = &handle_;
    // calls is static, so it survives across tests and must be emptied each time.
    calls.clear();
  }
  void TearDown() override {
    // Frees the filter array that AdlSetFlowSteeringConfiguration allocated into the handle. The
    // debug mask is reset so later tests do not trace.
    if (handle_.SteerixFilterSet.Filters != nullptr) AdlOsFreeMemory(handle_.SteerixFilterSet.Filters, __FILE__, __LINE__);
    AdlDebugSetMask(0);
  }
  // Static because the fakes are capture-less lambdas converted to function pointers, which cannot
  // reach the fixture.
  static inline std::vector<std::string> calls;
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle handle_{};
  AdlAdapterHandle stranger_{};  // handle-shaped, but not in the table
};

TEST_F(ForwardedOperationsTest, InvalidHandlesAndEmptySlotsAnswerPerEntryPoint) {
  uint8_t mac[6] = {};
  uint8_t record[64] = {};
  uint32_t value = 0;
  struct Case {
    const char *name;
    AdlStatus (*call)(AdlAdapterHandle *, void *);
    AdlStatus invalid, empty;
  };
  // Each row pairs an entry point with what it returns for an unregistered handle and for a
  // registered handle whose slot is empty. The answers differ per entry: 0 or false, 1, kInvalid
  // or kNotImplemented.
  const Case cases[] = {
      {"DisableReceiveQueue", [](AdlAdapterHandle *h, void *) { return AdlDisableReceiveQueue(h, 1); }, kInvalid,
       kNotImplemented},
      {"FindReceiveAddress", [](AdlAdapterHandle *h, void *m) { return AdlStatus{AdlFindReceiveAddress(h, (uint8_t *)m, 0)}; },
       0, 0},
      {"IsEepromWordAPointer", [](AdlAdapterHandle *h, void *) { return AdlStatus{AdlIsEepromWordAPointer(h, 3)}; }, 0, 0},
      {"IsCsrAccessViaPciIoAllowed", [](AdlAdapterHandle *h, void *) { return AdlStatus{AdlIsCsrAccessViaPciIoAllowed(h)}; },
       0, 0},
      {"IsPhyResetBlocked", [](AdlAdapterHandle *h, void *) { return AdlStatus{AdlIsPhyResetBlocked(h)}; }, 0, 0},
      {"ReadThermalData", [](AdlAdapterHandle *h, void *r) { return AdlReadThermalData(h, r); }, 1, kNotImplemented},
      {"SetMphyGbeModeExtended", [](AdlAdapterHandle *h, void *) { return AdlSetMphyGbeModeExtended(h); }, 1,
       kNotImplemented},
      {"GetAltRamSize", [](AdlAdapterHandle *h, void *v) { return AdlGetAltRamSize(h, (uint32_t *)v); }, 1,
       kNotImplemented},
      {"SetEee", [](AdlAdapterHandle *h, void *) { return AdlSetEee(h, 1); }, kInvalid, kNotImplemented},
      {"GetWakeUpStatus", [](AdlAdapterHandle *h, void *v) { return AdlGetWakeUpStatus(h, (uint32_t *)v); }, kInvalid,
       kNotImplemented},
      {"GetFirmwareStatus", [](AdlAdapterHandle *h, void *v) { return AdlGetFirmwareStatus(h, (uint32_t *)v); },
       kInvalid, kNotImplemented},
  };
  for (const Case &c : cases) {
    // FindReceiveAddress needs a 6-byte address, ReadThermalData a 64-byte record, and the rest a
    // single dword.
    void *argument = std::strcmp(c.name, "FindReceiveAddress") == 0 ? static_cast<void *>(mac)
                     : std::strcmp(c.name, "ReadThermalData") == 0  ? static_cast<void *>(record)
                                                                    : static_cast<void *>(&value);
    EXPECT_EQ(c.call(&stranger_, argument), c.invalid) << c.name;
    EXPECT_EQ(c.call(&handle_, argument), c.empty) << c.name;
  }
  // With a null out-pointer these return 1 even though their slot is empty, so the pointer is
  // checked before the slot.
  EXPECT_EQ(AdlReadThermalData(&handle_, nullptr), 1u);
  EXPECT_EQ(AdlGetWakeUpStatus(&handle_, nullptr), 1u);
  // True only for the address ending 0x42 and pool 2. This shows both arguments are forwarded
  // unchanged.
  handle_.Operations.FindReceiveAddress = [](AdlAdapterHandle *, const uint8_t *m, uint32_t pool) {
    return AdlStatus{m[5] == 0x42 && pool == 2};
  };
  mac[5] = 0x42;
  EXPECT_TRUE(AdlFindReceiveAddress(&handle_, mac, 2));
  EXPECT_FALSE(AdlFindReceiveAddress(&handle_, mac, 1));
  // The reserved-value setters succeed even for an unregistered or null handle.
  EXPECT_EQ(AdlSetReservedValue(&stranger_, 7), ADL_SUCCESS);
  EXPECT_EQ(AdlSetReservedValuePair(nullptr, 7, 8), ADL_SUCCESS);
}

TEST_F(ForwardedOperationsTest, FirmwareQueriesTraceTheirOutcome) {
  AdlDebugSetMask(0x810000);
  board_->TakeTrace();
  uint16_t text[32] = {};
  uint32_t status = 0;
  // The version slot is empty, which yields kNotImplemented. A null text buffer later yields 1
  // instead.
  EXPECT_EQ(AdlGetFirmwareVersion(&handle_, text), kNotImplemented);
  handle_.Operations.GetFirmwareStatus = [](AdlAdapterHandle *, uint32_t *v) {
    *v = 0x55;
    return ADL_SUCCESS;
  };
  EXPECT_EQ(AdlGetFirmwareStatus(&handle_, &status), ADL_SUCCESS);
  EXPECT_EQ(status, 0x55u);
  handle_.Operations.GetFirmwareStatus = [](AdlAdapterHandle *, uint32_t *) {
    // The test expects AdlMakeStatus with these arguments to equal kFailure, and its message to
    // appear in the trace.
    return AdlMakeStatus(3, 10, 0x2002, "Adapter initialization failed");
  };
  EXPECT_EQ(AdlGetFirmwareStatus(&handle_, &status), kFailure);
  EXPECT_EQ(AdlGetFirmwareVersion(&handle_, nullptr), 1u);
  const std::string trace = board_->TakeTrace();
  // The code is printed as a signed number.
  const std::string not_implemented = std::to_string(static_cast<int32_t>(kNotImplemented));
  const std::string failure = std::to_string(static_cast<int32_t>(kFailure));
  for (const std::string &line :
       {"Firmware version read failed with status code " + not_implemented + ": Not Implemented",
        std::string("Firmware status read successfully."),
        "Firmware status read failed with status code " + failure + ": Adapter initialization failed"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
}

TEST_F(ForwardedOperationsTest, AlternateRamAddressesMustBeBelowItsSize) {
  AdlDebugSetMask(0x2 | 0x4);
  board_->TakeTrace();
  uint32_t value = 0;
  uint8_t buffer[8] = {};
  // Without a size every address is out of range.
  EXPECT_EQ(AdlReadAltRam32(&handle_, 0, &value), 1u);
  handle_.Operations.GetAltRamSize = [](AdlAdapterHandle *, uint32_t *size) {
    *size = 0x100;
    return ADL_SUCCESS;
  };
  handle_.Operations.WriteAltRam32 = [](AdlAdapterHandle *, uint32_t address, uint32_t v) {
    calls.push_back(std::to_string(address) + "=" + std::to_string(v));
    return ADL_SUCCESS;
  };
  // 0xFC + 4 = 0x100, so the last dword fits and is forwarded, which shows up as "252=9" in calls.
  // 0x100 itself is refused before any forwarding.
  EXPECT_EQ(AdlWriteAltRam32(&handle_, 0xFC, 9), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteAltRam32(&handle_, 0x100, 9), 1u);
  EXPECT_EQ(calls, std::vector<std::string>{"252=9"});
  // With the size now known, an empty read or write slot gives kNotImplemented. A null buffer is
  // refused with 1 first.
  EXPECT_EQ(AdlReadAltRam32(&handle_, 0x10, &value), kNotImplemented);
  EXPECT_EQ(AdlReadAltRam(&handle_, 0x10, 8, nullptr), 1u);
  EXPECT_EQ(AdlWriteAltRam(&handle_, 0x10, 8, buffer), kNotImplemented);
  EXPECT_EQ(AdlReadAltRam32(&stranger_, 0x10, &value), 1u);
  const std::string trace = board_->TakeTrace();
  for (const char *line : {"Enter AdlWriteAltRam32 function, Address: fc, Value: 9\n",
                           "Enter AdlReadAltRam32 function, Address: 10\n",
                           "Enter AdlWriteAltRam function, Address: 10, BufferSize: 8\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
}

TEST_F(ForwardedOperationsTest, ChecksumUpdateFixesTheManageabilityCrcsFirst) {
  EXPECT_EQ(AdlUpdateEepromChecksums(&handle_), kNotImplemented);
  // Expects to be called with no image and a last argument of 1, before the checksum update.
  handle_.Operations.EvaluateManageabilityCrcs = [](AdlAdapterHandle *, uint16_t *image, uint32_t, uint8_t fix) {
    calls.push_back(image == nullptr && fix == 1 ? "crcs fixed on the device" : "other");
    return kFailure;  // not used
  };
  handle_.Operations.UpdateEepromChecksum = [](AdlAdapterHandle *) {
    calls.push_back("checksum");
    return ADL_SUCCESS;
  };
  // The failing status from the CRC step does not stop the update, which still reports success.
  EXPECT_EQ(AdlUpdateEepromChecksums(&handle_), ADL_SUCCESS);
  EXPECT_EQ(calls, (std::vector<std::string>{"crcs fixed on the device", "checksum"}));
  EXPECT_EQ(AdlUpdateEepromChecksums(&stranger_), kInvalid);
}

// Each setting has two names; both store it.
TEST_F(ForwardedOperationsTest, PoolAndFifoSettings) {
  struct Names {
    const char *name;
    AdlStatus (*set_pools)(AdlAdapterHandle *, const AdlPoolConfiguration *);
    AdlAdapterHandle *(*keep_split)(AdlAdapterHandle *, uint8_t);
  };
  // Each row pairs the two names of the pool setter with the two names of the FIFO-split flag
  // setter.
  const Names names[] = {{"pool set configuration, keep FIFO size", AdlSetPoolsetConfiguration, AdlSetKeepFifoSize},
                         {"pool settings, keep packet buffer", AdlSetPoolSettings, AdlSetKeepPacketBufferFlag}};
  for (const Names &n : names) {
    SCOPED_TRACE(n.name);
    handle_.PoolConfiguration = {};
    handle_.SkipFifoSplitAtReset = 0;
    // The three values land in Enabled, PoolCount and Value, in that order.
    const AdlPoolSettings pools = {1, 4, 9};
    EXPECT_EQ(n.set_pools(&handle_, &pools), ADL_SUCCESS);
    EXPECT_EQ(handle_.PoolConfiguration.Enabled, 1);
    EXPECT_EQ(handle_.PoolConfiguration.PoolCount, 4u);
    EXPECT_EQ(handle_.PoolConfiguration.Value, 9u);
    EXPECT_EQ(n.set_pools(&handle_, nullptr), 1u);
    EXPECT_EQ(n.set_pools(&stranger_, &pools), 1u);
    // The flag setter returns the handle it was given, and null for null.
    EXPECT_EQ(n.keep_split(&handle_, 1), &handle_);
    EXPECT_EQ(handle_.SkipFifoSplitAtReset, 1);
    EXPECT_EQ(n.keep_split(nullptr, 1), nullptr);
  }
}

TEST_F(ForwardedOperationsTest, FlowSteeringCopiesEntriesAndGeneratesUnusedDefaults) {
  // Reports two filters only for type 2, and no other type is asked for here. The caller's array
  // accordingly holds two entries.
  handle_.Operations.GetMaxFilterCount = [](AdlAdapterHandle *, uint32_t type) { return type == 2 ? 2u : 0u; };
  AdlSteerixFilterEntry entries[2] = {};
  // Generated defaults whose source port is already used by a caller entry are skipped. That is
  // why the expected pairs below jump from 31/37 to 101/103.
  entries[0].SourcePort = 67;  // the second default pair's source: that pair is skipped
  entries[1].Valid = 1;
  entries[1].DestinationPort = 9;
  AdlSteerixFilterSet record = {};
  record.Settings[0] = 0xA5;
  // The copy flag with no entry array is refused with 1.
  EXPECT_EQ(AdlSetFlowSteeringConfiguration(&handle_, &record, 1), 1u);  // copy asked, no entries given
  record.Filters = entries;
  ASSERT_EQ(AdlSetFlowSteeringConfiguration(&handle_, &record, 1), ADL_SUCCESS);
  ASSERT_NE(handle_.SteerixFilterSet.Filters, nullptr);
  // The entries are copied into an array the handle owns, not borrowed.
  EXPECT_NE(handle_.SteerixFilterSet.Filters, entries);
  EXPECT_EQ(handle_.SteerixFilterSet.Filters[1].DestinationPort, 9);
  EXPECT_EQ(handle_.SteerixFilterSet.Settings[0], 0xA5);

  struct Pair {
    uint32_t source, destination;
  };
  const Pair pairs[] = {{31, 37}, {101, 103}, {133, 137}};
  for (uint32_t i = 0; i < 3; ++i) {
    const AdlSteerixFilterEntry &g = handle_.SteerixFilterSet.Generated[i];
    uint32_t source = 0, destination = 0;
    // Each generated address carries its port number in bytes 12 to 15, read here in host byte
    // order.
    std::memcpy(&source, g.SourceAddress + 12, 4);
    std::memcpy(&destination, g.DestinationAddress + 12, 4);
    EXPECT_EQ(g.Valid, 1) << i;
    EXPECT_EQ(source, pairs[i].source) << i;
    EXPECT_EQ(destination, pairs[i].destination) << i;
    EXPECT_EQ(g.SourcePort, pairs[i].source) << i;
    EXPECT_EQ(g.DestinationPort, pairs[i].destination) << i;
    EXPECT_EQ(g.EtherType, 0x0800) << i;
    // Receive queues cycle 0, 1, 2 with the generated index.
    EXPECT_EQ(g.ReceiveQueue, i % 3) << i;
  }
  // At least ten defaults are generated, even with one skipped.
  EXPECT_EQ(handle_.SteerixFilterSet.Generated[9].Valid, 1);

  AdlSteerixFilterEntry back[2] = {};
  AdlSteerixFilterSet copy = {};
  copy.Filters = back;
  // Get copies into the caller's array and leaves the caller's pointer in place, along with the
  // generated defaults.
  EXPECT_EQ(AdlGetFlowSteeringConfiguration(&handle_, &copy), ADL_SUCCESS);
  EXPECT_EQ(copy.Filters, back);
  EXPECT_EQ(back[1].DestinationPort, 9);
  EXPECT_EQ(copy.Generated[1].SourcePort, 101);
  EXPECT_EQ(AdlGetFlowSteeringConfiguration(&stranger_, &copy), 1u);

  // Without the copy flag only the settings are taken.
  record.Settings[0] = 0x5A;
  // The handle keeps its previously copied array.
  EXPECT_EQ(AdlSetFlowSteeringConfiguration(&handle_, &record, 0), ADL_SUCCESS);
  EXPECT_EQ(handle_.SteerixFilterSet.Settings[0], 0x5A);
  EXPECT_NE(handle_.SteerixFilterSet.Filters, entries);
}

}  // namespace
