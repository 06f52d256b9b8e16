/*
 * Sets a variable, replacing any value, or removes it when value is null.
 */
#include <stdlib.h>

#include "os/machine.h"

namespace os {

void setEnvironmentVariable(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

}  // namespace os
