// Puts a global back as it was when the guard was made. Fixtures hold one per global they set,
// so every test starts from what the one before it found, and a test program also passes run
// whole as one process.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace testing_support {

// The tool's globals are plain records and arrays: a copy of their bytes is their value.
template <typename T>
class Restore {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit Restore(T &global) : global_(global) { std::memcpy(saved_, &global, sizeof(T)); }
  ~Restore() { std::memcpy(&global_, saved_, sizeof(T)); }
  Restore(const Restore &) = delete;
  Restore &operator=(const Restore &) = delete;

 private:
  T &global_;
  alignas(T) unsigned char saved_[sizeof(T)];
};

// The same for an environment variable: set or unset again as it was.
class RestoreEnvironment {
 public:
  explicit RestoreEnvironment(const char *name) : name_(name) {
    if (const char *value = std::getenv(name)) saved_ = value;
  }
  ~RestoreEnvironment() {
    if (saved_)
      setenv(name_.c_str(), saved_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  RestoreEnvironment(const RestoreEnvironment &) = delete;
  RestoreEnvironment &operator=(const RestoreEnvironment &) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace testing_support
