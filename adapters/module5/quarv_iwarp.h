// The 40 GbE module's protocol-engine glue: it brings the controller's RDMA protocol engine up for
// one VSI (the engine check, the device record with its FPM buffers and HMC information, the VSI
// enables, the control QP, the engine's HMC objects and PBLE pool, the control CQ, the control
// CEQ and the AEQ) and tears it down again. After qrdx_device_init it reaches every control
// operation through the device record's operation tables. Release calls the teardown whenever
// the control QP exists; the bring-up is an entry for users of the library.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "src/device_i.h"

#define ADL_QUARV_IWARP_FILE "quarv_iwarp"

// Registers.
#define ADL_QUARV_REG_PE_ENABLED 0xB81A0u
#define ADL_QUARV_PE_ENABLED_BIT 0x1u
#define ADL_QUARV_REG_VSI_PE_ENABLE 0x20D800u
#define ADL_QUARV_VSI_RDMA_ENABLE 0x2u
#define ADL_QUARV_VSI_UD_ENABLE 0x2Cu
#define ADL_QUARV_REG_VSI_LOOPBACK 0x209800u
#define ADL_QUARV_VSI_LOOPBACK_ENABLE 0x100000u
#define ADL_QUARV_MAX_VSI 383u

// Trace areas: entry lines, the outcome of bring-up and teardown steps, failed engine operations.
#define ADL_QUARV_PE_TRACE_ENTRY 0x10000u
#define ADL_QUARV_PE_TRACE_OUTCOME 0x2000200u
#define ADL_QUARV_PE_TRACE_OPERATION 0x2000000u

// Status codes.
#define ADL_QUARV_PE_NO_SPACE 0x0002
#define ADL_QUARV_PE_INIT_FAILED 0x8001
#define ADL_QUARV_PE_DISABLE_FAILED 0x1004
#define ADL_QUARV_PE_NO_QUEUE 0x1005

// Sizes of the bring-up.
#define ADL_QUARV_PE_FPM_BUFFER 128u
#define ADL_QUARV_PE_FPM_ALIGN 4u
#define ADL_QUARV_PE_INITIAL_SDS 8u
#define ADL_QUARV_PE_CQP_ENTRIES 4u
#define ADL_QUARV_PE_CQP_WQE 128u
#define ADL_QUARV_PE_CQP_CONTEXT 64u
#define ADL_QUARV_PE_CCQ_ENTRIES 4u
#define ADL_QUARV_PE_CCQ_CQE 64u
#define ADL_QUARV_PE_SHADOW 64u
#define ADL_QUARV_PE_RING_ALIGN 128u
#define ADL_QUARV_PE_EQ_ALIGN 256u
#define ADL_QUARV_PE_CEQE 64u
#define ADL_QUARV_PE_AEQE 128u
#define ADL_QUARV_PE_MAX_CEQ_ENTRIES 0x1FFFFu
#define ADL_QUARV_PE_MAX_AEQ_ENTRIES 0x7FFFFu
#define ADL_QUARV_PE_EVENT_QUEUE_ENTRIES 1u

bool _AdlQuarvIsProtocolEngineEnabled(AdlAdapterHandle *Handle, uint8_t IsPf);
AdlStatus _AdlQuarvInitializeProtocolEngine(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t IsPf);
AdlStatus _AdlQuarvInitializeProtocolEngineSharedCodeDevice(AdlAdapterHandle *Handle, uint8_t IsPf);
AdlStatus _AdlQuarvFreeProtocolEngineSharedCodeDevice(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvEnableProtocolEngineForVsi(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t RdmaEnable,
                                              uint8_t UdEnable);
AdlStatus _AdlQuarvEnableVsiLoopback(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t Enable, uint8_t Ignored);
AdlStatus _AdlQuarvInitializePeControlQueuePair(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvAllocateHmcForProtocolEngine(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvInitializePeControlCompletionQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvInitializePeControlCompletionEventQueue(AdlAdapterHandle *Handle, uint32_t Entries);
AdlStatus _AdlQuarvInitializePeAsynchronousEventQueue(AdlAdapterHandle *Handle, uint32_t Entries);
AdlStatus _AdlQuarvDestroyPeAsynchronousEventQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvDestroyPeControlCompletionEventQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvFreeHmcForProtocolEngine(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvDestroyPeControlQueuePair(AdlAdapterHandle *Handle);
