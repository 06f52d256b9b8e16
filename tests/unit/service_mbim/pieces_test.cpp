// The layer's small pieces on their own: the reboot-indicate message, the completion record,
// the session table and the device monitor's look-up.
#include <gtest/gtest.h>

#include "service/mbim/command_session_table.h"
#include "service/mbim/completion_record.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/reboot_indicate.h"
#include "service/monitor/device_monitor.h"
#include "tests/unit/service_mbim/layer_fixture.h"

namespace skerry::test {
namespace {

// Each row gives the raw bytes handed to the decoder, the type and value it should read from them,
// and the action the classifier should pick for that message.
struct DecodeCase {
  std::vector<std::uint8_t> bytes;
  std::uint32_t type;
  std::uint32_t value;
  RebootIndicateAction action;
};

class RebootIndicate : public testing::TestWithParam<DecodeCase> {};

// Bytes are read low byte first and absent bytes count as zero. The five-byte row shows this: the
// type fills from bytes 0–3 as 0xBFFFFFFF, and the value gets only byte 4 (0xFF) with bytes 5–7
// taken as zero, so it reads 0xFF.
TEST_P(RebootIndicate, DecodesLittleEndianWithMissingBytesZero) {
  const DecodeCase& c = GetParam();
  const RebootIndicateMessage m = DecodeRebootIndicate(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(m.msg_type, c.type);
  EXPECT_EQ(m.msg_value, c.value);
  EXPECT_EQ(ClassifyRebootIndicate(m), c.action);
}

// The type 0xBFFFFFFF with value 0x7FFFFFFF is the NVM-sync case and with 0xBFFFFFFF the thermal
// one. Bytes past the eighth are ignored. Short or empty messages, and a type that differs only in
// its lowest byte, classify as None.
INSTANTIATE_TEST_SUITE_P(
    MbimLayerMessages, RebootIndicate,
    testing::Values(
        DecodeCase{{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xBFFFFFFF, 0x7FFFFFFF,
                   RebootIndicateAction::NvmSyncSuccess},
        DecodeCase{{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF}, 0xBFFFFFFF, 0xBFFFFFFF,
                   RebootIndicateAction::ThermalShutdown},
        DecodeCase{{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x01, 0x02}, 0xBFFFFFFF, 0xBFFFFFFF,
                   RebootIndicateAction::ThermalShutdown},
        DecodeCase{{0xFF, 0xFF, 0xFF, 0xBF, 0xFF}, 0xBFFFFFFF, 0xFF, RebootIndicateAction::None},
        DecodeCase{{0x01}, 1, 0, RebootIndicateAction::None},
        DecodeCase{{}, 0, 0, RebootIndicateAction::None},
        DecodeCase{{0xFE, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xBFFFFFFE, 0x7FFFFFFF,
                   RebootIndicateAction::None}));

// Repeats are found by kind and request ID together. The record remembers more than the latest ID,
// so 5 is still caught after 4 was recorded.
TEST(MbimLayerCompletionRecord, KeepsAnswersByRequestIdAndDropsRepeats) {
  CompletionRecord record;
  const std::uint8_t bytes[] = {1, 2, 3};
  record.beginRequest(CompletionKind::Query);
  EXPECT_EQ(record.deliver(CompletionKind::Query, 5, S_OK, bytes, 3, true), Delivery::Recorded);
  EXPECT_EQ(record.deliver(CompletionKind::Query, 5, S_OK, bytes, 3, true), Delivery::Duplicate);
  EXPECT_EQ(record.deliver(CompletionKind::Query, 4, E_FAIL, nullptr, 0, false), Delivery::Recorded);
  // 5 is still known after 4 came: a late repeat of it is a duplicate too.
  EXPECT_EQ(record.deliver(CompletionKind::Query, 5, S_OK, bytes, 3, true), Delivery::Duplicate);
  CommandAnswer answer;
  // A take that finds no answer leaves its ID as the awaited one. After the miss on 6,
  // awaitedRequestId reads 6, and the next delivery of 6 reports RecordedAwaited instead of
  // Recorded.
  ASSERT_TRUE(record.takeIfAnswered(CompletionKind::Query, 5, answer));
  EXPECT_EQ(answer.length, 3u);
  EXPECT_EQ(answer.status, S_OK);
  EXPECT_FALSE(record.takeIfAnswered(CompletionKind::Query, 6, answer));
  EXPECT_EQ(record.awaitedRequestId(CompletionKind::Query), 6u);
  EXPECT_EQ(record.deliver(CompletionKind::Query, 6, S_OK, nullptr, 0, false), Delivery::RecordedAwaited);
  // Kinds are apart: a set with the same ID is not a duplicate of a query.
  EXPECT_EQ(record.deliver(CompletionKind::Set, 6, S_OK, nullptr, 0, false), Delivery::Recorded);
  // After this reset, lastRequestId reads 0 and earlier IDs are forgotten, so 5 counts as a new
  // answer again instead of a duplicate.
  record.resetRequestIds();
  EXPECT_EQ(record.lastRequestId(CompletionKind::Query), 0u);
  EXPECT_EQ(record.deliver(CompletionKind::Query, 5, S_OK, nullptr, 0, false), Delivery::Recorded);
  record.resetStatuses();
  EXPECT_EQ(record.lastStatus(CompletionKind::Query), S_OK);
}

TEST(MbimLayerCompletionRecord, AResetKeepsAnAnswerNotYetTaken) {
  CompletionRecord record;
  const std::uint8_t bytes[] = {9};
  // beginRequest marks a command of this kind as running. That is what lets its answer survive the
  // resetRequestIds below until it is taken.
  record.beginRequest(CompletionKind::Set);
  // The answer comes before the send call returned; an arrival resets the memory meanwhile.
  EXPECT_EQ(record.deliver(CompletionKind::Set, 7, S_OK, bytes, 1, true), Delivery::Recorded);
  record.resetRequestIds();
  CommandAnswer answer;
  ASSERT_TRUE(record.takeIfAnswered(CompletionKind::Set, 7, answer));
  EXPECT_EQ(answer.length, 1u);
  record.endRequest(CompletionKind::Set);
  // Taken, or with no command running, answers are forgotten by the next reset.
  EXPECT_EQ(record.deliver(CompletionKind::Query, 3, S_OK, nullptr, 0, false), Delivery::Recorded);
  record.resetRequestIds();
  EXPECT_FALSE(record.takeIfAnswered(CompletionKind::Query, 3, answer));
  EXPECT_FALSE(record.takeIfAnswered(CompletionKind::Set, 7, answer));
  record.endRequest(CompletionKind::Query);
}

// deliver copies at most 4096 bytes. With 5000 offered, the optional out flag reports the cut and
// the stored answer is 4096 long.
TEST(MbimLayerCompletionRecord, KeepsAtMost4096Bytes) {
  CompletionRecord record;
  std::vector<std::uint8_t> big(5000, 0x42);
  bool truncated = false;
  record.deliver(CompletionKind::Set, 1, S_OK, big.data(), big.size(), true, &truncated);
  EXPECT_TRUE(truncated);
  CommandAnswer answer;
  ASSERT_TRUE(record.takeIfAnswered(CompletionKind::Set, 1, answer));
  EXPECT_EQ(answer.length, 4096u);
}

// Closing matches IDs without case, so {a} closes {A}. invalidateOpen frees entries that are still
// open but keeps closed ones in use. Slot 0 stays with {A}, so the freed slot 1 and 30 more take
// the 31 {X} records. A repeated ID takes a new entry each time, and at 32 entries in use the
// table refuses {Y}. {A} still fits because it reuses its own closed entry.
TEST(MbimLayerSessionTable, RecordsInvalidatesAndReuses) {
  CommandSessionTable table;
  EXPECT_TRUE(table.record(L"{A}"));
  EXPECT_TRUE(table.record(L"{B}"));
  EXPECT_TRUE(table.markClosed(L"{a}"));
  EXPECT_EQ(table.openSessions(), (std::vector<std::wstring>{L"{B}"}));
  table.invalidateOpen();
  EXPECT_TRUE(table.openSessions().empty());
  const auto snap = table.snapshot();
  EXPECT_EQ(snap[0].valid, 1u);  // closed entry of {A} stays in use
  EXPECT_EQ(snap[1].valid, 0u);  // invalidated: free
  EXPECT_EQ(snap[1].open, 1u);
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(table.record(L"{X}")) << i;
  EXPECT_FALSE(table.record(L"{Y}"));
  EXPECT_TRUE(table.record(L"{A}"));  // its own closed entry
  // An over-long ID is cut to 63 characters.
  CommandSessionTable other;
  // A 100-character ID is still recorded and not rejected; only its stored form is shortened.
  const std::wstring longId(100, L'Z');
  EXPECT_TRUE(other.record(longId.c_str()));
  EXPECT_EQ(other.openSessions()[0].size(), 63u);
}

// Case is ignored, but one differing character fails and a null pointer is never a match. The last
// string is 40 characters long: the 38 of the braced ID, then a NUL and 'x'. Its failure shows
// that the comparison uses the whole length and does not stop at the NUL.
TEST(MbimLayerServiceId, ComparesWithoutCase) {
  EXPECT_TRUE(SameDeviceServiceId(L"{da138c64-6515-4893-92b2-a1e1ca7c81ca}", kAtTunnelServiceId));
  EXPECT_FALSE(SameDeviceServiceId(L"{DA138C64-6515-4893-92B2-A1E1CA7C81CB}", kAtTunnelServiceId));
  EXPECT_FALSE(SameDeviceServiceId(static_cast<const wchar_t*>(nullptr), kAtTunnelServiceId));
  EXPECT_FALSE(SameDeviceServiceId(std::wstring(L"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}\0x", 40),
                                   kAtTunnelServiceId));
}

// Only a machine root is set up here, without LayerTest's worker events or layer teardown, because
// these look-ups need neither.
class MbimLayerDeviceMonitor : public testing::Test {
 protected:
  TempMachineRoot machine;
};

TEST_F(MbimLayerDeviceMonitor, FindsThePresentModemAdapterOnly) {
  wchar_t path[kDeviceInterfacePathChars];
  // The return value is the number of matching interfaces. With no adapter added yet it is 0, and
  // adding instance 2 makes it 1 and writes that instance's path.
  EXPECT_EQ(DeviceMonitor::SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, 0), 0u);
  addModemNetAdapter(2);
  ASSERT_EQ(DeviceMonitor::SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, 0), 1u);
  EXPECT_EQ(std::wstring(path), mbim::identity::netAdapterPath(mbim::identity::kDefaultSubsystem, 2));
  // The substring is matched with its case.
  EXPECT_EQ(DeviceMonitor::SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, L"pci#ven_14c3&dev_4d75", 0), 0u);
  // With false, the adapter stops counting as present, yet the look-up with last argument 1 still
  // counts it. That argument therefore widens the search beyond present interfaces.
  ASSERT_EQ(os::removeDeviceInterface(mbim::identity::netAdapterPath(mbim::identity::kDefaultSubsystem, 2), false),
            ERROR_SUCCESS);
  EXPECT_FALSE(DeviceMonitor::IsVexelNetAdapterPresent());
  // Listing all devices finds it absent.
  EXPECT_EQ(DeviceMonitor::SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, 1), 1u);
}

}  // namespace
}  // namespace skerry::test
