/*
 * Drives the module's PHY through one indirect MDIO frame register: it builds clause-22 and
 * clause-45 frames, waits on the done bit of the MDIO status register, and runs table-driven write
 * sequences for firmware start and resets. The PHY type and MDIO address come from EEPROM section
 * 2 on first use, and every slot operation identifies lazily and then picks clause 22 or 45 from
 * Clause22Phy. All state lives in the port's interface record: PhyType, PhyAddress, Clause22Phy,
 * PhyId and PhyLoopbackEngaged, which the link code sets before asking for a type-9 reset.
 * _AdlSepraResetPhy chooses by type between the 10G firmware start with heartbeat and status
 * polling, the type-9 reset table and the clause-22 1 Gb/s set-up.
 */
#include "adapters/module4/sepra_phy.h"

#include "adapters/module4/sepra_flash.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// A clause-22 frame has no done bit: the module gives it this long on the wire.
constexpr uint32_t kClause22FrameMs = 3;
// A clause-45 frame waits up to 1000 status reads 1 us apart, about 1 ms plus read time, before it
// times out.
constexpr uint32_t kDoneReads = 1000;
constexpr uint32_t kDoneReadGapUs = 1;

// Each port's PHY type and address is one byte of a shared EEPROM word.
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kByteMask = 0xFF;

// The PHY firmware: heartbeat sampling, the start-up wait and its checks.
constexpr uint32_t kHeartbeatGapMs = 10;
// 10G start: 690 ms after the table, then up to 10 heartbeat checks 1 ms apart; each check itself
// spends 10 ms, so the worst case is about 690 + 10 × 11 = 800 ms.
constexpr uint32_t kFirmwareBootMs = 690;
constexpr uint32_t kFirmwareChecks = 10;
constexpr uint32_t kFirmwareCheckGapMs = 1;
// The status poll gives up after 600 reads 10 ms apart, about 6 s.
constexpr uint32_t kStatusPolls = 600;
constexpr uint32_t kStatusPollGapMs = 10;
constexpr uint32_t kType9SettleMs = 10;
// Type 9 checks the heartbeat up to 11 times with 100 ms after each failed check.
constexpr uint32_t kType9Checks = 11;
constexpr uint32_t kType9CheckGapMs = 100;

// The firmware's kick when its status first reads 0.
constexpr uint32_t kFirmwareKick = 0xE854;
// Written to the same register in this order, first then second.
constexpr uint16_t kFirmwareKickFirst = 0xC0, kFirmwareKickSecond = 0x40;

// Which PHY register a sequence step writes: device n of the port's PHY (32 * port + n) or, for
// the status poll's follow-up, device n without the port bits.
struct PhyWrite {
  // A clause-45 device number, or kSequenceEnd to end the table.
  uint32_t Device;
  uint32_t Register;
  // Value to write, or kTypeDependent to take it from kFirmwareTypeValues.
  uint16_t Value;
};
// Ends both kinds of table: a PhyWrite row by its Device, a TypeValues row by its Register.
constexpr uint32_t kSequenceEnd = 0xFFFFFFFF;
// Rows whose value depends on the PHY type.
constexpr uint16_t kTypeDependent = 0xFFFF;

// The firmware start, steps 1 to 14; three rows take their value from the type.
constexpr uint32_t kFwControl = 0xC300;
constexpr uint16_t kFwHold = 0, kFwRun = 2;
// Written with port bits, so every device here is the port's own.
constexpr PhyWrite kFirmwareStart[] = {
    {ADL_SEPRA_MMD_PMA, 0x0000, 0x8000},         {ADL_SEPRA_MMD_PMA, kFwControl, kFwHold},
    {ADL_SEPRA_MMD_PMA, 0xC316, 10},             {ADL_SEPRA_MMD_PMA, 0xC318, 0x52},
    {ADL_SEPRA_MMD_PMA, 0xC302, kTypeDependent}, {ADL_SEPRA_MMD_PMA, 0xC319, kTypeDependent},
    {ADL_SEPRA_MMD_PCS, 0x27, kTypeDependent},   {ADL_SEPRA_MMD_PMA, 0xC31A, 0x98},
    {ADL_SEPRA_MMD_PCS, 0x26, 0xE00},            {ADL_SEPRA_MMD_PMA, 0xD006, 7},
    {ADL_SEPRA_MMD_PMA, 0xD007, 10},             {ADL_SEPRA_MMD_PMA, 0xD008, 9},
    {ADL_SEPRA_MMD_PCS, 0x28, 0xA528},           {ADL_SEPRA_MMD_PMA, kFwControl, kFwRun},
    {kSequenceEnd, 0, 0},
};
// For a kTypeDependent row, the row with the same register gives the value: Types4And8 for types 4
// and 8, Others for every other type.
struct TypeValues {
  uint32_t Register;
  uint16_t Types4And8;
  uint16_t Others;
};
// For example the 0xC302 row writes 0xC on type 4 and 4 on type 9.
constexpr TypeValues kFirmwareTypeValues[] = {
    {0xC302, 0xC, 4}, {0xC319, 8, 0x38}, {0x27, 1, 0x13}, {kSequenceEnd, 0, 0},
};

// After the firmware reports started: device 1 without the port bits.
constexpr PhyWrite kStartedSetup[] = {
    {ADL_SEPRA_MMD_PMA, 0xD003, 0},    {ADL_SEPRA_MMD_PMA, 0xF00D, 0xFE}, {ADL_SEPRA_MMD_PMA, 0xF00E, 0x32},
    {ADL_SEPRA_MMD_PMA, 0xF00F, 2},    {ADL_SEPRA_MMD_PMA, 0xC314, 0x63}, {kSequenceEnd, 0, 0},
};

// The type-9 reset; D3.0x26 takes kType9LoopbackValue while PHY loopback is engaged.
constexpr uint32_t kType9Loopback = 0x26;
constexpr uint16_t kType9LoopbackValue = 0xE03;
// Run with port bits by ResetType9; the 3.0x26 row is the one WriteSequence can swap while
// loopback is engaged.
constexpr PhyWrite kType9Reset[] = {
    {ADL_SEPRA_MMD_PMA, 0x0000, 0x8000}, {ADL_SEPRA_MMD_PMA, kFwControl, kFwHold},
    {ADL_SEPRA_MMD_PMA, 0xC302, 0xC},    {ADL_SEPRA_MMD_PMA, 0xC316, 10},
    {ADL_SEPRA_MMD_PMA, 0xC318, 0x52},   {ADL_SEPRA_MMD_PMA, 0xC31A, 0x80},
    {ADL_SEPRA_MMD_PCS, kType9Loopback, 0xE00},
    {ADL_SEPRA_MMD_PMA, 0xC319, 0x10},   {ADL_SEPRA_MMD_PCS, 0x27, 0x13},
    {ADL_SEPRA_MMD_PMA, 0xD006, 7},      {ADL_SEPRA_MMD_PMA, 0xD007, 10},
    {ADL_SEPRA_MMD_PMA, 0xD008, 9},      {ADL_SEPRA_MMD_PCS, 0x28, 0xA528},
    {ADL_SEPRA_MMD_PCS, 0x22, 0x406D},   {ADL_SEPRA_MMD_PCS, 0x23, 0x20},
    {ADL_SEPRA_MMD_PMA, kFwControl, kFwRun},
    {ADL_SEPRA_MMD_PMA, 0xD006, 0xB},    {ADL_SEPRA_MMD_PMA, 0xD007, 3},
    {ADL_SEPRA_MMD_PMA, 0xD008, 4},      {kSequenceEnd, 0, 0},
};

// The 1 Gb/s PHY's clause-22 registers and values.
constexpr uint32_t kC22Control = 0, kC22Status = 1, kC22Advertise = 4, kC22GigControl = 9, kC22Register23 = 23,
                   kC22Interrupt = 25, kC22Vendor30 = 30;
// Keep masks preserve the bits they name and Set values are ORed in after; RewriteC22 and
// _AdlSepraSetPhyControl apply them.
constexpr uint16_t kC22Reset = 0x8000, kC22Register23Value = 0xB000, kC22ControlKeep = 0xBFFF,
                   kC22ControlSet = 0x1140, kC22InterruptValue = 0xFFEE, kC22AdvertiseKeep = 0x3C1F,
                   kC22AdvertiseSet = 0xC000, kC22GigKeep = 0xFEFF;
// The reset polls have no delay of their own; each clause-22 read waits 3 ms, so 100 polls take
// about 300 ms.
constexpr uint32_t kC22ResetPolls = 100;

// Interface mode of the port block: the bits the PHY set-up replaces, and its two values.
constexpr uint32_t kInterfaceModeMask = 0x1C;
constexpr uint32_t kInterfaceMode10g = 0x15;
constexpr uint32_t kInterfaceMode1g = 0x4;

// Status of a frame whose done bit never came and of a clause-22 reset that never finished.
AdlStatus Timeout() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_QUEUE_TIMEOUT, "Timeout Error"); }
// Status of a PHY start or reset that did not report started or show a heartbeat.
AdlStatus InitializationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
}

ADL_SEPRA_ADAPTER_INTERFACE *Phy(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle); }

bool IsTypes4And8(uint32_t Type) { return Type == ADL_SEPRA_PHY_TYPE_4 || Type == ADL_SEPRA_PHY_TYPE_8; }

// Field is the register for a clause-22 frame and the device for a clause-45 one; Data is the
// value to write, or the register number in a clause-45 address frame. The address comes from the
// interface record, so identification must have run.
uint32_t MdioFrame(AdlAdapterHandle *Handle, uint32_t Operation, uint32_t Field, uint32_t Data) {
  return Operation | Phy(Handle)->PhyAddress << ADL_SEPRA_MDIO_ADDRESS_SHIFT | Field << ADL_SEPRA_MDIO_REGISTER_SHIFT |
         ADL_SEPRA_MDIO_TURNAROUND | Data;
}

void SendFrame(AdlAdapterHandle *Handle, uint32_t Frame) {
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_MDIO_FRAME, Frame);
}

// Read data sits in the low bits of the frame register after the PHY answers.
uint16_t FrameData(AdlAdapterHandle *Handle) {
  uint32_t Frame = 0;
  (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_MDIO_FRAME, &Frame);
  return static_cast<uint16_t>(Frame & ADL_SEPRA_MDIO_DATA_MASK);
}

// Runs a write table: each row's device as given (PortBits false) or as device n of the port's
// PHY. The sequences do not look at the writes' results.
void WriteSequence(AdlAdapterHandle *Handle, const PhyWrite *Table, bool PortBits) {
  // Type and loopback substitutions are worked out per row, so the interface fields are read when
  // the table runs, not when it is built.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = Phy(Handle);
  for (const PhyWrite *Row = Table; Row->Device != kSequenceEnd; ++Row) {
    uint16_t Value = Row->Value;
    // A dependent row whose register has no TypeValues row would keep 0xFFFF as its value.
    if (Value == kTypeDependent) {
      for (const TypeValues *T = kFirmwareTypeValues; T->Register != kSequenceEnd; ++T)
        if (T->Register == Row->Register) Value = IsTypes4And8(Interface->PhyType) ? T->Types4And8 : T->Others;
    }
    // The table is told apart by pointer, so only kType9Reset gets the loopback value, never
    // kFirmwareStart's own 0x26 row.
    if (Row->Register == kType9Loopback && Table == kType9Reset && Interface->PhyLoopbackEngaged != 0) {
      Value = kType9LoopbackValue;
    }
    // With port bits each device becomes stride × port + device through _AdlSepraPortDevice.
    const uint32_t Device = PortBits ? _AdlSepraPortDevice(Handle, Row->Device) : Row->Device;
    (void)AdlWritePhyRegister16Ex(Handle, Device, Row->Register, Value);
  }
}

// Failures are ignored; Value starts at 0, so a read that stores nothing yields 0.
uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Device, Register, &Value);
  return Value;
}

// Through the library's ReadPhyRegister16: clause 22, or device 1 of a clause-45 PHY.
uint16_t ReadRegister16(AdlAdapterHandle *Handle, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16(Handle, Register, &Value);
  return Value;
}

// Read-modify-write of the port's own interface-mode word, located by the port stride.
void SetInterfaceMode(AdlAdapterHandle *Handle, uint32_t Mode) {
  const uint32_t Register =
      ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * _AdlSepraPort(Handle) + ADL_SEPRA_PORT_INTERFACE_MODE;
  uint32_t Value = 0;
  (void)AdlReadIndirectRegister(Handle, Register, &Value);
  (void)AdlWriteIndirectRegister(Handle, Register, (Value & ~kInterfaceModeMask) | Mode);
}

// Read, write, read of a clause-22 register, as the 1 Gb/s set-up does it.
void RewriteC22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Keep, uint16_t Set) {
  // The trailing read's value is dropped; only the frames themselves matter.
  const uint16_t Value = ReadRegister16(Handle, Register);
  (void)AdlWritePhyRegister16(Handle, Register, static_cast<uint16_t>((Value & Keep) | Set));
  (void)ReadRegister16(Handle, Register);
}

// Polls the firmware status until it reports started; a first 0 gets the firmware's kick.
AdlStatus PollFirmwareStatus(AdlAdapterHandle *Handle) {
  // The first poll that reads 0 kicks the firmware and moves on without waiting; every later poll
  // waits 10 ms when not yet started. After all 600 polls the result is InitializationFailed.
  AdlStatus Status = InitializationFailed();
  for (uint32_t Poll = 0; Poll < kStatusPolls; ++Poll) {
    // The PCS device without the port bits, unlike the heartbeat and link checks.
    const uint16_t Value = ReadPhy(Handle, ADL_SEPRA_MMD_PCS, ADL_SEPRA_PHY_FW_STATUS);
    if (Poll == 0 && Value == 0) {
      (void)AdlWritePhyRegister16Ex(Handle, ADL_SEPRA_MMD_PCS, kFirmwareKick, kFirmwareKickFirst);
      (void)AdlWritePhyRegister16Ex(Handle, ADL_SEPRA_MMD_PCS, kFirmwareKick, kFirmwareKickSecond);
      continue;
    }
    // Any value at or above the started code counts as started.
    if (Value >= ADL_SEPRA_PHY_FW_STARTED) return ADL_SUCCESS;
    Status = InitializationFailed();
    (void)AdlOsDelayMilliseconds(kStatusPollGapMs);
  }
  return Status;
}

AdlStatus ResetType9(AdlAdapterHandle *Handle) {
  // The heartbeat check spends 10 ms itself, so eleven failures take about 11 × 110 ms plus the
  // settle wait.
  WriteSequence(Handle, kType9Reset, true);
  (void)AdlOsDelayMilliseconds(kType9SettleMs);
  for (uint32_t Check = 1;; ++Check) {
    if (_AdlSepraCheckPhyFwHeartbeat(Handle)) return ADL_SUCCESS;
    (void)AdlOsDelayMilliseconds(kType9CheckGapMs);
    // The check count is tested after the delay, so the last failed check also waits 100 ms before
    // failing.
    if (Check == kType9Checks) return InitializationFailed();
  }
}

}  // namespace

// Each port has its own bank of clause-45 device numbers, one stride apart.
uint32_t _AdlSepraPortDevice(AdlAdapterHandle *Handle, uint32_t Device) {
  return ADL_SEPRA_MMD_PORT_STRIDE * _AdlSepraPort(Handle) + Device;
}

// Identification.

AdlStatus _AdlSepraIdentifyPhy(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepraIdentifyPhy.\n");
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = Phy(Handle);
  // PhyType none means not yet identified; once set, later calls read no EEPROM.
  if (Interface->PhyType != ADL_SEPRA_PHY_TYPE_NONE) return ADL_SUCCESS;
  const uint32_t S = _AdlSepraGetEepromSectionStartOffset(Handle, ADL_SEPRA_SECTION2);
  // Ports 0 and 1 share one word of each kind, ports 2 and 3 the next; the even port takes the
  // high byte. Other ports read word S for both.
  const uint8_t Port = Interface->Port;
  // Worked example: port 3 reads word S + types + 1 and takes its low byte; port 2 reads the same
  // word and takes its high byte.
  uint32_t TypeWord = S, AddressWord = S;
  bool HighByte = false;
  if (Port < 4) {
    TypeWord = S + ADL_SEPRA_S2_PHY_TYPES + Port / 2;
    AddressWord = S + ADL_SEPRA_S2_PHY_ADDRESSES + Port / 2;
    HighByte = Port % 2 == 0;
  }
  uint16_t Types = 0, Addresses = 0;
  AdlStatus Status = AdlReadEeprom16(Handle, TypeWord, &Types);
  // An EEPROM failure leaves the interface untouched, so the next register access tries
  // identification again.
  if (Status != ADL_SUCCESS) return Status;
  Status = AdlReadEeprom16(Handle, AddressWord, &Addresses);
  if (Status != ADL_SUCCESS) return Status;
  const uint32_t Shift = HighByte ? kByteBits : 0;
  uint32_t Type = (Types >> Shift) & kByteMask;
  // Tested on the raw byte before clamping, so any byte above the maximum type still counts as a
  // 10G PHY.
  Interface->TenGigabitPhyPresent = IsTypes4And8(Type) || Type >= ADL_SEPRA_PHY_TYPE_9 ? 1 : 0;
  Interface->Clause22Phy = Type == ADL_SEPRA_PHY_TYPE_1GB || Type == ADL_SEPRA_PHY_TYPE_5 ? 1 : 0;
  // The clamp comes after both flags, so it changes only the stored type.
  if (Type > ADL_SEPRA_PHY_TYPE_MAX) Type = ADL_SEPRA_PHY_TYPE_MAX;
  Interface->PhyType = Type;
  // Same byte as the type, from the address word.
  Interface->PhyAddress = (Addresses >> Shift) & kByteMask;
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "_AdlSepraIdentifyPhy: Phy identified as PHY TYPE %d.\n",
                static_cast<int>(Interface->PhyType));
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "_AdlSepraIdentifyPhy: Phy address set to %d.\n",
                static_cast<int>(Interface->PhyAddress));
  return Status;
}

// Frames.

AdlStatus _AdlSepraReadPhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_READ, "%s", "Entering Function _AdlSepraReadPhyRegisterClause22.\n");
  // Clause 22 has no done handshake: the frame is sent, 3 ms pass, and the frame register is read
  // back, so this always returns success.
  SendFrame(Handle, MdioFrame(Handle, ADL_SEPRA_MDIO_C22_READ, Register, 0));
  (void)AdlOsDelayMilliseconds(kClause22FrameMs);
  *Value = FrameData(Handle);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraWritePhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_WRITE, "%s", "Entering Function _AdlSepraWritePhyRegisterClause22.\n");
  // Success is returned without any check that the frame completed.
  SendFrame(Handle, MdioFrame(Handle, ADL_SEPRA_MDIO_C22_WRITE, Register, Value));
  (void)AdlOsDelayMilliseconds(kClause22FrameMs);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraReadPhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                           uint16_t *Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_READ, "%s", "Entering Function _AdlSepraReadPhyRegisterClause45.\n");
  // Address frame first, then the read frame; each must show done before the next step.
  SendFrame(Handle, MdioFrame(Handle, 0, Device, Register));
  AdlStatus Status = _AdlSepraCheckPhyInterruptStatus(Handle);
  if (Status == ADL_SUCCESS) {
    SendFrame(Handle, MdioFrame(Handle, ADL_SEPRA_MDIO_C45_READ, Device, 0));
    Status = _AdlSepraCheckPhyInterruptStatus(Handle);
  }
  // Value is written only when both frames finished; a timeout leaves it unchanged.
  if (Status == ADL_SUCCESS) *Value = FrameData(Handle);
  // The value line comes after a failed frame too (it then shows what the caller's word held).
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_READ, "_AdlSepraReadPhyRegisterClause45 returned value %d.\n",
                static_cast<int>(*Value));
  return Status;
}

AdlStatus _AdlSepraWritePhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_WRITE, "%s", "Entering Function _AdlSepraWritePhyRegisterClause45.\n");
  // A failed address frame stops here, so no data frame goes out.
  SendFrame(Handle, MdioFrame(Handle, 0, Device, Register));
  AdlStatus Status = _AdlSepraCheckPhyInterruptStatus(Handle);
  if (Status != ADL_SUCCESS) return Status;
  SendFrame(Handle, MdioFrame(Handle, ADL_SEPRA_MDIO_C45_WRITE, Device, Value));
  return _AdlSepraCheckPhyInterruptStatus(Handle);
}

// The done wait succeeds only when the done bit was seen: a status that reads nonzero without
// bit 0 is not a finished frame.
AdlStatus _AdlSepraCheckPhyInterruptStatus(AdlAdapterHandle *Handle) {
  // The done bit is written back once seen, so the next frame starts from a clear status.
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepraCheckPhyInterruptStatus.\n");
  uint32_t Status = 0;
  for (uint32_t Read = 0; Read < kDoneReads; ++Read) {
    (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_MDIO_STATUS, &Status);
    if ((Status & ADL_SEPRA_MDIO_DONE) != 0) {
      (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_MDIO_STATUS, ADL_SEPRA_MDIO_DONE);
      return ADL_SUCCESS;
    }
    (void)AdlOsDelayMicroseconds(kDoneReadGapUs);
  }
  // Status holds the last read, which shows what the register held when the wait ran out.
  AdlDebugPrint(ADL_SEPRA_TRACE_PHY_TIMEOUT, "PHY Not Responding, interrupt Status = 0x%X.\n",
                static_cast<unsigned>(Status));
  return Timeout();
}

// Slot operations.

AdlStatus AdlSepraReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  // Identification failures are ignored here; a clause-45 access then goes out with whatever
  // address the record holds.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Phy(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_NONE) (void)_AdlSepraIdentifyPhy(Handle);
  if (Phy(Handle)->Clause22Phy != 0) return _AdlSepraReadPhyRegisterClause22(Handle, Register, Value);
  // The plain slot always uses device PMA on a clause-45 PHY.
  return _AdlSepraReadPhyRegisterClause45(Handle, ADL_SEPRA_MMD_PMA, Register, Value);
}

AdlStatus AdlSepraReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Unlike the plain read, this one returns the identification failure.
  if (Phy(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_NONE) {
    const AdlStatus Status = _AdlSepraIdentifyPhy(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }
  // A clause-22 PHY has no devices, so Page is ignored.
  if (Phy(Handle)->Clause22Phy != 0) return _AdlSepraReadPhyRegisterClause22(Handle, Register, Value);
  return _AdlSepraReadPhyRegisterClause45(Handle, Page, Register, Value);
}

AdlStatus AdlSepraWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  (void)AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_HARDWARE_FAILURE, "Hardware Failure");
  // As in the plain read, an identification failure is not returned.
  if (Phy(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_NONE) (void)_AdlSepraIdentifyPhy(Handle);
  if (Phy(Handle)->Clause22Phy != 0) return _AdlSepraWritePhyRegisterClause22(Handle, Register, Value);
  return _AdlSepraWritePhyRegisterClause45(Handle, ADL_SEPRA_MMD_PMA, Register, Value);
}

AdlStatus AdlSepraWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  (void)AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_HARDWARE_FAILURE, "Hardware Failure");
  if (Phy(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_NONE) (void)_AdlSepraIdentifyPhy(Handle);
  if (Phy(Handle)->Clause22Phy != 0) return _AdlSepraWritePhyRegisterClause22(Handle, Register, Value);
  return _AdlSepraWritePhyRegisterClause45(Handle, Page, Register, Value);
}

uint32_t AdlSepraGetPhyAddress(AdlAdapterHandle *Handle) { return Phy(Handle)->PhyAddress; }

// The ID is read only once it is still 0 and the type is 4 to 9; other types return whatever the
// record holds.
AdlStatus _AdlSepraGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering function _AdlSepraGetPhyId.\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || PhyId == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlSepraIdentifyPhy(Handle);
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = Phy(Handle);
  if (Interface->PhyId == 0 && Interface->PhyType >= ADL_SEPRA_PHY_TYPE_4 && Interface->PhyType <= ADL_SEPRA_PHY_TYPE_9) {
    // The high word goes in bits 16 to 31; the low word is split into its ID and revision parts by
    // two masks. Both reads go through device PMA on a clause-45 PHY.
    Interface->PhyId = uint32_t{ReadRegister16(Handle, ADL_SEPRA_PHY_ID_HIGH)} << 16;
    const uint16_t Low = ReadRegister16(Handle, ADL_SEPRA_PHY_ID_LOW);
    Interface->PhyId |= Low & ADL_SEPRA_PHY_ID_MASK;
    Interface->PhyRevision = Low & ADL_SEPRA_PHY_REVISION_MASK;
  }
  *PhyId = Interface->PhyId;
  return ADL_SUCCESS;
}

// Set-up and reset.

AdlStatus _AdlSepraInitializePhy(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepraInitializePhy.\n");
  (void)_AdlSepraIdentifyPhy(Handle);
  const uint32_t Type = Phy(Handle)->PhyType;
  // Types 4 to 9 only get the 10G interface mode here; their firmware is started by
  // _AdlSepraResetPhy.
  if (Type >= ADL_SEPRA_PHY_TYPE_4 && Type <= ADL_SEPRA_PHY_TYPE_9) {
    SetInterfaceMode(Handle, kInterfaceMode10g);
  } else if (Type == ADL_SEPRA_PHY_TYPE_1GB) {
    return _AdlSepra1gbPhyFw(Handle);
  }
  return ADL_SUCCESS;
}

// The firmware counts as running only when two reads 10 ms apart differ; two failed reads both
// give 0 and count as no heartbeat.
bool _AdlSepraCheckPhyFwHeartbeat(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepraCheckPhyFwHeartbeat.\n");
  const uint32_t Device = _AdlSepraPortDevice(Handle, ADL_SEPRA_MMD_PCS);
  const uint16_t First = ReadPhy(Handle, Device, ADL_SEPRA_PHY_FW_HEARTBEAT);
  (void)AdlOsDelayMilliseconds(kHeartbeatGapMs);
  const uint16_t Second = ReadPhy(Handle, Device, ADL_SEPRA_PHY_FW_HEARTBEAT);
  if (First == Second) return false;
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "HeartBeat found\n");
  return true;
}

AdlStatus _AdlSepra10gbPhyFw(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepra10gbPhyFw.\n");
  // With port bits, so the table drives this port's devices.
  WriteSequence(Handle, kFirmwareStart, true);
  (void)AdlOsDelayMilliseconds(kFirmwareBootMs);
  for (uint32_t Check = 0; Check < kFirmwareChecks; ++Check) {
    (void)AdlOsDelayMilliseconds(kFirmwareCheckGapMs);
    if (_AdlSepraCheckPhyFwHeartbeat(Handle)) return ADL_SUCCESS;
  }
  return InitializationFailed();
}

AdlStatus _AdlSepraResetPhyClause22(AdlAdapterHandle *Handle) {
  (void)AdlWritePhyRegister16(Handle, kC22Control, kC22Reset);
  for (uint32_t Poll = 0; Poll < kC22ResetPolls; ++Poll) {
    if ((ReadRegister16(Handle, kC22Control) & kC22Reset) == 0) return ADL_SUCCESS;
  }
  return Timeout();
}

AdlStatus _AdlSepraSetPhyControl(AdlAdapterHandle *Handle, uint8_t Mode) {
  // Only mode 0 is handled; any other mode returns not implemented without touching the PHY.
  if (Mode != 0) return AdlNotImplemented();
  const uint16_t Control = ReadRegister16(Handle, kC22Control);
  (void)AdlWritePhyRegister16(Handle, kC22Control, static_cast<uint16_t>((Control & kC22ControlKeep) | kC22ControlSet));
  (void)ReadRegister16(Handle, kC22Control);
  (void)ReadRegister16(Handle, kC22Register23);
  (void)ReadRegister16(Handle, kC22Vendor30);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepra1gbPhyFw(AdlAdapterHandle *Handle) {
  // Order matters: register 23 is written before the reset, and the control, interrupt, advertise
  // and gigabit settings follow only a reset that finished.
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Entering Function _AdlSepra1gbPhyFw.\n");
  SetInterfaceMode(Handle, kInterfaceMode1g);
  (void)ReadRegister16(Handle, kC22Status);
  (void)AdlWritePhyRegister16(Handle, kC22Register23, kC22Register23Value);
  const AdlStatus Status = _AdlSepraResetPhyClause22(Handle);
  if (Status != ADL_SUCCESS) return Status;
  (void)_AdlSepraSetPhyControl(Handle, 0);
  (void)ReadRegister16(Handle, kC22Interrupt);
  (void)AdlWritePhyRegister16(Handle, kC22Interrupt, kC22InterruptValue);
  (void)ReadRegister16(Handle, kC22Interrupt);
  // Keeps the masked advertise bits and sets the high two.
  RewriteC22(Handle, kC22Advertise, kC22AdvertiseKeep, kC22AdvertiseSet);
  // Set 0 with this keep mask only clears bit 8 of the gigabit control register.
  RewriteC22(Handle, kC22GigControl, kC22GigKeep, 0);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraResetPhy(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s", "Entering Function _AdlSepraResetPhy.\n");
  switch (Phy(Handle)->PhyType) {
    case ADL_SEPRA_PHY_TYPE_3:
    case ADL_SEPRA_PHY_TYPE_4:
    case ADL_SEPRA_PHY_TYPE_8: {
      // The firmware start runs only when no heartbeat is seen; a running firmware goes straight
      // to the status poll.
      if (!_AdlSepraCheckPhyFwHeartbeat(Handle)) {
        const AdlStatus Started = _AdlSepra10gbPhyFw(Handle);
        if (Started != ADL_SUCCESS) return Started;
      }
      const AdlStatus Status = PollFirmwareStatus(Handle);
      // The follow-up writes run without port bits and only after the firmware reports started.
      if (Status == ADL_SUCCESS) WriteSequence(Handle, kStartedSetup, false);
      return Status;
    }
    case ADL_SEPRA_PHY_TYPE_1GB:
      return _AdlSepra1gbPhyFw(Handle);
    case ADL_SEPRA_PHY_TYPE_9:
      return ResetType9(Handle);
    // Any other type needs no reset and succeeds at once.
    default:
      return ADL_SUCCESS;
  }
}
