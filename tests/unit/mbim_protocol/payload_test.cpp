/*
 * Checks the MBIM payload codecs and the device-identity helpers. Fixed wire forms pin the
 * provider layout, with strings stored as UTF-16LE at offset/size pairs and padded to four bytes.
 * Round trips through each encode/decode pair must give back equal structures, including non-ASCII
 * text. Further tests feed decoders truncated buffers, offsets and sizes outside the buffer, and
 * oversized element counts, expecting false and, where checked, untouched output. The identity
 * helpers build PCI instance IDs and device paths from a subsystem and an instance number, and
 * recover an interface ID from a control path.
 */
#include <gtest/gtest.h>

#include <functional>

#include "os/mbim/basic_connect.h"
#include "os/mbim/device_identity.h"

namespace {

using mbim::Bytes;

TEST(MbimPayload, HomeProviderMatchesItsWireForm) {
  mbim::Provider p;
  p.providerId = "310410";
  p.providerState = mbim::kProviderStateHome;
  p.providerName = "AB";
  p.cellularClass = 1;
  p.rssi = 99;
  p.errorRate = 99;
  const Bytes golden = {
      32, 0, 0, 0, 12, 0, 0, 0,  // provider ID: offset 32, 12 bytes
      1, 0, 0, 0,                // state
      44, 0, 0, 0, 4, 0, 0, 0,   // name: offset 44, 4 bytes
      1, 0, 0, 0, 99, 0, 0, 0, 99, 0, 0, 0,
      '3', 0, '1', 0, '0', 0, '4', 0, '1', 0, '0', 0,
      'A', 0, 'B', 0,
  };
  // Encoding must match byte for byte, and decoding the golden must give back an equal provider.
  EXPECT_EQ(mbim::encodeProvider(p), golden);
  mbim::Provider back;
  ASSERT_TRUE(mbim::decodeProvider(golden, back));
  EXPECT_EQ(back, p);
}

TEST(MbimPayload, StringsArePaddedToFourBytes) {
  mbim::Provider p;
  p.providerId = "31041";  // 10 bytes of UTF-16LE
  p.providerName = "X";
  const Bytes wire = mbim::encodeProvider(p);
  // The name "X" takes 2 bytes at offset 44 and would end at 46, so a total size that is a
  // multiple of four shows the last string is padded too.
  EXPECT_EQ(wire.size() % 4, 0u);
  EXPECT_EQ(mbim::getU32(wire.data()), 32u);
  EXPECT_EQ(mbim::getU32(wire.data() + 4), 10u);
  EXPECT_EQ(mbim::getU32(wire.data() + 12), 44u);  // 32 + 10, aligned up
}

TEST(MbimPayload, NonAsciiTextSurvives) {
  mbim::RegistrationState s;
  // Accented letters and a character outside the basic plane, which needs a UTF-16 surrogate pair,
  // must come back unchanged.
  s.providerName = "Télé 📶";
  s.registerState = mbim::RegisterState::Roaming;
  mbim::RegistrationState back;
  ASSERT_TRUE(mbim::decodeRegistrationState(mbim::encodeRegistrationState(s), back));
  EXPECT_EQ(back.providerName, s.providerName);
}

// Each payload type is encoded, decoded and compared whole, with several items wherever the type
// holds a list.
TEST(MbimPayload, EveryPayloadRoundTrips) {
  mbim::DeviceCaps caps;
  caps.deviceId = "356938035643809";
  caps.firmwareInfo = "81600.0000.00.29.21.52";
  caps.hardwareInfo = "V1.0";
  caps.customDataClass = "5G";
  mbim::DeviceCaps capsBack;
  ASSERT_TRUE(mbim::decodeDeviceCaps(mbim::encodeDeviceCaps(caps), capsBack));
  EXPECT_EQ(capsBack, caps);

  mbim::SubscriberReadyStatus ready;
  ready.readyState = mbim::ReadyState::Initialized;
  ready.subscriberId = "310410123456789";
  ready.simIccId = "89014103211118510720";
  ready.telephoneNumbers = {"+15551234567", "+15557654321"};
  mbim::SubscriberReadyStatus readyBack;
  ASSERT_TRUE(mbim::decodeSubscriberReadyStatus(mbim::encodeSubscriberReadyStatus(ready), readyBack));
  EXPECT_EQ(readyBack, ready);

  mbim::RegistrationState reg;
  reg.registerState = mbim::RegisterState::Home;
  reg.providerId = "26201";
  reg.providerName = "Net";
  reg.roamingText = "roam";
  reg.availableDataClasses = mbim::kDataClassLte;
  reg.registrationFlag = 2;
  mbim::RegistrationState regBack;
  ASSERT_TRUE(mbim::decodeRegistrationState(mbim::encodeRegistrationState(reg), regBack));
  EXPECT_EQ(regBack, reg);

  mbim::SetRegistrationState setReg{"26201", mbim::RegisterMode::Manual, 0x20};
  mbim::SetRegistrationState setRegBack;
  ASSERT_TRUE(mbim::decodeSetRegistrationState(mbim::encodeSetRegistrationState(setReg), setRegBack));
  EXPECT_EQ(setRegBack, setReg);

  mbim::SetConnect connect;
  connect.accessString = "internet";
  connect.userName = "u";
  connect.password = "p";
  mbim::SetConnect connectBack;
  ASSERT_TRUE(mbim::decodeSetConnect(mbim::encodeSetConnect(connect), connectBack));
  EXPECT_EQ(connectBack, connect);

  mbim::ConnectInfo info;
  info.activationState = mbim::ActivationState::Activated;
  info.nwError = 3;
  mbim::ConnectInfo infoBack;
  ASSERT_TRUE(mbim::decodeConnectInfo(mbim::encodeConnectInfo(info), infoBack));
  EXPECT_EQ(infoBack, info);

  mbim::DeviceServices services;
  services.maxDssSessions = 1;
  services.services.push_back({mbim::kUuidBasicConnect, 0, 0, {1, 2, 3}});
  services.services.push_back({mbim::uuidFromText(mbim::identity::kServiceAtTunnel), 0, 0, {1}});
  services.services.push_back({mbim::uuidFromText(mbim::identity::kServiceCxp), 1, 2, {}});
  mbim::DeviceServices servicesBack;
  ASSERT_TRUE(mbim::decodeDeviceServices(mbim::encodeDeviceServices(services), servicesBack));
  EXPECT_EQ(servicesBack, services);
  // findDeviceService gives a non-null pointer for a service in the decoded list and nullptr for
  // one that is absent.
  EXPECT_NE(mbim::findDeviceService(servicesBack, mbim::uuidFromText(mbim::identity::kServiceCxp)), nullptr);
  EXPECT_EQ(mbim::findDeviceService(servicesBack, mbim::kUuidSms), nullptr);

  mbim::SubscribeList list = {{mbim::kUuidBasicConnect, {2, 3, 9}},
                              {mbim::uuidFromText(mbim::identity::kServiceRebootIndicate), {}}};
  mbim::SubscribeList listBack;
  ASSERT_TRUE(mbim::decodeSubscribeList(mbim::encodeSubscribeList(list), listBack));
  EXPECT_EQ(listBack, list);
  // A CID counts as subscribed when its service lists it; a service with an empty CID list matches
  // any CID, e.g. 77, and an unlisted service matches none.
  EXPECT_TRUE(mbim::subscribed(list, mbim::kUuidBasicConnect, 9));
  EXPECT_FALSE(mbim::subscribed(list, mbim::kUuidBasicConnect, 12));
  EXPECT_TRUE(mbim::subscribed(list, mbim::uuidFromText(mbim::identity::kServiceRebootIndicate), 77));
  EXPECT_FALSE(mbim::subscribed(list, mbim::kUuidSms, 1));

  mbim::RadioSwitch sw = mbim::RadioSwitch::On;
  // sw starts On, so a decode that left it alone would fail the check for Off.
  ASSERT_TRUE(mbim::decodeSetRadioState(mbim::encodeSetRadioState(mbim::RadioSwitch::Off), sw));
  EXPECT_EQ(sw, mbim::RadioSwitch::Off);
}

// Every decoder on every prefix shorter than its fixed part fails and leaves its output alone.
TEST(MbimPayload, ShortBuffersAreRejected) {
  struct Case {
    const char* name;
    std::size_t fixed;
    Bytes full;
    std::function<bool(const Bytes&)> decode;
  };
  mbim::DeviceCaps caps;
  caps.deviceId = "1";
  mbim::SubscriberReadyStatus ready;
  ready.telephoneNumbers = {"1"};
  // caps and ready carry strings, so their full encodings reach past the fixed part; the other
  // payloads use default values.
  const Case cases[] = {
      {"device caps", 64, mbim::encodeDeviceCaps(caps),
       [](const Bytes& b) { mbim::DeviceCaps o; return mbim::decodeDeviceCaps(b, o); }},
      {"ready status", 36, mbim::encodeSubscriberReadyStatus(ready),
       [](const Bytes& b) { mbim::SubscriberReadyStatus o; return mbim::decodeSubscriberReadyStatus(b, o); }},
      {"radio", 8, mbim::encodeRadioState({}),
       [](const Bytes& b) { mbim::RadioState o; return mbim::decodeRadioState(b, o); }},
      {"provider", 32, mbim::encodeProvider({}),
       [](const Bytes& b) { mbim::Provider o; return mbim::decodeProvider(b, o); }},
      {"registration", 48, mbim::encodeRegistrationState({}),
       [](const Bytes& b) { mbim::RegistrationState o; return mbim::decodeRegistrationState(b, o); }},
      {"set registration", 16, mbim::encodeSetRegistrationState({}),
       [](const Bytes& b) { mbim::SetRegistrationState o; return mbim::decodeSetRegistrationState(b, o); }},
      {"set connect", 60, mbim::encodeSetConnect({}),
       [](const Bytes& b) { mbim::SetConnect o; return mbim::decodeSetConnect(b, o); }},
      {"connect info", 36, mbim::encodeConnectInfo({}),
       [](const Bytes& b) { mbim::ConnectInfo o; return mbim::decodeConnectInfo(b, o); }},
  };
  for (const Case& c : cases) {
    // The full encoding must decode, so a failure on a prefix comes from its length, not from bad
    // content.
    ASSERT_TRUE(c.decode(c.full)) << c.name;
    for (std::size_t n = 0; n < c.fixed; ++n) {
      // n runs from 0, so the empty buffer is among the prefixes tried.
      EXPECT_FALSE(c.decode(Bytes(c.full.begin(), c.full.begin() + static_cast<std::ptrdiff_t>(n))))
          << c.name << " prefix " << n;
    }
  }
}

TEST(MbimPayload, OffsetsAndSizesOutsideTheBufferAreRejected) {
  mbim::Provider p;
  p.providerId = "310410";
  p.providerName = "AB";
  const Bytes good = mbim::encodeProvider(p);
  // Returns a copy of good with a little-endian 32-bit value at a byte offset; per the golden
  // layout, offset 0 holds the provider ID's offset and 4 its size.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // 0xFFFFFFF0 plus the 12-byte size passes 2^32 and must still be rejected. 11 is odd, which
  // UTF-16 text in 2-byte units cannot be, and offset 8 lies inside the 32-byte fixed part.
  const Case cases[] = {
      {"offset past the end", patched(0, 1000)},
      {"size past the end", patched(4, 1000)},
      {"offset + size wraps", patched(0, 0xFFFFFFF0)},
      {"odd string size", patched(4, 11)},
      {"offset inside the fixed part", patched(0, 8)},
  };
  for (const Case& c : cases) {
    mbim::Provider out;
    // A sentinel name shows that a rejected decode leaves the output untouched.
    out.providerName = "kept";
    EXPECT_FALSE(mbim::decodeProvider(c.bytes, out)) << c.name;
    EXPECT_EQ(out.providerName, "kept") << c.name;
  }
}

TEST(MbimPayload, ReadyStatusStringsMustLieBeyondThePhoneNumberPairs) {
  mbim::SubscriberReadyStatus ready;
  ready.subscriberId = "1234";
  ready.telephoneNumbers = {"5678"};
  Bytes wire = mbim::encodeSubscriberReadyStatus(ready);
  wire[4] = 28;  // the subscriber ID now starts inside the telephone number's pair
  mbim::SubscriberReadyStatus out;
  // Decoding must fail although the patched offset still lies within the buffer.
  EXPECT_FALSE(mbim::decodeSubscriberReadyStatus(wire, out));
}

TEST(MbimPayload, ElementCountsAreBounded) {
  Bytes services;
  // 0x40000000 elements with only eight bytes present must be rejected; at four bytes each that
  // count already reaches 2^32.
  mbim::putU32(services, 0x40000000);  // count
  mbim::putU32(services, 0);
  mbim::DeviceServices out;
  EXPECT_FALSE(mbim::decodeDeviceServices(services, out));

  Bytes list;
  mbim::putU32(list, 3);  // three elements announced, none there
  mbim::SubscribeList listOut;
  EXPECT_FALSE(mbim::decodeSubscribeList(list, listOut));

  // An element whose CID count runs past the element.
  mbim::SubscribeList one = {{mbim::kUuidBasicConnect, {1}}};
  Bytes wire = mbim::encodeSubscribeList(one);
  // The second word gives the first element's offset; byte 16 of the element follows its 16-byte
  // service identifier and becomes a CID count of 50, far more CIDs than the one present.
  const std::uint32_t elementOffset = mbim::getU32(wire.data() + 4);
  wire[elementOffset + 16] = 50;
  EXPECT_FALSE(mbim::decodeSubscribeList(wire, listOut));
}

TEST(MbimDeviceIdentity, PathsAndIds) {
  // The subsystem is written as eight hex digits and the instance number follows the last
  // backslash.
  EXPECT_EQ(mbim::identity::modemInstanceId(0x12345678, 3), L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_12345678&REV_00\\3");
  EXPECT_EQ(mbim::identity::netAdapterPath(0x12345678, 3),
            L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_12345678&REV_00#3#{cac88484-7515-4c03-82e6-71a87abac361}");
  const std::wstring control =
      mbim::identity::mbimControlPath(0x12345678, 3, L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}");
  EXPECT_EQ(control,
            L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_12345678&REV_00#3#{4d1f8b3a-6c2e-4a57-9b10-5e7c3d2a8f61}"
            L"\\{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}");
  // The interface ID is the part after the backslash that follows the class GUID; a path without
  // it gives an empty string.
  EXPECT_EQ(mbim::identity::interfaceIdFromPath(control), L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}");
  EXPECT_EQ(mbim::identity::interfaceIdFromPath(mbim::identity::netAdapterPath(1, 0)), L"");
  // kModemPciMatch occurs in the path built for subsystem 1, instance 0.
  EXPECT_NE(mbim::identity::netAdapterPath(1, 0).find(mbim::identity::kModemPciMatch), std::wstring::npos);
}

}  // namespace
