// The engine's own lookup tables that the host fills through control commands: the ARP cache
// (next-hop MAC addresses by index), the APBVT (accepted ports) and the local MAC/IP table (the
// adapter's own addresses); beside them the remaining short commands: push pages, the
// no-operation command and QP suspend and resume.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_cqp.h"

#define QRDX_MAX_ARP_INDEX 0x1000u
#define QRDX_MAX_PUSH_PAGE_INDEX 0x1000u
#define QRDX_PUSH_PAGE_HDR_MASK 0x3FFull
#define QRDX_MAC_IP_ENTRY_MASK 0x3Full
#define QRDX_MAC_IP_ENTRIES 64u
#define QRDX_MAC_BYTES 6u
// Header bits of the table commands.
#define QRDX_ARP_HDR_ADD 42u
#define QRDX_ARP_HDR_FLAG43 43u
#define QRDX_ARP_HDR_QUERY 44u
#define QRDX_ARP_INDEX_MASK 0xFFFFull
#define QRDX_MAC_IP_HDR_IPV4 42u
#define QRDX_MAC_IP_HDR_IPV6 43u
#define QRDX_MAC_IP_HDR_DELETE 62u
#define QRDX_APBVT_HDR_ADD 62u
// QP suspend and resume carry the QP id where the other QP commands do.
#define QRDX_SUSPEND_QP_ID_MASK 0x3FFFFull

struct qrdx_push_page_info {
  uint32_t push_page_index;
  uint16_t push_word16;
};

struct qrdx_arp_entry_info {
  const uint8_t *mac_addr;
  uint32_t arp_word8;
  uint16_t arp_index;
  uint8_t hdr_flag43;
};

struct qrdx_apbvt_info {
  uint16_t entry_value;
  uint8_t add;
};

struct qrdx_local_mac_ip_info {
  uint64_t ipv6_word0;
  uint64_t ipv6_word8;
  uint32_t ipv4_addr;
  uint8_t ipv4_valid;
  uint8_t ipv6_valid;
  const uint8_t *mac_addr;
  uint8_t entry_idx;
};

// The six bytes of a MAC address as the 48-bit big-endian word the engine reads.
uint64_t qrdx_mac_word(const uint8_t *mac_addr);

int qrdx_manage_push_page(qrdx_cqp *cqp, qrdx_push_page_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_add_arp_cache_entry(qrdx_cqp *cqp, qrdx_arp_entry_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_delete_arp_cache_entry(qrdx_cqp *cqp, uint64_t cookie, uint16_t arp_index, uint8_t post_now);
int qrdx_query_arp_cache_entry(qrdx_cqp *cqp, uint64_t cookie, uint16_t arp_index, uint8_t post_now);
int qrdx_manage_apbvt_entry(qrdx_cqp *cqp, qrdx_apbvt_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_alloc_local_mac_ipaddr_entry(qrdx_cqp *cqp, uint64_t cookie, uint8_t post_now);
int qrdx_add_local_mac_ipaddr_entry(qrdx_cqp *cqp, qrdx_local_mac_ip_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_delete_local_mac_ipaddr_entry(qrdx_cqp *cqp, uint64_t cookie, uint32_t entry_idx, uint8_t post_now);
int qrdx_cqp_nop(qrdx_cqp *cqp, uint64_t cookie, uint8_t post_now);
int qrdx_suspend_qp(qrdx_cqp *cqp, uint64_t cookie, uint32_t qp_id, uint8_t post_now);
int qrdx_resume_qp(qrdx_cqp *cqp, uint64_t cookie, uint32_t qp_id, uint16_t resume_word16, uint8_t post_now);
