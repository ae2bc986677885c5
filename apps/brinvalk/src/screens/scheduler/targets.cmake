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

qt_add_library(brinvalk-desktop-scheduler STATIC ${sc_dir}/scheduler_screen.cpp)
set_target_properties(brinvalk-desktop-scheduler PROPERTIES AUTOMOC ON)
target_link_libraries(brinvalk-desktop-scheduler PUBLIC brinvalk-desktop-scheduler-logic brinvalk-desktop)
target_link_libraries(brinvalk-desktop-program INTERFACE brinvalk-desktop-scheduler)

if(BRINVALK_TESTS)
  file(GLOB sc_qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/scheduler/*_qtest.cpp)
  add_executable(brinvalk-desktop-scheduler-qtests ${sc_qtests} ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/download/screens_fixture.hpp)
  set_target_properties(brinvalk-desktop-scheduler-qtests PROPERTIES AUTOMOC ON)
  target_link_libraries(brinvalk-desktop-scheduler-qtests PRIVATE brinvalk-desktop-scheduler brinvalk::testkit
    Qt6::Test GTest::gtest)
  target_compile_definitions(brinvalk-desktop-scheduler-qtests PRIVATE
    BRINVALK_DESKTOP="$<TARGET_FILE:brinvalk>"
    BRINVALK_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden"
    BRINVALK_SITE="${PROJECT_SOURCE_DIR}/testdata/mirror-site")
  brinvalk_runs_desktop(brinvalk-desktop-scheduler-qtests)
  gtest_discover_tests(brinvalk-desktop-scheduler-qtests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
