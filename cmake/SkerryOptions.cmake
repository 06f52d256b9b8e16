# Warnings, sanitizers and the format-string discipline shared by every target.
add_library(skerry_build_flags INTERFACE)
target_compile_options(skerry_build_flags INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  -Wformat=2 -Werror=format-security -Werror=format-nonliteral)

if(SKERRY_SANITIZE)
  target_compile_options(skerry_build_flags INTERFACE
    -fsanitize=${SKERRY_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(skerry_build_flags INTERFACE -fsanitize=${SKERRY_SANITIZE})
endif()

# Libraries loaded and freed at run time must really unload, so that a fresh load starts
# from the load values of every global.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(SKERRY_UNLOADABLE_FLAGS -fno-gnu-unique)
else()
  set(SKERRY_UNLOADABLE_FLAGS "")
endif()

# Fuzz builds instrument every library for coverage; the fuzz targets add the driver.
if(SKERRY_BUILD_FUZZ)
  target_compile_options(skerry_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# mingw-w64: the C library's printf family as ISO C has it (%s narrow and %ls wide in both
# the narrow and the wide functions, -1 from vswprintf when the text does not fit), not the
# older Microsoft reading, so formats mean the same on both builds.
if(MINGW)
  target_compile_definitions(skerry_build_flags INTERFACE __USE_MINGW_ANSI_STDIO=1)
endif()
