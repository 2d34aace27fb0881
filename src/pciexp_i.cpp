#include "src/pciexp_i.h"

PciExpConfigSlot PciExpConfigStore[PCIEXP_CONFIG_STORE_SLOTS];
