# Helpers shared by every folder's CMakeLists.txt.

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
