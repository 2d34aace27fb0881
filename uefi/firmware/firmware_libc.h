// What efi_main needs of the image's C library beyond the standard names.
#pragma once

// Runs the handlers registered with atexit and __cxa_atexit, last registered first.
void KivLibcRunExitHandlers();

// Flushes and closes every stream the program left open, so a run's files reach the volume.
void KivLibcCloseAllFiles();

// Ends the image at once with the given status after a message on the console (abort, a pure
// virtual call, a failed operator new).
[[noreturn]] void KivLibcFatal(const char *Message);
