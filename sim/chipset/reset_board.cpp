// The reset control port and the GPIO registers as a part of the board: a reset through port
// 0xCF9 is a reset of the whole board.
#include <memory>

#include "sim/board/board.h"
#include "sim/chipset/chipset_board.h"
#include "sim/chipset/reset_control.h"

namespace sim {

namespace {

class ResetPart : public BoardPart {
 public:
  bool PowerOn(Board &board, std::string *error) override {
    Chipset *chipset = ChipsetOf(board);
    if (!chipset) {
      *error = "the reset control needs the chipset";
      return false;
    }
    reset_ = std::make_unique<ResetControl>(board.machine(), chipset->pm(), [&board](bool global) {
      board.Reset(global ? ResetKind::kGlobal : ResetKind::kCold);
    });
    gpio_ = std::make_unique<GpioRegisters>(board.machine(), chipset->pm());
    return true;
  }
  void Reset(Board &, ResetKind kind) override {
    if (kind == ResetKind::kWarm) return;
    reset_->Reset();
    gpio_->Reset();
  }

 private:
  std::unique_ptr<ResetControl> reset_;
  std::unique_ptr<GpioRegisters> gpio_;
};

BoardPartRegistration registration({"reset-control", 50, {}, [] { return std::make_unique<ResetPart>(); }});

}  // namespace

}  // namespace sim
