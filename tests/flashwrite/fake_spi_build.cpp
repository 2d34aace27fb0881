// The driver tests' fake SPI controller, built into this test program too.
#include "tests/spidriver/fake_spi.cpp"
