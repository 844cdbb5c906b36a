# Helpers shared by every folder's CMakeLists.txt.

# Adds DIR when it holds a CMakeLists.txt.
function(qorva_add_subdirs_of dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${dir}")
  endif()
endfunction()

# Adds every immediate child folder of DIR that holds a CMakeLists.txt, recursing into
# folders without one (so src/ and src/platform/ need no list of their own).
function(qorva_add_subdirs dir)
  set(base "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  if(EXISTS "${base}/CMakeLists.txt")
    add_subdirectory("${dir}")
    return()
  endif()
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${base}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}")
      qorva_add_subdirs("${child}")
    endif()
  endforeach()
endfunction()

# qorva_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...])
# A GoogleTest executable registered with CTest, case by case.
include(GoogleTest)
function(qorva_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit;${T_LABELS}")
endfunction()

if(QORVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
