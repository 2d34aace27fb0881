// What serves unreliable-datagram traffic and the steering of incoming traffic: address vectors
// (the engine's per-destination records for UD sends), multicast groups with the member list the
// host keeps, quad hash entries (the engine's lookup of incoming traffic by addresses and ports,
// or by group) and UD queue pairs, which are ordinary QPs with a UD context. The commands go
// through the control QP with the builder pattern of qrdx_cqp.h and are not waited for here.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_cqp.h"
#include "controller/qrdx/qrdx_qp.h"

// Multicast groups: eight member slots, group numbers up to 4096, a 64-byte context.
#define QRDX_MCAST_MEMBERS 8u
#define QRDX_MAX_MCAST_GROUP 4096u
#define QRDX_MCAST_CTX_BYTES 64u
#define QRDX_MCAST_CTX_VALID_BIT 31u
#define QRDX_MCAST_CTX_KEY_SHIFT 32u

// Quad hash entries: types 1 (connection) to 4 (multicast group), manage codes 0 to 2.
#define QRDX_QHASH_TYPE_CONNECTION 1u
#define QRDX_QHASH_TYPE_MCAST 4u
#define QRDX_QHASH_MAX_MANAGE 2u
#define QRDX_QHASH_DELETE 0u
#define QRDX_QHASH_ADD 1u

#define QRDX_QP_TYPE_UD 2u
#define QRDX_UDA_VALUE_BYTES 6u

struct qrdx_ah_info {
  uint32_t word8_bits48_63;
  uint32_t word16_bits48_59;
  uint32_t word8_bits32_39;
  uint32_t word16_bits32_39;
  uint32_t ipv4_addr;
  uint32_t ipv6_addr[4];
  uint8_t ipv4_valid;
  uint8_t hdr_bit62;
  uint32_t hdr_bits0_15;
  uint8_t hdr_bit61;
  uint8_t hdr_bit60;
  uint16_t word48_bits16_31;
  uint16_t word48_bits0_15;
  uint32_t word16_bits0_19;
};

#pragma pack(push, 1)
struct qrdx_mcast_grp_member {
  uint16_t member_key;
  uint8_t valid;
  uint32_t qp_id;
  uint32_t use_count;
};
#pragma pack(pop)
static_assert(sizeof(qrdx_mcast_grp_member) == 11, "a member has no padding between its fields");

struct qrdx_mcast_grp_info {
  uint32_t mg_id;
  uint32_t member_count;
  void *ctx;
  uint64_t ctx_pa;
  qrdx_mcast_grp_member members[QRDX_MCAST_MEMBERS];
};

// The type-specific part of a quad hash entry; an address is four u32, an IPv4 one in element 0.
struct qrdx_qhash_connection {
  uint32_t local_port;
  uint32_t remote_port;
  uint32_t local_addr[4];
  uint32_t remote_addr[4];
};
struct qrdx_qhash_listener {
  uint32_t port;
  uint32_t addr[4];
};
struct qrdx_qhash_mcast {
  uint32_t addr[4];
};

struct qrdx_qhash_table_entry_info {
  uint32_t manage;
  uint32_t entry_type;
  uint8_t ipv4_valid;
  uint32_t qp_id;
  union {
    qrdx_qhash_connection connection;  // type 1
    qrdx_qhash_listener listener;      // types 2 and 3
    qrdx_qhash_mcast mcast;            // type 4
  };
  uint8_t hdr_bit59;
};

// The UD part of a UD QP's initialisation; the names give the context word and bits they fill.
struct qrdx_uda_qp_init_info {
  uint8_t ctx64_bit0;
  uint8_t ctx64_bit4;
  uint8_t ctx64_bit3;
  uint64_t ctx80_value;
  uint32_t ctx64_bits48_49;
  uint8_t ctx64_bit2;
  uint64_t ctx72_value;
  uint32_t ctx64_bits32_33;
  uint8_t ctx64_bit6;
  uint8_t ctx64_bit5;
  uint8_t ctx64_bit1;
  uint32_t ctx152_bits32_46;
  uint64_t word168_value;
  uint32_t ctx48_bits16_29;
  uint32_t word136_low;
  uint32_t word136_high;
  uint32_t ctx0_code_32_41;
  uint8_t ctx0_bit47;
  uint8_t ctx0_bit6;
  uint32_t ctx192_bits32_63;
  uint8_t ctx24_bits16_22;
  qrdx_qp_init_info qp_init_info;
};

struct qrdx_uda_qp {
  qrdx_qp qp;
  qrdx_uda_qp_init_info info;
  uint8_t value[QRDX_UDA_VALUE_BYTES];
};

int qrdx_access_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint8_t opcode, uint64_t cookie, uint8_t post_now);
int qrdx_create_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_modify_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_destroy_addr_vect(qrdx_cqp *cqp, qrdx_ah_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_manage_quad_hash_table_entry(qrdx_cqp *cqp, qrdx_qhash_table_entry_info *info, uint64_t cookie,
                                      uint8_t post_now);
int qrdx_create_mg_ctx(qrdx_mcast_grp_info *info);
int qrdx_access_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint8_t opcode, uint64_t cookie,
                          uint8_t post_now);
int qrdx_create_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_modify_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_destroy_mcast_grp(qrdx_cqp *cqp, qrdx_mcast_grp_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_add_mcast_grp(qrdx_mcast_grp_info *info, qrdx_mcast_grp_member *member);
int qrdx_del_mcast_grp(qrdx_mcast_grp_info *info, qrdx_mcast_grp_member *member);

int qrdx_uda_qp_init(qrdx_uda_qp *qp, qrdx_uda_qp_init_info *info, const uint8_t *value);
int qrdx_uda_qp_create(qrdx_uda_qp *qp, qrdx_qp_create_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_uda_qp_modify(qrdx_uda_qp *qp, qrdx_qp_modify_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_uda_qp_destroy(qrdx_uda_qp *qp, uint64_t cookie, uint8_t post_now);
int qrdx_uda_qp_flush_wqes(qrdx_uda_qp *qp, qrdx_qp_flush_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_uda_qp_setctx(qrdx_uda_qp *qp);
