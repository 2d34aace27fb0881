// Receive-side scaling, traffic classes and throttling of the simulated 10 GbE controllers
// (xarn_rss.h).
#include "sim/nic/xarn/xarn_rss.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_frame_headers.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using R = XarnRss;

// Whole-word read-write field used for every register this block adds.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr uint32_t kMrqcMode = 0xF, kMrqcRss = 0x1;
constexpr uint32_t kTcpIpv4 = 1u << 16, kIpv4 = 1u << 17, kIpv6 = 1u << 20, kTcpIpv6 = 1u << 21, kUdpIpv4 = 1u << 22,
                   kUdpIpv6 = 1u << 23;
// Four 8-bit table entries per register, with the queue in each entry's low 4 bits. A 7-bit index
// covers 128 entries; xveu's 9-bit index covers 512.
constexpr uint32_t kEntriesPerRegister = 4, kEntryQueue = 0xF, kEntryIndex = 0x7F, kEntryIndexXveu = 0x1FF;
constexpr uint32_t kKeyBytes = 40;
constexpr int kNoHash = -1;
// Source and destination ports, 2 bytes each, at the start of the L4 header.
constexpr size_t kPortBytes = 4;

// The hash input of a frame under MRQC's field bits: addresses, then ports when they count.
// False when no selected field covers the frame.
bool HashInput(const std::vector<uint8_t> &frame, uint32_t fields, std::vector<uint8_t> *input) {
  const NicFrameHeaders h = NicParseFrameHeaders(frame);
  if (!h.ipv4 && !h.ipv6) return false;
  const uint32_t address_bit = h.ipv4 ? kIpv4 : kIpv6;
  const uint32_t port_bit = h.protocol == kNicTcp ? (h.ipv4 ? kTcpIpv4 : kTcpIpv6)
                            : h.protocol == kNicUdp ? (h.ipv4 ? kUdpIpv4 : kUdpIpv6)
                                                    : 0;
  // Ports count only for TCP or UDP, with that protocol's bit set, not a fragment, and with 4
  // bytes present at l4. Example: UDP over IPv4 with only bit 17 set hashes the addresses alone.
  const bool ports = port_bit != 0 && (fields & port_bit) && !h.fragment && frame.size() >= h.l4 + kPortBytes;
  // Without ports, the family's address bit must be set; otherwise the caller sends the frame to
  // queue 0.
  if (!ports && !(fields & address_bit)) return false;
  input->assign(frame.begin() + static_cast<std::ptrdiff_t>(h.addresses),
                frame.begin() + static_cast<std::ptrdiff_t>(h.addresses + h.address_bytes));
  if (ports) input->insert(input->end(), frame.begin() + static_cast<std::ptrdiff_t>(h.l4),
                           frame.begin() + static_cast<std::ptrdiff_t>(h.l4 + kPortBytes));
  return true;
}

// The queue entry `entry` of the redirection table names.
uint32_t Entry(const NicRegisterFile &file, uint32_t entry) {
  const uint32_t index = entry / kEntriesPerRegister;
  // Example: entry 130 is register index 32, which is ERETA's first word, and its queue sits in
  // bits 19:16.
  const uint32_t offset = index < R::kTableRegisters ? R::kReta + 4 * index : R::kEreta + 4 * (index - R::kTableRegisters);
  return NicValue(file, offset) >> (8 * (entry % kEntriesPerRegister)) & kEntryQueue;
}

// The queue RSS sends the frame to, or kNoHash when MRQC does not select RSS.
int QueueOf(const NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  const uint32_t mrqc = NicValue(file, R::kMrqc);
  if ((mrqc & kMrqcMode) != kMrqcRss) return kNoHash;
  std::vector<uint8_t> input;
  if (!HashInput(frame, mrqc, &input)) return 0;
  uint8_t key[kKeyBytes];
  for (uint32_t k = 0; k < R::kKeyWords; ++k) {
    const uint32_t word = NicValue(file, R::kKey + 4 * k);
    // Key byte 4k + b comes from bits 8b+7:8b of key word k.
    for (uint32_t b = 0; b < 4; ++b) key[4 * k + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  const NicRegister *extended = file.Find(R::kEreta);
  // The 9-bit index is used only when the register found at kEreta is named ERETA; Attach adds
  // that register only for xveu.
  const bool wide = extended != nullptr && std::strcmp(extended->name(), "ERETA") == 0;
  const uint32_t hash = R::Hash(key, input.data(), input.size());
  return static_cast<int>(Entry(file, hash & (wide ? kEntryIndexXveu : kEntryIndex)));
}

class XarnRssBlock : public NicBlock {
 public:
  ~XarnRssBlock() override {
    for (NicRegisterFile *file : files_) XarnForgetDeviceReset(file);
  }

  bool Attach(NicRegisterFile &file, const std::string &personality) {
    files_.push_back(&file);
    // Shared so the device-reset handler keeps the list after Attach returns.
    auto registers = std::make_shared<std::vector<NicRegister *>>();
    NicRegisterFile *f = &file;
    auto add = [f, registers](const char *name, uint32_t offset, uint32_t count) {
      NicRegister *first = f->Add({name, offset, 0, {kKept}, nullptr, nullptr, count, 4});
      // Records each register of the array for device reset. When Add fails nothing is recorded,
      // and the false result lets Conflict report the clash.
      for (uint32_t i = 0; first && i < count; ++i) registers->push_back(f->Find(offset + 4 * i));
      return first != nullptr;
    };
    // Registers other blocks of the port may keep already (pools, checksum offloads).
    auto shared = [f, &add](const char *name, uint32_t offset) { return f->Find(offset) != nullptr || add(name, offset, 1); };
    const bool xvam = personality == "xvam", xveu = personality == "xveu";
    // The chain of && stops at the first failure, so no further registers are added after a clash.
    bool ok = add("RETA", R::kReta, R::kTableRegisters) && add("RSSRK", R::kKey, R::kKeyWords);
    if (xveu) ok = ok && add("ERETA", R::kEreta, R::kTableRegistersXveu - R::kTableRegisters);
    ok = ok && add("EITR", R::kThrottleLow, R::kLowVectors) &&
         add("EITR", R::kThrottleHigh, R::kVectors - R::kLowVectors);
    ok = ok && shared("MRQC", R::kMrqc) && shared("RXCSUM", R::kRxcsum) && shared("SECTXCTRL", R::kSecurityTransmit);
    if (xvam) {
      ok = ok && shared("RDRXCTL_DCB", R::kPacketPlaneXvam);
    } else {
      ok = ok && shared("RTTDCS_PLANE", R::kDescriptorPlane) && shared("RTTUP2TC", R::kTransmitUpToClass);
    }
    XarnOnDeviceReset(&file, [registers] {
      // Zeroes only the registers this block added.
      for (NicRegister *r : *registers) r->Reset();
    });
    return ok;
  }

 private:
  std::vector<NicRegisterFile *> files_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  // The MAC core checks the personality's name and refuses a bad one.
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  auto block = std::make_unique<XarnRssBlock>();
  for (NicRegisterFile *file : c.functions) {
    // One failing port drops the whole block, with that file's conflict as the error.
    if (!block->Attach(*file, personality)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

// After every other 10 GbE block, so that a register another block keeps stays that block's.
NicBlockRegistration registration({"nic-xarn-rss", 40, {}, Make});

}  // namespace

uint32_t XarnRss::Hash(const uint8_t *key, const uint8_t *input, size_t bytes) {
  uint32_t hash = 0;
  // window holds the 32 key bits that start at the current input bit.
  uint32_t window = uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3];
  for (size_t i = 0; i < bytes; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (input[i] >> bit & 1) hash ^= window;
      // Shifts in the next key bit, reading key[i + 4]. A 40-byte key therefore covers at most 36
      // input bytes, which is two IPv6 addresses plus the ports. Example: input 0x80 gives key
      // bytes 0-3 as one big-endian word.
      window = window << 1 | (key[i + 4] >> bit & 1);
    }
  }
  return hash;
}

bool XarnRss::Admits(const NicRegisterFile &file, const std::vector<uint8_t> &frame, uint32_t queue) {
  const int chosen = QueueOf(file, frame);
  return chosen == kNoHash || static_cast<uint32_t>(chosen) == queue;
}

}  // namespace sim
