// The gigabit module's offloads and receive modes on simulated controllers opened through the
// adapter API: the offload switch and each family's supported mask, TCP segmentation and checksum
// insertion between two wired ports (extended and advanced descriptors), VLAN tagging and its
// filter, the promiscuous bits, pools, traffic classes and the status of received descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_txrx.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"
#include "uefi/cpu.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Tests the gigabit module's offload switch, transmit offloads and receive modes on simulated
// boards that ModuleBoard builds from INI text. The packet helpers build a broadcast TCP/IPv4
// frame and check its IP and TCP checksums with a ones'-complement fold, while DescribeTcp writes
// the header description that the transmit path reads from the handle. Pair opens two wired ports,
// starts both units on each and advances the simulated clock before any frame is sent. Received
// drains the receiver's queue 0 until a call fails. Each test compares adapter API results and BAR
// register bits against fixed expected values.
constexpr uint32_t kFullStart = 0xB8000000u;
// Status words compared verbatim with returned AdlStatus values: the first is what the module's
// own step answers when it refuses, the second what AdlInitializeOffloadCapabilities gives on a
// part without offloads.
constexpr AdlStatus kNotSupported = 0xC86A2026u, kNotImplemented = 0xC86A0003u;
// Offsets into BAR 0 for device control, extended control, receive control, transmit control and
// receive checksum control.
constexpr uint32_t kCtrl = 0x0000, kCtrlExt = 0x0018, kRctl = 0x0100, kTctl = 0x0400, kRxcsum = 0x5000;
// kVfta is the base of the 128-word VLAN filter table walked in the tagging test; kMrqc holds the
// multi-queue and scaling bits.
constexpr uint32_t kVfta = 0x5600, kMrqc = 0x5818;
constexpr uint64_t kSecondNs = 1000000000;
// Equals the register_bar that WiredBoard gives nic1, so PeerBar reads the receiver's registers
// through physical memory.
constexpr uint64_t kPeerBar = 0xF7C00000;
// Appended to a board's INI so the port has a PHY; the tests that check link and traffic include
// it.
constexpr char kPhy[] = "phy_id = 0x01410CB1\n";
// Untagged Ethernet, IPv4 without options and TCP without options, so kHeaders is 54 and the TCP
// header starts at byte 34.
constexpr size_t kMac = 14, kIp = 20, kTcp = 20, kHeaders = kMac + kIp + kTcp;

// Network-order read of two bytes: 0x08 then 0x00 gives 0x0800; at + 1 must lie inside f.
uint16_t Get16(const std::vector<uint8_t> &f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }
uint32_t Get32(const std::vector<uint8_t> &f, size_t at) {
  // High 16 bits come from the first pair, so bytes 10 00 00 00 read as 0x10000000.
  return static_cast<uint32_t>(Get16(f, at)) << 16 | Get16(f, at + 2);
}
// Writes the low 16 bits of v most significant byte first; anything above bit 15 is dropped.
void Put16(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}

// The ones'-complement sum of a byte range folded to 16 bits: 0xFFFF over a range with a right
// checksum in it.
uint16_t Folded(const std::vector<uint8_t> &f, size_t from, size_t to, uint32_t sum = 0) {
  // An odd-length range pads its last byte with a zero low byte, as the TCP checksum does; the
  // 32-bit sum absorbs carries until the fold below.
  for (size_t i = from; i < to; i += 2) sum += static_cast<uint32_t>(f[i] << 8 | (i + 1 < to ? f[i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}
// The IPv4 header is bytes 14 to 34; summing it with its checksum field in place folds to 0xFFFF
// only when that field is right.
bool IpChecksumGood(const std::vector<uint8_t> &f) { return Folded(f, kMac, kMac + kIp) == 0xFFFF; }
bool TcpChecksumGood(const std::vector<uint8_t> &f) {
  // The pseudo header is the folded source and destination addresses (IP bytes 12 to 20), plus
  // protocol 6, plus the TCP length; a 554-byte frame gives 554 - 34 = 520.
  const uint32_t pseudo = Folded(f, kMac + 12, kMac + 20) + 6 + static_cast<uint32_t>(f.size() - kMac - kIp);
  // The pseudo sum is the starting value, and Folded folds away any carry it adds.
  return Folded(f, kMac + kIp, f.size(), pseudo) == 0xFFFF;
}

// A broadcast TCP/IPv4 packet with `payload` bytes and both checksum fields left 0, as a
// caller hands it to a port that inserts them.
std::vector<uint8_t> TcpPacket(size_t payload) {
  // Zero-initialised, so both checksum fields and every field not set below start as 0.
  std::vector<uint8_t> f(kHeaders + payload);
  std::memset(f.data(), 0xFF, 6);
  const uint8_t source[6] = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
  std::memcpy(f.data() + 6, source, 6);
  // EtherType IPv4.
  Put16(f, 12, 0x0800);
  // Version 4 with a header length of 5 words, matching kIp.
  f[kMac] = 0x45;
  // Total length is 40 + payload, 9040 for the 9000-byte packet; each segment must rewrite it to
  // its own size minus 14.
  Put16(f, kMac + 2, static_cast<uint32_t>(kIp + kTcp + payload));
  // Identification 0x1234, which the segmentation test expects to rise by one per segment.
  Put16(f, kMac + 4, 0x1234);
  f[kMac + 8] = 64;
  // Protocol 6 (TCP), the same value the pseudo header adds.
  f[kMac + 9] = 6;
  const uint8_t addresses[8] = {192, 168, 1, 10, 192, 168, 1, 20};
  std::memcpy(f.data() + kMac + 12, addresses, 8);
  // Source port 40000, destination port 80.
  Put16(f, kMac + kIp, 40000);
  Put16(f, kMac + kIp + 2, 80);
  f[kMac + kIp + 4] = 0x10;  // sequence number 0x10000000
  // Data offset of 5 words, matching kTcp.
  f[kMac + kIp + 12] = 0x50;
  f[kMac + kIp + 13] = 0x18;  // ACK and PSH
  // i * 7 repeats every 256 bytes, and adding i / 256 shifts each block, so reassembled payloads
  // that are misordered or duplicated fail the comparison.
  for (size_t i = 0; i < payload; ++i) f[kHeaders + i] = static_cast<uint8_t>(i * 7 + i / 256);
  return f;
}

// The header description a caller stores for that packet (the state SetOffloadSettings leaves).
AdlOffloadDescriptorParameters &Parameters(AdlAdapterHandle *h) {
  // Returns a reference, so a test can change one field after DescribeTcp, as the refusal loop and
  // the IpsecTrailer setting do.
  return *reinterpret_cast<AdlOffloadDescriptorParameters *>(&h->OffloadSettings);
}
// The default mask 0x11 takes both the checksum and segmentation steps; the tests pass 0x01 to
// leave segmentation out and 0 to leave out both.
void DescribeTcp(AdlAdapterHandle *h, uint32_t segment, uint16_t protocols = 0x11) {
  AdlOffloadDescriptorParameters &p = Parameters(h);
  // Clears every field first so values left by an earlier call, such as IpsecTrailer or a changed
  // MacHeaderLength, do not carry over.
  p = {};
  p.ProtocolMask = protocols;
  p.MacHeaderLength = kMac;
  p.IpHeaderLength = kIp;
  p.Ipv4 = 1;
  p.L4HeaderLength = kTcp;
  p.L4Type = 1;
  // Checksumming starts at byte 34, the TCP header, and the TCP checksum field sits 16 bytes into
  // it, at byte 50; the IP checksum offset of 10 counts from the IP header.
  p.ChecksumStart = kMac + kIp;
  p.ChecksumOffset = kMac + kIp + 16;
  p.IpChecksumOffset = 10;
  // The checksum-only test passes 0 with segmentation switched off; the refusal loop shows that 0
  // is refused when segmentation is on.
  p.SegmentSize = segment;
  // Stays 9000 whatever packet is then sent.
  p.PayloadLength = 9000;
}

// nic0 gets the PHY, a wire to nic1 and any extra lines, such as a fault; nic1 is added with the
// same personality and device id at kPeerBar.
std::string WiredBoard(const std::string &personality, uint16_t id, const std::string &nic0_extra = "") {
  char peer[64];
  std::snprintf(peer, sizeof(peer), "device_id = 0x%04X\n", id);
  return Board(personality, id, std::string(kPhy) + "wire = nic1\n" + nic0_extra) +
         "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
         "vendor_id = 0x8086\n" + peer + "gigabit = " + personality + "\n" + kPhy;
}

// A failed ASSERT returns only from this helper, so each caller must check HasFatalFailure itself,
// as Pair::Start does.
void StartUnits(AdlAdapterHandle *h) {
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(h, 1), ADL_SUCCESS);
}

// Two started ports on one cable, link up: sender is function 0 of nic0, receiver nic1's.
struct Pair {
  explicit Pair(const std::string &ini) : b(ini) {}
  bool Start() {
    // The sender is the board's own handle, and the destructor releases only the receiver.
    if (!b.ok() || b.Open(kFullStart) != ADL_SUCCESS) return false;
    sender = b.handle;
    if (AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &receiver, kFullStart) != ADL_SUCCESS) return false;
    StartUnits(sender);
    StartUnits(receiver);
    // Five simulated seconds pass with both ports started, so the link is up before a test
    // transmits.
    b.board.machine().clock().Advance(5 * kSecondNs);
    // Catches any assertion that failed inside StartUnits, which could not stop Start by itself.
    return !testing::Test::HasFatalFailure();
  }
  ~Pair() {
    // Runs before the member b is destroyed, so the receiver is released while its board still
    // exists.
    if (receiver != nullptr) (void)AdlReleaseAdapter(receiver);
  }
  uint32_t PeerBar(uint32_t offset) { return CpuReadPhysical32(kPeerBar + offset); }
  // Every frame waiting on the receiver's queue 0, with its flags.
  std::vector<std::vector<uint8_t>> Received(std::vector<uint32_t> *flags = nullptr) {
    std::vector<std::vector<uint8_t>> frames;
    for (;;) {
      // Each call gets a 16384-byte buffer, larger than any frame sent here, and length carries
      // the buffer size in and the frame size out.
      std::vector<uint8_t> got(16384);
      uint32_t length = static_cast<uint32_t>(got.size()), f = 0;
      // The first failing call, an empty queue included, ends the drain, so frames and flags stay
      // the same length.
      if (AdlReceiveDataOnQueue(receiver, 0, got.data(), &length, &f) != ADL_SUCCESS) return frames;
      got.resize(length);
      frames.push_back(got);
      if (flags != nullptr) flags->push_back(f);
    }
  }
  uint32_t NextToUse() {
    // Reading the transmit ring's NextToUse before and after a send counts the descriptors that
    // the send wrote.
    TxControl tx{};
    (void)AdlGetTxQueueStructure(sender, &tx);
    return tx.NextToUse;
  }

  ModuleBoard b;
  AdlAdapterHandle *sender = nullptr, *receiver = nullptr;
};

TEST(GigabitOffloadsTest, TheSwitchSetsAndClearsTheReceiveChecksumBitsAndLeavesSegmentationOn) {
  ModuleBoard b(Board("pcie", 0x10D3, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // The pcie part's mask is compared whole.
  EXPECT_EQ(AdlGetSupportedOffloads(h), 0x12055u);
  // Starts from all offloads off, so each step's bits come only from that step.
  ASSERT_EQ(AdlSetOffloadMode(h, 0), ADL_SUCCESS);
  ASSERT_EQ(b.Bar0(kRxcsum) & 0xF00u, 0u);
  // Each step is one switch call, with the expected enabled mask, receive checksum bits 8 to 11
  // and transmit control bit 3; the last two steps show that bit 3 stays set after 0x2000 is
  // cleared.
  struct Step {
    uint32_t mask, rxcsum, tctl_bit3;
  } steps[] = {
      {0x10, 0x100, 0}, {0x00, 0x000, 0}, {0x50, 0x300, 0}, {0x2000, 0x000, 0x8}, {0x0, 0x000, 0x8},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.mask);
    ASSERT_EQ(AdlSetOffloadMode(h, s.mask), ADL_SUCCESS);
    EXPECT_EQ(AdlGetEnabledOffloads(h), s.mask);
    EXPECT_EQ(b.Bar0(kRxcsum) & 0xF00u, s.rxcsum);
    EXPECT_EQ(b.Bar0(kTctl) & 0x8u, s.tctl_bit3) << "segmentation stays on in the transmit control once set";
  }
  // A set with the top bit is negative as a signed word: nothing of it is switched on.
  EXPECT_EQ(h->Operations.SetOffloadMode(h, 0x80000010u), ADL_SUCCESS);
  // Bit 8, set by 0x10 in the first step, stays clear.
  EXPECT_EQ(b.Bar0(kRxcsum) & 0x100u, 0u);
}

TEST(GigabitOffloadsTest, OldPartsHaveNoOffloadsAndTheTwoSecurityEnginesAreNeverOnTogether) {
  {
    // An older pci part whose supported mask is empty.
    ModuleBoard b(Board("pci", 0x100E));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    EXPECT_EQ(AdlGetSupportedOffloads(b.handle), 0u);
    EXPECT_EQ(AdlInitializeOffloadCapabilities(b.handle), kNotImplemented);
    // Calling the module's operation directly skips the core's mask check, so the module's own
    // refusal is what comes back.
    EXPECT_EQ(b.handle->Operations.SetOffloadMode(b.handle, 0x10), kNotSupported);
    EXPECT_EQ(AdlSetOffloadMode(b.handle, 0x10), ADL_INVALID_PARAMETER) << "the core refuses bits outside the mask";
  }
  ModuleBoard b(Board("server", 0x10C9, "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  // Asking for both security engines at once is refused as a whole.
  EXPECT_EQ(AdlSetOffloadMode(b.handle, 0x4000 | 0x8000), kNotSupported);
  // The refusal leaves the enabled mask at 0.
  EXPECT_EQ(AdlGetEnabledOffloads(b.handle), 0u);
  // Link security with no key configured refuses, and its step's answer is the switch's.
  EXPECT_EQ(AdlSetOffloadMode(b.handle, 0x4000 | 0x10), 0xC86A0006u);
}

// A refused switch changes nothing: with link-security keys configured, asking for both engines
// programs neither the keys nor the receive checksum bit of the same mask.
TEST(GigabitOffloadsTest, ARefusedSwitchLeavesTheControllerAsItWas) {
  ModuleBoard b(Board("server", 0x10C9, "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // Offsets of the first transmit key word, the transmit security control, the first receive key
  // word and the IPsec control; each key spans four words.
  constexpr uint32_t kTxKey = 0xB020, kTxControl = 0xB004, kRxKey = 0xB350, kIpsecControl = 0xB430;
  AdlMaclokConfiguration config = {};
  ASSERT_EQ(AdlGetMaclokConfiguration(h, &config), ADL_SUCCESS);
  // Each key word is distinct and nonzero, for example 0x33333333 for transmit word 2, so any key
  // written to the registers would show.
  for (uint32_t w = 0; w < 4; ++w) {
    config.TransmitKey[w] = 0x11111111u * (w + 1);
    config.ReceiveKey[w] = 0x22222222u * (w + 1);
  }
  config.TransmitMode = 1;
  ASSERT_EQ(AdlSetMaclokConfiguration(h, &config), ADL_SUCCESS);
  // Snapshots taken before the refused call, compared afterwards.
  const uint32_t ipsec = b.Bar0(kIpsecControl), tctl = b.Bar0(kTctl);
  // The mask also carries checksum and segmentation, yet the whole call is refused.
  EXPECT_EQ(AdlSetOffloadMode(h, 0x4000 | 0x8000 | 0x10 | 0x2000), kNotSupported);
  EXPECT_EQ(AdlGetEnabledOffloads(h), 0u);
  for (uint32_t w = 0; w < 4; ++w) {
    EXPECT_EQ(b.Bar0(kTxKey + 4 * w), 0u) << "no key behind a refusal";
    EXPECT_EQ(b.Bar0(kRxKey + 4 * w), 0u);
  }
  EXPECT_EQ(b.Bar0(kTxControl), 0u);
  EXPECT_EQ(b.Bar0(kRxcsum) & 0x100u, 0u);
  EXPECT_EQ(b.Bar0(kTctl), tctl);
  EXPECT_EQ(b.Bar0(kIpsecControl), ipsec);

  // Link security alone is taken; IPsec asked for beside it is refused and leaves it as it is.
  ASSERT_EQ(AdlSetOffloadMode(h, 0x4000), ADL_SUCCESS);
  // The accepted switch writes the configured transmit key word 0.
  EXPECT_EQ(b.Bar0(kTxKey), 0x11111111u);
  const uint32_t secured = b.Bar0(kTxControl);
  // The second refusal must keep the security control value that the accepted switch wrote.
  EXPECT_EQ(AdlSetOffloadMode(h, 0x4000 | 0x8000 | 0x10), kNotSupported);
  EXPECT_EQ(b.Bar0(kTxControl), secured);
  EXPECT_EQ(b.Bar0(kRxcsum) & 0x100u, 0u);
  EXPECT_EQ(b.Bar0(kIpsecControl), ipsec);
}

TEST(GigabitOffloadsTest, EachFamilyAnnouncesItsOffloadsAndSecurityAssociations) {
  // For each family: the expected supported mask, the security association count and whether the
  // security feature is reported.
  struct Case {
    const char *personality;
    uint16_t id;
    uint32_t supported, associations;
    bool security;
  } cases[] = {
      {"pcie", 0x10D3, 0x12055, 0, false},
      {"server", 0x10C9, 0x809E055, 256, true},
      {"server", 0x150E, 0xD652055, 256, true},
      {"flashless", 0x1533, 0xD612055, 256, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // link_partner = 0 is given for every family.
    ModuleBoard b(Board(c.personality, c.id, "link_partner = 0\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    EXPECT_EQ(AdlGetSupportedOffloads(b.handle), c.supported);
    EXPECT_EQ(AdlGetMaxIpsecSaCount(b.handle), c.associations);
    EXPECT_EQ(b.handle->Operations.IsSecurityFeatureSupported(b.handle), c.security);
  }
}

// 9000 bytes of TCP payload leave as seven 1460-byte segments (the last 240) with their headers,
// checked on the far port; the extended descriptors of type 31 and the advanced ones of type 62.
TEST(GigabitOffloadsTest, ANineThousandBytePayloadArrivesAsSevenSegmentsWithGoodChecksums) {
  struct Case {
    const char *personality;
    uint16_t id;
  } cases[] = {{"pcie", 0x10D3}, {"server", 0x10C9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Pair pair(WiredBoard(c.personality, c.id));
    ASSERT_TRUE(pair.Start()) << pair.b.error();
    ASSERT_EQ(AdlSetTxDescriptorType(pair.sender, 1), ADL_SUCCESS);
    // 0x2000 is the segmentation bit from the switch test; on the receiver, 0x50 turns on receive
    // checksum bits 0x300.
    ASSERT_EQ(AdlSetOffloadMode(pair.sender, 0x2005), ADL_SUCCESS);
    ASSERT_EQ(AdlSetOffloadMode(pair.receiver, 0x50), ADL_SUCCESS);
    DescribeTcp(pair.sender, 1460);
    std::vector<uint8_t> packet = TcpPacket(9000);
    const uint32_t before = pair.NextToUse();
    uint32_t end = 1;
    ASSERT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, packet.data(), static_cast<uint32_t>(packet.size()), &end),
              ADL_SUCCESS);
    // 9000 / 1460 leaves six full segments (8760 bytes) and a 240-byte last one.
    EXPECT_EQ(pair.NextToUse(), before + 2) << "a context descriptor, then the data";
    std::vector<uint32_t> flags;
    const auto frames = pair.Received(&flags);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(pair.b.Counter("nic0.tx.segments"), 7u);
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      const std::vector<uint8_t> &f = frames[i];
      // Frames are 1514 bytes for the first six and 294 for the last.
      ASSERT_EQ(f.size(), kHeaders + (i < 6 ? 1460u : 240u));
      EXPECT_EQ(Get16(f, kMac + 2), f.size() - kMac) << "IP total length";
      EXPECT_EQ(Get16(f, kMac + 4), 0x1234 + i) << "IP identification";
      // The sequence number advances by 1460 per segment, so segment 3 starts at 0x10000000 +
      // 4380.
      EXPECT_EQ(Get32(f, kMac + kIp + 4), 0x10000000u + 1460 * i) << "TCP sequence number";
      EXPECT_EQ(f[kMac + kIp + 13] & 0x08, i == 6 ? 0x08 : 0) << "PSH on the last segment only";
      EXPECT_TRUE(IpChecksumGood(f));
      EXPECT_TRUE(TcpChecksumGood(f));
      EXPECT_EQ(flags[i], 1u) << "the receiver checked both checksums and found no error";
      payload.insert(payload.end(), f.begin() + kHeaders, f.end());
    }
    // The payloads, joined in arrival order, must equal the original payload.
    EXPECT_EQ(payload, std::vector<uint8_t>(packet.begin() + kHeaders, packet.end()));

    // Without TCP in the protocol mask the packet goes whole in one data descriptor.
    DescribeTcp(pair.sender, 1460, 0x01);
    const std::vector<uint8_t> small = TcpPacket(100);
    const uint32_t at = pair.NextToUse();
    // const_cast only because the API takes a non-const pointer.
    ASSERT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, const_cast<uint8_t *>(small.data()),
                                     static_cast<uint32_t>(small.size()), &end),
              ADL_SUCCESS);
    EXPECT_EQ(pair.NextToUse(), at + 1);
    EXPECT_EQ(pair.Received(), std::vector<std::vector<uint8_t>>{small});
    // The segment counter stays at 7 because this send was not segmented.
    EXPECT_EQ(pair.b.Counter("nic0.tx.segments"), 7u);

    // Header lengths and segment sizes that do not fit their descriptor fields are refused
    // before a descriptor is written.
    for (auto [mac, segment] : {std::pair<uint16_t, uint32_t>{130, 1460}, {kMac, 0}}) {
      DescribeTcp(pair.sender, segment);
      // Set after DescribeTcp, because DescribeTcp clears every field.
      Parameters(pair.sender).MacHeaderLength = mac;
      const uint32_t unchanged = pair.NextToUse();
      EXPECT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, packet.data(), static_cast<uint32_t>(packet.size()), &end),
                ADL_INVALID_PARAMETER);
      // The ring index is unchanged, so no descriptor was written.
      EXPECT_EQ(pair.NextToUse(), unchanged);
    }
  }
}

// Checksums inserted without segmentation; with the engine's insertion faulted the receiver
// reports both errors in the flags.
TEST(GigabitOffloadsTest, InsertedChecksumsPassAndMissingOnesShowAsReceiveErrors) {
  struct Case {
    const char *name;
    std::string fault;
    uint32_t flags;
    bool good;
  } cases[] = {{"inserted", "", 1, true}, {"insertion faulted", "fault_tx_checksum_skip = 1\n", 0x61, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair(WiredBoard("pcie", 0x10D3, c.fault));
    ASSERT_TRUE(pair.Start()) << pair.b.error();
    ASSERT_EQ(AdlSetTxDescriptorType(pair.sender, 1), ADL_SUCCESS);
    // 0x5 leaves out the segmentation bit 0x2000, which lets segment size 0 pass.
    ASSERT_EQ(AdlSetOffloadMode(pair.sender, 0x5), ADL_SUCCESS);
    ASSERT_EQ(AdlSetOffloadMode(pair.receiver, 0x50), ADL_SUCCESS);
    DescribeTcp(pair.sender, 0);
    std::vector<uint8_t> packet = TcpPacket(500);
    uint32_t end = 1;
    ASSERT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, packet.data(), static_cast<uint32_t>(packet.size()), &end),
              ADL_SUCCESS);
    std::vector<uint32_t> flags;
    const auto frames = pair.Received(&flags);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(flags[0], c.flags);
    EXPECT_EQ(IpChecksumGood(frames[0]), c.good);
    EXPECT_EQ(TcpChecksumGood(frames[0]), c.good);
    // Counts stay 0 because no send was segmented.
    EXPECT_EQ(pair.b.Counter("nic0.tx.segments"), 0u);
  }
}

// The security, time-stamp and congestion bits each type puts into the descriptors, read from
// the ring of a stalled engine; the offloads stand as a successful switch leaves them.
TEST(GigabitOffloadsTest, SecurityTimeStampAndCongestionBitsByType) {
  struct Case {
    const char *name;
    uint16_t id;
    uint32_t enabled;
    uint32_t data2, data3;  // bits expected in the data descriptor beyond the plain command
    bool context;
    uint32_t context0, context1, context2;
  } cases[] = {
      {"IPsec tunnel, type 62", 0x10C9, 0x8000, 0, 0x400, true, 14u << 9 | 20, 0, 0x20206C55},
      {"link security, type 62", 0x10C9, 0x4000, 0x40000, 0, false, 0, 0, 0},
      {"time stamp, type 62", 0x10C9, 0x10000, 0x80000, 0, false, 0, 0, 0},
      {"congestion, type 62", 0x10C9, 0x80000, 0, 0x80, true, 0, 0, 0x20200000},
      {"time stamp, type 31", 0x10D3, 0x10000, 0, 0x10, false, 0, 0, 0},
  };
  // Runs both families, and only the cases whose id matches run on each.
  for (const char *personality : {"server", "pcie"}) {
    SCOPED_TRACE(personality);
    const uint16_t id = std::string(personality) == "server" ? 0x10C9 : 0x10D3;
    // With the stall fault, the descriptors stay on the ring long enough to be read back.
    ModuleBoard b(Board(personality, id, std::string(kPhy) + "fault_tx_stall = 1\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    StartUnits(h);
    ASSERT_EQ(AdlSetTxDescriptorType(h, 1), ADL_SUCCESS);
    DescribeTcp(h, 1460, 0);  // no checksum or segmentation step
    // 0x55 reappears as the low byte of the IPsec context word 2 expected above, 0x20206C55.
    Parameters(h).IpsecTrailer = 0x55;
    // The transmit mode set for the link-security case.
    h->MaclokSettings.TransmitMode = 2;
    // Entries can be null, as on the pcie part, which has no associations.
    if (h->IpsecSaHeader.Entries != nullptr) h->IpsecSaHeader.Entries[0].Mode = 2;  // tunnel
    for (const Case &c : cases) {
      if (c.id != id) continue;
      SCOPED_TRACE(c.name);
      // Written directly rather than through the switch, so no register set-up runs and only the
      // descriptor bits differ between cases.
      h->EnabledOffloads = c.enabled;
      TxControl tx{};
      ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
      const uint32_t first = tx.NextToUse;
      std::vector<uint8_t> packet = TcpPacket(100);
      uint32_t end = 1;
      ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, packet.data(), static_cast<uint32_t>(packet.size()), &end), ADL_SUCCESS);
      // Each descriptor is four 32-bit words, so descriptor n starts at word 4 * n.
      const uint32_t *ring = static_cast<const uint32_t *>(tx.Ring);
      const uint32_t *context = ring + 4 * first;
      // Without a context descriptor, the data descriptor is the first one written.
      const uint32_t *data = c.context ? ring + 4 * (first + 1) : context;
      if (c.context) {
        // Context word 0 packs the MAC length above bit 9 with the IP length: 14 << 9 | 20 is
        // 0x1C14.
        EXPECT_EQ(context[0], c.context0);
        EXPECT_EQ(context[1], c.context1);
        EXPECT_EQ(context[2], c.context2);
      }
      // The plain command depends on the family and ends in the packet length, 154 for 54 + 100
      // bytes.
      const uint32_t plain = (id == 0x10D3 ? 0x2B100000u : 0x2B300000u) | static_cast<uint32_t>(packet.size());
      EXPECT_EQ(data[2], plain | c.data2);
      // Only the low 14 bits of word 3 are compared.
      EXPECT_EQ(data[3] & 0x3FFFu, c.data3);
    }
  }
}

TEST(GigabitOffloadsTest, VlanTaggingFiltersByTheTableAndStripsTheTagIntoTheFlags) {
  Pair pair(WiredBoard("pcie", 0x10D3));
  ASSERT_TRUE(pair.Start()) << pair.b.error();
  ASSERT_EQ(AdlSetVlanTagging(pair.sender, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetVlanTagging(pair.receiver, 1), ADL_SUCCESS);
  // After tagging is on, word 1 is clear, word 127 alternates and every other word is all ones.
  for (uint32_t word = 0; word < 128; ++word) {
    const uint32_t expected = word == 1 ? 0u : word == 127 ? 0xAAAAAAAAu : 0xFFFFFFFFu;
    EXPECT_EQ(pair.PeerBar(kVfta + 4 * word), expected) << word;
  }
  // Bit 30 of device control is set by tagging.
  EXPECT_EQ(pair.PeerBar(kCtrl) & 0x40000000u, 0x40000000u);
  // Of receive control bits 18 and 19, only bit 18 is set.
  EXPECT_EQ(pair.PeerBar(kRctl) & 0xC0000u, 0x40000u);
  struct Id {
    uint32_t id;
    bool enabled;
  } ids[] = {{33, false}, {4064, false}, {4065, true}, {100, true}, {31, true}};
  // Read as word id / 32, bit id % 32: 33 is word 1 (clear), 4064 is word 127 bit 0 (clear in
  // 0xAAAAAAAA), 4065 is bit 1 (set), and 31 and 100 fall in all-ones words.
  for (const Id &i : ids) EXPECT_EQ(AdlIsVlanIdEnabled(pair.receiver, i.id), i.enabled) << i.id;

  const std::vector<uint8_t> frame = TcpPacket(200);
  // The VLAN id goes in the upper 16 bits of the in/out flags.
  uint32_t tagged = 1 | 4 | 33u << 16;
  ASSERT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, const_cast<uint8_t *>(frame.data()),
                                   static_cast<uint32_t>(frame.size()), &tagged),
            ADL_SUCCESS);
  EXPECT_TRUE(pair.Received().empty()) << "VLAN 33 is filtered out";
  EXPECT_EQ(pair.b.Counter("nic1.rx.vlan_dropped"), 1u);
  tagged = 1 | 4 | 100u << 16;
  ASSERT_EQ(AdlTransmitDataOnQueue(pair.sender, 0, const_cast<uint8_t *>(frame.data()),
                                   static_cast<uint32_t>(frame.size()), &tagged),
            ADL_SUCCESS);
  std::vector<uint32_t> flags;
  const auto frames = pair.Received(&flags);
  ASSERT_EQ(frames.size(), 1u);
  // The received bytes equal the untagged frame that was sent.
  EXPECT_EQ(frames[0], frame) << "the tag went into the descriptor";
  // The stripped tag comes back in the upper half of the receive flags.
  EXPECT_EQ(flags[0], 1u | 100u << 16);

  ASSERT_EQ(AdlSetVlanTagging(pair.receiver, 0), ADL_SUCCESS);
  // Word 3 held the bit for VLAN 100 and is now clear.
  EXPECT_EQ(pair.PeerBar(kVfta + 4 * 3), 0u);
  EXPECT_EQ(pair.PeerBar(kCtrl) & 0x40000000u, 0u);
  EXPECT_EQ(pair.PeerBar(kRctl) & 0x40000u, 0u);
  EXPECT_FALSE(AdlIsVlanIdEnabled(pair.receiver, 100));
}

// The chipset-integrated LAN filters no VLAN ID: tagging touches only the device control.
TEST(GigabitOffloadsTest, TheChipsetLanTagsWithoutAFilterTable) {
  ModuleBoard b(Board("chipset_lan", 0x155A));  // type 55
  ASSERT_TRUE(b.ok()) << b.error();
  // Opened with 0 rather than kFullStart.
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // Snapshot used to show that tagging leaves receive control alone.
  const uint32_t rctl = b.Bar0(kRctl);
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrl) & 0x40000000u, 0x40000000u);
  EXPECT_EQ(b.Bar0(kRctl), rctl);
  EXPECT_EQ(b.Bar0(kVfta), 0u);
  // With no table, any ID reports enabled.
  EXPECT_TRUE(AdlIsVlanIdEnabled(b.handle, 33));
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrl) & 0x40000000u, 0u);
}

TEST(GigabitOffloadsTest, PromiscuousAndBadPacketBitsOfTheReceiveControl) {
  ModuleBoard b(Board("pcie", 0x10D3, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  StartUnits(b.handle);
  struct Case {
    uint32_t mask, bits;
  } cases[] = {{4, 0x8000}, {2, 0x10}, {1, 0x8}, {7, 0x8018}, {0, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(AdlSetPromiscuousMode(b.handle, c.mask), ADL_SUCCESS);
    // Only the three promiscuous bits are checked.
    EXPECT_EQ(b.Bar0(kRctl) & 0x8018u, c.bits) << c.mask;
  }
  EXPECT_EQ(b.Bar0(kRctl) & 0x2u, 0x2u) << "the receiver stays on";
  ASSERT_EQ(AdlSetStoreBadPackets(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRctl) & 0x4u, 0x4u);
  ASSERT_EQ(AdlSetStoreBadPackets(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRctl) & 0x4u, 0u);
}

TEST(GigabitOffloadsTest, PoolsSpreadTheReceiveAddressesAndTrafficClassesTakeQueuesZeroAndEight) {
  ModuleBoard b(Board("server", 0x10C9, "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  StartUnits(b.handle);
  AdlAdapterHandle *h = b.handle;
  uint32_t count = 0, second = 0;
  // Starts at 9 so that reading 0 proves the call wrote it.
  uint8_t flag = 9;
  ASSERT_EQ(AdlGetPoolConfiguration(h, &count, &second, &flag), ADL_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(flag, 0u);

  ASSERT_EQ(AdlSetMultiQueueMode(h, 1), ADL_SUCCESS);
  // Mode 1 puts 3 in the low three bits.
  EXPECT_EQ(b.Bar0(kMrqc) & 7u, 3u);
  uint8_t address[6] = {};
  uint64_t pool = 0;
  uint8_t valid = 0;
  // Address 9 with 8 pools lands in pool 1.
  EXPECT_EQ(AdlGetReceiveAddress(h, 9, address, &pool, &valid), 1u);
  EXPECT_EQ(pool, 1u) << "address 9 of 8 pools";
  EXPECT_EQ(valid, 1u);
  // The address's high word carries pool 1 as bit 19, the second of the eight pool bits 18 to 25.
  EXPECT_EQ(b.Bar0(0x5404 + 8 * 9) & 0x03FC0000u, 1u << 19);
  ASSERT_EQ(AdlSetMultiQueueMode(h, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc) & 7u, 0u);

  uint32_t classes = 0;
  // Mode 1 reports two classes through the out parameter.
  ASSERT_EQ(AdlSetTrafficClassMode(h, 1, &classes), ADL_SUCCESS);
  EXPECT_EQ(classes, 2u);
  // Both queue registers are compared whole.
  EXPECT_EQ(b.Bar0(0x3404), 0x00140014u);
  EXPECT_EQ(b.Bar0(0x2404), 0x00200020u);
  EXPECT_EQ(b.Bar0(kCtrlExt) & 0x20000000u, 0x20000000u);
  EXPECT_EQ(b.Bar0(kMrqc) & 1u, 1u);
  EXPECT_EQ(AdlGetCurrentTxQueue(h), 8u);
  EXPECT_EQ(AdlGetCurrentRxQueue(h), 8u);
  // Traffic class mode leaves the transmit descriptor type at 1.
  EXPECT_EQ(AdlGetTxDescriptorType(h), 1u);
  ASSERT_EQ(AdlSetTrafficClassMode(h, 0, &classes), ADL_SUCCESS);
  // Mode 0 returns both current queues to 0.
  EXPECT_EQ(AdlGetCurrentTxQueue(h), 0u);
  EXPECT_EQ(AdlGetCurrentRxQueue(h), 0u);
}

// What a completed type-1 receive descriptor says beyond its errors: IPsec on type 62, the RSS
// type and hash from type 64.
TEST(GigabitOffloadsTest, ReceivedDescriptorsReportSecurityAndRssStatus) {
  // d0 to d2 are written into a receive descriptor by hand; flags and hash are what the receive
  // call must report.
  struct Case {
    const char *name;
    uint16_t id;
    uint32_t d0, d1, d2;
    uint32_t flags, hash;
  } cases[] = {
      {"IPsec processed", 0x10C9, 0x1000, 0, 0x00020003, 0x10001, 0},
      {"IPsec with error bit 27", 0x10C9, 0x2000, 0, 0x08020003, 0x20001, 0},
      {"IPsec with error bit 28", 0x10C9, 0x1000, 0, 0x10020003, 0x40011, 0},  // bit 28 is also an error
      {"not IPsec", 0x10C9, 0x0000, 0, 0x00020003, 0x1, 0},
      {"RSS type 1", 0x150E, 0x1, 0xCAFE1234u, 0x3, 0x800001, 0xCAFE1234u},
      {"no RSS type", 0x150E, 0x0, 0xCAFE1234u, 0x3, 0x1, 0},
  };
  for (uint16_t id : {0x10C9, 0x150E}) {
    SCOPED_TRACE(id);
    ModuleBoard b(Board("server", id, "link_partner = 0\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 1), ADL_SUCCESS);
    StartUnits(b.handle);
    for (const Case &c : cases) {
      if (c.id != id) continue;
      SCOPED_TRACE(c.name);
      // Cleared so a hash left by an earlier case cannot match.
      b.handle->LastRssHash = 0;
      RxControl rx{};
      ASSERT_EQ(AdlGetRxQueueStructure(b.handle, &rx), ADL_SUCCESS);
      // The descriptor at NextToClean is the next one the receive call reads, four words each.
      uint32_t *descriptor = static_cast<uint32_t *>(rx.Ring) + 4 * rx.NextToClean;
      descriptor[0] = c.d0;
      descriptor[1] = c.d1;
      descriptor[2] = c.d2;
      descriptor[3] = 64;
      std::vector<uint8_t> got(2048);
      uint32_t length = 2048, flags = 0;
      // The receive call reads the hand-written descriptor, as if the controller had completed it.
      ASSERT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got.data(), &length, &flags), ADL_SUCCESS);
      EXPECT_EQ(flags, c.flags);
      // The hash from d1 is taken only when d0 carries an RSS type; otherwise it stays 0.
      EXPECT_EQ(b.handle->LastRssHash, c.hash);
    }
  }
}

}  // namespace

// The switch runs the filter, scaling and time set-ups themselves, so each bit lands in its
// registers and the enabled mask follows.
TEST(GigabitOffloadsTest, TheSwitchRunsTheScalingAndTimeSetUps) {
  ModuleBoard b(Board("server", 0x150E, "link_partner = 0\n"));  // type 64
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // 0x01000000 alone sets all of MRQC bits 0x330002.
  ASSERT_EQ(AdlSetOffloadMode(h, 0x01000000u), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc) & 0x330002u, 0x330002u);
  // This register is compared whole.
  EXPECT_EQ(b.Bar0(0x5C80), 0xDA565A6Du);
  // Adding 0x10000, the time-stamp bit of the descriptor test, sets bit 4 in both time registers.
  ASSERT_EQ(AdlSetOffloadMode(h, 0x01000000u | 0x10000u), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0xB614) & 0x10u, 0x10u);
  EXPECT_EQ(b.Bar0(0xB620) & 0x10u, 0x10u);
  EXPECT_EQ(AdlGetEnabledOffloads(h) & 0x01010000u, 0x01010000u);
  // Switching everything off clears bit 4 at 0xB614 and both bits of the enabled mask.
  ASSERT_EQ(AdlSetOffloadMode(h, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0xB614) & 0x10u, 0u);
  EXPECT_EQ(AdlGetEnabledOffloads(h) & 0x01010000u, 0u);
}
