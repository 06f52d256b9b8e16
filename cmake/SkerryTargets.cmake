set(SKERRY_VERSION_MARKER "@(#)SkerryFileVersion ")
# Every executable and shared library carries the project version, readable by
# os::fileVersion the way a version resource is read on Windows.
set(SKERRY_VERSION_STAMP_SOURCE ${CMAKE_BINARY_DIR}/generated/version_stamp.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_stamp.cpp.in ${SKERRY_VERSION_STAMP_SOURCE} @ONLY)

function(skerry_stamp_version target)
  target_sources(${target} PRIVATE ${SKERRY_VERSION_STAMP_SOURCE})
endfunction()

function(skerry_add_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE skerry_build_flags)
  skerry_stamp_version(${name})
endfunction()

function(skerry_add_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE ${SKERRY_UNLOADABLE_FLAGS})
  target_link_libraries(${name} PRIVATE skerry_build_flags)
  skerry_stamp_version(${name})
endfunction()
