# The scheduler screen. Its rules (row texts, the compare pair, the new
# schedule's checks) are a library without Qt; the screen is a Qt library
# the program links.
set(sc_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/screens/scheduler)
add_library(brinvalk-desktop-scheduler-logic STATIC ${sc_dir}/scheduler_logic.cpp)
target_include_directories(brinvalk-desktop-scheduler-logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(brinvalk-desktop-scheduler-logic PUBLIC brinvalk-desktop-labels brinvalk-desktop-backend)

if(BRINVALK_TESTS)
  file(GLOB sc_logic_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/scheduler/*_test.cpp)
  add_executable(brinvalk-desktop-scheduler-tests ${sc_logic_tests})
  target_link_libraries(brinvalk-desktop-scheduler-tests PRIVATE brinvalk-desktop-scheduler-logic GTest::gtest
    GTest::gtest_main)
  gtest_discover_tests(brinvalk-desktop-scheduler-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

