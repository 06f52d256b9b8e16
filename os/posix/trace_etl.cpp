/*
 * Writes and reads the trace log file format: a header block in slot 0, followed by fixed-size
 * record buffers in slots 1 and up. EtlWriter fills one in-memory buffer at a time and writes it
 * to the slot for its sequence number, reusing slots in a ring when the file is circular with a
 * slot count. On close it rewrites the header with the final counts. readEtlHeader and
 * readEtlBuffers parse a file whole, keeping only slots with a valid buffer header, ordered by
 * sequence. EtlFollower polls a file that may still be growing, remembering the last sequence and
 * how many of its bytes were delivered, so each poll yields only new records.
 */
#include "os/posix/trace_etl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/posix/errno_map_internal.h"
#include "os/posix/registry_names.h"

namespace os::tracing {

namespace {

// Loops because pwrite may write less than asked, and retries on EINTR. A zero-byte write counts
// as failure, so the loop cannot spin.
bool writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Reads up to size bytes; returns how many were read.
std::size_t readAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t n = ::pread(fd, data + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both stop early; callers compare the returned count with what they
    // asked for.
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// Closes the descriptor on every return path of the readers below. A negative fd from a failed
// open is held but never closed.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Maps a 1-based sequence to a 1-based slot, leaving slot 0 for the header. With 3 slots,
// sequences 1, 2, 3, 4 go to slots 1, 2, 3, 1. With slotCount 0 the file just grows, and sequence
// n lands in slot n.
std::uint64_t slotOf(std::uint64_t sequence, std::uint32_t slotCount) {
  return slotCount ? (sequence - 1) % slotCount + 1 : sequence;
}

// The header of an open file; false when it is none of ours.
bool parseHeader(int fd, TRACE_LOGFILE_HEADER& out, std::uint32_t& slotCount) {
  EtlFileHeader header{};
  if (readAt(fd, reinterpret_cast<char*>(&header), sizeof header, 0) != sizeof header) return false;
  // A short read, or a wrong magic, version or buffer size, means the file is not ours.
  // loggerNameBytes must also fit in the header block after the header, which bounds the name read
  // below.
  if (std::memcmp(header.magic, kEtlMagic, sizeof kEtlMagic) != 0 ||
      header.formatVersion != kEtlFormatVersion || header.bufferSize < kMinBufferSize ||
      header.bufferSize > kMaxBufferSize ||
      header.loggerNameBytes > header.bufferSize - sizeof header)
    return false;
  std::string name(header.loggerNameBytes, '\0');
  readAt(fd, name.data(), name.size(), sizeof header);
  // The name is stored as raw UTF-16 bytes; halving the size drops an odd trailing byte.
  std::u16string units(name.size() / 2, u'\0');
  std::memcpy(units.data(), name.data(), units.size() * 2);
  out = TRACE_LOGFILE_HEADER{};
  out.BufferSize = header.bufferSize;
  out.MaximumFileSize = header.maximumFileSizeMb;
  out.LogFileMode = header.logFileMode;
  out.BuffersWritten = header.buffersWritten;
  out.EventsLost = header.eventsLost;
  out.StartTime = header.startTime;
  out.EndTime = header.endTime;
  out.SessionGuid = header.sessionGuid;
  out.LoggerName = reg::fromUtf16(units);
  slotCount = header.slotCount;
  return true;
}

// One slot's buffer; false when the slot holds no valid buffer.
bool readBuffer(int fd, std::uint32_t bufferSize, std::uint64_t slot, std::vector<char>& bytes,
                EtlBufferHeader& header) {
  // Slot n starts at n * bufferSize. A short read, a wrong magic, sequence 0, or a usedBytes
  // outside the range from the header size to the buffer size all reject the slot.
  bytes.resize(bufferSize);
  if (readAt(fd, bytes.data(), bufferSize, slot * bufferSize) != bufferSize) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header.magic == kEtlBufferMagic && header.sequence > 0 &&
         header.usedBytes >= sizeof header && header.usedBytes <= bufferSize;
}

// Copies each record forEachRecord yields, back to back, onto the end of out.
void appendRecords(const char* data, std::size_t size, std::vector<char>& out) {
  forEachRecord(data, size, [&](const char* record, std::size_t length) {
    out.insert(out.end(), record, record + length);
  });
}

}  // namespace

// ---- writer -------------------------------------------------------------------------------

EtlWriter::~EtlWriter() {
  if (fd_ >= 0) ::close(fd_);
}

DWORD EtlWriter::create(const std::string& hostPath, const EtlFileSettings& settings) {
  settings_ = settings;
  const std::uint32_t bufferSize = settings.bufferSize;
  // slotCount_ is how many buffer slots fit within the size limit after the header block. For
  // example, 1 MB with 64 KB buffers gives 16 blocks, so 15 slots; at least 1 slot is kept.
  if (settings.maximumFileSizeMb > 0) {
    const std::uint64_t bytes = std::uint64_t{settings.maximumFileSizeMb} * 1024 * 1024;
    slotCount_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(bytes / bufferSize, 2) - 1);
  }
  // O_TRUNC discards any earlier file at the path. The header is written at once, so a reader
  // immediately sees a valid file with no buffers.
  fd_ = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  buffer_.assign(bufferSize, '\0');
  return writeHeader(0, 0);
}

// The header fills a whole buffer-sized block at offset 0, so records are only ever written from
// slot 1 on. A logger name longer than the block's remaining room is cut to fit, and
// loggerNameBytes records the cut length.
DWORD EtlWriter::writeHeader(std::int64_t endTime, DWORD eventsLost) {
  std::vector<char> block(settings_.bufferSize, '\0');
  EtlFileHeader header{};
  std::memcpy(header.magic, kEtlMagic, sizeof kEtlMagic);
  header.formatVersion = kEtlFormatVersion;
  header.bufferSize = settings_.bufferSize;
  header.maximumFileSizeMb = settings_.maximumFileSizeMb;
  header.logFileMode = settings_.logFileMode;
  header.slotCount = slotCount_;
  header.startTime = settings_.startTime;
  header.endTime = endTime;
  header.sessionGuid = settings_.sessionGuid;
  header.clientContext = settings_.clientContext;
  header.buffersWritten = buffersWritten_;
  header.eventsLost = eventsLost;
  std::u16string name = reg::toUtf16(settings_.loggerName);
  const std::size_t room = (block.size() - sizeof header) / 2;
  if (name.size() > room) name.resize(room);
  header.loggerNameBytes = static_cast<std::uint32_t>(name.size() * 2);
  header.headerBytes = static_cast<std::uint32_t>(sizeof header + header.loggerNameBytes);
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, name.data(), header.loggerNameBytes);
  return writeAt(fd_, block.data(), block.size(), 0) ? ERROR_SUCCESS
                                                      : detail::win32FromErrno(errno, ERROR_WRITE_FAULT);
}

// Zeroes the buffer so the tail past used_ is written as zeros, and reserves room for the buffer
// header that flush fills in.
void EtlWriter::startBuffer() {
  ++sequence_;
  std::fill(buffer_.begin(), buffer_.end(), '\0');
  used_ = sizeof(EtlBufferHeader);
  recordCount_ = 0;
  firstTimeStamp_ = 0;
}

bool EtlWriter::append(const char* record, std::size_t size) {
  // Fails without side effects when the writer is closed or full, or when the record could never
  // fit in one buffer.
  if (fd_ < 0 || full_ || size + sizeof(EtlBufferHeader) > buffer_.size()) return false;
  // Only a non-circular file with a size limit can fill up. With 3 slots, the fourth buffer is
  // refused after the third is flushed, and every later append fails. A circular file keeps going,
  // and slotOf reuses its slots.
  const bool sequentialLimit =
      slotCount_ != 0 && (settings_.logFileMode & EVENT_TRACE_FILE_MODE_CIRCULAR) == 0;
  // The first append, and any append that would overflow the current buffer, flushes that buffer
  // and starts the next sequence.
  if (sequence_ == 0 || used_ + size > buffer_.size()) {
    if (sequence_ != 0) flush();
    if (sequentialLimit && sequence_ >= slotCount_) {
      full_ = true;
      return false;
    }
    startBuffer();
  }
  // The buffer's first record sets firstTimeStamp_ from its RecordHeader, so every record must
  // begin with one.
  if (recordCount_ == 0) {
    RecordHeader header;
    std::memcpy(&header, record, sizeof header);
    firstTimeStamp_ = header.timeStamp;
  }
  std::memcpy(buffer_.data() + used_, record, size);
  used_ += static_cast<std::uint32_t>(size);
  ++recordCount_;
  dirty_ = true;
  return true;
}

DWORD EtlWriter::flush() {
  // An unchanged buffer is not rewritten, so repeated flushes and close cost nothing.
  if (fd_ < 0 || !dirty_) return ERROR_SUCCESS;
  EtlBufferHeader header{};
  header.magic = kEtlBufferMagic;
  header.usedBytes = used_;
  header.sequence = sequence_;
  header.firstTimeStamp = firstTimeStamp_;
  header.recordCount = recordCount_;
  std::memcpy(buffer_.data(), &header, sizeof header);
  // For example, sequence 5 with 3 slots goes to slot 2; with 64 KB buffers that is offset 131072.
  const std::uint64_t offset = slotOf(sequence_, slotCount_) * buffer_.size();
  if (!writeAt(fd_, buffer_.data(), buffer_.size(), offset))
    return detail::win32FromErrno(errno, ERROR_WRITE_FAULT);
  // Sequences only grow, so buffersWritten_ counts every buffer ever written, even when a ring has
  // reused slots.
  if (buffersWritten_ < sequence_) buffersWritten_ = static_cast<DWORD>(sequence_);
  dirty_ = false;
  return ERROR_SUCCESS;
}

// Flushes the last buffer, then rewrites the header with the end time, the loss count and
// buffersWritten. The header is still written if the flush failed, but the flush error is the one
// reported. A second call does nothing.
DWORD EtlWriter::close(std::int64_t endTime, DWORD eventsLost) {
  if (fd_ < 0) return ERROR_SUCCESS;
  DWORD result = flush();
  const DWORD header = writeHeader(endTime, eventsLost);
  if (result == ERROR_SUCCESS) result = header;
  ::fsync(fd_);
  ::close(fd_);
  fd_ = -1;
  return result;
}

// ---- reader -------------------------------------------------------------------------------

DWORD readEtlHeader(const std::string& hostPath, TRACE_LOGFILE_HEADER& header,
                    std::uint32_t& slotCount) {
  FileCloser file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  // An open failure maps errno to a Win32 code, with ERROR_FILE_NOT_FOUND as the fallback.
  if (file.get() < 0) return detail::win32FromErrno(errno, ERROR_FILE_NOT_FOUND);
  return parseHeader(file.get(), header, slotCount) ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
}

DWORD readEtlBuffers(const std::string& hostPath, TRACE_LOGFILE_HEADER& header,
                     std::vector<EtlBuffer>& buffers) {
  FileCloser file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return detail::win32FromErrno(errno, ERROR_FILE_NOT_FOUND);
  std::uint32_t slotCount = 0;
  if (!parseHeader(file.get(), header, slotCount)) return ERROR_BAD_FORMAT;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return ERROR_READ_FAULT;
  // Slots are counted from the file size, so a partial last slot is not read. The loop starts at 1
  // to skip the header block, and in a ring file it ignores slots past slotCount.
  const std::uint64_t slotsInFile = static_cast<std::uint64_t>(info.st_size) / header.BufferSize;
  buffers.clear();
  std::vector<char> bytes;
  for (std::uint64_t slot = 1; slot < slotsInFile; ++slot) {
    if (slotCount && slot > slotCount) break;
    EtlBufferHeader bufferHeader{};
    // Invalid or unwritten slots are skipped silently rather than failing the read.
    if (!readBuffer(file.get(), header.BufferSize, slot, bytes, bufferHeader)) continue;
    EtlBuffer buffer;
    buffer.sequence = bufferHeader.sequence;
    appendRecords(bytes.data() + sizeof bufferHeader, bufferHeader.usedBytes - sizeof bufferHeader,
                  buffer.records);
    buffers.push_back(std::move(buffer));
  }
  // Sorting by sequence restores writing order in a ring file, where the oldest buffer can sit in
  // any slot.
  std::sort(buffers.begin(), buffers.end(),
            [](const EtlBuffer& a, const EtlBuffer& b) { return a.sequence < b.sequence; });
  return ERROR_SUCCESS;
}

// ---- follower -----------------------------------------------------------------------------

bool EtlFollower::readSlot(std::uint64_t sequence, std::vector<char>& bytes) {
  // Reopens the file on every call, so a file replaced at the same path is seen. A slot holding a
  // different sequence is another round of the ring, or not written yet, and counts as absent. On
  // success, bytes is cut to usedBytes, buffer header included.
  FileCloser file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  EtlBufferHeader header{};
  if (!readBuffer(file.get(), bufferSize_, slotOf(sequence, slotCount_), bytes, header))
    return false;
  if (header.sequence != sequence) return false;
  bytes.resize(header.usedBytes);
  return true;
}

// The catch-up path: reads all valid buffers and appends only what lies past the remembered
// sequence and offset.
void EtlFollower::readAll(std::vector<char>& records) {
  TRACE_LOGFILE_HEADER header;
  std::vector<EtlBuffer> buffers;
  if (readEtlBuffers(path_, header, buffers) != ERROR_SUCCESS) return;
  for (const EtlBuffer& buffer : buffers) {
    if (buffer.sequence < sequence_) continue;
    // The records of a buffer seen before begin behind what was delivered of it.
    std::size_t skip = 0;
    if (buffer.sequence == sequence_) {
      // used_ includes the buffer header, so the record bytes already delivered are used_ minus
      // its size.
      std::size_t seen = used_ > sizeof(EtlBufferHeader) ? used_ - sizeof(EtlBufferHeader) : 0;
      skip = std::min(seen, buffer.records.size());
    }
    records.insert(records.end(), buffer.records.begin() + static_cast<std::ptrdiff_t>(skip),
                   buffer.records.end());
    sequence_ = buffer.sequence;
    used_ = static_cast<std::uint32_t>(sizeof(EtlBufferHeader) + buffer.records.size());
  }
}

// A changed StartTime or BufferSize means a new file at this path, so all memory of the old one is
// reset and the new file is read from the start. Otherwise the current buffer is reread for
// records added since the last poll, and then each following sequence is read while it exists.
void EtlFollower::poll(std::vector<char>& records) {
  TRACE_LOGFILE_HEADER header;
  std::uint32_t slotCount = 0;
  // An unreadable header yields nothing this round; the next poll tries again.
  if (readEtlHeader(path_, header, slotCount) != ERROR_SUCCESS) return;
  if (header.StartTime != startTime_ || header.BufferSize != bufferSize_) {
    startTime_ = header.StartTime;
    bufferSize_ = header.BufferSize;
    slotCount_ = slotCount;
    sequence_ = 0;
    used_ = 0;
    readAll(records);
    return;
  }
  std::vector<char> bytes;
  if (sequence_ > 0) {
    if (!readSlot(sequence_, bytes)) {
      // The ring went round past what was delivered: take what is there now.
      readAll(records);
      return;
    }
    // The current buffer grew since the last poll: only the bytes past used_ are new.
    if (bytes.size() > used_) {
      appendRecords(bytes.data() + used_, bytes.size() - used_, records);
      used_ = static_cast<std::uint32_t>(bytes.size());
    }
  }
  // Stops at the first sequence not yet written; the next poll starts from there.
  while (readSlot(sequence_ + 1, bytes)) {
    ++sequence_;
    appendRecords(bytes.data() + sizeof(EtlBufferHeader), bytes.size() - sizeof(EtlBufferHeader),
                  records);
    used_ = static_cast<std::uint32_t>(bytes.size());
  }
}

}  // namespace os::tracing
