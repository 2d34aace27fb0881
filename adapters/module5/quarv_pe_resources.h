// The 40 GbE module's per-connection protocol-engine resources, once the engine runs
// (quarv_iwarp.h): ARP cache entries, local MAC/IP entries, APBVT ports, protection domains, QPs
// and CQs with their host memory, quad hash entries and registered buffers; one offloaded TCP
// connection chained from them and undone again; and one send, one receive and one completion
// poll on such a connection. Nothing inside the library calls these; they are entries for users
// of the library. Every control command is posted at once and waited for by its opcode.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_ops.h"
#include "platform/adl_status.h"
#include "src/device_i.h"

#define ADL_QUARV_PE_PD_MISMATCH 0x1007
#define ADL_QUARV_PE_MAC_BYTES 6u
#define ADL_QUARV_PE_MAX_IP_ENTRY 64u

// Host memory of a connection's QP and CQ: 32 entries each way, at most four fragments a request.
#define ADL_QUARV_PE_QUEUE_ENTRIES 32u
#define ADL_QUARV_PE_QP_WQE 128u
#define ADL_QUARV_PE_QP_CONTEXT 200u
#define ADL_QUARV_PE_IWARP_BUFFER 248u
#define ADL_QUARV_PE_QP_FRAGMENTS 4u
#define ADL_QUARV_PE_CQ_CQE 64u

// Local MAC/IP table actions.
#define ADL_QUARV_PE_IP_ALLOCATE 0u
#define ADL_QUARV_PE_IP_ADD 1u
#define ADL_QUARV_PE_IP_DELETE 2u

struct ADL_QUARV_IWARP_CONNECTION {
  const uint8_t *mac_addr;
  uint16_t arp_index;
  uint32_t local_ipaddr;
  uint32_t remote_ipaddr;
  uint16_t local_port;
  uint16_t remote_port;
  uint16_t pd_id;
  uint32_t qp_id;
  uint32_t cq_id;
  qrdx_tcp_offload_info *tcp_info;
  qrdx_iwarp_offload_info *iwarp_info;
};

// What exists of a connection; the caller provides it zeroed. remote_ipaddr, local_port,
// local_ipaddr and the QP's and CQ's rings mark how far the connection got.
struct ADL_QUARV_IWARP_RESOURCES {
  uint8_t mac_addr[ADL_QUARV_PE_MAC_BYTES];
  uint32_t local_ipaddr;
  uint32_t remote_ipaddr;
  uint16_t local_port;
  uint16_t remote_port;
  uint16_t arp_index;
  uint8_t ip_entry_index;
  qrdx_pd pd;
  qrdx_qp qp;
  qrdx_cq cq;
};

struct ADL_QUARV_PE_MEMORY_REGION {
  void *buffer;
  uint64_t buffer_pa;
  uint32_t length;
  qrdx_pd *pd;
  uint32_t stag_index;
  uint16_t access_rights;
};

AdlStatus _AdlQuarvManagePeArpTable(AdlAdapterHandle *Handle, const uint8_t *MacAddr, uint16_t Index);
AdlStatus _AdlQuarvAllocatePeIpTableEntry(AdlAdapterHandle *Handle, uint8_t *Index);
AdlStatus _AdlQuarvManagePeIpTable(AdlAdapterHandle *Handle, const uint8_t *MacAddr, uint32_t Ipv4, uint64_t Ipv6First,
                                   uint64_t Ipv6Second, uint32_t Action, uint8_t *Index);
AdlStatus _AdlQuarvManageAcceleratedPortBitVectorTable(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Add);
AdlStatus _AdlQuarvCreateProtectionDomain(AdlAdapterHandle *Handle, uint16_t PdId, qrdx_pd *Pd);
AdlStatus _AdlQuarvInitializePeQueuePair(AdlAdapterHandle *Handle, qrdx_pd *Pd, qrdx_qp_host_ctx_info *Context,
                                         uint32_t QpId, qrdx_qp *Qp);
AdlStatus _AdlQuarvDestroyPeQueuePair(AdlAdapterHandle *Handle, qrdx_qp *Qp);
AdlStatus _AdlQuarvInitializePeCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId, qrdx_cq *Cq);
AdlStatus _AdlQuarvDestroyPeCompletionQueue(AdlAdapterHandle *Handle, qrdx_cq *Cq);
AdlStatus _AdlQuarvManageQuadHashTable(AdlAdapterHandle *Handle, uint32_t Type, uint32_t QpId, uint32_t Group,
                                       uint32_t LocalAddr, uint32_t RemoteAddr, uint16_t LocalPort,
                                       uint16_t RemotePort, uint8_t Add);
AdlStatus _AdlQuarvRegisterPeSteeringTag(AdlAdapterHandle *Handle, qrdx_pd *Pd, uint32_t StagIndex, uint32_t Length,
                                         uint16_t AccessRights, ADL_QUARV_PE_MEMORY_REGION *Region);
AdlStatus _AdlQuarvFreePeSteeringTag(AdlAdapterHandle *Handle, ADL_QUARV_PE_MEMORY_REGION *Region);
AdlStatus _AdlQuarvInitializeIwarpResources(AdlAdapterHandle *Handle, const ADL_QUARV_IWARP_CONNECTION *Connection,
                                            ADL_QUARV_IWARP_RESOURCES *Resources);
AdlStatus _AdlQuarvFreeIwarpResources(AdlAdapterHandle *Handle, ADL_QUARV_IWARP_RESOURCES *Resources);
AdlStatus _AdlQuarvPostWorkRequestToIwarpSendQueue(ADL_QUARV_PE_MEMORY_REGION *Region,
                                                   ADL_QUARV_IWARP_RESOURCES *Resources, uint64_t WrId);
AdlStatus _AdlQuarvPostWorkRequestToIwarpReceiveQueue(ADL_QUARV_PE_MEMORY_REGION *Region,
                                                      ADL_QUARV_IWARP_RESOURCES *Resources, uint64_t WrId);
AdlStatus _AdlQuarvGetWorkQueueCompletion(ADL_QUARV_IWARP_RESOURCES *Resources, qrdx_cq_poll_info *Completion);
