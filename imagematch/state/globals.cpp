/*
 * Defines the process-wide state declared in the header with the values each load starts from, and
 * owns the mutex that exports reach through exportLock().
 */
#include "imagematch/state/globals.h"

namespace imagematch {

std::string g_strWWANConfigID;
std::string g_strCustModel;
std::string g_strSubsysID;
std::string g_strFlashTypes;
std::string g_strTargetMdVersion;
std::string g_strFwUpdateOption = "auto";

std::atomic<bool> g_bOobeAllowed{true};
std::atomic<bool> g_bSimAllowed{true};
std::atomic<bool> g_bSubsysInPackage{true};
std::atomic<bool> g_bBurnPreloader{true};
std::atomic<bool> g_bModuleReplaced{false};
std::atomic<bool> g_bFwRecovery{false};
std::atomic<int> g_iModuleType{0};
std::atomic<int> g_iPackageType{0};

namespace {
// constinit makes the mutex constant-initialized, so it is usable even from code that runs during
// the dynamic initialization of other globals.
constinit std::mutex g_exportLock;
}

std::mutex& exportLock() { return g_exportLock; }

}  // namespace imagematch
