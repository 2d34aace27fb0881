/*
 * Models a PCI Express root port as a type 1 bridge function, plus a board part that creates it
 * from the [pcie_port0] keys. The bridge carries an Express capability followed by a power
 * management capability. The constructor lays out the registers and their writable masks from
 * PcieSlotConfig. ConfigWrite then compares slot control before and after each write, counts power
 * and indicator changes under the counter prefix, powers the functions on the secondary bus up or
 * down, and recomputes link status from slot power and card presence. The part adds the port to
 * the machine at power-on and removes it when destroyed.
 */
#include "sim/pci/pcie_port.h"

#include <memory>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/board_part.h"

namespace sim {

namespace {

constexpr uint16_t kRootPortDeviceId = 0xA110;
constexpr uint32_t kBridgeClass = 0x060400;
constexpr uint8_t kBridgeHeader = 0x01;
constexpr uint16_t kStatusCapabilityList = 1u << 4;
constexpr uint32_t kCommandWritable = 0x0547;  // I/O, memory, master, parity, SERR, INTx disable
constexpr uint32_t kExpressCapabilities = 0x0142;  // version 2, root port, slot implemented
constexpr uint32_t kDeviceCapabilities = 0x00000001;  // 256-byte payloads supported
// The Max Payload Size field, device control bits 7:5.
constexpr uint32_t kMaxPayloadField = 0x00E0;
constexpr uint32_t kLinkCapabilities = 0x00100011;  // 2.5 GT/s x1, link active reporting
constexpr uint32_t kLinkActive = 1u << 13;
constexpr uint32_t kLinkStatusX1 = 0x0011;
constexpr uint32_t kPowerController = 1u << 1;
constexpr uint32_t kPowerIndicator = 1u << 4;
constexpr uint32_t kSurprise = 1u << 5;
constexpr uint32_t kHotPlug = 1u << 6;
// The physical slot number occupies slot capabilities bits 31:19, which hold the 13-bit limit that
// PowerOn enforces.
constexpr uint32_t kSlotNumberShift = 19;
constexpr uint32_t kPresence = 1u << 6;
constexpr uint32_t kIndicatorOn = 1, kIndicatorBlink = 2, kIndicatorOff = 3;

}  // namespace

PcieRootPort::PcieRootPort(Machine &machine, const PcieSlotConfig &config, std::string counter_prefix)
    : PciFunction(0x8086, kRootPortDeviceId), machine_(machine), config_(config), prefix_(std::move(counter_prefix)) {
  Set(0x06, 2, kStatusCapabilityList);
  Set(0x08, 4, kBridgeClass << 8);
  Set(0x0E, 1, kBridgeHeader);
  SetWritable(0x04, 2, kCommandWritable);
  // Bus numbers as the firmware assigned them: primary 0, secondary and subordinate the slot's bus.
  Set(0x18, 1, 0);
  Set(0x19, 1, config.secondary_bus);
  Set(0x1A, 1, config.secondary_bus);
  // The primary, secondary and subordinate bytes at 0x18 to 0x1A are all writable.
  SetWritable(0x18, 3, 0xFFFFFF);
  Set(0x34, 1, kExpressCap);

  // Express capability: id 0x10, with its next pointer at the power management capability, whose
  // next pointer of 0 ends the list.
  Set(kExpressCap, 1, 0x10);
  Set(kExpressCap + 1, 1, kPowerManagementCap);
  Set(kExpressCap + 0x02, 2, kExpressCapabilities);
  Set(kExpressCap + 0x04, 4, kDeviceCapabilities);
  // max_payload lands in bits 7:5, so a code of 1 (256 bytes) gives 0x0020.
  Set(kDeviceControl, 2, (config.max_payload & 0x7u) << 5);
  SetWritable(kDeviceControl, 2, kMaxPayloadField | 0x000F);
  // Link capabilities carry the port number in bits 31:24, taken from the low 8 bits of
  // slot_number.
  Set(kExpressCap + 0x0C, 4, kLinkCapabilities | static_cast<uint32_t>(config.slot_number & 0xFF) << 24);
  SetWritable(kExpressCap + 0x10, 2, 0x0003);  // ASPM control
  uint32_t slot_caps = static_cast<uint32_t>(config.slot_number) << kSlotNumberShift;
  if (config.power_controller) slot_caps |= kPowerController;
  if (config.power_indicator) slot_caps |= kPowerIndicator;
  // A hot-plug slot also advertises surprise removal.
  if (config.hotplug) slot_caps |= kHotPlug | kSurprise;
  Set(kSlotCapabilities, 4, slot_caps);
  uint32_t control = 0, writable = 0;
  if (config.hotplug) {
    control |= kHotPlugInterrupt;
    writable |= kHotPlugInterrupt;
  }
  if (config.power_indicator) {
    control |= kIndicatorOn << kIndicatorShift;
    writable |= kIndicatorMask;
  }
  // The power off bit is writable only with a power controller. With fault_power_stuck a write
  // leaves the bit unchanged, so ConfigWrite sees no change and neither counts nor powers the bus.
  if (config.power_controller && !config.fault_power_stuck) writable |= kPowerOff;
  Set(kSlotControl, 2, control);
  SetWritable(kSlotControl, 2, writable);
  // Presence detect is fixed from card_present, and nothing here changes it later.
  Set(kSlotStatus, 2, config.card_present ? kPresence : 0);

  Set(kPowerManagementCap, 1, 0x01);
  Set(kPowerManagementCap + 1, 1, 0x00);
  // The PMC value 3 is the version field.
  Set(kPowerManagementCap + 2, 2, 0x0003);
  UpdateLinkStatus();
}

void PcieRootPort::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  // Slot control is snapshotted around the generic write so that only a real change to it has side
  // effects; a write that leaves it unchanged returns early without touching link status.
  uint32_t before = Get(kSlotControl, 2);
  PciFunction::ConfigWrite(offset, width, value);
  uint32_t after = Get(kSlotControl, 2);
  if (before == after) return;
  if ((before ^ after) & kPowerOff) {
    // The power off bit set means off, so clearing it powers the slot on.
    bool on = (after & kPowerOff) == 0;
    machine_.Count(prefix_ + (on ? ".power.on" : ".power.off"));
    PowerSecondaryBus(on);
  }
  if ((before ^ after) & kIndicatorMask) {
    uint32_t state = (after & kIndicatorMask) >> kIndicatorShift;
    // Only blink and off are counted; turning the indicator on leaves no counter.
    if (state == kIndicatorBlink) machine_.Count(prefix_ + ".indicator.blink");
    if (state == kIndicatorOff) machine_.Count(prefix_ + ".indicator.off");
  }
  UpdateLinkStatus();
}

void PcieRootPort::UpdateLinkStatus() {
  bool active = SlotPowered() && config_.card_present;
  Set(kLinkStatus, 2, kLinkStatusX1 | (active ? kLinkActive : 0));
}

void PcieRootPort::PowerSecondaryBus(bool on) {
  for (const auto &entry : machine_.PciFunctions()) {
    if (entry.first.segment != 0 || entry.first.bus != config_.secondary_bus) continue;
    // The class keyword is needed because the member function SlotPowered hides the type name
    // here; functions on the bus that do not implement the type are left alone.
    if (auto *powered = dynamic_cast<class SlotPowered *>(entry.second)) powered->SlotPower(on);
  }
}

namespace {

class PciePortPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    // With present 0, power-on succeeds without adding a port.
    if (board.Number("pcie_port0", "present") == 0) return true;
    PcieSlotConfig config;
    struct Field {
      const char *name;
      uint64_t limit;
    };
    for (Field f : {Field{"device", 31}, Field{"function", 7}, Field{"secondary_bus", 255}, Field{"slot_number", 0x1FFF},
                    Field{"max_payload", 7}}) {
      // Limits are checked before the narrowing casts below, so an oversized value is reported
      // instead of truncated; device 40, for example, is refused.
      if (board.Number("pcie_port0", f.name) > f.limit) {
        *error = board.Where("pcie_port0", f.name) + "[pcie_port0] " + f.name + " is too large for its register";
        return false;
      }
    }
    config.device = static_cast<uint8_t>(board.Number("pcie_port0", "device"));
    config.function = static_cast<uint8_t>(board.Number("pcie_port0", "function"));
    config.secondary_bus = static_cast<uint8_t>(board.Number("pcie_port0", "secondary_bus"));
    // Bus 0 holds the root port itself, so the slot's bus must be a different one.
    if (config.secondary_bus == 0) {
      *error = board.Where("pcie_port0", "secondary_bus") + "[pcie_port0] secondary_bus must be above bus 0";
      return false;
    }
    config.slot_number = static_cast<uint32_t>(board.Number("pcie_port0", "slot_number"));
    config.hotplug = board.Number("pcie_port0", "hotplug") != 0;
    config.power_controller = board.Number("pcie_port0", "power_controller") != 0;
    config.power_indicator = board.Number("pcie_port0", "power_indicator") != 0;
    config.card_present = board.Number("pcie_port0", "card_present") != 0;
    config.max_payload = static_cast<uint8_t>(board.Number("pcie_port0", "max_payload"));
    config.fault_power_stuck = board.Number("pcie_port0", "fault_power_stuck") != 0;
    machine_ = &board.machine();
    port_ = std::make_unique<PcieRootPort>(board.machine(), config, "pcie_port0");
    // The port is owned through port_ and passed to the machine by pointer; the destructor removes
    // it from the machine before port_ is released.
    board.machine().AddPciFunction(port_->Address(), port_.get());
    return true;
  }
  ~PciePortPart() override {
    if (port_) machine_->RemovePciFunction(port_->Address());
  }

 private:
  Machine *machine_ = nullptr;
  std::unique_ptr<PcieRootPort> port_;
};

// The keys under [pcie_port0] with their defaults; present defaults to 0, so without configuration
// no port is added.
BoardPartRegistration registration({
    "pcie-port0",
    55,
    {
        {"pcie_port0", "present", BoardKeyKind::kNumber, "0", "1 adds a PCI Express root port with a slot on bus 0"},
        {"pcie_port0", "device", BoardKeyKind::kNumber, "28", "device number of the root port on bus 0"},
        {"pcie_port0", "function", BoardKeyKind::kNumber, "0", "function number of the root port"},
        {"pcie_port0", "secondary_bus", BoardKeyKind::kNumber, "1", "bus behind the port: the slot's bus"},
        {"pcie_port0", "slot_number", BoardKeyKind::kNumber, "1", "physical slot number (slot capabilities 31:19)"},
        {"pcie_port0", "hotplug", BoardKeyKind::kNumber, "1", "1 when the slot is hot-plug capable"},
        {"pcie_port0", "power_controller", BoardKeyKind::kNumber, "1", "1 when the slot has a power controller"},
        {"pcie_port0", "power_indicator", BoardKeyKind::kNumber, "1", "1 when the slot has a power indicator"},
        {"pcie_port0", "card_present", BoardKeyKind::kNumber, "1", "1 when presence detect reports a card"},
        {"pcie_port0", "max_payload", BoardKeyKind::kNumber, "0", "Max Payload Size code of device control (0 128 bytes)"},
        {"pcie_port0", "fault_power_stuck", BoardKeyKind::kNumber, "0",
         "1: writes to the power controller control bit do not take"},
    },
    [] { return std::make_unique<PciePortPart>(); },
});

}  // namespace

}  // namespace sim
