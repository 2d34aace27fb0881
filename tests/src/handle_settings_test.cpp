/*
 * Tests the settings a handle carries: offload masks and mode changes checked against a fake
 * module, whole-record copies of offload, maclok and time-sync settings, and the IPsec table and
 * five-tuple filter sets that are copied into memory the handle owns. The global Fake supplies
 * what the module entries return and records what they receive. SetUp resets it and registers
 * handle_ in slot 5 of the table, while stranger_ stays out of the table to exercise refusals.
 * Tuple-filter tests also cover generated test filters, which are drawn from fixed offsets above
 * multiples of 30 and skip source ports already in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "src/handle_settings.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;

// Status values compared against below.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;
constexpr AdlStatus kFailure = 0xC86A2002u;

// Reset by SetUp for every test. The all-ones last_mask makes a call with mask 0 visible as a
// change.
struct Fake {
  AdlStatus answer = ADL_SUCCESS;
  uint32_t last_mask = 0xFFFFFFFFu;
  int calls = 0;
  uint32_t filter_count = 4;
  uint32_t sa_count = 2;
};
// A global because the module entries are plain function pointers with no context.
Fake fake;

AdlStatus OffloadMode(AdlAdapterHandle *, uint32_t mask) {
  ++fake.calls;
  fake.last_mask = mask;
  return fake.answer;
}
// Always writes 8 to the count, even when answering with a failure.
AdlStatus TrafficClass(AdlAdapterHandle *, uint8_t, uint32_t *count) {
  *count = 8;
  return fake.answer;
}
// Stores the record on the handle the way a module would, so the test sees exactly what the
// library passed on.
AdlStatus KeepSettings(AdlAdapterHandle *h, void *record) {
  h->OffloadSettings = *(AdlOffloadSettings *)record;
  return ADL_SUCCESS;
}
// Filters exist only for type 1. IPsec uses sa_count.
uint32_t FilterCount(AdlAdapterHandle *, uint32_t type) { return type == 1 ? fake.filter_count : 0; }
uint32_t SaCount(AdlAdapterHandle *) { return fake.sa_count; }

// A handle in the table on a small board, with the fake module's entries filled per test.
class HandleSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    fake = Fake{};
    AdlHandleTable[5] = &handle_;
  }
  void TearDown() override {
    // The library allocated these arrays into the handle, and they are freed before the board is
    // reset.
    AdlOsFreeMemory(handle_.IpsecSaHeader.Entries, __FILE__, __LINE__);
    AdlOsFreeMemory(handle_.TupleFilterSet.Filters, __FILE__, __LINE__);
    board_.reset();
  }
  std::unique_ptr<AdapterBoard> board_;
  AdlAdapterHandle handle_ = {};
  AdlAdapterHandle stranger_ = {};
};

TEST_F(HandleSettingsTest, OffloadMasks) {
  handle_.SupportedOffloads = 0x00100013u;
  handle_.EnabledOffloads = 0x3;
  EXPECT_EQ(AdlGetSupportedOffloads(&handle_), 0x00100013u);
  EXPECT_EQ(AdlGetEnabledOffloads(&handle_), 0x3u);
  EXPECT_EQ(AdlGetSupportedOffloads(&stranger_), 0u);
  EXPECT_EQ(AdlGetEnabledOffloads(&stranger_), 0u);
  // 0x00100010 lies wholly inside 0x00100013, so it counts as supported. An empty mask counts as
  // supported only for a registered handle.
  EXPECT_TRUE(AdlIsOffloadSupported(&handle_, 0x00100010u));
  EXPECT_FALSE(AdlIsOffloadSupported(&handle_, 0x4));
  EXPECT_TRUE(AdlIsOffloadSupported(&handle_, 0)) << "an empty mask";
  EXPECT_FALSE(AdlIsOffloadSupported(&stranger_, 0));
  EXPECT_TRUE(AdlIsOffloadEnabled(&handle_, 0x2));
  EXPECT_FALSE(AdlIsOffloadEnabled(&handle_, 0x10));
}

TEST_F(HandleSettingsTest, OffloadModeCallsTheModuleOnlyForAChange) {
  handle_.Operations.SetOffloadMode = OffloadMode;
  handle_.SupportedOffloads = 0x13;
  handle_.EnabledOffloads = 0x3;
  // Asking for the mask already enabled succeeds without calling the module. An unsupported bit is
  // refused without calling it either.
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0x3), ADL_SUCCESS) << "already enabled";
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0x4), ADL_INVALID_PARAMETER) << "not supported";
  EXPECT_EQ(fake.calls, 0);
  // 0x11 lies inside 0x13 and differs from the enabled 0x3, so the module gets the mask and the
  // handle then records it.
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0x11), ADL_SUCCESS);
  EXPECT_EQ(fake.last_mask, 0x11u);
  EXPECT_EQ(handle_.EnabledOffloads, 0x11u);
  fake.answer = kFailure;
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0x1), kFailure);
  // When the module fails, the enabled mask is cleared instead of kept.
  EXPECT_EQ(handle_.EnabledOffloads, 0u) << "a failing module leaves nothing enabled";
  EXPECT_EQ(AdlSetOffloadMode(&stranger_, 0x1), ADL_INVALID_PARAMETER);

  handle_.SupportedOffloads = 0;
  handle_.EnabledOffloads = 0x8;
  // With nothing supported, a request for 0 returns success and leaves the stale 0x8 untouched.
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0), ADL_SUCCESS) << "nothing supported, nothing asked";
  EXPECT_EQ(handle_.EnabledOffloads, 0x8u);
  handle_.Operations.SetOffloadMode = nullptr;
  handle_.SupportedOffloads = 0x1;
  handle_.EnabledOffloads = 0x1;
  // With support present but no module entry, the mask is cleared and kNotImplemented is returned.
  EXPECT_EQ(AdlSetOffloadMode(&handle_, 0), kNotImplemented);
  EXPECT_EQ(handle_.EnabledOffloads, 0u);
}

TEST_F(HandleSettingsTest, TrafficClassModeReplacesEveryOtherOffload) {
  uint32_t count = 0;
  EXPECT_EQ(AdlSetTrafficClassMode(&handle_, 1, &count), kNotImplemented);
  handle_.Operations.SetTrafficClassMode = TrafficClass;
  handle_.Operations.SetOffloadMode = OffloadMode;
  handle_.SupportedOffloads = ADL_OFFLOAD_TRAFFIC_CLASS | 0x3;
  handle_.EnabledOffloads = 0x3;
  // Mode 1 reports the count from the module and replaces the enabled mask with the traffic-class
  // bit alone, dropping 0x3.
  EXPECT_EQ(AdlSetTrafficClassMode(&handle_, 1, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(handle_.EnabledOffloads, ADL_OFFLOAD_TRAFFIC_CLASS);
  EXPECT_EQ(AdlSetTrafficClassMode(&handle_, 2, &count), ADL_SUCCESS);
  EXPECT_EQ(handle_.EnabledOffloads, 0u);
  fake.answer = kFailure;
  handle_.EnabledOffloads = 0x3;
  // When the module refuses, the enabled offloads are left exactly as they were.
  EXPECT_EQ(AdlSetTrafficClassMode(&handle_, 1, &count), kFailure);
  EXPECT_EQ(handle_.EnabledOffloads, 0x3u) << "the offloads stay when the module refused";
  EXPECT_EQ(AdlSetTrafficClassMode(&handle_, 1, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetTrafficClassMode(&stranger_, 1, &count), ADL_INVALID_PARAMETER);
}

TEST_F(HandleSettingsTest, RecordsAreCopiedWhole) {
  AdlOffloadSettings offload = {};
  offload.Settings[10] = 0x42;
  EXPECT_EQ(AdlSetOffloadSettings(&handle_, &offload), kNotImplemented);
  handle_.Operations.SetOffloadSettings = KeepSettings;
  EXPECT_EQ(AdlSetOffloadSettings(&handle_, &offload), ADL_SUCCESS);
  EXPECT_EQ(handle_.OffloadSettings.Settings[10], 0x42);
  // For this setter an unregistered handle yields kInvalid, where the other setters yield
  // ADL_INVALID_PARAMETER.
  EXPECT_EQ(AdlSetOffloadSettings(&stranger_, &offload), kInvalid);

  uint32_t parameter = 0;
  EXPECT_EQ(AdlSetOffloadParameter(&handle_, 0xABCD), ADL_SUCCESS);
  EXPECT_EQ(AdlGetOffloadParameter(&handle_, &parameter), ADL_SUCCESS);
  EXPECT_EQ(parameter, 0xABCDu);
  EXPECT_EQ(AdlGetOffloadParameter(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetOffloadParameter(&stranger_, 1), ADL_INVALID_PARAMETER);

  AdlMaclokConfiguration maclok = {}, maclok_out = {};
  uint8_t *maclok_bytes = reinterpret_cast<uint8_t *>(&maclok);
  // A distinct byte at every offset makes the memcmp prove that the whole record round-trips.
  for (size_t i = 0; i < sizeof(maclok); ++i) maclok_bytes[i] = (uint8_t)(i * 3);
  EXPECT_EQ(AdlSetMaclokConfiguration(&handle_, &maclok), ADL_SUCCESS);
  EXPECT_EQ(AdlGetMaclokConfiguration(&handle_, &maclok_out), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&maclok, &maclok_out, sizeof(maclok)), 0);
  EXPECT_EQ(AdlSetMaclokConfiguration(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetMaclokConfiguration(&stranger_, &maclok_out), ADL_INVALID_PARAMETER);

  // The nested values map onto TimeSyncOption, SystemTimeBase (Value 16, Exponent 2) and
  // TimeSyncTarget (SdpPeriod value 1000, SdpDelay 31, SdpValue 1).
  AdlTimeSyncConfiguration sync = {0x88F7, {16, 2}, {{1000, 1}, 31, 1}}, sync_out = {};
  EXPECT_EQ(AdlSetTimeSyncConfiguration(&handle_, &sync), ADL_SUCCESS);
  EXPECT_EQ(handle_.TimeSyncOption, 0x88F7u);
  EXPECT_EQ(handle_.SystemTimeBase.Exponent, 2);
  EXPECT_EQ(handle_.TimeSyncTarget.SdpDelay, 31u);
  EXPECT_EQ(AdlGetTimeSyncConfiguration(&handle_, &sync_out), ADL_SUCCESS);
  EXPECT_EQ(sync_out.TimeSyncTarget.SdpPeriod.Value, 1000u);
  EXPECT_EQ(sync_out.TimeSyncTarget.SdpValue, 1);
  EXPECT_EQ(sync_out.SystemTimeBase.Value, 16u);
  EXPECT_EQ(AdlGetTimeSyncConfiguration(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetTimeSyncConfiguration(&stranger_, &sync), ADL_INVALID_PARAMETER);

  handle_.TxResourceCalculation = 4;
  handle_.RxResourceCalculation = 2;
  // Selector 1 gives the Tx setting, while both 0 and 2 give the Rx one.
  EXPECT_EQ(AdlGetResourceCalculationSetting(&handle_, 1), 4u);
  EXPECT_EQ(AdlGetResourceCalculationSetting(&handle_, 0), 2u);
  EXPECT_EQ(AdlGetResourceCalculationSetting(&handle_, 2), 2u);
  EXPECT_EQ(AdlGetResourceCalculationSetting(&stranger_, 1), 0u);
}

TEST_F(HandleSettingsTest, TheIpsecTableIsTheHandlesOwnCopy) {
  handle_.Operations.GetMaxIpsecSaCount = SaCount;
  AdlIpsecSaEntry entries[2] = {};
  entries[1].Spi = 0x77;
  AdlIpsecSaTable header = {entries, 1, 1, 1, 0, 1, 0};
  // Up to sa_count entries, two here, are copied into a new array the handle owns.
  EXPECT_EQ(AdlSetIpsecSaTable(&handle_, &header), ADL_SUCCESS);
  ASSERT_NE(handle_.IpsecSaHeader.Entries, nullptr);
  EXPECT_NE(handle_.IpsecSaHeader.Entries, entries) << "copied, not borrowed";
  EXPECT_EQ(handle_.IpsecSaHeader.Entries[1].Spi, 0x77u);
  EXPECT_EQ(handle_.IpsecSaHeader.CurrentEntry, 1);
  EXPECT_EQ(handle_.IpsecSaHeader.ClearTablesFirst, 1);

  AdlIpsecSaEntry out[2] = {};
  AdlIpsecSaTable got = {out, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(AdlGetIpsecSaTable(&handle_, &got), ADL_SUCCESS);
  EXPECT_EQ(got.Entries, out);
  EXPECT_EQ(out[1].Spi, 0x77u);
  EXPECT_EQ(got.Value, 1);
  AdlIpsecSaTable header_only = {};
  // A caller without an array receives only the header fields.
  EXPECT_EQ(AdlGetIpsecSaTable(&handle_, &header_only), ADL_SUCCESS);
  EXPECT_EQ(header_only.Entries, nullptr) << "only the header without an array";
  EXPECT_EQ(header_only.CurrentEntry, 1);

  // A header without entries keeps the handle's array as it was.
  AdlIpsecSaTable bare = {nullptr, 0, 0, 0, 0, 0, 0};
  // Only the header fields are replaced. The handle's array and its entries stay as they were.
  EXPECT_EQ(AdlSetIpsecSaTable(&handle_, &bare), ADL_SUCCESS);
  EXPECT_EQ(handle_.IpsecSaHeader.Entries[1].Spi, 0x77u);
  EXPECT_EQ(handle_.IpsecSaHeader.CurrentEntry, 0);

  EXPECT_EQ(AdlSetIpsecSaTable(&stranger_, &header), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetIpsecSaTable(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetIpsecSaTable(&handle_, nullptr), ADL_INVALID_PARAMETER);
}

TEST_F(HandleSettingsTest, NoMemoryForTheArraysWritesNone) {
  handle_.Operations.GetMaxIpsecSaCount = SaCount;
  handle_.Operations.GetMaxFilterCount = FilterCount;
  AdlIpsecSaEntry entries[2] = {};
  AdlIpsecSaTable header = {entries, 1, 1, 1, 1, 0, 0};
  board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  // When allocation fails, neither the array nor the header fields are stored.
  EXPECT_EQ(AdlSetIpsecSaTable(&handle_, &header), kAllocationFailed);
  EXPECT_EQ(handle_.IpsecSaHeader.Entries, nullptr);
  EXPECT_EQ(handle_.IpsecSaHeader.Value, 0);

  AdlFiveTupleFilter filters[4] = {};
  AdlTupleFilterSet set = {};
  set.Filters = filters;
  set.ClearAllFirst = 1;
  board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  // The same holds for the filter set: no array, no settings and no generated test filters.
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), kAllocationFailed);
  EXPECT_EQ(handle_.TupleFilterSet.Filters, nullptr);
  EXPECT_EQ(handle_.TupleFilterSet.ClearAllFirst, 0);
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[0].SourcePort, 0) << "no test filters either";
}

// Each test filter carries the same number in its port and address fields. This collects the
// (source, destination) pairs after checking that.
std::vector<std::pair<uint32_t, uint32_t>> TestPairs(const AdlTupleFilterSet &set) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const AdlFiveTupleFilter &f : set.TestFilters) {
    EXPECT_EQ(f.SourcePort, f.SourceAddress);
    EXPECT_EQ(f.DestinationPort, f.DestinationAddress);
    pairs.emplace_back(f.SourceAddress, f.DestinationAddress);
  }
  return pairs;
}

TEST_F(HandleSettingsTest, TestFiltersAreDrawnFromPrimesAroundMultiplesOfThirty) {
  handle_.Operations.GetMaxFilterCount = FilterCount;
  handle_.MacType = 0x3F;
  AdlFiveTupleFilter stored[4] = {};
  AdlTupleFilterSet set = {};
  set.Filters = stored;
  set.ClearAllFirst = 1;
  set.TestFilters[4].ModuleFields[2] = 0x9;
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_SUCCESS);
  // Candidate k has base 30*(k+1). Its source adds offset p[k % 8] and its destination adds
  // p[(k+1) % 8], with p = {1, 7, 11, 13, 17, 19, 23, 29}. For k = 7 that gives 240+29 = 269 and
  // 240+1 = 241.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{31, 37},   {67, 71},   {101, 103}, {133, 137}, {167, 169},
                                                           {199, 203}, {233, 239}, {269, 241}, {271, 277}, {307, 311}};
  EXPECT_EQ(TestPairs(handle_.TupleFilterSet), want);
  std::vector<int> protocols;
  for (const AdlFiveTupleFilter &f : handle_.TupleFilterSet.TestFilters) protocols.push_back(f.Protocol);
  // Under MAC type 0x3F the protocol selector cycles 0, 1, 2 with the filter index.
  EXPECT_EQ(protocols, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[4].ModuleFields[2], 0x9) << "the caller's other bytes stay";
  EXPECT_EQ(handle_.TupleFilterSet.ClearAllFirst, 1);
  EXPECT_NE(handle_.TupleFilterSet.Filters, stored) << "the handle keeps its own array";

  // A stored filter on source port 31 takes candidate 0 away.
  stored[2].SourcePort = 31;
  // The stored array is copied again on this call, so the changed port takes effect. Candidate 0
  // is skipped and the list shifts by one.
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_SUCCESS);
  EXPECT_EQ(TestPairs(handle_.TupleFilterSet)[0], std::make_pair(67u, 71u));
  // The tenth filter is now candidate 10: 330+11 = 341 and 330+13 = 343.
  EXPECT_EQ(TestPairs(handle_.TupleFilterSet)[9], std::make_pair(341u, 343u));

  // From library MAC type 0x40 on every test filter is selector 0.
  handle_.MacType = 0x40;
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_SUCCESS);
  for (const AdlFiveTupleFilter &f : handle_.TupleFilterSet.TestFilters) EXPECT_EQ(f.Protocol, 0);

  AdlFiveTupleFilter copy[4] = {};
  AdlTupleFilterSet out = {};
  out.Filters = copy;
  // Get copies the handle's stored filters into the caller's array and also returns the
  // regenerated test filters.
  EXPECT_EQ(AdlGetTupleFilterSet(&handle_, &out), ADL_SUCCESS);
  EXPECT_EQ(out.Filters, copy);
  EXPECT_EQ(copy[2].SourcePort, 31);
  EXPECT_EQ(out.TestFilters[0].SourceAddress, 67u);
  EXPECT_EQ(AdlGetTupleFilterSet(&stranger_, &out), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetTupleFilterSet(&handle_, nullptr), ADL_INVALID_PARAMETER);
}

TEST_F(HandleSettingsTest, TestFiltersStopAtTheCandidateBound) {
  // Every candidate's source port is taken: no test filter can be made.
  fake.filter_count = 2000;
  handle_.Operations.GetMaxFilterCount = FilterCount;
  std::vector<AdlFiveTupleFilter> stored(2000);
  const uint32_t primes[] = {1, 7, 11, 13, 17, 19, 23, 29};
  // Sets filter j's source port to candidate j's source, covering all 2000 candidates. The
  // largest, 60029, still fits in 16 bits.
  for (uint32_t j = 0; j < 2000; ++j) stored[j].SourcePort = (uint16_t)((j + 1) * 30 + primes[j % 8]);
  AdlTupleFilterSet set = {};
  set.Filters = stored.data();
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_SUCCESS);
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[0].SourceAddress, 0u);
  // With the last candidate free, it is the only test filter.
  stored[1999].SourcePort = 0;
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_SUCCESS);
  // Candidate 1999 has base 60000, so its source is 60000+29 and its destination uses p[2000 % 8]
  // = p[0], giving 60000+1.
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[0].SourceAddress, 2000u * 30 + 29);
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[0].DestinationAddress, 2000u * 30 + 1);
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[1].SourceAddress, 0u);
}

TEST_F(HandleSettingsTest, StoringNeedsTheCallersArray) {
  handle_.Operations.GetMaxFilterCount = FilterCount;
  AdlTupleFilterSet set = {};
  set.ClearAllFirst = 1;
  // Without the copy flag only the settings are taken: no array is allocated and no test filters
  // are generated.
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 0), ADL_SUCCESS) << "only the settings taken";
  EXPECT_EQ(handle_.TupleFilterSet.ClearAllFirst, 1);
  EXPECT_EQ(handle_.TupleFilterSet.Filters, nullptr);
  EXPECT_EQ(handle_.TupleFilterSet.TestFilters[0].SourceAddress, 0u);
  // Asking to store with no caller array is refused, yet the handle has allocated its own array by
  // then.
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, &set, 1), ADL_INVALID_PARAMETER) << "no array to store";
  EXPECT_NE(handle_.TupleFilterSet.Filters, nullptr) << "the handle's array is had all the same";
  EXPECT_EQ(AdlGenerateTupleFilterSet(&stranger_, &set, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGenerateTupleFilterSet(&handle_, nullptr, 1), ADL_INVALID_PARAMETER);
}

TEST_F(HandleSettingsTest, AdapterContextIsTheCallersValue) {
  AdlSetAdapterContext(&stranger_, 0x1122334455667788ull);
  // Context is stored on any non-null handle without the table check. With a null handle, set is
  // ignored and get returns 0.
  EXPECT_EQ(AdlGetAdapterContext(&stranger_), 0x1122334455667788ull) << "the table is not consulted";
  AdlSetAdapterContext(nullptr, 5);
  EXPECT_EQ(AdlGetAdapterContext(nullptr), 0u);
}

}  // namespace
