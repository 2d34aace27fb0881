// The receive-side scaling hash key both adapter families program: the verification key published
// with the hash, so that a hash the hardware reports can be checked against the published examples.
// Public test data, not a secret.
#pragma once

#include <cstdint>

#define ADL_RSS_KEY_WORDS 10u

// Word `Index` (below ADL_RSS_KEY_WORDS) of the key as the key registers take it: four key bytes,
// the first in the low byte.
uint32_t AdlRssKeyWord(uint32_t Index);
