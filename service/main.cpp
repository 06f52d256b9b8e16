// SkerryService: installs, removes, runs in the foreground for debugging, or runs as the
// service "WWAN Skerry Service" under the service control manager.
#include "service/host/service_host.h"

int main(int argc, char** argv) { return SkerryServiceMain(argc, argv); }
