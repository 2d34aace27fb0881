// The gigabit receive-address entries: an address is written by the controller code, read back
// with its pool and valid flag from the entry's two registers.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_statistics.h"
#include "controller/gavra/gavra_api.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"

namespace {

// Entries 0-15 lie at 0x5400 + 8 n; the entries above continue in a second table that starts at
// 0x54E0 for entry 16.
constexpr uint32_t kLowTableLast = 15, kSecondTable = 0x5460;
constexpr uint32_t kHighWordOffset = 4;
constexpr uint32_t kPoolShift = 18, kPoolMask = 0xFF;
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint32_t kLastFieldPoolType = 61;  // above it the pool field holds one bit per pool
constexpr uint32_t kMacAddressBytes = 6;
// The slot answers 1 for a read entry as for an index out of range; callers take the outputs.
constexpr AdlStatus kEntryRead = 1;

uint32_t EntryRegister(uint32_t Index) { return (Index <= kLowTableLast ? ADL_GAVRA_RAL0 : kSecondTable) + 8 * Index; }

}  // namespace

AdlStatus _AdlGavraSetReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Index) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  uint8_t Address[kMacAddressBytes];
  std::memcpy(Address, MacAddress, sizeof(Address));
  gavra_rar_set(_AdlGavraHw(Handle), Address, Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetReceiveAddress(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *MacAddress, uint64_t *Pool,
                                     uint8_t *Valid) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr || Index >= AdlGetReceiveAddressCount(Handle)) return ADL_INVALID_PARAMETER;
  uint32_t Low = 0, High = 0;
  (void)AdlReadMacRegister32(Handle, EntryRegister(Index), &Low);
  (void)AdlReadMacRegister32(Handle, EntryRegister(Index) + kHighWordOffset, &High);
  for (uint32_t Byte = 0; Byte < 4; ++Byte) MacAddress[Byte] = static_cast<uint8_t>(Low >> (8 * Byte));
  MacAddress[4] = static_cast<uint8_t>(High);
  MacAddress[5] = static_cast<uint8_t>(High >> 8);
  const uint32_t Field = (High >> kPoolShift) & kPoolMask;
  if (Pool != nullptr) {
    if (_AdlGavraType(Handle) > kLastFieldPoolType) {
      uint64_t Highest = 0;
      for (uint32_t Bit = 0; Bit < 8; ++Bit)
        if (Field & (1u << Bit)) Highest = Bit;
      *Pool = Highest;
    } else {
      *Pool = Field;
    }
  }
  if (Valid != nullptr) *Valid = (High & kAddressValid) != 0 ? 1 : 0;
  return kEntryRead;
}
