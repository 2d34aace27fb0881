// The options record and the three settings beside it live apart from the code that fills
// them: the console, the file layer and the engine clients read them, so the programs of those
// layers link them without linking (or relinking for) the rest of the flash code.
#include "flash/global_context.h"

GlobalContextRecord GlobalContext;
uint32_t VerboseOption;
char VerboseLogFileName[128];
uint32_t PageOption;
