/*
 * Writes one timestamped, level-tagged line to standard output per call and flushes it, so each
 * message appears at once.
 */
#include "imagematch/biossar/console_log.h"

#include <cstdarg>
#include <cstdio>

#include "os/clock.h"

namespace imagematch::biossar {

void consoleLog(const char* level, const char* format, ...) {
  const os::LocalTime now = os::localTime();
  std::printf("[%04d-%02d-%02d %02d:%02d:%02d] [%s] ", now.year, now.month, now.day, now.hour, now.minute,
              now.second, level);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace imagematch::biossar
