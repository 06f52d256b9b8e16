/*
 * Checks the MBIM message layer. Several message types are encoded and compared against fixed byte
 * forms, and every type must round-trip through encode and decode. Malformed input must give a
 * specific decoder status and leave the output untouched. Messages split by encodeFragments must
 * stay under a maximum and be joined again by the Assembler, which also rejects fragments out of
 * sequence and oversized totals. The Framer must cut whole messages from a byte stream however it
 * is chunked, and must stop on impossible lengths until reset.
 */
#include <gtest/gtest.h>

#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"

namespace {

using mbim::Bytes;
using mbim::Message;
using mbim::MessageType;

// Sixteen bytes placed where the golden forms carry the service identifier; decoding the
// radio-state golden gives back kUuidBasicConnect there.
const Bytes kBasicConnectWire = {0xa2, 0x89, 0xcc, 0x33, 0xbc, 0xbb, 0x8b, 0x4f,
                                 0xb6, 0xb0, 0x13, 0x3e, 0xc2, 0xaa, 0xe6, 0xdf};

// Appends the byte runs in order, so golden forms can be written as header, fragment and body
// pieces.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MbimMessage, OpenMatchesItsWireForm) {
  const Bytes golden = {0x01, 0, 0, 0, 0x10, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x10, 0, 0};
  // Encoding must match byte for byte, and decoding the same bytes must give back the transaction
  // ID and maximum control transfer.
  EXPECT_EQ(mbim::encodeMessage(Message::open(1, 4096)), golden);
  Message decoded;
  ASSERT_EQ(mbim::decodeMessage(golden, decoded), mbim::DecodeStatus::Ok);
  EXPECT_EQ(decoded.type, MessageType::Open);
  EXPECT_EQ(decoded.transactionId, 1u);
  EXPECT_EQ(decoded.maxControlTransfer, 4096u);
}

TEST(MbimMessage, DeviceCapsQueryMatchesItsWireForm) {
  const Bytes golden = concat({
      {0x03, 0, 0, 0, 0x30, 0, 0, 0, 0x02, 0, 0, 0},  // COMMAND, 48 bytes, tid 2
      {0x01, 0, 0, 0, 0x00, 0, 0, 0},                  // fragment 0 of 1
      kBasicConnectWire,
      {0x01, 0, 0, 0, 0x00, 0, 0, 0, 0x00, 0, 0, 0},  // CID 1, query, no buffer
  });
  // The command has an empty payload, so the golden ends right after the command's fixed part.
  EXPECT_EQ(mbim::encodeMessage(Message::command(2, mbim::kUuidBasicConnect, mbim::cid::kDeviceCaps,
                                                 mbim::CommandType::Query, {})),
            golden);
}

TEST(MbimMessage, RadioStateDoneMatchesItsWireForm) {
  const Bytes golden = concat({
      {0x03, 0, 0, 0x80, 0x38, 0, 0, 0, 0x05, 0, 0, 0},
      {0x01, 0, 0, 0, 0x00, 0, 0, 0},
      kBasicConnectWire,
      {0x03, 0, 0, 0, 0x00, 0, 0, 0, 0x08, 0, 0, 0},  // CID 3, success, 8 bytes
      {0x01, 0, 0, 0, 0x00, 0, 0, 0},                  // hw on, sw off
  });
  mbim::RadioState radio{mbim::RadioSwitch::On, mbim::RadioSwitch::Off};
  // The payload comes from encodeRadioState, so this also pins that encoder's eight bytes inside
  // the golden.
  const Message done = Message::commandDone(5, mbim::kUuidBasicConnect, mbim::cid::kRadioState,
                                            mbim::status::kSuccess, mbim::encodeRadioState(radio));
  EXPECT_EQ(mbim::encodeMessage(done), golden);
  Message decoded;
  ASSERT_EQ(mbim::decodeMessage(golden, decoded), mbim::DecodeStatus::Ok);
  EXPECT_EQ(decoded.type, MessageType::CommandDone);
  EXPECT_EQ(decoded.service, mbim::kUuidBasicConnect);
  EXPECT_EQ(decoded.cid, 3u);
  mbim::RadioState back;
  ASSERT_TRUE(mbim::decodeRadioState(decoded.payload, back));
  EXPECT_EQ(back, radio);
}

TEST(MbimMessage, EveryTypeRoundTrips) {
  // One message per type with distinct IDs and statuses, and payloads that are empty, four bytes
  // or 100 bytes long.
  const Message cases[] = {
      Message::open(7, 512),
      Message::openDone(7, mbim::status::kSuccess),
      Message::close(8),
      Message::closeDone(8, mbim::status::kFailure),
      Message::command(9, mbim::kUuidBasicConnect, 19, mbim::CommandType::Set, {1, 2, 3, 4}),
      Message::commandDone(9, mbim::kUuidBasicConnect, 19, 21, {}),
      Message::indicateStatus(mbim::kUuidBasicConnect, 9, Bytes(100, 0xAB)),
      Message::hostError(10, mbim::ProtocolError::Cancel),
      Message::functionError(11, mbim::ProtocolError::NotOpened),
  };
  for (const Message& m : cases) {
    SCOPED_TRACE(mbim::messageTypeName(m.type));
    const Bytes wire = mbim::encodeMessage(m);
    Message back;
    ASSERT_EQ(mbim::decodeMessage(wire, back), mbim::DecodeStatus::Ok);
    EXPECT_EQ(back.type, m.type);
    EXPECT_EQ(back.transactionId, m.transactionId);
    // Every field is compared for every type, so fields a type does not carry must also come back
    // equal to what the factory left in them.
    EXPECT_EQ(back.maxControlTransfer, m.maxControlTransfer);
    EXPECT_EQ(back.status, m.status);
    EXPECT_EQ(back.errorCode, m.errorCode);
    EXPECT_EQ(back.service, m.service);
    EXPECT_EQ(back.cid, m.cid);
    EXPECT_EQ(back.commandType, m.commandType);
    EXPECT_EQ(back.payload, m.payload);
  }
}

struct BadInput {
  const char* name;
  Bytes bytes;
  mbim::DecodeStatus expected;
};

TEST(MbimMessage, DecoderRejectsInconsistentInput) {
  // good is 52 bytes: 48 of header and fixed command part plus 4 of payload. So lengths of 100 and
  // 40 both mismatch, and the buffer length at offset 44 must be exactly 4.
  const Bytes good = mbim::encodeMessage(
      Message::command(3, mbim::kUuidBasicConnect, 2, mbim::CommandType::Query, {9, 9, 9, 9}));
  // Returns a copy of good with a little-endian 32-bit value written at a byte offset, e.g.
  // patched(4, 100) sets the length field to 100.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    return b;
  };
  // Dropping one byte is a length mismatch rather than TooShort because the header stays whole. A
  // total of two fragments is refused because decodeMessage takes only a single-fragment message,
  // and 0xFFFFFFFF as buffer length must not pass by wrapping an offset sum.
  const BadInput cases[] = {
      {"empty", {}, mbim::DecodeStatus::TooShort},
      {"half a header", {0x01, 0, 0, 0, 0x10, 0}, mbim::DecodeStatus::TooShort},
      {"unknown type", patched(0, 0x80000005), mbim::DecodeStatus::UnknownType},
      {"length above the bytes", patched(4, 100), mbim::DecodeStatus::LengthMismatch},
      {"length below the bytes", patched(4, 40), mbim::DecodeStatus::LengthMismatch},
      {"truncated", Bytes(good.begin(), good.end() - 1), mbim::DecodeStatus::LengthMismatch},
      {"zero fragments", patched(12, 0), mbim::DecodeStatus::BadFragment},
      {"current past total", patched(16, 1), mbim::DecodeStatus::BadFragment},
      {"part of a fragmented message", patched(12, 2), mbim::DecodeStatus::BadFragment},
      {"buffer length above the rest", patched(44, 5), mbim::DecodeStatus::BadPayloadLength},
      {"buffer length below the rest", patched(44, 3), mbim::DecodeStatus::BadPayloadLength},
      {"buffer length huge", patched(44, 0xFFFFFFFF), mbim::DecodeStatus::BadPayloadLength},
      {"open without its field", {0x01, 0, 0, 0, 0x0C, 0, 0, 0, 1, 0, 0, 0}, mbim::DecodeStatus::TooShort},
      {"command without its fixed part", {0x03, 0, 0, 0, 0x14, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       mbim::DecodeStatus::TooShort},
  };
  for (const BadInput& c : cases) {
    Message out;
    // A sentinel cid shows that a failed decode leaves the output message unchanged.
    out.cid = 77;
    EXPECT_EQ(mbim::decodeMessage(c.bytes, out), c.expected) << c.name;
    EXPECT_EQ(out.cid, 77u) << c.name << ": output touched";
  }
}

TEST(MbimMessage, FragmentsRespectTheMaximumAndJoinBack) {
  // The bytes vary with the index, so a join in the wrong order would change the payload.
  Bytes payload(1000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  const Message big = Message::commandDone(42, mbim::kUuidBasicConnect, 16, 0, payload);
  // A 1000-byte payload cannot fit in one 128-byte message, so more than one fragment is required.
  const auto pieces = mbim::encodeFragments(big, 128);
  ASSERT_GT(pieces.size(), 1u);
  mbim::Assembler assembler;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 128u);
    mbim::Fragment f;
    ASSERT_EQ(mbim::decodeFragment(pieces[i], f), mbim::DecodeStatus::Ok);
    // Each fragment carries the total count and its own zero-based index.
    EXPECT_EQ(f.total, pieces.size());
    EXPECT_EQ(f.current, i);
    const auto result = assembler.push(pieces[i]);
    // The assembler reports Complete only on the last fragment and Incomplete on every one before
    // it.
    EXPECT_EQ(result, i + 1 == pieces.size() ? mbim::Assembler::Result::Complete : mbim::Assembler::Result::Incomplete);
  }
  // take() hands over the joined message: header fields from the fragments and the original
  // payload.
  const Message joined = assembler.take();
  EXPECT_EQ(joined.transactionId, 42u);
  EXPECT_EQ(joined.cid, 16u);
  EXPECT_EQ(joined.payload, payload);
}

TEST(MbimMessage, TinyMaximumIsRaisedToAWorkableOne) {
  const Message m = Message::command(1, mbim::kUuidBasicConnect, 1, mbim::CommandType::Set, Bytes(300, 1));
  // A maximum of 1 is too small for any header; each piece returned must still be no larger than
  // kMinControlTransfer.
  for (const Bytes& piece : mbim::encodeFragments(m, 1)) EXPECT_LE(piece.size(), mbim::kMinControlTransfer);
}

TEST(MbimMessage, AssemblerRejectsFragmentsOutOfSequence) {
  const Message m = Message::command(5, mbim::kUuidBasicConnect, 1, mbim::CommandType::Set, Bytes(200, 3));
  // A 200-byte payload with a 64-byte maximum must give at least three fragments, which the skip
  // case needs.
  const auto pieces = mbim::encodeFragments(m, 64);
  ASSERT_GE(pieces.size(), 3u);
  // A second transaction with the same payload, so its fragments can be mixed into the first one's
  // sequence.
  const Message other = Message::command(6, mbim::kUuidBasicConnect, 1, mbim::CommandType::Set, Bytes(200, 3));
  const auto otherPieces = mbim::encodeFragments(other, 64);

  struct Case {
    const char* name;
    std::vector<Bytes> sequence;
  };
  const Case cases[] = {
      {"starts with fragment 1", {pieces[1]}},
      {"skips a fragment", {pieces[0], pieces[2]}},
      {"repeats a fragment", {pieces[0], pieces[0]}},
      {"another transaction in between", {pieces[0], otherPieces[1]}},
      {"another transaction's first fragment in between", {pieces[0], otherPieces[0]}},
  };
  for (const Case& c : cases) {
    mbim::Assembler assembler;
    mbim::Assembler::Result last = mbim::Assembler::Result::Incomplete;
    for (const Bytes& piece : c.sequence) last = assembler.push(piece);
    // Every bad sequence must end in Error with FragmentOutOfSequence, and the assembler must drop
    // its partial message.
    EXPECT_EQ(last, mbim::Assembler::Result::Error) << c.name;
    EXPECT_EQ(assembler.error(), mbim::ProtocolError::FragmentOutOfSequence) << c.name;
    EXPECT_FALSE(assembler.joining()) << c.name;
    // It starts afresh: a whole message goes through.
    EXPECT_EQ(assembler.push(mbim::encodeMessage(Message::close(1))), mbim::Assembler::Result::Complete) << c.name;
  }
}

TEST(MbimMessage, AssemblerRejectsOversizedMessages) {
  const Message m = Message::command(5, mbim::kUuidBasicConnect, 1, mbim::CommandType::Set, Bytes(3000, 3));
  // The constructor argument limits the joined size to 1024 bytes, below the 3000-byte payload.
  mbim::Assembler assembler(1024);
  mbim::Assembler::Result last = mbim::Assembler::Result::Incomplete;
  for (const Bytes& piece : mbim::encodeFragments(m, 256)) {
    last = assembler.push(piece);
    // Stops at the first result other than Incomplete, so no piece is pushed after the error.
    if (last != mbim::Assembler::Result::Incomplete) break;
  }
  EXPECT_EQ(last, mbim::Assembler::Result::Error);
  EXPECT_EQ(assembler.error(), mbim::ProtocolError::MaxTransfer);
  // The error keeps the transaction ID of the rejected message, 5, so a reply can name it.
  EXPECT_EQ(assembler.errorTransactionId(), 5u);
}

TEST(MbimMessage, FramerCutsMessagesFromAnyChunking) {
  Bytes stream;
  std::vector<Bytes> messages = {
      mbim::encodeMessage(Message::open(1, 4096)),
      mbim::encodeMessage(Message::command(2, mbim::kUuidBasicConnect, 1, mbim::CommandType::Query, {})),
      mbim::encodeMessage(Message::indicateStatus(mbim::kUuidBasicConnect, 9, Bytes(33, 5))),
  };
  for (const Bytes& m : messages) stream.insert(stream.end(), m.begin(), m.end());
  // Chunks of one byte, of 3 and of 12 split headers, 50 spans messages, and the whole stream
  // arrives in one append.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{12}, std::size_t{50}, stream.size()}) {
    mbim::Framer framer;
    std::vector<Bytes> got;
    // After each append every complete frame is drained, so a message split across chunks comes
    // out once its last byte arrives.
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      framer.append(stream.data() + at, std::min(chunk, stream.size() - at));
      Bytes frame;
      while (framer.next(frame)) got.push_back(frame);
    }
    EXPECT_EQ(got, messages) << "chunk " << chunk;
    // Nothing may stay buffered once the whole stream has been cut.
    EXPECT_EQ(framer.buffered(), 0u);
  }
}

TEST(MbimMessage, FramerGivesUpOnImpossibleLengths) {
  // 0 and 11 fall short of the 12 header bytes; 70000 and 0xFFFFFFFF exceed the 65536 limit the
  // framer is built with.
  const std::uint32_t lengths[] = {0, 11, 70000, 0xFFFFFFFF};
  for (std::uint32_t length : lengths) {
    mbim::Framer framer(65536);
    Bytes bad = {0x03, 0, 0, 0};
    // putU32 appends the length after the four type bytes, giving just a header start.
    mbim::putU32(bad, length);
    framer.append(bad);
    Bytes frame;
    EXPECT_FALSE(framer.next(frame)) << length;
    EXPECT_TRUE(framer.broken()) << length;
    framer.append(mbim::encodeMessage(Message::close(1)));
    // Once broken, the framer yields nothing, even for a valid message, until reset() is called.
    EXPECT_FALSE(framer.next(frame)) << length;
    framer.reset();
    framer.append(mbim::encodeMessage(Message::close(1)));
    EXPECT_TRUE(framer.next(frame)) << length;
  }
}

TEST(MbimMessage, HeaderDecoderNeedsTheTypesFixedPart) {
  mbim::Header h;
  EXPECT_TRUE(mbim::decodeHeader(mbim::encodeMessage(Message::open(3, 64)), h));
  EXPECT_EQ(h.type, MessageType::Open);
  EXPECT_EQ(h.length, 16u);
  EXPECT_EQ(h.transactionId, 3u);
  // A whole common header for a COMMAND whose bytes stop before the command's fixed part;
  // decodeHeader must refuse it, as it refuses three bytes.
  const Bytes shortCommand = {0x03, 0, 0, 0, 0x20, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_FALSE(mbim::decodeHeader(shortCommand, h));
  EXPECT_FALSE(mbim::decodeHeader(Bytes{1, 0, 0}, h));
}

}  // namespace
