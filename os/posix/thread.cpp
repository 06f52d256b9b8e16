/*
 * Gives the calling thread's kernel thread id via the gettid system call.
 */
#include "os/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace os {

unsigned long currentThreadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

}  // namespace os
