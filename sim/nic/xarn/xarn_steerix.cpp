// The Steerix flow-steering table of the simulated second-generation controllers (xarn_steerix.h).
#include "sim/nic/xarn/xarn_steerix.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_frame_headers.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using S = XarnSteerix;

// Holds the whole written dword; the address, port, VLAN/flex, hash and key registers use it, and
// Steer and CommandWritten read them back through Value.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kCount{"count", 31, 0, NicAccess::kReadOnly};
constexpr NicField kReadClear{"count", 31, 0, NicAccess::kReadToClear};
// Control is split so that bit 3 (init done) can only be set by the simulation; bits 2:0 and 31:4
// keep what software writes.
constexpr NicField kControlLow{"pballoc", 2, 0, NicAccess::kReadWrite};
constexpr NicField kInitDone{"init_done", 3, 3, NicAccess::kReadOnly};
constexpr NicField kControlHigh{"control", 31, 4, NicAccess::kReadWrite};
// Command bits 1:0 take an operation code; bit 2 is the look-up result, which software cannot
// write.
constexpr NicField kCommandBits{"command", 1, 0, NicAccess::kReadWrite};
constexpr NicField kFound{"filter_valid", 2, 2, NicAccess::kReadOnly};
constexpr NicField kCommandHigh{"fields", 31, 3, NicAccess::kReadWrite};

constexpr uint32_t kAdd = 1, kRemove = 2, kLookUp = 3;
// Bits 8 (clear table) and 9 (drop) are taken from the command write; bit 4 is read from the
// control register and selects perfect matching.
constexpr uint32_t kClearTable = 1u << 8, kDrop = 1u << 9, kPerfectMode = 1u << 4;
// Command bits 7:5 give the flow type and bits 23:16 the queue; control bits 20:16 give the flex
// offset in 16-bit words.
constexpr uint32_t kFlowShift = 5, kFlowBits = 0x7, kQueueShift = 16, kQueueBits = 0xFF;
constexpr uint32_t kFlexShift = 16, kFlexWordsBits = 0x1F;
// Field-mask bits exclude a field from matching when set, so a mask of 0 compares everything.
constexpr uint32_t kFmVlanId = 0x01, kFmVlanPriority = 0x02, kFmL4 = 0x08, kFmFlex = 0x10;
constexpr uint16_t kVlanId = 0x0FFF, kVlanPriority = 0xE000;
constexpr uint32_t kFlowUdp = 1, kFlowTcp = 2, kFlowL4Bits = 0x3, kFlowIpv6 = 0x4;
// Perfect-mode buckets are 13 bits, while table keys are compared on their low 16 bits.
constexpr uint32_t kBucketBits13 = 0x1FFF, kHashLow = 0xFFFF;
constexpr int kNotSteered = -1, kDropped = -2;

// Swaps the 16-bit halves, e.g. 0x12345678 becomes 0x56781234.
uint32_t Rotate(uint32_t v) { return v >> 16 | v << 16; }

// Mirrors the low 16 bits and ignores the rest, e.g. 0x0001 becomes 0x8000.
uint16_t Reverse16(uint32_t v) {
  uint16_t r = 0;
  for (uint32_t i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | ((v >> i) & 1u) << (15 - i));
  return r;
}

// Swaps the two low bytes and drops the upper ones, e.g. 0x1234 becomes 0x3412.
uint32_t Swap16(uint32_t v) { return (v >> 8 & 0xFF) | (v & 0xFF) << 8; }

// XORs words 1 to 10; both hashes handle word 0 separately.
uint32_t Common(const uint32_t (&input)[11]) {
  uint32_t common = 0;
  for (uint32_t n = 1; n < 11; ++n) common ^= input[n];
  return common;
}

struct Filter {
  // vlan_flex holds the tag control in bits 15:0 and the flex word in bits 31:16, as Steer
  // compares them.
  uint32_t first = 0, second = 0, ports = 0, vlan_flex = 0, flow = 0, queue = 0;
  bool drop = false;
};

// What the table needs of a received frame.
struct Flow {
  uint32_t flow = 0;
  uint32_t source = 0, destination = 0;  // address bytes read low byte first
  uint32_t source_port = 0, destination_port = 0;
  uint32_t vlan = 0;        // tag control as on the wire, host order
  uint32_t ports_wire = 0;  // the four port bytes read low byte first
  uint32_t flex = 0;
};

uint32_t Le32(const std::vector<uint8_t> &f, size_t at) {
  // The cast on the top byte keeps the shift unsigned. The caller must have at least four bytes
  // from at.
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// Accepts only IPv4 TCP or UDP frames that have at least the four port bytes. Anything else
// returns false and the frame is not steered.
bool Parse(const std::vector<uint8_t> &frame, uint32_t flex_words, Flow *flow) {
  const NicFrameHeaders h = NicParseFrameHeaders(frame);
  if (!h.ipv4 || (h.protocol != kNicTcp && h.protocol != kNicUdp) || frame.size() < h.l4 + 4) return false;
  const size_t l4 = h.l4;
  flow->vlan = h.tag;
  flow->flow = h.protocol == kNicTcp ? kFlowTcp : kFlowUdp;
  flow->source = Le32(frame, h.addresses);
  flow->destination = Le32(frame, h.addresses + 4);
  flow->source_port = NicBig16(frame, l4);
  flow->destination_port = NicBig16(frame, l4 + 2);
  flow->ports_wire = Le32(frame, l4);
  // The flex word is read little-endian at twice the word offset from the frame start, e.g. 6
  // words gives bytes 12 and 13. A frame too short for it yields 0.
  const size_t flex = 2u * flex_words;
  flow->flex = frame.size() >= flex + 2 ? frame[flex] | frame[flex + 1] << 8 : 0;
  return true;
}

class XarnSteerixBlock;

// One Port per register file. The table is keyed by the value of the hash register at the time of
// the add command.
struct Port {
  XarnSteerixBlock *block = nullptr;
  NicRegisterFile *file = nullptr;
  NicRegister *control = nullptr, *command = nullptr, *adds = nullptr, *removes = nullptr;
  std::vector<NicRegister *> registers;
  std::map<uint32_t, Filter> table;
  bool init_pending = false, command_pending = false;
  uint64_t init_done_ns = 0, command_done_ns = 0;
};

// Function-local static map that lets Takes find a port from its register file. It holds pointers
// owned by the block's ports_.
std::map<const NicRegisterFile *, Port *> &Ports() {
  static std::map<const NicRegisterFile *, Port *> ports;
  return ports;
}

class XarnSteerixBlock : public NicBlock {
 public:
  XarnSteerixBlock(Machine &machine, const std::string &section, bool busy, bool init_stuck)
      : machine_(machine), busy_(busy), init_stuck_(init_stuck), filters_(section + ".steerix.filters") {}
  // Drops the lookup entry and the device-reset hook of each port before the ports are freed, so
  // neither refers to a dead Port.
  ~XarnSteerixBlock() override {
    for (const auto &p : ports_) {
      Ports().erase(p->file);
      XarnForgetDeviceReset(p->file);
    }
  }

  // ok short-circuits, so after the first failed Add the remaining registers are skipped. The
  // lookup entry and the reset hook are installed either way.
  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->block = this;
    p->file = &file;
    // The read hook lets init done appear once its deadline has passed. Any write restarts
    // initialisation.
    p->control = Add(*p, {"STRX_CONTROL", S::kControl, 0, {kControlLow, kInitDone, kControlHigh},
                          [this, p](NicRegister &r) { SettleInit(*p, r); },
                          [this, p](NicRegister &r, const NicWrite &) { ControlWritten(*p, r); }});
    p->command = Add(*p, {"STRX_COMMAND", S::kCommand, 0, {kCommandBits, kFound, kCommandHigh},
                          [this, p](NicRegister &r) { SettleCommand(*p, r); },
                          [this, p](NicRegister &r, const NicWrite &w) { CommandWritten(*p, r, w); }});
    p->adds = Add(*p, {"STRX_ADDS", S::kAdds, 0, {kReadClear}});
    p->removes = Add(*p, {"STRX_REMOVES", S::kRemoves, 0, {kReadClear}});
    bool ok = p->control && p->command && p->adds && p->removes;
    struct Kept {
      const char *name;
      uint32_t offset, count;
    };
    const Kept kept[] = {
        {"STRX_FIRST_ADDRESS", S::kFirstAddress, 1}, {"STRX_SECOND_ADDRESS", S::kSecondAddress, 1},
        {"STRX_PORTS", S::kPorts, 1},                {"STRX_VLAN_FLEX", S::kVlanFlex, 1},
        {"STRX_HASH", S::kHash, 1},                  {"STRX_TABLE_WORD", S::kTableWord, 1},
        {"STRX_ADDRESS_MASKS", S::kSecondAddressMask, 2}, {"STRX_PORT_MASKS", S::kPortMask, 2},
        {"STRX_KEYS", S::kBucketKey, 2},             {"STRX_FIELD_MASK", S::kFieldMask, 1},
    };
    for (const Kept &k : kept) ok = ok && Add(*p, {k.name, k.offset, 0, {kKept}, nullptr, nullptr, k.count, 4});
    // Recomputed on every read as the number of filters in this port's table.
    ok = ok && Add(*p, {"STRX_STORED", S::kStored, 0, {kCount},
                        [p](NicRegister &r) { r.Set(static_cast<uint32_t>(p->table.size())); }});
    ok = ok && Add(*p, {"STRX_COUNTS", S::kCountWords, 0, {kCount}, nullptr, nullptr, 2, 4});
    Ports()[&file] = p;
    // After a device reset, init done reads its reset value 0 and no init is pending, so Steer
    // leaves frames unsteered until control is written again.
    XarnOnDeviceReset(&file, [this, p] {
      for (NicRegister *r : p->registers) r->Reset();
      p->init_pending = p->command_pending = false;
      Clear(*p);
    });
    return ok;
  }

  // Where the table sends a frame: a queue, kDropped, or kNotSteered.
  int Steer(Port &p, const std::vector<uint8_t> &frame) {
    // Nothing is steered before initialisation completes or while the table is empty.
    if (!p.control->Get(kInitDone) || p.table.empty()) return kNotSteered;
    const uint32_t control = p.control->value();
    Flow f;
    if (!Parse(frame, control >> kFlexShift & kFlexWordsBits, &f)) return kNotSteered;
    const uint32_t fm = Value(p, S::kFieldMask);
    // For example, field mask 0x01 leaves 0xE000, so only the priority bits are compared.
    const uint32_t vlan_mask = ((fm & kFmVlanId) ? 0 : kVlanId) | ((fm & kFmVlanPriority) ? 0 : kVlanPriority);
    const uint32_t bucket_key = Value(p, S::kBucketKey);
    const Filter *found = nullptr;
    // Perfect mode hashes the masked fields to a 13-bit bucket. It then compares every filter
    // whose key matches that bucket field by field, and the first match in key order wins.
    if (control & kPerfectMode) {
      const uint32_t not_port = Value(p, S::kPortMask);
      const bool l4 = (fm & kFmL4) == 0;
      // The port-mask register marks bits to ignore: the low half applies to the source port and
      // the high half to the destination, bit-reversed. For example, a mask of 0x00000001 gives
      // 0x7FFF, ignoring the source port's top bit. With L4 excluded, both masks are 0.
      const uint32_t first_mask = l4 ? Reverse16(~not_port & kHashLow) : 0;
      const uint32_t second_mask = l4 ? Reverse16(~not_port >> 16) : 0;
      const uint32_t not_first = Value(p, S::kFirstAddressMask), not_second = Value(p, S::kSecondAddressMask);
      uint32_t input[11] = {};
      // With L4 excluded, only the IPv6 flag of the flow type enters the hash.
      input[0] = (f.flow & (l4 ? kFlowBits : kFlowIpv6)) << 8 | Swap16(f.vlan & vlan_mask) << 16;
      input[1] = f.destination & ~not_second;
      input[5] = f.source & ~not_first;
      input[9] = Swap16(f.source_port & first_mask) | Swap16(f.destination_port & second_mask) << 16;
      input[10] = (fm & kFmFlex) ? 0 : f.flex;
      const uint32_t bucket = S::BucketHash(input, bucket_key);
      for (const auto &[key, filter] : p.table) {
        if ((key & kHashLow) != bucket) continue;
        // With L4 excluded, any filter without the IPv6 flag matches on flow type.
        const bool flow = l4 ? filter.flow == f.flow : (filter.flow & kFlowIpv6) == 0;
        const bool addresses = ((filter.first ^ f.source) & ~not_first) == 0 &&
                               ((filter.second ^ f.destination) & ~not_second) == 0;
        const bool ports = ((filter.ports ^ f.source_port) & first_mask) == 0 &&
                           (((filter.ports >> 16) ^ f.destination_port) & second_mask) == 0;
        const bool vlan = ((filter.vlan_flex ^ f.vlan) & vlan_mask) == 0;
        const bool flex = (fm & kFmFlex) || (filter.vlan_flex >> kFlexShift) == f.flex;
        if (flow && addresses && ports && vlan && flex) {
          found = &filter;
          break;
        }
      }
    } else {
      // Signature mode hashes the fields without address or port masks and looks the full 31-bit
      // result up as the key directly.
      uint32_t input[11] = {};
      input[0] = f.flow << 8 | Swap16(f.vlan & vlan_mask) << 16;
      input[1] = f.destination;
      input[5] = f.source;
      input[9] = (fm & kFmL4) ? 0 : f.ports_wire;
      input[10] = (fm & kFmFlex) ? 0 : f.flex;
      auto it = p.table.find(S::SignatureHash(input, bucket_key, Value(p, S::kSignatureKey)));
      if (it != p.table.end()) found = &it->second;
    }
    if (!found) return kNotSteered;
    // A drop filter wins over its queue.
    return found->drop ? kDropped : static_cast<int>(found->queue);
  }

 private:
  // Records the register in p.registers so that the device-reset hook can reset it.
  NicRegister *Add(Port &p, const NicRegisterSpec &declared) {
    return NicAddNoted(*p.file, declared, &p.registers);
  }

  static uint32_t Value(const Port &p, uint32_t offset) {
    return NicValue(*p.file, offset);
  }

  uint64_t Now() { return machine_.clock().NowNs(); }

  // Keeps nicN.steerix.filters at the number of filters every port holds.
  void Recount() {
    uint64_t total = 0;
    for (const auto &p : ports_) total += p->table.size();
    machine_.Count(filters_, total - counted_);
    counted_ = total;
  }

  void Clear(Port &p) {
    p.table.clear();
    Recount();
  }

  // Any write to control empties the table and clears init done for kInitNs.
  void ControlWritten(Port &p, NicRegister &r) {
    Clear(p);
    r.Set(kInitDone, 0);
    p.init_pending = true;
    p.init_done_ns = Now() + S::kInitNs;
  }

  void SettleInit(Port &p, NicRegister &r) {
    // With the init-stuck fault, init done stays 0 forever.
    if (p.init_pending && !init_stuck_ && Now() >= p.init_done_ns) {
      r.Set(kInitDone, 1);
      p.init_pending = false;
    }
  }

  void CommandWritten(Port &p, NicRegister &r, const NicWrite &w) {
    // Clear table acts on any write carrying bit 8, even one with no operation code.
    if (w.data & w.mask & kClearTable) Clear(p);
    const uint32_t command = NicWritten(w, kCommandBits);
    // With the busy fault, the written code stays in bits 1:0 and never clears because nothing is
    // pending.
    if (command == 0 || busy_) return;
    r.Set(kFound, 0);
    // Flow, queue and drop come from the command value just written. For example, 0x00050041 adds
    // a TCP filter (flow 2) steering to queue 5.
    const uint32_t key = Value(p, S::kHash), value = r.value();
    if (command == kAdd) {
      Filter f;
      f.first = Value(p, S::kFirstAddress);
      f.second = Value(p, S::kSecondAddress);
      f.ports = Value(p, S::kPorts);
      f.vlan_flex = Value(p, S::kVlanFlex);
      f.flow = value >> kFlowShift & kFlowBits;
      f.queue = value >> kQueueShift & kQueueBits;
      f.drop = (value & kDrop) != 0;
      // Adding over an existing key replaces that filter and still counts as an add. A remove
      // counts only if the key was present.
      p.table[key] = f;
      p.adds->Set(p.adds->value() + 1);
    } else if (command == kRemove) {
      if (p.table.erase(key) != 0) p.removes->Set(p.removes->value() + 1);
    } else if (command == kLookUp) {
      r.Set(kFound, p.table.count(key) != 0);
    }
    Recount();
    // The command bits read back as written until a read of command after kCommandNs.
    p.command_pending = true;
    p.command_done_ns = Now() + S::kCommandNs;
  }

  void SettleCommand(Port &p, NicRegister &r) {
    if (p.command_pending && Now() >= p.command_done_ns) {
      r.Set(kCommandBits, 0);
      p.command_pending = false;
    }
  }

  Machine &machine_;
  bool busy_, init_stuck_;
  std::string filters_;
  uint64_t counted_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Models other than xvbe get no block and leave error untouched.
  if (c.board.Text(c.section, "xarn") != "xvbe") return nullptr;
  auto block = std::make_unique<XarnSteerixBlock>(c.machine, c.section,
                                                  c.board.Number(c.section, "fault_steerix_busy") != 0,
                                                  c.board.Number(c.section, "fault_steerix_init_stuck") != 0);
  for (NicRegisterFile *file : c.functions) {
    // A register conflict on any function fails the whole block, with the section named in the
    // error.
    if (!block->Attach(*file)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-steerix",
    28,
    {{"fault_steerix_busy", BoardKeyKind::kNumber, "0",
      "xarn fault: 1 the Steerix command bits never clear and no command is carried out"},
     {"fault_steerix_init_stuck", BoardKeyKind::kNumber, "0",
      "xarn fault: 1 the Steerix table never reports its initialisation done"}},
    Make,
});

}  // namespace

uint32_t XarnSteerix::SignatureHash(const uint32_t (&input)[11], uint32_t bucket_key, uint32_t signature_key) {
  // Each key bit feeds exactly one result: the common part if it is set in both keys, else the
  // bucket, else the signature.
  const uint32_t common_key = bucket_key & signature_key;
  // Word 0 is mixed into the high half for every round and into the low half from round 1 on.
  const uint32_t s = __builtin_bswap32(input[0]);
  uint32_t h = __builtin_bswap32(Common(input));
  uint32_t l = Rotate(h);
  h ^= s ^ (s >> 16);
  uint32_t common = 0, bucket = 0, signature = 0;
  for (uint32_t n = 0; n < 16; ++n) {
    if (n == 1) l ^= s ^ (s << 16);
    const uint32_t lo = 1u << n, hi = 1u << (n + 16);
    if (common_key & lo) common ^= l >> n;
    else if (bucket_key & lo) bucket ^= l >> n;
    else if (signature_key & lo) signature ^= l << (16 - n);
    if (common_key & hi) common ^= h >> n;
    else if (bucket_key & hi) bucket ^= h >> n;
    else if (signature_key & hi) signature ^= h << (16 - n);
  }
  // The signature fills bits 30:16 and the bucket bits 14:0, each XORed with the common part, so
  // bits 31 and 15 are always 0.
  return ((signature ^ (common << 16)) & 0x7FFF0000u) ^ ((bucket ^ common) & 0x7FFFu);
}

// Follows the same schedule as SignatureHash but uses the bucket key alone and keeps 13 bits.
uint32_t XarnSteerix::BucketHash(const uint32_t (&input)[11], uint32_t bucket_key) {
  const uint32_t s = __builtin_bswap32(input[0]);
  uint32_t h = __builtin_bswap32(Common(input));
  uint32_t l = Rotate(h);
  h ^= s ^ (s >> 16);
  uint32_t bucket = 0;
  for (uint32_t n = 0; n < 16; ++n) {
    if (n == 1) l ^= s ^ (s << 16);
    if (bucket_key & (1u << n)) bucket ^= l >> n;
    if (bucket_key & (1u << (n + 16))) bucket ^= h >> n;
  }
  return bucket & kBucketBits13;
}

// A file without a Steerix port accepts every frame. Otherwise the frame is accepted by the queue
// it was steered to, or by any queue if it was not steered. A dropped frame is accepted by no
// queue.
bool XarnSteerix::Takes(NicRegisterFile &file, const std::vector<uint8_t> &frame, uint32_t queue) {
  auto it = Ports().find(&file);
  if (it == Ports().end()) return true;
  Port *p = it->second;
  const int steered = p->block->Steer(*p, frame);
  return steered == kNotSteered || (steered >= 0 && static_cast<uint32_t>(steered) == queue);
}

}  // namespace sim
