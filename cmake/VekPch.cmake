# Precompiled JUCE and GoogleTest headers.
#
# Parsing JUCE's module headers is about half of every editor, plug-in and
# test unit's compile time, and the build has to fit a 2-core CI machine.
# The headers are precompiled once per flag set (one host for the editor's
# static libraries, built -fPIC, one for the processor's library, one for
# the test executables, -fPIE, with GoogleTest added) and every target that
# sees JUCE reuses one of them.
#
# Only with GCC: a precompiled header whose flags do not match is then
# skipped and the headers are parsed as usual (clang would stop instead),
# so a target with flags of its own still builds, only slower.

set(VEK_PCH_JUCE_HEADERS
  <juce_core/juce_core.h>
  <juce_events/juce_events.h>
  <juce_data_structures/juce_data_structures.h>
  <juce_graphics/juce_graphics.h>
  <juce_gui_basics/juce_gui_basics.h>
  <juce_audio_basics/juce_audio_basics.h>
  <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_processors/juce_audio_processors.h>)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VEK_SANITIZE)
  set(VEK_USE_PCH ON)
else()
  set(VEK_USE_PCH OFF)
endif()

# True when target sees the usage requirements of wanted (vek_juce for its
# headers, vek_plugin for the plug-in wrapper's definitions): wanted is among
# its own links or among the usage requirements of what it links (link-only
# edges carry none).
function(_vek_sees target wanted out)
  set(seen "")
  set(queue ${target})
  set(first TRUE)
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(first)
      get_target_property(links ${current} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^\\$<LINK_ONLY:")
        continue()
      endif()
      if(link STREQUAL wanted)
        set(found TRUE)
        break()
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test executables register themselves here (vek_add_test).
function(vek_pch_candidate target)
  set_property(GLOBAL APPEND PROPERTY VEK_PCH_TEST_CANDIDATES ${target})
endfunction()

# Called once at the end of the top-level list file, when every target and
# its links are known.
function(vek_apply_pch)
  if(NOT VEK_USE_PCH)
    return()
  endif()
  add_library(vek_pch_library OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_link_libraries(vek_pch_library PRIVATE vek_juce)
  target_precompile_headers(vek_pch_library PRIVATE ${VEK_PCH_JUCE_HEADERS})
  vek_warnings(vek_pch_library)

  # The processor's library carries the plug-in wrapper's definitions, which
  # JUCE's headers test: it gets a host of its own with the same ones.
  add_library(vek_pch_plugin OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_link_libraries(vek_pch_plugin PRIVATE vek_juce)
  target_compile_definitions(vek_pch_plugin PRIVATE $<TARGET_PROPERTY:vek_plugin,COMPILE_DEFINITIONS>)
  target_precompile_headers(vek_pch_plugin PRIVATE ${VEK_PCH_JUCE_HEADERS})
  vek_warnings(vek_pch_plugin)
  target_precompile_headers(vek_plugin REUSE_FROM vek_pch_plugin)

  # The libraries of the editor.
  foreach(dir gui/toolkit gui/editor gui/editors gui/browser gui/views)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        _vek_sees(${t} vek_juce sees)
        if(sees)
          target_precompile_headers(${t} REUSE_FROM vek_pch_library)
        endif()
      endif()
    endforeach()
  endforeach()

  get_property(tests GLOBAL PROPERTY VEK_PCH_TEST_CANDIDATES)
  if(NOT tests)
    return()
  endif()
  add_executable(vek_pch_test_host ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_link_libraries(vek_pch_test_host PRIVATE vek_juce GTest::gtest)
  target_precompile_headers(vek_pch_test_host PRIVATE ${VEK_PCH_JUCE_HEADERS} <gtest/gtest.h>)
  vek_warnings(vek_pch_test_host)
  # Tests of the processor see the definitions the plug-in wrapper exports.
  add_executable(vek_pch_plugin_test_host ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_link_libraries(vek_pch_plugin_test_host PRIVATE vek_juce GTest::gtest)
  target_compile_definitions(vek_pch_plugin_test_host PRIVATE
    $<TARGET_PROPERTY:vek_plugin,INTERFACE_COMPILE_DEFINITIONS>)
  target_precompile_headers(vek_pch_plugin_test_host PRIVATE ${VEK_PCH_JUCE_HEADERS} <gtest/gtest.h>)
  vek_warnings(vek_pch_plugin_test_host)
  foreach(t IN LISTS tests)
    _vek_sees(${t} vek_juce sees)
    if(NOT sees)
      continue()
    endif()
    get_target_property(options ${t} COMPILE_OPTIONS)
    # Sanitized or otherwise specially flagged tests keep their own parse.
    if(options AND options MATCHES "-fsanitize")
      continue()
    endif()
    _vek_sees(${t} vek_plugin sees_plugin)
    if(sees_plugin)
      target_precompile_headers(${t} REUSE_FROM vek_pch_plugin_test_host)
    else()
      target_precompile_headers(${t} REUSE_FROM vek_pch_test_host)
    endif()
  endforeach()
endfunction()
