#pragma once
// The service program's messages on standard output, each flushed at once: a service's output
// is a log file, and a line still in a buffer when the process ends would be lost.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
