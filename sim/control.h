#pragma once
// The control channel of a running simulator: `skerry-modem-sim ctl ...` sends its arguments
// over the message pipe "\\.\pipe\SkerryModemSimulator" of the machine root and prints the
// answer. One request per connection: a fixed frame of the arguments out, a fixed frame of the
// exit code and text back. Only clients of the simulator's own user (or root) are served.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/event.h"
#include "os/pipe.h"
#include "os/thread.h"

namespace sim {

class ModemSimulator;
namespace vendor {
class VendorModel;
}

inline constexpr const wchar_t* kControlPipeName = L"\\\\.\\pipe\\SkerryModemSimulator";
inline constexpr std::size_t kControlRequestBytes = 2048;
inline constexpr std::size_t kControlReplyBytes = 16384;

struct ControlResult {
  int exitCode = 0;   // 0 done, 1 not done (the text says why), 2 usage error
  std::string text;   // lines ending in '\n'
};

// Runs one control command against the simulator (what the server does for a request).
// `stopRequested` is set by "stop". Without a vendor model the vendor verbs are refused.
ControlResult executeControl(ModemSimulator& modem, const std::vector<std::string>& args,
                             const os::Event& stopRequested, vendor::VendorModel* vendorModel = nullptr);
// The usage text of `ctl`.
std::string controlUsage();

// Request and reply frames.
std::vector<std::uint8_t> encodeControlRequest(const std::vector<std::string>& args);
bool decodeControlRequest(const std::vector<std::uint8_t>& frame, std::vector<std::string>& args);
std::vector<std::uint8_t> encodeControlReply(const ControlResult& result);
bool decodeControlReply(const std::vector<std::uint8_t>& frame, ControlResult& result);

// Sends a command to the simulator of this machine root. ERROR_FILE_NOT_FOUND when none runs.
DWORD sendControl(const std::vector<std::string>& args, ControlResult& out);

class ControlServer {
 public:
  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Serves the pipe until stop(). ERROR_ACCESS_DENIED when another simulator serves it.
  DWORD start(ModemSimulator& modem, const os::Event& stopRequested,
              std::shared_ptr<vendor::VendorModel> vendorModel = nullptr);
  void stop();

 private:
  void serve();

  ModemSimulator* modem_ = nullptr;
  std::shared_ptr<vendor::VendorModel> vendor_;
  os::Event stopRequested_;
  os::PipeServer server_;
  os::Thread thread_;
  std::uint32_t ownUser_ = 0;
};

}  // namespace sim
