# The Windows build holds only what has a Windows backend so far; each target below is
# ported, the rest of the tree stays host-only until its os/win32 half lands:
#   libraries  skerry_text, skerry_os (os/win32), skerry_common, skerry_mbim
#   tests      test_common, test_mbim_protocol, test_os_event, test_os_registry (its API cases)
add_subdirectory(os)
add_subdirectory(common)

if(SKERRY_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  # The part of the test support that needs only what is ported: temporary machine roots
  # and the scaled clock.
  add_library(skerry_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/machine_root.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/scaled_clock.cpp)
  target_include_directories(skerry_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(skerry_test_support PUBLIC skerry_common skerry_os GTest::gtest)
  # The registry's other test files are about the host store (its files, isolation by machine
  # root, several processes of one root); registry_api_test.cpp holds the cases of both.
  set(SKERRY_HOST_ONLY_TESTS_os_registry registry_access_test.cpp registry_concurrency_test.cpp
    registry_keys_test.cpp registry_notify_test.cpp registry_recovery_test.cpp registry_values_test.cpp)
  set(SKERRY_WINDOWS_TESTS common:skerry_common mbim_protocol:skerry_mbim
    os_event:skerry_test_support os_registry:skerry_test_support)
  foreach(entry ${SKERRY_WINDOWS_TESTS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 folder)
    list(GET parts 1 library)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${folder}/*.cpp)
    foreach(host_only ${SKERRY_HOST_ONLY_TESTS_${folder}})
      list(FILTER sources EXCLUDE REGEX "/${host_only}$")
    endforeach()
    skerry_add_executable(test_${folder} ${sources})
    target_include_directories(test_${folder} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(test_${folder} PRIVATE ${library} GTest::gtest GTest::gmock GTest::gtest_main)
    # One test per program: discovering the cases would start Wine once more per build.
    add_test(NAME ${folder} COMMAND test_${folder})
    # Wine keeps its own prefix beside the build, and its chatter off the test output.
    set_tests_properties(${folder} PROPERTIES LABELS unit TIMEOUT 300
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endforeach()
endif()
