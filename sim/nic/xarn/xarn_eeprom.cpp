// The EEPROM control register EEC of a 10 GbE controller ([nicN] xarn, see xarn_mac.h): the
// serial EEPROM's pins for the software that holds the grant, and how the fitted part shows. EEC
// is the controller's (both ports see the one register, as they share the one part); the part and
// its word registers 0x10014 and 0x10018 are nic_eeprom's. Bits 5:4 (the flash write enable the
// flash window reads, xarn_flash.h) are kept. The integrated-copper and newest
// families have a flash-backed NVM instead, whose EEC is xarn_nvm.cpp's.
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_eeprom.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

constexpr uint32_t kPins = NicEepromPin::kSk | NicEepromPin::kCs | NicEepromPin::kDi;
constexpr uint32_t kDataOut = NicEepromPin::kDo;
constexpr uint32_t kFlashWriteEnable = 0x30;  // bits 5:4, for the flash window (xarn_flash.h)
constexpr uint32_t kRequest = 0x40, kGrant = 0x80, kPresent = 0x100, kWideAddresses = 0x400;
constexpr uint32_t kSizeShift = 11;
// Parts of 512 words and more take 16-bit addresses (nic_eeprom.h); the size field counts from 64.
constexpr uint32_t kWideWords = 512, kSmallestLog2 = 6;

class XarnEepromBlock : public NicBlock {
 public:
  XarnEepromBlock(Machine &machine, unsigned number, bool grant_never)
      : machine_(machine), number_(number), grant_never_(grant_never) {
    uint32_t words = 0;
    bool microwire = false;
    if (NicEepromShape(machine_, number_, &words, &microwire)) {
      uint32_t log2 = 0;
      while ((1u << (log2 + 1)) <= words) ++log2;
      shape_ = kPresent | (words >= kWideWords ? kWideAddresses : 0) | (log2 - kSmallestLog2) << kSizeShift;
    }
    Reset(ResetKind{});
  }

  bool Attach(NicRegisterFile &file) {
    return file.AddWindow({"EEC", XarnMac::kEec, 4, [this](uint32_t) { return Read(); },
                           [this](uint32_t, uint32_t data, uint32_t mask) { Written(data, mask); }});
  }

  // The bus idles deselected, nobody asking for the pins.
  void Reset(ResetKind) override {
    eec_ = NicEepromPin::kCs;
    Drive();
  }

 private:
  bool Granted() const { return (eec_ & kRequest) && !grant_never_; }

  uint32_t Read() {
    uint32_t value = eec_ | shape_ | (Granted() ? kGrant : 0);
    if (Granted() && NicEepromDataOut(machine_, number_)) value |= kDataOut;
    return value;
  }

  void Written(uint32_t data, uint32_t mask) {
    const uint32_t writable = (kPins | kRequest | kFlashWriteEnable) & mask;
    eec_ = (eec_ & ~writable) | (data & writable);
    Drive();
  }

  // Without the grant the pins stay the controller's: the part sees itself deselected.
  void Drive() { NicEepromDrive(machine_, number_, eec_ & kPins, Granted()); }

  Machine &machine_;
  unsigned number_;
  bool grant_never_;
  uint32_t shape_ = 0;
  uint32_t eec_ = 0;  // the pins and the request, as software left them
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *) {
  // The MAC core checks the personality's name and refuses a bad one.
  if (c.board.Text(c.section, "xarn") == "none") return nullptr;
  // The flash-backed families show their NVM in EEC themselves (xarn_nvm.cpp).
  if (c.board.Text(c.section, "xarn") == "xvdo" || c.board.Text(c.section, "xarn") == "xveu") return nullptr;
  auto block = std::make_unique<XarnEepromBlock>(c.machine, c.number,
                                                 c.board.Number(c.section, "fault_eeprom_grant_never") != 0);
  // A refused register shows as the file's conflict, which stops the power-on.
  for (NicRegisterFile *file : c.functions) block->Attach(*file);
  return block;
}

// Its keys are the EEPROM part's and the gigabit personality's (fault_eeprom_grant_never).
NicBlockRegistration registration({"nic-xarn-eeprom", 25, {}, Make});

}  // namespace

}  // namespace sim
