// Console capture with verbose texts shown, the HASHED flag and the read output file restored
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/sha256.h"
#include "tests/support/console_capture.h"

class NvarConsole : public ::testing::Test {
 protected:
  NvarConsole() : SavedHashed(GlobalContext.Hashed) { SetVerboseOutput(1); }
  ~NvarConsole() override {
    SetVerboseOutput(0);
    GlobalContext.Hashed = SavedHashed;
    if (NvarOutputFile != nullptr) {
      fclose(NvarOutputFile);
      NvarOutputFile = nullptr;
    }
  }

  // A private copy of the named row, as the lookups hand out.
  static NvarSupportEntry Row(const char *Name) {
    NvarSupportEntry Copy = {};
    EXPECT_EQ(FindNvarEntry(Name, "", &Copy), 0) << Name;
    return Copy;
  }

  std::string Output() const { return Capture.Output(); }

  testing_support::ConsoleCapture Capture;
  uint32_t SavedHashed;
};
