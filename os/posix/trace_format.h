#pragma once
// Byte layouts of the host tracing: one event record (the same bytes travel in a datagram and
// are stored in a buffer of the .etl file), the datagram header, and the .etl file and buffer
// headers. All fields are little-endian, as the hosts we build for are; docs/tracing.md
// describes the file for readers outside this code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/trace.h"

namespace os::tracing {

// ---- one event ------------------------------------------------------------------------------

struct RecordHeader {
  std::uint32_t size;            // header + user data + padding to a multiple of 8
  std::uint16_t userDataLength;
  std::uint16_t reserved;
  std::int64_t timeStamp;        // FILETIME
  std::uint32_t processId;
  std::uint32_t threadId;
  GUID provider;
  EVENT_DESCRIPTOR descriptor;
  GUID activity;
};
static_assert(sizeof(EVENT_DESCRIPTOR) == 16);
static_assert(sizeof(RecordHeader) == 72);
static_assert(offsetof(RecordHeader, timeStamp) == 8);
static_assert(offsetof(RecordHeader, provider) == 24);
static_assert(offsetof(RecordHeader, descriptor) == 40);
static_assert(offsetof(RecordHeader, activity) == 56);

inline constexpr std::size_t kMaxUserData = 0xFFFF;
inline constexpr std::size_t kMaxRecordSize = (sizeof(RecordHeader) + kMaxUserData + 7) / 8 * 8;

constexpr std::size_t recordSizeFor(std::size_t userDataLength) {
  return (sizeof(RecordHeader) + userDataLength + 7) / 8 * 8;
}

// Checks a record found at `data` (at most `available` bytes): its size field is sane and it
// fits. Returns the record's size, or 0 when it is damaged.
std::size_t validRecordSize(const char* data, std::size_t available);

// An EVENT_RECORD that points into the record's bytes (which must outlive it).
void decodeRecord(const char* record, EVENT_RECORD& out, void* userContext);

// FILETIME of now.
std::int64_t fileTimeNow();

// The ids every record carries, without a system call per event (kept right across fork).
std::uint32_t currentProcessIdCached();
std::uint32_t currentThreadIdCached();

// ---- datagrams ------------------------------------------------------------------------------

enum class DatagramKind : std::uint16_t {
  Events = 1,        // `count` records follow
  Flush = 2,         // store what came before, then answer `sequence` (to `reply` if named)
  Stop = 3,          // end the session, then answer to `reply`
  Reply = 4,         // the answer to a Flush or Stop: `sequence`, `status`
};

struct DatagramHeader {
  std::uint32_t magic;
  std::uint16_t version;
  DatagramKind kind;
  std::uint32_t count;
  std::uint32_t senderProcessId;
  std::uint64_t sequence;
  std::uint32_t lostBefore;      // events this sender dropped for this session since its last batch
  std::uint32_t status;
  char reply[48];                // a reply socket's name in the reply folder, or empty
};
static_assert(sizeof(DatagramHeader) == 80);

inline constexpr std::uint32_t kDatagramMagic = 0x42544B53;  // "SKTB"
inline constexpr std::uint16_t kDatagramVersion = 1;
// A batch of events never grows past this, but one record of any size always fits.
inline constexpr std::size_t kBatchLimit = 96 * 1024;
inline constexpr std::size_t kMaxDatagram = sizeof(DatagramHeader) + kBatchLimit + kMaxRecordSize;

DatagramHeader makeDatagramHeader(DatagramKind kind);
// A datagram that carries no records (Flush, Stop, Reply).
std::string controlDatagram(DatagramKind kind, std::uint64_t sequence, std::string_view reply,
                            std::uint32_t status = 0);

// ---- the .etl file --------------------------------------------------------------------------

struct EtlFileHeader {
  char magic[8];                 // "SKRYETL\0"
  std::uint32_t formatVersion;   // 1
  std::uint32_t headerBytes;     // this structure and the logger name behind it
  std::uint32_t bufferSize;      // bytes per buffer; buffer slot n (from 1) starts at n * bufferSize
  std::uint32_t maximumFileSizeMb;
  std::uint32_t logFileMode;
  std::uint32_t slotCount;       // buffer slots behind the header; 0: no limit
  std::int64_t startTime;        // FILETIME
  std::int64_t endTime;          // FILETIME, 0 until the session stopped
  GUID sessionGuid;
  std::uint32_t clientContext;
  std::uint32_t buffersWritten;
  std::uint32_t eventsLost;
  std::uint32_t loggerNameBytes; // UTF-16LE, no terminator, right behind this structure
  std::uint64_t reserved[2];
};
static_assert(sizeof(EtlFileHeader) == 96);

struct EtlBufferHeader {
  std::uint32_t magic;           // "SKBF"
  std::uint32_t usedBytes;       // this header and the records
  std::uint64_t sequence;        // 1, 2, 3, ... in the order buffers were started
  std::int64_t firstTimeStamp;
  std::uint32_t recordCount;
  std::uint32_t reserved;
};
static_assert(sizeof(EtlBufferHeader) == 32);

inline constexpr char kEtlMagic[8] = {'S', 'K', 'R', 'Y', 'E', 'T', 'L', '\0'};
inline constexpr std::uint32_t kEtlFormatVersion = 1;
inline constexpr std::uint32_t kEtlBufferMagic = 0x46424B53;  // "SKBF"
inline constexpr std::uint32_t kMinBufferSize = 1024;
inline constexpr std::uint32_t kMaxBufferSize = 1024 * 1024;
inline constexpr std::uint32_t kDefaultBufferKb = 64;

}  // namespace os::tracing
