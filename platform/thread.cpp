#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void raiseThreadPriority() {
    // A nice value below zero needs the privilege to take it; without it the call
    // fails and the thread stays at normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}
