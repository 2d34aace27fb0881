// The 40 GbE module's PHY registers: the controller's MDIO master for clause 22 and clause 45
// accesses, and the PHY slots that choose the clause by the PHY type of the link record.
#include "adapters/module5/quarv_operations.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"

namespace {

// Debug-print masks: kTraceRead and kTraceWrite cover argument and phase failures on the read and
// write paths, kTraceMac covers clause 22 busy timeouts, and kTracePhyType covers a PHY type that
// maps to no clause.
constexpr uint32_t kTraceRead = 0x80, kTraceWrite = 0x100, kTraceMac = 0x2, kTracePhyType = 0x800000;

// Which clause a PHY type speaks; reads and writes go the same way, so a value written lands in
// the register space it is read back from.
enum class Clause { kNone, k22, k45 };
// Types 0, 1, 17 and 18 map to clause 22; types 2 through 11 and 19 through 27 map to clause 45.
// Any other type, for example 12 or 28, gives kNone, which both dispatchers turn into
// ADL_INVALID_PARAMETER.
Clause ClauseFor(uint32_t PhyType) {
  if (PhyType == 0 || PhyType == 1 || PhyType == 17 || PhyType == 18) return Clause::k22;
  if ((PhyType >= 2 && PhyType <= 11) || (PhyType >= 19 && PhyType <= 27)) return Clause::k45;
  return Clause::kNone;
}

// Only the low byte of the function capability's mdio_port is kept before it widens back to 32
// bits, so the port limit checks compare a value of at most 255.
uint32_t MdioPort(AdlAdapterHandle *Handle) {
  return static_cast<uint8_t>(_AdlQuarvInterface(Handle)->hw.function_capabilities.mdio_port);
}

// Waits for the busy bit of the port's command register; the budget of busy reads is shared by
// the phases of one access.
bool WaitIdle(AdlAdapterHandle *Handle, uint32_t Port, uint32_t *BusyReads) {
  for (;;) {
    if ((AdlReadRegister32Value(Handle, ADL_QUARV_REG_MDIO_COMMAND + 4 * Port) & ADL_QUARV_MDIO_BUSY) == 0) return true;
    AdlOsDelayMilliseconds(ADL_QUARV_MDIO_WAIT_MS);
    // The count rises only after a delay, so a budget of N allows at most N delays in total. That
    // total covers all phases of one access, because every phase passes the same counter.
    if (++*BusyReads >= ADL_QUARV_MDIO_BUSY_READS) return false;
  }
}

// The command registers are spaced 4 bytes apart per port, so port 2's command goes to
// ADL_QUARV_REG_MDIO_COMMAND + 8. The write's own status is dropped; the following busy wait is
// the only check.
void Command(AdlAdapterHandle *Handle, uint32_t Port, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_MDIO_COMMAND + 4 * Port, Value);
}

// The value read back sits at ADL_QUARV_MDIO_READ_SHIFT in the data register; the shift and the
// cast to 16 bits keep the 16 bits starting there.
uint16_t DataRead(AdlAdapterHandle *Handle, uint32_t Port) {
  return static_cast<uint16_t>(AdlReadRegister32Value(Handle, ADL_QUARV_REG_MDIO_DATA + 4 * Port) >>
                               ADL_QUARV_MDIO_READ_SHIFT);
}

// Builds the clause 45 address phase from four parts: the register offset masked into the low
// field, the device address in the field the clause 22 paths use for the register, the port in the
// PHY-address field, and the address opcode.
uint32_t Clause45Address(uint32_t Device, uint32_t Register, uint32_t Port) {
  return (Register & ADL_QUARV_MDIO_ADDRESS_MASK) | Device << ADL_QUARV_MDIO_REGISTER_SHIFT |
         Port << ADL_QUARV_MDIO_PORT_SHIFT | ADL_QUARV_MDIO_CLAUSE45_ADDRESS;
}

// Traces the text under the PHY-type mask and reports the unknown type as an invalid parameter
// rather than as a distinct status.
AdlStatus UnidentifiedPhy(const char *Text) {
  AdlDebugPrint(kTracePhyType, "%s", Text);
  return ADL_INVALID_PARAMETER;
}

}  // namespace

// Sends one command that carries the register, the port and the read opcode, waits for the busy
// bit to clear, then reads the data register. *Value is left untouched on every failure.
AdlStatus _AdlQuarvReadPhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  const uint32_t Port = MdioPort(Handle);
  if (Port > ADL_QUARV_MDIO_LAST_PORT) {
    AdlDebugPrint(kTraceRead, "%s", "_AdlQuarvReadPhyRegisterClause22: Port number out of boundaries <0;3>");
    return ADL_INVALID_PARAMETER;
  }
  // The register is a 5-bit field: a larger one would spill into the PHY address.
  if (Value == nullptr || Register >= ADL_QUARV_MDIO_FIELD_LIMIT) return ADL_INVALID_PARAMETER;
  Command(Handle, Port,
          Register << ADL_QUARV_MDIO_REGISTER_SHIFT | Port << ADL_QUARV_MDIO_PORT_SHIFT | ADL_QUARV_MDIO_CLAUSE22_READ);
  uint32_t BusyReads = 0;
  // A busy timeout reports ADL_INVALID_PARAMETER, the same status as a bad argument.
  if (!WaitIdle(Handle, Port, &BusyReads)) {
    AdlDebugPrint(kTraceMac, "%s", "_AdlQuarvReadPhyRegisterClause22: failed to read MAC register");
    return ADL_INVALID_PARAMETER;
  }
  *Value = DataRead(Handle, Port);
  return ADL_SUCCESS;
}

// The data register is loaded before the command is issued, so the value is already in place when
// the write command starts. Value is 16 bits wide, so only the register needs a range check.
AdlStatus _AdlQuarvWritePhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  const uint32_t Port = MdioPort(Handle);
  if (Port > ADL_QUARV_MDIO_LAST_PORT) {
    AdlDebugPrint(kTraceWrite, "%s", "_AdlQuarvWritePhyRegisterClause22: Port number out of boundaries <0;3>");
    return ADL_INVALID_PARAMETER;
  }
  if (Register >= ADL_QUARV_MDIO_FIELD_LIMIT) return ADL_INVALID_PARAMETER;
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_MDIO_DATA + 4 * Port, Value);
  Command(Handle, Port,
          Register << ADL_QUARV_MDIO_REGISTER_SHIFT | Port << ADL_QUARV_MDIO_PORT_SHIFT | ADL_QUARV_MDIO_CLAUSE22_WRITE);
  uint32_t BusyReads = 0;
  if (!WaitIdle(Handle, Port, &BusyReads)) {
    AdlDebugPrint(kTraceMac, "%s", "_AdlQuarvWritePhyRegisterClause22: failed to read MAC register");
    return ADL_INVALID_PARAMETER;
  }
  return ADL_SUCCESS;
}

// Clause 45 takes two phases. The address command selects device and register, then a read command
// names only the device. Both phases draw on one busy budget, so time spent in the first phase
// shortens the second.
AdlStatus _AdlQuarvReadPhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                           uint16_t *Value) {
  if (Register >= ADL_QUARV_MDIO_FIELD_LIMIT || Device >= ADL_QUARV_MDIO_FIELD_LIMIT) {
    AdlDebugPrint(kTraceRead, "%s", "_AdlQuarvReadPhyRegisterClause45: Register out of boundaries\n");
    return ADL_INVALID_PARAMETER;
  }
  // Value is checked only after the register and device range checks, so a bad range is traced
  // even when Value is null.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Port = MdioPort(Handle);
  uint32_t BusyReads = 0;
  // No port range check is made on the clause 45 paths; the port goes straight into the command
  // word.
  Command(Handle, Port, Clause45Address(Device, Register, Port));
  if (!WaitIdle(Handle, Port, &BusyReads)) {
    AdlDebugPrint(kTraceRead, "%s", "Failed to execute clause 45 'address' command");
    return ADL_INVALID_PARAMETER;
  }
  Command(Handle, Port,
          Device << ADL_QUARV_MDIO_REGISTER_SHIFT | Port << ADL_QUARV_MDIO_PORT_SHIFT | ADL_QUARV_MDIO_CLAUSE45_READ);
  const bool Done = WaitIdle(Handle, Port, &BusyReads);
  // A read phase that times out still hands over what the data register holds.
  *Value = DataRead(Handle, Port);
  AdlDebugPrint(kTraceRead, "_AdlQuarvReadPhyRegisterClause45 returned value %d.\n", *Value);
  // A timed-out read phase still writes *Value; only the returned status shows that the value may
  // be stale.
  return Done ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}

// The same address phase as the read comes first, then the data register is loaded, and then the
// write command names the device. A timeout in either wait gives ADL_INVALID_PARAMETER.
AdlStatus _AdlQuarvWritePhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value) {
  // A device address beyond its 5 bits would reach the PHY-address field: another port's PHY.
  if (Register >= ADL_QUARV_MDIO_FIELD_LIMIT || Device >= ADL_QUARV_MDIO_FIELD_LIMIT) {
    AdlDebugPrint(kTraceWrite, "%s", "_AdlQuarvWritePhyRegisterClause45: Register out of boundaries\n");
    return ADL_INVALID_PARAMETER;
  }
  const uint32_t Port = MdioPort(Handle);
  uint32_t BusyReads = 0;
  Command(Handle, Port, Clause45Address(Device, Register, Port));
  if (!WaitIdle(Handle, Port, &BusyReads)) {
    AdlDebugPrint(kTraceWrite, "%s", "Failed to execute clause 45 'address' command");
    return ADL_INVALID_PARAMETER;
  }
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_MDIO_DATA + 4 * Port, Value);
  Command(Handle, Port,
          Device << ADL_QUARV_MDIO_REGISTER_SHIFT | Port << ADL_QUARV_MDIO_PORT_SHIFT | ADL_QUARV_MDIO_CLAUSE45_WRITE);
  return WaitIdle(Handle, Port, &BusyReads) ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}

// Page is used only as the clause 45 device address; a clause 22 PHY ignores it. The clause is
// chosen anew on every call from the cached link status, so a change of phy_type switches the
// path.
AdlStatus _AdlQuarvReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  switch (ClauseFor(Q->hw.link_status.phy_type)) {
    case Clause::k22: return _AdlQuarvReadPhyRegisterClause22(Handle, Register, Value);
    case Clause::k45: return _AdlQuarvReadPhyRegisterClause45(Handle, Page, Register, Value);
    default: return UnidentifiedPhy("_AdlQuarvReadPhyRegister16Ex: unidentified phy type.\n");
  }
}

AdlStatus _AdlQuarvWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  switch (ClauseFor(Q->hw.link_status.phy_type)) {
    case Clause::k22: return _AdlQuarvWritePhyRegisterClause22(Handle, Register, Value);
    case Clause::k45: return _AdlQuarvWritePhyRegisterClause45(Handle, Page, Register, Value);
    default: return UnidentifiedPhy("_AdlQuarvWritePhyRegister16Ex: unidentified phy type.\n");
  }
}

// The Ex entry with ADL_QUARV_PHY_DEFAULT_PAGE as the page; for a clause 45 PHY that page becomes
// the device address.
AdlStatus _AdlQuarvReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  return _AdlQuarvReadPhyRegister16Ex(Handle, ADL_QUARV_PHY_DEFAULT_PAGE, Register, Value);
}

AdlStatus _AdlQuarvWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  return _AdlQuarvWritePhyRegister16Ex(Handle, ADL_QUARV_PHY_DEFAULT_PAGE, Register, Value);
}

// Returns the phy_id cached in hw, with no MDIO access.
AdlStatus _AdlQuarvGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (PhyId == nullptr) return ADL_INVALID_PARAMETER;
  *PhyId = Q->hw.phy_id;
  return ADL_SUCCESS;
}
