#pragma once
// The service's trace log: one text line per event of the service's provider, and the
// service's own trace session.

#include "common/win32_types.h"

// Formats one trace line ("Class::method : text\n") and writes it as event 16 when a session
// has enabled it; silently nothing otherwise. Outside text goes in as an argument only.
void WriteTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
