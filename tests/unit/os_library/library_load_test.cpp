/*
 * Tests os::Library with a small built test library. It covers loading by host path and by the
 * Windows path of an installed copy, resolving exports and calling them, freeing, the failures
 * that are not modules, and moving a handle.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/file.h"
#include "os/library.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;

const std::string kLibrary = "skerry_test_library.so";
using AddFunction = int (*)(int, int);

// Widens byte by byte, so it is right only for ASCII names.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(LibraryLoad, ALibraryLoadsByHostOrWindowsPathAndItsExportsAreCalled) {
  TempMachineRoot machine;
  TempInstall install(machine, {kLibrary});
  const std::wstring paths[] = {
      wide(skerry::test::builtBinary(kLibrary)),
      install.programDir() + L"\\" + wide(kLibrary),
  };
  for (const auto& path : paths) {
    os::Library library;
    ASSERT_EQ(os::Library::load(path, library), ERROR_SUCCESS);
    EXPECT_TRUE(library.loaded());
    // resolveAs looks the symbol up and hands it back as the given function-pointer type; the
    // export must add, so 40 and 2 give 42.
    auto add = library.resolveAs<AddFunction>("skerryTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    // The module path of the export equals the path given to load, in the same form: the host path
    // for the built file and the Windows path for the installed copy.
    EXPECT_EQ(os::modulePathOf(reinterpret_cast<const void*>(add)), path);
    EXPECT_EQ(library.resolve("skerryTestMissing"), nullptr);
    // Names the library does not export resolve to null.
    EXPECT_EQ(library.resolve("IsFwUpdateCheck"), nullptr);
    library.free();
    EXPECT_FALSE(library.loaded());
    // After free, the handle reports not loaded and every lookup resolves to null.
    EXPECT_EQ(library.resolve("skerryTestAdd"), nullptr);
  }
}

TEST(LibraryLoad, AMissingOrBrokenFileIsNotAModule) {
  TempMachineRoot machine;
  skerry::test::writeTextFile(machine.hostPath("drive_c/broken.so"), "not a library");
  const std::wstring paths[] = {
      L"C:\\Program Files\\Skerry\\ImageMatchLib.so",
      L"C:\\broken.so",
      L"",
  };
  for (const auto& path : paths) {
    os::Library library;
    std::string message;
    // A missing file, a file that is not a library and an empty path all give ERROR_MOD_NOT_FOUND,
    // leave the handle unloaded and fill the optional message.
    EXPECT_EQ(os::Library::load(path, library, &message), ERROR_MOD_NOT_FOUND);
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(message.empty());
  }
}

TEST(LibraryLoad, MovingAHandleKeepsOneOwner) {
  TempMachineRoot machine;
  os::Library first;
  ASSERT_EQ(os::Library::load(wide(skerry::test::builtBinary(kLibrary)), first), ERROR_SUCCESS);
  // The moved-from handle reports not loaded, so only the second one still holds the library.
  os::Library second = std::move(first);
  EXPECT_FALSE(first.loaded());
  ASSERT_TRUE(second.loaded());
  EXPECT_NE(second.resolve("skerryTestAdd"), nullptr);
}

}  // namespace
