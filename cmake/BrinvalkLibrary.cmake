# brinvalk_library(<name> [DEPS targets...])
# One static library per folder libs/brinvalk-<name>: src/**.cpp, public headers
# in include/, tests in tests/**.cpp built into brinvalk-<name>-tests.
function(brinvalk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(target brinvalk-${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${target} STATIC ${srcs})
  add_library(brinvalk::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(BRINVALK_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${target}-tests ${tests})
      target_include_directories(${target}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${target}-tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}-tests PRIVATE
        BRINVALK_SHARED_DATA="${BRINVALK_SHARED_DATA}"
        BRINVALK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        BRINVALK_SOURCE_ROOT="${BRINVALK_SOURCE_ROOT}")
      gtest_discover_tests(${target}-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
