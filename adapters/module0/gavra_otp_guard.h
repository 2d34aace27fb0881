// The value the flash-less gigabit controllers want in their OTP control register (0x12324)
// before they accept OTP programming. It stands for the controller's fixed write-enable key: the
// module writes it and the simulated controller checks for it, so both take it from here. A real
// controller needs its true value in this place.
#pragma once

#include <cstdint>

#define ADL_GAVRA_OTP_WRITE_GUARD 0x0DA7AB1Eu
