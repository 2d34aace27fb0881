// What every fuzz target shares: a quiet console and a simulated machine for the C library's
// clock, both set up once per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sim/core/machine.h"

namespace kivfuzz {

// The parsers print usage screens and warnings: send the console to nowhere.
inline void QuietConsole() {
  if (std::getenv("KIV_FUZZ_VERBOSE") == nullptr && std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

inline sim::Machine &Machine() {
  static sim::Machine *machine = new sim::Machine;
  return *machine;
}

// A failed check of a rule: a crash the fuzzer keeps, with the rule's name on standard error.
[[noreturn]] inline void Broken(const char *rule) {
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

}  // namespace kivfuzz
