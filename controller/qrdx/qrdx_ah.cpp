// Address vectors, quad hash entries and multicast groups. A group's member list lives in host
// memory only; the engine learns it from the group context each group command points to, so the
// context is rebuilt from the list before every one of them.
#include "controller/qrdx/qrdx_ah.h"

#include <cstring>

#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// The mask is applied before the shift, so bits above the mask are dropped: Field(0x12345, 0xFFFF,
// 16) = 0x23450000.
uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }
uint64_t Flag(uint64_t value, unsigned shift) { return uint64_t{value != 0} << shift; }
// low fills bits 31:0 and high fills bits 63:32: Pair(1, 2) = 0x0000000200000001.
uint64_t Pair(uint32_t low, uint32_t high) { return low | uint64_t{high} << 32; }

// An 18-bit QP id and a 16-bit port. The shifts are bit positions in word 8 and in the header.
constexpr uint64_t kQpIdMask = 0x3FFFF, kPortMask = 0xFFFF;
constexpr unsigned kQhashTypeShift = 42, kQhashBit59 = 59, kQhashIpv4 = 60, kQhashManageShift = 61;
constexpr unsigned kQhashQpShift = 32, kLocalPortShift = 16, kAddressShift = 32;
constexpr unsigned kAvIpv4 = 59, kAvBit60 = 60, kAvBit61 = 61, kAvBit62 = 62;

// The format must contain exactly one %s, which receives the name.
#define QRDX_LINE(format, name) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, format, name)

// A check's outcome, printing its own line when it fails.
bool Check(bool ok, const char *format, const char *name) {
  if (!ok) QRDX_LINE(format, name);
  return ok;
}

// Members are the same when key and the 18 bits of the QP id the engine uses agree.
bool SameMember(const qrdx_mcast_grp_member &slot, const qrdx_mcast_grp_member &member) {
  // Free slots never match because the valid bit is tested first. Ids that differ only above bit
  // 17 compare equal, for example 0x40001 and 0x00001.
  return (slot.valid & 1) != 0 && slot.member_key == member.member_key &&
         (slot.qp_id & kQpIdMask) == (member.qp_id & kQpIdMask);
}

// The address words of a quad hash entry, by type and address family.
void WriteQhashAddresses(uint64_t *wqe, const qrdx_qhash_table_entry_info *info) {
  // Only connection entries have a local address. Multicast and every other type fill the remote
  // words only.
  const bool ipv4 = info->ipv4_valid != 0;
  const uint32_t *remote = nullptr;
  const uint32_t *local = nullptr;
  if (info->entry_type == QRDX_QHASH_TYPE_CONNECTION) {
    remote = info->connection.remote_addr;
    local = info->connection.local_addr;
  } else if (info->entry_type == QRDX_QHASH_TYPE_MCAST) {
    remote = info->mcast.addr;
  } else {
    remote = info->listener.addr;
  }
  if (ipv4) {
    // An IPv4 address sits in the high half of its word: 0x0A000001 is written as
    // 0x0A00000100000000. Words 32 and 48 are left unwritten.
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, uint64_t{remote[0]} << kAddressShift);
    if (local != nullptr) qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, uint64_t{local[0]} << kAddressShift);
    return;
  }
  // IPv6 takes two words per address, lower-indexed element in the low half. Remote goes to words
  // 32 and 40, local to words 48 and 56.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, Pair(remote[0], remote[1]));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, Pair(remote[2], remote[3]));
  if (local == nullptr) return;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, Pair(local[0], local[1]));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, Pair(local[2], local[3]));
}

}  // namespace

int qrdx_access_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint8_t opcode, uint64_t cookie, uint8_t post_now) {
  static const char kName[] = "qrdx_access_addr_vect";
  // The info pointer is checked before the ring, and all three opcodes print lines naming
  // qrdx_create_addr_vect.
  if (!Check(info != nullptr, "%s: qrdx_create_addr_vect: bad info ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(qrdx_cqp_valid(cqp), "%s: qrdx_create_addr_vect: bad cqp ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, kName, "qrdx_create_addr_vect", "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  const bool ipv4 = info->ipv4_valid != 0;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8,
                      Field(info->word8_bits48_63, 0xFFFF, 48) | Field(info->word8_bits32_39, 0xFF, 32));
  uint64_t word16 = Field(info->word16_bits48_59, 0xFFF, 48) | Field(info->word16_bits32_39, 0xFF, 32) |
                    Field(info->word16_bits0_19, 0xFFFFF, 0);
  // IPv4 puts the whole ipv4_addr in word 32. IPv6 ORs its low 20 bits into word 16 bits 0-19 and
  // writes the address element pairs swapped: word 40 holds addr[0] high and addr[1] low, and word
  // 32 holds addr[2] high and addr[3] low.
  if (ipv4) {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, info->ipv4_addr);
  } else {
    word16 |= Field(info->ipv4_addr, 0xFFFFF, 0);
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, Pair(info->ipv6_addr[1], info->ipv6_addr[0]));
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, Pair(info->ipv6_addr[3], info->ipv6_addr[2]));
  }
  // Word 16 is written only after the branch, because the IPv6 path may add bits to it.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, word16);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48,
                      Field(info->word48_bits16_31, 0xFFFF, 16) | Field(info->word48_bits0_15, 0xFFFF, 0));
  const uint64_t header = Field(info->hdr_bits0_15, 0xFFFF, 0) | Flag(info->ipv4_valid, kAvIpv4) |
                          Flag(info->hdr_bit60, kAvBit60) | Flag(info->hdr_bit61, kAvBit61) |
                          Flag(info->hdr_bit62, kAvBit62);
  return qrdx_cqp_finish_post(cqp, wqe, header, opcode, post_now);
}

int qrdx_create_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_addr_vect(cqp, info, QRDX_OP_CREATE_ADDR_VECT, cookie, post_now);
}
int qrdx_modify_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_addr_vect(cqp, info, QRDX_OP_MODIFY_ADDR_VECT, cookie, post_now);
}
int qrdx_destroy_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_addr_vect(cqp, info, QRDX_OP_DESTROY_ADDR_VECT, cookie, post_now);
}

int qrdx_manage_quad_hash_table_entry(qrdx_cqp *cqp, qrdx_qhash_table_entry_info *info, uint64_t cookie,
                                      uint8_t post_now) {
  static const char kName[] = "qrdx_manage_quad_hash_table_entry";
  // A null info returns without a failure line, unlike every later check here.
  if (info == nullptr) return QUARV_ERR_BAD_POINTER;
  if (!Check(qrdx_cqp_valid(cqp), "%s: qrdx_manage_quad_hash_table_entry: bad cqp ptr\n", kName))
    return QUARV_ERR_BAD_POINTER;
  // Types outside connection through multicast are refused, and so is a manage value above
  // QRDX_QHASH_MAX_MANAGE, all before a WQE is taken.
  const bool known_type =
      info->entry_type >= QRDX_QHASH_TYPE_CONNECTION && info->entry_type <= QRDX_QHASH_TYPE_MCAST;
  if (!Check(known_type, "%s: qrdx_manage_quad_hash_table_entry:unknown qhash entry type\n", kName))
    return QUARV_ERR_PARAM;
  if (!Check(info->manage <= QRDX_QHASH_MAX_MANAGE,
             "%s: qrdx_manage_quad_hash_table_entry:unknown qhash entry manage\n", kName))
    return QUARV_ERR_PARAM;
  // For multicast entries qp_id carries the group number and must not exceed QRDX_MAX_MCAST_GROUP.
  // Other types skip this limit.
  const bool group_in_range = info->entry_type != QRDX_QHASH_TYPE_MCAST || info->qp_id <= QRDX_MAX_MCAST_GROUP;
  if (!Check(group_in_range, "%s: qrdx_manage_quad_hash_table_entry:mgn out of range\n", kName))
    return QUARV_ERR_PARAM;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, kName, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Word 8 puts the QP id in bits 32-49 for every type. Connections add the local port in bits
  // 16-31 and the remote port in bits 0-15, and listeners add their port in bits 0-15.
  uint64_t word8 = 0;
  if (info->entry_type == QRDX_QHASH_TYPE_CONNECTION) {
    word8 = Field(info->qp_id, kQpIdMask, kQhashQpShift) |
            Field(info->connection.local_port, kPortMask, kLocalPortShift) |
            Field(info->connection.remote_port, kPortMask, 0);
  } else if (info->entry_type == QRDX_QHASH_TYPE_MCAST) {
    word8 = Field(info->qp_id, kQpIdMask, kQhashQpShift);
  } else {
    word8 = Field(info->qp_id, kQpIdMask, kQhashQpShift) | Field(info->listener.port, kPortMask, 0);
  }
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, word8);
  WriteQhashAddresses(wqe, info);
  // manage is shifted to bit 61 unmasked. This relies on the earlier bound, which limits it to
  // QRDX_QHASH_MAX_MANAGE.
  const uint64_t header = uint64_t{info->manage} << kQhashManageShift | Flag(info->ipv4_valid, kQhashIpv4) |
                          Flag(info->hdr_bit59, kQhashBit59) | uint64_t{info->entry_type} << kQhashTypeShift;
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_MANAGE_QHASH_TABLE_ENTRY, post_now);
}

// The whole context is cleared, then valid members are packed into consecutive words in list
// order, closing holes: valid slots 0 and 3 land in words 0 and 1. Each word holds the 18-bit QP
// id, the valid bit and the member key.
int qrdx_create_mg_ctx(qrdx_mcast_grp_info *info) {
  static const char kName[] = "qrdx_create_mg_ctx";
  if (!Check(info != nullptr, "%s: qrdx_access_mcast_grp: bad info ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(info->ctx != nullptr, "%s: qrdx_create_mg_ctx: bad info ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  std::memset(info->ctx, 0, QRDX_MCAST_CTX_BYTES);
  uint32_t word = 0;
  for (const qrdx_mcast_grp_member &member : info->members) {
    if ((member.valid & 1) == 0) continue;
    qrdx_write_wqe_word(info->ctx, QRDX_WORD_BYTES * word++,
                        Field(member.qp_id, kQpIdMask, 0) | 1ull << QRDX_MCAST_CTX_VALID_BIT |
                            uint64_t{member.member_key} << QRDX_MCAST_CTX_KEY_SHIFT);
  }
  return QUARV_SUCCESS;
}

int qrdx_access_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint8_t opcode, uint64_t cookie,
                          uint8_t post_now) {
  static const char kName[] = "qrdx_access_mcast_grp";
  if (!Check(info != nullptr, "%s: qrdx_access_mcast_grp: bad info ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(qrdx_cqp_valid(cqp), "%s: qrdx_create_mcast_grp: bad cqp ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(info->mg_id <= QRDX_MAX_MCAST_GROUP, "%s: qrdx_access_mcast_grp: mg_id out of range\n", kName))
    return QUARV_ERR_PARAM;
  // A null context is refused without a failure line, before any WQE is taken.
  if (info->ctx == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, kName, "qrdx_create_mcast_grp", "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  (void)qrdx_create_mg_ctx(info);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->ctx_pa);
  // The header carries the low 16 bits of mg_id; the context itself is reached through ctx_pa in
  // word 16.
  return qrdx_cqp_finish_post(cqp, wqe, info->mg_id & 0xFFFF, opcode, post_now);
}

int qrdx_create_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_mcast_grp(cqp, info, QRDX_OP_CREATE_MCAST_GRP, cookie, post_now);
}
int qrdx_modify_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_mcast_grp(cqp, info, QRDX_OP_MODIFY_MCAST_GRP, cookie, post_now);
}
int qrdx_destroy_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now) {
  return qrdx_access_mcast_grp(cqp, info, QRDX_OP_DESTROY_MCAST_GRP, cookie, post_now);
}

// Adding an existing member only raises its use_count. A new member takes the first free slot;
// with no free slot the call returns QUARV_ERR_NO_MEMORY and changes nothing.
int qrdx_add_mcast_grp(qrdx_mcast_grp_info *info, qrdx_mcast_grp_member *member) {
  static const char kName[] = "qrdx_add_mcast_grp";
  if (!Check(info != nullptr, "%s: qrdx_add_mcast_grp: bad ctx ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(member != nullptr, "%s: qrdx_add_mcast_grp: bad mg ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  qrdx_mcast_grp_member *free_slot = nullptr;
  for (qrdx_mcast_grp_member &slot : info->members) {
    if (SameMember(slot, *member)) {
      ++slot.use_count;
      return QUARV_SUCCESS;
    }
    // Only the first free slot is remembered, and the scan goes on to the end so that a matching
    // member later in the list is still found.
    if ((slot.valid & 1) == 0 && free_slot == nullptr) free_slot = &slot;
  }
  if (free_slot == nullptr) return QUARV_ERR_NO_MEMORY;
  *free_slot = *member;
  // The valid bit and use_count copied in from the caller's member are overridden, so a new slot
  // always starts valid with a count of one.
  free_slot->valid |= 1;
  free_slot->use_count = 1;
  ++info->member_count;
  return QUARV_SUCCESS;
}

// Each delete undoes one add. The slot is freed and member_count lowered only when use_count
// reaches zero. A member that is not found gives QUARV_ERR_PARAM.
int qrdx_del_mcast_grp(qrdx_mcast_grp_info *info, qrdx_mcast_grp_member *member) {
  static const char kName[] = "qrdx_del_mcast_grp";
  if (!Check(info != nullptr, "%s: qrdx_del_mcast_grp: bad ctx ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  if (!Check(member != nullptr, "%s: qrdx_del_mcast_grp: bad mg ptr\n", kName)) return QUARV_ERR_BAD_POINTER;
  for (qrdx_mcast_grp_member &slot : info->members) {
    if (!SameMember(slot, *member)) continue;
    if (--slot.use_count == 0) {
      slot.valid &= static_cast<uint8_t>(~1u);
      --info->member_count;
    }
    return QUARV_SUCCESS;
  }
  return QUARV_ERR_PARAM;
}
