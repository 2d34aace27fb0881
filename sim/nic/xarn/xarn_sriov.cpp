/*
 * Models SR-IOV for the xvbe and xvdo families. Each port gets a mailbox per VF, shared by the VF
 * and the PF, plus VF control mirrors with a timed function reset, mailbox-cause and reset-event
 * words, and VF configuration headers that join and leave the PCI bus. Port holds the mailbox
 * state and, with pf_agent set, answers each VF message itself. VfHeaders places or removes
 * headers whenever the capability's control or NumVFs bytes are written, and gives the port a
 * command/data window onto them. A VF reset finishes lazily: it is settled when the VF's control
 * or mailbox is read, not by a timer.
 */
#include "sim/nic/xarn/xarn_sriov.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using S = XarnSriov;

// Bit 26 of a VF control mirror word. Writing it starts a VF reset, and it reads 1 while the reset
// runs; it is never stored in ctrl.
constexpr uint32_t kFunctionReset = 0x04000000u;
// In a cause word, VF n's request bit is n % 16 and its acknowledge bit is 16 + n % 16. Each event
// word covers 32 VFs, so 64 VFs need two words.
constexpr uint32_t kAckShift = 16, kVfsPerCause = 16, kVfsPerEventWord = 32;
// Word 0 of a VF message and its reply.
constexpr uint32_t kTypeMask = 0xFFFF;
constexpr uint32_t kClearToSend = 0x20000000u, kNack = 0x40000000u, kAckBit = 0x80000000u;
// Message types the agent knows; any other type is answered with kNack.
constexpr uint32_t kMsgReset = 1, kMsgSetMac = 2, kMsgMulticast = 3, kMsgVlan = 4, kMsgMaxFrame = 5,
                   kMsgExtraAddress = 6, kMsgApi = 8;
// The reply to a reset carries the MAC address from byte 4 of the buffer onward.
constexpr unsigned kMacBytes = 6, kBitsPerByte = 8, kAddressByte = 4;
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};

// Kept registers of the PF that the VF set-up and the VF data path write; single ones and arrays.
struct KeptRow {
  const char *name;
  uint32_t offset;
  uint32_t count;
  uint32_t stride;
};
// The null-named row ends the scan in Attach. Each row adds count registers at the given stride,
// and only if its first offset is still free.
constexpr KeptRow kKeptRegisters[] = {
    {"VMOLR", S::kVmolr, S::kVfs, 4},       {"VFGPRC", 0x0101C, S::kVfs, 64}, {"VFGORC", 0x01020, S::kVfs, 64},
    {"VFMPRC", 0x0D01C, S::kVfs, 64},      {"VFGPTC", 0x08300, S::kVfs, 4}, {"VFGOTC", 0x08400, S::kVfs, 8},
    {"VFGOTC_H", 0x08404, S::kVfs, 8},     {"MRQC", 0x05818, 1, 4},         {"GCR", 0x11000, 1, 4},
    {"GPIE_VT", 0x00898, 1, 4},
    {"DTXMXSZRQ", 0x04900, 1, 4},          {"SECTXCTRL_VT", 0x08120, 1, 4}, {"DMATXCTL_VT", 0x04A80, 1, 4},
    {"PSRTYPE_VT", 0x02F00, 1, 4},         {"VFRE0", 0x051E0, 1, 4},        {"VFRE1", 0x051E4, 1, 4},
    {"VFTE0", 0x08110, 1, 4},              {"VFTE1", 0x08114, 1, 4},        {nullptr, 0, 0, 0},
};

// Mailbox state of one VF. Attach's handlers grant a claim only while the other side holds none.
// The latched bits are cleared by reading the VF mailbox word.
struct Vf {
  std::array<uint32_t, S::kWords> words{};
  bool vf_claim = false, pf_claim = false;
  uint32_t latched = 0;  // 0x10, 0x20, 0x80 of the VF's control, until read
  bool resetting = false;
  uint64_t reset_end_ns = 0;
  uint32_t ctrl = 0;
  bool clear_to_send = false;  // the stand-in has answered a reset
};

// The defaults here are replaced by Make from the board keys.
struct Settings {
  bool xvbe = true;
  bool agent = true;
  uint64_t vf_mac = 0;
  bool refuses_mac = false;
  bool reset_stuck = false;
};

// One port's VFs and their mailboxes.
class Port {
 public:
  // Counter names are derived from the section, e.g. "<section>.vf.resets".
  Port(Machine &machine, const Settings &settings, const std::string &section)
      : machine_(machine),
        settings_(settings),
        messages_(section + ".pf_agent.messages"),
        refused_(section + ".mailbox.refused"),
        resets_(section + ".vf.resets") {}

  // Every window spans one dword per VF, so offset / 4 is the VF index. The windows are added
  // before the kept registers; if any addition fails, the later ones are skipped.
  bool Attach(NicRegisterFile &file) {
    bool ok = file.AddWindow({"VF_CTRL_MIRROR", S::kVfCtrl, S::kVfs * 4,
                              [this](uint32_t offset) {
                                // Settling first lets a reset whose time has passed read as
                                // finished.
                                Vf &vf = vfs_[offset / 4];
                                Settle(vf);
                                return vf.ctrl | (vf.resetting ? kFunctionReset : 0u);
                              },
                              [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                VfCtrlWritten(offset / 4, data, mask);
                              }});
    ok = ok && file.AddWindow({"VFMAILBOX_MIRROR", S::kVfMailbox, S::kVfs * 4,
                               [this](uint32_t offset) { return VfControlRead(offset / 4); },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 VfControlWritten(offset / 4, data & mask);
                               }});
    ok = ok && file.AddWindow({"PFMAILBOX", S::kPfMailbox, S::kVfs * 4,
                               [this](uint32_t offset) { return vfs_[offset / 4].pf_claim ? S::kPfClaim : 0u; },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 PfControlWritten(offset / 4, data & mask);
                               }});
    ok = ok && file.AddWindow({"PFMBMEM", S::kMemory, S::kVfs * S::kMemoryStride,
                               [this](uint32_t offset) {
                                 return vfs_[offset / S::kMemoryStride].words[offset % S::kMemoryStride / 4];
                               },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 StoreWord(offset / S::kMemoryStride, offset % S::kMemoryStride / 4, data, mask);
                               }});
    ok = ok && file.AddWindow({"MBVFICR", S::kCause, S::kVfs / kVfsPerCause * 4,
                               [this](uint32_t offset) { return cause_[offset / 4]; },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 // Cause bits are write-1-to-clear.
                                 cause_[offset / 4] &= ~(data & mask);
                               }});
    // Two event words, VFs 0-31 and 32-63, also write-1-to-clear.
    ok = ok && file.AddWindow({"VFLREC", S::kResetEvents, 8, [this](uint32_t offset) { return events_[offset / 4]; },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 events_[offset / 4] &= ~(data & mask);
                               }});
    if (settings_.xvbe) {
      auto read_only = [](uint32_t, uint32_t, uint32_t) {};
      // xvbe adds read-only copies of the event words; writes to them are ignored.
      ok = ok && file.AddWindow({"VFLRE", S::kResetEventsXvbeLow, 4, [this](uint32_t) { return events_[0]; }, read_only});
      ok = ok && file.AddWindow({"VFLRE_HIGH", S::kResetEventsXvbeHigh, 4, [this](uint32_t) { return events_[1]; },
                                 read_only});
    }
    for (const KeptRow *row = kKeptRegisters; ok && row->name != nullptr; ++row) {
      if (file.Find(row->offset)) continue;  // the MAC core keeps it already
      ok = file.Add({row->name, row->offset, 0, {kKept}, nullptr, nullptr, row->count, row->stride}) != nullptr;
    }
    // A device reset and a register-file reset both clear every VF's mailbox, cause and event
    // state.
    XarnOnDeviceReset(&file, [this] { Reset(); });
    file.OnReset([this] { Reset(); });
    return ok;
  }

  void Reset() {
    vfs_ = {};
    cause_ = {};
    events_ = {};
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // The two sides see the same words; a write lands only while one of them holds the buffer.
  void StoreWord(uint32_t n, uint32_t word, uint32_t data, uint32_t mask) {
    Vf &vf = vfs_[n];
    if (!vf.vf_claim && !vf.pf_claim) {
      machine_.Count(refused_);
      return;
    }
    vf.words[word] = (vf.words[word] & ~mask) | (data & mask);
  }

  // Example: a reset started at 1000 ns ends at 1000 + kVfResetNs. The first read at or after that
  // time latches kVfResetDone once. With reset_stuck set, the reset never ends.
  void Settle(Vf &vf) {
    if (vf.resetting && Now() >= vf.reset_end_ns && !settings_.reset_stuck) {
      vf.resetting = false;
      vf.latched |= S::kVfResetDone;
    }
  }

  void VfCtrlWritten(uint32_t n, uint32_t data, uint32_t mask) {
    Vf &vf = vfs_[n];
    // The reset bit itself is stripped before storing, so ctrl keeps only the other masked bits.
    vf.ctrl = (vf.ctrl & ~mask) | (data & mask & ~kFunctionReset);
    if (!(data & mask & kFunctionReset)) return;
    machine_.Count(resets_);
    // A reset drops the VF's claim, its latched bits and clear-to-send. The buffer words and the
    // PF's claim are left as they are.
    vf.vf_claim = false;
    vf.latched = 0;
    vf.clear_to_send = false;
    vf.resetting = true;
    vf.reset_end_ns = Now() + S::kVfResetNs;
    // Example: VF 40 sets bit 8 of events_[1].
    events_[n / kVfsPerEventWord] |= 1u << (n % kVfsPerEventWord);
  }

  uint32_t VfControlRead(uint32_t n) {
    Vf &vf = vfs_[n];
    Settle(vf);
    // The claim and reset-in-progress bits are live; only the latched bits are read-to-clear.
    uint32_t value = (vf.vf_claim ? S::kVfClaim : 0u) | vf.latched | (vf.resetting ? S::kVfResetInProgress : 0u);
    vf.latched = 0;
    return value;
  }

  void VfControlWritten(uint32_t n, uint32_t bits) {
    Vf &vf = vfs_[n];
    if ((bits & S::kVfClaim) && !vf.pf_claim) vf.vf_claim = true;
    // Example: VF 20 uses cause word 1, with request bit 4 and acknowledge bit 20.
    const uint32_t bit = n % kVfsPerCause;
    uint32_t &cause = cause_[n / kVfsPerCause];
    if (bits & S::kVfReq) {
      vf.vf_claim = false;
      cause |= 1u << bit;
      // With the agent on, the answer is given within this same register write, so the VF sees the
      // reply as soon as the write returns.
      if (settings_.agent) Answer(n);
    }
    if (bits & S::kVfAck) {
      vf.vf_claim = false;
      cause |= 1u << (kAckShift + bit);
      // The stand-in takes the acknowledgement of its reply.
      if (settings_.agent) cause &= ~(1u << (kAckShift + bit));
    }
  }

  // Status and acknowledge each release the PF's claim and latch the matching bit, which the VF
  // sees on its next mailbox read.
  void PfControlWritten(uint32_t n, uint32_t bits) {
    Vf &vf = vfs_[n];
    if ((bits & S::kPfClaim) && !vf.vf_claim) vf.pf_claim = true;
    if (bits & S::kPfSts) {
      vf.pf_claim = false;
      vf.latched |= S::kVfPfSts;
    }
    if (bits & S::kPfAck) {
      vf.pf_claim = false;
      vf.latched |= S::kVfPfAck;
    }
  }

  // What a PF driver does with a VF's message: take it, acknowledge it, and answer.
  void Answer(uint32_t n) {
    // Runs after the VF released its claim, so the reply is written into the words directly,
    // bypassing StoreWord's claim check. The request's cause bit is cleared at once, as a PF
    // driver taking the message would.
    Vf &vf = vfs_[n];
    machine_.Count(messages_);
    cause_[n / kVfsPerCause] &= ~(1u << (n % kVfsPerCause));
    vf.latched |= S::kVfPfAck;
    // reply starts as a copy of the request, so replies other than reset keep the request's later
    // words unchanged.
    std::array<uint32_t, S::kWords> request = vf.words, reply = request;
    const uint32_t type = request[0] & kTypeMask;
    const uint32_t cts = vf.clear_to_send ? kClearToSend : 0;
    switch (type) {
      case kMsgReset:
        // Only a reset reply turns clear-to-send on; the reset reply itself does not carry
        // kClearToSend.
        vf.clear_to_send = true;
        reply = {};
        reply[0] = kMsgReset | kAckBit;
        for (unsigned i = 0; i < kMacBytes; ++i) {
          // Takes vf_mac's low 48 bits, most significant byte first. Example: 0x0A0B0C0D0E0F gives
          // words[1] = 0x0D0C0B0A and words[2] = 0x0F0E.
          const uint32_t byte = static_cast<uint32_t>(settings_.vf_mac >> (kBitsPerByte * (kMacBytes - 1 - i))) & 0xFF;
          const unsigned at = kAddressByte + i;
          reply[at / 4] |= byte << (kBitsPerByte * (at % 4));
        }
        break;
      case kMsgSetMac:
        reply[0] = kMsgSetMac | (settings_.refuses_mac ? kNack : kAckBit) | cts;
        break;
      case kMsgMulticast:
      case kMsgVlan:
      case kMsgMaxFrame:
      case kMsgExtraAddress:
      case kMsgApi:
        reply[0] = request[0] | kAckBit | cts;
        break;
      default:
        reply[0] = request[0] | kNack | cts;
        break;
    }
    vf.words = reply;
    vf.latched |= S::kVfPfSts;
  }

  Machine &machine_;
  Settings settings_;
  std::string messages_, refused_, resets_;
  std::array<Vf, S::kVfs> vfs_{};
  std::array<uint32_t, S::kVfs / kVfsPerCause> cause_{};
  std::array<uint32_t, 2> events_{};
};

// A VF's own configuration header, as the port presents it on the bus.
class VfHeader : public PciFunction {
 public:
  // Takes the vendor ID from the PF's offset 0 and copies revision and subsystem IDs. Only the
  // bus-master bit of the command register is writable.
  VfHeader(const NicFunction &pf, uint16_t vf_device) : PciFunction(static_cast<uint16_t>(pf.Get(0x00, 2)), vf_device) {
    Set(kRevision, 1, pf.Get(kRevision, 1));
    Set(kClassCode, 3, kEthernetClass);
    Set(kSubsystemVendor, 2, pf.Get(kSubsystemVendor, 2));
    Set(kSubsystem, 2, pf.Get(kSubsystem, 2));
    SetWritable(kCommand, 2, kBusMaster);
  }
  static constexpr uint16_t kCommand = 0x04, kRevision = 0x08, kClassCode = 0x09, kSubsystemVendor = 0x2C,
                            kSubsystem = 0x2E;
  static constexpr uint32_t kEthernetClass = 0x020000;
  static constexpr uint16_t kBusMaster = 0x0004;
};

// The headers of one port's VFs, on the bus while VF enable is on and NumVFs counts them.
class VfHeaders {
 public:
  // One header per TotalVFs. An empty placed_ entry means that VF is off the bus.
  VfHeaders(Machine &machine, NicFunction &pf, uint16_t total, uint16_t vf_device) : machine_(machine), pf_(pf) {
    for (uint16_t n = 0; n < total; ++n) headers_.push_back(std::make_unique<VfHeader>(pf, vf_device));
    placed_.resize(total);
  }
  // Takes every placed header off the machine, because the machine holds raw pointers to headers
  // this object owns.
  ~VfHeaders() {
    for (size_t n = 0; n < headers_.size(); ++n) Remove(n);
  }

  // The port's window onto its VFs' configuration space: the command names a VF and a dword of
  // its header, the data register reads or writes that dword. A VF not on the bus reads all ones.
  bool AttachWindow(NicRegisterFile &file) {
    bool ok = file.AddWindow({"VF_CONFIG_COMMAND", S::kConfigCommand, 4, [this](uint32_t) { return command_; },
                              [this](uint32_t, uint32_t data, uint32_t mask) {
                                command_ = (command_ & ~mask) | (data & mask);
                              }});
    ok = ok && file.AddWindow({"VF_CONFIG_DATA", S::kConfigData, 4, [this](uint32_t) { return WindowRead(); },
                               [this](uint32_t, uint32_t data, uint32_t mask) { WindowWrite(data, mask); }});
    return ok;
  }
  // Clears only the window command; headers move only in Place.
  void Reset() { command_ = 0; }

  void Place() {
    // VFs at or past NumVFs, or all of them with VF enable off, are removed from the bus.
    const bool enabled = (pf_.Get(S::kControl, 2) & kVfEnableBit) != 0;
    const uint32_t count = pf_.Get(S::kNumVfs, 2);
    for (size_t n = 0; n < headers_.size(); ++n) {
      if (!enabled || n >= count) {
        Remove(n);
        continue;
      }
      const PciAddress where = Routing(static_cast<uint32_t>(n));
      // The address is unchanged when neither address orders before the other, and then the VF
      // stays where it is with its config intact.
      if (placed_[n] && !(where < *placed_[n]) && !(*placed_[n] < where)) continue;
      Remove(n);
      // A routing that lands on another function (the port itself after the 7-bit field wraps)
      // reaches that function, not the VF.
      if (machine_.FindPciFunction(where) != nullptr) continue;
      *headers_[n] = VfHeader(pf_, static_cast<uint16_t>(headers_[n]->Get(0x02, 2)));
      machine_.AddPciFunction(where, headers_[n].get());
      placed_[n] = where;
    }
  }

 private:
  static constexpr uint16_t kVfEnableBit = 0x0001;
  static constexpr uint32_t kWindowEnable = 0x80000000u, kWindowVfShift = 16, kWindowVfMask = 0x3F,
                            kWindowOffsetMask = 0xFFC;

  // The VF the command names while the window is enabled and that VF is on the bus.
  VfHeader *WindowTarget() {
    if (!(command_ & kWindowEnable)) return nullptr;
    // The VF index is in bits 21:16 and must be below TotalVFs and placed. The dword offset is in
    // bits 11:2.
    const size_t n = command_ >> kWindowVfShift & kWindowVfMask;
    return n < headers_.size() && placed_[n] ? headers_[n].get() : nullptr;
  }
  uint32_t WindowRead() {
    VfHeader *vf = WindowTarget();
    return vf != nullptr ? vf->ConfigRead(static_cast<uint16_t>(command_ & kWindowOffsetMask), 4) : 0xFFFFFFFFu;
  }
  void WindowWrite(uint32_t data, uint32_t mask) {
    VfHeader *vf = WindowTarget();
    if (vf == nullptr) return;
    const uint16_t offset = static_cast<uint16_t>(command_ & kWindowOffsetMask);
    // Read-modify-write, so a partial-byte mask changes only the written lanes.
    vf->ConfigWrite(offset, 4, (vf->ConfigRead(offset, 4) & ~mask) | (data & mask));
  }

  static constexpr uint32_t kRoutingUnit = 8, kRoutingMask = 0x7F, kDeviceMask = 0x1F, kFunctionShift = 5,
                            kPortFunctionBit = 0x4;

  // VF n sits on the port's bus at routing r = (First VF offset / 8 + n x VF stride) mod 128:
  // device r bits 4:0, function bits 1:0 from r bits 6:5 and function bit 2 from the port's
  // function bit 0.
  PciAddress Routing(uint32_t n) const {
    // Example: First VF offset 0x180 and stride 2 give base 48. VF 0 then gets r = 48, which is
    // device 16, function 1, plus 4 when the port's function is odd. VF 40 gets 128 & 0x7F = 0,
    // which wraps to device 0.
    const uint32_t r = (pf_.Get(S::kFirstVfOffset, 2) / kRoutingUnit + n * pf_.Get(S::kVfStride, 2)) & kRoutingMask;
    const PciAddress port = pf_.Address();
    const uint32_t function = (r >> kFunctionShift) | ((port.function & 1u) ? kPortFunctionBit : 0u);
    return {port.segment, port.bus, static_cast<uint8_t>(r & kDeviceMask), static_cast<uint8_t>(function)};
  }
  void Remove(size_t n) {
    // No-op for a VF not on the bus, so it is safe to call repeatedly.
    if (!placed_[n]) return;
    machine_.RemovePciFunction(*placed_[n]);
    placed_[n].reset();
  }

  Machine &machine_;
  NicFunction &pf_;
  std::vector<std::unique_ptr<VfHeader>> headers_;
  std::vector<std::optional<PciAddress>> placed_;
  uint32_t command_ = 0;
};

class SriovBlock : public NicBlock {
 public:
  ~SriovBlock() override {
    // Drops the device-reset handlers, which capture Port's this, before the ports are destroyed.
    for (NicRegisterFile *file : files_) XarnForgetDeviceReset(file);
  }
  void Reset(ResetKind) override {
    for (auto &port : ports_) port->Reset();
    for (auto &headers : headers_) {
      headers->Reset();
      // Re-places headers from the capability values as they stand after the reset.
      headers->Place();
    }
  }
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<NicRegisterFile *> files_;
  std::vector<std::unique_ptr<VfHeaders>> headers_;
};

// InitialVFs and TotalVFs both report total; NumVFs starts at 0.
std::vector<NicConfigWord> Words(uint16_t total, uint16_t offset, uint16_t stride, uint16_t vf_device) {
  return {
      {S::kCapability, S::kCapabilityId},
      {S::kCapability + 2, S::kVersion},
      {S::kControl, 0, S::kControlKept},
      {S::kInitialVfs, total},
      {S::kTotalVfs, total},
      {S::kNumVfs, 0, 0xFFFF},
      {S::kFirstVfOffset, offset},
      {S::kVfStride, stride},
      {S::kVfDeviceId, vf_device},
  };
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  // Families other than xvbe and xvdo, or a port with no functions, get no block and no error.
  if ((personality != "xvbe" && personality != "xvdo") || c.functions.empty()) return nullptr;
  const uint64_t total = c.board.Number(c.section, "total_vfs");
  const uint64_t offset = c.board.Number(c.section, "vf_offset"), stride = c.board.Number(c.section, "vf_stride");
  // A count above 64 would exceed the fixed per-port VF arrays.
  if (total > S::kVfs) {
    *error = c.board.Where(c.section, "total_vfs") + "[" + c.section + "] total_vfs must be at most 64";
    return nullptr;
  }
  if (offset > 0xFFFF || stride > 0xFFFF) {
    *error = c.board.Where(c.section, "vf_offset") + "[" + c.section + "] vf_offset and vf_stride are 16-bit";
    return nullptr;
  }
  Settings settings;
  settings.xvbe = personality == "xvbe";
  settings.agent = c.board.Number(c.section, "pf_agent") != 0;
  settings.vf_mac = c.board.Number(c.section, "vf_mac");
  settings.refuses_mac = c.board.Number(c.section, "pf_refuses_mac") != 0;
  settings.reset_stuck = c.board.Number(c.section, "fault_vf_reset_stuck") != 0;
  auto block = std::make_unique<SriovBlock>();
  for (size_t f = 0; f < c.functions.size(); ++f) {
    // All ports share one Settings copy, but each Port keeps its own mailbox state.
    auto port = std::make_unique<Port>(c.machine, settings, c.section);
    if (!port->Attach(*c.functions[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
    block->files_.push_back(c.functions[f]);
    block->ports_.push_back(std::move(port));
    const uint16_t vf_device = settings.xvbe ? S::kVfDeviceXvbe : S::kVfDeviceXvdo;
    c.pci[f]->AddConfigWords(Words(static_cast<uint16_t>(total), static_cast<uint16_t>(offset),
                                   static_cast<uint16_t>(stride), vf_device));
    auto headers = std::make_unique<VfHeaders>(c.machine, *c.pci[f], static_cast<uint16_t>(total), vf_device);
    if (!headers->AttachWindow(*c.functions[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
    VfHeaders *raw = headers.get();
    // raw stays valid because the block owns headers. Place runs on any config write overlapping
    // the bytes from kControl through the end of NumVFs. Example: a 2-byte write at kNumVfs passes
    // both tests.
    c.pci[f]->SetConfigWritten([raw](uint16_t at, unsigned width) {
      if (at < S::kNumVfs + 2 && at + width > S::kControl) raw->Place();
    });
    block->headers_.push_back(std::move(headers));
  }
  return block;
}

// Priority 26. The keys' defaults are 64 VFs, offset 0x180 and stride 2.
NicBlockRegistration registration({
    "nic-xarn-sriov",
    26,
    {{"total_vfs", BoardKeyKind::kNumber, "64", "xarn = xvbe, xvdo: TotalVFs of each port's SR-IOV capability, at most 64"},
     {"vf_offset", BoardKeyKind::kNumber, "0x180", "xarn = xvbe, xvdo: First VF offset of the SR-IOV capability"},
     {"vf_stride", BoardKeyKind::kNumber, "2", "xarn = xvbe, xvdo: VF stride of the SR-IOV capability"}},
    Make,
});

}  // namespace

}  // namespace sim
