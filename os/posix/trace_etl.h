#pragma once
// The session log file (.etl) on the host: a header buffer, then buffer slots of the session's
// buffer size, each holding whole event records (trace_format.h). A circular file of N slots
// puts buffer number s into slot ((s - 1) mod N) + 1, overwriting the oldest; a sequential file
// with a maximum size stops storing when its slots are used up. The buffer being filled is
// rewritten in place each time it is flushed, so a reader sees every event once it was
// flushed. Readers order buffers by their sequence number.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/posix/trace_format.h"
#include "os/trace.h"

namespace os::tracing {

struct EtlFileSettings {
  std::uint32_t bufferSize = 0;  // bytes
  DWORD maximumFileSizeMb = 0;
  DWORD logFileMode = 0;
  GUID sessionGuid{};
  DWORD clientContext = 0;
  std::wstring loggerName;
  std::int64_t startTime = 0;
};

class EtlWriter {
 public:
  EtlWriter() = default;
  ~EtlWriter();
  EtlWriter(const EtlWriter&) = delete;
  EtlWriter& operator=(const EtlWriter&) = delete;

  // Creates (replaces) the file; its folder must exist.
  DWORD create(const std::string& hostPath, const EtlFileSettings& settings);
  // Stores one record; false when it cannot be (larger than a buffer, or a full sequential
  // file): the caller counts it as lost.
  bool append(const char* record, std::size_t size);
  bool dirty() const { return dirty_; }
  // Writes the buffer being filled to its slot.
  DWORD flush();
  // Flushes, completes the header and closes the file.
  DWORD close(std::int64_t endTime, DWORD eventsLost);
  DWORD buffersWritten() const { return buffersWritten_; }

 private:
  DWORD writeHeader(std::int64_t endTime, DWORD eventsLost);
  void startBuffer();

  int fd_ = -1;
  EtlFileSettings settings_;
  std::uint32_t slotCount_ = 0;  // 0: no limit
  std::vector<char> buffer_;
  std::uint64_t sequence_ = 0;
  std::uint32_t used_ = 0;
  std::uint32_t recordCount_ = 0;
  std::int64_t firstTimeStamp_ = 0;
  bool dirty_ = false;
  bool full_ = false;
  DWORD buffersWritten_ = 0;
};

struct EtlBuffer {
  std::uint64_t sequence = 0;
  std::vector<char> records;  // the records of the buffer, back to back
};

// Reads a file's header (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT, ...).
DWORD readEtlHeader(const std::string& hostPath, TRACE_LOGFILE_HEADER& header,
                    std::uint32_t& slotCount);

// Reads every valid buffer, oldest first. Damaged buffers are skipped, and a damaged record
// ends its buffer.
DWORD readEtlBuffers(const std::string& hostPath, TRACE_LOGFILE_HEADER& header,
                     std::vector<EtlBuffer>& buffers);

// Follows a file while its session writes it: each poll returns the records that appeared
// since the last one (in order), also across a restart of the session (a new file).
class EtlFollower {
 public:
  explicit EtlFollower(std::string hostPath) : path_(std::move(hostPath)) {}
  // Appends the new records to `records` (each whole, back to back).
  void poll(std::vector<char>& records);

 private:
  void readAll(std::vector<char>& records);
  bool readSlot(std::uint64_t sequence, std::vector<char>& bytes);

  std::string path_;
  std::int64_t startTime_ = -1;
  std::uint32_t bufferSize_ = 0;
  std::uint32_t slotCount_ = 0;
  std::uint64_t sequence_ = 0;   // the newest buffer seen
  std::uint32_t used_ = 0;       // how much of it was delivered
};

// Splits the records of a buffer; stops at the first damaged one.
template <typename Visit>
void forEachRecord(const char* data, std::size_t size, Visit&& visit) {
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = validRecordSize(data + at, size - at);
    if (length == 0) return;
    visit(data + at, length);
    at += length;
  }
}

}  // namespace os::tracing
