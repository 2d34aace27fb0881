/*
 * Models the mailbox between a gigabit controller's physical function (PF) and its virtual
 * functions (VFs) on the server and flashless personalities. Each VF has one array of words. The
 * PF reaches every VF's array through one strided window, and each VF reaches its own array
 * through its own window. A word write lands only while the writer's side holds that VF's claim. A
 * VF request raises the PF's cause bit and, with pf_agent, Answer overwrites the words with a
 * reply and latches the status and acknowledge bits, which the VF's next control read returns
 * once. VF function resets finish lazily, the first time a read comes after kVfResetNs.
 */
#include "sim/nic/gigabit/gigabit_mailbox.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

using M = GigabitMailbox;

// Bit 26 of a VF's control: it is never stored in ctrl, and reads show it only while the reset
// runs.
constexpr uint32_t kFunctionReset = 0x04000000u;
// Bits 0, 1 and 7:6 of the PF's STATUS: 0x01 + 0x02 + 0xC0.
constexpr uint32_t kStatusLinkBits = 0x000000C3u;  // full duplex, link up, speed
constexpr uint32_t kPfStatus = 0x0008;
// In the cause register, a request from VF n is bit n and its acknowledgement is bit 16 + n.
constexpr uint32_t kAckShift = 16;
// Word 0 of a VF message and its reply.
constexpr uint32_t kTypeMask = 0xFFFF, kInfoShift = 16, kInfoMask = 0xFF;
constexpr uint32_t kClearToSend = 0x20000000u, kNack = 0x40000000u, kAckBit = 0x80000000u;
constexpr uint32_t kMsgReset = 1, kMsgSetMac = 2, kMsgMulticast = 3, kMsgVlan = 4, kMsgLongPacket = 5,
                   kMsgPromisc = 6;
constexpr uint32_t kHashMask = 0xFFFF;
constexpr unsigned kMacBytes = 6, kBitsPerByte = 8;

// The mailbox state of one VF. The PF's and the VF's claims exclude each other: each claim is
// taken only while the other is clear.
struct Vf {
  std::array<uint32_t, M::kWords> words{};
  bool vf_claim = false, pf_claim = false;
  uint32_t latched = 0;  // 0x10, 0x20, 0x80 of the VF's control, until read
  bool resetting = false;
  uint64_t reset_end_ns = 0;
  uint32_t ctrl = 0;
  bool clear_to_send = false;  // the stand-in has answered a reset
};

// Filled from the board keys registered at the end of this file.
struct Settings {
  bool agent = true;
  uint64_t vf_mac = 0;
  bool refuses_mac = false;
  bool reset_stuck = false;
};

class MailboxBlock : public NicBlock {
 public:
  MailboxBlock(Machine &machine, const std::string &section, const Settings &settings)
      : machine_(machine),
        settings_(settings),
        messages_(section + ".pf_agent.messages"),
        mc_count_(section + ".pf_agent.mc_count"),
        mc_hash0_(section + ".pf_agent.mc_hash0"),
        refused_(section + ".mailbox.refused"),
        resets_(section + ".vf.resets") {}

  // The PF window splits an offset into VF and word: offset / stride picks the VF, and the
  // remainder / 4 picks the word. For example, offset stride + 8 is word 2 of VF 1. The && chain
  // stops adding windows after the first refusal.
  bool AttachPf(NicRegisterFile &file) {
    pf_file_ = &file;
    bool ok = file.AddWindow({"VF_MAILBOX_MEMORY", M::kPfMemory, M::kVfs * M::kPfMemoryStride,
                              [this](uint32_t offset) {
                                return vfs_[offset / M::kPfMemoryStride].words[offset % M::kPfMemoryStride / 4];
                              },
                              [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                Vf &vf = vfs_[offset / M::kPfMemoryStride];
                                StoreWord(vf, vf.pf_claim, offset % M::kPfMemoryStride / 4, data, mask);
                              }});
    ok = ok && file.AddWindow({"VF_MAILBOX_CONTROL", M::kPfControl, M::kVfs * 4,
                               [this](uint32_t offset) { return vfs_[offset / 4].pf_claim ? M::kPfClaim : 0u; },
                               [this](uint32_t offset, uint32_t data, uint32_t mask) {
                                 PfControlWritten(offset / 4, data & mask);
                               }});
    // Write 1 to clear: writing 0x00010001 clears VF 0's request and acknowledgement bits
    // together.
    ok = ok && file.AddWindow({"VF_MAILBOX_CAUSE", M::kCause, 4, [this](uint32_t) { return cause_; },
                               [this](uint32_t, uint32_t data, uint32_t mask) { cause_ &= ~(data & mask); }});
    ok = ok && file.AddWindow({"VF_RESET_EVENTS", M::kResetEvents, 4,
                               [this](uint32_t) { return reset_events_; },
                               [this](uint32_t, uint32_t data, uint32_t mask) { reset_events_ &= ~(data & mask); }});
    return ok;
  }

  bool AttachVf(NicRegisterFile &file, uint32_t n) {
    bool ok = file.AddWindow({"VF_CTRL", M::kVfCtrl, 4,
                              [this, n](uint32_t) {
                                // Settle runs first, so the first read after the reset time sees
                                // bit 26 drop.
                                Settle(vfs_[n]);
                                return vfs_[n].ctrl | (vfs_[n].resetting ? kFunctionReset : 0u);
                              },
                              [this, n](uint32_t, uint32_t data, uint32_t mask) { VfCtrlWritten(n, data, mask); }});
    // Read-only, with writes ignored. It mirrors the link bits of the PF's STATUS, and reads 0
    // before AttachPf or when that file has no STATUS.
    ok = ok && file.AddWindow({"VF_STATUS", M::kVfStatus, 4, [this](uint32_t) { return PortStatus(); },
                               [](uint32_t, uint32_t, uint32_t) {}});
    ok = ok && file.AddWindow({"VF_MAILBOX_MEMORY", M::kVfMemory, M::kWords * 4,
                               [this, n](uint32_t offset) { return vfs_[n].words[offset / 4]; },
                               [this, n](uint32_t offset, uint32_t data, uint32_t mask) {
                                 StoreWord(vfs_[n], vfs_[n].vf_claim, offset / 4, data, mask);
                               }});
    ok = ok && file.AddWindow({"VF_MAILBOX_CONTROL", M::kVfControl, 4, [this, n](uint32_t) { return VfControlRead(n); },
                               [this, n](uint32_t, uint32_t data, uint32_t mask) { VfControlWritten(n, data & mask); }});
    // The VF's own function reset (slot power) ends what it had in flight.
    file.OnReset([this, n] { ForgetVf(n); });
    return ok;
  }

  // Unlike ForgetVf, this also clears the words, the PF's claims and both PF registers.
  void Reset(ResetKind) override {
    for (uint32_t n = 0; n < M::kVfs; ++n) vfs_[n] = Vf{};
    cause_ = 0;
    reset_events_ = 0;
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // A write from the side that lacks the claim is counted and dropped, and the word stays as it
  // was.
  void StoreWord(Vf &vf, bool holder, uint32_t word, uint32_t data, uint32_t mask) {
    if (!holder) {
      machine_.Count(refused_.c_str());
      return;
    }
    vf.words[word] = (vf.words[word] & ~mask) | (data & mask);
  }

  // Reset completion is only noticed here, on a VF control read. Reset-done latches once, and
  // never while fault_vf_reset_stuck is set.
  void Settle(Vf &vf) {
    if (vf.resetting && Now() >= vf.reset_end_ns && !settings_.reset_stuck) {
      vf.resetting = false;
      vf.latched |= M::kVfResetDone;
    }
  }

  uint32_t PortStatus() const {
    const NicRegister *status = pf_file_ ? pf_file_->Find(kPfStatus) : nullptr;
    return status ? status->value() & kStatusLinkBits : 0;
  }

  // Keeps the words and the PF's claim, so a message the PF was writing survives the VF's reset.
  void ForgetVf(uint32_t n) {
    Vf &vf = vfs_[n];
    vf.vf_claim = false;
    vf.latched = 0;
    vf.resetting = false;
    vf.ctrl = 0;
    vf.clear_to_send = false;
  }

  // A write without bit 26 only updates the kept bits. A write with it clears the VF's state,
  // starts the timer and marks reset event bit n for the PF.
  void VfCtrlWritten(uint32_t n, uint32_t data, uint32_t mask) {
    Vf &vf = vfs_[n];
    vf.ctrl = (vf.ctrl & ~mask) | (data & mask & ~kFunctionReset);
    if (!(data & mask & kFunctionReset)) return;
    machine_.Count(resets_.c_str());
    ForgetVf(n);
    vf.resetting = true;
    vf.reset_end_ns = Now() + M::kVfResetNs;
    reset_events_ |= 1u << n;
  }

  // The latched bits clear on reading, so each PF status, acknowledgement or reset-done shows
  // exactly once.
  uint32_t VfControlRead(uint32_t n) {
    Vf &vf = vfs_[n];
    Settle(vf);
    uint32_t value = (vf.vf_claim ? M::kVfClaim : 0u) | vf.latched | (vf.resetting ? M::kVfResetInProgress : 0u);
    vf.latched = 0;
    return value;
  }

  // A claim is refused while the PF holds one. A request drops the VF's claim so that the agent
  // can rewrite the words, and it is answered within this same write.
  void VfControlWritten(uint32_t n, uint32_t bits) {
    Vf &vf = vfs_[n];
    if ((bits & M::kVfClaim) && !vf.pf_claim) vf.vf_claim = true;
    if (bits & M::kVfReq) {
      vf.vf_claim = false;
      cause_ |= 1u << n;
      if (settings_.agent) Answer(n);
    }
    if (bits & M::kVfAck) {
      vf.vf_claim = false;
      cause_ |= 1u << (kAckShift + n);
      // The stand-in takes the acknowledgement of its reply.
      if (settings_.agent) cause_ &= ~(1u << (kAckShift + n));
    }
  }

  // Status and acknowledge both free the PF's claim and latch a bit for the VF's next control
  // read.
  void PfControlWritten(uint32_t n, uint32_t bits) {
    Vf &vf = vfs_[n];
    if ((bits & M::kPfClaim) && !vf.vf_claim) vf.pf_claim = true;
    if (bits & M::kPfSts) {
      vf.pf_claim = false;
      vf.latched |= M::kVfPfSts;
    }
    if (bits & M::kPfAck) {
      vf.pf_claim = false;
      vf.latched |= M::kVfPfAck;
    }
  }

  // What a PF driver does with a VF's message: take it, acknowledge it, and answer.
  void Answer(uint32_t n) {
    Vf &vf = vfs_[n];
    machine_.Count(messages_.c_str());
    cause_ &= ~(1u << n);
    vf.latched |= M::kVfPfAck;
    std::array<uint32_t, M::kWords> request = vf.words, reply{};
    uint32_t type = request[0] & kTypeMask;
    // Clear-to-send appears only on replies after a reset message has been answered; the reset
    // reply itself never carries it.
    uint32_t cts = vf.clear_to_send ? kClearToSend : 0;
    switch (type) {
      case kMsgReset:
        vf.clear_to_send = true;
        reply[0] = kMsgReset | kAckBit;
        // The address is packed lowest word first, with its first byte lowest. For 0x021122334455,
        // reply[1] = 0x33221102 and reply[2] = 0x00005544.
        for (unsigned i = 0; i < kMacBytes; ++i) {
          uint32_t byte = static_cast<uint32_t>(settings_.vf_mac >> (kBitsPerByte * (kMacBytes - 1 - i))) & 0xFF;
          reply[1 + i / 4] |= byte << (kBitsPerByte * (i % 4));
        }
        break;
      case kMsgSetMac:
        // The reply echoes the requested address words, marked ACK, or NACK with pf_refuses_mac.
        reply = request;
        reply[0] = kMsgSetMac | (settings_.refuses_mac ? kNack : kAckBit) | cts;
        break;
      case kMsgMulticast:
        // Only the count and the low 16 bits of the first hash word are recorded. Each message
        // overwrites the values from the last one.
        machine_.counters()[mc_count_] = (request[0] >> kInfoShift) & kInfoMask;
        machine_.counters()[mc_hash0_] = request[1] & kHashMask;
        reply[0] = type | kAckBit | cts;
        break;
      case kMsgVlan:
      case kMsgLongPacket:
      case kMsgPromisc:
        reply[0] = type | kAckBit | cts;
        break;
      // Any unknown type is refused, but it is still answered with a status bit.
      default:
        reply[0] = type | kNack | cts;
        break;
    }
    // The reply overwrites all of the words, whatever the claims.
    vf.words = reply;
    vf.latched |= M::kVfPfSts;
  }

  Machine &machine_;
  Settings settings_;
  std::string messages_, mc_count_, mc_hash0_, refused_, resets_;
  NicRegisterFile *pf_file_ = nullptr;
  std::array<Vf, M::kVfs> vfs_{};
  uint32_t cause_ = 0, reset_events_ = 0;
};

// Returns null with no error for other personalities or when there is no PF function, so no
// mailbox exists. More VFs than the block holds is a configuration error.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  std::string personality = c.board.Text(c.section, "gigabit");
  if ((personality != "server" && personality != "flashless") || c.functions.empty()) return nullptr;
  if (c.vfs.size() > M::kVfs) {
    *error = c.board.Where(c.section, "vf_functions") + "[" + c.section + "] vf_functions must be at most 16";
    return nullptr;
  }
  Settings settings;
  settings.agent = c.board.Number(c.section, "pf_agent") != 0;
  settings.vf_mac = c.board.Number(c.section, "vf_mac");
  settings.refuses_mac = c.board.Number(c.section, "pf_refuses_mac") != 0;
  settings.reset_stuck = c.board.Number(c.section, "fault_vf_reset_stuck") != 0;
  auto block = std::make_unique<MailboxBlock>(c.machine, c.section, settings);
  // A refused window shows as the file's conflict, which stops the power-on.
  block->AttachPf(*c.functions[0]);
  // VF n is the n-th entry of c.vfs, which also fixes its bit in cause and reset_events_.
  for (size_t n = 0; n < c.vfs.size(); ++n) block->AttachVf(*c.vfs[n], static_cast<uint32_t>(n));
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-mailbox",
    25,
    {{"pf_agent", BoardKeyKind::kNumber, "1",
      "1: a PF driver stand-in answers the virtual functions' mailbox messages; 0: nothing answers"},
     {"vf_mac", BoardKeyKind::kNumber, "0x021122334455", "station address the stand-in gives a VF (first byte highest)"},
     {"pf_refuses_mac", BoardKeyKind::kNumber, "0", "1: the stand-in refuses every station address a VF asks for"},
     {"fault_vf_reset_stuck", BoardKeyKind::kNumber, "0", "1: a VF's function reset never ends"}},
    Make,
});

}  // namespace

}  // namespace sim
