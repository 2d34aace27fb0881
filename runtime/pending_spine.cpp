// Stand-ins for the console and the numbered texts until they are built.
#include "runtime/console.h"
#include "runtime/texts.h"

// Placeholder: replaced by the console output routines; prints nothing.
ToolStatus PrintWithLevel(int32_t, const char *, ...) { return 2; }

// Placeholder: replaced by the numbered text tables; knows no text yet.
const char *GetMessageText(int32_t) { return ""; }
