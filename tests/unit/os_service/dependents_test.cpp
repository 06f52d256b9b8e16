// EnumDependentServices: who depends on a service, in stop order, with the ERROR_MORE_DATA
// two-call protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/service.h"
#include "tests/unit/os_service/service_fixture.h"

namespace {

using skerry::test::ServiceFixture;

constexpr const wchar_t* kBinary = L"C:\\svc.exe";

class Dependents : public ServiceFixture {
 protected:
  // Base <- Middle <- Top, and Side <- Base; Lone depends on nothing.
  void SetUp() override {
    create(L"Base", kBinary);
    create(L"Middle", kBinary, {L"base"});
    create(L"Top", kBinary, {L"Middle", L"+SomeGroup"});
    create(L"Side", kBinary, {L"BASE"});
    create(L"Lone", kBinary);
  }

  // The two calls the Windows idiom makes; the names in the order returned.
  std::vector<std::wstring> enumerate(const wchar_t* name, DWORD state) {
    os::Service service = open(name, os::SERVICE_ENUMERATE_DEPENDENTS);
    DWORD needed = 0, returned = 0;
    DWORD first = service.enumDependents(state, nullptr, 0, needed, returned);
    if (first == ERROR_SUCCESS) {
      EXPECT_EQ(needed, 0u);
      EXPECT_EQ(returned, 0u);
      return {};
    }
    EXPECT_EQ(first, ERROR_MORE_DATA);
    EXPECT_EQ(returned, 0u);
    // One byte short still is too small, and says the same size.
    std::vector<unsigned char> shortBuffer(needed);
    DWORD again = 0;
    EXPECT_EQ(service.enumDependents(state, reinterpret_cast<os::EnumServiceStatus*>(shortBuffer.data()),
                                     needed - 1, again, returned),
              ERROR_MORE_DATA);
    EXPECT_EQ(again, needed);
    std::vector<os::EnumServiceStatus> buffer(needed / sizeof(os::EnumServiceStatus) + 1);
    EXPECT_EQ(service.enumDependents(state, buffer.data(), needed, needed, returned), ERROR_SUCCESS);
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < returned; ++i) {
      names.emplace_back(buffer[i].lpServiceName);
      EXPECT_EQ(std::wstring(buffer[i].lpDisplayName), names.back());
      EXPECT_EQ(buffer[i].status.dwCurrentState, os::SERVICE_STOPPED);
      EXPECT_EQ(buffer[i].status.dwServiceType, os::SERVICE_WIN32_OWN_PROCESS);
    }
    return names;
  }
};

TEST_F(Dependents, AreListedDirectAndIndirectInStopOrder) {
  // Top depends on Middle: it comes first, so stopping in list order never stops a service
  // that another one still needs.
  EXPECT_EQ(enumerate(L"base", os::SERVICE_STATE_ALL),
            (std::vector<std::wstring>{L"Top", L"Middle", L"Side"}));
  EXPECT_EQ(enumerate(L"Middle", os::SERVICE_STATE_ALL), (std::vector<std::wstring>{L"Top"}));
}

TEST_F(Dependents, NoneIsASuccessWithAnEmptyBuffer) {
  EXPECT_TRUE(enumerate(L"Lone", os::SERVICE_STATE_ALL).empty());
  EXPECT_TRUE(enumerate(L"Top", os::SERVICE_STATE_ALL).empty());
}

TEST_F(Dependents, TheStateFilterSelects) {
  // Every service here is stopped.
  EXPECT_TRUE(enumerate(L"Base", os::SERVICE_ACTIVE).empty());
  EXPECT_EQ(enumerate(L"Base", os::SERVICE_INACTIVE).size(), 3u);
  os::Service base = open(L"Base");
  DWORD needed = 0, returned = 0;
  EXPECT_EQ(base.enumDependents(0, nullptr, 0, needed, returned), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(base.enumDependents(4, nullptr, 0, needed, returned), ERROR_INVALID_PARAMETER);
}

TEST_F(Dependents, TheSizeCountsEntriesAndTerminatedNames) {
  os::Service middle = open(L"Middle");
  DWORD needed = 0, returned = 0;
  ASSERT_EQ(middle.enumDependents(os::SERVICE_STATE_ALL, nullptr, 0, needed, returned), ERROR_MORE_DATA);
  // One entry, "Top" as name and display name, each with its terminator.
  EXPECT_EQ(needed, sizeof(os::EnumServiceStatus) + 2 * 4 * sizeof(wchar_t));
}

TEST_F(Dependents, ADeletedDependentIsNoLongerListed) {
  ASSERT_EQ(open(L"Side").remove(), ERROR_SUCCESS);
  EXPECT_EQ(enumerate(L"Base", os::SERVICE_STATE_ALL), (std::vector<std::wstring>{L"Top", L"Middle"}));
}

}  // namespace
