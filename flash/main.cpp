#include "uefi/entry.h"

namespace Kiv {

// Placeholder until the tool's main program lands; it replaces this file.
int main(int, CHAR16 **) { return 1; }

}  // namespace Kiv
