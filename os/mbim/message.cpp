/*
 * Encodes and decodes MBIM control messages: a header of type, length and transaction ID, then
 * type-specific fields. Command, command-done and indicate-status messages carry a body (service
 * UUID, CID, command type or status, payload length, payload) behind a fragment header of total
 * and current index; encodeFragments splits that body across transfers and Assembler checks and
 * rejoins it. Framer cuts a byte stream into whole messages by the header's length field before
 * they reach Assembler, which keeps the last complete Message or the error to report.
 * decodeMessage handles a single buffer that must already be one unfragmented message.
 */
#include "os/mbim/message.h"

#include <algorithm>

namespace mbim {
namespace {

// The smallest length each type can have.
std::size_t minimumLength(MessageType type) {
  // Open and the done and error replies carry one u32 after the header and Close none; the command
  // kinds use their fixed-part sizes, so a shorter declared length is rejected before any field is
  // read.
  switch (type) {
    case MessageType::Open:
      return kHeaderSize + 4;
    case MessageType::Close:
      return kHeaderSize;
    case MessageType::Command:
      return kCommandFixedSize;
    case MessageType::HostError:
    case MessageType::FunctionError:
    case MessageType::OpenDone:
    case MessageType::CloseDone:
      return kHeaderSize + 4;
    case MessageType::CommandDone:
      return kCommandDoneFixedSize;
    case MessageType::IndicateStatus:
      return kIndicateFixedSize;
  }
  // Reached only for values outside the enum.
  return kHeaderSize;
}

// Three little-endian u32s: type, total length, transaction ID.
void putHeader(Bytes& out, MessageType type, std::uint32_t length, std::uint32_t tid) {
  putU32(out, static_cast<std::uint32_t>(type));
  putU32(out, length);
  putU32(out, tid);
}

void putUuid(Bytes& out, const Uuid& uuid) { out.insert(out.end(), uuid.bytes.begin(), uuid.bytes.end()); }

// The bytes after the fragment header of a whole COMMAND / COMMAND_DONE / INDICATE_STATUS.
Bytes commandBody(const Message& m) {
  Bytes body;
  putUuid(body, m.service);
  putU32(body, m.cid);
  // Only one of command type and status is written, chosen by message type, and indicate-status
  // has neither, so parseCommandBody must be given the same type to read the body back.
  if (m.type == MessageType::Command) putU32(body, static_cast<std::uint32_t>(m.commandType));
  if (m.type == MessageType::CommandDone) putU32(body, m.status);
  putU32(body, static_cast<std::uint32_t>(m.payload.size()));
  body.insert(body.end(), m.payload.begin(), m.payload.end());
  return body;
}

// Parses a joined body (as commandBody builds it) into `out`.
DecodeStatus parseCommandBody(MessageType type, ByteView body, Message& out) {
  // Reader failures latch, so the fields are read without checks and tested once through ok().
  Reader r(body);
  std::uint32_t value = 0;
  r.uuid(out.service);
  r.u32(out.cid);
  if (type == MessageType::Command) {
    r.u32(value);
    out.commandType = static_cast<CommandType>(value);
  }
  if (type == MessageType::CommandDone) r.u32(out.status);
  std::uint32_t length = 0;
  r.u32(length);
  if (!r.ok()) return DecodeStatus::TooShort;
  // The declared payload length must equal exactly what is left: a short payload or trailing bytes
  // both give BadPayloadLength, and after this check r.bytes cannot fail.
  if (length != r.remaining()) return DecodeStatus::BadPayloadLength;
  r.bytes(length, out.payload);
  return DecodeStatus::Ok;
}

}  // namespace

const char* messageTypeName(MessageType type) {
  switch (type) {
    case MessageType::Open: return "OPEN";
    case MessageType::Close: return "CLOSE";
    case MessageType::Command: return "COMMAND";
    case MessageType::HostError: return "HOST_ERROR";
    case MessageType::OpenDone: return "OPEN_DONE";
    case MessageType::CloseDone: return "CLOSE_DONE";
    case MessageType::CommandDone: return "COMMAND_DONE";
    case MessageType::FunctionError: return "FUNCTION_ERROR";
    case MessageType::IndicateStatus: return "INDICATE_STATUS";
  }
  return "UNKNOWN";
}

bool knownMessageType(std::uint32_t type) {
  // Any u32 is cast and matched against the listed values, so values outside them reach the false
  // return.
  switch (static_cast<MessageType>(type)) {
    case MessageType::Open:
    case MessageType::Close:
    case MessageType::Command:
    case MessageType::HostError:
    case MessageType::OpenDone:
    case MessageType::CloseDone:
    case MessageType::CommandDone:
    case MessageType::FunctionError:
    case MessageType::IndicateStatus:
      return true;
  }
  return false;
}

bool fragmentedType(MessageType type) {
  return type == MessageType::Command || type == MessageType::CommandDone ||
         type == MessageType::IndicateStatus;
}

const char* decodeStatusName(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::Ok: return "ok";
    case DecodeStatus::TooShort: return "too short";
    case DecodeStatus::LengthMismatch: return "length mismatch";
    case DecodeStatus::UnknownType: return "unknown type";
    case DecodeStatus::BadFragment: return "bad fragment";
    case DecodeStatus::BadPayloadLength: return "bad payload length";
  }
  return "?";
}

// Checks only that the declared length is at least the type's minimum, not that data holds that
// many bytes; out is written only on success.
bool decodeHeader(ByteView data, Header& out) {
  if (data.size() < kHeaderSize) return false;
  const std::uint32_t type = getU32(data.data());
  if (!knownMessageType(type)) return false;
  Header h;
  h.type = static_cast<MessageType>(type);
  h.length = getU32(data.data() + 4);
  h.transactionId = getU32(data.data() + 8);
  if (h.length < minimumLength(h.type)) return false;
  out = h;
  return true;
}

Message Message::open(std::uint32_t tid, std::uint32_t maxControlTransfer) {
  Message m;
  m.type = MessageType::Open;
  m.transactionId = tid;
  m.maxControlTransfer = maxControlTransfer;
  return m;
}

Message Message::openDone(std::uint32_t tid, std::uint32_t status) {
  Message m;
  m.type = MessageType::OpenDone;
  m.transactionId = tid;
  m.status = status;
  return m;
}

Message Message::close(std::uint32_t tid) {
  Message m;
  m.type = MessageType::Close;
  m.transactionId = tid;
  return m;
}

Message Message::closeDone(std::uint32_t tid, std::uint32_t status) {
  Message m;
  m.type = MessageType::CloseDone;
  m.transactionId = tid;
  m.status = status;
  return m;
}

Message Message::command(std::uint32_t tid, const Uuid& service, std::uint32_t cid,
                         CommandType commandType, Bytes payload) {
  Message m;
  m.type = MessageType::Command;
  m.transactionId = tid;
  m.service = service;
  m.cid = cid;
  m.commandType = commandType;
  m.payload = std::move(payload);
  return m;
}

Message Message::commandDone(std::uint32_t tid, const Uuid& service, std::uint32_t cid,
                             std::uint32_t status, Bytes payload) {
  Message m;
  m.type = MessageType::CommandDone;
  m.transactionId = tid;
  m.service = service;
  m.cid = cid;
  m.status = status;
  m.payload = std::move(payload);
  return m;
}

Message Message::indicateStatus(const Uuid& service, std::uint32_t cid, Bytes payload) {
  Message m;
  m.type = MessageType::IndicateStatus;
  m.transactionId = 0;  // unsolicited
  m.service = service;
  m.cid = cid;
  m.payload = std::move(payload);
  return m;
}

Message Message::hostError(std::uint32_t tid, ProtocolError error) {
  Message m;
  m.type = MessageType::HostError;
  m.transactionId = tid;
  m.errorCode = static_cast<std::uint32_t>(error);
  return m;
}

Message Message::functionError(std::uint32_t tid, ProtocolError error) {
  Message m;
  m.type = MessageType::FunctionError;
  m.transactionId = tid;
  m.errorCode = static_cast<std::uint32_t>(error);
  return m;
}

// Control messages have fixed lengths. The command kinds are written whole as one fragment, total
// 1 and current 0, whatever their size; encodeFragments is the path that splits them.
Bytes encodeMessage(const Message& m) {
  Bytes out;
  switch (m.type) {
    case MessageType::Open:
      putHeader(out, m.type, kHeaderSize + 4, m.transactionId);
      putU32(out, m.maxControlTransfer);
      break;
    case MessageType::Close:
      putHeader(out, m.type, kHeaderSize, m.transactionId);
      break;
    case MessageType::OpenDone:
    case MessageType::CloseDone:
      putHeader(out, m.type, kHeaderSize + 4, m.transactionId);
      putU32(out, m.status);
      break;
    case MessageType::HostError:
    case MessageType::FunctionError:
      putHeader(out, m.type, kHeaderSize + 4, m.transactionId);
      putU32(out, m.errorCode);
      break;
    case MessageType::Command:
    case MessageType::CommandDone:
    case MessageType::IndicateStatus: {
      const Bytes body = commandBody(m);
      putHeader(out, m.type, static_cast<std::uint32_t>(kHeaderSize + kFragmentHeaderSize + body.size()),
                m.transactionId);
      putU32(out, 1);
      putU32(out, 0);
      out.insert(out.end(), body.begin(), body.end());
      break;
    }
  }
  return out;
}

// Non-fragmented types come back as one buffer. The transfer size is raised to at least
// kMinControlTransfer, and room is what one transfer leaves for body bytes after the message and
// fragment headers.
std::vector<Bytes> encodeFragments(const Message& m, std::uint32_t maxControlTransfer) {
  if (!fragmentedType(m.type)) return {encodeMessage(m)};
  const std::size_t maxTransfer = std::max(maxControlTransfer, kMinControlTransfer);
  const std::size_t room = maxTransfer - kHeaderSize - kFragmentHeaderSize;
  const Bytes body = commandBody(m);
  // Ceiling division with at least one piece, so an empty body still sends one: with room 40 and a
  // 100-byte body, total is 3 and the pieces carry 40, 40 and 20 bytes.
  const std::size_t total = std::max<std::size_t>(1, (body.size() + room - 1) / room);
  std::vector<Bytes> pieces;
  pieces.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t begin = i * room;
    const std::size_t end = std::min(body.size(), begin + room);
    Bytes piece;
    // Each piece repeats the type and transaction ID, with its own length, the shared total and
    // its index.
    putHeader(piece, m.type, static_cast<std::uint32_t>(kHeaderSize + kFragmentHeaderSize + (end - begin)),
              m.transactionId);
    putU32(piece, static_cast<std::uint32_t>(total));
    putU32(piece, static_cast<std::uint32_t>(i));
    piece.insert(piece.end(), body.begin() + static_cast<std::ptrdiff_t>(begin),
                 body.begin() + static_cast<std::ptrdiff_t>(end));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

DecodeStatus decodeFragment(ByteView data, Fragment& out) {
  // Reads type, length and transaction ID, then total and current index at offsets 12 and 16.
  if (data.size() < kHeaderSize + kFragmentHeaderSize) return DecodeStatus::TooShort;
  const std::uint32_t type = getU32(data.data());
  if (!knownMessageType(type)) return DecodeStatus::UnknownType;
  if (!fragmentedType(static_cast<MessageType>(type))) return DecodeStatus::BadFragment;
  Fragment f;
  f.header.type = static_cast<MessageType>(type);
  f.header.length = getU32(data.data() + 4);
  f.header.transactionId = getU32(data.data() + 8);
  // The declared length must match the buffer exactly; a frame is never trimmed or extended.
  if (f.header.length != data.size()) return DecodeStatus::LengthMismatch;
  f.total = getU32(data.data() + 12);
  f.current = getU32(data.data() + 16);
  // A total of zero or an index at or past the total is BadFragment; out is left untouched on any
  // failure.
  if (f.total == 0 || f.current >= f.total) return DecodeStatus::BadFragment;
  f.body.assign(data.begin() + kHeaderSize + kFragmentHeaderSize, data.end());
  out = std::move(f);
  return DecodeStatus::Ok;
}

DecodeStatus decodeMessage(ByteView data, Message& out) {
  if (data.size() < kHeaderSize) return DecodeStatus::TooShort;
  const std::uint32_t type = getU32(data.data());
  if (!knownMessageType(type)) return DecodeStatus::UnknownType;
  const auto t = static_cast<MessageType>(type);
  const std::uint32_t length = getU32(data.data() + 4);
  // Length is compared with the buffer before the minimum, so a truncated buffer reports
  // LengthMismatch and only a self-consistent but too small message reports TooShort.
  if (length != data.size()) return DecodeStatus::LengthMismatch;
  if (data.size() < minimumLength(t)) return DecodeStatus::TooShort;
  Message m;
  m.type = t;
  m.transactionId = getU32(data.data() + 8);
  switch (t) {
    case MessageType::Open:
      m.maxControlTransfer = getU32(data.data() + 12);
      break;
    case MessageType::Close:
      break;
    case MessageType::OpenDone:
    case MessageType::CloseDone:
      m.status = getU32(data.data() + 12);
      break;
    case MessageType::HostError:
    case MessageType::FunctionError:
      m.errorCode = getU32(data.data() + 12);
      break;
    case MessageType::Command:
    case MessageType::CommandDone:
    case MessageType::IndicateStatus: {
      Fragment f;
      const DecodeStatus fs = decodeFragment(data, f);
      if (fs != DecodeStatus::Ok) return fs;
      // Only single-fragment messages decode here; multi-fragment ones need the Assembler.
      if (f.total != 1 || f.current != 0) return DecodeStatus::BadFragment;
      const DecodeStatus bs = parseCommandBody(t, f.body, m);
      if (bs != DecodeStatus::Ok) return bs;
      break;
    }
  }
  out = std::move(m);
  return DecodeStatus::Ok;
}

// Clears the partial message only; the last completed message and the error details stay.
void Assembler::reset() {
  active_ = false;
  total_ = 0;
  next_ = 0;
  joined_.clear();
}

// Records the protocol error, the transaction ID to answer and the decode status for later
// reporting, then drops any partial message.
Assembler::Result Assembler::failWith(ProtocolError error, std::uint32_t tid, DecodeStatus status) {
  error_ = error;
  errorTid_ = tid;
  decodeStatus_ = status;
  reset();
  return Result::Error;
}

Assembler::Result Assembler::push(ByteView data) {
  // A buffer shorter than a header has no transaction ID to read, so 0 is reported.
  if (data.size() < kHeaderSize) return failWith(ProtocolError::LengthMismatch, 0, DecodeStatus::TooShort);
  const std::uint32_t type = getU32(data.data());
  // Read before the type check so even an unknown type is reported with its transaction ID.
  const std::uint32_t tid = getU32(data.data() + 8);
  if (!knownMessageType(type)) return failWith(ProtocolError::Unknown, tid, DecodeStatus::UnknownType);
  const auto t = static_cast<MessageType>(type);
  // Checked against the whole buffer before any decoding.
  if (data.size() > maxMessage_) return failWith(ProtocolError::MaxTransfer, tid, DecodeStatus::TooShort);

  if (!fragmentedType(t)) {
    // A control message in the middle of a fragmented one abandons the fragments.
    Message m;
    const DecodeStatus s = decodeMessage(data, m);
    // Any decode failure of a control message is reported as LengthMismatch; the precise decode
    // status is kept in decodeStatus_.
    if (s != DecodeStatus::Ok) return failWith(ProtocolError::LengthMismatch, tid, s);
    reset();
    done_ = std::move(m);
    return Result::Complete;
  }

  Fragment f;
  const DecodeStatus s = decodeFragment(data, f);
  // BadFragment maps to FragmentOutOfSequence and any other decode failure to LengthMismatch;
  // either way a partial message is dropped.
  if (s != DecodeStatus::Ok) {
    const ProtocolError e =
        s == DecodeStatus::BadFragment ? ProtocolError::FragmentOutOfSequence : ProtocolError::LengthMismatch;
    return failWith(e, tid, s);
  }

  // A new message must start at index 0; its type, transaction ID and total fix what every later
  // fragment must repeat.
  if (!active_) {
    if (f.current != 0) return failWith(ProtocolError::FragmentOutOfSequence, tid, DecodeStatus::BadFragment);
    active_ = true;
    type_ = t;
    tid_ = tid;
    total_ = f.total;
    next_ = 0;
    joined_.clear();
  } else if (t != type_ || tid != tid_ || f.total != total_ || f.current != next_) {
    // A fragment that differs in type, ID or total, or skips or repeats an index, drops the
    // partial message; the error names the ID of the message being assembled, not the stray
    // fragment's.
    return failWith(ProtocolError::FragmentOutOfSequence, tid_, DecodeStatus::BadFragment);
  }
  // Joined body plus one header must stay within the bound.
  if (joined_.size() + f.body.size() + kHeaderSize + kFragmentHeaderSize > maxMessage_) {
    return failWith(ProtocolError::MaxTransfer, tid_, DecodeStatus::BadPayloadLength);
  }
  joined_.insert(joined_.end(), f.body.begin(), f.body.end());
  ++next_;
  // Nothing is decoded until the last index arrives: with total 3, the first two pushes return
  // Incomplete and the third parses the joined body.
  if (next_ < total_) return Result::Incomplete;

  Message m;
  m.type = type_;
  m.transactionId = tid_;
  const DecodeStatus bs = parseCommandBody(type_, joined_, m);
  // Copied before reset so a body parse failure is reported against this message.
  const std::uint32_t doneTid = tid_;
  reset();
  if (bs != DecodeStatus::Ok) return failWith(ProtocolError::LengthMismatch, doneTid, bs);
  done_ = std::move(m);
  return Result::Complete;
}

// Also clears broken_, the only way to resume after a bad length.
void Framer::reset() {
  buffer_.clear();
  start_ = 0;
  broken_ = false;
}

void Framer::append(const std::uint8_t* data, std::size_t size) {
  // Once broken, input is dropped until reset().
  if (broken_ || size == 0) return;
  // Drop what was consumed before growing, so the buffer holds at most one partial message
  // plus the new bytes.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

// Needs eight bytes to read the length field at offset 4. A length below a header or above
// maxMessage_ means frame boundaries are lost, so the framer breaks and stops yielding frames
// rather than guess where the next message starts.
bool Framer::next(Bytes& frame) {
  if (broken_) return false;
  const std::size_t have = buffer_.size() - start_;
  if (have < 8) return false;
  const std::uint32_t length = getU32(buffer_.data() + start_ + 4);
  if (length < kHeaderSize || length > maxMessage_) {
    broken_ = true;
    return false;
  }
  // A partial message stays buffered until append supplies the rest.
  if (have < length) return false;
  frame.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
               buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + length));
  start_ += length;
  // When everything is consumed the buffer is emptied at once; otherwise append drops the consumed
  // prefix on its next call.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

}  // namespace mbim
