// Test helpers: standard output captured in a file, a console whose SetAttribute records the
// colour changes against the captured text, standard input fed from a string, and a scratch
// working directory. The globals of the layers the test drives (Globals: RuntimeGlobals or
// SystemGlobals) are put back as they were when the capture ends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uefi/uefi.h"

namespace testing_support {

struct AttributeChange {
  UINTN Attribute;
  size_t Offset;  // bytes of output before the change
};

template <class Globals>
class BasicConsoleCapture {
  // First, so the tool's globals (the console's among them) are put back after the capture ends.
  // Only the outermost capture does: one made inside a test goes back to the test's console.
  // On the heap: the copies of the tool's tables are large, and a fixture that holds them inline
  // grows past what the sanitizer's type checks accept between a class and its later bases.
  std::unique_ptr<Globals> Saved;

 public:
  BasicConsoleCapture() {
    if (Open++ == 0) Saved = std::make_unique<Globals>();
    char Pattern[] = "/tmp/kiv-test-XXXXXX";
    Directory = mkdtemp(Pattern);
    OldDirectory = getcwd(nullptr, 0);
    if (chdir(Directory.c_str()) != 0) {
      abort();
    }
    fflush(stdout);
    SavedStdout = dup(1);
    OutputPath = Directory + "/stdout.txt";
    const int Fd = open(OutputPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(Fd, 1);
    close(Fd);
    Current = this;
    Protocol = {};
    Protocol.SetAttribute = &RecordAttribute;
    Protocol.OutputString = &IgnoreString;
  }

  ~BasicConsoleCapture() {
    fflush(stdout);
    // Failure messages of the test went into the captured output too; show them.
    if (::testing::Test::HasFailure()) {
      fprintf(stderr, "--- captured output ---\n%s\n--- end ---\n", Output().c_str());
    }
    dup2(SavedStdout, 1);
    close(SavedStdout);
    if (chdir(OldDirectory) != 0) {
      abort();
    }
    free(OldDirectory);
    std::error_code Ignored;
    std::filesystem::remove_all(Directory, Ignored);
    Current = nullptr;
    --Open;
  }

  SIMPLE_TEXT_OUTPUT_INTERFACE *Console() { return &Protocol; }

  std::string Output() const {
    fflush(stdout);
    return ReadFile(OutputPath);
  }

  // Text printed while the console's attribute was Attribute (the console starts light grey).
  std::string TextIn(UINTN Attribute) const {
    const std::string All = Output();
    std::string Result;
    UINTN Active = EFI_LIGHTGRAY;
    size_t From = 0;
    for (const AttributeChange &Change : Changes) {
      if (Active == Attribute) {
        Result += All.substr(From, Change.Offset - From);
      }
      Active = Change.Attribute;
      From = Change.Offset;
    }
    if (Active == Attribute) {
      Result += All.substr(From);
    }
    return Result;
  }

  std::vector<AttributeChange> Changes;

  // Feeds standard input from Text; the end of Text is the end of input.
  void SetInput(const std::string &Text) {
    const std::string Path = Directory + "/stdin.txt";
    WriteFile(Path, Text);
    if (freopen(Path.c_str(), "r", stdin) == nullptr) {
      abort();
    }
  }

  static std::string ReadFile(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
  }

  static void WriteFile(const std::string &Path, const std::string &Text) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
  }

  static bool Exists(const std::string &Path) {
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0;
  }

  std::string Directory;

 private:
  static EFI_STATUS EFIAPI RecordAttribute(SIMPLE_TEXT_OUTPUT_INTERFACE *, UINTN Attribute) {
    fflush(stdout);
    struct stat Info;
    fstat(1, &Info);
    Current->Changes.push_back({Attribute, static_cast<size_t>(Info.st_size)});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI IgnoreString(SIMPLE_TEXT_OUTPUT_INTERFACE *, CHAR16 *) { return EFI_SUCCESS; }

  static inline BasicConsoleCapture *Current = nullptr;
  static inline int Open = 0;
  SIMPLE_TEXT_OUTPUT_INTERFACE Protocol;
  std::string OutputPath;
  char *OldDirectory = nullptr;
  int SavedStdout = -1;
};

}  // namespace testing_support
