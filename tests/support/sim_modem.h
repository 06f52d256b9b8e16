#pragma once
// The simulated modem started in process for a test: registered in the test's machine root
// (create a TempMachineRoot first), stopped when the helper goes. Header only: link the test
// with skerry_modem_sim.
#include <string>

#include "common/win32_types.h"
#include "sim/modem_simulator.h"
#include "sim/modem_state.h"

namespace skerry::test {

class SimulatedModem {
 public:
  explicit SimulatedModem(const sim::ModemState& state = sim::ModemState::defaults())
      : started_(modem_.start(state)) {}
  ~SimulatedModem() { modem_.stop(); }
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  // ERROR_SUCCESS when the modem runs.
  DWORD started() const { return started_; }
  sim::ModemSimulator& modem() { return modem_; }
  sim::ModemSimulator* operator->() { return &modem_; }
  std::string node() const { return modem_.nodePath(); }

 private:
  sim::ModemSimulator modem_;
  DWORD started_;
};

}  // namespace skerry::test
