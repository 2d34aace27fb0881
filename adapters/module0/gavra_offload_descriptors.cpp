// The gigabit module's per-packet offloads: the data and context descriptor bits that checksum
// insertion, segmentation, link security, IPsec, time stamps and congestion notification need on
// a queue of descriptor type 1, and what a received type-1 descriptor says about security
// processing and receive-side scaling.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "src/adldebug.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"

namespace {

// Bits of the packet's protocol mask that ChecksumsApply tests: 0x3 for the IP checksum, 0x10 for
// TCP, and 0x10 or 0x20 for the L4 checksum.
constexpr uint32_t kProtocolIp = 0x3u, kProtocolTcp = 0x10u, kProtocolTcpOrUdp = 0x30u;
// A MAC header length lives in a 7-bit field of the advanced context descriptor.
constexpr uint32_t kLongestMacHeader = 127;

// Data descriptor bits.
constexpr uint32_t kInsertFcs = 0x02000000u, kExtendedSegmentation = 0x06000000u;
constexpr uint32_t kExtendedDataCommand = 0x29100000u, kAdvancedSegmentation = 0x80000000u;
constexpr uint32_t kInsertIpChecksum = 0x100u, kInsertL4Checksum = 0x200u, kInsertBoth = 0x300u;
// PayloadLength is shifted into the advanced data descriptor's upper word, so a payload of 1000
// bytes adds 0xFA0000.
constexpr uint32_t kPayloadShift = 14;
constexpr uint32_t kLinkSecurityType62 = 0x40000u, kLinkSecurityChipset = 0x10000000u;
constexpr uint32_t kTimeStampAdvanced = 0x80000u, kTimeStampOlder = 0x10u;
constexpr uint32_t kCongestionData = 0x80u;

// Context descriptor bits (advanced unless named extended).
constexpr uint32_t kAdvancedContext = 0x20200000u;
constexpr uint32_t kSnap = 0x200u, kIpv4 = 0x400u, kL4Tcp = 0x800u, kL4Sctp = 0x1000u;
constexpr uint32_t kMacLengthShift = 9, kL4LengthShift = 8, kSegmentShift = 16;
constexpr uint32_t kExtendedTcp = 0x01000000u, kExtendedIpv4 = 0x02000000u, kExtendedSegment = 0x04000000u;
constexpr uint32_t kExtendedExtension = 0x20000000u, kExtendedSnap = 0x40000000u, kPayloadMask = 0xFFFFFu;

// Receive write-back bits.
constexpr uint32_t kSecurityProcessed = 1u << 17, kSecurityError27 = 1u << 27, kSecurityError28 = 1u << 28;
// The security-processed and error bits are read from word 2 of the write-back. The IPsec kind,
// the chipset bits and the RSS type are read from word 0.
constexpr uint32_t kIpsecKindMask = 0x3000u, kChipsetSecurity = 1u << 24;
constexpr uint32_t kChipsetBit29 = 1u << 29, kChipsetBit30 = 1u << 30;
constexpr uint32_t kRssTypeMask = 0xFu, kRssTypeShift = 23;

// Values of L4Type; any other value sets neither the TCP nor the SCTP context bit.
constexpr uint32_t kTcpType = 1, kSctpType = 2;
constexpr AdlStatus kFeatureNotEnabled = 0xC86A0005u;

// Views the handle's offload settings as descriptor parameters in place, so the reference is valid
// only while the handle is.
const AdlOffloadDescriptorParameters &Parameters(AdlAdapterHandle *Handle) {
  return *reinterpret_cast<const AdlOffloadDescriptorParameters *>(&Handle->OffloadSettings);
}

// Prints each 64-bit half high word first, in the order words 1, 0, then 3, 2.
void TraceDescriptor(const char *Format, const uint32_t *Words) {
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, Format, Words[1], Words[0], Words[3], Words[2]);
}

// Each enabled checksum or segmentation offload needs its protocol in the packet's mask.
bool ChecksumsApply(uint32_t Enabled, uint32_t Protocols) {
  const uint32_t Wanted =
      ADL_GAVRA_OFFLOAD_PARAMETER | ADL_GAVRA_OFFLOAD_TCP_CHECKSUM | ADL_GAVRA_OFFLOAD_IP_CHECKSUM | ADL_GAVRA_OFFLOAD_L4_CHECKSUM;
  // Nothing applies when none of the four offloads is enabled or the packet names no protocol. For
  // example, TCP checksum enabled with mask 0x20 fails the next test, so no checksum bits are set
  // at all.
  if ((Enabled & Wanted) == 0 || Protocols == 0) return false;
  if ((Enabled & (ADL_GAVRA_OFFLOAD_PARAMETER | ADL_GAVRA_OFFLOAD_TCP_CHECKSUM)) && !(Protocols & kProtocolTcp)) return false;
  if ((Enabled & ADL_GAVRA_OFFLOAD_L4_CHECKSUM) && !(Protocols & kProtocolTcpOrUdp)) return false;
  if ((Enabled & ADL_GAVRA_OFFLOAD_IP_CHECKSUM) && !(Protocols & kProtocolIp)) return false;
  return true;
}

void AdvancedChecksums(const AdlOffloadDescriptorParameters &P, uint32_t Enabled, uint32_t *Data, uint32_t *Context) {
  const bool Segmenting = (Enabled & ADL_GAVRA_OFFLOAD_PARAMETER) != 0;
  Data[2] |= kInsertFcs;
  // Segmentation, TCP checksum or IP checksum asks for both insertions (0x300); the L4 checksum
  // alone asks only for 0x200.
  Data[3] |= (Enabled & (ADL_GAVRA_OFFLOAD_PARAMETER | ADL_GAVRA_OFFLOAD_TCP_CHECKSUM | ADL_GAVRA_OFFLOAD_IP_CHECKSUM))
                 ? kInsertBoth
                 : kInsertL4Checksum;
  if (Segmenting) {
    Data[2] |= kAdvancedSegmentation;
    Data[3] |= uint32_t{P.PayloadLength} << kPayloadShift;
  }
  TraceDescriptor("\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Data);
  if (P.Ipv4 == 1) Context[2] |= kIpv4;
  if (P.L4Type == kTcpType) Context[2] |= kL4Tcp;
  if (P.L4Type == kSctpType) Context[2] |= kL4Sctp;
  Context[2] |= kAdvancedContext;
  // The IP header length fills the low byte and the MAC header length starts at bit 9, so 20 and
  // 14 give 0x1C14.
  Context[0] |= (P.IpHeaderLength & 0xFFu) | uint32_t{P.MacHeaderLength} << kMacLengthShift;
  if (Segmenting) {
    // The segment size goes in from bit 16 and the L4 header length from bit 8 of the upper word;
    // the SNAP bit is set only when segmenting.
    Context[3] |= P.SegmentSize << kSegmentShift | uint32_t{P.L4HeaderLength} << kL4LengthShift;
    if (P.Snap == 1) Context[2] |= kSnap;
  }
  TraceDescriptor("\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Context);
}

void ExtendedChecksums(const AdlOffloadDescriptorParameters &P, uint32_t Enabled, uint32_t *Data, uint32_t *Context) {
  const bool Segmenting = (Enabled & ADL_GAVRA_OFFLOAD_PARAMETER) != 0;
  // In this layout segmentation replaces FCS insertion, while the advanced layout always sets FCS
  // insertion.
  Data[2] |= Segmenting ? kExtendedSegmentation : kInsertFcs;
  Data[2] |= kExtendedDataCommand;
  // Without segmentation or TCP checksum, only the IP checksum bit 0x100 is set.
  Data[3] |= (Segmenting || (Enabled & ADL_GAVRA_OFFLOAD_TCP_CHECKSUM)) ? kInsertBoth : kInsertIpChecksum;
  const uint32_t Mac = P.MacHeaderLength;
  // Words 0 and 1 are assigned rather than ORed, so whatever the caller left there is dropped.
  // Offsets count from the frame start: MAC 14, IP checksum offset 10 and IP header 20 give bytes
  // 14 and 24, and 33 from bit 16.
  Context[0] = (Mac & 0xFFu) | ((Mac + P.IpChecksumOffset) & 0xFFu) << 8 | ((Mac + P.IpHeaderLength - 1) & 0xFFFFu) << 16;
  Context[1] = (P.ChecksumStart & 0xFFu) | (P.ChecksumOffset & 0xFFu) << 8;
  // Only the TCP and IPv4 bits are cleared before being chosen again; any other bits the caller
  // set in word 2 stay.
  Context[2] = (Context[2] & ~(kExtendedTcp | kExtendedIpv4)) | (P.L4Type == kTcpType ? kExtendedTcp : 0) |
               (P.Ipv4 == 1 ? kExtendedIpv4 : 0) | kExtendedExtension;
  // Bits 8-15 of word 3 carry the summed header length, for example 20 + 14 + 20 = 54; a sum over
  // 255 keeps only its low byte.
  Context[3] |= ((P.L4HeaderLength + Mac + P.IpHeaderLength) & 0xFFu) << 8;
  if (Segmenting) {
    // Only the low 20 bits of PayloadLength land in word 2.
    Context[2] |= kExtendedSegment | (P.PayloadLength & kPayloadMask) | (P.Snap == 1 ? kExtendedSnap : 0);
    Context[3] |= P.SegmentSize << kSegmentShift;
  }
  TraceDescriptor("Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Context);
}

}  // namespace

AdlStatus _AdlGavraSetupOffloadInDescriptors(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Data,
                                             uint32_t *Context, uint8_t *Needed) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = _AdlGavraInterface(Handle);
  // With no interface, no queue list or an out-of-range queue, nothing is touched and success is
  // returned. The same holds for queues not of descriptor type 1, and these checks run before the
  // pointers are tested.
  if (Gavra == nullptr || Gavra->TransmitQueues == nullptr || Queue >= Gavra->TransmitQueueCount) return ADL_SUCCESS;
  if (Gavra->TransmitQueues[Queue].DescriptorType != 1) return ADL_SUCCESS;
  if (Data == nullptr || Context == nullptr || Needed == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Enabled = AdlGetEnabledOffloads(Handle);
  const AdlOffloadDescriptorParameters &P = Parameters(Handle);
  // Decided once here; the MAC header and segment size checks below apply only when these bits or
  // IPsec will be set.
  const bool Checksums = ChecksumsApply(Enabled, P.ProtocolMask);
  const bool Ipsec = (Enabled & ADL_GAVRA_OFFLOAD_IPSEC) != 0;
  // A MAC header past its 7-bit field would spill into the neighbouring one, and a segment size
  // of 0 would ask for endless segments: refused before a descriptor bit is set.
  if ((Checksums || Ipsec) && P.MacHeaderLength > kLongestMacHeader) return ADL_INVALID_PARAMETER;
  if (Checksums && (Enabled & ADL_GAVRA_OFFLOAD_PARAMETER) && P.SegmentSize == 0) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Checksums) {
    // Types are compared by order. GVNI and later types use the advanced layout, GVJO and later
    // the extended one, and older types answer Not Implemented.
    if (Type >= ADL_GAVRA_GVNI) {
      AdvancedChecksums(P, Enabled, Data, Context);
      *Needed = 1;
    } else if (Type >= ADL_GAVRA_GVJO) {
      ExtendedChecksums(P, Enabled, Data, Context);
      *Needed = 1;
    } else {
      Status = AdlNotImplemented();
    }
  }
  // Link security takes precedence over IPsec, which is built only when the Maclok offload is off
  // or its transmit mode is 0. GVPO and the types from OXCLAN to SX_DORN each set their own data
  // bit.
  if ((Enabled & ADL_GAVRA_OFFLOAD_MACLOK) && Handle->MaclokSettings.TransmitMode != 0) {
    if (Type == ADL_GAVRA_GVPO) {
      Data[2] |= kLinkSecurityType62;
      Status = ADL_SUCCESS;
    } else if (Type >= ADL_GAVRA_OXCLAN && Type <= ADL_GAVRA_SX_DORN) {
      Data[2] |= kLinkSecurityChipset;
      Status = ADL_SUCCESS;
    } else {
      Status = AdlNotImplemented();
    }
    if (Status == ADL_SUCCESS) TraceDescriptor("Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
  } else if (Ipsec) {
    if (Type == ADL_GAVRA_GVPO) {
      _AdlBuildIpsecContext(Handle, P, Data, Context);
      Status = ADL_SUCCESS;
      *Needed = 1;
    } else {
      Status = AdlNotImplemented();
    }
  }
  // Time stamps are marked in word 2 for GVPO and later types, and in word 3 for OXCLAN and GVME.
  if (Enabled & ADL_GAVRA_OFFLOAD_TIME_SYNC) {
    if (Type >= ADL_GAVRA_GVPO) {
      Data[2] |= kTimeStampAdvanced;
      Status = ADL_SUCCESS;
      TraceDescriptor("Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
    } else if (Type == ADL_GAVRA_OXCLAN || Type == ADL_GAVRA_GVME) {
      Data[3] |= kTimeStampOlder;
      Status = ADL_SUCCESS;
    } else {
      Status = AdlNotImplemented();
    }
  }
  // The advanced context bit is set in word 2 for every type, but a context descriptor is asked
  // for only on GVPO.
  if (Enabled & ADL_GAVRA_OFFLOAD_CONGESTION) {
    if (Type == ADL_GAVRA_GVPO) {
      Data[3] |= kCongestionData;
      Status = ADL_SUCCESS;
    } else {
      Status = AdlNotImplemented();
    }
    Context[2] |= kAdvancedContext;
    if (Status == ADL_SUCCESS) *Needed = 1;
  }
  // Each feature branch that runs overwrites Status, so the result is that of the last one. Needed
  // is only ever set to 1 and never cleared.
  return Status;
}

AdlStatus _AdlGavraGetIpsecReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVPO) return kFeatureNotEnabled;
  // Acts only when word 2 shows security processing and word 0 names an IPsec kind. Error bit 27
  // wins over bit 28, giving 0x20000, then 0x40000, and otherwise 0x10000. Flags are only ORed
  // into, never cleared.
  if ((Descriptor[2] & kSecurityProcessed) && (Descriptor[0] & kIpsecKindMask)) {
    *Flags |= (Descriptor[2] & kSecurityError27) ? 0x20000u : (Descriptor[2] & kSecurityError28) ? 0x40000u : 0x10000u;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetMaclokReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  const uint32_t Type = _AdlGavraType(Handle);
  // GVPO reads word 2 as the IPsec check does and maps to 0x2000, 0x4000 or 0x1000. Chipset types
  // read word 0: bit 29 gives 0x2000 even with bit 30 set, bit 30 alone gives 0x4000, and neither
  // gives 0x1000.
  if (Type == ADL_GAVRA_GVPO && (Descriptor[2] & kSecurityProcessed)) {
    *Flags |= (Descriptor[2] & kSecurityError27) ? 0x2000u : (Descriptor[2] & kSecurityError28) ? 0x4000u : 0x1000u;
  } else if (Type >= ADL_GAVRA_OXCLAN && Type <= ADL_GAVRA_SX_DORN && (Descriptor[0] & kChipsetSecurity)) {
    *Flags |= !(Descriptor[0] & (kChipsetBit29 | kChipsetBit30)) ? 0x1000u
              : (Descriptor[0] & kChipsetBit29)                  ? 0x2000u
                                                                 : 0x4000u;
  }
  return ADL_SUCCESS;
}

void _AdlGavraGetRssReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags) {
  // Types before GVTI leave both Flags and the stored hash untouched.
  if (_AdlGavraType(Handle) < ADL_GAVRA_GVTI) return;
  // The four-bit type moves to bit 23 of Flags, so type 3 adds 0x1800000. A type of 0 records
  // neither flags nor hash.
  const uint32_t RssType = Descriptor[0] & kRssTypeMask;
  if (RssType == 0) return;
  *Flags |= RssType << kRssTypeShift;
  Handle->LastRssHash = Descriptor[1];
}
