// The gigabit module's offload switch and the offloads each family offers: a new mask switches
// on what it adds and off what it drops, in a fixed order, through the receive checksum control,
// the transmit control and the feature set-ups; the supported mask comes from one table by type.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"

namespace {

// Receive checksum control bits each offload flag owns, in the order the switch walks them.
struct ReceiveChecksumBit {
  uint32_t Flags, Bit;
};
constexpr ReceiveChecksumBit kReceiveChecksumBits[] = {
    {ADL_GAVRA_OFFLOAD_RX_L4_CHECKSUM, 0x200u},
    {ADL_GAVRA_OFFLOAD_RX_IP_CHECKSUM, 0x100u},
    {ADL_GAVRA_OFFLOAD_RX_IPV6_CHECKSUM, 0x400u},
    {ADL_GAVRA_OFFLOAD_RX_CHECKSUM_MODE, 0x800u},
    {0, 0},
};
constexpr uint32_t kTctlSegmentation = 0x8u;  // TCTL bit 3, left on once set

// Supported offloads by library type; types below 20 keep what they have.
struct CapabilityRow {
  uint32_t FirstType, LastType, Mask;
};
constexpr CapabilityRow kCapabilities[] = {
    {ADL_GAVRA_GVME, ADL_GAVRA_GVME, 0x12055u},
    {ADL_GAVRA_OXCLAN, ADL_GAVRA_OXCLAN, 0x16055u},
    {ADL_GAVRA_SXALAN, ADL_GAVRA_SXBLAN, 0x6055u},
    {ADL_GAVRA_GVPO, ADL_GAVRA_GVPO, 0x809E055u},
    {ADL_GAVRA_GVTI, ADL_GAVRA_GVBO, 0xD652055u},
    {ADL_GAVRA_GVBU, ADL_GAVRA_GVBU, 0xD652055u},
    {ADL_GAVRA_VF_GVBO, ADL_GAVRA_VF_GVBO, 0xD612055u},
    {ADL_GAVRA_GVXA, ADL_GAVRA_GVYE, 0xD612055u},
    {0, 0, 0},
};
constexpr uint32_t kCommonCapabilities = 0x2055u;
constexpr uint32_t kFirstOffloadType = ADL_GAVRA_GVJO;
constexpr uint32_t kIpsecEntries = 256;
constexpr uint32_t kIpsecReceiveCommand = 0xB408u, kIpsecFreeShift = 8, kIpsecFreeMask = 0x1FFu;

AdlStatus NotSupported() {
  return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
}

void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  uint32_t Value = 0;
  if (AdlReadMacRegister32(Handle, Offset, &Value) != ADL_SUCCESS) return;
  (void)AdlWriteMacRegister32(Handle, Offset, (Value & ~Clear) | Set);
}

// The receive checksum bits of one set, on or off.
void SwitchReceiveChecksums(AdlAdapterHandle *Handle, uint32_t Set, bool On) {
  for (const ReceiveChecksumBit *Row = kReceiveChecksumBits; Row->Flags != 0; ++Row) {
    if ((Set & Row->Flags) == 0) continue;
    SetBits(Handle, ADL_GAVRA_RXCSUM, On ? Row->Bit : 0, On ? 0 : Row->Bit);
    if (On && Row->Flags == ADL_GAVRA_OFFLOAD_RX_CHECKSUM_MODE)
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Checksum offload mode enabled\n");
  }
}

// The feature set-ups after link security and IPsec, each in its switch-on or switch-off form;
// the result is the last one run, or Status when none runs.
AdlStatus SwitchFeatures(AdlAdapterHandle *Handle, uint32_t Set, uint8_t Enable, AdlStatus Status) {
  if (Set & ADL_GAVRA_OFFLOAD_TIME_SYNC) Status = _AdlGavraSetupTimeSync(Handle, 0, Enable);
  if (Set & ADL_GAVRA_OFFLOAD_CONGESTION) Status = _AdlGavraSetCongestionNotification(Handle, Enable);
  if (Set & ADL_GAVRA_OFFLOAD_RSS) Status = _AdlGavraSetupRss(Handle, Enable);
  if (Set & (ADL_GAVRA_OFFLOAD_TUPLE_FILTERS_SERVER | ADL_GAVRA_OFFLOAD_TUPLE_FILTERS))
    Status = _AdlGavraSetupTupleFilters(Handle, Enable);
  return Status;
}

}  // namespace

AdlStatus _AdlGavraSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (_AdlGavraType(Handle) < kFirstOffloadType) return NotSupported();
  const uint32_t Enabled = AdlGetEnabledOffloads(Handle);
  // A set whose top bit is set counts as negative and is left alone whole.
  const int32_t On = static_cast<int32_t>(Mask & ~Enabled), Off = static_cast<int32_t>(Enabled & ~Mask);
  // The two inline engines cannot work one packet together. The switch is refused before any
  // step runs: a refused mask leaves the controller as the enabled mask describes it, with no
  // link-security key programmed behind the caller's back.
  if (On > 0 && (static_cast<uint32_t>(On) & ADL_GAVRA_OFFLOAD_IPSEC) && (Mask & ADL_GAVRA_OFFLOAD_MACLOK))
    return NotSupported();
  AdlStatus Status = ADL_SUCCESS;
  if (On > 0) {
    const uint32_t Set = static_cast<uint32_t>(On);
    if (Set & ADL_GAVRA_OFFLOAD_PARAMETER) SetBits(Handle, GAVRA_TCTL, kTctlSegmentation, 0);
    SwitchReceiveChecksums(Handle, Set, true);
    if (Set & ADL_GAVRA_OFFLOAD_MACLOK) Status = _AdlGavraSetupMaclok(Handle, 0, 1);
    if (Set & ADL_GAVRA_OFFLOAD_IPSEC) Status = _AdlGavraSetupIpsec(Handle, 0, 1);
    Status = SwitchFeatures(Handle, Set, 1, Status);
  }
  if (Off > 0) {
    const uint32_t Set = static_cast<uint32_t>(Off);
    SwitchReceiveChecksums(Handle, Set, false);
    if (Set & ADL_GAVRA_OFFLOAD_MACLOK) Status = _AdlGavraSetupMaclok(Handle, 0, 0);
    if (Set & ADL_GAVRA_OFFLOAD_IPSEC) Status = _AdlGavraSetupIpsec(Handle, 0, 0);
    Status = SwitchFeatures(Handle, Set, 0, Status);
  }
  return Status;
}

AdlStatus _AdlGavraInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type < kFirstOffloadType) return AdlNotImplemented();
  uint32_t Mask = kCommonCapabilities;
  for (const CapabilityRow *Row = kCapabilities; Row->Mask != 0; ++Row)
    if (Type >= Row->FirstType && Type <= Row->LastType) Mask = Row->Mask;
  Handle->SupportedOffloads = Mask;
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetMaxIpsecSaCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  return _AdlGavraType(Handle) >= ADL_GAVRA_GVPO ? kIpsecEntries : 0;
}

uint32_t _AdlGavraGetFreeIpsecSaIndex(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, kIpsecReceiveCommand, &Value);
  return (Value >> kIpsecFreeShift) & kIpsecFreeMask;
}

bool _AdlGavraIsMacType52OrAbove61(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  const uint32_t Type = _AdlGavraType(Handle);
  return Type >= ADL_GAVRA_GVPO || Type == ADL_GAVRA_OXCLAN;
}
