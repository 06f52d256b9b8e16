#pragma once
// MBIM 1.0 control messages: the 12-byte header (type, length, transaction ID), the messages
// of the control channel, fragmentation by the negotiated maximum control transfer, the
// assembler that joins fragments, and a framer that cuts messages out of a byte stream by
// their length field.
//
// All numbers are little-endian on the wire. Decoders never read past their input and reject
// inconsistent lengths.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/mbim/buffer.h"
#include "os/mbim/uuid.h"

namespace mbim {

enum class MessageType : std::uint32_t {
  Open = 0x00000001,
  Close = 0x00000002,
  Command = 0x00000003,
  HostError = 0x00000004,
  OpenDone = 0x80000001,
  CloseDone = 0x80000002,
  CommandDone = 0x80000003,
  FunctionError = 0x80000004,
  IndicateStatus = 0x80000007,
};
const char* messageTypeName(MessageType type);
bool knownMessageType(std::uint32_t type);
// COMMAND, COMMAND_DONE and INDICATE_STATUS carry a fragment header and may be fragmented.
bool fragmentedType(MessageType type);

enum class CommandType : std::uint32_t { Query = 0, Set = 1 };

// MBIM_ERROR_* of HOST_ERROR and FUNCTION_ERROR.
enum class ProtocolError : std::uint32_t {
  TimeoutFragment = 1,
  FragmentOutOfSequence = 2,
  LengthMismatch = 3,
  DuplicatedTid = 4,
  NotOpened = 5,
  Unknown = 6,
  Cancel = 7,
  MaxTransfer = 8,
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFragmentHeaderSize = 8;
// Header + fragment header + service UUID + CID + command type + buffer length.
inline constexpr std::size_t kCommandFixedSize = 48;
// Header + fragment header + service UUID + CID + status + buffer length.
inline constexpr std::size_t kCommandDoneFixedSize = 48;
// Header + fragment header + service UUID + CID + buffer length.
inline constexpr std::size_t kIndicateFixedSize = 44;
// The smallest maximum control transfer that still carries a fragment with data.
inline constexpr std::uint32_t kMinControlTransfer = 64;
// What the framer and the assembler accept by default: far above any real device's messages,
// low enough that a corrupt length cannot make us buffer without bound.
inline constexpr std::size_t kDefaultMaxMessage = 64 * 1024;

struct Header {
  MessageType type = MessageType::Open;
  std::uint32_t length = 0;
  std::uint32_t transactionId = 0;
};
// Reads the header of `data` (at least 12 bytes): false when shorter, the type unknown or the
// length below what the type needs.
bool decodeHeader(ByteView data, Header& out);

// A whole control message. Which fields count depends on the type:
//   Open: maxControlTransfer.   OpenDone, CloseDone: status.   Close: nothing.
//   Command: service, cid, commandType, payload.
//   CommandDone: service, cid, status, payload.
//   IndicateStatus: service, cid, payload.
//   HostError, FunctionError: errorCode.
struct Message {
  MessageType type = MessageType::Open;
  std::uint32_t transactionId = 0;
  std::uint32_t maxControlTransfer = 0;
  std::uint32_t status = 0;
  std::uint32_t errorCode = 0;
  Uuid service;
  std::uint32_t cid = 0;
  CommandType commandType = CommandType::Query;
  Bytes payload;

  static Message open(std::uint32_t transactionId, std::uint32_t maxControlTransfer);
  static Message openDone(std::uint32_t transactionId, std::uint32_t status);
  static Message close(std::uint32_t transactionId);
  static Message closeDone(std::uint32_t transactionId, std::uint32_t status);
  static Message command(std::uint32_t transactionId, const Uuid& service, std::uint32_t cid,
                         CommandType commandType, Bytes payload);
  static Message commandDone(std::uint32_t transactionId, const Uuid& service, std::uint32_t cid,
                             std::uint32_t status, Bytes payload);
  static Message indicateStatus(const Uuid& service, std::uint32_t cid, Bytes payload);
  static Message hostError(std::uint32_t transactionId, ProtocolError error);
  static Message functionError(std::uint32_t transactionId, ProtocolError error);
};

// One message as a single fragment (fragment total 1, current 0 where the type has them).
Bytes encodeMessage(const Message& message);
// The message split so that no fragment exceeds maxControlTransfer bytes (values below
// kMinControlTransfer are raised to it). Types without a fragment header give one piece.
std::vector<Bytes> encodeFragments(const Message& message, std::uint32_t maxControlTransfer);

enum class DecodeStatus {
  Ok,
  TooShort,          // fewer bytes than the header or the type's fixed part
  LengthMismatch,    // the header's length differs from the bytes given
  UnknownType,
  BadFragment,       // total 0, current >= total, or a non-first fragment where a whole one was expected
  BadPayloadLength,  // the information buffer length does not match the message length
};
const char* decodeStatusName(DecodeStatus status);

// Decodes one complete message that is a single fragment (total 1). `data` must be exactly
// the message (its length field equal to data.size()).
DecodeStatus decodeMessage(ByteView data, Message& out);

// One fragment of a COMMAND, COMMAND_DONE or INDICATE_STATUS message as it came off the wire.
struct Fragment {
  Header header;
  std::uint32_t total = 0;
  std::uint32_t current = 0;
  Bytes body;  // the bytes after the fragment header
};
DecodeStatus decodeFragment(ByteView data, Fragment& out);

// Joins fragments into messages. Fragments of one message share the type and transaction ID
// and come in order 0..total-1; a fragment out of sequence, of another message while one is
// being joined, or that makes the message larger than maxMessage fails the message being
// joined (the caller sends or reports MBIM_ERROR_FRAGMENT_OUT_OF_SEQUENCE or
// MBIM_ERROR_MAX_TRANSFER) and the assembler starts afresh.
class Assembler {
 public:
  enum class Result { Incomplete, Complete, Error };

  explicit Assembler(std::size_t maxMessage = kDefaultMaxMessage) : maxMessage_(maxMessage) {}

  // `data` is one message off the wire (one frame of the framer). Messages of types without
  // fragments complete at once.
  Result push(ByteView data);
  // After Complete: the joined message.
  Message take() { return std::move(done_); }
  // After Error: why, and the transaction ID of the message concerned.
  ProtocolError error() const { return error_; }
  std::uint32_t errorTransactionId() const { return errorTid_; }
  DecodeStatus decodeStatus() const { return decodeStatus_; }
  bool joining() const { return active_; }
  void reset();

 private:
  Result failWith(ProtocolError error, std::uint32_t tid, DecodeStatus status);

  std::size_t maxMessage_;
  bool active_ = false;
  MessageType type_ = MessageType::Command;
  std::uint32_t tid_ = 0;
  std::uint32_t total_ = 0;
  std::uint32_t next_ = 0;
  Bytes joined_;  // the first fragment's body followed by the later fragments' bodies
  Message done_;
  ProtocolError error_ = ProtocolError::Unknown;
  std::uint32_t errorTid_ = 0;
  DecodeStatus decodeStatus_ = DecodeStatus::Ok;
};

// Cuts MBIM messages out of a byte stream by the length in their header. A length below 12
// or above maxMessage cannot be resynchronised (there is no marker to find the next message),
// so the framer becomes broken and the caller closes the stream.
class Framer {
 public:
  explicit Framer(std::size_t maxMessage = kDefaultMaxMessage) : maxMessage_(maxMessage) {}

  void append(const std::uint8_t* data, std::size_t size);
  void append(ByteView data) { append(data.data(), data.size()); }
  // The next whole message, if one is buffered.
  bool next(Bytes& frame);
  bool broken() const { return broken_; }
  std::size_t buffered() const { return buffer_.size() - start_; }
  void reset();

 private:
  std::size_t maxMessage_;
  Bytes buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace mbim
