# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, which
# std::thread and std::mutex need). Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SKERRY_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SKERRY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SKERRY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SKERRY_MINGW_TRIPLE}-windres)

# The cross libraries: Debian's own mingw-w64 packages, then what scripts/build-windows.sh
# builds from Debian's sources (SKERRY_WINDOWS_DEPS).
set(CMAKE_FIND_ROOT_PATH /usr/${SKERRY_MINGW_TRIPLE} $ENV{SKERRY_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime is linked in, so a test runs under Wine without the compiler's DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(SKERRY_WINE wine)
if(SKERRY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SKERRY_WINE})
endif()
