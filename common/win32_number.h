// SKERRY_WIN32_NUMBER(type, name, value): one Win32 number, under the SDK's name, kept in one
// place. Where the Windows SDK is not in view (the host, and every portable translation unit
// of the Windows build) it defines the constant. Where it is (the Windows backend, through
// os/win32/win32_support.h), the SDK's macro keeps the name and the value is checked against
// it at compile time, so a wrong copy cannot build and an os/ header compiles beside
// <windows.h> in either order.
// Not once-only: each including header gets the form that fits what is in view at that point.
#undef SKERRY_WIN32_NUMBER
#if defined(SKERRY_WIN32_SDK_IN_VIEW)
#define SKERRY_WIN32_NUMBER(type, name, value)                                                \
  static_assert(static_cast<type>(name) == static_cast<type>(value),                          \
                "differs from the Windows SDK: " #name)
#else
#define SKERRY_WIN32_NUMBER(type, name, value) inline constexpr type name = value
#endif
