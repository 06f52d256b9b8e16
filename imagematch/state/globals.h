#pragma once
// The process globals of one load. They start from their load values when the library is
// loaded; the service's one-call-per-load pattern makes each call start from them. Every
// export holds exportLock() for its whole run, so the globals are never touched by two
// threads at once.
#include <atomic>
#include <mutex>
#include <string>

namespace imagematch {

extern std::string g_strWWANConfigID;
extern std::string g_strCustModel;
extern std::string g_strSubsysID;
extern std::string g_strFlashTypes;
extern std::string g_strTargetMdVersion;
extern std::string g_strFwUpdateOption;

extern std::atomic<bool> g_bOobeAllowed;
extern std::atomic<bool> g_bSimAllowed;
extern std::atomic<bool> g_bSubsysInPackage;
extern std::atomic<bool> g_bBurnPreloader;
extern std::atomic<bool> g_bModuleReplaced;
extern std::atomic<bool> g_bFwRecovery;
extern std::atomic<int> g_iModuleType;
extern std::atomic<int> g_iPackageType;

std::mutex& exportLock();

}  // namespace imagematch
