# talvora_core_library(NAME DIR DEPS ...): a static library of every .cpp in DIR.
# Folders that hold no source yet produce no target, so the tree builds at every stage.
function(talvora_core_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep} OR NOT dep MATCHES "^talvora_")
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  talvora_warnings(${name})
endfunction()

# talvora_test_suite(NAME DIR LIB): one GoogleTest program of every *_test.cpp in DIR.
function(talvora_test_suite name dir lib)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources OR NOT TARGET ${lib})
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${lib} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  talvora_warnings(${name})
  include(GoogleTest)
  # The suite name prefixes every test, so `ctest -R archive` picks one suite.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                       PROPERTIES ENVIRONMENT "TALVORA_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

function(talvora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()
