# Common warning set for our own code (never applied to JUCE's sources).
function(vek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# vek_add_library(name [JUCE] SOURCES ... DEPS ...)
# One static library per subsystem folder. JUCE marks libraries that use the
# GUI library; the others are plain C++ and can be built with sanitizers.
function(vek_add_library name)
  cmake_parse_arguments(ARG "JUCE" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_JUCE)
    target_link_libraries(${name} PUBLIC vek_juce)
  endif()
  vek_warnings(${name})
endfunction()

# vek_add_test(name SOURCES ... DEPS ... [XVFB])
function(vek_add_test name)
  cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  vek_warnings(${name})
  vek_pch_candidate(${name})
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(VEK_SANITIZE)
    # Checked builds run several times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 6")
  endif()
  # A call off the thread a contract names aborts the test (services/thread_contract.h).
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VEK_BUILD_DIR=${PROJECT_BINARY_DIR};VEK_SOURCE_DIR=${PROJECT_SOURCE_DIR};VEK_THREAD_CHECKS=fatal")
endfunction()
