#pragma once
// The host machine around the product: a folder (the machine root) that holds the registry
// store, the drive letters, the service table, devices, sessions and the pipe sockets.
#include <string>

namespace os {

// $SKERRY_MACHINE_ROOT, or /var/lib/skerry/machine when unset. Read on each call, so a
// test that points the variable at its own folder is seen at once.
std::string machineRoot();

// Points this process (and the processes it starts) at another machine root.
void setMachineRoot(const std::string& root);

// Reads one environment variable; empty when unset.
std::string environmentVariable(const char* name);
bool hasEnvironmentVariable(const char* name);
// Sets (or, with null, removes) one variable of this process's environment.
void setEnvironmentVariable(const char* name, const char* value);

}  // namespace os
