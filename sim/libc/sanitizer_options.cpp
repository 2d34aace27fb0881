// The options the sanitizers start every program of the host build with (ASAN_OPTIONS in the
// environment adds to them and wins). The simulated machine and the tests are built so that a
// failed undefined-behaviour check stops the program with an illegal instruction: handling that
// signal makes the sanitizer report where, with the stack, as it does for a bad access.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "handle_sigill=1"; }
#endif
