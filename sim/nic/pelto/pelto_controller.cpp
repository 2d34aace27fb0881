/*
 * Models the fast-Ethernet controller of each PCI function of a pelto NIC. Make checks the board
 * section, builds one Controller per function and files the PeltoBlock in a per-machine map so
 * PeltoSnapshot can find it. Each Controller adds its control-block registers to the function's
 * register file. A write to the command byte goes through CommandWritten to Take, which moves the
 * command and receive units and arms clock deadlines. On the clock, Run completes each due block:
 * Complete fetches it by bus mastering, Execute carries it out, and a transmitted frame may loop
 * through Send to Receive, which fills RFDs.
 */
#include "sim/nic/pelto/pelto_controller.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/parallel_flash.h"

namespace sim {

namespace {

// 0x00: status, status/acknowledge, command, interrupt mask.
constexpr NicField kRuStatus{"ru_status", 5, 2, NicAccess::kReadOnly};
constexpr NicField kCuStatus{"cu_status", 7, 6, NicAccess::kReadOnly};
// Set by SetCommandUnit only when the unit leaves the active state; a 1 written clears it.
constexpr NicField kCuLeftActive{"cna", 13, 13, NicAccess::kWrite1Clear};
// Set after every block that Complete finishes, including blocks that end the list or suspend.
constexpr NicField kBlockDone{"cx", 15, 15, NicAccess::kWrite1Clear};
constexpr NicField kCommand{"command", 23, 16, NicAccess::kReadWrite};
constexpr NicField kInterruptMask{"interrupt_mask", 31, 24, NicAccess::kReadWrite};
// The operand of every command: Take reads it once and gives the same value to both units.
constexpr NicField kPointer{"pointer", 31, 0, NicAccess::kReadWrite};
// PortWritten looks only at bits 3:0 of the written data.
constexpr NicField kPortValue{"port", 31, 0, NicAccess::kWriteOnly};
// 0x0C: flash control and EEPROM control.
constexpr NicField kFlashControl{"flash_control", 1, 0, NicAccess::kReadWrite};
constexpr NicField kSk{"ee_sk", 16, 16, NicAccess::kReadWrite};
constexpr NicField kCs{"ee_cs", 17, 17, NicAccess::kReadWrite};
constexpr NicField kDi{"ee_di", 18, 18, NicAccess::kReadWrite};
constexpr NicField kDo{"ee_do", 19, 19, NicAccess::kReadOnly};
// FlashWritesOpen needs bit 0 set and bit 1 clear: a value of 1 opens the write line, while 0, 2
// and 3 close it.
constexpr uint32_t kFlashWriteEnable = 0x1, kFlashWriteDisable = 0x2;
// 0x18: link change.
constexpr NicField kLinkChanged{"link_changed", 31, 31, NicAccess::kWrite1Clear};
// 0x1C: general control and status.
constexpr NicField kGeneralControl{"general_control", 7, 0, NicAccess::kReadWrite};
// Nothing sets this field, so it stays 0.
constexpr NicField kGeneralStatus{"general_status", 15, 8, NicAccess::kReadOnly};
// Bit 3 of general control; only a 0 -> 1 change is counted, by the write hook in Attach.
constexpr uint32_t kPhyResetLine = 0x08;

// Codes in port bits 3:0; PortWritten ignores every other code.
constexpr uint32_t kPortFunction = 0xF, kSoftwareReset = 0, kSelectiveReset = 2;
// The command byte: the command unit's half above the receive unit's.
constexpr unsigned kCuShift = 4;
// Take decodes the byte as (byte >> 4) & 0xF for the command unit and byte & 0x7 for the receive
// unit. For example, 0x11 starts both units, and bit 3 goes to neither.
constexpr uint32_t kCuMask = 0xF, kRuMask = 0x7;
constexpr uint32_t kCuStart = 1, kCuResume = 2, kCuLoadDumpAddress = 4, kCuLoadBase = 6, kCuDumpAndReset = 7;
constexpr uint32_t kRuStart = 1, kRuAbort = 4, kRuLoadBase = 6;

// Command blocks.
constexpr uint32_t kStatOffset = 0, kCmdOffset = 2, kLinkOffset = 4, kParameters = 8;
constexpr uint32_t kHeaderBytes = 8;
// The low three bits give the command; bits 14 and 15 decide where the unit goes after the block.
constexpr uint16_t kCmdCommand = 0x7, kCmdSuspend = 0x4000, kCmdEndOfList = 0x8000;
constexpr uint16_t kStatCompleteOk = 0xA000;
constexpr uint16_t kAddressSetup = 1, kConfigure = 2, kTransmit = 4;
constexpr uint32_t kAddressBytes = 6;
// The count byte's low six bits; for example 0x16 gives 22 bytes.
constexpr uint8_t kConfigCountMask = 0x3F;
constexpr uint32_t kByteCountOffset = 12, kFrameOffset = 16;
// Fourteen bits, so a frame or data area holds at most 16383 bytes.
constexpr uint16_t kByteCountMask = 0x3FFF;

// Receive frame descriptors.
constexpr uint32_t kRfdHeaderBytes = 16, kRfdCountOffset = 12, kRfdSizeOffset = 14, kRfdData = 16;
// ORed into the RFD's actual count: updated always, end of frame only when the whole frame fitted.
constexpr uint16_t kCountEndOfFrame = 0x8000, kCountUpdated = 0x4000;

// Configuration byte 10 bits 7:6: how the MAC loops a frame back.
constexpr uint32_t kLoopbackByte = 10;
constexpr unsigned kLoopbackShift = 6;
constexpr uint8_t kLoopbackMask = 0x3, kMacLoopback = 0x1, kExternalLoopback = 0x3;
// Bit 14 of the PHY control register, read through GigabitPhyControl.
constexpr uint16_t kPhyControlLoopback = 0x4000;

// The statistics dump: sixteen counters, then the completion word.
constexpr uint32_t kCompletionOffset = 64;
constexpr uint32_t kDumpComplete = 0xA007;

// The expansion ROM BAR (configuration dword 12) keeps what is written.
constexpr uint16_t kExpansionRomLow = 0x30, kExpansionRomHigh = 0x32;

// Offset of the PCI command word; Mastering needs bit 2 set before any host-memory access.
constexpr uint16_t kPciCommand = 0x04, kBusMaster = 0x4;

// What the board says of every function of the controller.
struct PeltoOptions {
  bool stuck = false;          // fault_command_stuck
  // 0 disables the fault, because the pre-incremented count starts at 1.
  uint64_t late_command = 0;   // fault_command_late: the Nth command written is taken late
  bool never_idle = false;     // fault_command_unit_never_idle
  bool no_dump = false;        // fault_stats_no_dump
  bool loopback_plug = false;  // loopback_plug
  uint32_t crc_errors = 0;     // crc_errors, added at every dump
};

// One function's control block and its two units.
class Controller {
 public:
  // Builds each counter's name from the section prefix. It adds three clock listeners with no
  // deadline, so they fire only once a deadline is set.
  Controller(Machine &machine, NicRegisterFile &file, NicFunction &pci, unsigned number, unsigned function,
             const std::string &section, const PeltoOptions &options, bool has_eeprom)
      : machine_(machine),
        file_(file),
        pci_(pci),
        number_(number),
        function_(function),
        options_(options),
        has_eeprom_(has_eeprom),
        commands_(section + ".cu.commands"),
        blocks_(section + ".cu.blocks"),
        address_setups_(section + ".cu.address_setups"),
        configures_(section + ".cu.configures"),
        frames_(section + ".cu.frames"),
        dma_faults_(section + ".cu.dma_faults"),
        port_resets_(section + ".port.resets"),
        phy_resets_(section + ".phy.resets"),
        tx_frames_(section + ".tx.frames"),
        rx_frames_(section + ".rx.frames"),
        rx_missed_(section + ".rx.missed"),
        ru_starts_(section + ".ru.starts"),
        dumps_(section + ".stats.dumps"),
        written_(section + ".scb.commands") {
    listener_ = machine_.clock().AddListener([this](uint64_t now) { Run(now); }, Clock::kNever);
    dump_listener_ = machine_.clock().AddListener([this](uint64_t) { Dump(); }, Clock::kNever);
    // Reads the command byte when it fires; the byte still holds the late command because
    // CommandWritten returned before Take could clear it.
    late_listener_ = machine_.clock().AddListener([this](uint64_t) { Take(status_->Get(kCommand)); }, Clock::kNever);
  }
  // Removes the listeners so the clock never calls into a destroyed controller.
  ~Controller() {
    machine_.clock().RemoveListener(listener_);
    machine_.clock().RemoveListener(dump_listener_);
    machine_.clock().RemoveListener(late_listener_);
  }
  Controller(const Controller &) = delete;
  Controller &operator=(const Controller &) = delete;

  // Adds the six registers and returns false if the file refused any of them. The status and port
  // registers act on writes, and EEPROM control both refreshes DO before a read and drives the
  // pins after a write.
  bool Attach() {
    status_ = file_.Add({"SCB", Pelto::kStatus, 0, {kRuStatus, kCuStatus, kCuLeftActive, kBlockDone, kCommand,
                                                    kInterruptMask},
                         nullptr, [this](NicRegister &r, const NicWrite &w) { CommandWritten(r, w); }});
    pointer_ = file_.Add({"GENERAL_POINTER", Pelto::kGeneralPointer, 0, {kPointer}});
    port_ = file_.Add({"PORT", Pelto::kPort, 0, {kPortValue}, nullptr,
                       [this](NicRegister &, const NicWrite &w) { PortWritten(w); }});
    eeprom_ = file_.Add({"EEPROM_FLASH_CONTROL", Pelto::kEepromControl, 0, {kFlashControl, kSk, kCs, kDi, kDo},
                         [this](NicRegister &r) { r.Set(kDo, DataOut() ? 1 : 0); },
                         [this](NicRegister &r, const NicWrite &) { DrivePins(r); }});
    general_ = file_.Add({"GENERAL_CONTROL", Pelto::kGeneralControl, 0, {kGeneralControl, kGeneralStatus}, nullptr,
                          [this](NicRegister &r, const NicWrite &w) {
                            // w.before holds the old value and r.value() the new one, so only a
                            // rising bit 3 is counted.
                            if (!(w.before & kPhyResetLine) && (r.value() & kPhyResetLine)) machine_.Count(phy_resets_);
                          }});
    // The read hook runs before the value is returned, so a read sees changes up to that moment.
    link_change_ = file_.Add({"LINK_CHANGE", Pelto::kLinkChange, 0, {kLinkChanged},
                              [this](NicRegister &r) { LatchLinkChanges(r); }});
    // A register-file reset also resets both units and everything the blocks set.
    file_.OnReset([this] { ResetUnits(); });
    return status_ && pointer_ && port_ && eeprom_ && general_ && link_change_;
  }

  PeltoState State() const { return state_; }

  // The part's write line: enable set, disable clear.
  bool FlashWritesOpen() const {
    // Before Attach there is no register, so writes stay closed.
    uint32_t control = eeprom_ ? eeprom_->Get(kFlashControl) : 0;
    return (control & kFlashWriteEnable) && !(control & kFlashWriteDisable);
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Without an EEPROM, DO reads 1.
  bool DataOut() { return has_eeprom_ ? NicEepromDataOut(machine_, number_) : true; }

  void DrivePins(NicRegister &r) {
    uint32_t pins = (r.Get(kSk) ? NicEepromPin::kSk : 0) | (r.Get(kCs) ? NicEepromPin::kCs : 0) |
                    (r.Get(kDi) ? NicEepromPin::kDi : 0);
    // Without an EEPROM the pin bits are still kept in the register but drive nothing.
    if (has_eeprom_) NicEepromDrive(machine_, number_, pins, true);
  }

  // Units idle at base 0; what the blocks set and the counters are forgotten, a dump that was
  // coming does not come.
  void ResetUnits() {
    // Empties the configuration, station address, sent frames, counters, bases and dump address.
    state_ = PeltoState();
    // The next transmit block waits its frame's wire time again.
    on_wire_ = false;
    // state_ is already zeroed, so the unit is not seen as leaving the active state and cna is not
    // set; the Run deadline is cancelled.
    SetCommandUnit(Pelto::kUnitIdle);
    SetReceiveUnit(Pelto::kReceiveIdle);
    // A dump or late command still pending is dropped.
    machine_.clock().SetDeadline(dump_listener_, Clock::kNever);
    machine_.clock().SetDeadline(late_listener_, Clock::kNever);
    // Re-drives the EEPROM pins from the register bits after the reset.
    if (eeprom_) DrivePins(*eeprom_);
  }

  // Every rise or fall of the PHY's link since the last look sets the latch.
  void LatchLinkChanges(NicRegister &r) {
    uint64_t changes = 0;
    // The PHY gives a running count of link changes. Any number of changes since the last read
    // sets the latch once, and a failed query changes nothing.
    if (!GigabitPhyLinkChanges(machine_, number_, function_, &changes) || changes == seen_link_changes_) return;
    seen_link_changes_ = changes;
    r.Set(kLinkChanged, 1);
  }

  void PortWritten(const NicWrite &w) {
    uint32_t function = w.data & kPortFunction;
    if (function != kSoftwareReset && function != kSelectiveReset) return;
    machine_.Count(port_resets_);
    if (function == kSoftwareReset) {
      // Software reset puts these four registers back to their reset values; PORT and LINK_CHANGE
      // are not in the list.
      for (NicRegister *r : {status_, pointer_, eeprom_, general_}) r->Reset();
      ResetUnits();
      return;
    }
    // Selective reset keeps the bases, counters and dump address.
    SetCommandUnit(Pelto::kUnitIdle);
    SetReceiveUnit(Pelto::kReceiveIdle);
  }

  void CommandWritten(NicRegister &r, const NicWrite &w) {
    uint32_t command = r.Get(kCommand);
    // Ignores writes whose mask misses the command byte (such as a byte write that acknowledges
    // status) and zero values. With stuck, it returns before counting or clearing, so the byte
    // keeps reading the value.
    if (!(w.mask & kCommand.Mask()) || command == 0 || options_.stuck) return;
    machine_.Count(written_);
    // Only the Nth counted command is delayed. A command written before it fires is taken at once,
    // and Take cancels the pending deadline.
    if (++written_count_ == options_.late_command) {
      machine_.clock().SetDeadline(late_listener_, Now() + Pelto::kLateCommandNs);
      return;
    }
    Take(command);
  }

  // The byte reads 0 again and the units carry the command out.
  void Take(uint32_t command) {
    // Cancelling here makes sure a delayed command is taken only once.
    machine_.clock().SetDeadline(late_listener_, Clock::kNever);
    status_->Set(kCommand, 0);
    uint32_t pointer = pointer_->value();
    switch ((command >> kCuShift) & kCuMask) {
      case 0:
        break;
      case kCuStart:
        machine_.Count(commands_);
        // Ignored while active; from idle or suspended, the unit jumps to base + pointer.
        if (state_.command_unit != Pelto::kUnitActive) Reach(state_.command_base + pointer, Now());
        break;
      case kCuResume:
        machine_.Count(commands_);
        if (state_.command_unit == Pelto::kUnitSuspended) Resume();
        break;
      case kCuLoadDumpAddress:
        machine_.Count(commands_);
        // Relative to the command base loaded beforehand.
        state_.dump_address = state_.command_base + pointer;
        break;
      case kCuLoadBase:
        machine_.Count(commands_);
        state_.command_base = pointer;
        break;
      case kCuDumpAndReset:
        machine_.Count(commands_);
        // A second dump command before the first fires moves the deadline rather than adding a
        // dump.
        if (!options_.no_dump) machine_.clock().SetDeadline(dump_listener_, Now() + Pelto::kDumpNs);
        break;
      default:
        machine_.Count(commands_);
        break;
    }
    switch (command & kRuMask) {
      case kRuStart:
        machine_.Count(ru_starts_);
        state_.receive_at = state_.receive_base + pointer;
        SetReceiveUnit(Pelto::kReceiveReady);
        break;
      case kRuAbort:
        SetReceiveUnit(Pelto::kReceiveIdle);
        break;
      case kRuLoadBase:
        state_.receive_base = pointer;
        break;
      default:
        break;
    }
  }

  void SetCommandUnit(uint32_t unit) {
    if (state_.command_unit == Pelto::kUnitActive && unit != Pelto::kUnitActive) status_->Set(kCuLeftActive, 1);
    state_.command_unit = unit;
    status_->Set(kCuStatus, unit);
    // Run is scheduled only while active, at the current block's due time.
    machine_.clock().SetDeadline(listener_, unit == Pelto::kUnitActive ? due_ns_ : Clock::kNever);
  }

  void SetReceiveUnit(uint32_t unit) {
    state_.receive_unit = unit;
    status_->Set(kRuStatus, unit);
  }

  // The unit reaches the block at `address` at time `at`; it completes kBlockNs later.
  void Reach(uint32_t address, uint64_t at) {
    current_ = address;
    // Start at t=1000 gives due 6000. Chained blocks pass the previous due time as `at`, so block
    // times add up without drift.
    due_ns_ = at + Pelto::kBlockNs;
    SetCommandUnit(Pelto::kUnitActive);
  }

  void Resume() {
    uint32_t link = 0;
    // The suspended block's Link is read now, from memory as it is at resume.
    if (!Fetch(current_ + kLinkOffset, &link, sizeof(link))) return Fault();
    Reach(state_.command_base + link, Now());
  }

  // Bus-master reads and writes of host memory.
  bool Mastering(uint64_t address, size_t length) const {
    // The PCI bus-master bit must be set and the whole range must be RAM.
    return (pci_.Get(kPciCommand, 2) & kBusMaster) && machine_.IsRam(address, length);
  }
  bool Fetch(uint64_t address, void *buffer, size_t length) {
    if (!Mastering(address, length)) return false;
    machine_.ReadPhysical(address, buffer, length);
    return true;
  }
  bool Store(uint64_t address, const void *buffer, size_t length) {
    if (!Mastering(address, length)) return false;
    machine_.WritePhysical(address, buffer, length);
    return true;
  }
  void Fault() {
    machine_.Count(dma_faults_);
    SetCommandUnit(Pelto::kUnitIdle);
  }

  // Several blocks may be due at once: with blocks every 5000 ns, a callback 12000 ns after a
  // start completes two. A transmit's wire time pushes due_ns_ out and can end the loop.
  void Run(uint64_t now) {
    while (state_.command_unit == Pelto::kUnitActive && due_ns_ <= now) Complete();
  }

  // The block the unit is on has had its time: read it as it is now and carry it out. A
  // transmit block first puts its frame on the wire, which takes the frame's time.
  void Complete() {
    uint8_t header[kHeaderBytes];
    // Every block is fetched afresh on completion, so host changes made before then take effect.
    if (!Fetch(current_, header, sizeof(header))) return Fault();
    uint16_t cmd = static_cast<uint16_t>(header[kCmdOffset] | header[kCmdOffset + 1] << 8);
    // Checked before the transmit phase, so an end-of-list transmit block never goes on the wire
    // either.
    if ((cmd & kCmdEndOfList) && options_.never_idle) return Hang();
    // A transmit completes in two passes. The first adds the wire time: a 64-byte frame adds 64 *
    // 80 = 5120 ns, so it completes 10120 ns after it was reached.
    if ((cmd & kCmdCommand) == kTransmit && !on_wire_) {
      uint16_t byte_count = 0;
      if (!Fetch(current_ + kByteCountOffset, &byte_count, sizeof(byte_count))) return Fault();
      on_wire_ = true;
      due_ns_ += static_cast<uint64_t>(byte_count & kByteCountMask) * Pelto::kWireNsPerByte;
      machine_.clock().SetDeadline(listener_, due_ns_);
      return;
    }
    on_wire_ = false;
    uint32_t link = 0;
    std::copy(header + kLinkOffset, header + kLinkOffset + sizeof(link), reinterpret_cast<uint8_t *>(&link));
    // Execute re-reads the parameters; on failure no Stat is written and the unit goes idle.
    if (!Execute(static_cast<uint16_t>(cmd & kCmdCommand))) return Fault();
    uint16_t stat = kStatCompleteOk;
    if (!Store(current_ + kStatOffset, &stat, sizeof(stat))) return Fault();
    machine_.Count(blocks_);
    status_->Set(kBlockDone, 1);
    // End of list is tested before suspend, so a block with both bits leaves the unit idle.
    if (cmd & kCmdEndOfList) return SetCommandUnit(Pelto::kUnitIdle);
    if (cmd & kCmdSuspend) return SetCommandUnit(Pelto::kUnitSuspended);
    // The next block is reached at this block's due time rather than the clock's time.
    Reach(state_.command_base + link, due_ns_);
  }

  // The unit stays active on the block it is on: only a reset puts it idle.
  void Hang() {
    // The unit stays active with no deadline, so Run is never called again until a reset moves it.
    due_ns_ = Clock::kNever;
    machine_.clock().SetDeadline(listener_, Clock::kNever);
  }

  bool Execute(uint16_t command) {
    switch (command) {
      case kAddressSetup: {
        std::vector<uint8_t> address(kAddressBytes);
        if (!Fetch(current_ + kParameters, address.data(), address.size())) return false;
        state_.station_address = address;
        machine_.Count(address_setups_);
        return true;
      }
      case kConfigure: {
        uint8_t count = 0;
        if (!Fetch(current_ + kParameters, &count, 1)) return false;
        // The bytes are read from byte 8 on, so the count byte itself is configuration[0].
        // Configuration byte 10 is block byte 18.
        std::vector<uint8_t> bytes(count & kConfigCountMask);
        if (!Fetch(current_ + kParameters, bytes.data(), bytes.size())) return false;
        state_.configuration = bytes;
        machine_.Count(configures_);
        return true;
      }
      case kTransmit: {
        uint16_t byte_count = 0;
        if (!Fetch(current_ + kByteCountOffset, &byte_count, sizeof(byte_count))) return false;
        // The frame length is read again here, so it may differ from the length that set the wire
        // time.
        std::vector<uint8_t> frame(byte_count & kByteCountMask);
        if (!Fetch(current_ + kFrameOffset, frame.data(), frame.size())) return false;
        machine_.Count(frames_);
        Send(frame);
        return true;
      }
      default:
        return true;
    }
  }

  // A frame leaves the MAC: looped back, or onto the wire.
  void Send(const std::vector<uint8_t> &frame) {
    // Every sent frame is kept until a reset empties the list.
    state_.frames.push_back(frame);
    ++state_.counters[Pelto::kCounterSent];
    machine_.Count(tx_frames_);
    uint8_t loopback = 0;
    // A configure shorter than eleven bytes leaves loopback at 00.
    if (state_.configuration.size() > kLoopbackByte)
      loopback = (state_.configuration[kLoopbackByte] >> kLoopbackShift) & kLoopbackMask;
    uint16_t phy_control = 0;
    // The PHY loop needs a successful control read, bit 14 set and MAC mode 01 or 11.
    bool phy_loopback = GigabitPhyControl(machine_, number_, function_, &phy_control) &&
                        (phy_control & kPhyControlLoopback) &&
                        (loopback == kMacLoopback || loopback == kExternalLoopback);
    // Receive runs at once, inside the completion of the transmit block.
    if (loopback == kMacLoopback || phy_loopback || options_.loopback_plug) Receive(frame);
  }

  void Miss() {
    ++state_.counters[Pelto::kCounterMissed];
    machine_.Count(rx_missed_);
  }

  // A frame arrives: it fills the RFD at hand while the unit is ready.
  void Receive(const std::vector<uint8_t> &frame) {
    if (state_.receive_unit != Pelto::kReceiveReady) return Miss();
    const uint32_t rfd = state_.receive_at;
    uint8_t header[kRfdHeaderBytes];
    // An RFD that cannot be read counts a DMA fault, stops the unit with no resources and loses
    // the frame.
    if (!Fetch(rfd, header, sizeof(header))) {
      machine_.Count(dma_faults_);
      SetReceiveUnit(Pelto::kReceiveNoResources);
      return Miss();
    }
    uint16_t cmd = 0, size = 0;
    uint32_t link = 0;
    std::memcpy(&cmd, header + kCmdOffset, sizeof(cmd));
    std::memcpy(&link, header + kLinkOffset, sizeof(link));
    std::memcpy(&size, header + kRfdSizeOffset, sizeof(size));
    // A 100-byte frame into size 64 stores 64 bytes with count 0x4040. With size 1518 it stores
    // 100 bytes with count 0xC064.
    const uint32_t stored = std::min<uint32_t>(static_cast<uint32_t>(frame.size()), size & kByteCountMask);
    const uint16_t count = static_cast<uint16_t>(stored | kCountUpdated | (stored == frame.size() ? kCountEndOfFrame : 0));
    const uint16_t stat = kStatCompleteOk;
    // Data first, then the count, with Stat written last.
    if (!Store(rfd + kRfdData, frame.data(), stored) || !Store(rfd + kRfdCountOffset, &count, sizeof(count)) ||
        !Store(rfd + kStatOffset, &stat, sizeof(stat))) {
      machine_.Count(dma_faults_);
      SetReceiveUnit(Pelto::kReceiveNoResources);
      return Miss();
    }
    ++state_.counters[Pelto::kCounterReceived];
    machine_.Count(rx_frames_);
    // The end-of-list RFD is still filled; receive_at stays on it.
    if (cmd & kCmdEndOfList) return SetReceiveUnit(Pelto::kReceiveNoResources);
    state_.receive_at = state_.receive_base + link;
  }

  // The counters go to the dump address with the completion word after them, and start again.
  void Dump() {
    machine_.clock().SetDeadline(dump_listener_, Clock::kNever);
    // The CRC errors are added before the store, so the dump includes them.
    state_.counters[Pelto::kCounterCrc] += options_.crc_errors;
    const uint32_t complete = kDumpComplete;
    // The sixteen counters take bytes 0-63, and the completion word follows at 64.
    if (!Store(state_.dump_address, state_.counters, sizeof(state_.counters)) ||
        !Store(state_.dump_address + kCompletionOffset, &complete, sizeof(complete))) {
      machine_.Count(dma_faults_);
      // On a failed store the counters are not zeroed, but the CRC errors have already been added.
      return;
    }
    std::fill(std::begin(state_.counters), std::end(state_.counters), 0u);
    machine_.Count(dumps_);
  }

  Machine &machine_;
  NicRegisterFile &file_;
  NicFunction &pci_;
  unsigned number_, function_;
  PeltoOptions options_;
  bool has_eeprom_;
  std::string commands_, blocks_, address_setups_, configures_, frames_, dma_faults_, port_resets_, phy_resets_,
      tx_frames_, rx_frames_, rx_missed_, ru_starts_, dumps_, written_;
  NicRegister *status_ = nullptr, *pointer_ = nullptr, *port_ = nullptr, *eeprom_ = nullptr, *general_ = nullptr,
              *link_change_ = nullptr;
  int listener_ = 0, dump_listener_ = 0, late_listener_ = 0;
  uint64_t written_count_ = 0;  // commands written since power-on
  PeltoState state_;
  uint32_t current_ = 0;  // the block the command unit is on
  uint64_t due_ns_ = 0;
  bool on_wire_ = false;  // the transmit block's frame is on the wire
  uint64_t seen_link_changes_ = 0;
};

class PeltoBlock;
// Keyed by machine and NIC number. Entries are added and removed only by PeltoBlock's constructor
// and destructor, which keeps the raw pointers alive.
std::map<std::pair<Machine *, unsigned>, PeltoBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, PeltoBlock *> blocks;
  return blocks;
}

class PeltoBlock : public NicBlock {
 public:
  PeltoBlock(Machine &machine, unsigned number) : machine_(machine), number_(number) {
    Blocks()[{&machine_, number_}] = this;
  }
  ~PeltoBlock() override {
    // The gate is dropped first, so the flash stops calling into controllers about to be
    // destroyed.
    NicParallelFlashGate(machine_, number_, nullptr);
    Blocks().erase({&machine_, number_});
  }

  // Indexed by function number, as PeltoSnapshot expects.
  std::vector<std::unique_ptr<Controller>> controllers;

 private:
  Machine &machine_;
  unsigned number_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Another family returns null and leaves error unset. The checks below return null with an error
  // set.
  if (c.board.Text(c.section, "family") != "pelto") return nullptr;
  std::string head = "[" + c.section + "] family = pelto ";
  if (c.board.Number(c.section, "msix_bar") != 0) {
    *error = c.board.Where(c.section, "msix_bar") + head + "has no MSI-X table: set msix_bar = 0";
    return nullptr;
  }
  uint32_t words = 0;
  bool microwire = false;
  bool has_eeprom = NicEepromShape(c.machine, c.number, &words, &microwire);
  // An EEPROM is optional, but one that is present must be Microwire.
  if (has_eeprom && !microwire) {
    *error = c.board.Where(c.section, "eeprom_kind") + head + "drives a Microwire EEPROM: set eeprom_kind = microwire";
    return nullptr;
  }
  auto block = std::make_unique<PeltoBlock>(c.machine, c.number);
  PeltoOptions options;
  options.stuck = c.board.Number(c.section, "fault_command_stuck") != 0;
  options.late_command = c.board.Number(c.section, "fault_command_late");
  options.never_idle = c.board.Number(c.section, "fault_command_unit_never_idle") != 0;
  options.no_dump = c.board.Number(c.section, "fault_stats_no_dump") != 0;
  options.loopback_plug = c.board.Number(c.section, "loopback_plug") != 0;
  options.crc_errors = static_cast<uint32_t>(c.board.Number(c.section, "crc_errors"));
  // For every function the I/O BAR decodes directly, and the expansion ROM words keep what is
  // written.
  for (size_t f = 0; f < c.functions.size(); ++f) {
    c.pci[f]->DecodeIoDirectly();
    c.pci[f]->AddConfigWords({{kExpansionRomLow, 0, 0xFFFF}, {kExpansionRomHigh, 0, 0xFFFF}});
    block->controllers.push_back(std::make_unique<Controller>(c.machine, *c.functions[f], *c.pci[f], c.number,
                                                              static_cast<unsigned>(f), c.section, options, has_eeprom));
    // A refused register shows as the file's conflict, which stops the power-on.
    block->controllers.back()->Attach();
  }
  // The flash BAR is function 0's.
  Controller *first = block->controllers.front().get();
  // Captures a raw pointer to function 0's controller; the block's destructor removes the gate
  // before the controller goes.
  NicParallelFlashGate(c.machine, c.number, [first] { return first->FlashWritesOpen(); });
  return block;
}

// Registers the maker with its board keys and their defaults of 0.
NicBlockRegistration registration({
    "nic-pelto",
    20,
    {{"fault_command_stuck", BoardKeyKind::kNumber, "0",
      "family = pelto: 1 the command byte is never taken (it keeps reading what was written)"},
     {"fault_command_late", BoardKeyKind::kNumber, "0",
      "family = pelto: N > 0 the Nth command written is taken only kLateCommandNs later"},
     {"fault_command_unit_never_idle", BoardKeyKind::kNumber, "0",
      "family = pelto: 1 the command unit never completes a block that ends the list (it stays active)"},
     {"fault_stats_no_dump", BoardKeyKind::kNumber, "0", "family = pelto: 1 a statistics dump never happens"},
     {"crc_errors", BoardKeyKind::kNumber, "0", "family = pelto: CRC errors added to the counter at every dump"}},
    Make,
});

}  // namespace

// Copies the function's current state; returns false when no pelto block exists for the NIC or the
// function is out of range.
bool PeltoSnapshot(Machine &machine, unsigned number, unsigned function, PeltoState *state) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end() || function >= block->second->controllers.size()) return false;
  *state = block->second->controllers[function]->State();
  return true;
}

}  // namespace sim
