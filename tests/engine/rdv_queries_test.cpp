// The remote-management and HCI data-item queries against the engine model on a powered board:
// the requests on the bus, what each takes from its reply, the presence probes' dependence on the
// capability cache, and the error paths the board's fault keys reach.
#include "engine/rdv_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/engine/query_board.h"

namespace {

// A full-firmware (Zovra) platform whose cache is loaded, plus the keys given.
constexpr char kZovra[] = "fwu_capabilities = 0x5\n";

class RdvQueries : public QueryBoard {
 protected:
  // The presence probes return 61 unless the capability cache is loaded, so these tests power on
  // with kZovra ahead of their own keys and load the cache. The chipset keys default to a present
  // LAN.
  void PowerOnZovra(const std::string &EngineKeys, const std::string &ChipsetKeys = "lan = 1\n") {
    PowerOn(kZovra + EngineKeys, ChipsetKeys);
    ASSERT_EQ(LoadCapabilityCache(), 0);
  }
  // A request counts as sent only if a bus trace line matches this text exactly, including the
  // client number, byte count and spacing.
  bool Sent(const std::string &Line) { return std::find(Trace().begin(), Trace().end(), Line) != Trace().end(); }
  // Each presence probe that reaches the engine opens its own RDV connection, so this count tells
  // how many probes went past the cache check.
  uint64_t RdvConnects() { return Counter("zubi.connects.rdv"); }
};

TEST_F(RdvQueries, MacAddressAndSettingsWordOfEachInterface) {
  // The two MAC keys use different separators, colons and dashes, and both are read back as the
  // same six raw bytes.
  PowerOn("wlan_present = 1\nlan_mac = 00:1B:21:AA:BB:CC\nwlan_mac = 02-00-00-11-22-33\nlan_settings = 0x11\n"
          "wlan_settings = 0x22\n",
          "lan = 1\n");
  uint8_t Mac[kRdvMacSize] = {};
  // Selector 1 reads the LAN entry, yet the request below carries interface 0, so the selector and
  // the interface field on the wire are not the same number.
  ASSERT_EQ(RdvReadMacAddress(Mac, 1), 0);
  EXPECT_EQ(memcmp(Mac, "\x00\x1B\x21\xAA\xBB\xCC", kRdvMacSize), 0);
  // Version 1.1, the command, length 4, interface 0.
  EXPECT_TRUE(Sent("host->engine client 1 16: 01 01 00 00 48 00 00 04 04 00 00 00 00 00 00 00"));
  ASSERT_EQ(RdvReadMacAddress(Mac, 0), 0);
  EXPECT_EQ(memcmp(Mac, "\x02\x00\x00\x11\x22\x33", kRdvMacSize), 0);
  uint32_t Word = 0;
  // Selector 7 reads the LAN word just as 1 does, and 0 reads the WLAN word.
  ASSERT_EQ(RdvReadInterfaceWord(&Word, 7), 0);
  EXPECT_EQ(Word, 0x11u);
  ASSERT_EQ(RdvReadInterfaceWord(&Word, 0), 0);
  EXPECT_EQ(Word, 0x22u);
}

TEST_F(RdvQueries, ANonzeroReplyStatusIsReturnedWithTheOutputUntouched) {
  PowerOn("fault_rdv_status = 5\n", "lan = 1\n");
  uint8_t Mac[kRdvMacSize];
  memset(Mac, 0xEE, sizeof Mac);
  // A nonzero status in the reply comes back unchanged as the result, and the output keeps the
  // caller's 0xEE fill.
  EXPECT_EQ(RdvReadMacAddress(Mac, 1), 5);
  EXPECT_EQ(Mac[0], 0xEE);
  uint32_t Value = 0x77;
  EXPECT_EQ(RdvQueryState11(&Value), 5);
  // Value still holds 0x77 after both failed queries, so neither the state query nor the word read
  // writes its output on a failed reply.
  EXPECT_EQ(RdvReadInterfaceWord(&Value, 1), 5);
  EXPECT_EQ(Value, 0x77u);
}

TEST_F(RdvQueries, StateWordsAndTheRecord) {
  // No cache is loaded here, so the state and record queries do not depend on the capability
  // cache.
  PowerOn("rdv_state_11 = 2\nrdv_state_2b = 0x1234\nrdv_record_5c = ABCDEFGHIJKLMNOP\n");
  uint32_t Value = 0;
  ASSERT_EQ(RdvQueryState11(&Value), 0);
  EXPECT_EQ(Value, 2u);
  EXPECT_TRUE(Sent("host->engine client 1 12: 01 01 00 00 11 00 00 04 00 00 00 00"));
  ASSERT_EQ(RdvQueryState2B(&Value), 0);
  EXPECT_EQ(Value, 0x1234u);
  uint8_t Record[kRdvRecordSize] = {};
  // The record is 16 bytes, and the key's text comes back byte for byte with no terminator added.
  ASSERT_EQ(RdvQueryRecord5C(Record), 0);
  EXPECT_EQ(memcmp(Record, "ABCDEFGHIJKLMNOP", kRdvRecordSize), 0);
  // Twelve bytes go out although the length field announces four more.
  EXPECT_TRUE(Sent("host->engine client 1 12: 01 01 00 00 5C 00 00 04 04 00 00 00"));
}

TEST_F(RdvQueries, PresenceProbesOfAnUnloadedCacheReturn61AndSendNothing) {
  PowerOn(kZovra, "lan = 1\n");
  // Answer and Word start at 7 so the test can see that a probe zeroes its outputs before it gives
  // up with 61.
  int32_t Answer = 7;
  uint32_t Word = 7;
  EXPECT_EQ(IsIpv4WlanHwPresent(&Answer), 61);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(IsIpv4LanHwPresent(&Answer), 61);
  EXPECT_EQ(IsIpv6WlanHwPresent(&Answer, &Word), 61);
  EXPECT_EQ(Word, 0u);
  EXPECT_EQ(IsIpv6LanHwPresent(&Answer, &Word), 61);
  EXPECT_EQ(IsWlanMacAddressAvailable(&Answer), 61);
  // No client message went out at all, so the cache check comes before any connect.
  EXPECT_EQ(ClientMessages(), 0u);
}

TEST_F(RdvQueries, PresenceProbesOnAPlatformThatIsNoZovraSkuSendNothing) {
  // A cache loaded from 0x6 instead of 0x5 makes every probe answer 0 with status 0, even though
  // the WLAN is present.
  PowerOn("fwu_capabilities = 0x6\nwlan_present = 1\n", "lan = 1\n");
  ASSERT_EQ(LoadCapabilityCache(), 0);
  int32_t Answer = 7;
  uint32_t Word = 7;
  EXPECT_EQ(IsIpv4WlanHwPresent(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(IsIpv6LanHwPresent(&Answer, &Word), 0);
  EXPECT_EQ(Word, 0u);
  EXPECT_EQ(IsWlanMacAddressAvailable(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(RdvConnects(), 0u);
}

TEST_F(RdvQueries, AnAbsentInterfaceAnswersNo) {
  // Both interfaces are absent; the engine's not-present reply turns into Answer 0 with status 0,
  // not into an error.
  PowerOnZovra("wlan_present = 0\n", "lan = 0\n");
  int32_t Answer = 7;
  EXPECT_EQ(IsIpv4WlanHwPresent(&Answer), 0);  // status 2501
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(IsIpv4LanHwPresent(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  // There are two probes and two connects, which shows each probe connects on its own.
  EXPECT_EQ(RdvConnects(), 2u);
}

TEST_F(RdvQueries, AnyOtherStatusCountsAsPresent) {
  // The fault key makes the reply status 1 even though the WLAN is absent, and every status other
  // than the not-present one reads as present. Unlike the plain reads, the probe returns 0 rather
  // than that status.
  PowerOnZovra("wlan_present = 0\nfault_rdv_status = 1\n");
  int32_t Answer = 0;
  EXPECT_EQ(IsIpv4WlanHwPresent(&Answer), 0);
  EXPECT_EQ(Answer, 1);
}

TEST_F(RdvQueries, Ipv6ProbesGiveTheAddressWord) {
  // A WLAN IPv6 word of 0 still yields Answer 1, so presence does not depend on the word's value.
  PowerOnZovra("wlan_present = 1\nwlan_ipv6_word = 0\nlan_ipv6_word = 0xFE80\n");
  int32_t Answer = 0;
  uint32_t Word = 7;
  ASSERT_EQ(IsIpv6LanHwPresent(&Answer, &Word), 0);
  EXPECT_EQ(Answer, 1);
  EXPECT_EQ(Word, 0xFE80u);
  ASSERT_EQ(IsIpv6WlanHwPresent(&Answer, &Word), 0);
  EXPECT_EQ(Answer, 1);
  EXPECT_EQ(Word, 0u);
  // The WLAN IPv6 request carries interface 1, the opposite of the LAN MAC request, which carries
  // 0.
  EXPECT_TRUE(Sent("host->engine client 1 16: 01 01 00 00 52 00 00 04 04 00 00 00 01 00 00 00"));
}

TEST_F(RdvQueries, AnIpv6ReplyTooShortForItsWordGivesNoWord) {
  // A reply cut short of its word still counts as present, but Word is set to 0 instead of keeping
  // the caller's 7.
  PowerOnZovra("lan_ipv6_word = 0xFE80\nfault_rdv_short_ipv6 = 1\n");
  int32_t Answer = 0;
  uint32_t Word = 7;
  ASSERT_EQ(IsIpv6LanHwPresent(&Answer, &Word), 0);
  EXPECT_EQ(Answer, 1);
  EXPECT_EQ(Word, 0u);
}

struct MacCase {
  const char *Name;
  // These two values go into the rdv_state_2b and rdv_state_11 keys, and Answer is the
  // availability the probe must report for them.
  uint32_t State2B, State11;
  int32_t Answer;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const MacCase &Case, std::ostream *Out) { *Out << Case.Name; }

// This combines the Zovra board fixture with a MacCase parameter for each instance.
class WlanMac : public RdvQueries, public ::testing::WithParamInterface<MacCase> {};

// The cases show that the WLAN MAC is available only when state 2B is 1 or 2 and state 11 is 2.
// For example, 3 with 2 gives 0, and 2 with 1 gives 0.
TEST_P(WlanMac, AvailableForProfileOneOrTwoAndStateTwo) {
  PowerOnZovra("rdv_state_2b = " + std::to_string(GetParam().State2B) +
               "\nrdv_state_11 = " + std::to_string(GetParam().State11) + "\n");
  // Answer starts at -1, so every case proves the probe writes 0 or 1.
  int32_t Answer = -1;
  ASSERT_EQ(IsWlanMacAddressAvailable(&Answer), 0);
  EXPECT_EQ(Answer, GetParam().Answer);
}

// The lambda names each instance after its case, so the names must stay unique and valid as test
// identifiers.
INSTANTIATE_TEST_SUITE_P(States, WlanMac,
                         ::testing::Values(MacCase{"TwoAndTwo", 2, 2, 1}, MacCase{"OneAndTwo", 1, 2, 1},
                                           MacCase{"ThreeAndTwo", 3, 2, 0}, MacCase{"ZeroAndTwo", 0, 2, 0},
                                           MacCase{"TwoAndOne", 2, 1, 0}),
                         [](const ::testing::TestParamInfo<MacCase> &Info) { return std::string(Info.param.Name); });

TEST_F(RdvQueries, WlanMacAvailabilityReturnsTheFirstFailedQuery) {
  // The 2B query goes first. Its failure status 9 becomes the result, Answer is 0, and the 11
  // query is never sent.
  PowerOnZovra("fault_rdv_status = 9\n");
  int32_t Answer = -1;
  EXPECT_EQ(IsWlanMacAddressAvailable(&Answer), 9);
  EXPECT_EQ(Answer, 0);
  EXPECT_TRUE(Sent("host->engine client 1 12: 01 01 00 00 2B 00 00 04 00 00 00 00"));
  EXPECT_FALSE(Sent("host->engine client 1 12: 01 01 00 00 11 00 00 04 00 00 00 00"));
}

TEST_F(RdvQueries, CommunicationFailuresReport76) {
  PowerOn("absent_clients = rdv\n");
  uint32_t Value = 0;
  // The status is only checked to be nonzero, while the printed error line must carry 76 and name
  // the RDV client.
  const ToolStatus Status = RdvQueryState11(&Value);
  EXPECT_NE(Status, 0);
  EXPECT_NE(Output().find("\nError 76: Communication error between application and Brenz(R) QX module (RDV client)\n"),
            std::string::npos);
}

TEST_F(RdvQueries, AnEmptyReplyIs76) {
  PowerOn("fault_empty_reply = 1\n");
  uint32_t Value = 0;
  EXPECT_EQ(RdvQueryState2B(&Value), 76);
}

TEST_F(RdvQueries, AClientMaximumBelowTheQuerysMinimumIs43) {
  // The engine caps client messages at 100 bytes.
  PowerOnZovra("max_message_length = 100\n");
  int32_t Answer = 0;
  uint32_t Word = 0;
  // The IPv6 probe needs 212 bytes, so it fails with 43 before sending, while the MAC read needs
  // only 36 and still succeeds.
  EXPECT_EQ(IsIpv6WlanHwPresent(&Answer, &Word), 43);  // needs 212
  uint8_t Mac[kRdvMacSize] = {};
  EXPECT_EQ(RdvReadMacAddress(Mac, 1), 0);  // needs 36
}

TEST_F(RdvQueries, NullOutputsAre3) {
  PowerOn();
  int32_t Answer = 0;
  uint32_t Word = 0;
  // Every query rejects a null output with 3, and the message count at the end shows that none of
  // them reaches the engine.
  EXPECT_EQ(RdvReadMacAddress(nullptr, 1), 3);
  EXPECT_EQ(RdvReadInterfaceWord(nullptr, 1), 3);
  EXPECT_EQ(RdvQueryState11(nullptr), 3);
  EXPECT_EQ(RdvQueryState2B(nullptr), 3);
  EXPECT_EQ(RdvQueryRecord5C(nullptr), 3);
  EXPECT_EQ(IsIpv4WlanHwPresent(nullptr), 3);
  // Either null output of an IPv6 probe is enough, whether it is the word or the answer.
  EXPECT_EQ(IsIpv6LanHwPresent(&Answer, nullptr), 3);
  EXPECT_EQ(IsIpv6WlanHwPresent(nullptr, &Word), 3);
  EXPECT_EQ(IsWlanMacAddressAvailable(nullptr), 3);
  EXPECT_EQ(HciReadDataItem(nullptr), 3);
  EXPECT_EQ(ClientMessages(), 0u);
}

using HciDataItem = QueryBoard;

TEST_F(HciDataItem, CopiesTheItemsBytes) {
  // The HCI read goes to client 7 with an 8-byte request and needs no cache.
  PowerOn("hci_data_item = SERIAL-0042\n");
  uint8_t Data[kHciDataItemMax];
  memset(Data, 0, sizeof Data);
  ASSERT_EQ(HciReadDataItem(Data), 0);
  // The zero fill supplies the terminator, because the copy adds none, as the 255-length case
  // shows.
  EXPECT_STREQ(reinterpret_cast<char *>(Data), "SERIAL-0042");
  EXPECT_NE(std::find(Trace().begin(), Trace().end(), "host->engine client 7 8: 03 02 00 00 1F 00 00 00"),
            Trace().end());
}

TEST_F(HciDataItem, ALengthByteOfZeroIs49) {
  // A length byte of 0 gives 49, and the output keeps its 0x11 fill.
  PowerOn("hci_data_item = ABC\nfault_hci_data_item_length = 0\n");
  uint8_t Data[kHciDataItemMax];
  memset(Data, 0x11, sizeof Data);
  EXPECT_EQ(HciReadDataItem(Data), 49);
  EXPECT_EQ(Data[0], 0x11);
}

// The sanitizer watches the copy: a claimed length past the reply's end copies only what came.
TEST_F(HciDataItem, ALengthByteBeyondTheReplyCopiesOnlyWhatArrived) {
  // The length byte claims 255, but only the three bytes of "ABC" are copied. Data[3] keeps its
  // fill, so nothing past the reply is written.
  PowerOn("hci_data_item = ABC\nfault_hci_data_item_length = 255\n");
  uint8_t Data[kHciDataItemMax];
  memset(Data, 0x11, sizeof Data);
  ASSERT_EQ(HciReadDataItem(Data), 0);
  EXPECT_EQ(memcmp(Data, "ABC", 3), 0);
  EXPECT_EQ(Data[3], 0x11);
}

// An empty HCI reply reports 83 and names the HCI client in the printed error, where the RDV side
// reports 76.
TEST_F(HciDataItem, CommunicationFailuresReport83) {
  PowerOn("fault_empty_reply = 1\n");
  uint8_t Data[kHciDataItemMax];
  EXPECT_EQ(HciReadDataItem(Data), 83);
  EXPECT_NE(Output().find("\nError 83: Communication error between application and Brenz(R) QX module (HCI client)\n"),
            std::string::npos);
}

}  // namespace
