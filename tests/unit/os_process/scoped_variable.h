/*
 * The constructor records whether the variable existed and its old value; the destructor restores
 * that value, or passes nullptr when there was none. Copying is deleted so the restore runs once.
 */
#pragma once
// Sets an environment variable of this process for one scope.
#include <string>

#include "os/machine.h"

namespace skerry::test {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value)
      : name_(name), had_(os::hasEnvironmentVariable(name)), previous_(os::environmentVariable(name)) {
    os::setEnvironmentVariable(name, value);
  }
  ~ScopedVariable() { os::setEnvironmentVariable(name_, had_ ? previous_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_;
  std::string previous_;
};

}  // namespace skerry::test
