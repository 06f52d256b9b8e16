#pragma once
// A running worker without its start: the events made, m_bRunning set, and one watcher thread
// started the way the worker starts it; the fixture's end stops and joins it as the worker's
// stop does.
#include <gtest/gtest.h>

#include <string>

#include "os/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/worker_threads.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkerrySvcWork* worker = SkerrySvcWork::getInstance();
    worker->initGlobalEvents();
    worker->resetConditionEvent();
    worker->m_bNeedBiosSarTrigger = true;
    worker_stop::clear();
    worker->m_bRunning = true;
    trace_.clear();
  }

  void TearDown() override { stopWatchers(); }

  void stopWatchers() {
    SkerrySvcWork* worker = SkerrySvcWork::getInstance();
    worker->m_bRunning = false;
    worker_stop::signal();
    EXPECT_EQ(worker_threads::joinAll("test : ", {}, 5000), 0);
    worker->deinitGlobalEvents();
  }

  void startWatcher(const char* name, void (*body)()) {
    ASSERT_EQ(worker_threads::start(name, body), ERROR_SUCCESS);
  }

  static void setDword(const wchar_t* subKey, const wchar_t* name, DWORD value) {
    os::RegistryKey key;
    ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, subKey, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    ASSERT_EQ(key.setDword(name, value), ERROR_SUCCESS);
  }

  static bool readDword(const wchar_t* subKey, const wchar_t* name, DWORD& value) {
    os::RegistryKey key;
    if (os::RegistryKey::open(os::RegRoot::LocalMachine, subKey, os::KEY_READ, key) != ERROR_SUCCESS) return false;
    return key.queryDword(name, value) == ERROR_SUCCESS;
  }

  // Whether the trigger's SetEvent line was traced.
  bool triggered(int trigger, const char* name) const {
    return trace_.contains("SkerrySvcWork::SetConditionEvent : SetEvent -> (" + std::to_string(trigger) + ") " +
                           name + "\n");
  }

  TempMachineRoot machine_;
  ScaledClock clock_{0.01};
  TraceCapture trace_;
};

}  // namespace skerry::test
