#pragma once
// One service of the SCM stand-in's table as it is kept on disk: its configuration, its
// failure actions and its run-time state. The file is text, one "key=value" a line, so a
// person can read it:
//
//   skerry-service 1
//   id=3f2a...                    random, never reused: tells a service from a later one of
//                                 the same name
//   name=..., displayName=..., type=16, startType=3, errorControl=1, binaryPath=...,
//   group=..., dependency=... (one line each), startName=...
//   resetPeriod=..., rebootMessage=..., command=..., action=TYPE/DELAY (one line each)
//   markedForDelete=0|1
//   state=..., controlsAccepted=..., win32ExitCode=..., serviceExitCode=..., checkPoint=...,
//   waitHint=..., processId=..., processStart=..., starterId=..., starterStart=..., runId=...,
//   argument=... (one line each: the arguments of the current start)
//
// Text is UTF-8; '%', CR and LF inside a value are written %25, %0D and %0A.
#include <cstdint>
#include <string>
#include <vector>

#include "os/service_types.h"

namespace os::scm {

struct ServiceRecord {
  std::uint64_t id = 0;
  ServiceConfig config;
  ServiceFailureActions failure;
  bool markedForDelete = false;

  // dwServiceType follows config.serviceType.
  ServiceStatus status;
  // The process that runs the service, and its start time as the host counts it, so a pid
  // that was reused by another process is not taken for the service.
  std::uint32_t processId = 0;
  std::uint64_t processStart = 0;
  // The process that is starting the service, while it has no process of its own yet.
  std::uint32_t starterId = 0;
  std::uint64_t starterStart = 0;
  // One start of the service; names its control socket. 0 before the first start.
  std::uint64_t runId = 0;
  std::vector<std::wstring> arguments;
};

std::string encodeRecord(const ServiceRecord& record);
// false when the text is not a record this code wrote (no header, no id or no name).
bool decodeRecord(const std::string& text, ServiceRecord& record);

std::string hex64(std::uint64_t value);

}  // namespace os::scm
