// The library's load and unload notifications. The host loader gives no per-thread
// notifications, so only process attach and detach are logged here.
#include "imagematch/log/lib_log.h"
#include "imagematch/paths/path_set.h"

namespace {

__attribute__((constructor)) void imageMatchProcessAttach() {
  try {
    imagematch::libLog().open(imagematch::currentPathSet().logFile);
  } catch (...) {
    // Without a log the library still answers; every write then returns 0.
  }
  imagematch::logDetail("process attach of dll");
}

// The service loads and frees the library every round: the log file must not outlive a load.
__attribute__((destructor)) void imageMatchProcessDetach() {
  imagematch::logDetail("process detach of dll");
  imagematch::libLog().close();
}

}  // namespace
