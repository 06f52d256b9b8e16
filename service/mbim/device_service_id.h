#pragma once
// Device-service UUIDs as the layer passes them: braced GUID text in wide characters. Devices
// and callers spell the hexadecimal digits in either case, so they compare without regard to
// case.
#include <cstddef>
#include <string>

// The device services the layer itself looks at.
inline constexpr const wchar_t* kRebootIndicateServiceId = L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}";
inline constexpr const wchar_t* kCxpServiceId = L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}";
inline constexpr const wchar_t* kAtTunnelServiceId = L"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";

// Equal ignoring ASCII letter case; a null pointer equals nothing.
bool SameDeviceServiceId(const wchar_t* a, const wchar_t* b);
bool SameDeviceServiceId(const std::wstring& a, const wchar_t* b);

// Copies at most capacity - 1 characters of `text` (null: empty) into `out` and terminates it.
void CopyBoundedWide(wchar_t* out, std::size_t capacity, const wchar_t* text);
