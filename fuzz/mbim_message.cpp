// Fuzzes the MBIM codec with device bytes: the whole input as a byte stream through the framer
// and the fragment assembler (in chunks the first byte chooses), every frame also through the
// single-message decoder, and every information buffer through each basic-connect payload
// decoder. Whatever decodes is encoded again and must decode to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <typename T, typename Decode, typename Encode>
void roundTrip(mbim::ByteView data, Decode decode, Encode encode) {
  T value;
  if (!decode(data, value)) return;
  T again;
  check(decode(encode(value), again));
  check(again == value);
}

void payloads(mbim::ByteView data) {
  roundTrip<mbim::DeviceCaps>(data, mbim::decodeDeviceCaps, mbim::encodeDeviceCaps);
  roundTrip<mbim::SubscriberReadyStatus>(data, mbim::decodeSubscriberReadyStatus, mbim::encodeSubscriberReadyStatus);
  roundTrip<mbim::RadioState>(data, mbim::decodeRadioState, mbim::encodeRadioState);
  roundTrip<mbim::Provider>(data, mbim::decodeProvider, mbim::encodeProvider);
  roundTrip<mbim::RegistrationState>(data, mbim::decodeRegistrationState, mbim::encodeRegistrationState);
  roundTrip<mbim::SetRegistrationState>(data, mbim::decodeSetRegistrationState, mbim::encodeSetRegistrationState);
  roundTrip<mbim::SetConnect>(data, mbim::decodeSetConnect, mbim::encodeSetConnect);
  roundTrip<mbim::ConnectInfo>(data, mbim::decodeConnectInfo, mbim::encodeConnectInfo);
  roundTrip<mbim::DeviceServices>(data, mbim::decodeDeviceServices, mbim::encodeDeviceServices);
  roundTrip<mbim::SubscribeList>(data, mbim::decodeSubscribeList, mbim::encodeSubscribeList);
  mbim::RadioSwitch sw;
  mbim::decodeSetRadioState(data, sw);
}

void message(const mbim::Message& m) {
  payloads(m.payload);
  // Re-encoding in fragments and joining them gives the message back.
  mbim::Assembler assembler;
  mbim::Assembler::Result last = mbim::Assembler::Result::Incomplete;
  for (const mbim::Bytes& piece : mbim::encodeFragments(m, 64)) {
    check(piece.size() <= 64);
    last = assembler.push(piece);
  }
  check(last == mbim::Assembler::Result::Complete);
  const mbim::Message back = assembler.take();
  check(back.type == m.type && back.transactionId == m.transactionId && back.payload == m.payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;

  mbim::Message single;
  if (mbim::decodeMessage(mbim::ByteView(data, size), single) == mbim::DecodeStatus::Ok &&
      single.payload.size() < 32 * 1024) {
    message(single);
  }
  mbim::Header header;
  mbim::decodeHeader(mbim::ByteView(data, size), header);
  payloads(mbim::ByteView(data, size));

  mbim::Framer framer(4096);
  mbim::Assembler assembler(8192);
  for (std::size_t at = 0; at < size; at += chunk) {
    framer.append(data + at, size - at < chunk ? size - at : chunk);
    mbim::Bytes frame;
    while (framer.next(frame)) {
      check(frame.size() >= mbim::kHeaderSize && frame.size() <= 4096);
      mbim::Fragment fragment;
      mbim::decodeFragment(frame, fragment);
      if (assembler.push(frame) == mbim::Assembler::Result::Complete) message(assembler.take());
    }
    if (framer.broken()) break;
  }
  return 0;
}
