# Every test_*.cpp in the calling folder becomes one test executable linked
# against the given libraries.
function(vek_glob_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REPLACE "/" "_" prefix "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" rel "${rel}")
    vek_add_test(${rel}_${name} SOURCES ${src} DEPS ${ARG_DEPS} vek_test_support)
  endforeach()
endfunction()
