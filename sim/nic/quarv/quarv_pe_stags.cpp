// The engine's STags: allocation, registration of regions and windows, query, deallocation
// and fast registration from a QP's send ring (quarv_pe_tables.h).
#include "sim/nic/quarv/quarv_pe.h"

namespace sim {

namespace {

// Indices into the WQE read as an array of 64-bit words, so kWord8 is the word at byte 8, kHeader
// the one at byte 24 and kWord32 the one at byte 32.
constexpr unsigned kWord0 = 0, kWord8 = 1, kWord16 = 2, kHeader = 3, kWord32 = 4;
constexpr uint32_t kOpAlloc = 9, kOpRegister = 10, kOpQuery = 11, kOpRegisterShared = 12, kOpDealloc = 13;
// Bit positions of the fields that the opening comment of quarv_pe_tables.h lists. The masks below
// give their widths: an index is 24 bits from bit 8, a PD 15 bits from bit 48 and the rights 5
// bits from bit 48 of the header.
constexpr unsigned kIndexShift = 8, kParentShift = 32, kPdShift = 48, kRightsShift = 48, kMr = 43, kPblShift = 44,
                   kVaBased = 59, kFastRegVaBased = 53;
constexpr uint64_t kIndexMask = 0xFFFFFF, kKeyMask = 0xFF, kPdMask = 0x7FFF, kLengthMask = 0x1FFFFFFFFFFF,
                   kRightsMask = 0x1F, kPblMask = 0x3, kFastRegAddressMask = 0xFFFFFFFFFFFF;
constexpr uint32_t kQueryRegistered = 1u << 16, kQueryWindow = 1u << 17;

bool Bit(uint64_t word, unsigned position) { return (word >> position & 1) != 0; }
// The STag index of word 16 or of a fast-register header is bits 31:8; the low byte is the key.
uint32_t IndexOf(uint64_t word) { return static_cast<uint32_t>(word >> kIndexShift & kIndexMask); }
uint16_t PdOf(uint64_t word) { return static_cast<uint16_t>(word >> kPdShift & kPdMask); }

}  // namespace

bool QuarvPe::IsStagOpcode(uint32_t opcode) { return opcode >= kOpAlloc && opcode <= kOpDealloc; }

// Every opcode names its STag by word 16's index, looked up once here. Each case checks everything
// before it writes, so a refused command leaves the STag table and its counter as they were.
QuarvPe::Completion QuarvPe::StagCommand(QuarvPeTables &t, uint32_t opcode, const uint64_t *wqe,
                                         const QpAccess &qps) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  const uint64_t header = wqe[kHeader];
  const uint32_t index = IndexOf(wqe[kWord16]);
  auto found = t.stags.find(index);
  switch (opcode) {
    case kOpAlloc: {
      if (found != t.stags.end()) return bad;
      QuarvPeStag stag;
      stag.pd = PdOf(wqe[kWord8]);
      // A window is any allocation without header bit 43. It gets no length and can never be
      // registered, because both kOpRegister and FastRegister refuse windows.
      stag.window = !Bit(header, kMr);
      if (!stag.window) stag.length = wqe[kWord8] & kLengthMask;
      t.stags[index] = stag;
      AdjustCounter(".pe.stags", 1);
      return {};
    }
    case kOpRegister: {
      const uint16_t pd = PdOf(wqe[kWord8]);
      // Takes a new index, or one allocated as a region of the same PD and not yet registered.
      // Word 8's length replaces the one given at allocation.
      if (found != t.stags.end() &&
          (found->second.window || found->second.registered || found->second.pd != pd))
        return bad;
      QuarvPeStag stag;
      stag.pd = pd;
      stag.key = static_cast<uint8_t>(wqe[kWord16] & kKeyMask);
      stag.rights = static_cast<uint8_t>(header >> kRightsShift & kRightsMask);
      stag.registered = true;
      stag.length = wqe[kWord8] & kLengthMask;
      stag.address = wqe[kWord32];
      stag.va_based = Bit(header, kVaBased);
      if (stag.va_based) stag.va = wqe[kWord0];
      // Only contiguous host memory: a physical-buffer list would need the HMC's PBLEs.
      if ((header >> kPblShift & kPblMask) != 0 || (stag.length != 0 && !machine_.IsRam(stag.address, stag.length)))
        return bad;
      // Only a new index adds to the counter; an allocated index was counted when it was
      // allocated.
      if (found == t.stags.end()) AdjustCounter(".pe.stags", 1);
      t.stags[index] = stag;
      return {};
    }
    case kOpRegisterShared: {
      auto parent = t.stags.find(static_cast<uint32_t>(wqe[kWord16] >> kParentShift & kIndexMask));
      // The new index must be free, and the parent must be a registered region rather than a
      // window.
      if (found != t.stags.end() || parent == t.stags.end() || !parent->second.registered || parent->second.window)
        return bad;
      QuarvPeStag stag = parent->second;
      stag.pd = PdOf(wqe[kWord8]);
      stag.key = static_cast<uint8_t>(wqe[kWord16] & kKeyMask);
      stag.rights = static_cast<uint8_t>(header >> kRightsShift & kRightsMask);
      stag.va_based = Bit(header, kVaBased);
      stag.va = 0;
      // A VA-based region keeps the parent's whole memory and length, and its tagged offsets start
      // at word 0. A zero-based region moves its start into the parent by word 0: a parent at
      // 0x1000 with 0x100 bytes and offset 0x40 gives 0x1040 with 0xC0 bytes, and an offset equal
      // to the length leaves 0 bytes.
      if (stag.va_based) {
        stag.va = wqe[kWord0];
      } else {
        if (wqe[kWord0] > stag.length) return bad;
        stag.address += wqe[kWord0];
        stag.length -= wqe[kWord0];
      }
      t.stags[index] = stag;
      AdjustCounter(".pe.stags", 1);
      return {};
    }
    case kOpQuery: {
      if (found == t.stags.end()) return bad;
      Completion c;
      // For example, a registered region of PD 5 answers 0x10005, and an allocated window of PD 5
      // answers 0x20005.
      c.result = found->second.pd | (found->second.registered ? kQueryRegistered : 0) |
                 (found->second.window ? kQueryWindow : 0);
      return c;
    }
    case kOpDealloc: {
      // The PD must match the one in the request. Windows and regions are freed alike.
      if (found == t.stags.end() || found->second.pd != PdOf(wqe[kWord8])) return bad;
      // Memory a posted work request still names stays mapped.
      if (qps.posted(index)) {
        Completion in_use;
        in_use.error = true;
        in_use.major = kMajorStagInUse;
        return in_use;
      }
      t.stags.erase(found);
      AdjustCounter(".pe.stags", -1);
      return {};
    }
    default:
      return bad;
  }
}

// Here header is the SQ WQE's own header, and the STag index comes from its bits 31:8, not from
// word 16 as in StagCommand.
QuarvPe::Completion QuarvPe::FastRegister(QuarvPeTables &t, uint16_t qp_pd, const uint64_t *wqe, uint64_t header) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadWqe;
  auto found = t.stags.find(IndexOf(header));
  if (found == t.stags.end()) return bad;
  QuarvPeStag &stag = found->second;
  const uint64_t address = wqe[kWord16] & kFastRegAddressMask;
  // The length is the one given at allocation, and fast register leaves it unchanged. The RAM
  // check therefore covers that many bytes from the new address.
  if (stag.window || stag.registered || stag.pd != qp_pd || (header >> kPblShift & kPblMask) != 0 ||
      (stag.length != 0 && !machine_.IsRam(address, stag.length)))
    return bad;
  stag.registered = true;
  stag.key = static_cast<uint8_t>(header & kKeyMask);
  stag.rights = static_cast<uint8_t>(header >> kRightsShift & kRightsMask);
  stag.address = address;
  stag.va_based = Bit(header, kFastRegVaBased);
  stag.va = stag.va_based ? wqe[kWord0] : 0;
  return {};
}

}  // namespace sim
