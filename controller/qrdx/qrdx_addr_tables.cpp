// Address-table, push-page, no-operation and QP suspend/resume commands: each a control WQE
// built as every builder does (qrdx_cqp.h). The range checks come before a WQE is taken, so a
// refused index leaves the ring as it was.
#include "controller/qrdx/qrdx_addr_tables.h"

#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// Any nonzero value becomes one set bit at position, so hdr_flag43 = 2 still sets only bit 43;
// zero gives 0.
uint64_t Flag(unsigned position, uint64_t value) { return uint64_t{value != 0} << position; }

// Refuses a ring that qrdx_cqp_valid rejects and prints one failure line naming the command. Every
// command runs this check first.
bool CheckCqp(const qrdx_cqp *cqp, const char *name) {
  if (qrdx_cqp_valid(cqp)) return true;
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad cqp ptr\n", name, name);
  return false;
}

void Fail(const char *name, const char *text) {
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: %s\n", name, name, text);
}

// A record the command reads through; its own line when it is null.
bool Present(const void *pointer, const char *name, const char *text) {
  // Prints the failure line only for a null pointer; the return value alone decides whether the
  // caller continues.
  if (pointer == nullptr) Fail(name, text);
  return pointer != nullptr;
}

// A WQE, or null after the builder's own ring-full line.
uint64_t *BeginWqe(qrdx_cqp *cqp, uint64_t cookie, const char *name, const char *full_text) {
  // The command name fills both name slots of the builder's ring-full line.
  return qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, full_text);
}

// Indexes 0 through 0xFFF pass. An index of 0x1000 or more prints the index beside the limit and
// fails.
bool ArpIndexValid(uint32_t index, const char *name) {
  if (index < QRDX_MAX_ARP_INDEX) return true;
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: arp index 0x%x >= max 0x%x\n", name, name, index,
                QRDX_MAX_ARP_INDEX);
  return false;
}

// Delete and query differ from add only in their header bits.
int ArpCommand(qrdx_cqp *cqp, uint64_t cookie, uint16_t arp_index, uint64_t header_bits, uint8_t post_now,
               const char *name) {
  // Checks run in this order: ring pointer, index, then a WQE. A bad pointer reports
  // QUARV_ERR_BAD_POINTER even when the index is also out of range.
  if (!CheckCqp(cqp, name)) return QUARV_ERR_BAD_POINTER;
  if (!ArpIndexValid(arp_index, name)) return QUARV_ERR_INVALID_ARP_INDEX;
  uint64_t *wqe = BeginWqe(cqp, cookie, name, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // With no payload words written, the header alone carries the command: the index in its low 16
  // bits, with the add and query bits above them.
  return qrdx_cqp_finish_post(cqp, wqe, (arp_index & QRDX_ARP_INDEX_MASK) | header_bits, QRDX_OP_MANAGE_ARP, post_now);
}

// The commands with nothing but a header of their own.
int HeaderOnly(qrdx_cqp *cqp, uint64_t cookie, uint64_t header_bits, uint8_t opcode, uint8_t post_now,
               const char *name, const char *full_text) {
  // These commands write no payload words. Only the ring check and the WQE can make them fail.
  if (!CheckCqp(cqp, name)) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, name, full_text);
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  return qrdx_cqp_finish_post(cqp, wqe, header_bits, opcode, post_now);
}

}  // namespace

// Each byte is shifted in from the right, so the first byte lands in bits 47:40. For example,
// 02:00:00:00:00:01 becomes 0x020000000001. Exactly QRDX_MAC_BYTES bytes are read.
uint64_t qrdx_mac_word(const uint8_t *mac_addr) {
  uint64_t word = 0;
  for (uint32_t i = 0; i < QRDX_MAC_BYTES; ++i) word = word << 8 | mac_addr[i];
  return word;
}

int qrdx_manage_push_page(qrdx_cqp *cqp, qrdx_push_page_info *info, uint64_t cookie, uint8_t post_now) {
  static const char kName[] = "qrdx_manage_push_page";
  if (!CheckCqp(cqp, kName)) return QUARV_ERR_BAD_POINTER;
  if (!Present(info, kName, "bad info ptr")) return QUARV_ERR_BAD_POINTER;
  if (info->push_page_index >= QRDX_MAX_PUSH_PAGE_INDEX) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_manage_push_page: push page index (0x%x) is more than max 0x%x\n",
                  kName, info->push_page_index, QRDX_MAX_PUSH_PAGE_INDEX);
    return QUARV_ERR_INVALID_PUSH_PAGE;
  }
  uint64_t *wqe = BeginWqe(cqp, cookie, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->push_word16);
  // The header holds only the masked push-page index, with no flag bits.
  return qrdx_cqp_finish_post(cqp, wqe, info->push_page_index & QRDX_PUSH_PAGE_HDR_MASK, QRDX_OP_MANAGE_PUSH_PAGES,
                              post_now);
}

int qrdx_add_arp_cache_entry(qrdx_cqp *cqp, qrdx_arp_entry_info *info, uint64_t cookie, uint8_t post_now) {
  static const char kName[] = "qrdx_add_arp_cache_entry";
  if (!CheckCqp(cqp, kName)) return QUARV_ERR_BAD_POINTER;
  if (!Present(info, kName, "bad info ptr")) return QUARV_ERR_BAD_POINTER;
  // The MAC pointer is checked as well as the record, because qrdx_mac_word reads six bytes
  // through it.
  if (!Present(info->mac_addr, kName, "bad mac_addr ptr")) return QUARV_ERR_BAD_POINTER;
  if (!ArpIndexValid(info->arp_index, kName)) return QUARV_ERR_INVALID_ARP_INDEX;
  uint64_t *wqe = BeginWqe(cqp, cookie, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, info->arp_word8);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, qrdx_mac_word(info->mac_addr));
  // The add bit 42 is always set here. Bit 43 follows hdr_flag43 and the query bit 44 stays clear,
  // which is what separates add from delete and query.
  const uint64_t header = (info->arp_index & QRDX_ARP_INDEX_MASK) | Flag(QRDX_ARP_HDR_ADD, 1) |
                          Flag(QRDX_ARP_HDR_FLAG43, info->hdr_flag43);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_MANAGE_ARP, post_now);
}

int qrdx_delete_arp_cache_entry(qrdx_cqp *cqp, uint64_t cookie, uint16_t arp_index, uint8_t post_now) {
  // A header with neither bit 42 nor bit 44 set, only the index, makes the ARP command a delete.
  return ArpCommand(cqp, cookie, arp_index, 0, post_now, "qrdx_delete_arp_cache_entry");
}

int qrdx_query_arp_cache_entry(qrdx_cqp *cqp, uint64_t cookie, uint16_t arp_index, uint8_t post_now) {
  // Query sets only bit 44, next to the index.
  return ArpCommand(cqp, cookie, arp_index, Flag(QRDX_ARP_HDR_QUERY, 1), post_now, "qrdx_query_arp_cache_entry");
}

int qrdx_manage_apbvt_entry(qrdx_cqp *cqp, qrdx_apbvt_info *info, uint64_t cookie, uint8_t post_now) {
  static const char kName[] = "qrdx_manage_apbvt_entry";
  if (!CheckCqp(cqp, kName)) return QUARV_ERR_BAD_POINTER;
  if (!Present(info, kName, "bad info ptr")) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->entry_value);
  // Only the lowest bit of add counts: add = 2 gives 2 & 1 = 0, so bit 62 stays clear, as for add
  // = 0.
  return qrdx_cqp_finish_post(cqp, wqe, Flag(QRDX_APBVT_HDR_ADD, info->add & 1), QRDX_OP_MANAGE_APBVT, post_now);
}

int qrdx_alloc_local_mac_ipaddr_entry(qrdx_cqp *cqp, uint64_t cookie, uint8_t post_now) {
  // The header is zero and there is no payload, so the opcode alone asks for a free entry.
  return HeaderOnly(cqp, cookie, 0, QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, post_now,
                    "qrdx_alloc_local_mac_ipaddr_entry", "sq ring full");
}

// A null MAC pointer is refused like a null record: the entry's MAC word would be read through it.
int qrdx_add_local_mac_ipaddr_entry(qrdx_cqp *cqp, qrdx_local_mac_ip_info *info, uint64_t cookie, uint8_t post_now) {
  static const char kName[] = "qrdx_add_local_mac_ipaddr_entry";
  if (!CheckCqp(cqp, kName)) return QUARV_ERR_BAD_POINTER;
  if (!Present(info, kName, "bad info ptr")) return QUARV_ERR_BAD_POINTER;
  if (!Present(info->mac_addr, kName, "bad mac_addr ptr")) return QUARV_ERR_BAD_POINTER;
  // Here the plain begin call is used and the ring-full line is printed directly, with the command
  // name once in the text.
  uint64_t *wqe = qrdx_cqp_begin_wqe(cqp, cookie);
  if (wqe == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_add_local_mac_ipaddr_entry:cqp sq ring full\n", kName);
    return QUARV_ERR_CONTROL_RING_FULL;
  }
  // The IPv6 and IPv4 parts are independent. Either flag, or both, adds its own words and header
  // bit, and a part whose flag is clear writes none of its words.
  if (info->ipv6_valid) {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, info->ipv6_word0);
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, info->ipv6_word8);
  }
  if (info->ipv4_valid) qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->ipv4_addr);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, qrdx_mac_word(info->mac_addr));
  // The index keeps its low six bits, matching the 64 entries. For example, entry_idx 70 becomes
  // 70 & 0x3F = 6.
  const uint64_t header = (info->entry_idx & QRDX_MAC_IP_ENTRY_MASK) | Flag(QRDX_MAC_IP_HDR_IPV4, info->ipv4_valid) |
                          Flag(QRDX_MAC_IP_HDR_IPV6, info->ipv6_valid);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_MANAGE_LOC_MAC_IP_TABLE, post_now);
}

int qrdx_delete_local_mac_ipaddr_entry(qrdx_cqp *cqp, uint64_t cookie, uint32_t entry_idx, uint8_t post_now) {
  // Delete is the same table opcode as add, with bit 62 set and no payload words.
  return HeaderOnly(cqp, cookie, (entry_idx & QRDX_MAC_IP_ENTRY_MASK) | Flag(QRDX_MAC_IP_HDR_DELETE, 1),
                    QRDX_OP_MANAGE_LOC_MAC_IP_TABLE, post_now, "qrdx_delete_local_mac_ipaddr_entry", "sq ring full");
}

// A no-operation command with an all-zero header and no payload.
int qrdx_cqp_nop(qrdx_cqp *cqp, uint64_t cookie, uint8_t post_now) {
  return HeaderOnly(cqp, cookie, 0, QRDX_OP_NOP, post_now, "qrdx_cqp_nop", "cqp sq ring full");
}

// The QP id goes into header bits 0-17, where the upload command carries it: without it the
// engine could not tell which QP to suspend or resume.
int qrdx_suspend_qp(qrdx_cqp *cqp, uint64_t cookie, uint32_t qp_id, uint8_t post_now) {
  return HeaderOnly(cqp, cookie, qp_id & QRDX_SUSPEND_QP_ID_MASK, QRDX_OP_SUSPEND_QP, post_now, "qrdx_suspend_qp",
                    "cqp sq ring full");
}

// Unlike suspend, resume also carries resume_word16 in word 16. The QP id is masked the same way.
int qrdx_resume_qp(qrdx_cqp *cqp, uint64_t cookie, uint32_t qp_id, uint16_t resume_word16, uint8_t post_now) {
  static const char kName[] = "qrdx_resume_qp";
  if (!CheckCqp(cqp, kName)) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, resume_word16);
  return qrdx_cqp_finish_post(cqp, wqe, qp_id & QRDX_SUSPEND_QP_ID_MASK, QRDX_OP_RESUME_QP, post_now);
}
