// The 10 GbE module's per-packet offloads: the data and context descriptor bits that segmentation,
// SCTP and FCoE CRC, checksum insertion, link security, IPsec, time stamps and congestion
// notification need on a queue of descriptor type 1, and what a received advanced descriptor says
// about security processing and receive-side scaling.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "src/adldebug.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"
#include "src/service_status.h"
#include "src/transmit_pool.h"

namespace {

// Bits of the parameters' protocol mask; kProtocolIp spans two bits, so either one set counts as
// IP when the checksum path is chosen.
constexpr uint32_t kProtocolIp = 0x3u, kProtocolTcp = 0x10u, kProtocolUdp = 0x20u, kProtocolIpsec = 0x200u;
// A MAC header length lives in a 7-bit field of the advanced context descriptor.
constexpr uint32_t kLongestMacHeader = 127;

// Data descriptor bits.
constexpr uint32_t kInsertFcs = 0x02000000u, kSegmentationData = 0x82000000u;
// kInsertBoth is the IP and L4 insertion bits together, used where segmentation, or SCTP with IP
// checksums enabled, needs both.
constexpr uint32_t kInsertIpChecksum = 0x100u, kInsertL4Checksum = 0x200u, kInsertBoth = 0x300u, kIpsecData = 0x400u;
// Data[3] carries the payload length from bit 14 up; FCoE reuses the same position for its
// adjusted header length.
constexpr uint32_t kPayloadShift = 14;
constexpr uint32_t kLinkSecurity = 0x40000u, kTimeStamp = 0x80000u, kCongestionData = 0x80u;
constexpr uint32_t kFcoeData = 0x23000000u | 0x00300000u, kFcoeDataOptions = 0x80u, kFcoeWithPayload = 0x1u;

// Context descriptor bits.
constexpr uint32_t kAdvancedContext = 0x20200000u;
constexpr uint32_t kIpv4 = 0x400u, kL4Tcp = 0x800u, kL4Other = 0x1000u;
constexpr uint32_t kIpsecEsp = 0x2000u, kFcoeContext = 0x8000u;
// The MAC header length sits from bit 9 of Context[0] and the IP header length in its low 8 bits;
// in Context[3] the L4 header length starts at bit 8 and the segment size at bit 16.
constexpr uint32_t kMacLengthShift = 9, kL4LengthShift = 8, kSegmentShift = 16, kIpLengthMask = 0xFFu;
constexpr uint32_t kFcoeHeaderBias = 8, kFcoeHeaderMask = 0x1FFu, kFcoeContextWord0 = 0x3800u, kFcoeContextWord1 = 0x5400u;

// Receive write-back bits.
constexpr uint32_t kSecurityProcessed = 1u << 17, kSecurityError27 = 1u << 27, kSecurityError28 = 1u << 28;
constexpr uint32_t kIpsecKindMask = 0x3000u;
constexpr uint32_t kRssTypeMask = 0xFu, kRssTypeShift = 23;

// L4Type 1 marks TCP; any other non-zero value is marked as another L4 protocol, and 0 marks none.
constexpr uint32_t kTcpType = 1;

const AdlOffloadDescriptorParameters &Parameters(AdlAdapterHandle *Handle) {
  // The handle's offload settings are read in place through a reinterpreted reference, so every
  // builder sees the values current at the call.
  return *reinterpret_cast<const AdlOffloadDescriptorParameters *>(&Handle->OffloadSettings);
}

void TraceDescriptor(const char *Format, const uint32_t *Words) {
  // Each 64-bit half is printed high word first: Words[1]'Words[0] is the lower half,
  // Words[3]'Words[2] the upper.
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, Format, Words[1], Words[0], Words[3], Words[2]);
}

// The MAC and IP header lengths every advanced context carries.
uint32_t HeaderLengths(const AdlOffloadDescriptorParameters &P) {
  // For a 14-byte MAC header and a 20-byte IP header this gives 14 << 9 | 20 = 0x1C14.
  return uint32_t{P.MacHeaderLength} << kMacLengthShift | (P.IpHeaderLength & kIpLengthMask);
}

// Segmentation always asks for both checksums, since each segment gets new headers; e.g. a segment
// size of 1448 and a 20-byte TCP header put 1448 << 16 | 20 << 8 into Context[3].
void Segmentation(const AdlOffloadDescriptorParameters &P, uint32_t *Data, uint32_t *Context) {
  Data[2] |= kSegmentationData;
  Data[3] |= kInsertBoth | uint32_t{P.PayloadLength} << kPayloadShift;
  Context[3] |= P.SegmentSize << kSegmentShift | uint32_t{P.L4HeaderLength} << kL4LengthShift;
  if (P.Ipv4 == 1) Context[2] |= kIpv4;
  if (P.L4Type == kTcpType) Context[2] |= kL4Tcp;
  Context[2] |= kAdvancedContext;
  Context[0] |= HeaderLengths(P);
}

AdlStatus SetupSctpCrcOffload(AdlAdapterHandle *Handle, const AdlOffloadDescriptorParameters &P, uint32_t Enabled,
                              uint32_t *Data, uint32_t *Context) {
  // Families before the second return not-implemented without touching either descriptor.
  if (_AdlXarnType(Handle) < ADL_XARN_XVBE) return AdlNotImplemented();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "In SetupSctpCrcOffload function\n");
  if (P.Ipv4 == 1) Context[2] |= kIpv4;
  // The L4 type is always set to other here, whatever P.L4Type says; the L4 insertion bit asks for
  // the CRC, and the IP checksum is added only when that offload is enabled too.
  Context[2] |= kL4Other | kAdvancedContext;
  Context[0] |= HeaderLengths(P);
  Data[3] |= (Enabled & ADL_XARN_OFFLOAD_IP_CHECKSUM) ? kInsertBoth : kInsertL4Checksum;
  Data[2] |= kInsertFcs;
  return ADL_SUCCESS;
}

// Link security needs only the data descriptor's bit: the security block does the rest.
AdlStatus SetupMacSecInDesc(AdlAdapterHandle *Handle, uint32_t *Data) {
  // Earlier families return not-implemented and the data descriptor is left as it was.
  if (_AdlXarnType(Handle) < ADL_XARN_XVBE) return AdlNotImplemented();
  Data[2] |= kLinkSecurity;
  TraceDescriptor("Tx Desc in SetupMacSecInDesc function: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
  return ADL_SUCCESS;
}

// Which checksum insertions the enabled mask asks and the packet's protocols allow.
bool ChecksumsApply(uint32_t Enabled, uint32_t Protocols) {
  // True when at least one enabled checksum kind matches a protocol bit of the packet; e.g. UDP
  // checksum enabled on a TCP-only packet is false unless the IP checksum is enabled and an IP bit
  // is set.
  return ((Enabled & ADL_XARN_OFFLOAD_IPSEC_CHECKSUM) && (Protocols & kProtocolIpsec)) ||
         ((Enabled & ADL_XARN_OFFLOAD_TCP_CHECKSUM) && (Protocols & kProtocolTcp)) ||
         ((Enabled & ADL_XARN_OFFLOAD_UDP_CHECKSUM) && (Protocols & kProtocolUdp)) ||
         ((Enabled & ADL_XARN_OFFLOAD_IP_CHECKSUM) && (Protocols & kProtocolIp));
}

void Checksums(const AdlOffloadDescriptorParameters &P, uint32_t Enabled, uint32_t *Data, uint32_t *Context) {
  // Once this path is chosen, insertions follow the enabled mask alone, not which protocol
  // matched: an enabled UDP checksum still sets the L4 bit on a TCP packet.
  if (Enabled & (ADL_XARN_OFFLOAD_TCP_CHECKSUM | ADL_XARN_OFFLOAD_UDP_CHECKSUM)) Data[3] |= kInsertL4Checksum;
  if (Enabled & ADL_XARN_OFFLOAD_IP_CHECKSUM) Data[3] |= kInsertIpChecksum;
  Data[2] |= kInsertFcs;
  if (Enabled & ADL_XARN_OFFLOAD_IPSEC_CHECKSUM) Data[3] |= kIpsecData;
  if (P.Ipv4 == 1) Context[2] |= kIpv4;
  if (P.L4Type == kTcpType) {
    Context[2] |= kL4Tcp;
  } else if (P.L4Type != 0) {
    Context[2] |= kL4Other;
  }
  Context[2] |= kAdvancedContext;
  Context[0] |= HeaderLengths(P);
  if (Enabled & ADL_XARN_OFFLOAD_IPSEC_CHECKSUM) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting up IPSec in descriptor for CTSL3 header\n");
    // The trailer value from the parameters is ORed in unchanged beside the ESP bit.
    Context[2] |= P.IpsecTrailer | kIpsecEsp;
  }
}

AdlStatus IpsecContext(AdlAdapterHandle *Handle, const AdlOffloadDescriptorParameters &P, uint32_t *Data,
                       uint32_t *Context) {
  const uint32_t Type = _AdlXarnType(Handle);
  // Only the families strictly between the first and the virtual-function types build an IPsec
  // context; the bits themselves come from _AdlBuildIpsecContext.
  if (Type <= ADL_XARN_XVAM || Type >= ADL_XARN_VF) return AdlNotImplemented();
  _AdlBuildIpsecContext(Handle, P, Data, Context);
  return ADL_SUCCESS;
}

AdlStatus SetupFcoeCrcOffload(AdlAdapterHandle *Handle, const AdlOffloadDescriptorParameters &P, uint32_t *Data,
                              uint32_t *Context) {
  if (_AdlXarnType(Handle) < ADL_XARN_XVBE) return AdlNotImplemented();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "In SetupFcoeCrcOffload function\n");
  // The FCoE header length is reduced by 8 and cut to 16 bits; e.g. 38 gives 30, stored in the low
  // 9 bits of Context[0] and at bit 14 of Data[3].
  const uint16_t Header = static_cast<uint16_t>(P.FcoeHeaderLength - kFcoeHeaderBias);
  Context[2] |= kFcoeContext | kAdvancedContext;
  Context[0] |= (Header & kFcoeHeaderMask) | kFcoeContextWord0;
  Context[1] |= kFcoeContextWord1;
  // The extra data bit is set only when a payload length is given.
  Data[2] |= kFcoeData | (P.PayloadLength != 0 ? kFcoeWithPayload : 0);
  Data[3] |= kFcoeDataOptions | uint32_t{Header} << kPayloadShift;
  return ADL_SUCCESS;
}

// The advanced receive write-back is read only on these families; others get feature-not-enabled
// from the receive status readers.
bool AdvancedType(uint32_t Type) { return Type > ADL_XARN_XVAM && Type < ADL_XARN_VF; }

}  // namespace

AdlStatus _AdlXarnSetupOffloadInDescriptors(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Data,
                                            uint32_t *Context, uint8_t *ContextNeeded) {
  // ContextNeeded is set to 1 before any check, so a caller that passes it sees 1 even when the
  // call then fails on the queue or on the other pointers.
  if (ContextNeeded != nullptr) *ContextNeeded = 1;
  AdlStatus Status = AdlNotImplemented();
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  // An unknown interface, an out-of-range queue index or a queue not of descriptor type 1 gives
  // not-implemented rather than invalid-parameter, and nothing is written.
  if (Xarn == nullptr || Xarn->TransmitQueues == nullptr || Queue >= Xarn->TransmitQueueCount) return Status;
  if (Xarn->TransmitQueues[Queue].DescriptorType != 1) return Status;
  if (Data == nullptr || Context == nullptr || ContextNeeded == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlXarnType(Handle);
  const uint32_t Enabled = AdlGetEnabledOffloads(Handle);
  const AdlOffloadDescriptorParameters &P = Parameters(Handle);
  const uint32_t Protocols = P.ProtocolMask;
  // Segmentation is chosen when either the parameter or the segmentation offload is enabled and
  // the packet is TCP; SCTP CRC needs a TCP or UDP protocol bit.
  const bool Segmenting =
      (Enabled & (ADL_XARN_OFFLOAD_PARAMETER | ADL_XARN_OFFLOAD_SEGMENTATION)) && (Protocols & kProtocolTcp);
  const bool Sctp = (Enabled & ADL_XARN_OFFLOAD_SCTP_CRC) && (Protocols & (kProtocolTcp | kProtocolUdp));
  const bool Checksum = ChecksumsApply(Enabled, Protocols);
  const bool Ipsec = (Enabled & ADL_XARN_OFFLOAD_IPSEC) != 0;
  // A MAC header past its 7-bit field would spill into the neighbouring one, and a segment size
  // of 0 would ask for endless segments: refused before a descriptor bit is set.
  if ((Segmenting || Sctp || Checksum || Ipsec) && P.MacHeaderLength > kLongestMacHeader) return ADL_INVALID_PARAMETER;
  if (Segmenting && P.SegmentSize == 0) return ADL_INVALID_PARAMETER;
  // Only one of segmentation, SCTP CRC and checksums builds the descriptors, in that order of
  // priority; if none applies, Status stays not-implemented unless a later feature sets it.
  if (Segmenting) {
    Segmentation(P, Data, Context);
    Status = ADL_SUCCESS;
  } else if (Sctp) {
    Status = SetupSctpCrcOffload(Handle, P, Enabled, Data, Context);
  } else if (Checksum) {
    Checksums(P, Enabled, Data, Context);
    Status = ADL_SUCCESS;
  }
  // Link security wins over IPsec and needs no context descriptor; its status replaces the one
  // from the steps above.
  if ((Enabled & ADL_XARN_OFFLOAD_MACLOK) && Handle->MaclokSettings.TransmitMode != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Enabling MacSec in Hw\n");
    *ContextNeeded = 0;
    Status = SetupMacSecInDesc(Handle, Data);
  } else if (Ipsec) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting up Ipsec offload in descriptor\n");
    Status = IpsecContext(Handle, P, Data, Context);
  }
  // Time stamps also drop the context descriptor; on the first family the status becomes
  // not-implemented even when an earlier step succeeded.
  if (Enabled & ADL_XARN_OFFLOAD_TIME_SYNC) {
    *ContextNeeded = 0;
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting up Timesync offload in descriptor\n");
    if (Type >= ADL_XARN_XVBE) {
      Data[2] |= kTimeStamp;
      TraceDescriptor("Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
      Status = ADL_SUCCESS;
    } else {
      Status = AdlNotImplemented();
    }
  }
  if (Enabled & ADL_XARN_OFFLOAD_CONGESTION) {
    if (Type > ADL_XARN_XVAM) {
      Data[3] |= kCongestionData;
      TraceDescriptor("Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
      Status = ADL_SUCCESS;
    } else {
      Status = AdlNotImplemented();
    }
    // The advanced-context bit is set on every family, including the one where congestion
    // notification is not implemented.
    Context[2] |= kAdvancedContext;
  }
  if (Enabled & ADL_XARN_OFFLOAD_FCOE_CRC) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Setting up Fcoe CRC offload in descriptor\n");
    // FCoE ends the call: its bits are ORed onto whatever the earlier steps set, and its status is
    // the only one returned.
    return SetupFcoeCrcOffload(Handle, P, Data, Context);
  }
  return Status;
}

void _AdlXarnTraceReceiveDescriptor(uint32_t Mask, const uint32_t *Words) {
  AdlDebugPrint(Mask, "%s", "RxDescriptor: \n");
  AdlDebugPrint(Mask, "LowPart: %08X, %08X\n", Words[1], Words[0]);
  AdlDebugPrint(Mask, "HighPart: %08X, %08X\n", Words[3], Words[2]);
  // Words[2] is the status and error word that the status readers below test.
  AdlDebugPrint(Mask, "StatusError = %08X\n", Words[2]);
}

AdlStatus _AdlXarnGetIpsecReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  if (!AdvancedType(_AdlXarnType(Handle))) return _AdlFeatureNotEnabled();
  // Reported only when the security-processed bit is set and Descriptor[0] names an IPsec kind;
  // error bit 27 is taken before bit 28, and neither gives the third flag. Flags is only ORed
  // into, so the caller clears it first.
  if ((Descriptor[2] & kSecurityProcessed) && (Descriptor[0] & kIpsecKindMask)) {
    *Flags |= (Descriptor[2] & kSecurityError27) ? 0x20000u : (Descriptor[2] & kSecurityError28) ? 0x40000u : 0x10000u;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetMaclokReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  if (!AdvancedType(_AdlXarnType(Handle))) return _AdlFeatureNotEnabled();
  // The same three-way choice as for IPsec, on other flag bits and without the IPsec-kind check;
  // processed descriptors are also traced.
  if (Descriptor[2] & kSecurityProcessed) {
    _AdlXarnTraceReceiveDescriptor(ADL_DEBUG_MASK_DESCRIPTOR, Descriptor);
    *Flags |= (Descriptor[2] & kSecurityError27) ? 0x2000u : (Descriptor[2] & kSecurityError28) ? 0x4000u : 0x1000u;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetRssReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  if (!AdvancedType(_AdlXarnType(Handle))) return _AdlFeatureNotEnabled();
  // The RSS type is the low 4 bits of Descriptor[0] and goes into Flags at bit 23; e.g. type 1
  // adds 0x800000. Type 0 means no hash, and Flags and LastRssHash keep their values.
  const uint32_t RssType = Descriptor[0] & kRssTypeMask;
  if (RssType == 0) return ADL_SUCCESS;
  *Flags |= RssType << kRssTypeShift;
  // The hash word is kept on the handle and overwritten by each descriptor that carries a type.
  Handle->LastRssHash = Descriptor[1];
  return ADL_SUCCESS;
}
