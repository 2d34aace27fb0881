/*
 * Simulates a 10 GbE controller family as a NicBlock. Make checks the board keys and the EEPROM
 * shape, builds one TundoBlock, and attaches each PCI function as a Port with its own registers,
 * rings and packet buffer. Register reads call Settle, which finishes due MDIO frames and the
 * shared optics reset in time order, then clears timed reset bits. Register writes start resets,
 * MDIO frames and transmits. Transmit gathers descriptors into a frame; Send stores it and, under
 * MAC loopback or the loopback plug, hands it to Receive on the same port. One Optics object
 * behind MDIO serves every port, and its link changes set the link-change cause on each port.
 */
#include "sim/nic/tundo/tundo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_pci.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/parallel_flash.h"

namespace sim {

namespace {

// A whole 32-bit register kept as written, with no side effect of its own.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// CONTROL0 is split around bits 3 and 26, so those two get their own access rules while the bits
// around them stay plain storage.
constexpr NicField kControlLow{"control", 2, 0, NicAccess::kReadWrite};
constexpr NicField kLinkReset{"link_reset", 3, 3, NicAccess::kSelfClearing};
constexpr NicField kControlMiddle{"control", 25, 4, NicAccess::kReadWrite};
constexpr NicField kGlobalReset{"global_reset", 26, 26, NicAccess::kSelfClearing};
constexpr NicField kControlHigh{"control", 31, 27, NicAccess::kReadWrite};
constexpr NicField kControl1Low{"control", 12, 0, NicAccess::kReadWrite};
constexpr NicField kEepromReload{"eeprom_reset", 13, 13, NicAccess::kSelfClearing};
constexpr NicField kControl1High{"control", 31, 14, NicAccess::kReadWrite};
constexpr NicField kLinkUp{"link_up", 1, 1, NicAccess::kReadOnly};
constexpr NicField kBus{"bus", 15, 11, NicAccess::kReadOnly};
constexpr NicField kEepromPins{"pins", 2, 0, NicAccess::kReadWrite};
constexpr NicField kEepromDataOut{"data_out", 3, 3, NicAccess::kReadOnly};
// A two-bit field: only the value kFlashWritesOpen opens the parallel flash to writes.
constexpr NicField kFlashWrites{"flash_writes", 5, 4, NicAccess::kReadWrite};
constexpr uint32_t kFlashWritesOpen = 2;  // 10: the flash takes writes
constexpr NicField kUnitEnable{"enable", 1, 1, NicAccess::kReadWrite};
constexpr NicField kLinkChange{"link_status_change", 2, 2, NicAccess::kReadToClear};
// The set register's rule: a written 1 sets, a written 0 leaves; only the clear register clears.
constexpr NicField kMaskSet{"mask", 31, 0, NicAccess::kSelfClearing};
// The clear register keeps nothing; its write hook clears bits in the set register.
constexpr NicField kMaskClear{"mask_clear", 31, 0, NicAccess::kWriteOnly};
constexpr NicField kLanesAligned{"lanes_aligned", 12, 12, NicAccess::kReadOnly};
constexpr NicField kMdioRegister{"register", 15, 0, NicAccess::kReadWrite};
constexpr NicField kMdioDevice{"device", 20, 16, NicAccess::kReadWrite};
constexpr NicField kMdioPort{"port", 25, 21, NicAccess::kReadWrite};
constexpr NicField kMdioOpcode{"opcode", 27, 26, NicAccess::kReadWrite};
// Writing 1 here starts an MDIO frame; the bit then reads as busy until FinishFrame clears it.
constexpr NicField kMdioGo{"busy", 30, 30, NicAccess::kSelfClearing};
constexpr NicField kMdioWriteData{"write_data", 15, 0, NicAccess::kReadWrite};
constexpr NicField kMdioReadData{"read_data", 31, 16, NicAccess::kReadOnly};
constexpr NicField kStatistic{"count", 31, 0, NicAccess::kReadToClear};

// MDIO frame opcodes as the command register's bits 27:26 carry them; any other opcode finishes
// without effect.
constexpr uint32_t kAddressFrame = 0, kWriteFrame = 1, kReadFrame = 2;
constexpr uint32_t kOpticsPort = 0;
constexpr uint32_t kNobody = 0xFFFF;  // what a read frame to an empty port brings back
// Device 1 (PMA/PMD): register 0 bit 15 resets the optics; the vendor name from 0x803A.
constexpr uint32_t kPmaDevice = 1, kPmaControl = 0, kVendorName = 0x803A;
constexpr uint16_t kOpticsReset = 0x8000;
constexpr uint16_t kPadding = ' ';
// The valid flag in the high word of receive address entry 0.
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint64_t kNsPerMs = 1000000;
// MAC loopback needs both bits: one in CONTROL0 and one in MAC_CONTROL.
constexpr uint32_t kControlMacLoopback = 0x20, kMacControlLoopback = 0x400;
// Bit 2 of the PCI command register; without it no ring is touched.
constexpr uint32_t kBusMaster = 0x4;

// Descriptors: 16 bytes, the buffer's address first.
constexpr uint32_t kDescriptorBytes = 16, kDescriptorWord2 = 8, kDescriptorStatus = 12;
// The command word: length in bits 0 to 19, type in bits 20 to 23; only type 1 carries data.
constexpr uint32_t kTxLengthMask = 0x000FFFFF, kTxTypeShift = 20, kTxTypeMask = 0xF, kTxDataType = 1;
constexpr uint32_t kTxEndOfPacket = 0x01000000, kTxReportStatus = 0x08000000;
constexpr uint32_t kDone = 0x1, kRxEndOfPacket = 0x2;
constexpr uint32_t kRxLengthMask = 0xFFFF;
constexpr uint32_t kFrameAlignment = 16;
// The transmit region fills the packet buffer after the receive region.
constexpr uint32_t kTransmitRegion = Tundo::kPacketBuffer - Tundo::kReceiveRegion;

// The statistics registers: runs of a first offset, a count and a stride.
struct StatisticsRun {
  // Each run covers count registers spaced stride bytes apart: {0x2050, 7, 8} declares 0x2050 to
  // 0x2080.
  uint32_t first, count, stride;
};
constexpr StatisticsRun kStatistics[] = {
    {0x2000, 19, 4}, {0x2050, 7, 8}, {0x2100, 19, 4}, {0x2150, 1, 4}, {0x2170, 14, 8},
};

struct Settings {
  bool optics_link = true, loopback_plug = false;
  bool reset_stuck = false, lanes_never_align = false, mdio_stuck = false, tx_stuck = false;
  uint32_t bus = 0;
  uint8_t pcix_command = 0;
  // Link faults added to the statistics per elapsed millisecond.
  uint64_t link_fault_rate = 0;
  std::string vendor;
};

// The optics module behind the MDIO bus: clause-45 registers by device.
class Optics {
 public:
  explicit Optics(std::string vendor) : vendor_(std::move(vendor)) {}

  // After power-on every register reads 0, and each device's address pointer is back at register
  // 0.
  void PowerOn() {
    registers_.clear();
    addresses_.clear();
  }
  // An address frame only sets the device's register pointer; reads and writes never advance it.
  void Address(uint32_t device, uint32_t reg) { addresses_[device] = reg; }
  uint16_t Read(uint32_t device, bool resetting) const {
    uint32_t reg = Addressed(device);
    // Vendor registers give one character each, padded with spaces: a three-letter name reads as
    // spaces from the fourth register on.
    if (device == kPmaDevice && reg >= kVendorName && reg < kVendorName + Tundo::kVendorRegisters) {
      uint32_t i = reg - kVendorName;
      return i < vendor_.size() ? static_cast<uint8_t>(vendor_[i]) : kPadding;
    }
    auto kept = registers_.find(Key(device, reg));
    uint16_t value = kept == registers_.end() ? 0 : kept->second;
    // During a reset, bit 15 of the PMA control register reads as 1 even though it is not stored.
    if (device == kPmaDevice && reg == kPmaControl && resetting) value |= kOpticsReset;
    return value;
  }
  // True when the write asks for a reset of the optics.
  bool Write(uint32_t device, uint16_t value) {
    uint32_t reg = Addressed(device);
    // Vendor registers ignore writes.
    if (device == kPmaDevice && reg >= kVendorName && reg < kVendorName + Tundo::kVendorRegisters) return false;
    bool reset = device == kPmaDevice && reg == kPmaControl && (value & kOpticsReset);
    // The reset bit is stored cleared, so the register shows it only while the reset lasts.
    registers_[Key(device, reg)] = reset ? static_cast<uint16_t>(value & ~kOpticsReset) : value;
    return reset;
  }

 private:
  // Device in the high half and register in the low 16 bits, which is the MDIO register field's
  // width.
  static uint32_t Key(uint32_t device, uint32_t reg) { return device << 16 | reg; }
  uint32_t Addressed(uint32_t device) const {
    auto it = addresses_.find(device);
    return it == addresses_.end() ? 0 : it->second;
  }

  std::string vendor_;
  std::map<uint32_t, uint16_t> registers_;
  std::map<uint32_t, uint32_t> addresses_;
};

class TundoBlock : public NicBlock {
 public:
  TundoBlock(Machine &machine, unsigned number, const std::string &section, Settings settings)
      : machine_(machine),
        number_(number),
        settings_(std::move(settings)),
        optics_(settings_.vendor),
        mac_resets_(section + ".mac.resets"),
        optics_resets_(section + ".optics.resets"),
        mdio_reads_(section + ".mdio.reads"),
        mdio_writes_(section + ".mdio.writes"),
        tx_frames_(section + ".tx.frames"),
        rx_frames_(section + ".rx.frames"),
        rx_missed_(section + ".rx.missed") {
    // The flash hangs off function 0: its write enable opens the part to writes.
    NicParallelFlashGate(machine_, number_, [this] {
      // Flash writes are open only when function 0's EEPROM_CONTROL bits 5:4 hold binary 10; with
      // no port attached they stay closed.
      return !ports_.empty() && ports_[0]->eeprom_control->Get(kFlashWrites) == kFlashWritesOpen;
    });
  }
  // Removes the gate, so no callback refers to this block after it is gone.
  ~TundoBlock() override { NicParallelFlashGate(machine_, number_, nullptr); }

  // Ports are held by unique_ptr so each Port's address stays fixed as ports_ grows; every hook
  // captures that address. The OnReset hook runs PowerOnPort again on each reset of the register
  // file, the global reset included.
  bool Attach(NicRegisterFile &file, NicFunction &pci) {
    ports_.push_back(std::make_unique<Port>());
    Port &port = *ports_.back();
    port.file = &file;
    port.pci = &pci;
    port.packet_buffer.assign(Tundo::kPacketBuffer, 0);
    bool ok = Declare(port);
    ShapeHeader(pci);
    if (ok) PowerOnPort(port);
    file.OnReset([this, p = &port] { PowerOnPort(*p); });
    return ok;
  }

  // A reset of the board (power) also starts the optics again; a global reset of the controller
  // does not reach them.
  void Reset(ResetKind) override {
    // Only the shared optics go back to power-on here; each port's state follows its register
    // file's reset.
    optics_.PowerOn();
    optics_resetting_ = false;
  }

 private:
  struct Frame {
    bool pending = false;
    uint32_t opcode = 0, port = 0, device = 0, reg = 0;
    uint16_t data = 0;
    uint64_t done_ns = 0;
  };
  // One direction's ring registers.
  struct Ring {
    NicRegister *base_low = nullptr, *base_high = nullptr, *length = nullptr, *head = nullptr, *tail = nullptr;
    // The ring base is the high register shifted into bits 63:32, plus the low register.
    uint64_t Base() const { return uint64_t{base_high->value()} << 32 | base_low->value(); }
    // Whole 16-byte descriptors only: a length of 100 gives 6 descriptors.
    uint32_t Count() const { return length->value() / kDescriptorBytes; }
  };
  struct Port {
    NicRegisterFile *file = nullptr;
    NicFunction *pci = nullptr;
    NicRegister *control = nullptr, *status = nullptr, *cause = nullptr, *mask = nullptr, *xpcss = nullptr;
    NicRegister *mdio_command = nullptr, *mdio_data = nullptr, *eeprom_control = nullptr;
    NicRegister *receive_control = nullptr, *transmit_control = nullptr, *mac_control = nullptr;
    NicRegister *receive_page = nullptr, *transmit_page = nullptr;
    Ring rx, tx;
    uint64_t global_reset_ns = 0, link_reset_ns = 0;
    Frame frame;
    uint64_t faults_epoch_ns = 0, faults_ms = 0;  // link-fault counting since power-on
    std::vector<uint8_t> packet_buffer;
    // Offsets within each region of the packet buffer.
    uint32_t rx_fill = 0, tx_fill = 0;  // where each region's next frame goes
    std::vector<uint8_t> assembling;    // the frame of the descriptors fetched so far
    // Set once the frame being gathered passed kMaxFrame; the frame is then dropped at its end.
    bool oversize = false;
  };

  uint64_t Now() const { return machine_.clock().NowNs(); }
  // The link reads down while the optics reset, even with a link partner present.
  bool Link() const { return settings_.optics_link && !optics_resetting_; }

  bool Declare(Port &port) {
    Port *p = &port;
    NicRegisterFile &file = *port.file;
    bool ok = true;
    // Reading CONTROL0 first settles the timed bits, so the reset bits read cleared once their
    // time has passed.
    port.control = file.Add({"CONTROL0", Tundo::kControl0, 0,
                             {kControlLow, kLinkReset, kControlMiddle, kGlobalReset, kControlHigh},
                             [this, p](NicRegister &) { Settle(*p); },
                             [this, p](NicRegister &r, const NicWrite &w) { ControlWritten(*p, r, w); }});
    ok = ok && file.Add({"CONTROL1", Tundo::kControl1, 0, {kControl1Low, kEepromReload, kControl1High}, nullptr,
                         [this, p](NicRegister &r, const NicWrite &w) {
                           // A reload copies the station address from the EEPROM and clears the
                           // bit at once; other CONTROL1 bits are only stored.
                           if (!NicWrote(w, kEepromReload)) return;
                           LoadStationAddress(*p);
                           r.Set(kEepromReload, 0);
                         }});
    // The bus number bits are the reset value, so they come back after each reset.
    port.status = file.Add({"STATUS", Tundo::kStatus, kBus.Put(0, settings_.bus), {kLinkUp, kBus},
                            [this, p](NicRegister &r) {
                              Settle(*p);
                              r.Set(kLinkUp, Link() ? 1 : 0);
                            }});
    // Writes drive the shared EEPROM's pins from bits 2:0; reads take data out from the EEPROM at
    // that moment.
    port.eeprom_control =
        file.Add({"EEPROM_CONTROL", Tundo::kEepromControl, 0, {kEepromPins, kEepromDataOut, kFlashWrites},
                  [this](NicRegister &r) { r.Set(kEepromDataOut, NicEepromDataOut(machine_, number_) ? 1 : 0); },
                  [this](NicRegister &r, const NicWrite &) {
                    NicEepromDrive(machine_, number_, r.Get(kEepromPins), true);
                  }});
    port.cause = file.Add({"INTERRUPT_CAUSE", Tundo::kInterruptCause, 0, {kLinkChange},
                           [this, p](NicRegister &) { Settle(*p); }});
    port.mask = file.Add({"INTERRUPT_MASK_SET", Tundo::kInterruptMaskSet, 0, {kMaskSet}});
    // Only bits written as 1, within the write's byte mask, clear the set register's bits.
    ok = ok && file.Add({"INTERRUPT_MASK_CLEAR", Tundo::kInterruptMaskClear, 0, {kMaskClear}, nullptr,
                         [p](NicRegister &, const NicWrite &w) {
                           p->mask->Set(p->mask->value() & ~(w.data & w.mask));
                         }});
    struct Kept {
      const char *name;
      uint32_t offset, count;
    };
    // Plain storage runs of 4-byte registers; RAR takes two registers per receive address entry.
    for (Kept k : {Kept{"LOW_THRESHOLD", Tundo::kLowThreshold, 1}, Kept{"HIGH_THRESHOLD", Tundo::kHighThreshold, 1},
                   Kept{"RAR", Tundo::kReceiveAddresses, 2 * Tundo::kReceiveAddressEntries},
                   Kept{"MTA", Tundo::kMulticastTable, Tundo::kTableRegisters},
                   Kept{"VFTA", Tundo::kVlanTable, Tundo::kTableRegisters},
                   Kept{"PAUSE_TIME", Tundo::kPauseTime, 1}, Kept{"REGISTER_0020", Tundo::kRegister0020, 1}})
      ok = ok && file.Add({k.name, k.offset, 0, {kKept}, nullptr, nullptr, k.count, 4});
    port.mac_control = file.Add({"MAC_CONTROL", Tundo::kMacControl, 0, {kKept}});
    port.receive_control = file.Add({"RECEIVE_CONTROL", Tundo::kReceiveControl, 0, {kKept}});
    // Any write to TRANSMIT_CONTROL runs Transmit, so enabling the unit sends descriptors already
    // waiting.
    port.transmit_control = file.Add({"TRANSMIT_CONTROL", Tundo::kTransmitControl, 0, {kKept}, nullptr,
                                      [this, p](NicRegister &, const NicWrite &) { Transmit(*p); }});
    // The receive tail has no hook: receiving happens only when a frame is sent in loopback.
    ok = ok && DeclareRing(port.rx, file, {"RX_BASE_LOW", "RX_BASE_HIGH", "RX_LENGTH", "RX_HEAD", "RX_TAIL"},
                           Tundo::kRxBaseLow, nullptr);
    ok = ok && DeclareRing(port.tx, file, {"TX_BASE_LOW", "TX_BASE_HIGH", "TX_LENGTH", "TX_HEAD", "TX_TAIL"},
                           Tundo::kTxBaseLow, [this, p](NicRegister &, const NicWrite &) { Transmit(*p); });
    port.receive_page = file.Add({"RECEIVE_PAGE", Tundo::kReceivePage, 0, {kKept}});
    port.transmit_page = file.Add({"TRANSMIT_PAGE", Tundo::kTransmitPage, 0, {kKept}});
    // Windows show 4 KB of the packet buffer at the page chosen by the page register.
    ok = ok && file.AddWindow({"RECEIVE_WINDOW", Tundo::kReceiveWindow, Tundo::kWindowSize,
                               [p](uint32_t offset) { return WindowRead(*p, WindowByte(*p, false, offset)); },
                               [p](uint32_t offset, uint32_t data, uint32_t mask) {
                                 WindowWrite(*p, WindowByte(*p, false, offset), data, mask);
                               }});
    ok = ok && file.AddWindow({"TRANSMIT_WINDOW", Tundo::kTransmitWindow, Tundo::kWindowSize,
                               [p](uint32_t offset) { return WindowRead(*p, WindowByte(*p, true, offset)); },
                               [p](uint32_t offset, uint32_t data, uint32_t mask) {
                                 WindowWrite(*p, WindowByte(*p, true, offset), data, mask);
                               }});
    port.xpcss = file.Add({"XPCSS", Tundo::kXpcss, 0, {kLanesAligned}, [this, p](NicRegister &r) {
                             Settle(*p);
                             // The lanes align only with the link up, the link reset done, and no
                             // lane fault configured.
                             bool aligned = Link() && !p->control->Get(kLinkReset) && !settings_.lanes_never_align;
                             r.Set(kLanesAligned, aligned ? 1 : 0);
                           }});
    port.mdio_command = file.Add({"MDIO_COMMAND", Tundo::kMdioCommand, 0,
                                  {kMdioRegister, kMdioDevice, kMdioPort, kMdioOpcode, kMdioGo},
                                  [this, p](NicRegister &) { Settle(*p); },
                                  [this, p](NicRegister &r, const NicWrite &w) { MdioWritten(*p, r, w); }});
    port.mdio_data = file.Add({"MDIO_DATA", Tundo::kMdioData, 0, {kMdioWriteData, kMdioReadData},
                               [this, p](NicRegister &) { Settle(*p); }});
    // A statistics read first brings the link-fault counts up to the current time.
    for (const StatisticsRun &run : kStatistics)
      ok = ok && file.Add({"STATISTICS", run.first, 0, {kStatistic}, [this, p](NicRegister &) { CountLinkFaults(*p); },
                           nullptr, run.count, run.stride});
    // The port is usable only if every register the hooks dereference was declared.
    return ok && port.control && port.status && port.cause && port.mask && port.xpcss && port.mdio_command &&
           port.mdio_data && port.eeprom_control && port.mac_control && port.receive_control &&
           port.transmit_control && port.receive_page && port.transmit_page;
  }

  struct RingNames {
    const char *base_low, *base_high, *length, *head, *tail;
  };
  static bool DeclareRing(Ring &ring, NicRegisterFile &file, const RingNames &names, uint32_t low, NicWriteHook on_tail) {
    // base low, base high and length follow one another; head and tail follow 8 bytes apart.
    ring.base_low = file.Add({names.base_low, low, 0, {kKept}});
    ring.base_high = file.Add({names.base_high, low + 4, 0, {kKept}});
    ring.length = file.Add({names.length, low + 8, 0, {kKept}});
    ring.head = file.Add({names.head, low + 16, 0, {kKept}});
    // A write to the tail runs the on_tail hook (Transmit for the send ring).
    ring.tail = file.Add({names.tail, low + 24, 0, {kKept}, nullptr, std::move(on_tail)});
    return ring.base_low && ring.base_high && ring.length && ring.head && ring.tail;
  }

  // Configuration dword 0x39 bits 23:16 keep what is written. The header is built anew (all
  // zero, nothing writable) only at slot power; a reset of the registers leaves it.
  void ShapeHeader(NicFunction &pci) {
    pci.Set(Tundo::kPcixCommand, 1, settings_.pcix_command);
    pci.SetWritable(Tundo::kPcixCommand, 1, 0xFF);
  }

  // Power-on and global reset alike: the registers are at their power-on values already.
  void PowerOnPort(Port &port) {
    // A zero write mask means slot power rebuilt the header, so it is shaped again; a plain
    // register reset keeps the existing one.
    if (port.pci->WriteMask(Tundo::kPcixCommand, 1) == 0) ShapeHeader(*port.pci);
    port.global_reset_ns = port.link_reset_ns = 0;
    port.frame = {};
    port.rx_fill = port.tx_fill = 0;
    port.assembling.clear();
    port.oversize = false;
    // Link faults count from this moment, so a reset starts them from zero elapsed time.
    port.faults_epoch_ns = Now();
    port.faults_ms = 0;
    // The EEPROM's pins return to 0 as the register's reset value holds them.
    NicEepromDrive(machine_, number_, 0, true);
    LoadStationAddress(port);
  }

  // Any word the EEPROM cannot give leaves the RAR entry as it was.
  void LoadStationAddress(Port &port) {
    uint16_t words[3];
    for (uint32_t i = 0; i < 3; ++i)
      if (!NicEepromPeek(machine_, number_, i, &words[i])) return;
    // Words 0x1100, 0x3322 and 0x5544 give the low register 0x33221100 and the high register
    // 0x80005544.
    port.file->Find(Tundo::kReceiveAddresses)->Set(words[0] | uint32_t{words[1]} << 16);
    port.file->Find(Tundo::kReceiveAddresses + 4)->Set(words[2] | kAddressValid);
  }

  void ControlWritten(Port &port, NicRegister &r, const NicWrite &w) {
    // The file reset runs PowerOnPort, then the bit is set again to show the reset in progress
    // until kGlobalResetNs has passed. Other bits of this write do not survive the reset.
    if (NicWrote(w, kGlobalReset)) {
      machine_.Count(mac_resets_.c_str());
      port.file->Reset();
      r.Set(kGlobalReset, 1);
      port.global_reset_ns = Now() + Tundo::kGlobalResetNs;
      return;
    }
    // Only a write that sets the bit while it is clear starts the timer; writing 1 again during a
    // reset does not extend it.
    if (NicWrote(w, kLinkReset) && !kLinkReset.Get(w.before)) port.link_reset_ns = Now() + Tundo::kLinkResetNs;
  }

  void MdioWritten(Port &port, NicRegister &r, const NicWrite &w) {
    bool go = NicWrote(w, kMdioGo);
    // Settling first frees a frame that has already finished, so a new go is not lost behind it.
    Settle(port);
    // A go while a frame is pending is dropped.
    if (!go || port.frame.pending) return;
    // The write data is taken from MDIO_DATA at the moment of the go, not when the frame finishes.
    port.frame = {true,
                  r.Get(kMdioOpcode),
                  r.Get(kMdioPort),
                  r.Get(kMdioDevice),
                  r.Get(kMdioRegister),
                  static_cast<uint16_t>(port.mdio_data->Get(kMdioWriteData)),
                  Now() + Tundo::kMdioFrameNs};
    r.Set(kMdioGo, 1);
  }

  // Everything whose time has come, in the order it happened: frames finishing on any port, the
  // optics coming out of reset, the reset bits of this port; then the link-fault counts.
  void Settle(Port &port) {
    uint64_t now = Now();
    for (;;) {
      Port *next = nullptr;
      // With the MDIO fault no frame is chosen, so frames stay pending and busy never clears.
      if (!settings_.mdio_stuck)
        for (auto &each : ports_)
          if (each->frame.pending && each->frame.done_ns <= now && (!next || each->frame.done_ns < next->frame.done_ns))
            next = each.get();
      // Events are taken in time order; at equal times the optics reset goes first. With a frame
      // due at 100 ns and the optics done at 100 ns, the link returns before the frame finishes.
      bool optics_first = optics_resetting_ && optics_reset_ns_ <= now && (!next || optics_reset_ns_ <= next->frame.done_ns);
      if (optics_first) {
        optics_resetting_ = false;
        // With no link partner, the end of the reset does not change the link, so no cause is set.
        if (settings_.optics_link) LinkChanged();
      } else if (next) {
        FinishFrame(*next);
      } else {
        break;
      }
    }
    // The global reset bit clears only on the port being read, once its time has passed, and never
    // under the stuck-reset fault.
    if (port.control->Get(kGlobalReset) && now >= port.global_reset_ns && !settings_.reset_stuck)
      port.control->Set(kGlobalReset, 0);
    if (port.control->Get(kLinkReset) && now >= port.link_reset_ns) port.control->Set(kLinkReset, 0);
    CountLinkFaults(port);
  }

  void FinishFrame(Port &port) {
    Frame &frame = port.frame;
    frame.pending = false;
    port.mdio_command->Set(kMdioGo, 0);
    // Only port 0 reaches the optics; address and write frames to other ports do nothing.
    bool optics = frame.port == kOpticsPort;
    if (frame.opcode == kAddressFrame) {
      if (optics) optics_.Address(frame.device, frame.reg);
    } else if (frame.opcode == kReadFrame) {
      machine_.Count(mdio_reads_.c_str());
      port.mdio_data->Set(kMdioReadData, optics ? optics_.Read(frame.device, optics_resetting_) : kNobody);
    } else if (frame.opcode == kWriteFrame) {
      machine_.Count(mdio_writes_.c_str());
      // The optics reset is timed from the frame's end, not from when Settle noticed it.
      if (optics && optics_.Write(frame.device, frame.data)) StartOpticsReset(frame.done_ns);
    }
  }

  void StartOpticsReset(uint64_t at_ns) {
    machine_.Count(optics_resets_.c_str());
    // A cause is raised only if the link was up; a reset during a reset pushes the end time later
    // without a second cause.
    bool was_up = Link();
    optics_resetting_ = true;
    optics_reset_ns_ = at_ns + Tundo::kOpticsResetNs;
    if (was_up) LinkChanged();
  }

  void LinkChanged() {
    // Every port sees the change, since all share one set of optics.
    for (auto &each : ports_) each->cause->Set(kLinkChange, 1);
  }

  // ---- Rings ----------------------------------------------------------------------------------

  bool BusMaster(const Port &port) const {
    return (port.pci->Get(NicFunction::kCommand, 2) & kBusMaster) != 0;
  }

  // Fetches the descriptors the software handed over, head to tail.
  void Transmit(Port &port) {
    // Transmit needs the unit enabled and bus mastering on, and does nothing under the transmit
    // fault.
    if (settings_.tx_stuck || !port.transmit_control->Get(kUnitEnable) || !BusMaster(port)) return;
    Ring &ring = port.tx;
    const uint32_t count = ring.Count();
    uint32_t head = ring.head->value();
    const uint32_t tail = ring.tail->value();
    // The loop ends at the tail. A head or tail outside the ring, or a ring of zero entries, sends
    // nothing, which also keeps the modulo below from dividing by zero.
    while (head != tail && head < count && tail < count) {
      const uint64_t at = ring.Base() + uint64_t{head} * kDescriptorBytes;
      uint8_t descriptor[kDescriptorBytes];
      machine_.ReadPhysical(at, descriptor, sizeof(descriptor));
      uint64_t buffer = 0;
      uint32_t command = 0;
      std::memcpy(&buffer, descriptor, sizeof(buffer));
      std::memcpy(&command, descriptor + kDescriptorWord2, sizeof(command));
      const uint32_t length = command & kTxLengthMask;
      // Descriptors of other types, or of zero length, only move the head.
      if (((command >> kTxTypeShift) & kTxTypeMask) == kTxDataType && length != 0) {
        // An oversize frame stops taking data but keeps consuming its descriptors up to the end of
        // the packet.
        if (port.assembling.size() + length > Tundo::kMaxFrame) {
          port.oversize = true;
        } else {
          const size_t was = port.assembling.size();
          port.assembling.resize(was + length);
          machine_.ReadPhysical(buffer, port.assembling.data() + was, length);
        }
      }
      if (command & kTxReportStatus) {
        uint32_t status = 0;
        std::memcpy(&status, descriptor + kDescriptorStatus, sizeof(status));
        // Only the done bit is added; the rest of the status word is written back as read.
        status |= kDone;
        machine_.WritePhysical(at + kDescriptorStatus, &status, sizeof(status));
      }
      // The head is published after each descriptor, so software sees progress even if the frame
      // is not finished.
      head = (head + 1) % count;
      ring.head->Set(head);
      if (command & kTxEndOfPacket) {
        std::vector<uint8_t> frame;
        frame.swap(port.assembling);
        if (!port.oversize) Send(port, frame);
        port.oversize = false;
      }
    }
  }

  // The frame counts as sent and goes into the transmit region even when nothing receives it.
  void Send(Port &port, const std::vector<uint8_t> &frame) {
    machine_.Count(tx_frames_);
    CountFrame(port, Tundo::kFramesSent);
    Store(port, Tundo::kReceiveRegion, kTransmitRegion, &port.tx_fill, frame);
    const bool mac_loopback = (port.control->value() & kControlMacLoopback) != 0 &&
                              (port.mac_control->value() & kMacControlLoopback) != 0;
    if (mac_loopback || settings_.loopback_plug) Receive(port, frame);
  }

  // Each frame takes one receive descriptor and is written whole to its buffer, whatever its
  // length.
  void Receive(Port &port, const std::vector<uint8_t> &frame) {
    if (!port.receive_control->Get(kUnitEnable) || !BusMaster(port)) return;
    Ring &ring = port.rx;
    const uint32_t count = ring.Count();
    const uint32_t head = ring.head->value();
    if (count == 0 || head >= count) return;
    // A head equal to the tail means no free descriptor; the frame is counted as missed and
    // dropped.
    if (head == ring.tail->value()) {
      machine_.Count(rx_missed_);
      return;
    }
    const uint64_t at = ring.Base() + uint64_t{head} * kDescriptorBytes;
    uint64_t buffer = 0;
    machine_.ReadPhysical(at, &buffer, sizeof(buffer));
    machine_.WritePhysical(buffer, frame.data(), frame.size());
    // Bytes 8 to 15 of the descriptor get the length (low 16 bits) and the done and end-of-packet
    // bits.
    const uint32_t written[2] = {static_cast<uint32_t>(frame.size()) & kRxLengthMask, kDone | kRxEndOfPacket};
    machine_.WritePhysical(at + kDescriptorWord2, written, sizeof(written));
    ring.head->Set((head + 1) % count);
    machine_.Count(rx_frames_);
    CountFrame(port, Tundo::kFramesReceived);
    Store(port, 0, Tundo::kReceiveRegion, &port.rx_fill, frame);
  }

  // A 64-bit frame count in a statistics register pair, low word first.
  static void CountFrame(Port &port, uint32_t low) {
    NicRegister *l = port.file->Find(low);
    NicRegister *h = port.file->Find(low + 4);
    l->Set(l->value() + 1);
    if (l->value() == 0) h->Set(h->value() + 1);
  }

  // Bytes wrap within the region; the fill offset advances by the length rounded up to 16, so a
  // 60-byte frame moves it by 64.
  static void Store(Port &port, uint32_t start, uint32_t size, uint32_t *fill, const std::vector<uint8_t> &frame) {
    for (size_t i = 0; i < frame.size(); ++i) port.packet_buffer[start + (*fill + i) % size] = frame[i];
    const uint32_t used = static_cast<uint32_t>((frame.size() + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment);
    *fill = (*fill + used) % size;
  }

  // The packet-buffer byte a window offset shows: the page register chooses the 4 KB page.
  static uint32_t WindowByte(const Port &port, bool transmit, uint32_t offset) {
    const uint32_t size = transmit ? kTransmitRegion : Tundo::kReceiveRegion;
    // The page register is masked to a window-sized step inside the region; the transmit window
    // then starts after the receive region.
    const uint32_t page = (transmit ? port.transmit_page : port.receive_page)->value() & (size - 1) &
                          ~(Tundo::kWindowSize - 1);
    return (transmit ? Tundo::kReceiveRegion : 0) + page + offset;
  }
  static uint32_t WindowRead(const Port &port, uint32_t at) {
    uint32_t value = 0;
    // Four bytes in host byte order starting at the window byte.
    std::memcpy(&value, &port.packet_buffer[at], sizeof(value));
    return value;
  }
  static void WindowWrite(Port &port, uint32_t at, uint32_t data, uint32_t mask) {
    uint32_t value = WindowRead(port, at);
    // Only the bits under the write mask change.
    value = (value & ~mask) | (data & mask);
    std::memcpy(&port.packet_buffer[at], &value, sizeof(value));
  }

  void CountLinkFaults(Port &port) {
    // Whole milliseconds since power-on: with a rate of 3, reads at 2.5 ms and then 4.1 ms add 6
    // each time.
    uint64_t ms = (Now() - port.faults_epoch_ns) / kNsPerMs;
    uint64_t added = settings_.link_fault_rate * (ms - port.faults_ms);
    port.faults_ms = ms;
    if (added == 0) return;
    for (uint32_t offset : {Tundo::kLinkFaultsA, Tundo::kLinkFaultsB}) {
      NicRegister *faults = port.file->Find(offset);
      // Both registers get the same count, truncated to 32 bits.
      faults->Set(static_cast<uint32_t>(faults->value() + added));
    }
  }

  Machine &machine_;
  unsigned number_;
  Settings settings_;
  Optics optics_;
  // One optics state serves every port, so a reset started through one port takes the link down on
  // all.
  bool optics_resetting_ = false;
  uint64_t optics_reset_ns_ = 0;
  std::string mac_resets_, optics_resets_, mdio_reads_, mdio_writes_, tx_frames_, rx_frames_, rx_missed_;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Another family is no error: no block and no message.
  if (c.board.Text(c.section, "family") != "tundo") return nullptr;
  uint32_t words = 0;
  bool microwire = false;
  // The shape is checked only when an EEPROM is fitted; running with none is allowed.
  if (NicEepromShape(c.machine, c.number, &words, &microwire) && (words != Tundo::kEepromWords || !microwire)) {
    *error = c.board.Where(c.section, "eeprom_words") + "[" + c.section +
             "] family = tundo takes a 64-word microwire EEPROM (eeprom_words = 64, eeprom_kind = microwire) or none";
    return nullptr;
  }
  Settings settings;
  if (!GigabitPciBusBits(c.board, c.section, &settings.bus, error)) return nullptr;
  settings.vendor = c.board.Text(c.section, "xpak_vendor");
  // The vendor name must fit the vendor registers, one character per register.
  if (settings.vendor.size() > Tundo::kVendorRegisters) {
    *error = c.board.Where(c.section, "xpak_vendor") + "[" + c.section + "] xpak_vendor must be at most 5 characters";
    return nullptr;
  }
  settings.optics_link = c.board.Number(c.section, "optics_link") != 0;
  settings.loopback_plug = c.board.Number(c.section, "loopback_plug") != 0;
  const uint64_t pcix_command = c.board.Number(c.section, "pcix_command");
  // The value must fit the one configuration byte ShapeHeader writes.
  if (pcix_command > 0xFF) {
    *error = c.board.Where(c.section, "pcix_command") + "[" + c.section + "] pcix_command must be 0 to 0xFF";
    return nullptr;
  }
  settings.pcix_command = static_cast<uint8_t>(pcix_command);
  settings.tx_stuck = c.board.Number(c.section, "fault_tx_stuck") != 0;
  settings.link_fault_rate = c.board.Number(c.section, "link_fault_rate");
  settings.reset_stuck = c.board.Number(c.section, "fault_reset_stuck") != 0;
  settings.lanes_never_align = c.board.Number(c.section, "fault_lanes_never_align") != 0;
  settings.mdio_stuck = c.board.Number(c.section, "fault_mdio_stuck") != 0;
  auto block = std::make_unique<TundoBlock>(c.machine, c.number, c.section, std::move(settings));
  // A refused register shows as the file's conflict, which stops the power-on.
  for (size_t f = 0; f < c.functions.size(); ++f) block->Attach(*c.functions[f], *c.pci[f]);
  return block;
}

NicBlockRegistration registration({
    "nic-tundo",
    20,
    {{"optics_link", BoardKeyKind::kNumber, "1", "family tundo: 1 the optics have a link partner, 0 none"},
     {"xpak_vendor", BoardKeyKind::kText, "BRENZ",
      "family tundo: the optics' vendor name (at most 5 characters) in MDIO device 1 registers 0x803A-0x803E"},
     {"link_fault_rate", BoardKeyKind::kNumber, "0",
      "family tundo: link faults added each millisecond to statistics registers 0x2188 and 0x2190"},
     {"fault_reset_stuck", BoardKeyKind::kNumber, "0", "family tundo: 1 the global reset bit never clears"},
     {"fault_lanes_never_align", BoardKeyKind::kNumber, "0", "family tundo: 1 XPCSS never shows the lanes aligned"},
     {"fault_mdio_stuck", BoardKeyKind::kNumber, "0", "family tundo: 1 MDIO frames never finish (busy stays set)"},
     {"pcix_command", BoardKeyKind::kNumber, "0",
      "family tundo: bits 23:16 of configuration dword 0x39 at power-on (read-write)"}},
    Make,
});

}  // namespace

}  // namespace sim
