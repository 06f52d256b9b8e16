#include <stdlib.h>

#include "os/machine.h"

namespace os {

// Through the C library, which updates both its own copy (read by std::getenv) and the
// process environment that children inherit; an empty value removes the variable.
void setEnvironmentVariable(const char* name, const char* value) {
  _putenv_s(name, value ? value : "");
}

}  // namespace os
