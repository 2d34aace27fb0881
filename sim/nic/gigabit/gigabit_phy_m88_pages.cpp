// The indirect registers of the m88 PHYs of the PCI-era controllers (0x01410C20-0x01410C50):
// register 29 selects one of the PHY's internal registers, register 30 reads and writes the one
// selected; each internal register keeps what is written and is 0 at power-on. Register 29
// reads back its selection. Register 26 (the SerDes amplitude) keeps what is written like every
// other register.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim/nic/gigabit/gigabit_phy.h"

namespace sim {
namespace {

constexpr uint32_t kSelect = 29, kData = 30;

class M88Pages : public GigabitPhyExtension {
 public:
  void PowerOn(GigabitPhyView &) override {
    select_ = 0;
    internal_.clear();
  }
  bool Read(GigabitPhyView &, const GigabitPhyAccess &a, uint16_t *value) override {
    if (a.page != 0) return false;
    if (a.reg == kSelect) *value = select_;
    else if (a.reg == kData) *value = internal_[select_];
    else return false;
    return true;
  }
  bool Write(GigabitPhyView &, const GigabitPhyAccess &a, uint16_t value) override {
    if (a.page != 0) return false;
    if (a.reg == kSelect) select_ = value;
    else if (a.reg == kData) internal_[select_] = value;
    else return false;
    return true;
  }

 private:
  uint16_t select_ = 0;
  std::map<uint16_t, uint16_t> internal_;
};

GigabitPhyExtensionRegistration registration({
    "phy-m88-pages",
    40,
    0x01410C20,
    0x01410C50,
    {},
    {},
    [](GigabitPhyExtensionContext &, std::string *) -> std::unique_ptr<GigabitPhyExtension> {
      return std::make_unique<M88Pages>();
    },
});

}  // namespace
}  // namespace sim
