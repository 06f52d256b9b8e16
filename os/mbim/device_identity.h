#pragma once
// How the modem appears among the machine's device interfaces, and the device services it
// offers. Plain constants and small helpers; no platform headers.
//
// The modem is one PCI device instance `PCI\VEN_14C3&DEV_4D75&SUBSYS_<8 hex>&REV_00\<n>` with
// two interfaces:
//  - the MBIM control interface, class {4D1F8B3A-6C2E-4A57-9B10-5E7C3D2A8F61} (a node that
//    speaks MBIM), whose path ends in "\{<Mobile Broadband interface ID>}" - the reference
//    string names the interface ID - and whose host node is the character device (or the
//    simulator's pseudo-terminal);
//  - the WWAN net adapter, class {CAC88484-7515-4C03-82E6-71A87ABAC361}, without a host node.
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace mbim::identity {

// Class GUIDs, braced, upper case (os::parseGuid accepts them).
inline constexpr const wchar_t* kMbimControlClassText = L"{4D1F8B3A-6C2E-4A57-9B10-5E7C3D2A8F61}";
inline constexpr const wchar_t* kWwanNetAdapterClassText = L"{CAC88484-7515-4C03-82E6-71A87ABAC361}";
// What a net adapter path must contain to be the modem's (the device monitor looks for it).
inline constexpr const wchar_t* kModemPciMatch = L"PCI#VEN_14C3&DEV_4D75";
inline constexpr std::uint32_t kDefaultSubsystem = 0x4D7514C3;
// Interface ID the simulator uses unless its scenario names another.
inline constexpr const wchar_t* kDefaultInterfaceId = L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}";

inline std::wstring hex8(std::uint32_t value) {
  wchar_t text[9];
  std::swprintf(text, 9, L"%08X", static_cast<unsigned>(value));
  return text;
}

// PCI\VEN_14C3&DEV_4D75&SUBSYS_<8 hex>&REV_00\<n>
inline std::wstring modemInstanceId(std::uint32_t subsystem, unsigned instance) {
  return L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_" + hex8(subsystem) + L"&REV_00\\" +
         std::to_wstring(instance);
}

// \\?\PCI#VEN_14C3&DEV_4D75&SUBSYS_<8 hex>&REV_00#<n>#{cac88484-...}
inline std::wstring netAdapterPath(std::uint32_t subsystem, unsigned instance) {
  return L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_" + hex8(subsystem) + L"&REV_00#" +
         std::to_wstring(instance) + L"#{cac88484-7515-4c03-82e6-71a87abac361}";
}

// \\?\PCI#VEN_14C3&DEV_4D75&SUBSYS_<8 hex>&REV_00#<n>#{4d1f8b3a-...}\{<interface ID>}
// `interfaceId` is a braced GUID and is kept as given.
inline std::wstring mbimControlPath(std::uint32_t subsystem, unsigned instance,
                                    const std::wstring& interfaceId) {
  return L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_" + hex8(subsystem) + L"&REV_00#" +
         std::to_wstring(instance) + L"#{4d1f8b3a-6c2e-4a57-9b10-5e7c3d2a8f61}\\" + interfaceId;
}

// The reference string of an MBIM control interface path: what follows the last backslash,
// when it is braced ("{...}"); empty otherwise.
inline std::wstring interfaceIdFromPath(std::wstring_view path) {
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring_view::npos) return {};
  std::wstring_view ref = path.substr(slash + 1);
  if (ref.size() < 2 || ref.front() != L'{' || ref.back() != L'}') return {};
  return std::wstring(ref);
}

// Device services the modem lists (braced text, as the service passes them).
inline constexpr const char* kServiceRebootIndicate = "{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}";
inline constexpr const char* kServiceAtTunnel = "{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline constexpr const char* kServiceCxp = "{4EDD4F2F-522C-4ED7-9A14-DD8085680601}";
inline constexpr const char* kServiceNvm = "{4ADA4962-B988-46C3-87A7-97F20F994ABB}";  // also PCIe-only list
inline constexpr const char* kServiceFirmwareUpdate = "{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline constexpr const char* kServiceTracePort = "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";
inline constexpr const char* kServiceUsbProfile = "{FA142322-166B-4FD9-89F0-99BE90AE8E3D}";
inline constexpr const char* kServiceEsimRat = "{3E167449-8EB3-423B-8F8F-473E82F5813F}";

// CIDs of those services.
inline constexpr std::uint32_t kCidRebootIndicate = 1;
inline constexpr std::uint32_t kCidAtTunnel = 1;
inline constexpr std::uint32_t kCidCxpState = 1;
inline constexpr std::uint32_t kCidPcieOnlyState = 2;
inline constexpr std::uint32_t kCidNvmRecord = 5;
inline constexpr std::uint32_t kCidFirmwareUpdateReset = 1;
inline constexpr std::uint32_t kCidPortSwitch = 1;
inline constexpr std::uint32_t kCidEsimRestriction = 1;
inline constexpr std::uint32_t kCidRatConfiguration = 2;

}  // namespace mbim::identity
