// The control verbs for the vendor state a service round reads, and the one listing of the
// commands the modem received, against the in-process simulator with its vendor model.
#include <gtest/gtest.h>

#include <memory>

#include "common/modem_records.h"
#include "os/mbim/device_identity.h"
#include "sim/command_listing.h"
#include "sim/control.h"
#include "sim/vendor/vendor_model.h"
#include "tests/support/machine_root.h"
#include "tests/support/sim_modem.h"
#include "tests/unit/sim/mbim_test_client.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;
namespace rec = modem_records;

const mbim::Uuid kAtTunnel = mbim::uuidFromText(id::kServiceAtTunnel);
const mbim::Uuid kCxp = mbim::uuidFromText(id::kServiceCxp);
const mbim::Uuid kNvm = mbim::uuidFromText(id::kServiceNvm);
const mbim::Uuid kEsimRat = mbim::uuidFromText(id::kServiceEsimRat);

// kApOffset is where the first text field (ap) starts in the package record's data, and
// kFieldBytes is the fixed width of each text slot. For example, the sixth text (i = 5) starts at
// 36 + 5 * 40 = 236. Offset 0 holds the current carrier id, read as a u32 by curCarrierId.
constexpr std::size_t kApOffset = 36;
constexpr std::size_t kFieldBytes = 40;

class VendorControlTest : public ::testing::Test {
 protected:
  // Installs the vendor services into the simulated modem, checks that it started, then opens the
  // client on the modem's node and an MBIM session; every test's client commands go through that
  // session.
  void SetUp() override {
    sim::vendor::installVendorServices(modem_.modem(), vendor_);
    ASSERT_EQ(modem_.started(), ERROR_SUCCESS);
    ASSERT_EQ(client_.open(modem_.node()), ERROR_SUCCESS);
    ASSERT_TRUE(client_.openSession());
  }

  // Passing the shared vendor model is what makes the vendor verbs (package, provisioning-iccid,
  // cxp, rat) known, as the test calling executeControl without it shows.
  sim::ControlResult ctl(const std::vector<std::string>& args) {
    return sim::executeControl(modem_.modem(), args, os::Event(), vendor_.get());
  }

  // The package record's text fields as the NVM read answers them (ap, md, oem_ota, op_ota,
  // sarant, then the first reserved text).
  std::vector<std::string> packageTexts() {
    // Reads the package record back through the NVM service, the same query a client sends, so the
    // tests check what the modem answers rather than the model's fields.
    auto done = client_.command(kNvm, id::kCidNvmRecord, mbim::CommandType::Query,
                                rec::encodeNvmReadRequest(rec::kFileFwPackageInfo, rec::kNvmRecordId));
    EXPECT_TRUE(done);
    // Returns empty on a failed command, so the caller's comparison fails instead of dereferencing
    // an empty result.
    if (!done) return {};
    rec::NvmRecord record;
    EXPECT_EQ(rec::decodeNvmRecord(done->payload.data(), done->payload.size(), record), rec::NvmDecode::Ok);
    std::vector<std::string> texts;
    // Each of the six texts is decoded by packageText from its own 40-byte slot.
    for (std::size_t i = 0; i < 6; ++i) texts.push_back(rec::packageText(record.data.data() + kApOffset + i * kFieldBytes));
    return texts;
  }

  std::uint32_t curCarrierId() {
    auto done = client_.command(kNvm, id::kCidNvmRecord, mbim::CommandType::Query,
                                rec::encodeNvmReadRequest(rec::kFileFwPackageInfo, rec::kNvmRecordId));
    rec::NvmRecord record;
    // 0xFFFFFFFF marks a failed query or decode, so an expected id such as 7 cannot match by
    // accident.
    if (!done || rec::decodeNvmRecord(done->payload.data(), done->payload.size(), record) != rec::NvmDecode::Ok)
      return 0xFFFFFFFF;
    return rec::readU32(record.data.data());
  }

  // Declared first, so the machine root is built before the modem and client and destroyed after
  // them.
  TempMachineRoot root_;
  // The same model is handed to the modem's services in SetUp and to ctl, so changes made by a
  // control verb show up in the modem's answers.
  std::shared_ptr<sim::vendor::VendorModel> vendor_ = std::make_shared<sim::vendor::VendorModel>();
  SimulatedModem modem_;
  MbimTestClient client_;
};

TEST_F(VendorControlTest, PackageVersionsAndProvisioningIccidReachTheNvmRecord) {
  // "op_ota=erased" stores an empty text: the record reads "" and status prints "(erased)".
  sim::ControlResult r = ctl({"package", "ap=AP.2", "md=MD.2", "oem_ota=OEM.2", "op_ota=erased", "sarant=SAR.2",
                              "cur_carrier_id=7"});
  EXPECT_EQ(r.exitCode, 0) << r.text;
  // The provisioning ICCID lands in the sixth text slot, the first reserved one.
  r = ctl({"provisioning-iccid", "8901410321111851072"});
  EXPECT_EQ(r.exitCode, 0) << r.text;
  EXPECT_EQ(packageTexts(),
            (std::vector<std::string>{"AP.2", "MD.2", "OEM.2", "", "SAR.2", "8901410321111851072"}));
  EXPECT_EQ(curCarrierId(), 7u);

  const std::string status = ctl({"status"}).text;
  EXPECT_NE(status.find("package: ap AP.2 md MD.2 oem_ota OEM.2 op_ota (erased) sarant SAR.2\n"), std::string::npos)
      << status;
  EXPECT_NE(status.find("carrier: cur 7 lock 0 lock_mode 0 auto_mode 1\n"), std::string::npos) << status;
  EXPECT_NE(status.find("provisioning-iccid: 8901410321111851072\n"), std::string::npos) << status;

  // "none" sets the ICCID slot back to an empty text.
  EXPECT_EQ(ctl({"provisioning-iccid", "none"}).exitCode, 0);
  EXPECT_EQ(packageTexts().back(), "");
}

TEST_F(VendorControlTest, CxpSetsTheStateAndIndicatesTheResetRequest) {
  // Not subscribed yet: the state changes, the indication is not sent, and the answer says so.
  sim::ControlResult r = ctl({"cxp", "1"});
  // Exit code 1 here means the state was set but no indication went out, because no client has
  // subscribed to the CXP service yet.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.text.find("not indicated"), std::string::npos);
  EXPECT_EQ(modem_->state().cxpState, 1u);

  // After this subscription to kCxp with an empty CID list, a cxp change is sent as an indication.
  auto subscribed = client_.set(mbim::cid::kDeviceServiceSubscribeList, mbim::encodeSubscribeList({{kCxp, {}}}));
  ASSERT_TRUE(subscribed);
  // --quiet sets the state without indicating and leaves ", indicated" off the answer, so the
  // indication read below comes from the next cxp 1.
  r = ctl({"cxp", "0", "--quiet"});
  EXPECT_EQ(r.text, "cxp 0\n");
  r = ctl({"cxp", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.text;
  EXPECT_EQ(r.text, "cxp 1, indicated\n");
  auto ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->service, kCxp);
  EXPECT_EQ(ind->cid, id::kCidCxpState);
  // The indication carries a single byte, while the query answer below carries the state as four
  // little-endian bytes.
  EXPECT_EQ(ind->payload, (mbim::Bytes{1}));

  auto state = client_.command(kCxp, id::kCidCxpState, mbim::CommandType::Query);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->payload, (mbim::Bytes{1, 0, 0, 0}));
  EXPECT_NE(ctl({"status"}).text.find("cxp: 1\n"), std::string::npos);
}

TEST_F(VendorControlTest, RatSetsWhatTheModemAnswers) {
  EXPECT_EQ(ctl({"rat", "2"}).text, "rat 2\n");
  auto done = client_.command(kEsimRat, id::kCidRatConfiguration, mbim::CommandType::Query);
  ASSERT_TRUE(done);
  // The rat value is answered as a four-byte little-endian number.
  EXPECT_EQ(done->payload, (mbim::Bytes{2, 0, 0, 0}));
  EXPECT_NE(ctl({"status"}).text.find("rat: 2\n"), std::string::npos);
}

TEST_F(VendorControlTest, BadVendorArgumentsAreUsageErrors) {
  // Each case must exit 2: a missing value, a key without '=', an unknown key, a non-numeric
  // carrier id, a 40-digit ICCID, a cxp value over 255, an unknown flag, and a negative or hex rat
  // value.
  const std::vector<std::vector<std::string>> bad = {
      {"package"}, {"package", "ap"}, {"package", "flavour=x"}, {"package", "cur_carrier_id=many"},
      {"provisioning-iccid"}, {"provisioning-iccid", std::string(40, '8')}, {"cxp"}, {"cxp", "256"},
      {"cxp", "1", "--loud"}, {"rat"}, {"rat", "-1"}, {"rat", "0x10"}};
  for (const auto& args : bad) {
    const sim::ControlResult r = ctl(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
  // Nothing changed.
  EXPECT_EQ(vendor_->state().package.ap, sim::vendor::defaultPackageInfo().ap);
}

TEST_F(VendorControlTest, WithoutAVendorModelTheVendorVerbsAreUnknown) {
  // The overload without a vendor model treats vendor verbs as unknown commands.
  const sim::ControlResult r = sim::executeControl(modem_.modem(), {"rat", "2"}, os::Event());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.text.find("unknown command rat"), std::string::npos);
}

TEST_F(VendorControlTest, OneListingOfEveryCommandInOrder) {
  // Clears the listing so it holds only the commands sent below.
  modem_->clearCommands();
  const std::string at = "AT+CCID\r\n";
  ASSERT_TRUE(client_.command(kAtTunnel, id::kCidAtTunnel, mbim::CommandType::Set, mbim::Bytes(at.begin(), at.end())));
  ASSERT_TRUE(client_.command(kEsimRat, id::kCidRatConfiguration, mbim::CommandType::Set, mbim::Bytes{6, 0, 0, 0}));
  ASSERT_TRUE(client_.query(mbim::cid::kRadioState));
  // The trailing CR LF and NUL are left out of the listed AT text, as the expected "at
  // AT+GTDUALSIM?" shows.
  const std::string withNul = std::string("AT+GTDUALSIM?\r\n") + '\0';
  ASSERT_TRUE(client_.command(kAtTunnel, id::kCidAtTunnel, mbim::CommandType::Set,
                              mbim::Bytes(withNul.begin(), withNul.end())));
  ASSERT_TRUE(client_.command(kCxp, id::kCidCxpState, mbim::CommandType::Query));

  // AT tunnel sets are listed as "at" plus their text. Other commands are listed as the type, the
  // service UUID, the decimal CID and the payload in hex. An empty payload adds no hex at all.
  const std::vector<std::string> expected = {
      "at AT+CCID",
      "set " + mbim::formatUuid(kEsimRat) + " " + std::to_string(id::kCidRatConfiguration) + " 06000000",
      "query " + mbim::formatUuid(mbim::kUuidBasicConnect) + " " + std::to_string(mbim::cid::kRadioState),
      "at AT+GTDUALSIM?",
      "query " + mbim::formatUuid(kCxp) + " 1"};
  EXPECT_EQ(modem_->commandListing(), expected);

  std::string printed;
  for (const std::string& line : expected) printed += line + "\n";
  EXPECT_EQ(ctl({"commands"}).text, printed);
  // --from counts from zero, so 3 prints the last two of the five entries.
  EXPECT_EQ(ctl({"commands", "--from", "3"}).text, expected[3] + "\n" + expected[4] + "\n");
  EXPECT_EQ(ctl({"commands", "clear"}).exitCode, 0);
  EXPECT_TRUE(modem_->commandListing().empty());
  // --from without a number is a usage error.
  EXPECT_EQ(ctl({"commands", "--from"}).exitCode, 2);
}

TEST(CommandListing, LongPayloadsAreCutAndControlCharactersShown) {
  sim::ReceivedCommand big;
  big.service = kNvm;
  big.cid = 1;
  big.type = mbim::CommandType::Set;
  // 100 bytes are stored, but only the first 64 are printed as hex, followed by "...".
  big.payload.assign(100, 0xAB);
  const std::string line = sim::describeCommand(big);
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += "ab";
  EXPECT_EQ(line, "set " + mbim::formatUuid(kNvm) + " 1 " + hex + "...");
  sim::ReceivedCommand at;
  at.service = kAtTunnel;
  at.cid = id::kCidAtTunnel;
  at.type = mbim::CommandType::Set;
  const std::string text = "AT+X\r\nAT+Y\r\n";
  at.payload.assign(text.begin(), text.end());
  // The CR LF inside the text is shown as \x0d\x0a escapes, and the trailing CR LF is dropped.
  EXPECT_EQ(sim::describeCommand(at), "at AT+X\\x0d\\x0aAT+Y");
}

TEST_F(VendorControlTest, ScenarioKeyForTheProvisioningIccid) {
  std::string error;
  // The scenario key sets the same ICCID slot as the control verb, and a 40-character value is
  // refused here as well.
  EXPECT_TRUE(vendor_->applyExtras({{"nvm.provisioning_iccid", "8944"}}, error)) << error;
  EXPECT_EQ(packageTexts().back(), "8944");
  EXPECT_FALSE(vendor_->applyExtras({{"nvm.provisioning_iccid", std::string(40, '1')}}, error));
}

}  // namespace
}  // namespace skerry::test
