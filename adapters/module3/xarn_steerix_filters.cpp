// The 10 GbE module's Steerix set-up: the handle's flow-steering filter set turned into flow
// inputs for the second-generation controller code, which starts the table in perfect-match or
// signature mode and adds or removes each entry's filter.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_steerix.h"
#include "src/adldebug.h"
#include "src/devicegen_i.h"
#include "src/pool_steering_settings.h"

namespace {

// Where the module finds its fields in a 48-byte filter entry.
constexpr size_t kFirstAddress = 16, kSecondAddress = 32, kFirstPort = 36, kSecondPort = 38, kFlex = 40;
constexpr size_t kKind = 43, kQueue = 44, kAction = 46;
// The set's bytes after the entry pointer.
constexpr size_t kPerfectMode = 0, kReinitialise = 1;

constexpr uint8_t kActionAdd = 0, kActionRemove = 1;
// Flow types by entry kind: TCP, UDP, SCTP.
constexpr uint8_t kFlowTypes[] = {XARN_STRX_FLOW_TCP, XARN_STRX_FLOW_UDP, XARN_STRX_FLOW_SCTP};
constexpr uint32_t kAllocation = 3;

AdlStatus InitializationFailed() { return _AdlXarnError(ADL_ERROR_INITIALIZATION_FAILED, "Initialization Failed"); }

template <typename T>
T Field(const AdlSteerixFilterEntry &Entry, size_t Offset) {
  T Value;
  std::memcpy(&Value, reinterpret_cast<const uint8_t *>(&Entry) + Offset, sizeof(Value));
  return Value;
}

// Perfect filters match on everything but the pool, the VLAN and the bucket hash.
void PerfectMask(xarn_strx_input *Mask) {
  std::memset(Mask, 0xFF, sizeof(*Mask));
  Mask->pool = 0;
  Mask->vlan = 0;
  Mask->bucket_hash = 0;
}

// Rewrites every field an entry gives; the rest of the input stays as the last entry left it.
void FillInput(xarn_strx_input *Input, const AdlSteerixFilterEntry &Entry) {
  const uint8_t Kind = Field<uint8_t>(Entry, kKind);
  Input->pool = 0;
  Input->flow_type = Kind < sizeof(kFlowTypes) ? kFlowTypes[Kind] : XARN_STRX_FLOW_OTHER;
  Input->vlan = 0;
  Input->second_address[0] = __builtin_bswap32(Field<uint32_t>(Entry, kSecondAddress));
  Input->first_address[0] = __builtin_bswap32(Field<uint32_t>(Entry, kFirstAddress));
  Input->first_port = __builtin_bswap16(Field<uint16_t>(Entry, kFirstPort));
  Input->second_port = __builtin_bswap16(Field<uint16_t>(Entry, kSecondPort));
  Input->flex = __builtin_bswap16(Field<uint16_t>(Entry, kFlex));
}

void RemoveFilter(xarn_hw *Hw, xarn_strx_input *Input, const xarn_strx_input *Mask, bool Perfect, uint16_t SoftId) {
  uint32_t Hash;
  if (Perfect) {
    xarn_strx_masked_bucket_hash_xvbe(Input, Mask);
    Hash = uint32_t{SoftId} << 16 | Input->bucket_hash;
  } else {
    Hash = xarn_strx_compute_signature_hash_xvbe(xarn_strx_input_word(Input, 0), xarn_strx_common_word(Input));
  }
  xarn_write_reg(Hw, XARN_STRX_HASH, Hash);
  xarn_write_reg(Hw, XARN_STRX_COMMAND, XARN_STRX_CMD_REMOVE);
}

}  // namespace

AdlStatus _AdlXarnSetupSteerixFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "In function _AdlXarnSetupSteerixFilters\n");
  xarn_hw *Hw = _AdlXarnHw(Handle);
  const AdlSteerixFilterSet &Set = Handle->SteerixFilterSet;
  if (Enable == 1 && Set.Filters != nullptr) {
    xarn_strx_input Input, Mask;
    std::memset(&Input, 0, sizeof(Input));
    PerfectMask(&Mask);
    const bool Perfect = Set.Settings[kPerfectMode] == 1;
    if (Set.Settings[kReinitialise] == 1) (void)xarn_reinit_strx_tables_xvbe(Hw);
    if (Perfect) {
      (void)xarn_init_strx_perfect_xvbe(Hw, kAllocation);
    } else {
      (void)xarn_init_strx_signature_xvbe(Hw, kAllocation);
    }
    const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_FILTER_TYPE_FLOW_STEERING);
    for (uint32_t Index = 0; Index < Count; ++Index) {
      const AdlSteerixFilterEntry &Entry = Set.Filters[Index];
      FillInput(&Input, Entry);
      const uint8_t Action = Field<uint8_t>(Entry, kAction);
      const uint8_t Queue = Field<uint8_t>(Entry, kQueue);
      const uint16_t SoftId = static_cast<uint16_t>(Index);
      if (Action == kActionAdd && Field<uint32_t>(Entry, kFirstAddress) != 0) {
        // A refused filter is traced by the controller code; the others still go in.
        if (Perfect) {
          (void)xarn_strx_add_perfect_filter_xvbe(Hw, &Input, &Mask, SoftId, Queue);
        } else {
          (void)xarn_strx_add_signature_filter_xvbe(Hw, xarn_strx_input_word(&Input, 0), xarn_strx_common_word(&Input), Queue);
        }
      } else if (Action == kActionRemove) {
        RemoveFilter(Hw, &Input, &Mask, Perfect, SoftId);
      }
    }
    return ADL_SUCCESS;
  }
  if (Enable != 0) return InitializationFailed();
  (void)xarn_reinit_strx_tables_xvbe(Hw);
  return ADL_SUCCESS;
}
