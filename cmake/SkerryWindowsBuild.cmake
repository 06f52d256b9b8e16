# The Windows build holds only what has a Windows backend so far; each target below is
# ported, the rest of the tree stays host-only until its os/win32 half lands:
#   libraries  skerry_text, skerry_os (os/win32), skerry_common, skerry_mbim
#   tests      test_common, test_mbim_protocol, test_os_event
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
  set(SKERRY_WINDOWS_TESTS common:skerry_common mbim_protocol:skerry_mbim
    os_event:skerry_test_support)
  foreach(entry ${SKERRY_WINDOWS_TESTS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 folder)
    list(GET parts 1 library)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${folder}/*.cpp)
    skerry_add_executable(test_${folder} ${sources})
    target_include_directories(test_${folder} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(test_${folder} PRIVATE ${library} GTest::gtest GTest::gmock GTest::gtest_main)
    # One test per program: discovering the cases would start Wine once more per build.
    add_test(NAME ${folder} COMMAND test_${folder})
    set_tests_properties(${folder} PROPERTIES LABELS unit TIMEOUT 300)
  endforeach()
endif()
